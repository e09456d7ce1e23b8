/*
 * Provides the media, folders, frames and callbacks that the gallery tests share. Each second of
 * the generated video has a colour that can be calculated again later, so a picture can be checked
 * against the time it was taken at. Scratch gives a test its own folder and its own trash for as
 * long as it lives, and Listener passes a job's callbacks to the waiting test under a lock.
 * MakerFixture supplies the settings, which its wrappers share with the test.
 */
#include <gtest/gtest.h>

#include "tests/dialogs/GalleryTestSupport.h"

#include "app/GlobalSetting.h"
#include "common/UILanguage.h"
#include "engine/CheckMediaFormat.h"
#include "platform/text/TextConv.h"
#include "tests/dialogs/DialogsTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <unistd.h>

namespace gallerytest {

// Must use the same numbers as the filter in SecondsMedia. Each channel lies between 30 and 229;
// second 9 gives red (603 + 30) % 200 + 30 = 63. The colours repeat after 200 seconds.
COLORREF SecondColour(int second) {
    // Far apart from one second to the next in every channel.
    const int r = (second * 67 + 30) % 200 + 30;
    const int g = (second * 131 + 90) % 200 + 30;
    const int b = (second * 29 + 150) % 200 + 30;
    return RGB(r, g, b);
}

bool Near(COLORREF a, COLORREF b, int tolerance) {
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
           std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

// Returns the path of the video, or an empty string when it cannot be made, on which the tests
// skip themselves.
std::string SecondsMedia(int seconds, int width, int height) {
    // One colour per second: an expression of the frame time, stepped at whole seconds.
    auto channel = [](int mul, int add) {
        // The backslash keeps the filter parser from taking the comma inside mod() for the end of
        // the filter.
        return "mod(floor(T)*" + std::to_string(mul) + "+" + std::to_string(add) + "\\,200)+30";
    };
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // The expression runs on a small picture, which is then scaled up.
    const std::string filter = "color=c=black:s=16x16:r=10:d=" + std::to_string(seconds) +
                               ",format=rgb24,geq=r='" + channel(67, 30) + "':g='" + channel(131, 90) + "':b='" +
                               channel(29, 150) + "',scale=" + std::to_string(width) + ":" + std::to_string(height) +
                               ":flags=neighbor";
    // The size is part of the name so that different sizes do not share a file. At 10 frames per
    // second, -g 10 gives at least one key frame a second, and -bf 0 keeps the frames in display
    // order.
    return mediatest::MakeMedia("seconds-" + std::to_string(seconds) + "-" + size + ".mp4",
                                {"-f", "lavfi", "-i", filter, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                 "yuv420p", "-g", "10", "-bf", "0"});
}

Scratch::Scratch() {
    // mkdtemp writes the final name into this array, so it cannot be a constant string.
    char pattern[] = "/tmp/vek-gallery-XXXXXX";
    const char* made = mkdtemp(pattern);
    path = made ? made : "/tmp/vek-gallery-failed";
    // An unset variable is remembered separately, so that the destructor can remove it again. The
    // value is copied because setenv may invalidate the pointer.
    if (const char* old = std::getenv("XDG_DATA_HOME")) {
        hadDataHome = true;
        oldDataHome = old;
    }
    std::filesystem::create_directories(path / "data");
    setenv("XDG_DATA_HOME", (path / "data").c_str(), 1);
}

Scratch::~Scratch() {
    if (hadDataHome)
        setenv("XDG_DATA_HOME", oldDataHome.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    // With the error code a failed removal is ignored; an exception must not leave a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::wstring Scratch::W() const { return vek::text::Utf8ToWide(path.string()); }

std::wstring Scratch::CopyMedia(const std::string& media, const std::string& name) const {
    std::filesystem::copy_file(media, path / name, std::filesystem::copy_options::overwrite_existing);
    return vek::text::Utf8ToWide((path / name).string());
}

bool InTrash(const Scratch& scratch, const std::string& name) {
    // The freedesktop layout, in which trashed files lie under Trash/files in the data folder.
    return std::filesystem::exists(scratch.path / "data" / "Trash" / "files" / name);
}

// A folder that does not exist gives an empty list. Sorting is needed because directories are read
// in no particular order.
std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The path must contain a slash: "/v/clip.avi" gives the name "clip.avi" and the folder "/v",
// without a slash at the end.
GalleryMediaItem Item(const std::wstring& path) {
    GalleryMediaItem item;
    item.path = path;
    bool network = false;
    item.formatCode = CheckMediaFormat(path, &network);
    const size_t slash = path.rfind(L'/');
    item.fileName = path.substr(slash + 1);
    item.folder = path.substr(0, slash);
    return item;
}

std::vector<BYTE> GrabbedFrame(int width, int height, COLORREF colour) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // Rows are padded to a multiple of 4 bytes: 16 pixels take 48 bytes, 5 pixels take 15 and are
    // padded to 16.
    const int stride = (width * 3 + 3) & ~3;
    header.biSizeImage = static_cast<DWORD>(stride * height);
    // The vector starts out zeroed, which covers the leading number and the padding.
    std::vector<BYTE> frame(sizeof(int32_t) + sizeof header + header.biSizeImage);
    std::memcpy(frame.data() + sizeof(int32_t), &header, sizeof header);
    BYTE* bits = frame.data() + sizeof(int32_t) + sizeof header;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            BYTE* p = bits + y * stride + x * 3;
            // Bitmaps store blue first.
            p[0] = GetBValue(colour), p[1] = GetGValue(colour), p[2] = GetRValue(colour);
        }
    return frame;
}

void Listener::OnPrepare(int total) {
    std::lock_guard guard(lock);
    prepares.push_back(total);
}

void Listener::OnProgress(int count, bool itemStarted) {
    // The call that announces a new item is dropped, so progress holds image counts only.
    if (itemStarted) return;
    {
        std::lock_guard guard(lock);
        progress.push_back(count);
    }
    // Called after the lock is released, so the callback may call into the maker, for example to
    // cancel it.
    if (onProgress) onProgress(count);
}

void Listener::OnFinish(int result) {
    std::lock_guard guard(lock);
    finish = result;
    finished = true;
    changed.notify_all();
}

bool Listener::WaitFinish() {
    std::unique_lock guard(lock);
    // The condition also catches a finish that came before the wait. Nothing here resets finished,
    // so a second job needs a new Listener. False means that two minutes have passed.
    return changed.wait_for(guard, std::chrono::minutes(2), [&] { return finished; });
}

void MakerFixture::SetUp() {
    // The tests compare message texts, which have to be in English whatever the system's language.
    dialogs_test::UseEnglishTexts();
    settings = enginetest::MakeSettings();
}

IGraphWrapper* MakerFixture::NewWrapper() { return new GraphWrapperPlayer(nullptr, nullptr, settings.get()); }

} // namespace gallerytest
