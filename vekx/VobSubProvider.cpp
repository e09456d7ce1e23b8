/*
 * Presents the entries of a loaded VobSub file to the subtitle renderer as numbered positions and
 * selectable streams. A position is the entry's index plus one, so 0 is free to mean "no entry".
 * Streams are the non-empty ones of the reader's 32 slots, counted from 0, and the entries served
 * are those of the current slot. Entry times are held in milliseconds and leave here multiplied by
 * 10000. The mutex guards the reader and the delay; CountLocked and SlotOfStream expect the caller
 * to hold it already.
 */
#include "vekx/SubPicProviders.h"

#include "platform/com/ComRuntime.h"
#include "platform/core/WinError.h"

#include <cstring>
#include <limits>

namespace vek::vekx {

ISubPicProvider* CreateVobSubProvider(const char* path) {
    if (!path) return nullptr;
    auto* provider = new (std::nothrow) CVobSubFile();
    if (!provider) return nullptr;
    if (!provider->Open(WidePath(path))) {
        // Deleting directly is right here, as no caller has received the pointer yet.
        delete provider;
        return nullptr;
    }
    return provider;
}

STDMETHODIMP CVobSubFile::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_ISubStream) return GetInterface(static_cast<ISubStream*>(this), ppv);
    return ISubPicProviderImpl::NonDelegatingQueryInterface(riid, ppv);
}

bool CVobSubFile::Open(const std::wstring& path) {
    std::lock_guard<std::mutex> guard(lock_);
    return reader_.LoadVobSub(path);
}

// Takes no lock itself: std::mutex is not recursive, so locking again under a public method would
// deadlock. A current slot outside 0 to 31 counts as empty, and the callers' position checks then
// fail before the slot array is indexed.
size_t CVobSubFile::CountLocked() const {
    const int slot = reader_.currentSlot;
    if (slot < 0 || slot >= 32) return 0;
    // The cap keeps each accepted position within int, which RenderEntry casts to.
    return std::min<size_t>(reader_.languages[slot].entries.size(), std::numeric_limits<int32_t>::max());
}

// Skips empty slots while counting. With entries in slots 0 and 3 only, stream 1 gives slot 3 and
// stream 2 gives -1; a negative index is taken as stream 0.
int CVobSubFile::SlotOfStream(int index) const {
    if (index < 0) index = 0;
    int seen = 0;
    for (int slot = 0; slot < 32; ++slot) {
        if (reader_.languages[slot].entries.empty()) continue;
        if (seen++ == index) return slot;
    }
    return -1;
}

STDMETHODIMP_(SUBPOSITION) CVobSubFile::GetFirstEntry() {
    return 1;
}

STDMETHODIMP_(SUBPOSITION) CVobSubFile::GetLastEntry() {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<SUBPOSITION>(CountLocked());
}

STDMETHODIMP_(SUBPOSITION) CVobSubFile::GetNextEntry(SUBPOSITION pos) {
    std::lock_guard<std::mutex> guard(lock_);
    // With five entries, 4 leads to 5, while 5 and 0 both give 0.
    return pos >= 1 && pos < CountLocked() ? pos + 1 : 0;
}

STDMETHODIMP_(SUBPOSITION) CVobSubFile::GetPrevEntry(SUBPOSITION pos) {
    return pos >= 2 ? pos - 1 : 0;
}

// Searches from the hint to the end first, then the entries before it, so playback that moves
// forward finds its entry quickly. For entries 0-1000 and 2000-3000 with q = 500 and hint 2, the
// first walk stops at 2000 and the second returns position 1.
STDMETHODIMP_(SUBPOSITION) CVobSubFile::FindEntryAt(SUBPOSITION hint, int64_t time) {
    std::lock_guard<std::mutex> guard(lock_);
    const int64_t q = QueryMilliseconds(time, delay_);
    const size_t n = CountLocked();
    if (n == 0) return 0;
    const auto& entries = reader_.languages[reader_.currentSlot].entries;
    const size_t s = hint == 0 ? 0 : hint - 1;
    auto walk = [&](size_t from, size_t to) -> SUBPOSITION {
        for (size_t i = from; i < to; ++i) {
            // Stopping at the first later start relies on entries being sorted by start time.
            if (entries[i].start > q) return 0;
            if (q < entries[i].stop) return static_cast<SUBPOSITION>(i + 1);
        }
        return 0;
    };
    if (const SUBPOSITION found = walk(s, n)) return found;
    // A hint beyond the list skips the first walk; the minimum keeps this one inside the list.
    if (s > 0) return walk(0, std::min(s, n));
    return 0;
}

