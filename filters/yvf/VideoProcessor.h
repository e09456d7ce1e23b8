#pragma once
// Base of every chain stage and image processor.

#include "filters/yvf/Picture.h"

#include <cstdint>

namespace yvf {

class VideoProcessor {
public:
    // Formats other than the RGB ones get an even width and an even absolute
    // height. With allocate the processor owns planes of its size.
    VideoProcessor(int width, int height, int format, int stageId, bool allocate);
    virtual ~VideoProcessor();
    VideoProcessor(const VideoProcessor&) = delete;
    VideoProcessor& operator=(const VideoProcessor&) = delete;

    // Writes a new picture into out and returns true, or leaves the picture
    // unchanged and returns false. An empty out first receives the processor's
    // own picture record.
    virtual bool Process(Picture& in, Picture& out, int64_t frameTime) = 0;
    virtual bool IsActive() { return true; }
    // Whether an in-place Process at this time would change the picture; the
    // chain uses it to keep the decoder's planes untouched.
    virtual bool WouldWrite(int64_t frameTime) { return true; }

    Picture picture;
    int stageId;

protected:
    void FillTarget(Picture& out) const {
        if (out.IsEmpty()) out = picture;
    }
};

// Stand-in for a stage id that has no real stage (yet): declines every frame.
class DummyFilter : public VideoProcessor {
public:
    explicit DummyFilter(int id) : VideoProcessor(0, 0, PF_YV12, id, false) {}
    bool Process(Picture&, Picture&, int64_t) override { return false; }
    bool IsActive() override { return false; }
};

// Runs the luma work and the chroma work of one picture as two parallel tasks.
template <class Luma, class Chroma> void RunPlaneTasks(Luma&& luma, Chroma&& chroma);

} // namespace yvf

#include "common/TaskHandOver.h"

template <class Luma, class Chroma> void yvf::RunPlaneTasks(Luma&& luma, Chroma&& chroma) {
    vek::tasks::ParallelInvoke(luma, chroma);
}
