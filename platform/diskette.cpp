/*
 * Works on FAT media, image files or block devices, by running the mtools commands and parsing the
 * text they print; boot sectors and raw images are handled with direct system calls. The free
 * functions that change a medium turn the path into an mtools target, refuse the root and a
 * protected or mounted medium, and call changed() before their tool runs. While a WholeRead lives
 * on a thread, list() and copyOut() on its medium are served from one recursive listing and one
 * bulk copy. Composer edits an image and keeps its own folder map in step. RawWriter writes bytes
 * straight to the medium, and its verify() needs the writer still open.
 */
#include "platform/diskette.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "ini.h"
#include "internal.h"
#include "mounts.h"
#include "replace.h"
#include "platform/host.h"
#include "platform/process.h"
#include "platform/tempfile.h"
#include "platform/text.h"

namespace platform::diskette {

namespace {

using Run = process::Captured;

// Relaxed order is enough: this is a plain count, and no other data is published through it.
std::atomic<std::uint64_t> g_toolRuns{0};

// mtools sees the medium as given ("-i FILE"), without its own geometry
// checks (images of any size), with long names (VFAT) kept; it gets no
// settings file of the user's.
Run runTool(const std::vector<std::string>& argv) {
    static const process::Capture options{{"MTOOLS_NO_VFAT", "MTOOLS_SKIP_CHECK", "MTOOLS_LOWER_CASE", "MTOOLSRC"},
                                          {"MTOOLS_SKIP_CHECK=1"}};
    // Counted before the start, so a run that fails counts too.
    g_toolRuns.fetch_add(1, std::memory_order_relaxed);
    return process::capture(argv, options);
}

// "/a/b" -> "::/a/b"; false for names mtools would take as wildcards.
bool target(const std::string& path, std::string& out) {
    if (path.find_first_of("*?") != std::string::npos) return false;
    // "a/b/" becomes "::/a/b", while "" and "/" both become "::/": the trimming stops at three
    // characters so that the root keeps its slash.
    out = "::";
    if (path.empty() || path.front() != '/') out.push_back('/');
    out.append(path);
    while (out.size() > 3 && out.back() == '/') out.pop_back();
    return true;
}

// Splits at the last slash once trailing slashes are gone: "/SUB/A.TXT/" gives "/SUB" and "A.TXT",
// and a bare "A.TXT" gets the parent "/". The root gives "/" and an empty name, which is why most
// callers sort out the root with isRoot() first.
void splitParent(const std::string& path, std::string& parent, std::string& name) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) {
        parent.assign(1, '/');
        name = p;
    } else {
        parent = slash == 0 ? "/" : p.substr(0, slash);
        name = p.substr(slash + 1);
    }
}

// Changes go only onto a medium that is neither write-protected nor mounted.
bool refused(const std::string& medium) {
    // The callers return a bare false, so errno carries the reason: EROFS for a protected medium,
    // EBUSY for a mounted one.
    if (writeProtected(medium)) {
        errno = EROFS;
        return true;
    }
    if (!mountPointOf(medium).empty()) {
        errno = EBUSY;
        return true;
    }
    return false;
}

// The empty path and "//" count as the root as well.
bool isRoot(const std::string& path) {
    for (char c : path)
        if (c != '/') return false;
    return true;
}

// The views point into text, so the string must outlive the result and must not be a temporary.
// "a\r\nb\n" gives "a" and "b": the last newline adds no empty line, but blank lines in between
// are kept as empty views.
std::vector<std::string_view> lines(const std::string& text) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view l(text.data() + pos, end - pos);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        out.push_back(l);
        pos = end + 1;
    }
    return out;
}

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// One entry line of "mdir -a": the short name in columns 0-7 and 9-11, the
// size or "<DIR>", date, time, and the long name after two blanks when the
// entry has one.
bool parseDirLine(std::string_view l, files::Entry& e) {
    // Entry lines have a name from column 0 and a blank in column 8, which turns away indented
    // lines and most headings. For "README   TXT  1234", followed by date, time, two blanks and
    // "Read me.txt", base is "README", ext is "TXT" and the name becomes "Read me.txt"; without
    // the long name it would be "README.TXT".
    if (l.size() < 13 || l[8] != ' ' || l[0] == ' ') return false;
    std::string_view base = detail::trimBlanks(l.substr(0, 8));
    std::string_view ext = detail::trimBlanks(l.substr(9, 3));
    std::size_t i = 12;
    // Takes the next word and leaves i on the blank after it, so that after the time the rest of
    // the line still begins with the two blanks that announce a long name.
    auto token = [&](std::string_view& t) {
        while (i < l.size() && l[i] == ' ') ++i;
        std::size_t b = i;
        while (i < l.size() && l[i] != ' ') ++i;
        t = l.substr(b, i - b);
        return !t.empty();
    };
    std::string_view sizeOrDir, date, time;
    if (!token(sizeOrDir) || !token(date) || !token(time)) return false;
    if (sizeOrDir == "<DIR>") {
        e.isDirectory = true;
        e.size = 0;
    } else if (allDigits(sizeOrDir)) {
        e.isDirectory = false;
        e.size = std::strtoull(std::string(sizeOrDir).c_str(), nullptr, 10);
    } else {
        return false;
    }
    // A last check on the shape of the line. The entry may be half filled by now, so a caller must
    // drop it when the result is false.
    if (date.find('-') == std::string_view::npos || time.find(':') == std::string_view::npos) return false;
    std::string_view rest = l.substr(i);
    if (rest.size() > 2 && rest.substr(0, 2) == "  ") {
        e.name = std::string(rest.substr(2));
    } else {
        e.name = std::string(base);
        if (!ext.empty()) e.name.append(".").append(ext);
    }
    return true;
}

