// The wildcard patterns of DOS file names.
#pragma once

#include <string_view>

namespace platform::files {

// Windows wildcard rules: '*' any run, '?' one character, "*.*" every name,
// a pattern without '.' matching names without an extension too; without
// regard to case. Pure.
bool matchPattern(std::string_view pattern, std::string_view name);

}  // namespace platform::files
