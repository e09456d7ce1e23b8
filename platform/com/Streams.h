#pragma once
// IStream and its implementations over global memory and over files.
//
// Memory streams (CreateStreamOnHGlobal, SHCreateMemStream) answer a short
// Read with S_OK; file streams (SHCreateStreamOnFile*) answer it with S_FALSE,
// as on Windows. Seeking past the end is allowed in both; a Write there fills
// the gap (with zeros). File streams cannot be cloned (E_NOTIMPL). Windows
// share modes (STGM_SHARE_*) are accepted and not enforced.

#include "platform/core/WinError.h"
#include "platform/com/Unknown.h"

#define STGM_DIRECT 0x00000000u
#define STGM_TRANSACTED 0x00010000u
#define STGM_SIMPLE 0x08000000u
#define STGM_READ 0x00000000u
#define STGM_WRITE 0x00000001u
#define STGM_READWRITE 0x00000002u
#define STGM_SHARE_DENY_NONE 0x00000040u
#define STGM_SHARE_DENY_READ 0x00000030u
#define STGM_SHARE_DENY_WRITE 0x00000020u
#define STGM_SHARE_EXCLUSIVE 0x00000010u
#define STGM_PRIORITY 0x00040000u
#define STGM_DELETEONRELEASE 0x04000000u
#define STGM_NOSCRATCH 0x00100000u
#define STGM_CREATE 0x00001000u
#define STGM_CONVERT 0x00020000u
#define STGM_FAILIFTHERE 0x00000000u
#define STGM_NOSNAPSHOT 0x00200000u
#define STGM_DIRECT_SWMR 0x00400000u

#define STREAM_SEEK_SET 0u
#define STREAM_SEEK_CUR 1u
#define STREAM_SEEK_END 2u

#define STGTY_STORAGE 1u
#define STGTY_STREAM 2u
#define STGTY_LOCKBYTES 3u
#define STGTY_PROPERTY 4u

#define STATFLAG_DEFAULT 0u
#define STATFLAG_NONAME 1u
#define STATFLAG_NOOPEN 2u

#define STGC_DEFAULT 0u
// <fcntl.h> has a LOCK_WRITE of its own (a mandatory-lock flag for flock, not
// used here); a stream's lock type is the value below.
#ifdef LOCK_WRITE
#undef LOCK_WRITE
#endif
#define LOCK_WRITE 1u
#define LOCK_EXCLUSIVE 2u
#define LOCK_ONLYONCE 4u

#ifndef FILE_ATTRIBUTE_NORMAL
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#endif

struct STATSTG {
    LPOLESTR pwcsName; // CoTaskMemAlloc'ed; the caller frees it
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};

struct ISequentialStream : public IUnknown {
    STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
};
VEK_COM_INTERFACE_IID(ISequentialStream, IID_ISequentialStream);

struct IStream : public ISequentialStream {
    STDMETHOD(Seek)(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
    STDMETHOD(SetSize)(ULARGE_INTEGER libNewSize) = 0;
    STDMETHOD(CopyTo)
    (IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) = 0;
    STDMETHOD(Commit)(DWORD grfCommitFlags) = 0;
    STDMETHOD(Revert)() = 0;
    STDMETHOD(LockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
    STDMETHOD(Clone)(IStream** ppstm) = 0;
};
using LPSTREAM = IStream*;
VEK_COM_INTERFACE_IID(IStream, IID_IStream);

struct IPersistStream : public IPersist {
    STDMETHOD(IsDirty)() = 0;
    STDMETHOD(Load)(IStream* pStm) = 0;
    STDMETHOD(Save)(IStream* pStm, BOOL fClearDirty) = 0;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pcbSize) = 0;
};
VEK_COM_INTERFACE_IID(IPersistStream, IID_IPersistStream);

// A stream over the memory of hGlobal (null: a new moveable block). The stream
// size starts as GlobalSize(hGlobal) and follows SetSize and writes, which
// reallocate the block. With fDeleteOnRelease the block is freed when the
// stream and all its clones are released; otherwise the caller frees it (the
// handle may change as the stream grows: take it from GetHGlobalFromStream).
// Streams of 4 GB and more are refused (STG_E_MEDIUMFULL, STG_E_INVALIDFUNCTION).
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm);
// E_INVALIDARG for a stream that CreateStreamOnHGlobal did not make.
HRESULT GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal);
// A memory stream holding a copy of the bytes (null on failure).
IStream* SHCreateMemStream(const BYTE* pInit, UINT cbInit);

// A stream over a file. grfMode: STGM_READ / STGM_WRITE / STGM_READWRITE, with
// STGM_CREATE to create or truncate the file. Without STGM_CREATE a missing file
// gives HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) (or ERROR_PATH_NOT_FOUND).
HRESULT SHCreateStreamOnFileW(LPCWSTR pszFile, DWORD grfMode, IStream** ppstm);
// As above; with STGM_FAILIFTHERE, fCreate TRUE creates a new file and fails
// with HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) when it exists, fCreate FALSE opens
// an existing one. dwAttributes is ignored; pstmTemplate must be null.
HRESULT SHCreateStreamOnFileEx(LPCWSTR pszFile, DWORD grfMode, DWORD dwAttributes, BOOL fCreate,
                               IStream* pstmTemplate, IStream** ppstm);
inline HRESULT SHCreateStreamOnFile(LPCWSTR pszFile, DWORD grfMode, IStream** ppstm) {
    return SHCreateStreamOnFileW(pszFile, grfMode, ppstm);
}
