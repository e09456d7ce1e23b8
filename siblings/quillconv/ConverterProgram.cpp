/*
 * Runs one subtitle conversion from command line to exit code. The arguments are checked first,
 * then the input's bytes are read, decoded to text and handed to the program's own reader, whose
 * cues become a SAMI text that is written last. Each step that fails prints one line to stderr and
 * returns its own code, so a failure before the write leaves an existing output file untouched.
 */
#include "siblings/quillconv/ConverterProgram.h"

#include "platform/text/TextConv.h"

#include <cstdio>
#include <exception>

namespace vek::subconv {

namespace {

// The player refuses larger subtitle files before it would start a converter.
constexpr size_t kConverterInputLimit = 64u << 20;

int RunConverterArguments(const ConverterProgram& program, int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s %s\n", program.name, program.arguments);
        return ExitUsage;
    }
    std::optional<unsigned> codePage;
    if (argc == 4) {
        bool valid = false;
        // An empty result alone is no error: "0" gives no page but is valid, and the decoder then
        // chooses by the bytes.
        codePage = ParseCodePageArgument(argv[3], &valid);
        if (!valid) {
            std::fprintf(stderr, "%s: not a code page: %s\n", program.name, argv[3]);
            return ExitUsage;
        }
    }
    std::string bytes;
    if (!ReadFileBytes(argv[1], kConverterInputLimit, bytes)) {
        std::fprintf(stderr, "%s: cannot read %s\n", program.name, argv[1]);
        return ExitUnreadable;
    }
    const ConverterInput input = program.read(DecodeSubtitleBytes(bytes, codePage, program.markup), argv[1]);
    if (!input.refusal.empty()) {
        std::fprintf(stderr, "%s: %s\n", program.name, input.refusal.c_str());
        return ExitNotSubtitle;
    }
    std::string title = argv[1];
    const size_t slash = title.find_last_of('/');
    if (slash != std::string::npos) title.erase(0, slash + 1);
    SamiOptions options;
    options.title = vek::text::Utf8ToWide(title);
    bool tooLarge = false;
    const std::string sami = WriteSami(input.cues, options, &tooLarge);
    // Tested before the empty case, since WriteSami returns an empty string for both.
    if (tooLarge) {
        std::fprintf(stderr, "%s: %s would make a SAMI file of more than %zu bytes\n", program.name, argv[1],
                     kSamiSizeLimit);
        return ExitTooLarge;
    }
    if (sami.empty()) {
        std::fprintf(stderr, "%s: %s\n", program.name, input.emptyNote.c_str());
        return ExitNotSubtitle;
    }
    if (!WriteFileBytes(argv[2], sami)) {
        std::fprintf(stderr, "%s: cannot write %s\n", program.name, argv[2]);
        return ExitUnwritable;
    }
    return ExitOk;
}

} // namespace

// Exceptions from any step, the reader callback included, end here as ExitInternal instead of
// leaving main.
int RunConverterProgram(const ConverterProgram& program, int argc, char** argv) {
    try {
        return RunConverterArguments(program, argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program.name, e.what());
    } catch (...) {
    }
    return ExitInternal;
}

} // namespace vek::subconv
