// Menus, popup tracking with scripted choices, translation of menu texts, and
// accelerator tables in a message loop.

#include "tests/platform/ui/UiTestSupport.h"

#include "platform/core/WinError.h"
#include "platform/ui/Afx.h"
#include "platform/ui/Menus.h"
#include "platform/ui/WinMenus.h"
#include "platform/user/QtBackend.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <set>

using namespace uitest;

namespace {

constexpr UINT IDM_OPEN = 100, IDM_SAVE = 101, ID_QUIT = 102, ID_SIZE_HALF = 200, ID_SIZE_NORMAL = 201,
               ID_SIZE_DOUBLE = 202, ID_HIDDEN = 300;

class Menus : public HeadlessFixture {
protected:
    void SetUp() override {
        HeadlessFixture::SetUp();
        host = std::make_unique<Host>();
        SetForegroundWindow(host->hwnd);
        menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, IDM_OPEN, L"&Open...\tCtrl+O");
        AppendMenuW(menu, MF_STRING | MF_GRAYED, IDM_SAVE, L"&Save");
        sizes = CreatePopupMenu();
        AppendMenuW(sizes, MF_STRING, ID_SIZE_HALF, L"50%");
        AppendMenuW(sizes, MF_STRING, ID_SIZE_NORMAL, L"100%");
        AppendMenuW(sizes, MF_STRING, ID_SIZE_DOUBLE, L"200%");
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sizes), L"Si&ze");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, ID_QUIT, L"E&xit");
        host->handler = [this](UINT msg, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
            if (msg == WM_INITMENUPOPUP) popups.push_back({reinterpret_cast<HMENU>(w), LOWORD(l)});
            if (msg == WM_INITMENUPOPUP && reinterpret_cast<HMENU>(w) == sizes)
                CheckMenuRadioItem(sizes, ID_SIZE_HALF, ID_SIZE_DOUBLE, ID_SIZE_NORMAL, MF_BYCOMMAND);
            (void)l;
            return std::nullopt;
        };
    }
    void TearDown() override {
        DestroyMenu(menu);
        host.reset();
        HeadlessFixture::TearDown();
    }
    std::unique_ptr<Host> host;
    HMENU menu = nullptr;
    HMENU sizes = nullptr;
    std::vector<std::pair<HMENU, int>> popups;
};

TEST_F(Menus, TrackingReturnsOrPostsTheScriptedCommand) {
    vek::ui::testing::QueueMenuChoice(IDM_OPEN);
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, 10, 20, 0, host->hwnd, nullptr), static_cast<BOOL>(IDM_OPEN));
    EXPECT_EQ(host->Count(WM_COMMAND, 0), 0u) << "a returned command is not posted too";

    vek::ui::testing::QueueMenuChoice(ID_SIZE_DOUBLE);
    EXPECT_TRUE(TrackPopupMenu(menu, TPM_LEFTALIGN, 10, 20, 0, host->hwnd, nullptr));
    PumpFor(0);
    ASSERT_EQ(host->notes.size(), 1u);
    EXPECT_EQ(host->notes[0].msg, static_cast<UINT>(WM_COMMAND));
    EXPECT_EQ(host->notes[0].id, static_cast<int>(ID_SIZE_DOUBLE));
    EXPECT_EQ(host->notes[0].code, 0u) << "a menu command has code 0";
    // the submenu on the way was opened, with its position
    ASSERT_EQ(popups.size(), 3u);
    EXPECT_EQ(popups[1].first, menu);
    EXPECT_EQ(popups[2].first, sizes);
    EXPECT_EQ(popups[2].second, 2);

    auto shown = vek::ui::testing::MenusShown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].pt.x, 10);
    EXPECT_EQ(shown[1].owner, host->hwnd);
    const std::vector<std::wstring> picture = {
        L"&Open...\tCtrl+O|100|", L"&Save|101|G", L"Si&ze|0|P", L"  50%|200|", L"  100%|201|", L"  200%|202|",
        L"|0|S", L"E&xit|102|",
    };
    EXPECT_EQ(shown[0].items, picture);
}

