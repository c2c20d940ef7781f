#include "platform/iso9660.h"

#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/internal.h"
#include "platform/text.h"

namespace platform::iso9660 {

namespace {

// The library reports a damaged medium on standard error; the programs say
// what they have to say in their own boxes.
void quietLog(cdio_log_level_t, const char*) {}

void quietLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { cdio_log_set_handler(quietLog); });
}

iso9660_t* handle(void* p) { return static_cast<iso9660_t*>(p); }

// The name an operator sees: a plain ISO name loses its version and a final
// dot ("README.;1" is README); Rock Ridge and Joliet names come as they are.
std::string displayName(const char* raw) {
    std::string n = raw;
    std::size_t semi = n.rfind(';');
    if (semi != std::string::npos && semi + 1 < n.size() &&
        n.find_first_not_of("0123456789", semi + 1) == std::string::npos) {
        n.resize(semi);
        if (n.size() > 1 && n.back() == '.') n.pop_back();
    }
    return n;
}

std::string childPath(const std::string& parent, std::string_view name) {
    std::string p;
    p.reserve(parent.size() + 1 + name.size());
    p = parent;
    if (p.empty() || p.back() != '/') p += '/';
    p += name;
    return p;
}

bool isDot(const std::string& raw) { return raw == "." || raw == ".." || raw.empty(); }

std::atomic<std::uint64_t> g_directoryReads{0};

struct Listing {
    explicit Listing(iso9660_t* iso, const std::string& rawPath) : list(iso9660_ifs_readdir(iso, rawPath.c_str())) {
        g_directoryReads.fetch_add(1, std::memory_order_relaxed);
    }
    ~Listing() {
        if (list) iso9660_filelist_free(list);
    }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    CdioList_t* list;
};

// Files are read 32 blocks (64 KB) at a time; a read that comes back short
// (data past the end of a truncated image) ends the copy as failed.
constexpr std::uint32_t kBlocksPerRead = 32;

// Bounds on what a damaged or huge medium can make us hold: the entries of
// the directories kept per volume (a Windows CD has some 10,000), and the
// images kept open.
constexpr std::size_t kCachedEntries = 50000;
constexpr std::size_t kOpenImages = 4;
// A directory's records take some 50 bytes a name: a damaged medium that
// claims more is not read (the library would take the claimed size in memory).
constexpr std::uint64_t kMaxDirectoryBytes = 16u << 20;

