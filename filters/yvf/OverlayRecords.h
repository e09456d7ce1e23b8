#pragma once
// Overlay records that the host hands over through the control interface, and
// the managers that keep copies of them.

#include "filters/yvf/DibTypes.h"
#include "filters/yvf/IYvf.h"

#include <memory>
#include <mutex>
#include <vector>

namespace yvf {

// The records themselves are part of the control interface.
using ::GROUPOVERLAYINFO;
using ::IMGOVERLAYINFO;
using ::IMGOVERLAYINFO2;
using ::TXTOVERLAYINFO;

// A zeroed record with the defaults the host's records start from.
IMGOVERLAYINFO2 DefaultImageOverlayInfo();
TXTOVERLAYINFO DefaultTextOverlayInfo();

// Ids compared as 16-bit signed values.
inline int16_t GroupKey(int32_t id) {
    return static_cast<int16_t>(id);
}

class COverlayImage : public IMGOVERLAYINFO2 {
public:
    explicit COverlayImage(const IMGOVERLAYINFO2& record);
    virtual ~COverlayImage() = default;
    uint16_t lastOpacity = 0;

private:
    std::vector<uint8_t> pictureCopy, maskCopy;
};

class COverlayText : public TXTOVERLAYINFO {
public:
    explicit COverlayText(const TXTOVERLAYINFO& record);
    virtual ~COverlayText() = default;
    int needsDrawing = 1;
};

class COverlayGroup : public GROUPOVERLAYINFO {
public:
    explicit COverlayGroup(const GROUPOVERLAYINFO& record) : GROUPOVERLAYINFO(record) {}
    virtual ~COverlayGroup() = default;
};

// Ordered list of owned items (order of addition; a replaced item moves to the end).
template <class Item, class Record> class COverlayMgr {
public:
    // -1 for a null record or a negative id; otherwise the new item's index.
    int Add(const Record* record);
    int FindIndex(int id);
    void RemoveAt(int index);
    void Clear();
    std::mutex& Lock() { return lock; }
    // The list, for walking under Lock().
    std::vector<std::unique_ptr<Item>>& Items() { return items; }

protected:
    static int IdOf(const Record& r);
    std::mutex lock;
    std::vector<std::unique_ptr<Item>> items;
};

class COverlayImageMgr : public COverlayMgr<COverlayImage, IMGOVERLAYINFO2> {
public:
    // Copies the item's record into out; the DIB copies are malloc'ed for the
    // caller to free. -1 for a negative id, a null out or an unknown id.
    int Get(int id, IMGOVERLAYINFO2* out);
};

class COverlayTextMgr : public COverlayMgr<COverlayText, TXTOVERLAYINFO> {
public:
    int Get(int id, TXTOVERLAYINFO* out);
};

class COverlayGroupMgr : public COverlayMgr<COverlayGroup, GROUPOVERLAYINFO> {
public:
    int Get(int id, GROUPOVERLAYINFO* out);
    // Changes the active value of the stored group in place; false for an unknown id.
    bool SetActive(int id, int active);
};

// A copy of a packed DIB sized from its header; empty for a malformed one.
std::vector<uint8_t> CopyDib(const BITMAPINFOHEADER* dib);

} // namespace yvf
