#pragma once
// Timed blending of prepared overlay images into the picture.

#include "filters/yvf/VideoProcessor.h"

#include "platform/core/WinTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace yvf {

// Three byte planes (Y, U, V shapes: w x h, then twice w/2 x h/2), rows packed.
using PlaneVector = std::vector<std::vector<uint8_t>>;

struct OverlayItem {
    PlaneVector planes;  // premultiplied contribution
    PlaneVector weights; // factor (in 256ths) kept of the picture under each sample
    int x = 0, y = 0, width = 0, height = 0;
    int64_t start = 0, end = 0;

    // True when the planes have the shapes that width and height promise.
    bool IsWellFormed() const;
};

class ImageOverlay : public VideoProcessor {
public:
    // Takes over the items of previous (left empty) so that items survive a rebuild.
    ImageOverlay(int width, int height, int stageId, ImageOverlay* previous, bool allocate);

    bool Process(Picture& in, Picture& out, int64_t frameTime) override;
    bool WouldWrite(int64_t frameTime) override;

    // Removes items that have ended; true when a remaining item has started.
    bool Prune(int64_t time);
    bool GetItemRect(int64_t key, RECT& rect) const;

    // Items by key; a larger key is drawn later, on top. Malformed items are refused.
    bool SetItem(int64_t key, OverlayItem item);
    void RemoveItem(int64_t key) { items.erase(key); }
    void RemoveAll() { items.clear(); }
    const std::map<int64_t, OverlayItem>& Items() const { return items; }

private:
    std::map<int64_t, OverlayItem> items;
};

// Blends one item into a YV12 picture of the given size (clipped to it; an item
// at a negative position is read from the matching offset inside it).
void BlendOverlayItem(const OverlayItem& item, Picture& pic, int width, int height);

} // namespace yvf
