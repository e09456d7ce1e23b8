/*
 * Adjusts a YV12 picture with integer tables of gain: SetValue turns a user level into a float,
 * and Process converts the floats to 1/128 units and runs them over the planes. Luma gets contrast
 * first and brightness second; chroma is rotated by the hue angle and then scaled. Process returns
 * false and leaves the output alone while all four values are at their defaults.
 */
#include "filters/yvf/ProcAmp.h"

#include "filters/yvf/PlaneOps.h"

#include <algorithm>
#include <cmath>

namespace yvf {

// Maps a level linearly onto the range of the chosen value: contrast at level 50 becomes 0 + 2 *
// 150 * 0.005 = 1.5. A level outside -100..100 changes nothing, and the index wraps modulo 4.
bool ProcAmp::SetValue(int index, int level) {
    if (level < -100 || level > 100) return false;
    const Range& r = ranges[index & 3];
    float v;
    // The ends and the middle bypass the formula so that they come out exact; Process compares
    // with the defaults by equality, and level 0 has to hit them.
    if (level == -100)
        v = r.minimum;
    else if (level == 100)
        v = r.maximum;
    else if (level == 0)
        v = static_cast<float>(static_cast<int>((r.minimum + r.maximum) / 2));
    else
        v = static_cast<float>(double(r.minimum) +
                               (double(r.maximum) - double(r.minimum)) * (level + 100) * 0.005);
    values[index & 3] = v;
    return true;
}

namespace {

void LumaTask(const Picture& in, Picture& out, int w, int h, float brightness, float contrast, bool change) {
    if (!change || contrast == ProcAmp::ranges[1].def) {
        CopyPlane(in.planes[0], in.steps[0], out.planes[0], out.steps[0], w, h);
    } else {
        // Contrast 1.5 becomes 192. The cap at 255 keeps the maximum, 2.0 * 128 = 256, from
        // wrapping to 0 in the byte.
        int k = static_cast<uint8_t>(std::min(contrast * 128.0f, 255.0f));
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = in.planes[0] + ptrdiff_t(y) * in.steps[0];
            uint8_t* d = out.planes[0] + ptrdiff_t(y) * out.steps[0];
            for (int x = 0; x < w; ++x) {
                int p = s[x] * k;
                int v = (p + 63 + ((p >> 7) & 1)) >> 7;
                d[x] = static_cast<uint8_t>(v > 255 ? 255 : v);
            }
        }
    }
    // Works on the output plane, so it must follow the contrast step or the copy that filled it.
    if (!change || brightness == 0.0f) return;
    // The sign is split off because a negative float has no defined conversion to uint8_t;
    // fractions are cut towards zero, so -12.7 adds -12.
    int add = brightness > 0 ? static_cast<uint8_t>(brightness)
                             : -static_cast<int>(static_cast<uint8_t>(-brightness));
    for (int y = 0; y < h; ++y) {
        uint8_t* d = out.planes[0] + ptrdiff_t(y) * out.steps[0];
        for (int x = 0; x < w; ++x)
            d[x] = Sat8(d[x] + add);
    }
}

// One output chroma plane: W0 from a, W1 from b; sign +1 adds (U'), -1 subtracts (V').
void ChromaPlane(const uint8_t* a, int aStep, const uint8_t* b, int bStep, uint8_t* d, int dStep, int w,
                 int h, int c, int s, int m, int sign) {
    for (int y = 0; y < h; ++y) {
        const uint8_t* ra = a + ptrdiff_t(y) * aStep;
        const uint8_t* rb = b + ptrdiff_t(y) * bStep;
        uint8_t* rd = d + ptrdiff_t(y) * dStep;
        for (int x = 0; x < w; ++x) {
            // Chroma is centred on 128, so 128 is subtracted before the rotation and added back
            // after the scaling. With c = 128, s = 0 and m = 192 a sample of 148 goes 20, 30, 158.
            int w0 = RoundShiftEven((ra[x] - 128) * c, 7);
            int w1 = RoundShiftEven((rb[x] - 128) * s, 7);
            int sum = Sat16(sign > 0 ? w1 + w0 : w0 - w1);
            int scaled = Sat16(RoundShiftEven(sum * m, 7));
            rd[x] = Sat8(scaled + 128);
        }
    }
}

} // namespace

bool ProcAmp::Process(Picture& in, Picture& out, int64_t) {
    // One read of each atomic, so luma and chroma tasks work from the same values even if SetValue
    // runs meanwhile.
    float brightness = values[0], contrast = values[1], saturation = values[2], hue = values[3];
    bool lumaChange = brightness != ranges[0].def || contrast != ranges[1].def;
    bool chromaChange = hue != ranges[3].def || saturation != ranges[2].def;
    if (!lumaChange && !chromaChange) return false;
    FillTarget(out);
    int w = picture.width, h = picture.height;
    auto chroma = [&] {
        int cw = w / 2, ch = h / 2;
        if (!chromaChange) {
            for (int p = 1; p < 3; ++p)
                CopyPlane(in.planes[p], in.steps[p], out.planes[p], out.steps[p], cw, ch);
            return;
        }
        float theta = hue * 3.1415927f / 180.0f;
        float cosv = static_cast<float>(std::cos(double(theta)));
        float sinv = static_cast<float>(std::sin(double(theta)));
        // Coefficients in 1/128 units, matching the shifts by 7 in ChromaPlane; hue 0 gives c =
        // 128 and s = 0.
        int c = static_cast<int16_t>(cosv * 128);
        int s = static_cast<int16_t>(sinv * 128);
        int m = static_cast<int16_t>(saturation * contrast * 128);
        // U' is written before V' reads U, so a picture processed in place needs
        // the source kept: the two planes are computed row by row into a copy.
        if (out.planes[1] == in.planes[1]) {
            // Only U needs keeping: V is still unchanged when U' is computed, and the second call
            // reads each V sample before overwriting it.
            AlignedArray<uint8_t> u = MakeAlignedArray<uint8_t>(size_t(cw) * ch);
            CopyPlane(in.planes[1], in.steps[1], u.get(), cw, cw, ch);
            ChromaPlane(u.get(), cw, in.planes[2], in.steps[2], out.planes[1], out.steps[1], cw, ch, c, s, m,
                        +1);
            ChromaPlane(in.planes[2], in.steps[2], u.get(), cw, out.planes[2], out.steps[2], cw, ch, c, s, m,
                        -1);
            return;
        }
        ChromaPlane(in.planes[1], in.steps[1], in.planes[2], in.steps[2], out.planes[1], out.steps[1], cw, ch,
                    c, s, m, +1);
        ChromaPlane(in.planes[2], in.steps[2], in.planes[1], in.steps[1], out.planes[2], out.steps[2], cw, ch,
                    c, s, m, -1);
    };
    RunPlaneTasks([&] { LumaTask(in, out, w, h, brightness, contrast, lumaChange); }, chroma);
    return true;
}

} // namespace yvf
