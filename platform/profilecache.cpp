#include "profilecache.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal.h"
#include "platform/contained.h"
#include "platform/dospath.h"
#include "platform/host.h"

namespace platform::detail {

namespace {

// Parsed files are kept, and there are two ways to know that a parsed form
// is still the file's.
//
// Change notification, the usual way. The cache owns an inotify instance
// that watches every directory a cached file's path goes through (one watch
// per directory, shared by all the files below it) and the file itself. A
// read first takes whatever events have come in: one look, with no wait, at
// an epoll set that holds the instance, which finds nothing when nothing
// changed (cheaper than a read of the instance itself), so a cached read
// looks at no file at all. An event drops the parsed forms of the files whose
// names it touches (all the files below a directory that is itself deleted,
// moved or unmounted, all files when the kernel's queue overflowed). The
// kernel queues an event before the call that made the change returns, so a
// change that another process finished before our read is always seen.
//
// A stat of the file at every read, wherever notification cannot be trusted:
// no inotify instance, the watch limit reached, a directory that cannot be
// watched, and files on network or FUSE file systems (a change made on
// another machine raises no event here). That check compares the file's
// identity, size and times, and keeps a file only once its times lie in the
// past.
//
// All state below is guarded by State::mutex.

// --- the stat check -------------------------------------------------------

struct CacheKey {
    dev_t dev;
    ino_t ino;
    bool operator<(const CacheKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};
struct CacheEntry {
    struct timespec mtime {};
    struct timespec ctime {};
    off_t size = 0;
    std::shared_ptr<const IniDocument> doc;
};

// --- change notification --------------------------------------------------

// Watched on a directory that a path only goes through: its names.
constexpr std::uint32_t kPathEvents =
    IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// On the directory that holds a cached file: its names and what is written
// to the files in it.
constexpr std::uint32_t kDirEvents = kPathEvents | IN_MODIFY | IN_CLOSE_WRITE;
// On the file itself: writes through another of its names (a hard link
// elsewhere) reach only watches of the file.
constexpr std::uint32_t kFileEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW;

// A file whose parsed form depends on a name in a watched directory (an
// empty name: on the watched directory or file itself).
struct Dependent {
    std::string name;
    std::uint64_t ticket;  // of the entry
    std::string key;
};
struct Watch {
    std::vector<Dependent> dependents;
    bool trusted = true;  // its file system reports every change
};
struct WatchedEntry {
    std::shared_ptr<const IniDocument> doc;  // null while the file is being read
    std::uint64_t ticket = 0;                // this registration; unique
    std::uint64_t lastUse = 0;
    bool statCheck = false;  // the file takes the stat check
    std::string hostPath;    // absolute, as asked for
    std::string realPath;    // the file, every link followed
    std::vector<int> wds;    // the watches it depends on
};

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

constexpr std::size_t kCacheLimit = 64;
constexpr std::size_t kProfileBytes = contained::kTextFileLimit;
constexpr std::size_t kIdleWatchLimit = 256;

}  // namespace

struct ProfileCache::State {
    std::mutex mutex;
    std::map<CacheKey, CacheEntry> statCache;

