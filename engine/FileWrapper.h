#pragma once
// Probe file access of the source-type check: the first bytes of a file, read
// many times from different offsets through one small interface. Returned data
// belongs to the wrapper and stays valid until its next read, seek or close.
//
// FileWrapperMemoryMap keeps a small window of the file in memory and hands
// out pointers into it. It fills the window with pread rather than mapping the
// file: a mapped file that shrinks or whose medium fails raises SIGBUS, which
// cannot be caught safely. A fill that fails with EIO or comes back short (the
// file shrank under it) raises ProbeInPageError, the storage failure of a
// mapped view; the check then repeats its work over FileWrapperGeneral.

#include "platform/core/WinTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

// The storage behind the probe window failed while it was read.
class ProbeInPageError : public std::runtime_error {
public:
    ProbeInPageError() : std::runtime_error("in-page error while reading the probe window") {}
};

class IFileWrapper {
public:
    static constexpr int kModeRead = 1;

    virtual ~IFileWrapper() = default;
    // mode 1 opens an existing file for reading; any other mode opens nothing.
    virtual bool Open(const std::wstring& path, int mode) = 0;
    // origin 0 from the start, 1 from the current position, 2 from the end. A
    // target before the start or beyond the size fails and changes nothing.
    virtual bool Seek(int64_t offset, int origin) = 0;
    // The size taken at open; -1 and false when no file is open.
    virtual bool GetSize(int64_t* size) = 0;
    virtual bool Tell(int64_t* position) = 0;
    virtual bool IsOpen() = 0;
    virtual bool Close() = 0;
    // The path of the last Open, kept when that open failed.
    virtual const std::wstring& GetPath() = 0;
    // At most *count bytes from the position: *data points at them and *count
    // becomes how many there are.
    virtual bool Read(const BYTE** data, uint32_t* count) = 0;
};

// Ordinary reads into a 512-byte buffer of its own.
class FileWrapperGeneral : public IFileWrapper {
public:
    static constexpr uint32_t kBufferSize = 512;

    FileWrapperGeneral();
    ~FileWrapperGeneral() override;
    FileWrapperGeneral(const FileWrapperGeneral&) = delete;
    FileWrapperGeneral& operator=(const FileWrapperGeneral&) = delete;

    bool Open(const std::wstring& path, int mode) override;
    bool Seek(int64_t offset, int origin) override;
    bool GetSize(int64_t* size) override;
    bool Tell(int64_t* position) override;
    bool IsOpen() override;
    bool Close() override;
    const std::wstring& GetPath() override { return m_path; }
    bool Read(const BYTE** data, uint32_t* count) override;

protected:
    // The target of a seek, or -1 when it lies outside the file.
    int64_t SeekTarget(int64_t offset, int origin, int64_t current) const;

    int m_fd = -1;
    int64_t m_size = -1;
    std::unique_ptr<BYTE[]> m_buffer;
    uint32_t m_bufferSize = kBufferSize;
    std::wstring m_path;
};

// A window of the file kept in memory. The window lies at a multiple of the
// granularity and reaches `window` bytes past the position that needed it.
class FileWrapperMemoryMap : public FileWrapperGeneral {
public:
    static constexpr uint32_t kDefaultWindow = 0x20000000;

    FileWrapperMemoryMap();
    ~FileWrapperMemoryMap() override;

    // False for an empty file, which stays open so that its size can be asked.
    bool Open(const std::wstring& path, int mode) override;
    bool Seek(int64_t offset, int origin) override;
    bool Tell(int64_t* position) override;
    bool IsOpen() override;
    bool Close() override;
    // Throws ProbeInPageError when the storage fails while the window is filled.
    bool Read(const BYTE** data, uint32_t* count) override;

    void SetWindow(uint32_t window) { m_window = window; }
    uint32_t Window() const { return m_window; }
    uint32_t Granularity() const { return m_granularity; }
    int64_t ViewOffset() const { return m_viewOffset; }
    uint64_t ViewLength() const { return m_viewLength; }
    // How many times the window was filled since the open.
    int FillCount() const { return m_fills; }

private:
    void Fill();

    std::unique_ptr<BYTE[]> m_view;
    uint64_t m_viewCapacity = 0;
    bool m_mapped = false;
    bool m_loaded = false;
    int64_t m_position = 0;
    int64_t m_viewOffset = 0;
    uint64_t m_viewLength = 0;
    uint32_t m_granularity;
    uint32_t m_window = kDefaultWindow;
    int m_fills = 0;
};

namespace FileWrapperTesting {
// Makes window fills of files whose path ends with `pathSuffix` fail with
// errno `error` once `afterFills` fills have succeeded, as a failing medium
// would; an empty suffix ends it.
void FailWindowFills(const std::wstring& pathSuffix, int error, int afterFills = 0);
} // namespace FileWrapperTesting
