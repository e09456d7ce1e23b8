#pragma once
// Shared helpers of the engine-sources tests: a private folder for the run,
// files written into it, and media made with the ffmpeg tool and confirmed
// with ffprobe.

#include "platform/core/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sourcestest {

// The run's private folder (made on first use, removed at exit), with a trailing '/'.
const std::wstring& TempFolder();
// A path inside it.
std::wstring TempPath(const std::wstring& name);
std::wstring WriteTempFile(const std::string& name, const std::vector<uint8_t>& bytes);
std::wstring WriteTempFile(const std::string& name, const std::string& bytes);
std::vector<uint8_t> ReadWholeFile(const std::wstring& path);

// `ffmpeg -y <args> <folder>/<name>`, made once per run; empty when ffmpeg
// fails or ffprobe does not confirm `formatName` (a substring of its format
// name; empty: not checked).
std::wstring MakeMedia(const std::string& name, const std::vector<std::string>& args,
                       const std::string& formatName = {});
bool HaveFfmpeg();
// Starts making several files at once; MakeMedia with the same name then waits for its file.
struct MediaSpec {
    std::string name;
    std::vector<std::string> args;
    std::string formatName;
};
void PrefetchMedia(const std::vector<MediaSpec>& specs);

// Little-endian writers for hand-built fixtures.
void PutLe16(std::string& out, uint16_t value);
void PutLe32(std::string& out, uint32_t value);
void PutLe64(std::string& out, uint64_t value);
// The 16 bytes of a GUID as files store it.
std::string GuidBytes(uint32_t d1, uint16_t d2, uint16_t d3, const uint8_t (&d4)[8]);

// A 32-bit top-down DIB section selected into a memory device context.
class Canvas {
public:
    Canvas(int width, int height, COLORREF fill = 0);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    HDC Dc() const { return dc_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // The pixel as 0x00RRGGBB (alpha dropped).
    uint32_t Pixel(int x, int y) const;
    void Fill(COLORREF colour);
    // Pixels equal to `rgb` (0x00RRGGBB), and their bounding box.
    int Count(uint32_t rgb, RECT* box = nullptr) const;
    bool SavePng(const std::wstring& path) const;

private:
    int width_, height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    uint32_t* bits_ = nullptr;
};

// Where screenshots of the tests go: $VEK_SCREENSHOT_DIR, else the run's folder.
std::wstring ScreenshotPath(const std::wstring& name);

} // namespace sourcestest
