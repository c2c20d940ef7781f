// quembry: Quembry on the desktop. Quembry takes nothing from its command line.
#include "quembry/QuembryMain.h"
#include "ui/qt/DesktopMain.h"

int main(int argc, char** argv) {
    return ui::qt::desktopMain(argc, argv, "Quembry", [](const std::string&) { return runQuembry(); });
}
