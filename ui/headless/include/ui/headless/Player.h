// The operator-script backend: plays the operator of a program from a script
// and writes a transcript of everything a person would have seen and done
// (docs/operator-scripts.md).
//
// Every window, message box and file dialog that is open is a "face" on a
// list in the order they opened. Whatever loop the interface thread is in (a
// window's, a box's, a wait for a worker) runs posted work, fires the timers
// of open windows on a fast clock, and applies the next step of the script to
// the face it names. What a worker thread asks for is kept open as a face of
// its own and answered from whichever loop is running, so the interface
// thread may wait for that worker while the worker's prompt is open.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "platform/host.h"
#include "ui/backend.h"
#include "ui/headless/Script.h"

namespace ui::headless {

class Faces;
struct FaceState;
class Operator;
class Transcript;

class Player : public Backend {
public:
    // The clock of the windows runs this many times faster than real time.
    static constexpr int kClockSpeed = 200;

    Player(Script script, std::ostream& transcript);
    ~Player() override;

    // After the program has returned: writes "exit CODE", applies the media
    // lines left at the end, and checks that every step was used. Returns the
    // runner's status: 0, or 1 after writing an error line.
    int finish(int exitCode);

    // The observer for platform::Host::onStart (any thread).
    void programStarted(const platform::StartedProgram& program);

    // One transcript line (any thread).
    void write(const std::string& line);

    // How long, in real seconds, a step may wait for its face without anything
    // happening: while timers run, posted work waits or the program waits for
    // a worker (patience), and otherwise (grace, for workers the framework
    // does not see); an expectation that does not match on its open window
    // is retried for expectSeconds at most.
    void setPatience(double patienceSeconds, double graceSeconds, double expectSeconds = 5.0);

    // Backend.
    int runModal(Dialog& dlg) override;
    void dialogEnded(Dialog& dlg) override;
    // A worker's box stays open as a face of its own.
    int messageBox(MessageBoxRequest request) override;
    bool openFile(const OpenFileRequest& request, std::string& chosen) override;
    void showHelp(const std::string& helpFile, int topic) override;
    void quitHelp() override;
    void sleepMs(unsigned ms) override;
    void runUntil(const std::function<bool()>& done) override;
    void wake() override;
    void openFileForWorker(const OpenFileRequest& request, std::function<void(bool, const std::string&)> done) override;
    void runModalForWorker(Dialog& dlg, std::function<void(int)> done) override;

private:
    class Peer;
    using Clock = std::chrono::steady_clock;

    std::shared_ptr<FaceState> openWindow(Dialog& dlg, std::function<void(int)> done);
    void closeWindow(const std::shared_ptr<FaceState>& f);
    std::shared_ptr<FaceState> openBox(MessageBoxRequest request);
    std::shared_ptr<FaceState> openFileFace(const OpenFileRequest& request,
                                            std::function<void(bool, const std::string&)> done);

    void loop(const std::function<bool()>& done);
    void fireTimers();
    void closeEndedWorkerWindows();
    bool somethingCanChange() const;

    long long clockMs() const;  // the windows' clock
    void progressed();
    void syncTimers(FaceState& f);

    std::unique_ptr<Transcript> transcript_;
    std::unique_ptr<Faces> faces_;
    std::unique_ptr<Operator> operator_;

    int waitingForProgram_ = 0;  // depth of runUntil
    bool helpOpen_ = false;

    Clock::time_point start_ = Clock::now();
    double patience_ = 60.0, grace_ = 2.0, expect_ = 5.0;

    std::mutex wakeMutex_;
    std::condition_variable wakeCv_;
    bool woken_ = false;
};

}  // namespace ui::headless
