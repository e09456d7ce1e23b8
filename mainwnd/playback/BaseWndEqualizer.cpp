// The skin's equaliser panel (band and mixer sliders, the on/off button and
// the preset button with its menu and commands), the window opacity of the
// main window and the skin's separate windows, and four pop-up windows that
// skin buttons toggle. The opacity goes through the window layer's layered
// windows (Qt window opacity: a compositor shows it; without one the value is
// kept).

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/Presets.h"
#include "app/ProgramIdentity.h"
#include "common/MessageDlg.h"
#include "common/SpeakerMixer.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/gdi/LayeredWindows.h"
#include "platform/ui/AfxCmn.h"
#include "skin/YXConButton.h"
#include "skin/YXConEdit.h"
#include "skin/YXConSlider.h"
#include "skin/YXWindowMain.h"
#include "skin/layered/DlgLayeredWnd.h"

#include <algorithm>

namespace skin_equalizer {

// A menu takes a single & as the mark of a shortcut letter and does not show it. Doubling makes it
// visible: "Rock & Pop" becomes "Rock && Pop" and is drawn as written. The name must not be null.
std::wstring DoubledAmpersands(const wchar_t* name) {
    std::wstring text;
    for (const wchar_t* p = name; *p; ++p) {
        text += *p;
        if (*p == L'&') text += L'&';
    }
    return text;
}

bool ChildShown(const YXWindowMain* w) {
    // IsWindowVisible also looks at the parent windows, so a child counts as shown only when they
    // are visible too.
    return w && w->m_hWnd && ::IsWindowVisible(w->m_hWnd);
}

// Keeps the skin object's own flag and the real window in step; changing only one would leave them
// disagreeing. The pointer is not tested, so callers do that first.
void ShowChild(YXWindowMain* w, bool show) {
    w->visible = show ? 1 : 0;
    ::ShowWindow(w->m_hWnd, show ? SW_SHOW : SW_HIDE);
}

} // namespace skin_equalizer

void CBaseWnd::UpdateEqualizerControls(bool keepPresetText, bool presetText) {
    auto setUp = [&](UINT id, int minimum, int maximum, int value) {
        auto* slider = SkinControlAs<YXConSlider>(id);
        // A control the skin does not have is skipped, so each slider is optional.
        if (!slider) return;
        slider->minimum = minimum;
        slider->maximum = maximum;
        slider->UpdateLayout(1);
        InvalidateSkinControl(slider);
        // The position is set last, when the slider already has its new range.
        SetSkinSliderPos(id, value);
    };
    // The ten band sliders have consecutive ids, so band 3 is CID_SLIDER_EQ_0 + 3. The two volume
    // sliders below follow the same scheme.
    for (int band = 0; band < 10; ++band) setUp(CID_SLIDER_EQ_0 + band, -100, 100, g_setting.sEQValues[band]);
    int master = 0;
    if (m_waveMixer && m_waveMixer->m_bOpen) master = m_waveMixer->GetVolume();
    // A missing or closed mixer counts as volume 0, and a negative value from GetVolume is raised
    // to 0 to fit the slider's range.
    setUp(CID_SLIDER_VOL_MASTER, 0, 100, std::max(master, 0));
    int wave = m_speakerMixer && m_speakerMixer->m_bOpen ? m_speakerMixer->GetVolume() : 0;
    setUp(CID_SLIDER_VOL_MASTER + 1, 0, 100, std::max(wave, 0));
    // The name is rewritten only when both flags allow it. It is found by comparing band values,
    // so when the current bands match no preset the text is emptied.
    if (!keepPresetText && presetText && SkinControl(CID_EQ_PRESET_LIST)) {
        const SEQPreset* match = FindEqPresetByValues(g_setting.lstEQPresets, g_setting.sEQValues);
        SetSkinText(CID_EQ_PRESET_LIST, match ? std::wstring(match->name) : std::wstring());
        InvalidateSkinControl(SkinControl(CID_EQ_PRESET_LIST));
    }
    SetSkinButtonImage(ID_EQ_TOGGLEUSE, g_setting.bActiveEQ ? 1 : 0);
}

