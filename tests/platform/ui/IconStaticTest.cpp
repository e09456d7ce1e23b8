// Icon statics in a box built the way the program's message box builds
// itself: controls made at no size while the box is hidden, the icon handed
// over, the controls placed without redrawing, then the box shown. The icon
// must be on screen, not just the static's background.

#include "tests/platform/ui/UiTestSupport.h"

#include "platform/gdi/WinGdi.h"
#include "platform/ui/WinDialogs.h"
#include "platform/user/QtBackend.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace uitest;

namespace {

class IconStatics : public QtFixture {};

// The greens are 0x1F and 0xA3, 132 apart. With the tolerance of 24 in IconStaticNear no pixel can
// count for both body and mark.
constexpr QRgb kIconBody = qRgb(0x1B, 0x1F, 0x24);
constexpr QRgb kIconMark = qRgb(0x4D, 0xA3, 0xFF);

// A program icon as the program registers its own: PNG data, larger than the
// system icon size, a mark on a dark body with transparent corners.
std::vector<uint8_t> IconStaticPng() {
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is encoded below.
        QPainter p(&image);
        p.fillRect(QRect(4, 4, 56, 56), QColor(kIconBody));
        // The mark covers the middle of the body, so both colours remain visible when the icon is
        // scaled down.
        p.fillRect(QRect(20, 20, 24, 24), QColor(kIconMark));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The tolerance lets pixels blended a little by scaling or smoothing count as the colour.
bool IconStaticNear(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 24 && std::abs(qGreen(a) - qGreen(b)) <= 24 &&
           std::abs(qBlue(a) - qBlue(b)) <= 24;
}

int IconStaticCount(const QImage& shot, const QRect& area, QRgb colour) {
    int n = 0;
    // QRect's bottom and right are the last row and column inside it, hence the <=. Points outside
    // the picture are skipped, so an area that sticks out gives a smaller count and no bad read.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (shot.valid(x, y) && IconStaticNear(shot.pixel(x, y), colour)) ++n;
    return n;
}

TEST_F(IconStatics, IconsPlacedWhileTheBoxIsHiddenShowWhenItAppears) {
    vek::ui::RegisterIconResource(MAKEINTRESOURCEW(140), IconStaticPng());
    // The instance is just a non-null number: with a null one LoadIconW would look among the
    // system's icons.
    HICON program = LoadIconW(reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(0x400000)), MAKEINTRESOURCEW(140));
    ASSERT_NE(program, nullptr);

    DialogTemplate t;
    t.style = WS_POPUP | WS_BORDER | DS_MODALFRAME; // hidden until shown below
    t.cx = 100;
    t.cy = 70;
    t.caption = L"Box";
    HWND box = CreateDialogIndirectParamW(nullptr, &t, nullptr, nullptr, 0);
    ASSERT_NE(box, nullptr);
    // Everything starts at 0, 0 with no size, so nothing can be painted before the controls are
    // placed.
    auto make = [&](const wchar_t* cls, DWORD style, int id) {
        return CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, box,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    };
    HWND group = make(WC_BUTTON, BS_GROUPBOX, 10);
    struct Shown {
        HICON icon;
        QRgb body, mark; // colours that only the icon brings
        const char* name;
        HWND wnd = nullptr;
    };
    // A null instance asks for the system's icons. The colours are those these icons are drawn
    // with here, so a changed drawing needs new values; wnd is filled in by the loop below.
    std::vector<Shown> shown = {
        {program, kIconBody, kIconMark, "program"},
        {LoadIconW(nullptr, IDI_ERROR), qRgb(200, 30, 30), qRgb(255, 255, 255), "error"},
        {LoadIconW(nullptr, IDI_WARNING), qRgb(240, 190, 0), qRgb(0, 0, 0), "warning"},
        {LoadIconW(nullptr, IDI_INFORMATION), qRgb(30, 90, 200), qRgb(255, 255, 255), "information"},
        {LoadIconW(nullptr, IDI_QUESTION), qRgb(30, 90, 200), qRgb(255, 255, 255), "question"},
    };
    for (size_t i = 0; i < shown.size(); ++i) {
        shown[i].wnd = make(WC_STATIC, SS_ICON | SS_CENTERIMAGE, 20 + static_cast<int>(i));
        ASSERT_NE(shown[i].icon, nullptr) << shown[i].name;
        // Sent while the static has no size and its box is hidden, so it has to keep the icon for
        // a later paint.
        SendMessageW(shown[i].wnd, STM_SETICON, reinterpret_cast<WPARAM>(shown[i].icon), 0);
    }
    SetWindowPos(box, nullptr, 0, 0, 300, 120, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The FALSE asks for no repaint, here and for the icons, so the painting is left to the
    // showing of the box.
    MoveWindow(group, 7, 10, 280, 70, FALSE);
    // The statics start at x 17, 69, 121, 173 and 225; the last ends at 265, inside the group box
    // that ends at 287.
    for (size_t i = 0; i < shown.size(); ++i)
        MoveWindow(shown[i].wnd, 17 + 52 * static_cast<int>(i), 25, 40, 40, FALSE);
    ShowWindow(box, SW_SHOW);

    // The picture goes to the screenshot directory, or else to the home directory; with neither
    // the test fails, since it reads the file back.
    const char* dir = std::getenv("VEK_SCREENSHOT_DIR");
    if (!dir) dir = std::getenv("HOME");
    ASSERT_NE(dir, nullptr);
    const std::string path = std::string(dir) + "/icon-statics.png";
    ASSERT_TRUE(SaveScreenshot(box, path));
    QImage shot(QString::fromStdString(path));
    ASSERT_FALSE(shot.isNull());
    RECT boxRect;
    // The picture starts at the window's outer corner, so taking that corner off a control's
    // screen rectangle gives its place in the picture.
    GetWindowRect(box, &boxRect);
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.name);
        RECT r;
        GetWindowRect(s.wnd, &r);
        QRect area(r.left - boxRect.left, r.top - boxRect.top, r.right - r.left, r.bottom - r.top);
        // Example for the program's icon drawn at 32 x 32: the body is about 28 x 28 less a mark
        // of 12 x 12, or 640 pixels, and the mark 144. The limits are far lower, to allow for
        // smoothing and thin marks.
        EXPECT_GT(IconStaticCount(shot, area, s.body), 150) << "the icon's body shows";
        EXPECT_GT(IconStaticCount(shot, area, s.mark), 15) << "the icon's mark shows";
    }
    DestroyWindow(box);
}

