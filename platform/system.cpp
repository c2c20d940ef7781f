#include "platform/system.h"

#include <unistd.h>

#include "platform/dospath.h"
#include "platform/host.h"
#include "platform/internal.h"
#include "platform/text.h"

namespace platform::system {

bool computerName(std::string& name) {
    name.clear();
    const Host& host = Host::current();
    std::string n;
    if (host.computerNameOverride) {
        n = *host.computerNameOverride;
    } else {
        char buf[256] = {};
        if (::gethostname(buf, sizeof buf - 1) != 0) return false;
        n = buf;
    }
    std::size_t dot = n.find('.');
    if (dot != std::string::npos) n.resize(dot);
    if (n.size() > 15) n.resize(15);
    if (n.empty()) return false;
    name = n;
    return true;
}

bool sharePath(const std::string& share, std::string& path) {
    path.clear();
    std::string text;
    if (!detail::readWholeFile(Host::current().sambaConfig, text)) return false;
    // Samba continues a line that ends with a backslash on the next one.
    std::string joined;
    joined.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        joined.push_back(text[i]);
    }
    auto doc = detail::parseIni(std::move(joined));
    const auto* s = doc->section(share);
    if (!s) return false;
    for (const auto* it = doc->begin(*s); it != doc->end(*s); ++it) {
        const auto& e = *it;
        std::string_view key = e.key;
        if (!key.empty() && (key.front() == '#' || key.front() == ';')) continue;
        if (text::equalsNoCase(key, "path") || text::equalsNoCase(key, "directory")) {
            path = std::string(detail::unquote(e.value));
            return !path.empty();
        }
    }
    return false;
}

std::string currentDirectory() {
    std::string buf(4096, '\0');
    if (!::getcwd(buf.data(), buf.size())) return {};
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

bool setCurrentDirectory(const std::string& dir) {
    if (dir.empty()) return false;
    std::string host = platform::hostPath(dir);
    if (host.empty()) return false;
    return ::chdir(host.c_str()) == 0;
}

}  // namespace platform::system
