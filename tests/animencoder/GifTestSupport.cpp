/*
 * Gives the tests their input bitmaps and an independent view of the GIFs they produce.
 * WriteBitmap assembles a file byte by byte, so layout details are under the test's control.
 * ReadGif walks the block structure of a GIF without decoding its pixels. Probe and DecodeFrames
 * get their answers from ffprobe and ffmpeg through RunTool, which captures a child's standard
 * output, and PixelOf picks colours out of the decoded frames.
 */
#include "tests/animencoder/GifTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawnp so that child tools run with the environment of the test.
extern char** environ;

namespace giftest {

// Each channel is compared on its own and the bound is inclusive, so tolerance 0 asks for
// equality.
bool Near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

std::string ToString(const Rgb& c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

TempFolder::TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vek-gif-test-XXXXXX";
    // mkdtemp replaces the six X in place, so it needs a writable buffer ending in a null byte. An
    // unset or empty TMPDIR falls back to /tmp.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempFolder::~TempFolder() {
    // With an error code, a failed removal is not thrown out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

namespace {
// Low byte first, as BMP fields are stored: 0x1234 becomes 34 12. Bits above 16 are dropped.
void Put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
} // namespace

void WriteBitmap(const std::string& path, int width, int height, int bitCount, bool topDown,
                 const std::function<Rgb(int x, int y)>& colour) {
    const int bytesPerPixel = bitCount / 8;
    // Rounds the row up to whole 32-bit units: 50 pixels of 24 bits are 1200 bits, (1200 + 31) /
    // 32 is 38, times 4 is 152 bytes.
    const uint32_t stride = static_cast<uint32_t>((width * bitCount + 31) / 32 * 4);
    const uint32_t imageSize = stride * static_cast<uint32_t>(height);
    std::string out;
    out += "BM";
    // File size: 14 bytes of file header, 40 of info header, then the pixels. The sum of the two
    // headers is also the pixel offset written below.
    Put32(out, 14 + 40 + imageSize);
    Put32(out, 0);
    Put32(out, 14 + 40);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(width));
    // A negative height marks rows stored from the top. The cast keeps its two's complement bits.
    Put32(out, static_cast<uint32_t>(topDown ? -height : height));
    Put16(out, 1);
    Put16(out, static_cast<uint32_t>(bitCount));
    Put32(out, 0); // BI_RGB
    Put32(out, imageSize);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (int row = 0; row < height; ++row) {
        // Without topDown the bottom row comes first: with height 2, file row 0 holds y = 1.
        const int y = topDown ? row : height - 1 - row;
        std::string line;
        for (int x = 0; x < width; ++x) {
            const Rgb c = colour(x, y);
            line.push_back(static_cast<char>(c.b));
            line.push_back(static_cast<char>(c.g));
            line.push_back(static_cast<char>(c.r));
            if (bytesPerPixel == 4) line.push_back(static_cast<char>(0xFF));
        }
        // Padding bytes that are not zero, so that a reader ignoring the
        // stride shows it in the picture.
        line.resize(stride, '\x7f');
        out += line;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

// Writes under another name and then renames within the same folder, so a reader that watches for
// the final name meets the bitmap complete, never half written.
void PlaceBitmap(const std::string& path, int width, int height, int bitCount, bool topDown,
                 const std::function<Rgb(int x, int y)>& colour) {
    const std::string temporary = path + ".part";
    WriteBitmap(temporary, width, height, bitCount, topDown, colour);
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot rename to " + path);
}

// Captures by value, so the returned function stays usable after the arguments are gone.
std::function<Rgb(int, int)> Halves(int width, Rgb left, Rgb right) {
    return [=](int x, int) { return x < width / 2 ? left : right; };
}

// lstat does not follow links, so a link with no target still counts as existing, and so does a
// folder.
bool FileExists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The order is whatever the directory iterator yields, so callers must not rely on it. A folder
// that cannot be opened throws.
std::vector<std::string> ListNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Moves pos from block to block and checks with have before reading, so a truncated file ends in
// an error instead of a read past the end. The file is valid only when the trailer is its last
// byte. delays gets one entry for each image, -1 if no graphic control extension came before it.
GifInfo ReadGif(const std::string& path) {
    GifInfo info;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        info.error = "cannot open";
        return info;
    }
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    size_t pos = 0;
    auto have = [&](size_t n) { return pos + n <= bytes.size(); };
    auto byte = [&](size_t at) { return static_cast<uint8_t>(bytes[at]); };
    auto word = [&](size_t at) { return byte(at) | (byte(at + 1) << 8); };
    // Uses pos as it stands, so the message names the place where parsing stopped.
    auto fail = [&](const std::string& why) {
        info.error = why + " at byte " + std::to_string(pos);
        info.valid = false;
        return info;
    };
    // Data comes as a length byte followed by that many bytes, and a zero length ends the chain.
    // False means that the file ran out first.
    auto skipSubBlocks = [&]() {
        while (true) {
            if (!have(1)) return false;
            const size_t size = byte(pos++);
            if (size == 0) return true;
            if (!have(size)) return false;
            pos += size;
        }
    };
    // 13 bytes are the 6 of the signature and the 7 of the screen descriptor.
    if (!have(13) || (bytes.compare(0, 6, "GIF89a") != 0 && bytes.compare(0, 6, "GIF87a") != 0))
        return fail("no GIF header");
    info.width = word(6);
    info.height = word(8);
    const uint8_t packed = byte(10);
    pos = 13;
    if (packed & 0x80) {
        // The low three bits give the table size as a power of two: 7 means 2^8 = 256 colours of 3
        // bytes, 768 in all.
        const size_t table = 3u << ((packed & 7) + 1);
        if (!have(table)) return fail("short global colour table");
        pos += table;
    }
    int pendingDelay = -1;
    while (true) {
        if (!have(1)) return fail("no trailer");
        const uint8_t introducer = byte(pos++);
        if (introducer == 0x3B) {
            info.valid = pos == bytes.size();
            if (!info.valid) info.error = "bytes after the trailer";
            return info;
        }
        if (introducer == 0x21) {
            if (!have(1)) return fail("short extension");
            const uint8_t label = byte(pos++);
            if (label == 0xF9) {
                // Six bytes are the length byte, four of data and the closing zero. The delay
                // follows the length and the flags, hence pos + 2.
                if (!have(6) || byte(pos) != 4) return fail("bad graphic control extension");
                pendingDelay = word(pos + 2);
                pos += 5;
                if (!skipSubBlocks()) return fail("short graphic control extension");
            } else if (label == 0xFF && have(12) && byte(pos) == 11 &&
                       bytes.compare(pos + 1, 11, "NETSCAPE2.0") == 0) {
                // Steps over the length byte and the 11 letters of the name.
                pos += 12;
                // The loop count is read without moving pos, because skipSubBlocks then walks over
                // the same sub-block.
                if (have(4) && byte(pos) == 3 && byte(pos + 1) == 1) info.loopCount = word(pos + 2);
                if (!skipSubBlocks()) return fail("short application extension");
            } else if (!skipSubBlocks()) {
                return fail("short extension");
            }
            continue;
        }
        if (introducer == 0x2C) {
            if (!have(9)) return fail("short image descriptor");
            const int left = word(pos), top = word(pos + 2), w = word(pos + 4), h = word(pos + 6);
            const uint8_t flags = byte(pos + 8);
            pos += 9;
            // An image must lie inside the screen and must not be empty.
            if (left + w > info.width || top + h > info.height || w == 0 || h == 0)
                return fail("image outside the screen");
            if (flags & 0x80) {
                const size_t table = 3u << ((flags & 7) + 1);
                if (!have(table)) return fail("short local colour table");
                pos += table;
            }
            if (!have(1)) return fail("no LZW code size");
            const int codeSize = byte(pos++);
            if (codeSize < 2 || codeSize > 8) return fail("bad LZW code size");
            if (!skipSubBlocks()) return fail("short image data");
            // Counted only once its data has been passed whole, so a cut image is not included.
            ++info.images;
            info.delays.push_back(pendingDelay);
            // A delay belongs to the next image alone and must not carry over to a later one.
            pendingDelay = -1;
            continue;
        }
        // Steps back so that the error names the position of the unknown byte itself.
        --pos;
        return fail("unknown block");
    }
}

// Runs argv[0], looked up in PATH, so argv must not be empty. If the pipe or the start fails, the
// result comes back unchanged from its initial values.
ToolResult RunTool(const std::vector<std::string>& argv) {
    ToolResult result;
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy made as descriptor 1 does not
    // carry the flag and stays open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, or the read loop would never see the end of the
    // output.
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return result;
    }
    char buffer[65536];
    ssize_t n;
    // Reads to the end before waiting: a child with more output than the pipe holds would
    // otherwise block while the parent waits for it. An interrupted read is repeated.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) result.output.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal is reported as a shell does it: signal 9 gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Looks for an executable entry in each PATH folder without starting anything; empty PATH entries
// are skipped.
bool HaveTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

std::optional<ProbeInfo> Probe(const std::string& path) {
    const ToolResult r =
        RunTool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                 "stream=nb_read_frames,width,height", "-of", "default=noprint_wrappers=1", path});
    if (r.exitCode != 0) return std::nullopt;
    ProbeInfo info;
    std::stringstream lines(r.output);
    std::string line;
    bool counted = false;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // Values that are not plain digits are passed over, so std::stoi is not given text such as
        // N/A.
        if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) continue;
        if (key == "width") info.width = std::stoi(value);
        if (key == "height") info.height = std::stoi(value);
        if (key == "nb_read_frames") {
            info.frames = std::stoi(value);
            counted = true;
        }
    }
    // Without a frame count the answer is no result, not a count of zero.
    if (!counted) return std::nullopt;
    return info;
}

