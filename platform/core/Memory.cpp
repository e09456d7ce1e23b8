/*
 * Serves the Windows global and process-heap calls from malloc, calloc and realloc, and keeps a
 * record for each live block so that a handle or pointer is looked up before it is used. Global
 * blocks and heap blocks sit in two separate tables, each with its own mutex, so a pointer from
 * one family is unknown to the other. Allocation makes the memory first and then records it;
 * freeing removes the record first and then releases the memory. That order matters because malloc
 * may give a released address to another thread at once.
 */
#include "platform/core/Memory.h"

#include "platform/core/WinError.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// Requests above this are refused outright rather than handed to malloc.
constexpr SIZE_T kMaxBlock = SIZE_T(PTRDIFF_MAX) / 2;

// ---------------------------------------------------------------- global memory

struct GlobalBlock {
    void* data = nullptr; // null: a discarded moveable block
    SIZE_T size = 0;      // bytes the owner asked for
    SIZE_T capacity = 0;  // bytes allocated
    bool moveable = false;
    unsigned lockCount = 0;
};

struct GlobalTable {
    std::mutex lock;
    // Fixed blocks are keyed by their address, moveable ones by an address
    // inside their GlobalBlock record, so the two can never collide.
    std::unordered_map<HGLOBAL, std::unique_ptr<GlobalBlock>> blocks;
    // Maps the data address of a moveable block back to its handle for GlobalHandle; it must
    // follow each move, discard and free. Discarded blocks have no entry.
    std::unordered_map<const void*, HGLOBAL> moveableByData;
};

// Never destroyed: modules may free blocks from their own static destructors.
GlobalTable& Globals() {
    static GlobalTable* table = new GlobalTable;
    return *table;
}

// The offset of 4 lands inside the record, where no malloc result can start: a record at 0x1000
// gives the handle 0x1004. The record itself stays put when the data moves, so the handle survives
// a GlobalReAlloc.
HGLOBAL MoveableHandleOf(GlobalBlock* block) {
    return reinterpret_cast<HGLOBAL>(reinterpret_cast<uintptr_t>(block) + 4);
}

// The caller must hold table.lock, and go on holding it while it uses the result, as GlobalFree on
// another thread would destroy the record.
GlobalBlock* FindBlock(GlobalTable& table, HGLOBAL mem) {
    auto it = table.blocks.find(mem);
    return it == table.blocks.end() ? nullptr : it->second.get();
}

void* AllocateBytes(SIZE_T bytes, bool zero) {
    if (bytes > kMaxBlock) return nullptr;
    // One byte is allocated for a request of 0, so that null means failure alone and the block has
    // an address of its own to serve as a key.
    SIZE_T n = bytes == 0 ? 1 : bytes;
    return zero ? std::calloc(1, n) : std::malloc(n);
}

// ---------------------------------------------------------------- process heap

struct HeapBlock {
    SIZE_T size;
};

struct HeapTable {
    std::mutex lock;
    std::unordered_map<void*, HeapBlock> blocks;
};

HeapTable& Heap() {
    static HeapTable* table = new HeapTable;
    return *table;
}

// Only the address of this variable is used, as the one valid heap handle; its value is never
// read.
char g_processHeapTag;

bool IsProcessHeap(HANDLE heap) {
    return heap == static_cast<HANDLE>(&g_processHeapTag);
}

} // namespace

