// CInfo's own part: construction, copying, number conversion and the
// number-keyed forwarding methods. Each forwarding method loads the name of
// its string from the template library's table into a buffer of its own and
// calls the library operation with it (or reads the template file itself).
#include "common/template/CInfo.h"

#include <climits>
#include <cstring>

#include "platform/profile.h"

// A null dst or a size of 0 leaves everything untouched, and a null src gives an empty text.
// Otherwise dst always ends in a zero byte, and bytes after it keep their old content.
void copyText(char* dst, const char* src, std::size_t size) {
    if (!dst || size == 0) return;
    std::size_t n = 0;
    // The bound is tested before src[n] is read, so at most size - 1 bytes of src are looked at,
    // even if it has no terminator within them.
    if (src)
        while (n + 1 < size && src[n] != '\0') ++n;
    // memmove rather than memcpy lets src and dst overlap, as when a text is shifted within its
    // own buffer.
    if (n) std::memmove(dst, src, n);
    dst[n] = '\0';
}

std::string cutText(std::string s, std::size_t most) {
    if (s.size() > most) s.resize(most);
    return s;
}

// The returned string owns its copy, so it outlives the local buffer. An id that is not in the
// table gives an empty string.
std::string libString(unsigned id) {
    char buf[kPathSize];
    return CInfo::myLoadString(id, buf, "");
}

// "Cat" and 3 give "Cat3". The buffer cuts the whole at 259 characters, so a very long base loses
// the number first.
std::string indexedName(const char* base, unsigned n) {
    char buf[kPathSize];
    return CInfo::GetIndexedName(base, n, buf);
}

// Only the first byte is set, which is enough for an empty path; the rest of the buffer stays
// uninitialised.
CInfo::CInfo() { m_path[0] = '\0'; }

CInfo::CInfo(const char* path) { copyText(m_path, path); }

CInfo::CInfo(const CInfo& other) { std::memcpy(m_path, other.m_path, sizeof m_path); }

// The self-assignment test is needed because memcpy must not be given overlapping ranges.
CInfo& CInfo::operator=(const CInfo& other) {
    if (this != &other) std::memcpy(m_path, other.m_path, sizeof m_path);
    return *this;
}

// The size of out is not checked. Radix 2 needs the most room, 33 bytes for 32 digits and the
// terminator; radix 10 needs up to 12, for "-2147483648". A radix outside 2 to 36 counts as 10.
void CInfo::IntToChar(int value, char* out, int radix) {
    if (!out) return;
    if (radix < 2 || radix > 36) radix = 10;
    // As the C runtime's _itoa: a sign only in radix 10; other radixes show
    // the value's bits as an unsigned number.
    bool negative = radix == 10 && value < 0;
    // Negating in unsigned arithmetic also works for INT_MIN, whose positive value does not fit an
    // int: the result is 2147483648.
    unsigned u = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    char digits[40];
    int n = 0;
    do {
        // Digits come out lowest first and are reversed below: 26 in radix 16 stores 'a', then
        // '1', and is written as "1a". The loop runs once even for 0, which gives "0".
        unsigned d = u % static_cast<unsigned>(radix);
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
        u /= static_cast<unsigned>(radix);
    } while (u != 0);
    int k = 0;
    if (negative) out[k++] = '-';
    while (n > 0) out[k++] = digits[--n];
    out[k] = '\0';
}

// Takes leading blanks and tabs, one optional sign, then digits up to the first other character: "
// -12ab" gives -12. Null or a text without digits gives 0.
int CInfo::CharToInt(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // The cap is one above INT_MAX so that a negative number can still reach INT_MIN.
        // "-9999999999" gives -2147483648, while "9999999999" is lowered to 2147483647 after the
        // sign is applied. Capping at every digit also keeps v * 10 from overflowing.
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;  // saturate
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    return static_cast<int>(v);
}

namespace {
// The text of string id in a buffer of its own.
struct Name {
    explicit Name(unsigned id) { CInfo::myLoadString(id, text, ""); }
    char text[kPathSize];
};
}  // namespace

