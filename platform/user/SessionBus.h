#pragma once
// Where the session bus is looked for when no address is given.

#include <functional>
#include <string>

namespace vek::user {

// libdbus looks for the session bus at $DBUS_SESSION_BUS_ADDRESS, else at the
// user bus socket $XDG_RUNTIME_DIR/bus, else it autolaunches one: it forks and
// runs dbus-launch (from its own /usr/bin, then from PATH). That fork holds the
// dynamic loader's and malloc's locks of the whole process for as long as
// copying its mappings takes (tens of ms for the player), while every thread
// that loads a module or allocates waits. When no dbus-launch can be found the
// autolaunch can only fail, so the answer is the user bus's address, which
// fails the same way without the fork (or reaches the bus, should it have
// come up meanwhile). Empty when an address is given, there is no runtime
// folder or a dbus-launch exists: libdbus then decides as it would.
// `executable` tells whether a path names an executable file.
std::string SessionBusAddressWithoutLaunch(const char* address, const char* runtimeDir, const char* path,
                                           const std::function<bool(const std::string&)>& executable);

// Sets DBUS_SESSION_BUS_ADDRESS to the above for this process when it is not
// empty. Call while the process has one thread (before the GUI starts).
void NameSessionBusWithoutLaunch();

} // namespace vek::user
