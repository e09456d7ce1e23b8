// Controls under the Qt back end: what the widgets show follows the window
// messages (parent colours, check list boxes, date pickers).

#include "tests/platform/ui/UiTestSupport.h"

#include "platform/gdi/WinGdi.h"
#include "platform/ui/Afx.h"
#include "platform/ui/WinDialogs.h"
#include "platform/user/QtBackend.h"

#include <cstdlib>
#include <set>

#include <QDateTimeEdit>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTreeWidget>

using namespace uitest;

namespace {

// The fixture adds nothing to QtFixture; it gives these tests their group name. They share a
// pattern: a Host parent whose handler answers messages, a control made as its child, and a look
// at the Qt widget behind the control's handle.
class QtControls : public QtFixture {};

TEST_F(QtControls, EditsTakeTheirParentsColours) {
    Host host;
    HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
    std::vector<UINT> asked;
    // An empty optional means that the handler has no answer for the message; a value is the
    // message's result. For a colour message that result is the brush, while the text colour is
    // set on the device context in wParam.
    host.handler = [&](UINT msg, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        if (msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORSTATIC) {
            asked.push_back(msg);
            SetTextColor(reinterpret_cast<HDC>(w), RGB(200, 0, 0));
            return reinterpret_cast<LRESULT>(yellow);
        }
        return std::nullopt;
    };
    HWND single = host.Child(WC_EDIT, WS_BORDER, {10, 10, 200, 32}, 570, L"abc");
    HWND multi = host.Child(WC_EDIT, ES_MULTILINE | ES_READONLY, {10, 40, 200, 120}, 591, L"line");
    // The widget found for the handle is the window's own; the Qt control that draws the text is a
    // child of it, hence the findChild.
    auto* le = vek::user::WidgetForWindow(single)->findChild<QLineEdit*>();
    auto* pe = vek::user::WidgetForWindow(multi)->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(le && pe);
    // Grabbing makes the widget paint, and painting is when the parent is asked for colours.
    // Without it the palettes below would not yet hold the parent's answer.
    le->grab();
    pe->grab();
    EXPECT_EQ(le->palette().color(QPalette::Base), QColor(255, 255, 0));
    EXPECT_EQ(le->palette().color(QPalette::Text), QColor(200, 0, 0));
    EXPECT_EQ(pe->palette().color(QPalette::Base), QColor(255, 255, 0));
    EXPECT_NE(std::find(asked.begin(), asked.end(), static_cast<UINT>(WM_CTLCOLOREDIT)), asked.end());
    EXPECT_NE(std::find(asked.begin(), asked.end(), static_cast<UINT>(WM_CTLCOLORSTATIC)), asked.end())
        << "a read-only edit asks as a static";
    // a parent that stops answering gives the edit its own colours back
    host.handler = nullptr;
    // The palette is only refreshed by another paint, so the edit is grabbed again after the
    // handler is gone.
    le->grab();
    EXPECT_NE(le->palette().color(QPalette::Base), QColor(255, 255, 0));
    DestroyWindow(single);
    DestroyWindow(multi);
    // The brush was handed to the edits as their background, so it is deleted after they are
    // destroyed.
    DeleteObject(yellow);
}

TEST_F(QtControls, CheckListBoxShowsAndTakesChecks) {
    Host host;
    HWND lb = host.Child(WC_LISTBOX, LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, {10, 10, 200, 120}, 652);
    CCheckListBox list;
    // CCheckListBox keeps the check marks on top of a plain list box, so it must be attached
    // before strings are added and checks are set.
    ASSERT_TRUE(list.SubclassWindow(lb));
    list.AddString(L"first");
    list.AddString(L"second");
    list.SetCheck(1, 1);
    auto* view = vek::user::WidgetForWindow(lb)->findChild<QListWidget*>();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->count(), 2);
    EXPECT_EQ(view->item(0)->text(), QString("first")) << "the texts show though the box is owner-drawn";
    EXPECT_EQ(view->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(view->item(0)->checkState(), Qt::Unchecked);
    // the user ticks the first row in the view
    view->item(0)->setCheckState(Qt::Checked);
    // The tick was made in the Qt item, yet the class library's object must report it. The single
    // CLBN_CHKCHANGE below also shows that the earlier SetCheck call from code sent no
    // notification.
    EXPECT_EQ(list.GetCheck(0), 1);
    EXPECT_EQ(host.Count(WM_COMMAND, CLBN_CHKCHANGE), 1u);
    list.UnsubclassWindow();
}

TEST_F(QtControls, DatePickerViewFollowsTheTimeAndReportsTheUsersChoice) {
    Host host;
    HWND dp = host.Child(DATETIMEPICK_CLASS, DTS_SHORTDATECENTURYFORMAT, {10, 10, 160, 32}, 848);
    // Fields that aren't set stay zero, so the time of day is midnight.
    SYSTEMTIME t{};
    t.wYear = 2025;
    t.wMonth = 3;
    t.wDay = 9;
    ASSERT_TRUE(SendMessageW(dp, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&t)));
    auto* view = vek::user::WidgetForWindow(dp)->findChild<QDateTimeEdit*>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->date(), QDate(2025, 3, 9));
    // The quotes are part of the Qt format string and mark the dashes as literal text; the picker
    // shows 2025-03-09.
    EXPECT_EQ(view->displayFormat(), QString("yyyy'-'MM'-'dd"));
    // Setting the time by message must stay silent. Only the change made in the view below,
    // standing for the user's, is reported, which brings the count to 1.
    EXPECT_EQ(host.Count(WM_NOTIFY, DTN_DATETIMECHANGE), 0u);
    view->setDate(QDate(2025, 4, 1)); // as the calendar pop-up does
    SYSTEMTIME got{};
    // The message returns GDT_VALID when the picker holds a date, so this checks the state before
    // the fields are read.
    ASSERT_EQ(SendMessageW(dp, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&got)), GDT_VALID);
    EXPECT_EQ(got.wMonth, 4);
    EXPECT_EQ(got.wDay, 1);
    EXPECT_EQ(host.Count(WM_NOTIFY, DTN_DATETIMECHANGE), 1u);
    DestroyWindow(dp);
}

