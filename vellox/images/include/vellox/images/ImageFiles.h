// File helpers of the image build: the tree copy, the buffered copy with a
// stop check before each chunk, the directory walk that measures a copy's
// progress, and the small pieces of arithmetic and text the build window and
// its worker share. They know no window: the stop flag is handed in.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace imagefiles {

// How a copy learns that it must stop, and whether copied files get normal
// attributes. stop is the build window's stopRequested.
struct CopyControl {
    const std::atomic<std::int32_t>* stop = nullptr;
    bool resetAttributes = false;
    // Where the first failure to write into the image is recorded, as its
    // errno: a full disk, a used-up quota, an I/O error, a short write. Such
    // an image is incomplete; the copy then ends. Null: nothing recorded.
    int* writeError = nullptr;
};

// True for an errno by which a write into the image fails for want of room
// or by an I/O error (a file that merely cannot be opened is none of them).
bool isWriteFailure(int err);

// Records err as the copy's write failure (the first one is kept); with
// always set a failure of any other errno counts too (a short write).
void noteWriteFailure(const CopyControl& ctl, int err, bool always = false);

// True once a write failure has been recorded.
bool writeFailed(const CopyControl& ctl);

// Creates a directory of the image (no error when it exists); a write
// failure is recorded.
void createImageDirectory(const std::string& path, const CopyControl& ctl);

// The operator's wording of a recorded write failure.
std::string writeFailureText(int err);

// Passes the worker's pause gate, then reads the stop flag. A worker that the
// window has paused waits here, so nothing is copied or shown meanwhile.
bool stopSeen(const CopyControl& ctl);

// Copies the entries of source into destination (which must exist). With
// systemCopy each file goes through the platform's copy (overwriting, source
// permissions kept, then normal attributes when ctl.resetAttributes);
// otherwise through copyFileBuffered. With subdirectories, each subdirectory
// is created in destination and copied the same way. Files that cannot be
// copied are left out without a word, except for a write failure, which is
// recorded and ends the copy; a stop ends the copy before the next file.
void copyTree(const std::string& source, const std::string& destination, bool systemCopy, bool subdirectories,
              const CopyControl& ctl);

constexpr std::size_t kChunkBytes = 512;

// Copies one file in 512-byte chunks, checking the stop flag before each
// chunk; the destination is created (or replaced) with normal attributes.
// False on any failure or a stop; an incomplete destination stays.
bool copyFileBuffered(const std::string& source, const std::string& destination, const CopyControl& ctl);

// Creates base, then each directory of the "\\"-separated relative path below
// it. Nothing at all for an empty relative path; failures are not reported,
// except for a write failure, which is recorded in ctl.
void makeDirectoryPath(const std::string& base, const std::string& relative, const CopyControl& ctl = {});

// Bytes of all files below dir ("." and ".." skipped); 0 for a directory that
// cannot be listed. The sum is 64-bit: an image of 4 GiB or more is measured
// correctly.
std::uint64_t directorySize(const std::string& dir);

// Copies src into dst (a buffer of size characters, at most size-1 kept),
// writing a line break for each backslash directly followed by 'n'.
void expandLineBreaks(const char* src, char* dst, std::size_t size = 260);

// True when freeBytes holds at least requiredKB kilobytes (equality is
// enough). Exact in 64 bits, whatever the amounts.
bool enoughRoom(std::uint64_t freeBytes, std::uint64_t requiredKB);

// The shortage message: string 1100 with the image directory, then string
// 1107 with the required MB (requiredKB / 1024) and the free MB
// (freeBytes / 1048576), both rounded down.
std::string shortageText(const std::string& imageDir, std::uint64_t requiredKB, std::uint64_t freeBytes);

constexpr int kBarEnd = 65535;

// The bar position for bytes copied of an image of imageKB KB: bytes / 1000,
// times 65535, divided by imageKB in floating point, truncated; a full bar
// past the end; 0 when imageKB is 0.
int progressPosition(std::uint64_t bytes, std::uint32_t imageKB);

// True for a "\\"-separated path that stays below the directory it is taken
// from: not empty, not absolute, no drive or UNC prefix, no ".." component.
bool isContainedRelativePath(const std::string& relative);

}  // namespace imagefiles
