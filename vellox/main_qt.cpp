// vellox: Vellox on the desktop; the command line's argument text is the
// profile path.
#include "ui/qt/DesktopMain.h"
#include "vellox/app/VelloxMain.h"

int main(int argc, char** argv) {
    return ui::qt::desktopMain(argc, argv, "Vellox",
                               [](const std::string& argumentText) { return runVellox(argumentText); });
}
