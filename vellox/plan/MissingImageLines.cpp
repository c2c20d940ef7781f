// The lines of the missing-images report, from the plan alone.
#include "vellox/plan/MissingImageLines.h"

#include "platform/profile.h"
#include "vellox/plan/CImagePlan.h"

namespace {

// Turns the plan's image statuses into report lines along one of two paths chosen by mode. The
// whole-profile path walks the status tables directly; the per-server path first reads the profile
// to learn which sections apply and which applications are selected, then looks up their server
// statuses. Both append to the caller's vector in walking order and take application titles from
// the matching template. For local and shared applications the status alone does not settle it, so
// the plan is also asked whether the image is present.
constexpr unsigned kMaxCategories = 10;
constexpr unsigned kMaxApplications = 10;
constexpr const char* kLocalSuffix = " (local application)";

// The buffer starts empty, so a lookup that writes nothing gives an empty title.
std::string title(CInfo& info, unsigned c, unsigned a) {
    char buf[kPathSize];
    buf[0] = '\0';
    info.GetAppAttributeString(c, 0, a, 28u, buf);
    return buf;
}

void wholeProfile(CImagePlan& plan, std::vector<std::string>& lines) {
    // Tests against done rather than for missing, so an operating system left at status 1
    // (unfinished) is listed too.
    if (plan.win95Status != kImageDone) lines.push_back("Windows 95 Operating System");
    if (plan.nt40Status != kImageDone) lines.push_back("Windows NT Operating System");
    for (unsigned c = 1; c <= kMaxCategories; ++c) {
        for (unsigned a = 1; a <= kMaxApplications; ++a) {
            const std::int32_t s = plan.clientStatus[c][a];
            if (s == kImageMissing)
                lines.push_back(title(plan.clientInfo, c, a));
            else if (s == kImageLocal && !plan.isAppImagePresent(c, a, false))
                lines.push_back(title(plan.clientInfo, c, a) + kLocalSuffix);
        }
    }
    // A server application sharing a missing local client image is listed
    // once, under the client's line.
    for (unsigned c = 1; c <= kMaxCategories; ++c) {
        for (unsigned a = 1; a <= kMaxApplications; ++a) {
            const std::int32_t s = plan.serverStatus[c][a];
            if (s == kImageMissing)
                lines.push_back(title(plan.serverInfo, c, a));
            else if (s == kImageLocal && !plan.isAppImagePresent(c, a, true) && !plan.sharesLocalClientImage(c, a))
                lines.push_back(title(plan.serverInfo, c, a) + kLocalSuffix);
        }
    }
}

void oneServer(CImagePlan& plan, const char* profilePath, int n, std::vector<std::string>& lines) {
    char buf[kPathSize];
    char general[kPathSize];
    char key[kPathSize];
    CInfo::myLoadString(201, general, "");
    CInfo::myLoadString(227, key, "");
    std::string prefix;
    // A value above 0 makes all servers share one set of sections: the prefix becomes
    // "Server.All." and n is not used, so the categories are read from "Server.All.Category".
    if (platform::profile::readInt(profilePath, general, key, 0) > 0) {
        prefix = "Server.All";
    } else {
        CInfo::GetIndexedName("Server.", static_cast<unsigned>(n), buf);
        prefix = buf;
    }
    prefix += ".";
    const std::string categorySection = prefix + "Category";
    CInfo& info = plan.serverInfo;
    // Statuses exist for categories 1 to 10 only.
    for (unsigned c = 1; c <= kMaxCategories; ++c) {
        buf[0] = '\0';
        info.GetAppAttributeString(0, 0, c, 27u, buf);
        // Copied out because the inner loop reuses buf for application names, while the category
        // name is still needed for appSection.
        const std::string category(buf);
        // The first empty category name ends the whole walk, whereas an empty application name
        // below skips just that slot.
        if (category.empty()) break;
        if (platform::profile::readInt(profilePath, categorySection, category, 0) == 0) continue;
        const std::string appSection = prefix + category;
        for (unsigned a = 1; a <= kMaxApplications; ++a) {
            buf[0] = '\0';
            info.GetAppAttributeString(c, 0, a, 29u, buf);
            if (buf[0] == '\0') continue;
            if (platform::profile::readInt(profilePath, appSection, buf, 0) == 0) continue;
            const std::int32_t s = plan.serverStatus[c][a];
            if (s == kImageMissing)
                lines.push_back(title(info, c, a));
            else if (s == kImageSharedClient && !plan.isAppImagePresent(c, a, true))
                lines.push_back(title(info, c, a));
            else if (s == kImageLocal && !plan.isAppImagePresent(c, a, true))
                lines.push_back(title(info, c, a) + kLocalSuffix);
        }
    }
}

}  // namespace

std::vector<std::string> missingImageLines(CImagePlan& plan, const char* profilePath, int mode, int serverNumber) {
    platform::profile::ReadBatch batch;  // the report's lines come from one moment
    std::vector<std::string> lines;
    if (mode == 1)
        oneServer(plan, profilePath, serverNumber, lines);
    else
        wholeProfile(plan, lines);
    return lines;
}
