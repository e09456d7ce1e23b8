// The Audio Effects page: voice filter, reverb and 3D stereo, each change sent
// to the main window at once (it stores the value and tells the audio path).

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"

#include "app/GlobalSetting.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"

using prefs_page::Enable;
using prefs_page::GetCheck;
using prefs_page::MainWnd;
using prefs_page::SetCheck;

namespace {

// Shows the voice filter, reverb and 3D controls and forwards each change to the main window,
// without writing g_setting here. One table describes the four sliders and drives the layout, the
// initial values, the enabling and the buttons that restore a default. Slider movements arrive in
// OnHScroll and clicks in OnCommand, and both end in SendReverb or SendSurround, which read the
// positions from the screen. In this array a radio button's index is the voice filter value
// itself, so the order must not change.
constexpr int kAudioEffectVoiceRadios[3] = {IDC_RD_VOICE_NONE, IDC_RD_VOICE_REMOVE, IDC_RD_VOICE_PASS};

// One table row ties a slider to its button, label, range and default. The pointer to member names
// the setting that supplies the initial position, so one loop can serve settings with different
// names.
struct AudioEffectSlider {
    int slider, button, label;
    int low, high, fallback;
    int CGlobalSetting::*value;
};
// The three reverb sliders, then the 3D one.
const AudioEffectSlider kAudioEffectSliders[4] = {
    {IDC_SD_REVERB_LEVEL, IDC_BTN_REVERB_LEVEL, IDC_STATIC_318, 0, 32, 24, &CGlobalSetting::nRBLevel},
    {IDC_SD_REVERB_FREQ, IDC_BTN_REVERB_FREQ, IDC_STATIC_319, 2000, 11600, 6000, &CGlobalSetting::nRBFreq},
    {IDC_SD_REVERB_DELAY, IDC_BTN_REVERB_DELAY, IDC_STATIC_320, 0, 1500, 500, &CGlobalSetting::nRBDelay},
    {IDC_SD_3D_LEVEL, IDC_BTN_3D_LEVEL, IDC_STATIC_322, 100, 500, 300, &CGlobalSetting::n3DLevel},
};
// Index of the 3D row. It must stay the last one, since the layout loop takes rows 0 to 2 as the
// reverb sliders.
constexpr int kAudioEffectSurround = 3;

int AudioEffectSliderPos(HWND page, int id) {
    return static_cast<int>(::SendDlgItemMessageW(page, id, TBM_GETPOS, 0, 0));
}

} // namespace

IMPLEMENT_DYNCREATE(CPageSetAudioEffect, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetAudioEffect, YPropertyPage)
ON_WM_HSCROLL()
END_MESSAGE_MAP()

void CPageSetAudioEffect::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_AUDIOEFFECT, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_314);
    b.Label(IDC_STATIC_315, 7, 24, 316);
    b.Group(IDC_STATIC_316, 5, 36, 320, 28);
    for (int i = 0; i < 3; ++i) b.Radio(kAudioEffectVoiceRadios[i], static_cast<short>(14 + i * 100), 48, 90, i == 0);
    b.Group(IDC_STATIC_317, 5, 68, 320, 82);
    b.Check(IDC_CK_REVERB_ACTIVE, 12, 80, 200);
    // The rows are 18 units apart, at y = 94, 112 and 130. The last slider ends at 145, inside the
    // group that ends at 150.
    short y = 94;
    for (int i = 0; i < 3; ++i) {
        const AudioEffectSlider& s = kAudioEffectSliders[i];
        b.Label(s.label, 22, y + 3, 60);
        b.Slider(s.slider, 84, y, 170, 15);
        b.Push(s.button, 262, y + 1, 56, 13);
        y += 18;
    }
    b.Group(IDC_STATIC_321, 5, 154, 320, 46);
    b.Check(IDC_CK_3D_ACTIVE, 12, 166, 200);
    const AudioEffectSlider& s = kAudioEffectSliders[kAudioEffectSurround];
    b.Label(s.label, 22, 183, 60);
    b.Slider(s.slider, 84, 180, 170, 15);
    b.Push(s.button, 262, 181, 56, 13);
    b.Register();
}

CPageSetAudioEffect::CPageSetAudioEffect() : YPropertyPage(static_cast<UINT>(IDD_PAGE_AUDIOEFFECT)) {}

int CPageSetAudioEffect::GetDialogId() {
    return IDD_PAGE_AUDIOEFFECT;
}

