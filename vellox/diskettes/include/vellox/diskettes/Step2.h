// Step 2 of the step window: the server application installation diskettes,
// then the client boot diskettes.
#pragma once

class CVelloxApp;
namespace ui {
class Dialog;
}

// One window per server of the profile other than this computer. False when
// it ended Step 2 (the profile has only this computer and no client: message
// 1110); true when the client loop is to follow.
bool runServerDiskLoop(CVelloxApp& app, ui::Dialog* parent);

// One window per client of the profile, until "Skip remaining clients".
void runClientDiskLoop(CVelloxApp& app, ui::Dialog* parent);
