// The Qt back end on Qt's offscreen platform: real Qt mouse, key and wheel
// events arrive as WM_* messages; the GUI thread's waits keep Qt's events
// flowing and still serve other threads; widgets follow the windows.

#include "tests/platform/user/TestSupport.h"
#include "tests/common/XvfbRun.h"

#include "platform/user/QtBackend.h"
#include "platform/user/WindowPicture.h"

#include <QApplication>
#include <QBackingStore>
#include <QDialog>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace usertest;

namespace {

QApplication* App() {
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "test_platform_user";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return app;
}

class QtBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Qt));
        ASSERT_EQ(vek::user::ActiveBackend(), vek::user::Backend::Qt);
        RegisterRecordingClass(L"VekTestQt", CS_DBLCLKS);
        w = CreateRecorded(L"VekTestQt", WS_POPUP | WS_VISIBLE, RECT{100, 100, 300, 250});
        ASSERT_NE(w, nullptr);
        widget = vek::user::WidgetForWindow(w);
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget->windowHandle()));
        PumpUntil([] { return false; }, 50);
        Log().Clear();
    }
    void TearDown() override {
        DestroyWindow(w);
        Drain();
        ClearHandlers();
        Log().Clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        vek::user::SelectBackend(vek::user::Backend::Headless);
    }
    QWindow* window() { return widget->windowHandle(); }
    std::vector<Logged> WaitFor(UINT msg, size_t count, std::initializer_list<UINT> report) {
        EXPECT_TRUE(PumpUntil([&] { return Log().Count(msg) >= count; })) << "message " << msg;
        return Log().Of(report);
    }
    HWND w = nullptr;
    QWidget* widget = nullptr;
};

TEST_F(QtBackendTest, WidgetFollowsTheWindow) {
    EXPECT_EQ(widget->geometry(), QRect(100, 100, 200, 150));
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(vek::user::WindowForWidget(widget), w);
    MoveWindow(w, 50, 60, 300, 200, TRUE);
    EXPECT_EQ(widget->geometry(), QRect(50, 60, 300, 200));
    SetWindowTextW(w, L"벡 title");
    EXPECT_EQ(widget->windowTitle(), QString::fromStdWString(L"벡 title"));
    HWND child = CreateRecorded(L"VekTestQt", WS_CHILD | WS_VISIBLE, RECT{10, 20, 60, 70}, w);
    QWidget* cw = vek::user::WidgetForWindow(child);
    ASSERT_NE(cw, nullptr);
    EXPECT_EQ(cw->parentWidget(), widget);
    EXPECT_EQ(cw->geometry(), QRect(10, 20, 50, 50));
    ShowWindow(w, SW_HIDE);
    EXPECT_FALSE(widget->isVisible());
    ShowWindow(w, SW_SHOWNA);
    EXPECT_TRUE(widget->isVisible());
    // a move made through Qt (as by the window manager) reaches the window
    widget->move(70, 80);
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 70);
    EXPECT_EQ(r.top, 80);
    EXPECT_GE(Log().Count(WM_MOVE), 1u);
}

// A child made without WS_VISIBLE under a parent not yet shown stays hidden
// when the parent shows (as a dialog's hidden controls do); a visible one shows.
TEST_F(QtBackendTest, HiddenChildrenStayHiddenWhenTheirParentShows) {
    HWND parent = CreateRecorded(L"VekTestQt", WS_POPUP, RECT{20, 20, 220, 170});
    HWND hidden = CreateRecorded(L"VekTestQt", WS_CHILD, RECT{10, 10, 60, 40}, parent);
    HWND shown = CreateRecorded(L"VekTestQt", WS_CHILD | WS_VISIBLE, RECT{70, 10, 120, 40}, parent);
    ShowWindow(parent, SW_SHOWNA);
    QWidget* hw = vek::user::WidgetForWindow(hidden);
    QWidget* sw = vek::user::WidgetForWindow(shown);
    ASSERT_TRUE(hw && sw);
    EXPECT_FALSE(hw->isVisible());
    EXPECT_TRUE(sw->isVisible());
    ShowWindow(hidden, SW_SHOWNA);
    EXPECT_TRUE(hw->isVisible());
    DestroyWindow(parent);
}

