/*
 * Maps drive letters to diskettes, optical drives and folders, and follows the settings file while
 * the program runs. load parses the file, or asks the finder when it cannot be read, and keeps the
 * path, the finder, a stamp of the file and the entries it gave. get, insertMedium and
 * consoleCommand call refresh first, which parses again when the stamp differs and merges the
 * result, so changes made at run time survive unless the file's entry for that letter changed.
 * mutex_ guards this state, while a Hold pins one entry for its own thread.
 */
#include "platform/drivemap.h"

#include <sys/stat.h>
#include <unistd.h>

#include "ini.h"
#include "internal.h"
#include "platform/text.h"
#include "replace.h"

namespace platform {

namespace {

int letterIndex(char letter) {
    char u = text::upperAscii(letter);
    return (u >= 'A' && u <= 'Z') ? u - 'A' : -1;
}

std::string currentDir() {
    const std::string& cwd = detail::workingDirectory();
    return cwd.empty() ? "/" : cwd;
}

// An absolute form of path, taken relative to base when it is relative.
std::string absoluteFrom(const std::string& base, const std::string& path) {
    // An empty path stays empty, since an empty target means a drive without a medium. With base
    // "/srv", "./a.iso" becomes "/srv/a.iso"; ".." is left in place.
    if (path.empty() || path.front() == '/') return path;
    if (base.empty()) return path;
    std::string r = base;
    if (r.back() != '/') r.push_back('/');
    std::string_view p = path;
    while (p.substr(0, 2) == "./") p.remove_prefix(2);
    r.append(p);
    return r;
}

// The drives this thread holds (DriveMap::Hold), the latest last.
struct HeldDrive {
    // Used only as an identity to compare with, never followed.
    const DriveMap* map;
    int index;
    DriveEntry entry;
};
// Each thread has its own list, so it is used without a lock and a Hold has no effect on other
// threads.
thread_local std::vector<HeldDrive> t_held;

const DriveEntry* heldEntry(const DriveMap* map, int index) {
    for (auto it = t_held.rbegin(); it != t_held.rend(); ++it)
        if (it->map == map && it->index == index) return &it->entry;
    return nullptr;
}

}  // namespace

DriveMap::DriveMap(const DriveMap& o) { *this = o; }

// Copies out under the other map's lock and in under its own, never holding both, so two threads
// assigning a = b and b = a cannot deadlock. changes_ is raised rather than copied, because it
// counts the changes of this map.
DriveMap& DriveMap::operator=(const DriveMap& o) {
    if (this == &o) return *this;
    DriveEntry copy[26], file[26];
    std::vector<std::string> console;
    std::string settings;
    DriveFinder find;
    Stamp stamp;
    {
        std::lock_guard<std::mutex> lock(o.mutex_);
        for (int i = 0; i < 26; ++i) {
            copy[i] = o.drives_[i];
            file[i] = o.fromFile_[i];
        }
        console = o.console_;
        settings = o.settingsFile_;
        find = o.find_;
        stamp = o.stamp_;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < 26; ++i) {
        drives_[i] = std::move(copy[i]);
        fromFile_[i] = std::move(file[i]);
    }
    console_ = std::move(console);
    changes_.fetch_add(1, std::memory_order_acq_rel);
    settingsFile_ = std::move(settings);
    find_ = std::move(find);
    stamp_ = stamp;
    return *this;
}

DriveMap DriveMap::fromFound(const FoundDrives& found) {
    DriveMap map;
    char letter = 'A';
    for (const auto& d : found.diskettes) {
        if (letter > 'B') break;
        map.set(letter++, {DriveKind::Diskette, d, !d.empty()});
    }
    letter = 'D';
    for (const auto& d : found.opticals) {
        if (letter > 'Z') break;
        // An empty drive (none found) takes a folder or an inserted image.
        map.set(letter++, d.empty() ? DriveEntry{DriveKind::CdRom, "", false, CdForm::Any}
                                    : DriveEntry{DriveKind::CdRom, d, true, CdForm::DeviceOrImage});
    }
    return map;
}

DriveMap::Stamp DriveMap::stampOf(const std::string& path) {
    Stamp s;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return s;
    // Set only when stat succeeds, so a file that appears or goes away changes the stamp too.
    s.exists = true;
    s.dev = st.st_dev;
    // The inode tells a file that was replaced by a rename from the one before it.
    s.ino = st.st_ino;
    s.size = static_cast<unsigned long long>(st.st_size);
    s.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
}

DriveMap DriveMap::load(const std::string& settingsFile, const std::string& cdromInfo) {
    // cdromInfo is captured by value because the map keeps the finder and calls it again after
    // this function has returned.
    return load(settingsFile, [cdromInfo] { return drivesFromTables(cdromInfo); });
}

DriveMap DriveMap::load(const std::string& settingsFile, DriveFinder find) {
    // Calling an empty std::function throws, so parse is always given one that can be called.
    if (!find) find = [] { return FoundDrives{}; };
    std::string abs = absoluteFrom(currentDir(), settingsFile);
    // The stamp is taken before the file is read. If the file changes in between, the stamp is too
    // old and the next refresh reads it again; the other order would miss that change.
    Stamp stamp = stampOf(abs);
    DriveMap map = parse(abs, find);
    map.settingsFile_ = abs;
    map.find_ = std::move(find);
    map.stamp_ = stamp;
    for (int i = 0; i < 26; ++i) map.fromFile_[i] = map.drives_[i];
    return map;
}

void DriveMap::refresh() const {
    std::string file;
    DriveFinder find;
    Stamp before;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A map that did not come from load has no file and stays as it was set.
        if (settingsFile_.empty()) return;
        file = settingsFile_;
        before = stamp_;
    }
    // The file is looked at without the lock; only a change costs more.
    Stamp now = stampOf(file);
    if (now == before) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        find = find_;
    }
    // Reading the file and running the finder can be slow, so both happen without the lock, and
    // other threads can go on using the old entries meanwhile.
    DriveMap fresh = parse(file, find);
    std::lock_guard<std::mutex> lock(mutex_);
    if (now == stamp_) return;  // another thread was first
    for (int i = 0; i < 26; ++i) {
        // Only a letter whose entry in the file changed is overwritten. If the file maps D to
        // /dev/sr0 and insertMedium put an image there, editing the line for A keeps the image,
        // while editing the line for D replaces it.
        if (!(fresh.drives_[i] == fromFile_[i])) drives_[i] = fresh.drives_[i];
        fromFile_[i] = fresh.drives_[i];
    }
    changes_.fetch_add(1, std::memory_order_acq_rel);
    console_ = fresh.console_;
    stamp_ = now;
}