TEST_F(Menus, GreyedOrMissingChoicesAndDismissalChooseNothing) {
    for (UINT id : {IDM_SAVE, ID_HIDDEN, 0u}) {
        vek::ui::testing::QueueMenuChoice(id);
        EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, host->hwnd, nullptr), 0) << id;
    }
    vek::ui::testing::QueueMenuChoice(IDM_SAVE);
    EXPECT_TRUE(TrackPopupMenu(menu, 0, 0, 0, 0, host->hwnd, nullptr));
    PumpFor(0);
    EXPECT_EQ(host->Count(WM_COMMAND, 0), 0u);
    // with nothing scripted (scripted-only mode) the menu is dismissed
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, host->hwnd, nullptr), 0);
    SetLastError(0);
    EXPECT_FALSE(TrackPopupMenu(reinterpret_cast<HMENU>(0x1234), TPM_RETURNCMD, 0, 0, 0, host->hwnd, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
}

TEST_F(Menus, StatesAndTextsCanBeReadAndChanged) {
    EXPECT_EQ(CheckMenuItem(menu, IDM_OPEN, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
    EXPECT_EQ(CheckMenuItem(menu, IDM_OPEN, MF_BYCOMMAND | MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
    EXPECT_EQ(CheckMenuItem(menu, ID_HIDDEN, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(-1));
    EXPECT_EQ(EnableMenuItem(menu, IDM_SAVE, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(GetMenuState(menu, IDM_SAVE, MF_BYCOMMAND) & MF_GRAYED, 0u);
    // commands inside submenus are found by command
    CheckMenuRadioItem(menu, ID_SIZE_HALF, ID_SIZE_DOUBLE, ID_SIZE_HALF, MF_BYCOMMAND);
    EXPECT_TRUE(GetMenuState(sizes, ID_SIZE_HALF, MF_BYCOMMAND) & MF_CHECKED);
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_FTYPE | MIIM_STATE;
    ASSERT_TRUE(GetMenuItemInfoW(sizes, ID_SIZE_HALF, FALSE, &mii));
    EXPECT_TRUE(mii.fType & MFT_RADIOCHECK);

    // translation: the text changes, the id, state and submenu stay
    wchar_t buf[64];
    EXPECT_EQ(GetMenuStringW(menu, 2, buf, 64, MF_BYPOSITION), 5);
    EXPECT_STREQ(buf, L"Si&ze");
    EXPECT_EQ(GetMenuStringW(menu, IDM_OPEN, nullptr, 0, MF_BYCOMMAND), 15) << "the length without a buffer";
    EXPECT_EQ(GetMenuStringW(menu, IDM_OPEN, buf, 6, MF_BYCOMMAND), 5) << "cut to the buffer";
    EXPECT_STREQ(buf, L"&Open");
    ASSERT_TRUE(ModifyMenuW(menu, 2, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(sizes), L"&Größe"));
    EXPECT_EQ(GetSubMenu(menu, 2), sizes);
    EnableMenuItem(menu, ID_QUIT, MF_BYCOMMAND | MF_GRAYED);
    ASSERT_TRUE(ModifyMenuW(menu, ID_QUIT, MF_BYCOMMAND | MF_STRING | MF_GRAYED, ID_QUIT, L"&Beenden"));
    GetMenuStringW(menu, ID_QUIT, buf, 64, MF_BYCOMMAND);
    EXPECT_STREQ(buf, L"&Beenden");
    EXPECT_TRUE(GetMenuState(menu, ID_QUIT, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_EQ(GetMenuItemCount(menu), 5);
    EXPECT_EQ(GetMenuItemID(menu, 2), static_cast<UINT>(-1)) << "a pop-up has no id";
    EXPECT_EQ(GetMenuItemID(menu, 4), ID_QUIT);
    EXPECT_TRUE(DeleteMenu(menu, IDM_OPEN, MF_BYCOMMAND));
    EXPECT_EQ(GetMenuItemCount(menu), 4);
    EXPECT_FALSE(DeleteMenu(menu, IDM_OPEN, MF_BYCOMMAND));
}

TEST_F(Menus, MenusFromTemplatesAndResources) {
    MenuTemplate t;
    t.items = {
        {L"&File", 0, 0, {{L"&Open", IDM_OPEN, 0, {}, false}, {L"", 0, MF_SEPARATOR, {}, false}, {L"E&xit", ID_QUIT, MF_GRAYED, {}, false}}, false},
        {L"&Recent", 0, 0, {}, true},
    };
    HMENU bar = LoadMenuIndirectW(&t);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetMenuItemCount(bar), 2);
    HMENU file = GetSubMenu(bar, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(GetMenuItemCount(file), 3);
    EXPECT_TRUE(GetMenuState(file, 1, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_TRUE(GetMenuState(bar, ID_QUIT, MF_BYCOMMAND) & MF_GRAYED);
    HMENU recent = GetSubMenu(bar, 1);
    ASSERT_NE(recent, nullptr) << "an empty pop-up is still a pop-up";
    EXPECT_EQ(GetMenuItemCount(recent), 0);

    vek::ui::RegisterMenuResource(MAKEINTRESOURCEW(130), t);
    HMENU loaded = LoadMenuW(nullptr, MAKEINTRESOURCEW(130));
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded, bar) << "each load is a new menu";
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(loaded, 0)), 3);
    EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(131)), nullptr);
    // destroying a menu destroys its submenus
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(IsMenu(file));
    DestroyMenu(loaded);
    vek::ui::ClearResources();
}

TEST_F(Menus, ClassLibraryMenuWrapsTheHandle) {
    CMenu m;
    ASSERT_TRUE(m.CreatePopupMenu());
    m.AppendMenu(MF_STRING, IDM_OPEN, L"Open");
    m.AppendMenu(MF_STRING, IDM_SAVE, L"Save");
    std::wstring text;
    m.GetMenuString(IDM_SAVE, text, MF_BYCOMMAND);
    EXPECT_EQ(text, L"Save");
    EXPECT_EQ(CMenu::FromHandle(m.GetSafeHmenu()), &m) << "the permanent object";
    CWnd* owner = CWnd::FromHandle(host->hwnd);
    vek::ui::testing::QueueMenuChoice(IDM_SAVE);
    EXPECT_EQ(m.TrackPopupMenu(TPM_RETURNCMD, 1, 2, owner), static_cast<BOOL>(IDM_SAVE));
    HMENU h = m.Detach();
    EXPECT_EQ(m.GetSafeHmenu(), nullptr);
    EXPECT_TRUE(IsMenu(h));
    DestroyMenu(h);
}

// ---- accelerators ----
// A captioned top-level window with a menu bar: "&File" (Open, Save greyed),
// "&Sync" (Forward checked) and a greyed "&Help".
class MenuBarTest : public HeadlessFixture {
protected:
    static constexpr UINT ID_FORWARD = 400;
    void SetUp() override {
        HeadlessFixture::SetUp();
        host = std::make_unique<Host>(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        SetForegroundWindow(host->hwnd);
        SetFocus(host->hwnd);
        bar = CreateMenu();
        file = CreatePopupMenu();
        AppendMenuW(file, MF_STRING, IDM_OPEN, L"&Open");
        AppendMenuW(file, MF_STRING | MF_GRAYED, IDM_SAVE, L"&Save");
        sync = CreatePopupMenu();
        AppendMenuW(sync, MF_STRING | MF_CHECKED, ID_FORWARD, L"&Forward");
        HMENU help = CreatePopupMenu();
        AppendMenuW(help, MF_STRING, ID_QUIT, L"About");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(sync), L"&Sync");
        AppendMenuW(bar, MF_POPUP | MF_GRAYED, reinterpret_cast<UINT_PTR>(help), L"&Help");
        host->handler = [this](UINT msg, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
            if (msg == WM_INITMENU || msg == WM_INITMENUPOPUP)
                inits.push_back({msg, reinterpret_cast<HMENU>(w), static_cast<int>(LOWORD(l))});
            return std::nullopt;
        };
    }
    void TearDown() override {
        SetMenu(host->hwnd, nullptr);
        DestroyMenu(bar);
        host.reset();
        HeadlessFixture::TearDown();
    }
    void Loop() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    void Click(POINT p) {
        vek::user::SendMouseButton(p, 1, true);
        Loop();
        vek::user::SendMouseButton(p, 1, false);
        Loop();
    }
    POINT ClientOrigin() const {
        POINT p{0, 0};
        ClientToScreen(host->hwnd, &p);
        return p;
    }
    struct Init {
        UINT msg;
        HMENU menu;
        int index;
        bool operator==(const Init&) const = default;
    };
    std::unique_ptr<Host> host;
    HMENU bar = nullptr, file = nullptr, sync = nullptr;
    std::vector<Init> inits;
};

TEST_F(MenuBarTest, TheBarTakesItsHeightFromTheClientAreaUntilTheMenuGoes) {
    RECT before{}, window{};
    GetClientRect(host->hwnd, &before);
    GetWindowRect(host->hwnd, &window);
    const POINT originBefore = ClientOrigin();
    const int barHeight = GetSystemMetrics(SM_CYMENU);
    ASSERT_GT(barHeight, 0);

    ASSERT_TRUE(SetMenu(host->hwnd, bar));
    EXPECT_EQ(GetMenu(host->hwnd), bar);
    RECT with{};
    GetClientRect(host->hwnd, &with);
    EXPECT_EQ(with.right, before.right);
    EXPECT_EQ(with.bottom, before.bottom - barHeight);
    const POINT origin = ClientOrigin();
    EXPECT_EQ(origin.x, originBefore.x);
    EXPECT_EQ(origin.y, originBefore.y + barHeight);
    // the window keeps its size, and its rectangle is what AdjustWindowRectEx gives for a window with a menu
    RECT windowNow{};
    GetWindowRect(host->hwnd, &windowNow);
    EXPECT_TRUE(EqualRect(&windowNow, &window));
    RECT adjusted{origin.x, origin.y, origin.x + with.right, origin.y + with.bottom};
    AdjustWindowRectEx(&adjusted, static_cast<DWORD>(GetWindowLongW(host->hwnd, GWL_STYLE)), TRUE,
                       static_cast<DWORD>(GetWindowLongW(host->hwnd, GWL_EXSTYLE)));
    EXPECT_TRUE(EqualRect(&adjusted, &windowNow));
    // the bar lies right above the client area, the caption above the bar
    auto hit = [&](int x, int y) { return SendMessageW(host->hwnd, WM_NCHITTEST, 0, MAKELPARAM(x, y)); };
    EXPECT_EQ(hit(origin.x + 5, origin.y - 1), HTMENU);
    EXPECT_EQ(hit(origin.x + 5, origin.y - barHeight), HTMENU);
    EXPECT_EQ(hit(origin.x + 150, origin.y - barHeight - 1), HTCAPTION);
    EXPECT_EQ(hit(origin.x + 5, origin.y), HTCLIENT);

    // a new menu on the bar changes nothing in the sizes; DrawMenuBar neither
    EXPECT_TRUE(DrawMenuBar(host->hwnd));
    GetClientRect(host->hwnd, &with);
    EXPECT_EQ(with.bottom, before.bottom - barHeight);

    ASSERT_TRUE(SetMenu(host->hwnd, nullptr));
    EXPECT_EQ(GetMenu(host->hwnd), nullptr);
    RECT after{};
    GetClientRect(host->hwnd, &after);
    EXPECT_TRUE(EqualRect(&after, &before));
    EXPECT_EQ(ClientOrigin().y, originBefore.y);
    EXPECT_EQ(hit(originBefore.x + 5, originBefore.y + 1), HTCLIENT);
    EXPECT_TRUE(IsMenu(bar)) << "SetMenu(NULL) leaves the menu to its owner";
}

TEST_F(MenuBarTest, AClickOnAnItemDropsItsPopupBelowItAndTheChoiceArrivesAsACommand) {
    ASSERT_TRUE(SetMenu(host->hwnd, bar));
    const POINT origin = ClientOrigin();
    vek::ui::testing::QueueMenuChoice(IDM_OPEN);
    Click(POINT{origin.x + 3, origin.y - 5});
    auto shown = vek::ui::testing::MenusShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].owner, host->hwnd);
    EXPECT_EQ(shown[0].pt.x, origin.x) << "below the item's left edge";
    EXPECT_EQ(shown[0].pt.y, origin.y) << "right under the bar";
    EXPECT_EQ(shown[0].items, (std::vector<std::wstring>{L"&Open|100|", L"&Save|101|G"}));
    // the bar's menu is announced, then the pop-up with its place on the bar, before it shows
    ASSERT_GE(inits.size(), 2u);
    EXPECT_EQ(inits[0], (Init{WM_INITMENU, bar, 0}));
    EXPECT_EQ(inits[1], (Init{WM_INITMENUPOPUP, file, 0}));
    Loop();
    ASSERT_EQ(host->Count(WM_COMMAND, 0), 1u);
    EXPECT_EQ(host->notes.back().id, static_cast<int>(IDM_OPEN));

    // Alt+S opens the second item at its own place, with its check mark
    inits.clear();
    vek::ui::testing::QueueMenuChoice(ID_FORWARD);
    vek::user::SendKey(VK_MENU, true);
    vek::user::SendKeyText('S', true, L"s");
    Loop();
    vek::user::SendKey('S', false);
    vek::user::SendKey(VK_MENU, false);
    Loop();
    shown = vek::ui::testing::MenusShown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].items, (std::vector<std::wstring>{L"&Forward|400|C"}));
    const int syncLeft = shown[1].pt.x;
    EXPECT_GT(syncLeft, origin.x + 10) << "the second item starts after the first one's text";
    ASSERT_FALSE(inits.empty());
    EXPECT_EQ(inits.back(), (Init{WM_INITMENUPOPUP, sync, 1}));
    ASSERT_EQ(host->Count(WM_COMMAND, 0), 2u);
    EXPECT_EQ(host->notes.back().id, static_cast<int>(ID_FORWARD));

    // a click on that item opens the same pop-up; a dismissed one sends nothing
    vek::ui::testing::QueueMenuChoice(0);
    Click(POINT{syncLeft + 2, origin.y - 5});
    shown = vek::ui::testing::MenusShown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].pt.x, syncLeft);
    EXPECT_EQ(shown[2].items, shown[1].items);
    EXPECT_EQ(host->Count(WM_COMMAND, 0), 2u);

    // the greyed item opens nothing, from the keyboard as from the mouse
    vek::user::SendKey(VK_MENU, true);
    vek::user::SendKeyText('H', true, L"h");
    Loop();
    vek::user::SendKey('H', false);
    vek::user::SendKey(VK_MENU, false);
    Loop();
    EXPECT_EQ(vek::ui::testing::MenusShown().size(), 3u);

    // without the menu the strip is client area again: a click there opens nothing
    SetMenu(host->hwnd, nullptr);
    Click(POINT{origin.x + 3, origin.y - 5});
    EXPECT_EQ(vek::ui::testing::MenusShown().size(), 3u);
}

// Keys typed while the bar has the keyboard, all queued before the queue is
// read (the bar's loop and its pop-ups take them from there); each ends with
// Esc so that the bar lets the keyboard go.
TEST_F(MenuBarTest, AltOrF10AloneGiveTheKeyboardToTheBar) {
    ASSERT_TRUE(SetMenu(host->hwnd, bar));
    auto tap = [](UINT vk) {
        vek::user::SendKey(vk, true);
        vek::user::SendKey(vk, false);
    };
    int keyDowns = 0;
    auto previous = host->handler;
    host->handler = [&keyDowns, previous](UINT msg, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
        if (msg == WM_KEYDOWN) ++keyDowns;
        return previous(msg, w, l);
    };
    auto popups = [this] {
        std::vector<HMENU> opened;
        for (const Init& i : inits)
            if (i.msg == WM_INITMENUPOPUP) opened.push_back(i.menu);
        return opened;
    };

    // Alt alone selects File; Right moves to Sync; Down opens it; the choice is a command
    vek::ui::testing::QueueMenuChoice(ID_FORWARD);
    tap(VK_MENU);
    tap(VK_RIGHT);
    tap(VK_DOWN);
    Loop();
    EXPECT_EQ(popups(), (std::vector<HMENU>{sync}));
    ASSERT_EQ(host->Count(WM_COMMAND, 0), 1u);
    EXPECT_EQ(host->notes.back().id, static_cast<int>(ID_FORWARD));
    EXPECT_EQ(vek::ui::testing::MenusShown().size(), 1u);

    // F10 alone too; Right passes the greyed Help (which opens nothing) and comes
    // round to File; Enter opens it; in the open pop-up Right moves to Sync's and
    // Left back to File's; Esc closes the pop-up back to the bar, and Esc again
    // leaves the bar
    inits.clear();
    tap(VK_F10);
    tap(VK_RIGHT);
    tap(VK_RIGHT);
    tap(VK_DOWN); // on Help: nothing opens
    tap(VK_RIGHT);
    tap(VK_RETURN);
    tap(VK_RIGHT);
    tap(VK_LEFT);
    tap(VK_ESCAPE);
    tap(VK_ESCAPE);
    Loop();
    EXPECT_EQ(popups(), (std::vector<HMENU>{file, sync, file}));
    EXPECT_EQ(host->Count(WM_COMMAND, 0), 1u) << "nothing was chosen";
    EXPECT_EQ(keyDowns, 0) << "the bar's keys are its own";

    // out of the bar the keys are the window's again, and Alt with a letter
    // (not alone) opens its item without taking the bar first
    inits.clear();
    vek::ui::testing::QueueMenuChoice(0);
    tap(VK_RIGHT);
    vek::user::SendKey(VK_MENU, true);
    vek::user::SendKeyText('F', true, L"f");
    vek::user::SendKey('F', false);
    vek::user::SendKey(VK_MENU, false);
    Loop();
    EXPECT_EQ(popups(), (std::vector<HMENU>{file}));
    EXPECT_EQ(keyDowns, 1) << "Right reached the window";
    EXPECT_EQ(vek::ui::testing::MenusShown().size(), 2u);

    // a letter in the bar opens its item; Esc in that pop-up goes back to the
    // bar, where Alt leaves it
    inits.clear();
    tap(VK_MENU);
    vek::user::SendKeyText('S', true, L"s");
    vek::user::SendKey('S', false);
    tap(VK_ESCAPE);
    tap(VK_MENU);
    Loop();
    EXPECT_EQ(popups(), (std::vector<HMENU>{sync}));
    EXPECT_EQ(host->Count(WM_COMMAND, 0), 1u);
}

class QtMenuBar : public QtFixture {};

// The bar shows its items' texts in the menu text colour, a greyed item in the
// grey text colour, between the caption and the client area; without the menu
// that strip belongs to the client area again.
TEST_F(QtMenuBar, TheBarShowsItsItemsAboveTheClientArea) {
    Host host(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 500, 300});
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, IDM_OPEN, L"&Open");
    HMENU help = CreatePopupMenu();
    AppendMenuW(help, MF_STRING, ID_QUIT, L"About");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
    AppendMenuW(bar, MF_POPUP | MF_GRAYED, reinterpret_cast<UINT_PTR>(help), L"&Help");
    ASSERT_TRUE(SetMenu(host.hwnd, bar));
    QWidget* widget = vek::user::WidgetForWindow(host.hwnd);
    ASSERT_NE(widget, nullptr);
    PumpFor(50);
    RECT window{};
    GetWindowRect(host.hwnd, &window);
    POINT origin{0, 0};
    ClientToScreen(host.hwnd, &origin);
    const int barHeight = GetSystemMetrics(SM_CYMENU);
    const QRect strip(origin.x - window.left, origin.y - window.top - barHeight, 200, barHeight);
    auto colours = [&](const QImage& shot) {
        std::set<QRgb> seen;
        for (int y = strip.top(); y <= strip.bottom(); ++y)
            for (int x = strip.left(); x <= strip.right(); ++x)
                seen.insert(shot.pixel(x, y) & 0xFFFFFFu);
        return seen;
    };
    auto sys = [](int index) {
        COLORREF c = GetSysColor(index);
        return static_cast<QRgb>(qRgb(GetRValue(c), GetGValue(c), GetBValue(c)) & 0xFFFFFFu);
    };
    std::set<QRgb> with = colours(widget->grab().toImage());
    EXPECT_TRUE(with.count(sys(COLOR_MENUBAR))) << "the bar's background";
    EXPECT_TRUE(with.count(sys(COLOR_MENUTEXT))) << "the texts";
    EXPECT_TRUE(with.count(sys(COLOR_GRAYTEXT))) << "the greyed item";

    ASSERT_TRUE(SetMenu(host.hwnd, nullptr));
    PumpFor(50);
    std::set<QRgb> without = colours(widget->grab().toImage());
    EXPECT_FALSE(without.count(sys(COLOR_MENUTEXT)) && without.count(sys(COLOR_GRAYTEXT))) << "no texts left";
    DestroyMenu(bar);
}