// What identifies an image file's state: a change of any of these is a new medium.
struct FileStamp {
    unsigned long long dev = 0, ino = 0, size = 0;
    long long mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const struct ::stat& st) {
    return {st.st_dev, st.st_ino, static_cast<unsigned long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

bool writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

Volume::~Volume() { close(); }

bool Volume::open(const std::string& source) {
    close();
    quietLibrary();
    iso_ = iso9660_open_ext(source.c_str(), ISO_EXTENSION_ALL);
    if (!iso_) return false;
    if (iso9660_stat_t* root = iso9660_ifs_stat(handle(iso_), "/")) {
        rootExtent_ = root->size;
        iso9660_stat_free(root);
    }
    // An image file whose volume descriptor lies where the library read it
    // is read at its blocks directly (the kernel copies them).
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    struct ::stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char mine[ISO_BLOCKSIZE], theirs[ISO_BLOCKSIZE];
        if (::pread(fd, mine, sizeof mine, ISO_PVD_SECTOR * ISO_BLOCKSIZE) == ISO_BLOCKSIZE &&
            iso9660_iso_seek_read(handle(iso_), theirs, ISO_PVD_SECTOR, 1) == ISO_BLOCKSIZE &&
            std::memcmp(mine, theirs, sizeof mine) == 0) {
            image_ = fd;
            fd = -1;
            descriptor_.assign(mine, sizeof mine);
        }
    }
    if (fd >= 0) ::close(fd);
    return true;
}

void Volume::close() {
    if (iso_) iso9660_close(handle(iso_));
    iso_ = nullptr;
    if (image_ >= 0) ::close(image_);
    image_ = -1;
    descriptor_.clear();
    rootExtent_ = 0;
    dirs_.clear();
    cachedEntries_ = 0;
}

bool Volume::descriptorUnchanged() const {
    if (image_ < 0) return true;
    char now[ISO_BLOCKSIZE];
    return ::pread(image_, now, sizeof now, ISO_PVD_SECTOR * ISO_BLOCKSIZE) == ISO_BLOCKSIZE &&
           descriptor_.compare(0, descriptor_.size(), now, sizeof now) == 0;
}

const Volume::Directory* Volume::directory(const std::string& rawPath, std::uint64_t extent) {
    auto it = dirs_.find(rawPath);
    if (it != dirs_.end()) return &it->second;
    if (extent > kMaxDirectoryBytes) return nullptr;
    Listing listing(handle(iso_), rawPath);
    if (!listing.list) return nullptr;
    Directory dir;
    CdioListNode_t* n;
    _CDIO_LIST_FOREACH(n, listing.list) {
        const auto* s = static_cast<const iso9660_stat_t*>(_cdio_list_node_data(n));
        if (!s || isDot(s->filename)) continue;
        Entry e;
        e.raw = s->filename;
        e.node.name = displayName(s->filename);
        e.node.isDirectory = s->type == iso9660_stat_s::_STAT_DIR;
        e.node.size = e.node.isDirectory ? 0 : s->size;
        e.lsn = s->lsn;
        e.extent = s->size;
        const std::size_t index = dir.entries.size();
        dir.exact.emplace(e.node.name, index);
        dir.folded.emplace(text::toLower(e.node.name), index);
        dir.entries.push_back(std::move(e));
    }
    if (cachedEntries_ + dir.entries.size() > kCachedEntries) {
        dirs_.clear();
        cachedEntries_ = 0;
    }
    cachedEntries_ += dir.entries.size();
    return &dirs_.emplace(rawPath, std::move(dir)).first->second;
}

bool Volume::find(std::string_view path, Found& out) {
    if (!iso_) return false;
    out = Found{};
    out.node.isDirectory = true;
    out.rawPath.assign(1, '/');  // (not = "/": GCC 12 warns falsely)
    out.extent = rootExtent_;
    for (const std::string& want : detail::splitSlashes(path)) {
        if (!out.node.isDirectory) return false;
        const Directory* dir = directory(out.rawPath, out.extent);
        if (!dir) return false;
        auto at = dir->exact.find(want);
        if (at == dir->exact.end()) {
            at = dir->folded.find(text::toLower(want));
            if (at == dir->folded.end()) return false;
        }
        const Entry* e = &dir->entries[at->second];
        out.rawPath = childPath(out.rawPath, e->raw);
        out.node = e->node;
        out.lsn = e->lsn;
        out.extent = e->extent;
    }
    return true;
}

bool Volume::stat(std::string_view path, Node& node) {
    Found f;
    if (!find(path, f)) return false;
    node = f.node;
    return true;
}

bool Volume::list(std::string_view path, std::vector<Node>& out) {
    out.clear();
    Found f;
    if (!find(path, f) || !f.node.isDirectory) return false;
    const Directory* dir = directory(f.rawPath, f.extent);
    if (!dir) return false;
    out.reserve(dir->entries.size());
    for (const Entry& e : dir->entries) out.push_back(e.node);
    return true;
}

bool Volume::copyTo(std::string_view path, int fd) {
    Found f;
    if (!find(path, f) || f.node.isDirectory) return false;
    if (image_ >= 0) return copyFromImageFile(static_cast<std::uint64_t>(f.lsn) * ISO_BLOCKSIZE, f.node.size, fd);
    std::vector<char> buf(static_cast<std::size_t>(kBlocksPerRead) * ISO_BLOCKSIZE);
    std::uint64_t remaining = f.node.size;
    lsn_t lsn = static_cast<lsn_t>(f.lsn);
    while (remaining > 0) {
        std::uint64_t blocks = (remaining + ISO_BLOCKSIZE - 1) / ISO_BLOCKSIZE;
        if (blocks > kBlocksPerRead) blocks = kBlocksPerRead;
        long got = iso9660_iso_seek_read(handle(iso_), buf.data(), lsn, static_cast<long>(blocks));
        if (got != static_cast<long>(blocks * ISO_BLOCKSIZE)) return false;
        std::size_t n = remaining < blocks * ISO_BLOCKSIZE ? static_cast<std::size_t>(remaining)
                                                           : static_cast<std::size_t>(blocks * ISO_BLOCKSIZE);
        if (!writeAll(fd, buf.data(), n)) return false;
        remaining -= n;
        lsn += static_cast<lsn_t>(blocks);
    }
    return true;
}

// The file's bytes from the image file: copied by the kernel where it can,
// read and written otherwise. Data past the end of the image (a truncated
// one) fails the copy.
bool Volume::copyFromImageFile(std::uint64_t offset, std::uint64_t size, int fd) {
    loff_t in = static_cast<loff_t>(offset);
    std::uint64_t remaining = size;
    while (remaining > 0) {
        const std::size_t chunk = remaining < (1u << 30) ? static_cast<std::size_t>(remaining) : (1u << 30);
        ssize_t n = ::copy_file_range(image_, &in, fd, nullptr, chunk, 0);
        if (n > 0) {
            remaining -= static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) break;
        return false;
    }
    std::vector<char> buf(remaining ? static_cast<std::size_t>(kBlocksPerRead) * ISO_BLOCKSIZE : 0);
    while (remaining > 0) {
        const std::size_t want = remaining < buf.size() ? static_cast<std::size_t>(remaining) : buf.size();
        ssize_t n = ::pread(image_, buf.data(), want, in);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || !writeAll(fd, buf.data(), static_cast<std::size_t>(n))) return false;
        in += n;
        remaining -= static_cast<std::uint64_t>(n);
    }
    return true;
}

