// The player's volume (0..200, or 0..100 with the limit), mute, and the two
// system volumes (the wave output and the master level, both the sound
// server's default sink here).

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "common/SpeakerMixer.h"
#include "engine/GraphDVD.h"
#include "engine/GraphMain.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/text/Format.h"

#include <algorithm>

namespace mainwnd::volume {

// A held key pauses at 100 % before it goes on.
int StepPlayerVolume(int v, bool up, bool& hold) {
    // Cleared first, so that hold is true only on the two paths that land on 100 from close by.
    hold = false;
    if (up) {
        // From 95 to 99 the step is cut at 100: 97 gives 100 and not 102. The next step, from 100
        // itself, goes on to 105.
        if (v >= 95 && v < 100) {
            hold = true;
            return 100;
        }
        // Below 5 the step is 1 for fine control: 3, 4, 5, then 10. Nothing limits the top here;
        // 200 gives 205, which CBaseWnd::SetVolume clamps.
        return v < 5 ? v + 1 : v + 5;
    }
    // The same stop on the way down: 103 gives 100 and not 98.
    if (v > 100 && v <= 105) {
        hold = true;
        return 100;
    }
    // At 5 and below the step is 1, and 6 to 9 land on 5, so 12 goes to 7, 5, 4. From 0 the result
    // is -1, which the caller clamps.
    if (v <= 5) return v - 1;
    if (v <= 9) return 5;
    return v - 5;
}

// Uses the same small steps near zero, but has no stop at 100. The result stays within 0 to 100:
// 98 with a step of 5 gives 100.
int StepSystemVolume(int c, int step) {
    int v;
    if (step < 0) v = c <= 5 ? c - 1 : (c <= 9 ? 5 : c + step);
    else v = c > 4 ? c + step : c + 1;
    return std::clamp(v, 0, 100);
}

} // namespace mainwnd::volume

// The graph pointer is loaded once, so the test and the call use the same object. Without a graph
// a stored volume goes straight to the settings and an unstored one is dropped.
void CBaseWnd::GraphApplyVolume(int volume, bool store) {
    if (CGraphMain* graph = m_pGraph.load()) graph->SetVolume(volume, store);
    else if (store) g_setting.nVolume = volume;
}

// Answers true only when a DVD menu took the move; the key then does
// nothing else.
bool CBaseWnd::DvdSelectRelativeButton(int direction) {
    // The cast backs up the kind number: if the current object is not a DVD graph, the answer is
    // false and the key changes the volume.
    auto* dvd = CurrentGraphKind() == 3 ? dynamic_cast<CGraphDVD*>(m_pGraph.load()) : nullptr;
    return dvd && dvd->SelectRelativeButton(direction) != 0;
}

void CBaseWnd::StepPlayerVolume(bool up) {
    FullScreenControlPopup();
    if (!HasGraphObject()) return;
    if (CurrentGraphKind() == 3 && DvdSelectRelativeButton(up ? 1 : 2)) return;
    // A step first lifts the mute and brings back the stored volume, from which the new value is
    // then counted. This happens even while the pause at 100 is on.
    if (g_setting.bMute) {
        g_setting.bMute = 0;
        GraphApplyVolume(g_setting.nVolume, true);
    }
    // While the flag is set, repeats of a held key are ignored. Reaching 100 sets it and starts
    // the 500 ms timer.
    if (m_bVolumeHold100) return;
    bool hold = false;
    const int v = mainwnd::volume::StepPlayerVolume(g_setting.nVolume, up, hold);
    if (hold) {
        m_bVolumeHold100 = 1;
        SetTimer(mainwnd::kTimerVolumeHold, 500, nullptr);
    }
    SetVolume(v);
}

void CBaseWnd::OnVolumeUp() {
    StepPlayerVolume(true);
}

void CBaseWnd::OnVolumeDown() {
    StepPlayerVolume(false);
}

void CBaseWnd::SetVolume(int volume) {
    // The event goes out before the check, so it is sent even if there is no graph and the volume
    // stays as it was.
    FireMiniAppVolumeEvent();
    if (!HasGraphObject()) return;
    const int maximum = g_setting.bMaxVolLimit ? 100 : 200;
    volume = std::clamp(volume, 0, maximum);
    GraphApplyVolume(volume, true);
    // A slider the user is dragging is left alone, as moving it would pull it away from the mouse.
    if (!IsSkinSliderDragging(mainwnd::kSkinVolumeSlider1)) SetSkinSliderPos(mainwnd::kSkinVolumeSlider1, volume);
    if (!IsSkinSliderDragging(mainwnd::kSkinVolumeSlider2)) SetSkinSliderPos(mainwnd::kSkinVolumeSlider2, volume);
    // This slider runs the other way: volume 150 puts it at 50, and 0 puts it at 200.
    if (!IsSkinSliderDragging(mainwnd::kSkinVolumeSlider210))
        SetSkinSliderPos(mainwnd::kSkinVolumeSlider210, 200 - volume);
    ShowOsdText(0, vek::text::FormatPrintf(mainwnd::StringTable(L"lang_Volume"), {vek::text::FormatArg(volume)}));
    NotifyPagesPlayState();
}

