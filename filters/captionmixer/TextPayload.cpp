/*
 * Turns the payload of one subtitle sample into wide-character texts with start and stop times.
 * PayloadKindOf chooses the way of reading from the connection's media type; ReadTextPayload then
 * appends to the caller's list nothing, one text or, for QOF1, one text per usable record. A
 * payload that yields no text is dropped without an error, as nothing is returned. The functions
 * share no state, so they need no lock of their own.
 */
#include "filters/captionmixer/TextPayload.h"

#include "platform/dshow/Guids.h"
#include "platform/text/TextConv.h"
#include "subtitle/TagTranslate.h"
#include "subtitle/TextUtil.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace vek::captionmixer {

namespace {

constexpr int64_t kUnitsPerMs = 10000;
// QOF1 and QOF2 records start after the magic and one more byte.
constexpr size_t kRecordsAt = 5;
constexpr uint32_t kDefaultColour = 0xFFFFFF;

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
int32_t Le32(const uint8_t* p) {
    // Put together as unsigned, since shifting a high byte into the sign bit of an int is not
    // portable; the cast at the end makes times with the top bit set negative.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

bool HasMagic(const uint8_t* data, size_t size, const char* magic) {
    return size >= 4 && std::memcmp(data, magic, 4) == 0;
}

// The bytes as C text: up to the first NUL, else to the end of the data (the
// sample carries no terminator of its own).
std::string_view UpToNul(const uint8_t* data, size_t size) {
    const auto* text = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(text, 0, size);
    return std::string_view(text, nul ? static_cast<const char*>(nul) - text : size);
}

// UTF-16LE text up to its first zero unit; an odd last byte is no character.
std::wstring Utf16UpToNul(const uint8_t* data, size_t size) {
    size_t units = size / 2;
    for (size_t i = 0; i < units; ++i) {
        // Both bytes must be zero: a single zero byte is half of an ordinary letter, as in 41 00
        // for "A".
        if (data[2 * i] == 0 && data[2 * i + 1] == 0) {
            units = i;
            break;
        }
    }
    return vek::text::Utf16LeToWide(data, units * 2);
}

std::wstring WithoutCarriageReturns(std::wstring text) {
    text.erase(std::remove(text.begin(), text.end(), L'\r'), text.end());
    return text;
}

// Walks records of a 16-bit type, a 16-bit length and a payload of two 32-bit times and a text. A
// type 1 record of length 11 at offset 5 has its payload at 9, its 3 text bytes at 17, and the
// next record at 20.
void ReadQof1(const uint8_t* data, size_t size, std::vector<TextSample>& out) {
    // Keeps size - pos from wrapping: pos starts at 5 and grows only after a check that enough
    // bytes remain, so it cannot pass size.
    if (size < kRecordsAt) return;
    size_t pos = kRecordsAt;
    while (size - pos >= 4) {
        const uint16_t type = Le16(data + pos);
        const size_t length = Le16(data + pos + 2);
        pos += 4;
        // A record that claims more than the sample holds ends the walk.
        if (length > size - pos) break;
        const uint8_t* payload = data + pos;
        // Moved on before the type is checked, so a skipped record still leads to the next one.
        pos += length;
        if (type != 1 && type != 3) continue;
        if (length < 8) continue; // no room for its two times
        TextSample sample;
        // Widened before multiplying: 1500 ms becomes 15,000,000 units, but beyond 214,748 ms the
        // product no longer fits 32 bits.
        sample.start = static_cast<int64_t>(Le32(payload)) * kUnitsPerMs;
        sample.stop = static_cast<int64_t>(Le32(payload + 4)) * kUnitsPerMs;
        const uint8_t* text = payload + 8;
        const size_t textSize = length - 8;
        if (type == 1)
            sample.text = vek::text::CodePageToWide(CP_ACP, UpToNul(text, textSize));
        else
            sample.text = Utf16UpToNul(text, textSize);
        sample.text = WithoutCarriageReturns(std::move(sample.text));
        out.push_back(std::move(sample));
    }
}

} // namespace

PayloadKind PayloadKindOf(const GUID& majorType, const GUID& subtype) {
    if (majorType == MEDIATYPE_Text) return PayloadKind::Text;
    if (majorType == MEDIATYPE_Subtitle) {
        if (subtype == MEDIASUBTYPE_UTF8) return PayloadKind::Utf8;
        if (subtype == MEDIASUBTYPE_SSA || subtype == MEDIASUBTYPE_ASS) return PayloadKind::AssEvent;
    }
    return PayloadKind::None;
}

void ReadTextPayload(PayloadKind kind, const uint8_t* data, size_t size, int64_t start, int64_t stop,
                     std::vector<TextSample>& out) {
    if (!data || size == 0) return;
    switch (kind) {
    case PayloadKind::Text:
        if (HasMagic(data, size, "QOF1")) {
            ReadQof1(data, size, out);
        } else if (HasMagic(data, size, "QOF2")) {
            // Its records (type, 32-bit size, payload) carry nothing this filter shows.
        } else if (size > 1 && data[0] != 0) {
            std::wstring text = vek::text::CodePageToWide(CP_ACP, UpToNul(data, size));
            out.push_back(TextSample{WithoutCarriageReturns(std::move(text)), start, stop});
        }
        break;
    case PayloadKind::Utf8: {
        const std::wstring text = vek::subtitle::TrimWhite(vek::text::Utf8ToWide(UpToNul(data, size)));
        std::wstring markup = vek::subtitle::TranslateAssText(text, kDefaultColour);
        // Tested after the tags are translated, so a text that comes to nothing is not queued.
        if (!markup.empty())
            out.push_back(TextSample{WithoutCarriageReturns(std::move(markup)), start, stop});
        break;
    }
    case PayloadKind::AssEvent: {
        std::wstring text = vek::text::Utf8ToWide(UpToNul(data, size));
        if (!text.empty()) out.push_back(TextSample{std::move(text), start, stop});
        break;
    }
    case PayloadKind::None:
        break;
    }
}

size_t QueuedBytes(const TextSample& sample) {
    // The record's own size is counted too, so that even empty texts use up the queue's byte
    // bound.
    return sample.text.size() * sizeof(wchar_t) + sizeof(TextSample);
}

} // namespace vek::captionmixer
