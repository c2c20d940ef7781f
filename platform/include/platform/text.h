// Comparisons of names without regard to case, as the programs compare
// names, keys, file names, computer names and medium kinds: ASCII letters
// only, independent of the locale (a Qt program runs in the user's locale,
// where tolower and strcasecmp may fold other bytes too).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text {

constexpr char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// Alphabetical order without regard to case: negative, zero or positive as a
// sorts before, with or after b; a prefix sorts first.
constexpr int compareNoCase(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        const int d = static_cast<unsigned char>(lowerAscii(a[i])) - static_cast<unsigned char>(lowerAscii(b[i]));
        if (d != 0) return d;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

inline std::string toLower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = lowerAscii(c);
    return r;
}

}  // namespace platform::text