// Children sit in their parent's client area: when the parent loses its
// caption, their widgets move up with the client area.
TEST_F(QtBackendTest, ChildrenFollowTheClientAreaWhenTheFrameChanges) {
    HWND framed = CreateRecorded(L"VekTestQt", WS_CHILD | WS_VISIBLE | WS_CAPTION, RECT{10, 10, 160, 130}, w);
    HWND inner = CreateRecorded(L"VekTestQt", WS_CHILD | WS_VISIBLE, RECT{10, 8, 60, 30}, framed);
    QWidget* iw = vek::user::WidgetForWindow(inner);
    ASSERT_NE(iw, nullptr);
    EXPECT_GT(iw->y(), 8) << "below the caption";
    SetWindowLongW(framed, GWL_STYLE, GetWindowLongW(framed, GWL_STYLE) & ~static_cast<LONG>(WS_CAPTION));
    SetWindowPos(framed, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    EXPECT_EQ(iw->geometry(), QRect(10, 8, 50, 22));
    DestroyWindow(framed);
}

// A window moved out to the desktop and back (a control leaving its host for
// full screen) takes its children's widgets along: every descendant keeps its
// widget, place, visibility and stacking, and what each paints still shows.
TEST_F(QtBackendTest, ReparentedWindowKeepsItsChildrensWidgets) {
    // host: blue; back: green, with a red grandchild; front: yellow, over back;
    // hidden: magenta, never shown
    HWND host = CreateRecorded(L"VekTestQt", WS_CHILD | WS_VISIBLE, RECT{10, 10, 190, 140}, w);
    HWND back = CreateRecorded(L"VekTestQt", WS_CHILD | WS_VISIBLE, RECT{10, 10, 110, 90}, host);
    HWND grand = CreateRecorded(L"VekTestQt", WS_CHILD | WS_VISIBLE, RECT{5, 5, 35, 25}, back);
    HWND front = CreateRecorded(L"VekTestQt", WS_CHILD | WS_VISIBLE, RECT{60, 40, 160, 120}, host);
    HWND hidden = CreateRecorded(L"VekTestQt", WS_CHILD, RECT{120, 10, 170, 40}, host);
    const std::pair<HWND, uint32_t> colours[] = {{host, 0xFF0000FFu},  {back, 0xFF00FF00u},
                                                 {grand, 0xFFFF0000u}, {front, 0xFFFFFF00u},
                                                 {hidden, 0xFFFF00FFu}};
    for (auto [h, colour] : colours) {
        auto surface = vek::user::GetWindowSurface(h);
        ASSERT_TRUE(surface);
        for (auto& px : surface->pixels)
            px = colour;
        vek::user::SurfaceChanged(h, nullptr);
    }
    // Points of the host's client area and the colour each shows.
    struct Probe {
        QPoint at;
        QRgb colour;
    };
    const Probe probes[] = {
        {{5, 5}, qRgb(0, 0, 255)},      {{50, 60}, qRgb(0, 255, 0)},
        {{20, 20}, qRgb(255, 0, 0)},    {{80, 60}, qRgb(255, 255, 0)},
        {{140, 100}, qRgb(255, 255, 0)}, {{140, 20}, qRgb(0, 0, 255)},
    };
    auto expectTree = [&](const char* where, QWidget* shown, QPoint hostOrigin) {
        SCOPED_TRACE(where);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget* hw = vek::user::WidgetForWindow(host);
        QWidget* bw = vek::user::WidgetForWindow(back);
        QWidget* gw = vek::user::WidgetForWindow(grand);
        QWidget* fw = vek::user::WidgetForWindow(front);
        QWidget* xw = vek::user::WidgetForWindow(hidden);
        ASSERT_TRUE(hw && bw && gw && fw && xw);
        EXPECT_EQ(bw->parentWidget(), hw);
        EXPECT_EQ(gw->parentWidget(), bw);
        EXPECT_EQ(fw->parentWidget(), hw);
        EXPECT_EQ(xw->parentWidget(), hw);
        EXPECT_TRUE(hw->isVisible());
        EXPECT_TRUE(bw->isVisible());
        EXPECT_TRUE(gw->isVisible());
        EXPECT_TRUE(fw->isVisible());
        EXPECT_FALSE(xw->isVisible());
        EXPECT_EQ(bw->geometry(), QRect(10, 10, 100, 80));
        EXPECT_EQ(gw->geometry(), QRect(5, 5, 30, 20));
        EXPECT_EQ(fw->geometry(), QRect(60, 40, 100, 80));
        QImage shot = shown->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (const Probe& p : probes) {
            const QPoint at = hostOrigin + p.at;
            EXPECT_EQ(shot.pixel(at), p.colour) << "at " << p.at.x() << "," << p.at.y();
        }
    };
    expectTree("made", widget, QPoint(10, 10));
    // a Qt view a control keeps inside its window's widget stays with it
    QPointer<QWidget> view = new QWidget(vek::user::WidgetForWindow(front));

    RECT onScreen;
    GetWindowRect(host, &onScreen);
    EXPECT_EQ(SetParent(host, nullptr), w);
    QWidget* alone = vek::user::WidgetForWindow(host);
    ASSERT_NE(alone, nullptr);
    EXPECT_TRUE(alone->isWindow());
    EXPECT_EQ(alone->geometry(), QRect(onScreen.left, onScreen.top, 180, 130));
    expectTree("on the desktop", alone, QPoint(0, 0));

    EXPECT_EQ(SetParent(host, w), GetDesktopWindow());
    ASSERT_NE(vek::user::WidgetForWindow(host), nullptr);
    EXPECT_EQ(vek::user::WidgetForWindow(host)->parentWidget(), widget);
    EXPECT_EQ(vek::user::WidgetForWindow(host)->geometry(), QRect(10, 10, 180, 130));
    expectTree("back in its parent", widget, QPoint(10, 10));
    ASSERT_FALSE(view.isNull());
    EXPECT_EQ(view->parentWidget(), vek::user::WidgetForWindow(front));
    DestroyWindow(host);
}

TEST_F(QtBackendTest, MouseEventsBecomeMessages) {
    QTest::mouseMove(window(), QPoint(10, 20));
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
    auto got = WaitFor(WM_LBUTTONUP, 1, {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP});
    ASSERT_GE(got.size(), 3u);
    const Logged& down = got[got.size() - 2];
    EXPECT_EQ(down.msg, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(down.hwnd, w);
    EXPECT_EQ(down.lParam, MAKELPARAM(10, 20));
    EXPECT_EQ(down.wParam, static_cast<WPARAM>(MK_LBUTTON));
    EXPECT_EQ(got.back().msg, static_cast<UINT>(WM_LBUTTONUP));
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, 110);
    EXPECT_EQ(cursor.y, 120);

    Log().Clear();
    QTest::mouseDClick(window(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 40));
    auto dbl = WaitFor(WM_LBUTTONDBLCLK, 1, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK});
    ASSERT_EQ(dbl.size(), 2u);
    EXPECT_EQ(dbl[0].msg, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(dbl[1].msg, static_cast<UINT>(WM_LBUTTONDBLCLK));
    EXPECT_EQ(dbl[1].lParam, MAKELPARAM(30, 40));

    Log().Clear();
    QTest::mouseClick(window(), Qt::RightButton, Qt::NoModifier, QPoint(5, 6));
    auto right = WaitFor(WM_CONTEXTMENU, 1, {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU});
    ASSERT_EQ(right.size(), 3u);
    EXPECT_EQ(right[2].lParam, MAKELPARAM(105, 106));

    Log().Clear();
    QTest::mouseClick(window(), Qt::BackButton, Qt::NoModifier, QPoint(5, 6));
    auto back = WaitFor(WM_APPCOMMAND, 1, {WM_XBUTTONUP, WM_APPCOMMAND});
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(GET_XBUTTON_WPARAM(back[0].wParam), XBUTTON1);
    EXPECT_EQ(GET_APPCOMMAND_LPARAM(back[1].lParam), APPCOMMAND_BROWSER_BACKWARD);

    Log().Clear();
    QPointF local(15, 25), global(115, 125);
    QWheelEvent wheel(local, global, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
    auto wheels = WaitFor(WM_MOUSEWHEEL, 1, {WM_MOUSEWHEEL});
    ASSERT_EQ(wheels.size(), 1u);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheels[0].wParam), -120);
    EXPECT_EQ(GET_KEYSTATE_WPARAM(wheels[0].wParam) & MK_CONTROL, MK_CONTROL);
    EXPECT_EQ(wheels[0].lParam, MAKELPARAM(115, 125));
}

TEST_F(QtBackendTest, KeyEventsBecomeMessages) {
    SetFocus(w);
    EXPECT_EQ(GetForegroundWindow(), w);
    QTest::keyClick(window(), Qt::Key_A);
    auto a = WaitFor(WM_KEYUP, 1, {WM_KEYDOWN, WM_CHAR, WM_KEYUP});
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].wParam, static_cast<WPARAM>('A'));
    EXPECT_EQ(a[1].msg, static_cast<UINT>(WM_CHAR));
    EXPECT_EQ(a[1].wParam, static_cast<WPARAM>('a'));
    EXPECT_EQ(a[2].wParam, static_cast<WPARAM>('A'));

    Log().Clear();
    QTest::keyClick(window(), Qt::Key_Left);
    QTest::keyClick(window(), Qt::Key_F5);
    QTest::keyClick(window(), Qt::Key_7, Qt::KeypadModifier);
    auto keys = WaitFor(WM_KEYUP, 3, {WM_KEYDOWN});
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].wParam, static_cast<WPARAM>(VK_LEFT));
    EXPECT_EQ((static_cast<DWORD>(keys[0].lParam) >> 24) & 1, 1u);
    EXPECT_EQ(keys[1].wParam, static_cast<WPARAM>(VK_F5));
    EXPECT_EQ(keys[2].wParam, static_cast<WPARAM>(VK_NUMPAD7));

    Log().Clear();
    QTest::keyClick(window(), 'A', Qt::ShiftModifier); // with the text a keyboard gives
    auto shifted = WaitFor(WM_CHAR, 1, {WM_KEYDOWN, WM_CHAR});
    ASSERT_EQ(shifted.size(), 3u); // Shift, A, then the character
    EXPECT_EQ(shifted[0].wParam, static_cast<WPARAM>(VK_SHIFT));
    EXPECT_EQ(shifted[2].wParam, static_cast<WPARAM>('A'));

    Log().Clear();
    // keys that type nothing
    QTest::sendKeyEvent(QTest::Click, window(), Qt::Key_MediaTogglePlayPause, 0, Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Click, window(), Qt::Key_MediaPause, 0, Qt::NoModifier);
    auto media = WaitFor(WM_APPCOMMAND, 2, {WM_APPCOMMAND});
    ASSERT_EQ(media.size(), 2u);
    EXPECT_EQ(GET_APPCOMMAND_LPARAM(media[0].lParam), APPCOMMAND_MEDIA_PLAY_PAUSE);
    EXPECT_EQ(GET_APPCOMMAND_LPARAM(media[1].lParam), APPCOMMAND_MEDIA_PAUSE);
}

