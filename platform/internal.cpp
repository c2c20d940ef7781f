/*
 * Turns INI text into a document that can be searched and edited, reads files whole, and finds
 * where devices are mounted. parseIni records lines, sections and entries as views and offsets
 * into the text the document owns; section and entry look names up in it, and iniWithValue uses
 * the same offsets to build a changed copy, leaving the document as it was. On the mount side,
 * control runs from mountPointOfDevice through readMounts to readWholeFile and decodeMountField.
 * The functions share no state of their own.
 */
#include "platform/internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform::detail {

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

std::string toLower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = lowerAscii(c);
    return r;
}

std::string_view trimBlanks(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

const IniDocument::Section* IniDocument::section(std::string_view name) const {
    auto it = index.find(trimBlanks(name));
    return it == index.end() ? nullptr : &sections[it->second];
}

// Only the first section of that name is searched: a key that stands only in a later section of
// the same name is not found, and iniWithValue then adds it to the first.
const IniDocument::Entry* IniDocument::entry(std::string_view sectionName, std::string_view key) const {
    const Section* s = section(sectionName);
    if (!s) return nullptr;
    auto it = s->keys.find(trimBlanks(key));
    return it == s->keys.end() ? nullptr : &s->entries[it->second];
}

std::shared_ptr<const IniDocument> parseIni(std::string text) {
    auto doc = std::make_shared<IniDocument>();
    // The text must reach its final place before any view is taken: a short string may keep its
    // characters inside the object, so moving it later would leave the views dangling.
    doc->text = std::move(text);
    const std::string& t = doc->text;
    const std::size_t n = t.size();

    bool eolKnown = false;
    std::size_t pos = 0;
    while (pos < n) {
        std::size_t end = pos;
        while (end < n && t[end] != '\n' && t[end] != '\r') ++end;
        std::size_t eol = 0;
        // "\r\n" counts as one ending of two bytes, a lone '\r' or '\n' as one byte; a last line
        // that simply stops gets 0.
        if (end < n) eol = (t[end] == '\r' && end + 1 < n && t[end + 1] == '\n') ? 2 : 1;
        if (eol && !eolKnown) {
            doc->eol = t.substr(end, eol);
            eolKnown = true;
        }
        doc->lines.push_back({pos, end - pos, eol});
        pos = end + eol;
    }

    IniDocument::Section* current = nullptr;
    for (std::size_t i = 0; i < doc->lines.size(); ++i) {
        const auto& ln = doc->lines[i];
        std::string_view raw(t.data() + ln.start, ln.length);
        std::string_view line = trimBlanks(raw);
        if (line.empty()) continue;
        if (line.front() == '[') {
            // The last bracket closes the name, so "[a]b]" names "a]b", and anything after it is
            // ignored.
            std::size_t close = line.rfind(']');
            if (close != std::string_view::npos) {
                IniDocument::Section s;
                s.header = i;
                s.lastLine = i;
                s.name = trimBlanks(line.substr(1, close - 1));
                doc->sections.push_back(std::move(s));
                // The pointer holds only until the next push_back, which may move the sections; it
                // is set anew right after each one.
                current = &doc->sections.back();
                continue;
            }
            // A header without its closing bracket is neither a section nor a key
            // unless it holds an '=' (then it is read as a key, as Windows does).
        }
        std::size_t eq = line.find('=');
        // Entries before the first section header are dropped.
        if (eq == std::string_view::npos || !current) continue;
        current->lastLine = i;
        IniDocument::Entry e;
        e.line = i;
        e.key = trimBlanks(line.substr(0, eq));
        std::string_view afterEq = line.substr(eq + 1);
        std::size_t lead = 0;
        while (lead < afterEq.size() && isBlank(afterEq[lead])) ++lead;
        e.value = trimBlanks(afterEq);
        // An offset into the whole text, for splicing. If "k = v" starts at offset 10, the rest
        // after '=' starts at 13, one blank is skipped, and the value is at 14.
        e.valueOffset = static_cast<std::size_t>(afterEq.data() + lead - t.data());
        current->entries.push_back(e);
    }
    // The index is built once the vectors no longer move.
    for (std::size_t si = 0; si < doc->sections.size(); ++si) {
        auto& s = doc->sections[si];
        // emplace leaves a name already present alone, so the first of several duplicates wins,
        // for sections as for keys.
        doc->index.emplace(s.name, si);
        for (std::size_t k = 0; k < s.entries.size(); ++k) s.keys.emplace(s.entries[k].key, k);
    }
    return doc;
}

std::string_view unquote(std::string_view v) {
    // The size test keeps a lone quotation mark, which is its own first and last character, from
    // counting as a pair.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

std::string iniWithValue(const IniDocument& doc, std::string_view sectionName, std::string_view keyName,
                         std::string_view value) {
    const std::string& t = doc.text;
    std::string_view sec = trimBlanks(sectionName);
    std::string_view key = trimBlanks(keyName);
    std::string out;
    out.reserve(t.size() + sec.size() + key.size() + value.size() + 8);

    const IniDocument::Section* s = doc.section(sec);
    if (s) {
        if (const IniDocument::Entry* e = doc.entry(sec, key)) {
            // Replace the value, from its first character to the end of the line.
            const auto& ln = doc.lines[e->line];
            // Spacing around '=' survives, while old quotes and trailing blanks go with the old
            // value: "k = 'a' " set to b becomes "k = b".
            out.append(t, 0, e->valueOffset);
            out.append(value);
            out.append(t, ln.start + ln.length, std::string::npos);
            return out;
        }
        // Inserting right after the last entry keeps blank lines and other text that follow it
        // below the new key. With no final line ending, "[a]\nx=1" given y=2 becomes
        // "[a]\nx=1\ny=2\n".
        const auto& anchor = doc.lines[s->lastLine];
        std::size_t cut = anchor.start + anchor.length;
        out.append(t, 0, cut);
        out.append(doc.eol);  // the anchor's own ending, or a new one for a last line without it
        out.append(key).append("=").append(value);
        if (anchor.eol) {
            out.append(t, cut, anchor.eol);
            out.append(t, cut + anchor.eol, std::string::npos);
        } else {
            out.append(doc.eol);
        }
        return out;
    }
    out = t;
    // Without this the new header would be glued to an unfinished last line; an empty text gets no
    // blank line in front.
    if (!out.empty() && out.back() != '\n' && out.back() != '\r') out.append(doc.eol);
    out.append("[").append(sec).append("]").append(doc.eol);
    out.append(key).append("=").append(value).append(doc.eol);
    return out;
}

bool readWholeFile(const std::string& path, std::string& out) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return false;
    }
    // The size is only a hint, since files under /proc report 0; the loop reads until end of file.
    // After a read error, out may hold the part read so far.
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            // close may overwrite errno, so the read's error is kept for the caller.
            int e = errno;
            ::close(fd);
            errno = e;
            return false;
        }
        if (r == 0) break;
        out.append(buf, static_cast<std::size_t>(r));
    }
    ::close(fd);
    return true;
}

