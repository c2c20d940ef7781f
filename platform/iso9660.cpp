#include "platform/iso9660.h"

#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

struct Listing {
    explicit Listing(iso9660_t* iso, const std::string& rawPath) : list(iso9660_ifs_readdir(iso, rawPath.c_str())) {}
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

constexpr std::size_t kCachedDirectories = 512;

// What identifies an image file's state: a change of any of these is a new medium.
struct FileStamp {
    unsigned long long dev = 0, ino = 0, size = 0;
    long long mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

}  // namespace

Volume::~Volume() { close(); }

bool Volume::open(const std::string& source) {
    close();
    quietLibrary();
    iso_ = iso9660_open_ext(source.c_str(), ISO_EXTENSION_ALL);
    return iso_ != nullptr;
}

void Volume::close() {
    if (iso_) iso9660_close(handle(iso_));
    iso_ = nullptr;
    dirs_.clear();
}

const std::vector<Volume::Entry>* Volume::directory(const std::string& rawPath) {
    auto it = dirs_.find(rawPath);
    if (it != dirs_.end()) return &it->second;
    Listing dir(handle(iso_), rawPath);
    if (!dir.list) return nullptr;
    std::vector<Entry> entries;
    CdioListNode_t* n;
    _CDIO_LIST_FOREACH(n, dir.list) {
        const auto* s = static_cast<const iso9660_stat_t*>(_cdio_list_node_data(n));
        if (!s || isDot(s->filename)) continue;
        Entry e;
        e.raw = s->filename;
        e.node.name = displayName(s->filename);
        e.node.isDirectory = s->type == iso9660_stat_s::_STAT_DIR;
        e.node.size = e.node.isDirectory ? 0 : s->size;
        e.lsn = s->lsn;
        entries.push_back(std::move(e));
    }
    // A bound on what a damaged or huge medium can make us hold.
    if (dirs_.size() >= kCachedDirectories) dirs_.clear();
    return &dirs_.emplace(rawPath, std::move(entries)).first->second;
}

bool Volume::find(std::string_view path, Found& out) {
    if (!iso_) return false;
    out = Found{};
    out.node.isDirectory = true;
    out.rawPath.assign(1, '/');  // (not = "/": GCC 12 warns falsely)
    for (const std::string& want : detail::splitSlashes(path)) {
        if (!out.node.isDirectory) return false;
        const std::vector<Entry>* dir = directory(out.rawPath);
        if (!dir) return false;
        const Entry* exact = nullptr;
        const Entry* folded = nullptr;
        for (const Entry& e : *dir) {
            if (e.node.name == want) {
                exact = &e;
                break;
            }
            if (!folded && text::equalsNoCase(e.node.name, want)) folded = &e;
        }
        const Entry* e = exact ? exact : folded;
        if (!e) return false;
        out.rawPath = childPath(out.rawPath, e->raw);
        out.node = e->node;
        out.lsn = e->lsn;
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
    const std::vector<Entry>* dir = directory(f.rawPath);
    if (!dir) return false;
    for (const Entry& e : *dir) out.push_back(e.node);
    return true;
}

bool Volume::copyTo(std::string_view path, int fd) {
    Found f;
    if (!find(path, f) || f.node.isDirectory) return false;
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
        std::size_t off = 0;
        while (off < n) {
            ssize_t w = ::write(fd, buf.data() + off, n - off);
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            off += static_cast<std::size_t>(w);
        }
        remaining -= n;
        lsn += static_cast<lsn_t>(blocks);
    }
    return true;
}

Volume* sharedVolume(const std::string& source, Volume& fresh) {
    struct ::stat st {};
    if (::stat(source.c_str(), &st) != 0) return nullptr;
    if (!S_ISREG(st.st_mode)) return fresh.open(source) ? &fresh : nullptr;
    const FileStamp stamp{st.st_dev, st.st_ino, static_cast<unsigned long long>(st.st_size),
                          static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    struct Kept {
        std::string source;
        FileStamp stamp;
        Volume volume;
    };
    thread_local Kept kept;
    if (kept.volume.isOpen() && kept.source == source && kept.stamp == stamp) return &kept.volume;
    kept.volume.close();
    kept.source = source;
    kept.stamp = stamp;
    return kept.volume.open(source) ? &kept.volume : nullptr;
}

bool isFileSystem(const std::string& source) {
    // A volume descriptor alone is not enough: a truncated image keeps it.
    Volume v;
    std::vector<Node> root;
    return v.open(source) && v.list("/", root);
}

}  // namespace platform::iso9660
