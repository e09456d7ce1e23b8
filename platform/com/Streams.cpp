/*
 * Provides IStream over movable global memory and over POSIX files. Both kinds share reference
 * counting and CopyTo through a base class, while each keeps its own position and does its reads
 * and writes under a lock. Memory streams and their clones share one block, so they see each
 * other's data but move independently; file streams own a descriptor and cannot be cloned. The
 * public functions check their arguments, pick the block or open the file, and return a stream
 * holding one reference.
 */
#include "platform/com/Streams.h"

#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/core/Memory.h"
#include "platform/text/TextConv.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Memory streams are limited to 32-bit sizes, as on Windows.
constexpr ULONGLONG kMaxMemoryStream = 0xFFFFFFFFull;

// The IUnknown part and CopyTo shared by both stream kinds.
class StreamBase : public IStream {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
            *ppv = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_ref); }
    STDMETHODIMP_(ULONG) Release() override {
        LONG ref = --m_ref;
        // The delete goes through the virtual destructor, so the derived class gives up its block
        // or descriptor here. The count starts at zero, which is why each creator calls AddRef.
        if (ref == 0) delete this;
        return static_cast<ULONG>(ref);
    }

    // Copies in chunks of at most 64 KiB: 150000 bytes go as 65536, 65536 and 18928. No lock is
    // held across the loop, since Read and Write each take their own; that lets a stream copy to
    // its own clone without deadlock. Reaching the end of the source early is a success, with the
    // smaller count in pcbRead.
    STDMETHODIMP CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                        ULARGE_INTEGER* pcbWritten) override {
        if (!pstm) return STG_E_INVALIDPOINTER;
        ULONGLONG read = 0, written = 0;
        HRESULT hr = S_OK;
        try {
            // The smaller of the request and 64 KiB, so a huge cb, used to mean "to the end", does
            // not cause a huge allocation. With cb zero the buffer is empty and the loop does not
            // run.
            std::vector<BYTE> buffer(std::min<ULONGLONG>(cb.QuadPart, 64 * 1024));
            while (read < cb.QuadPart) {
                const ULONG chunk =
                    static_cast<ULONG>(std::min<ULONGLONG>(cb.QuadPart - read, buffer.size()));
                ULONG got = 0;
                hr = Read(buffer.data(), chunk, &got);
                if (FAILED(hr)) break;
                // File streams return S_FALSE for a short read. It is reset so that the end of the
                // data is not passed on as the result of CopyTo.
                hr = S_OK;
                if (got == 0) break;
                read += got;
                ULONG put = 0;
                hr = pstm->Write(buffer.data(), got, &put);
                written += put;
                if (FAILED(hr)) break;
                if (got < chunk) break;
            }
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
        // Set after failures too, so the caller can tell how far both streams have moved. After a
        // failed write, the bytes read can exceed the bytes written.
        if (pcbRead) pcbRead->QuadPart = read;
        if (pcbWritten) pcbWritten->QuadPart = written;
        return hr;
    }

    virtual ~StreamBase() = default;

private:
    std::atomic<LONG> m_ref{0};
};

// Works out a seek target without changing the stream; on failure result is not assigned and the
// caller keeps its position. From position 10 a relative move of -4 gives 6. With size 100, a move
// of 5 from the end gives 105, since seeking past the end is allowed.
HRESULT NewPosition(ULONGLONG current, ULONGLONG size, LARGE_INTEGER move, DWORD origin, ULONGLONG& result) {
    LONGLONG base;
    switch (origin) {
    case STREAM_SEEK_SET:
        base = 0;
        break;
    case STREAM_SEEK_CUR:
        base = static_cast<LONGLONG>(current);
        break;
    case STREAM_SEEK_END:
        base = static_cast<LONGLONG>(size);
        break;
    default:
        return STG_E_INVALIDFUNCTION;
    }
    LONGLONG target;
    // Refuses a sum outside the signed 64-bit range as well as a target before the start.
    // Positions therefore stay at or below INT64_MAX.
    if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0) return STG_E_INVALIDFUNCTION;
    result = static_cast<ULONGLONG>(target);
    return S_OK;
}

// Common start of both Stat methods. Zeroing the structure leaves pwcsName null, so a caller that
// frees the name unconditionally has nothing to trip over when none is returned.
HRESULT CheckStatFlag(STATSTG* pstatstg, DWORD flag) {
    if (!pstatstg) return STG_E_INVALIDPOINTER;
    if (flag > STATFLAG_NOOPEN) return STG_E_INVALIDFLAG;
    std::memset(static_cast<void*>(pstatstg), 0, sizeof(*pstatstg));
    pstatstg->type = STGTY_STREAM;
    return S_OK;
}

