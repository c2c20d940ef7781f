/*
 * Shows the shared mediaPromptText in a parentless window with OK as its only button; the text is
 * read as the window opens, so it must be set before then.
 */
#include "vellox/images/CMediaNoticeDlg.h"

#include "vellox/session/globals.h"

ui::DialogResource CMediaNoticeDlg::resource() {
    using ui::ControlKind;
    ui::DialogResource r;
    r.id = 310;
    r.caption = "Buiding images";  // spelled so
    r.w = 327;
    r.h = 95;
    r.controls = {
        {ui::IDOK, ControlKind::DefaultButton, "OK", 137, 64, 50, 14, ui::kTabStop, 0},
        {kText, ControlKind::Static, "Static", 53, 24, 242, 31, 0, 0},
    };
    return r;
}

CMediaNoticeDlg::CMediaNoticeDlg() : ui::Dialog(resource(), nullptr) {}

bool CMediaNoticeDlg::onInitDialog() {
    setTextFitted(kText, mediaPromptText, "", 0);
    setFocus(ui::IDOK);
    // False, since the focus was already placed on OK.
    return false;
}