TEST_F(QtBackendTest, OtherThreadsReachTheGuiThreadInItsWaits) {
    // a post wakes GetMessage sitting in Qt's event wait
    std::thread poster([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PostMessageW(w, WM_APP + 1, 7, 0);
    });
    MSG m;
    do {
        ASSERT_GT(GetMessageW(&m, nullptr, 0, 0), 0);
        DispatchMessageW(&m);
    } while (m.message != WM_APP + 1);
    EXPECT_EQ(m.wParam, 7u);
    poster.join();

    // a send from another thread is served inside GetMessage
    DWORD servedOn = 0;
    SetHandler(w, [&](HWND, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
        if (msg != WM_APP + 2) return std::nullopt;
        servedOn = GetCurrentThreadId();
        return static_cast<LRESULT>(wp + 1);
    });
    LRESULT sent = 0;
    std::thread sender([&] {
        sent = SendMessageW(w, WM_APP + 2, 41, 0);
        PostMessageW(w, WM_APP + 3, 0, 0);
    });
    do {
        ASSERT_GT(GetMessageW(&m, nullptr, 0, 0), 0);
        DispatchMessageW(&m);
    } while (m.message != WM_APP + 3);
    sender.join();
    EXPECT_EQ(sent, 42);
    EXPECT_EQ(servedOn, GetCurrentThreadId());

    // a handle signaled by another thread ends MsgWaitForMultipleObjects
    Drain();
    HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::thread setter([ev] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SetEvent(ev);
    });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, INFINITE, QS_POSTMESSAGE), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(WaitForSingleObject(ev, 0),
              static_cast<DWORD>(WAIT_TIMEOUT)); // the wait took the auto-reset signal
    CloseHandle(ev);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 30, QS_POSTMESSAGE),
              static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST_F(QtBackendTest, AQtModalLoopStillServesTheQueue) {
    // what a Qt modal dialog or menu does: runs its own event loop
    QEventLoop loop;
    LRESULT sent = 0;
    bool posted = false;
    SetHandler(w, [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_APP + 4) posted = true;
        if (msg == WM_APP + 5) return 55;
        if (msg == WM_APP + 6) loop.quit();
        return std::nullopt;
    });
    PostMessageW(w, WM_APP + 4, 0, 0);
    std::thread other([&] {
        sent = SendMessageW(w, WM_APP + 5, 0, 0);
        PostMessageW(w, WM_APP + 6, 0, 0);
    });
    loop.exec();
    other.join();
    EXPECT_TRUE(posted);
    EXPECT_EQ(sent, 55);
}

// A Qt loop of its own (a Qt message box or file dialog) that sits waiting
// for the user for longer than the hung bound (5 s) is not hung: a probe
// asking to give up on a hung receiver is answered, as IsHungAppWindow says.
TEST_F(QtBackendTest, AQtModalLoopWaitingLongIsNotHung) {
    QEventLoop loop;
    BOOL hungMeanwhile = TRUE;
    LRESULT probed = 0;
    DWORD_PTR answer = 0;
    SetHandler(w, [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_APP + 7) return 77;
        if (msg == WM_APP + 8) loop.quit();
        return std::nullopt;
    });
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5600));
        hungMeanwhile = IsHungAppWindow(w);
        probed = SendMessageTimeoutW(w, WM_APP + 7, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, 5000, &answer);
        PostMessageW(w, WM_APP + 8, 0, 0);
    });
    loop.exec();
    other.join();
    EXPECT_FALSE(hungMeanwhile);
    EXPECT_NE(probed, 0);
    EXPECT_EQ(answer, 77u);
}

TEST_F(QtBackendTest, SurfaceIsWhatTheWidgetShows) {
    auto surface = vek::user::GetWindowSurface(w);
    ASSERT_TRUE(surface);
    ASSERT_EQ(surface->width, 200);
    for (auto& px : surface->pixels)
        px = 0xFF2040C0u; // BGRA: red 0x20, green 0x40, blue 0xC0
    vek::user::SurfaceChanged(w, nullptr);
    QImage shot = widget->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    QColor c = shot.pixelColor(50, 50);
    EXPECT_EQ(c.red(), 0x20);
    EXPECT_EQ(c.green(), 0x40);
    EXPECT_EQ(c.blue(), 0xC0);
}

// A 200x150 picture kept elsewhere, its rows stored bottom-up (memory row 0
// is the picture's bottom row): the top 10 rows red, the rest blue.
std::pair<std::shared_ptr<vek::user::WindowPicture>, std::shared_ptr<std::vector<uint32_t>>>
BottomUpPicture() {
    const int width = 200, height = 150;
    auto rows = std::make_shared<std::vector<uint32_t>>(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        std::fill_n(rows->begin() + static_cast<ptrdiff_t>(height - 1 - y) * width, width,
                    y < 10 ? 0xFFFF0000u : 0xFF0000FFu);
    auto picture = std::make_shared<vek::user::WindowPicture>();
    picture->bits = reinterpret_cast<const uint8_t*>(rows->data());
    picture->width = width;
    picture->height = height;
    picture->stride = width * 4;
    picture->bottomUp = true;
    picture->keep = rows;
    return {picture, rows};
}

// A window shown from pixels kept elsewhere: rows stored bottom-up show upright
// and the window holds no surface; asking for its surface gives one with the
// same picture, which the window shows from then on.
TEST_F(QtBackendTest, PictureKeptElsewhereIsShownUprightWithoutASurface) {
    const int width = 200;
    auto [picture, rows] = BottomUpPicture();
    vek::user::GetWindowSurface(w); // a surface the picture replaces
    ASSERT_TRUE(vek::user::SetWindowPicture(w, picture));
    picture.reset();
    std::weak_ptr<std::vector<uint32_t>> held = rows;
    rows.reset();
    ASSERT_FALSE(held.expired()); // the window keeps the memory
    vek::user::SurfaceChanged(w, nullptr);
    QImage shot = widget->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    for (auto [x, y, red] : {std::tuple{0, 0, true}, {199, 9, true}, {0, 10, false}, {199, 149, false}}) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        QColor c = shot.pixelColor(x, y);
        EXPECT_EQ(c.red(), red ? 255 : 0);
        EXPECT_EQ(c.blue(), red ? 0 : 255);
    }
    auto surface = vek::user::GetWindowSurface(w);
    ASSERT_TRUE(surface);
    EXPECT_EQ(vek::user::GetWindowPicture(w), nullptr);
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(surface->pixels[0], 0xFFFF0000u);
    EXPECT_EQ(surface->pixels[static_cast<size_t>(10) * width], 0xFF0000FFu);
    EXPECT_EQ(surface->pixels.back(), 0xFF0000FFu);
}

// A streaming thread presents whole frames of one colour each while the GUI
// thread paints: every picture shown is one frame, never parts of two.
TEST_F(QtBackendTest, FramesFromAnotherThreadAreNeverTorn) {
    auto surface = vek::user::GetWindowSurface(w);
    ASSERT_TRUE(surface);
    std::atomic<bool> stop{false};
    std::thread presenter([&] {
        for (uint32_t frame = 1; !stop; ++frame) {
            {
                auto pixels = vek::user::LockSurfaces();
                uint32_t colour = 0xFF000000u | ((frame & 1) ? 0x00FF00u : 0x0000FFu);
                for (auto& px : surface->pixels)
                    px = colour;
            }
            vek::user::SurfaceChanged(w, nullptr);
        }
    });
    int torn = 0;
    for (int i = 0; i < 60; ++i) {
        QImage shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb first = shot.pixel(0, 0);
        for (int y = 0; y < shot.height() && !torn; y += 7)
            for (int x = 0; x < shot.width(); x += 5)
                if (shot.pixel(x, y) != first) {
                    ++torn;
                    break;
                }
    }
    stop = true;
    presenter.join();
    EXPECT_EQ(torn, 0);
}

