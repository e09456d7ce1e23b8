// Touch gestures (dropped where the system cannot describe them, pans and taps
// turned into commands where it can), the system's minimise command out of
// full screen, and the login manager's sleep notice pausing the player.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "mainwnd/Gestures.h"
#include "mainwnd/SkinControlIds.h"
#include "mainwnd/SleepWatcher.h"
#include "platform/core/Module.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusUnixFileDescriptor>
#include <QtDBus/QDBusVirtualObject>

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace gesture_sleep_test {
namespace {

// The gestures the stand-in system function describes, by handle (index).
std::vector<mainwnd::GestureInfo> g_gestures;

// Fails like the system call would on a handle it does not know, a null target or a size field the
// caller did not fill in beforehand. On success the whole record is copied, size field included.
BOOL FakeGetGestureInfo(LPARAM handle, mainwnd::GestureInfo* info) {
    if (handle < 0 || static_cast<size_t>(handle) >= g_gestures.size() || !info ||
        info->cbSize != sizeof *info)
        return FALSE;
    *info = g_gestures[static_cast<size_t>(handle)];
    return TRUE;
}

class GestureWnd : public commandstest::HandlerWnd {};

// Gives the gesture tests a window, a fake system function to describe gestures and helpers to
// send them and read the outcome. The fake is not registered by default, so that a test can also
// run without it.
class GestureTest : public commandstest::CommandsFixture {
protected:
    void TearDown() override {
        // The stand-in goes with the test: the layer has no such function.
        vek::RegisterSystemExport(L"user32.dll", "GetGestureInfo", nullptr);
        // Handles are indexes into this global list, so emptying it lets the next test start at
        // handle 0 again.
        g_gestures.clear();
        CommandsFixture::TearDown();
    }
    GestureWnd& Make() {
        wnd = std::make_unique<GestureWnd>();
        auto& w = static_cast<GestureWnd&>(*wnd);
        EXPECT_TRUE(w.CreateMainWindow());
        // Messages left over from creating the window are handled before the call list is cleared;
        // otherwise their effects could be counted as the test's own.
        Pump();
        w.calls.clear();
        return w;
    }
    // Registers the fake under the name of the system library, for the whole process, which is why
    // the teardown takes it out again.
    static void UseStandIn() {
        vek::RegisterSystemExport(L"user32.dll", "GetGestureInfo",
                                  reinterpret_cast<FARPROC>(&FakeGetGestureInfo));
    }
    // Sends one gesture message; its result.
    static LRESULT Gesture(CWnd& w, DWORD id, DWORD flags, int x, int y, ULONGLONG arguments = 0) {
        mainwnd::GestureInfo info{};
        info.cbSize = sizeof info;
        info.dwID = id;
        info.dwFlags = flags;
        // The location holds 16-bit coordinates, so a test has to keep its points within the range
        // of a short.
        info.ptsLocation = {static_cast<short>(x), static_cast<short>(y)};
        info.ullArguments = arguments;
        // Stored before it is sent, because the window asks for the description while it handles
        // the message. The third gesture of a test, for example, travels with handle 2.
        g_gestures.push_back(info);
        return w.SendMessage(WM_GESTURE, id, static_cast<LPARAM>(g_gestures.size() - 1));
    }
    // Takes the posted commands out of the queue, so each call returns only those posted since the
    // last one. Other messages stay queued for a later pump.
    static std::vector<UINT> Posted(CWnd& w) {
        std::vector<UINT> out;
        MSG msg;
        while (PeekMessageW(&msg, w.m_hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE))
            out.push_back(LOWORD(msg.wParam));
        return out;
    }
    static int VideoHeight(GestureWnd& w) {
        RECT r{};
        w.GetVideoRect(&r);
        return r.bottom - r.top;
    }
};

TEST_F(GestureTest, WithoutTheSystemFunctionGesturesAreDropped) {
    GestureWnd& w = Make();
    // With 0 a two-finger tap means full screen, so a tap that was not dropped would show up as a
    // posted command.
    g_setting.nTGTwoTab = 0;
    EXPECT_EQ(Gesture(w, mainwnd::kGestureTwoFingerTap, 0, 10, 10), 0);
    EXPECT_EQ(Gesture(w, mainwnd::kGesturePan, mainwnd::kGestureFlagBegin, 10, 10), 0);
    EXPECT_EQ(Gesture(w, mainwnd::kGesturePan, 0, 200, 10), 0);
    EXPECT_TRUE(Posted(w).empty());
    // A failed lookup leaves the pointer null and is not remembered as final: the same window
    // reads the next gesture once the function is registered.
    EXPECT_EQ(w.m_pfnGetGestureInfo, nullptr);
    // Once the system has the function, the next gesture is read.
    UseStandIn();
    Gesture(w, mainwnd::kGestureTwoFingerTap, 0, 10, 10);
    EXPECT_EQ(Posted(w), (std::vector<UINT>{ID_SIZE_FULLSCREEN}));
}

TEST_F(GestureTest, TapsAndHorizontalPansPostOneCommand) {
    UseStandIn();
    GestureWnd& w = Make();
    struct Row {
        const char* name;
        // For taps 0 is full screen, 1 capture and 2 nothing. For pans an even value in these rows
        // acts in the direction of the finger and the odd one after it in reverse: 4 with a move
        // to the right gives the next entry, 5 the previous one.
        int tapSetting, oneHorz, twoHorz;
        DWORD id;
        int dx;
        ULONGLONG fingers; // 0 one finger, else two
        std::vector<UINT> posted;
    };
    const Row rows[] = {
        {"tap full screen", 0, 0, 2, mainwnd::kGestureTwoFingerTap, 0, 0, {ID_SIZE_FULLSCREEN}},
        {"tap capture", 1, 0, 2, mainwnd::kGestureTwoFingerTap, 0, 0, {ID_CAPTURE}},
        {"tap nothing", 2, 0, 2, mainwnd::kGestureTwoFingerTap, 0, 0, {}},
        {"rotate ignored", 0, 0, 2, mainwnd::kGestureRotate, 0, 0, {}},
        {"one finger right", 0, 0, 2, mainwnd::kGesturePan, 80, 0, {ID_FF}},
        {"one finger left inverted", 0, 1, 2, mainwnd::kGesturePan, -80, 0, {ID_FF}},
        {"two fingers left", 0, 0, 2, mainwnd::kGesturePan, -80, 1, {ID_BIGREW}},
        {"two fingers right, playlist", 0, 0, 4, mainwnd::kGesturePan, 80, 1, {ID_PLAYLISTNEXT}},
        {"two fingers right, playlist inverted", 0, 0, 5, mainwnd::kGesturePan, 80, 1, {ID_PLAYLISTPREV}},
        {"no action", 0, 9, 2, mainwnd::kGesturePan, 80, 0, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_setting.nTGTwoTab = r.tapSetting;
        g_setting.nTGOneHorz = r.oneHorz;
        g_setting.nTGTwoHorz = r.twoHorz;
        // Taps and rotations are complete in one message, while a pan needs a beginning, moves and
        // an end.
        if (r.id != mainwnd::kGesturePan) {
            EXPECT_EQ(Gesture(w, r.id, 0, 300, 300), 0);
        } else {
            // Sets the starting point that later moves are measured from. The moves of a row with
            // 80 reach 380, 460 and 540 at a height only 2 lower on the screen, so the pan is
            // clearly horizontal.
            Gesture(w, r.id, mainwnd::kGestureFlagBegin, 300, 300, r.fingers);
            // However far the finger goes on, the pan gives one command.
            for (int step = 1; step <= 3; ++step)
                EXPECT_EQ(Gesture(w, r.id, 0, 300 + r.dx * step, 302, r.fingers), 0);
            Gesture(w, r.id, mainwnd::kGestureFlagEnd, 300 + r.dx * 3, 302, r.fingers);
        }
        // Read after the end message, so a second command from a later move or from the end itself
        // would be seen too.
        EXPECT_EQ(Posted(w), r.posted);
    }
}

// Vertical pans act on volume and rate directly, in proportion to the height of the video, and
// post no commands.
TEST_F(GestureTest, VerticalPansSetVolumeAndRate) {
    UseStandIn();
    GestureWnd& w = Make();
    const int h = VideoHeight(w);
    // The moves are computed as whole pixels from this height, so a tiny video would make the
    // rounding too coarse to compare.
    ASSERT_GT(h, 20);
    w.hasGraph = true;
    struct Row {
        const char* name;
        // In these rows 0 is volume, 1 volume inverted, 2 rate, 3 rate inverted and 7 nothing.
        int oneVert, twoVert;
        ULONGLONG fingers;
        int dx, dy; // the move, dy as a share of the height in hundredths
        int volumeAfter;
        double rateAfter;
    };
    // A move over the whole height changes the rate by 1.0: up gives 1.0 + 1.0 = 2.0, while down
    // would give 0 and is held at 0.2. Half the height down, inverted, gives 1.5.
    const Row rows[] = {
        // Up over half the height raises the volume by 50; a diagonal start counts as vertical.
        {"volume up", 0, 2, 0, 0, -50, 100, 1.0},
        {"diagonal is vertical", 0, 2, 0, -25, -25, 75, 1.0},
        {"volume inverted", 1, 2, 0, 0, -50, 0, 1.0},
        {"two fingers rate, whole height up", 0, 2, 1, 0, -100, 50, 2.0},
        {"rate never below 0.2", 0, 2, 1, 0, 100, 50, 0.2},
        {"rate inverted", 3, 2, 0, 0, 50, 50, 1.5},
        {"no action", 7, 2, 0, 0, -50, 50, 1.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_setting.nTGOneVert = r.oneVert;
        g_setting.nTGTwoVert = r.twoVert;
        // All rows share one window and one set of settings, so volume, rate and on-screen texts
        // go back to their start; the 100 of the first row would otherwise spoil the second.
        g_setting.nVolume = 50;
        w.rate = 1.0;
        w.osd.clear();
        const int y = 300, x = 300;
        Gesture(w, mainwnd::kGesturePan, mainwnd::kGestureFlagBegin, x, y, r.fingers);
        // Both offsets are shares of the height, so equal ones make an exact diagonal. With a
        // height of 480 and -25 the finger goes from 300 to 180, a quarter of the height up, and
        // the volume from 50 to 75.
        Gesture(w, mainwnd::kGesturePan, 0, x + r.dx * h / 100, y + r.dy * h / 100, r.fingers);
        // A share of an odd height may round a step off.
        EXPECT_NEAR(g_setting.nVolume, r.volumeAfter, 1);
        EXPECT_NEAR(w.rate, r.rateAfter, 0.011);
        // Picks the setting that belongs to the number of fingers used; only the two rate actions
        // must have shown a text.
        const bool rateAction =
            (r.fingers ? r.twoVert : r.oneVert) == 2 || (r.fingers ? r.twoVert : r.oneVert) == 3;
        if (rateAction) {
            ASSERT_FALSE(w.osd.empty());
            EXPECT_EQ(w.osd.back(), r.rateAfter == 2.0
                                        ? L"Speed: 2.0x"
                                        : (r.rateAfter < 1.0 ? L"Speed: 0.2x" : L"Speed: 1.5x"));
        }
        EXPECT_TRUE(Posted(w).empty());
    }
}

TEST_F(GestureTest, AFlickStopsAdjustingAtItsFirstInertiaMessage) {
    UseStandIn();
    GestureWnd& w = Make();
    const int h = VideoHeight(w);
    ASSERT_GT(h, 20);
    w.hasGraph = true;
    g_setting.nTGOneVert = 0;
    g_setting.nVolume = 50;
    Gesture(w, mainwnd::kGesturePan, mainwnd::kGestureFlagBegin, 300, 300);
    // A tenth of the height up adds about 10, which takes the volume from 50 to 60.
    Gesture(w, mainwnd::kGesturePan, 0, 300, 300 - h / 10);
    const int raised = g_setting.nVolume;
    EXPECT_NEAR(raised, 60, 1);
    // The shift fills only the upper half of the arguments. The lower half stays 0, the value the
    // other tests use for one finger.
    const ULONGLONG inertia = 5ull << 32;
    // Half the height above the start would bring the volume to 100 if this message, or the plain
    // move after it, still counted.
    Gesture(w, mainwnd::kGesturePan, mainwnd::kGestureFlagInertia, 300, 300 - h / 2, inertia);
    Gesture(w, mainwnd::kGesturePan, 0, 300, 300 - h / 2);
    EXPECT_EQ(g_setting.nVolume, raised);
    // A new pan adjusts again.
    Gesture(w, mainwnd::kGesturePan, mainwnd::kGestureFlagBegin, 300, 300);
    // Measured from the new beginning, this is a tenth of the height down, so about 10 is taken
    // off the raised volume.
    Gesture(w, mainwnd::kGesturePan, 0, 300, 300 + h / 10);
    EXPECT_NEAR(g_setting.nVolume, raised - 10, 1);
}

TEST_F(GestureTest, PansAreAskedForOnlyWithTheSwitchAndNotOnTheStripBelowTheVideo) {
    GestureWnd& w = Make();
    g_setting.bUseTouchGesture = 0;
    // The point lies far from the strip below the video, so the switch alone decides the result
    // here.
    mainwnd::GestureConfig off = w.GestureConfigAt({-5000, -5000});
    EXPECT_FALSE(off.pan);
    EXPECT_FALSE(off.twoFingerTap);
    g_setting.bUseTouchGesture = 1;
    mainwnd::GestureConfig on = w.GestureConfigAt({-5000, -5000});
    EXPECT_TRUE(on.pan);
    EXPECT_TRUE(on.twoFingerTap);
    if (YXConBase* strip = w.SkinControl(mainwnd::kSkinBelowVideo)) {
        RECT r{};
        strip->GetScreenRect(&r);
        // A strip without an area has no point inside it to ask about. The top left corner used
        // below belongs to the rectangle, unlike its right and bottom edges.
        if (r.right > r.left && r.bottom > r.top) {
            const mainwnd::GestureConfig inside = w.GestureConfigAt({r.left, r.top});
            EXPECT_FALSE(inside.pan);
            EXPECT_FALSE(inside.twoFingerTap);
        }
    }
    // The notice itself is answered by the default handling.
    mainwnd::GestureNotify notice{sizeof(mainwnd::GestureNotify), 0, w.m_hWnd, {10, 10}, 0};
    EXPECT_EQ(w.SendMessage(WM_GESTURENOTIFY, 0, reinterpret_cast<LPARAM>(&notice)), 0);
}

TEST_F(GestureTest, MinimisingOutOfFullScreenDropsTheRegionUntilTheFocusReturns) {
    GestureWnd& w = Make();
    if (!w.SkinControl(mainwnd::kSkinVideoHost)) GTEST_SKIP() << "the skin has no video host";
    ::ShowWindow(w.m_hWnd, SW_SHOW);
    g_setting.nScreenMode = 0;
    // Set by hand as a marker: it must survive minimising in mode 0 and be cleared by the same
    // command in mode 1.
    w.m_bRegionApplied = 1;
    w.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(::IsIconic(w.m_hWnd));
    EXPECT_EQ(w.m_bRegionApplied, 1);
    ::ShowWindow(w.m_hWnd, SW_RESTORE);
    g_setting.nScreenMode = 1;
    w.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(::IsIconic(w.m_hWnd));
    EXPECT_EQ(w.m_bRegionApplied, 0);
    // Other system commands only take their default course.
    w.m_bRegionApplied = 1;
    // The mode is still 1 here, so the marker staying set shows that it is the minimise command
    // which clears it, not the mode alone.
    w.SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(::IsIconic(w.m_hWnd));
    EXPECT_EQ(w.m_bRegionApplied, 1);
    g_setting.nScreenMode = 0;
}

// The login manager's delay lock: the write end of a pipe whose read end the
// test keeps, so that the test sees when the player gives the lock back.
class FakeLoginManager : public QDBusVirtualObject {
public:
    // If no pipe can be made, both ends are -1 and nothing is closed later. The close-on-exec flag
    // matters because the bus daemon is started while the pipe is open: a write end inherited by
    // it would keep the lock from ever looking released.
    FakeLoginManager() {
        if (::pipe2(pipe_, O_CLOEXEC) != 0) pipe_[0] = pipe_[1] = -1;
    }
    ~FakeLoginManager() override {
        for (int fd : pipe_)
            if (fd >= 0) ::close(fd);
    }
    QString introspect(const QString&) const override { return {}; }
    // Called on the manager's thread. Returning false for other calls tells Qt that they were not
    // handled here.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QStringLiteral("Inhibit")) return false;
        std::lock_guard<std::mutex> guard(lock_);
        QStringList words;
        for (const QVariant& a : message.arguments())
            words << a.toString();
        requests_.push_back(words.join(QLatin1Char('|')).toStdString());
        int writeEnd = -1;
        // Only the first request gets the write end. The swap leaves -1 behind, so the destructor
        // does not close the same descriptor twice and a later request is answered without a lock.
        std::swap(writeEnd, pipe_[1]);
        QDBusUnixFileDescriptor lock(writeEnd); // a copy travels; the test's own goes
        // The wrapper holds a duplicate, so the original has to be closed here, or the read end
        // would not see a hang-up after the player lets go.
        if (writeEnd >= 0) ::close(writeEnd);
        connection.send(message.createReply(QVariant::fromValue(lock)));
        return true;
    }
    // Whether every copy of the lock's write end is closed (the lock was given back).
    bool LockGivenBack() const {
        // The zero timeout makes this a glance that does not block. A hang-up is reported only
        // when no write end is open any more.
        pollfd p{pipe_[0], POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }
    // Returns a copy made under the lock, since requests arrive on another thread.
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> guard(lock_);
        return requests_;
    }

private:
    int pipe_[2];
    std::mutex lock_;
    std::vector<std::string> requests_;
};

// A system bus of the test's own (a plain bus daemon) and the login manager's
// name on it, from which the test sends the sleep notice.
class PrivateSystemBus {
public:
    // A failure at any step leaves the address empty, which the test takes as the sign to skip.
    PrivateSystemBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) return;
        // The daemon prints its address on standard output, where the first line is read below.
        // Without forking it stays this object's child, so the destructor can end it.
        process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
        if (!process_.waitForStarted(10000)) return;
        for (int i = 0; i < 100 && !process_.canReadLine(); ++i)
            process_.waitForReadyRead(100);
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
        if (address_.isEmpty()) return;
        QDBusConnection login = QDBusConnection::connectToBus(address_, QStringLiteral("test-login-manager"));
        // The manager answers on a thread of its own: the test's thread runs the window's loop.
        thread_.start();
        // Moved before it is registered, so that no request is served on the test's thread, which
        // may be busy with the window.
        manager_.moveToThread(&thread_);
        if (!login.isConnected() || !login.registerService(QStringLiteral("org.freedesktop.login1")) ||
            !login.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &manager_))
            address_.clear();
    }
    // Also runs after a constructor that gave up early; stopping a thread that was not started and
    // using an unknown connection name then do nothing. The thread must have ended before the
    // members go, because Qt does not allow a running thread object to be destroyed.
    ~PrivateSystemBus() {
        QDBusConnection(QStringLiteral("test-login-manager"))
            .unregisterObject(QStringLiteral("/org/freedesktop/login1"));
        QDBusConnection::disconnectFromBus(QStringLiteral("test-login-manager"));
        thread_.quit();
        thread_.wait();
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            process_.waitForFinished(5000);
        }
    }
    std::string Address() const { return address_.toStdString(); }
    FakeLoginManager& Manager() { return manager_; }
    // Sent over the connection that owns the login manager's name, so it comes from the sender the
    // player expects. True announces sleep and false the wake-up.
    void SendSleepNotice(bool sleeping) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        QDBusConnection(QStringLiteral("test-login-manager")).send(signal);
    }

