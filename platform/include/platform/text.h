// Comparisons of names without regard to case, as the programs compare
// names, keys, file names, computer names and medium kinds: ASCII letters
// only, independent of the locale.
#pragma once

#include <string_view>

namespace platform::text {

constexpr char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

}  // namespace platform::text
