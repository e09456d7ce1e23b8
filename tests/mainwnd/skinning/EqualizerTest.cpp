// The equaliser panel of the default skin's control panel: the preset button
// names the preset matching the bands, the preset menu (ampersands doubled,
// the match checked, the placeholder gone), choosing, saving, deleting down
// to the last preset and resetting (which keeps the shown name); and the
// window opacity bounded to 20-100 percent.

#include "app/GlobalSetting.h"
#include "common/MessageDlg.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/ui/AfxCmn.h"
#include "prefs/SettingDlgMain.h"
#include "platform/ui/UiLayer.h"
#include "platform/text/TextConv.h"
#include "platform/user/UserLayer.h"
#include "skin/YXConBase.h"
#include "skin/YXConSlider.h"
#include "skin/YXWindowMain.h"
#include "tests/mainwnd/skinning/SkinTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>

namespace equalizer_test {

// The bands go where the equaliser would put them; the switch is recorded.
class EqWnd : public skintest::BoxWnd {
public:
    void SetEqualizerBand(int band, int value) override {
        Record(L"SetEqualizerBand " + std::to_wstring(band) + L" " + std::to_wstring(value));
        g_setting.sEQValues[band] = value;
    }
    void OnEqualizerActive() override {
        Record(L"OnEqualizerActive");
        g_setting.bActiveEQ = 1;
    }
};

SEQPreset MakePreset(const wchar_t* name, int base) {
    SEQPreset p;
    std::wcsncpy(p.name, name, kPresetNameSize - 1);
    for (int i = 0; i < 10; ++i) p.band[i] = base + i;
    return p;
}

void SetBands(int base) {
    for (int i = 0; i < 10; ++i) g_setting.sEQValues[i] = base + i;
}

class Equalizer : public ::testing::Test {
protected:
    void SetUp() override {
        mainwndtest::UseEnglishTexts();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        vek::ui::testing::SetScriptedOnly(true);
        ClearMessageDlgScript();
        skintest::ResetSettingsForSkinTests();
        g_setting.lstEQPresets = {MakePreset(L"Rock & Roll", 10), MakePreset(L"Flat", 0)};
        g_setting.bActiveEQ = 0;
        SetBands(10);
        wnd = std::make_unique<EqWnd>();
        ASSERT_TRUE(wnd->CreateMainWindow());
        ASSERT_NE(wnd->SkinControl(CID_EQ_PRESET_LIST), nullptr) << "the default skin has the preset button";
    }
    void TearDown() override {
        if (wnd && wnd->m_hWnd) wnd->DestroyWindow();
        wnd.reset();
        ClearMessageDlgScript();
    }
    std::wstring PresetText() { return wnd->SkinText(CID_EQ_PRESET_LIST); }
    std::unique_ptr<EqWnd> wnd;
};

TEST_F(Equalizer, ThePresetButtonAndMenuFollowTheBands) {
    EXPECT_EQ(PresetText(), L"Rock & Roll") << "set at skin loading";
    SetBands(0);
    wnd->UpdateEqualizerControls(false);
    EXPECT_EQ(PresetText(), L"Flat");
    SetBands(50);
    wnd->UpdateEqualizerControls(false);
    EXPECT_EQ(PresetText(), L"") << "no preset matches";

    SetBands(10);
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 0, L"");
    wnd->BuildEqPresetMenu(&menu);
    ASSERT_EQ(menu.GetMenuItemCount(), 2);
    std::wstring text;
    menu.GetMenuString(0, text, MF_BYPOSITION);
    EXPECT_EQ(text, L"Rock && Roll");
    EXPECT_EQ(menu.GetMenuItemID(0), 1u);
    EXPECT_TRUE(menu.GetMenuState(0, MF_BYPOSITION) & MF_CHECKED);
    menu.GetMenuString(1, text, MF_BYPOSITION);
    EXPECT_EQ(text, L"Flat");
    EXPECT_EQ(menu.GetMenuItemID(1), 2u);
    EXPECT_FALSE(menu.GetMenuState(1, MF_BYPOSITION) & MF_CHECKED);
}

// What the preferences changed shows on the skin once they close: the bands,
// the preset name and the equaliser button.
// The preferences frame among the thread's windows.
BOOL CALLBACK FindPreferences(HWND window, LPARAM found) {
    if (!dynamic_cast<CSettingDlgMain*>(CWnd::FromHandlePermanent(window))) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

VOID CALLBACK ChangeEqualizerAndClose(HWND, UINT, UINT_PTR id, DWORD) {
    HWND frame = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), FindPreferences, reinterpret_cast<LPARAM>(&frame));
    if (!frame) return;
    ::KillTimer(nullptr, id);
    SetBands(0);
    g_setting.bActiveEQ = 1;
    ::PostMessageW(frame, WM_COMMAND, IDCANCEL, 0);
}

TEST_F(Equalizer, TheSkinFollowsThePreferencesWhenTheyClose) {
    ASSERT_EQ(PresetText(), L"Rock & Roll");
    ::SetTimer(nullptr, 0, 50, ChangeEqualizerAndClose);
    wnd->ShowPreferences(-1, -1);
    EXPECT_EQ(g_setting.sEQValues[0], 0) << "the preferences did not run";
    EXPECT_EQ(PresetText(), L"Flat");
    auto* band = dynamic_cast<YXConSlider*>(wnd->SkinControl(CID_SLIDER_EQ_0 + 9));
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->GetPos(), 9);
}

