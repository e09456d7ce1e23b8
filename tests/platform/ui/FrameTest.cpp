// Frame windows with a toolbar, a status bar and a pane: the layout, toolbar
// clicks as commands, and the command state of menu items and buttons
// through ON_UPDATE_COMMAND_UI.

#include "tests/platform/ui/UiTestSupport.h"

#include "platform/ui/Afx.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <cstring>

using namespace uitest;

namespace {

// IDR_BROWSER names the menu, the title string and the toolbar alike, since LoadFrame and
// LoadToolBar look their resources up by it. ID_NOHANDLER stands in the menu and on the toolbar
// but not in the message map.
constexpr UINT IDR_BROWSER = 197, ID_OPEN = 1100, ID_SAVE = 1101, ID_FOLLOW = 1113, ID_NOHANDLER = 1114,
               ID_CLOSE = 1103, IDS_READY = 61000;

// Encodes one 24 x 24 cell for each button, all in the colour 40, 120, 200. ShownPixel reads that
// as 0xFF2878C8, which tells this picture from those of the image lists.
std::vector<uint8_t> StripPng(int buttons) {
    QImage img(24 * buttons, 24, QImage::Format_ARGB32);
    img.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Made with new and never deleted by the tests: the object deletes itself when its window is
// destroyed. The bars and the list are members, so they last as long as the frame.
class BrowserFrame : public CFrameWnd {
public:
    CToolBar toolBar;
    CStatusBar statusBar;
    CListCtrl list;
    // The commands in the order they ran; tests compare the whole list to show that nothing else
    // ran.
    std::vector<UINT> commands;
    // Read by OnUpdateSave, so a change shows on the button or menu item at the next update and
    // not before.
    bool canSave = false;
    bool following = false;
    // Points to a flag of the test, because the frame cannot be asked once it is gone; null when
    // the test does not care.
    bool* deleted = nullptr;
    ~BrowserFrame() override {
        if (deleted) *deleted = true;
    }

protected:
    afx_msg int OnCreate(LPCREATESTRUCT cs) {
        // The base class goes first. A -1 from here makes the creation of the window fail, and
        // with it LoadFrame.
        if (CFrameWnd::OnCreate(cs) == -1) return -1;
        // The toolbar's window has to exist before the resource can fill it with buttons.
        if (!toolBar.CreateEx(this) || !toolBar.LoadToolBar(IDR_BROWSER)) return -1;
        if (!statusBar.Create(this)) return -1;
        static const UINT indicators[] = {ID_SEPARATOR};
        statusBar.SetIndicators(indicators, 1);
        statusBar.SetPaneInfo(0, ID_SEPARATOR, SBPS_STRETCH | SBPS_NOBORDERS, 0);
        // Created empty, since the frame's layout gives it its size; the id AFX_IDW_PANE_FIRST is
        // what marks it as the pane between the bars.
        if (!list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 0, 0), this, AFX_IDW_PANE_FIRST)) return -1;
        return 0;
    }
    afx_msg void OnOpen() { commands.push_back(ID_OPEN); }
    afx_msg void OnSave() { commands.push_back(ID_SAVE); }
    afx_msg void OnFollow() {
        commands.push_back(ID_FOLLOW);
        // Flips the state alone; the check mark follows when OnUpdateFollow next runs.
        following = !following;
    }
    afx_msg void OnClose_() { commands.push_back(ID_CLOSE); }
    // The same handler serves the menu item and the toolbar button, as CCmdUI stands for whichever
    // is being updated.
    afx_msg void OnUpdateSave(CCmdUI* ui) { ui->Enable(canSave); }
    afx_msg void OnUpdateFollow(CCmdUI* ui) { ui->SetCheck(following ? 1 : 0); }
    DECLARE_MESSAGE_MAP()
};

