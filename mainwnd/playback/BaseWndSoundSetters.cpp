// The sound settings as the preferences and the audio-effect commands set
// them: each is stored and handed to the audio filter through the playing
// graph; the filter mode rebuilds the audio filter where the media was opened.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "engine/GraphMain.h"
#include "mainwnd/OsdTexts.h"
#include "siblings/yaf/IYaf.h"

#include <cmath>
#include <cwchar>

// Any nonzero BOOL is stored as 1 and the graph is given the stored value, so both hold the same 0
// or 1. With no graph only the setting changes.
void CBaseWnd::SetEqualizerEnabled(BOOL on) {
    g_setting.bActiveEQ = on ? 1 : 0;
    if (CGraphMain* graph = m_pGraph) graph->SetEqualizerActive(g_setting.bActiveEQ);
}

void CBaseWnd::SetEqualizerBand(int band, int value) {
    // Only the ten bands exist.
    if (band < 0 || band > 9) return;
    g_setting.sEQValues[band] = value;
    // The graph gets the whole array, not the one band, so the other nine go along with their
    // stored values.
    if (CGraphMain* graph = m_pGraph) graph->SetEqualizerValues(g_setting.sEQValues);
}

void CBaseWnd::SetNormalizerEnabled(BOOL on) {
    g_setting.bActiveNM = on ? 1 : 0;
    if (CGraphMain* graph = m_pGraph) graph->SetNormalizerActive(g_setting.bActiveNM);
}

void CBaseWnd::SetNormalizerLevel(int volume) {
    g_setting.nNMVolume = volume;
    if (CGraphMain* graph = m_pGraph) graph->SetNormalizerVolume(volume);
}

void CBaseWnd::SetNormalizerAmplify(BOOL on) {
    g_setting.bNMBoost = on ? 1 : 0;
    if (CGraphMain* graph = m_pGraph) graph->SetNormalizerBoost(g_setting.bNMBoost);
}

// The flag itself is not handed to the graph: the stored volume goes through SetVolume again
// instead. While muted that step is left out and only the flag changes.
void CBaseWnd::SetVolumeLimit100(BOOL on) {
    g_setting.bMaxVolLimit = on ? 1 : 0;
    if (!g_setting.bMute) SetVolume(g_setting.nVolume);
}

void CBaseWnd::SetVoiceFilter(int filter) {
    g_setting.nVoiceFilter = filter;
    if (CGraphMain* graph = m_pGraph) graph->SetVoiceFilter(filter);
}

void CBaseWnd::SetReverbEnabled(BOOL on) {
    g_setting.bActiveRB = on ? 1 : 0;
    if (CGraphMain* graph = m_pGraph) graph->SetReverbActive(g_setting.bActiveRB);
}

void CBaseWnd::SetReverbParams(int level, int frequency, int delay) {
    g_setting.nRBLevel = level;
    g_setting.nRBFreq = frequency;
    g_setting.nRBDelay = delay;
    if (CGraphMain* graph = m_pGraph) {
        graph->SetReverbLevel(level);
        graph->SetReverbFrequency(frequency);
        graph->SetReverbDelay(delay);
    }
}

void CBaseWnd::SetSurroundEnabled(BOOL on) {
    g_setting.bActive3D = on ? 1 : 0;
    if (CGraphMain* graph = m_pGraph) graph->Set3DSoundActive(g_setting.bActive3D);
}

void CBaseWnd::SetSurroundLevel(int level) {
    g_setting.n3DLevel = level;
    if (CGraphMain* graph = m_pGraph) graph->Set3DSoundLevel(level);
}

// The mode is stored before anything else because a build reads it from the settings. A negative
// mode changes nothing, not even the setting.
void CBaseWnd::SetAudioFilterMode(int mode) {
    if (mode < 0) return;
    g_setting.nAudioFilterMode = mode;
    CGraphMain* graph = m_pGraph;
    if (!graph) return;
    // As mode is at least 0 here, -1 can't match it: if the query fails, the filter is rebuilt
    // rather than taken as already right.
    int current = -1;
    if (graph->GetPlaybackState() > 1 && SUCCEEDED(graph->GetAudioFilterMode(&current)) && current == mode) return;
    if (graph->GetPlaybackState() < 2) return; // the next build takes the mode from the settings
    // A graph opened on the graph thread has its filter refreshed there; otherwise it is done
    // directly in this call.
    if (HasGraphThread() && m_bOpenOnGraphThread)
        RefreshFilterWhereOpened(false);
    else
        RefreshAudioFilter();
}

void CBaseWnd::SetAudioFilterOption19(int value) {
    g_setting.nAudioOption19 = value;
    if (CGraphMain* graph = m_pGraph) graph->SetAudioOption19(value);
}

void CBaseWnd::SetAudioFilterOption21(int value) {
    g_setting.nAudioOption21 = value;
    if (CGraphMain* graph = m_pGraph) graph->SetAudioOption21(value);
}

// The setting keeps decibels while the graph takes a linear factor: 0 gives 1.0, 20 gives 10.0 and
// -6 gives about 0.5. Dividing by 20.0 rather than 20 keeps the fraction, without which -6 would
// become 0.
void CBaseWnd::SetAudioGainDb(int decibels) {
    g_setting.nAudioGainDb = decibels;
    if (CGraphMain* graph = m_pGraph) graph->SetAudioGain(std::pow(10.0, decibels / 20.0));
}

void CBaseWnd::StopAudioCapture() {
    CGraphMain* graph = m_pGraph;
    if (graph && SUCCEEDED(graph->StopAudioCapture())) ShowOsdText(0, mainwnd::StringTable(L"lang_ACapStop"));
}

// The buffer must have room for 260 characters: up to 259 of the name, then the terminator. A
// longer name is cut, and on false the buffer is left untouched.
bool CBaseWnd::GetAudioCaptureFile(wchar_t* buffer) {
    CGraphMain* graph = m_pGraph;
    if (!graph || !buffer) return false;
    YafCaptureInfo info{};
    if (FAILED(graph->GetAudioCaptureInfo(&info))) return false;
    const size_t n = wcsnlen(info.fileName, 259);
    std::wmemcpy(buffer, info.fileName, n);
    buffer[n] = L'\0';
    return true;
}

// wParam picks the setting and lParam carries its value; other wParam values are ignored. Nothing
// is stored in the settings here, and the result is 0 in every case.
LRESULT CBaseWnd::OnPostAudioSetting(WPARAM wParam, LPARAM lParam) {
    CGraphMain* graph = m_pGraph;
    if (!graph) return 0;
    if (wParam == 0)
        graph->SetAudioOutputChannels(static_cast<int>(lParam));
    else if (wParam == 1)
        graph->SetSpdifPassthrough(static_cast<int>(lParam));
    return 0;
}
