#include "platform/core/MemoryMapped.h"

#include <cerrno>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vek {
namespace {

class MappingObject : public KernelObject {
public:
    MappingObject(std::shared_ptr<FileObject> file, uint64_t size) : file(std::move(file)), size(size) {}
    const std::shared_ptr<FileObject> file;
    const uint64_t size;
};

struct View {
    size_t length;
    std::shared_ptr<MappingObject> mapping; // keeps the mapping and its file alive
};

struct ViewTable {
    std::mutex lock;
    std::map<uintptr_t, View> views;
};

ViewTable& Views() {
    static auto* table = new ViewTable;
    return *table;
}

} // namespace

MappedFile::MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        Close();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

bool MappedFile::Open(const std::wstring& path) {
    Close();
    const std::string native = PathToNative(path);
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(Win32ErrorForPath(errno, native));
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        SetLastError(S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : Win32ErrorFromErrno(errno));
        close(fd);
        return false;
    }
    if (st.st_size == 0) {
        close(fd);
        SetLastError(ERROR_FILE_INVALID);
        return false;
    }
    void* data = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    int error = errno;
    close(fd);
    if (data == MAP_FAILED) {
        SetLastError(error == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : Win32ErrorFromErrno(error));
        return false;
    }
    data_ = data;
    size_ = static_cast<uint64_t>(st.st_size);
    return true;
}

void MappedFile::Close() {
    if (data_) munmap(data_, static_cast<size_t>(size_));
    data_ = nullptr;
    size_ = 0;
}

} // namespace vek

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name) {
    const DWORD pageProtection = protect & 0xFFu;
    if (file == INVALID_HANDLE_VALUE || name || pageProtection != PAGE_READONLY || (protect & SEC_IMAGE)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto object = vek::FileFromHandle(file);
    if (!object) return nullptr;
    if (!object->CanRead()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    struct stat st;
    if (fstat(object->Fd(), &st) != 0) {
        SetLastError(vek::Win32ErrorFromErrno(errno));
        return nullptr;
    }
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    const uint64_t wanted = (static_cast<uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
    if (wanted == 0 && fileSize == 0) {
        SetLastError(ERROR_FILE_INVALID);
        return nullptr;
    }
    if (wanted > fileSize) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return vek::InsertHandle(std::make_shared<vek::MappingObject>(object, wanted ? wanted : fileSize));
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
    auto object = vek::ReferenceHandleAs<vek::MappingObject>(mapping);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const bool copy = desiredAccess == FILE_MAP_COPY;
    if (!copy && (desiredAccess & ~(FILE_MAP_READ)) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    if (offset % vek::kAllocationGranularity != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    if (offset >= object->size || (bytes != 0 && bytes > object->size - offset)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const size_t length = bytes ? bytes : static_cast<size_t>(object->size - offset);
    void* view = mmap(nullptr, length, copy ? PROT_READ | PROT_WRITE : PROT_READ,
                      copy ? MAP_PRIVATE : MAP_SHARED, object->file->Fd(), static_cast<off_t>(offset));
    if (view == MAP_FAILED) {
        SetLastError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : vek::Win32ErrorFromErrno(errno));
        return nullptr;
    }
    vek::ViewTable& table = vek::Views();
    std::lock_guard<std::mutex> guard(table.lock);
    table.views[reinterpret_cast<uintptr_t>(view)] = vek::View{length, std::move(object)};
    return view;
}

BOOL UnmapViewOfFile(LPCVOID baseAddress) {
    vek::View view;
    {
        vek::ViewTable& table = vek::Views();
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.views.find(reinterpret_cast<uintptr_t>(baseAddress));
        if (it == table.views.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        view = std::move(it->second);
        table.views.erase(it);
    }
    munmap(const_cast<void*>(baseAddress), view.length);
    return TRUE;
}
