#include "iso9660.h"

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

#include "internal.h"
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

// A plain ISO or Joliet name as an operator sees it: without its version
// and a final dot ("README.;1" is README).
std::string displayName(std::string n) {
    std::size_t semi = n.rfind(';');
    if (semi != std::string::npos && semi + 1 < n.size() &&
        n.find_first_not_of("0123456789", semi + 1) == std::string::npos) {
        n.resize(semi);
        if (n.size() > 1 && n.back() == '.') n.pop_back();
    }
    return n;
}

// A Joliet name, UTF-16 big-endian, in UTF-8; a lone surrogate becomes U+FFFD.
std::string fromUtf16be(const unsigned char* p, std::size_t bytes) {
    std::string out;
    out.reserve(bytes);
    auto put = [&out](std::uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        std::uint32_t c = static_cast<std::uint32_t>(p[i]) << 8 | p[i + 1];
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes) {
            const std::uint32_t low = static_cast<std::uint32_t>(p[i + 2]) << 8 | p[i + 3];
            if (low >= 0xDC00 && low < 0xE000) {
                put(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        put(c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
    }
    return out;
}

std::atomic<std::uint64_t> g_directoryReads{0};

// Both-byte-order fields are read in their little-endian half.
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// A directory record: its length, the extended attribute blocks before the
// data, the data's first block and length, flags, the name's length and name.
constexpr std::size_t kRecordMin = 34;
constexpr std::size_t kExtAttrAt = 1, kExtentAt = 2, kDataLengthAt = 10, kRecordDateAt = 18, kFlagsAt = 25,
                      kNameLengthAt = 32, kNameAt = 33;
constexpr unsigned char kIsDirectory = 0x02, kIsAssociated = 0x04, kHasMoreExtents = 0x80;
// The root's record inside a volume descriptor.
constexpr std::size_t kRootRecordAt = 156;
// Volume descriptors are looked for in this many blocks from block 16.
constexpr int kMaxDescriptors = 32;
// A system use area's continuations followed per record, and their bytes.
constexpr int kMaxContinuations = 16;
constexpr std::uint32_t kMaxContinuationBytes = 8 * ISO_BLOCKSIZE;

// A time of the disc in seconds since 1970 (UTC): the fields as the disc
// gives them (month 1-12), with its offset from Greenwich in quarter hours;
// false for a date that cannot be (no date at all is all zeros).
bool discTime(int year, int month, int day, int hour, int minute, int second, int quarters, std::int64_t& out) {
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
    if (quarters < -48 || quarters > 52) quarters = 0;  // no offset that can be: taken as Greenwich
    // Days since 1970 of the civil date (the proleptic Gregorian calendar).
    const int y = month <= 2 ? year - 1 : year;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int mp = month > 2 ? month - 3 : month + 9;
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    out = days * 86400 + hour * 3600 + minute * 60 + second - static_cast<std::int64_t>(quarters) * 15 * 60;
    return true;
}

// The seven-byte date of a record or a short "TF" time.
bool shortTime(const unsigned char* p, std::int64_t& out) {
    return discTime(1900 + p[0], p[1], p[2], p[3], p[4], p[5], static_cast<signed char>(p[6]), out);
}

// The seventeen-byte date ("YYYYMMDDHHMMSScc" in digits and the offset) of
// a long "TF" time; its hundredths of a second in hundredths.
bool longTime(const unsigned char* p, std::int64_t& out, int& hundredths) {
    int v[7];
    const int widths[7] = {4, 2, 2, 2, 2, 2, 2};
    for (int f = 0, at = 0; f < 7; at += widths[f], ++f) {
        v[f] = 0;
        for (int i = 0; i < widths[f]; ++i) {
            const unsigned char c = p[at + i];
            if (c < '0' || c > '9') return false;
            v[f] = v[f] * 10 + (c - '0');
        }
    }
    hundredths = v[6];
    return discTime(v[0], v[1], v[2], v[3], v[4], v[5], static_cast<signed char>(p[16]), out);
}

bool isDotRecord(const unsigned char* r) { return r[kNameLengthAt] == 1 && (r[kNameAt] == 0 || r[kNameAt] == 1); }

// Where a record's system use area starts (after the name and its pad byte).
std::size_t systemUseAt(const unsigned char* r) {
    const std::size_t n = r[kNameLengthAt];
    return kNameAt + n + (n % 2 == 0 ? 1 : 0);
}

// Files are read 32 blocks (64 KB) at a time; a read that comes back short
// (data past the end of a truncated image) ends the copy as failed.
constexpr std::uint32_t kBlocksPerRead = 32;

// Files up to this size are copied from an image file with one read and one
// write, larger ones by the kernel (see copyFromImageFile).
constexpr std::uint64_t kSmallFileBytes = 1u << 20;

// Bounds on what a damaged or huge medium can make us hold: the bytes of the
// directories kept per volume (a Windows CD needs some 3 MB, one folder of
// 100,000 names some 30 MB), and the images kept open.
constexpr std::size_t kCachedBytes = 96u << 20;
constexpr std::size_t kOpenImages = 4;
// A directory's records take 40 to 250 bytes a name: a damaged medium that
// claims more is not read.
constexpr std::uint64_t kMaxDirectoryBytes = 32u << 20;

// What one entry costs in the cache: the entry, its name and its two places
// in the lookup tables.
std::size_t cachedBytes(const std::string& name) { return 160 + 3 * name.size(); }

// What identifies an image file's state: a change of any of these is a new medium.
struct FileStamp {
    unsigned long long dev = 0, ino = 0, size = 0;
    long long mtimeNs = 0, ctimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

long long nanoseconds(const struct timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

FileStamp stampOf(const struct ::stat& st) {
    return {st.st_dev, st.st_ino, static_cast<unsigned long long>(st.st_size), nanoseconds(st.st_mtim),
            nanoseconds(st.st_ctim)};
}

// Whether both times of a stamp lie more than a second in the past: any
// change of the file from now on gives it a later change time (which no
// program can set), so an equal stamp then shows the same file.
bool settled(const FileStamp& stamp) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long limit = nanoseconds(now) - 1000000000LL;
    return stamp.mtimeNs < limit && stamp.ctimeNs < limit;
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
    chooseTree();
    return true;
}

void Volume::close() {
    if (iso_) iso9660_close(handle(iso_));
    iso_ = nullptr;
    if (image_ >= 0) ::close(image_);
    image_ = -1;
    descriptor_.clear();
    rootLsn_ = 0;
    rootExtent_ = 0;
    rockRidge_ = joliet_ = false;
    suspSkip_ = 0;
    dirs_.clear();
    cachedBytes_ = 0;
    uses_ = 0;
    lastValid_ = false;
}

bool Volume::descriptorUnchanged() const {
    if (image_ < 0) return true;
    char now[ISO_BLOCKSIZE];
    return ::pread(image_, now, sizeof now, ISO_PVD_SECTOR * ISO_BLOCKSIZE) == ISO_BLOCKSIZE &&
           descriptor_.compare(0, descriptor_.size(), now, sizeof now) == 0;
}

bool Volume::readBlocks(std::uint32_t lsn, std::size_t count, unsigned char* out) const {
    const std::size_t bytes = count * ISO_BLOCKSIZE;
    if (image_ >= 0) {
        std::size_t done = 0;
        while (done < bytes) {
            ssize_t n = ::pread(image_, out + done, bytes - done,
                                static_cast<off_t>(lsn) * ISO_BLOCKSIZE + static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    return iso9660_iso_seek_read(handle(iso_), out, static_cast<lsn_t>(lsn), static_cast<long>(count)) ==
           static_cast<long>(bytes);
}

// The tree read, as Linux reads a disc: the primary tree with its Rock Ridge
// names where the disc has Rock Ridge (its root's "." record opens the
// system use sharing with an "SP" entry), else the Joliet tree where there is
// one, else the primary tree with plain ISO names.
void Volume::chooseTree() {
    unsigned char block[ISO_BLOCKSIZE];
    bool primary = false, joliet = false;
    std::uint32_t primaryLsn = 0, jolietLsn = 0;
    std::uint64_t primaryBytes = 0, jolietBytes = 0;
    for (int i = 0; i < kMaxDescriptors; ++i) {
        if (!readBlocks(ISO_PVD_SECTOR + static_cast<std::uint32_t>(i), 1, block) ||
            std::memcmp(block + 1, "CD001", 5) != 0 || block[0] == 255)
            break;
        const unsigned char* root = block + kRootRecordAt;
        if (block[0] == 1 && !primary) {
            primary = true;
            primaryLsn = le32(root + kExtentAt) + root[kExtAttrAt];
            primaryBytes = le32(root + kDataLengthAt);
        } else if (block[0] == 2 && !joliet && block[88] == 0x25 && block[89] == 0x2F &&
                   (block[90] == 0x40 || block[90] == 0x43 || block[90] == 0x45)) {
            joliet = true;
            jolietLsn = le32(root + kExtentAt) + root[kExtAttrAt];
            jolietBytes = le32(root + kDataLengthAt);
        }
    }
    if (!primary) return;  // the root does not list: no file system
    rootLsn_ = primaryLsn;
    rootExtent_ = primaryBytes;
    if (readBlocks(primaryLsn, 1, block) && block[0] >= kRecordMin && isDotRecord(block)) {
        SystemUse su;
        const std::size_t at = systemUseAt(block);
        if (at < block[0]) readSystemUse(block + at, block[0] - at, su);
        if (su.sharing) {
            rockRidge_ = true;
            suspSkip_ = su.skip;
            return;
        }
    }
    if (joliet) {
        joliet_ = true;
        rootLsn_ = jolietLsn;
        rootExtent_ = jolietBytes;
    }
}

// The Rock Ridge entries of one record's system use area and of the
// continuation areas it leads to ("CE"), up to a bound: its name ("NM",
// in as many parts as it takes), a relocated directory's place ("CL"), a
// relocated directory itself ("RE"), and the sharing's start ("SP").
void Volume::readSystemUse(const unsigned char* area, std::size_t size, SystemUse& su) {
    std::vector<unsigned char> more;
    for (int continuation = 0;; ++continuation) {
        bool next = false;
        std::uint32_t block = 0, offset = 0, length = 0;
        while (size >= 4) {
            const std::size_t len = area[2];
            if (len < 4 || len > size) break;
            const unsigned char a = area[0], b = area[1];
            if (a == 'S' && b == 'T') break;
            if (a == 'S' && b == 'P' && len >= 7 && area[4] == 0xBE && area[5] == 0xEF) {
                su.sharing = true;
                su.skip = area[6];
            } else if (a == 'N' && b == 'M' && len >= 5) {
                if (area[4] & 0x06) su.dotName = true;  // "." or ".."
                su.name.append(reinterpret_cast<const char*>(area + 5), len - 5);
                su.hasName = true;
            } else if (a == 'C' && b == 'L' && len >= 12) {
                su.childLink = true;
                su.child = le32(area + 4);
            } else if (a == 'R' && b == 'E') {
                su.relocated = true;
            } else if (a == 'T' && b == 'F' && len >= 5) {
                // Its times in a fixed order, those present flagged: creation,
                // then modification.
                const unsigned char flags = area[4];
                const std::size_t width = (flags & 0x80) ? 17 : 7;
                const std::size_t at = 5 + ((flags & 0x01) ? width : 0);
                if ((flags & 0x02) && at + width <= len) {
                    int hundredths = 0;
                    su.hasTime = width == 17 ? longTime(area + at, su.seconds, hundredths)
                                             : shortTime(area + at, su.seconds);
                    su.nanoseconds = hundredths * 10000000;
                }
            } else if (a == 'P' && b == 'X' && len >= 12) {
                su.mode = le32(area + 4);
            } else if (a == 'S' && b == 'L') {
                su.link = true;
            } else if (a == 'C' && b == 'E' && len >= 28) {
                next = true;
                block = le32(area + 4);
                offset = le32(area + 12);
                length = le32(area + 20);
            }
            area += len;
            size -= len;
        }
        if (!next || continuation >= kMaxContinuations || length == 0 || length > kMaxContinuationBytes) return;
        const std::uint64_t first = static_cast<std::uint64_t>(block) + offset / ISO_BLOCKSIZE;
        const std::size_t within = offset % ISO_BLOCKSIZE;
        const std::size_t blocks = (within + length + ISO_BLOCKSIZE - 1) / ISO_BLOCKSIZE;
        if (first + blocks > UINT32_MAX) return;
        more.resize(blocks * ISO_BLOCKSIZE);
        if (!readBlocks(static_cast<std::uint32_t>(first), blocks, more.data())) return;
        area = more.data() + within;
        size = length;
    }
}

const Volume::Directory* Volume::directory(std::uint32_t lsn, std::uint64_t extent) {
    auto it = dirs_.find(lsn);
    if (it != dirs_.end()) {
        it->second.lastUse = ++uses_;
        return &it->second;
    }
    std::vector<unsigned char> data(ISO_BLOCKSIZE);
    // A directory reached through a child link: its size is in its own "."
    // record.
    if (extent == 0) {
        if (!readBlocks(lsn, 1, data.data()) || data[0] < kRecordMin || !isDotRecord(data.data())) return nullptr;
        extent = le32(data.data() + kDataLengthAt);
    }
    if (extent == 0 || extent > kMaxDirectoryBytes) return nullptr;
    const std::size_t blocks = static_cast<std::size_t>((extent + ISO_BLOCKSIZE - 1) / ISO_BLOCKSIZE);
    data.resize(blocks * ISO_BLOCKSIZE);
    if (!readBlocks(lsn, blocks, data.data())) return nullptr;
    g_directoryReads.fetch_add(1, std::memory_order_relaxed);

    Directory dir;
    // The entry whose last record said that more extents follow.
    std::size_t continued = SIZE_MAX;
    std::string continuedRaw;
    for (std::size_t start = 0; start < extent; start += ISO_BLOCKSIZE) {
        // Records do not cross a block; a damaged one ends its block.
        const std::size_t end = std::min<std::size_t>(start + ISO_BLOCKSIZE, static_cast<std::size_t>(extent));
        for (std::size_t at = start; at + kRecordMin <= end;) {
            const unsigned char* r = data.data() + at;
            const std::size_t len = r[0];
            if (len < kRecordMin || at + len > end || kNameAt + r[kNameLengthAt] > len) break;
            at += len;
            if (isDotRecord(r)) continue;
            const unsigned char flags = r[kFlagsAt];
            const std::uint32_t first = le32(r + kExtentAt) + r[kExtAttrAt];
            const std::uint64_t bytes = le32(r + kDataLengthAt);
            std::string raw(reinterpret_cast<const char*>(r + kNameAt), r[kNameLengthAt]);
            // A file of more than one extent: its records follow each other,
            // each but the last saying that more come.
            if (continued != SIZE_MAX && raw == continuedRaw) {
                Entry& e = dir.entries[continued];
                if (first != e.lsn + e.node.size / ISO_BLOCKSIZE || e.node.size % ISO_BLOCKSIZE != 0)
                    e.contiguous = false;
                e.node.size += bytes;
                e.extent = e.node.size;
                if (!(flags & kHasMoreExtents)) continued = SIZE_MAX;
                continue;
            }
            continued = SIZE_MAX;
            if (flags & kIsAssociated) continue;
            SystemUse su;
            if (rockRidge_) {
                const std::size_t suAt = systemUseAt(r) + suspSkip_;
                if (suAt < len) readSystemUse(r + suAt, len - suAt, su);
            }
            // A relocated directory is seen at its child link only.
            if (su.relocated || su.dotName) continue;
            Entry e;
            if (su.hasTime) {
                e.node.seconds = su.seconds;
                e.node.nanoseconds = su.nanoseconds;
                e.node.hasTime = true;
            } else {
                e.node.hasTime = shortTime(r + kRecordDateAt, e.node.seconds);
            }
            if (su.hasName && !su.name.empty())
                e.node.name = std::move(su.name);
            else if (joliet_)
                e.node.name = displayName(fromUtf16be(r + kNameAt, r[kNameLengthAt]));
            else
                e.node.name = displayName(raw);
            if (su.childLink) {
                e.node.isDirectory = true;
                e.lsn = su.child;
                e.extent = 0;
            } else {
                e.node.isDirectory = (flags & kIsDirectory) != 0;
                e.node.size = e.node.isDirectory ? 0 : bytes;
                if (!e.node.isDirectory &&
                    (su.link || (su.mode != 0 && (su.mode & S_IFMT) != 0 && !S_ISREG(su.mode))))
                    e.node.special = true;
                e.lsn = first;
                e.extent = bytes;
            }
            const std::size_t index = dir.entries.size();
            if (!e.node.isDirectory && (flags & kHasMoreExtents)) {
                continued = index;
                continuedRaw = std::move(raw);
            }
            dir.exact.emplace(e.node.name, index);
            dir.folded.emplace(text::toLower(e.node.name), index);
            dir.bytes += cachedBytes(e.node.name);
            dir.entries.push_back(std::move(e));
        }
    }
    // The least recently used directories make room, never the one asked
    // for: a folder bigger than all the rest stays while it is copied (the
    // folders on the way to it are used at every lookup, so they stay too).
    while (cachedBytes_ + dir.bytes > kCachedBytes && !dirs_.empty()) {
        auto oldest = std::min_element(dirs_.begin(), dirs_.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        cachedBytes_ -= oldest->second.bytes;
        dirs_.erase(oldest);
    }
    cachedBytes_ += dir.bytes;
    dir.lastUse = ++uses_;
    return &dirs_.emplace(lsn, std::move(dir)).first->second;
}

bool Volume::find(std::string_view path, Found& out) {
    if (lastValid_ && path == lastPath_) {
        out = lastFound_;
        return true;
    }
    if (!lookup(path, out)) return false;
    lastPath_.assign(path);
    lastFound_ = out;
    lastValid_ = true;
    return true;
}

bool Volume::lookup(std::string_view path, Found& out) {
    if (!iso_ || rootExtent_ == 0) return false;
    out = Found{};
    out.node.isDirectory = true;
    out.lsn = rootLsn_;
    out.extent = rootExtent_;
    // The folders on the way: one that holds itself or a folder above it (a
    // damaged or hostile disc) is not entered.
    std::vector<std::uint32_t> trail{rootLsn_};
    for (const std::string& want : detail::splitSlashes(path)) {
        if (!out.node.isDirectory) return false;
        const Directory* dir = directory(out.lsn, out.extent);
        if (!dir) return false;
        auto at = dir->exact.find(want);
        if (at == dir->exact.end()) {
            at = dir->folded.find(text::toLower(want));
            if (at == dir->folded.end()) return false;
        }
        const Entry* e = &dir->entries[at->second];
        if (e->node.isDirectory) {
            if (std::find(trail.begin(), trail.end(), e->lsn) != trail.end()) return false;
            trail.push_back(e->lsn);
        }
        out.node = e->node;
        out.lsn = e->lsn;
        out.extent = e->extent;
        out.contiguous = e->contiguous;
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
    const Directory* dir = directory(f.lsn, f.extent);
    if (!dir) return false;
    out.reserve(dir->entries.size());
    for (const Entry& e : dir->entries) out.push_back(e.node);
    return true;
}

bool Volume::copyTo(std::string_view path, int fd, Node* node) {
    Found f;
    // A file in extents that do not follow each other is not read.
    if (!find(path, f) || f.node.isDirectory || !f.contiguous) return false;
    if (node) *node = f.node;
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

// The file's bytes from the image file. A file of up to a megabyte is read
// into memory and written with one call each: measured on ext4, the
// kernel's own copy (copy_file_range) costs more than the two up to that
// size (7.9 against 7.2 us for 2 KB, 434 against 368 us for 1 MB) and no
// less beyond it; it is kept for large files, where a file system that
// copies on its own side (a network share) gains from it. Data past the end
// of the image (a truncated one) fails the copy.
bool Volume::copyFromImageFile(std::uint64_t offset, std::uint64_t size, int fd) {
    loff_t in = static_cast<loff_t>(offset);
    std::uint64_t remaining = size;
    if (size > kSmallFileBytes) {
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
    }
    if (remaining > buffer_.size() && buffer_.size() < kSmallFileBytes)
        buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kSmallFileBytes)));
    while (remaining > 0) {
        const std::size_t want = remaining < buffer_.size() ? static_cast<std::size_t>(remaining) : buffer_.size();
        ssize_t n = ::pread(image_, buffer_.data(), want, in);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || !writeAll(fd, buffer_.data(), static_cast<std::size_t>(n))) return false;
        in += n;
        remaining -= static_cast<std::uint64_t>(n);
    }
    return true;
}

struct SharedVolume::Slot {
    std::string source;
    FileStamp stamp;
    std::string descriptor;  // a device's disc: its primary volume descriptor
    // An image file's volume descriptor was found unchanged at a moment when
    // the stamp was settled: the stamp alone tells from then on.
    bool settled = false;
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
        stamp.mtimeNs = stamp.ctimeNs = 0;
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
    // tick of the clock; its volume descriptor shows another CD. Once it has
    // been read with the file's times settled, an unchanged stamp is enough
    // (a tree copy does not read it again for every file).
    if (slot_->volume.isOpen() && !slot_->settled && !slot_->volume.descriptorUnchanged()) slot_->volume.close();
    if (!slot_->volume.isOpen() && !slot_->volume.open(source)) return;
    if (descriptor.empty() && !slot_->settled) slot_->settled = settled(stamp);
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
