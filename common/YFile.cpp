/*
 * Reads local files synchronously through one Win32 handle. A null file_ is the mark of the closed
 * state, so Read, Seek, Tell and GetSize test it first and Close resets it. The position is not
 * stored here: Read, Seek and Tell all rely on the one the system keeps in the handle.
 */
#include "common/YFile.h"

#include "platform/core/Files.h"

YFile::~YFile() {
    Close();
}

std::unique_ptr<YFileBase> YFile::Clone() const {
    return std::make_unique<YFile>();
}

int YFile::Open(const std::wstring& path) {
    Close();
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null, so the result is tested
    // before it reaches file_, where a non-null value counts as open.
    if (file == INVALID_HANDLE_VALUE) return 0;
    file_ = file;
    name = path;
    return 1;
}

DWORD YFile::Read(void* buffer, DWORD count) {
    if (!file_) return 0;
    DWORD read = 0;
    if (!ReadFile(file_, buffer, count, &read, nullptr)) return 0;
    return read;
}

LONGLONG YFile::Seek(LONGLONG position) {
    if (!file_) return -1;
    LARGE_INTEGER distance, result;
    distance.QuadPart = position;
    if (!SetFilePointerEx(file_, distance, &result, FILE_BEGIN)) return -1;
    return result.QuadPart;
}

LONGLONG YFile::Tell() {
    if (!file_) return -1;
    LARGE_INTEGER distance, result;
    distance.QuadPart = 0;
    // Moving by 0 from the current position changes nothing and just reports it.
    if (!SetFilePointerEx(file_, distance, &result, FILE_CURRENT)) return -1;
    return result.QuadPart;
}

LONGLONG YFile::GetSize() {
    if (!file_) return 0;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_, &size)) return 0;
    return size.QuadPart;
}

int YFile::Close() {
    if (!file_) return 1;
    const BOOL closed = CloseHandle(file_);
    file_ = nullptr;
    name.clear();
    return closed ? 1 : 0;
}
