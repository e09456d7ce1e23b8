// An Ogg file from memory: the page buffer fed in uneven chunks (stream
// headers of every form, page times), the media types of its streams, and
// the packets of each pass, after a reset as the filter's passes begin.
#include "filters/ynf/OggStreamBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (4u << 20)) return 0;
    vek::ynf::YOggStreamBuffer buffer(1000000000);
    size_t at = 0, step = 1;
    while (at < size) {
        const size_t n = std::min(size - at, step);
        buffer.Feed(data + at, int32_t(n));
        at += n;
        step = step * 3 % 4099 + 1;
    }
    for (int32_t i = 0; i < buffer.GetStreamCount(); ++i) {
        const CMediaType* type = nullptr;
        buffer.GetStreamMediaType(i, &type);
    }
    buffer.BufferedDuration();
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t i = 0; i < buffer.GetStreamCount(); ++i) {
            vek::ynf::YOggStreamBuffer::Stream* s = buffer.StreamAt(i);
            ogg_stream_reset(&s->state);
            s->granuleMissing = pass == 1;
        }
        int32_t serial = 0, got = 0, sync = 0, eos = 0;
        const uint8_t* packet = nullptr;
        REFERENCE_TIME start = 0, stop = 0;
        uint32_t sum = 0;
        while (buffer.GetNextPacket(&serial, &packet, &got, &start, &stop, &sync, &eos) == S_OK)
            if (packet && got > 0) sum += packet[0] + packet[got - 1];
        (void)sum;
        buffer.Reset();
        buffer.Feed(data, int32_t(std::min<size_t>(size, 1 << 16)));
    }
    return 0;
}
