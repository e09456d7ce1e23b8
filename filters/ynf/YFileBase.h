#pragma once
// The module's file interface: the readers (MP4, AVI, FLV, Ogg, SHOUTcast) read
// through YFileBase whatever lies behind it: a local file, an HTTP resource
// read with byte ranges, an HTTP resource downloaded into a cache file, a
// local file read through a read-ahead block, or a filter's view of its
// download buffers.

#include "platform/core/Handles.h"
#include "platform/core/WinTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vek::ynf {

inline constexpr uint64_t kBadPosition = ~uint64_t{0};

class YFileBase {
public:
    enum Kind : int32_t {
        kBufferView = -1, // a filter's view of its download buffers
        kLocal = 0,       // YFile
        kHttp = 1,        // YHttpAsyncFile and its subclasses
        kHttpCache = 2,   // YHttpCacheFile
        kBlockCached = 3, // YCacheFile
    };

    explicit YFileBase(int32_t kind) : m_kind(kind) {}
    virtual ~YFileBase() = default;
    YFileBase(const YFileBase&) = delete;
    YFileBase& operator=(const YFileBase&) = delete;

    // A new, unopened object of the same class; none by default.
    virtual std::unique_ptr<YFileBase> Clone() { return nullptr; }
    virtual BOOL Open(const char* name) = 0;
    // Up to count bytes at the position; the count read, 0 on failure.
    virtual DWORD Read(void* buffer, DWORD count) = 0;
    // The new position from the start, kBadPosition on failure.
    virtual uint64_t Seek(uint64_t position) = 0;
    virtual BOOL IsSeekable() { return TRUE; }
    // Reading will go on at this position; TRUE when the source restarted its download there.
    virtual BOOL Prefetch(uint64_t /*position*/) { return FALSE; }
    virtual uint64_t Tell() = 0;
    virtual uint64_t GetSize() = 0;
    virtual BOOL Close() = 0;

    int32_t Kind() const { return m_kind; }
    const char* Name() const { return m_name; }
    // Copies the name when it is shorter than size; its length, else 0.
    size_t GetFileName(char* buffer, size_t size) const;

protected:
    void SetName(const char* name);

    char m_name[260] = {};
    int32_t m_kind;
};

// A local file through a handle of the platform layer.
class YFile : public YFileBase {
public:
    YFile() : YFileBase(kLocal) {}
    ~YFile() override;

    std::unique_ptr<YFileBase> Clone() override;
    BOOL Open(const char* name) override;
    DWORD Read(void* buffer, DWORD count) override;
    uint64_t Seek(uint64_t position) override;
    uint64_t Tell() override;
    uint64_t GetSize() override;
    BOOL Close() override;
    // Opens for writing, always creating.
    virtual BOOL Create(const char* name);

    HANDLE Handle() const { return m_handle; }

protected:
    explicit YFile(int32_t kind) : YFileBase(kind) {}
    HANDLE m_handle = nullptr;
};

// A local file read through a read-ahead block.
class YCacheFile : public YFile {
public:
    explicit YCacheFile(uint64_t blockSize);

    std::unique_ptr<YFileBase> Clone() override;
    BOOL Open(const char* name) override;
    DWORD Read(void* buffer, DWORD count) override;
    uint64_t Seek(uint64_t position) override;
    uint64_t Tell() override;
    uint64_t GetSize() override;
    BOOL Close() override;

private:
    void RefreshSize();

    uint64_t m_position = 0;
    uint64_t m_size = 0;
    uint64_t m_bitCount = 0; // buffered bits not consumed; always 0 in this module
    std::vector<uint8_t> m_block;
    uint64_t m_blockStart = 0;
    uint64_t m_blockLength = 0;
    uint64_t m_blockSize;
};

} // namespace vek::ynf