void CBaseWnd::BuildEqPresetMenu(CMenu* menu) {
    // The menu must arrive with one item at position 0, because that position is removed at the
    // end; without the placeholder the first preset would be lost.
    if (!menu) return;
    const SEQPreset* match = FindEqPresetByValues(g_setting.lstEQPresets, g_setting.sEQValues);
    // Ids are the list position plus one, which leaves 0 to mean that nothing was chosen.
    // ApplyChosenEqPreset undoes this.
    UINT id = 1;
    for (const SEQPreset& preset : g_setting.lstEQPresets) {
        const std::wstring text = skin_equalizer::DoubledAmpersands(preset.name);
        // The mark compares addresses and not values, so of two presets with equal bands only the
        // one the search returned is checked.
        menu->AppendMenu(MF_STRING | (&preset == match ? MF_CHECKED : 0), id++, text.c_str());
    }
    // The resource's empty placeholder item.
    menu->RemoveMenu(0, MF_BYPOSITION);
}

int CBaseWnd::ApplyChosenEqPreset(UINT id) {
    if (id == 0) return 0;
    // Choosing a preset also switches the equaliser on, with its on-screen text, before the bands
    // are set.
    if (!g_setting.bActiveEQ) OnEqualizerActive();
    const size_t index = id - 1;
    // Id 3 gives index 2, the third preset. An id past the end of the list changes no band, but
    // the controls are still refreshed below.
    if (index < g_setting.lstEQPresets.size()) {
        auto it = g_setting.lstEQPresets.begin();
        std::advance(it, index);
        const SEQPreset preset = *it;
        for (int band = 0; band < 10; ++band) SetEqualizerBand(band, preset.band[band]);
    }
    UpdateEqualizerControls(false);
    return 0;
}

void CBaseWnd::OnEqToggleUse() {
    SetEqualizerEnabled(g_setting.bActiveEQ ? 0 : 1);
    // The setting is read again after the call, so the button shows the state that was reached and
    // not the one asked for.
    SetSkinButtonImage(ID_EQ_TOGGLEUSE, g_setting.bActiveEQ ? 1 : 0);
}

void CBaseWnd::OnEqPresetSave() {
    if (!SkinControl(CID_EQ_PRESET_LIST)) return;
    const std::wstring name = SkinText(CID_EQ_PRESET_LIST);
    if (name.empty()) {
        MessageDlg(m_hWnd, mainwnd::StringTable(L"IDS_SELECT_EQ_FIRST"), GetProductDisplayName(), 0, 0);
        return;
    }
    // Saving overwrites the bands of a preset that already has this name. A name that is not in
    // the list changes nothing.
    if (SEQPreset* preset = FindPresetByName(g_setting.lstEQPresets, name))
        std::copy(std::begin(g_setting.sEQValues), std::end(g_setting.sEQValues), preset->band);
}

void CBaseWnd::OnEqPresetDelete() {
    if (!SkinControl(CID_EQ_PRESET_LIST)) return;
    const std::wstring name = SkinText(CID_EQ_PRESET_LIST);
    if (name.empty()) {
        MessageDlg(m_hWnd, mainwnd::StringTable(L"IDS_SELECT_EQ_FIRST"), GetProductDisplayName(), 0, 0);
        return;
    }
    RemovePresetByName(g_setting.lstEQPresets, name);
    // After a removal the first remaining preset is put into effect, and the refresh below then
    // shows a matching name. If the list is now empty the bands keep their values.
    if (!g_setting.lstEQPresets.empty() && g_pBaseWnd) {
        const SEQPreset first = g_setting.lstEQPresets.front();
        for (int band = 0; band < 10; ++band) SetEqualizerBand(band, first.band[band]);
    }
    UpdateEqualizerControls(false);
}

void CBaseWnd::OnEqPresetReset() {
    for (int band = 0; band < 10; ++band) SetEqualizerBand(band, 0);
    // The preset button keeps the name it shows.
    UpdateEqualizerControls(true);
}

// ---- window opacity ----

void CBaseWnd::ApplyWindowTransparency(int percent) {
    // One bit for each of the four groups: main window, playlist, control panel and floating
    // window.
    ApplyWindowTransparency(percent, 0x1111);
}

