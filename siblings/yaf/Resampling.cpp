/*
 * Converts interleaved float audio in two separate stages, each appending its result to the
 * caller's vector. Remixer changes channel layout and sample rate through libswresample.
 * TempoStage changes the play rate, either by resampling, which shifts the pitch, or through a
 * libavfilter graph of atempo filters, which keeps it. Both must be configured before use and copy
 * their input through when there is nothing to change. Both may hold samples back between calls,
 * so Drain fetches the tail at the end of a stream, and Reset rebuilds the stage to drop what it
 * holds.
 */
#include "siblings/yaf/Resampling.h"

#include "platform/core/LibraryOnUse.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace vek::yaf {

namespace {

// libavfilter serves only the pitch-keeping play rate: it is opened when that
// stage is first built, not with the module (with the libraries it needs it
// takes longer to map than the rest of the audio filter together).
struct FilterLibrary {
    // Each pointer takes its type from the FFmpeg header's declaration, so calls through it are
    // checked like direct ones.
    decltype(&::avfilter_graph_alloc) graph_alloc = nullptr;
    decltype(&::avfilter_graph_free) graph_free = nullptr;
    decltype(&::avfilter_graph_create_filter) graph_create_filter = nullptr;
    decltype(&::avfilter_get_by_name) get_by_name = nullptr;
    decltype(&::avfilter_inout_alloc) inout_alloc = nullptr;
    decltype(&::avfilter_inout_free) inout_free = nullptr;
    decltype(&::avfilter_graph_parse_ptr) graph_parse_ptr = nullptr;
    decltype(&::avfilter_graph_config) graph_config = nullptr;
    decltype(&::av_buffersink_get_frame) buffersink_get_frame = nullptr;
    decltype(&::av_buffersrc_add_frame) buffersrc_add_frame = nullptr;
    // True only when every function above was found; the graph code relies on this instead of
    // testing single pointers.
    bool ok = false;

    FilterLibrary() {
        // The file name carries the major version of the headers compiled against, so the resolved
        // functions match the declared types. Being static, the library object outlives this
        // constructor.
        static LibraryOnUse library("libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR));
#define VEK_YAF_RESOLVE(member, name) member = library.Resolve<decltype(::name)>(#name)
        VEK_YAF_RESOLVE(graph_alloc, avfilter_graph_alloc);
        VEK_YAF_RESOLVE(graph_free, avfilter_graph_free);
        VEK_YAF_RESOLVE(graph_create_filter, avfilter_graph_create_filter);
        VEK_YAF_RESOLVE(get_by_name, avfilter_get_by_name);
        VEK_YAF_RESOLVE(inout_alloc, avfilter_inout_alloc);
        VEK_YAF_RESOLVE(inout_free, avfilter_inout_free);
        VEK_YAF_RESOLVE(graph_parse_ptr, avfilter_graph_parse_ptr);
        VEK_YAF_RESOLVE(graph_config, avfilter_graph_config);
        VEK_YAF_RESOLVE(buffersink_get_frame, av_buffersink_get_frame);
        VEK_YAF_RESOLVE(buffersrc_add_frame, av_buffersrc_add_frame);
#undef VEK_YAF_RESOLVE
        ok = graph_alloc && graph_free && graph_create_filter && get_by_name && inout_alloc && inout_free &&
             graph_parse_ptr && graph_config && buffersink_get_frame && buffersrc_add_frame;
    }
};

// Opened on the first call; a graph exists only where this succeeded.
const FilterLibrary& Filters() {
    // Constructed once, thread-safely, on first use. A failed load is kept as well: later calls
    // see the same ok == false and do not try again.
    static const FilterLibrary library;
    return library;
}

// Replaces whatever layout `out` held, so it must be initialised, at least to zeros. The mask
// counts only if it has one bit per channel: mask 0x3 with 6 channels is ignored in favour of
// FFmpeg's default for 6.
void LayoutOf(const AudioLayout& layout, AVChannelLayout& out) {
    av_channel_layout_uninit(&out);
    if (layout.channelMask && __builtin_popcountll(layout.channelMask) == layout.channels)
        av_channel_layout_from_mask(&out, layout.channelMask);
    else
        av_channel_layout_default(&out, layout.channels);
}

// Returns an initialised context that the caller owns, or null on failure. A positive `maxval`
// limits the mixing coefficients so that a down-mix stays within that level; 0 leaves them
// unscaled for float samples.
SwrContext* MakeSwr(const AudioLayout& in, int inRate, const AudioLayout& out, int outRate, double maxval) {
    AVChannelLayout inLayout{}, outLayout{};
    LayoutOf(in, inLayout);
    LayoutOf(out, outLayout);
    SwrContext* swr = nullptr;
    int rc = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, outRate, &inLayout, AV_SAMPLE_FMT_FLT,
                                 inRate, 0, nullptr);
    // The context has its own copies of the layouts by now, so the local ones are released on
    // success and failure alike.
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || !swr) {
        swr_free(&swr);
        return nullptr;
    }
    // Must come before swr_init, which builds the mixing matrix from the options.
    av_opt_set_double(swr, "rematrix_maxval", maxval, 0);
    // swr_free also nulls the pointer, so a failed init returns null below.
    if (swr_init(swr) < 0) swr_free(&swr);
    return swr;
}

