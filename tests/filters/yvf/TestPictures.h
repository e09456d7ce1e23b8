#pragma once
// Small owned pictures for the chain's tests.

#include "filters/yvf/Picture.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace yvf::test {

// A YV12 picture (planes Y, U, V) with its own storage and a given row padding.
class Yv12 {
public:
    Yv12(int w, int h, int pad = 3) : w(w), h(h) {
        steps[0] = w + pad;
        steps[1] = steps[2] = w / 2 + pad;
        data[0].assign(size_t(steps[0]) * h, 0);
        data[1].assign(size_t(steps[1]) * (h / 2), 128);
        data[2].assign(size_t(steps[2]) * (h / 2), 128);
    }
    Picture Pic() {
        Picture p;
        for (int i = 0; i < 3; ++i)
            p.planes[i] = data[i].data(), p.steps[i] = steps[i];
        p.format = PF_YV12;
        p.width = w;
        p.height = h;
        return p;
    }
    uint8_t& At(int plane, int x, int y) { return data[plane][size_t(y) * steps[plane] + x]; }
    int PlaneW(int plane) const { return plane ? w / 2 : w; }
    int PlaneH(int plane) const { return plane ? h / 2 : h; }
    void Fill(int plane, const std::function<int(int, int)>& f) {
        for (int y = 0; y < PlaneH(plane); ++y)
            for (int x = 0; x < PlaneW(plane); ++x)
                At(plane, x, y) = static_cast<uint8_t>(f(x, y));
    }
    void FillAll(uint8_t y, uint8_t u, uint8_t v) {
        Fill(0, [&](int, int) { return y; });
        Fill(1, [&](int, int) { return u; });
        Fill(2, [&](int, int) { return v; });
    }
    int w, h;
    int steps[3];
    std::vector<uint8_t> data[3];
};

// Reads a sample of a plane of a picture record.
inline uint8_t Sample(const Picture& p, int plane, int x, int y) {
    return p.planes[plane][ptrdiff_t(y) * p.steps[plane] + x];
}

} // namespace yvf::test