struct SharedVolume::Slot {
    std::string source;
    FileStamp stamp;
    std::string descriptor;  // a device's disc: its primary volume descriptor
    std::uint64_t lastUse = 0;
    std::mutex mutex;  // one holder of the volume at a time
    Volume volume;
};

namespace {

struct OpenImages {
    std::mutex mutex;
    std::vector<std::shared_ptr<SharedVolume::Slot>> slots;
    std::uint64_t uses = 0;
};

OpenImages& openImages() {
    static OpenImages images;
    return images;
}

}  // namespace

SharedVolume::SharedVolume(const std::string& source) {
    struct ::stat st {};
    if (::stat(source.c_str(), &st) != 0) return;
    FileStamp stamp = stampOf(st);
    // An optical device shows no sign of a disc changed: the disc is asked
    // for its size and volume descriptor at every call (nothing in the
    // drive, nothing readable).
    std::string descriptor;
    if (S_ISBLK(st.st_mode)) {
        int fd = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        std::uint64_t bytes = 0;
        descriptor.resize(ISO_BLOCKSIZE);
        const bool read = ::ioctl(fd, BLKGETSIZE64, &bytes) == 0 &&
                          ::pread(fd, descriptor.data(), descriptor.size(), ISO_PVD_SECTOR * ISO_BLOCKSIZE) ==
                              static_cast<ssize_t>(descriptor.size());
        ::close(fd);
        if (!read) return;
        stamp.size = bytes;
        stamp.mtimeNs = 0;
    } else if (!S_ISREG(st.st_mode)) {
        fresh_ = std::make_unique<Volume>();
        if (fresh_->open(source)) volume_ = fresh_.get();
        return;
    }
    {
        OpenImages& images = openImages();
        std::lock_guard<std::mutex> lk(images.mutex);
        auto& slots = images.slots;
        auto it = std::find_if(slots.begin(), slots.end(), [&](const auto& s) { return s->source == source; });
        // A slot of an earlier state of the file stays with whoever holds it
        // still, and is closed when they let it go.
        if (it != slots.end() && ((*it)->stamp != stamp || (*it)->descriptor != descriptor)) {
            slots.erase(it);
            it = slots.end();
        }
        if (it == slots.end()) {
            if (slots.size() >= kOpenImages)
                slots.erase(std::min_element(slots.begin(), slots.end(),
                                             [](const auto& a, const auto& b) { return a->lastUse < b->lastUse; }));
            auto slot = std::make_shared<Slot>();
            slot->source = source;
            slot->stamp = stamp;
            slot->descriptor = descriptor;
            slots.push_back(slot);
            it = slots.end() - 1;
        }
        (*it)->lastUse = ++images.uses;
        slot_ = *it;
    }
    lock_ = std::unique_lock<std::mutex>(slot_->mutex);
    // The time may not have moved when a file is written over within one
    // tick of the clock; its volume descriptor shows another CD.
    if (slot_->volume.isOpen() && !slot_->volume.descriptorUnchanged()) slot_->volume.close();
    if (!slot_->volume.isOpen() && !slot_->volume.open(source)) return;
    volume_ = &slot_->volume;
}

SharedVolume::~SharedVolume() = default;

std::uint64_t directoryReads() { return g_directoryReads.load(std::memory_order_relaxed); }

bool isFileSystem(const std::string& source) {
    // A volume descriptor alone is not enough: a truncated image keeps it.
    Volume v;
    std::vector<Node> root;
    return v.open(source) && v.list("/", root);
}

}  // namespace platform::iso9660
