#include "ini.h"

#include <algorithm>

namespace platform::detail {

namespace {
constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";
}  // namespace

int wholeNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;  // a quoted value's leading blanks
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::uint32_t v = 0;  // wraps as Windows' own accumulator does
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        v = v * 10u + static_cast<std::uint32_t>(text[i] - '0');
    if (negative) v = 0u - v;
    return static_cast<std::int32_t>(v);
}

std::string_view trimBlanks(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::vector<std::string> splitBlanks(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isBlank(s[i])) ++i;
        std::size_t b = i;
        while (i < s.size() && !isBlank(s[i])) ++i;
        if (i > b) out.emplace_back(s.substr(b, i - b));
    }
    return out;
}

namespace {

// Sections of at most this many entries are searched without the table.
constexpr std::size_t kScannedEntries = 16;

std::size_t tableSize(std::size_t n) {
    std::size_t size = 8;
    while (size < n * 2) size <<= 1;
    return size;
}

std::uint64_t entryHash(std::size_t section, std::uint64_t keyHash) {
    return keyHash ^ ((section + 1) * 0x9E3779B97F4A7C15ull);
}

}  // namespace

void IniDocument::buildIndex() {
    sectionSlots.assign(tableSize(sections.size()), 0);
    std::size_t mask = sectionSlots.size() - 1;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        Section& s = sections[i];
        s.hash = hashNoCase(s.name);
        for (std::size_t slot = s.hash & mask;; slot = (slot + 1) & mask) {
            std::uint32_t v = sectionSlots[slot];
            if (v == 0) {
                sectionSlots[slot] = static_cast<std::uint32_t>(i + 1);
                break;
            }
            const Section& o = sections[v - 1];
            if (o.hash == s.hash && equalsNoCase8(o.name, s.name)) break;  // the first one stays
        }
    }
    // Only the entries of large sections go into the table (see entry()).
    std::size_t tabled = 0;
    for (Entry& e : entries) e.hash = hashNoCase(e.key);
    for (const Section& s : sections)
        if (s.entryCount > kScannedEntries) tabled += s.entryCount;
    entrySlots.clear();
    if (tabled == 0) return;
    entrySlots.assign(tableSize(tabled), 0);
    mask = entrySlots.size() - 1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Entry& e = entries[i];
        if (sections[e.section].entryCount <= kScannedEntries) continue;
        std::uint64_t h = entryHash(e.section, e.hash);
        for (std::size_t slot = h & mask;; slot = (slot + 1) & mask) {
            std::uint32_t v = entrySlots[slot];
            if (v == 0) {
                entrySlots[slot] = static_cast<std::uint32_t>(i + 1);
                break;
            }
            const Entry& o = entries[v - 1];
            if (o.section == e.section && o.hash == e.hash && equalsNoCase8(o.key, e.key)) break;
        }
    }
}

const IniDocument::Section* IniDocument::section(std::string_view name) const {
    if (sectionSlots.empty()) return nullptr;
    name = trimBlanks(name);
    std::uint64_t h = hashNoCase(name);
    std::size_t mask = sectionSlots.size() - 1;
    for (std::size_t slot = h & mask;; slot = (slot + 1) & mask) {
        std::uint32_t v = sectionSlots[slot];
        if (v == 0) return nullptr;
        const Section& s = sections[v - 1];
        if (s.hash == h && equalsNoCase8(s.name, name)) return &s;
    }
}

const IniDocument::Entry* IniDocument::entry(std::string_view sectionName, std::string_view key) const {
    const Section* s = section(sectionName);
    if (!s) return nullptr;
    std::size_t si = static_cast<std::size_t>(s - sections.data());
    key = trimBlanks(key);
    std::uint64_t kh = hashNoCase(key);
    // A small section is searched in place: its entries lie side by side, so
    // the reads of one section's keys one after another (a plan reads every
    // computer's selections so) find them in the processor's cache, where a
    // probe of the table, over the whole file, would miss it every time once
    // the file outgrows the cache. The first of equal keys is found, as the
    // table keeps it.
    if (s->entryCount <= kScannedEntries) {
        for (const Entry* e = begin(*s); e != end(*s); ++e)
            if (e->hash == kh && equalsNoCase8(e->key, key)) return e;
        return nullptr;
    }
    if (entrySlots.empty()) return nullptr;
    std::uint64_t h = entryHash(si, kh);
    std::size_t mask = entrySlots.size() - 1;
    for (std::size_t slot = h & mask;; slot = (slot + 1) & mask) {
        std::uint32_t v = entrySlots[slot];
        if (v == 0) return nullptr;
        const Entry& e = entries[v - 1];
        if (e.section == si && e.hash == kh && equalsNoCase8(e.key, key)) return &e;
    }
}

