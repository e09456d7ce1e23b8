#include "filters/yvf/Flip.h"

#include "filters/yvf/PlaneOps.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace yvf {

Flip::Flip(int width, int height, bool mirror, bool flip, int stageId, bool allocate)
    : VideoProcessor(width, height, PF_YV12, stageId, allocate) {
    if (mirror && flip)
        axis = AxisBoth;
    else if (mirror)
        axis = AxisVertical;
    else if (flip)
        axis = AxisHorizontal;
    else
        throw -1;
}

bool Flip::Process(Picture& in, Picture& out, int64_t) {
    FillTarget(out);
    int w = picture.width, h = picture.height;
    std::atomic<bool> ok{true};
    auto plane = [&](int p, int pw, int ph) {
        if (!in.planes[p] || !out.planes[p]) {
            ok = false;
            return;
        }
        MirrorPlane(in.planes[p], in.steps[p], out.planes[p], out.steps[p], pw, ph, axis);
    };
    RunPlaneTasks([&] { plane(0, w, h); },
                  [&] {
                      plane(1, w / 2, h / 2);
                      plane(2, w / 2, h / 2);
                  });
    return ok;
}

Rotate::Rotate(int width, int height, int angle, bool allocate)
    : VideoProcessor(width, height, PF_YV12, 9, allocate), angle(angle) {
    if (angle != 90 && angle != 180 && angle != 270) throw -1;
}

bool Rotate::Process(Picture& in, Picture& out, int64_t) {
    FillTarget(out);
    // The turned picture must fit the destination: a picture of another shape
    // than expected is cut rather than written past the destination's planes.
    int w = in.width > 0 ? std::min(picture.width, in.width & ~1) : picture.width;
    int h = in.height != 0 ? std::min(picture.height, std::abs(in.height) & ~1) : picture.height;
    if (out.width > 0 && out.height != 0) {
        int ow = out.width & ~1, oh = std::abs(out.height) & ~1;
        if (angle == 180)
            w = std::min(w, ow), h = std::min(h, oh);
        else
            w = std::min(w, oh), h = std::min(h, ow);
    }
    auto plane = [&](int p, int pw, int ph) {
        if (!in.planes[p] || !out.planes[p]) return;
        const uint8_t* s = in.planes[p];
        uint8_t* d = out.planes[p];
        int ss = in.steps[p], ds = out.steps[p];
        // Angles turn clockwise, as the rotation settings and a file's display
        // matrix count them: the graph makes 270 of a half turn and this 90.
        if (angle == 180) {
            MirrorPlane(s, ss, d, ds, pw, ph, AxisBoth);
        } else if (angle == 90) {
            // The source's left edge becomes the top edge: the rows transposed in
            // reverse order, so that the source (possibly the decoder's planes)
            // stays untouched.
            TransposePlane(s + ptrdiff_t(ph - 1) * ss, -ss, d, ds, pw, ph);
        } else {
            // The source's right edge becomes the top edge.
            TransposePlane(s, ss, d, ds, pw, ph);
            MirrorPlane(d, ds, d, ds, ph, pw, AxisHorizontal);
        }
    };
    RunPlaneTasks([&] { plane(0, w, h); },
                  [&] {
                      plane(1, w / 2, h / 2);
                      plane(2, w / 2, h / 2);
                  });
    return true;
}

} // namespace yvf