// A list whose parent paints one column itself (the subtitle list's cell painter).
TEST_F(QtControls, ListViewCellsArePaintedThroughCustomDraw) {
    Host host;
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    std::vector<DWORD> stages;
    RECT painted{};
    bool rectMatches = false;
    // Declared ahead of the handler, which captures it by reference and sends a message to it
    // while painting. It is null until Child has returned.
    HWND lv = nullptr;
    host.handler = [&](UINT msg, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        if (msg != WM_NOTIFY || reinterpret_cast<NMHDR*>(l)->code != static_cast<UINT>(NM_CUSTOMDRAW)) return std::nullopt;
        auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(l);
        stages.push_back(cd->nmcd.dwDrawStage);
        switch (cd->nmcd.dwDrawStage) {
        // Custom draw goes down one level at a time and only on request: this answer asks for a
        // call per item, the next one for a call per cell. If either returned CDRF_DODEFAULT, the
        // cell stage would not be reached.
        case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT: return CDRF_NOTIFYSUBITEMDRAW;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
            // Only column 1 is painted here; column 0 is left to the list, which the last pixel
            // check relies on.
            if (cd->iSubItem != 1) return CDRF_DODEFAULT;
            {
                RECT r{};
                // LVM_GETSUBITEMRECT takes its input in the rectangle it fills: the column index
                // goes in top and the kind of rectangle in left. Both are overwritten by the
                // result.
                r.top = 1;
                r.left = LVIR_BOUNDS;
                SendMessageW(lv, LVM_GETSUBITEMRECT, cd->nmcd.dwItemSpec, reinterpret_cast<LPARAM>(&r));
                rectMatches = EqualRect(&r, &cd->nmcd.rc) != FALSE;
            }
            painted = cd->nmcd.rc;
            FillRect(cd->nmcd.hdc, &cd->nmcd.rc, red);
            // This tells the list to leave the cell alone; with the default answer its own text
            // and background would be drawn over the red.
            return CDRF_SKIPDEFAULT;
        default: return CDRF_DODEFAULT;
        }
    };
    lv = host.Child(WC_LISTVIEW, LVS_REPORT, {10, 10, 310, 150}, 654);
    CListCtrl list;
    list.Attach(lv);
    list.InsertColumn(0, L"Time", LVCFMT_LEFT, 80);
    list.InsertColumn(1, L"Content", LVCFMT_LEFT, 150);
    list.InsertItem(0, L"00:00:01");
    list.SetItemText(0, 1, L"Hello");
    auto* view = vek::user::WidgetForWindow(lv)->findChild<QTreeWidget*>();
    ASSERT_NE(view, nullptr);
    // The grab drives the whole custom-draw exchange, so stages, painted and rectMatches are only
    // meaningful after this line.
    QImage shot = view->grab().toImage();
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.front(), static_cast<DWORD>(CDDS_PREPAINT));
    // The stages are searched instead of compared as a list, since the number of paints isn't
    // fixed.
    EXPECT_NE(std::find(stages.begin(), stages.end(), static_cast<DWORD>(CDDS_ITEMPREPAINT | CDDS_SUBITEM)), stages.end());
    EXPECT_TRUE(rectMatches) << "the cell rectangle is the one LVM_GETSUBITEMRECT gives";
    QPoint inCell((painted.left + painted.right) / 2, (painted.top + painted.bottom) / 2);
    EXPECT_EQ(shot.pixelColor(inCell), QColor(255, 0, 0)) << "the parent's painting shows";
    QRect first = view->visualItemRect(view->topLevelItem(0));
    // The item's rectangle is relative to the viewport, which starts below the header, so the
    // point is mapped to the view that was grabbed. 70 pixels in is still inside column 0, which
    // is 80 wide.
    QPoint inFirst = view->viewport()->mapTo(view, QPoint(first.left() + 70, first.center().y()));
    EXPECT_NE(shot.pixelColor(inFirst), QColor(255, 0, 0)) << "the other column is drawn by the list";
    // The wrapper gives up the handle before the window is destroyed, so it doesn't go out of
    // scope still holding it.
    list.Detach();
    DestroyWindow(lv);
    DeleteObject(red);
}

