/*
 * Guesses the code page of raw text. DetectBomCodePage checks for byte-order marks and, when there
 * is none, accepts only a UTF-8 verdict from DetectTextCodePage. That function lets
 * SelectDetectionSample pick a representative stretch and narrows the detector's answer to a few
 * pages.
 */
#include "common/EncodingDetection.h"

#include "platform/core/WinError.h"
#include "platform/text/Detect.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace Yul {

namespace detail {

void SelectDetectionSample(const BYTE* bytes, size_t length, size_t* start, size_t* sampleLength) {
    // The marker search looks only at the given bytes; no terminator is needed.
    const std::string_view text(reinterpret_cast<const char*>(bytes), length);
    size_t sample = std::min<size_t>(length, 10240);
    size_t from = 0;
    static const struct {
        const char* marker;
        bool after;
    } kMarkers[] = {{"<SYNC ", false}, {"<BODY>", false}, {"</HEADE>", true}, {"</STYLE>", true}};
    for (const auto& m : kMarkers) {
        std::string marker(m.marker);
        size_t at = text.find(marker);
        if (at == std::string_view::npos) {
            // Only the spelling in the table and the all-lowercase one match; a mixed "<Body>" is
            // not found.
            for (char& c : marker)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            at = text.find(marker);
        }
        if (at == std::string_view::npos) continue;
        const size_t candidate = m.after ? at + marker.size() : at;
        from = candidate;
        // A marker inside the first 10,240 bytes ends the search and shortens the sample: at 300
        // in a long text, the sample is 300..10240. A later marker keeps the full size, and the
        // search goes on, so a following match may replace it.
        if (candidate < sample) {
            sample -= candidate;
            break;
        }
    }
    // Also applies when a marker stands at offset 0.
    if (from == 0) from = length / 5;
    // Moves the sample back to fit. sample never exceeds length, so this cannot underflow: 1000
    // bytes without a marker give from = 200, then 0.
    if (from + sample > length) from = length - sample;
    *start = from;
    *sampleLength = sample;
}

} // namespace detail

UINT DetectBomCodePage(const BYTE* bytes, size_t length, BOOL* usedDetection) {
    if (!bytes || length < 4) return 0;
    if (usedDetection) *usedDetection = 0;
    const BYTE* b = bytes;
    if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return 65001;
    if (b[0] == 0xFE && b[1] == 0xFF) return 1201;
    // The UTF-32 little-endian mark starts with the UTF-16 one, so the next two bytes decide.
    if (b[0] == 0xFF && b[1] == 0xFE) return (b[2] == 0 && b[3] == 0) ? 12000 : 1200;
    if (b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) return 12001;
    if (b[0] == 0x00 || b[0] == 0xEF || b[0] == 0xFE || b[0] == 0xFF) return 0;
    if (usedDetection) *usedDetection = 1;
    return DetectTextCodePage(bytes, length) == 65001 ? 65001 : 0;
}

UINT DetectTextCodePage(const BYTE* bytes, size_t length) {
    if (!bytes || length == 0) return 0;
    size_t start = 0, sample = 0;
    detail::SelectDetectionSample(bytes, length, &start, &sample);
    vek::text::DetectEncodingInfo info{};
    INT size = static_cast<INT>(sample);
    // Room for one result, matching the single info record.
    INT scores = 1;
    const HRESULT hr = vek::text::DetectInputCodepage(
        MLDETECTCP_HTML, 949, reinterpret_cast<const char*>(bytes + start), &size, &info, &scores);
    if (FAILED(hr)) return 0;
    if (hr != S_OK) return 949;
    switch (info.nCodePage) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 65001:
        return info.nCodePage;
    default:
        return 949;
    }
}

} // namespace Yul
