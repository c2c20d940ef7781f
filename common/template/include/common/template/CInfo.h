// Reader of one template file (".\\client.tpl" or ".\\server.tpl"). The
// object is nothing but the file's path. Its text-keyed operations come from
// the template library (libdaktpl, components/daktpl); the number-keyed
// forwarding methods are the programs' own (CInfo.cpp).
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t kPathSize = 260;  // text buffers: at most 259 characters

class CInfo {
public:
    CInfo();
    explicit CInfo(const char* path);
    CInfo(const CInfo& other);
    CInfo& operator=(const CInfo& other);  // copies the whole path buffer

    const char* GetProfileName() const { return m_path; }

    // ---- template library operations (libdaktpl) ----
    static char* myLoadString(unsigned id, char* buf, const char* unused = "");
    static char* GetIndexedName(const char* base, unsigned n, char* out);
    unsigned GetNum(unsigned c, unsigned a, const char* key) const;
    int GetAppAttributeString(unsigned c, unsigned a, unsigned i, const char* key, char* out) const;
    unsigned GetAppAttributeIntDirect(unsigned c, unsigned a, const char* key) const;
    unsigned GetAppAttributeInt(unsigned c, unsigned a, unsigned i, const char* key, unsigned def) const;
    int GetEditAttributeValue(unsigned c, unsigned a, unsigned i, unsigned j, const char* key) const;
    void GetCatAttributeString(unsigned c, const char* key, char* out) const;
    unsigned GetCatAttributeInt(unsigned c, const char* key) const;
    char* GetDirectory(unsigned id, char* out) const;
    char* GetRootDir(char* out) const;
    char* GetQXImagePath(char* out) const;
    char* GetImageDir(const char* section, char* out) const;
    char* GetImageDir(unsigned c, unsigned a, char* out) const;

    // ---- number-keyed forwarding methods (CInfo.cpp) ----
    static void IntToChar(int value, char* out, int radix);
    static int CharToInt(const char* text);

    char* getDescAttributeString(char* buf) const;
    char* getEditAttributeString(char* buf) const;
    char* getCompAtributeString(char* buf) const;
    char* getLocaleSectionName(char* buf) const;
    char* getTimeZoneSectionName(char* buf) const;
    char* getJobRoleSectionName(char* buf) const;
    char* getNameAttributeString(char* buf) const;
    char* getPcdNameAttributeString(char* buf) const;
    char* getCDDIR1AttributeString(char* buf) const;
    char* getImagePathAttributeString(char* buf) const;

    unsigned GetNum(const char* section) const;  // key string 10 of the named section
    unsigned GetNumCategory() const;
    unsigned GetNumApplication(unsigned c) const;
    unsigned GetNumAppEdit(unsigned c, unsigned a) const;
    unsigned GetNumAppComp(unsigned c, unsigned a) const;
    void GetCatBitmap(unsigned c, char* out) const;
    unsigned GetCatIcon(unsigned c) const;

    char* GetPcdDirectory(char* out) const;
    char* GetLogDirectory(char* out) const;
    char* GetProfileDirectory(char* out) const;
    char* GetDataDirectory(char* out) const;
    char* GetDiskDirectory(char* out) const;
    char* GetBinDirectory(char* out) const;
    char* GetRegisterDirectory(char* out) const;

    char* GetQxServerName(char* out) const;
    char* GetQxShareName(char* out) const;
    char* GetImageServerName(char* out) const;
    char* GetImageShareName(char* out) const;

    unsigned GetAppAttributeIntDirect(unsigned c, unsigned a, unsigned stringId) const;
    unsigned GetAppNT(unsigned c, unsigned a) const;
    unsigned GetAppWIN95(unsigned c, unsigned a) const;
    unsigned GetAppAttributeInt(unsigned c, unsigned a, unsigned i, unsigned stringId, unsigned def) const;
    int GetAppAttributeString(unsigned c, unsigned a, unsigned i, unsigned stringId, char* out) const;
    int GetCategoryName(unsigned c, char* out) const;
    int GetApplicationName(unsigned c, unsigned a, char* out) const;
    int GetShortAppName(unsigned c, unsigned a, char* out) const;
    int GetAppDescription(unsigned c, unsigned a, unsigned i, char* out) const;
    int GetAppEdit(unsigned c, unsigned a, unsigned i, char* out) const;
    int GetAppComp(unsigned c, unsigned a, unsigned i, char* out) const;
    int GetAppEditDefault(unsigned c, unsigned a, unsigned i, char* out) const;
    unsigned GetAppEditIsPath(unsigned c, unsigned a, unsigned i) const;
    unsigned GetAppEditIsPassword(unsigned c, unsigned a, unsigned i) const;
    unsigned GetAppEditNotRequired(unsigned c, unsigned a, unsigned i) const;
    unsigned GetAppCompDefault(unsigned c, unsigned a, unsigned i) const;
    unsigned GetAppUsePrincipal(unsigned c, unsigned a, unsigned i) const;
    unsigned GetAppUseCompany(unsigned c, unsigned a, unsigned i) const;
    unsigned GetAppNotServerName(unsigned c, unsigned a, unsigned i) const;
    int GetEditAttributeValue(unsigned c, unsigned a, unsigned i, unsigned j, unsigned stringId) const;
    int GetEditTypeValue(unsigned c, unsigned a, unsigned i, unsigned j) const;
    int GetNumberOnlyValue(unsigned c, unsigned a, unsigned i, unsigned j) const;
    int GetAppEditLimitText(unsigned c, unsigned a, unsigned i, unsigned j) const;

private:
    char m_path[kPathSize];
};

// Copies at most 259 characters of src into a 260-character buffer.
void copyText(char* dst, const char* src, std::size_t size = kPathSize);

// A text built as a string, cut to what a buffer of most + 1 characters holds.
std::string cutText(std::string s, std::size_t most = kPathSize - 1);
// The template library's string `id` (CInfo::myLoadString) as a string.
std::string libString(unsigned id);
// base followed by the number n (CInfo::GetIndexedName) as a string.
std::string indexedName(const char* base, unsigned n);