// A sample dialog with every control kind, saved as a picture for inspection
// ($VEK_SCREENSHOT_DIR, else the test's home folder).
TEST_F(QtControls, SampleDialogWithEveryControlKindMakesAScreenshot) {
    const DWORD child = WS_CHILD | WS_VISIBLE;
    DialogTemplate t;
    t.cx = 330;
    t.cy = 250;
    t.caption = L"Every control";
    // The order of the entries matters. The up-down 103 takes the control before it as its buddy,
    // so edit 102 must stay directly ahead of it. WS_GROUP on 108 starts the radio group and the
    // one on 110 ends it, which keeps 108 and 109 together.
    t.items = {
        {WC_STATIC, L"&Name:", 100, child, 0, 5, 7, 30, 8},
        {WC_EDIT, L"Alice", 101, child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 40, 5, 80, 14},
        {WC_EDIT, L"7", 102, child | WS_TABSTOP | WS_BORDER | ES_NUMBER, 0, 40, 22, 40, 14},
        {UPDOWN_CLASS, L"", 103, child | UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_ALIGNRIGHT, 0, 0, 0, 10, 14},
        {WC_EDIT, L"one\r\ntwo", 104, child | WS_TABSTOP | WS_BORDER | ES_MULTILINE | ES_READONLY, 0, 5, 40, 115, 26},
        {WC_BUTTON, L"Options", 105, child | BS_GROUPBOX, 0, 5, 70, 115, 60},
        {WC_BUTTON, L"&Loud", 106, child | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 10, 80, 50, 10},
        {WC_BUTTON, L"Maybe", 107, child | WS_TABSTOP | BS_AUTO3STATE, 0, 60, 80, 50, 10},
        {WC_BUTTON, L"One", 108, child | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 0, 10, 95, 40, 10},
        {WC_BUTTON, L"Two", 109, child | BS_AUTORADIOBUTTON, 0, 60, 95, 40, 10},
        {WC_COMBOBOX, L"", 110, child | WS_TABSTOP | WS_GROUP | CBS_DROPDOWNLIST | WS_VSCROLL, 0, 130, 5, 80, 80},
        {WC_LISTBOX, L"", 111, child | WS_TABSTOP | WS_BORDER | LBS_NOTIFY, 0, 130, 22, 80, 40},
        {WC_LISTBOX, L"", 112, child | WS_TABSTOP | WS_BORDER | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 0, 220, 22, 100, 40},
        {TRACKBAR_CLASS, L"", 113, child | WS_TABSTOP | TBS_HORZ, 0, 5, 135, 115, 15},
        {TRACKBAR_CLASS, L"", 114, child | WS_TABSTOP | TBS_VERT, 0, 305, 65, 15, 60},
        {PROGRESS_CLASS, L"", 115, child, 0, 5, 155, 115, 10},
        {WC_LISTVIEW, L"", 116, child | WS_TABSTOP | WS_BORDER | LVS_REPORT, 0, 130, 65, 170, 50},
        {WC_TREEVIEW, L"", 117, child | WS_TABSTOP | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES, 0, 130, 120, 90, 50},
        {WC_TABCONTROL, L"", 118, child | WS_TABSTOP, 0, 5, 170, 115, 30},
        {HOTKEY_CLASS, L"", 119, child | WS_TABSTOP | WS_BORDER, 0, 5, 205, 80, 14},
        {WC_EDIT, L"secret", 122, child | WS_TABSTOP | WS_BORDER | ES_PASSWORD, 0, 90, 205, 40, 14},
        {DATETIMEPICK_CLASS, L"", 120, child | WS_TABSTOP | DTS_SHORTDATECENTURYFORMAT, 0, 225, 120, 90, 14},
        {WC_STATIC, L"", 121, child | SS_ICON, 0, 225, 140, 20, 20},
        {WC_BUTTON, L"OK", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 220, 230, 50, 14},
        {WC_BUTTON, L"Cancel", IDCANCEL, child | WS_TABSTOP, 0, 275, 230, 50, 14},
    };
    // A modeless dialog without owner or dialog procedure is enough here: nothing answers its
    // controls, and the test drives them with messages.
    HWND dlg = CreateDialogIndirectParamW(nullptr, &t, nullptr, nullptr, 0);
    ASSERT_NE(dlg, nullptr);
    auto item = [&](int id) { return GetDlgItem(dlg, id); };
    for (const wchar_t* s : {L"red", L"green"}) SendMessageW(item(110), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendMessageW(item(110), CB_SETCURSEL, 1, 0);
    for (const wchar_t* s : {L"first", L"second"}) SendMessageW(item(111), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    CCheckListBox checks;
    // The check list box keeps its subclass until after the screenshot, because the check marks
    // come from the wrapper. The list, tree and tab wrappers are only used to fill their controls
    // and are detached at once.
    ASSERT_TRUE(checks.SubclassWindow(item(112)));
    checks.AddString(L"Source A");
    checks.AddString(L"Source B");
    checks.SetCheck(0, 1);
    // For the trackbar, wParam asks for a redraw and lParam is the position. The progress bar
    // below takes its position in wParam instead.
    SendMessageW(item(113), TBM_SETPOS, TRUE, 40);
    SendMessageW(item(115), PBM_SETPOS, 60, 0);
    CListCtrl list;
    list.Attach(item(116));
    // The check box style is set before the row is inserted, so the row appears with its box.
    list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    list.InsertColumn(0, L"Time", LVCFMT_LEFT, 80);
    list.InsertColumn(1, L"Text", LVCFMT_LEFT, 150);
    list.InsertItem(0, L"00:00:01");
    list.SetItemText(0, 1, L"Hello");
    list.Detach();
    CTreeCtrl tree;
    tree.Attach(item(117));
    HTREEITEM root = tree.InsertItem(L"root");
    tree.InsertItem(L"leaf", root);
    tree.Expand(root, TVE_EXPAND);
    tree.Detach();
    CTabCtrl tabs;
    tabs.Attach(item(118));
    tabs.InsertItem(0, L"General");
    tabs.InsertItem(1, L"Audio");
    tabs.Detach();
    // The low byte is the key and the high byte the modifiers: 'K' is 0x4B and HOTKEYF_CONTROL is
    // 2, so the message carries 0x024B for Ctrl+K.
    SendMessageW(item(119), HKM_SETHOTKEY, MAKEWORD('K', HOTKEYF_CONTROL), 0);
    SendMessageW(item(121), STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_INFORMATION)), 0);
    ShowWindow(dlg, SW_SHOW);

    const char* dir = std::getenv("VEK_SCREENSHOT_DIR");
    // One of the two variables must be set, or the test stops at the assertion below. The picture
    // is written into the folder as it stands; the folder isn't created here.
    if (!dir) dir = std::getenv("HOME");
    ASSERT_NE(dir, nullptr);
    std::string path = std::string(dir) + "/sample-dialog.png";
    ASSERT_TRUE(SaveScreenshot(dlg, path));
    // The picture is read back from disk, so the checks cover the written file and not just an
    // image in memory.
    QImage shot(QString::fromStdString(path));
    ASSERT_FALSE(shot.isNull());
    RECT r;
    GetWindowRect(dlg, &r);
    // The saved width must match the window's outer rectangle, pixel for pixel.
    EXPECT_EQ(shot.width(), r.right - r.left);
    std::set<QRgb> colours;
    // Every third pixel in both directions is sampled, a ninth of the picture, which is plenty for
    // counting colours. A bare dialog face would give only a few; more than 20 are required.
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3) colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 20u) << "the controls are drawn, not an empty face";
    checks.UnsubclassWindow();
    DestroyWindow(dlg);
}

} // namespace

