// Bit reader, key-frame test and graph lookups.

#include "filters/ynf/BitReader.h"

#include "filters/ynf/YnfCommon.h"

#include "platform/dshow/MediaType.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace vek::ynf {

// Reads big-endian and bit-packed numbers, tells from a frame's first bytes whether it is a key
// frame, and looks up pins and renderers in a DirectShow graph. The bit functions advance a shared
// BitCursor, so fields must be read in stream order. The key-frame test picks its rule by fourcc
// and uses the bit functions for H.264 slices. The renderer search counts a filter's pins, takes
// its first input pin and compares that connection's major type. A pin or filter handed out
// carries a reference the caller must release.
uint32_t ReadU32BE(const uint8_t* bytes) {
    return ReadBE32(bytes);
}

namespace bitreader_detail {

uint32_t Mask(int n) {
    // Shifting a 32-bit value by 32 is undefined, so the full mask is a case of its own.
    return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
}

void NextByte(BitCursor& c) {
    ++c.current;
    c.unread = 8;
}

// The match is case-sensitive, so callers list both spellings; each name needs at least four
// characters.
bool OneOf(uint32_t fourcc, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (fourcc == Fourcc(uint8_t(name[0]), uint8_t(name[1]), uint8_t(name[2]), uint8_t(name[3]))) return true;
    return false;
}

bool Wmv3Key(const uint8_t* bytes) {
    return (bytes[0] & 0x20) == 0;
}

} // namespace bitreader_detail

// Takes up to 32 bits, high bit first, across byte borders. With 3 bits unread and n = 5, those 3
// go in shifted up by 2, and the top 2 bits of the next byte fill the rest.
uint32_t ReadBitsMsb(int n, BitCursor& c) {
    using namespace bitreader_detail;
    uint32_t result = 0;
    if (n > 32) n = 32;
    while (n > 0 && c.current < c.end) {
        if (c.unread >= n) {
            const uint32_t bits = (uint32_t(*c.current) >> (c.unread - n)) & Mask(n);
            c.unread -= n;
            if (c.unread == 0) NextByte(c);
            // result holds the bits gathered so far, already moved up by n.
            return result | bits;
        }
        const int take = c.unread;
        result |= (uint32_t(*c.current) & Mask(take)) << (n - take);
        n -= take;
        NextByte(c);
    }
    // At the end of the data: the bits gathered so far, where they were put.
    return result;
}

// Counts zeros up to the first 1 bit, then reads that many bits more: 00101 gives two zeros, then
// 01, so 1 + 3 = 4.
uint32_t ReadExpGolomb(BitCursor& c) {
    int zeros = 0;
    while (c.current < c.end && zeros < 32) {
        if (ReadBitsMsb(1, c)) break;
        ++zeros;
    }
    // Stops before the shift below would reach 32 places.
    if (zeros >= 32) return 0xFFFFFFFFu;
    return ReadBitsMsb(zeros, c) + ((1u << zeros) - 1);
}

bool IsKeyFrameData(uint32_t fourcc, const uint8_t* bytes, size_t length) {
    using namespace bitreader_detail;
    // Data too short to judge counts as a key frame; past this point the tests may read bytes 0 to
    // 7.
    if (!bytes || length < 8) return true;
    if (OneOf(fourcc, {"3IV1", "3iv1", "3IVD", "3ivd", "3VID", "3vid", "AP41", "ap41", "DIV2", "div2", "DIV3", "div3",
                       "DIV4", "div4", "DIV5", "div5", "DIV6", "div6", "MP42", "mp42", "MP43", "mp43", "MPG3", "mpg3",
                       "WMV1", "wmv1"}))
        return (bytes[0] & 0xC0) == 0;
    if (OneOf(fourcc, {"3IV2", "3iv2", "4000", "DIVX", "divx", "DX50", "dx50", "M4S2", "m4s2", "MP4S", "mp4s", "MP4V",
                       "mp4v", "XVID", "xvid"})) {
        const bool vop = bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == 0xB6;
        // Only a frame that starts with the VOP start code is judged by its coding type, the top
        // two bits: 0x10 is a key frame, 0x50 is not.
        return !vop || (bytes[4] & 0xC0) == 0;
    }
    if (OneOf(fourcc, {"DIV1", "div1", "MP41", "mp41", "MPG4", "mpg4"})) {
        const bool start = bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == 0;
        return !start || (bytes[4] & 0x06) == 0;
    }
    if (OneOf(fourcc, {"WMV3", "wmv3"})) return Wmv3Key(bytes);
    if (OneOf(fourcc, {"H264", "h264", "X264", "x264"})) {
        if (bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1 && (bytes[4] & 0x1F) == 1) {
            // Three bytes are all that the length check above guarantees after the NAL header.
            BitCursor c(bytes + 5, 3);
            ReadExpGolomb(c); // first_mb_in_slice
            uint32_t sliceType = ReadExpGolomb(c);
            if (sliceType >= 5) sliceType -= 5;
            return sliceType == 2;
        }
        return Wmv3Key(bytes);
    }
    return true;
}

