// What a message box shows and who waits for its answer: the one request
// that ui::messageBox hands to the installed backend, whichever thread asked.
#pragma once

#include <functional>
#include <string>

namespace ui {

class Dialog;

enum class Icon { None, Error, Exclamation, Information };
enum class Buttons { Ok, OkCancel, YesNo, RetryCancel };

struct MessageBoxRequest {
    Dialog* owner = nullptr;  // disabled while the box is open; nullptr: owned by none
    std::string caption;
    std::string text;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
    // The reason the program knows behind the text, shown apart from it
    // (the text stays as designed); empty: none.
    std::string detail;
    // Set when a worker thread asked: it waits until done(answer) is called,
    // once. Unset: the interface thread asked and takes the answer returned.
    std::function<void(int)> done;
    // A detail about a drive's medium: asked again (on the interface thread)
    // whenever the drive map changes while the box is open, so that a medium
    // inserted from the box's own menu is told at once; empty: the detail
    // stays as it is.
    std::function<std::string()> detailNow;
    // A prompt for a medium in drive mediumDrive: the desktop backend offers
    // a button that inserts one there; 0: none.
    char mediumDrive = 0;

    bool fromWorker() const { return static_cast<bool>(done); }
};

}  // namespace ui