// A picture static shows its bitmap, and an owner-drawn static shows what its
// parent draws, in the widget the screen takes.
TEST_F(QtControls, PictureAndOwnerDrawnStaticsShowTheirPixels) {
    Host host;
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    host.handler = [&](UINT msg, WPARAM, LPARAM l) -> std::optional<LRESULT> {
        // The owner-drawn static asks its parent to draw through WM_DRAWITEM; TRUE tells it that
        // the message was handled.
        if (msg != WM_DRAWITEM) return std::nullopt;
        auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(l);
        FillRect(di->hDC, &di->rcItem, blue);
        return TRUE;
    };
    HDC screen = GetDC(nullptr);
    // The bitmap is made from the screen's device context. A fresh memory context holds a one-bit
    // bitmap, and one compatible with that would be monochrome and lose the red.
    HBITMAP bmp = CreateCompatibleBitmap(screen, 40, 30);
    ReleaseDC(nullptr, screen);
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, bmp);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT all{0, 0, 40, 30};
    FillRect(mem, &all, red);
    // The bitmap is selected out again before the context is deleted, which leaves it free for the
    // static to draw from.
    SelectObject(mem, old);
    DeleteDC(mem);

    HWND pic = host.Child(WC_STATIC, SS_BITMAP, {10, 10, 60, 50}, 700);
    // The static is given the handle, and the test still deletes the bitmap itself at the end,
    // after the window is gone.
    SendMessageW(pic, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp));
    HWND owner = host.Child(WC_STATIC, SS_OWNERDRAW, {100, 10, 150, 50}, 701);
    UpdateWindow(pic);
    UpdateWindow(owner);
    QImage picShot = vek::user::WidgetForWindow(pic)->grab().toImage();
    QImage ownerShot = vek::user::WidgetForWindow(owner)->grab().toImage();
    ASSERT_FALSE(picShot.isNull());
    // The bitmap is 40 by 30, so the point (5, 5) lies within it, though the static is larger.
    EXPECT_EQ(picShot.pixelColor(5, 5), QColor(255, 0, 0)) << "the bitmap shows";
    EXPECT_EQ(ownerShot.pixelColor(5, 5), QColor(0, 0, 255)) << "the parent's drawing shows";
    DestroyWindow(pic);
    DestroyWindow(owner);
    DeleteObject(bmp);
    DeleteObject(red);
    DeleteObject(blue);
}

