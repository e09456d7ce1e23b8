#pragma once
// Whole-file replacement for the stores the dialogs keep (bookmark lists):
// a crash or a full disk leaves either the old file or the new one, never a
// truncated one.

#include <cstddef>
#include <string>

namespace vek::dialogs {

// Writes the bytes to a temporary file beside the path, flushes it to disk
// and renames it over the path (then flushes the folder). The file gets mode
// 0644 less the umask, or the mode of the file it replaces. False, with the
// old file untouched and the temporary file removed, on any failure.
bool WriteFileAtomically(const std::wstring& path, const void* data, size_t size);

} // namespace vek::dialogs