    int fd = -1;    // the inotify instance
    int poll = -1;  // an epoll set holding fd: asks whether events wait, cheaper than a read
    bool enabled = true;
    bool initFailed = false;  // tried again when the stat check next reads a file
    bool forked = false;      // in a child: the parent's watches are not ours
    std::unordered_map<int, Watch> watches;
    // Keyed by the absolute path as it was asked for (links not followed).
    std::unordered_map<std::string, WatchedEntry, StringHash, std::equal_to<>> entries;
    std::uint64_t tickets = 0, clock = 0;
    // Changes whenever an entry goes or gets its document: a thread's note
    // of the entry it last read (see read()) holds while it stays the same.
    std::uint64_t version = 0;
    const std::uint64_t id = nextId.fetch_add(1, std::memory_order_relaxed);  // unique over the process's life
    static inline std::atomic<std::uint64_t> nextId{1};
};

namespace {

using State = ProfileCache::State;

// Every cache of the process, for the fork handlers.
struct Registry {
    std::mutex mutex;
    std::vector<State*> caches;
};

void beforeFork();
void afterForkInParent();
void afterForkInChild();

// Never destroyed: a cache may go while the program ends.
Registry& registry() {
    static Registry* r = [] {
        auto* p = new Registry;
        ::pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);
        return p;
    }();
    return *r;
}

// A forked child shares the parent's inotify instances: its reads would take
// the parent's events. It closes its copies and starts its own. Every cache
// is locked across the fork, so that the child finds each one whole.
void beforeFork() {
    Registry& r = registry();
    r.mutex.lock();
    for (State* s : r.caches) s->mutex.lock();
}
void afterForkInParent() {
    Registry& r = registry();
    for (State* s : r.caches) s->mutex.unlock();
    r.mutex.unlock();
}
void afterForkInChild() {
    Registry& r = registry();
    for (State* s : r.caches) {
        if (s->fd >= 0) ::close(s->fd);
        if (s->poll >= 0) ::close(s->poll);
        s->fd = s->poll = -1;
        s->forked = true;
        s->mutex.unlock();
    }
    r.mutex.unlock();
}

// File systems on which a change need not raise an event here: network and
// cluster file systems (changed on another machine) and FUSE (changed by its
// server, sshfs and virtiofs among them).
bool changesAreNotified(const std::string& path) {
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
    case 0x564C:      // NCP
    case 0x73757245:  // Coda
    case 0x5346414F:  // AFS
    case 0x6B414653:  // kAFS
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
    case 0x01161970:  // GFS2
    case 0x7461636F:  // OCFS2
    case 0x0BD00BD0:  // Lustre
    case 0x47504653:  // GPFS
    case 0x20030528:  // OrangeFS
    case 0x786F4256:  // VirtualBox shared folders
    case 0x7C7C6673:  // Parallels shared folders
    case 0x0187:      // autofs: its names are mounts that come and go
        return false;
    default: return true;
    }
}

void removeEntry(State& s, decltype(State::entries)::iterator it) {
    const std::uint64_t ticket = it->second.ticket;
    for (int wd : it->second.wds) {
        auto w = s.watches.find(wd);
        if (w != s.watches.end())
            std::erase_if(w->second.dependents, [ticket](const Dependent& d) { return d.ticket == ticket; });
    }
    s.entries.erase(it);
    ++s.version;
}

void forgetAll(State& s) {
    s.entries.clear();
    ++s.version;
    for (auto& [wd, w] : s.watches) w.dependents.clear();
}

// Drops the entries that depend on name in the watch (on any name when all).
void dropDependents(State& s, Watch& w, std::string_view name, bool all) {
    std::vector<std::pair<std::string, std::uint64_t>> gone;
    for (const Dependent& d : w.dependents)
        if (all || d.name == name) gone.emplace_back(d.key, d.ticket);
    for (const auto& [key, ticket] : gone) {
        auto it = s.entries.find(key);
        if (it != s.entries.end() && it->second.ticket == ticket) removeEntry(s, it);
    }
}

void handleEvent(State& s, const struct inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) {  // events were lost: nothing is known any more
        forgetAll(s);
        return;
    }
    auto it = s.watches.find(ev.wd);
    if (it == s.watches.end()) return;  // a watch given up
    // Without a name the event is about the watched directory or file itself
    // (deleted, moved, unmounted, its attributes, the watch gone).
    std::string_view name = ev.len ? std::string_view(ev.name) : std::string_view();
    dropDependents(s, it->second, name, ev.len == 0);
    if (ev.mask & IN_IGNORED) s.watches.erase(it);
}

// Takes the events that came in: reads the instance until it is empty.
void drainEvents(State& s) {
    alignas(struct inotify_event) char buf[4096];
    const int savedErrno = errno;
    for (;;) {
        ssize_t n = ::read(s.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (std::size_t off = 0; off + sizeof(struct inotify_event) <= static_cast<std::size_t>(n);) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + off);
            off += sizeof(struct inotify_event) + ev->len;
            handleEvent(s, *ev);
        }
        // Room left for the longest event: the queue was empty.
        if (static_cast<std::size_t>(n) + sizeof(struct inotify_event) + NAME_MAX + 1 <= sizeof buf) break;
    }
    errno = savedErrno;
}