TEST(QtBackendChoiceTest, StartGuiHonoursTheForcedChoice) {
    App();
    int argc = 1;
    char name[] = "x";
    char* argv[] = {name, nullptr};
    ::setenv("VEK_USER_BACKEND", "headless", 1);
    EXPECT_FALSE(vek::user::StartGui(argc, argv));
    EXPECT_EQ(vek::user::ActiveBackend(), vek::user::Backend::Headless);
    ::unsetenv("VEK_USER_BACKEND");
    EXPECT_TRUE(vek::user::StartGui(argc, argv)); // a QApplication exists: Qt
    EXPECT_EQ(vek::user::ActiveBackend(), vek::user::Backend::Qt);
    // no switching while windows exist
    RegisterRecordingClass(L"VekTestQtChoice");
    HWND w = CreateRecorded(L"VekTestQtChoice", WS_POPUP, RECT{0, 0, 10, 10});
    EXPECT_FALSE(vek::user::SelectBackend(vek::user::Backend::Headless));
    DestroyWindow(w);
    EXPECT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
}

TEST(QtKeyMapTest, KeysMapToVirtualKeyCodes) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        UINT vk;
        bool extended;
        UINT command;
    } cases[] = {
        {Qt::Key_A, Qt::NoModifier, 'A', false, 0},
        {Qt::Key_Z, Qt::ShiftModifier, 'Z', false, 0},
        {Qt::Key_5, Qt::NoModifier, '5', false, 0},
        {Qt::Key_Percent, Qt::ShiftModifier, '5', false, 0},
        {Qt::Key_5, Qt::KeypadModifier, VK_NUMPAD5, false, 0},
        {Qt::Key_F1, Qt::NoModifier, VK_F1, false, 0},
        {Qt::Key_F12, Qt::NoModifier, VK_F12, false, 0},
        {Qt::Key_Home, Qt::NoModifier, VK_HOME, true, 0},
        {Qt::Key_Home, Qt::KeypadModifier, VK_HOME, false, 0},
        {Qt::Key_PageDown, Qt::NoModifier, VK_NEXT, true, 0},
        {Qt::Key_Enter, Qt::KeypadModifier, VK_RETURN, true, 0},
        {Qt::Key_Return, Qt::NoModifier, VK_RETURN, false, 0},
        {Qt::Key_Plus, Qt::KeypadModifier, VK_ADD, false, 0},
        {Qt::Key_Plus, Qt::ShiftModifier, VK_OEM_PLUS, false, 0},
        {Qt::Key_Minus, Qt::NoModifier, VK_OEM_MINUS, false, 0},
        {Qt::Key_BracketRight, Qt::NoModifier, VK_OEM_6, false, 0},
        {Qt::Key_QuoteLeft, Qt::NoModifier, VK_OEM_3, false, 0},
        {Qt::Key_Apostrophe, Qt::NoModifier, VK_OEM_7, false, 0},
        {Qt::Key_Backslash, Qt::NoModifier, VK_OEM_5, false, 0},
        {Qt::Key_Escape, Qt::NoModifier, VK_ESCAPE, false, 0},
        {Qt::Key_Space, Qt::NoModifier, VK_SPACE, false, 0},
        {Qt::Key_Hangul, Qt::NoModifier, VK_HANGUL, false, 0},
        {Qt::Key_VolumeUp, Qt::NoModifier, VK_VOLUME_UP, true, 0},
        {Qt::Key_MediaNext, Qt::NoModifier, VK_MEDIA_NEXT_TRACK, true, 0},
        {Qt::Key_Back, Qt::NoModifier, VK_BROWSER_BACK, true, 0},
        {Qt::Key_MediaRecord, Qt::NoModifier, 0, false, APPCOMMAND_MEDIA_RECORD},
        {Qt::Key_ChannelUp, Qt::NoModifier, 0, false, APPCOMMAND_MEDIA_CHANNEL_UP},
        {Qt::Key_unknown, Qt::NoModifier, 0, false, 0},
    };
    for (const Case& c : cases) {
        auto m = vek::user::MapQtKey(c.key, c.mods);
        EXPECT_EQ(m.vk, c.vk) << std::hex << c.key;
        EXPECT_EQ(m.extended, c.extended) << std::hex << c.key;
        EXPECT_EQ(m.appCommand, c.command) << std::hex << c.key;
    }
}

} // namespace

namespace {

// Windows shown one after another before Qt has served the first activation:
// the last one stays active, in the window layer and in Qt alike.
TEST_F(QtBackendTest, BackToBackActivationsSettleOnTheLastWindow) {
    HWND a = CreateRecorded(L"VekTestQt", WS_POPUP | WS_VISIBLE, RECT{320, 100, 420, 200});
    HWND b = CreateRecorded(L"VekTestQt", WS_POPUP | WS_VISIBLE, RECT{440, 100, 540, 200});
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetActiveWindow(), b);
    Log().Clear();
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(QApplication::activeWindow(), vek::user::WidgetForWindow(b));
    EXPECT_LE(Log().Count(WM_ACTIVATE), 2u) << "no turns taken between the windows";
    // a window the user activates through Qt afterwards is followed
    QWidget* wa = vek::user::WidgetForWindow(a);
    wa->activateWindow();
    EXPECT_TRUE(PumpUntil([&] { return GetActiveWindow() == a; }, 2000));
    DestroyWindow(a);
    DestroyWindow(b);
}

// An activation the window system reports is followed, not asked for again:
// a late focus report for a window that was active a moment ago must not
// activate (and raise) it over the window shown since.
TEST_F(QtBackendTest, AnActivationFromTheWindowSystemIsFollowedNotRequestedAgain) {
    HWND a = CreateRecorded(L"VekTestQt", WS_POPUP | WS_VISIBLE, RECT{320, 100, 420, 200});
    HWND b = CreateRecorded(L"VekTestQt", WS_POPUP | WS_VISIBLE, RECT{440, 100, 540, 200});
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    PumpUntil([] { return false; }, 1200); // past the layer's wait for its own request
    ASSERT_EQ(QApplication::activeWindow(), vek::user::WidgetForWindow(b));
    QEvent late(QEvent::WindowActivate);
    QApplication::sendEvent(vek::user::WidgetForWindow(a), &late);
    EXPECT_EQ(GetActiveWindow(), a);
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(QApplication::activeWindow(), vek::user::WidgetForWindow(b)) << "the window system was asked again";
    DestroyWindow(a);
    DestroyWindow(b);
}

} // namespace