void CBaseWnd::FireMiniAppVolumeEvent() {
    FireMiniAppPageEvent(7);
}

void CBaseWnd::OnMute() {
    if (!HasGraphObject()) return;
    if (!g_setting.bMute) {
        g_setting.bMute = 1;
        // Silence is applied without storing, because unmuting reads the old volume back from
        // g_setting.nVolume.
        GraphApplyVolume(0, false);
    } else {
        g_setting.bMute = 0;
        GraphApplyVolume(g_setting.nVolume, true);
    }
    NotifyPagesPlayState();
    ShowOsdMessage(0, mainwnd::StringTable(g_setting.bMute ? L"lang_MuteOn" : L"lang_MuteOff"));
}

int CBaseWnd::WaveMixerVolume() {
    // -1 means there is no mixer, which AdjustWaveVolume takes as a reason to stop.
    return m_speakerMixer ? m_speakerMixer->GetVolume() : -1;
}

bool CBaseWnd::SetWaveMixerVolume(int percent) {
    if (!m_speakerMixer || !m_speakerMixer->m_bOpen) return false;
    // The value must be noted before it is set: the change comes back as a notice, and
    // OnMixerControlChange ignores a value equal to the noted one.
    NoteOwnSystemVolume(percent);
    return m_speakerMixer->SetVolume(percent);
}

int CBaseWnd::GetMasterVolume() {
    const int v = m_waveMixer ? m_waveMixer->GetVolume() : -1;
    // A missing mixer or failed reading comes out as 0, so callers can't tell it from silence.
    return v < 0 ? 0 : v;
}

bool CBaseWnd::SetMasterVolume(int percent) {
    if (!m_waveMixer || !m_waveMixer->m_bOpen) return false;
    NoteOwnSystemVolume(percent);
    return m_waveMixer->SetVolume(percent);
}

void CBaseWnd::AdjustWaveVolume(int step) {
    const int current = WaveMixerVolume();
    if (current < 0) return;
    const int v = mainwnd::volume::StepSystemVolume(current, step);
    SetWaveMixerVolume(v);
    // The slider and message are updated here because the notice of our own change is filtered
    // out.
    SetSkinSliderPos(CID_SLIDER_VOL_WAVE, v);
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_SystemMixerVolume"), v);
}

void CBaseWnd::AdjustMasterVolume(int step) {
    const int v = mainwnd::volume::StepSystemVolume(GetMasterVolume(), step);
    SetMasterVolume(v);
    SetSkinSliderPos(CID_SLIDER_VOL_MASTER, v);
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_MasterVolume"), v);
}

void CBaseWnd::OnWaveVolumeUp() {
    AdjustWaveVolume(5);
}
void CBaseWnd::OnWaveVolumeDown() {
    AdjustWaveVolume(-5);
}
void CBaseWnd::OnMasterVolumeUp() {
    AdjustMasterVolume(5);
}
void CBaseWnd::OnMasterVolumeDown() {
    AdjustMasterVolume(-5);
}

namespace mainwnd {

// The command rows of the handlers of this group.
std::span<const CommandRow> HandlerCommandRows() {
    using Self = CBaseWnd;
    // Static, so the returned span stays valid after the call.
    static const CommandRow rows[] = {
        {ID_VOLUP, ID_VOLUP, &Self::OnVolumeUp, nullptr},
        {ID_VOLDN, ID_VOLDN, &Self::OnVolumeDown, nullptr},
        {ID_MUTE, ID_MUTE, &Self::OnMute, nullptr},
        {ID_MUTE2, ID_MUTE2, &Self::OnMute, nullptr},
        {ID_WAVVOLUP, ID_WAVVOLUP, &Self::OnWaveVolumeUp, nullptr},
        {ID_WAVVOLDN, ID_WAVVOLDN, &Self::OnWaveVolumeDown, nullptr},
        {ID_MASTERVOLUP, ID_MASTERVOLUP, &Self::OnMasterVolumeUp, nullptr},
        {ID_MASTERVOLDN, ID_MASTERVOLDN, &Self::OnMasterVolumeDown, nullptr},
    };
    return rows;
}

} // namespace mainwnd
