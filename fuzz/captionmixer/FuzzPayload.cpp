// The pass-through filter's payload reader on any bytes: the first byte picks
// the connection's kind (text, UTF-8 subtitle, ASS events), the rest is the
// sample. Whatever is queued must come from inside the sample.
#include "filters/captionmixer/TextPayload.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vek::captionmixer;
    if (size == 0) return 0;
    static const PayloadKind kinds[] = {PayloadKind::Text, PayloadKind::Utf8, PayloadKind::AssEvent,
                                        PayloadKind::None};
    const PayloadKind kind = kinds[data[0] % 4];
    std::vector<TextSample> out;
    ReadTextPayload(kind, data + 1, size - 1, 10000000, 20000000, out);
    for (const TextSample& sample : out) {
        if (kind == PayloadKind::None) std::abort();
        // Decoded bytes never become more characters (markup may, so UTF-8 samples are not held to it).
        if (kind != PayloadKind::Utf8 && sample.text.size() > size) std::abort();
    }
    return 0;
}
