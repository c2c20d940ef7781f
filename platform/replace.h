// Whole files of the host (not part of the platform's interface): read at
// once, and replaced so that a reader sees either the old file or the new
// one, never through a link that leads out of the file's folder.
#pragma once

#include <string>

struct stat;

namespace platform::detail {

// Reads a whole file; false when it cannot be opened or read (and, without
// followLink, when the path is a symbolic link).
bool readWholeFile(const std::string& path, std::string& out, bool followLink = true);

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

}  // namespace platform::detail
