// The network-adapter database over the network INF file "qxnet.inf".
//
// Format (an INI file; names compared without regard to case, ";" starts a
// comment line):
//
//   [Adapters]
//   ELNK3=3Com EtherLink III ISA (3C509b)     one line per adapter: its
//   CE3B=Xircom CreditCard Ethernet IIps      identifier and description,
//                                             in the order they are offered
//   [ELNK3]
//   Desc=3Com EtherLink III ISA (3C509b)      optional; replaces the
//                                             description of [Adapters]
//   DriverPath=dosdrv\3Com\elnk3.dos          the DOS driver, relative to
//                                             the installation root
//   DriverName=ELNK3.DOS                      its name on the boot diskette;
//                                             default: the file name of
//                                             DriverPath
//   Pcmcia=1                                  1: a PC Card adapter whose
//                                             diskette needs the PC Card
//                                             enabler files; default 0
//
// The identifier is the value that the profile stores for a client's adapter.
// An identifier counts as known only when [Adapters] lists it; of duplicate
// lines the first counts.
#include "components/plexa/CAdapter.h"

#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dospath.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace {

constexpr const char* kAdaptersSection = "Adapters";

void put(char* out, std::string_view text) {
    if (!out) return;
    std::size_t n = text.size() < kPathSize - 1 ? text.size() : kPathSize - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

struct CAdapter::Impl {
    std::vector<std::pair<std::string, std::string>> adapters;  // identifier, description

    const std::pair<std::string, std::string>* find(const char* id) const {
        if (!id || !*id) return nullptr;
        for (const auto& a : adapters)
            if (platform::text::equalsNoCase(a.first, id)) return &a;
        return nullptr;
    }
};

CAdapter::CAdapter(const char* infPath) : m_impl(new Impl) {
    put(m_infPath, infPath ? infPath : "");
    createKeyList();
}

CAdapter::~CAdapter() { delete m_impl; }

void CAdapter::createKeyList() {
    m_impl->adapters.clear();
    m_next = 0;
    std::string host = platform::hostPath(m_infPath);
    if (host.empty()) return;
    std::ifstream in(host, std::ios::binary);
    if (!in) return;
    bool inAdapters = false;
    std::string line;
    while (std::getline(in, line)) {
        std::string_view l = trim(line);
        if (l.empty() || l.front() == ';') continue;
        if (l.front() == '[') {
            std::size_t close = l.find(']');
            std::string_view name = trim(l.substr(1, close == std::string_view::npos ? l.npos : close - 1));
            inAdapters = platform::text::equalsNoCase(name, kAdaptersSection);
            continue;
        }
        if (!inAdapters) continue;
        std::size_t eq = l.find('=');
        std::string id(trim(l.substr(0, eq)));
        std::string desc = eq == std::string_view::npos ? std::string() : std::string(unquote(trim(l.substr(eq + 1))));
        if (id.empty() || m_impl->find(id.c_str())) continue;
        m_impl->adapters.emplace_back(std::move(id), std::move(desc));
    }
}

int CAdapter::getDriverPath(const char* adapterId, char* path) const {
    put(path, "");
    const auto* a = m_impl->find(adapterId);
    if (!a) return 0;
    std::string p = platform::profile::readString(m_infPath, a->first, "DriverPath", "", kPathSize);
    if (p.empty()) return 0;
    put(path, p);
    return 1;
}

int CAdapter::getDriverName(const char* adapterId, char* name) const {
    put(name, "");
    const auto* a = m_impl->find(adapterId);
    if (!a) return 0;
    std::string n = platform::profile::readString(m_infPath, a->first, "DriverName", "", kPathSize);
    if (n.empty()) {
        std::string p = platform::profile::readString(m_infPath, a->first, "DriverPath", "", kPathSize);
        n = std::string(platform::dospath::fileNamePart(p));
    }
    if (n.empty()) return 0;
    put(name, n);
    return 1;
}

int CAdapter::IsPcmcia(const char* adapterId, int flag) const {
    const auto* a = m_impl->find(adapterId);
    if (!a || flag == 0) return 0;
    return platform::profile::readInt(m_infPath, a->first, "Pcmcia", 0) == flag ? 1 : 0;
}

int CAdapter::GetAdapterDesc(int index, char* desc) const {
    put(desc, "");
    if (index < 0 || static_cast<std::size_t>(index) >= m_impl->adapters.size()) return 0;
    const auto& a = m_impl->adapters[static_cast<std::size_t>(index)];
    std::string d = platform::profile::readString(m_infPath, a.first, "Desc", a.second, kPathSize);
    put(desc, d.empty() ? a.first : d);
    return 1;
}

int CAdapter::getFirstDesc(char* desc) {
    m_next = 1;
    return GetAdapterDesc(0, desc);
}

int CAdapter::getNextDesc(char* desc) {
    int r = GetAdapterDesc(m_next, desc);
    if (m_next < static_cast<int>(m_impl->adapters.size())) ++m_next;
    return r;
}

int CAdapter::GetNumAdapter() const { return static_cast<int>(m_impl->adapters.size()); }
