/*
 * Keeps the program's own copies of the overlay records a host passes in, so the host may release
 * its bitmaps after Add. Each manager holds its items in a list under one lock, and Add, Get and
 * the removals search or change it by id or index. Get hands out copies, never pointers into the
 * list. An index stays valid only until the list next changes.
 */
#include "filters/yvf/OverlayRecords.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <type_traits>

namespace yvf {

IMGOVERLAYINFO2 DefaultImageOverlayInfo() {
    IMGOVERLAYINFO2 r;
    std::memset(&r, 0, sizeof r);
    r.opacity = 65535;
    // Add refuses negative ids, so -1 matches no stored group.
    r.groupId = -1;
    return r;
}

TXTOVERLAYINFO DefaultTextOverlayInfo() {
    TXTOVERLAYINFO r;
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    // Has to follow the memset, which would wipe the defaults.
    r.font.SetDefaults();
    r.leftAlign = 1;
    r.groupId = -1;
    return r;
}

std::vector<uint8_t> CopyDib(const BITMAPINFOHEADER* dib) {
    DibLayout layout;
    if (!GetDibLayout(dib, layout)) return {};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(dib);
    // The length comes from the header alone, so the caller's block must really hold that many
    // bytes.
    return std::vector<uint8_t>(p, p + layout.TotalBytes());
}

namespace {
void CopyText(wchar_t (&dst)[260], const wchar_t (&src)[260]) {
    std::wmemset(dst, 0, 260);
    // At most 259 characters are copied, so the last element stays zero and the text is terminated
    // even if the source is not.
    std::wcsncpy(dst, src, 259);
}
} // namespace

COverlayImage::COverlayImage(const IMGOVERLAYINFO2& record) : IMGOVERLAYINFO2(record) {
    pictureCopy = CopyDib(record.pictureDib);
    maskCopy = CopyDib(record.maskDib);
    // The base copy still points at the host's bitmaps, so both pointers move to the owned bytes;
    // a missing or malformed DIB becomes null. The list holds items by unique_ptr, so they stay in
    // place when it grows.
    pictureDib = pictureCopy.empty() ? nullptr : reinterpret_cast<BITMAPINFOHEADER*>(pictureCopy.data());
    maskDib = maskCopy.empty() ? nullptr : reinterpret_cast<BITMAPINFOHEADER*>(maskCopy.data());
    CopyText(picturePath, record.picturePath);
    CopyText(mask, record.mask);
}

COverlayText::COverlayText(const TXTOVERLAYINFO& record) : TXTOVERLAYINFO(record) {
    font.CopyFrom(record.font);
    CopyText(text, record.text);
}

template <class Item, class Record> int COverlayMgr<Item, Record>::IdOf(const Record& r) {
    // Group ids shrink to 16 bits: 65537 becomes 1, and 40000 becomes negative, which Add refuses.
    // Lookups therefore need the shortened id.
    if constexpr (std::is_same_v<Record, GROUPOVERLAYINFO>)
        return GroupKey(r.id);
    else
        return r.id;
}

template <class Item, class Record> int COverlayMgr<Item, Record>::Add(const Record* record) {
    if (!record || IdOf(*record) < 0) return -1;
    // Built before locking, so copying a large bitmap does not hold up other threads.
    auto item = std::make_unique<Item>(*record);
    std::lock_guard<std::mutex> guard(lock);
    for (size_t i = 0; i < items.size(); ++i)
        if (IdOf(*items[i]) == IdOf(*record)) {
            // One erase is enough because Add keeps ids unique. Adding 2 to the ids 1, 2, 3 gives
            // 1, 3, 2 and returns index 2.
            items.erase(items.begin() + static_cast<ptrdiff_t>(i));
            break;
        }
    items.push_back(std::move(item));
    return static_cast<int>(items.size() - 1);
}

template <class Item, class Record> int COverlayMgr<Item, Record>::FindIndex(int id) {
    std::lock_guard<std::mutex> guard(lock);
    for (size_t i = 0; i < items.size(); ++i)
        if (IdOf(*items[i]) == id) return static_cast<int>(i);
    return -1;
}

template <class Item, class Record> void COverlayMgr<Item, Record>::RemoveAt(int index) {
    std::lock_guard<std::mutex> guard(lock);
    // Also ignores the -1 that FindIndex returns for an unknown id.
    if (index < 0 || static_cast<size_t>(index) >= items.size()) return;
    items.erase(items.begin() + index);
}

template <class Item, class Record> void COverlayMgr<Item, Record>::Clear() {
    std::lock_guard<std::mutex> guard(lock);
    items.clear();
}

// The template bodies are in this source file, so each pairing used elsewhere must be instantiated
// here or it will not link.
template class COverlayMgr<COverlayImage, IMGOVERLAYINFO2>;
template class COverlayMgr<COverlayText, TXTOVERLAYINFO>;
template class COverlayMgr<COverlayGroup, GROUPOVERLAYINFO>;

namespace {
BITMAPINFOHEADER* MallocCopy(const BITMAPINFOHEADER* dib) {
    std::vector<uint8_t> copy = CopyDib(dib);
    if (copy.empty()) return nullptr;
    void* p = std::malloc(copy.size());
    if (p) std::memcpy(p, copy.data(), copy.size());
    return static_cast<BITMAPINFOHEADER*>(p);
}
} // namespace

int COverlayImageMgr::Get(int id, IMGOVERLAYINFO2* out) {
    if (id < 0 || !out) return -1;
    std::lock_guard<std::mutex> guard(lock);
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]->id == id) {
            *out = *items[i];
            // Replaces the pointers to the manager's own bytes, which die with the item. Null
            // means no bitmap or a failed allocation.
            out->pictureDib = MallocCopy(items[i]->pictureDib);
            out->maskDib = MallocCopy(items[i]->maskDib);
            return static_cast<int>(i);
        }
    return -1;
}

int COverlayTextMgr::Get(int id, TXTOVERLAYINFO* out) {
    if (id < 0 || !out) return -1;
    std::lock_guard<std::mutex> guard(lock);
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]->id == id) {
            *out = *items[i];
            return static_cast<int>(i);
        }
    return -1;
}

int COverlayGroupMgr::Get(int id, GROUPOVERLAYINFO* out) {
    if (id < 0 || !out) return -1;
    std::lock_guard<std::mutex> guard(lock);
    for (size_t i = 0; i < items.size(); ++i)
        if (GroupKey(items[i]->id) == id) {
            *out = *items[i];
            return static_cast<int>(i);
        }
    return -1;
}

bool COverlayGroupMgr::SetActive(int id, int active) {
    std::lock_guard<std::mutex> guard(lock);
    for (auto& g : items)
        if (GroupKey(g->id) == id) {
            // Changed in place, because a new Add would move the group to the end.
            g->active = active;
            return true;
        }
    return false;
}

} // namespace yvf
