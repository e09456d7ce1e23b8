#include "subtitle/AssTrackRenderer.h"
#include "subtitle/LayerOps.h"

extern "C" {
#include <ass/ass.h>
}

#include <oneapi/tbb/concurrent_vector.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_group.h>

#include <cstring>
#include <vector>

namespace vek::subtitle {

namespace {
struct AssLayer {
    std::unique_ptr<uint8_t[]> pixels;
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
};
} // namespace

bool ComposeAssImages(const ass_image* first, FrameSize frame, uint8_t* picture) {
    const size_t bytes =
        static_cast<size_t>(std::max(frame.width, 0)) * static_cast<size_t>(std::max(frame.height, 0)) * 4;
    if (picture) std::memset(picture, 0, bytes);
    std::vector<const ASS_Image*> images;
    for (const ASS_Image* img = first; img; img = img->next)
        images.push_back(img);
    tbb::concurrent_vector<AssLayer> layers(images.size());
    if (!images.empty()) {
        tbb::task_group_context context;
        tbb::parallel_for(
            size_t{0}, images.size(), size_t{1},
            [&](size_t k) {
                const ASS_Image* img = images[k];
                const uint32_t a = 255u - (img->color & 0xFF);
                const uint32_t argb = (a << 24) | (img->color >> 8);
                AssLayer& layer = layers[k];
                MakeColourLayer(img->bitmap, img->stride, argb, layer.pixels, img->w, img->h, 0);
                layer.width = img->w;
                layer.height = img->h;
                layer.x = img->dst_x;
                layer.y = img->dst_y;
            },
            context);
    }
    for (const AssLayer& layer : layers) {
        if (!layer.pixels) continue;
        ComposeOver(layer.pixels.get(), layer.width, layer.height, picture, frame.width, frame.height,
                    layer.x, layer.y);
    }
    return true;
}

} // namespace vek::subtitle