// ---------------------------------------------------------------- memory

// The memory block shared by a stream and its clones.
struct SharedBlock {
    std::mutex lock;
    HGLOBAL handle = nullptr;
    bool deleteOnRelease = false;
    bool exposeHandle = true; // false: GetHGlobalFromStream refuses the stream

    ~SharedBlock() {
        // Runs when the last stream sharing the block lets go, so a clone keeps the memory alive
        // after the first stream has been released. Without deleteOnRelease the handle remains the
        // caller's to free.
        if (deleteOnRelease && handle) GlobalFree(handle);
    }

    // The length comes from the allocation and is not stored separately, so a resize made through
    // one stream is at once the size seen by its clones.
    ULONGLONG Size() const { return GlobalSize(handle); }

    // Called with the lock held.
    HRESULT Resize(ULONGLONG size) {
        if (size > kMaxMemoryStream) return STG_E_MEDIUMFULL;
        if (size == Size()) return S_OK;
        // Growth is zero-filled, so a gap left by seeking past the end reads as zeros. On failure
        // the old handle stays valid and is kept.
        HGLOBAL resized = GlobalReAlloc(handle, static_cast<SIZE_T>(size), GMEM_MOVEABLE | GMEM_ZEROINIT);
        if (!resized) return STG_E_MEDIUMFULL;
        // Reallocation may return a different handle. Storing it in the shared block keeps the
        // clones from using the old one.
        handle = resized;
        return S_OK;
    }
};

class MemoryStream final : public StreamBase {
public:
    MemoryStream(std::shared_ptr<SharedBlock> block, ULONGLONG position)
        : m_block(std::move(block)), m_position(position) {}

    SharedBlock& Block() { return *m_block; }

    // A position at or beyond the end reads zero bytes. A short read still returns S_OK here,
    // unlike FileStream, so callers must look at the count.
    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (!pv) return STG_E_INVALIDPOINTER;
        std::lock_guard guard(m_block->lock);
        const ULONGLONG size = m_block->Size();
        const ULONG n =
            m_position >= size ? 0 : static_cast<ULONG>(std::min<ULONGLONG>(cb, size - m_position));
        if (n) {
            auto* data = static_cast<BYTE*>(GlobalLock(m_block->handle));
            if (!data) return E_UNEXPECTED;
            std::memcpy(pv, data + m_position, n);
            GlobalUnlock(m_block->handle);
            m_position += n;
        }
        if (pcbRead) *pcbRead = n;
        return S_OK;
    }

    // Writes everything or nothing: if the block cannot grow, the position stays and the count is
    // zero. In a 4-byte block at position 10, writing 3 bytes grows it to 13, with bytes 4 to 9
    // zero. A zero-length write does not grow the block, even from beyond the end.
    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten) *pcbWritten = 0;
        if (!pv) return STG_E_INVALIDPOINTER;
        if (cb == 0) return S_OK;
        std::lock_guard guard(m_block->lock);
        // Cannot wrap, because positions stay within the signed 64-bit range and cb has 32 bits.
        const ULONGLONG end = m_position + cb;
        if (end > m_block->Size()) {
            HRESULT hr = m_block->Resize(end);
            if (FAILED(hr)) return hr;
        }
        auto* data = static_cast<BYTE*>(GlobalLock(m_block->handle));
        if (!data) return E_UNEXPECTED;
        std::memcpy(data + m_position, pv, cb);
        GlobalUnlock(m_block->handle);
        m_position = end;
        if (pcbWritten) *pcbWritten = cb;
        return S_OK;
    }

    STDMETHODIMP Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
        std::lock_guard guard(m_block->lock);
        ULONGLONG position;
        HRESULT hr = NewPosition(m_position, m_block->Size(), dlibMove, dwOrigin, position);
        if (FAILED(hr)) return hr;
        m_position = position;
        if (plibNewPosition) plibNewPosition->QuadPart = position;
        return S_OK;
    }

    // The position is left alone, so after shrinking it may lie beyond the end; reads then return
    // nothing and a write grows the block again.
    STDMETHODIMP SetSize(ULARGE_INTEGER libNewSize) override {
        if (libNewSize.QuadPart > kMaxMemoryStream) return STG_E_INVALIDFUNCTION;
        std::lock_guard guard(m_block->lock);
        return m_block->Resize(libNewSize.QuadPart);
    }

    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Revert() override { return S_OK; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }

    STDMETHODIMP Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
        HRESULT hr = CheckStatFlag(pstatstg, grfStatFlag);
        if (FAILED(hr)) return hr;
        std::lock_guard guard(m_block->lock);
        pstatstg->cbSize.QuadPart = m_block->Size();
        pstatstg->grfMode = STGM_READWRITE;
        return S_OK;
    }

    // The clone begins at the current position and shares the memory, but later seeks affect one
    // stream only. The lock is needed because another thread may be moving m_position.
    STDMETHODIMP Clone(IStream** ppstm) override {
        if (!ppstm) return STG_E_INVALIDPOINTER;
        *ppstm = nullptr;
        ULONGLONG position;
        {
            std::lock_guard guard(m_block->lock);
            position = m_position;
        }
        auto* clone = new (std::nothrow) MemoryStream(m_block, position);
        if (!clone) return E_OUTOFMEMORY;
        clone->AddRef();
        *ppstm = clone;
        return S_OK;
    }

