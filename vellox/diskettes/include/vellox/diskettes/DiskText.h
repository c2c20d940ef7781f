// Paths of the diskette windows, formatted into the programs' 260-character
// path buffers: a longer result is cut at 259 characters.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/template/CInfo.h"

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

}  // namespace diskText