BOOL CPageSetAudioEffect::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_AUDIOEFFECT);
    // A stored filter outside 0 to 2 matches no index and leaves all three buttons unchecked.
    for (int i = 0; i < 3; ++i) SetCheck(this, kAudioEffectVoiceRadios[i], g_setting.nVoiceFilter == i);
    SetCheck(this, IDC_CK_REVERB_ACTIVE, g_setting.bActiveRB);
    SetCheck(this, IDC_CK_3D_ACTIVE, g_setting.bActive3D);
    // The range has to be set before the position, because a trackbar limits the position to its
    // current range. With the usual starting range of 0 to 100, a frequency of 6000 set first
    // would end up at 100.
    for (const AudioEffectSlider& s : kAudioEffectSliders) {
        ::SendDlgItemMessageW(m_hWnd, s.slider, TBM_SETRANGE, TRUE, MAKELPARAM(s.low, s.high));
        ::SendDlgItemMessageW(m_hWnd, s.slider, TBM_SETPOS, TRUE, g_setting.*s.value);
    }
    UpdateEnabling();
    return TRUE;
}

// Rows 0 to 2 follow the reverb box and row 3 the 3D box. A restore button is disabled along with
// its slider, so a default cannot be applied to an effect that is switched off.
void CPageSetAudioEffect::UpdateEnabling() {
    const bool reverb = GetCheck(this, IDC_CK_REVERB_ACTIVE) != 0;
    const bool surround = GetCheck(this, IDC_CK_3D_ACTIVE) != 0;
    for (int i = 0; i < 4; ++i) {
        const bool on = i == kAudioEffectSurround ? surround : reverb;
        Enable(this, kAudioEffectSliders[i].slider, on);
        Enable(this, kAudioEffectSliders[i].button, on);
    }
}

// The three reverb values travel in one call, so moving one slider also resends the other two from
// their present positions.
void CPageSetAudioEffect::SendReverb() {
    if (IBaseWndControl* main = MainWnd())
        main->SetReverbParams(AudioEffectSliderPos(m_hWnd, IDC_SD_REVERB_LEVEL),
                              AudioEffectSliderPos(m_hWnd, IDC_SD_REVERB_FREQ),
                              AudioEffectSliderPos(m_hWnd, IDC_SD_REVERB_DELAY));
}

void CPageSetAudioEffect::SendSurround() {
    if (IBaseWndControl* main = MainWnd()) main->SetSurroundLevel(AudioEffectSliderPos(m_hWnd, IDC_SD_3D_LEVEL));
}

void CPageSetAudioEffect::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
    if (code != TB_ENDTRACK && bar && bar->m_hWnd && MainWnd()) {
        // The 3D slider is picked out by id and anything else counts as reverb. A further
        // horizontal slider on this page would need its own branch here.
        if (::GetDlgCtrlID(bar->m_hWnd) == IDC_SD_3D_LEVEL)
            SendSurround();
        else
            SendReverb();
    }
    YPropertyPage::OnHScroll(code, pos, bar);
}

// Clicks are matched against the tables here rather than in the message map, which has no entries
// for them. Other notifications and unknown ids go to the base class.
BOOL CPageSetAudioEffect::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (HIWORD(wParam) != BN_CLICKED) return YPropertyPage::OnCommand(wParam, lParam);
    IBaseWndControl* main = MainWnd();
    for (int i = 0; i < 3; ++i)
        if (id == kAudioEffectVoiceRadios[i]) {
            if (main) main->SetVoiceFilter(i);
            return TRUE;
        }
    // A restore button sets its slider to the default and must then send the value itself, since a
    // position set from code causes no scroll message. The frequency button, for instance, moves
    // its slider to 6000 and sends that with the current level and delay.
    for (int i = 0; i < 4; ++i)
        if (id == kAudioEffectSliders[i].button) {
            ::SendDlgItemMessageW(m_hWnd, kAudioEffectSliders[i].slider, TBM_SETPOS, TRUE,
                                  kAudioEffectSliders[i].fallback);
            if (i == kAudioEffectSurround)
                SendSurround();
            else
                SendReverb();
            return TRUE;
        }
    if (id == IDC_CK_REVERB_ACTIVE || id == IDC_CK_3D_ACTIVE) {
        if (main) {
            if (id == IDC_CK_REVERB_ACTIVE)
                main->SetReverbEnabled(GetCheck(this, id));
            else
                main->SetSurroundEnabled(GetCheck(this, id));
        }
        // Done even without a main window, so the sliders still follow the box the user sees.
        UpdateEnabling();
        return TRUE;
    }
    return YPropertyPage::OnCommand(wParam, lParam);
}
