#include "platform/pattern.h"

#include <vector>

#include "platform/text.h"

namespace platform::files {

namespace {

// '?' at the end of the pattern or before a dot may match nothing (as "ab?"
// finds "ab").
bool dosQuestion(std::string_view p, std::size_t i) {
    while (i < p.size() && p[i] == '?') ++i;
    return i == p.size() || p[i] == '.';
}

bool globNoCase(std::string_view p, std::string_view n) {
    // m[i][j]: p[i..] matches n[j..]; filled from the back.
    const std::size_t P = p.size(), N = n.size();
    std::vector<char> m((P + 1) * (N + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> char& { return m[i * (N + 1) + j]; };
    at(P, N) = 1;
    for (std::size_t ii = P; ii-- > 0;) {
        for (std::size_t jj = N + 1; jj-- > 0;) {
            char c = p[ii];
            bool r;
            if (c == '*') {
                r = at(ii + 1, jj) || (jj < N && at(ii, jj + 1));
            } else if (c == '?') {
                r = (jj < N && at(ii + 1, jj + 1)) ||
                    (dosQuestion(p, ii) && (jj == N || n[jj] == '.') && at(ii + 1, jj));
            } else {
                r = jj < N && text::lowerAscii(c) == text::lowerAscii(n[jj]) && at(ii + 1, jj + 1);
            }
            at(ii, jj) = r;
        }
    }
    return at(0, 0);
}

}  // namespace

bool matchPattern(std::string_view pattern, std::string_view name) {
    if (pattern.empty() || name.empty()) return false;
    if (pattern == "*" || pattern == "*.*") return true;
    if (globNoCase(pattern, name)) return true;
    // "name.*" also finds "name" without an extension.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        globNoCase(pattern.substr(0, pattern.size() - 2), name))
        return true;
    // "*." finds the names without an extension.
    if (pattern.size() >= 2 && pattern.back() == '.' && pattern != "..")
        return name.find('.') == std::string_view::npos && globNoCase(pattern.substr(0, pattern.size() - 1), name);
    return false;
}

}  // namespace platform::files
