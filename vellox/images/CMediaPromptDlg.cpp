/*
 * Shows mediaPromptText with OK and Cancel and, when detailNow is set, polls the drives' change
 * counter on a timer to keep the detail text current.
 */
#include "vellox/images/CMediaPromptDlg.h"

#include "platform/host.h"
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
    // Release order lets a thread that reads this 1 with acquire also see the writes made before
    // it.
    if (busyWhenShown) busyWhenShown->store(1, std::memory_order_release);
    if (detailNow) {
        // Taken before the timer starts, so the first tick refreshes the detail only if the
        // counter has moved since.
        seenChanges_ = platform::Host::current().drives.changes();
        setTimer(kDetailTimer, 250);
    }
    return false;  // the focus was placed here
}

void CMediaPromptDlg::onTimer(int timerId) {
    if (timerId != kDetailTimer || !detailNow) return;
    const std::uint64_t now = platform::Host::current().drives.changes();
    // An unchanged counter skips the detailNow call and leaves the text alone.
    if (now == seenChanges_) return;
    seenChanges_ = now;
    setDetailText(detailNow());
}