void CBaseWnd::ApplyWindowTransparency(int percent, int flags) {
    if (!m_bLayeredLookedUp) {
        m_pfnSetLayeredWindowAttributes = &::SetLayeredWindowAttributes;
        m_bLayeredLookedUp = 1;
    }
    // The lower limit keeps the windows from fading out of sight: 5 becomes 20. The limited value
    // is stored in m_nWindowAlpha whichever windows the flags select.
    const int p = std::clamp(percent, 20, 100);
    m_nWindowAlpha = p;
    if (!m_pfnSetLayeredWindowAttributes) return;
    if (flags & 0x1) {
        if (m_hWnd) SetWindowAlpha(m_pfnSetLayeredWindowAttributes, m_hWnd, p);
        // The search box has an edit window of its own, so it needs the same opacity set
        // separately.
        if (auto* search = SkinControlAs<YXConEdit>(ID_SEARCHBOX); search && search->editWindow)
            SetWindowAlpha(m_pfnSetLayeredWindowAttributes, search->editWindow, p);
        if (m_pLayeredWnd) m_pLayeredWnd->RedrawLayer();
    }
    auto child = [&](int bit, UINT id, int cap) {
        if (!(flags & bit)) return;
        // The cap is the highest opacity a window may get. At 90 percent the floating window gets
        // 70 while the others get 90; at 50 all get 50.
        if (YXWindowMain* w = SkinChildWindow(id); w && w->m_hWnd)
            SetWindowAlpha(m_pfnSetLayeredWindowAttributes, w->m_hWnd, std::min(p, cap));
    };
    child(0x10, mainwnd::kSkinPlaylistWindow, 100);
    child(0x100, mainwnd::kSkinControlPanel, 100);
    child(0x1000, mainwnd::kSkinFloatingWindow, 70);
}

void CBaseWnd::SetWindowAlpha(SetLayeredWindowAttributesFn fn, HWND window, int percent) {
    if (!fn || !window) return;
    const LONG style = ::GetWindowLongW(window, GWL_EXSTYLE);
    // Below 100 the layered style is added to the window's other extended styles. At 100 it is
    // taken off again and the window is repainted, so a fully opaque window is an ordinary one.
    if (percent != 100) {
        ::SetWindowLongW(window, GWL_EXSTYLE, style | WS_EX_LAYERED);
        // The style has to be on the window already, or the attribute call fails. Percent is
        // scaled to 0 to 255 with the fraction dropped: 70 gives 178 and 20 gives 51.
        fn(window, 0, static_cast<BYTE>(percent * 255 / 100), LWA_ALPHA);
    } else {
        ::SetWindowLongW(window, GWL_EXSTYLE, style & ~WS_EX_LAYERED);
        ::InvalidateRect(window, nullptr, FALSE);
    }
}

LRESULT CBaseWnd::OnSetAlpha(WPARAM wParam, LPARAM lParam) {
    if (!m_bLayeredLookedUp) {
        m_pfnSetLayeredWindowAttributes = &::SetLayeredWindowAttributes;
        m_bLayeredLookedUp = 1;
    }
    // The message carries the window handle in wParam and the percentage in lParam. No limits are
    // applied on this path, so the sender has to keep the value within 0 to 100.
    SetWindowAlpha(m_pfnSetLayeredWindowAttributes, reinterpret_cast<HWND>(wParam), static_cast<int>(lParam));
    return 0;
}

// ---- pop-up windows ----

void CBaseWnd::OnTogglePopupWindow(UINT command) {
    // id is the window to toggle and other the one that must give way to it, with 0 for none.
    // Windows 1009 and 1010 name each other, so opening one closes the other.
    UINT id = 0, other = 0;
    switch (command) {
    case 33478:
        id = 1008;
        break;
    case 33479:
        id = 1009;
        other = 1010;
        break;
    case 33480:
        id = 1010;
        other = 1009;
        break;
    case 33491:
        id = 1011;
        break;
    default:
        return;
    }
    YXWindowMain* w = SkinChildWindow(id);
    if (!w || !w->m_hWnd) return;
    // A window on show is only hidden; the focus and partner steps below belong to opening.
    if (skin_equalizer::ChildShown(w)) {
        skin_equalizer::ShowChild(w, false);
        return;
    }
    skin_equalizer::ShowChild(w, true);
    if (id == 1008) {
        // The focus message is posted, not sent, so the edit window handles it after the current
        // message is done.
        if (auto* search = SkinControlAs<YXConEdit>(ID_SEARCHBOX); search && search->editWindow)
            ::PostMessageW(search->editWindow, WM_SETFOCUS, 0, 0);
    }
    if (other) {
        YXWindowMain* o = SkinChildWindow(other);
        if (skin_equalizer::ChildShown(o)) skin_equalizer::ShowChild(o, false);
    }
}

void CBaseWnd::OnEqualizerActive() {
    SetEqualizerEnabled(TRUE);
    ShowOsdText(0, mainwnd::StringTable(L"lang_EqualizerOn"));
}
