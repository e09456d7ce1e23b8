/*
 * Gives a byte buffer a path that works only while the object lives; test Ok() first, since Path()
 * stays empty when no descriptor was made.
 */
#pragma once
// The readers open paths: each input goes into an anonymous memory file that
// is opened through /proc/self/fd.

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

class FuzzEngineInput {
public:
    FuzzEngineInput(const uint8_t* data, size_t size) {
        fd_ = memfd_create("fuzz-engine-input", 0);
        if (fd_ < 0) return;
        size_t done = 0;
        while (done < size) {
            const ssize_t n = write(fd_, data + done, size - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // Opening this path starts a new file offset at 0, so the writes above need no rewind.
        path_ = L"/proc/self/fd/" + std::to_wstring(fd_);
    }
    ~FuzzEngineInput() {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor twice.
    FuzzEngineInput(const FuzzEngineInput&) = delete;
    FuzzEngineInput& operator=(const FuzzEngineInput&) = delete;
    bool Ok() const { return fd_ >= 0; }
    const std::wstring& Path() const { return path_; }

private:
    int fd_ = -1;
    std::wstring path_;
};
