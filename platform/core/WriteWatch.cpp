/*
 * Turns a path into a watch on its folder plus a file name: the constructor sets up a non-blocking
 * inotify descriptor, and Poll drains the queued events and keeps those that carry the name.
 * Watching the folder lets the file be absent at the start.
 */
#include "platform/core/WriteWatch.h"

#include "platform/core/Files.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace vek {

WriteWatch::WriteWatch(const std::wstring& path) {
    const std::string native = PathToNative(path);
    const size_t slash = native.rfind('/');
    // A path without a slash, or ending in one, leaves fd_ at -1, so Valid is false and Poll
    // returns None.
    if (slash == std::string::npos || slash + 1 == native.size()) return;
    name_ = native.substr(slash + 1);
    const std::string folder = slash == 0 ? std::string("/") : native.substr(0, slash);
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    if (inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF) < 0) {
        close(fd_);
        fd_ = -1;
    }
}

WriteWatch::~WriteWatch() {
    if (fd_ >= 0) close(fd_);
}

WriteWatch::Event WriteWatch::Poll() {
    Event last = Event::None;
    if (fd_ < 0) return last;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd_, buffer, sizeof buffer);
        if (got <= 0) break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof(inotify_event);
            // Moves on before the checks, since a continue would otherwise read the same event
            // again without end.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
            if (event.mask & IN_DELETE_SELF) {
                last = Event::Removed; // the folder itself
                continue;
            }
            // event.len includes null padding, hence strnlen.
            if (event.len == 0 || name_ != std::string(name, strnlen(name, event.len))) continue;
            if (event.mask & IN_CLOSE_WRITE)
                last = Event::Written;
            else if (event.mask & (IN_DELETE | IN_MOVED_FROM))
                last = Event::Removed;
        }
    }
    return last;
}

} // namespace vek
