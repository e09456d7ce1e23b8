// Drawing on windows: window DCs over the window layer's surfaces, layered
// and shaped windows, cursors and icons, OLE pictures, a skin-like picture
// in a Qt window on the offscreen platform, and the Qt application that text
// makes for itself when a program has none.

#include "GdiTestSupport.h"

#include <algorithm>
#include "platform/com/Streams.h"
#include "platform/gdi/Cursors.h"
#include "platform/gdi/Gdiplus.h"
#include "platform/gdi/LayeredWindows.h"
#include "platform/gdi/OlePicture.h"
#include "platform/user/QtBackend.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"
#include "tests/common/XvfbRun.h"

#include <algorithm>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The last test copies this environment block, filtered, for the child it spawns; POSIX leaves the
// declaration to the program.
extern char** environ;

using gditest::Canvas;

namespace {

// The process's QApplication (offscreen), made before any test draws text,
// except in the child process that checks the application made on demand.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Returning here leaves QCoreApplication::instance() null in the child, which the lazy
        // test asserts before it measures any text.
        if (std::getenv("VEK_GDI_LAZY_CHILD")) return;
        // argc and argv are static because QApplication keeps referring to them for as long as it
        // lives.
        static int argc = 1;
        static char name[] = "test_platform_gdi";
        static char* argv[] = {name, nullptr};
        // The platform has to be named before the constructor below, which is where Qt picks its
        // plugin. A value the caller has set is kept.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
    }
};
// This runs during static initialization, so the environment is registered before RUN_ALL_TESTS
// can start. GoogleTest takes ownership of the object and deletes it.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefWindowProcW(h, m, w, l);
}

// Each test gets the headless back end, whose window surfaces SurfacePixel reads straight from
// memory. Windows made through Make are recorded and destroyed in TearDown, so a test need not
// destroy them itself.
class HeadlessWindows : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on the
        // wrong back end.
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        // The same class is registered before each test of the fixture. The result is not checked,
        // so a refusal because the name is already taken does not stop the test.
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = L"VekGdiTest";
        // A class brush may be a system colour index plus one, cast to a handle; the added one
        // keeps index 0 apart from a null brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
        RegisterClassW(&wc);
    }
    void TearDown() override {
        // TearDown also runs after a failed ASSERT has left the test body early, so the windows
        // made up to then are still destroyed.
        for (HWND h : windows_)
            DestroyWindow(h);
    }
    // Takes edges rather than a size: {50, 60, 90, 90} would give a window of 40 x 30 at (50, 60).
    // A null handle is returned but not recorded, so callers check it themselves.
    HWND Make(DWORD style, DWORD exStyle, RECT r) {
        HWND h = CreateWindowExW(exStyle, L"VekGdiTest", L"", style, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        if (h) windows_.push_back(h);
        return h;
    }
    std::vector<HWND> windows_;
};

// Rows lie one after another, each width pixels long: (15, 5) in a window 40 wide is index 5 * 40
// + 15 = 215. The window must have a surface and the point must lie inside it, as neither is
// checked.
uint32_t SurfacePixel(HWND h, int x, int y) {
    auto s = vek::user::GetWindowSurface(h);
    return s->pixels[static_cast<size_t>(y) * s->width + x];
}