char* CInfo::getDescAttributeString(char* buf) const { return myLoadString(30, buf, ""); }
char* CInfo::getEditAttributeString(char* buf) const { return myLoadString(31, buf, ""); }
char* CInfo::getCompAtributeString(char* buf) const { return myLoadString(32, buf, ""); }
char* CInfo::getLocaleSectionName(char* buf) const { return myLoadString(42, buf, ""); }
char* CInfo::getTimeZoneSectionName(char* buf) const { return myLoadString(43, buf, ""); }
char* CInfo::getJobRoleSectionName(char* buf) const { return myLoadString(44, buf, ""); }
char* CInfo::getNameAttributeString(char* buf) const { return myLoadString(45, buf, ""); }
char* CInfo::getPcdNameAttributeString(char* buf) const { return myLoadString(46, buf, ""); }
char* CInfo::getCDDIR1AttributeString(char* buf) const { return myLoadString(47, buf, ""); }
char* CInfo::getImagePathAttributeString(char* buf) const { return myLoadString(48, buf, ""); }

// Takes the section by name instead of building it from numbers. A null section is read as an
// empty name, and a negative count becomes 0.
unsigned CInfo::GetNum(const char* section) const {
    Name key(10);
    int v = platform::profile::readInt(m_path, section ? section : "", key.text, 0);
    return v < 0 ? 0u : static_cast<unsigned>(v);
}

// The temporary Name lives until the end of the full expression, so its text stays valid
// throughout the call but must not be kept afterwards.
unsigned CInfo::GetNumCategory() const { return GetNum(0, 0, Name(10).text); }
unsigned CInfo::GetNumApplication(unsigned c) const { return GetNum(c, 0, Name(10).text); }
unsigned CInfo::GetNumAppEdit(unsigned c, unsigned a) const { return GetNum(c, a, Name(11).text); }
unsigned CInfo::GetNumAppComp(unsigned c, unsigned a) const { return GetNum(c, a, Name(12).text); }
void CInfo::GetCatBitmap(unsigned c, char* out) const { GetCatAttributeString(c, Name(13).text, out); }
unsigned CInfo::GetCatIcon(unsigned c) const { return GetCatAttributeInt(c, Name(41).text); }

// The directories come from the settings file and its defaults, not from the template at m_path.
// The number selects both the settings key and the default subdirectory.
char* CInfo::GetPcdDirectory(char* out) const { return GetDirectory(14, out); }
char* CInfo::GetLogDirectory(char* out) const { return GetDirectory(15, out); }
char* CInfo::GetProfileDirectory(char* out) const { return GetDirectory(16, out); }
char* CInfo::GetDataDirectory(char* out) const { return GetDirectory(17, out); }
char* CInfo::GetDiskDirectory(char* out) const { return GetDirectory(39, out); }
char* CInfo::GetBinDirectory(char* out) const { return GetDirectory(18, out); }
char* CInfo::GetRegisterDirectory(char* out) const { return GetDirectory(19, out); }

namespace {
// A null out returns at once, without a read. Otherwise out must hold kPathSize bytes, the size
// passed on to the read.
char* readNetworkName(const char* file, unsigned keyId, char* out) {
    if (!out) return out;
    Name section(20), key(keyId);
    platform::profile::readString(file, section.text, key.text, "", out, kPathSize);
    return out;
}
}  // namespace

char* CInfo::GetQxServerName(char* out) const { return readNetworkName(m_path, 21, out); }
char* CInfo::GetQxShareName(char* out) const { return readNetworkName(m_path, 22, out); }
char* CInfo::GetImageServerName(char* out) const { return readNetworkName(m_path, 23, out); }
char* CInfo::GetImageShareName(char* out) const { return readNetworkName(m_path, 24, out); }

// Passing .text selects the overload with a text key; passing stringId itself would call this
// method again without end.
unsigned CInfo::GetAppAttributeIntDirect(unsigned c, unsigned a, unsigned stringId) const {
    return GetAppAttributeIntDirect(c, a, Name(stringId).text);
}
// The keys read are "ServerApp" here and "ClientApp" in the next method, whatever the method names
// suggest.
unsigned CInfo::GetAppNT(unsigned c, unsigned a) const { return GetAppAttributeIntDirect(c, a, 25u); }
unsigned CInfo::GetAppWIN95(unsigned c, unsigned a) const { return GetAppAttributeIntDirect(c, a, 26u); }

