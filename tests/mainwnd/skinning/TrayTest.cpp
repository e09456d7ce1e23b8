// The notification-area icon through the ui layer's tray (Qt back end): it
// comes back when a tray host appears, only when the setting asks for it; its
// tip names the product and the open media; a click brings a minimised
// window back. And the command that returns to the default skin.

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "app/RegisteredMessages.h"
#include "common/MessageDlg.h"
#include "platform/text/TextConv.h"
#include "platform/ui/WinShell.h"
#include "skin/YXWindowMain.h"
#include "tests/mainwnd/skinning/SkinTestSupport.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QtDBus/QDBusConnection>

#include <cstdlib>

#include <gtest/gtest.h>

namespace vek::ui::testing {
// Finds the Qt icon object behind a window handle and icon id; the tests below read a null result
// as no icon showing.
QSystemTrayIcon* TrayIconObject(HWND hwnd, UINT id);
}

namespace tray_test {

// Each test gets a freshly created main window, reset settings and an empty message box script.
// The Qt fixture is set up first and torn down last, so the window lives wholly inside it.
class Tray : public uitest::QtFixture {
protected:
    void SetUp() override {
        uitest::QtFixture::SetUp();
        skintest::ResetSettingsForSkinTests();
        ClearMessageDlgScript();
        wnd = std::make_unique<skintest::BoxWnd>();
        ASSERT_TRUE(wnd->CreateMainWindow());
    }
    void TearDown() override {
        // The icon is named by window handle and id, so it is removed while the handle still
        // exists. If SetUp failed before a window was made, this is passed over.
        if (wnd && wnd->m_hWnd) {
            NOTIFYICONDATAW data{};
            data.cbSize = sizeof data;
            data.hWnd = wnd->m_hWnd;
            data.uID = 1;
            Shell_NotifyIconW(NIM_DELETE, &data);
            wnd->DestroyWindow();
        }
        wnd.reset();
        ClearMessageDlgScript();
        uitest::QtFixture::TearDown();
    }
    // Looked up anew at each call, because the icon object can be replaced while a test runs;
    // don't keep the pointer.
    QSystemTrayIcon* Icon() { return vek::ui::testing::TrayIconObject(wnd->m_hWnd, 1); }
    std::unique_ptr<mainwndtest::TestMainWnd> wnd;
};

TEST_F(Tray, TheIconComesBackWithTheHostOnlyWhenChosenAndItsTipNamesTheMedia) {
    const std::wstring product = GetProductDisplayName();
    struct Case {
        // The value 2 shows that it takes exactly 1, not just a non-zero setting. That case comes
        // last so that its icon is still there for the tip checks after the loop.
        int setting;
        bool icon;
    } cases[] = {{0, false}, {2, false}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        g_setting.bShowTrayIcon = c.setting;
        wnd->SendMessage(TaskbarCreated, 0, 0);
        EXPECT_EQ(Icon() != nullptr, c.icon);
    }
    ASSERT_NE(Icon(), nullptr);
    EXPECT_EQ(Icon()->toolTip().toStdWString(), product);
    // The ampersand has to reach the tip unchanged, neither dropped nor doubled as in menu text.
    wnd->mediaTitle = L"Holiday & Friends";
    wnd->UpdateTrayTip();
    EXPECT_EQ(Icon()->toolTip().toStdWString(), product + L" - Holiday & Friends");
    // With the setting off the tip is left alone.
    g_setting.bShowTrayIcon = 0;
    wnd->mediaTitle = L"Other";
    wnd->UpdateTrayTip();
    EXPECT_EQ(Icon()->toolTip().toStdWString(), product + L" - Holiday & Friends");
}

TEST_F(Tray, ALeftClickRestoresAMinimisedWindow) {
    wnd->ShowWindow(SW_SHOW);
    wnd->ShowWindow(SW_MINIMIZE);
    uitest::PumpFor(50);
    ASSERT_TRUE(::IsIconic(wnd->m_hWnd));
    // The callback carries the icon id in wParam and the mouse message in lParam.
    EXPECT_EQ(wnd->SendMessage(WM_TRAY_NOTIFY, 1, WM_LBUTTONUP), 0);
    uitest::PumpFor(50);
    EXPECT_FALSE(::IsIconic(wnd->m_hWnd));
    EXPECT_TRUE(::IsWindowVisible(wnd->m_hWnd));
    // Other mouse messages do nothing.
    wnd->ShowWindow(SW_MINIMIZE);
    wnd->SendMessage(WM_TRAY_NOTIFY, 1, WM_MOUSEMOVE);
    EXPECT_TRUE(::IsIconic(wnd->m_hWnd));
}

TEST_F(Tray, TheDefaultSkinCommandReturnsToTheSkinSettingIniNames) {
    skintest::UserSkin skin(L"other.vps", skintest::SmallSkinXml(R"(Version="1.0")", R"(Style="popup")"));
    // Queued beforehand so that up to four message boxes are answered at once; TearDown drops what
    // is left over.
    for (int i = 0; i < 4; ++i) QueueMessageDlgAnswer(IDOK);
    ASSERT_TRUE(wnd->ChangeSkin(L"other.vps", L"SKIN.XML"));
    // The frame's top is 24 in this skin and 1 in the default one, so the number tells which skin
    // is really loaded.
    EXPECT_EQ(wnd->m_nFrameTop, 24);
    wnd->OnChangeDefaultSkin();
    EXPECT_EQ(g_setting.sSkinFileName, L"default.vps");
    EXPECT_EQ(g_setting.sSkinXmlFileName, L"SKIN.XML");
    EXPECT_EQ(wnd->m_nFrameTop, 1) << "the default skin's frame";
    EXPECT_EQ(wnd->m_bSkinShown, 1);
}

// The desktop's tray host coming up again on the session bus (here a bus
// of the test's own) brings the icon back by itself, each time it comes.
TEST_F(Tray, TheIconComesBackByItselfWhenTheTrayHostStartsAgain) {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    QProcess bus;
    // Without forking, the daemon stays this process's child and terminate() below reaches it. Its
    // address comes out on standard output, where readLine() picks it up.
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForStarted(10000));
    // Waits up to 100 times 100 ms, about ten seconds, for a whole line, so a half-written address
    // is not read.
    for (int i = 0; i < 100 && !bus.canReadLine(); ++i)
        bus.waitForReadyRead(100);
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string previous = before ? before : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8().constData(), 1);
    g_setting.bShowTrayIcon = 1;
    wnd->SendMessage(TaskbarCreated, 0, 0); // the icon, as the start-up shows it
    ASSERT_NE(Icon(), nullptr);
    {
        QDBusConnection host = QDBusConnection::connectToBus(address, QStringLiteral("test-tray-host"));
        ASSERT_TRUE(host.isConnected());
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start);
            // Marks the present icon object. A newly made one has an empty object name, so an
            // empty name later proves a replacement and not the old icon still standing.
            Icon()->setObjectName(QStringLiteral("before"));
            ASSERT_TRUE(host.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
            bool back = false;
            // At most 200 rounds of 10 ms, about two seconds, ending as soon as the new icon is
            // seen.
            for (int i = 0; i < 200 && !back; ++i) {
                uitest::PumpFor(10);
                back = Icon() && Icon()->objectName().isEmpty();
            }
            EXPECT_TRUE(back) << "the icon was not put back";
            // Gives the name up so that the next round's registration is a new appearance of the
            // host.
            host.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("test-tray-host"));
    if (previous.empty())
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
    bus.terminate();
    bus.waitForFinished(5000);
}

} // namespace tray_test
