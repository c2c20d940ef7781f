// Private-profile (INI) files with the Windows semantics the programs rely on:
// section and key names compared without regard to case, the first match
// wins, blanks trimmed, a default for what is missing, values cut to the
// caller's buffer, the whole number at the start of a value. A write changes
// only its own line (or adds one), keeps every other byte and the file's line
// endings, and replaces the file atomically. Files are named by DOS paths.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::profile {

// Text of key in section of file, or def when missing; surrounding blanks
// removed (and one pair of enclosing quotation marks); cut to size-1
// characters (size is the caller's buffer, 260 by default: at most 259 kept).
std::string readString(std::string_view file, std::string_view section, std::string_view key, std::string_view def = "",
                       std::size_t size = 260);

// C-buffer form; returns the number of characters copied.
std::size_t readString(std::string_view file, std::string_view section, std::string_view key, std::string_view def,
                       char* buf, std::size_t size);

// Whole number at the start of the value (sign included; no digits gives 0);
// def when the key is missing or its value is empty.
int readInt(std::string_view file, std::string_view section, std::string_view key, int def);

// The highest n for which the section holds a key named base followed by n
// in decimal ("CDDir7"; names compared without regard to case); 0 when there
// is none. A count read from a file need not be walked past it: the keys
// beyond are all missing.
int highestIndexedKey(std::string_view file, std::string_view section, std::string_view base);

// The same for section names: base followed by n, alone or followed by "."
// and more ("Client.3", "Client.3.Category").
int highestIndexedSection(std::string_view file, std::string_view base);

// Creates the file, the section or the key as needed and replaces an existing
// value. Returns false when the file cannot be written (it is then unchanged).
bool writeString(std::string_view file, std::string_view section, std::string_view key, std::string_view value);

// Reads made together at one moment (a plan, a window filling its lists).
// While a batch lives on a thread, that thread's reads look at the change
// notifications once, when the batch begins, and answer from the cache after
// that: a change finished before the batch began is always seen, one made
// while it runs may be seen only by a later read. Batches nest; a single read
// outside any batch keeps its own look at the notifications.
class ReadBatch {
public:
    ReadBatch();
    ~ReadBatch();
    ReadBatch(const ReadBatch&) = delete;
    ReadBatch& operator=(const ReadBatch&) = delete;

private:
    const void* previous_;
};

}  // namespace platform::profile