// Appends the converted frames to `out`; on failure `out` gets its old length back. Null `frames`
// with a count of 0 asks the resampler for the samples it still holds.
bool Convert(SwrContext* swr, const float* frames, int64_t count, int outChannels, std::vector<float>& out) {
    // An upper bound that includes samples buffered by earlier calls, not the exact number to
    // come.
    const int capacity = swr_get_out_samples(swr, static_cast<int>(count));
    if (capacity < 0) return false;
    if (capacity == 0 && count == 0) return true;
    const size_t base = out.size();
    out.resize(base + static_cast<size_t>(capacity + 16) * static_cast<size_t>(outChannels));
    auto* outPtr = reinterpret_cast<uint8_t*>(out.data() + base);
    const auto* inPtr = reinterpret_cast<const uint8_t*>(frames);
    const int got =
        swr_convert(swr, &outPtr, capacity + 16, frames ? &inPtr : nullptr, static_cast<int>(count));
    if (got < 0) {
        out.resize(base);
        return false;
    }
    // Cuts the vector to what was really written: with room for 500 stereo frames and 441
    // delivered, 882 floats stay after `base`.
    out.resize(base + static_cast<size_t>(got) * static_cast<size_t>(outChannels));
    return true;
}

// Flushes until a round fails or adds nothing; the limit of 64 rounds guarantees an end.
void DrainSwr(SwrContext* swr, int outChannels, std::vector<float>& out) {
    for (int i = 0; i < 64; ++i) {
        const size_t before = out.size();
        if (!Convert(swr, nullptr, 0, outChannels, out) || out.size() == before) break;
    }
}

} // namespace

// Returns 0 when FFmpeg's default for this channel count is not a plain speaker mask.
uint64_t DefaultChannelMask(int channels) {
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    const uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
    av_channel_layout_uninit(&layout);
    return mask;
}

// Gives layouts without a usable mask the default one, so that two descriptions of the same
// speakers compare equal.
uint64_t ExplicitMask(const AudioLayout& layout) {
    if (layout.channelMask && __builtin_popcountll(layout.channelMask) == layout.channels)
        return layout.channelMask;
    return DefaultChannelMask(layout.channels);
}

// ------------------------------------------------------------------ Remixer

Remixer::Remixer() = default;

Remixer::~Remixer() {
    swr_free(&m_swr);
}

// True with a null m_swr means pass-through. A failure leaves m_swr null too, so callers must heed
// the result: Process cannot tell the two apart.
bool Remixer::Configure(const AudioLayout& in, const AudioLayout& out, bool unscaled) {
    swr_free(&m_swr);
    m_in = in;
    m_out = out;
    m_unscaled = unscaled;
    // Compares the resolved masks: stereo with mask 0 and stereo with 0x3 need no conversion.
    if (in.channels == out.channels && in.sampleRate == out.sampleRate &&
        ExplicitMask(in) == ExplicitMask(out))
        return true;
    m_swr = MakeSwr(in, in.sampleRate, out, out.sampleRate, unscaled ? 0.0 : 1.0);
    return m_swr != nullptr;
}