private:
    QProcess process_;
    QString address_;
    QThread thread_;
    FakeLoginManager manager_;
};

class SleepTest : public commandstest::CommandsFixture {
protected:
    void SetUp() override {
        CommandsFixture::SetUp();
        uitest::EnsureApp(); // the bus layer wants an application object
    }
    GestureWnd& Make(const std::string& bus) {
        wnd = std::make_unique<GestureWnd>();
        auto& w = static_cast<GestureWnd&>(*wnd);
        // Has to be set before the window is created, since the watcher is already expected to
        // exist, or to be absent, right after creation.
        w.m_strSleepBus = bus;
        EXPECT_TRUE(w.CreateMainWindow());
        Pump();
        w.calls.clear();
        return w;
    }
};

TEST_F(SleepTest, TheLoginManagersSleepNoticePausesThePlayerBeforeTheMachineSleeps) {
    PrivateSystemBus bus;
    if (bus.Address().empty()) GTEST_SKIP() << "no dbus-daemon";
    GestureWnd& w = Make(bus.Address());
    ASSERT_TRUE(w.m_sleepWatcher);
    w.hasGraph = true;
    // Keeps the window's messages flowing while it waits, because the notice is handled on this
    // thread. After ten seconds it gives up, and the condition is evaluated once more for the
    // result.
    auto waitFor = [&](auto done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    // The player asks to delay sleeping while it is awake.
    ASSERT_TRUE(waitFor([&] { return !bus.Manager().Requests().empty(); }));
    // Comparing the whole list also shows that the player asked exactly once.
    EXPECT_EQ(bus.Manager().Requests(),
              (std::vector<std::string>{"sleep|VEK Player|Pausing playback|delay"}));
    // The wake-up notice does nothing; the sleep notice after it pauses once,
    // and only then is the lock given back.
    bus.SendSleepNotice(false);
    bus.SendSleepNotice(true);
    // Both notices travel over one connection and arrive in order, so once the lock is back the
    // wake-up notice has been dealt with as well.
    ASSERT_TRUE(waitFor([&] { return bus.Manager().LockGivenBack(); }));
    EXPECT_EQ(w.calls, (std::vector<std::wstring>{L"GraphPlay 0"}));
    // Gives a second pause that might still be queued the chance to show up before the list is
    // compared again.
    Pump();
    EXPECT_EQ(w.calls, (std::vector<std::wstring>{L"GraphPlay 0"}));
}

TEST_F(SleepTest, WithoutTheBusNothingListens) {
    GestureWnd& w = Make("unix:path=/nonexistent/vek-system-bus");
    EXPECT_FALSE(w.m_sleepWatcher);
    mainwnd::SleepWatcher nowhere(w.m_hWnd, "unix:path=/nonexistent/vek-system-bus");
    // A watcher that cannot reach its bus reports this through its result, and the window created
    // above keeps none.
    EXPECT_FALSE(nowhere.Start());
    // The notice itself still pauses whatever plays, and is answered.
    w.hasGraph = true;
    EXPECT_EQ(w.SendMessage(WM_POWERBROADCAST, mainwnd::kPowerSuspendEvent, 0), 1);
    EXPECT_TRUE(w.Has(L"GraphPlay 0"));
    w.calls.clear();
    EXPECT_EQ(w.SendMessage(WM_POWERBROADCAST, 18, 0), 1); // resume: nothing to do
    EXPECT_TRUE(w.calls.empty());
}

} // namespace
} // namespace gesture_sleep_test
