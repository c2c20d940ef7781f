/*
 * Builds the about box from a fixed resource in code, an icon, a line of text and an OK button,
 * with no handler of its own.
 */
#include "vellox/app/CAboutDlg.h"

ui::DialogResource CAboutDlg::resource() {
    ui::DialogResource r;
    r.id = 301;
    r.caption = "About the Vellox";
    r.w = 217;
    r.h = 55;
    r.controls = {
        {ui::kNoId, ui::ControlKind::Icon, "128", 11, 17, 20, 20, 0, 0},
        {ui::kNoId, ui::ControlKind::Static, "Corvane Vellox Version 1.0", 40, 22, 119, 8, 0, 0},
        {ui::IDOK, ui::ControlKind::DefaultButton, "OK", 178, 7, 32, 14, ui::kTabStop, 0},
    };
    return r;
}

CAboutDlg::CAboutDlg(ui::Dialog* parent) : ui::Dialog(resource(), parent) {}
