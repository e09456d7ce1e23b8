// Every page of the preferences window laid out for a person: each visible
// control inside its page, no two overlapping (group boxes aside), every text
// fitting its control as the drawing layer measures it, every row of a
// drop-down list fitting the list; and a picture of each page for looking at.

#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "prefs/DlgHwCodecAdvanced.h"

#include "platform/user/QtBackend.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace prefs_layout_test {

using namespace prefs_test;

std::string ShotPath(const std::string& name) {
    const char* dir = std::getenv("VEK_SCREENSHOT_DIR");
    const char* home = std::getenv("HOME");
    return std::string(dir ? dir : (home ? home : "/tmp")) + "/" + name;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

RECT RectIn(HWND window, HWND parent) {
    RECT r{};
    GetWindowRect(window, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

bool IsGroupBox(HWND window) {
    return ClassOf(window) == L"Button" && (GetWindowLongW(window, GWL_STYLE) & 0x0F) == BS_GROUPBOX;
}

// The width a control's text needs, and the width it has for it.
void CheckTextFits(HWND page, HWND control, const std::wstring& whereWide) {
    const std::string where(whereWide.begin(), whereWide.end());
    const std::wstring text = WindowText(control);
    if (text.empty()) return;
    const std::wstring cls = ClassOf(control);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    if (cls == L"ComboBox" || cls == L"Edit" || cls == UPDOWN_CLASSW || cls == TRACKBAR_CLASSW) return;
    RECT r{};
    GetClientRect(control, &r);
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT need{0, 0, r.right, 0};
    // Statics wrap their words; buttons and check boxes show one line.
    const bool multiline = cls == L"Static" && !(style & SS_LEFTNOWORDWRAP);
    int available = r.right;
    if (cls == L"Button") {
        const LONG kind = style & 0x0F;
        if (kind == BS_AUTOCHECKBOX || kind == BS_CHECKBOX || kind == BS_AUTORADIOBUTTON || kind == BS_RADIOBUTTON)
            available -= 18; // the box and its gap
        else if (kind == BS_GROUPBOX)
            available -= 16;
        else
            available -= 8;
    }
    need.right = available;
    std::wstring shown = text;
    DrawTextW(dc, shown.data(), -1, &need, DT_CALCRECT | (multiline ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    // What the widget draws with, where it differs from the drawing layer's font.
    if (QWidget* widget = vek::user::WidgetForWindow(control); widget && !multiline)
        need.right = std::max<LONG>(need.right, widget->fontMetrics().horizontalAdvance(QString::fromStdWString(text)));
    if (std::getenv("PREFS_LAYOUT_DEBUG"))
        std::printf("%s need %d x %d have %d x %d\n", where.c_str(), need.right, need.bottom, available, r.bottom);
    EXPECT_LE(need.right, available) << where << ": \"" << std::string(text.begin(), text.end()).c_str()
                                     << "\" too wide";
    if (cls != L"Button" || (style & 0x0F) != BS_GROUPBOX)
        EXPECT_LE(need.bottom, r.bottom + 2) << where << ": text too tall";
    (void)page;
}

// A drop-down list is wide enough for the longest of its rows, arrow and frame
// included, as its widget measures it: whichever row is chosen shows whole,
// also while the list is disabled.
void CheckRowsFit(HWND control, const std::wstring& whereWide) {
    if (ClassOf(control) != L"ComboBox") return;
    // The cache-drive rows name a folder under the home of whoever runs this:
    // how wide they are depends on the machine, not on the page.
    if (GetDlgCtrlID(control) == IDC_CB_CACHEPATH) return;
    const std::string where(whereWide.begin(), whereWide.end());
    QWidget* host = vek::user::WidgetForWindow(control);
    ASSERT_NE(host, nullptr) << where;
    auto* combo = qobject_cast<QComboBox*>(host);
    if (!combo) combo = host->findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr) << where;
    if (combo->count() == 0) return;
    // Measured on a copy, so the shown list keeps its own sizing.
    QComboBox copy;
    copy.setFont(combo->font());
    copy.setStyle(combo->style());
    copy.setSizeAdjustPolicy(QComboBox::AdjustToContents);
    QString widest;
    for (int i = 0; i < combo->count(); ++i) {
        copy.addItem(combo->itemText(i));
        if (combo->itemText(i).size() > widest.size()) widest = combo->itemText(i);
    }
    RECT r{};
    GetClientRect(control, &r);
    if (std::getenv("PREFS_LAYOUT_DEBUG"))
        std::printf("%s rows need %d have %d\n", where.c_str(), copy.sizeHint().width(), static_cast<int>(r.right));
    EXPECT_LE(copy.sizeHint().width(), r.right) << where << ": a row such as \"" << widest.toStdString()
                                                << "\" is cut";
}

// The part of the page that shows: the sheet's tab display area.
RECT VisiblePageRect(HWND page) {
    HWND sheet = GetParent(page);
    HWND tab = FindWindowExW(sheet, nullptr, L"SysTabControl32", nullptr);
    RECT r{};
    if (!tab) {
        GetClientRect(page, &r);
        return r;
    }
    GetWindowRect(tab, &r);
    SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    RECT client{};
    GetClientRect(page, &client);
    IntersectRect(&r, &r, &client);
    return r;
}

// A group box's frame and title stay clear: every other control lies within
// its frame, below its title, or wholly outside it (a heading that reached
// into the title cut its top; a check box on the bottom line was crossed out).
void CheckGroupFrame(HWND page, HWND group, const std::vector<HWND>& controls, const std::string& where) {
    const RECT g = RectIn(group, page);
    HDC dc = GetDC(group);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(group, WM_GETFONT, 0, 0)));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(group, dc);
    int titleBottom = g.top + tm.tmHeight;
    if (QWidget* widget = vek::user::WidgetForWindow(group))
        titleBottom = std::max(titleBottom, static_cast<int>(g.top + widget->fontMetrics().height()));
    for (HWND other : controls) {
        if (other == group) continue;
        const RECT c = RectIn(other, page);
        RECT both{};
        const bool outside = !IntersectRect(&both, &c, &g);
        const bool inside = c.left >= g.left + 2 && c.right <= g.right - 2 && c.top >= titleBottom &&
                            c.bottom <= g.bottom - 2;
        // a group box around this one is checked from its own side
        const bool around = IsGroupBox(other) && c.left <= g.left && c.top <= g.top && c.right >= g.right &&
                            c.bottom >= g.bottom;
        EXPECT_TRUE(inside || outside || around)
            << where << " (group box) has control " << GetDlgCtrlID(other) << " across its frame or title";
    }
}

void CheckPageLayout(HWND page, const std::wstring& name) {
    const RECT pageRect = VisiblePageRect(page);
    std::vector<HWND> controls;
    for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (IsWindowVisible(child)) controls.push_back(child);
    for (size_t i = 0; i < controls.size(); ++i) {
        const std::wstring where = name + L" control " + std::to_wstring(GetDlgCtrlID(controls[i]));
        const std::string whereNarrow(where.begin(), where.end());
        const RECT r = RectIn(controls[i], page);
        EXPECT_TRUE(r.left >= pageRect.left && r.top >= pageRect.top && r.right <= pageRect.right &&
                    r.bottom <= pageRect.bottom)
            << whereNarrow << " lies outside its page";
        CheckTextFits(page, controls[i], where);
        CheckRowsFit(controls[i], where);
        if (IsGroupBox(controls[i])) {
            CheckGroupFrame(page, controls[i], controls, whereNarrow);
            continue;
        }
        for (size_t j = i + 1; j < controls.size(); ++j) {
            if (IsGroupBox(controls[j])) continue;
            RECT other = RectIn(controls[j], page), both{};
            EXPECT_FALSE(IntersectRect(&both, &r, &other))
                << whereNarrow << " overlaps control " << GetDlgCtrlID(controls[j]);
        }
    }
}

class PrefsLayout : public PrefsQtFixture {};

constexpr int kPagesPerCategory[kSettingCategoryCount] = {8, 4, 4, 5, 3, 4, 5};

TEST_F(PrefsLayout, EveryPageFitsAndIsPhotographed) {
    CSettingDlgMain frame(nullptr);
    std::vector<std::function<void()>> steps;
    for (int category = 0; category < kSettingCategoryCount; ++category) {
        steps.push_back([&, category] { frame.SelectCategory(category); });
        const int pages = kPagesPerCategory[category];
        for (int page = 0; page < pages; ++page)
            steps.push_back([&, category, page] {
                CSettingPropertySheet* sheet = frame.Sheet(category);
                ASSERT_NE(sheet, nullptr);
                sheet->SetActivePage(page);
                HWND window = PageWindow(frame, category, page);
                ASSERT_NE(window, nullptr);
                const std::wstring name = L"page " + std::to_wstring(category) + L"." + std::to_wstring(page);
                CheckPageLayout(window, name);
                // Colour swatches show their colour.
                for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                    auto* swatch = dynamic_cast<YColorStatic*>(CWnd::FromHandlePermanent(child));
                    if (!swatch || !IsWindowEnabled(child)) continue;
                    RECT area{};
                    GetClientRect(child, &area);
                    RedrawWindow(child, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
                    HDC dc = GetDC(child);
                    EXPECT_EQ(GetPixel(dc, area.right / 2, area.bottom / 2), swatch->GetColor())
                        << "swatch " << GetDlgCtrlID(child);
                    ReleaseDC(child, dc);
                }
                uitest::SaveScreenshot(frame.m_hWnd, ShotPath("prefs_" + std::to_string(category) + "_" +
                                                              std::to_string(page) + ".png"));
            });
    }
    steps.push_back([&] { frame.SendMessage(WM_COMMAND, IDOK, 0); });
    RunFrame(frame, steps);
}

} // namespace prefs_layout_test

namespace prefs_layout_test {

TEST_F(PrefsLayout, HardwareDecoderOptionsFitAndArePhotographed) {
    DlgHwCodecAdvanced dialog(nullptr);
    ASSERT_TRUE(dialog.Create(DlgHwCodecAdvanced::IDD, nullptr));
    dialog.ShowWindow(SW_SHOW);
    CheckPageLayout(dialog.m_hWnd, L"hardware decoder options");
    uitest::SaveScreenshot(dialog.m_hWnd, ShotPath("prefs_hwcodec.png"));
    dialog.DestroyWindow();
}

} // namespace prefs_layout_test
