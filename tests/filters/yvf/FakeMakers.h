#pragma once
// Stand-ins for the drawing layer's text renderer and picture decoder.

#include "filters/yvf/ImageMaker.h"
#include "filters/yvf/TextImageMaker.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace yvf::test {

inline PlaneVector FlatPlanes(int w, int h, uint8_t value) {
    return {std::vector<uint8_t>(size_t(w) * h, value), std::vector<uint8_t>(size_t(w / 2) * (h / 2), value),
            std::vector<uint8_t>(size_t(w / 2) * (h / 2), value)};
}

// Renders every text as an opaque block of a fixed size: a shadow set of value
// 10 (when the style has a shadow) and a text set of value 200.
class FakeTextMaker : public ITextImageMaker {
public:
    FakeTextMaker(int w, int h) : w(w), h(h) {}
    bool Make(const TextStyle& style, int boxWidth, int boxHeight, int outSize[2],
              std::vector<PlaneVector>& planeSets, std::vector<PlaneVector>& weightSets,
              float pixelAspect) override {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back({style, boxWidth, boxHeight, pixelAspect});
        if (style.text.empty()) return false;
        outSize[0] = w, outSize[1] = h;
        if (style.font.shadowDepth > 0) {
            planeSets.push_back(FlatPlanes(w, h, 10));
            weightSets.push_back(FlatPlanes(w, h, 0));
        }
        planeSets.push_back(FlatPlanes(w, h, 200));
        weightSets.push_back(FlatPlanes(w, h, 0));
        return true;
    }
    struct Call {
        TextStyle style;
        int boxWidth, boxHeight;
        float pixelAspect;
    };
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
    int w, h;

private:
    std::mutex lock;
    std::vector<Call> calls;
};

// Decodes registered paths into flat pictures.
class FakeDecoder : public IPictureFileDecoder {
public:
    bool Decode(const std::wstring& path, PixelBlock& block) override {
        auto it = files.find(path);
        if (it == files.end()) return false;
        block = it->second;
        return true;
    }
    void Add(const std::wstring& path, int w, int h, uint32_t bgra) {
        PixelBlock b;
        b.width = w, b.height = h;
        b.pixels.resize(size_t(w) * h * 4);
        for (size_t i = 0; i < size_t(w) * h; ++i)
            std::memcpy(b.pixels.data() + 4 * i, &bgra, 4);
        files[path] = b;
    }
    std::map<std::wstring, PixelBlock> files;
};

} // namespace yvf::test