TEST_F(HeadlessWindows, WindowDcsDrawIntoTheSurface) {
    HWND w = Make(WS_POPUP | WS_VISIBLE, 0, RECT{0, 0, 40, 30});
    ASSERT_NE(w, nullptr);
    HDC dc = GetDC(w);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(WindowFromDC(dc), w);
    RECT r{5, 5, 15, 10};
    // Three different channel values would expose swapped channels: a COLORREF keeps red in its
    // low byte (0x030201), while the surface holds 0x010203.
    HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
    FillRect(dc, &r, b);
    RECT box;
    GetClipBox(dc, &box);
    EXPECT_EQ(box.right, 40);
    EXPECT_EQ(box.bottom, 30);
    EXPECT_EQ(ReleaseDC(w, dc), 1);
    EXPECT_EQ(SurfacePixel(w, 5, 5) & 0xFFFFFF, 0x010203u);
    // The right edge of a RECT is exclusive, so column 14 is the last one filled. Column 15 is
    // compared with a pixel far from the fill, which spares the test from naming the background
    // colour.
    EXPECT_EQ(SurfacePixel(w, 15, 5) & 0xFFFFFF, SurfacePixel(w, 20, 20) & 0xFFFFFF);
    // a paint DC is clipped to what was invalidated
    InvalidateRect(w, nullptr, FALSE);
    // Empties the update region, including anything pending since the window was made. Without
    // this the paint DC could cover more than the 10 x 10 part invalidated next.
    ValidateRect(w, nullptr);
    RECT part{0, 0, 10, 10};
    InvalidateRect(w, &part, FALSE);
    PAINTSTRUCT ps;
    HDC pdc = BeginPaint(w, &ps);
    ASSERT_NE(pdc, nullptr);
    RECT all{0, 0, 40, 30};
    // The fill asks for the whole window, so only the clipping can keep (30, 20) from taking the
    // brush's colour.
    FillRect(pdc, &all, b);
    EndPaint(w, &ps);
    EXPECT_EQ(SurfacePixel(w, 2, 2) & 0xFFFFFF, 0x010203u);
    EXPECT_NE(SurfacePixel(w, 30, 20) & 0xFFFFFF, 0x010203u);
    // Deleted only here because both the window DC and the paint DC filled with this brush.
    DeleteObject(b);
    // the screen DC measures and makes compatible bitmaps
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    HBITMAP cb = CreateCompatibleBitmap(screen, 3, 3);
    BITMAP bm{};
    GetObject(cb, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    DeleteObject(cb);
    ReleaseDC(nullptr, screen);
}

TEST_F(HeadlessWindows, LayeredWindowsTakePremultipliedContent) {
    HWND plain = Make(WS_POPUP, 0, RECT{0, 0, 10, 10});
    // WS_EX_LAYERED is what lets the updates below succeed; WS_EX_TRANSPARENT matters only for the
    // hit test at the end.
    HWND layered = Make(WS_POPUP, WS_EX_LAYERED | WS_EX_TRANSPARENT, RECT{0, 0, 10, 10});
    Canvas src(4, 2);
    // Premultiplied means no channel exceeds the alpha: here alpha is 0x80 and red 0x40.
    src.At(0, 0) = 0x80400000; // half-transparent premultiplied red
    src.At(1, 0) = 0xFF00FF00;
    src.At(2, 0) = 0x00000000;
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    POINT pos{50, 60}, zero{0, 0};
    SIZE size{4, 2};
    // Fails because the window lacks WS_EX_LAYERED; the arguments are the same as in the call that
    // succeeds next.
    EXPECT_FALSE(UpdateLayeredWindow(plain, nullptr, &pos, &size, src.dc, &zero, 0, &bf, ULW_ALPHA));
    ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, &pos, &size, src.dc, &zero, 0, &bf, ULW_ALPHA));
    RECT wr;
    GetWindowRect(layered, &wr);
    EXPECT_EQ(wr.left, 50);
    // The window was made 10 wide, so a width of 4 shows that the update resized it as well as
    // moved it.
    EXPECT_EQ(wr.right - wr.left, 4);
    int w = 0, h = 0;
    std::vector<uint32_t> shown = vek::gdi::testing::LayeredContent(layered, &w, &h);
    ASSERT_EQ(w, 4);
    EXPECT_EQ(shown[0], 0x80400000u);
    EXPECT_EQ(shown[1], 0xFF00FF00u);
    EXPECT_EQ(shown[2], 0u);
    // a constant alpha scales the premultiplied pixels
    bf.SourceConstantAlpha = 128;
    // Null position and size leave both as the first update set them.
    ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, nullptr, nullptr, src.dc, &zero, 0, &bf, ULW_ALPHA));
    shown = vek::gdi::testing::LayeredContent(layered, &w, &h);
    // Alpha and green are both scaled: 255 * 128 / 255 = 128, so 0xFF00FF00 becomes 0x80008000.
    EXPECT_EQ(shown[1], 0x80008000u);
    // the source area must lie inside the source bitmap
    SIZE big{5, 5};
    // The source canvas is 4 x 2, so a 5 x 5 area reaches past it in both directions.
    EXPECT_FALSE(UpdateLayeredWindow(layered, nullptr, nullptr, &big, src.dc, &zero, 0, &bf, ULW_ALPHA));
    // attributes switch the window to its own painting, after which updates fail
    ASSERT_TRUE(SetLayeredWindowAttributes(layered, RGB(255, 0, 255), 200, LWA_ALPHA | LWA_COLORKEY));
    COLORREF key;
    BYTE alpha;
    DWORD flags;
    ASSERT_TRUE(GetLayeredWindowAttributes(layered, &key, &alpha, &flags));
    EXPECT_EQ(key, RGB(255, 0, 255));
    EXPECT_EQ(alpha, 200);
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_ALPHA | LWA_COLORKEY));
    EXPECT_FALSE(UpdateLayeredWindow(layered, nullptr, nullptr, nullptr, src.dc, &zero, 0, &bf, ULW_ALPHA));
    EXPECT_FALSE(SetLayeredWindowAttributes(plain, 0, 128, LWA_ALPHA));
    // click-through windows are not where the mouse is
    ShowWindow(layered, SW_SHOWNA);
    // The layer covers x 50 to 53 and y 60 to 61, so the point is inside it. It is shown first
    // because a hidden window would not be found anyway, and the check would prove nothing.
    EXPECT_NE(WindowFromPoint(POINT{51, 61}), layered);
}

