// Frame capture: file names by rule and position from plain titles, frames
// written as BMP and JPEG and read back, the burst's waits and its folder,
// commands that need a paused or playing video.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "lang/ResourceIds.h"
#include "mainwnd/OpenMediaSrc.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

namespace commandstest {
namespace {

// Checks frame capture in stages: how a file name is built, how a grabbed frame becomes a file,
// how a burst waits between frames and which folder it writes to. The name and folder tests set
// fields on the window and global settings, then compare the built name or m_captureParams. The
// file test needs no window: it passes a frame from MakeGrabbedFrame to the static SaveFrameToFile
// and reads the result back with ReadCaptureFile. Where a capture thread is started, it is stopped
// before its parameters are read.
class CaptureTest : public CommandsFixture {
protected:
    void Command(int id) { wnd->SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }
};

TEST_F(CaptureTest, FileNamesByPositionAndTitle) {
    struct Row {
        const wchar_t* folder;
        int format;
        const std::wstring title;
        bool hasEntry;
        // With an entry, its title is used when the media title begins with it, as "Holiday" does
        // for "Holiday (part 1)". A different media title wins, with its leading blanks removed,
        // and an empty one falls back to the capture title.
        const wchar_t* entry;
        const wchar_t* media; // the media title compared with the entry's
        const std::wstring expect;
    };
    const std::wstring longTitle(240, L'x');
    // The number in the names is the position in milliseconds, padded to nine digits: 83.5 s is
    // 83500 ms, hence 000083500. Format 0 gives .bmp, 1 and 2 give .jpg, and 3 yields an empty
    // name.
    const Row rows[] = {
        {L"/cap/", 1, L"clip.mkv", false, L"", L"", L"/cap/clip.mkv_000083500.jpg"},
        {L"/cap/", 0, L"clip.mkv", false, L"", L"", L"/cap/clip.mkv_000083500.bmp"},
        {L"/cap/", 2, L"clip.mkv", false, L"", L"", L"/cap/clip.mkv_000083500.jpg"},
        {L"/cap", 1, L"clip.mkv", false, L"", L"", L"/cap/clip.mkv_000083500.jpg"}, // the folder's slash
        // A URL's title, and one that tries to climb out, stay one name inside the folder.
        {L"/cap/", 1, L"http://host/a/b.mp4", false, L"", L"", L"/cap/http:__host_a_b.mp4_000083500.jpg"},
        {L"/cap/", 1, L"../../etc/x", false, L"", L"", L"/cap/_.._etc_x_000083500.jpg"},
        {L"/cap/", 1, longTitle, false, L"", L"", L"/cap/_000083500.jpg"}, // past 230 characters: the folder alone
        {L"/cap/", 1, L"clip.mkv", true, L"Holiday", L"Holiday (part 1)", L"/cap/Holiday_000083500.jpg"},
        {L"/cap/", 1, L"clip.mkv", true, L"Holiday", L"  Other", L"/cap/Other_000083500.jpg"},
        {L"/cap/", 1, L"clip.mkv", true, L"Holiday", L"", L"/cap/clip.mkv_000083500.jpg"},
        {L"/cap/", 3, L"clip.mkv", false, L"", L"", L""},
    };
    HandlerWnd& w = Create();
    // Positions count units of 100 ns, so 835000000 / 10000 is 83500 ms.
    w.position = 835000000; // 83.5 s
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.expect.size() << " format " << r.format);
        w.m_captureParams.folder = r.folder;
        w.m_captureParams.format = r.format;
        w.captureTitle = r.title;
        w.hasEntry = r.hasEntry;
        w.entryTitle = r.entry;
        w.mediaTitle = r.media;
        EXPECT_EQ(w.BuildCaptureFileName(), r.expect);
    }
    // By local time.
    g_setting.iVCapFileNameRule = 1;
    w.m_captureParams.format = 0;
    w.hasEntry = false;
    w.captureTitle = L"clip.mkv";
    const std::wstring name = w.BuildCaptureFileName();
    // The clock moves on between the call and the check, so just the shape is compared: eight
    // digits, six digits and three digits of milliseconds.
    EXPECT_TRUE(std::regex_match(name, std::wregex(LR"(/cap/clip\.mkv_\d{8}_\d{6}\.\d{3}\.bmp)"))) << name;
}

