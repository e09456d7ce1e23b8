// Quillconv: SubRip to SAMI.
//
//   quillconv <input.srt> <output.smi> [code page]
//
// The code page decodes input without a byte-order mark; 0, -1 and
// 4294967295 (or no argument) let the bytes decide. Exit code 0 only when the
// SAMI file was written with at least one cue.

#include "siblings/quillconv/ConverterProgram.h"
#include "siblings/quillconv/SubRipReader.h"

#include <string>

namespace {

vek::subconv::ConverterInput ReadSubRipInput(const std::wstring& text, const std::string& input) {
    vek::subconv::SubRipStats stats;
    vek::subconv::ConverterInput result;
    result.cues = vek::subconv::ReadSubRip(text, &stats);
    result.emptyNote = "no SubRip cue in " + input + " (" + std::to_string(stats.blocks) + " time lines, " +
                       std::to_string(stats.brokenTimes) + " unreadable)";
    return result;
}

} // namespace

int main(int argc, char** argv) {
    const vek::subconv::ConverterProgram program{"quillconv", "<input.srt> <output.smi> [code page]", false,
                                                 ReadSubRipInput};
    return vek::subconv::RunConverterProgram(program, argc, argv);
}
