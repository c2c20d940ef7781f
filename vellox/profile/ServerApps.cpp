/*
 * Combines a scan of numbered INI sections with one separate section into a single yes or no.
 */
#include "vellox/profile/ServerApps.h"

#include "common/template/CInfo.h"
#include "platform/profile.h"

bool serverHasApplications(const char* serverListPath) {
    bool any = false;
    char section[kPathSize];
    // The scan ends at the first nonzero value.
    for (unsigned k = 0; k <= 9 && !any; ++k) {
        CInfo::GetIndexedName("Run", k, section);
        any = platform::profile::readInt(serverListPath, section, "Num", 0) != 0;
    }
    // "ShLink" is read whatever the run sections said.
    bool links = platform::profile::readInt(serverListPath, "ShLink", "Num", 0) != 0;
    return any || links;
}
