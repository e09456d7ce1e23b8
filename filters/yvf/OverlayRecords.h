#pragma once
// Overlay records that the host hands over through the control interface, and
// the managers that keep copies of them.

#include "filters/yvf/DibTypes.h"
#include "filters/yvf/FontStyle.h"

#include <memory>
#include <mutex>
#include <vector>

namespace yvf {

struct IMGOVERLAYINFO2 {
    int32_t id;
    BITMAPINFOHEADER* pictureDib; // packed DIB or null
    BITMAPINFOHEADER* maskDib;    // packed DIB or null
    wchar_t picturePath[260];
    wchar_t mask[260]; // a mask file path, a text beginning with "m", or empty
    int32_t posX;      // percent, or (inside a group) reference pixels + 100
    int32_t posY;
    int32_t marginX;
    int32_t marginY;
    int32_t unused;
    int64_t start;
    int64_t end;
    int32_t fade;
    int32_t opacity;  // 0-65535 in the low 16 bits
    int32_t sizeMode; // 0 reference scale, 1 full width, 2 full height, 3 whole picture
    RECT sourceRect;
    int32_t width;
    int32_t height;
    int32_t refWidth;
    int32_t refHeight;
    int32_t groupId; // 16-bit signed, -1 none
    int64_t carried;
};

struct TXTOVERLAYINFO {
    SFontStyle font;
    wchar_t text[260];
    int32_t leftAlign;
    int32_t posX;
    int32_t posY;
    int32_t marginX;
    int32_t marginY;
    int32_t boxWidth;
    int32_t boxHeight;
    int32_t refWidth;
    int32_t refHeight;
    int32_t carried1[3];
    int64_t start;
    int64_t end;
    int32_t carried2;
    int32_t groupId;
    int32_t id;
};

struct GROUPOVERLAYINFO {
    int32_t id;
    int32_t active;
    int32_t posX;
    int32_t posY;
    int32_t marginX;
    int32_t marginY;
    int32_t width;
    int32_t height;
    int32_t refWidth;
    int32_t refHeight;
    int32_t carried[4];
};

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
