// Outside changes of the system volumes (the wave output and the master
// level, both the sound server's default sink) reaching the skin's sliders
// and the on-screen messages, and the section-skip switch.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/SpeakerMixer.h"
#include "dialogs/AudioEndpointVolumeCallback.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"
#include "platform/text/Format.h"

#include <algorithm>

void CBaseWnd::CreateEndpointVolumeCallback() {
    if (m_pEndpointVolume || !m_hWnd) return;
    auto* callback = new CAudioEndpointVolumeCallback();
    callback->m_hWnd = m_hWnd;
    // Without a sound server there is nothing to follow.
    if (!callback->Register()) {
        callback->Release();
        return;
    }
    m_pEndpointVolume = callback;
}

void CBaseWnd::ReleaseEndpointVolumeCallback() {
    if (!m_pEndpointVolume) return;
    CAudioEndpointVolumeCallback* callback = m_pEndpointVolume;
    m_pEndpointVolume = nullptr;
    callback->Unregister();
    callback->Release();
}

void CBaseWnd::NoteOwnSystemVolume(int percent) {
    percent = std::clamp(percent, 0, 100);
    m_nLastWaveNotified = percent;
    if (m_pEndpointVolume) m_pEndpointVolume->ExpectOwnChange(percent);
}

bool CBaseWnd::IsWaveMixerControl(DWORD control) {
    return m_speakerMixer && m_speakerMixer->m_bOpen && control == m_speakerMixer->ControlId();
}

LRESULT CBaseWnd::OnMixerControlChange(WPARAM, LPARAM lParam) {
    if (!IsWaveMixerControl(static_cast<DWORD>(lParam))) return 0;
    const int v = WaveMixerVolume();
    if (v == m_nLastWaveNotified) return 0;
    ShowOsdText(0, vek::text::FormatPrintf(mainwnd::StringTable(L"lang_SystemMixerVolume"), {v}));
    // The first notice only learns the value: the slider already shows it.
    if (m_nLastWaveNotified != -1) SetSkinSliderPos(CID_SLIDER_VOL_WAVE, v);
    m_nLastWaveNotified = v;
    return 0;
}

LRESULT CBaseWnd::OnMasterVolumeMessage(WPARAM wParam, LPARAM lParam) {
    if (wParam != 1) return 0;
    const int v = static_cast<int>(lParam);
    SetSkinSliderPos(CID_SLIDER_VOL_MASTER, v);
    ShowOsdText(0, vek::text::FormatPrintf(mainwnd::StringTable(L"lang_MasterVolume"), {v}));
    return 0;
}

void CBaseWnd::OnSectionSkip() {
    SetSectionSkipEnabled(g_setting.bSectionSkip ? FALSE : TRUE);
    // Without a play section the range is the skip's own: switched off, it
    // goes (the range update leaves it as it is then).
    if (!g_setting.bSectionSkip && !m_bPlaySection) m_nPlayRangeStart = m_nPlayRangeEnd = -1;
    UpdateSectionSkipRange(-1);
    ShowOsdMessage(0, mainwnd::StringTable(g_setting.bSectionSkip ? L"lang_SectionSkipOn" : L"lang_SectionSkipOff"));
}

namespace mainwnd {

std::span<const CommandRow> SectionSkipCommandRows() {
    using Self = CBaseWnd;
    static const CommandRow rows[] = {
        {ID_SECTIONSKIP, ID_SECTIONSKIP, &Self::OnSectionSkip, nullptr},
    };
    return rows;
}

} // namespace mainwnd