// The folders of "mdir -/ -a" output: the entries of each ("." and ".."
// left out), keyed by its path in lower case ("/", "/net"); spelt, when
// given, gets each folder's path as the listing spells it.
void parseTree(const std::string& out, std::map<std::string, std::vector<files::Entry>>& folders,
               std::map<std::string, std::string>* spelt = nullptr) {
    // Points into the map across later insertions, which is sound because std::map does not move
    // its elements. Entry lines before the first heading find it null and are dropped.
    std::vector<files::Entry>* folder = nullptr;
    for (std::string_view l : lines(out)) {
        if (l.rfind("Directory for ::", 0) == 0) {
            std::string path(l.substr(16));
            while (path.size() > 1 && path.back() == '/') path.pop_back();
            if (path.empty()) path.assign(1, '/');
            const std::string key = text::toLower(path);
            // This creates the key even for a folder without entries, so that an empty folder can
            // be told from one that is not there.
            folder = &folders[key];
            if (spelt) (*spelt)[key] = path;
            continue;
        }
        files::Entry e;
        if (folder && parseDirLine(l, e) && e.name != "." && e.name != "..") folder->push_back(std::move(e));
    }
}

// A path inside the diskette as a key of parseTree ("/SUB/" -> "/sub").
std::string folderKey(const std::string& path) {
    // FAT names do not differ by case, hence the lower case; "SUB" and "/Sub/" both become "/sub",
    // and "" becomes "/".
    std::string k = text::toLower(path);
    while (k.size() > 1 && k.back() == '/') k.pop_back();
    if (k.empty() || k.front() != '/') k.insert(k.begin(), '/');
    return k;
}

// Succeeds only with all 512 bytes read, so a shorter file is a failure and sector may then be
// partly filled.
bool readBootSector(const std::string& medium, unsigned char* sector) {
    int fd = ::open(medium.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t n;
    do n = ::pread(fd, sector, 512, 0);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    return n == 512;
}

// Compares device and inode numbers, so symbolic links, hard links and other spellings of the path
// still match.
bool sameFile(const std::string& path, const struct stat& st) {
    struct stat s {};
    return ::stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode) && s.st_dev == st.st_dev && s.st_ino == st.st_ino;
}

// The source is compared by name first, then by device number, which also catches a device mounted
// under an alias. Sources that are not absolute paths, such as "tmpfs", are skipped so that they
// are not looked up in the working directory.
bool mountedDevice(const std::string& device, const struct stat& st) {
    for (const auto& m : detail::readMounts(Host::current().mountsFile)) {
        if (m.source == device) return true;
        if (m.source.empty() || m.source.front() != '/') continue;
        struct stat ms {};
        if (::stat(m.source.c_str(), &ms) == 0 && S_ISBLK(ms.st_mode) && ms.st_rdev == st.st_rdev) return true;
    }
    return false;
}

}  // namespace

// What one WholeRead has learned of its medium. It is filled on demand by listedWhole() and
// copiedWhole(), and emptied by changed().
struct WholeRead::State {
    std::string medium;
    // listed says that the listing was tried, listedOk that it worked; a failed listing is thus
    // not repeated for each call.
    bool listed = false, listedOk = false;
    std::map<std::string, std::vector<files::Entry>> folders;
    // Has the same lower-case keys as folders; the original spelling is needed to find the copies
    // on a host file system that tells case apart.
    std::map<std::string, std::string> spelt;
    // Set when the bulk copy was tried, whether or not it worked; a failure shows as an empty
    // staging.
    bool copied = false;
    std::string staging;  // the private folder holding every file, empty until made
};

