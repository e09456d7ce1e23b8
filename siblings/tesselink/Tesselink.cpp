// Tesselink: RealText to SAMI.
//
//   tesselink <input.rt> <output.smi> [code page]
//
// The code page (optional; 0, -1 and 4294967295 mean none) decodes input
// without a byte-order mark. Exit code 0 only when the SAMI file was written
// with at least one cue.

#include "siblings/quillconv/ConverterProgram.h"
#include "siblings/tesselink/RealTextReader.h"

#include <string>

namespace {

vek::subconv::ConverterInput ReadRealTextInput(const std::wstring& text, const std::string& input) {
    vek::subconv::RealTextResult realText = vek::subconv::ReadRealText(text);
    vek::subconv::ConverterInput result;
    if (!realText.window) {
        result.refusal = input + " has no RealText window";
        return result;
    }
    result.cues = std::move(realText.cues);
    result.emptyNote =
        "no timed text in " + input + " (" + std::to_string(realText.brokenTimes) + " unreadable time tags)";
    return result;
}

} // namespace

int main(int argc, char** argv) {
    // RealText is markup: its tags must not sway the code-page detection.
    const vek::subconv::ConverterProgram program{"tesselink", "<input.rt> <output.smi> [code page]", true,
                                                 ReadRealTextInput};
    return vek::subconv::RunConverterProgram(program, argc, argv);
}
