#pragma once
// Media types of the audio filter: what an input type says about the coded
// stream (codec, layout, private data), and the PCM, float and S/PDIF output
// types with the conversion of float frames into them.

#include "platform/dshow/MediaType.h"
#include "platform/media/MediaTypesInfo.h"

#include <cstdint>

namespace vek::yaf {

struct InputStreamFormat {
    vek::media::StreamInfo info; // what the decoder is opened with
    int codecId = 0;             // FFmpeg codec id
};

// False for anything but audio with a wave format block that names a codec
// FFmpeg can decode.
bool ParseInputType(const CMediaType& type, InputStreamFormat& out);
// The codec mask bit that governs a codec; 0 when none does (always taken).
int32_t CodecMaskBit(int codecId);

enum class SampleKind { Int16, Int24, Int32, Float, Spdif };

struct OutputFormat {
    SampleKind kind = SampleKind::Int16;
    int channels = 2;
    int sampleRate = 48000;
    uint64_t channelMask = 0; // explicit speaker bits
    int BytesPerFrame() const;
    bool operator==(const OutputFormat&) const = default;
};

// WAVEFORMATEX for PCM and float up to two channels (and S/PDIF), the
// extensible form with the speaker mask for more channels or wider samples.
bool MakeOutputType(const OutputFormat& format, CMediaType& type);
// The types this filter can produce: PCM of 16, 24 or 32 bits, 32-bit float,
// 1 to 8 channels at 8 to 192 kHz, and S/PDIF.
bool ParseOutputType(const CMediaType& type, OutputFormat& out);
// Interleaved float frames into the output's sample format, clipped to full scale.
void ConvertSamples(const float* in, int64_t frames, const OutputFormat& format, uint8_t* out);

} // namespace vek::yaf