bool Remixer::Process(const float* frames, int64_t count, std::vector<float>& out) {
    if (count <= 0) return true;
    if (!m_swr) {
        out.insert(out.end(), frames, frames + count * m_in.channels);
        return true;
    }
    return Convert(m_swr, frames, count, m_out.channels, out);
}

void Remixer::Drain(std::vector<float>& out) {
    if (m_swr) DrainSwr(m_swr, m_out.channels, out);
}

void Remixer::Reset() {
    // Passing the members by reference is harmless, as Configure only assigns them to themselves.
    Configure(m_in, m_out, m_unscaled);
}

// ------------------------------------------------------------------ TempoStage

TempoStage::TempoStage() = default;

TempoStage::~TempoStage() {
    Free();
}

// Returns to the unconfigured state but keeps layout, rate and pitch mode, which Reset passes back
// in.
void TempoStage::Free() {
    swr_free(&m_swr);
    // The test keeps a stage that never built a graph from loading libavfilter just to be
    // destroyed.
    if (m_graph) Filters().graph_free(&m_graph);
    // The graph owned both filter contexts, so they are only forgotten here.
    m_source = m_sink = nullptr;
    av_frame_free(&m_frame);
    m_pts = 0;
    m_drained = false;
}

bool TempoStage::Configure(const AudioLayout& layout, double rate, bool keepPitch) {
    Free();
    m_layout = layout;
    // Zero, negative and NaN rates all fail the comparison and become 1.
    m_rate = rate > 0 ? rate : 1.0;
    m_keepPitch = keepPitch;
    if (std::abs(m_rate - 1.0) < 1e-9) return true;
    if (!m_keepPitch) {
        // Played faster as if recorded at a higher rate: fewer frames, higher pitch.
        const int inRate = static_cast<int>(std::lround(layout.sampleRate * m_rate));
        // At rate 2 a 48000 Hz stream is declared as 96000 Hz and resampled to 48000, so 960
        // frames become about 480.
        m_swr = MakeSwr(layout, inRate, layout, layout.sampleRate, 0.0);
        return m_swr != nullptr;
    }
    m_frame = av_frame_alloc();
    return m_frame && BuildFilterGraph();
}

// After a failure the partly built graph stays in m_graph until the next Free.
bool TempoStage::BuildFilterGraph() {
    const FilterLibrary& filters = Filters();
    if (!filters.ok) return false;
    m_graph = filters.graph_alloc();
    if (!m_graph) return false;
    AVChannelLayout layout{};
    LayoutOf(m_layout, layout);
    char layoutName[128] = {};
    av_channel_layout_describe(&layout, layoutName, sizeof(layoutName));
    av_channel_layout_uninit(&layout);

    // A time base of one sample period lets m_pts simply count input frames.
    const std::string sourceArgs = "time_base=1/" + std::to_string(m_layout.sampleRate) +
                                   ":sample_rate=" + std::to_string(m_layout.sampleRate) +
                                   ":sample_fmt=flt:channel_layout=" + layoutName;
    if (filters.graph_create_filter(&m_source, filters.get_by_name("abuffer"), "in", sourceArgs.c_str(),
                                    nullptr, m_graph) < 0 ||
        filters.graph_create_filter(&m_sink, filters.get_by_name("abuffersink"), "out", nullptr, nullptr,
                                    m_graph) < 0)
        return false;

    // atempo takes 0.5 to 100 per instance: slower rates chain several.
    std::string chain;
    // Rate 0.1 runs 0.2, 0.4, 0.8 through the loop: three atempo stages of 0.5 and a last one of
    // 0.8, whose product is 0.1 again.
    double remaining = m_rate;
    while (remaining < 0.5) {
        chain += "atempo=tempo=0.5,";
        remaining /= 0.5;
    }
    // Rate 250 would give one stage of 100 and a last one of 2.5.
    while (remaining > 100.0) {
        chain += "atempo=tempo=100,";
        remaining /= 100.0;
    }
    // Written without the locale, which may use a decimal comma.
    char factor[64] = {};
    // The buffer is zero-filled and its last byte is held back, so the text is always terminated.
    std::to_chars(factor, factor + sizeof(factor) - 1, remaining, std::chars_format::fixed, 9);
    // The closing aformat fixes the sink to interleaved float in the stream's layout, which Pull
    // relies on.
    chain += std::string("atempo=tempo=") + factor + ",aformat=sample_fmts=flt:channel_layouts=" + layoutName;

    AVFilterInOut* outputs = filters.inout_alloc();
    AVFilterInOut* inputs = filters.inout_alloc();
    bool ok = outputs && inputs;
    if (ok) {
        // The names are seen from outside the chain: the source's open output feeds the chain's
        // "in", and the chain's "out" feeds the sink. They are heap copies because inout_free
        // releases them.
        outputs->name = av_strdup("in");
        outputs->filter_ctx = m_source;
        outputs->pad_idx = 0;
        outputs->next = nullptr;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = m_sink;
        inputs->pad_idx = 0;
        inputs->next = nullptr;
        ok = filters.graph_parse_ptr(m_graph, chain.c_str(), &inputs, &outputs, nullptr) >= 0 &&
             filters.graph_config(m_graph, nullptr) >= 0;
    }
    // Parsing may have consumed or replaced the lists; whatever is left is freed here, also after
    // a failure.
    filters.inout_free(&inputs);
    filters.inout_free(&outputs);
    return ok;
}

