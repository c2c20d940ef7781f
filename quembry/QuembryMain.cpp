// Quembry behind either backend.
#include "quembry/QuembryMain.h"

#include "quembry/CQuembryApp.h"
#include "quembry/QuembryStrings.h"
#include "ui/framework.h"

// The string table goes in first: InitInstance runs the dialog, whose messages need it.
int runQuembry() {
    ui::setStringTable(quembryString);
    theQuembryApp().InitInstance();
    return 0;
}