// A layer that shows nothing (every pixel transparent) keeps no picture of
// its own but reads back as transparent at its size; the next update that
// shows something gives the picture again, rows above its first shown row clear.
TEST_F(HeadlessWindows, TransparentLayersReadBackClearAndShowTheNextPicture) {
    HWND layered = Make(WS_POPUP, WS_EX_LAYERED, RECT{0, 0, 300, 200});
    gditest::Canvas src(300, 200);
    src.Fill(0);
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    POINT zero{0, 0};
    SIZE size{300, 200};
    ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, nullptr, &size, src.dc, &zero, 0, &bf, ULW_ALPHA));
    int w = 0, h = 0;
    std::vector<uint32_t> shown = vek::gdi::testing::LayeredContent(layered, &w, &h);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
    ASSERT_EQ(shown.size(), 300u * 200u);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 0u), 300 * 200);
    // transparent pixels with colour in them are clear too
    src.At(5, 5) = 0x00FFFFFF;
    // Row 150 is the first row with anything to show and column 299 the last of its row, so a
    // wrong row offset or a lost right edge would miss this pixel.
    src.At(299, 150) = 0xFF00FF00;
    ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, nullptr, &size, src.dc, &zero, 0, &bf, ULW_ALPHA));
    shown = vek::gdi::testing::LayeredContent(layered, &w, &h);
    ASSERT_EQ(shown.size(), 300u * 200u);
    EXPECT_EQ(shown[150 * 300 + 299], 0xFF00FF00u);
    EXPECT_EQ(shown[5 * 300 + 5], 0u);
    // One pixel differs from zero: the coloured one at (5, 5) has alpha 0 and must read back as 0,
    // not as 0x00FFFFFF.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 0u), 300 * 200 - 1);
    // an opaque update makes even the zero pixels show
    ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, nullptr, &size, src.dc, &zero, 0, &bf, ULW_OPAQUE));
    shown = vek::gdi::testing::LayeredContent(layered, &w, &h);
    ASSERT_EQ(shown.size(), 300u * 200u);
    // ULW_OPAQUE ignores the source alpha, so a source pixel of 0 reads back as opaque black.
    EXPECT_EQ(shown[0], 0xFF000000u);
    // and clear again
    src.Fill(0);
    // Goes from a layer that shows everywhere back to one that shows nothing, so a picture kept
    // from the opaque update would be noticed.
    ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, nullptr, &size, src.dc, &zero, 0, &bf, ULW_ALPHA));
    shown = vek::gdi::testing::LayeredContent(layered, &w, &h);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 0u), 300 * 200);
}

// A large layer cleared to transparent through GDI+ (its pages given back),
// then drawn on a few pixels: the window shows exactly those pixels, their
// colours premultiplied, and nothing of what the layer held before the clear.
TEST_F(HeadlessWindows, ClearedLayersShowWhatIsDrawnAfterTheClear) {
    HWND layered = Make(WS_POPUP, WS_EX_LAYERED, RECT{0, 0, 1000, 700});
    gditest::Canvas src(1000, 700);
    // Opaque and not black, so anything that survives the clear shows up in the count of zero
    // pixels below.
    src.Fill(0xFF102030);
    ULONG_PTR token;
    Gdiplus::GdiplusStartupInput in;
    Gdiplus::GdiplusStartup(&token, &in, nullptr);
    {
        // The inner block destroys the Graphics object before GdiplusShutdown, as GDI+ requires.
        Gdiplus::Graphics g(src.dc);
        ASSERT_EQ(g.Clear(Gdiplus::Color(0, 0, 0, 0)), Gdiplus::Ok);
    }
    Gdiplus::GdiplusShutdown(token);
    // These writes go straight to the DIB's memory after the clear, without a GDI or GDI+ call to
    // announce them. The second one hits the very last pixel of the picture.
    src.At(500, 350) = 0xFF00FF00;
    src.At(999, 699) = 0xFF0000FF;
    src.At(3, 10) = 0x80FF4020; // colour above its alpha
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    POINT zero{0, 0};
    SIZE size{1000, 700};
    ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, nullptr, &size, src.dc, &zero, 0, &bf, ULW_ALPHA));
    int w = 0, h = 0;
    std::vector<uint32_t> shown = vek::gdi::testing::LayeredContent(layered, &w, &h);
    ASSERT_EQ(shown.size(), 1000u * 700u);
    EXPECT_EQ(shown[350 * 1000 + 500], 0xFF00FF00u);
    EXPECT_EQ(shown[699 * 1000 + 999], 0xFF0000FFu);
    // Each channel is capped at the alpha of 0x80: red drops from 0xFF to 0x80, while green 0x40
    // and blue 0x20 are already below it and stay.
    EXPECT_EQ(shown[10 * 1000 + 3], 0x80804020u);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 0u), 1000 * 700 - 3);
    // drawn over the whole layer again, it shows throughout
    src.Fill(0x40404040);
    ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, nullptr, &size, src.dc, &zero, 0, &bf, ULW_ALPHA));
    shown = vek::gdi::testing::LayeredContent(layered, &w, &h);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 0x40404040u), 1000 * 700);
}

TEST_F(HeadlessWindows, WindowRegionsBelongToTheWindow) {
    HWND w = Make(WS_POPUP, 0, RECT{0, 0, 50, 50});
    HRGN r = CreateEllipticRgn(0, 0, 50, 50);
    // On success the window owns the region, so the test neither uses nor deletes r as a region
    // afterwards.
    ASSERT_EQ(SetWindowRgn(w, r, FALSE), 1);
    EXPECT_EQ(GetObjectType(r), 0u); // the window took it
    // GetWindowRgn copies into a region that already exists, so an empty one is made to receive
    // the shape.
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(w, copy), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(copy, 25, 25));
    // The circle has radius 25 around (25, 25), and (1, 1) is about 34 away from that centre,
    // though still inside the bounding square.
    EXPECT_FALSE(PtInRegion(copy, 1, 1));
    ASSERT_EQ(SetWindowRgn(w, nullptr, FALSE), 1);
    // ERROR is the answer for a window without a region, which is what passing null to
    // SetWindowRgn leaves.
    EXPECT_EQ(GetWindowRgn(w, copy), ERROR);
    DeleteObject(copy);
    // A handle that belongs to no window is refused with 0.
    EXPECT_EQ(SetWindowRgn(reinterpret_cast<HWND>(static_cast<intptr_t>(0x7654321)), nullptr, FALSE), 0);
}

