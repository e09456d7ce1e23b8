/*
 * Keeps timed overlay items by key and blends those that have started into the output picture.
 * SetItem admits an item only if its planes match its size, which lets BlendOverlayItem index them
 * by width and height. Process tests just the start time, so Prune has to run first to drop items
 * whose end has come. The item map has no lock here, so calls that change it must not overlap
 * Process.
 */
#include "filters/yvf/ImageOverlay.h"

#include "filters/yvf/PlaneOps.h"

#include <algorithm>

namespace yvf {

bool OverlayItem::IsWellFormed() const {
    if (width <= 0 || height <= 0 || planes.size() != 3 || weights.size() != 3) return false;
    size_t full = size_t(width) * height, half = size_t(width / 2) * (height / 2);
    for (int p = 0; p < 3; ++p) {
        size_t need = p == 0 ? full : half;
        if (planes[p].size() < need || weights[p].size() < need) return false;
    }
    return true;
}

ImageOverlay::ImageOverlay(int width, int height, int stageId, ImageOverlay* previous, bool allocate)
    : VideoProcessor(width, height, PF_YV12, stageId, allocate) {
    if (previous && previous != this) items.swap(previous->items);
}

bool ImageOverlay::SetItem(int64_t key, OverlayItem item) {
    // A refused item leaves one already stored under the key in place.
    if (!item.IsWellFormed()) return false;
    items[key] = std::move(item);
    return true;
}

void BlendOverlayItem(const OverlayItem& item, Picture& pic, int width, int height) {
    int left = std::max(item.x, 0), top = std::max(item.y, 0);
    // Summed in 64 bits so that a large x plus width cannot overflow before it is clipped.
    int right = std::min<int64_t>(int64_t(item.x) + item.width, width);
    int bottom = std::min<int64_t>(int64_t(item.y) + item.height, height);
    if (right <= left || bottom <= top) return;
    int cw = right - left, ch = bottom - top;
    // With x = -10 and width 64 the visible part runs from 0 to 54 and offX is 10, so chroma
    // starts at its column 5.
    int offX = left - item.x, offY = top - item.y; // where the clipped region starts inside the item
    auto plane = [&](int p) {
        int div = p ? 2 : 1;
        int stride = item.width / div;
        int l = left / div, t = top / div, w = cw / div, h = ch / div;
        int ox = offX / div, oy = offY / div;
        int itemRows = item.height / div;
        w = std::min(w, stride - ox);
        h = std::min(h, itemRows - oy);
        if (w <= 0 || h <= 0 || !pic.planes[p]) return;
        size_t first = size_t(oy) * stride + ox;
        BlendRegion(pic.planes[p] + ptrdiff_t(t) * pic.steps[p] + l, pic.steps[p],
                    item.planes[p].data() + first, item.weights[p].data() + first, stride, w, h);
    };
    RunPlaneTasks([&] { plane(0); },
                  [&] {
                      plane(1);
                      plane(2);
                  });
}

bool ImageOverlay::Process(Picture&, Picture& out, int64_t frameTime) {
    // Without items out stays untouched; otherwise the result is true even if no item has started,
    // which WouldWrite can tell beforehand.
    if (items.empty()) return false;
    FillTarget(out);
    for (auto& [key, item] : items)
        if (item.start <= frameTime) BlendOverlayItem(item, out, picture.width, picture.height);
    return true;
}

bool ImageOverlay::WouldWrite(int64_t frameTime) {
    for (auto& [key, item] : items)
        if (item.start <= frameTime) return true;
    return false;
}

bool ImageOverlay::Prune(int64_t time) {
    bool due = false;
    for (auto it = items.begin(); it != items.end();) {
        // The end is exclusive: an item ending at 1000 is removed by Prune(1000).
        if (it->second.end <= time) {
            it = items.erase(it);
            continue;
        }
        due = due || it->second.start <= time;
        ++it;
    }
    return due;
}

bool ImageOverlay::GetItemRect(int64_t key, RECT& rect) const {
    auto it = items.find(key);
    if (it == items.end()) return false;
    const OverlayItem& item = it->second;
    rect = {item.x, item.y, item.x + item.width, item.y + item.height};
    return true;
}

} // namespace yvf
