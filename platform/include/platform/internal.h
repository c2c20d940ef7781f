// Helpers shared by the platform modules' implementation files (not part of
// the platform's interface): text comparison without regard to case, the INI
// document model behind private-profile files and the drive-map settings,
// and the mounts table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/text.h"

struct stat;

namespace platform::detail {

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
std::string_view trimBlanks(std::string_view s);

// Hash of a name without regard to case (FNV-1a over the lower-cased bytes).
inline std::uint64_t hashNoCase(std::string_view s) noexcept {
    std::uint64_t h = 1469598103934665603ull;
    for (char c : s) {
        h ^= static_cast<unsigned char>(text::lowerAscii(c));
        h *= 1099511628211ull;
    }
    return h;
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

// Replaces the file at the host path by data, so that it is either the old
// or the new file whatever happens: the new one is written unnamed where the
// file system allows (O_TMPFILE), else as ".NAME.XXXXXX" beside it, flushed,
// then put in place. old is the present file's stat (mode and owner are
// kept), null for a new file.
bool replaceFile(const std::string& path, const std::string& data, const struct stat* old);

// Removes the ".NAME.XXXXXX" files beside the host path that are older than
// maxAgeSeconds: left by a write that was killed.
void removeStaleTemporaries(const std::string& path, long maxAgeSeconds);

// True when the host path is a symbolic link whose target (followed to its
// end, existing or not) is not in the link's own folder or below it.
bool linkLeavesFolder(const std::string& path);
// True when real (path with every link followed) is not in path's own folder
// or below it.
bool resolvedLeavesFolder(const std::string& path, const std::string& real);

// The working directory as the platform keeps it (empty when the kernel
// cannot name it): asked of the kernel once, then changed only by
// system::setCurrentDirectory, the program's one way to change it. The
// reference stays valid on the calling thread until its next call.
const std::string& workingDirectory();

// The folder for temporary files: $TMPDIR, else /tmp.
std::string tempFolder();

// The names of a "/" separated path, empty ones dropped ("/a//b/" gives a, b).
std::vector<std::string> splitSlashes(std::string_view path);

// Reads a whole file; false when it cannot be opened or read (and, without
// followLink, when the path is a symbolic link).
bool readWholeFile(const std::string& path, std::string& out, bool followLink = true);

// One line of a mounts table (/proc/self/mounts format), octal escapes decoded.
struct MountEntry {
    std::string source, target, fstype;
};
std::vector<MountEntry> readMounts(const std::string& mountsFile);
std::string decodeMountField(std::string_view field);

// The mount point of the block device `device` in the mounts table (matched
// by device number, or by name when it cannot be looked at); empty when it
// is not mounted.
std::string mountPointOfDevice(const std::string& mountsFile, const std::string& device);

// Host path resolution without the case-insensitive search and without the
// working directory: a relative DOS path stays relative. Used where the
// exact-case path decides (the profile cache); false when the path does not
// live on the host.
bool quickHostPath(std::string_view dosPath, std::string& out);

// Whether the parsed form of a file is cached by the current Host's profile
// cache and kept by change notification (Host::profileWatching).
bool profileWatched(std::string_view dosPath);

}  // namespace platform::detail
