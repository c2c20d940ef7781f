// The framework calls every window makes: message boxes, the open-file
// dialog, help, the clock, string resources, and the rules for worker
// threads. A worker thread may call messageBox and openFile: the box is shown
// on the interface thread and the worker waits for the answer (passing its
// pause gate first).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/messagebox.h"

namespace platform {
class Worker;
}

namespace ui {

class Dialog;

// Shows a box owned by owner (which it disables while open) or by none.
// Returns IDOK, IDCANCEL, IDYES, IDNO or IDRETRY. A detail text (the reason
// the program knows behind the box's own text) is shown apart from the
// text, which stays as designed; empty: none.
int messageBox(Dialog* owner, const std::string& text, const std::string& caption, Icon icon,
               Buttons buttons = Buttons::Ok, const std::string& detail = {});
// As messageBox, for a prompt for a medium in drive: the desktop offers a
// button that inserts one, and the detail about the drive's medium that
// detailNow gives is asked again whenever the drive map changes while the
// box is open (see MessageBoxRequest). detailNow must be safe on any thread.
int messageBoxFollowingMedia(Dialog* owner, const std::string& text, const std::string& caption, Icon icon,
                             Buttons buttons, char drive, std::function<std::string()> detailNow);
// The same with the detail the box opens with given (what went wrong a moment
// ago, which detailNow could not tell again): detailNow is asked only once
// the drive map has changed.
int messageBoxFollowingMedia(Dialog* owner, const std::string& text, const std::string& caption, Icon icon,
                             Buttons buttons, char drive, std::function<std::string()> detailNow,
                             const std::string& detailAtOpen);

struct OpenFileRequest {
    Dialog* owner = nullptr;
    std::string title;                                         // empty: the platform's default
    std::vector<std::pair<std::string, std::string>> filters;  // name, pattern
    int filterIndex = 1;
    std::string defaultExtension;
    std::string initialDirectory;  // empty: the current directory
    bool fileMustExist = true;
    bool pathMustExist = true;
    bool hideReadOnly = true;
};

// True when a file was chosen; its full path in chosen.
bool openFile(const OpenFileRequest& request, std::string& chosen);

// The help file opened on a topic; quitHelp closes a help window that is open.
void showHelp(const std::string& helpFile, int topic);
void quitHelp();

// Sleeps on the framework's clock (which the operator-script backend runs fast).
void sleepMs(unsigned ms);

// On the interface thread: waits until the worker's thread has ended, serving
// its prompts and posted updates (and the operator's answers to them)
// meanwhile, then joins it.
void waitForWorker(platform::Worker& worker);

// The program's string table and title.
void setStringTable(std::function<std::string(unsigned)> load);
std::string loadString(unsigned id);
// Replaces "%1" and "%2" in text.
std::string formatText(const std::string& text, const std::string& a1 = "", const std::string& a2 = "");
std::string formatString(unsigned id, const std::string& a1 = "", const std::string& a2 = "");
// A box with string id (formatted with a1, a2) and the program's title
// (string 57344) as caption.
int stringBox(Dialog* owner, unsigned id, Icon icon, Buttons buttons = Buttons::Ok, const std::string& a1 = "",
              const std::string& a2 = "", const std::string& detail = {});
constexpr unsigned kTitleString = 57344;

// What the system menu's About item opens (set by the program).
void setAboutHandler(std::function<void(Dialog& from)> handler);

}  // namespace ui