STDMETHODIMP CVobSubFile::RenderEntry(SUBPOSITION pos, SubPicDesc* target, RECT* bounds) {
    CheckPointer(bounds, E_POINTER);
    // Tested before the target, so position 0 succeeds with empty bounds even without a picture to
    // draw on.
    if (pos == 0) {
        *bounds = RECT{0, 0, 0, 0};
        return S_FALSE;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (pos - 1 >= CountLocked()) return E_INVALIDARG;
    // The target is the caller's memory: its description must hold together.
    if (!target || target->bpp != 32 || target->w <= 0 || target->h <= 0 || !target->bits ||
        target->pitch < 0 || target->pitch / 4 < target->w)
        return E_FAIL;
    vek::subtitle::VobSubTarget t;
    t.width = target->w;
    t.height = target->h;
    t.pitch = target->pitch;
    t.bitsPerPixel = target->bpp;
    t.bits = static_cast<uint8_t*>(target->bits);
    RECT drawn{0, 0, 0, 0};
    const HRESULT hr = reader_.DrawEntry(static_cast<int>(pos), t, drawn);
    *bounds = drawn;
    // Success codes other than S_OK, such as S_FALSE, also become E_FAIL.
    return hr == S_OK ? S_OK : E_FAIL;
}

// A start of 1500 ms is returned as 15000000; the delay is not added.
STDMETHODIMP CVobSubFile::GetEntryStart(SUBPOSITION pos, int64_t* start) {
    CheckPointer(start, E_POINTER);
    if (pos == 0) return E_FAIL;
    std::lock_guard<std::mutex> guard(lock_);
    if (pos - 1 >= CountLocked()) return E_INVALIDARG;
    *start = reader_.languages[reader_.currentSlot].entries[pos - 1].start * 10000;
    return S_OK;
}

STDMETHODIMP CVobSubFile::GetEntryDuration(SUBPOSITION pos, int64_t* duration) {
    CheckPointer(duration, E_POINTER);
    if (pos == 0) return E_FAIL;
    std::lock_guard<std::mutex> guard(lock_);
    if (pos - 1 >= CountLocked()) return E_INVALIDARG;
    const auto& e = reader_.languages[reader_.currentSlot].entries[pos - 1];
    *duration = (e.stop - e.start) * 10000;
    return S_OK;
}

STDMETHODIMP CVobSubFile::SetDelay(int64_t delay) {
    std::lock_guard<std::mutex> guard(lock_);
    delay_ = delay;
    return S_OK;
}

STDMETHODIMP_(int64_t) CVobSubFile::GetDelay() {
    std::lock_guard<std::mutex> guard(lock_);
    return delay_;
}

// The slots do not change after loading; the current slot does, so every
// operation takes the lock (the overlay worker renders while the UI selects).
STDMETHODIMP_(int) CVobSubFile::GetStreamCount() {
    std::lock_guard<std::mutex> guard(lock_);
    int count = 0;
    for (const auto& lang : reader_.languages)
        if (!lang.entries.empty()) ++count;
    return count;
}

STDMETHODIMP CVobSubFile::GetStreamInfo(int index, wchar_t** name, LCID* lcid) {
    std::lock_guard<std::mutex> guard(lock_);
    // Refused here because SlotOfStream would turn a negative index into stream 0.
    if (index < 0) return E_FAIL;
    const int slot = SlotOfStream(index);
    if (slot < 0) return E_FAIL;
    if (name) {
        const auto& lang = reader_.languages[slot];
        const std::wstring& text = lang.altName.empty() ? lang.name : lang.altName;
        // One more character for the terminator, which c_str() supplies to the copy. The caller
        // frees the block with CoTaskMemFree.
        const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
        if (!copy) return E_OUTOFMEMORY;
        std::memcpy(copy, text.c_str(), bytes);
        *name = copy;
    }
    if (lcid) *lcid = 0;
    return S_OK;
}

// Inverse of SlotOfStream: with entries in slots 0 and 3 and slot 3 current, one filled slot lies
// before it, so the stream is 1.
STDMETHODIMP_(int) CVobSubFile::GetStream() {
    std::lock_guard<std::mutex> guard(lock_);
    int before = 0;
    for (int slot = 0; slot < reader_.currentSlot && slot < 32; ++slot)
        if (!reader_.languages[slot].entries.empty()) ++before;
    return before;
}

STDMETHODIMP CVobSubFile::SetStream(int index) {
    std::lock_guard<std::mutex> guard(lock_);
    const int slot = SlotOfStream(index);
    if (slot < 0) return E_FAIL;
    reader_.currentSlot = slot;
    // Done under the same lock as the switch, so no rendering can meet the new slot with the old
    // keys.
    reader_.image.ClearKeys();
    return S_OK;
}

} // namespace vek::vekx