DriveMap DriveMap::parse(const std::string& settingsFile, const DriveFinder& find) {
    DriveMap map;
    std::string text;
    // The finder serves only when the file cannot be read. A readable file without a Drives
    // section gives a map with no drives.
    if (!detail::readWholeFile(settingsFile, text)) return fromFound(find());

    const std::string& abs = settingsFile;
    // The path holds at least one slash, as load made it absolute. "/x.ini" gives an empty folder
    // here, which the next line turns into "/".
    std::string baseDir = abs.substr(0, abs.rfind('/'));
    if (baseDir.empty()) baseDir.assign(1, '/');  // (not = "/": GCC 12 warns falsely)

    auto doc = detail::parseIni(std::move(text));
    if (const auto* drives = doc->section("Drives")) {
        for (const auto* it = doc->begin(*drives); it != doc->end(*drives); ++it) {
            const auto& e = *it;
            // "A" or "A:".
            if (e.key.empty() || e.key.size() > 2 || (e.key.size() == 2 && e.key[1] != ':') ||
                letterIndex(e.key[0]) < 0)
                continue;
            // This map has no settings file yet, so the refresh inside get returns at once and
            // does not lead back here. A line of unknown kind sets nothing and leaves its letter
            // free for a later line.
            if (map.get(e.key[0]).kind != DriveKind::None) continue;  // the first line for a letter wins
            std::string_view v = detail::unquote(e.value);
            // Only the first colon separates, so the path may contain more of them.
            std::size_t colon = v.find(':');
            if (colon == std::string_view::npos) continue;
            std::string kind = text::toLower(detail::trimBlanks(v.substr(0, colon)));
            std::string path(detail::trimBlanks(v.substr(colon + 1)));
            DriveEntry d;
            if (kind == "diskette") {
                d.kind = DriveKind::Diskette;
                d.isDevice = path.rfind("/dev/", 0) == 0;
            } else if (kind == "cdrom") {
                d.kind = DriveKind::CdRom;
                // Set for an image file as well: cdRoot first looks for a mount point and, finding
                // none, goes on to examine the path itself.
                d.isDevice = true;
                d.form = CdForm::DeviceOrImage;
            } else if (kind == "cdrom-dir") {
                d.kind = DriveKind::CdRom;
                d.form = CdForm::Directory;
            } else if (kind == "dir") {
                d.kind = DriveKind::Directory;
            } else {
                continue;
            }
            d.target = absoluteFrom(baseDir, path);
            map.set(e.key[0], d);
        }
    }
    if (const auto* e = doc->entry("Console", "Command")) map.setConsoleCommand(detail::splitBlanks(detail::unquote(e->value)));
    return map;
}