TEST_F(Equalizer, ChoosingAPresetSwitchesTheEqualiserOnAndAppliesIt) {
    EXPECT_EQ(wnd->ApplyChosenEqPreset(0), 0);
    EXPECT_EQ(wnd->Count(L"OnEqualizerActive"), 0u) << "no choice, nothing";
    wnd->ApplyChosenEqPreset(2);
    EXPECT_EQ(wnd->Count(L"OnEqualizerActive"), 1u);
    EXPECT_EQ(g_setting.sEQValues[0], 0);
    EXPECT_EQ(g_setting.sEQValues[9], 9);
    EXPECT_EQ(PresetText(), L"Flat");
    // An id past the list changes no band.
    wnd->calls.clear();
    wnd->ApplyChosenEqPreset(3);
    EXPECT_EQ(wnd->Count(L"SetEqualizerBand"), 0u);
    EXPECT_EQ(wnd->Count(L"OnEqualizerActive"), 0u) << "already on";
}

TEST_F(Equalizer, SaveDeleteAndReset) {
    // Save: the shown preset takes the current bands.
    wnd->SetSkinText(CID_EQ_PRESET_LIST, L"Flat");
    SetBands(30);
    wnd->OnEqPresetSave();
    EXPECT_EQ(g_setting.lstEQPresets.back().band[0], 30);
    EXPECT_EQ(g_setting.lstEQPresets.back().band[9], 39);
    EXPECT_EQ(g_setting.lstEQPresets.front().band[0], 10) << "the other preset untouched";

    // Reset: the bands go to 0, the button keeps its name.
    wnd->SetSkinText(CID_EQ_PRESET_LIST, L"Rock & Roll");
    wnd->OnEqPresetReset();
    EXPECT_TRUE(std::all_of(std::begin(g_setting.sEQValues), std::end(g_setting.sEQValues), [](int v) { return v == 0; }));
    EXPECT_EQ(PresetText(), L"Rock & Roll");

    // Delete: the first remaining preset is applied; deleting the last leaves
    // the bands and an empty button.
    wnd->OnEqPresetDelete();
    ASSERT_EQ(g_setting.lstEQPresets.size(), 1u);
    EXPECT_EQ(g_setting.sEQValues[0], 30) << "the remaining preset applied";
    EXPECT_EQ(PresetText(), L"Flat");
    wnd->calls.clear();
    wnd->OnEqPresetDelete();
    EXPECT_TRUE(g_setting.lstEQPresets.empty());
    EXPECT_EQ(wnd->Count(L"SetEqualizerBand"), 0u);
    EXPECT_EQ(PresetText(), L"");

    // With no name shown, saving and deleting only tell the user.
    QueueMessageDlgAnswer(IDOK);
    QueueMessageDlgAnswer(IDOK);
    wnd->OnEqPresetSave();
    wnd->OnEqPresetDelete();
    const auto shown = MessageDlgsShown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, mainwnd::StringTable(L"IDS_SELECT_EQ_FIRST"));
}

// The control panel names the equalizer as the player's own texts do (its
// menu, its on-screen messages): its label and button tips are words of the
// skin, the player's texts are not.
TEST_F(Equalizer, TheControlPanelSpellsTheEqualizerAsThePlayersTexts) {
    const std::wstring said = mainwnd::StringTable(L"lang_EqualizerOn");
    const size_t at = said.find(L"Equali");
    ASSERT_NE(at, std::wstring::npos) << "the player's text names no equalizer";
    const std::wstring word = said.substr(at, said.find(L' ', at) - at);
    YXWindowMain* panel = wnd->SkinChildWindow(mainwnd::kSkinControlPanel);
    ASSERT_NE(panel, nullptr) << "the default skin has a control panel";
    int named = 0;
    for (const YXConBase* control : panel->Controls()) {
        for (const std::wstring* text : {&control->texts[0], &control->tooltip}) {
            for (size_t p = text->find(L"Equali"); p != std::wstring::npos; p = text->find(L"Equali", p + 1)) {
                ++named;
                EXPECT_EQ(text->substr(p, word.size()), word) << vek::text::WideToUtf8(*text);
            }
        }
    }
    EXPECT_GT(named, 0) << "the control panel names no equalizer";
}

TEST_F(Equalizer, OpacityIsKeptWithinTwentyAndAHundredPercent) {
    struct Case {
        int percent, kept;
    } cases[] = {{100, 100}, {55, 55}, {20, 20}, {19, 20}, {-5, 20}, {250, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        wnd->ApplyWindowTransparency(c.percent);
        EXPECT_EQ(wnd->m_nWindowAlpha, c.kept);
        const LONG ex = ::GetWindowLongW(wnd->m_hWnd, GWL_EXSTYLE);
        EXPECT_EQ((ex & WS_EX_LAYERED) != 0, c.kept != 100);
    }
}

} // namespace equalizer_test
