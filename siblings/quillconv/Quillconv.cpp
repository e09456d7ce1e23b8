// Quillconv: SubRip to SAMI.
//
//   quillconv <input.srt> <output.smi> [code page]
//
// The code page decodes input without a byte-order mark; 0, -1 and
// 4294967295 (or no argument) let the bytes decide. Exit code 0 only when the
// SAMI file was written with at least one cue.

#include "platform/text/TextConv.h"
#include "siblings/quillconv/SamiWriter.h"
#include "siblings/quillconv/SubRipReader.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

// The player refuses larger subtitle files before it would start a converter.
constexpr size_t kInputLimit = 64u << 20;

int Run(int argc, char** argv) {
    using namespace vek::subconv;
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: quillconv <input.srt> <output.smi> [code page]\n");
        return ExitUsage;
    }
    std::optional<unsigned> codePage;
    if (argc == 4) {
        bool valid = false;
        codePage = ParseCodePageArgument(argv[3], &valid);
        if (!valid) {
            std::fprintf(stderr, "quillconv: not a code page: %s\n", argv[3]);
            return ExitUsage;
        }
    }
    std::string bytes;
    if (!ReadFileBytes(argv[1], kInputLimit, bytes)) {
        std::fprintf(stderr, "quillconv: cannot read %s\n", argv[1]);
        return ExitUnreadable;
    }
    const std::wstring text = DecodeSubtitleBytes(bytes, codePage);
    SubRipStats stats;
    const std::vector<SamiCue> cues = ReadSubRip(text, &stats);
    std::string title = argv[1];
    const size_t slash = title.find_last_of('/');
    if (slash != std::string::npos) title.erase(0, slash + 1);
    SamiOptions options;
    options.title = vek::text::Utf8ToWide(title);
    const std::string sami = WriteSami(cues, options);
    if (sami.empty()) {
        std::fprintf(stderr, "quillconv: no SubRip cue in %s (%zu time lines, %zu unreadable)\n", argv[1],
                     stats.blocks, stats.brokenTimes);
        return ExitNotSubtitle;
    }
    if (!WriteFileBytes(argv[2], sami)) {
        std::fprintf(stderr, "quillconv: cannot write %s\n", argv[2]);
        return ExitUnwritable;
    }
    return ExitOk;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillconv: %s\n", e.what());
    } catch (...) {
    }
    return vek::subconv::ExitInternal;
}
