#include "quembry/TemplateAdder.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/profile.h"
#include "platform/system.h"
#include "platform/text.h"

namespace {

// The name of string baseId followed by the number n.
std::string indexedName(unsigned baseId, unsigned n) { return ::indexedName(libString(baseId).c_str(), n); }

// Categories and applications are considered up to ten each: no count read
// from a template is walked further.
constexpr int kMaxCategories = 10;
constexpr int kMaxApplications = 10;

// Counts are whole numbers compared as signed ones: a negative count is none.
int count(const CInfo& info, unsigned c) { return static_cast<int>(info.GetNum(c, 0, libString(10).c_str())); }

// The categories, or the applications of category c, that are considered.
int considered(const CInfo& info, unsigned c) {
    return std::min(count(info, c), c == 0 ? kMaxCategories : kMaxApplications);
}

std::string attribute(const CInfo& info, unsigned c, unsigned a, unsigned i, unsigned keyId) {
    char out[kPathSize] = {};
    info.GetAppAttributeString(c, a, i, libString(keyId).c_str(), out);
    return out;
}

std::string categoryName(const CInfo& info, unsigned c) { return attribute(info, 0, 0, c, 27); }

// True when no application of the template has value under key keyId.
bool applicationKeyFree(const CInfo& info, const std::string& value, unsigned keyId) {
    const int n = considered(info, 0);
    for (int c = 1; c <= n; ++c) {
        const int m = considered(info, static_cast<unsigned>(c));
        for (int a = 1; a <= m; ++a)
            if (platform::text::equalsNoCase(
                    value, attribute(info, static_cast<unsigned>(c), 0, static_cast<unsigned>(a), keyId)))
                return false;
    }
    return true;
}

// The lowest category number of 1 to 10 whose name is name; 0 when none.
int findCategory(const CInfo& info, const std::string& name) {
    for (int k = 1; k <= kMaxCategories; ++k)
        if (platform::text::equalsNoCase(name, categoryName(info, static_cast<unsigned>(k)))) return k;
    return 0;
}

}  // namespace

std::vector<std::string> ListCategories(const CInfo& info) {
    platform::profile::ReadBatch batch;  // the list is read from one moment of the template
    std::vector<std::string> offered;
    const int n = considered(info, 0);
    const std::string def = libString(52);
    for (int c = 1; c <= n; ++c) {
        const std::string name = categoryName(info, static_cast<unsigned>(c));
        // A nameless category could not be told from no choice at all.
        if (!name.empty() && count(info, static_cast<unsigned>(c)) < kMaxApplications) offered.push_back(name);
    }
    // The default category, wherever it stands: offered while it has room,
    // and, when it does not exist yet, while it can still be created.
    const int d = findCategory(info, def);
    if (d > n) {
        if (count(info, static_cast<unsigned>(d)) < kMaxApplications) offered.push_back(def);
    } else if (d == 0 && count(info, 0) <= kMaxCategories) {
        offered.push_back(def);
    }
    return offered;
}

std::string ResolveImagePath(const CInfo& clientTemplate) {
    std::string local;
    if (platform::system::sharePath(kImageShare, local)) return cutText(local, kPathSize - 2) + "\\";
    char server[kPathSize], share[kPathSize];
    clientTemplate.GetImageServerName(server);
    clientTemplate.GetImageShareName(share);
    return cutText(std::string("\\\\") + server + "\\" + share + "\\");
}

std::string GetImageDirName(const std::string& command) { return command.substr(0, command.find('\\')); }

bool IsAbsoluteCommand(const std::string& command) {
    const std::size_t first = command.find_first_not_of(' ');
    return first != std::string::npos && command[first] == '\\';
}

std::string GetCommandHead(const std::string& command) {
    const std::size_t first = command.find_first_not_of(' ');
    if (first == std::string::npos) return command;
    return command.substr(0, command.find(' ', first));
}

bool IsTitleFree(const CInfo& info, const std::string& title) { return applicationKeyFree(info, title, 28); }

