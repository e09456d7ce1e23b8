#pragma once
// Reading whole subtitle files.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vek::subtitle {

// The file's bytes; none when it cannot be opened or read, or when it is larger
// than `maxSize` bytes.
std::optional<std::vector<uint8_t>> ReadFileBytes(const std::wstring& path, uint64_t maxSize);
// The file's size; none when it cannot be opened.
std::optional<uint64_t> FileSizeOf(const std::wstring& path);

} // namespace vek::subtitle
