// The close command hides the floating web panel with what it holds: its
// controls' own windows (a browser, an edit field) are pop-ups of their own
// that hiding the panel alone leaves on the screen.

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "mainwnd/SkinControlIds.h"
#include "skin/YXConEdit.h"
#include "skin/YXWindowMain.h"
#include "tests/mainwnd/skinning/SkinTestSupport.h"

#include <gtest/gtest.h>

namespace close_all_test {

class CloseAll : public mainwndtest::MainWndFixture {
protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        skintest::ResetSettingsForSkinTests();
        wnd = std::make_unique<skintest::BoxWnd>();
    }
};

bool HasVisibleStyle(HWND window) {
    return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0;
}

TEST_F(CloseAll, HidesTheFloatingPanelAndItsContent) {
    std::string xml = skintest::SmallSkinXml(R"(Version="1.0")", R"(Style="popup")", R"(
      <SkinWindow ID="SKIN_FLOATING" Align="popup" Width="200" Height="80" BkgndColor="#202020">
        <ControlDefine>
          <EditControl ID="SKIN_FLOATING_EDIT" Align="top" Height="18"/>
        </ControlDefine>
      </SkinWindow>
)");
    const std::string predefine = "<PreDefine>\n";
    xml.insert(xml.find(predefine) + predefine.size(),
               "      <DefineControlID ID=\"SKIN_FLOATING\" Value=\"1004\"/>\n"
               "      <DefineControlID ID=\"SKIN_FLOATING_EDIT\" Value=\"33990\"/>\n");
    skintest::UserSkin skin(L"floating.vps", xml);
    g_setting.sSkinFileName = L"floating.vps";
    g_setting.sSkinXmlFileName = L"SKIN.XML";
    Create();
    YXWindowMain* floating = wnd->SkinChildWindow(mainwnd::kSkinFloatingWindow);
    ASSERT_NE(floating, nullptr);
    ASSERT_NE(floating->m_hWnd, nullptr);
    auto* edit = dynamic_cast<YXConEdit*>(floating->GetControl(33990));
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(edit->editWindow, nullptr);
    // The panel is up with its field.
    floating->visible = 1;
    ::ShowWindow(floating->m_hWnd, SW_SHOW);
    floating->ShowNative(SW_SHOW);
    Pump();
    ASSERT_TRUE(HasVisibleStyle(floating->m_hWnd));
    ASSERT_TRUE(HasVisibleStyle(edit->editWindow));

    wnd->SendMessage(WM_COMMAND, ID_CLOSE_ALL, 0);
    Pump();
    EXPECT_EQ(floating->visible, 0);
    EXPECT_FALSE(HasVisibleStyle(floating->m_hWnd));
    EXPECT_FALSE(HasVisibleStyle(edit->editWindow)) << "the panel's field stayed on the screen";
}

} // namespace close_all_test