std::string decodeMountField(std::string_view f) {
    std::string r;
    r.reserve(f.size());
    for (std::size_t i = 0; i < f.size(); ++i) {
        auto oct = [](char c) { return c >= '0' && c <= '7'; };
        // A backslash and three octal digits make one byte: "\040" gives 0*64 + 4*8 + 0 = 32, a
        // blank. Any other backslash is copied as it is.
        if (f[i] == '\\' && i + 3 < f.size() && oct(f[i + 1]) && oct(f[i + 2]) && oct(f[i + 3])) {
            r.push_back(static_cast<char>((f[i + 1] - '0') * 64 + (f[i + 2] - '0') * 8 + (f[i + 3] - '0')));
            i += 3;
            continue;
        }
        r.push_back(f[i]);
    }
    return r;
}

std::vector<MountEntry> readMounts(const std::string& mountsFile) {
    std::vector<MountEntry> out;
    std::string text;
    if (!readWholeFile(mountsFile, text)) return out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        std::vector<std::string_view> fields;
        std::size_t i = 0;
        while (i < line.size() && fields.size() < 3) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            std::size_t b = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
            if (i > b) fields.push_back(line.substr(b, i - b));
        }
        if (fields.size() < 3 || fields[0].front() == '#') continue;
        // Decoding comes after splitting, so an escaped blank inside a path does not break the
        // field in two.
        out.push_back({decodeMountField(fields[0]), decodeMountField(fields[1]), decodeMountField(fields[2])});
    }
    return out;
}

// The first line that matches by name or by device number wins; the result is empty when none
// does. stat follows symbolic links, so a link to a block device also finds the mount listed under
// the device's own name.
std::string mountPointOfDevice(const std::string& mountsFile, const std::string& device) {
    struct stat dev {};
    bool haveDev = ::stat(device.c_str(), &dev) == 0 && S_ISBLK(dev.st_mode);
    for (const auto& m : readMounts(mountsFile)) {
        if (m.source == device) return m.target;
        if (haveDev && !m.source.empty() && m.source.front() == '/') {
            struct stat st {};
            if (::stat(m.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == dev.st_rdev)
                return m.target;
        }
    }
    return {};
}

}  // namespace platform::detail
