// The CD prompt (dialog 309): one text, OK and Cancel. Opened from the worker
// thread without an owner, so the build window stays usable behind it; it
// stays above every other window. The text is mediaPromptText as it is when
// the dialog opens.
#pragma once

#include <atomic>
#include <cstdint>

#include "ui/dialog.h"

class CMediaPromptDlg : public ui::Dialog {
public:
    CMediaPromptDlg();
    static ui::DialogResource resource();
    enum : int { kText = 1014 };
    bool onInitDialog() override;

    // Set to 1 when the prompt is on screen, not before: the build window's
    // tick then disables Cancel and Help only once the operator can see why.
    std::atomic<std::int32_t>* busyWhenShown = nullptr;
};
