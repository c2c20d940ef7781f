// The one way the platform makes a temporary file of the host.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::files {

// A private temporary file of the host (in $TMPDIR, else /tmp, mode 0600),
// empty once created, removed with the object.
class TempFile {
public:
    TempFile() = default;
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    // False when no file can be made (errno tells why).
    bool create();
    const std::string& path() const { return path_; }
    // Writes n bytes from the file's start; false unless all went in.
    bool write(const void* buf, std::size_t n);
    // Reads the file's first n bytes; false when fewer are there.
    bool readAll(void* buf, std::size_t n) const;

private:
    std::string path_;
};

// Writes a host file whole: the bytes go to a hidden temporary file beside
// it, flushed, then renamed over it; with replaceExisting false a file that
// is there (or appears meanwhile) is kept and the call fails with EEXIST. A
// failure leaves what was there and no temporary file. Returns 0 or the errno
// of the step that failed; folderRefused tells that the temporary file
// itself could not be made (the folder cannot be written).
int writeWholeHostFile(const std::string& hostPath, std::string_view data, unsigned mode, bool replaceExisting,
                       bool* folderRefused = nullptr);

}  // namespace platform::files
