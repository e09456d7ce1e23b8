// ASS override blocks and HTML-style tags into the subtitle markup, and the
// markup back into styled runs.
#include "subtitle/TagTranslate.h"
#include "subtitle/TextCueRenderer.h"

#include "platform/text/TextConv.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring text = vek::text::Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
    vek::subtitle::TextRun run;
    run.text = vek::subtitle::TranslateAssText(text, 0xFFFFFF);
    vek::subtitle::ParseRuns(run);
    run.text = vek::subtitle::TranslateHtmlTags(text, 0xFFFFFF);
    vek::subtitle::ParseRuns(run);
    return 0;
}
