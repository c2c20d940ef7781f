// libFuzzer target for the private-profile parser and writer: any bytes must
// parse without a crash, every lookup must answer, and a write must keep the
// file's other bytes and read back as written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ini.h"

using platform::detail::IniDocument;

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// True when `small` can be found in `big` in order, byte by byte.
bool subsequence(std::string_view small, std::string_view big) {
    std::size_t j = 0;
    for (char c : small) {
        j = big.find(c, j);
        if (j == std::string_view::npos) return false;
        ++j;
    }
    return true;
}

void writeAndReadBack(const IniDocument& doc, std::string_view section, std::string_view key) {
    const std::string value = "v1";
    std::string out = platform::detail::iniWithValue(doc, section, key, value);
    if (const IniDocument::Entry* old = doc.entry(section, key)) {
        // Only the value changes: everything before it and after its line stays.
        const auto& line = doc.lines[old->line];
        std::size_t tail = doc.text.size() - (line.start + line.length);
        check(out.size() == old->valueOffset + value.size() + tail);
        check(out.compare(0, old->valueOffset, doc.text, 0, old->valueOffset) == 0);
        check(out.compare(out.size() - tail, tail, doc.text, line.start + line.length, tail) == 0);
    } else {
        check(subsequence(doc.text, out));  // a line is added, nothing taken away
    }
    auto again = platform::detail::parseIni(out);
    const IniDocument::Entry* e = again->entry(section, key);
    check(e != nullptr);
    check(platform::detail::unquote(e->value) == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto doc = platform::detail::parseIni(text);
    check(doc->text == text);

    // Every section and key the parser found can be looked up again, and the
    // first of equal names answers.
    for (const auto& s : doc->sections) {
        const IniDocument::Section* found = doc->section(s.name);
        check(found != nullptr && found <= &s);
        for (const auto* e = doc->begin(s); e != doc->end(s); ++e) {
            check(e->line < doc->lines.size());
            if (found == &s) check(doc->entry(s.name, e->key) != nullptr);
        }
    }
    (void)doc->entry("General", "Name");

    writeAndReadBack(*doc, "Fuzz", "Key");
    // Names that the writer can express: a section of the file, and a key of it.
    for (const auto& s : doc->sections) {
        std::string_view name = s.name;
        if (name.empty() || name.find_first_of("\r\n") != std::string_view::npos) continue;
        if (doc->section(name) != &s) continue;
        writeAndReadBack(*doc, name, "Key");
        for (const auto* e = doc->begin(s); e != doc->end(s); ++e) {
            std::string_view k = e->key;
            if (!k.empty() && k.find_first_of("=\r\n") == std::string_view::npos && k.front() != '[')
                writeAndReadBack(*doc, name, k);
            break;
        }
        break;
    }
    return 0;
}
