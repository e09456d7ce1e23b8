// Audio-effect commands: equaliser switch and presets, normaliser and its
// level, voice filter, reverb and surround, the audio preferences, the audio
// capture folder and the wireless-display switch. The sound setters store the
// value and hand it to the audio filter; each switch then confirms the state
// the setting was left in.

#include "mainwnd/BaseWnd.h"

#include "dialogs/DlgWiDi.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/IniFunctions.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "common/ShellHelpers.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"
#include "platform/core/SystemInfo.h"

#include <algorithm>
#include <iterator>

namespace {

// One hundred ids are reserved for the preset items; the id's offset from the first is the
// preset's place in the list.
constexpr UINT kAudioCmdEqPresetFirst = 50600;
constexpr UINT kAudioCmdEqPresetLast = 50699;

} // namespace

// Each case flips the setting through its setter, then reads g_setting again, so the message tells
// the state actually reached even if the setter did not take the change.
void CBaseWnd::OnAudioEffectToggle(UINT id) {
    bool on = false;
    const wchar_t* onKey = nullptr;
    const wchar_t* offKey = nullptr;
    switch (id) {
    case ID_EQ_ACTIVE:
        SetEqualizerEnabled(!g_setting.bActiveEQ);
        on = g_setting.bActiveEQ, onKey = L"lang_EqualizerOn", offKey = L"lang_EqualizerOff";
        break;
    case ID_NM_ACTIVE:
        SetNormalizerEnabled(!g_setting.bActiveNM);
        on = g_setting.bActiveNM, onKey = L"lang_NormalizerOn", offKey = L"lang_NormalizerOff";
        break;
    case ID_RB_ACTIVE:
        SetReverbEnabled(!g_setting.bActiveRB);
        on = g_setting.bActiveRB, onKey = L"lang_ReverbOn", offKey = L"lang_ReverbOff";
        break;
    // The command row passes only the four switch ids. An id added to that range without a case of
    // its own would toggle surround.
    default: // ID_3D_ACTIVE
        SetSurroundEnabled(!g_setting.bActive3D);
        on = g_setting.bActive3D, onKey = L"lang_SurroundOn", offKey = L"lang_SurroundOff";
        break;
    }
    ShowOsdMessage(0, mainwnd::StringTable(on ? onKey : offKey));
}

// Does nothing while the normaliser is off. The level moves in steps of 5 and stops at the ends:
// 98 goes up to 100, 3 goes down to 0.
void CBaseWnd::OnNormalizerLevelStep(UINT id) {
    if (!g_setting.bActiveNM) return;
    SetNormalizerLevel(std::clamp(g_setting.nNMVolume + (id == ID_NM_VOLUP ? 5 : -5), 0, 100));
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_NormalizerVolume"), g_setting.nNMVolume);
}

void CBaseWnd::OnVoiceFilterCommand(UINT id) {
    // Relies on the three voice commands having consecutive ids in this order.
    const int filter = static_cast<int>(id - ID_VOICE_NORMAL); // 0 off, 1 cut, 2 isolate
    SetVoiceFilter(filter);
    const wchar_t* key = filter == 0 ? L"lang_VoiceNormal" : filter == 1 ? L"lang_VoiceRemove" : L"lang_VoicePass";
    ShowOsdMessage(0, mainwnd::StringTable(key));
}

void CBaseWnd::OnEqPresetItem(UINT id) {
    const size_t index = id - kAudioCmdEqPresetFirst;
    // The id range can be larger than the list, so an id without a preset is ignored. The unsigned
    // index also rejects an id below the first, which would wrap to a huge value.
    if (index >= g_setting.lstEQPresets.size()) return;
    // A copy: a band setter may rewrite the list.
    const SEQPreset preset = *std::next(g_setting.lstEQPresets.begin(), static_cast<std::ptrdiff_t>(index));
    for (int band = 0; band < 10; ++band) SetEqualizerBand(band, preset.band[band]);
}

