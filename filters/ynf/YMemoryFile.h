#pragma once
// A file over bytes in memory: the readers' seam for tests, fuzzers and a
// movie header inflated in memory.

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

    BOOL Open(const char* name) override {
        SetName(name ? name : "");
        m_position = 0;
        return TRUE;
    }
    DWORD Read(void* buffer, DWORD count) override {
        if (m_position >= m_bytes.size()) return 0;
        const size_t n = std::min<size_t>(count, m_bytes.size() - size_t(m_position));
        std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        return DWORD(n);
    }
    uint64_t Seek(uint64_t position) override {
        if (position > m_bytes.size()) return kBadPosition;
        m_position = position;
        return position;
    }
    uint64_t Tell() override { return m_position; }
    uint64_t GetSize() override { return m_bytes.size(); }
    BOOL Close() override { return TRUE; }

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    uint64_t m_position = 0;
};

} // namespace vek::ynf
