/*
 * Turns member names into paths below a destination folder and takes in the extracted bytes,
 * either into memory or into a file. A reader has to test a name with IsSafeMemberName before
 * joining it, because JoinMemberPath checks nothing. A FileSink is used in the order Open, Write
 * as often as needed, then Commit; without Commit the target is left as it was. Its descriptor and
 * temporary name are set together by Open and cleared by Commit or Abandon.
 */
#include "common/Archive.h"

#include "platform/core/Files.h"
#include "platform/text/Case.h"
#include "platform/text/Compare.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace Yul {

std::wstring NormalizeEntryName(std::wstring name) {
    for (auto& c : name)
        if (c == L'\\') c = L'/';
    return name;
}

bool EntryNamesEqual(const std::wstring& a, const std::wstring& b) {
    // Swapping separators keeps the length, so names of different length are turned down before
    // any copy is made.
    return a.size() == b.size() &&
           vek::text::CompareNoCase(NormalizeEntryName(a), NormalizeEntryName(b)) == 0;
}

bool ExtensionListed(const std::wstring& name, const std::wstring& extensions) {
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos) return false;
    const std::wstring extension = vek::text::ToLower(std::wstring_view(name).substr(dot));
    return vek::text::ToLower(extensions).find(extension) != std::wstring::npos;
}

bool IsSafeMemberName(const std::wstring& name) {
    if (name.empty() || name[0] == L'/' || name[0] == L'\\') return false;
    // A NUL would cut the path short once it is passed on as a C string, so the name checked would
    // not be the name used.
    if (name.find(L'\0') != std::wstring::npos) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of(L"/\\", start);
        if (end == std::wstring::npos) end = name.size();
        // Compares whole components: "a\..\b" is refused, while "a..b" passes.
        if (std::wstring_view(name).substr(start, end - start) == L"..") return false;
        start = end + 1;
    }
    return true;
}

std::wstring JoinMemberPath(const std::wstring& folder, const std::wstring& name) {
    std::wstring path = folder;
    if (!path.empty() && path.back() != L'/' && path.back() != L'\\') path += L'/';
    return path + NormalizeEntryName(name);
}

bool CreateFolderTree(const std::wstring& folder) {
    if (folder.empty()) return true;
    std::wstring path = folder;
    if (path[0] != L'/') {
        // SHCreateDirectoryExW wants a full path, so a relative one is completed from the current
        // folder.
        std::error_code error;
        const auto absolute = std::filesystem::absolute(vek::PathToNative(path), error);
        if (error) return false;
        path = vek::PathFromNative(absolute.string());
    }
    while (path.size() > 1 && path.back() == L'/')
        path.pop_back();
    const int result = SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    return result == ERROR_SUCCESS || result == ERROR_FILE_EXISTS || result == ERROR_ALREADY_EXISTS;
}

bool CreateParentFolders(const std::wstring& path) {
    const size_t slash = path.rfind(L'/');
    // With no slash the parent is the current folder, and with only a leading one it is the root;
    // neither needs creating.
    if (slash == std::wstring::npos || slash == 0) return true;
    return CreateFolderTree(path.substr(0, slash));
}

bool MemorySink::Write(const void* data, size_t count) {
    if (!buffer_) {
        written_ += count;
        return true;
    }
    // Subtracting cannot wrap, since written_ never passes capacity_ while there is a buffer. With
    // capacity 10 and 8 written, 3 more are refused and nothing is stored.
    if (count > capacity_ - written_) return false;
    std::memcpy(buffer_ + written_, data, count);
    written_ += count;
    return true;
}

FileSink::~FileSink() {
    Abandon();
}

bool FileSink::Open(const std::wstring& path) {
    Abandon();
    target_ = vek::PathToNative(path);
    if (target_.empty() || target_.back() == '/') return false;
    const size_t slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : target_.substr(0, slash + 1);
    // Shared by all sinks; with the process id and the time it keeps temporary names apart between
    // threads and processes.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[64];
        const auto now =
            static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
        std::snprintf(suffix, sizeof(suffix), ".vekpart-%d-%u-%llx", static_cast<int>(getpid()), counter++,
                      now);
        std::string candidate = (slash == std::string::npos ? std::string() : folder) + suffix;
        // O_EXCL refuses a name that already exists, links included. The file lies in the target's
        // folder, so the later rename stays on one file system.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temporary_ = std::move(candidate);
            return true;
        }
        // Only a taken name is worth another try; other errors would repeat.
        if (errno != EEXIST) return false;
    }
    return false;
}

bool FileSink::Write(const void* data, size_t count) {
    if (fd_ < 0) return false;
    auto* p = static_cast<const char*>(data);
    while (count > 0) {
        // write may take only part of the data, so the loop goes on from where it stopped.
        const ssize_t n = ::write(fd_, p, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        p += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool FileSink::Commit() {
    if (fd_ < 0) return false;
    const int closed = ::close(fd_);
    fd_ = -1;
    // close can report a write error that came late, so its result decides whether the rename is
    // tried.
    if (closed != 0 || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    temporary_.clear();
    return true;
}

// May be called repeatedly; after Commit both fields are clear and it does nothing.
void FileSink::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

} // namespace Yul
