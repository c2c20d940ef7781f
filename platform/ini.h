// The INI text model behind private-profile files and the drive map's
// settings file (not part of the platform's interface): lines, sections and
// entries read as Windows reads them, and the text with one value changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace platform::detail {

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
std::string_view trimBlanks(std::string_view s);
// The words of s, split at blanks.
std::vector<std::string> splitBlanks(std::string_view s);

// Eight bytes with the ASCII capitals among them made small, all at once.
inline std::uint64_t lowerAscii8(std::uint64_t w) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    const std::uint64_t low7 = w & ~high;  // a byte's low seven bits, plus what follows, carry nowhere
    const std::uint64_t fromA = low7 + (0x80 - 'A') * ones;
    const std::uint64_t pastZ = low7 + (0x80 - 'Z' - 1) * ones;
    const std::uint64_t capital = fromA & ~pastZ & ~w & high;  // ASCII bytes from 'A' to 'Z'
    return w | (capital >> 2);
}

// Up to eight bytes of s from i on, as one word (the missing ones zero).
inline std::uint64_t word8(std::string_view s, std::size_t i) noexcept {
    std::uint64_t w = 0;
    const std::size_t n = s.size() - i;
    if (n >= 8) {
        std::memcpy(&w, s.data() + i, 8);
        return w;
    }
    const char* p = s.data() + i;
    if (n >= 4) {  // two four-byte loads that may overlap
        std::uint32_t lo = 0, hi = 0;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        return lo | (static_cast<std::uint64_t>(hi) << (8 * (n - 4)));
    }
    auto byte = [p](std::size_t j) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[j])) << (8 * j); };
    if (n > 0) w = byte(0) | byte(n / 2) | byte(n - 1);
    return w;
}

// Hash of a name without regard to case, eight lower-cased bytes at a time.
inline std::uint64_t hashNoCase(std::string_view s) noexcept {
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = s.size() * k;
    for (std::size_t i = 0; i < s.size(); i += 8) {
        h = (h ^ lowerAscii8(word8(s, i))) * k;
        h ^= h >> 32;
    }
    h *= 0xD6E8FEB86659FD93ull;
    return h ^ (h >> 29);
}

// Two names equal without regard to ASCII case, eight bytes at a time.
inline bool equalsNoCase8(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); i += 8)
        if (lowerAscii8(word8(a, i)) != lowerAscii8(word8(b, i))) return false;
    return true;
}

// An INI text split into lines, sections and entries. Views point into
// `text`; a document is made once by parseIni and never moved. Lookups go
// through two open-addressing tables (sections by name, entries by section
// and key), so that a read costs two probes and no allocation.
struct IniDocument {
    struct Line {
        std::size_t start = 0;   // offset of the line's first byte
        std::size_t length = 0;  // without the line ending
        std::size_t eol = 0;     // bytes of its line ending (0 on a last line without one)
    };
    struct Entry {
        std::size_t line = 0;
        std::size_t section = 0;
        std::string_view key;         // trimmed
        std::string_view value;       // trimmed, quotes still on
        std::size_t valueOffset = 0;  // where the value's text starts (after '=' and blanks)
        std::uint64_t hash = 0;       // of key, without regard to case
    };
    struct Section {
        std::size_t header = 0;                      // line of "[name]"
        std::size_t lastLine = 0;                    // its last entry, or its header when it has none
        std::string_view name;                       // trimmed
        std::size_t firstEntry = 0, entryCount = 0;  // its entries, in file order
        std::uint64_t hash = 0;
    };

    std::string text;
    std::vector<Line> lines;
    std::vector<Section> sections;
    std::vector<Entry> entries;
    std::string eol = "\n";  // the file's line ending (its first one), "\n" for a file without any

    const Section* section(std::string_view name) const;                       // the first of that name
    const Entry* entry(std::string_view section, std::string_view key) const;  // the first in the first section
    const Entry* begin(const Section& s) const { return entries.data() + s.firstEntry; }
    const Entry* end(const Section& s) const { return entries.data() + s.firstEntry + s.entryCount; }

    // Slots hold index + 1 (0 = empty); sizes are powers of two.
    std::vector<std::uint32_t> sectionSlots, entrySlots;
    void buildIndex();
};

std::shared_ptr<const IniDocument> parseIni(std::string text);

// The value as a read returns it: one pair of matching enclosing quotation
// marks (" or ') removed.
std::string_view unquote(std::string_view value);

// The text of doc with key in section set to value (a new key after the last
// entry of its section, a new section at the end); every other byte kept.
std::string iniWithValue(const IniDocument& doc, std::string_view section, std::string_view key,
                         std::string_view value);

// A private-profile whole number as Windows reads it: blanks skipped (a
// quoted value may hold some before its number), an optional sign, then
// the digits, accumulated modulo 2^32 and taken as a signed 32-bit number
// (4294967300 reads as 4, 2147483648 as -2147483648); no digits give 0.
int wholeNumber(std::string_view text);

}  // namespace platform::detail