DriveEntry DriveMap::get(char letter) const {
    int i = letterIndex(letter);
    if (i < 0) return {};
    // A held entry is returned before refresh, so an edit of the settings file or a set by another
    // thread does not show while the Hold lasts.
    if (const DriveEntry* held = heldEntry(this, i)) return *held;
    refresh();
    std::lock_guard<std::mutex> lock(mutex_);
    return drives_[i];
}

void DriveMap::set(char letter, const DriveEntry& entry) {
    int i = letterIndex(letter);
    if (i < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // fromFile_ is left alone, which is how refresh can tell this entry from one the file gave.
    drives_[i] = entry;
    changes_.fetch_add(1, std::memory_order_acq_rel);
}

void DriveMap::clear(char letter) { set(letter, DriveEntry{}); }

bool DriveMap::insertMedium(char letter, const std::string& path) {
    int i = letterIndex(letter);
    if (i < 0) return false;
    // A pending edit of the file is taken in first; otherwise the next refresh could put it over
    // the medium inserted here.
    refresh();
    std::string target = absoluteFrom(currentDir(), path);
    std::lock_guard<std::mutex> lock(mutex_);
    DriveEntry& d = drives_[i];
    if (d.kind != DriveKind::Diskette && d.kind != DriveKind::CdRom) return false;
    d.target = target;
    d.isDevice = false;
    // The inserted medium may be a folder or an image, whatever form the settings asked for.
    d.form = CdForm::Any;
    changes_.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

// Goes through get, so a Hold inside another one for the same map and letter carries the same
// entry.
DriveMap::Hold::Hold(const DriveMap& map, char letter) {
    const int i = letterIndex(letter);
    // An unknown letter holds nothing, but the Hold still pairs with its end.
    t_held.push_back({&map, i, i < 0 ? DriveEntry{} : map.get(letter)});
}

// Removes the latest entry of the current thread, so Holds must end in the reverse of the order
// they began, on the thread that made them.
DriveMap::Hold::~Hold() { t_held.pop_back(); }

std::vector<std::string> DriveMap::consoleCommand() const {
    refresh();
    std::lock_guard<std::mutex> lock(mutex_);
    return console_;
}

void DriveMap::setConsoleCommand(std::vector<std::string> argv) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Lasts until the settings file changes: refresh replaces the command without comparing,
    // unlike the drives.
    console_ = std::move(argv);
}

}  // namespace platform