std::shared_ptr<const IniDocument> parseIni(std::string text) {
    auto doc = std::make_shared<IniDocument>();
    doc->text = std::move(text);
    const std::string& t = doc->text;
    const std::size_t n = t.size();

    // Room for the most lines, sections and entries there can be, so that a
    // large file's vectors are never moved while they fill.
    std::size_t breaks = 0, brackets = 0, equals = 0;
    for (char c : t) {
        breaks += (c == '\n' || c == '\r');
        brackets += c == '[';
        equals += c == '=';
    }
    doc->lines.reserve(breaks + 1);
    doc->sections.reserve(std::min(brackets, breaks + 1));
    doc->entries.reserve(std::min(equals, breaks + 1));

    bool eolKnown = false;
    // A UTF-8 byte-order mark at the start (editors on Windows write one) is
    // no part of the first line; it stays in the text, and so in a write.
    std::size_t pos = t.size() >= 3 && t.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
    while (pos < n) {
        std::size_t end = pos;
        while (end < n && t[end] != '\n' && t[end] != '\r') ++end;
        std::size_t eol = 0;
        if (end < n) eol = (t[end] == '\r' && end + 1 < n && t[end + 1] == '\n') ? 2 : 1;
        if (eol && !eolKnown) {
            doc->eol = t.substr(end, eol);
            eolKnown = true;
        }
        doc->lines.push_back({pos, end - pos, eol});
        pos = end + eol;
    }

    bool inSection = false;
    for (std::size_t i = 0; i < doc->lines.size(); ++i) {
        const auto& ln = doc->lines[i];
        std::string_view line = trimBlanks(std::string_view(t.data() + ln.start, ln.length));
        if (line.empty()) continue;
        if (line.front() == '[') {
            std::size_t close = line.rfind(']');
            if (close != std::string_view::npos) {
                IniDocument::Section s;
                s.header = i;
                s.lastLine = i;
                s.name = trimBlanks(line.substr(1, close - 1));
                s.firstEntry = doc->entries.size();
                doc->sections.push_back(s);
                inSection = true;
                continue;
            }
            // A header without its closing bracket is neither a section nor a key
            // unless it holds an '=' (then it is read as a key, as Windows does).
        }
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || !inSection) continue;
        IniDocument::Section& current = doc->sections.back();
        current.lastLine = i;
        ++current.entryCount;
        IniDocument::Entry e;
        e.line = i;
        e.section = doc->sections.size() - 1;
        e.key = trimBlanks(line.substr(0, eq));
        std::string_view afterEq = line.substr(eq + 1);
        std::size_t lead = 0;
        while (lead < afterEq.size() && isBlank(afterEq[lead])) ++lead;
        e.value = trimBlanks(afterEq);
        e.valueOffset = static_cast<std::size_t>(afterEq.data() + lead - t.data());
        doc->entries.push_back(e);
    }
    doc->buildIndex();
    return doc;
}

std::string_view unquote(std::string_view v) {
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
            out.append(t, 0, e->valueOffset);
            out.append(value);
            out.append(t, ln.start + ln.length, std::string::npos);
            return out;
        }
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
    if (!out.empty() && out != kByteOrderMark && out.back() != '\n' && out.back() != '\r') out.append(doc.eol);
    out.append("[").append(sec).append("]").append(doc.eol);
    out.append(key).append("=").append(value).append(doc.eol);
    return out;
}

}  // namespace platform::detail
