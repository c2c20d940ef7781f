// What is in front of the operator: every window, message box and file
// dialog that is open, in the order they opened.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/backend.h"
#include "ui/framework.h"

namespace ui::headless {

// One open window, box or file dialog.
struct FaceState {
    enum Kind { Window, Box, File } kind = Window;
    bool forWorker = false;
    // Window
    Dialog* dlg = nullptr;
    std::unique_ptr<DialogPeer> peer;
    struct Timer {
        unsigned interval = 0;
        long long due = 0;
    };
    std::map<int, Timer> timers;
    bool inTimer = false;
    bool shown = false;  // its open lines are written: later changes are told
    bool closed = false;
    std::function<void(int)> done;  // a worker's window or box
    // Box and file dialog
    Dialog* owner = nullptr;
    std::string text, caption;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;
    // A box's detail as last written, and how to ask it again when the
    // drive map changes while the box is open (empty: it stays).
    std::string detail;
    std::function<std::string()> detailNow;
    OpenFileRequest request;
    std::function<void(bool, const std::string&)> fileDone;
    bool answered = false;
    int result = 0;
    bool fileChosen = false;
    std::string chosen;
};

class Faces {
public:
    using List = std::vector<std::shared_ptr<FaceState>>;

    void add(std::shared_ptr<FaceState> f);
    void remove(const std::shared_ptr<FaceState>& f);
    const List& all() const { return faces_; }
    // Faces opened so far, the closed ones too.
    long long openedCount() const { return opened_; }

    // Not yet closed, ended or answered.
    static bool isLive(const FaceState& f);
    // A window that a live window or prompt it owns disables; byBox: one of
    // them is a box or file dialog.
    bool isDisabled(const FaceState& f, bool* byBox = nullptr) const;
    std::shared_ptr<FaceState> topLive() const;
    // The last open box or file dialog.
    std::shared_ptr<FaceState> topPrompt() const;
    // The last live window of that id; the last live box whose text matches;
    // the last live file dialog.
    std::shared_ptr<FaceState> topWindow(int id) const;
    std::shared_ptr<FaceState> topBox(const std::function<bool(const std::string&)>& textMatches) const;
    std::shared_ptr<FaceState> topFile() const;

    // "window ID", "message TEXT" or "file"; "no window" when nothing is in front.
    static std::string describe(const FaceState& f);
    std::string describeFront() const;

private:
    List faces_;
    long long opened_ = 0;
};

}  // namespace ui::headless
