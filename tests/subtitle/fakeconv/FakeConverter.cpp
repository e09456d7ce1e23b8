// Stand-in for the SubRip and RealText converters: reads a SubRip file and
// writes the same cues as SAMI. VEK_FAKECONV_MODE chooses how it behaves
// ("convert", "fail", "hang", "silent", or "real": the real converter of its
// name in the program folder does the work); VEK_FAKECONV_LOG names a file that
// receives its arguments, one a line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// The order of the checks matters: "real" hands over before anything is logged, and "fail" works
// without any arguments. Exit codes tell the outcomes apart: 2 for missing arguments, 3 for the
// requested failure, 4 for unreadable input, 5 for failed output and 127 when the real program
// cannot be started.
int main(int argc, char** argv) {
    const char* mode = std::getenv("VEK_FAKECONV_MODE");
    const std::string m = mode ? mode : "convert";
    if (m == "real") {
        std::string name = argv[0];
        // Without a slash the search returns npos, and npos + 1 wraps to 0, so the name stays
        // whole.
        name.erase(0, name.find_last_of('/') + 1);
        const char* bin = std::getenv("VEK_BIN_DIR");
        std::string folder = bin && *bin ? bin : "";
        if (folder.empty()) {
            char self[4096] = {};
            // readlink adds no terminator, so its result gives the length, and a failure is taken
            // as an empty path.
            const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
            folder = std::string(self, n > 0 ? static_cast<size_t>(n) : 0);
            // From /a/b/c/prog this makes /a/b/c/../../bin, which is /a/bin.
            folder = folder.substr(0, folder.find_last_of('/')) + "/../../bin";
        }
        const std::string program = folder + "/" + name;
        // On success execv does not return, so the line after it runs only when the program could
        // not be started.
        execv(program.c_str(), argv);
        return 127;
    }
    if (const char* log = std::getenv("VEK_FAKECONV_LOG")) {
        // The stream closes at the end of this block, so the log is complete on disk before "hang"
        // starts to sleep and is also there after "fail" and "silent".
        std::ofstream out(log);
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\n';
    }
    if (m == "hang") {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    if (m == "fail") return 3;
    if (argc < 3) return 2;
    // Reports success without creating the output file.
    if (m == "silent") return 0;
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) return 4;
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    if (text.size() >= 2 &&
        ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'))) {
        const bool le = text[0] == '\xFF';
        std::string utf8;
        // Starts after the byte order mark and ignores an odd last byte.
        for (size_t i = 2; i + 1 < text.size(); i += 2) {
            unsigned c =
                le ? (static_cast<unsigned char>(text[i]) | static_cast<unsigned char>(text[i + 1]) << 8)
                   : (static_cast<unsigned char>(text[i]) << 8 | static_cast<unsigned char>(text[i + 1]));
            if (c >= 0xD800 && c < 0xDC00 && i + 3 < text.size()) {
                const unsigned lo = le ? (static_cast<unsigned char>(text[i + 2]) |
                                          static_cast<unsigned char>(text[i + 3]) << 8)
                                       : (static_cast<unsigned char>(text[i + 2]) << 8 |
                                          static_cast<unsigned char>(text[i + 3]));
                // A surrogate pair gives one character: D83D DE00 becomes 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600. The extra step of 2 skips the second half.
                c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
            if (c < 0x80) {
                utf8 += static_cast<char>(c);
            } else if (c < 0x800) {
                utf8 += static_cast<char>(0xC0 | c >> 6);
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                // For example, U+AC00 becomes EA B0 80.
                utf8 += static_cast<char>(0xE0 | c >> 12);
                utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            } else {
                utf8 += static_cast<char>(0xF0 | c >> 18);
                utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        text = utf8;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << "<SAMI>\n<HEAD>\n<STYLE TYPE=\"text/css\">\n<!--\n.ENCC { Name: English; lang: en-US; "
           "}\n-->\n</STYLE>\n"
           "</HEAD>\n<BODY>\n";
    // One cue per time line; the lines up to the next blank line are its text.
    std::istringstream lines(text);
    std::string line;
    const std::regex timeLine(R"((\d+):(\d+):(\d+)[,.](\d+)\s*-->\s*(\d+):(\d+):(\d+)[,.](\d+))");
    // Reads four groups from i on: 00:01:02,500 gives ((0 × 60 + 1) × 60 + 2) × 1000 + 500 =
    // 62,500.
    auto ms = [](const std::smatch& m, int i) {
        return ((std::stol(m[i]) * 60 + std::stol(m[i + 1])) * 60 + std::stol(m[i + 2])) * 1000 +
               std::stol(m[i + 3]);
    };
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::smatch match;
        // Counter lines and other text fall through here. The length test comes first so that the
        // regular expression never runs on very long lines.
        if (line.size() > 200 || !std::regex_search(line, match, timeLine)) continue;
        const long start = ms(match, 1), stop = ms(match, 5);
        std::string cue;
        // Everything up to the blank line is cue text, even a line that looks like a time line.
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) break;
            if (!cue.empty()) cue += "<br>";
            cue += line;
        }
        out << "<SYNC Start=" << start << "><P Class=ENCC>" << cue << "\n";
        // SAMI has no end time, so a cue holding only a non-breaking space clears the text at the
        // stop time.
        out << "<SYNC Start=" << stop << "><P Class=ENCC>&nbsp;\n";
    }
    out << "</BODY>\n</SAMI>\n";
    return out ? 0 : 5;
}