// With real pop-ups: Right in the open File pop-up opens Sync's in its place,
// Esc there goes back to the bar (nothing chosen), and Esc leaves the bar.
TEST_F(QtMenuBar, RightAndEscInAnOpenPopupMoveAlongTheBar) {
    vek::ui::testing::SetScriptedOnly(false); // the pop-ups are Qt's own
    Host host(WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{100, 100, 500, 300});
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, IDM_OPEN, L"&Open");
    HMENU sync = CreatePopupMenu();
    AppendMenuW(sync, MF_STRING, ID_QUIT, L"&Forward");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(sync), L"&Sync");
    ASSERT_TRUE(SetMenu(host.hwnd, bar));
    SetForegroundWindow(host.hwnd);
    SetFocus(host.hwnd);
    // posted to the window itself: the key messages a user's keys become there
    auto key = [&host](UINT msg, UINT vk) {
        const bool up = msg == WM_KEYUP || msg == WM_SYSKEYUP;
        PostMessageW(host.hwnd, msg, vk, static_cast<LPARAM>(1u | (up ? 0xC0000000u : 0u)));
    };
    std::vector<HMENU> opened;
    host.handler = [&opened](UINT msg, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_INITMENUPOPUP) opened.push_back(reinterpret_cast<HMENU>(w));
        return std::nullopt;
    };
    int step = 0;
    QTimer driver;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* popup = QApplication::activePopupWidget();
        if (step < 3 && clock.elapsed() > 15000) {
            // the bar went wrong: let go of it so that the test can fail
            if (popup) popup->close();
            key(WM_KEYDOWN, VK_ESCAPE);
            step = 4;
        } else if (step == 0 && popup && opened.size() == 1) {
            QTest::keyClick(popup, Qt::Key_Right);
            step = 1;
        } else if (step == 1 && popup && opened.size() == 2) {
            QTest::keyClick(popup, Qt::Key_Escape);
            step = 2;
        } else if (step == 2 && !popup) {
            key(WM_KEYDOWN, VK_ESCAPE);
            key(WM_KEYUP, VK_ESCAPE);
            step = 3;
        }
    });
    driver.start(50);
    key(WM_SYSKEYDOWN, VK_MENU);
    key(WM_SYSKEYUP, VK_MENU);
    key(WM_KEYDOWN, VK_DOWN);
    key(WM_KEYUP, VK_DOWN);
    EXPECT_TRUE(PumpUntil([&] { return step >= 3; }, 20000));
    EXPECT_EQ(step, 3);
    PumpFor(100);
    driver.stop();
    EXPECT_EQ(opened, (std::vector<HMENU>{file, sync}));
    EXPECT_EQ(host.Count(WM_COMMAND, 0), 0u);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    SetMenu(host.hwnd, nullptr);
    DestroyMenu(bar);
    vek::ui::testing::SetScriptedOnly(true);
}

