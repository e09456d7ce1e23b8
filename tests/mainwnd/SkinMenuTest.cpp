// The skin submenu over the program's skins folder: the skin that
// "setting.ini" names comes first, an installed skin of the same name is not
// listed twice, and the skin in use carries the radio mark. Built when the
// skin framework is in the tree (its default skin lies in the program folder).

#ifdef VEK_MAINWND_TEST_SKIN

#include "app/GlobalSetting.h"
#include "platform/ui/UiLayer.h"
#include "tests/mainwnd/MainWndTestSupport.h"

#include <gtest/gtest.h>

namespace skin_menu_test {

using mainwndtest::MainWndFixture;

class SkinMenu : public MainWndFixture {};

// The lines of the skin items (ids 50100..50199) of the last shown menu.
std::vector<std::wstring> SkinLines() {
    std::vector<std::wstring> lines;
    const auto shown = vek::ui::testing::MenusShown();
    if (shown.empty()) return lines;
    for (const std::wstring& line : shown.back().items) {
        const size_t bar2 = line.rfind(L'|');
        const size_t bar1 = line.rfind(L'|', bar2 - 1);
        const unsigned id = static_cast<unsigned>(std::stoul(line.substr(bar1 + 1, bar2 - bar1 - 1)));
        if (id >= 50100 && id <= 50199) lines.push_back(line);
    }
    return lines;
}

TEST_F(SkinMenu, TheSettingsSkinComesFirstOnceAndInUseIsMarked) {
    Create();
    g_setting.sSkinFileName = L"default.vps";
    g_setting.sSkinXmlFileName = L"SKIN.XML";
    vek::ui::testing::QueueMenuChoice(0);
    wnd->ShowContextMenu(-1, -1, 18, -1, 0);
    const std::vector<std::wstring> lines = SkinLines();
    ASSERT_EQ(lines.size(), 1u) << "the default skin is listed once";
    EXPECT_NE(lines[0].find(L"|50100|"), std::wstring::npos);
    EXPECT_NE(lines[0].substr(lines[0].rfind(L'|')).find(L'C'), std::wstring::npos) << "not marked as in use";
    EXPECT_EQ(wnd->m_arrSkinNames, (std::vector<std::wstring>{L"default.vps"}));
    EXPECT_EQ(wnd->m_arrSkinFiles, (std::vector<std::wstring>{L"SKIN.XML"}));

    // Another skin in use: the default one is listed unmarked.
    g_setting.sSkinFileName = L"other.vps";
    vek::ui::testing::QueueMenuChoice(0);
    wnd->ShowContextMenu(-1, -1, 18, -1, 0);
    const std::vector<std::wstring> again = SkinLines();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].substr(again[0].rfind(L'|')).find(L'C'), std::wstring::npos);
}

} // namespace skin_menu_test

#endif // VEK_MAINWND_TEST_SKIN
