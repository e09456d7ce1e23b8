// The session bus address named for libdbus when an autolaunch could only fail.

#include "platform/user/SessionBus.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Runs a table of environments through SessionBusAddressWithoutLaunch and compares the address it
// returns. Each row gives a bus address, a runtime folder, a search path and the files that count
// as executable, so the result depends on the row and not on the machine. An empty expected string
// means that no address is named.
struct Case {
    const char* what;
    // Null stands for a variable that is not set. An empty string is a different case: an empty
    // address still counts as given.
    const char* address;
    const char* runtimeDir;
    const char* path;
    std::set<std::string> executables;
    std::string expected;
};

TEST(SessionBusTest, NamesTheUserBusOnlyWhenNothingCouldBeLaunched) {
    const Case cases[] = {
        {"nothing to launch", nullptr, "/run/user/7", "/usr/local/bin:/bin", {}, "unix:path=/run/user/7/bus"},
        {"an address is given", "unix:path=/x", "/run/user/7", "/bin", {}, ""},
        {"an empty address is given", "", "/run/user/7", "/bin", {}, ""},
        {"no runtime folder", nullptr, nullptr, "/bin", {}, ""},
        {"an empty runtime folder", nullptr, "", "/bin", {}, ""},
        {"libdbus's own dbus-launch", nullptr, "/run/user/7", "/opt", {"/usr/bin/dbus-launch"}, ""},
        {"dbus-launch on the path", nullptr, "/run/user/7", "/opt:/usr/local/bin", {"/usr/local/bin/dbus-launch"}, ""},
        {"an empty path entry is the working folder", nullptr, "/run/user/7", "/opt::/srv", {"./dbus-launch"}, ""},
        {"without PATH, the default path", nullptr, "/run/user/7", nullptr, {"/bin/dbus-launch"}, ""},
        {"without PATH and nothing there", nullptr, "/run/user/7", nullptr, {"/opt/dbus-launch"},
         "unix:path=/run/user/7/bus"},
        {"another program on the path", nullptr, "/run/user/7", "/opt", {"/opt/dbus-daemon"},
         "unix:path=/run/user/7/bus"},
    };
    for (const Case& c : cases) {
        // Replaces the file system: a file is executable only if the row lists exactly this
        // spelling, so the empty entry in "/opt::/srv" has to be looked up as "./dbus-launch".
        const auto executable = [&](const std::string& file) { return c.executables.count(file) > 0; };
        EXPECT_EQ(vek::user::SessionBusAddressWithoutLaunch(c.address, c.runtimeDir, c.path, executable), c.expected)
            << c.what;
    }
}

} // namespace