void CBaseWnd::OnEqPresetMenu() {
    ShowContextMenu(-1, -1, 11, 8, 0);
}

void CBaseWnd::OnVoiceFilterMenu() {
    ShowContextMenu(-1, -1, 11, 15, 0);
}

void CBaseWnd::OnAudioExpert() {
    ShowPreferences(4, 0);
}

int CBaseWnd::OpenFolderInShell(const std::wstring& folder) {
    return Yul::RunExplorer(folder);
}

// The folder is created first so that there is something to show. An empty setting skips the
// creation but is still passed on to the shell.
void CBaseWnd::OpenAudioCaptureFolder() {
    if (!g_setting.sACapFolder.empty()) Yul::EnsureFolderExists(g_setting.sACapFolder);
    OpenFolderInShell(g_setting.sACapFolder);
}

bool CBaseWnd::WirelessDisplaySwitchOn() {
    // The switch is kept per interface language, in a section named "URL" plus the language code.
    // A missing entry reads as 0, and any value other than 1 counts as off.
    const std::wstring section = std::wstring(L"URL") + LanguageCodeOf(g_setting.nSettingLanguage);
    return Yul::AppIniReadInt(section, L"WIDI", 0, L"setting.ini") == 1;
}

// Opens the dialog, or closes it when it is already open. The system version and the switch are
// tested first on every call, so either refusal also leaves an open dialog as it is.
void CBaseWnd::ToggleWirelessDisplayDialog() {
    if (GetWindowsVersionCode() < 14) {
        ShowErrorBox(mainwnd::StringTable(L"Lang_WiDi_Available_OS"));
        return;
    }
    if (!WirelessDisplaySwitchOn()) {
        ShowErrorBox(mainwnd::StringTable(L"Lang_WiDi_DoesNotSupport"));
        return;
    }
    if (m_pWiDiDlg) {
        // It closes; its close notice clears the member.
        m_pWiDiDlg->SendMessage(WM_CLOSE);
        // Must return here: the close notice may already have cleared m_pWiDiDlg, and going on
        // would open a new dialog at once.
        return;
    }
    MakeWirelessDisplayDialog();
    // The dialog may not have been made; the member tells whether it was.
    if (!m_pWiDiDlg) return;
    m_pWiDiDlg->CenterWindow();
    m_pWiDiDlg->ShowWindow(SW_SHOW);
}

void CBaseWnd::OnWirelessDisplay() {
    ToggleWirelessDisplayDialog();
}

namespace mainwnd {

std::span<const CommandRow> AudioEffectCommandRows() {
    using Self = CBaseWnd;
    // Static because the returned span only refers to the rows. Each row covers an inclusive id
    // range and fills one of two handler slots: the first for handlers without an argument, the
    // second for those that need the id to tell the commands of a range apart.
    static const CommandRow rows[] = {
        {ID_RB_ACTIVE, ID_NM_ACTIVE, nullptr, &Self::OnAudioEffectToggle}, // 1056-1059
        {ID_NM_VOLDN, ID_NM_VOLUP, nullptr, &Self::OnNormalizerLevelStep}, // 1060-1061
        {ID_VOICE_NORMAL, ID_VOICE_PASS, nullptr, &Self::OnVoiceFilterCommand}, // 1062-1064
        {ID_VOICE_FILTER, ID_VOICE_FILTER, &Self::OnVoiceFilterMenu, nullptr},
        {kAudioCmdEqPresetFirst, kAudioCmdEqPresetLast, nullptr, &Self::OnEqPresetItem},
        {ID_EQ_PRESET, ID_EQ_PRESET, &Self::OnEqPresetMenu, nullptr},
        {ID_AUDIO_EXPERT, ID_AUDIO_EXPERT, &Self::OnAudioExpert, nullptr},
        {ID_WIDI, ID_WIDI, &Self::OnWirelessDisplay, nullptr},
    };
    return rows;
}

} // namespace mainwnd
