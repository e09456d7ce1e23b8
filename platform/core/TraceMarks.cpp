/*
 * Appends timing lines for benchmarks to the files that two environment variables name. Each half
 * caches in an atomic whether its variable is set, so a trace that is off returns early without
 * taking a lock. The marks half keeps the names already seen and opens its file anew for each
 * fresh one; the frames half holds one descriptor open. Each has its own mutex, and failed opens
 * or writes are not reported to the caller.
 */
#include "platform/core/TraceMarks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace vek::core {

namespace {

// 0 unknown, 1 off, 2 on
std::atomic<int> g_state{0};
std::mutex g_lock;

std::set<std::string>& Seen() {
    static auto* seen = new std::set<std::string>; // outlives the exit handlers that may mark
    return *seen;
}

} // namespace

void TraceMark(const char* name) {
    int state = g_state.load(std::memory_order_relaxed);
    // Several threads may do this lookup at once; with an unchanged environment they store the
    // same answer, so relaxed order is enough.
    if (state == 0) {
        const char* path = std::getenv("VEK_TRACE_MARKS");
        state = path && *path ? 2 : 1;
        g_state.store(state, std::memory_order_relaxed);
    }
    if (state != 2 || !name) return;
    // Read before taking the lock, so that waiting for another thread's mark does not delay the
    // recorded time.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::lock_guard<std::mutex> guard(g_lock);
    // The name counts as seen even if the open below fails, so a mark is not tried again.
    if (!Seen().insert(name).second) return;
    const char* path = std::getenv("VEK_TRACE_MARKS");
    if (!path) return;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char line[256];
    const int n = std::snprintf(line, sizeof line, "%s %lld.%09ld\n", name, static_cast<long long>(now.tv_sec),
                                static_cast<long>(now.tv_nsec));
    if (n > 0) {
        // snprintf returns the length the full text needed, which can exceed the buffer; the clamp
        // stops at 255 bytes and leaves out the NUL.
        const ssize_t written = write(fd, line, static_cast<size_t>(std::min<int>(n, sizeof line - 1)));
        (void)written;
    }
    close(fd);
}

namespace {

// 0 unknown, 1 off, 2 on
std::atomic<int> g_framesState{0};
std::mutex g_framesLock;
int g_framesFile = -1;

} // namespace

bool TraceFramesOn() {
    int state = g_framesState.load(std::memory_order_relaxed);
    if (state == 0) {
        const char* path = std::getenv("VEK_TRACE_FRAMES");
        state = path && *path ? 2 : 1;
        g_framesState.store(state, std::memory_order_relaxed);
    }
    return state == 2;
}

void TraceFrame(int64_t sampleStart, int64_t streamTime) {
    if (!TraceFramesOn()) return;
    std::lock_guard<std::mutex> guard(g_framesLock);
    // A failed open leaves -1 here, so the next frame tries again.
    if (g_framesFile < 0) {
        const char* path = std::getenv("VEK_TRACE_FRAMES");
        if (!path) return;
        // kept open for the life of the process: one write a frame
        g_framesFile = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (g_framesFile < 0) return;
    }
    // Two 64-bit numbers take at most 20 characters each; with the space, newline and NUL that is
    // 43 bytes.
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%lld %lld\n", static_cast<long long>(sampleStart),
                                static_cast<long long>(streamTime));
    if (n > 0) {
        const ssize_t written =
            write(g_framesFile, line, static_cast<size_t>(std::min<int>(n, sizeof line - 1)));
        (void)written;
    }
}

} // namespace vek::core
