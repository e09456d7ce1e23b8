#pragma once
// The command line both subtitle converters take:
//
//   <program> <input> <output.smi> [code page]
//
// The program's part is reading its format from the decoded text; checking
// the arguments, reading the input (within the size the player accepts),
// naming the SAMI file after the input, writing it and the exit codes are
// the same for both.

#include "siblings/quillconv/SamiWriter.h"

#include <functional>
#include <string>
#include <vector>

namespace vek::subconv {

// What a converter read from its input.
struct ConverterInput {
    std::vector<SamiCue> cues;
    // Set when the input is not of the converter's format at all.
    std::string refusal;
    // Said when no cue of the input shows any text.
    std::string emptyNote;
};

struct ConverterProgram {
    const char* name;      // the program's name in its messages
    const char* arguments; // the usage line after the name
    bool markup;           // the input's tags are left out of the code-page detection
    // Reads the cues from the input's text; `input` is the input's path.
    std::function<ConverterInput(const std::wstring& text, const std::string& input)> read;
};

// Runs the converter on the command line; the process's exit code (ExitCode).
int RunConverterProgram(const ConverterProgram& program, int argc, char** argv);

} // namespace vek::subconv
