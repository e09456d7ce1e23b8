// Bitstream routines: length-prefixed units, start codes, emulation
// prevention, the MPEG-2 and VC-1 sequence parsers and the HEVC helpers over
// arbitrary bytes. The first byte picks the NAL length size.
#include "filters/yvf/FrameSource/BitstreamRoutines.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const int length = static_cast<int>(size - 1);
    const uint8_t* bytes = data + 1;

    yvf::AnnexBConverter converter;
    converter.nalLengthSize = 1 + data[0] % 4;
    uint8_t* out = nullptr;
    int outSize = 0;
    converter.ToAnnexB(&out, &outSize, bytes, length);
    av_freep(&out);

    std::vector<uint8_t> scratch(size);
    yvf::RemoveEmulationPrevention(bytes, length, scratch.data());
    yvf::FindStartCode(bytes, bytes + length);

    yvf::Mpeg2SequenceInfo info;
    yvf::ParseMpeg2SequenceExtensions(info, bytes, length);
    yvf::ParseVc1SequenceHeader(bytes, length);

    std::vector<uint8_t> copy(bytes, bytes + length);
    yvf::LengthPrefixToStartCodes(copy.data(), length);
    yvf::NalTypeHevc(bytes, length);
    yvf::ContainsH264Sps(copy);

    yvf::BitReader reader(bytes, size_t(length));
    for (int i = 0; i < 64; ++i)
        yvf::ReadBits(reader, 1 + i % 25);
    return 0;
}