namespace {

// The width of a text as the drawing layer measures it in a control's font.
int MeasuredWidth(HWND control, const std::wstring& text) {
    HDC dc = GetDC(control);
    // A new device context starts with the system font, so the control's own font has to be
    // selected before measuring. The old one goes back before the context is released.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size.cx;
}

// The bands of rows holding dark (text) pixels right of column `fromX`.
int TextLines(const QImage& image, int fromX) {
    // A line is counted where a dark row follows a light one. If rows 3 to 10 and 15 to 22 hold
    // dark pixels, the result is 2. Lines that touch without a light row between them would count
    // as one.
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < image.height(); ++y) {
        bool dark = false;
        // The scan of a row stops at its first dark pixel, since one is enough to mark the row as
        // text.
        for (int x = fromX; x < image.width() && !dark; ++x)
            dark = qGray(image.pixel(x, y)) < 110;
        if (dark && !inLine) ++lines;
        inLine = dark;
    }
    return lines;
}

// Buttons draw their text in the font a dialog gives them, measured as the
// drawing layer measures it, whatever the face: the interface faces, a face
// by cell height (the language's dialog font) and by character height.
TEST_F(QtControls, ButtonTextsTakeTheFontTheDrawingLayerMeasures) {
    Host host;
    struct Font {
        // The sign selects the kind of height: a positive value is the height of the character
        // cell, a negative one that of the characters without internal leading.
        int height;
        const wchar_t* face;
    } fonts[] = {{-11, L"MS Shell Dlg"},
                 {12, L"MS Sans Serif"},
                 {-13, L"Arial"},
                 {12, L"Tahoma"},
                 {-16, L"Courier New"}};
    const std::wstring text = L"Check the version automatically when you start";
    for (const Font& f : fonts) {
        HFONT font = CreateFontW(f.height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0,
                                 0, f.face);
        // The face name is narrowed character by character, which is good enough because the names
        // above are plain ASCII. It only labels failures.
        const std::string where(f.face, f.face + wcslen(f.face));
        // The ids start over with each font; that works because every button is destroyed before
        // the next one is made.
        int id = 600;
        for (DWORD style :
             {DWORD(BS_AUTOCHECKBOX), DWORD(BS_AUTORADIOBUTTON), DWORD(BS_GROUPBOX), DWORD(BS_PUSHBUTTON)}) {
            HWND button = host.Child(WC_BUTTON, style, {10, 10, 380, 40}, id++, text.c_str());
            SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
            QWidget* view = vek::user::WidgetForWindow(button)->findChild<QWidget*>();
            ASSERT_NE(view, nullptr);
            const int measured = MeasuredWidth(button, text);
            // This is the width in the font the Qt widget really uses, to be held against the
            // width the drawing layer gives for the font the control was sent.
            const int drawn = view->fontMetrics().horizontalAdvance(QString::fromStdWString(text));
            // The tolerance is two per cent of the width but at least 2 pixels, to allow for
            // rounding: a text of 250 pixels may differ by 5, one of 80 by 2.
            EXPECT_NEAR(drawn, measured, std::max(2, measured / 50)) << where << " style " << style;
            DestroyWindow(button);
        }
        // The font is deleted only after the buttons that were given it have been destroyed.
        DeleteObject(font);
    }
}

