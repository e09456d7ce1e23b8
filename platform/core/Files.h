#pragma once
// Files and folders with Win32 names and results over POSIX calls. Paths are
// POSIX paths ('/' separates, no drive letters); narrow ("A") paths are the file
// system's own bytes. Wide paths reach the file system as UTF-8; bytes that are
// not UTF-8 come back as U+DC80..U+DCFF and go out unchanged, so every name a
// directory listing gives can be opened again.

#include "platform/core/Handles.h"
#include "platform/core/WinError.h"

#include <memory>
#include <string>
#include <string_view>

// Access rights
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_READ_DATA 0x0001u
#define FILE_LIST_DIRECTORY 0x0001u
#define FILE_WRITE_DATA 0x0002u
#define FILE_APPEND_DATA 0x0004u
#define FILE_READ_EA 0x0008u
#define FILE_WRITE_EA 0x0010u
#define FILE_EXECUTE 0x0020u
#define FILE_READ_ATTRIBUTES 0x0080u
#define FILE_WRITE_ATTRIBUTES 0x0100u
#define DELETE 0x00010000u
#define READ_CONTROL 0x00020000u
#define SYNCHRONIZE 0x00100000u
#define FILE_ALL_ACCESS 0x001F01FFu
#define FILE_GENERIC_READ 0x00120089u
#define FILE_GENERIC_WRITE 0x00120116u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_DEVICE 0x00000040u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define FILE_ATTRIBUTE_SPARSE_FILE 0x00000200u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define FILE_ATTRIBUTE_COMPRESSED 0x00000800u
#define FILE_ATTRIBUTE_OFFLINE 0x00001000u
#define FILE_ATTRIBUTE_NOT_CONTENT_INDEXED 0x00002000u
#define FILE_ATTRIBUTE_ENCRYPTED 0x00004000u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define FILE_FLAG_POSIX_SEMANTICS 0x01000000u
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u
#define FILE_FLAG_OPEN_NO_RECALL 0x00100000u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

// Same layout as the Windows structure (its Offset/OffsetHigh pair shares a
// union with a pointer there).
struct OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};
enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel };

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
// With an OVERLAPPED the transfer happens at its offset and completes before
// the call returns, as for a handle opened without FILE_FLAG_OVERLAPPED.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD moveMethod);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD moveMethod);
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
// Creation time is the birth time where the file system keeps one, else the
// last write time; it cannot be set here.
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);

// Attributes: DIRECTORY; READONLY for a file without the owner's write bit;
// HIDDEN for a name that begins with a dot; NORMAL when nothing else applies.
// Setting READONLY clears every write bit, clearing it gives the owner's back;
// other attributes cannot be stored and are ignored.
DWORD GetFileAttributesW(LPCWSTR fileName);
DWORD GetFileAttributesA(LPCSTR fileName);
BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID info);
BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes);

// Windows wildcard rules ("*.*" is everything, '?' may match nothing before a
// dot or the end, "*." is names without a dot), compared without case. Entries
// come "." and ".." first, then in name order as NTFS lists them.
HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData);
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW findData);
BOOL FindClose(HANDLE find);

BOOL CopyFileW(LPCWSTR existingFile, LPCWSTR newFile, BOOL failIfExists);
BOOL MoveFileW(LPCWSTR existingFile, LPCWSTR newFile); // copies and deletes across file systems
BOOL MoveFileExW(LPCWSTR existingFile, LPCWSTR newFile, DWORD flags);
BOOL DeleteFileW(LPCWSTR fileName);
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryW(LPCWSTR pathName);
// Creates a folder and its missing parents: ERROR_SUCCESS, ERROR_ALREADY_EXISTS
// (the folder exists), ERROR_FILE_EXISTS (a file has the name), ERROR_BAD_PATHNAME
// (not an absolute path) or the error of the creation that failed.
int SHCreateDirectoryExW(HWND window, LPCWSTR path, const SECURITY_ATTRIBUTES* security);
BOOL PathFileExistsW(LPCWSTR path);
// Lexical: "." and ".." are folded, symbolic links are not followed.
DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart);
BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, ULARGE_INTEGER* freeBytesAvailable,
                         ULARGE_INTEGER* totalBytes, ULARGE_INTEGER* totalFreeBytes);

namespace vek {

// The Win32 error for an errno value of a file operation.
DWORD Win32ErrorFromErrno(int error);
// The same, telling a missing file (ERROR_FILE_NOT_FOUND) from a missing
// folder on the way to it (ERROR_PATH_NOT_FOUND) the way Windows does.
DWORD Win32ErrorForPath(int error, const std::string& nativePath);

std::string PathToNative(std::wstring_view path);
std::wstring PathFromNative(std::string_view path);

// File-name comparison without case (simple upper-case mapping, as NTFS).
int CompareFileNamesNoCase(std::wstring_view a, std::wstring_view b);
bool MatchFileNamePattern(std::wstring_view pattern, std::wstring_view name);

// Finds the real entries for a path whose components may differ in case from
// what is on disk. `resolved` gets the path with every component that exists
// spelled as on disk (an exact match wins over others); true when the whole
// path exists.
bool ResolvePathCase(const std::wstring& path, std::wstring& resolved);

// Replaces a whole file so that a crash or a full disk leaves either the old
// file or the new one, never a cut one: the bytes go to a temporary file
// beside the path, are flushed to disk and renamed over the path (then the
// folder is flushed). A new file gets `newFileMode` less the umask, a
// replaced one keeps its mode. False, with the old file untouched and the
// temporary file removed, on any failure. Its temporary files: AtomicFiles.h.
bool WriteFileAtomically(const std::wstring& path, const void* data, size_t size, unsigned newFileMode = 0644);

// An open file behind a file handle. Other layers may wrap their descriptors
// (pipes, devices) in one so that ReadFile and WriteFile work on them.
class FileObject : public KernelObject {
public:
    FileObject(int fd, bool canRead, bool canWrite, bool canWriteAttributes, std::string nativePath,
               bool deleteOnClose);
    ~FileObject() override;
    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    int Fd() const { return fd_; }
    bool CanRead() const { return canRead_; }
    bool CanWrite() const { return canWrite_; }
    bool CanWriteAttributes() const { return canWriteAttributes_; }
    const std::string& NativePath() const { return path_; }
    // A pipe, socket or character device: a read returns what is there.
    bool IsStream() const { return stream_; }

private:
    int fd_;
    bool canRead_, canWrite_, canWriteAttributes_, stream_;
    std::string path_;
    bool deleteOnClose_;
};

// The file behind a handle, or null with ERROR_INVALID_HANDLE set.
std::shared_ptr<FileObject> FileFromHandle(HANDLE file);

} // namespace vek
