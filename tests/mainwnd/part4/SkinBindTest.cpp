// Skin control binding over the default skin (every looked-up control is
// bound exactly when the skin has it under the kind the player drives) and
// over a skin whose controls carry the right ids under the wrong kinds.

#include "app/GlobalSetting.h"
#include "common/MessageDlg.h"
#include "lang/ResourceIds.h"
#include "mainwnd/SkinControlIds.h"
#include "online/MiniAppPlayer.h"
#include "skin/YXConBrowser.h"
#include "skin/YXConListBox.h"
#include "platform/text/TextConv.h"
#include "skin/YXWindowMain.h"
#include "tests/mainwnd/part4/Part4TestSupport.h"

#include <gtest/gtest.h>

namespace skin_bind_test {

class SkinBind : public mainwndtest::MainWndFixture {
protected:
    void SetUp() override {
        MainWndFixture::SetUp();
        part4test::ResetSettingsForSkinTests();
        wnd = std::make_unique<part4test::BoxWnd>();
    }
};

TEST_F(SkinBind, TheDefaultSkinsControlsAreBoundAndTheOthersAreNot) {
    Create();
    ASSERT_EQ(wnd->m_bSkinShown, 1);
    struct Row {
        UINT id;
        bool bound;
    } rows[] = {
        {mainwnd::kSkinVideoHost, true},       {mainwnd::kSkinSeekSlider, true},
        {mainwnd::kSkinVolumeSlider1, true},   {mainwnd::kSkinMessageLine, true},
        {mainwnd::kSkinClock, true},           {mainwnd::kSkinTitle1, true},
        {mainwnd::kSkinActiveImage, true},     {ID_PLAYPAUSE, true},
        {ID_PLAYPAUSE2, true},                 {ID_MUTE, true},
        {ID_SYS_MAXIMIZE, true},               {ID_BTN_ONTOPMODE, true},
        {mainwnd::kSkinPlaylistWindow, true},  {mainwnd::kSkinPopupPanel, true},
        // In the control panel's window.
        {mainwnd::kSkinVolumeSlider210, true}, {mainwnd::kSkinTransparencySlider, true},
        {mainwnd::kSkinControlPanel, true},    {ID_MUTE2, true},
        // Not in the default skin (the seek row shows the times, the title bar one title).
        {mainwnd::kSkinTimeFirst, false},      {mainwnd::kSkinTitle2, false},
        {mainwnd::kSkinDmb, false},            {mainwnd::kSkinMiniBrowser, false},
        {ID_AD_HTML, false},                   {mainwnd::kSkinChannelWindow, false},
        {mainwnd::kSkinFloatingWindow, false}, {mainwnd::kSkinMiniAppWindow, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(wnd->SkinControl(row.id) != nullptr, row.bound);
        if (row.bound) { EXPECT_EQ(wnd->SkinControl(row.id), wnd->m_pSkinWnd->GetControl(static_cast<int>(row.id))); }
    }
    // The side windows are child skin windows; the playlist's list control
    // inside its window is the playlist's.
    EXPECT_NE(wnd->SkinChildWindow(mainwnd::kSkinPlaylistWindow), nullptr);
    ASSERT_NE(wnd->m_pPlaylistBox, nullptr);
    EXPECT_EQ(wnd->m_pPlaylistBox->notifyWindow, wnd->m_hWnd);
    // The video window's host control knows the video window.
    if (HWND video = wnd->VideoWindowHandle())
        EXPECT_EQ(wnd->SkinControl(mainwnd::kSkinVideoHost)->nativeWindow, video);
}

TEST_F(SkinBind, ControlsOfTheWrongKindStayUnbound) {
    Create();
    // The seek bar's id on a static, a time text's id on a slider, the list's
    // id on a button: none of them is driven as what it is not.
    part4test::UserSkin skin(L"kinds.vps", part4test::SmallSkinXml(R"(Version="1.0")", R"(Style="popup")", R"(
      <StaticControl ID="SKIN_VOLUME_REVERSE" Align="top" Height="4"/>
      <SliderControl ID="SKIN_TOTAL" Align="top" Height="4"/>
      <ButtonControl ID="SKIN_LIST" Align="top" Height="4" ButtonControlType="transparent"/>
      <SliderControl ID="SKIN_OPACITY" Align="top" Height="4"/>
)"));
    for (int i = 0; i < 4; ++i) QueueMessageDlgAnswer(IDOK);
    const bool loaded = wnd->OpenSkin(L"kinds.vps", L"SKIN.XML");
    for (const auto& shown : MessageDlgsShown()) ADD_FAILURE() << vek::text::WideToUtf8(shown.text);
    ASSERT_TRUE(loaded);
    EXPECT_NE(wnd->m_pSkinWnd->GetControl(210), nullptr);
    EXPECT_EQ(wnd->SkinControl(210), nullptr);
    EXPECT_NE(wnd->m_pSkinWnd->GetControl(306), nullptr);
    EXPECT_EQ(wnd->SkinControl(306), nullptr);
    EXPECT_EQ(wnd->SkinControl(400), nullptr);
    EXPECT_EQ(wnd->m_pPlaylistBox, nullptr);
    // Of the right kind: bound, and the old skin's controls are gone.
    EXPECT_NE(wnd->SkinControl(321), nullptr);
    EXPECT_NE(wnd->SkinControl(mainwnd::kSkinSeekSlider), nullptr);
    EXPECT_EQ(wnd->SkinControl(ID_PLAYPAUSE), nullptr);
    EXPECT_EQ(wnd->SkinChildWindow(mainwnd::kSkinPlaylistWindow), nullptr);
}

// A skin with the web mini-app's two browsers: the host is attached to them at
// start-up, and at the end the skin's browsers go before the host and its
// bridges, which must not reach back into them (the address sanitizer
// reports any use of the freed browsers).
TEST_F(SkinBind, TheMiniAppBrowsersAndTheirHostEndInOrder) {
    std::string xml = part4test::SmallSkinXml(R"(Version="1.0")", R"(Style="popup")", R"(
      <BrowserControl ID="SKIN_WEB_MOVIE" Align="right" Width="40" URL="about:blank"/>
      <BrowserControl ID="SKIN_MINI_BROWSER" Align="left" Width="40" URL="about:blank"/>
)");
    const std::string predefine = "<PreDefine>\n";
    xml.insert(xml.find(predefine) + predefine.size(),
               "      <DefineControlID ID=\"SKIN_WEB_MOVIE\" Value=\"33430\"/>\n"
               "      <DefineControlID ID=\"SKIN_MINI_BROWSER\" Value=\"203\"/>\n");
    part4test::UserSkin skin(L"miniapp.vps", xml);
    g_setting.sSkinFileName = L"miniapp.vps";
    g_setting.sSkinXmlFileName = L"SKIN.XML";
    Create();
    for (const auto& shown : MessageDlgsShown()) ADD_FAILURE() << vek::text::WideToUtf8(shown.text);
    auto* view = dynamic_cast<YXConBrowser*>(wnd->SkinControl(mainwnd::kSkinWebMovie));
    auto* list = dynamic_cast<YXConBrowser*>(wnd->SkinControl(mainwnd::kSkinMiniBrowser));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(wnd->m_spMiniAppPlayer, nullptr);
    EXPECT_EQ(wnd->m_spMiniAppPlayer->m_view.Host(), view);
    EXPECT_EQ(wnd->m_spMiniAppPlayer->m_list.Host(), list);
    // The end as the program ends: the window, then the object.
    wnd->DestroyWindow();
    wnd.reset();
}

} // namespace skin_bind_test