// A check box or radio button with BS_MULTILINE wraps its text to its width,
// standing alone or on the page of a tab control; without the style it shows
// one line.
TEST_F(QtControls, MultilineCheckBoxesWrapTheirText) {
    Host host(WS_POPUP | WS_VISIBLE, {100, 100, 500, 400});
    HWND tab = host.Child(WC_TABCONTROL, WS_CLIPSIBLINGS, {200, 10, 390, 200}, 650);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    // The item's text pointer isn't const, so the label needs a writable array instead of a
    // literal.
    wchar_t page[] = L"Page";
    item.pszText = page;
    SendMessageW(tab, TCM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0,
                             L"MS Shell Dlg");
    const wchar_t* text = L"Play the next file when this one ends, also from the folder";
    // Each case says which parent the button gets and how many lines its text must take. The size
    // is the same for all, 160 by 48, so the differences come from style and parent alone.
    struct Case {
        DWORD style;
        HWND parent;
        int lines;
        const char* what;
    } cases[] = {
        {BS_AUTOCHECKBOX | BS_MULTILINE, host.hwnd, 3, "multi-line check box"},
        {BS_AUTORADIOBUTTON | BS_MULTILINE, host.hwnd, 3, "multi-line radio button"},
        {BS_AUTOCHECKBOX, host.hwnd, 1, "single-line check box"},
        {BS_AUTOCHECKBOX | BS_MULTILINE, tab, 3, "multi-line check box in a tab control"},
    };
    int id = 660;
    for (const Case& c : cases) {
        // The window is made directly and not through host.Child, because in the last case the
        // parent is the tab control.
        HWND button =
            CreateWindowExW(0, WC_BUTTON, text, WS_CHILD | WS_VISIBLE | c.style, 10, 40, 160, 48, c.parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)), nullptr, nullptr);
        ASSERT_NE(button, nullptr) << c.what;
        SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        QWidget* widget = vek::user::WidgetForWindow(button);
        ASSERT_NE(widget, nullptr) << c.what;
        widget->repaint();
        const QImage shot = widget->grab().toImage();
        // Counting starts at column 20 to leave out the check box or radio circle, whose dark
        // outline would otherwise be taken for text.
        EXPECT_EQ(TextLines(shot, 20), c.lines) << c.what;
        // The pictures are only saved on request. The id has already been raised by this point, so
        // the button with id 660 is saved as multiline-661.png.
        if (const char* dir = std::getenv("VEK_SCREENSHOT_DIR"))
            shot.save(QString::fromStdString(std::string(dir) + "/multiline-" + std::to_string(id) + ".png"));
        DestroyWindow(button);
    }
    DeleteObject(font);
}

} // namespace

