#pragma once
// Fixtures for the GIF encoder tests: bitmap frame files, a GIF reader of our
// own (independent of FFmpeg), and the outside readers ffprobe, ffmpeg and
// gifsicle run as child processes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace giftest {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// Colours survive RGB 3:3:2 within one step of its coarsest channel.
bool Near(const Rgb& a, const Rgb& b, int tolerance = 48);
std::string ToString(const Rgb& c);

// A private folder under $TMPDIR or /tmp, removed with its contents.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes an uncompressed Windows bitmap of 24 or 32 bits per pixel, bottom-up
// (the usual form) or top-down; rows padded to 4 bytes as the format requires.
// `colour` gives the colour of (x, y), y counted from the top.
void WriteBitmap(const std::string& path, int width, int height, int bitCount, bool topDown,
                 const std::function<Rgb(int x, int y)>& colour);
// The same, written under a temporary name and renamed into place, as a
// finished capture appears.
void PlaceBitmap(const std::string& path, int width, int height, int bitCount, bool topDown,
                 const std::function<Rgb(int x, int y)>& colour);
// Left half one colour, right half another.
std::function<Rgb(int, int)> Halves(int width, Rgb left, Rgb right);

bool FileExists(const std::string& path);
std::vector<std::string> ListNames(const std::string& folder);

// The structure of a GIF file as read block by block.
struct GifInfo {
    bool valid = false; // every block well formed and the trailer present
    std::string error;
    int width = 0, height = 0;
    int images = 0;
    std::vector<int> delays; // per image, in hundredths of a second (from its control extension)
    int loopCount = -1;      // NETSCAPE2.0 loop count; -1 when absent (play once)
};
GifInfo ReadGif(const std::string& path);

struct ToolResult {
    int exitCode = -1; // -1 when the tool could not be started
    std::string output;
};
// Runs a program found in PATH with an argument vector; standard output is
// captured, standard error discarded.
ToolResult RunTool(const std::vector<std::string>& argv);
bool HaveTool(const std::string& name);

// ffprobe's count of decoded frames and the stream's size, when it reads the file.
struct ProbeInfo {
    int frames = 0, width = 0, height = 0;
};
std::optional<ProbeInfo> Probe(const std::string& path);
// Every frame decoded by ffmpeg as RGB rows of width x height.
std::vector<std::vector<uint8_t>> DecodeFrames(const std::string& path, int width, int height);
Rgb PixelOf(const std::vector<uint8_t>& rgbFrame, int width, int x, int y);

} // namespace giftest
