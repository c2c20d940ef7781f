// The process-wide values shared by Vellox's windows.
#include "vellox/session/globals.h"

std::int32_t skipRemaining = 0;
std::int32_t reportServerMode = 0;
std::int32_t reportServerNumber = 0;
std::string mediaPromptText;