// A grabbed frame as the engine hands it: a 32-bit time, then a bottom-up 24-bit DIB.
std::vector<BYTE> MakeGrabbedFrame(int width, int height) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    // A positive height marks the rows as stored bottom-up.
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    // DIB rows are padded to a multiple of four bytes: 32 pixels take exactly 96, while 5 pixels
    // would take 15 and be rounded up to 16.
    const int stride = (width * 3 + 3) & ~3;
    header.biSizeImage = static_cast<DWORD>(stride * height);
    // The vector starts zeroed, so the leading time is 0 and row padding is defined. A 32 by 16
    // frame takes 4 + 40 + 1536 bytes.
    std::vector<BYTE> frame(sizeof(int32_t) + sizeof header + header.biSizeImage);
    std::memcpy(frame.data() + sizeof(int32_t), &header, sizeof header);
    BYTE* bits = frame.data() + sizeof(int32_t) + sizeof header;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            BYTE* p = bits + y * stride + x * 3;
            // Bytes are in blue, green, red order. Blue grows with x and green with y; at 32 by 16
            // they reach 248 and 120, so neither wraps.
            p[0] = static_cast<BYTE>(x * 8), p[1] = static_cast<BYTE>(y * 8), p[2] = 200;
        }
    return frame;
}

std::vector<unsigned char> ReadCaptureFile(const std::wstring& path) {
    // A file that cannot be opened gives an empty vector, which the size checks of the callers
    // catch before they index it.
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(CaptureTest, FramesAreWrittenAndReadBack) {
    mainwndtest::ScratchFolder scratch;
    const std::vector<BYTE> frame = MakeGrabbedFrame(32, 16);
    const std::wstring bmp = scratch.Path() + L"/a_000083500.bmp", jpg = scratch.Path() + L"/a_000083500.jpg";
    ASSERT_TRUE(CBaseWnd::SaveFrameToFile(frame, 0, SIZE{64, 32}, bmp));
    ASSERT_TRUE(CBaseWnd::SaveFrameToFile(frame, 1, SIZE{64, 32}, jpg));
    const auto b = ReadCaptureFile(bmp);
    // A BMP's file header of 14 bytes and info header of 40 make 54, so anything longer also holds
    // pixel data.
    ASSERT_GT(b.size(), 54u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    int32_t width = 0, height = 0;
    // Width and height are 32-bit fields at offsets 18 and 22 of a BMP file; memcpy avoids an
    // unaligned read.
    std::memcpy(&width, b.data() + 18, 4);
    std::memcpy(&height, b.data() + 22, 4);
    EXPECT_EQ(width, 64); // scaled to the size asked for
    // The sign tells just the row order, so a file written top-down passes as well.
    EXPECT_EQ(std::abs(height), 32);
    const auto j = ReadCaptureFile(jpg);
    ASSERT_GT(j.size(), 4u);
    // FF D8 opens a JPEG stream and FF D9 closes it; checking both ends shows that the file was
    // not cut short.
    EXPECT_EQ(j[0], 0xFF);
    EXPECT_EQ(j[1], 0xD8);
    EXPECT_EQ(j[j.size() - 2], 0xFF);
    EXPECT_EQ(j[j.size() - 1], 0xD9);
    // The animation format and broken grabs write nothing.
    const std::wstring gif = scratch.Path() + L"/a.gif";
    EXPECT_FALSE(CBaseWnd::SaveFrameToFile(frame, 2, SIZE{64, 32}, gif));
    // Twenty bytes hold the 4-byte time and 16 of the 40 header bytes, so the size of the picture
    // cannot be relied on.
    EXPECT_FALSE(CBaseWnd::SaveFrameToFile(std::vector<BYTE>(frame.begin(), frame.begin() + 20), 0, SIZE{64, 32},
                                           scratch.Path() + L"/short.bmp"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(gif)));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(scratch.Path() + L"/short.bmp")));
}

