/*
 * Maps files into memory in two ways: as a MappedFile that owns one mapping, and through the
 * Windows calls, where CreateFileMappingW checks the file and makes a handle, MapViewOfFile maps a
 * part of it and UnmapViewOfFile finds the view again by its address. Both register what they map
 * in one fixed table of ranges, which the SIGBUS handler searches when a file has shrunk. A range
 * has to leave that table before it is unmapped, since the system may reuse the address for
 * something else at once.
 */
#include "platform/core/MemoryMapped.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vek {
namespace {

// Both members are const, so threads may read them without a lock. The size is settled at creation
// and does not follow later changes of the file.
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

// A file that shrinks while it is mapped raises SIGBUS on the pages past its
// new end (Windows refuses to shrink a mapped file, so callers never expect
// it). Reads there see zeros instead: the handler lays an empty page over the
// faulting one when it lies in a mapping made here, and hands every other
// SIGBUS to the handler that was there before.
constexpr size_t kGuardSlots = 1024;
constexpr uintptr_t kClaimedSlot = 1; // claimed, range not yet published

// A begin of 0 marks a free slot and kClaimedSlot one that is being changed; otherwise it is the
// start of a live range. Atomics stand in for a mutex because the signal handler may interrupt a
// thread that holds one.
struct GuardSlot {
    std::atomic<uintptr_t> begin{0};
    std::atomic<size_t> length{0};
};

GuardSlot g_mappedRanges[kGuardSlots];
struct sigaction g_previousBusAction;
size_t g_guardPageSize = 4096;

void OnMappedBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (GuardSlot& slot : g_mappedRanges) {
        const uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        if (begin <= kClaimedSlot || address < begin) continue;
        if (address - begin >= slot.length.load(std::memory_order_acquire)) continue;
        void* page = reinterpret_cast<void*>(address & ~(g_guardPageSize - 1));
        // Writable, because in a FILE_MAP_COPY view the faulting access may be a write.
        if (mmap(page, g_guardPageSize, PROT_READ | PROT_WRITE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) !=
            MAP_FAILED)
            return; // the read is retried and sees zeros
        break;
    }
    // The two handler fields may share storage, so the flag decides which one is valid.
    if ((g_previousBusAction.sa_flags & SA_SIGINFO) && g_previousBusAction.sa_sigaction) {
        g_previousBusAction.sa_sigaction(signal, info, context);
        return;
    }
    // SIG_DFL and SIG_IGN are markers, not functions to call; both end in the default action
    // below.
    if (g_previousBusAction.sa_handler != SIG_DFL && g_previousBusAction.sa_handler != SIG_IGN &&
        g_previousBusAction.sa_handler) {
        g_previousBusAction.sa_handler(signal);
        return;
    }
    // Not a mapping of ours: the retried access ends the process as before.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &fallback, nullptr);
}

void InstallBusGuard() {
    static std::once_flag once;
    std::call_once(once, [] {
        const long page = sysconf(_SC_PAGESIZE);
        if (page > 0) g_guardPageSize = static_cast<size_t>(page);
        struct sigaction action {};
        action.sa_sigaction = &OnMappedBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &g_previousBusAction);
    });
}

// Registers a mapped range with the guard; without a free slot the range
// simply goes unguarded.
void GuardMappedRange(const void* data, size_t length) {
    InstallBusGuard();
    for (GuardSlot& slot : g_mappedRanges) {
        // Set afresh for each slot, because a failed exchange overwrites it with the slot's value.
        uintptr_t expected = 0;
        if (!slot.begin.compare_exchange_strong(expected, kClaimedSlot, std::memory_order_acq_rel)) continue;
        // The length goes in before begin is published, so a handler that sees the new begin also
        // sees its length.
        slot.length.store(length, std::memory_order_release);
        slot.begin.store(reinterpret_cast<uintptr_t>(data), std::memory_order_release);
        return;
    }
}

void UnguardMappedRange(const void* data) {
    const auto begin = reinterpret_cast<uintptr_t>(data);
    for (GuardSlot& slot : g_mappedRanges) {
        if (slot.begin.load(std::memory_order_acquire) != begin) continue;
        // Claimed first, so that the handler stops matching the range and no other thread takes
        // the slot until the length is cleared.
        slot.begin.store(kClaimedSlot, std::memory_order_release);
        slot.length.store(0, std::memory_order_release);
        slot.begin.store(0, std::memory_order_release);
        return;
    }
}

} // namespace

// The guard table knows the range by address, so a move needs no change there. Emptying the source
// keeps it from unmapping the range later.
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
    // The old mapping is closed first, so a failed Open leaves the object empty.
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
    // mmap refuses a length of 0, so an empty file gets its own error here.
    if (st.st_size == 0) {
        close(fd);
        SetLastError(ERROR_FILE_INVALID);
        return false;
    }
    void* data = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    // Kept before close can overwrite it. The mapping does not need the descriptor any longer.
    int error = errno;
    close(fd);
    if (data == MAP_FAILED) {
        SetLastError(error == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : Win32ErrorFromErrno(error));
        return false;
    }
    data_ = data;
    size_ = static_cast<uint64_t>(st.st_size);
    GuardMappedRange(data_, static_cast<size_t>(size_));
    return true;
}

void MappedFile::Close() {
    if (data_) {
        UnguardMappedRange(data_);
        munmap(data_, static_cast<size_t>(size_));
    }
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
    // Joins the halves: high 1 and low 0 ask for 4 GB. A result of 0 means the whole file.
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
    // Written as a subtraction so that a large request cannot overflow. With 34464 bytes left past
    // the offset, asking for 40000 fails, and asking for 0 maps all 34464.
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
    // Still under the lock, so UnmapViewOfFile cannot find the view before its range is guarded.
    vek::GuardMappedRange(view, length);
    return view;
}

BOOL UnmapViewOfFile(LPCVOID baseAddress) {
    // Outlives the lock, so the last reference to the mapping and its file may go after the mutex
    // is free and the memory is unmapped.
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
        // Removed before munmap: afterwards a new view could get the same address, and its entry
        // would be the one erased.
        table.views.erase(it);
    }
    vek::UnguardMappedRange(baseAddress);
    munmap(const_cast<void*>(baseAddress), view.length);
    return TRUE;
}