namespace {

// The darkest grey of the pixels a widget shows.
int Darkest(const QImage& image) {
    // The search starts from white, so an empty image gives 255 and passes for one without any
    // text.
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

// Disabled edits and trackbars look disabled, also when the parent answers
// the colour messages with its own text colour and brush (as the preference
// pages do): an edit's text is grey, a trackbar's thumb greyed.
TEST_F(QtControls, DisabledEditsAndTrackbarsLookDisabled) {
    Host host(WS_POPUP | WS_VISIBLE, {0, 0, 420, 200});
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    host.handler = [&](UINT msg, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        // Both messages get the same answer, black text on white, for enabled and disabled
        // controls alike. A grey text therefore can't come from the parent; the control has to
        // ignore the text colour it was given.
        if (msg != WM_CTLCOLOREDIT && msg != WM_CTLCOLORSTATIC) return std::nullopt;
        SetTextColor(reinterpret_cast<HDC>(w), RGB(0, 0, 0));
        return reinterpret_cast<LRESULT>(white);
    };
    HFONT font =
        CreateFontW(-16, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
    // Index 0 is the enabled control and index 1 the disabled one, in both arrays. The rows lie 40
    // pixels apart: 10 to 40 and 50 to 80.
    HWND edits[2], sliders[2];
    for (int i = 0; i < 2; ++i) {
        const DWORD disabled = i ? WS_DISABLED : 0;
        edits[i] =
            host.Child(WC_EDIT, WS_BORDER | disabled, {10, 10 + 40 * i, 150, 40 + 40 * i}, 680 + i, L"384");
        SendMessageW(edits[i], WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        sliders[i] = host.Child(TRACKBAR_CLASSW, TBS_BOTH | TBS_NOTICKS | disabled,
                                {170, 10 + 40 * i, 370, 40 + 40 * i}, 690 + i);
        // The range is packed with its minimum in the low word and its maximum in the high word.
        // Position 50 puts the thumb in the middle of 0 to 100.
        SendMessageW(sliders[i], TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
        SendMessageW(sliders[i], TBM_SETPOS, TRUE, 50);
    }
    auto editText = [&](HWND edit) {
        auto* line = vek::user::WidgetForWindow(edit)->findChild<QLineEdit*>();
        // The first grab lets the colours arrive and its picture is dropped; the second one shows
        // the edit painted with them.
        line->grab(); // the colours are asked for as it paints
        const QImage shot = line->grab().toImage();
        // the text's middle band, clear of the frame
        return Darkest(shot.copy(6, shot.height() / 4, shot.width() / 2, shot.height() / 2));
    };
    // The limits leave a gap between 60 and 100, so small differences in smoothing don't tip
    // either check. The bold 16-pixel font makes strokes thick enough to reach their full colour.
    EXPECT_LT(editText(edits[0]), 60) << "an enabled edit's text is black";
    EXPECT_GT(editText(edits[1]), 100) << "a disabled edit's text is grey";
    auto thumbCentre = [&](HWND trackbar) {
        auto* slider = vek::user::WidgetForWindow(trackbar)->findChild<QSlider*>();
        // The style needs a filled option to tell where the thumb is. Range, position and
        // orientation are copied from the live slider, because initFrom only takes over the
        // general widget state, such as enabled, size and palette.
        QStyleOptionSlider opt;
        opt.initFrom(slider);
        opt.orientation = slider->orientation();
        opt.minimum = slider->minimum();
        opt.maximum = slider->maximum();
        opt.sliderPosition = opt.sliderValue = slider->value();
        opt.subControls = QStyle::SC_SliderHandle;
        const QRect thumb =
            slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
        // The thumb's rectangle is in the slider's coordinates, which are also those of the
        // grabbed picture, so its centre can be looked up directly.
        return qGray(slider->grab().toImage().pixel(thumb.center()));
    };
    const int enabledThumb = thumbCentre(sliders[0]), disabledThumb = thumbCentre(sliders[1]);
    EXPECT_GT(enabledThumb, 230) << "an enabled thumb is light";
    // The disabled thumb is compared with the enabled one and not with a fixed grey: if the
    // enabled thumb reads 240, the disabled one must stay below 220.
    EXPECT_LT(disabledThumb, enabledThumb - 20) << "a disabled thumb is greyed";
    for (HWND h : {edits[0], edits[1], sliders[0], sliders[1]})
        DestroyWindow(h);
    DeleteObject(font);
    DeleteObject(white);
}

} // namespace

namespace {

// The style rounds the corners of drop-down lists; what they leave shows the
// parent's background, not dark dots.
TEST_F(QtControls, RoundedFramesShowTheParentsBackgroundInTheirCorners) {
    Host host(WS_POPUP | WS_VISIBLE, {0, 0, 300, 120});
    HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
    host.handler = [&](UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // Yellow comes from nowhere but this answer, so a yellow corner shows that the control
        // asked its parent and filled with the brush it got.
        if (msg == WM_CTLCOLORSTATIC) return reinterpret_cast<LRESULT>(yellow);
        return std::nullopt;
    };
    HWND combo = host.Child(WC_COMBOBOX, CBS_DROPDOWNLIST | WS_VSCROLL, {10, 10, 150, 120}, 700);
    HWND editable = host.Child(WC_COMBOBOX, CBS_DROPDOWN | WS_VSCROLL, {10, 50, 150, 160}, 701);
    for (HWND control : {combo, editable}) {
        // The control is repainted at once, so the picture taken next holds its finished state.
        RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        const QImage shot = vek::user::WidgetForWindow(control)->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        // Two opposite corners are checked, the first pixel and the last one. Their position is
        // taken from the grabbed picture, because a combo box's creation height also covers its
        // drop-down list.
        EXPECT_EQ(QColor(shot.pixel(0, 0)), QColor(255, 255, 0)) << "control " << GetDlgCtrlID(control);
        EXPECT_EQ(QColor(shot.pixel(shot.width() - 1, shot.height() - 1)), QColor(255, 255, 0))
            << "control " << GetDlgCtrlID(control);
    }
    DestroyWindow(combo);
    DestroyWindow(editable);
    DeleteObject(yellow);
}

} // namespace

namespace {

// A parent that answers its controls' colour message with the hollow brush
// (a "transparent" label over a picture) shows its own pixels under them,
// not black.
TEST_F(QtControls, AHollowBrushShowsTheParentUnderTheControl) {
    Host host(WS_POPUP | WS_VISIBLE, {0, 0, 300, 120});
    HBRUSH red = CreateSolidBrush(RGB(220, 0, 0));
    host.handler = [&](UINT msg, WPARAM w, LPARAM) -> std::optional<LRESULT> {
        // The parent paints itself red in its own erase message. That red is the only source of
        // the colour the controls are later expected to show.
        if (msg == WM_ERASEBKGND) {
            RECT rc{};
            GetClientRect(host.hwnd, &rc);
            FillRect(reinterpret_cast<HDC>(w), &rc, red);
            return 1;
        }
        if (msg == WM_CTLCOLORSTATIC) {
            SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
            // The hollow brush paints nothing, so what was under the control has to be supplied
            // from elsewhere. It is a stock object and needs no deleting, unlike the red brush.
            return reinterpret_cast<LRESULT>(GetStockObject(HOLLOW_BRUSH));
        }
        return std::nullopt;
    };
    // The parent is painted before the controls exist, so its red pixels are already in place when
    // they first need them.
    RedrawWindow(host.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    HWND label = host.Child(WC_STATIC, SS_LEFT, {10, 10, 150, 40}, 720, L"Label");
    HWND check = host.Child(WC_BUTTON, BS_AUTOCHECKBOX, {10, 50, 150, 80}, 721, L"Check");
    HWND icon = host.Child(WC_STATIC, SS_ICON, {200, 10, 260, 70}, 722);
    for (HWND control : {label, check, icon}) {
        RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        const QImage shot = vek::user::WidgetForWindow(control)->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        // The sample lies two pixels in from the bottom right, clear of the text at the left: for
        // the label, 140 by 30, it is (138, 28).
        EXPECT_EQ(QColor(shot.pixel(shot.width() - 2, shot.height() - 2)), QColor(220, 0, 0))
            << "control " << GetDlgCtrlID(control);
    }
    for (HWND control : {label, check, icon})
        DestroyWindow(control);
    DeleteObject(red);
}

} // namespace

namespace {

// A push button's picture is a Qt widget that leaves the mouse to the button.
// Where the window system gives that picture a window of its own (a box on an
// X server: every window of its tree has one) a click lands on it first: the
// button is clicked all the same, at the first click.
TEST_F(QtControls, AClickOnAButtonsPictureWithAWindowOfItsOwnClicksTheButton) {
    Host host;
    HWND button = host.Child(WC_BUTTONW, WS_VISIBLE | BS_PUSHBUTTON, RECT{20, 20, 110, 45}, 42, L"OK");
    ASSERT_NE(button, nullptr);
    QWidget* window = vek::user::WidgetForWindow(button);
    ASSERT_NE(window, nullptr);
    QWidget* picture = nullptr;
    // The picture is recognised by what it lacks: it's a Qt child without a window handle of the
    // platform layer. If several fit, the last one is taken.
    for (QWidget* child : window->findChildren<QWidget*>())
        if (!vek::user::WindowForWidget(child)) picture = child;
    ASSERT_NE(picture, nullptr);
    // Asking for the id makes Qt create a native window for the widget; the call is made for this
    // side effect and its result is dropped.
    picture->winId(); // a window of its own, as on an X server
    ASSERT_NE(picture->windowHandle(), nullptr);
    PumpFor(50);
    // The click is sent to the picture's native window and not to a widget, so it takes the way
    // that a click from the window system takes.
    QTest::mouseClick(picture->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 8));
    // The wait ends as soon as a click is reported, or after 3000 ms. The count is then compared
    // exactly, because a click handled by both the picture and the button would be reported twice.
    EXPECT_TRUE(PumpUntil([&] { return host.Count(WM_COMMAND, BN_CLICKED) >= 1; }, 3000));
    EXPECT_EQ(host.Count(WM_COMMAND, BN_CLICKED), 1u);
}

} // namespace
