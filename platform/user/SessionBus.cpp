#include "platform/user/SessionBus.h"

#include <cstdlib>
#include <string_view>

#include <unistd.h>

namespace vek::user {

std::string SessionBusAddressWithoutLaunch(const char* address, const char* runtimeDir, const char* path,
                                           const std::function<bool(const std::string&)>& executable) {
    if (address) return {}; // given, even empty: libdbus reads it as it is
    if (!runtimeDir || !*runtimeDir) return {};
    if (executable("/usr/bin/dbus-launch")) return {};
    // execvp's search: without PATH, the C library's default path.
    std::string_view rest = path ? path : "/bin:/usr/bin";
    for (;;) {
        const size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        if (dir.empty()) dir = "."; // an empty entry is the working folder
        if (executable(dir + "/dbus-launch")) return {};
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return "unix:path=" + std::string(runtimeDir) + "/bus";
}

void NameSessionBusWithoutLaunch() {
    const std::string address = SessionBusAddressWithoutLaunch(
        std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"), std::getenv("PATH"),
        [](const std::string& file) { return ::access(file.c_str(), X_OK) == 0; });
    if (!address.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

} // namespace vek::user
