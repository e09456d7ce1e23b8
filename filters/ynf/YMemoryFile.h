#pragma once
// A file over bytes in memory: the readers' seam for tests, fuzzers and a
// movie header inflated or fetched into memory. The bytes may stand for a part
// of a resource that begins at `base`.

#include "filters/ynf/YFileBase.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vek::ynf {

class YMemoryFile : public YFileBase {
public:
    YMemoryFile() : YFileBase(kBufferView) {}
    explicit YMemoryFile(std::vector<uint8_t> bytes) : YFileBase(kBufferView), m_bytes(std::move(bytes)) {}
    YMemoryFile(const uint8_t* data, size_t size) : YFileBase(kBufferView), m_bytes(data, data + size) {}
    YMemoryFile(std::vector<uint8_t> bytes, uint64_t base)
        : YFileBase(kBufferView), m_bytes(std::move(bytes)), m_base(base), m_position(base) {}

    BOOL Open(const char* name) override {
        SetName(name ? name : "");
        m_position = m_base;
        return TRUE;
    }
    DWORD Read(void* buffer, DWORD count) override {
        if (count == 0 || !buffer) return 0;
        const uint64_t at = m_position - m_base;
        if (at >= m_bytes.size()) return 0;
        const size_t n = std::min<size_t>(count, m_bytes.size() - size_t(at));
        std::memcpy(buffer, m_bytes.data() + at, n);
        m_position += n;
        return DWORD(n);
    }
    uint64_t Seek(uint64_t position) override {
        if (position < m_base || position - m_base > m_bytes.size()) return kBadPosition;
        m_position = position;
        return position;
    }
    uint64_t Tell() override { return m_position; }
    uint64_t GetSize() override { return m_base + m_bytes.size(); }
    BOOL Close() override { return TRUE; }

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    uint64_t m_base = 0;
    uint64_t m_position = 0;
};

} // namespace vek::ynf