private:
    std::shared_ptr<SharedBlock> m_block;
    ULONGLONG m_position; // guarded by the block's lock
};

HRESULT MakeMemoryStream(HGLOBAL handle, bool deleteOnRelease, bool exposeHandle, IStream** ppstm) {
    try {
        auto block = std::make_shared<SharedBlock>();
        block->handle = handle;
        block->deleteOnRelease = deleteOnRelease;
        block->exposeHandle = exposeHandle;
        auto* stream = new MemoryStream(std::move(block), 0);
        stream->AddRef();
        *ppstm = stream;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// ------------------------------------------------------------------ files

FILETIME ToFileTime(const struct timespec& t) {
    constexpr ULONGLONG kEpochDifference = 11644473600ull; // 1601-01-01 to 1970-01-01, seconds
    const ULONGLONG ticks = (static_cast<ULONGLONG>(t.tv_sec) + kEpochDifference) * 10000000ull +
                            static_cast<ULONGLONG>(t.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Translates an open failure. The error number comes in as an argument because the stat call below
// may overwrite errno.
HRESULT ErrnoResult(int error, const std::string& path) {
    switch (error) {
    case ENOENT: {
        // A missing folder on the way is a missing path, as on Windows.
        const size_t slash = path.find_last_of('/');
        // For "/data/x/file.txt" the folder checked is "/data/x". A name without a slash, or
        // directly under the root, has no folder worth checking, so the file itself is reported
        // missing.
        if (slash != std::string::npos && slash != 0) {
            struct stat st;
            const std::string parent = path.substr(0, slash);
            if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        }
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    // Some component on the way exists but is not a folder, so the path is at fault and not the
    // file.
    case ENOTDIR:
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EEXIST:
        return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    case EMFILE:
    case ENFILE:
        return HRESULT_FROM_WIN32(ERROR_TOO_MANY_OPEN_FILES);
    case ENAMETOOLONG:
        return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    case ENOSPC:
        return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    case ENOMEM:
        return E_OUTOFMEMORY;
    default:
        return E_FAIL;
    }
}

// Owns the descriptor and closes it on destruction. Reads and writes pass m_position explicitly,
// so the descriptor's own offset is not used, and m_lock keeps each transfer and its position
// update together.
class FileStream final : public StreamBase {
public:
    FileStream(int fd, std::wstring path, DWORD mode) : m_fd(fd), m_path(std::move(path)), m_mode(mode) {}
    ~FileStream() override { ::close(m_fd); }

    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead) *pcbRead = 0;
        if (!pv) return STG_E_INVALIDPOINTER;
        // The access mode is a two-bit number in which STGM_READ is zero, so it must be masked and
        // compared and cannot be tested as a flag.
        if ((m_mode & 3) == STGM_WRITE) return STG_E_ACCESSDENIED;
        std::lock_guard guard(m_lock);
        ULONG total = 0;
        // pread may deliver less than asked or be interrupted by a signal, so the loop goes on
        // until the request is filled or the file ends.
        while (total < cb) {
            ssize_t n =
                ::pread(m_fd, static_cast<BYTE*>(pv) + total, cb - total, static_cast<off_t>(m_position));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return STG_E_READFAULT;
            if (n == 0) break;
            total += static_cast<ULONG>(n);
            m_position += static_cast<ULONGLONG>(n);
        }
        if (pcbRead) *pcbRead = total;
        // S_FALSE marks the end of the file and still passes SUCCEEDED. A request for zero bytes
        // returns S_OK.
        return total < cb ? S_FALSE : S_OK;
    }

    // Unlike the memory stream, this can stop partway: the count and the position then cover the
    // bytes that did reach the file, alongside the error code.
    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten) *pcbWritten = 0;
        if (!pv) return STG_E_INVALIDPOINTER;
        if ((m_mode & 3) == STGM_READ) return STG_E_ACCESSDENIED;
        std::lock_guard guard(m_lock);
        ULONG total = 0;
        HRESULT hr = S_OK;
        while (total < cb) {
            ssize_t n = ::pwrite(m_fd, static_cast<const BYTE*>(pv) + total, cb - total,
                                 static_cast<off_t>(m_position));
            if (n < 0 && errno == EINTR) continue;
            // A result of zero is treated as a fault too; retrying without progress could loop
            // forever.
            if (n <= 0) {
                hr = (n < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) ? STG_E_MEDIUMFULL
                                                                                       : STG_E_WRITEFAULT;
                break;
            }
            total += static_cast<ULONG>(n);
            m_position += static_cast<ULONGLONG>(n);
        }
        if (pcbWritten) *pcbWritten = total;
        return hr;
    }

    STDMETHODIMP Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
        std::lock_guard guard(m_lock);
        ULONGLONG size = 0;
        // The file's size matters for this origin alone and is asked for afresh, since other
        // handles may have changed the file.
        if (dwOrigin == STREAM_SEEK_END) {
            struct stat st;
            if (::fstat(m_fd, &st) != 0) return STG_E_INVALIDFUNCTION;
            size = static_cast<ULONGLONG>(st.st_size);
        }
        ULONGLONG position;
        HRESULT hr = NewPosition(m_position, size, dlibMove, dwOrigin, position);
        if (FAILED(hr)) return hr;
        m_position = position;
        if (plibNewPosition) plibNewPosition->QuadPart = position;
        return S_OK;
    }

    STDMETHODIMP SetSize(ULARGE_INTEGER libNewSize) override {
        if ((m_mode & 3) == STGM_READ) return STG_E_ACCESSDENIED;
        // off_t is signed, so a larger value would turn negative in the cast below. The position
        // is not adjusted to the new size.
        if (libNewSize.QuadPart > static_cast<ULONGLONG>(INT64_MAX)) return STG_E_INVALIDFUNCTION;
        std::lock_guard guard(m_lock);
        while (::ftruncate(m_fd, static_cast<off_t>(libNewSize.QuadPart)) != 0) {
            if (errno == EINTR) continue;
            return (errno == ENOSPC || errno == EFBIG) ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
        }
        return S_OK;
    }

    // Writes go straight to the file; there is nothing to commit or revert.
    STDMETHODIMP Commit(DWORD) override { return S_OK; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }

    STDMETHODIMP Stat(STATSTG* pstatstg, DWORD grfStatFlag) override {
        HRESULT hr = CheckStatFlag(pstatstg, grfStatFlag);
        if (FAILED(hr)) return hr;
        struct stat st;
        if (::fstat(m_fd, &st) != 0) return STG_E_ACCESSDENIED;
        pstatstg->cbSize.QuadPart = static_cast<ULONGLONG>(st.st_size);
        pstatstg->mtime = ToFileTime(st.st_mtim);
        pstatstg->atime = ToFileTime(st.st_atim);
        pstatstg->ctime = ToFileTime(st.st_ctim);
        pstatstg->grfMode = m_mode;
        // The name is allocated with the task allocator, terminator included, and the caller frees
        // it with CoTaskMemFree. STATFLAG_NONAME avoids that allocation.
        if (grfStatFlag != STATFLAG_NONAME) {
            const size_t bytes = (m_path.size() + 1) * sizeof(OLECHAR);
            auto* name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
            if (!name) return E_OUTOFMEMORY;
            std::memcpy(name, m_path.c_str(), bytes);
            pstatstg->pwcsName = name;
        }
        return S_OK;
    }

    STDMETHODIMP Clone(IStream** ppstm) override {
        if (ppstm) *ppstm = nullptr;
        return E_NOTIMPL;
    }

private:
    std::mutex m_lock;
    const int m_fd;
    const std::wstring m_path;
    const DWORD m_mode;
    ULONGLONG m_position = 0; // guarded by m_lock
};

} // namespace

