// The main of an operator-script runner.
#include "ui/headless/Runner.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/host.h"
#include "ui/backend.h"
#include "ui/headless/Player.h"

namespace ui::headless {

int playMain(int argc, char** argv, const char* name, Arguments arguments,
             const std::function<int(const std::string& argumentText)>& program) {
    if (argc < 2 || (arguments == Arguments::None && argc > 2)) {
        std::cerr << "usage: " << name << " SCRIPT" << (arguments == Arguments::Taken ? " [ARG ...]" : "") << "\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    if (!in || !(text << in.rdbuf())) {
        std::cerr << name << ": cannot read the script " << argv[1] << "\n";
        std::cout << "error 0 " << quote(std::string("cannot read the script ") + argv[1]) << std::endl;
        return 2;
    }
    Script script;
    ParseError err;
    if (!parseScript(text.str(), script, err)) {
        std::cerr << argv[1] << ":" << err.line << ": " << err.what << "\n";
        std::cout << "error " << err.line << " " << quote(err.what) << std::endl;
        return 2;
    }
    std::string argumentText;
    for (int i = 2; i < argc; ++i) {
        if (i > 2) argumentText += ' ';
        argumentText += argv[i];
    }

    platform::Host host;
    host.drives = platform::DriveMap::load("vellox-drives.ini");
    Player player(std::move(script), std::cout);
    host.onStart = [&player](const platform::StartedProgram& p) { player.programStarted(p); };
    platform::Host::install(&host);
    installBackend(&player);

    int code = program(argumentText);
    int status = player.finish(code);

    installBackend(nullptr);
    platform::Host::install(nullptr);
    return status;
}

}  // namespace ui::headless