// ---- cursors and icons ----

std::vector<BYTE> CursorFile(int hotX, int hotY, uint32_t colour) {
    // one 2 x 2, 32-bit image in a .cur container
    std::vector<BYTE> f = {0, 0, 2, 0, 1, 0,  2, 2, 0, 0, static_cast<BYTE>(hotX), 0, static_cast<BYTE>(hotY),
                           0, 0, 0, 0, 0, 22, 0, 0, 0};
    // The directory entry above is followed by a 40-byte BITMAPINFOHEADER, written byte by byte in
    // little-endian order. All its values fit in one byte, so the upper bytes stay 0.
    std::vector<BYTE> dib(40, 0);
    dib[0] = 40;
    dib[4] = 2;
    // The height counts the colour rows and the mask rows stacked together: 2 + 2 = 4 for a
    // picture 2 high.
    dib[8] = 4;
    dib[12] = 1;
    dib[14] = 32;
    for (int i = 0; i < 4; ++i)
        dib.insert(dib.end(), reinterpret_cast<BYTE*>(&colour), reinterpret_cast<BYTE*>(&colour) + 4);
    // The mask has one bit per pixel and rows padded to 4 bytes, so two rows take 8 bytes. All
    // zero means no pixel is masked out.
    dib.insert(dib.end(), 8, 0);
    uint32_t n = static_cast<uint32_t>(dib.size());
    // Bytes 14 to 17 hold the size of the image data: 40 header + 16 colour + 8 mask = 64. The 22
    // after them is its offset, a 6-byte header plus one 16-byte entry.
    std::memcpy(&f[14], &n, 4);
    f.insert(f.end(), dib.begin(), dib.end());
    return f;
}

// Appends a RIFF chunk: four id characters, the body's length as 32 bits, then the body. An odd
// body gets a zero byte that the length does not count. For "LIST" and "RIFF" the caller starts
// the body with the form type, so nested chunks are built from the inside out.
void Chunk(std::vector<BYTE>& out, const char* id, const std::vector<BYTE>& body) {
    out.insert(out.end(), id, id + 4);
    uint32_t n = static_cast<uint32_t>(body.size());
    out.insert(out.end(), reinterpret_cast<BYTE*>(&n), reinterpret_cast<BYTE*>(&n) + 4);
    out.insert(out.end(), body.begin(), body.end());
    if (n & 1) out.push_back(0);
}

// The process id in the name keeps test runs that overlap from writing the same file. The caller
// removes the file.
std::string WriteTemp(const std::string& name, const std::vector<BYTE>& data) {
    std::string path =
        (std::filesystem::temp_directory_path() / ("vek-gdi-" + std::to_string(::getpid()) + "-" + name))
            .string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller opens the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return path;
}

// Widens one byte to one wchar_t without decoding, so it suits ASCII paths only.
std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