// -------------------------------------------------------------------- memory

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm) {
    if (!ppstm) return E_INVALIDARG;
    *ppstm = nullptr;
    HGLOBAL handle = hGlobal;
    if (!handle) {
        // Without a caller's handle the stream starts on an empty movable block, which grows with
        // the first write.
        handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_NODISCARD | GMEM_SHARE, 0);
        if (!handle) return E_OUTOFMEMORY;
    } else if (GlobalFlags(handle) == GMEM_INVALID_HANDLE) {
        return E_INVALIDARG;
    }
    HRESULT hr = MakeMemoryStream(handle, fDeleteOnRelease != FALSE, true, ppstm);
    if (FAILED(hr) && !hGlobal) GlobalFree(handle);
    return hr;
}

// Works for memory streams from CreateStreamOnHGlobal and their clones; other streams give
// E_INVALIDARG. The handle still belongs to the stream's block, and a later write that grows the
// block may replace it, so fetch it again after writing.
HRESULT GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal) {
    if (!pstm || !phglobal) return E_INVALIDARG;
    *phglobal = nullptr;
    // An IStream pointer may come from any implementation, so the runtime type is checked before
    // the block is touched.
    auto* stream = dynamic_cast<MemoryStream*>(pstm);
    if (!stream || !stream->Block().exposeHandle) return E_INVALIDARG;
    std::lock_guard guard(stream->Block().lock);
    *phglobal = stream->Block().handle;
    return S_OK;
}

