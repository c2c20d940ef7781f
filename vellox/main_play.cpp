// vellox-play SCRIPT [ARG...]: Vellox played by an operator script.
#include "ui/headless/Runner.h"
#include "vellox/app/VelloxMain.h"

int main(int argc, char** argv) {
    return ui::headless::playMain(argc, argv, "vellox-play", ui::headless::Arguments::Taken,
                                  [](const std::string& argumentText) { return runVellox(argumentText); });
}