// Takes the events that came in; one system call when there are none. The
// epoll set is ready from the moment the kernel queues an event (before the
// call that made the change returns) until the queue is read empty, and every
// read of the queue happens under the lock: so an empty answer means that no
// change that finished before it is left to take. Without the set, the
// instance itself is read (an empty queue answers EAGAIN).
//
// Inlined into the read: after a system call the processor no longer
// predicts where the calls that were open return to, so each frame that is
// returned through costs a few nanoseconds.
[[gnu::always_inline]] inline void takeEvents(State& s) {
    if (s.poll >= 0) {
        struct epoll_event ready {};
        const int savedErrno = errno;
        const int n = ::epoll_wait(s.poll, &ready, 1, 0);
        errno = savedErrno;
        if (n == 0) return;  // an interruption (n < 0) is taken as events
    }
    drainEvents(s);
}

void closeInstance(State& s) {
    if (s.fd >= 0) ::close(s.fd);
    if (s.poll >= 0) ::close(s.poll);
    s.fd = s.poll = -1;
    s.watches.clear();
    s.entries.clear();
    ++s.version;
}

// True when reads may rely on notification (enabled: the owner's setting);
// takes the events that came in. A change of the setting drops what is cached.
bool startWatching(State& s, bool enabled);
[[gnu::always_inline]] inline bool watching(State& s, bool enabled, bool takeNew = true) {
    if (s.forked || enabled != s.enabled || s.fd < 0) {
        if (!startWatching(s, enabled)) return false;
    } else if (!s.enabled) {
        return false;
    }
    if (takeNew) takeEvents(s);
    return true;
}

// The slow part of watching(): after a fork, a change of the setting, or
// before the instance is made.
bool startWatching(State& s, bool enabled) {
    if (s.forked) {
        s.forked = false;
        s.watches.clear();
        s.entries.clear();
        ++s.version;
    }
    if (enabled != s.enabled) {
        closeInstance(s);
        s.statCache.clear();
        s.enabled = enabled;
        s.initFailed = false;
    }
    if (!s.enabled) return false;
    if (s.fd < 0) {
        if (s.initFailed) return false;
        s.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (s.fd < 0) {
            s.initFailed = true;
            return false;
        }
        // Without the epoll set every look is a read of the queue.
        s.poll = ::epoll_create1(EPOLL_CLOEXEC);
        struct epoll_event want {};
        want.events = EPOLLIN;
        if (s.poll >= 0 && ::epoll_ctl(s.poll, EPOLL_CTL_ADD, s.fd, &want) != 0) {
            ::close(s.poll);
            s.poll = -1;
        }
    }
    return true;
}

// The cache whose batch of reads is open on this thread, if any.
// Initial-exec: this library is loaded with the program, and a cached read
// then reaches it without a call.
[[gnu::tls_model("initial-exec")]] thread_local const State* t_batch = nullptr;

// path made absolute after prefix: the working directory goes in front of a
// relative one.
bool absolutePath(std::string_view prefix, std::string_view path, std::string& out) {
    out.assign(prefix);
    if (!path.empty() && (path.front() == '/' || path.front() == '\\')) {
        out.append(path);
        return true;
    }
    const std::string& cwd = workingDirectory();
    if (cwd.empty() || cwd[0] != '/') return false;
    out.append(cwd);
    if (cwd.size() > 1) out.push_back('/');
    out.append(path);
    return true;
}

// The key of a file's entry. A path without a drive letter names the same
// host file whatever the drive map says, so the DOS path itself (made
// absolute) is its key and a cached read need not translate it; a path on a
// drive is keyed by its host path, behind a '>' (the drive map may change).
// hostKnown tells whether host already holds the exact-case host path.
bool entryKey(std::string_view file, std::string& key, std::string& host, bool& hostKnown) {
    hostKnown = file.size() >= 2 && file[1] == ':';
    if (!hostKnown) {
        // A network or device path (two separators first) is no host file.
        if (file.empty() || (file.size() >= 2 && dospath::isSeparator(file[0]) && dospath::isSeparator(file[1])))
            return false;
        return absolutePath({}, file, key);
    }
    return quickHostPath(file, host) && absolutePath(">", host, key);
}

// Whether key is the one entryKey makes of file now, without making it: a
// path without a drive letter, absolute or after the working directory.
bool isKeyOf(std::string_view key, std::string_view file) {
    if (file.empty() || key.empty() || key.front() == '>') return false;
    if (file.front() == '/' || file.front() == '\\') return key == file;
    if (file.size() >= 2 && file[1] == ':') return false;
    const std::string& cwd = workingDirectory();
    const std::size_t slash = cwd.size() > 1 ? 1 : 0;
    return key.size() == cwd.size() + slash + file.size() && key.starts_with(cwd) && key.ends_with(file) &&
           (!slash || key[cwd.size()] == '/');
}

