#include "platform/system.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "ini.h"
#include "internal.h"
#include "platform/dospath.h"
#include "platform/host.h"
#include "platform/text.h"
#include "replace.h"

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

namespace {

// The working directory, asked of the kernel once and then kept here: the
// program changes it only through setCurrentDirectory. Each thread keeps a
// copy, renewed when the version moves on.
struct WorkingDirectory {
    std::mutex mutex;
    std::string path;
    std::atomic<std::uint64_t> version{0};  // 0: not asked yet
};

WorkingDirectory& working() {
    static WorkingDirectory* w = new WorkingDirectory;  // never destroyed: threads read it to the end
    return *w;
}

std::string askKernel() {
    std::string buf(4096, '\0');
    if (!::getcwd(buf.data(), buf.size())) return {};
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

}  // namespace

std::string currentDirectory() { return detail::workingDirectory(); }

bool setCurrentDirectory(const std::string& dir) {
    if (dir.empty()) return false;
    // A host folder named as it is (the working directory saved before, whose
    // names may end with blanks) is taken first; otherwise the DOS path rules,
    // from the working directory of the moment.
    const std::string host = platform::hostPath(dir);
    WorkingDirectory& w = working();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (dir.front() != '/' || ::chdir(dir.c_str()) != 0) {
        if (host.empty() || ::chdir(host.c_str()) != 0) return false;
    }
    w.path = askKernel();  // the kernel's own spelling: links followed, ".." applied
    w.version.store(w.version.load() + 1, std::memory_order_release);
    return true;
}

}  // namespace platform::system

namespace platform::detail {

const std::string& workingDirectory() {
    // Initial-exec: reached without a call (the library is loaded with the
    // program); a cached profile read asks for it every time.
    [[gnu::tls_model("initial-exec")]] thread_local std::string copy;
    [[gnu::tls_model("initial-exec")]] thread_local std::uint64_t seen = 0;
    system::WorkingDirectory& w = system::working();
    std::uint64_t v = w.version.load(std::memory_order_acquire);
    if (v != 0 && v == seen) return copy;
    std::lock_guard<std::mutex> lock(w.mutex);
    if (w.version.load() == 0) {
        w.path = system::askKernel();
        w.version.store(1, std::memory_order_release);
    }
    copy = w.path;
    seen = w.version.load();
    return copy;
}

}  // namespace platform::detail
