#pragma once
// Small routines the readers share: a most-significant-bit-first bit reader
// with Exp-Golomb codes, the key-frame test of compressed video frames, the
// bitmap header of a video type, and renderer lookups in a graph.

#include "platform/dshow/Streams.h"

#include <cstddef>
#include <cstdint>

namespace vek::ynf {

struct BitCursor {
    const uint8_t* first = nullptr;
    const uint8_t* current = nullptr;
    const uint8_t* end = nullptr; // one past the last byte
    int unread = 8;               // bits not yet taken from *current

    BitCursor() = default;
    BitCursor(const uint8_t* data, size_t length) : first(data), current(data), end(data + length) {}
};

uint32_t ReadU32BE(const uint8_t* bytes);
// The next n bits (n up to 32), first bit most significant; at the end of the
// data, the bits gathered so far.
uint32_t ReadBitsMsb(int n, BitCursor& cursor);
// An unsigned Exp-Golomb code (ue(v)).
uint32_t ReadExpGolomb(BitCursor& cursor);

// Whether a compressed video frame of this FourCC (biCompression form) is a key frame.
bool IsKeyFrameData(uint32_t fourcc, const uint8_t* bytes, size_t length);

// The BITMAPINFOHEADER of a video type's format block, when the block holds it whole.
bool GetVideoBitmapHeader(const AM_MEDIA_TYPE* type, BITMAPINFOHEADER* header);

// The index-th input pin (with a reference), or null.
IPin* GetFilterPin(IBaseFilter* filter, int index);
HRESULT CountFilterPins(IBaseFilter* filter, int* inputs, int* outputs);
// The first filter with inputs only whose first input is connected with this major type.
HRESULT FindRendererByMajorType(IFilterGraph* graph, const GUID* majorType, IBaseFilter** filter);
HRESULT FindAudioRenderer(IFilterGraph* graph, IBaseFilter** filter);

} // namespace vek::ynf
