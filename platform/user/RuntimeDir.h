#pragma once
// The per-user folder the window layer shares between processes: the table of
// registered messages, the window-handle counter and the processes' sockets.

#include <functional>
#include <string>

namespace vek::user::detail {

// "$XDG_RUNTIME_DIR/vek" (the runtime folder itself is made 0700 when it is
// missing; without the variable "/tmp/vek-runtime-<uid>"). The folder is made
// 0700 and must be a real folder owned by the user and closed to others; empty
// when no such folder can be had. Uses no static objects of other files, so it
// works from static initialisers.
std::string RuntimeDir();

// Opens (creating 0600) a file of that folder, takes an exclusive flock on it
// and runs fn with the descriptor. False when the file can't be opened safely.
bool WithLockedFile(const std::string& path, const std::function<void(int fd)>& fn);

// The whole content of a descriptor from its start, and its replacement.
bool ReadAll(int fd, std::string& out);
bool ReplaceAll(int fd, const std::string& data);

} // namespace vek::user::detail