enum class Outcome {
    Watched,    // every name the file depends on is watched
    StatCheck,  // notification cannot be trusted for this file: stat it at every read
    Retry,      // it changed under our feet, or is no regular file: stat this time
};

// Watches path (for name in it, or itself when name is empty) on behalf of e.
Outcome watch(State& s, const std::string& path, std::uint32_t mask, std::string_view name, const std::string& key,
              WatchedEntry& e) {
    // An inode already watched keeps its watch: its number comes back, the
    // events asked for are added.
    int wd = ::inotify_add_watch(s.fd, path.c_str(), mask | IN_MASK_ADD);
    if (wd < 0) return (errno == ENOENT || errno == ENOTDIR) ? Outcome::Retry : Outcome::StatCheck;
    auto [it, added] = s.watches.try_emplace(wd);
    if (added) it->second.trusted = changesAreNotified(path);
    if (!it->second.trusted) return Outcome::StatCheck;
    it->second.dependents.push_back({std::string(name), e.ticket, key});
    e.wds.push_back(wd);
    return Outcome::Watched;
}

void pushComponents(std::vector<std::string>& todo, std::string_view path) {
    // The next one to look up goes last.
    std::size_t end = path.size();
    while (end > 0) {
        std::size_t slash = path.rfind('/', end - 1);
        std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
        if (end > begin) todo.emplace_back(path.substr(begin, end - begin));
        if (slash == std::string_view::npos) break;
        end = slash;
    }
}

// Follows the entry's host path name by name from the root, as the kernel
// would, and watches every directory in which a name is looked up before
// looking at that name: whatever replaces a name after its directory is
// watched raises an event. Symbolic links are followed, their directories
// watched as well.
Outcome follow(State& s, const std::string& key, WatchedEntry& e) {
    std::vector<std::string> todo;
    pushComponents(todo, e.hostPath);
    std::string dir = "/";
    int links = 0;
    while (!todo.empty()) {
        std::string name = std::move(todo.back());
        todo.pop_back();
        if (name == ".") continue;
        if (name == "..") {
            std::size_t slash = dir.rfind('/');
            dir.resize(slash == 0 ? 1 : slash);
            continue;
        }
        const bool last = todo.empty();
        Outcome r = watch(s, dir, last ? kDirEvents : kPathEvents, name, key, e);
        if (r != Outcome::Watched) return r;
        std::string next = dir.size() == 1 ? "/" + name : dir + "/" + name;
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) return Outcome::Retry;
        if (S_ISLNK(st.st_mode)) {
            if (++links > 40) return Outcome::StatCheck;
            char target[PATH_MAX];
            ssize_t n = ::readlink(next.c_str(), target, sizeof target);
            if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return Outcome::Retry;
            if (target[0] == '/') dir = "/";
            pushComponents(todo, std::string_view(target, static_cast<std::size_t>(n)));
            continue;
        }
        if (last) {
            if (!S_ISREG(st.st_mode)) return Outcome::Retry;
            r = watch(s, next, kFileEvents, {}, key, e);
            if (r != Outcome::Watched) return r;
            e.realPath = std::move(next);
            return Outcome::Watched;
        }
        if (!S_ISDIR(st.st_mode)) return Outcome::Retry;
        dir = std::move(next);
    }
    return Outcome::Retry;
}

// Gives up watches nothing depends on any more, once there are many.
void trimWatches(State& s) {
    if (s.watches.size() <= kIdleWatchLimit) return;
    for (auto it = s.watches.begin(); it != s.watches.end();) {
        if (it->second.dependents.empty()) {
            ::inotify_rm_watch(s.fd, it->first);
            it = s.watches.erase(it);
        } else {
            ++it;
        }
    }
}

void evictOne(State& s) {
    auto victim = s.entries.end();
    for (auto it = s.entries.begin(); it != s.entries.end(); ++it) {
        if (!it->second.doc && !it->second.statCheck) continue;  // being read
        if (victim == s.entries.end() || it->second.lastUse < victim->second.lastUse) victim = it;
    }
    if (victim != s.entries.end()) removeEntry(s, victim);
}

