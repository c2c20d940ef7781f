// Steps 3 and 4 of the step window.
#pragma once

#include "ui/dialog.h"

class CVelloxApp;

// Step 3: its checks (with the missing-images report for this server) and
// the install window.
void runStep3(CVelloxApp& app, ui::Dialog* parent);
// Step 4 after the image check: the start window (dialog 304); true when
// it ended with Start, so that the step window closes at once.
bool runStep4(CVelloxApp& app, ui::Dialog* parent);
