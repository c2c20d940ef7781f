#include "vellox/images/CMediaPromptDlg.h"

#include "vellox/session/globals.h"

ui::DialogResource CMediaPromptDlg::resource() {
    using ui::ControlKind;
    ui::DialogResource r;
    r.id = 309;
    r.caption = "Building images";
    r.w = 307;
    r.h = 84;
    r.systemModal = true;
    r.controls = {
        {ui::IDOK, ControlKind::DefaultButton, "OK", 89, 55, 50, 14, ui::kTabStop, 0},
        {kText, ControlKind::Static, "Static", 47, 20, 236, 25, 0, 0},
        {ui::IDCANCEL, ControlKind::Button, "Cancel", 165, 55, 50, 14, ui::kTabStop, 0},
    };
    return r;
}

CMediaPromptDlg::CMediaPromptDlg() : ui::Dialog(resource(), nullptr) {}

bool CMediaPromptDlg::onInitDialog() {
    // A long CD title makes the text smaller, never cut.
    setTextFitted(kText, mediaPromptText, "", 0);
    setFocus(ui::IDOK);
    if (busyWhenShown) busyWhenShown->store(1, std::memory_order_release);
    return false;  // the focus was placed here
}
