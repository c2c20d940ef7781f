// The CD prompt (dialog 309): one text, OK and Cancel. Opened from the worker
// thread without an owner, so the build window stays usable behind it; it
// stays above every other window. The text is mediaPromptText as it is when
// the dialog opens.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "ui/dialog.h"

class CMediaPromptDlg : public ui::Dialog {
public:
    CMediaPromptDlg();
    static ui::DialogResource resource();
    enum : int { kText = 1014 };
    bool onInitDialog() override;
    void onTimer(int timerId) override;

    // Set to 1 when the prompt is on screen, not before: the build window's
    // tick then disables Cancel and Help only once the operator can see why.
    std::atomic<std::int32_t>* busyWhenShown = nullptr;
    // Why the medium in the drive was not taken, as it is now: asked again
    // whenever the drive map changes while the prompt is open (a medium
    // inserted from its own menu or button is told at once).
    std::function<std::string()> detailNow;

private:
    static constexpr int kDetailTimer = 1;
    std::uint64_t seenChanges_ = 0;
};
