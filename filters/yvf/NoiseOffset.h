#pragma once
// Film-like noise and per-plane offsets.

#include "filters/yvf/VideoProcessor.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace yvf {

// 15-bit pseudo-random numbers (0..32767) from a linear congruential generator.
class NoiseRandom {
public:
    explicit NoiseRandom(uint32_t seed) : state(seed) {}
    int Next() {
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7FFF);
    }

private:
    uint32_t state;
};

class YVimgFilterNoise : public VideoProcessor {
public:
    YVimgFilterNoise(int width, int height, bool allocate, uint32_t seed = 0);

    // which 0: luma strength (amplitude twice the strength); 1: chroma strength.
    // The new table is built aside and swapped in under the stage's lock, so a
    // frame never reads a table that is being filled.
    bool SetStrength(int which, int strength);
    bool Process(Picture& in, Picture& out, int64_t frameTime) override;

    // A table: 2 x n entries, the second half repeating the first.
    struct Table {
        AlignedArray<int16_t> data;
        size_t half = 0;
    };
    std::shared_ptr<const Table> LumaTable() const;
    std::shared_ptr<const Table> ChromaTable(int index) const;
    int LumaAmplitude() const;
    int ChromaStrength() const;

    static constexpr int pattern[4] = {-2, 0, 2, 0};

private:
    std::shared_ptr<Table> BuildTable(size_t half, int amplitude, int lumaAmp, NoiseRandom& rng);

    mutable std::mutex lock;
    int lumaAmplitude = -1;
    int chromaStrength = -1;
    int patternOn = -1;
    std::shared_ptr<const Table> lumaNoise, cbNoise, crNoise;
    NoiseRandom tableRandom; // used under lock
    NoiseRandom frameRandom; // used by Process on the streaming thread
};

class YVimgFilterOffset : public VideoProcessor {
public:
    YVimgFilterOffset(int width, int height, bool allocate)
        : VideoProcessor(width, height, PF_YV12, 12, allocate) {}

    // plane 0 luma, 1 Cb, 2 Cr; dx positive moves right, dy positive moves up.
    void SetOffset(int plane, int dx, int dy);
    bool Active() const;
    bool Process(Picture& in, Picture& out, int64_t frameTime) override;

private:
    mutable std::mutex lock;
    int dx[3] = {0, 0, 0};
    int dy[3] = {0, 0, 0};
    bool active = false;
};

} // namespace yvf
