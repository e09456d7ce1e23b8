#pragma once
// Read-only views of files: CreateFileMappingW/MapViewOfFile over mmap, and a
// small owner of a whole-file view. As on Windows, an empty file cannot be
// mapped (ERROR_FILE_INVALID), views start at multiples of the allocation
// granularity (64 KiB), and a mapping lives on while a view of it exists.

#include "platform/core/Files.h"

#include <string>

#ifndef PAGE_READONLY
#define PAGE_NOACCESS 0x01u
#define PAGE_READONLY 0x02u
#define PAGE_READWRITE 0x04u
#define PAGE_WRITECOPY 0x08u
#define PAGE_EXECUTE 0x10u
#define PAGE_EXECUTE_READ 0x20u
#define PAGE_EXECUTE_READWRITE 0x40u
#define PAGE_EXECUTE_WRITECOPY 0x80u
#endif
#define SEC_COMMIT 0x08000000u
#define SEC_RESERVE 0x04000000u
#define SEC_IMAGE 0x01000000u
#define SEC_NOCACHE 0x10000000u
#define SEC_LARGE_PAGES 0x80000000u

#define FILE_MAP_COPY 0x0001u
#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_EXECUTE 0x0020u
#define FILE_MAP_ALL_ACCESS 0x000F001Fu

// Only read-only mappings of a file opened for reading (PAGE_READONLY, with or
// without SEC_COMMIT); writable, page-file backed and named mappings fail with
// ERROR_NOT_SUPPORTED. A maximum size beyond the file's fails with
// ERROR_NOT_ENOUGH_MEMORY, as a read-only section cannot grow the file.
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name);
// FILE_MAP_READ, or FILE_MAP_COPY for a private writable copy. A size of 0 maps
// to the end of the mapping; a view beyond it fails with ERROR_ACCESS_DENIED.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID baseAddress);

namespace vek {

constexpr DWORD kAllocationGranularity = 65536;

// A whole file mapped for reading.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile() { Close(); }
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // False with the Win32 error set (ERROR_FILE_INVALID for an empty file).
    bool Open(const std::wstring& path);
    void Close();
    bool IsOpen() const { return data_ != nullptr; }
    const BYTE* Data() const { return static_cast<const BYTE*>(data_); }
    uint64_t Size() const { return size_; }

private:
    void* data_ = nullptr;
    uint64_t size_ = 0;
};

} // namespace vek
