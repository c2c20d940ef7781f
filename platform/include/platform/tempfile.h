// The one way the platform makes a temporary file of the host.
#pragma once

#include <cstddef>
#include <string>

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

}  // namespace platform::files
