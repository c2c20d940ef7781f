// The profile accessor: the profile's path and, by getter, each section and
// key name of a profile, taken from the template library's string table.
#include "vellox/profile/CZpf.h"

#include <cstring>

// Holds one profile path and hands out the section and key names used inside a profile. The path
// is set by a constructor, by assignment or by setProfileName, and a default-constructed object
// starts with an empty one. The getters do not use the path: each loads a fixed string number into
// the caller's buffer and returns myLoadString's result. They give names, not the values stored
// under them, so a caller still has to read the profile itself.
CZpf::CZpf() { m_path[0] = '\0'; }

CZpf::CZpf(const char* path) { copyText(m_path, path); }

// Copies the whole fixed-size array, which works only while m_path stays an array member: with a
// pointer, sizeof would cover just the pointer.
CZpf::CZpf(const CZpf& other) { std::memcpy(m_path, other.m_path, sizeof m_path); }

CZpf& CZpf::operator=(const CZpf& other) {
    // The self-assignment test is needed because memcpy must not be given overlapping memory.
    if (this != &other) std::memcpy(m_path, other.m_path, sizeof m_path);
    return *this;
}

void CZpf::setProfileName(const char* path) { copyText(m_path, path); }

// b goes to myLoadString unchecked and without a size, so the caller must supply a buffer large
// enough for the string. The numbers have to match the string table entry for entry.
char* CZpf::getGeneral(char* b) const { return myLoadString(201, b); }
char* CZpf::getComputerName(char* b) const { return myLoadString(202, b); }
char* CZpf::getClientOS(char* b) const { return myLoadString(203, b); }
char* CZpf::getWin95(char* b) const { return myLoadString(204, b); }
char* CZpf::getCategory(char* b) const { return myLoadString(205, b); }
char* CZpf::getDotCategory(char* b) const { return myLoadString(206, b); }
char* CZpf::getInternetSupport(char* b) const { return myLoadString(207, b); }
char* CZpf::getPrincipal(char* b) const { return myLoadString(208, b); }
char* CZpf::getComplete(char* b) const { return myLoadString(209, b); }
char* CZpf::getYes(char* b) const { return myLoadString(210, b); }
char* CZpf::getNo(char* b) const { return myLoadString(211, b); }
char* CZpf::getServers(char* b) const { return myLoadString(212, b); }
char* CZpf::getClients(char* b) const { return myLoadString(213, b); }
char* CZpf::getServerDot(char* b) const { return myLoadString(214, b); }
char* CZpf::getClientDot(char* b) const { return myLoadString(215, b); }
char* CZpf::getIpAddress(char* b) const { return myLoadString(216, b); }
char* CZpf::getSubnetAddress(char* b) const { return myLoadString(217, b); }
char* CZpf::getDHCP(char* b) const { return myLoadString(218, b); }
char* CZpf::getDefaultGateway(char* b) const { return myLoadString(219, b); }
char* CZpf::getDNS(char* b) const { return myLoadString(220, b); }
char* CZpf::getPrimaryDNS(char* b) const { return myLoadString(221, b); }
char* CZpf::getSecondaryDNS(char* b) const { return myLoadString(222, b); }
char* CZpf::getTcpDomain(char* b) const { return myLoadString(223, b); }
char* CZpf::getJObRole(char* b) const { return myLoadString(224, b); }
char* CZpf::getSAMEOS(char* b) const { return myLoadString(225, b); }
char* CZpf::getSameClientApp(char* b) const { return myLoadString(226, b); }
// The per-server missing-images report loads 201 and 227 by number instead of through these
// getters, so renumbering either string means changing it there as well.
char* CZpf::getSameServerApp(char* b) const { return myLoadString(227, b); }
char* CZpf::getUseBitmap(char* b) const { return myLoadString(228, b); }
char* CZpf::getCompanyName(char* b) const { return myLoadString(229, b); }
char* CZpf::getBitmapFile(char* b) const { return myLoadString(230, b); }
char* CZpf::getDomainName(char* b) const { return myLoadString(231, b); }
char* CZpf::getWorkgroupName(char* b) const { return myLoadString(232, b); }
char* CZpf::getNetEnv(char* b) const { return myLoadString(233, b); }
char* CZpf::getRegisterUser(char* b) const { return myLoadString(234, b); }
// The numbering skips from 234 to 236 here, so a getter's number cannot be worked out from its
// position in the list.
char* CZpf::getLocale(char* b) const { return myLoadString(236, b); }
char* CZpf::getTimeZone(char* b) const { return myLoadString(237, b); }
char* CZpf::getNT40(char* b) const { return myLoadString(238, b); }
char* CZpf::getNetBeui(char* b) const { return myLoadString(239, b); }
char* CZpf::getTCP(char* b) const { return myLoadString(240, b); }
char* CZpf::getAdatper(char* b) const { return myLoadString(241, b); }
char* CZpf::getClient(char* b) const { return myLoadString(242, b); }
char* CZpf::getServer(char* b) const { return myLoadString(243, b); }
char* CZpf::getAll(char* b) const { return myLoadString(244, b); }
char* CZpf::getClientDotAll(char* b) const { return myLoadString(245, b); }
char* CZpf::getServerDotAll(char* b) const { return myLoadString(246, b); }
