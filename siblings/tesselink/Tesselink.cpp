// Tesselink: RealText to SAMI.
//
//   tesselink <input.rt> <output.smi> [code page]
//
// The code page (optional; 0, -1 and 4294967295 mean none) decodes input
// without a byte-order mark. Exit code 0 only when the SAMI file was written
// with at least one cue.

#include "platform/text/TextConv.h"
#include "siblings/quillconv/SamiWriter.h"
#include "siblings/tesselink/RealTextReader.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

constexpr size_t kInputLimit = 64u << 20;

int Run(int argc, char** argv) {
    using namespace vek::subconv;
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: tesselink <input.rt> <output.smi> [code page]\n");
        return ExitUsage;
    }
    std::optional<unsigned> codePage;
    if (argc == 4) {
        bool valid = false;
        codePage = ParseCodePageArgument(argv[3], &valid);
        if (!valid) {
            std::fprintf(stderr, "tesselink: not a code page: %s\n", argv[3]);
            return ExitUsage;
        }
    }
    std::string bytes;
    if (!ReadFileBytes(argv[1], kInputLimit, bytes)) {
        std::fprintf(stderr, "tesselink: cannot read %s\n", argv[1]);
        return ExitUnreadable;
    }
    const RealTextResult realText = ReadRealText(DecodeSubtitleBytes(bytes, codePage, true));
    if (!realText.window) {
        std::fprintf(stderr, "tesselink: %s has no RealText window\n", argv[1]);
        return ExitNotSubtitle;
    }
    std::string title = argv[1];
    const size_t slash = title.find_last_of('/');
    if (slash != std::string::npos) title.erase(0, slash + 1);
    SamiOptions options;
    options.title = vek::text::Utf8ToWide(title);
    const std::string sami = WriteSami(realText.cues, options);
    if (sami.empty()) {
        std::fprintf(stderr, "tesselink: no timed text in %s (%zu unreadable time tags)\n", argv[1],
                     realText.brokenTimes);
        return ExitNotSubtitle;
    }
    if (!WriteFileBytes(argv[2], sami)) {
        std::fprintf(stderr, "tesselink: cannot write %s\n", argv[2]);
        return ExitUnwritable;
    }
    return ExitOk;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tesselink: %s\n", e.what());
    } catch (...) {
    }
    return vek::subconv::ExitInternal;
}
