// The notification-area icon over Qt's tray icon, and the resource registry:
// strings, icons, cursors, bitmaps and raw data.

#include "tests/platform/ui/UiTestSupport.h"

#include "platform/core/WinError.h"
#include "platform/gdi/WinGdi.h"
#include "platform/ui/WinResources.h"
#include "platform/ui/WinShell.h"

#include <QBuffer>
#include <QImage>
#include <QSystemTrayIcon>

#include <cstring>

using namespace uitest;

namespace {

// Checks the tray icon and resource calls of the Win32 layer as a program would use them. The tray
// tests add an icon for a host window, fetch the Qt object behind it, emit its signals by hand and
// compare the messages that reach the window. The resource tests register strings, PNG images and
// raw bytes at run time, then read them back through the usual load and find calls. Callback
// messages arrive through the queue, so the tray tests pump before they look at what was recorded.
constexpr UINT WM_TRAY = WM_APP + 12;

// Encodes in memory, because the register calls take image file bytes rather than pixels. PNG is
// lossless, so a test may compare exact colours after the round trip.
std::vector<uint8_t> Png(const QImage& img) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

QImage Solid(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

// Fills in nid but does not add the icon: each test calls NIM_ADD itself, so it can check the
// result.
class Tray : public QtFixture {
protected:
    void SetUp() override {
        QtFixture::SetUp();
        host = std::make_unique<Host>();
        // Only records, giving no result of its own. It writes to calls, which is declared after
        // host and would be destroyed before it, so TearDown resets host explicitly.
        host->handler = [this](UINT msg, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
            if (msg == WM_TRAY) calls.emplace_back(w, l);
            return std::nullopt;
        };
        std::vector<uint32_t> px(16 * 16, 0xFF2080C0u);
        icon = vek::ui::CreateIconFromPixels(16, 16, px.data());
        nid = NOTIFYICONDATAW{};
        nid.cbSize = sizeof nid;
        nid.hWnd = host->hwnd;
        nid.uID = 3;
        // The flags say which members of nid count; without NIF_MESSAGE the callback message would
        // be ignored.
        nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        nid.uCallbackMessage = WM_TRAY;
        nid.hIcon = icon;
        wcscpy(nid.szTip, L"VEK Player");
    }
    void TearDown() override {
        // The tray entry goes first, while the window and icon it refers to still exist. The
        // result is ignored because a test may have deleted the entry already, in which case this
        // returns FALSE.
        Shell_NotifyIconW(NIM_DELETE, &nid);
        DestroyIcon(icon);
        host.reset();
        QtFixture::TearDown();
    }
    std::unique_ptr<Host> host;
    HICON icon = nullptr;
    NOTIFYICONDATAW nid;
    std::vector<std::pair<WPARAM, LPARAM>> calls;
};

TEST_F(Tray, ClicksOnTheIconPostTheCallbackMessage) {
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &nid)) << "one icon per window and id";
    QSystemTrayIcon* qt = vek::ui::testing::TrayIconObject(host->hwnd, 3);
    ASSERT_NE(qt, nullptr);
    EXPECT_TRUE(qt->isVisible());
    EXPECT_EQ(qt->toolTip(), QStringLiteral("VEK Player"));
    EXPECT_FALSE(qt->icon().isNull());

    // Emitting the signals stands in for real clicks, so no visible notification area has to be
    // operated.
    Q_EMIT qt->activated(QSystemTrayIcon::Trigger);
    Q_EMIT qt->activated(QSystemTrayIcon::Context);
    Q_EMIT qt->activated(QSystemTrayIcon::DoubleClick);
    // Two messages for each single click and one for the double click make five.
    EXPECT_TRUE(PumpUntil([&] { return calls.size() >= 5; }, 2000));
    using Calls = std::vector<std::pair<WPARAM, LPARAM>>;
    // In this older layout wParam is the icon id and lParam is the bare mouse message.
    EXPECT_EQ(calls, (Calls{{3, WM_LBUTTONDOWN}, {3, WM_LBUTTONUP}, {3, WM_RBUTTONDOWN}, {3, WM_RBUTTONUP},
                            {3, WM_LBUTTONDBLCLK}}));
}

