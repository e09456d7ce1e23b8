#pragma once
// Private helpers between the engines and FFmpeg. Not installed with the
// public headers' promise: only this library's .cpp files include it.

#include "platform/media/MediaTypesInfo.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <string>

namespace vek::media::detail {

constexpr AVRational kMediaTimeBase{1, 10'000'000};

std::string ErrorText(int averror);
// Maps an FFmpeg error to the engines' result.
MediaResult ResultFromAv(int averror);

inline MediaTime ToMediaTime(int64_t ts, AVRational tb) {
    if (ts == AV_NOPTS_VALUE) return kNoTime;
    return av_rescale_q(ts, tb, kMediaTimeBase);
}
inline int64_t FromMediaTime(MediaTime t, AVRational tb) {
    if (t == kNoTime) return AV_NOPTS_VALUE;
    return av_rescale_q(t, kMediaTimeBase, tb);
}

MediaKind KindFromAv(AVMediaType type);
// Fills the codec fields of `info` from FFmpeg's parameters.
void FillCodecFields(const AVCodecParameters* par, StreamInfo& info);
// The reverse, for decoders opened from a StreamInfo.
bool ParamsFromStreamInfo(const StreamInfo& info, AVCodecParameters* par);
// Speaker bits of a layout in native order; 0 when the layout is unspecified/custom.
uint64_t ChannelMaskOf(const AVChannelLayout& layout);

} // namespace vek::media::detail