namespace {

// The innermost WholeRead of this thread. Other threads do not see it and run the tools directly,
// so its state needs no lock.
[[gnu::tls_model("initial-exec")]] thread_local WholeRead::State* t_whole = nullptr;

// Gives null unless the medium is spelt exactly as the WholeRead was given it. Outer, nested-over
// objects are not searched.
WholeRead::State* wholeReadOf(const std::string& medium) {
    return t_whole && t_whole->medium == medium ? t_whole : nullptr;
}

// Can be called repeatedly, and errors of the removal are ignored.
void removeStaging(WholeRead::State& s) {
    if (s.staging.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(s.staging, ec);
    s.staging.clear();
}

// A change through this module: what was read of the medium is read again.
void changed(const std::string& medium) {
    WholeRead::State* s = wholeReadOf(medium);
    if (!s) return;
    s->listed = s->listedOk = s->copied = false;
    // parseTree() appends to the lists it finds, so without this a new listing would double the
    // entries.
    s->folders.clear();
    s->spelt.clear();
    removeStaging(*s);
}

// The whole tree with the read-only flags, listed once.
bool listedWhole(WholeRead::State& s) {
    if (s.listed) return s.listedOk;
    // Set before the tools run, so that each early return below is remembered as a failure.
    s.listed = true;
    Run r = runTool({"mdir", "-/", "-a", "-i", s.medium, "::/"});
    if (r.status != 0) return false;
    parseTree(r.out, s.folders, &s.spelt);
    if (s.folders.count("/") == 0) return false;
    // "mattrib -/" gives every entry's attributes by its full name.
    Run a = runTool({"mattrib", "-/", "-i", s.medium, "::/"});
    if (a.status != 0) return false;
    for (std::string_view l : lines(a.out)) {
        const std::size_t at = l.find("::/");
        // Only the part before "::/" is searched for the flag, since an R in the file's name must
        // not count.
        if (at == std::string_view::npos || at < 8 || l.substr(0, at).find('R') == std::string_view::npos) continue;
        // Skipping two characters keeps the leading slash: "::/SUB/A.TXT" gives "/SUB/A.TXT",
        // whose last slash at 4 splits it into the key "/sub" and the name "A.TXT". For "/A.TXT"
        // the slash is at 0 and the folder is the root.
        std::string full(l.substr(at + 2));
        const std::size_t slash = full.rfind('/');
        auto folder = s.folders.find(folderKey(slash == 0 ? "/" : full.substr(0, slash)));
        if (folder == s.folders.end()) continue;
        const std::string_view name = std::string_view(full).substr(slash + 1);
        for (auto& e : folder->second)
            if (text::equalsNoCase(e.name, name)) e.readOnly = true;
    }
    // Reached only when both tools succeeded. Otherwise the folders already filled stay unused,
    // and list() asks the tools for the single folder.
    s.listedOk = true;
    return true;
}

// The copy of the file at path in the private folder, the names spelt as
// the listing spells them; empty when there is none.
std::string copiedWhole(WholeRead::State& s, const std::string& path) {
    // The first call copies the whole medium, later ones just look the file up. An empty result is
    // no final failure: copyOut() then tries to fetch that one file with mcopy.
    if (!listedWhole(s)) return {};
    if (!s.copied) {
        s.copied = true;
        std::string dir = detail::tempFolder() + "/vx-diskette-XXXXXX";
        if (!::mkdtemp(dir.data())) return {};
        // Recorded before mcopy runs, so that a partial copy is removed as well.
        s.staging = dir;
        if (runTool({"mcopy", "-s", "-n", "-m", "-i", s.medium, "::/", s.staging + "/"}).status != 0) {
            removeStaging(s);
            return {};
        }
    }
    if (s.staging.empty()) return {};
    std::string parent, name;
    splitParent(path, parent, name);
    auto spelt = s.spelt.find(folderKey(parent));
    auto folder = s.folders.find(folderKey(parent));
    if (spelt == s.spelt.end() || folder == s.folders.end()) return {};
    for (const auto& e : folder->second) {
        if (e.isDirectory || !text::equalsNoCase(e.name, name)) continue;
        // The root is spelt "/" and is replaced by nothing to avoid a double slash; "/Sub" and
        // "A.TXT" give the staging folder followed by "/Sub/A.TXT".
        std::string file = s.staging + (spelt->second == "/" ? "" : spelt->second) + "/" + e.name;
        struct stat st {};
        // The copy may be missing or be no regular file under this name; the empty result then
        // sends the caller to the tool.
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return file;
        return {};
    }
    return {};
}

bool copyHostFile(const std::string& from, const std::string& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = out >= 0;
    char buf[65536];
    while (ok) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // Zero is the end of the file and a success; a negative count is a read error.
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // A write may take fewer bytes than offered: if 40000 of 65536 are taken, the next one
        // starts at offset 40000 with the remaining 25536.
        for (ssize_t off = 0; ok && off < n;) {
            ssize_t w = ::write(out, buf + off, static_cast<std::size_t>(n - off));
            if (w < 0 && errno == EINTR) continue;
            // Zero bytes written counts as a failure, as the loop would otherwise not advance.
            ok = w > 0;
            if (ok) off += w;
        }
    }
    ::close(in);
    // close() stands first so that it runs even after a failed copy; it can itself report a late
    // write error.
    if (out >= 0) ok = ::close(out) == 0 && ok;
    return ok;
}

}  // namespace

// Objects may be nested on a thread: the new one takes over and remembers the one before it.
WholeRead::WholeRead(std::string medium) : s_(std::make_unique<State>()), previous_(t_whole) {
    s_->medium = std::move(medium);
    t_whole = s_.get();
}

