// The main of an operator-script runner.
#include "ui/headless/Runner.h"

#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/host.h"
#include "ui/backend.h"
#include "ui/headless/Player.h"

namespace ui::headless {

namespace {

void printHelp(const char* name, Arguments arguments) {
    const bool taken = arguments == Arguments::Taken;
    std::cout << "usage: " << name << " SCRIPT" << (taken ? " [ARG ...]" : "") << "\n"
              << "       " << name << " --help | --version\n"
              << "\n"
              << "Runs the program in the current working directory with an operator script\n"
              << "playing the operator, and writes the transcript of what a person would have\n"
              << "seen and done to standard output. The drive map is vellox-drives.ini there.\n";
    if (taken) {
        std::cout << "The words after SCRIPT, joined by single blanks, are the program's argument\n"
                  << "text (the profile path); only the first argument is read as an option.\n";
    }
    std::cout << "\n"
              << "Exit status: 0 the program ended and the whole script was used; 1 the script\n"
              << "and the program parted ways (the last line is: error LINE \"WHAT\"); 2 the\n"
              << "script cannot be read or the command line is wrong.\n";
}

}  // namespace

int playMain(int argc, char** argv, const char* name, Arguments arguments,
             const std::function<int(const std::string& argumentText)>& program) {
    // A script of either name is reached as ./--help.
    if (argc >= 2 && std::string(argv[1]) == "--help") {
        printHelp(name, arguments);
        return 0;
    }
    if (argc >= 2 && std::string(argv[1]) == "--version") {
        std::cout << name << " " << VX_VERSION << "\n";
        return 0;
    }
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