// ------------------------------------------------------------------- Global*

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    auto block = std::make_unique<GlobalBlock>();
    block->moveable = (flags & GMEM_MOVEABLE) != 0;
    // A moveable request for 0 bytes skips this and starts out discarded, while a fixed one still
    // gets memory, since its address is its handle.
    if (!block->moveable || bytes != 0) {
        block->data = AllocateBytes(bytes, (flags & GMEM_ZEROINIT) != 0);
        if (!block->data) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        block->size = bytes;
        block->capacity = bytes;
    }
    GlobalTable& table = Globals();
    std::lock_guard guard(table.lock);
    HGLOBAL handle = block->moveable ? MoveableHandleOf(block.get()) : static_cast<HGLOBAL>(block->data);
    if (block->moveable && block->data) table.moveableByData[block->data] = handle;
    table.blocks.emplace(handle, std::move(block));
    return handle;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
    GlobalTable& table = Globals();
    std::lock_guard guard(table.lock);
    GlobalBlock* block = FindBlock(table, mem);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }

    if (flags & GMEM_MODIFY) {
        // Only fixed -> moveable changes anything; the block gets a new handle.
        if ((flags & GMEM_MOVEABLE) && !block->moveable) {
            // The record is taken out and stored again under a new key; the data stays where it
            // is, so pointers to it remain good, but the old handle is no longer known.
            auto owned = std::move(table.blocks[mem]);
            table.blocks.erase(mem);
            owned->moveable = true;
            HGLOBAL handle = MoveableHandleOf(owned.get());
            table.moveableByData[owned->data] = handle;
            table.blocks.emplace(handle, std::move(owned));
            return handle;
        }
        return mem;
    }

    if (block->moveable && bytes == 0) {
        // Discards the block's memory; the handle stays valid.
        if (block->lockCount != 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (block->data) {
            table.moveableByData.erase(block->data);
            std::free(block->data);
        }
        block->data = nullptr;
        block->size = block->capacity = 0;
        return mem;
    }

    const bool zero = (flags & GMEM_ZEROINIT) != 0;
    // Served in place, locked or not. A block of 100 bytes shrunk to 40 keeps a capacity of 100;
    // growing it to 80 with GMEM_ZEROINIT clears bytes 40 to 79, which may still hold old
    // contents.
    if (block->data && bytes <= block->capacity) {
        if (zero && bytes > block->size)
            std::memset(static_cast<char*>(block->data) + block->size, 0, bytes - block->size);
        block->size = bytes;
        return mem;
    }

    const bool mayMove = block->moveable ? (block->lockCount == 0 || (flags & GMEM_MOVEABLE) != 0)
                                         : (flags & GMEM_MOVEABLE) != 0;
    if ((block->data && !mayMove) || bytes > kMaxBlock) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The size is above 0 here: 0 was handled as a discard for moveable blocks and fits any
    // capacity for fixed ones. A discarded block passes null, which makes realloc act as malloc.
    // On failure the old block and its record are unchanged.
    void* moved = std::realloc(block->data, bytes);
    if (!moved) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const SIZE_T oldSize = block->data ? block->size : 0;
    if (zero && bytes > oldSize) std::memset(static_cast<char*>(moved) + oldSize, 0, bytes - oldSize);
    if (block->moveable) {
        if (block->data) table.moveableByData.erase(block->data);
        table.moveableByData[moved] = mem;
        block->data = moved;
        block->size = block->capacity = bytes;
        return mem;
    }
    // A fixed block's handle is its address, so it changes with the move.
    auto owned = std::move(table.blocks[mem]);
    table.blocks.erase(mem);
    owned->data = moved;
    owned->size = owned->capacity = bytes;
    table.blocks.emplace(static_cast<HGLOBAL>(moved), std::move(owned));
    return static_cast<HGLOBAL>(moved);
}

LPVOID GlobalLock(HGLOBAL mem) {
    GlobalTable& table = Globals();
    std::lock_guard guard(table.lock);
    GlobalBlock* block = FindBlock(table, mem);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!block->moveable) return block->data; // fixed blocks keep a lock count of 0
    if (!block->data) {
        SetLastError(ERROR_DISCARDED);
        return nullptr;
    }
    // Counting stops at 255, which keeps the count in the low byte of what GlobalFlags returns.
    if (block->lockCount < GMEM_LOCKCOUNT) ++block->lockCount;
    return block->data;
}

BOOL GlobalUnlock(HGLOBAL mem) {
    GlobalTable& table = Globals();
    std::lock_guard guard(table.lock);
    GlobalBlock* block = FindBlock(table, mem);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!block->moveable) return TRUE;
    // After two locks, the first unlock gives TRUE, the second FALSE with NO_ERROR, and a third
    // FALSE with ERROR_NOT_LOCKED; callers tell the last two apart by the error code.
    if (block->lockCount == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    if (--block->lockCount == 0) {
        SetLastError(NO_ERROR);
        return FALSE;
    }
    return TRUE;
}