// Puts the outer object back, so objects must end on the thread that made them and in reverse
// order of their creation.
WholeRead::~WholeRead() {
    removeStaging(*s_);
    t_whole = previous_;
}

std::uint64_t toolRuns() { return g_toolRuns.load(std::memory_order_relaxed); }

// An empty result means that no mount was found, which includes a medium that cannot be examined
// or is neither a block device nor a regular file.
std::string mountPointOf(const std::string& medium) {
    struct stat st {};
    if (medium.empty() || ::stat(medium.c_str(), &st) != 0) return {};
    const Host& host = Host::current();
    if (S_ISBLK(st.st_mode)) return detail::mountPointOfDevice(host.mountsFile, medium);
    if (!S_ISREG(st.st_mode)) return {};
    // A file system mounted straight from the file (FUSE: its source is the file).
    for (const auto& m : detail::readMounts(host.mountsFile))
        if (!m.source.empty() && m.source.front() == '/' && sameFile(m.source, st)) return m.target;
    // A loop device backed by the file, and where that is mounted.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(host.sysBlockDir.c_str()), ::closedir);
    // A folder that cannot be opened leaves dir null, and the loop then ends at once.
    while (dirent* e = dir ? ::readdir(dir.get()) : nullptr) {
        const std::string name = e->d_name;
        if (name.rfind("loop", 0) != 0) continue;
        std::string backing;
        // A loop device without a file behind it has no readable backing_file and is passed over.
        if (!detail::readWholeFile(host.sysBlockDir + "/" + name + "/loop/backing_file", backing)) continue;
        while (!backing.empty() && (backing.back() == '\n' || backing.back() == ' ')) backing.pop_back();
        if (backing.empty() || !sameFile(backing, st)) continue;
        const std::string mp = detail::mountPointOfDevice(host.mountsFile, "/dev/" + name);
        // The search goes on after an unmounted loop device, because the same file may be behind
        // several of them.
        if (!mp.empty()) return mp;
    }
    return {};
}

// Returns a message naming the first tool not found, or an empty string when the tools looked for
// are all there.
std::string mtoolsProblem() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (const char* tool : {"mcopy", "mdir", "mmd", "mattrib"}) {
        bool found = false;
        std::size_t pos = 0;
        // pos may equal the size, so that a trailing colon yields a last, empty entry: for "/bin:"
        // the second round starts at 5, the length of the string.
        while (pos <= dirs.size() && !found) {
            std::size_t end = dirs.find(':', pos);
            if (end == std::string::npos) end = dirs.size();
            std::string dir = dirs.substr(pos, end - pos);
            // An empty entry in PATH stands for the current folder.
            if (dir.empty()) dir.assign(1, '.');
            found = ::access((dir + "/" + tool).c_str(), X_OK) == 0;
            pos = end + 1;
        }
        if (!found)
            return std::string("The diskette drive needs mtools, which is not installed (\"") + tool +
                   "\" is not on the PATH). Install the package mtools.";
    }
    return {};
}