// The message box's text and icon statics stand inside its group box: the
// inside of the group box must be the colour the statics fill themselves
// with, or they show as patches of another shade.
TEST_F(IconStatics, StaticsInAGroupBoxShareItsColour) {
    DialogTemplate t;
    t.style = WS_POPUP | WS_BORDER | DS_MODALFRAME;
    t.cx = 100;
    t.cy = 70;
    t.caption = L"Box";
    // Declared before the lambda, which refers to it and so creates its controls in the box of the
    // current pass.
    HWND box = nullptr;
    auto make = [&](const wchar_t* cls, const wchar_t* text, DWORD style, int id) {
        HWND w = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, box,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        return w;
    };
    // Each pass has its own box and its own file, so the titled picture does not overwrite the
    // untitled one.
    for (const wchar_t* title : {L"", L"Default Player"}) {
        SCOPED_TRACE(title[0] ? "titled" : "untitled");
        box = CreateDialogIndirectParamW(nullptr, &t, nullptr, nullptr, 0);
        ASSERT_NE(box, nullptr);
        HWND group = make(WC_BUTTON, title, BS_GROUPBOX, 10);
        HWND icon = make(WC_STATIC, L"", SS_ICON | SS_CENTERIMAGE, 11);
        HWND text = make(WC_STATIC, L"Hi", 0, 12);
        SetWindowPos(box, nullptr, 0, 0, 300, 120, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        MoveWindow(group, 7, 10, 280, 70, FALSE);
        MoveWindow(icon, 17, 30, 32, 32, FALSE);
        MoveWindow(text, 59, 30, 200, 16, FALSE);
        ShowWindow(box, SW_SHOW);
        const char* dir = std::getenv("VEK_SCREENSHOT_DIR");
        if (!dir) dir = std::getenv("HOME");
        ASSERT_NE(dir, nullptr);
        const std::string path = std::string(dir) + (title[0] ? "/group-statics-titled.png" : "/group-statics.png");
        ASSERT_TRUE(SaveScreenshot(box, path));
        QImage shot(QString::fromStdString(path));
        ASSERT_FALSE(shot.isNull());
        RECT boxRect;
        GetWindowRect(box, &boxRect);
        RECT client{};
        GetClientRect(box, &client);
        // Handled as two points, the client rectangle moves into screen coordinates; its distance
        // from the window's corner is the border, which is added to each point below.
        MapWindowPoints(box, nullptr, reinterpret_cast<POINT*>(&client), 2);
        const int dx = client.left - boxRect.left, dy = client.top - boxRect.top;
        // The group box ends at y 80, so a point at y 100 shows the dialog alone.
        const QRgb face = shot.pixel(dx + 150, dy + 100); // the dialog, outside the group box
        const COLORREF faceColour = GetSysColor(COLOR_3DFACE);
        // Ties the reference to the system colour; without it all points could agree on a wrong
        // shade and pass.
        EXPECT_EQ(face, qRgb(GetRValue(faceColour), GetGValue(faceColour), GetBValue(faceColour)));
        // The points avoid anything drawn: x 272 is right of the text static, which ends at 259, y
        // 70 is below the icon static, which ends at 62, no icon was set for 20, 33, and "Hi" ends
        // long before x 240.
        const struct {
            int x, y;
            const char* where;
        } points[] = {{272, 60, "inside the group box"}, {30, 70, "inside it below the icon"},
                      {20, 33, "the icon static"},       {240, 40, "the text static"}};
        for (const auto& p : points)
            EXPECT_EQ(shot.pixel(dx + p.x, dy + p.y), face) << p.where;
        // the frame is drawn
        EXPECT_NE(shot.pixel(dx + 7, dy + 50), face);
        DestroyWindow(box);
    }
}

// A check box sized to its ideal width shows its whole text: widening it
// changes nothing in the part the ideal width covers and adds only background.
TEST_F(IconStatics, CheckBoxIdealWidthHoldsItsText) {
    DialogTemplate t;
    t.style = WS_POPUP | WS_BORDER | WS_VISIBLE;
    t.cx = 200;
    t.cy = 60;
    t.caption = L"Box";
    HWND parent = CreateDialogIndirectParamW(nullptr, &t, nullptr, nullptr, 0);
    ASSERT_NE(parent, nullptr);
    SetWindowPos(parent, nullptr, 0, 0, 400, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Both boxes start 50 wide and get their real widths once the ideal size is known.
    auto make = [&](int y) {
        HWND w = CreateWindowExW(0, WC_BUTTON, L"Do not ask me again", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX,
                                 10, y, 50, 25, parent, nullptr, nullptr, nullptr);
        SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        return w;
    };
    HWND fitted = make(10), wide = make(50);
    // The size goes in as zero, which asks for the ideal width and height; a width given here
    // would ask for the height that suits it.
    SIZE ideal{};
    ASSERT_TRUE(SendMessageW(fitted, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)));
    // wider than the text alone in the same font
    HDC dc = GetDC(fitted);
    // The font has to be the one the check box was given, or the widths could not be compared. The
    // old one goes back before the device context is released.
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE textSize{};
    // 19 is the number of characters in the text, spaces included.
    GetTextExtentPoint32W(dc, L"Do not ask me again", 19, &textSize);
    SelectObject(dc, old);
    ReleaseDC(fitted, dc);
    // Equal would not do: the box and the gap beside it need room too.
    EXPECT_GT(ideal.cx, textSize.cx);
    MoveWindow(fitted, 10, 10, ideal.cx, 25, TRUE);
    MoveWindow(wide, 10, 50, ideal.cx + 80, 25, TRUE);
    // Lets the resizing and painting take place before the widgets are grabbed.
    PumpFor(20);
    QImage a = vek::user::WidgetForWindow(fitted)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage b = vek::user::WidgetForWindow(wide)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The loops below read both pictures at the same coordinates and take the extra 80 columns
    // from the wide one, so the widths have to be exact.
    ASSERT_EQ(a.width(), ideal.cx);
    ASSERT_EQ(b.width(), ideal.cx + 80);
    int differing = 0, inked = 0;
    // The top right corner of the wide box is 79 pixels past the ideal width, clear of box and
    // text.
    const QRgb background = b.pixel(b.width() - 1, 0);
    // Columns the two share have to match, or the narrow one cut something off; columns beyond
    // have to be background, or the text needed more than the ideal width.
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++differing;
        for (int x = a.width(); x < b.width(); ++x)
            if (b.pixel(x, y) != background) ++inked;
    }
    EXPECT_EQ(differing, 0) << "the fitted check box is cut";
    EXPECT_EQ(inked, 0) << "the text runs past the ideal width";
    DestroyWindow(parent);
}