namespace {

// A click-through top-level window tells Qt so, from creation and when its
// extended style changes either way.
TEST_F(QtBackendTest, TransparentWindowsLetInputThrough) {
    HWND t = CreateRecorded(L"VekTestQt", WS_POPUP | WS_VISIBLE, RECT{320, 100, 420, 200}, nullptr, WS_EX_TRANSPARENT);
    ASSERT_NE(t, nullptr);
    QWidget* tw = vek::user::WidgetForWindow(t);
    ASSERT_NE(tw, nullptr);
    EXPECT_TRUE(tw->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_FALSE(widget->windowFlags().testFlag(Qt::WindowTransparentForInput));

    SetWindowLongW(t, GWL_EXSTYLE, 0);
    EXPECT_FALSE(tw->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(tw->isVisible()) << "the style change keeps the window shown";

    SetWindowLongW(w, GWL_EXSTYLE, WS_EX_TRANSPARENT | WS_EX_LAYERED);
    EXPECT_TRUE(widget->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(widget->isVisible());
    DestroyWindow(t);
}

// A thread of its own with a window and a message loop, as a video renderer
// makes its window on a streaming thread. WM_APP + 20 destroys the window and
// ends the loop; WM_APP + 22 runs a job there.
class WindowThread {
public:
    WindowThread(DWORD style, RECT r, HWND parent = nullptr) {
        HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this, style, r, parent, made] {
            tid_ = GetCurrentThreadId();
            hwnd_ = CreateRecorded(L"VekTestQt", style, r, parent);
            SetEvent(made);
            if (!hwnd_) return;
            MSG m;
            while (GetMessageW(&m, nullptr, 0, 0) > 0) {
                if (m.message == WM_APP + 20) {
                    DestroyWindow(hwnd_);
                    break;
                }
                if (m.message == WM_APP + 22) {
                    (*reinterpret_cast<std::function<void()>*>(m.lParam))();
                    continue;
                }
                DispatchMessageW(&m);
            }
        });
        // a child's creation notifies its parent on this thread: keep serving meanwhile
        PumpUntil([made] { return WaitForSingleObject(made, 0) == WAIT_OBJECT_0; });
        CloseHandle(made);
    }
    ~WindowThread() { Finish(); }
    void Finish() {
        if (!thread_.joinable()) return;
        PostMessageW(hwnd_, WM_APP + 20, 0, 0);
        // the window's destruction may send to this thread's windows
        PumpUntil([this] { return !IsWindow(hwnd_); });
        thread_.join();
    }
    // Runs work on the window's thread, serving this thread meanwhile.
    bool Run(const std::function<void()>& work) {
        std::atomic<bool> done{false};
        std::function<void()> job = [&] {
            work();
            done = true;
        };
        PostMessageW(hwnd_, WM_APP + 22, 0, reinterpret_cast<LPARAM>(&job));
        return PumpUntil([&] { return done.load(); });
    }
    HWND hwnd() const { return hwnd_; }
    DWORD tid() const { return tid_; }

private:
    std::thread thread_;
    HWND hwnd_ = nullptr;
    DWORD tid_ = 0;
};

QWidget* WaitForWidget(HWND hwnd) {
    QWidget* found = nullptr;
    PumpUntil([&] { return (found = vek::user::WidgetForWindow(hwnd)) != nullptr; });
    return found;
}

bool SizedOn(HWND hwnd, DWORD tid, int cx, int cy) {
    for (const Logged& m : Log().Of({WM_SIZE}))
        if (m.hwnd == hwnd && m.tid == tid && m.lParam == MAKELPARAM(cx, cy)) return true;
    return false;
}

TEST_F(QtBackendTest, WindowOfAnotherThreadGetsAWidget) {
    WindowThread t(WS_POPUP | WS_VISIBLE, RECT{200, 220, 360, 340});
    ASSERT_NE(t.hwnd(), nullptr);
    QPointer<QWidget> tw = WaitForWidget(t.hwnd());
    ASSERT_NE(tw, nullptr);
    EXPECT_EQ(vek::user::WindowForWidget(tw), t.hwnd());
    EXPECT_TRUE(PumpUntil([&] { return tw->isVisible(); }));
    EXPECT_EQ(tw->geometry(), QRect(200, 220, 160, 120));

    // what the thread draws into its window is what the widget shows
    ASSERT_TRUE(t.Run([&] {
        auto surface = vek::user::GetWindowSurface(t.hwnd());
        if (!surface) return;
        {
            auto pixels = vek::user::LockSurfaces();
            for (auto& px : surface->pixels)
                px = 0xFF3060A0u;
        }
        vek::user::SurfaceChanged(t.hwnd(), nullptr);
    }));
    QColor c = tw->grab().toImage().pixelColor(80, 60);
    EXPECT_EQ(c.red(), 0x30);
    EXPECT_EQ(c.green(), 0x60);
    EXPECT_EQ(c.blue(), 0xA0);

    // a resize through Qt (the window manager's) is applied by the window's own thread
    Log().Clear();
    tw->resize(300, 200);
    EXPECT_TRUE(PumpUntil([&] { return SizedOn(t.hwnd(), t.tid(), 300, 200); }));
    RECT r;
    GetWindowRect(t.hwnd(), &r);
    EXPECT_EQ(r, (RECT{200, 220, 500, 420}));

    // a click reaches the window's thread, in client coordinates, without asking it for a hit test
    Log().Clear();
    QTest::mouseClick(tw->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(15, 25));
    EXPECT_TRUE(PumpUntil([] { return Log().Count(WM_LBUTTONUP) >= 1; }));
    auto down = Log().Of({WM_LBUTTONDOWN});
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].hwnd, t.hwnd());
    EXPECT_EQ(down[0].tid, t.tid());
    EXPECT_EQ(down[0].lParam, MAKELPARAM(15, 25));

    // the window's thread destroys it: the widget goes
    t.Finish();
    EXPECT_TRUE(PumpUntil([&] { return tw.isNull(); }));
    EXPECT_EQ(vek::user::WidgetForWindow(t.hwnd()), nullptr);
}

// While the window's thread is stuck (a streaming thread waiting on a lock),
// the GUI thread still serves its own windows and hands over what concerns the other.
TEST_F(QtBackendTest, ABlockedWindowThreadNeverBlocksTheGuiThread) {
    WindowThread t(WS_POPUP | WS_VISIBLE, RECT{200, 220, 360, 340});
    QPointer<QWidget> tw = WaitForWidget(t.hwnd());
    ASSERT_NE(tw, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> blocked{false};
    std::atomic<bool> gaveUp{false};
    SetHandler(t.hwnd(), [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg != WM_APP + 21) return std::nullopt;
        blocked = true;
        // bounded, so a hang of the GUI thread shows as a failure rather than a stuck test
        gaveUp = WaitForSingleObject(release, 10000) != WAIT_OBJECT_0;
        return 0;
    });
    PostMessageW(t.hwnd(), WM_APP + 21, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return blocked.load(); }));
    Log().Clear();

    tw->resize(240, 180);
    QTest::mouseClick(tw->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    tw->windowHandle()->requestActivate();
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(PumpUntil([] { return Log().Count(WM_LBUTTONUP) >= 1; }));
    auto ups = Log().Of({WM_LBUTTONUP});
    ASSERT_FALSE(ups.empty());
    EXPECT_EQ(ups[0].hwnd, w) << "the GUI thread's own window is served at once";
    EXPECT_FALSE(SizedOn(t.hwnd(), t.tid(), 240, 180));

    SetEvent(release);
    EXPECT_TRUE(
        PumpUntil([&] { return SizedOn(t.hwnd(), t.tid(), 240, 180) && Log().Count(WM_LBUTTONUP) >= 2; }));
    EXPECT_FALSE(gaveUp.load());
    auto clicks = Log().Of({WM_LBUTTONDOWN});
    bool reached = false;
    for (const Logged& m : clicks)
        reached |= m.hwnd == t.hwnd() && m.tid == t.tid() && m.lParam == MAKELPARAM(5, 5);
    EXPECT_TRUE(reached);
    t.Finish();
    CloseHandle(release);
}

