#pragma once
// What a subtitle sample holds, read out of its payload: plain 8-bit text, the
// "QOF1" and "QOF2" record formats, UTF-8 text with ASS override tags, and raw
// SSA/ASS event lines. Outside input: every read stays inside the sample's
// actual data.

#include "platform/core/Guid.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vek::captionmixer {

// One queued text with its times (100-ns units).
struct TextSample {
    std::wstring text;
    int64_t start = 0;
    int64_t stop = 0;
    uint64_t seq = 0; // queue order; its low 32 bits are the sample's position
};

// How the samples of an input connection are read.
enum class PayloadKind {
    Text,     // MEDIATYPE_Text: QOF1, QOF2 or plain 8-bit text
    Utf8,     // MEDIATYPE_Subtitle, UTF8: text with ASS override tags
    AssEvent, // MEDIATYPE_Subtitle, SSA or ASS: event lines kept raw for libass
    None,     // anything else: nothing is queued
};

PayloadKind PayloadKindOf(const GUID& majorType, const GUID& subtype);

// Appends the texts one sample holds to `out`. `start` and `stop` are the
// sample's times with the segment start added; QOF1 records carry their own.
void ReadTextPayload(PayloadKind kind, const uint8_t* data, size_t size, int64_t start, int64_t stop,
                     std::vector<TextSample>& out);

// The bytes a sample holds in the queue's reckoning: its text and its record.
size_t QueuedBytes(const TextSample& sample);

} // namespace vek::captionmixer