// Copies the initial bytes, so the caller's buffer may go away afterwards. The block is freed with
// the last stream that shares it, and its handle is not given out by GetHGlobalFromStream.
IStream* SHCreateMemStream(const BYTE* pInit, UINT cbInit) {
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, cbInit);
    if (!handle) return nullptr;
    if (pInit && cbInit) {
        void* data = GlobalLock(handle);
        std::memcpy(data, pInit, cbInit);
        GlobalUnlock(handle);
    }
    IStream* stream = nullptr;
    if (FAILED(MakeMemoryStream(handle, true, false, &stream))) {
        GlobalFree(handle);
        return nullptr;
    }
    return stream;
}

// --------------------------------------------------------------------- files

HRESULT SHCreateStreamOnFileEx(LPCWSTR pszFile, DWORD grfMode, DWORD /*dwAttributes*/, BOOL fCreate,
                               IStream* pstmTemplate, IStream** ppstm) {
    if (!ppstm) return E_INVALIDARG;
    *ppstm = nullptr;
    if (!pszFile || pstmTemplate) return E_INVALIDARG;
    // Writes reach the file directly, so modes that promise rollback, conversion or deletion on
    // release are refused instead of being ignored.
    if (grfMode & (STGM_TRANSACTED | STGM_CONVERT | STGM_DELETEONRELEASE)) return E_INVALIDARG;

    // Keeps the descriptor from being inherited by programs this process starts.
    int flags = O_CLOEXEC;
    switch (grfMode & 3) {
    case STGM_READ:
        flags |= O_RDONLY;
        break;
    case STGM_WRITE:
        flags |= O_WRONLY;
        break;
    case STGM_READWRITE:
        flags |= O_RDWR;
        break;
    // The two bits can also hold 3, which names no access mode.
    default:
        return E_INVALIDARG;
    }
    // STGM_CREATE empties an existing file or makes a new one. fCreate without it insists on a new
    // file, and an existing one gives ERROR_FILE_EXISTS. With neither, the file must already
    // exist.
    if (grfMode & STGM_CREATE)
        flags |= O_CREAT | O_TRUNC;
    else if (fCreate)
        flags |= O_CREAT | O_EXCL;

    try {
        const std::wstring path(pszFile);
        if (path.empty()) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        const std::string native = vek::text::WideToUtf8(path);
        int fd;
        do {
            fd = ::open(native.c_str(), flags, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return ErrnoResult(errno, native);
        struct stat st;
        // POSIX lets a folder be opened for reading, so it has to be rejected here. Opening one
        // for writing fails earlier with EISDIR, which ErrnoResult maps to the same access error.
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            ::close(fd);
            return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        }
        auto* stream = new (std::nothrow) FileStream(fd, path, grfMode);
        if (!stream) {
            ::close(fd);
            return E_OUTOFMEMORY;
        }
        stream->AddRef();
        *ppstm = stream;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Passes FALSE for fCreate, so a missing file is an error unless grfMode contains STGM_CREATE.
HRESULT SHCreateStreamOnFileW(LPCWSTR pszFile, DWORD grfMode, IStream** ppstm) {
    return SHCreateStreamOnFileEx(pszFile, grfMode, FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, ppstm);
}
