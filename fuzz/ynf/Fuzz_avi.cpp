// An AVI file from memory: the header lists, streams and idx1, the time and
// index conversions, seeks, and the read-ahead cache's chunk walk with its
// resynchronisation, driven step by step on this thread.
#include "filters/ynf/AviReader.h"
#include "filters/ynf/YMemoryFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (4u << 20)) return 0;
    vek::ynf::YMemoryFile file(data, size);
    vek::ynf::YAviReadHandler reader;
    if (!reader.Open(&file)) return 0;
    reader.WaitForIndex();
    for (int s = 0; s < reader.StreamCount(); ++s) {
        vek::ynf::YAviReadStream* stream = reader.Stream(s);
        stream->EnableCache(true);
        stream->TimeOfIndex(stream->EntryCount());
        stream->KeyIndexBefore(stream->IndexForTime(0.5));
        stream->EntryAtOrBefore(uint32_t(size / 2));
    }
    reader.GetMinTimeAt(uint32_t(size / 2));
    reader.GetMaxTimeAt(uint32_t(size));
    for (double at : {0.0, 1.0}) {
        reader.Seek(at, nullptr);
        for (int step = 0; step < 64; ++step) {
            if (reader.Cache()->ReadNext() != 1) break;
            for (int s = 0; s < reader.StreamCount(); ++s) {
                vek::ynf::YAviReadStream* stream = reader.Stream(s);
                if (reader.Cache()->GetFillLevel() == 0 || reader.Cache()->GetFillLevel() == 0xFFFFFFFFu) continue;
                std::vector<uint8_t> buffer(stream->MaxSampleSize() < (1u << 20) ? stream->MaxSampleSize() : 0);
                uint32_t got = 0;
                if (!buffer.empty()) stream->ReadSample(buffer.data(), &got);
            }
        }
    }
    return 0;
}
