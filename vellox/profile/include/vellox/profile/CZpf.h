// The profile's section and key names, each an entry of the template
// library's string table (201 to 246).
#pragma once

#include "common/template/CInfo.h"

// Carries one profile path and gives access to the numbered texts used as section and key names in
// a profile. The path lives in the object, while a name getter takes a caller's buffer b and is
// const, so looking up a name leaves the path alone. The numbers beside the getters tie each one
// to its table entry, and the two must stay in step.
class CZpf {
public:
    CZpf();
    // Explicit, so a plain path string is not silently turned into a CZpf where one is expected.
    explicit CZpf(const char* path);
    CZpf(const CZpf& other);
    CZpf& operator=(const CZpf& other);

    // Points into this object, not to a copy: the pointer is good only as long as the object
    // lives.
    const char* GetProfileName() const { return m_path; }
    void setProfileName(const char* path);
    static void IntToChar(int value, char* out, int radix) { CInfo::IntToChar(value, out, radix); }
    static int CharToInt(const char* text) { return CInfo::CharToInt(text); }
    // No buffer size is passed on, so the caller must supply room for the text.
    static char* myLoadString(unsigned id, char* buf) { return CInfo::myLoadString(id, buf, ""); }

    char* getGeneral(char* b) const;          // 201
    char* getComputerName(char* b) const;     // 202
    char* getClientOS(char* b) const;         // 203
    char* getWin95(char* b) const;            // 204
    char* getCategory(char* b) const;         // 205
    char* getDotCategory(char* b) const;      // 206
    char* getInternetSupport(char* b) const;  // 207
    char* getPrincipal(char* b) const;        // 208
    char* getComplete(char* b) const;         // 209
    char* getYes(char* b) const;              // 210
    char* getNo(char* b) const;               // 211
    char* getServers(char* b) const;          // 212
    char* getClients(char* b) const;          // 213
    char* getServerDot(char* b) const;        // 214
    char* getClientDot(char* b) const;        // 215
    char* getIpAddress(char* b) const;        // 216
    char* getSubnetAddress(char* b) const;    // 217
    char* getDHCP(char* b) const;             // 218
    char* getDefaultGateway(char* b) const;   // 219
    char* getDNS(char* b) const;              // 220
    char* getPrimaryDNS(char* b) const;       // 221
    char* getSecondaryDNS(char* b) const;     // 222
    char* getTcpDomain(char* b) const;        // 223
    char* getJObRole(char* b) const;          // 224
    char* getSAMEOS(char* b) const;           // 225
    char* getSameClientApp(char* b) const;    // 226
    char* getSameServerApp(char* b) const;    // 227
    char* getUseBitmap(char* b) const;        // 228
    char* getCompanyName(char* b) const;      // 229
    char* getBitmapFile(char* b) const;       // 230
    char* getDomainName(char* b) const;       // 231
    char* getWorkgroupName(char* b) const;    // 232
    char* getNetEnv(char* b) const;           // 233
    char* getRegisterUser(char* b) const;     // 234
    // The numbering skips 235 here, so an id cannot be worked out by counting getters.
    char* getLocale(char* b) const;           // 236
    char* getTimeZone(char* b) const;         // 237
    char* getNT40(char* b) const;             // 238
    char* getNetBeui(char* b) const;          // 239
    char* getTCP(char* b) const;              // 240
    char* getAdatper(char* b) const;          // 241
    char* getClient(char* b) const;           // 242
    // Entry 243 is distinct from getServers, entry 212; the same goes for getClient (242) and
    // getClients (213).
    char* getServer(char* b) const;           // 243
    char* getAll(char* b) const;              // 244
    char* getClientDotAll(char* b) const;     // 245
    char* getServerDotAll(char* b) const;     // 246

private:
    // A fixed array, so the longest path it can hold is kPathSize - 1 characters plus the
    // terminator.
    char m_path[kPathSize];
};
