// Paths of the diskette windows, formatted into the programs' 260-character
// path buffers: a longer result is cut at 259 characters; what their boxes
// say about drive A:.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/template/CInfo.h"
#include "platform/mediumcheck.h"

namespace diskText {

__attribute__((format(printf, 1, 2))) inline std::string format(const char* pattern, ...) {
    char buf[kPathSize];
    va_list args;
    va_start(args, pattern);
    int n = std::vsnprintf(buf, sizeof buf, pattern, args);
    va_end(args);
    if (n < 0) buf[0] = '\0';
    return buf;
}

// What drive A: holds now, for a box that asked for another diskette and is
// still open: why that diskette cannot be used as `use` needs, or that it may.
inline std::string disketteNow(platform::MediumUse use) {
    const std::string problem = platform::mediumProblem('A', use);
    if (!problem.empty()) return problem;
    return "Drive A: now holds " + platform::mediumDescription('A') + ": click Retry.";
}

}  // namespace diskText