unsigned CInfo::GetAppAttributeInt(unsigned c, unsigned a, unsigned i, unsigned stringId, unsigned def) const {
    return GetAppAttributeInt(c, a, i, Name(stringId).text, def);
}

// The result is the length of the value read, and is returned even when out is null.
int CInfo::GetAppAttributeString(unsigned c, unsigned a, unsigned i, unsigned stringId, char* out) const {
    return GetAppAttributeString(c, a, i, Name(stringId).text, out);
}

// The category number is passed as the item number, because names are listed in section Cat0: c =
// 3 reads key Cat3 there.
int CInfo::GetCategoryName(unsigned c, char* out) const { return GetAppAttributeString(0, 0, c, 27u, out); }
// The application number is likewise the item number, within the category's section: (3, 4) reads
// App4 in section Cat3.
int CInfo::GetApplicationName(unsigned c, unsigned a, char* out) const {
    return GetAppAttributeString(c, 0, a, 28u, out);
}
int CInfo::GetShortAppName(unsigned c, unsigned a, char* out) const { return GetAppAttributeString(c, 0, a, 29u, out); }
// From here a is part of the section and i numbers the key: (3, 4, 1) reads Desc1 in section
// Cat3.App4, and i = 0 reads plain Desc.
int CInfo::GetAppDescription(unsigned c, unsigned a, unsigned i, char* out) const {
    return GetAppAttributeString(c, a, i, 30u, out);
}
int CInfo::GetAppEdit(unsigned c, unsigned a, unsigned i, char* out) const {
    return GetAppAttributeString(c, a, i, 31u, out);
}
int CInfo::GetAppComp(unsigned c, unsigned a, unsigned i, char* out) const {
    return GetAppAttributeString(c, a, i, 32u, out);
}
int CInfo::GetAppEditDefault(unsigned c, unsigned a, unsigned i, char* out) const {
    return GetAppAttributeString(c, a, i, 33u, out);
}

// These flags return the stored number as it is, not reduced to 0 or 1, and a missing key gives 0.
unsigned CInfo::GetAppEditIsPath(unsigned c, unsigned a, unsigned i) const {
    return GetAppAttributeInt(c, a, i, 49u, 0u);
}
unsigned CInfo::GetAppEditIsPassword(unsigned c, unsigned a, unsigned i) const {
    return GetAppAttributeInt(c, a, i, 56u, 0u);
}
unsigned CInfo::GetAppEditNotRequired(unsigned c, unsigned a, unsigned i) const {
    return GetAppAttributeInt(c, a, i, 50u, 0u);
}
unsigned CInfo::GetAppCompDefault(unsigned c, unsigned a, unsigned i) const {
    return GetAppAttributeInt(c, a, i, 34u, 0u);
}
unsigned CInfo::GetAppUsePrincipal(unsigned c, unsigned a, unsigned i) const {
    return GetAppAttributeInt(c, a, i, 35u, 0u);
}
unsigned CInfo::GetAppUseCompany(unsigned c, unsigned a, unsigned i) const {
    return GetAppAttributeInt(c, a, i, 36u, 0u);
}
unsigned CInfo::GetAppNotServerName(unsigned c, unsigned a, unsigned i) const {
    return GetAppAttributeInt(c, a, i, 58u, 0u);
}

// The result is signed and a negative value is passed through. With i = 1 and j = 2, string 38
// gives key EditType1.2; j = 0 leaves off the ".2".
int CInfo::GetEditAttributeValue(unsigned c, unsigned a, unsigned i, unsigned j, unsigned stringId) const {
    return GetEditAttributeValue(c, a, i, j, Name(stringId).text);
}
int CInfo::GetEditTypeValue(unsigned c, unsigned a, unsigned i, unsigned j) const {
    return GetEditAttributeValue(c, a, i, j, 38u);
}
int CInfo::GetNumberOnlyValue(unsigned c, unsigned a, unsigned i, unsigned j) const {
    return GetEditAttributeValue(c, a, i, j, 40u);
}
int CInfo::GetAppEditLimitText(unsigned c, unsigned a, unsigned i, unsigned j) const {
    return GetEditAttributeValue(c, a, i, j, 37u);
}
