// quembry-play SCRIPT: Quembry played by an operator script.
#include "quembry/QuembryMain.h"
#include "ui/headless/Runner.h"

int main(int argc, char** argv) {
    return ui::headless::playMain(argc, argv, "quembry-play", ui::headless::Arguments::None,
                                  [](const std::string&) { return runQuembry(); });
}