SIZE_T GlobalSize(HGLOBAL mem) {
    GlobalTable& table = Globals();
    std::lock_guard guard(table.lock);
    GlobalBlock* block = FindBlock(table, mem);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return block->size;
}

UINT GlobalFlags(HGLOBAL mem) {
    GlobalTable& table = Globals();
    std::lock_guard guard(table.lock);
    GlobalBlock* block = FindBlock(table, mem);
    if (!block) {
        SetLastError(ERROR_INVALID_HANDLE);
        return GMEM_INVALID_HANDLE;
    }
    return block->lockCount | (block->moveable && !block->data ? GMEM_DISCARDED : 0u);
}

HGLOBAL GlobalFree(HGLOBAL mem) {
    if (!mem) return nullptr;
    // Holds the record past the locked scope: the data is freed after the mutex is released, and
    // the record after that, when no table refers to either.
    std::unique_ptr<GlobalBlock> owned;
    {
        GlobalTable& table = Globals();
        std::lock_guard guard(table.lock);
        auto it = table.blocks.find(mem);
        if (it == table.blocks.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return mem;
        }
        owned = std::move(it->second);
        table.blocks.erase(it);
        if (owned->moveable && owned->data) table.moveableByData.erase(owned->data);
    }
    // A locked block is freed too, as on Windows.
    std::free(owned->data);
    return nullptr;
}

HGLOBAL GlobalHandle(LPCVOID mem) {
    GlobalTable& table = Globals();
    std::lock_guard guard(table.lock);
    HGLOBAL asHandle = const_cast<void*>(mem);
    // Matches just the start address of a block; a pointer into its middle is not found. Null is
    // never stored as a key, so it ends in the error.
    if (mem && table.blocks.count(asHandle)) return asHandle;
    auto it = table.moveableByData.find(mem);
    if (it != table.moveableByData.end()) return it->second;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

// --------------------------------------------------------------------- Heap*

HANDLE GetProcessHeap() {
    return static_cast<HANDLE>(&g_processHeapTag);
}

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
    if (!IsProcessHeap(heap)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* data = AllocateBytes(bytes, (flags & HEAP_ZERO_MEMORY) != 0);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HeapTable& table = Heap();
    std::lock_guard guard(table.lock);
    table.blocks[data] = HeapBlock{bytes};
    return data;
}

LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID mem, SIZE_T bytes) {
    if (!IsProcessHeap(heap)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HeapTable& table = Heap();
    std::lock_guard guard(table.lock);
    auto it = table.blocks.find(mem);
    if (!mem || it == table.blocks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const SIZE_T oldSize = it->second.size;
    if (flags & HEAP_REALLOC_IN_PLACE_ONLY) {
        // malloc cannot grow a block in place; shrinking always can.
        if (bytes > oldSize) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        it->second.size = bytes;
        return mem;
    }
    void* moved = bytes > kMaxBlock ? nullptr : std::realloc(mem, bytes == 0 ? 1 : bytes);
    if (!moved) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if ((flags & HEAP_ZERO_MEMORY) && bytes > oldSize)
        std::memset(static_cast<char*>(moved) + oldSize, 0, bytes - oldSize);
    // The old entry goes first: realloc may return the same address, and erasing afterwards would
    // drop the new entry. The lock is held across the realloc, so a thread given the old address
    // by malloc cannot record it until this is done.
    table.blocks.erase(it);
    table.blocks[moved] = HeapBlock{bytes};
    return moved;
}

SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID mem) {
    if (!IsProcessHeap(heap)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<SIZE_T>(-1);
    }
    HeapTable& table = Heap();
    std::lock_guard guard(table.lock);
    auto it = table.blocks.find(const_cast<void*>(mem));
    if (it == table.blocks.end()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<SIZE_T>(-1);
    }
    return it->second.size;
}

BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID mem) {
    if (!IsProcessHeap(heap)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!mem) return TRUE;
    {
        HeapTable& table = Heap();
        std::lock_guard guard(table.lock);
        // The erase doubles as the check: a second free of the same pointer finds no entry, unless
        // the address has been handed out again, and fails without reaching std::free.
        if (table.blocks.erase(mem) == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    std::free(mem);
    return TRUE;
}