TEST_F(HeadlessWindows, StandardAndFileCursors) {
    HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(LoadCursorW(nullptr, IDC_HAND), hand); // shared
    // Destroying a shared cursor reports success but leaves it in place: the next load returns the
    // same handle.
    EXPECT_TRUE(DestroyCursor(hand));
    EXPECT_EQ(LoadCursorW(nullptr, IDC_HAND), hand);
    EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1234)), nullptr);
    // With an instance given, the id is looked up among that module's resources instead of the
    // system's, so even IDC_ARROW is not found.
    EXPECT_EQ(LoadCursorW(reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(0x400000)), IDC_ARROW), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    SetCursor(hand);
    EXPECT_EQ(GetCursor(), hand);

    std::string cur = WriteTemp("one.cur", CursorFile(1, 0, 0xFF00FF00));
    HCURSOR c = LoadCursorFromFileW(Wide(cur).c_str());
    ASSERT_NE(c, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(c, &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(info.xHotspot, 1u);
    BITMAP bm{};
    GetObject(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 2);
    // GetIconInfo makes both bitmaps for the caller, who has to delete them; destroying the cursor
    // does not.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    ASSERT_TRUE(DestroyCursor(c));
    EXPECT_FALSE(DestroyCursor(c)); // stale

    // an animated cursor: two frames shown in the order 1, 0
    std::vector<BYTE> anih(36, 0);
    anih[0] = 36;
    anih[4] = 2;  // frames
    anih[8] = 2;  // steps
    anih[28] = 6; // jiffies
    anih[32] = 3; // icon frames, with a sequence
    // Two 32-bit entries, one per step: step 0 shows frame 1 and step 1 shows frame 0. The order
    // differs from the file's, so ignoring the sequence would swap the colours checked below.
    std::vector<BYTE> seq = {1, 0, 0, 0, 0, 0, 0, 0};
    std::vector<BYTE> frames = {'f', 'r', 'a', 'm'};
    // Frame 0 is red and frame 1 blue, as the pixel values are 0xAARRGGBB.
    Chunk(frames, "icon", CursorFile(0, 0, 0xFFFF0000));
    Chunk(frames, "icon", CursorFile(0, 0, 0xFF0000FF));
    std::vector<BYTE> body = {'A', 'C', 'O', 'N'};
    Chunk(body, "anih", anih);
    Chunk(body, "seq ", seq);
    Chunk(body, "LIST", frames);
    std::vector<BYTE> riff;
    Chunk(riff, "RIFF", body);
    std::string ani = WriteTemp("busy.ani", riff);
    HCURSOR a = LoadCursorFromFileW(Wide(ani).c_str());
    ASSERT_NE(a, nullptr);
    Canvas canvas(2, 2);
    canvas.Fill(0);
    // The 0 before the null brush is the animation step. Zero width and height without
    // DI_DEFAULTSIZE mean the cursor's own size, 2 x 2 here.
    ASSERT_TRUE(DrawIconEx(canvas.dc, 0, 0, a, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(canvas.At(0, 0) & 0xFFFFFF, 0x0000FFu); // step 0 shows frame 1
    ASSERT_TRUE(DrawIconEx(canvas.dc, 0, 0, a, 0, 0, 1, nullptr, DI_NORMAL));
    EXPECT_EQ(canvas.At(0, 0) & 0xFFFFFF, 0xFF0000u);
    DestroyCursor(a);
    std::string bad = WriteTemp("bad.cur", std::vector<BYTE>(10, 7));
    EXPECT_EQ(LoadCursorFromFileW(Wide(bad).c_str()), nullptr);
    std::remove(cur.c_str());
    std::remove(ani.c_str());
    std::remove(bad.c_str());
}

// The standard icons show what they stand for: a body colour and a mark of
// its own on each (a box with a question must not look like one with a notice).
TEST_F(HeadlessWindows, StandardIconsDrawTheirBodyAndMark) {
    struct Case {
        LPCWSTR id;
        const char* name;
        uint32_t body, mark;
    };
    const Case cases[] = {
        {IDI_ERROR, "error", 0xC81E1E, 0xFFFFFF},
        {IDI_WARNING, "warning", 0xF0BE00, 0x000000},
        {IDI_INFORMATION, "information", 0x1E5AC8, 0xFFFFFF},
        {IDI_QUESTION, "question", 0x1E5AC8, 0xFFFFFF},
    };
    // Compares the three colour channels, each allowed to be off by up to 24, so slightly shaded
    // pixels still count: 0x1E against 0x30 is 18 and passes, 0x1E against 0x40 is 34 and fails.
    auto near = [](uint32_t a, uint32_t b) {
        for (int sh = 0; sh < 24; sh += 8)
            if (std::abs(static_cast<int>((a >> sh) & 0xFF) - static_cast<int>((b >> sh) & 0xFF)) > 24) return false;
        return true;
    };
    const uint32_t grey = 0x808080;
    std::vector<std::vector<uint32_t>> drawn;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HICON icon = LoadIconW(nullptr, c.id);
        ASSERT_NE(icon, nullptr);
        Canvas canvas(32, 32, 32, true);
        // Grey is more than 24 away from every body and mark colour in at least one channel, so
        // pixels the icon leaves uncovered count as neither.
        canvas.Fill(grey);
        ASSERT_TRUE(DrawIconEx(canvas.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
        int body = 0, mark = 0;
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                uint32_t v = canvas.At(x, y) & 0xFFFFFF;
                pixels.push_back(v);
                body += near(v, c.body);
                // the mark lies inside the body, away from its outline
                mark += x >= 8 && x < 24 && y >= 6 && y < 28 && near(v, c.mark);
            }
        EXPECT_GT(body, 200) << "the body colour fills the icon";
        // The marks are looked for in a window of 16 x 22 = 352 pixels. A white rim around the
        // body would otherwise pass for a white mark.
        EXPECT_GT(mark, 15) << "the mark shows on the body";
        // Information and question have the same body and mark colours, so only this comparison of
        // whole pictures tells them apart.
        for (size_t i = 0; i < drawn.size(); ++i) EXPECT_NE(drawn[i], pixels) << "the same picture as case " << i;
        drawn.push_back(std::move(pixels));
    }
}

// ---- OLE pictures ----

std::vector<BYTE> BmpFile() {
    // 2 x 2, 24 bits: top row red, bottom row blue
    std::vector<BYTE> f(54 + 16, 0);
    // A 14-byte file header and a 40-byte info header put the pixels at offset 54, the value
    // stored in byte 10. The file is 54 + 16 = 70 bytes long, so its size fits in one byte.
    f[0] = 'B';
    f[1] = 'M';
    f[2] = static_cast<BYTE>(f.size());
    f[10] = 54;
    f[14] = 40;
    f[18] = 2;
    // A positive height means the rows run from the bottom up, which is why the blue row is
    // written first.
    f[22] = 2;
    f[26] = 1;
    f[28] = 24;
    BYTE* px = &f[54];
    BYTE blue[3] = {255, 0, 0}, red[3] = {0, 0, 255};
    std::memcpy(px, blue, 3);
    std::memcpy(px + 3, blue, 3);
    // A row holds 2 * 3 = 6 bytes and is padded to a multiple of 4, so the second row starts at
    // byte 8.
    std::memcpy(px + 8, red, 3);
    std::memcpy(px + 11, red, 3);
    return f;
}

TEST(OlePictures, LoadAndRenderUpright) {
    std::vector<BYTE> bmp = BmpFile();
    IStream* s = SHCreateMemStream(bmp.data(), static_cast<UINT>(bmp.size()));
    IPicture* pic = nullptr;
    ASSERT_EQ(
        OleLoadPicture(s, static_cast<LONG>(bmp.size()), FALSE, IID_IPicture, reinterpret_cast<void**>(&pic)),
        S_OK);
    // The picture is measured and rendered after this release, so it must not depend on the test's
    // reference to the stream.
    s->Release();
    OLE_XSIZE_HIMETRIC hw = 0;
    OLE_YSIZE_HIMETRIC hh = 0;
    pic->get_Width(&hw);
    pic->get_Height(&hh);
    // HIMETRIC units are hundredths of a millimetre, 2540 to the inch. Two pixels at 96 per inch
    // are 52.9, which MulDiv rounds to 53.
    EXPECT_EQ(hw, MulDiv(2, 2540, 96));
    SHORT type = 0;
    pic->get_Type(&type);
    EXPECT_EQ(type, PICTYPE_BITMAP);
    Canvas target(2, 2, 24);
    // The picture's HIMETRIC y axis points upwards, so the source starts at hh and has the height
    // -hh. With a positive height from 0 the picture would come out upside down.
    ASSERT_EQ(pic->Render(target.dc, 0, 0, 2, 2, 0, hh, hw, -hh, nullptr), S_OK);
    EXPECT_EQ(GetPixel(target.dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(target.dc, 1, 1), RGB(0, 0, 255));
    OLE_HANDLE handle = 0;
    pic->get_Handle(&handle);
    EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(handle))),
              static_cast<DWORD>(OBJ_BITMAP));
    pic->Release();
    std::vector<BYTE> junk(40, 1);
    IStream* j = SHCreateMemStream(junk.data(), static_cast<UINT>(junk.size()));
    EXPECT_EQ(OleLoadPicture(j, 0, FALSE, IID_IPicture, reinterpret_cast<void**>(&pic)),
              CTL_E_INVALIDPICTURE);
    // Before the failing call pic still holds the address of the released picture, so null here
    // shows that the call cleared it.
    EXPECT_EQ(pic, nullptr);
    j->Release();
}

// ---- Qt ----

TEST(QtWindows, SkinLikePictureRendersInAQtWindow) {
    // In the child no QApplication has been made, and this test needs one for its widgets.
    if (std::getenv("VEK_GDI_LAZY_CHILD")) GTEST_SKIP();
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Qt));
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"VekGdiQt";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(0, L"VekGdiQt", L"skin", WS_POPUP | WS_VISIBLE, 10, 10, 240, 80, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    QWidget* widget = vek::user::WidgetForWindow(w);
    ASSERT_NE(widget, nullptr);
    // Drawing and grabbing start only once the window system has exposed the window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget->windowHandle()));

    HDC dc = GetDC(w);
    // a vertical gradient background
    TRIVERTEX v[2] = {{0, 0, 0x2000, 0x3000, 0x8000, 0xFF00}, {240, 80, 0x0000, 0x1000, 0x2000, 0xFF00}};
    // The rectangle is named by vertex indices: v[0] is its top left corner and v[1] its bottom
    // right. Vertex colours have 16 bits per channel, so blue falls from 0x80 at the top to 0x20
    // at the bottom.
    GRADIENT_RECT gr{0, 1};
    ASSERT_TRUE(GradientFill(dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_V));
    // an image with an alpha ramp, blended
    Canvas img(60, 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) {
            // The ramp runs from 0 in column 0 to 59 * 255 / 59 = 255 in the last column.
            uint32_t a = static_cast<uint32_t>(x * 255 / 59);
            img.At(x, y) = (a << 24) | (a << 16) | ((a / 2) << 8); // premultiplied orange
        }
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(AlphaBlend(dc, 10, 10, 60, 60, img.dc, 0, 0, 60, 60, bf));
    // outlined text through GDI+
    ULONG_PTR token;
    Gdiplus::GdiplusStartupInput in;
    Gdiplus::GdiplusStartup(&token, &in, nullptr);
    {
        Gdiplus::Graphics g(dc);
        g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        Gdiplus::FontFamily fam(L"Arial");
        Gdiplus::GraphicsPath path(Gdiplus::FillModeWinding);
        path.AddString(L"Skin 벡", -1, &fam, Gdiplus::FontStyleBold, 36, Gdiplus::PointF(80, 15),
                       Gdiplus::StringFormat::GenericTypographic());
        Gdiplus::Pen outline(Gdiplus::Color(255, 0, 0, 0), 4);
        outline.SetLineJoin(Gdiplus::LineJoinRound);
        Gdiplus::SolidBrush fill(Gdiplus::Color(255, 255, 255, 255));
        // The outline goes first. Its 4-pixel pen straddles the contour, so the white fill covers
        // the inner half and leaves about 2 pixels of black outside the glyphs.
        g.DrawPath(&outline, &path);
        g.FillPath(&fill, &path);
    }
    Gdiplus::GdiplusShutdown(token);
    ReleaseDC(w, dc);

    // Lets the event loop run for a while before the widget is grabbed.
    QTest::qWait(50);
    QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), QSize(240, 80));
    QRgb top = shot.pixel(200, 2), bottom = shot.pixel(200, 77);
    EXPECT_GT(qBlue(top), qBlue(bottom));                          // the gradient
    // Column 65 is image column 55 with alpha 237, and column 12 is image column 2 with alpha 8,
    // so the image's red dominates only at the first.
    EXPECT_GT(qRed(shot.pixel(65, 40)), qRed(shot.pixel(12, 40))); // the alpha ramp
    int white = 0, black = 0;
    // The scan starts at x = 80, where the text begins, which keeps the blended image out of the
    // counts.
    for (int y = 0; y < 80; ++y)
        for (int x = 80; x < 240; ++x) {
            QRgb p = shot.pixel(x, y);
            white += qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240;
            black += qRed(p) < 15 && qGreen(p) < 15 && qBlue(p) < 15;
        }
    EXPECT_GT(white, 100); // glyph bodies
    EXPECT_GT(black, 100); // their outlines
    const char* home = std::getenv("HOME");
    std::string out = std::string(home ? home : "/tmp") + "/skin-picture.png";
    std::filesystem::create_directories(std::filesystem::path(out).parent_path());
    EXPECT_TRUE(shot.save(QString::fromStdString(out), "PNG")) << out;
    DestroyWindow(w);
    // Runs pending deleteLater() calls at once, so widgets released that way are gone before the
    // back end changes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    vek::user::SelectBackend(vek::user::Backend::Headless);
}

