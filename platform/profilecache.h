// The cache of parsed private-profile files (not part of the platform's
// interface). Each Host owns one; profile reads go through the current
// Host's. How it knows that a parsed form is still the file's is told in
// profilecache.cpp.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "ini.h"

namespace platform {
class Host;
}

namespace platform::detail {

// Whether the parsed form of a file is cached by the current Host's profile
// cache and kept by change notification (Host::profileWatching).
bool profileWatched(std::string_view dosPath);

class ProfileCache {
public:
    // Kept by change notification while owner.profileWatching is set;
    // otherwise every file takes the stat check.
    explicit ProfileCache(const Host& owner);
    ~ProfileCache();
    ProfileCache(const ProfileCache&) = delete;
    ProfileCache& operator=(const ProfileCache&) = delete;

    // Calls use(doc) with the parsed file of a DOS path, or with nullptr when
    // it cannot be read. A cached document is used under the cache's lock,
    // without copying anything but what use takes.
    template <typename Use>
    void withDocument(std::string_view file, Use&& use) {
        read(
            file, [](void* u, const IniDocument* doc) { (*static_cast<std::remove_reference_t<Use>*>(u))(doc); }, &use);
    }

    // Drops the parsed forms of the file at realPath (every link followed);
    // old is its stat before it was replaced, when it existed.
    void forgetFile(const std::string& realPath, const struct stat* old);

    // Whether the parsed form of a file is cached and kept by notification.
    bool watched(std::string_view dosPath);

    // Takes the change notifications that came in, for a batch of reads that
    // begins; returns the batch that was open on this thread (nullptr when
    // none), for endBatch. Until then this thread's reads of this cache take
    // no notifications.
    const void* beginBatch();
    void endBatch(const void* previous);

    struct State;

private:
    void read(std::string_view file, void (*use)(void*, const IniDocument*), void* context);

    const Host& owner_;
    std::unique_ptr<State> s_;
};

}  // namespace platform::detail