class Accelerators : public HeadlessFixture {
protected:
    void SetUp() override {
        HeadlessFixture::SetUp();
        host = std::make_unique<Host>();
        SetForegroundWindow(host->hwnd);
        SetFocus(host->hwnd);
        ACCEL entries[] = {
            {FVIRTKEY | FCONTROL, 'O', IDM_OPEN},
            {FVIRTKEY | FCONTROL | FSHIFT, 'O', IDM_SAVE},
            {FVIRTKEY | FALT, VK_RETURN, ID_SIZE_DOUBLE},
            {FVIRTKEY, VK_F5, ID_SIZE_NORMAL},
            {0, L'+', ID_SIZE_HALF},
        };
        table = CreateAcceleratorTableW(entries, 5);
        ASSERT_NE(table, nullptr);
    }
    void TearDown() override {
        DestroyAcceleratorTable(table);
        host.reset();
        HeadlessFixture::TearDown();
    }
    // The application's loop: accelerators first.
    void Loop() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (TranslateAcceleratorW(host->hwnd, table, &m)) continue;
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    void Press(std::initializer_list<UINT> mods, UINT vk, const wchar_t* text = nullptr) {
        for (UINT k : mods) vek::user::SendKey(k, true);
        if (text)
            vek::user::SendKeyText(vk, true, text);
        else
            vek::user::SendKey(vk, true);
        Loop();
        vek::user::SendKey(vk, false);
        for (UINT k : mods) vek::user::SendKey(k, false);
        Loop();
    }
    std::vector<int> Commands() const {
        std::vector<int> out;
        for (const Note& n : host->notes)
            if (n.msg == WM_COMMAND && n.code == 1) out.push_back(n.id);
        return out;
    }
    std::unique_ptr<Host> host;
    HACCEL table = nullptr;
};

