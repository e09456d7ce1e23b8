// Present: the back buffer's source rectangle scaled into a rectangle of the
// window, in a headless window (its pixels read back from the window layer)
// and in a Qt window (read back from the widget).

#include "D3D9TestSupport.h"

#include "platform/user/QtBackend.h"
#include "platform/user/WindowPicture.h"

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <QtTest/QTest>

#include <cstdlib>
#include <string>
#include <utility>

#include <unistd.h>

using namespace d3d9test;

namespace {

// The process's QApplication (offscreen), made before the first window.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test_platform_d3d9";
        static char* argv[] = {name, nullptr};
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
    }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// A back buffer of four coloured quadrants.
void PaintQuadrants(IDirect3DDevice9* device, UINT w, UINT h) {
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    const LONG hw = static_cast<LONG>(w / 2), hh = static_cast<LONG>(h / 2);
    const RECT quads[4] = {{0, 0, hw, hh},
                           {hw, 0, static_cast<LONG>(w), hh},
                           {0, hh, hw, static_cast<LONG>(h)},
                           {hw, hh, static_cast<LONG>(w), static_cast<LONG>(h)}};
    const D3DCOLOR colors[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(device->ColorFill(back, &quads[i], colors[i]), D3D_OK);
    back->Release();
}

class D3D9Present : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        d3d = Adopt(Direct3DCreate9(D3D_SDK_VERSION));
    }
    ComPtr<IDirect3D9> d3d;
};

