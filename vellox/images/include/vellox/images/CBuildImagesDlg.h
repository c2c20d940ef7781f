// The build-images window of Step 1 (dialog 306). It checks the room on the
// image directory's volume, makes sure the image registry exists, starts the
// CApThread that copies every missing image from its medium, follows the copy
// on a timer and reports the outcome. The worker does all copying and
// prompting; the window only observes the shared fields below.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/template/CInfo.h"
#include "ui/dialog.h"

class CApThread;
class CImagePlan;

class CBuildImagesDlg : public ui::Dialog {
public:
    CBuildImagesDlg(ui::Dialog* parent, CInfo& serverInfo, CInfo& clientInfo, CImagePlan& plan);
    ~CBuildImagesDlg() override;
    static ui::DialogResource resource();

    enum : int {
        kProgress = 1003,
        kBuild = 1004,
        kNotice = 1005,
        kTitle = 1009,
    };
    static constexpr int kPollTimer = 1;
    static constexpr unsigned kPollMs = 3000;
    static constexpr unsigned kFullBarMs = 4000;
    static constexpr int kFullBarTimer = 2;  // how long a finished image's full bar stays

    bool onInitDialog() override;
    void onCommand(int id) override;
    void onOK() override {}  // Enter reaches the Build button through onCommand
    void onCancel() override;
    void onHelp() override;
    void onTimer(int timerId) override;
    void onDestroy() override;

    CInfo& serverInfo;
    CInfo& clientInfo;
    CImagePlan& plan;

    // Shared with the worker. Flags are published with release stores and
    // read with acquire loads: a copier writes progressDir and imageKB before
    // it sets copying, and the worker writes currentTitle and clears copying
    // and titleShown before it starts an image; the window reads the texts
    // only after it has seen copying set (while the copier waits for
    // titleShown, so no text is written while it is read).
    std::atomic<std::int32_t> stopRequested{0};  // set by the window; never cleared
    std::atomic<std::int32_t> imagesSkipped{0};  // set by a copier: an image given up
    // Entries of the media left out as no regular files (links, FIFOs,
    // devices, sockets): named at the end of the run.
    std::mutex skippedMutex;
    std::vector<std::string> skippedEntries;
    std::atomic<std::int32_t> mediaBusy{0};      // the CD copier is prompting; Cancel and Help off
    std::atomic<std::uint32_t> imageKB{0};       // expected size of the image being copied
    char currentTitle[kPathSize] = {};
    char progressDir[kPathSize] = {};
    std::atomic<std::int32_t> copying{0};
    std::atomic<std::int32_t> titleShown{0};
    std::atomic<std::int32_t> imageDone{0};
    std::atomic<std::int32_t> imageFailed{0};
    // Total KB that the plan needs and the bytes free on the image volume,
    // both 64-bit so that images of 4 GiB and more are weighed correctly.
    std::uint64_t requiredKB = 0;
    std::uint64_t freeBytes = 0;
    std::unique_ptr<CApThread> worker;
    int timerId = kPollTimer;

    // Timer steps, in the order a tick runs them (a benchmark drives them).
    void followMediaBusy();
    void showImageOutcome();
    void showTitleWhenCopying();
    void updateProgressBar();

protected:
    // The worker of a run (a test may hand out its own).
    virtual std::unique_ptr<CApThread> makeWorker();

private:
    void buildImages();
    bool makeSureRegistryExists(const std::string& imageDir);
    void endOfRun();
    bool asking_ = false;           // the stop question is open: ticks leave everything alone
    bool stopping_ = false;         // a stop or the run's end being settled: its box or wait is open
    bool fullBarShown_ = false;     // a finished image's full bar is shown until kFullBarTimer
    void endFullBar();
    std::string shownProgressDir_;  // progressDir and imageKB as read when the title was shown
    std::uint32_t shownImageKB_ = 0;
};

// Shown when no thread can be made for the worker; the window then offers
// Build again.
extern const char* const kBuildThreadFailedText;