// Registers key before its file is read; its ticket, or 0 when the file is
// not to be kept by notification (then an entry remembers when that lasts).
std::uint64_t beginWatched(State& s, const std::string& key, const std::string& hostPath) {
    auto old = s.entries.find(key);
    if (old != s.entries.end()) removeEntry(s, old);
    if (s.entries.size() >= kCacheLimit) evictOne(s);
    trimWatches(s);
    WatchedEntry& e = s.entries[key];
    e.ticket = ++s.tickets;
    e.lastUse = ++s.clock;
    e.hostPath = hostPath;
    Outcome r = follow(s, key, e);
    if (r == Outcome::Watched) return e.ticket;
    removeEntry(s, s.entries.find(key));
    if (r == Outcome::StatCheck) {
        WatchedEntry& memo = s.entries[key];
        memo.ticket = ++s.tickets;
        memo.lastUse = ++s.clock;
        memo.statCheck = true;
    }
    return 0;
}

// Keeps doc for key unless the entry was dropped or registered anew since
// (by another thread). Events that came in meanwhile and are not taken yet
// drop it at the next read.
void commitWatched(State& s, const std::string& key, std::uint64_t ticket,
                   const std::shared_ptr<const IniDocument>& doc) {
    auto it = s.entries.find(key);
    if (it == s.entries.end() || it->second.ticket != ticket) return;
    if (doc) {
        it->second.doc = doc;
        ++s.version;
    } else
        removeEntry(s, it);
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// True when the file's times lie clearly in the past.
bool settled(const struct stat& st) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    auto ns = [](const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; };
    const long long margin = 100LL * 1000000LL;  // 100 ms, well above a kernel tick
    long long n = ns(now);
    return ns(st.st_mtim) + margin < n && ns(st.st_ctim) + margin < n;
}

// Where the file of a DOS path is, with its stat; false when it does not
// exist (hostPath is then where it would be created, empty when the path
// does not name a host file).
bool locate(std::string_view file, std::string& hostPath, struct stat& st) {
    if (quickHostPath(file, hostPath) && ::stat(hostPath.c_str(), &st) == 0) return true;
    hostPath = platform::hostPath(file);
    if (hostPath.empty()) return false;
    return ::stat(hostPath.c_str(), &st) == 0;
}

bool fresh(const CacheEntry& e, const struct stat& st) {
    return e.size == st.st_size && sameTime(e.mtime, st.st_mtim) && sameTime(e.ctime, st.st_ctim);
}

// The stat check: use(doc) with the parsed file, nullptr when it cannot be
// read.
template <typename Use>
void withStatCheckedDocument(State& s, std::string_view file, Use use) {
    thread_local std::string path;  // reused: no allocation per read
    struct stat st {};
    if (!locate(file, path, st) || !S_ISREG(st.st_mode)) {
        use(static_cast<const IniDocument*>(nullptr));
        return;
    }
    // A link is looked at when the file is opened (where its end lies), never
    // answered from the cache of the file it names.
    struct stat own {};
    const bool link = ::lstat(path.c_str(), &own) != 0 || S_ISLNK(own.st_mode);
    CacheKey key{st.st_dev, st.st_ino};
    if (!link) {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.statCache.find(key);
        if (it != s.statCache.end() && fresh(it->second, st)) {
            use(it->second.doc.get());
            return;
        }
        s.initFailed = false;  // notification may be had again
    }
    std::string text;
    if (!contained::readRegularFile(path, text, kProfileBytes, &st)) {
        use(static_cast<const IniDocument*>(nullptr));
        return;
    }
    key = CacheKey{st.st_dev, st.st_ino};
    auto doc = parseIni(std::move(text));
    struct stat after {};
    // Only a file that did not change while it was read is remembered, and
    // only once its times are older than the clock tick that stamps them: a
    // file changed twice within one tick, to the same size, would otherwise
    // look unchanged.
    if (!link && ::stat(path.c_str(), &after) == 0 && after.st_ino == st.st_ino && after.st_dev == st.st_dev &&
        fresh(CacheEntry{st.st_mtim, st.st_ctim, st.st_size, nullptr}, after) && settled(st)) {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.statCache.size() >= kCacheLimit && s.statCache.find(key) == s.statCache.end()) s.statCache.clear();
        s.statCache[key] = CacheEntry{st.st_mtim, st.st_ctim, st.st_size, doc};
    }
    use(doc.get());
}

// Calls use(doc) with the parsed file, or with nullptr when it cannot be read
// (a missing file reads as empty). A cached document is used under the cache
// lock, without copying anything but the answer.
}  // namespace