// On an X server a window puts its picture on its X window itself, but a
// layered window's content is painted with Qt: given before the window shows,
// it shows, and so does a change to it, with no paint going to a widget Qt
// cannot paint.
TEST(QtWindows, OnAnXServerALayeredWindowShowsItsContent) {
    if (std::getenv("VEK_GDI_LAZY_CHILD")) GTEST_SKIP();
    // Off an X server the test runs itself again under Xvfb and takes over that run's exit status.
    // The string must match this test's suite and name, or the rerun selects something else.
    if (!vektest::OnXServer()) {
        const auto status = vektest::RunUnderXvfb("QtWindows.OnAnXServerALayeredWindowShowsItsContent");
        if (!status) GTEST_SKIP() << "no X server to show the window on";
        EXPECT_EQ(*status, 0) << "failed on the X server (its output is above)";
        return;
    }
    // Static because the message handler is a plain function pointer, so its lambda cannot
    // capture. Atomic because Qt may call the handler from any thread.
    static std::atomic<int> failedPaints{0};
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            if (text.startsWith(QStringLiteral("QPainter::begin"))) ++failedPaints;
        });
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Qt));
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"VekGdiQtLayeredX";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(WS_EX_LAYERED, L"VekGdiQtLayeredX", L"layer", WS_POPUP, 20, 20, 60, 40, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    Canvas src(60, 40);
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    POINT zero{0, 0};
    SIZE size{60, 40};
    // The window covers 60 x 40 pixels from (20, 20), so its middle is (50, 40). Window id 0 grabs
    // from the screen itself, so this reads what is really displayed and not what the widget would
    // paint.
    auto shownAtMiddle = [] {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->grabWindow(0, 50, 40, 1, 1).toImage().pixelColor(0, 0).name().toStdString()
                      : std::string();
    };
    // Polls every 50 ms for up to 100 rounds, about 5 seconds, as the X server shows changes in
    // its own time. It returns the last colour seen, so a failure prints what was there.
    auto waitFor = [&](const std::string& colour) {
        for (int i = 0; i < 100 && shownAtMiddle() != colour; ++i)
            QTest::qWait(50);
        return shownAtMiddle();
    };
    src.Fill(0xFF00FF00u);
    // Deliberately before ShowWindow: content given to a hidden layer must appear once the window
    // is shown.
    ASSERT_TRUE(UpdateLayeredWindow(w, nullptr, nullptr, &size, src.dc, &zero, 0, &bf, ULW_ALPHA));
    ShowWindow(w, SW_SHOWNOACTIVATE);
    QWidget* widget = vek::user::WidgetForWindow(w);
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget->windowHandle()));
    EXPECT_EQ(waitFor("#00ff00"), "#00ff00");
    src.Fill(0xFF0000FFu);
    ASSERT_TRUE(UpdateLayeredWindow(w, nullptr, nullptr, nullptr, src.dc, &zero, 0, &bf, ULW_ALPHA));
    EXPECT_EQ(waitFor("#0000ff"), "#0000ff");
    EXPECT_EQ(failedPaints.load(), 0);
    // Restored only after the count has been read; until then every Qt message goes to the
    // counting handler and is not printed.
    qInstallMessageHandler(previous);
    DestroyWindow(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    vek::user::SelectBackend(vek::user::Backend::Headless);
}