// A window of another thread made as the child of a GUI window (a video
// window given an owner) shows inside the parent's widget.
TEST_F(QtBackendTest, ChildOfAGuiWindowFromAnotherThread) {
    WindowThread t(WS_CHILD | WS_VISIBLE, RECT{10, 20, 110, 100}, w);
    ASSERT_NE(t.hwnd(), nullptr);
    QPointer<QWidget> cw = WaitForWidget(t.hwnd());
    ASSERT_NE(cw, nullptr);
    EXPECT_EQ(cw->parentWidget(), widget);
    EXPECT_TRUE(PumpUntil([&] { return cw->isVisible(); }));
    EXPECT_EQ(cw->geometry(), QRect(10, 20, 100, 80));
    t.Finish();
    EXPECT_TRUE(PumpUntil([&] { return cw.isNull(); }));
}

// A disabled child passes the mouse to its parent, also for what Qt delivers
// to a child inside it: the main window's video host is disabled, and the
// renderer's window in it (another thread's) must not swallow the clicks.
TEST_F(QtBackendTest, ADisabledChildPassesTheMouseOfItsChildrenToItsParent) {
    HWND host = CreateRecorded(L"VekTestQt", WS_CHILD | WS_VISIBLE | WS_DISABLED, RECT{20, 30, 180, 130}, w);
    ASSERT_NE(host, nullptr);
    WindowThread t(WS_CHILD | WS_VISIBLE, RECT{0, 0, 160, 100}, host);
    ASSERT_NE(t.hwnd(), nullptr);
    QPointer<QWidget> cw = WaitForWidget(t.hwnd());
    ASSERT_NE(cw, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return cw->isVisible(); }));
    Log().Clear();

    // (60, 70) in the parent is (40, 40) in the host and in the renderer's window
    QTest::mouseClick(window(), Qt::RightButton, Qt::NoModifier, QPoint(60, 70));
    auto right = WaitFor(WM_CONTEXTMENU, 1, {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU});
    ASSERT_EQ(right.size(), 3u);
    for (const Logged& m : right) EXPECT_EQ(m.hwnd, w) << "message " << m.msg;
    EXPECT_EQ(right[0].lParam, MAKELPARAM(60, 70));
    EXPECT_EQ(right[1].lParam, MAKELPARAM(60, 70));
    EXPECT_EQ(right[2].lParam, MAKELPARAM(160, 170));

    Log().Clear();
    QTest::mouseDClick(window(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 70));
    auto dbl = WaitFor(WM_LBUTTONDBLCLK, 1, {WM_LBUTTONDBLCLK});
    ASSERT_EQ(dbl.size(), 1u);
    EXPECT_EQ(dbl[0].hwnd, w);
    EXPECT_EQ(dbl[0].lParam, MAKELPARAM(60, 70));

    Log().Clear();
    QWheelEvent wheel(QPointF(40, 40), QPointF(160, 170), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(cw, &wheel);
    auto wheels = WaitFor(WM_MOUSEWHEEL, 1, {WM_MOUSEWHEEL});
    ASSERT_EQ(wheels.size(), 1u);
    EXPECT_EQ(wheels[0].hwnd, w);
    EXPECT_EQ(wheels[0].lParam, MAKELPARAM(160, 170));

    // none of it went to the disabled windows
    for (const Logged& m : Log().All()) {
        if (m.hwnd != host && m.hwnd != t.hwnd()) continue;
        EXPECT_FALSE((m.msg >= WM_MOUSEFIRST && m.msg <= WM_MOUSELAST) || m.msg == WM_CONTEXTMENU)
            << "message " << m.msg << " to a disabled window";
    }
    t.Finish();
    DestroyWindow(host);
}

// Windows that go before the GUI thread got round to their widgets leave none behind.
TEST_F(QtBackendTest, WindowsGoneBeforeTheirWidgetsLeaveNone) {
    const auto before = QApplication::topLevelWidgets().size();
    HWND made[2] = {};
    std::thread quick([&] {
        made[0] = CreateRecorded(L"VekTestQt", WS_POPUP | WS_VISIBLE, RECT{0, 0, 50, 50});
        DestroyWindow(made[0]);
        // the thread ends with its window still there: the window goes with it
        made[1] = CreateRecorded(L"VekTestQt", WS_POPUP | WS_VISIBLE, RECT{0, 0, 50, 50});
    });
    quick.join();
    ASSERT_NE(made[0], nullptr);
    ASSERT_NE(made[1], nullptr);
    EXPECT_FALSE(IsWindow(made[1]));
    PumpUntil([] { return false; }, 100);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(vek::user::WidgetForWindow(made[0]), nullptr);
    EXPECT_EQ(vek::user::WidgetForWindow(made[1]), nullptr);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
}

// An owned window stays above its owner, hidden or shown: the owner raised
// while the owned window is hidden, the owned window shown later without
// activation (a notice over a full-screen player) comes up over the owner.
TEST_F(QtBackendTest, AnOwnedWindowShownLaterComesUpAboveItsRaisedOwner) {
    if (!vektest::OnXServer()) {
        const auto status = vektest::RunUnderXvfb("QtBackendTest.AnOwnedWindowShownLaterComesUpAboveItsRaisedOwner");
        if (!status) GTEST_SKIP() << "no X server to stack windows on";
        EXPECT_EQ(*status, 0) << "failed on the X server (its output is above)";
        return;
    }
    auto paint = [](HWND h, uint32_t colour) {
        auto surface = vek::user::GetWindowSurface(h);
        ASSERT_TRUE(surface);
        for (auto& px : surface->pixels)
            px = colour;
        vek::user::SurfaceChanged(h, nullptr);
    };
    paint(w, 0xFFFF0000u); // the owner: red
    HWND owned = CreateRecorded(L"VekTestQt", WS_POPUP, RECT{100, 100, 300, 250}, w);
    ASSERT_NE(owned, nullptr);
    paint(owned, 0xFF00FF00u); // the owned window: green
    QWidget* ownedWidget = vek::user::WidgetForWindow(owned);
    ASSERT_NE(ownedWidget, nullptr);
    // shown once (it has its X window), then hidden
    ShowWindow(owned, SW_SHOWNOACTIVATE);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ownedWidget->windowHandle()));
    ShowWindow(owned, SW_HIDE);
    ASSERT_TRUE(PumpUntil([&] { return !ownedWidget->isVisible(); }));
    SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ShowWindow(owned, SW_SHOWNOACTIVATE);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ownedWidget->windowHandle()));
    // what the screen shows in the middle of both
    auto shown = [] {
        QScreen* screen = QGuiApplication::primaryScreen();
        return screen ? screen->grabWindow(0, 200, 175, 1, 1).toImage().pixelColor(0, 0).name().toStdString()
                      : std::string();
    };
    PumpUntil([&] { return shown() == "#00ff00"; }, 5000);
    EXPECT_EQ(shown(), "#00ff00") << "the owned window (green) is over its owner (red)";
    DestroyWindow(owned);
}