std::vector<std::vector<uint8_t>> DecodeFrames(const std::string& path, int width, int height) {
    // Every GIF frame once, with no frame-rate conversion.
    const ToolResult r = RunTool({"ffmpeg", "-v", "error", "-i", path, "-fps_mode", "passthrough", "-f",
                                  "rawvideo", "-pix_fmt", "rgb24", "-"});
    std::vector<std::vector<uint8_t>> frames;
    // The raw output has no frame marks, so the caller must pass the GIF's true size: 32x24 cuts
    // it every 2304 bytes.
    const size_t frameBytes = static_cast<size_t>(width) * height * 3;
    if (r.exitCode != 0 || frameBytes == 0) return frames;
    // An incomplete frame at the end is dropped.
    for (size_t at = 0; at + frameBytes <= r.output.size(); at += frameBytes)
        frames.emplace_back(r.output.begin() + static_cast<long>(at),
                            r.output.begin() + static_cast<long>(at + frameBytes));
    return frames;
}

Rgb PixelOf(const std::vector<uint8_t>& rgbFrame, int width, int x, int y) {
    // Rows are packed without padding: x 27, y 12 at width 32 is pixel 411, byte 1233. x must be
    // below width, or the pixel comes from a later row.
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    return Rgb{rgbFrame[at], rgbFrame[at + 1], rgbFrame[at + 2]};
}

} // namespace giftest
