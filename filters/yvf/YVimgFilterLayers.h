#pragma once
// The layers the chain's worker draws ahead of time: subtitles, message and
// watermark (text or bitmap), and the host's picture and text overlay items.

#include "filters/yvf/DibTypes.h"
#include "common/FontStyle.h"
#include "filters/yvf/ImageOverlay.h"
#include "filters/yvf/TextImageMaker.h"

#include <cstring>
#include <string>
#include <vector>

namespace yvf {

struct YvfSettings;
class IPictureFileDecoder;
class COverlayImage;
class COverlayText;

enum TextLayerKind : int { TextLayerSubtitles = 0, TextLayerMessage = 1, TextLayerWatermark = 2 };

struct TextLayerRecord {
    int active = 1;
    int posX = 0, posY = 0;
    int marginX = 0, marginY = 0;
    int leftAlign = 0;
    int charSpacing = 0, lineSpacing = 0;
    SFontStyle font;
    int redraw = 0;
    int mode3D = 0, sideBySide = 0;
    int64_t frameTime = 0;
    ITextImageMaker* textMaker = nullptr;
};

// Reads the kind's values from the settings and clears its redraw flag.
TextLayerRecord BuildTextLayerRecord(YvfSettings& settings, int kind);

class YVimgFilter {
public:
    virtual ~YVimgFilter() = default;
    virtual void Init(int w, int h, float aspect) {
        width = w;
        height = h;
        pixelAspect = aspect;
    }
    virtual void Draw(const TextLayerRecord& record, ImageOverlay* stage) {}

    int width = 0, height = 0;
    float pixelAspect = 1.0f;
};

class YVimgFilterSubtitles : public YVimgFilter {
public:
    static constexpr int64_t firstKey = 99990;

    void Draw(const TextLayerRecord& record, ImageOverlay* stage) override;

    // Called under the chain lock by the streaming thread: the header, then the
    // pixels, into the memory the last picture but one had.
    void SetPendingBitmap(const BITMAPINFOHEADER& header, const void* pixels, size_t bytes) {
        pendingBitmap.resize(sizeof header + bytes);
        std::memcpy(pendingBitmap.data(), &header, sizeof header);
        std::memcpy(pendingBitmap.data() + sizeof header, pixels, bytes);
    }
    void DropPendingBitmap() { pendingBitmap.clear(); }
    // The last picture laid becomes the pending one again (none pending yet).
    void RestoreLastBitmap() {
        if (pendingBitmap.empty()) pendingBitmap = lastBitmap;
    }
    void SetPendingText(std::wstring text) { pendingText = std::move(text); }
    void Forget() {
        pendingBitmap.clear();
        lastBitmap.clear();
        pendingText.clear();
        lastText.clear();
    }

    const std::vector<uint8_t>& PendingBitmap() const { return pendingBitmap; }
    const std::wstring& PendingText() const { return pendingText; }
    const std::wstring& LastText() const { return lastText; }

private:
    std::vector<uint8_t> pendingBitmap, lastBitmap; // header then pixels; empty for none
    std::wstring pendingText, lastText;
};

// Placing an item of w x h in an area of W x H by percentages (0 sizes take the
// free area).
void PlaceItem(int W, int H, int posX, int posY, int marginX, int marginY, int& w, int& h, int& x, int& y);
float LayerScale(int W, int H, int refWidth, int refHeight);

// A group of overlay items as laid out on the layer.
struct OverlayGroupPlace {
    int x = 0, y = 0, w = 0, h = 0;
    float scale = 1.0f;
    int active = 1;
    int height = 0; // reference height
};

// Where an item goes on the layer.
struct OverlayItemBox {
    int x = 0, y = 0, width = 0, height = 0;
};

class YVimgFilterOverlay : public YVimgFilter {
public:
    // Draws the due picture and text items of the settings' managers into the stage.
    void DrawItems(YvfSettings& settings, ImageOverlay* stage);
    // The rectangle of a group on the layer; false for an unknown group.
    bool GetGroupRect(YvfSettings& settings, int groupId, RECT& rect);
    // The box of a picture on the layer, inside its group when it has one;
    // (a, b) is the picture's own size (the upper half for a lower-half mask).
    OverlayItemBox LayoutImage(const COverlayImage& picture, const OverlayGroupPlace* group,
                               IPictureFileDecoder* decoder, int& a, int& b) const;
    // The box a text is drawn into, inside its group when it has one.
    OverlayItemBox LayoutText(const COverlayText& text, const OverlayGroupPlace* group) const;

    // Stage keys of the two sets of a text item: above every picture id.
    static int64_t TextKey(int id, int set) { return (int64_t(1) << 32) + int64_t(id) * 2 + set; }
};

} // namespace yvf
