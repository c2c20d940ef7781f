// Values shared across Vellox's windows for the whole process.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Step 2: set by "Skip remaining servers/clients", cleared by the Step 2 command.
extern std::int32_t skipRemaining;
// The missing-images report's mode (0 whole profile, 1 one server) and server.
extern std::int32_t reportServerMode;
extern std::int32_t reportServerNumber;
// Text of the next media prompt or notice; written by the Step 1 worker only.
extern std::string mediaPromptText;