// The window manager sizes a window (a keyboard resize, tiling, snapping): the
// window gets the size as a size of its own. A maximised one (full screen for
// Qt, as it covers the monitor) is no longer maximised at the new size. On an
// X server, where the new geometry comes as the server's, not as a widget's
// (Qt's offscreen platform drops a full-screen widget's state itself).
TEST_F(QtBackendTest, ASizeFromTheWindowSystemReachesTheWindow) {
    if (!vektest::OnXServer()) {
        const auto status = vektest::RunUnderXvfb("QtBackendTest.ASizeFromTheWindowSystemReachesTheWindow");
        if (!status) GTEST_SKIP() << "no X server to size windows on";
        EXPECT_EQ(*status, 0) << "failed on the X server (its output is above)";
        return;
    }
    struct Case {
        const char* name;
        bool maximised;
    };
    for (const Case& c : {Case{"restored", false}, Case{"maximised", true}}) {
        SCOPED_TRACE(c.name);
        ShowWindow(w, SW_SHOWNOACTIVATE);
        MoveWindow(w, 100, 100, 200, 150, TRUE);
        if (c.maximised) {
            ShowWindow(w, SW_SHOWMAXIMIZED);
            ASSERT_TRUE(IsZoomed(w));
            ASSERT_TRUE(widget->isFullScreen());
        }
        PumpUntil([] { return false; }, 100);
        Log().Clear();
        window()->setGeometry(QRect(40, 50, 320, 240));
        EXPECT_TRUE(PumpUntil([] { return Log().Count(WM_SIZE) >= 1; }, 5000));
        auto sizes = Log().Of({WM_SIZE});
        ASSERT_FALSE(sizes.empty());
        EXPECT_EQ(sizes.back().wParam, WPARAM(SIZE_RESTORED));
        EXPECT_EQ(sizes.back().lParam, MAKELPARAM(320, 240));
        EXPECT_FALSE(IsZoomed(w));
        RECT r{};
        GetWindowRect(w, &r);
        EXPECT_EQ(r, (RECT{40, 50, 360, 290}));
        EXPECT_TRUE(PumpUntil([&] { return !widget->isFullScreen(); }, 2000));
    }
}

// The colour the screen shows at a point of the test window's client area
// (placed at 100,100), and a check of several such points once they show.
std::string ShownAt(int x, int y) {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen
               ? screen->grabWindow(0, 100 + x, 100 + y, 1, 1).toImage().pixelColor(0, 0).name().toStdString()
               : std::string();
}

struct Spot {
    int x, y;
    const char* colour;
};

void ExpectSpots(std::initializer_list<Spot> spots) {
    for (const Spot& s : spots) {
        SCOPED_TRACE(::testing::Message() << s.x << "," << s.y);
        PumpUntil([&] { return ShownAt(s.x, s.y) == s.colour; }, 5000);
        EXPECT_EQ(ShownAt(s.x, s.y), s.colour);
    }
}

// On an X server the windows put their pictures on their X windows
// themselves, with no backing store holding a third copy: a bottom-up
// picture shows upright, a child shows over its parent, a change reaches the
// screen. A Qt widget of its own inside the window turns the window and its
// children back to Qt's painting, with the same pictures.
TEST_F(QtBackendTest, OnAnXServerWindowsPutTheirPicturesOnTheScreenThemselves) {
    if (!vektest::OnXServer()) {
        const auto status =
            vektest::RunUnderXvfb("QtBackendTest.OnAnXServerWindowsPutTheirPicturesOnTheScreenThemselves");
        if (!status) GTEST_SKIP() << "no X server to put pictures on";
        EXPECT_EQ(*status, 0) << "failed on the X server (its output is above)";
        return;
    }
    ASSERT_TRUE(vek::user::SetWindowPicture(w, BottomUpPicture().first));
    vek::user::SurfaceChanged(w, nullptr);
    HWND child = CreateRecorded(L"VekTestQt", WS_CHILD | WS_VISIBLE, RECT{50, 50, 150, 100}, w);
    ASSERT_NE(child, nullptr);
    auto fill = [](HWND h, uint32_t colour) {
        auto surface = vek::user::GetWindowSurface(h);
        ASSERT_TRUE(surface);
        std::fill(surface->pixels.begin(), surface->pixels.end(), colour);
        vek::user::SurfaceChanged(h, nullptr);
    };
    fill(child, 0xFF00FF00u);
    QWidget* childWidget = vek::user::WidgetForWindow(child);
    ASSERT_NE(childWidget, nullptr);
    EXPECT_TRUE(widget->testAttribute(Qt::WA_PaintOnScreen));
    ExpectSpots({{0, 0, "#ff0000"},
                 {199, 9, "#ff0000"},
                 {0, 10, "#0000ff"},
                 {199, 149, "#0000ff"},
                 {50, 50, "#00ff00"},
                 {149, 99, "#00ff00"},
                 {150, 100, "#0000ff"}});
    EXPECT_TRUE(!widget->backingStore() || widget->backingStore()->size().isEmpty())
        << "the window painted through a backing store";
    fill(child, 0xFFFFFF00u);
    ExpectSpots({{60, 60, "#ffff00"}, {40, 40, "#0000ff"}});

    auto* own = new QWidget(childWidget);
    own->setAutoFillBackground(true);
    QPalette palette = own->palette();
    palette.setColor(QPalette::Window, Qt::white);
    own->setPalette(palette);
    own->setGeometry(0, 0, 20, 20);
    own->show();
    EXPECT_TRUE(PumpUntil([&] { return !widget->testAttribute(Qt::WA_PaintOnScreen); }, 5000));
    EXPECT_FALSE(childWidget->testAttribute(Qt::WA_PaintOnScreen));
    fill(child, 0xFF00FF00u);
    ExpectSpots({{55, 55, "#ffffff"}, {80, 80, "#00ff00"}, {5, 5, "#ff0000"}, {5, 140, "#0000ff"}});
    // a window made later over the child (a dialog's page over its tab
    // control) shows above it, not under the child's X window
    HWND later = CreateRecorded(L"VekTestQt", WS_CHILD | WS_VISIBLE, RECT{100, 60, 180, 90}, w);
    ASSERT_NE(later, nullptr);
    fill(later, 0xFFFF00FFu);
    ExpectSpots({{120, 70, "#ff00ff"}, {170, 85, "#ff00ff"}, {80, 95, "#00ff00"}});
    DestroyWindow(later);
    DestroyWindow(child);
}

} // namespace
// Whether a process other than this one maps a file of this name.
bool MappedElsewhere(const std::string& name) {
    const std::string self = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream maps(entry.path() / "maps");
        for (std::string line; std::getline(maps, line);)
            if (line.find(name) != std::string::npos) return true;
    }
    return false;
}

