/*
 * Gives UI tests a running Qt application, a host window that logs what its children send, and
 * loops that serve messages while a test waits. Window messages reach a Host through a shared map
 * from handle to object, which the window procedure searches on each call; the log entry is made
 * before the test's own handler sees the message. The pumping helpers alternate between the
 * thread's message queue and Qt's events, so both advance during a wait. The fixtures pick a back
 * end and clear the script before and after a test, then pump once more so queued work does not
 * leak into the next one.
 */
#include "tests/platform/ui/UiTestSupport.h"

#include "platform/core/Thread.h"
#include "platform/core/Time.h"
#include "platform/user/QtBackend.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <QEvent>

#include <map>
#include <optional>

namespace uitest {

void EnsureApp() {
    // The static initialiser runs once, so later calls cost nothing and cannot build a second
    // application.
    static QApplication* app = [] {
        // A test program that uses more than one support file makes it once.
        if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
        // A platform already named in the environment wins, which lets a run be shown on a real
        // display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
#ifdef VEK_TEST_WEB_VIEWS
        // As the program's start-up does: the web views this test program
        // makes need the shared OpenGL context. Only programs that test web
        // views ask for it: the engine's own code trips the address
        // sanitizer's new/delete size check, which those programs turn off.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
        // QApplication keeps references to argc and argv for its whole life, so these must be
        // static rather than locals of the lambda.
        static char name[] = "test_platform_ui";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
}

namespace {
// The application must exist before anything asks for fonts.
struct MakeAppFirst {
    MakeAppFirst() { EnsureApp(); }
} g_app;

std::map<HWND, Host*>& Hosts() {
    static std::map<HWND, Host*> m;
    return m;
}

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Messages sent while CreateWindowExW is still running find no entry yet and go straight to
    // default handling, unrecorded.
    auto it = Hosts().find(hwnd);
    Host* h = it == Hosts().end() ? nullptr : it->second;
    if (h) {
        if (msg == WM_COMMAND)
            h->notes.push_back(Note{msg, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)});
        if (msg == WM_NOTIFY) {
            auto* n = reinterpret_cast<NMHDR*>(lParam);
            h->notes.push_back(Note{msg, static_cast<int>(n->idFrom), n->code, n->hwndFrom});
        }
        // For scroll messages the low word holds the scroll code, so it goes into the note's code,
        // and the id is asked from the control.
        if (msg == WM_HSCROLL || msg == WM_VSCROLL)
            h->notes.push_back(Note{msg, GetDlgCtrlID(reinterpret_cast<HWND>(lParam)), LOWORD(wParam),
                                    reinterpret_cast<HWND>(lParam)});
        // An empty optional from the handler means "not handled" and falls through to
        // DefWindowProcW.
        if (h->handler)
            if (auto r = h->handler(msg, wParam, lParam)) return *r;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}
} // namespace

Host::Host(DWORD style, RECT r) {
    static bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = L"UiTestHost";
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_3DFACE + 1));
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    hwnd = CreateWindowExW(0, L"UiTestHost", L"host", style, r.left, r.top, r.right - r.left, r.bottom - r.top, nullptr,
                           nullptr, nullptr, nullptr);
    Hosts()[hwnd] = this;
}

Host::~Host() {
    // The window goes before its map entry, so messages sent during destruction still reach this
    // object. A test may already have destroyed it, hence the check.
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    Hosts().erase(hwnd);
}

size_t Host::Count(UINT msg, UINT code) const {
    size_t n = 0;
    for (const Note& x : notes) n += (x.msg == msg && x.code == code) ? 1 : 0;
    return n;
}

HWND Host::Child(LPCWSTR cls, DWORD style, RECT r, int id, LPCWSTR text) {
    // For a child window the menu parameter carries the control id.
    return CreateWindowExW(0, cls, text, style | WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           hwnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    MSG m;
    for (;;) {
        // what is queued already is always served
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        if (done()) return true;
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Unsigned subtraction stays right when the tick count wraps. The condition gets one last
        // look, since the Qt events just served may have met it.
        if (GetTickCount() - start > timeoutMs) return done();
        // Sleeps at most 5 ms, so a condition that changes without any message is still noticed.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

void PumpFor(DWORD ms) {
    DWORD start = GetTickCount();
    // The extra second keeps the time-out from ending the wait before the condition does. With 0
    // the queue is drained once and the call returns.
    PumpUntil([&] { return GetTickCount() - start >= ms; }, ms + 1000);
}

void HeadlessFixture::SetUp() {
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
    vek::ui::testing::SetScriptedOnly(true);
    vek::ui::testing::ClearScript();
}

void HeadlessFixture::TearDown() {
    vek::ui::testing::ClearScript();
    PumpFor(0);
}

void QtFixture::SetUp() {
    EnsureApp();
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Qt));
    vek::ui::testing::SetScriptedOnly(true);
    vek::ui::testing::ClearScript();
}

void QtFixture::TearDown() {
    vek::ui::testing::ClearScript();
    PumpFor(0);
    // Objects released with deleteLater are destroyed here, while the Qt back end is still
    // selected.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    vek::user::SelectBackend(vek::user::Backend::Headless);
}

std::wstring TextOf(HWND hwnd) {
    wchar_t buf[1024];
    // Longer titles are cut to 1023 characters plus the terminator.
    int n = GetWindowTextW(hwnd, buf, 1024);
    return std::wstring(buf, static_cast<size_t>(std::max(n, 0)));
}

bool SaveScreenshot(HWND hwnd, const std::string& path) {
    QWidget* w = vek::user::WidgetForWindow(hwnd);
    if (!w) return false;
    // Pending painting is done and Qt's events are served for 20 ms, so the grab shows the current
    // state.
    UpdateWindow(hwnd);
    PumpFor(20);
    QPixmap shot = w->grab();
    return !shot.isNull() && shot.save(QString::fromStdString(path), "PNG");
}

} // namespace uitest