// Takes every frame the sink has ready. A negative code ends the loop, be it that more input is
// needed, the stream has ended or an error occurred.
void TempoStage::Pull(std::vector<float>& out) {
    for (;;) {
        const int rc = Filters().buffersink_get_frame(m_sink, m_frame);
        if (rc < 0) break;
        const auto* data = reinterpret_cast<const float*>(m_frame->data[0]);
        out.insert(out.end(), data, data + static_cast<size_t>(m_frame->nb_samples) * m_layout.channels);
        // Empties the one shared frame, which the next round and the next Process call fill again.
        av_frame_unref(m_frame);
    }
}

bool TempoStage::Process(const float* frames, int64_t count, std::vector<float>& out) {
    if (count <= 0) return true;
    if (m_swr) return Convert(m_swr, frames, count, m_layout.channels, out);
    if (!m_graph) {
        out.insert(out.end(), frames, frames + count * m_layout.channels);
        return true;
    }
    // The source has been told the stream is over; only Configure or Reset makes the stage take
    // input again.
    if (m_drained) return false;
    // av_frame_get_buffer sizes its allocation from the sample count, format and layout, so these
    // are set first.
    m_frame->nb_samples = static_cast<int>(count);
    m_frame->format = AV_SAMPLE_FMT_FLT;
    m_frame->sample_rate = m_layout.sampleRate;
    LayoutOf(m_layout, m_frame->ch_layout);
    m_frame->pts = m_pts;
    if (av_frame_get_buffer(m_frame, 0) < 0) {
        av_frame_unref(m_frame);
        return false;
    }
    // Interleaved samples lie in a single plane, so one copy to data[0] covers all channels.
    std::memcpy(m_frame->data[0], frames, static_cast<size_t>(count) * m_layout.channels * sizeof(float));
    m_pts += count;
    const int rc = Filters().buffersrc_add_frame(m_source, m_frame); // takes the frame's data
    // A refused frame still holds its buffer; after an accepted one this does nothing.
    av_frame_unref(m_frame);
    if (rc < 0) return false;
    // May append nothing, since atempo gathers input before it delivers.
    Pull(out);
    return true;
}

void TempoStage::Drain(std::vector<float>& out) {
    if (m_swr) {
        DrainSwr(m_swr, m_layout.channels, out);
        return;
    }
    if (!m_graph || m_drained) return;
    // A null frame marks the end of the stream and makes the filters release their remaining
    // samples.
    if (Filters().buffersrc_add_frame(m_source, nullptr) >= 0) Pull(out);
    // Set even if the flush was refused, so a second Drain does nothing.
    m_drained = true;
}

void TempoStage::Reset() {
    Configure(m_layout, m_rate, m_keepPitch);
}

} // namespace vek::yaf