// A picture whose memory is a file the X server can map (a video's back
// buffer) goes to the screen from that memory once it has been shown (the
// first time it is copied, to show at once): its rows lie partway into the
// file and further apart than its width. What changes in the memory shows
// at the next paint, and the server lets the file go once the picture's
// memory has gone.
TEST_F(QtBackendTest, OnAnXServerAPictureInAFileGoesToTheScreenFromThatFile) {
    if (!vektest::OnXServer()) {
        const auto status =
            vektest::RunUnderXvfb("QtBackendTest.OnAnXServerAPictureInAFileGoesToTheScreenFromThatFile");
        if (!status) GTEST_SKIP() << "no X server to put pictures on";
        EXPECT_EQ(*status, 0) << "failed on the X server (its output is above)";
        return;
    }
    const int width = 200, height = 150, rowPixels = width + 24;
    const size_t offset = static_cast<size_t>(3) * rowPixels * 4 + 32;
    const size_t bytes = offset + static_cast<size_t>(rowPixels) * 4 * height;
    const std::string name = "vek-test-picture-" + std::to_string(getpid());
    const int fd = memfd_create(name.c_str(), MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    std::shared_ptr<void> memory(mapped, [bytes, fd](void* p) {
        munmap(p, bytes);
        close(fd);
    });
    // white all over (where the rows leave room too), then red on top and
    // green beside blue under it
    auto* file = static_cast<uint32_t*>(mapped);
    std::fill_n(file, bytes / 4, 0xFFFFFFFFu);
    uint32_t* first = file + offset / 4;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            first[static_cast<size_t>(y) * rowPixels + x] = y < 10    ? 0xFFFF0000u
                                                            : x < 100 ? 0xFF00FF00u
                                                                      : 0xFF0000FFu;
    auto picture = std::make_shared<vek::user::WindowPicture>();
    picture->bits = reinterpret_cast<const uint8_t*>(first);
    picture->width = width;
    picture->height = height;
    picture->stride = rowPixels * 4;
    picture->keep = memory;
    picture->file = fd;
    picture->fileOffset = offset;
    ASSERT_TRUE(vek::user::SetWindowPicture(w, picture));
    vek::user::SurfaceChanged(w, nullptr);
    ExpectSpots({{0, 0, "#ff0000"},
                 {199, 9, "#ff0000"},
                 {0, 10, "#00ff00"},
                 {99, 149, "#00ff00"},
                 {100, 10, "#0000ff"},
                 {199, 149, "#0000ff"}});
    // the owner writes the memory again and says so
    for (int y = 50; y < 60; ++y)
        std::fill_n(first + static_cast<size_t>(y) * rowPixels, width, 0xFFFFFF00u);
    vek::user::SurfaceChanged(w, nullptr);
    ExpectSpots({{0, 50, "#ffff00"},
                 {199, 59, "#ffff00"},
                 {150, 60, "#0000ff"},
                 {0, 0, "#ff0000"},
                 {99, 149, "#00ff00"},
                 {100, 10, "#0000ff"},
                 {199, 149, "#0000ff"}});
    EXPECT_TRUE(MappedElsewhere(name)) << "the server copied the picture instead of mapping its file";
    // the picture and its memory go; the server unmaps the file at the next paint
    ASSERT_TRUE(vek::user::SetWindowPicture(w, nullptr));
    picture.reset();
    memory.reset();
    auto surface = vek::user::GetWindowSurface(w);
    ASSERT_TRUE(surface);
    std::fill(surface->pixels.begin(), surface->pixels.end(), 0xFF000000u);
    vek::user::SurfaceChanged(w, nullptr);
    ExpectSpots({{0, 0, "#000000"}});
    EXPECT_TRUE(PumpUntil([&] { return !MappedElsewhere(name); }, 5000)) << "the server still maps the file";
}

namespace {

// Modifiers let go of (or pressed) while a window of Qt's own had the
// keyboard - a file dialog's modal loop - never reach the window layer as
// keys: what the window system reports with the next key, the next click or
// the window's next activation is what counts, for the async key state and
// the thread's own, and the keys after it are read without (or with) them.
TEST_F(QtBackendTest, ModifiersChangedInAQtDialogFollowTheKeyboard) {
    enum class Next { Key, Click, Activation };
    struct Case {
        const char* name;
        bool pressedBefore; // Ctrl held when the dialog opens
        bool heldAfter;     // Ctrl held when it closes
        Next next;
    };
    const Case cases[] = {
        {"pressed in the dialog and held, then a key", false, true, Next::Key},
        {"let go of in the dialog, then a key", true, false, Next::Key},
        {"let go of in the dialog, then a click", true, false, Next::Click},
        {"let go of in the dialog, then the window active again", true, false, Next::Activation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetFocus(w);
        ASSERT_EQ(GetForegroundWindow(), w);
        if (c.pressedBefore) {
            QTest::keyPress(window(), Qt::Key_Control);
            ASSERT_TRUE(PumpUntil([] { return GetKeyState(VK_CONTROL) < 0; }));
        }
        QDialog dialog(widget);
        QTimer::singleShot(0, &dialog, [&] {
            QWindow* d = dialog.windowHandle();
            if (!d) {
                ADD_FAILURE() << "the dialog has no window";
                dialog.reject();
                return;
            }
            if (c.pressedBefore) QTest::keyRelease(d, Qt::Key_Control);
            if (c.heldAfter) QTest::keyPress(d, Qt::Key_Control);
            dialog.accept();
        });
        dialog.exec();
        // The window has the keyboard again: given back by the program (as
        // the layer's dialogs do when they end), or by the window system.
        if (c.next == Next::Activation)
            widget->activateWindow();
        else
            SetForegroundWindow(w);
        ASSERT_TRUE(
            PumpUntil([&] { return GetForegroundWindow() == w && QApplication::activeWindow() == widget; }));
        Log().Clear();
        std::optional<SHORT> ctrlAtInput;
        SetHandler(w, [&](HWND, UINT msg, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
            if ((msg == WM_KEYDOWN && wp == VK_SPACE) || msg == WM_LBUTTONDOWN)
                ctrlAtInput = GetKeyState(VK_CONTROL);
            return std::nullopt;
        });
        const Qt::KeyboardModifiers held = c.heldAfter ? Qt::ControlModifier : Qt::NoModifier;
        switch (c.next) {
        case Next::Key: {
            // the key alone, with the modifiers the window system reports (no
            // press of Ctrl of its own, as QTest would send)
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, held, QStringLiteral(" "));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, held, QStringLiteral(" "));
            QApplication::sendEvent(widget, &press);
            QApplication::sendEvent(widget, &release);
            break;
        }
        case Next::Click:
            QTest::mouseClick(window(), Qt::LeftButton, held, QPoint(10, 20));
            break;
        case Next::Activation:
            break;
        }
        if (c.next != Next::Activation) {
            ASSERT_TRUE(PumpUntil([&] { return ctrlAtInput.has_value(); }));
            EXPECT_EQ(*ctrlAtInput < 0, c.heldAfter) << "the key or click as the window reads it";
            if (c.next == Next::Click) {
                auto downs = Log().Of({WM_LBUTTONDOWN});
                ASSERT_FALSE(downs.empty());
                EXPECT_EQ((downs[0].wParam & MK_CONTROL) != 0, c.heldAfter);
            }
        }
        PumpUntil([] { return false; }, 20);
        EXPECT_EQ(GetAsyncKeyState(VK_CONTROL) < 0, c.heldAfter);
        EXPECT_EQ(GetKeyState(VK_CONTROL) < 0, c.heldAfter);
        ClearHandlers();
        if (c.heldAfter) {
            QTest::keyRelease(window(), Qt::Key_Control);
            ASSERT_TRUE(PumpUntil([] { return GetKeyState(VK_CONTROL) >= 0; }));
        }
    }
}

// A key pressed anew whose release went to another window is a first press,
// not a repeat.
TEST_F(QtBackendTest, AKeyLetGoOfElsewhereIsPressedAnewNotRepeated) {
    SetFocus(w);
    QTest::keyPress(window(), Qt::Key_O);
    ASSERT_TRUE(PumpUntil([] { return GetKeyState('O') < 0; }));
    QDialog dialog(widget);
    QTimer::singleShot(0, &dialog, [&] {
        QTest::keyRelease(dialog.windowHandle(), Qt::Key_O);
        dialog.accept();
    });
    dialog.exec();
    SetForegroundWindow(w);
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == w; }));
    Log().Clear();
    QTest::keyPress(window(), Qt::Key_O);
    auto downs = WaitFor(WM_KEYDOWN, 1, {WM_KEYDOWN});
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ((static_cast<DWORD>(downs[0].lParam) >> 30) & 1, 0u) << "no previous state: a first press";
    QTest::keyRelease(window(), Qt::Key_O);
    WaitFor(WM_KEYUP, 1, {WM_KEYUP});
}

} // namespace
