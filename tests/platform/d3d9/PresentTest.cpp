// Present: the back buffer's source rectangle scaled into a rectangle of the
// window, in a headless window (its pixels read back from the window layer)
// and in a Qt window (read back from the widget).

#include "D3D9TestSupport.h"

#include "platform/user/QtBackend.h"

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <QtTest/QTest>

#include <cstdlib>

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

} // namespace
