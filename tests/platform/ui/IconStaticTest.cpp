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

#include <cstdlib>

using namespace uitest;

namespace {

class IconStatics : public QtFixture {};

constexpr QRgb kIconBody = qRgb(0x1B, 0x1F, 0x24);
constexpr QRgb kIconMark = qRgb(0x4D, 0xA3, 0xFF);

// A program icon as the program registers its own: PNG data, larger than the
// system icon size, a mark on a dark body with transparent corners.
std::vector<uint8_t> IconStaticPng() {
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.fillRect(QRect(4, 4, 56, 56), QColor(kIconBody));
        p.fillRect(QRect(20, 20, 24, 24), QColor(kIconMark));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool IconStaticNear(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 24 && std::abs(qGreen(a) - qGreen(b)) <= 24 &&
           std::abs(qBlue(a) - qBlue(b)) <= 24;
}

int IconStaticCount(const QImage& shot, const QRect& area, QRgb colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (shot.valid(x, y) && IconStaticNear(shot.pixel(x, y), colour)) ++n;
    return n;
}

TEST_F(IconStatics, IconsPlacedWhileTheBoxIsHiddenShowWhenItAppears) {
    vek::ui::RegisterIconResource(MAKEINTRESOURCEW(140), IconStaticPng());
    HICON program = LoadIconW(reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(0x400000)), MAKEINTRESOURCEW(140));
    ASSERT_NE(program, nullptr);

    DialogTemplate t;
    t.style = WS_POPUP | WS_BORDER | DS_MODALFRAME; // hidden until shown below
    t.cx = 100;
    t.cy = 70;
    t.caption = L"Box";
    HWND box = CreateDialogIndirectParamW(nullptr, &t, nullptr, nullptr, 0);
    ASSERT_NE(box, nullptr);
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
        SendMessageW(shown[i].wnd, STM_SETICON, reinterpret_cast<WPARAM>(shown[i].icon), 0);
    }
    SetWindowPos(box, nullptr, 0, 0, 300, 120, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    MoveWindow(group, 7, 10, 280, 70, FALSE);
    for (size_t i = 0; i < shown.size(); ++i)
        MoveWindow(shown[i].wnd, 17 + 52 * static_cast<int>(i), 25, 40, 40, FALSE);
    ShowWindow(box, SW_SHOW);

    const char* dir = std::getenv("VEK_SCREENSHOT_DIR");
    if (!dir) dir = std::getenv("HOME");
    ASSERT_NE(dir, nullptr);
    const std::string path = std::string(dir) + "/icon-statics.png";
    ASSERT_TRUE(SaveScreenshot(box, path));
    QImage shot(QString::fromStdString(path));
    ASSERT_FALSE(shot.isNull());
    RECT boxRect;
    GetWindowRect(box, &boxRect);
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.name);
        RECT r;
        GetWindowRect(s.wnd, &r);
        QRect area(r.left - boxRect.left, r.top - boxRect.top, r.right - r.left, r.bottom - r.top);
        EXPECT_GT(IconStaticCount(shot, area, s.body), 150) << "the icon's body shows";
        EXPECT_GT(IconStaticCount(shot, area, s.mark), 15) << "the icon's mark shows";
    }
    DestroyWindow(box);
}

} // namespace
