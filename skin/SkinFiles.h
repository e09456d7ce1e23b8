#pragma once
// Reading the files of a skin: names stay inside the skin, sizes are checked
// before anything is allocated.

#include "platform/core/WinTypes.h"

#include <string>
#include <vector>

namespace Yul {
class IArchive;
}

namespace vek::skin {

// Descriptions, catalogues, pictures and cursors larger than this are not read.
inline constexpr size_t kMaxSkinFileBytes = 32u * 1024 * 1024;

// A name that stays inside the skin: not empty, not absolute, no ".." part.
bool IsSkinMemberName(const std::wstring& name);
// The folder joined with the name, spelled as on disk when only the case differs.
std::wstring SkinFolderFile(const std::wstring& folder, const std::wstring& name);
// A whole regular file of at most `limit` bytes.
bool ReadWholeFile(const std::wstring& path, std::vector<BYTE>& bytes, size_t limit);
// A whole archive entry of at most `limit` bytes (its declared size is checked first).
bool ReadArchiveEntry(Yul::IArchive* archive, const std::wstring& name, std::vector<BYTE>& bytes, size_t limit);

} // namespace vek::skin