// Open and Close have a command handler but no update handler, so they stay enabled. ID_NOHANDLER
// has neither and is disabled.
BEGIN_MESSAGE_MAP(BrowserFrame, CFrameWnd)
    ON_WM_CREATE()
    ON_COMMAND(ID_OPEN, OnOpen)
    ON_COMMAND(ID_SAVE, OnSave)
    ON_COMMAND(ID_FOLLOW, OnFollow)
    ON_COMMAND(ID_CLOSE, OnClose_)
    ON_UPDATE_COMMAND_UI(ID_SAVE, OnUpdateSave)
    ON_UPDATE_COMMAND_UI(ID_FOLLOW, OnUpdateFollow)
END_MESSAGE_MAP()

class Frames : public HeadlessFixture {
protected:
    void SetUp() override {
        HeadlessFixture::SetUp();
        MenuTemplate t;
        // The popups are found by position later: File at 0, Sync at 1. Popups and the separator
        // carry the id 0, as they send no command.
        t.items = {{L"File", 0, 0,
                    {{L"Open", ID_OPEN, 0, {}, false},
                     {L"Save", ID_SAVE, 0, {}, false},
                     {L"", 0, MF_SEPARATOR, {}, false},
                     {L"Close", ID_CLOSE, 0, {}, false},
                     {L"Search", ID_NOHANDLER, 0, {}, false}},
                    false},
                   {L"Sync", 0, 0, {{L"Follow", ID_FOLLOW, 0, {}, false}}, false}};
        vek::ui::RegisterMenuResource(MAKEINTRESOURCEW(IDR_BROWSER), t);
        vek::ui::RegisterStringResource(IDR_BROWSER, L"Subtitle browser\nBrowser");
        // Six entries need just four pictures, because separators use none: ID_FOLLOW at index 3
        // takes cell 2 and ID_NOHANDLER at index 5 takes cell 3.
        vek::ui::RegisterToolBarResource(MAKEINTRESOURCEW(IDR_BROWSER), 24, 24,
                                         {ID_OPEN, ID_SAVE, ID_SEPARATOR, ID_FOLLOW, ID_SEPARATOR, ID_NOHANDLER},
                                         StripPng(4));
    }
};

TEST_F(Frames, BarsAndPaneShareTheClientArea) {
    bool deleted = false;
    auto* f = new BrowserFrame;
    f->deleted = &deleted;
    ASSERT_TRUE(f->LoadFrame(IDR_BROWSER, WS_OVERLAPPEDWINDOW));
    EXPECT_EQ(f->GetWindowText(), L"Subtitle browser") << "the title is the string up to its line break";
    ASSERT_NE(::GetMenu(f->m_hWnd), nullptr);
    // A new size makes the frame lay out its children again; the checks below measure that result
    // in screen coordinates.
    f->MoveWindow(50, 50, 400, 300);
    RECT client, tb, sb, pane;
    f->GetClientRect(&client);
    ::GetWindowRect(f->toolBar.m_hWnd, &tb);
    ::GetWindowRect(f->statusBar.m_hWnd, &sb);
    ::GetWindowRect(f->list.m_hWnd, &pane);
    EXPECT_EQ(tb.bottom - tb.top, f->toolBar.BarHeight());
    // A client rectangle starts at 0, so its right side is its width.
    EXPECT_EQ(tb.right - tb.left, client.right);
    EXPECT_EQ(pane.top, tb.bottom) << "the pane starts under the toolbar";
    EXPECT_EQ(pane.bottom, sb.top) << "and ends over the status bar";
    EXPECT_EQ(sb.bottom - sb.top, f->statusBar.BarHeight());
    RECT paneRect;
    f->statusBar.GetItemRect(0, &paneRect);
    // The window is 400 wide, so 300 leaves 100 for its borders and whatever else stands in the
    // bar.
    EXPECT_GT(paneRect.right - paneRect.left, 300) << "a stretching pane takes the width";
    f->SetMessageText(L"3 lines");
    EXPECT_EQ(f->statusBar.GetPaneText(0), L"3 lines");

    EXPECT_EQ(f->toolBar.GetCount(), 6);
    // Indexes count separators: Open 0, Save 1, separator 2, Follow 3.
    EXPECT_EQ(f->toolBar.CommandToIndex(ID_FOLLOW), 3);
    EXPECT_EQ(f->toolBar.GetButtonWindow(2), nullptr) << "a separator has no button";
    RECT b0, b1;
    f->toolBar.GetItemRect(0, &b0);
    f->toolBar.GetItemRect(1, &b1);
    EXPECT_EQ(b1.left, b0.right);
    ::DestroyWindow(f->m_hWnd);
    EXPECT_TRUE(deleted) << "a frame ends with its window";
}

