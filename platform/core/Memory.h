#pragma once
// Windows memory functions: global/local memory handles and the process heap.
// They live once in vek_core, so a block allocated by one module can be handed
// to another and freed there (modules post heap blocks to the main program).
//
// Every block is tracked in a process-wide table: a stale or foreign handle or
// pointer is reported (ERROR_INVALID_HANDLE / ERROR_INVALID_PARAMETER) instead
// of being dereferenced.

#include "platform/core/WinError.h"
#include "platform/core/WinTypes.h"

#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_NOCOMPACT 0x0010u
#define GMEM_NODISCARD 0x0020u
#define GMEM_ZEROINIT 0x0040u
#define GMEM_MODIFY 0x0080u
#define GMEM_DISCARDABLE 0x0100u
#define GMEM_NOT_BANKED 0x1000u
#define GMEM_SHARE 0x2000u
#define GMEM_DDESHARE 0x2000u
#define GMEM_DISCARDED 0x4000u
#define GMEM_INVALID_HANDLE 0x8000u
#define GMEM_LOCKCOUNT 0x00FFu
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_NOCOMPACT 0x0010u
#define LMEM_NODISCARD 0x0020u
#define LMEM_ZEROINIT 0x0040u
#define LMEM_MODIFY 0x0080u
#define LMEM_DISCARDABLE 0x0F00u
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

#define HEAP_NO_SERIALIZE 0x00000001u
#define HEAP_GENERATE_EXCEPTIONS 0x00000004u
#define HEAP_ZERO_MEMORY 0x00000008u
#define HEAP_REALLOC_IN_PLACE_ONLY 0x00000010u

#ifndef ERROR_DISCARDED
#define ERROR_DISCARDED 157L
#endif

// Global memory. A GMEM_FIXED handle is the block's address; a GMEM_MOVEABLE
// handle is an opaque value that GlobalLock turns into the address, counting
// locks (up to 255). A moveable block of 0 bytes is "discarded": it has no
// memory until GlobalReAlloc gives it some.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Moves a block only where Windows may: a fixed block with GMEM_MOVEABLE, a
// moveable block when it is unlocked or GMEM_MOVEABLE is given. Otherwise it
// can only shrink or grow within its allocation.
HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
LPVOID GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);    // FALSE with NO_ERROR once the count reaches 0
SIZE_T GlobalSize(HGLOBAL mem);    // 0 with ERROR_INVALID_HANDLE for a bad handle
UINT GlobalFlags(HGLOBAL mem);     // lock count | GMEM_DISCARDED; GMEM_INVALID_HANDLE
HGLOBAL GlobalFree(HGLOBAL mem);   // null on success, the handle on failure
HGLOBAL GlobalHandle(LPCVOID mem); // the handle of a locked address

// Local memory is the same memory as global memory here, as on 32-bit Windows.
inline HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    return GlobalAlloc(flags, bytes);
}
inline HLOCAL LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags) {
    return GlobalReAlloc(mem, bytes, flags);
}
inline LPVOID LocalLock(HLOCAL mem) {
    return GlobalLock(mem);
}
inline BOOL LocalUnlock(HLOCAL mem) {
    return GlobalUnlock(mem);
}
inline SIZE_T LocalSize(HLOCAL mem) {
    return GlobalSize(mem);
}
inline HLOCAL LocalFree(HLOCAL mem) {
    return GlobalFree(mem);
}

// The process heap. Blocks are 16-byte aligned. HEAP_NO_SERIALIZE and
// HEAP_GENERATE_EXCEPTIONS are accepted and have no effect: the heap is always
// serialised and failures are always reported by a null result.
HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID mem, SIZE_T bytes);
SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID mem); // (SIZE_T)-1 on failure
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID mem);    // TRUE for a null block
