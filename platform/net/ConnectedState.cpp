// InternetGetConnectedState: a network interface other than loopback that is
// up and has an address counts as a LAN connection.

#include "platform/net/WinInet.h"

#include "platform/core/Module.h"

#include <atomic>
#include <cstdlib>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

namespace {

// -1 asks the system, 0 forces offline and 1 forces online.
std::atomic<int> g_connectedStateForTest{-1};

bool HasLiveInterface() {
    const int forced = g_connectedStateForTest.load();
    if (forced >= 0) return forced != 0;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* it = list; it && !found; it = it->ifa_next) {
        // getifaddrs also lists interfaces without an address, with a null ifa_addr.
        if (!it->ifa_addr) continue;
        const int family = it->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        // IFF_UP only says that the interface is enabled; IFF_RUNNING adds that it is operational,
        // so an unplugged card does not count.
        if (!(it->ifa_flags & IFF_UP) || !(it->ifa_flags & IFF_RUNNING) || (it->ifa_flags & IFF_LOOPBACK))
            continue;
        found = true;
    }
    freeifaddrs(list);
    return found;
}

bool ProxyConfigured() {
    // A variable set to an empty string counts as unset. HTTP_PROXY in capitals is not looked at,
    // as in libcurl.
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

BOOL ConnectedStateExport(LPDWORD flags, DWORD reserved) {
    return InternetGetConnectedState(flags, reserved);
}

// Run-time binding of "wininet.dll" finds the function through the module layer.
const bool registered = vek::RegisterSystemExport(L"wininet.dll", "InternetGetConnectedState",
                                                  reinterpret_cast<FARPROC>(&ConnectedStateExport));

} // namespace

void vek::net::SetConnectedStateForTest(int state) {
    // Folds the value to -1, 0 or 1: 5 becomes 1, and -7 becomes -1, which goes back to the real
    // interfaces.
    g_connectedStateForTest = state < 0 ? -1 : state != 0 ? 1 : 0;
}

// flags may be null. The last error is ERROR_SUCCESS even when offline, so callers have to go by
// the return value or the flags.
BOOL InternetGetConnectedState(LPDWORD flags, DWORD) {
    const bool connected = HasLiveInterface();
    DWORD state =
        connected ? (INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED) : INTERNET_CONNECTION_OFFLINE;
    if (connected && ProxyConfigured()) state |= INTERNET_CONNECTION_PROXY;
    if (flags) *flags = state;
    SetLastError(ERROR_SUCCESS);
    return connected ? TRUE : FALSE;
}
