// Whether a server of a profile has applications to install: the test that
// both the server installation diskette and the install on this server make.
#pragma once

// True when integer key "Num" of one of the sections "Run0".."Run9", or of
// section "ShLink", of the server's application list (an INI file named by a
// DOS path) is not 0. A missing file or key counts as 0.
bool serverHasApplications(const char* serverListPath);
