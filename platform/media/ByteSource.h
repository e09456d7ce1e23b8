#pragma once
// Random-access bytes under the demuxer. The DirectShow splitter implements it
// over IAsyncReader::SyncRead/Length, the built-in source over a file or URL.
// Calls come from the thread that drives the demuxer, one at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace vek::media {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Copies up to `size` bytes from `offset` into `buffer`. Returns the count
    // read (0 at the end of the data), or -1 on an error.
    virtual int64_t ReadAt(int64_t offset, void* buffer, size_t size) = 0;
    // The bytes available now; -1 when unknown (a live stream).
    virtual int64_t Length() = 0;
    // True while the data may still grow (a file being recorded or downloaded):
    // the demuxer then waits at the end and reads again rather than stopping.
    virtual bool LengthMayGrow() { return false; }
    // False for a stream that cannot be read at any offset but the next one.
    virtual bool Seekable() { return true; }
    // A file name or URL hinting the format to the prober; may be empty.
    virtual std::string NameHint() { return {}; }
};

// A local file read with pread. The length is taken again on every call, so a
// file that another process appends to or truncates is followed.
class FileByteSource : public ByteSource {
public:
    ~FileByteSource() override;
    // Null when the file cannot be opened for reading.
    static std::unique_ptr<FileByteSource> Open(const std::string& path, bool mayGrow = false);

    int64_t ReadAt(int64_t offset, void* buffer, size_t size) override;
    int64_t Length() override;
    bool LengthMayGrow() override;
    std::string NameHint() override { return m_path; }
    // The writer is done: the length is final from now on.
    void SetMayGrow(bool mayGrow);

private:
    FileByteSource(int fd, std::string path, bool mayGrow);
    int m_fd;
    std::string m_path;
    std::mutex m_lock;
    bool m_mayGrow;
};

} // namespace vek::media
