// The client boot diskette window (dialog 305): one client, one attempt. The
// diskette is written by a CBtThread; the window follows it on a timer.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "common/template/CInfo.h"
#include "ui/dialog.h"
#include "vellox/diskettes/CBtThread.h"
#include "vellox/diskettes/NetBootTree.h"

class CClientDiskDlg : public ui::Dialog {
public:
    // The profile and the client template of the application object.
    // The network-boot settings come from the settings file in the working directory.
    CClientDiskDlg(int clientIndex, ui::Dialog* parent, std::string profilePath, CInfo& clientInfo);
    CClientDiskDlg(int clientIndex, ui::Dialog* parent, std::string profilePath, CInfo& clientInfo,
                   netboot::Settings netBoot);
    ~CClientDiskDlg() override;
    // With a network-boot folder set, the window has a line more that says
    // where the diskette goes besides (or in place of) drive A:.
    static ui::DialogResource resource(const netboot::Settings& netBoot = {});

    enum : int {
        kProgress = 1000,
        kTitle = 1001,
        kCreate = 1006,
        kSkipThis = 1007,
        kNetBootLine = 1008,
        kSkipRemaining = ui::IDCANCEL,
    };
    static constexpr int kPollTimer = 1;
    static constexpr unsigned kPollMs = 1500;

    bool onInitDialog() override;
    void onCommand(int id) override;
    void onOK() override {}    // the window never closes through OK
    void onCancel() override;  // Skip remaining clients
    void onTimer(int timerId) override;
    void onDestroy() override;

    // Set once the operator has confirmed a stop; read by the worker.
    std::atomic<std::int32_t> stopRequested{0};
    // Set by the worker when the attempt fails; read after its thread ended.
    std::atomic<std::int32_t> diskFailed{0};
    std::int32_t clientIndex;
    const std::string profilePath;
    CInfo& clientInfo;
    std::unique_ptr<CBtThread> worker;
    int timerId = kPollTimer;
    // Where the diskette is laid for network boot, besides drive A: or in its place.
    const netboot::Settings netBoot;
    // Notes of the worker on the finished diskette (a boot image that starts
    // no machine, the network-boot image), the detail of 1117 or 1118;
    // written by the worker, read after its thread ended.
    std::string outcomeDetail;

protected:
    // The worker of one attempt (a test may hand out its own).
    virtual std::unique_ptr<CBtThread> makeWorker();

private:
    void createDiskette();
    void skipThisClient();
    // Pauses the worker and asks 1120. Yes: stops it, waits for its end and
    // discards it (true). No: lets it go on (false).
    bool stopWorker();
    void endWithNotice(unsigned notice);
    bool stopping_ = false;  // a stop, skip or outcome being settled: its box or wait is open
};

// Shown when no thread can be made for the worker.
extern const char* const kWorkerStartFailedText;
// The settings file that names the network-boot folder.
extern const char* const kNetBootSettingsFile;