// The program's modeless box runs on a thread of its own. Its buttons then
// have no Qt view (Qt paints widgets on the GUI thread only) and paint
// themselves: the group box its frame on the dialog's colour, the push button
// its face, edge and text, a check box its box and text. Before, all three
// were left black.
TEST_F(IconStatics, ButtonsOfABoxOnAnotherThreadPaintThemselves) {
    // Set last, after the box is filled and shown, so the main thread never gets hold of a
    // half-made one.
    std::atomic<HWND> made{nullptr};
    // Ends the main thread's wait early when the box could not be made.
    std::atomic<bool> failed{false};
    // Windows belong to the thread that creates them, so this one makes the box, runs its message
    // loop and destroys it.
    std::thread owner([&] {
        DialogTemplate t;
        t.style = WS_POPUP | WS_BORDER | DS_MODALFRAME;
        t.cx = 100;
        t.cy = 70;
        t.caption = L"Box";
        HWND box = CreateDialogIndirectParamW(nullptr, &t, nullptr, nullptr, 0);
        if (!box) {
            failed = true;
            return;
        }
        auto make = [&](const wchar_t* text, DWORD style, int id, RECT r) {
            HWND w = CreateWindowExW(0, WC_BUTTON, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                                     r.right - r.left, r.bottom - r.top, box,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
            SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
            return w;
        };
        SetWindowPos(box, nullptr, 100, 100, 300, 160, SWP_NOZORDER | SWP_NOACTIVATE);
        make(L"", BS_GROUPBOX, 10, RECT{7, 10, 287, 80});
        make(L"&OK", BS_DEFPUSHBUTTON, 11, RECT{200, 110, 270, 135});
        HWND check = make(L"Do not ask me again", BS_AUTOCHECKBOX, 12, RECT{10, 110, 180, 135});
        SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
        ShowWindow(box, SW_SHOW);
        made = box;
        MSG m;
        // The > 0 ends the loop on a quit message, which gives 0, and on an error, which gives -1.
        while (GetMessageW(&m, nullptr, 0, 0) > 0) {
            // DestroyWindow works just on the owning thread, so the main thread asks for it by
            // this message. It is caught before the dialog code can see it.
            if (m.message == WM_APP + 20) {
                DestroyWindow(box);
                break;
            }
            // IsDialogMessageW dispatches what it handles itself; dispatching again would deliver
            // the message twice.
            if (!IsDialogMessageW(box, &m)) DispatchMessageW(&m);
        }
    });
    // Pumping instead of blocking keeps the GUI thread serving Qt while the other thread builds
    // its box.
    ASSERT_TRUE(PumpUntil([&] { return made.load() != nullptr || failed.load(); }));
    HWND box = made.load();
    ASSERT_NE(box, nullptr);
    const COLORREF faceColour = GetSysColor(COLOR_3DFACE);
    const QRgb face = qRgb(GetRValue(faceColour), GetGValue(faceColour), GetBValue(faceColour));
    QImage shot;
    // Kept outside the lambda, so the values of the last try reach the failure message.
    int frame = 0, edge = 0, buttonFace = 0, buttonText = 0, checkText = 0, tick = 0;
    // When the other thread's painting arrives is not known, so each try grabs a new picture and
    // measures it again until all parts are there or the time is up.
    const bool painted = PumpUntil([&] {
        QWidget* widget = vek::user::WidgetForWindow(box);
        if (!widget || !widget->isVisible()) return false;
        shot = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        RECT boxRect{}, client{};
        GetWindowRect(box, &boxRect);
        GetClientRect(box, &client);
        MapWindowPoints(box, nullptr, reinterpret_cast<POINT*>(&client), 2);
        const int dx = client.left - boxRect.left, dy = client.top - boxRect.top;
        // Counts pixels with a gray value under 80 as ink; x1 and y1 are just outside the area.
        auto dark = [&](int x0, int y0, int x1, int y1) {
            int n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    if (qGray(shot.pixel(dx + x, dy + y)) < 80) ++n;
            return n;
        };
        // Two points well within the group box. An all-black picture would pass the frame, edge
        // and ink tests, and it is this and the button face that refuse it.
        const bool inside = shot.pixel(dx + 150, dy + 45) == face && shot.pixel(dx + 20, dy + 70) == face;
        // The frame runs along x 7 on the left and close to y 80 at the bottom.
        frame = shot.pixel(dx + 7, dy + 45) != face && shot.pixel(dx + 150, dy + 78) != face;
        // The button spans 200 to 270 by 110 to 135; both points are just inside opposite corners,
        // clear of the edge and the text.
        buttonFace = shot.pixel(dx + 205, dy + 114) == face && shot.pixel(dx + 265, dy + 131) == face;
        edge = shot.pixel(dx + 269, dy + 122) != face && shot.pixel(dx + 235, dy + 134) != face; // its shadow
        // Stays inside the button's edge, so that its shadow is not counted as text.
        buttonText = dark(215, 114, 255, 131);
        // Starts 20 pixels right of the check box's own left side at 10, which leaves the tick out
        // of the count.
        checkText = dark(30, 114, 180, 131);
        tick = dark(12, 116, 22, 129);
        return inside && frame && buttonFace && edge && buttonText > 10 && checkText > 30 && tick > 3;
    });
    const char* dir = std::getenv("VEK_SCREENSHOT_DIR");
    if (!dir) dir = std::getenv("HOME");
    // With no directory the picture is just not saved: unlike in the other tests, the checks use
    // the grab in memory.
    if (dir) shot.save(QString::fromStdString(std::string(dir) + "/other-thread-box.png"), "PNG");
    EXPECT_TRUE(painted) << "frame " << frame << ", button face " << buttonFace << ", button edge " << edge
                         << ", button text " << buttonText << ", check text " << checkText << ", tick "
                         << tick;
    // Posted, not sent: the request goes through the owner's queue, where its loop looks for it.
    PostMessageW(box, WM_APP + 20, 0, 0);
    // Keeps the GUI thread pumping until the box is gone; joining at once would stop it while the
    // other thread is still tearing the box down.
    PumpUntil([&] { return !IsWindow(box); });
    // The thread refers to locals of this test, so it has to end before they do.
    owner.join();
}

} // namespace
