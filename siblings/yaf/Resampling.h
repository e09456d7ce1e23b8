#pragma once
// The stages that change the number of frames: the channel mix and rate
// conversion (libswresample) and the play-rate stage (libavfilter's atempo,
// which keeps the pitch, or plain resampling, which shifts it). Both take and
// give interleaved float frames.

#include <cstdint>
#include <memory>
#include <vector>

struct SwrContext;
struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;

namespace vek::yaf {

struct AudioLayout {
    int channels = 2;
    int sampleRate = 48000;
    uint64_t channelMask = 0; // 0: the usual layout for the count
    bool operator==(const AudioLayout&) const = default;
};

// The mask FFmpeg uses for a channel count, and a layout's mask made explicit.
uint64_t DefaultChannelMask(int channels);
uint64_t ExplicitMask(const AudioLayout& layout);

class Remixer {
public:
    Remixer();
    ~Remixer();
    Remixer(const Remixer&) = delete;
    Remixer& operator=(const Remixer&) = delete;

    // unscaled: keep the standard down-mix coefficients even where they may clip.
    bool Configure(const AudioLayout& in, const AudioLayout& out, bool unscaled);
    bool PassThrough() const { return m_swr == nullptr; }
    // Appends the converted frames to `out`.
    bool Process(const float* frames, int64_t count, std::vector<float>& out);
    // What the converter still holds.
    void Drain(std::vector<float>& out);
    void Reset();

private:
    AudioLayout m_in, m_out;
    bool m_unscaled = false;
    SwrContext* m_swr = nullptr;
};

class TempoStage {
public:
    TempoStage();
    ~TempoStage();
    TempoStage(const TempoStage&) = delete;
    TempoStage& operator=(const TempoStage&) = delete;

    // Rate 1 passes everything through.
    bool Configure(const AudioLayout& layout, double rate, bool keepPitch);
    double Rate() const { return m_rate; }
    bool KeepPitch() const { return m_keepPitch; }
    bool Process(const float* frames, int64_t count, std::vector<float>& out);
    void Drain(std::vector<float>& out);
    void Reset();

private:
    void Free();
    bool BuildFilterGraph();
    void Pull(std::vector<float>& out);

    AudioLayout m_layout;
    double m_rate = 1.0;
    bool m_keepPitch = true;
    SwrContext* m_swr = nullptr;
    AVFilterGraph* m_graph = nullptr;
    AVFilterContext* m_source = nullptr;
    AVFilterContext* m_sink = nullptr;
    AVFrame* m_frame = nullptr;
    int64_t m_pts = 0;
    bool m_drained = false;
};

} // namespace vek::yaf
