// Shared helpers of the engine-sources tests.

#include "tests/engine/sources/SourcesTestSupport.h"

#include "common/DibImage.h"
#include "platform/core/Files.h"
#include "platform/gdi/WinGdi.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <semaphore>
#include <fstream>
#include <map>
#include <mutex>

namespace sourcestest {

// Fixture files go below one temporary folder that a function-local static creates on first use.
// Media come from the ffmpeg program: MakeMedia and PrefetchMedia share a map of futures keyed by
// file name, so the first request starts the job and later ones wait for the same result. A job
// that fails gives an empty path, which the tests check for. Canvas joins a GDI memory context to
// direct access to its pixels, so that what was drawn through the context can be counted or saved.
const std::wstring& TempFolder() {
    static const std::wstring folder = [] {
        std::string path = mediatest::TempDir() + "/sources/";
        std::filesystem::create_directories(path);
        return vek::PathFromNative(path);
    }();
    return folder;
}

std::wstring TempPath(const std::wstring& name) {
    // Plain concatenation: it relies on the '/' that ends TempFolder.
    return TempFolder() + name;
}

std::wstring WriteTempFile(const std::string& name, const std::string& bytes) {
    const std::wstring path = TempPath(vek::PathFromNative(name));
    // The stream closes when the function returns, so the bytes are flushed before the caller
    // opens the path.
    std::ofstream out(vek::PathToNative(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::wstring WriteTempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    return WriteTempFile(name, std::string(bytes.begin(), bytes.end()));
}

std::vector<uint8_t> ReadWholeFile(const std::wstring& path) {
    return mediatest::ReadFile(vek::PathToNative(path));
}

bool HaveFfmpeg() {
    return mediatest::HaveProgram("ffmpeg") && mediatest::HaveProgram("ffprobe");
}

namespace {

std::wstring RunFfmpeg(const std::string& name, const std::vector<std::string>& args, const std::string& formatName) {
    // At most four encoders at a time: the machines are shared.
    static std::counting_semaphore<4> slots(4);
    // The slot is given back only at the end of the function, so a return added in between would
    // lose it; after four losses the next job would wait forever.
    slots.acquire();
    std::wstring result;
    const std::string path = vek::PathToNative(TempFolder()) + name;
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(path);
    if (mediatest::Run(argv).exitCode == 0) {
        bool confirmed = formatName.empty();
        if (!confirmed) {
            const auto probe = mediatest::Run({"ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of",
                                               "default=nw=1:nk=1", path});
            // A substring search, because ffprobe names a whole family: an MP4 file reports
            // "mov,mp4,m4a,3gp,3g2,mj2", in which "mp4" is found.
            confirmed = probe.exitCode == 0 && probe.out.find(formatName) != std::string::npos;
        }
        if (confirmed) result = vek::PathFromNative(path);
    }
    slots.release();
    return result;
}

std::shared_future<std::wstring> MediaFuture(const std::string& name, const std::vector<std::string>& args,
                                             const std::string& formatName) {
    static std::mutex lock;
    static std::map<std::string, std::shared_future<std::wstring>> made;
    // Held over both lookup and insertion, so two threads cannot start two encoders on one file.
    // The wait for the result happens in MakeMedia, outside the lock.
    std::lock_guard<std::mutex> guard(lock);
    // The name alone is the key: a second request with other arguments gets the first file.
    if (auto it = made.find(name); it != made.end()) return it->second;
    std::shared_future<std::wstring> future;
    if (HaveFfmpeg())
        future = std::async(std::launch::async, RunFfmpeg, name, args, formatName).share();
    else
        future = std::async(std::launch::deferred, [] { return std::wstring(); }).share();
    made[name] = future;
    return future;
}

} // namespace

std::wstring MakeMedia(const std::string& name, const std::vector<std::string>& args, const std::string& formatName) {
    return MediaFuture(name, args, formatName).get();
}

void PrefetchMedia(const std::vector<MediaSpec>& specs) {
    // The returned future can be dropped without blocking here, because the map in MediaFuture
    // keeps another reference to it.
    for (const MediaSpec& spec : specs)
        MediaFuture(spec.name, spec.args, spec.formatName);
}

void PutLe16(std::string& out, uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void PutLe32(std::string& out, uint32_t value) {
    PutLe16(out, static_cast<uint16_t>(value));
    PutLe16(out, static_cast<uint16_t>(value >> 16));
}

void PutLe64(std::string& out, uint64_t value) {
    PutLe32(out, static_cast<uint32_t>(value));
    PutLe32(out, static_cast<uint32_t>(value >> 32));
}

// The first three fields are written low byte first and d4 in its given order: 4 + 2 + 2 + 8
// bytes.
std::string GuidBytes(uint32_t d1, uint16_t d2, uint16_t d3, const uint8_t (&d4)[8]) {
    std::string out;
    PutLe32(out, d1);
    PutLe16(out, d2);
    PutLe16(out, d3);
    out.append(reinterpret_cast<const char*>(d4), 8);
    return out;
}

Canvas::Canvas(int width, int height, COLORREF fill) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height puts row 0 first in memory, which the index y * width + x in Pixel needs.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<uint32_t*>(bits);
    dc_ = CreateCompatibleDC(nullptr);
    old_ = SelectObject(dc_, bitmap_);
    Fill(fill);
}

Canvas::~Canvas() {
    // The bitmap must leave the context before it can be deleted, hence this order.
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
}

uint32_t Canvas::Pixel(int x, int y) const {
    // Real pixels have a zero top byte, so this value cannot be mistaken for a colour.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0xFFFFFFFF;
    return bits_[static_cast<size_t>(y) * width_ + x] & 0xFFFFFF;
}

void Canvas::Fill(COLORREF colour) {
    // COLORREF keeps red in the low byte and the DIB keeps blue there: RGB(255, 0, 0) is 0x0000FF
    // and is stored as 0xFF0000.
    const uint32_t rgb = (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
    for (int i = 0; i < width_ * height_; ++i)
        bits_[i] = rgb;
}

int Canvas::Count(uint32_t rgb, RECT* box) const {
    int count = 0;
    // Starts inside out so that the first match sets all four edges. Right and bottom are
    // exclusive: a single match at (3, 4) gives {3, 4, 4, 5}.
    RECT r{width_, height_, -1, -1};
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x)
            if (Pixel(x, y) == rgb) {
                ++count;
                r.left = std::min<LONG>(r.left, x);
                r.top = std::min<LONG>(r.top, y);
                r.right = std::max<LONG>(r.right, x + 1);
                r.bottom = std::max<LONG>(r.bottom, y + 1);
            }
    if (box) *box = count ? r : RECT{0, 0, 0, 0};
    return count;
}

bool Canvas::SavePng(const std::wstring& path) const {
    CDibImage image;
    if (!image.Create24(width_, height_)) return false;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            const uint32_t p = Pixel(x, y);
            image.SetPixel(x, y, RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
        }
    return image.SavePngToFile(path.c_str());
}

std::wstring ScreenshotPath(const std::wstring& name) {
    const char* folder = std::getenv("VEK_SCREENSHOT_DIR");
    // A variable that is set but empty counts as not set.
    if (folder && *folder) {
        std::filesystem::create_directories(folder);
        return vek::PathFromNative(folder) + L"/" + name;
    }
    return TempPath(name);
}

} // namespace sourcestest