void ProfileCache::read(std::string_view file, void (*useDoc)(void*, const IniDocument*), void* context) {
    auto use = [useDoc, context](const IniDocument* doc) { useDoc(context, doc); };
    struct Scratch {
        std::string key, host, absolute;
        // The entry this thread last read, as long as the cache's version
        // stays: a run of reads of one file (a plan, a window's lists) finds
        // it without making or looking up its key.
        std::uint64_t lastCache = 0, lastVersion = 0;
        const std::string* lastKey = nullptr;
        WatchedEntry* lastEntry = nullptr;
    };
    [[gnu::tls_model("initial-exec")]] thread_local Scratch t;  // reused: no allocation per read
    State& s = *s_;
    const bool enabled = owner_.profileWatching;
    const bool takeNew = t_batch != &s;  // a batch took them when it began
    if (t.lastCache == s.id) {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (watching(s, enabled, takeNew) && t.lastVersion == s.version && isKeyOf(*t.lastKey, file)) {
            t.lastEntry->lastUse = ++s.clock;
            use(t.lastEntry->doc.get());
            return;
        }
    }
    bool hostKnown = false;
    // Files reached by the exact-case path are kept by notification; the
    // others (a name found without regard to case, a path off the host) take
    // the stat check, which resolves the path again at every read.
    if (entryKey(file, t.key, t.host, hostKnown)) {
        std::unique_lock<std::mutex> lock(s.mutex);
        if (watching(s, enabled, takeNew)) {
            auto it = s.entries.find(t.key);
            if (it != s.entries.end() && it->second.doc) {
                it->second.lastUse = ++s.clock;
                t.lastCache = s.id;
                t.lastVersion = s.version;
                t.lastKey = &it->first;
                t.lastEntry = &it->second;
                use(it->second.doc.get());
                return;
            }
            const bool statCheck = it != s.entries.end() && it->second.statCheck;
            lock.unlock();
            struct stat st {};
            if (!statCheck && (hostKnown || quickHostPath(file, t.host)) && absolutePath({}, t.host, t.absolute) &&
                ::stat(t.absolute.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                lock.lock();
                const std::uint64_t ticket = watching(s, enabled, takeNew) ? beginWatched(s, t.key, t.absolute) : 0;
                lock.unlock();
                if (ticket) {
                    std::string text;
                    std::shared_ptr<const IniDocument> doc;
                    if (contained::readRegularFile(t.absolute, text, kProfileBytes)) doc = parseIni(std::move(text));
                    lock.lock();
                    if (s.fd >= 0) commitWatched(s, t.key, ticket, doc);
                    lock.unlock();
                    if (doc) {
                        use(doc.get());
                        return;
                    }
                }
            }
        }
    }
    withStatCheckedDocument(s, file, use);
}

ProfileCache::ProfileCache(const Host& owner) : owner_(owner), s_(std::make_unique<State>()) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.caches.push_back(s_.get());
}

ProfileCache::~ProfileCache() {
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        std::erase(r.caches, s_.get());
    }
    closeInstance(*s_);
}

// Drops the parsed forms of the file at realPath (every link followed).
void ProfileCache::forgetFile(const std::string& realPath, const struct stat* old) {
    State& s = *s_;
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto it = s.entries.begin(); it != s.entries.end();) {
        auto next = std::next(it);
        if (it->second.realPath == realPath) removeEntry(s, it);
        it = next;
    }
    if (old) s.statCache.erase(CacheKey{old->st_dev, old->st_ino});
}

bool ProfileCache::watched(std::string_view dosPath) {
    std::string key, host;
    bool hostKnown = false;
    if (!entryKey(dosPath, key, host, hostKnown)) return false;
    State& s = *s_;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!watching(s, owner_.profileWatching)) return false;
    auto it = s.entries.find(key);
    return it != s.entries.end() && it->second.doc && !it->second.statCheck;
}

const void* ProfileCache::beginBatch() {
    const State* previous = t_batch;
    if (previous != s_.get()) {
        std::lock_guard<std::mutex> lock(s_->mutex);
        watching(*s_, owner_.profileWatching);
    }
    t_batch = s_.get();
    return previous;
}

void ProfileCache::endBatch(const void* previous) { t_batch = static_cast<const State*>(previous); }

bool profileWatched(std::string_view dosPath) { return Host::current().profileCache().watched(dosPath); }

}  // namespace platform::detail