// Judged by the mode bits and not by access(), so it holds for root too, whom the kernel would let
// write. Mode 0444 is protected, 0644 is not; devices and missing files give false.
bool writeProtected(const std::string& medium) {
    struct stat st {};
    return ::stat(medium.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

bool makeDirectory(const std::string& medium, const std::string& path) {
    std::string t;
    if (!target(path, t) || isRoot(path) || refused(medium)) return false;
    // Names are compared without regard to case, so "Net" is refused where "NET" exists.
    if (exists(medium, path)) return false;
    // Comes after exists(), which may have just filled the WholeRead's listing, and before the
    // tool, so that even a run that fails halfway leaves nothing stale behind.
    changed(medium);
    return runTool({"mmd", "-i", medium, t}).status == 0;
}

// Replaces a file already at path, but not a folder. The source has to be a regular file, or a
// link to one.
bool copyIn(const std::string& medium, const std::string& hostSource, const std::string& path) {
    std::string t;
    if (!target(path, t) || isRoot(path) || refused(medium)) return false;
    struct stat st {};
    if (::stat(hostSource.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    bool isDir = false;
    if (exists(medium, path, &isDir) && isDir) return false;  // mcopy would copy into the directory
    changed(medium);
    return runTool({"mcopy", "-o", "-i", medium, hostSource, t}).status == 0;
}

// Only reads the medium, so a protected or mounted one is accepted here.
bool copyOut(const std::string& medium, const std::string& path, const std::string& hostDestination) {
    std::string t;
    if (!target(path, t)) return false;
    if (WholeRead::State* whole = wholeReadOf(medium)) {
        const std::string copied = copiedWhole(*whole, path);
        if (!copied.empty()) return copyHostFile(copied, hostDestination);
    }
    bool isDir = false;
    // This turns away the root too, which exists() reports as a folder.
    if (!exists(medium, path, &isDir) || isDir) return false;  // mcopy would copy a whole tree
    return runTool({"mcopy", "-n", "-o", "-i", medium, t, hostDestination}).status == 0;
}

bool createNewFile(const std::string& medium, const std::string& path) {
    std::string t;
    if (!target(path, t) || isRoot(path) || refused(medium)) return false;
    if (exists(medium, path)) return false;
    // The new file is made by copying this temporary host file, which has to live until mcopy has
    // ended.
    files::TempFile empty;
    changed(medium);
    return empty.create() && runTool({"mcopy", "-i", medium, empty.path(), t}).status == 0;
}

// out is emptied first and filled only on success, so a false result leaves it empty.
bool list(const std::string& medium, const std::string& path, std::vector<files::Entry>& out) {
    out.clear();
    std::string t;
    if (!target(path, t)) return false;
    if (WholeRead::State* whole = wholeReadOf(medium); whole && listedWhole(*whole)) {
        // A file's path is no key of the map and fails here, just as the heading check below makes
        // it fail.
        auto folder = whole->folders.find(folderKey(path));
        if (folder == whole->folders.end()) return false;
        out = folder->second;
        return true;
    }
    Run r = runTool({"mdir", "-a", "-i", medium, t});
    if (r.status != 0) return false;
    bool header = false;
    std::vector<files::Entry> entries;
    for (std::string_view l : lines(r.out)) {
        if (l.rfind("Directory for ", 0) == 0) {
            // mdir names the folder it lists; a file's path lists its folder.
            std::string_view listed = l.substr(14);
            while (listed.size() > 3 && listed.back() == '/') listed.remove_suffix(1);
            // Asked for "/A.TXT", mdir heads its output with "::/" while t is "::/A.TXT"; without
            // this test the root's entries would pass for the contents of a file.
            if (!text::equalsNoCase(listed, t)) return false;
            header = true;
            continue;
        }
        files::Entry e;
        if (header && parseDirLine(l, e) && e.name != "." && e.name != "..") entries.push_back(std::move(e));
    }
    if (!header) return false;
    // An empty folder has no flags to look up, which saves a second run.
    if (!entries.empty()) {
        // Read-only flags: "mattrib" shows the attributes by full name.
        std::string pattern = t + (t.back() == '/' ? "*" : "/*");
        // The entries are good without the flags, so the status is not a condition here: what
        // mattrib does not report is left not read-only.
        Run a = runTool({"mattrib", "-i", medium, pattern});
        // Cutting off the prefix leaves the bare name: with t "::/SUB" it is "::/SUB/", and 7
        // characters come off "::/SUB/A.TXT".
        std::string prefix = t + (t.back() == '/' ? "" : "/");
        for (std::string_view l : lines(a.out)) {
            std::size_t at = l.find("::/");
            if (at == std::string_view::npos || at < 8) continue;
            bool ro = l.substr(0, at).find('R') != std::string_view::npos;
            std::string_view full = l.substr(at);
            if (!ro || full.size() <= prefix.size()) continue;
            std::string_view name = full.substr(prefix.size());
            for (auto& e : entries)
                if (text::equalsNoCase(e.name, name)) e.readOnly = true;
        }
    }
    out = std::move(entries);
    return true;
}

// Looks the name up in its parent's listing, ignoring case. False also covers a medium that could
// not be listed, and *isDirectory is set in each case.
bool exists(const std::string& medium, const std::string& path, bool* isDirectory) {
    if (isDirectory) *isDirectory = false;
    if (path.find_first_of("*?") != std::string::npos) return false;
    if (isRoot(path)) {
        std::vector<files::Entry> tmp;
        // The root has no parent to be found in, so it exists when it can be listed.
        if (!list(medium, "/", tmp)) return false;
        if (isDirectory) *isDirectory = true;
        return true;
    }
    std::string parent, name;
    splitParent(path, parent, name);
    std::vector<files::Entry> entries;
    if (!list(medium, parent, entries)) return false;
    for (const auto& e : entries) {
        if (text::equalsNoCase(e.name, name)) {
            if (isDirectory) *isDirectory = e.isDirectory;
            return true;
        }
    }
    return false;
}

bool removeFile(const std::string& medium, const std::string& path) {
    std::string t;
    if (!target(path, t) || isRoot(path) || refused(medium)) return false;
    // There is no look for the file beforehand; whether it was there shows in the status of mdel.
    changed(medium);
    return runTool({"mdel", "-i", medium, t}).status == 0;
}

bool removeDirectory(const std::string& medium, const std::string& path) {
    std::string t;
    if (!target(path, t) || isRoot(path) || refused(medium)) return false;
    // mrd takes only an empty folder, so a tree has to be removed from its deepest folder upwards.
    changed(medium);
    return runTool({"mrd", "-i", medium, t}).status == 0;
}

bool setReadOnly(const std::string& medium, const std::string& path, bool readOnly) {
    std::string t;
    if (!target(path, t) || isRoot(path) || refused(medium)) return false;
    // The flags are part of the cached listing, so that has to go even though no name changes.
    changed(medium);
    return runTool({"mattrib", readOnly ? "+r" : "-r", "-i", medium, t}).status == 0;
}

// Asks the tool even inside a WholeRead, whose listing does not keep the line with the free space.
bool freeBytes(const std::string& medium, std::uint64_t& bytes) {
    bytes = 0;
    Run r = runTool({"mdir", "-a", "-i", medium, "::/"});
    if (r.status != 0) return false;
    // The last lines read "  1 455 616 bytes free" (digits grouped by blanks).
    for (std::string_view l : lines(r.out)) {
        std::size_t at = l.find(" bytes free");
        if (at == std::string_view::npos) continue;
        std::uint64_t v = 0;
        bool any = false;
        // Whatever is not a digit is skipped, which joins the groups: "  1 455 616" gives 1455616.
        for (char c : l.substr(0, at)) {
            if (c >= '0' && c <= '9') {
                v = v * 10 + static_cast<std::uint64_t>(c - '0');
                any = true;
            }
        }
        if (!any) return false;
        bytes = v;
        return true;
    }
    return false;
}

// Gives full paths without the "::", from all levels below path, always freshly from the tool.
bool listTree(const std::string& medium, const std::string& path, std::vector<std::string>& out) {
    out.clear();
    std::string t;
    if (!target(path, t)) return false;
    Run r = runTool({"mdir", "-/", "-b", "-a", "-i", medium, t});
    if (r.status != 0) return false;
    for (std::string_view l : lines(r.out)) {
        if (l.rfind("::/", 0) != 0) continue;
        // Dropping two characters keeps the leading slash, and a folder printed with a trailing
        // one loses it: "::/SUB/" becomes "/SUB".
        std::string p(l.substr(2));
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        std::string_view name = std::string_view(p).substr(p.rfind('/') + 1);
        if (name == "." || name == "..") continue;
        out.push_back(std::move(p));
    }
    return true;
}

// Computes the size of the data area, used and free clusters together, from the boot sector alone;
// no tool is run.
bool fileSystemSize(const std::string& medium, std::uint64_t& bytes) {
    bytes = 0;
    unsigned char b[512];
    if (!readBootSector(medium, b)) return false;
    // Boot sector fields are little-endian and may lie at odd offsets, so they are put together
    // byte by byte.
    auto u16 = [&](int o) { return static_cast<std::uint32_t>(b[o] | (b[o + 1] << 8)); };
    auto u32 = [&](int o) { return u16(o) | (u16(o + 2) << 16); };
    if (b[0] != 0xEB && b[0] != 0xE9) return false;  // a FAT boot sector starts with a jump
    std::uint32_t bytesPerSector = u16(11);
    std::uint32_t sectorsPerCluster = b[13];
    std::uint32_t reserved = u16(14);
    std::uint32_t fats = b[16];
    std::uint32_t rootEntries = u16(17);
    // A zero in a 16-bit field means that the value is in the 32-bit one: at 32 for the sector
    // count, at 36 for the FAT size on FAT32.
    std::uint32_t total = u16(19) ? u16(19) : u32(32);
    std::uint32_t fatSize = u16(22) ? u16(22) : u32(36);
    // Zero is not a power of two here, so the checks below also keep the divisions from dividing
    // by zero.
    auto powerOfTwo = [](std::uint32_t v) { return v && !(v & (v - 1)); };
    if (bytesPerSector < 512 || bytesPerSector > 4096 || !powerOfTwo(bytesPerSector)) return false;
    if (!powerOfTwo(sectorsPerCluster) || reserved == 0 || fats == 0 || fatSize == 0 || total == 0) return false;
    // Root entries take 32 bytes each, rounded up to whole sectors: 224 entries are 7168 bytes, or
    // 14 sectors of 512. FAT32 has 0 entries here and so no sectors.
    std::uint64_t rootSectors = (rootEntries * 32ull + bytesPerSector - 1) / bytesPerSector;
    std::uint64_t meta = reserved + static_cast<std::uint64_t>(fats) * fatSize + rootSectors;
    // Has to come before the subtraction, which is unsigned and would wrap round.
    if (meta >= total) return false;
    // Sectors that do not fill a last cluster are dropped. For a 1.44 MB diskette, 2880 sectors
    // less 1 reserved, 2 x 9 for the FATs and 14 for the root leave 2847 clusters of one sector,
    // or 1457664 bytes.
    std::uint64_t clusters = (total - meta) / sectorsPerCluster;
    bytes = clusters * sectorsPerCluster * bytesPerSector;
    return true;
}

namespace {

// The listing of the last image a Composer opened, with the image's bytes:
// every boot diskette of a run starts from a copy of the same boot image,
// whose tree is then listed once, not once per diskette.
struct LastListing {
    // Guards content and folders together, as they must describe the same image; an empty content
    // means that nothing is remembered yet.
    std::mutex mutex;
    std::string content;
    std::map<std::string, std::vector<files::Entry>> folders;
};

LastListing& lastListing() {
    static LastListing* l = new LastListing;  // never destroyed: a worker may compose while the program ends
    return *l;
}

}  // namespace

bool Composer::open(const std::string& image) {
    image_ = image;
    folders_.clear();
    std::string content;
    // Images over 4 MiB are listed anew each time and not remembered, which bounds the memory kept
    // for the rest of the run.
    const bool read = detail::readWholeFile(image, content) && content.size() <= (4u << 20);
    if (read) {
        LastListing& last = lastListing();
        std::lock_guard<std::mutex> lock(last.mutex);
        // The bytes are compared, not the path, so a copy under another name matches and a changed
        // image does not.
        if (!last.content.empty() && last.content == content) {
            // A copy of the map, so that later changes by this Composer do not reach the shared
            // one.
            folders_ = last.folders;
            return true;
        }
    }
    // Runs without the lock, so other threads do not wait for the process. Two of them may list
    // the same image at once; the later one then simply replaces the earlier.
    Run r = runTool({"mdir", "-/", "-a", "-i", image, "::/"});
    if (r.status != 0) return false;
    parseTree(r.out, folders_);
    if (folders_.count("/") == 0) return false;
    if (read) {
        LastListing& last = lastListing();
        std::lock_guard<std::mutex> lock(last.mutex);
        last.content = std::move(content);
        last.folders = folders_;
    }
    return true;
}

// Answers from the map alone, without a tool, so it is right only while changes to the image go
// through this object.
bool Composer::exists(const std::string& path, bool* isDirectory) const {
    if (isDirectory) *isDirectory = false;
    if (isRoot(path)) {
        if (isDirectory) *isDirectory = true;
        return folders_.count("/") != 0;
    }
    std::string parent, name;
    splitParent(path, parent, name);
    auto it = folders_.find(text::toLower(parent));
    if (it == folders_.end()) return false;
    for (const auto& e : it->second) {
        if (text::equalsNoCase(e.name, name)) {
            if (isDirectory) *isDirectory = e.isDirectory;
            return true;
        }
    }
    return false;
}

bool Composer::makeDirectory(const std::string& path) {
    std::string t;
    if (!target(path, t) || isRoot(path) || exists(path)) return false;
    std::string parent, name;
    splitParent(path, parent, name);
    bool parentIsDirectory = false;
    // Just one level is made; the parent has to be there already.
    if (!exists(parent, &parentIsDirectory) || !parentIsDirectory) return false;
    if (runTool({"mmd", "-i", image_, t}).status != 0) return false;
    files::Entry e;
    e.name = name;
    e.isDirectory = true;
    // The map is changed only after mmd succeeded. The parent gets the entry, and the new folder
    // gets its own empty list, as parseTree() gives one to an empty folder: "/Net" and "Drivers"
    // make the key "/net/drivers".
    folders_[text::toLower(parent)].push_back(e);
    std::string key = text::toLower(parent == "/" ? "/" + name : parent + "/" + name);
    folders_[key];
    return true;
}

// Takes pairs of host file and name on the diskette and copies them in one mcopy run. Files that
// cannot be taken are left out and the others still copied, so false does not mean that nothing
// was written.
bool Composer::copyInto(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& files) {
    std::string t;
    bool folderIsDirectory = false;
    if (!target(folder, t) || !exists(folder, &folderIsDirectory) || !folderIsDirectory) return false;
    std::string parent = folder;
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    const std::string prefix = parent == "/" ? "/" : parent + "/";
    bool all = true;
    std::vector<std::pair<std::string, std::string>> going;
    for (const auto& [source, name] : files) {
        struct stat st {};
        bool isDirectory = false;
        bool taken = name.find_first_of("/\\*?") == std::string::npos && !name.empty() &&
                     ::stat(source.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                     !(exists(prefix + name, &isDirectory) && isDirectory);  // mcopy would copy into the directory
        // Two names that differ only by case would be one file on the diskette, so the first pair
        // wins.
        for (const auto& g : going) taken = taken && !text::equalsNoCase(g.second, name);
        if (taken)
            going.emplace_back(source, name);
        else
            all = false;
    }
    // True for an empty request, false when each file was turned down.
    if (going.empty()) return all;

    std::vector<std::string> argv = {"mcopy", "-o", "-i", image_};
    std::string staging;
    // A single file can be given its new name in the target itself, so it needs no links.
    if (going.size() == 1) {
        argv.push_back(going[0].first);
        argv.push_back(t + (t.back() == '/' ? "" : "/") + going[0].second);
    } else {
        // mcopy names each file after its source: where the names differ, a
        // private folder of links gives the sources their names.
        bool sameNames = true;
        // A source without a slash works too: npos + 1 wraps to 0, and the whole string is
        // compared.
        for (const auto& [source, name] : going)
            sameNames = sameNames && std::string_view(source).substr(source.rfind('/') + 1) == name;
        if (!sameNames) {
            staging = detail::tempFolder() + "/vx-place-XXXXXX";
            if (!::mkdtemp(staging.data())) return false;
        }
        for (const auto& [source, name] : going) {
            if (staging.empty()) {
                argv.push_back(source);
                continue;
            }
            std::string link = staging + "/" + name;
            std::string absolute = source;
            // A relative link would be resolved from the private folder and miss its source.
            if (absolute.front() != '/') absolute = detail::workingDirectory() + "/" + source;
            if (::symlink(absolute.c_str(), link.c_str()) != 0) all = false;
            argv.push_back(link);
        }
        argv.push_back(t);
    }
    bool ok = runTool(argv).status == 0;
    // Done before the result is looked at, so the links go after a failure too. unlink() removes
    // the links, not the files they lead to.
    if (!staging.empty()) {
        for (const auto& g : going) ::unlink((staging + "/" + g.second).c_str());
        ::rmdir(staging.c_str());
    }
    if (!ok) return false;
    auto& entries = folders_[text::toLower(parent)];
    for (const auto& g : going) {
        bool listed = false;
        // A file that was overwritten is in the list already and must not appear twice.
        for (const auto& e : entries) listed = listed || text::equalsNoCase(e.name, g.second);
        if (listed) continue;
        files::Entry e;
        e.name = g.second;
        entries.push_back(e);
    }
    return all;
}

// The result of close() is lost here; a caller who needs to know whether the last writes arrived
// calls close() itself.
RawWriter::~RawWriter() { close(); }

bool RawWriter::open(const std::string& medium) {
    close();
    if (medium.empty()) return false;
    struct stat st {};
    if (::stat(medium.c_str(), &st) != 0) return false;
    // Neither creates nor truncates: the medium has to exist, and bytes beyond those written stay
    // as they are.
    int flags = O_WRONLY | O_CLOEXEC;
    if (S_ISBLK(st.st_mode)) {
        if (mountedDevice(medium, st)) {
            errno = EBUSY;
            return false;
        }
        flags |= O_EXCL;  // on a block device: refused while the kernel has it mounted
    } else if (!S_ISREG(st.st_mode)) {
        return false;
    } else if (refused(medium)) {
        return false;  // write-protected, or mounted through a loop device or FUSE
    }
    fd_ = ::open(medium.c_str(), flags);
    // Kept because verify() opens the medium a second time by its path.
    if (fd_ >= 0) medium_ = medium;
    return fd_ >= 0;
}

// Continues where the last write ended and may return less than n. An error after some bytes gives
// their count; -1 means that nothing was written.
long RawWriter::write(const void* buf, std::size_t n) {
    if (fd_ < 0) return -1;
    const char* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd_, p + done, n - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return done ? static_cast<long>(done) : -1;
        }
        if (w == 0) break;
        done += static_cast<std::size_t>(w);
    }
    return static_cast<long>(done);
}

// Compares the first n bytes of the medium, from offset 0 and not from the current position, so
// expected has to begin with what was written first.
bool RawWriter::verify(const void* expected, std::size_t n) {
    // The flush comes first because pages not yet written out would not be dropped by the call
    // below.
    if (fd_ < 0 || ::fsync(fd_) != 0) return false;
    // What the page cache holds is what was written: the read must come
    // from the medium.
    ::posix_fadvise(fd_, 0, static_cast<off_t>(n), POSIX_FADV_DONTNEED);
    constexpr std::size_t kAlign = 4096;
    // Direct I/O needs address, length and offset aligned, so the buffer is rounded up: 5000 bytes
    // become 8192. Only the first n are compared.
    const std::size_t rounded = (n + kAlign - 1) / kAlign * kAlign;
    void* raw = nullptr;
    if (::posix_memalign(&raw, kAlign, rounded) != 0) return false;
    std::unique_ptr<char, decltype(&std::free)> buf(static_cast<char*>(raw), &std::free);
    auto readBack = [&](int flags) -> long {
        int fd = ::open(medium_.c_str(), O_RDONLY | O_CLOEXEC | flags);
        if (fd < 0) return -1;
        std::size_t got = 0;
        while (got < n) {
            ssize_t k = ::pread(fd, buf.get() + got, rounded - got, static_cast<off_t>(got));
            if (k < 0 && errno == EINTR) continue;
            // An error or the end of the medium stops the loop, and the short count then fails the
            // comparison.
            if (k <= 0) break;
            got += static_cast<std::size_t>(k);
        }
        // close() may overwrite errno, which the caller tests to decide on the second attempt.
        int e = errno;
        ::close(fd);
        errno = e;
        return static_cast<long>(got);
    };
    // Direct I/O where the file system has it (not tmpfs); otherwise a fresh
    // open after the pages were dropped.
    long got = readBack(O_DIRECT);
    if (got < static_cast<long>(n) && (errno == EINVAL || got < 0)) got = readBack(0);
    return got >= static_cast<long>(n) && std::memcmp(buf.get(), expected, n) == 0;
}

bool RawWriter::close() {
    // Closing twice, or without an open medium, counts as a success.
    if (fd_ < 0) return true;
    // A device may report a failed write only when it is flushed.
    bool ok = ::fsync(fd_) == 0;
    // The descriptor is closed even when the flush failed, and is forgotten in either case so that
    // it is not closed again.
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    return ok;
}

}  // namespace platform::diskette
