// Steps 3 and 4 where the operator scripts of the demo cannot reach: a
// computer whose name the system does not report.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/host.h"
#include "ui/backend.h"
#include "ui/framework.h"
#include "ui/headless/Player.h"
#include "ui/headless/Script.h"
#include "vellox/install/CInstallServerDlg.h"
#include "vellox/install/Steps34.h"
#include "vellox/plan/CImagePlan.h"
#include "vellox/session/CVelloxApp.h"
#include "vellox/session/VelloxStrings.h"

namespace {

// Both ways into the step are driven here, runStep3 and a CInstallServerDlg created directly,
// because the name check has to hold in each of them.
TEST(Step3, WithoutAComputerNameNeitherTheChecksNorTheWindowGoOn) {
    platform::Host host;
    host.computerNameOverride = std::string();  // the system reports no name
    platform::ScopedHost scoped(host);
    ui::setStringTable(velloxString);

    ui::headless::Script script;
    ui::headless::ParseError error;
    ASSERT_TRUE(ui::headless::parseScript(
        "message \"The computer name of this server is not the same one used for this profile.\" : ok\n"
        "message \"current server name error\" : ok\n",
        script, error));
    // The player keeps writing into this stream while it runs, so the stream is declared before it
    // and outlives it.
    std::ostringstream transcript;
    ui::headless::Player player(std::move(script), transcript);
    ui::installBackend(&player);

    CVelloxApp app;
    app.serverInfo = CInfo("server.tpl");
    app.clientInfo = CInfo("client.tpl");
    app.setProfile("");
    runStep3(app, nullptr);

    // The dialog is run without runStep3 in front of it; scripted answers close its message and
    // run returns ui::IDOK.
    CInfo serverInfo("server.tpl");
    CInstallServerDlg dlg(nullptr, "none.zpf", "none", serverInfo);
    EXPECT_EQ(dlg.run(), ui::IDOK);
    EXPECT_EQ(player.finish(0), 0) << transcript.str();
    // The backend is a plain pointer to the local player. It is taken out before the player goes
    // out of scope, or a later test in this process would call through a dangling pointer.
    ui::installBackend(nullptr);
    app.ExitInstance();

    const std::string t = transcript.str();
    EXPECT_NE(t.find("message \"Vellox\" error ok \"The computer name of this server is not the same one used for "
                     "this profile.\""),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("message \"Vellox\" none ok \"current server name error\""), std::string::npos) << t;
    // The whole transcript is searched, so a window opened from either entry fails the test.
    EXPECT_EQ(t.find("open 303"), std::string::npos) << t;
}

}  // namespace
