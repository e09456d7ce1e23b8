#pragma once
// Ring buffers over a sliding window [start, end) of a logical byte range
// (unsigned 32-bit positions): the download threads write at the end, the
// readers read inside the window and let the front go. Kept in memory or in a
// private temporary file.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vek::ynf {

class YStreamBuffer {
public:
    virtual ~YStreamBuffer() = default;
    YStreamBuffer(const YStreamBuffer&) = delete;
    YStreamBuffer& operator=(const YStreamBuffer&) = delete;

    // Empty at the position (start = end = release limit = position).
    virtual void Reset(uint32_t position);
    // Appends count bytes when count > 0 and that many bytes are free; false writes nothing.
    virtual bool Write(const void* data, uint32_t count);
    // Copies count bytes from the position; count, or 0 (nothing copied) when
    // they do not all lie inside the window.
    virtual uint32_t Read(void* data, uint32_t position, uint32_t count);
    // Drops the bytes before the position (never beyond the release limit);
    // a position at or past the end empties the buffer there.
    virtual void Release(uint32_t position);
    virtual void ReleaseBytes(uint32_t count);
    // Lets the buffer drop bytes before the position; a position more than a
    // window beyond the current limit empties the buffer there.
    virtual void AllowRelease(uint32_t position);

    uint32_t Capacity() const { return m_capacity; }
    uint32_t Start() const;
    uint32_t End() const;
    uint32_t FreeSpace() const;
    uint32_t ReleaseLimit() const;

protected:
    explicit YStreamBuffer(uint32_t capacity) : m_capacity(capacity) {}
    // Moves one contiguous part of the ring; false when it was not moved whole.
    virtual bool StoreAt(uint32_t ringOffset, const uint8_t* data, uint32_t count) = 0;
    virtual bool LoadAt(uint32_t ringOffset, uint8_t* data, uint32_t count) = 0;

    uint32_t m_capacity; // 0 when the storage could not be made
    mutable std::recursive_mutex m_lock;

private:
    void ResetLocked(uint32_t position);

    uint32_t m_start = 0;
    uint32_t m_end = 0;
    uint32_t m_releaseLimit = 0;
    uint32_t m_ringStart = 0;
    uint32_t m_ringEnd = 0;
};

class YMStreamBuffer final : public YStreamBuffer {
public:
    explicit YMStreamBuffer(uint32_t capacity);

protected:
    bool StoreAt(uint32_t ringOffset, const uint8_t* data, uint32_t count) override;
    bool LoadAt(uint32_t ringOffset, uint8_t* data, uint32_t count) override;

private:
    std::vector<uint8_t> m_memory;
};

// The ring in a file of its own beside `path` (in the folder that `path`
// names, or in the folder that holds it): made with O_TMPFILE, or under a
// unique name that is unlinked at once, mode 0600, never following a link
// and never touching a file that is already there. No other process can open
// it, and it disappears with the buffer.
class YFStreamBuffer final : public YStreamBuffer {
public:
    YFStreamBuffer(uint32_t capacity, const std::string& path);
    ~YFStreamBuffer() override;

protected:
    bool StoreAt(uint32_t ringOffset, const uint8_t* data, uint32_t count) override;
    bool LoadAt(uint32_t ringOffset, uint8_t* data, uint32_t count) override;

private:
    int m_fd = -1;
};

} // namespace vek::ynf