TEST_F(D3D9Present, WholeBufferFillsTheClientArea) {
    TestWindow window(80, 60);
    auto device = MakeDevice(d3d, window.hwnd(), 80, 60);
    PaintQuadrants(device, 80, 60);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(window.Pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(window.Pixel(79, 0), 0xFF00FF00u);
    EXPECT_EQ(window.Pixel(0, 59), 0xFF0000FFu);
    EXPECT_EQ(window.Pixel(79, 59), 0xFFFFFFFFu);
    EXPECT_EQ(window.Pixel(39, 29), 0xFFFF0000u);
    EXPECT_EQ(window.Pixel(40, 30), 0xFFFFFFFFu);
}

TEST_F(D3D9Present, SourceRectangleGoesScaledIntoTheDestinationRectangle) {
    TestWindow window(200, 100);
    window.FillClient(0xFF123456);
    auto device = MakeDevice(d3d, window.hwnd(), 80, 60);
    PaintQuadrants(device, 80, 60);
    // The green quadrant, doubled, at 100,20.
    RECT source{40, 0, 80, 30}, dest{100, 20, 180, 80};
    ASSERT_EQ(device->Present(&source, &dest, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(window.Pixel(100, 20), 0xFF00FF00u);
    EXPECT_EQ(window.Pixel(179, 79), 0xFF00FF00u);
    EXPECT_EQ(window.Pixel(140, 50), 0xFF00FF00u);
    EXPECT_EQ(window.Pixel(99, 20), 0xFF123456u); // around it the window keeps its pixels
    EXPECT_EQ(window.Pixel(180, 80), 0xFF123456u);
    // A destination partly outside the client area is cut, not shifted.
    RECT wide{150, 50, 250, 150};
    ASSERT_EQ(device->Present(nullptr, &wide, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(window.Pixel(150, 50), 0xFFFF0000u);
    EXPECT_EQ(window.Pixel(170, 70), 0xFFFF0000u); // the red quarter of the scaled picture
}

TEST_F(D3D9Present, OverrideWindowAndSwapEffectRules) {
    TestWindow first(40, 40), second(40, 40);
    auto device = MakeDevice(d3d, first.hwnd(), 40, 40);
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    ASSERT_EQ(device->ColorFill(back, nullptr, 0xFF445566), D3D_OK);
    back->Release();
    second.FillClient(0xFF000000);
    first.FillClient(0xFF000000);
    ASSERT_EQ(device->Present(nullptr, nullptr, second.hwnd(), nullptr), D3D_OK);
    EXPECT_EQ(second.Pixel(20, 20), 0xFF445566u);
    EXPECT_EQ(first.Pixel(20, 20), 0xFF000000u);
    // Only a copying swap chain presents rectangles.
    auto discard = MakeDevice(d3d, first.hwnd(), 40, 40, 0, D3DSWAPEFFECT_DISCARD);
    RECT r{0, 0, 10, 10};
    EXPECT_EQ(discard->Present(&r, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(discard->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    HWND stale = nullptr;
    {
        TestWindow gone(10, 10);
        stale = gone.hwnd();
    }
    EXPECT_EQ(device->Present(nullptr, nullptr, stale, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(D3D9Present, DownscalingAveragesNeighbours) {
    TestWindow window(40, 20);
    auto device = MakeDevice(d3d, window.hwnd(), 80, 40);
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    // One-pixel stripes: scaled to half, they blend to grey.
    std::vector<uint32_t> stripes(80 * 40);
    for (size_t i = 0; i < stripes.size(); ++i)
        stripes[i] = (i % 2) ? 0xFFFFFFFFu : 0xFF000000u;
    WriteArgb(back, stripes);
    back->Release();
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_NEAR(Channel(window.Pixel(20, 10), 8), 128, 20);
    EXPECT_EQ(Channel(window.Pixel(20, 10), 24), 255);
}

uint32_t PicturePixel(const vek::user::WindowPicture& picture, int x, int y) {
    uint32_t value = 0;
    std::memcpy(&value, picture.bits + static_cast<ptrdiff_t>(y) * picture.stride + x * 4, 4);
    return value & 0xFFFFFFu;
}

void FillBackBuffer(IDirect3DDevice9* device, D3DCOLOR color) {
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    EXPECT_EQ(device->ColorFill(back, nullptr, color), D3D_OK);
    back->Release();
}

// A frame-sized back buffer lies in a file of its own that the display server
// can map: the picture the window shows from it names the file and where its
// first row lies there. The file is closed once the picture and the device
// are gone.
TEST_F(D3D9Present, AFrameSizedBackBufferShownIsReadableFromItsFile) {
    TestWindow window(640, 480);
    auto device = MakeDevice(d3d, window.hwnd(), 640, 480);
    PaintQuadrants(device, 640, 480);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    auto picture = vek::user::GetWindowPicture(window.hwnd());
    ASSERT_NE(picture, nullptr);
    ASSERT_GE(picture->file, 0);
    for (auto [x, y] : {std::pair{0, 0}, {639, 0}, {0, 479}, {639, 479}, {320, 240}}) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        uint32_t inFile = 0;
        const off_t at =
            static_cast<off_t>(picture->fileOffset) + static_cast<off_t>(y) * picture->stride + x * 4;
        ASSERT_EQ(pread(picture->file, &inFile, 4, at), 4);
        EXPECT_EQ(inFile & 0xFFFFFFu, PicturePixel(*picture, x, y));
    }
    const int file = picture->file;
    auto fileName = [file] {
        char name[256] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(file);
        const ssize_t n = readlink(link.c_str(), name, sizeof name - 1);
        return n > 0 ? std::string(name, static_cast<size_t>(n)) : std::string();
    };
    EXPECT_NE(fileName().find("memfd:"), std::string::npos);
    device = nullptr;
    picture.reset();
    EXPECT_EQ(fileName().find("memfd:vek-backbuffer"), std::string::npos) << "the file stays open";
}

// Presented whole and unscaled, the back buffer is what the window shows: no
// copy of it. The buffer's later content shows at the next Present; Reset
// gives the buffer new memory, and the window keeps the last frame.
TEST_F(D3D9Present, OneToOneShowsTheBackBufferItself) {
    TestWindow window(80, 60);
    auto device = MakeDevice(d3d, window.hwnd(), 80, 60);
    PaintQuadrants(device, 80, 60);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    auto picture = vek::user::GetWindowPicture(window.hwnd());
    ASSERT_NE(picture, nullptr);
    {
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(back->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(picture->bits, locked.pBits);
        EXPECT_EQ(picture->stride, locked.Pitch);
        back->UnlockRect();
        back->Release();
    }
    EXPECT_EQ(picture->width, 80);
    EXPECT_EQ(picture->height, 60);
    EXPECT_EQ(PicturePixel(*picture, 0, 0), 0xFF0000u);
    EXPECT_EQ(PicturePixel(*picture, 79, 59), 0xFFFFFFu);

    FillBackBuffer(device, 0xFF0000FF);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(vek::user::GetWindowPicture(window.hwnd()), picture); // the same memory, not set again
    EXPECT_EQ(PicturePixel(*picture, 40, 30), 0x0000FFu);

    // A picture still held (a paint in progress) keeps its memory past the Reset.
    D3DPRESENT_PARAMETERS params = WindowedParams(window.hwnd(), 80, 60);
    params.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    ASSERT_EQ(device->Reset(&params), D3D_OK);
    EXPECT_EQ(vek::user::GetWindowPicture(window.hwnd()), nullptr);
    EXPECT_EQ(PicturePixel(*picture, 40, 30), 0x0000FFu);
    EXPECT_EQ(window.Pixel(40, 30) & 0xFFFFFFu, 0x0000FFu); // the last frame stays
    picture.reset();

    FillBackBuffer(device, 0xFF00FF00);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    picture = vek::user::GetWindowPicture(window.hwnd());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(PicturePixel(*picture, 40, 30), 0x00FF00u);
    // Drawing into the window takes the picture over as its surface.
    EXPECT_EQ(window.Pixel(40, 30) & 0xFFFFFFu, 0x00FF00u);
    EXPECT_EQ(vek::user::GetWindowPicture(window.hwnd()), nullptr);
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_NE(vek::user::GetWindowPicture(window.hwnd()), nullptr);

    // The device goes, the window keeps the last frame.
    device = nullptr;
    EXPECT_EQ(vek::user::GetWindowPicture(window.hwnd()), nullptr);
    EXPECT_EQ(window.Pixel(40, 30) & 0xFFFFFFu, 0x00FF00u);
    EXPECT_EQ(PicturePixel(*picture, 40, 30), 0x00FF00u);
}

// Which presents show the buffer itself and which copy it into the window.
TEST_F(D3D9Present, OnlyUnscaledWholeWindowPresentsShowTheBuffer) {
    struct Case {
        const char* name;
        UINT bufferW, bufferH, buffers;
        D3DSWAPEFFECT effect;
        bool useSource, useDest;
        RECT source, dest;
        bool otherWindow;
        bool picture;
        POINT origin; // the buffer's pixel at the window's 0,0
    };
    const Case cases[] = {
        {"whole buffer", 80, 60, 1, D3DSWAPEFFECT_COPY, false, false, {}, {}, false, true, {0, 0}},
        {"discarding chain", 80, 60, 1, D3DSWAPEFFECT_DISCARD, false, false, {}, {}, false, true, {0, 0}},
        {"part of a larger buffer", 120, 90, 1, D3DSWAPEFFECT_COPY, true, true, {10, 5, 90, 65}, {0, 0, 80, 60},
         false, true, {10, 5}},
        {"scaled", 40, 30, 1, D3DSWAPEFFECT_COPY, false, false, {}, {}, false, false, {}},
        {"part of the window", 80, 60, 1, D3DSWAPEFFECT_COPY, true, true, {0, 0, 40, 30}, {10, 10, 50, 40},
         false, false, {}},
        {"another window", 80, 60, 1, D3DSWAPEFFECT_COPY, false, false, {}, {}, true, false, {}},
        {"two back buffers", 80, 60, 2, D3DSWAPEFFECT_FLIP, false, false, {}, {}, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestWindow window(80, 60), other(80, 60);
        D3DPRESENT_PARAMETERS p = WindowedParams(window.hwnd(), c.bufferW, c.bufferH, c.effect);
        p.BackBufferCount = c.buffers;
        IDirect3DDevice9* raw = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window.hwnd(), D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &raw),
                  D3D_OK);
        auto device = Adopt(raw);
        PaintQuadrants(device, c.bufferW, c.bufferH);
        const HWND target = c.otherWindow ? other.hwnd() : window.hwnd();
        ASSERT_EQ(device->Present(c.useSource ? &c.source : nullptr, c.useDest ? &c.dest : nullptr,
                                  c.otherWindow ? target : nullptr, nullptr),
                  D3D_OK);
        auto picture = vek::user::GetWindowPicture(target);
        ASSERT_EQ(picture != nullptr, c.picture);
        if (!picture) continue;
        EXPECT_EQ(picture->width, 80);
        EXPECT_EQ(picture->height, 60);
        // The first row and column of the picture are the buffer's at the origin.
        const LONG midX = static_cast<LONG>(c.bufferW / 2), midY = static_cast<LONG>(c.bufferH / 2);
        EXPECT_EQ(PicturePixel(*picture, 0, 0), 0xFF0000u);
        EXPECT_EQ(PicturePixel(*picture, midX - c.origin.x, 0), 0x00FF00u);
        EXPECT_EQ(PicturePixel(*picture, midX - c.origin.x - 1, midY - c.origin.y), 0x0000FFu);
        EXPECT_EQ(PicturePixel(*picture, 79, 59), 0xFFFFFFu);
    }
}

// In a window shown by Qt: what the widget paints is the presented picture.
TEST(D3D9PresentQt, PicturesReachTheWidget) {
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Qt));
    {
        auto d3d = Adopt(Direct3DCreate9(D3D_SDK_VERSION));
        TestWindow window(120, 90);
        QWidget* widget = vek::user::WidgetForWindow(window.hwnd());
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget->windowHandle()));
        auto device = MakeDevice(d3d, window.hwnd(), 60, 40);
        PaintQuadrants(device, 60, 40);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        QTest::qWait(50);
        QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shot.size(), QSize(120, 90));
        EXPECT_EQ(shot.pixel(5, 5) & 0xFFFFFFu, 0xFF0000u);
        EXPECT_EQ(shot.pixel(115, 5) & 0xFFFFFFu, 0x00FF00u);
        EXPECT_EQ(shot.pixel(5, 85) & 0xFFFFFFu, 0x0000FFu);
        EXPECT_EQ(shot.pixel(115, 85) & 0xFFFFFFu, 0xFFFFFFu);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
}

// The widget paints a back buffer shown as the window's picture, and what a
// later Present shows; after a Reset it keeps the last frame.
TEST(D3D9PresentQt, ShownBackBufferReachesTheWidget) {
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Qt));
    {
        auto d3d = Adopt(Direct3DCreate9(D3D_SDK_VERSION));
        TestWindow window(120, 90);
        QWidget* widget = vek::user::WidgetForWindow(window.hwnd());
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget->windowHandle()));
        auto device = MakeDevice(d3d, window.hwnd(), 120, 90);
        auto shot = [&] {
            QTest::qWait(50);
            return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        PaintQuadrants(device, 120, 90);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        ASSERT_NE(vek::user::GetWindowPicture(window.hwnd()), nullptr);
        QImage first = shot();
        ASSERT_EQ(first.size(), QSize(120, 90));
        EXPECT_EQ(first.pixel(5, 5) & 0xFFFFFFu, 0xFF0000u);
        EXPECT_EQ(first.pixel(115, 5) & 0xFFFFFFu, 0x00FF00u);
        EXPECT_EQ(first.pixel(5, 85) & 0xFFFFFFu, 0x0000FFu);
        EXPECT_EQ(first.pixel(115, 85) & 0xFFFFFFu, 0xFFFFFFu);
        FillBackBuffer(device, 0xFF00FFFF);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(shot().pixel(60, 45) & 0xFFFFFFu, 0x00FFFFu);
        D3DPRESENT_PARAMETERS params = WindowedParams(window.hwnd(), 120, 90);
        params.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        ASSERT_EQ(device->Reset(&params), D3D_OK);
        widget->update();
        EXPECT_EQ(shot().pixel(60, 45) & 0xFFFFFFu, 0x00FFFFu);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
}

} // namespace