TEST_F(Accelerators, KeysWithTheirExactModifiersBecomeCommands) {
    Press({VK_CONTROL}, 'O');
    Press({VK_CONTROL, VK_SHIFT}, 'O');
    Press({}, 'O', L"o");              // no modifier: no entry
    Press({VK_MENU}, VK_RETURN);       // a system key
    Press({}, VK_F5);
    Press({VK_SHIFT}, VK_F5);          // Shift is not in the entry
    Press({VK_SHIFT}, VK_OEM_PLUS, L"+"); // a character entry, whatever keys make it
    EXPECT_EQ(Commands(), (std::vector<int>{IDM_OPEN, IDM_SAVE, ID_SIZE_DOUBLE, ID_SIZE_NORMAL, ID_SIZE_HALF}));
}

TEST_F(Accelerators, GreyedMenuItemsAreNotCarriedOutAndTablesCopy) {
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING | MF_GRAYED, IDM_OPEN, L"Open");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"File");
    ASSERT_TRUE(SetMenu(host->hwnd, bar));
    Press({VK_CONTROL}, 'O');
    EXPECT_TRUE(Commands().empty());
    EnableMenuItem(bar, IDM_OPEN, MF_BYCOMMAND | MF_ENABLED);
    Press({VK_CONTROL}, 'O');
    EXPECT_EQ(Commands(), std::vector<int>{IDM_OPEN});
    SetMenu(host->hwnd, nullptr);
    DestroyMenu(bar);

    EXPECT_EQ(CopyAcceleratorTableW(table, nullptr, 0), 5);
    ACCEL copy[2];
    EXPECT_EQ(CopyAcceleratorTableW(table, copy, 2), 2);
    EXPECT_EQ(copy[1].cmd, IDM_SAVE);
    EXPECT_TRUE(DestroyAcceleratorTable(table));
    MSG m{host->hwnd, WM_KEYDOWN, 'O', 0, 0, {}};
    EXPECT_EQ(TranslateAcceleratorW(host->hwnd, table, &m), 0) << "a destroyed table";
    table = nullptr;
    ACCEL one{FVIRTKEY, VK_F1, 1};
    vek::ui::RegisterAcceleratorResource(MAKEINTRESOURCEW(140), {one});
    HACCEL loaded = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(140));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(CopyAcceleratorTableW(loaded, nullptr, 0), 1);
    DestroyAcceleratorTable(loaded);
    vek::ui::ClearResources();
}

} // namespace