TEST_F(CaptureTest, BurstWaitsInSlicesAndStops) {
    HandlerWnd& w = Create();
    // The interval is cut into slices of at most 100 ms with the remainder last: 250 gives 100,
    // 100, 50. Zero does not wait at all.
    const std::pair<int, std::vector<DWORD>> rows[] = {
        {0, {}}, {80, {80}}, {100, {100}}, {250, {100, 100, 50}}, {300, {100, 100, 100}}};
    for (const auto& [interval, slices] : rows) {
        std::vector<DWORD> seen;
        // The callback stands where a sleep would be and just notes the length, so the test takes
        // no real time.
        w.WaitCaptureInterval(interval, [&](DWORD ms) { seen.push_back(ms); });
        EXPECT_EQ(seen, slices) << interval;
    }
    // A stop during the wait ends it at the next slice.
    std::vector<DWORD> seen;
    // An uninterrupted 950 would take ten slices; the flag is set during the first, so the wait
    // must look at it between slices.
    w.WaitCaptureInterval(950, [&](DWORD ms) {
        seen.push_back(ms);
        w.m_grabAbort = true;
    });
    EXPECT_EQ(seen, std::vector<DWORD>{100});
    w.m_grabAbort = false;
}

TEST_F(CaptureTest, BurstFolderIsNamedAfterTheMedia) {
    mainwndtest::ScratchFolder scratch;
    HandlerWnd& w = Create();
    g_setting.sVCapFolder = scratch.Path() + L"/cap/";
    g_setting.dwVCapFrames = 2;
    // No pause between the two frames keeps the burst short.
    g_setting.dwVCapInterval = 0;
    COpenMediaSrc request;
    // The window holds a plain pointer to this local object, which is why it is set back to null
    // before the test ends.
    w.m_pOpenMediaSrc = &request;
    const std::pair<std::wstring, std::wstring> rows[] = {
        {L"/films/clip.mkv", scratch.Path() + L"/cap/clip.mkv/"},
        {L"http://host/", scratch.Path() + L"/cap/"}, // no name: the capture folder itself
        {L"http://host/..", scratch.Path() + L"/cap/"},
    };
    for (const auto& [path, folder] : rows) {
        request.m_strPath = path;
        w.osd.clear();
        Command(ID_VCAP_GRABBITMAP);
        // The capture thread is ended before the folder is compared and before the next row
        // changes the request.
        w.StopCaptureThread();
        EXPECT_EQ(w.m_captureParams.folder, folder) << path;
        EXPECT_EQ(w.osd, std::vector<std::wstring>{L"Saved to the designated folder..."});
    }
    g_setting.bCreateCapFolder = 0;
    request.m_strPath = L"/films/clip.mkv";
    // The folder switch is off now, so the media name adds no level below the capture folder;
    // format 2 also has a starting message of its own.
    w.StartCaptureThread(2);
    w.StopCaptureThread();
    EXPECT_EQ(w.m_captureParams.folder, scratch.Path() + L"/cap/");
    EXPECT_EQ(w.osd.back(), L"Animation GIF Starts");
    w.m_pOpenMediaSrc = nullptr;
}

TEST_F(CaptureTest, CommandsNeedAPlayingOrPausedVideo) {
    mainwndtest::ScratchFolder scratch;
    HandlerWnd& w = Create();
    // No graph or playback state was set up, so these commands must end without a message.
    for (int id : {ID_VCAP_BITMAP, ID_CAPTURE, ID_VCAP_CLIPBOARD, ID_VCAP_WP_CENTER, ID_VCAP_WP_TILE})
        Command(id);
    EXPECT_TRUE(w.osd.empty());
    EXPECT_FALSE(w.CaptureFrames(false, false));
    // The folder command makes the folder first.
    g_setting.sVCapFolder = scratch.Path() + L"/new/capture/";
    Command(ID_VCAP_BROWSE);
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(scratch.Path() + L"/new/capture")));
    EXPECT_TRUE(w.Has(L"OpenFolderInShell " + g_setting.sVCapFolder));
}

} // namespace
} // namespace commandstest
