// File helpers of the image build: the tree copy, the buffered copy with a
// stop check before each chunk, the directory walk that measures a copy's
// progress, and the small pieces of arithmetic and text the build window and
// its worker share. They know no window: the stop flag is handed in.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace imagefiles {

class ImageWrite;

// How a copy learns that it must stop, and whether copied files get normal
// attributes. stop is the build window's stopRequested.
struct CopyControl {
    const std::atomic<std::int32_t>* stop = nullptr;
    bool resetAttributes = false;
    // Where the first failure to write into the image is recorded, as its
    // errno: a full disk, a used-up quota, an I/O error, a short write. Such
    // an image is incomplete; the copy then ends. Null: nothing recorded.
    int* writeError = nullptr;
    // The image being written: every folder and file goes below its root,
    // and what the medium gets wrong is recorded there. Null: each call
    // writes below its own destination and puts its files in place at its end.
    ImageWrite* image = nullptr;
};

// The writes of one image. Every folder and file is created through a
// descriptor of a folder below the image directory, which the kernel
// resolves without following any link (openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS): no name on a medium, no link and no folder swapped
// for a link meanwhile leads a write out of it. A file that is there
// already (one of another image, in a shared folder) and the file by which
// the plan counts the image as present are written under a temporary name
// and put in place by commit(), the presence file last, once everything
// else is on the disk; abandon() removes the temporaries instead, so that
// the old files stay whole and a half-copied image never counts as present.
class ImageWrite {
public:
    ImageWrite();
    ~ImageWrite();  // abandons what was not committed
    ImageWrite(const ImageWrite&) = delete;
    ImageWrite& operator=(const ImageWrite&) = delete;

    // root: the DOS path below which everything goes (it must exist);
    // presence: the DOS path of the presence file ("" for none). False when
    // root cannot be opened as a folder.
    bool begin(const std::string& root, const std::string& presence = {});
    bool active() const;
    // Puts the staged files in place (the presence file last, after a sync
    // of everything written); false, with errno, when that fails.
    bool commit();
    void abandon();
    // Abandons what was not committed and lets the root go: inactive.
    void close();

    // The first reason why the medium cannot be copied as it is (a name no
    // folder can hold, a read error, a tree too deep); the image is then
    // given up. Empty while there is none.
    void noteMediumProblem(const std::string& text);
    const std::string& mediumProblem() const;
    // Entries left out as no regular files (links, FIFOs, devices, sockets).
    void noteSkipped(const std::string& dosPath);
    const std::vector<std::string>& skipped() const;

    struct State;
    State& state() { return *s_; }

private:
    std::unique_ptr<State> s_;
};

// True once the copy must end: a stop, a write failure or a medium problem.
bool givenUp(const CopyControl& ctl);

// The name that stands for a medium's entry in a box: control characters
// shown as \xNN.
std::string shownName(const std::string& name);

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

// Copies one file with the platform's copy into the image (its folder must
// exist): with keepExisting a file of that name is kept (with normal set it
// gets normal attributes all the same), otherwise it is replaced when the
// image is put in place. True when the file is there afterwards.
bool copyFileInto(const std::string& source, const std::string& destination, const CopyControl& ctl,
                  bool keepExisting, bool normal);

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
