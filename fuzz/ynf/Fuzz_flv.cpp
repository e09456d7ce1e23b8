// An FLV file from memory: the header scan with its stream headers, the
// H.264 parameter set, the keyframe table and the duration, then the tag walk
// with its payloads and seeks; the input is also read as a parameter set alone.
#include "filters/ynf/FlvReader.h"
#include "filters/ynf/YMemoryFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (4u << 20)) return 0;
    uint32_t width = 0, height = 0, profile = 0, level = 0;
    vek::ynf::FlvParseSps(data, size, width, height, profile, level);
    vek::ynf::FlvHandler reader;
    if (!reader.OpenFlvFile(std::make_unique<vek::ynf::YMemoryFile>(data, size))) return 0;
    for (int64_t seek : {int64_t(-1), int64_t(0), int64_t(10000000), reader.Duration() / 2}) {
        if (seek >= 0 && !reader.SeekFlvTag(seek)) continue;
        for (int i = 0; i < 256; ++i) {
            uint32_t length = 0;
            int64_t time = 0;
            reader.GetTagTime(&time);
            if ((reader.IsAudioTag(&length) || reader.IsVideoTag(&length)) && length) {
                std::vector<uint8_t> payload(length);
                reader.ReadTagData(payload.data());
            }
            if (!reader.GotoNextTag() || !reader.FillFlvTag()) break;
        }
    }
    return 0;
}
