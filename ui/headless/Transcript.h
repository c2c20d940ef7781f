// The transcript of a play: every line a person would have seen and done, in
// the words of the operator-script format, and the time of the last thing
// that happened (what the operator's patience is measured from).
#pragma once

#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "ui/messagebox.h"

namespace platform {
struct StartedProgram;
}

namespace ui {
struct OpenFileRequest;
}

namespace ui::headless {

// [quoted,quoted,...]
std::string quoteList(const std::vector<std::string>& items);
// ok, okcancel, yesno, retrycancel
const char* buttonsWord(Buttons b);

class Transcript {
public:
    using Clock = std::chrono::steady_clock;

    explicit Transcript(std::ostream& out) : out_(out) {}

    // One line (any thread); written on the interface thread it counts as
    // something happening.
    void write(const std::string& line);

    // "open ID CAPTION", a line per control as it is now, and the window's detail.
    void window(const Dialog& d);
    // "detail TEXT": what an open window or box says under Show Details,
    // as it opens and again whenever it changes.
    void detail(const std::string& text);
    // "close ID RESULT"
    void closed(int id, int result);
    // "message CAPTION ICON BUTTONS TEXT", and the box's detail.
    void box(const MessageBoxRequest& request);
    // "file TITLE filter=... dir=..."
    void file(const OpenFileRequest& request);
    // "start wait|nowait ARGV" or "console ARGV"
    void started(const platform::StartedProgram& program);

    // Writes "error LINE WHAT" and ends the process with status 1 at once:
    // the program is somewhere in its windows and may have workers waiting,
    // so it is left without unwinding it.
    [[noreturn]] void fail(int line, const std::string& what);

    // Something happened (interface thread).
    void progressed() { lastProgress_ = Clock::now(); }
    double idleSeconds() const { return std::chrono::duration<double>(Clock::now() - lastProgress_).count(); }

private:
    std::ostream& out_;
    std::mutex outMutex_;
    Clock::time_point lastProgress_ = Clock::now();
};

}  // namespace ui::headless
