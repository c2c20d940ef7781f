#include "platform/host.h"

#include <atomic>

#include "profilecache.h"

namespace platform {

namespace {

std::atomic<Host*> g_current{nullptr};

}  // namespace

Host::Host() : profileCache_(std::make_unique<detail::ProfileCache>(*this)) {}

Host::~Host() = default;

Host& Host::current() {
    // Never destroyed: a worker thread may still read while the program ends.
    static Host* defaultHost = new Host;
    Host* h = g_current.load(std::memory_order_acquire);
    return h ? *h : *defaultHost;
}

void Host::install(Host* h) { g_current.store(h, std::memory_order_release); }

}  // namespace platform