// A layered window is shaped to the pixels its content shows: fully
// transparent ones let what lies below show through (and take no clicks),
// even where nothing blends alpha (an X server without a compositing manager
// would show them black over the window below).
TEST(QtWindows, LayeredWindowsAreShapedToTheirShownPixels) {
    if (std::getenv("VEK_GDI_LAZY_CHILD")) GTEST_SKIP();
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Qt));
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"VekGdiQtLayered";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(WS_EX_LAYERED, L"VekGdiQtLayered", L"layer", WS_POPUP | WS_VISIBLE, 10, 10, 40, 20,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    QWidget* widget = vek::user::WidgetForWindow(w);
    ASSERT_NE(widget, nullptr);
    // Compares the area covered: nothing may lie in one region and not in the other, however each
    // is split into rectangles.
    auto sameRegion = [](const QRegion& a, const QRegion& b) { return a.xored(b).isEmpty(); };

    Canvas src(40, 20);
    src.Fill(0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x)
            src.At(x, y) = 0xFF102030; // opaque on the left
    for (int y = 0; y < 10; ++y)
        for (int x = 10; x < 20; ++x)
            src.At(x, y) = 0x01010101; // barely seen, but seen
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    POINT zero{0, 0};
    SIZE size{40, 20};
    ASSERT_TRUE(UpdateLayeredWindow(w, nullptr, nullptr, &size, src.dc, &zero, 0, &bf, ULW_ALPHA));
    // The opaque strip is 10 x 20. The faint block beside it is only 10 high and has alpha 1, so
    // any alpha above 0 counts as shown.
    const QRegion shown = QRegion(0, 0, 10, 20) | QRegion(10, 0, 10, 10);
    EXPECT_TRUE(sameRegion(widget->mask(), shown)) << widget->mask().boundingRect().width();

    // nothing of a wholly transparent window shows
    src.Fill(0);
    ASSERT_TRUE(UpdateLayeredWindow(w, nullptr, nullptr, nullptr, src.dc, &zero, 0, &bf, ULW_ALPHA));
    EXPECT_FALSE(widget->mask().isEmpty()); // an empty mask would be none: the whole window
    // The mask does hold something, but none of it falls inside the widget.
    EXPECT_TRUE(widget->mask().intersected(widget->rect()).isEmpty());

    // a window region cuts the shown pixels further
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 10; ++x)
            src.At(x, y) = 0xFF102030;
    ASSERT_TRUE(UpdateLayeredWindow(w, nullptr, nullptr, nullptr, src.dc, &zero, 0, &bf, ULW_ALPHA));
    // The window takes the new region over, so its handle is not kept. Its overlap with the shown
    // strip, x 0 to 10, is x 5 to 10 and y 5 to 15: the 5 x 10 rectangle expected next.
    ASSERT_EQ(SetWindowRgn(w, CreateRectRgn(5, 5, 30, 15), FALSE), 1);
    EXPECT_TRUE(sameRegion(widget->mask(), QRegion(5, 5, 5, 10)));
    // a window painting itself keeps only its region; without one, no shape at all
    ASSERT_TRUE(SetLayeredWindowAttributes(w, 0, 255, LWA_ALPHA));
    // The shown pixels no longer count, so the region's full 25 x 10 comes back.
    EXPECT_TRUE(sameRegion(widget->mask(), QRegion(5, 5, 25, 10)));
    ASSERT_EQ(SetWindowRgn(w, nullptr, FALSE), 1);
    EXPECT_TRUE(widget->mask().isEmpty());

    DestroyWindow(w);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    vek::user::SelectBackend(vek::user::Backend::Headless);
}