TEST_F(Tray, ModifyBalloonAndDelete) {
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &nid));
    // A fresh structure needs only the window and id to find the icon. The callback message from
    // NIM_ADD stays in force, as NIF_MESSAGE is not set here.
    NOTIFYICONDATAW m{};
    m.cbSize = sizeof m;
    m.hWnd = host->hwnd;
    m.uID = 3;
    m.uFlags = NIF_TIP | NIF_INFO;
    wcscpy(m.szTip, L"Playing: film.mkv");
    wcscpy(m.szInfo, L"Subtitle loaded");
    wcscpy(m.szInfoTitle, L"VEK Player");
    m.dwInfoFlags = NIIF_INFO;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &m));
    QSystemTrayIcon* qt = vek::ui::testing::TrayIconObject(host->hwnd, 3);
    ASSERT_NE(qt, nullptr);
    EXPECT_EQ(qt->toolTip(), QStringLiteral("Playing: film.mkv"));
    EXPECT_TRUE(PumpUntil([&] { return !calls.empty(); }, 2000));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].second, static_cast<LPARAM>(NIN_BALLOONSHOW));
    Q_EMIT qt->messageClicked();
    EXPECT_TRUE(PumpUntil([&] { return calls.size() >= 2; }, 2000));
    EXPECT_EQ(calls.back().second, static_cast<LPARAM>(NIN_BALLOONUSERCLICK));

    // dwStateMask picks the bits of dwState to apply. Replacing uFlags also keeps the tip and
    // balloon from being sent again.
    m.uFlags = NIF_STATE;
    m.dwState = NIS_HIDDEN;
    m.dwStateMask = NIS_HIDDEN;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &m));
    EXPECT_FALSE(qt->isVisible());

    // version 4 puts the mouse message in the low word and the id in the high word
    m.uVersion = NOTIFYICON_VERSION_4;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_SETVERSION, &m));
    // Emptied so that the indexes count from the next click: 0 is button down, 1 is button up and
    // 2 the NIN_SELECT that version 4 adds.
    calls.clear();
    Q_EMIT qt->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(PumpUntil([&] { return calls.size() >= 3; }, 2000));
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(LOWORD(calls[1].second), static_cast<WORD>(WM_LBUTTONUP));
    EXPECT_EQ(HIWORD(calls[1].second), 3);
    EXPECT_EQ(LOWORD(calls[2].second), static_cast<WORD>(NIN_SELECT));

    // After the delete the same window and id find nothing, so a second delete and a modify both
    // fail.
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
    EXPECT_EQ(vek::ui::testing::TrayIconObject(host->hwnd, 3), nullptr);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &nid));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &m));
}

// ---- resources ----
class Resources : public HeadlessFixture {
protected:
    // Registrations are not tied to a fixture object, so they are cleared here to keep one test's
    // ids out of the next.
    void TearDown() override {
        vek::ui::ClearResources();
        HeadlessFixture::TearDown();
    }
};

TEST_F(Resources, StringsLoadIntoBuffersOrAsPointers) {
    vek::ui::RegisterStringResource(57, L"Open File");
    wchar_t buf[32];
    EXPECT_EQ(LoadStringW(nullptr, 57, buf, 32), 9);
    EXPECT_STREQ(buf, L"Open File");
    // Room for 5 means 4 characters and the terminator, so "Open File" becomes "Open" and the
    // result is 4.
    EXPECT_EQ(LoadStringW(nullptr, 57, buf, 5), 4) << "cut, with its terminator";
    EXPECT_STREQ(buf, L"Open");
    const wchar_t* direct = nullptr;
    // With a length of 0 the buffer argument is taken as the address of a pointer, which receives
    // the string's own location. The returned count gives its length, hence the explicit 9 below.
    EXPECT_EQ(LoadStringW(nullptr, 57, reinterpret_cast<LPWSTR>(&direct), 0), 9) << "a read-only pointer";
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(std::wstring(direct, 9), L"Open File");
    // Dirties the buffer, so the check below proves that a missing id still writes an empty
    // string.
    buf[0] = L'x';
    EXPECT_EQ(LoadStringW(nullptr, 58, buf, 32), 0);
    EXPECT_EQ(buf[0], L'\0');
    vek::ui::RegisterStringResource(57, L"Öffnen");
    EXPECT_EQ(LoadStringW(nullptr, 57, buf, 32), 6) << "a later registration replaces";
}