namespace {

// Where a 200 by 300 menu opens on a 1280 by 800 screen whose task bar takes
// the bottom 40 rows.
TEST(MenuPlacement, AMenuNearAnEdgeOpensTowardsTheInside) {
    const QRect area(0, 0, 1280, 760);
    const QSize size(200, 300);
    struct Case {
        QPoint point;
        UINT flags;
        QPoint expected;
        const char* what;
    } cases[] = {
        {{500, 300}, 0, {500, 300}, "room below and right: at the pointer"},
        {{500, 600}, 0, {500, 300}, "near the bottom: upwards, its bottom at the pointer"},
        {{1200, 300}, 0, {1000, 300}, "near the right edge: to the left, its right at the pointer"},
        {{1200, 700}, 0, {1000, 400}, "in the corner: up and to the left"},
        {{500, 200}, TPM_BOTTOMALIGN, {500, 200}, "bottom-aligned: above the pointer, which leaves room"},
        {{500, 100}, TPM_BOTTOMALIGN, {500, 100}, "bottom-aligned near the top: below the pointer"},
        {{100, 300}, TPM_RIGHTALIGN, {100, 300}, "right-aligned near the left edge: to the right"},
        {{640, 500}, TPM_CENTERALIGN | TPM_VCENTERALIGN, {540, 350}, "centred where it fits"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vek::ui::detail::PlacePopupMenu(c.point, size, area, c.flags), c.expected) << c.what;
    // Taller than the room on either side of the pointer: inside the area,
    // its bottom on the area's bottom.
    EXPECT_EQ(vek::ui::detail::PlacePopupMenu({500, 300}, {200, 512}, area, 0), QPoint(500, 248));
    // Taller than the whole area: its top on screen.
    EXPECT_EQ(vek::ui::detail::PlacePopupMenu({500, 300}, {200, 900}, area, 0), QPoint(500, 0));
}

// The menu a user opens shows where it was placed: at the pointer, above it
// near the bottom of the screen, and, when it fits on neither side, as low as
// the screen lets it, over the pointer, never at the top of the screen.
TEST(MenuPlacement, TheShownMenuOpensAtThePointerOrAsNearAsTheScreenAllows) {
    EnsureApp();
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Qt));
    vek::ui::testing::SetScriptedOnly(false);
    vek::ui::testing::ClearScript();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    Host host;
    auto open = [&](HMENU menu, QPoint point) {
        QRect shown;
        std::function<void()> look = [&] {
            if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                shown = popup->geometry();
                popup->close();
            } else {
                QTimer::singleShot(10, look);
            }
        };
        QTimer::singleShot(0, look);
        EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, point.x(), point.y(), 0, host.hwnd, nullptr), 0);
        return shown;
    };
    auto makeMenu = [](UINT items) {
        HMENU menu = CreatePopupMenu();
        for (UINT id = 1; id <= items; ++id)
            AppendMenuW(menu, MF_STRING, id, (L"Item " + std::to_wstring(id)).c_str());
        return menu;
    };
    HMENU small = makeMenu(4);
    const QPoint nearTop(area.left() + 40, area.top() + 30), nearBottom(area.left() + 40, area.bottom() - 20);
    QRect shown = open(small, nearTop);
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.topLeft(), nearTop) << "below the pointer";
    shown = open(small, nearBottom);
    EXPECT_EQ(shown.left(), nearBottom.x());
    EXPECT_EQ(shown.bottom() + 1, nearBottom.y()) << "above the pointer, ending at it";
    // A menu taller than the room above and below the middle of the screen.
    UINT items = 4;
    while (items < 200) {
        QMenu probe;
        for (UINT i = 0; i < items; ++i)
            probe.addAction(QStringLiteral("Item"));
        if (probe.sizeHint().height() > area.height() * 6 / 10) break;
        ++items;
    }
    HMENU tall = makeMenu(items);
    const QPoint middle(area.left() + 40, area.center().y());
    shown = open(tall, middle);
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.left(), middle.x());
    EXPECT_EQ(shown.bottom(), area.bottom()) << "as low as the screen lets it";
    EXPECT_LT(shown.top(), middle.y()) << "over the pointer";
    DestroyMenu(small);
    DestroyMenu(tall);
    vek::ui::testing::SetScriptedOnly(true);
    vek::user::SelectBackend(vek::user::Backend::Headless);
}

} // namespace
