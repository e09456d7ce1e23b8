#pragma once
// Deblocking of 8 x 8 block edges (MPEG-4 Visual, Annex F) for small pictures.

#include "filters/yvf/VideoProcessor.h"

#include <atomic>

namespace yvf {

class YVimgFilterPostproc : public VideoProcessor {
public:
    YVimgFilterPostproc(int width, int height, bool allocate)
        : VideoProcessor(width, height, PF_YV12, 2, allocate) {}

    // The quantiser of every macroblock. One value serves the whole picture (a
    // per-macroblock table would only ever hold copies of it), so no picture size
    // can index outside it.
    void SetQuant(int quant) { quantValue = quant; }
    int Quant() const { return quantValue; }
    int Mode() const { return mode; }
    bool Process(Picture& in, Picture& out, int64_t frameTime) override;

private:
    void FilterPlane(uint8_t* plane, int step, int width, int height, bool chroma, int qp) const;

    int mode = 0;
    std::atomic<int> quantValue{31};
};

} // namespace yvf
