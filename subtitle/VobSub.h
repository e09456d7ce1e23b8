#pragma once
// Bitmap subtitles in the VobSub form: the text index (.idx), the subpicture
// packs (.sub) and, for old indexes, the palette of the DVD's .ifo. Decodes the
// DVD subpicture unit of an entry and draws it scaled into a 32-bit picture.
// Index times are milliseconds; the queries take and give 100-ns units.

#include "platform/core/WinTypes.h"
#include "subtitle/CueStore.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vek::subtitle {

struct CVobSubSettings {
    int frameWidth = 720, frameHeight = 480;
    int positionX = 0, positionY = 0;
    int originX = 0, originY = 0;
    int scaleX = 100, scaleY = 100;
    int alpha = 100;
    int smoothing = 0;
    int fadeIn = 50, fadeOut = 50;
    bool aligned = false;
    int alignH = 0, alignV = 0;
    int timeOffset = 0;
    bool onlyForced = false;
    bool userColoursOn = false;
    int transparencyMask = 0;
    uint32_t palette[16] = {};    // 0x00RRGGBB
    uint32_t userColours[4] = {}; // 0xAARRGGBB

    void ResetSettings() { *this = CVobSubSettings(); }
    // Where a picture of the decoded area lands on a target of that size.
    RECT PlaceRect(const RECT& area, int targetWidth, int targetHeight) const;
};

struct SubPos {
    int64_t filePosition = 0;
    int64_t start = 0; // ms
    int64_t stop = 0;  // ms
    bool forced = false;
};

struct VobSubLanguage {
    int id = 0; // LCID or packed two-letter code; 0 = empty slot
    std::wstring name;
    std::wstring altName;
    std::vector<SubPos> entries;
};

// The target picture of DrawEntry.
struct VobSubTarget {
    int type = 0;
    int width = 0, height = 0;
    int pitch = 0; // bytes
    uint16_t planes = 1;
    uint16_t bitsPerPixel = 32;
    uint8_t* bits = nullptr;
};

// The decoded-subpicture cache: one picture, keyed by (slot, entry).
class CVobSubImage {
public:
    int allocatedWidth = 0, allocatedHeight = 0;
    std::vector<uint32_t> decodeBuffer, cropBuffer;
    uint16_t fieldOffsets[2] = {0, 0};
    uint16_t currentField = 0;
    uint8_t nibbleState = 1;
    bool userColoursOn = false;
    int transparencyMask = 0;
    const uint32_t* userColours = nullptr;
    const uint32_t* palette = nullptr;
    int keySlot = -1, keyEntry = -1;
    bool forced = false;
    int64_t start = 0, delay = 0; // ms
    RECT area{0, 0, 0, 0};
    uint8_t pixelMap[4] = {0, 0, 0, 0};
    const uint32_t* pixels = nullptr;

    void ParseControl(const uint8_t* unit, int unitSize, int controlOffset);
    bool DecodeImage(const uint8_t* unit, int unitSize, int controlOffset, bool userColoursOn, int mask,
                     const uint32_t* palette, const uint32_t* userColours);
    void ClearKeys() { keySlot = keyEntry = -1; }

private:
    void DrawRun(int x, int y, int count, int value);
    void CropToContent();
};

class CVobSubFile : public CVobSubSettings {
public:
    CVobSubFile();

    bool LoadVobSub(const std::wstring& path);
    void ResetVobSub();
    std::map<int, CueTable> ListVobSubCues() const;

    int EntryAt(int64_t time) const;
    int NextEntry(int n) const;
    HRESULT EntryStart(int n, int64_t& out) const;
    HRESULT EntryDuration(int n, int64_t& out) const;
    HRESULT SelectVobSubLanguage(int id);
    // The subpicture unit of an entry (0-based) of `slot`, or of the current slot
    // when `slot` is outside 0..31; none when its packs do not hold it whole.
    std::optional<std::vector<uint8_t>> ReadEntryPacket(int entry, int& unitSize, int& controlOffset,
                                                        int slot = -1) const;
    bool DecodeEntry(int entry);
    HRESULT DrawEntry(int n, VobSubTarget& target, RECT& drawn);
    void SetUserColours(const uint32_t colours[4], int mask);

    // Loading steps, exposed for tests.
    bool LoadIndex(const std::wstring& path);
    bool LoadIndexText(std::string_view text);
    bool LoadDiscPalette(const std::wstring& path);
    bool LoadPacks(const std::wstring& path);
    void SetPacks(std::vector<uint8_t> packs) { packs_ = std::move(packs); }
    void ComputeStopTimes();

    int version = 0;
    std::wstring title;
    VobSubLanguage languages[32];
    int currentSlot = -1;
    CVobSubImage image;

private:
    const VobSubLanguage* Current() const {
        return currentSlot >= 0 && currentSlot < 32 ? &languages[currentSlot] : nullptr;
    }
    void BlitScaled(VobSubTarget& target, RECT rect) const;
    std::vector<uint8_t> packs_;
};

std::wstring StripVobSubExtension(const std::wstring& path);

} // namespace vek::subtitle