bool GetVideoBitmapHeader(const AM_MEDIA_TYPE* type, BITMAPINFOHEADER* header) {
    if (!type || !header || !type->pbFormat) return false;
    size_t offset;
    // The MPEG format blocks begin with the matching video info header, so each pair shares one
    // offset.
    if (type->formattype == FORMAT_VideoInfo || type->formattype == FORMAT_MPEGVideo)
        offset = offsetof(VIDEOINFOHEADER, bmiHeader);
    else if (type->formattype == FORMAT_VideoInfo2 || type->formattype == FORMAT_MPEG2Video)
        offset = offsetof(VIDEOINFOHEADER2, bmiHeader);
    else
        return false;
    // The block comes from the stream: it must hold the whole header.
    if (type->cbFormat < offset + sizeof(BITMAPINFOHEADER)) return false;
    std::memcpy(header, type->pbFormat + offset, sizeof(BITMAPINFOHEADER));
    return true;
}

// The index counts input pins only, from 0; null means there is no such pin.
IPin* GetFilterPin(IBaseFilter* filter, int index) {
    if (!filter) return nullptr;
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
    IPin* found = nullptr;
    IPin* pin = nullptr;
    ULONG fetched = 0;
    while (!found && pins->Next(1, &pin, &fetched) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT) {
            if (index == 0) {
                found = pin;
                // Skips the Release below, so the reference passes to the caller.
                continue;
            }
            --index;
        }
        pin->Release();
    }
    pins->Release();
    return found;
}

HRESULT CountFilterPins(IBaseFilter* filter, int* inputs, int* outputs) {
    if (!filter || !inputs || !outputs) return E_POINTER;
    *inputs = *outputs = 0;
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)) || !pins) return E_FAIL;
    // A filter without pins keeps this failure, and the renderer search passes over it.
    HRESULT hr = E_FAIL;
    IPin* pin = nullptr;
    ULONG fetched = 0;
    while (pins->Next(1, &pin, &fetched) == S_OK) {
        PIN_DIRECTION direction;
        hr = pin->QueryDirection(&direction);
        if (SUCCEEDED(hr)) {
            if (direction == PINDIR_OUTPUT)
                ++*outputs;
            else
                ++*inputs;
        }
        pin->Release();
    }
    pins->Release();
    return hr;
}

// The result is that of the last call made and can be a success with nothing found, so callers
// must test *filter as well.
HRESULT FindRendererByMajorType(IFilterGraph* graph, const GUID* majorType, IBaseFilter** filter) {
    if (!graph) return E_NOINTERFACE;
    if (!majorType || !filter) return E_POINTER;
    *filter = nullptr;
    IEnumFilters* filters = nullptr;
    HRESULT hr = graph->EnumFilters(&filters);
    if (FAILED(hr) || !filters) return FAILED(hr) ? hr : E_FAIL;
    IBaseFilter* f = nullptr;
    ULONG fetched = 0;
    while (!*filter && filters->Next(1, &f, &fetched) == S_OK) {
        int inputs = 0, outputs = 0;
        hr = CountFilterPins(f, &inputs, &outputs);
        // A renderer is taken to be a filter with inputs and no outputs.
        if (SUCCEEDED(hr) && inputs > 0 && outputs == 0) {
            if (IPin* pin = GetFilterPin(f, 0)) {
                AM_MEDIA_TYPE type{};
                // This fails on an unconnected pin, so only connected renderers can match.
                hr = pin->ConnectionMediaType(&type);
                if (SUCCEEDED(hr)) {
                    if (type.majortype == *majorType) {
                        *filter = f;
                        // The reference now belongs to the caller; clearing f keeps the Release
                        // below from dropping it.
                        f = nullptr;
                    }
                    FreeMediaType(type);
                }
                pin->Release();
            }
        }
        if (f) f->Release();
    }
    filters->Release();
    return hr;
}

HRESULT FindAudioRenderer(IFilterGraph* graph, IBaseFilter** filter) {
    return FindRendererByMajorType(graph, &MEDIATYPE_Audio, filter);
}

} // namespace vek::ynf