// ---- the Qt application made on demand ----

TEST(LazyQtApplication, TextMakesAnOffscreenApplicationWhenThereIsNone) {
    // The test plays two parts. The parent starts this same program with the variable set; the
    // child takes this branch and returns, so it never spawns a child of its own.
    if (std::getenv("VEK_GDI_LAZY_CHILD")) {
        // the child: no application until text needs one
        ASSERT_EQ(QCoreApplication::instance(), nullptr);
        HDC dc = CreateCompatibleDC(nullptr);
        HFONT f = CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
        SelectObject(dc, f);
        SIZE sz{};
        ASSERT_TRUE(GetTextExtentPoint32W(dc, L"abc", 3, &sz));
        EXPECT_GT(sz.cx, 10);
        auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        // the window layer still chooses its headless back end
        EXPECT_EQ(vek::user::ActiveBackend(), vek::user::Backend::Headless);
        // The font is still selected into the DC, so the DC goes first and the font can then be
        // deleted.
        DeleteDC(dc);
        DeleteObject(f);
        return;
    }
    char self[4096] = {};
    // readlink adds no terminator. The zeroed buffer and the one byte held back leave the path
    // terminated.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string filter = "--gtest_filter=LazyQtApplication.*";
    char* argv[] = {self, filter.data(), nullptr};
    std::vector<std::string> env;
    // The parent's environment may name a platform, as QtEnvironment sets one, and a display. Both
    // are left out, so the offscreen platform the child checks for cannot be inherited.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*e, "DISPLAY=", 8) != 0)
            env.push_back(*e);
    env.push_back("VEK_GDI_LAZY_CHILD=1");
    std::vector<char*> envp;
    // The pointers are taken only now that env is complete, because adding a string could move the
    // ones already stored. env must outlive the spawn call.
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns an error number directly, so 0 is the only success.
    ASSERT_EQ(posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A failed assertion in the child makes its exit status non-zero, and a crash makes WIFEXITED
    // false, so either one fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

} // namespace