TEST_F(Frames, ButtonsAndMenusFollowTheirCommands) {
    auto* f = new BrowserFrame;
    ASSERT_TRUE(f->LoadFrame(IDR_BROWSER, WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    // Separators hold the places 2 and 4, so the four buttons are at 0, 1, 3 and 5.
    HWND open = f->toolBar.GetButtonWindow(0), save = f->toolBar.GetButtonWindow(1),
         follow = f->toolBar.GetButtonWindow(3), orphan = f->toolBar.GetButtonWindow(5);
    ASSERT_TRUE(open && save && follow && orphan);
    ::SendMessageW(open, BM_CLICK, 0, 0);
    EXPECT_EQ(f->commands, std::vector<UINT>{ID_OPEN}) << "a button's click is the frame's command";

    // idle time brings the buttons up to date
    CWinThread idle;
    // Called by hand, because no message loop runs here to become idle; the count 0 is that of the
    // first idle call, which updates the command state.
    idle.OnIdle(0);
    EXPECT_FALSE(::IsWindowEnabled(save)) << "its update handler disables it";
    EXPECT_FALSE(::IsWindowEnabled(orphan)) << "no handler at all: disabled";
    EXPECT_TRUE(::IsWindowEnabled(open));
    EXPECT_EQ(::SendMessageW(follow, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    ::SendMessageW(save, BM_CLICK, 0, 0);
    // Still the one entry from Open, so the click on the disabled button ran nothing.
    EXPECT_EQ(f->commands.size(), 1u) << "a disabled button does nothing";
    ::SendMessageW(follow, BM_CLICK, 0, 0);
    // Changed after the click on Follow, so the next idle call has to carry both new states to the
    // buttons.
    f->canSave = true;
    idle.OnIdle(0);
    // One click made following true, and OnUpdateFollow turned that into the check.
    EXPECT_EQ(::SendMessageW(follow, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_TRUE(::IsWindowEnabled(save));

    // a menu is brought up to date when it opens
    f->canSave = false;
    HMENU file = ::GetSubMenu(::GetMenu(f->m_hWnd), 0), sync = ::GetSubMenu(::GetMenu(f->m_hWnd), 1);
    // Stands in for the user opening the menu. A message covers one popup, so File and Sync get
    // one each, with their position as the last argument.
    f->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file), 0);
    f->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sync), 1);
    // Gray here although the toolbar's Save button was last updated while canSave was true: the
    // menu asks the handler afresh.
    EXPECT_TRUE(::GetMenuState(file, ID_SAVE, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_FALSE(::GetMenuState(file, ID_OPEN, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_FALSE(::GetMenuState(file, ID_CLOSE, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(::GetMenuState(file, ID_NOHANDLER, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(::GetMenuState(sync, ID_FOLLOW, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ(f->commands, (std::vector<UINT>{ID_OPEN, ID_FOLLOW})) << "updates never run the commands";
    ::DestroyWindow(f->m_hWnd);
}

// A strip of 24 x 24 cells, each filled with its colour inside a magenta
// (transparent) border of 4 pixels.
HBITMAP MaskedStrip(const std::vector<QColor>& cells) {
    QImage img(24 * static_cast<int>(cells.size()), 24, QImage::Format_RGB32);
    // This has to be the very colour ImageList_AddMasked is given in MaskedList, or the border
    // would be drawn.
    img.fill(QColor(255, 0, 255));
    QPainter p(&img);
    for (size_t i = 0; i < cells.size(); ++i)
        p.fillRect(24 * static_cast<int>(i) + 4, 4, 16, 16, cells[i]);
    // The painter has to let go of the image before it is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    // Every strip gets an id of its own, counting up from 30400, so a later one does not replace
    // an earlier one.
    static int next = 30400;
    const int id = next++;
    vek::ui::RegisterBitmapResource(MAKEINTRESOURCEW(id), std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // The bitmap passes to the caller, who has to delete it.
    return static_cast<HBITMAP>(::LoadImageW(nullptr, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
}

// The list starts empty and grows as the strip is cut into 24-pixel cells: four colours give a
// 96-pixel strip and four pictures. The caller destroys the list.
HIMAGELIST MaskedList(const std::vector<QColor>& cells) {
    HIMAGELIST list = ImageList_Create(24, 24, ILC_COLOR24 | ILC_MASK, 0, 2);
    HBITMAP strip = MaskedStrip(cells);
    // The list copies the pictures, so the strip can be deleted straight afterwards.
    ImageList_AddMasked(list, strip, RGB(255, 0, 255));
    ::DeleteObject(strip);
    return list;
}

// The pixel (as 0xAARRGGBB) at x, y of the picture a button shows.
uint32_t ShownPixel(HWND button, int x, int y) {
    // The bitmap remains the button's and is not deleted here.
    auto picture = reinterpret_cast<HBITMAP>(::SendMessageW(button, BM_GETIMAGE, IMAGE_BITMAP, 0));
    DIBSECTION ds{};
    // GetObject fills a whole DIBSECTION just for a bitmap with reachable bits. Otherwise the
    // answer is a value that equals none of the expected colours and whose alpha is not 0 either.
    if (!picture || ::GetObjectW(picture, sizeof ds, &ds) != sizeof ds || !ds.dsBm.bmBits) return 0xDEADBEEF;
    // Expects four bytes a pixel with the top row first; x and y have to lie inside the picture,
    // as nothing checks them.
    const auto* row =
        static_cast<const uint8_t*>(ds.dsBm.bmBits) + static_cast<size_t>(y) * ds.dsBm.bmWidthBytes;
    uint32_t px = 0;
    std::memcpy(&px, row + static_cast<size_t>(x) * 4, 4);
    return px;
}

TEST_F(Frames, ToolbarButtonsShowTheirImageListsPictures) {
    auto* f = new BrowserFrame;
    ASSERT_TRUE(f->LoadFrame(IDR_BROWSER, WS_OVERLAPPEDWINDOW | WS_VISIBLE));
    const QColor n0(200, 0, 0), n1(0, 200, 0), n2(0, 0, 200), n3(200, 200, 0);
    // Each list has four cells, one for each button. The cells the checks look at differ between
    // the lists, so a pixel tells which list it came from.
    HIMAGELIST normal = MaskedList({n0, n1, n2, n3}),
               hot = MaskedList({Qt::white, Qt::white, Qt::white, QColor(10, 20, 30)}),
               disabled = MaskedList({Qt::gray, QColor(90, 90, 90), Qt::gray, Qt::gray});
    const HWND open = f->toolBar.GetButtonWindow(0), save = f->toolBar.GetButtonWindow(1),
               search = f->toolBar.GetButtonWindow(5);
    ASSERT_TRUE(open && save && search);
    EXPECT_EQ(ShownPixel(open, 12, 12), 0xFF2878C8u) << "before any list: the toolbar resource's picture";

    // The answer 0 means there was no list before.
    EXPECT_EQ(f->toolBar.SendMessage(TB_SETHOTIMAGELIST, 0, reinterpret_cast<LPARAM>(hot)), 0);
    EXPECT_EQ(f->toolBar.SendMessage(TB_SETDISABLEDIMAGELIST, 0, reinterpret_cast<LPARAM>(disabled)), 0);
    EXPECT_EQ(f->toolBar.SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(normal)), 0);
    EXPECT_EQ(f->toolBar.SendMessage(TB_GETIMAGELIST, 0, 0), reinterpret_cast<LRESULT>(normal));
    EXPECT_EQ(f->toolBar.SendMessage(TB_GETHOTIMAGELIST, 0, 0), reinterpret_cast<LRESULT>(hot));
    EXPECT_EQ(f->toolBar.SendMessage(TB_GETDISABLEDIMAGELIST, 0, 0), reinterpret_cast<LRESULT>(disabled));
    // 200 is 0xC8, so n0 reads as 0xFFC80000.
    EXPECT_EQ(ShownPixel(open, 12, 12), 0xFFC80000u)
        << "the first button shows the normal list's first picture";
    // The point 1, 1 is inside the 4-pixel border; the shift leaves the alpha byte alone.
    EXPECT_EQ(ShownPixel(open, 1, 1) >> 24, 0u) << "the magenta border is transparent";
    EXPECT_EQ(ShownPixel(search, 12, 12), 0xFFC8C800u)
        << "the fourth button (after two separators) shows the fourth";

    // Save is index 1 and also picture 1, as no separator stands before it; its disabled cell of
    // 90, 90, 90 reads as 0xFF5A5A5A.
    f->toolBar.SetButtonStyle(1, TBBS_DISABLED);
    EXPECT_EQ(ShownPixel(save, 12, 12), 0xFF5A5A5Au) << "a disabled button shows its disabled picture";
    f->toolBar.SetButtonStyle(1, TBBS_BUTTON);
    EXPECT_EQ(ShownPixel(save, 12, 12), 0xFF00C800u) << "and its normal one again when enabled";

    // the pointer coming onto a button and leaving it
    ::SendMessageW(search, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(ShownPixel(search, 12, 12), 0xFF0A141Eu)
        << "the button under the pointer shows its hot picture";
    EXPECT_EQ(ShownPixel(open, 12, 12), 0xFFC80000u);
    ::SendMessageW(open, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    // No leave message was sent to the search button: the move onto the other one is enough to end
    // its hot state.
    EXPECT_EQ(ShownPixel(search, 12, 12), 0xFFC8C800u) << "one hot button at a time";
    EXPECT_EQ(ShownPixel(open, 12, 12), 0xFFFFFFFFu);
    ::SendMessageW(open, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(ShownPixel(open, 12, 12), 0xFFC80000u) << "leaving it brings the normal picture back";

    // The hot and disabled lists stay set, yet the button falls back to the resource's picture, so
    // the normal list alone decides this.
    EXPECT_EQ(f->toolBar.SendMessage(TB_SETIMAGELIST, 0, 0), reinterpret_cast<LRESULT>(normal))
        << "setting a list answers the one it replaces";
    EXPECT_EQ(ShownPixel(open, 12, 12), 0xFF2878C8u)
        << "without a normal list the resource's picture is back";
    ::DestroyWindow(f->m_hWnd);
    // Destroyed after the window, because the toolbar still refers to two of them until then.
    for (HIMAGELIST list : {normal, hot, disabled})
        ImageList_Destroy(list);
}

TEST_F(Frames, AToolbarNeedsItsResource) {
    auto* f = new CFrameWnd;
    ASSERT_TRUE(f->Create(nullptr, L"plain"));
    // A local, so the window it belongs to is destroyed before the test ends.
    CToolBar bar;
    ASSERT_TRUE(bar.CreateEx(f));
    EXPECT_FALSE(bar.LoadToolBar(4242));
    // Three bytes cannot even hold the header of a toolbar resource, which is four 16-bit values.
    vek::ui::RegisterDataResource(RT_TOOLBAR, MAKEINTRESOURCEW(4243), {1, 2, 3});
    EXPECT_FALSE(bar.LoadToolBar(4243)) << "malformed data is refused";
    ::DestroyWindow(f->m_hWnd);
}

} // namespace
