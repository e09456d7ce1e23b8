/*
 * Adds grain to a picture from prepared tables, and shifts single planes by whole samples.
 * SetStrength fills the noise tables and Process reads them from a new random start for each
 * frame, so the grain moves without a rebuild. The offset stage paints each plane black and copies
 * the overlapping part over it. In both stages Process copies the settings under the lock and then
 * works on its copies, so a setter can run during a frame.
 */
#include "filters/yvf/NoiseOffset.h"

#include "filters/yvf/PlaneOps.h"

#include <algorithm>
#include <cstdlib>
#include <random>

namespace yvf {

namespace {
// Seed 0 asks for a random seed; another value makes the number sequence repeatable.
uint32_t SeedOrRandom(uint32_t seed) {
    return seed ? seed : std::random_device{}();
}
} // namespace

// The second generator gets a seed of its own so that the two sequences differ. The multiplier is
// odd, so a nonzero seed never wraps to 0 and stays repeatable.
YVimgFilterNoise::YVimgFilterNoise(int width, int height, bool allocate, uint32_t seed)
    : VideoProcessor(width, height, PF_YV12, 6, allocate), tableRandom(SeedOrRandom(seed)),
      frameRandom(SeedOrRandom(seed ? seed * 2654435761u : 0)) {}

std::shared_ptr<YVimgFilterNoise::Table> YVimgFilterNoise::BuildTable(size_t half, int amplitude, int lumaAmp,
                                                                      NoiseRandom& rng) {
    auto table = std::make_shared<Table>();
    table->half = half;
    table->data = MakeAlignedArray<int16_t>(std::max<size_t>(half * 2, 1));
    int j = 0;
    for (size_t k = 0; k < half; ++k) {
        // patternOn starts at -1, which counts as on. With both amplitudes 20 the pattern gives
        // -3, 0, 3, 0 and the random part -10 to 9, so entries lie between -13 and 12.
        int base = patternOn ? pattern[j % 4] * lumaAmp / 12 : 0;
        int value = base + ((rng.Next() & 255) - 128) * amplitude / 256;
        // Storing each value twice lets a reader take half entries in a row from any start below
        // half without wrapping.
        table->data[k] = table->data[k + half] = static_cast<int16_t>(value);
        // Staying on the same pattern step about once in six entries keeps the pattern from
        // repeating regularly.
        if (rng.Next() % 6 != 0) ++j;
    }
    return table;
}

bool YVimgFilterNoise::SetStrength(int which, int strength) {
    int w = picture.width, h = picture.height;
    // Held during the build too, because the lock also guards tableRandom.
    std::lock_guard<std::mutex> guard(lock);
    if (which == 0) {
        lumaAmplitude = 2 * strength;
        lumaNoise = BuildTable(size_t(w) * h, lumaAmplitude, lumaAmplitude, tableRandom);
    } else {
        chromaStrength = strength;
        size_t half = size_t(w / 2) * (h / 2);
        // Chroma tables take their pattern from the luma amplitude in force at this call.
        cbNoise = BuildTable(half, chromaStrength, lumaAmplitude, tableRandom);
        crNoise = BuildTable(half, chromaStrength, lumaAmplitude, tableRandom);
    }
    return true;
}

std::shared_ptr<const YVimgFilterNoise::Table> YVimgFilterNoise::LumaTable() const {
    std::lock_guard<std::mutex> guard(lock);
    return lumaNoise;
}
std::shared_ptr<const YVimgFilterNoise::Table> YVimgFilterNoise::ChromaTable(int index) const {
    std::lock_guard<std::mutex> guard(lock);
    return index == 0 ? cbNoise : crNoise;
}
int YVimgFilterNoise::LumaAmplitude() const {
    std::lock_guard<std::mutex> guard(lock);
    return lumaAmplitude;
}
int YVimgFilterNoise::ChromaStrength() const {
    std::lock_guard<std::mutex> guard(lock);
    return chromaStrength;
}

namespace {
// centre 128 for luma (mid-grey is never changed), 0 for chroma.
void NoisePlane(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int w, int h,
                const int16_t* noise, int centre) {
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src + ptrdiff_t(y) * srcStep;
        uint8_t* d = dst + ptrdiff_t(y) * dstStep;
        // Table rows are packed at w entries, whatever the picture steps are. For luma, an entry
        // of 10 on sample 228 adds 10 x 100 >> 8 = 3; an entry of -10 gives -4, as the shift
        // rounds down.
        const int16_t* n = noise + ptrdiff_t(y) * w;
        for (int x = 0; x < w; ++x)
            d[x] = Sat8(s[x] + ((n[x] * (s[x] - centre)) >> 8));
    }
}
} // namespace