TEST_F(Resources, IconsCursorsAndBitmapsComeFromImageData) {
    vek::ui::RegisterIconResource(MAKEINTRESOURCEW(128), Png(Solid(32, 32, QColor(255, 0, 0))));
    HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(128));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(128)), icon) << "icons from resources are shared";
    int w = 0, h = 0;
    std::vector<uint32_t> argb;
    ASSERT_TRUE(vek::ui::IconPixels(icon, w, h, argb));
    EXPECT_EQ(w, 32);
    EXPECT_EQ(argb[0], 0xFFFF0000u);
    // Without LR_SHARED this icon belongs to the caller and is destroyed below, unlike the shared
    // one from LoadIconW.
    HANDLE small = LoadImageW(nullptr, MAKEINTRESOURCEW(128), IMAGE_ICON, 16, 16, 0);
    ASSERT_NE(small, nullptr);
    ASSERT_TRUE(vek::ui::IconPixels(static_cast<HICON>(small), w, h, argb));
    EXPECT_EQ(w, 16) << "scaled to the size asked for";
    DestroyIcon(static_cast<HICON>(small));
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(129)), nullptr);
    EXPECT_NE(LoadIconW(nullptr, IDI_APPLICATION), nullptr) << "the system's icons";

    vek::ui::RegisterCursorResource(L"HAND_GRAB", Png(Solid(24, 24, QColor(0, 0, 0))), POINT{5, 6});
    HCURSOR cur = LoadCursorW(nullptr, L"hand_grab");
    ASSERT_NE(cur, nullptr) << "names compare without case";
    ICONINFO ii{};
    // GetIconInfo hands the caller new bitmaps, which have to be deleted. The hotspot has meaning
    // because fIcon is false.
    ASSERT_TRUE(GetIconInfo(cur, &ii));
    EXPECT_FALSE(ii.fIcon);
    EXPECT_EQ(ii.xHotspot, 5u);
    EXPECT_EQ(ii.yHotspot, 6u);
    if (ii.hbmColor) DeleteObject(ii.hbmColor);
    if (ii.hbmMask) DeleteObject(ii.hbmMask);
    EXPECT_NE(LoadCursorW(nullptr, IDC_WAIT), nullptr);

    HICON copy = CopyIcon(icon);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, icon);
    EXPECT_TRUE(DestroyIcon(copy));
    // The copy has a handle of its own that can be destroyed just once.
    EXPECT_FALSE(DestroyIcon(copy));

    // Unequal sides, 7 by 5, would show up a swap of width and height.
    vek::ui::RegisterBitmapResource(MAKEINTRESOURCEW(300), Png(Solid(7, 5, QColor(0, 255, 0))));
    HBITMAP bmp = LoadBitmapW(nullptr, MAKEINTRESOURCEW(300));
    ASSERT_NE(bmp, nullptr);
    BITMAP bm{};
    ASSERT_EQ(GetObjectW(bmp, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 7);
    EXPECT_EQ(bm.bmHeight, 5);
    DeleteObject(bmp);
}

TEST_F(Resources, RawDataIsFoundLockedAndSized) {
    vek::ui::RegisterDataResource(RT_RCDATA, MAKEINTRESOURCEW(700), {1, 2, 3, 4, 5});
    vek::ui::RegisterDataResource(L"SKIN", L"DEFAULT", {'s', 'k'});
    // Registration takes the type before the name, while FindResourceW takes the name first. The
    // handle found then serves both the size and the load, and LockResource turns the loaded
    // handle into a pointer.
    HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(700), RT_RCDATA);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, r), 5u);
    HGLOBAL g = LoadResource(nullptr, r);
    ASSERT_NE(g, nullptr);
    auto* p = static_cast<const uint8_t*>(LockResource(g));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[4], 5);
    HRSRC skin = FindResourceW(nullptr, L"default", L"skin");
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(SizeofResource(nullptr, skin), 2u);
    // Cleared so that a stale code cannot pass. A known type with an unknown name gives the name
    // error; an unknown type gives the type error even though 700 exists.
    SetLastError(0);
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(701), RT_RCDATA), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(700), L"OTHER"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

} // namespace