bool IsShortNameFree(const CInfo& info, const std::string& name) { return applicationKeyFree(info, name, 29); }

bool IsImageDirFree(const CInfo& info, const std::string& name) {
    const int n = considered(info, 0);
    if (n <= 0) return true;
    for (int c = 1; c <= n; ++c) {
        const int m = considered(info, static_cast<unsigned>(c));
        for (int a = 1; a <= m; ++a) {
            const std::string section =
                indexedName(27, static_cast<unsigned>(c)) + "." + indexedName(28, static_cast<unsigned>(a));
            char dir[kPathSize] = {};
            info.GetImageDir(section.c_str(), dir);
            if (platform::text::equalsNoCase(name, dir)) return false;
        }
    }
    return true;
}

bool SetupProgramExists(const CInfo& clientTemplate, const std::string& command, std::string& tested) {
    const std::size_t first = command.find_first_not_of(' ');
    tested = ResolveImagePath(clientTemplate) + (first == std::string::npos ? std::string() : command.substr(first));
    // A path longer than the programs' buffers could never be named by them.
    if (tested.size() > kPathSize - 1) return false;
    return platform::files::canOpenForReading(tested);
}

void AddToTemplate(const CInfo& info, const std::optional<std::string>& categoryName_, const std::string& title,
                   const std::string& setupCommand, const std::string& setupArguments, bool clientChecked,
                   bool serverChecked) {
    if (!categoryName_) return;
    const std::string& wanted = *categoryName_;
    const std::string file = info.GetProfileName();
    const std::string count10 = libString(10);
    const std::string listSection = indexedName(27, 0);
    const int n = count(info, 0);

    int c = findCategory(info, wanted);
    int m = 0;
    if (c == 0) {
        // Not there: the default category, offered before it exists. A
        // template counting more than ten categories gets none beyond them.
        if (!platform::text::equalsNoCase(wanted, libString(52)) || n > kMaxCategories) return;
        c = n + 1;
        platform::profile::writeString(file, listSection, indexedName(27, static_cast<unsigned>(c)), libString(52));
        platform::profile::writeString(file, listSection, count10, std::to_string(c));
        const std::string catSection = indexedName(27, static_cast<unsigned>(c));
        platform::profile::writeString(file, catSection, libString(53), libString(54));
        platform::profile::writeString(file, catSection, libString(13), "Other.BMP");
        platform::profile::writeString(file, catSection, libString(41), "320");
        platform::profile::writeString(file, catSection, count10, "0");
        m = 0;
    } else {
        m = std::max(count(info, static_cast<unsigned>(c)), 0);
        // No category ever gets an eleventh application.
        if (m >= kMaxApplications) return;
        // A category that exists under its name beyond the count: it is the
        // operator's, with its own name, attributes and applications. Only the
        // count is mended so that the category is counted again.
        if (c > n) platform::profile::writeString(file, listSection, count10, std::to_string(c));
    }

    const unsigned cat = static_cast<unsigned>(c);
    const unsigned app = static_cast<unsigned>(m + 1);
    const std::string catSection = indexedName(27, cat);
    platform::profile::writeString(file, catSection, count10, std::to_string(app));
    platform::profile::writeString(file, catSection, indexedName(28, app), title);
    platform::profile::writeString(file, catSection, indexedName(29, app), GetImageDirName(setupCommand));

    const std::string appSection = catSection + "." + indexedName(28, app);
    platform::profile::writeString(file, appSection, libString(51), "1");
    platform::profile::writeString(file, appSection, libString(12), "0");
    platform::profile::writeString(file, appSection, libString(11), "0");
    platform::profile::writeString(file, appSection, libString(48), setupCommand + " " + setupArguments);
    platform::profile::writeString(file, appSection, libString(57), setupArguments);
    platform::profile::writeString(file, appSection, libString(26), clientChecked ? "1" : "0");
    platform::profile::writeString(file, appSection, libString(25), serverChecked ? "1" : "0");
}