bool YVimgFilterNoise::Process(Picture& in, Picture& out, int64_t) {
    FillTarget(out);
    std::shared_ptr<const Table> luma, cb, cr;
    int lumaAmp, chroma;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The shared pointers keep these tables alive if SetStrength replaces them during the
        // frame.
        luma = lumaNoise, cb = cbNoise, cr = crNoise;
        lumaAmp = lumaAmplitude, chroma = chromaStrength;
    }
    int w = picture.width, h = picture.height, cw = w / 2, ch = h / 2;
    size_t lumaStart = 0, cbStart = 0, crStart = 0;
    // Next() is at most 32767, so in larger tables the start lies within the first 32768 entries.
    if (lumaAmp > 0 && luma && luma->half) lumaStart = size_t(frameRandom.Next()) % luma->half;
    if (chroma > 0 && cb && cb->half) {
        cbStart = size_t(frameRandom.Next()) % cb->half;
        // Both chroma tables are stored together with one size, so the checks on cb hold for cr as
        // well.
        crStart = size_t(frameRandom.Next()) % cr->half;
    }
    RunPlaneTasks(
        [&] {
            if (lumaAmp > 0 && luma && luma->half == size_t(w) * h)
                NoisePlane(in.planes[0], in.steps[0], out.planes[0], out.steps[0], w, h,
                           luma->data.get() + lumaStart, 128);
            else
                CopyPlane(in.planes[0], in.steps[0], out.planes[0], out.steps[0], w, h);
        },
        [&] {
            // A table of another size would be read out of bounds, so the planes are then copied
            // unchanged.
            bool on = chroma > 0 && cb && cr && cb->half == size_t(cw) * ch;
            const int16_t* tables[2] = {on ? cb->data.get() + cbStart : nullptr,
                                        on ? cr->data.get() + crStart : nullptr};
            for (int p = 1; p < 3; ++p) {
                if (on)
                    NoisePlane(in.planes[p], in.steps[p], out.planes[p], out.steps[p], cw, ch, tables[p - 1],
                               0);
                else
                    CopyPlane(in.planes[p], in.steps[p], out.planes[p], out.steps[p], cw, ch);
            }
        });
    return true;
}

// Offsets count samples of the plane itself: 4 on a chroma plane equals 8 luma pixels. The plane
// index is not checked and must be 0 to 2.
void YVimgFilterOffset::SetOffset(int plane, int x, int y) {
    std::lock_guard<std::mutex> guard(lock);
    dx[plane] = x;
    dy[plane] = y;
    // Recomputed over all planes, so resetting one does not switch off the others.
    active = false;
    for (int p = 0; p < 3; ++p)
        active = active || dx[p] != 0 || dy[p] != 0;
}

bool YVimgFilterOffset::Active() const {
    std::lock_guard<std::mutex> guard(lock);
    return active;
}

bool YVimgFilterOffset::Process(Picture& in, Picture& out, int64_t) {
    int ox[3], oy[3];
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!active) return false;
        std::copy(dx, dx + 3, ox);
        std::copy(dy, dy + 3, oy);
    }
    FillTarget(out);
    int w = picture.width, h = picture.height;
    auto plane = [&](int p) {
        int pw = p ? w / 2 : w, ph = p ? h / 2 : h;
        // Filled first, since the copy leaves the uncovered edge alone; an offset as large as the
        // plane leaves it wholly black.
        SetPlane(out.planes[p], out.steps[p], pw, ph, p ? 128 : 0);
        int ax = std::abs(ox[p]), ay = std::abs(oy[p]);
        int cw = pw - ax, chh = ph - ay;
        if (cw <= 0 || chh <= 0) return;
        // x = 8 reads from column 0 and writes from column 8. y = 4 reads from row 4 and writes
        // from row 0, which moves the picture up.
        int sx = ox[p] < 0 ? ax : 0, sy = oy[p] > 0 ? oy[p] : 0;
        int tx = ox[p] > 0 ? ox[p] : 0, ty = oy[p] < 0 ? ay : 0;
        CopyPlane(in.planes[p] + ptrdiff_t(sy) * in.steps[p] + sx, in.steps[p],
                  out.planes[p] + ptrdiff_t(ty) * out.steps[p] + tx, out.steps[p], cw, chh);
    };
    RunPlaneTasks([&] { plane(0); },
                  [&] {
                      plane(1);
                      plane(2);
                  });
    return true;
}

} // namespace yvf
