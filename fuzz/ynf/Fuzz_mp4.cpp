// An MP4 or QuickTime file from memory: the box tree (with the compressed
// header and the fixed prefixes), the tracks' chunk and sample tables, a walk
// over the samples with seeks, the pins' media types and the raw-frame and
// byte-swap conversions of the sample data.
#include "filters/ynf/Mp4Filter.h"
#include "filters/ynf/Mp4Reader.h"
#include "filters/ynf/YMemoryFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (4u << 20)) return 0;
    vek::ynf::YMp4ReadHandler reader;
    if (!reader.OpenMp4File(std::make_unique<vek::ynf::YMemoryFile>(data, size))) return 0;
    reader.RemoveDuplicateVideoTracks();
    reader.MovieTime100ns();
    for (auto& track : reader.Tracks()) {
        CMediaType type;
        vek::ynf::MakeMp4MediaType(reader, *track, type);
        reader.TrackDuration100ns(*track);
        for (int64_t at : {int64_t(0), int64_t(5000000), int64_t(-1), INT64_MAX}) {
            if (!reader.SelectTrackAt(*track, at)) continue;
            for (int i = 0; i < 64; ++i) {
                bool sync = false;
                reader.SampleTime(*track, &sync);
                const uint32_t length = reader.SampleSize(*track);
                const uint64_t offset = reader.SampleOffset(*track);
                if (length <= 65536 && reader.PrepareRead(offset, length) == int64_t(offset)) {
                    std::vector<uint8_t> bytes(length);
                    bytes.resize(reader.ReadSample(bytes.data(), length));
                    if (track->flipRaw)
                        vek::ynf::mp4::FlipRawVideoFrame(bytes.data(), bytes.size(), int32_t(track->width),
                                                         int32_t(track->height), 24);
                    if (track->swap16) vek::ynf::mp4::SwapBytes16(bytes.data(), bytes.size());
                }
                if (!reader.NextSample(*track)) break;
            }
        }
    }
    return 0;
}
