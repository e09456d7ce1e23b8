// Further commands: the default open action, the one-key A-B cycle, audio
// sync steps, the advertisement button, pan-and-scan presets, the message
// display mode, the layered-window settings and deleting the playing file.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/Presets.h"
#include "common/ShellHelpers.h"
#include "engine/GraphMain.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"
#include "skin/layered/DlgLayeredSetting.h"
#include "platform/core/SystemInfo.h"

#include <climits>
#include <iterator>
#include <memory>

namespace {

constexpr UINT kFurtherPresetFirst = 54000, kFurtherPresetLast = 54499;

} // namespace

void CBaseWnd::OnDefaultOpenChoice(UINT id) {
    g_setting.nDefaultOpen = static_cast<int>(id - ID_DEFOPEN_EASY);
}

void CBaseWnd::OnRepeatOneKey() {
    if (g_setting.llRepeatStart == LLONG_MAX)
        SendMessage(WM_COMMAND, ID_SECTIONRPT_SET_S, 0);
    else if (g_setting.llRepeatEnd != LLONG_MIN)
        SendMessage(WM_COMMAND, ID_SECTIONRPT_UNSET_ALL, 0);
    else
        SendMessage(WM_COMMAND, ID_SECTIONRPT_SET_E, 0);
}

void CBaseWnd::OnWirelessDisplayKey() {
    // This build never has the wireless-display dialog open: the switch runs.
    ToggleWirelessDisplayDialog();
}

bool CBaseWnd::GraphSetAudioDelay(int milliseconds) {
    CGraphMain* graph = m_pGraph.load();
    return graph && SUCCEEDED(graph->SetAudioDelay(milliseconds));
}

void CBaseWnd::OnSoundSync(UINT id) {
    if (id == ID_SOUND_SYNC_DEFAULT) {
        if (!GraphSetAudioDelay(0)) return;
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_SoundSyncDef"));
        UpdateAudioSyncText();
        return;
    }
    int delay = 0;
    if (!GraphAudioDelay(delay)) return;
    if (!GraphSetAudioDelay(delay + (id == ID_SOUND_SYNC_01B ? 100 : -100))) return;
    if (!GraphAudioDelay(delay)) return;
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_SubSound"), delay / 1000.0);
    UpdateAudioSyncText();
}

int CBaseWnd::OpenUrlExternally(const std::wstring& url) {
    return Yul::OpenUrlInBrowser(url); // http(s) only
}

void CBaseWnd::OnAdButton() {
    if (!m_strImageAdLink.empty()) OpenUrlExternally(m_strImageAdLink);
}

void CBaseWnd::ApplyPresetWithMessage(const std::wstring& name) {
    ApplyPanScanPreset(name);
    ShowOsdMessage(0, mainwnd::StringTable(L"IDS_SETPRESET"), name);
}

void CBaseWnd::OnPanScanPresetItem(UINT id) {
    auto& presets = g_setting.psPresets.Records();
    const size_t index = id - kFurtherPresetFirst;
    if (index >= presets.size()) return;
    ApplyPresetWithMessage(std::next(presets.begin(), static_cast<std::ptrdiff_t>(index))->name);
}

void CBaseWnd::OnPanScanPresetNext() {
    auto& presets = g_setting.psPresets.Records();
    if (presets.empty()) return;
    auto next = presets.begin();
    if (IsPanScanPresetActive(g_setting.sCurPsPreset)) {
        for (auto it = presets.begin(); it != presets.end(); ++it)
            if (std::wstring_view(it->name) == g_setting.sCurPsPreset) {
                next = std::next(it) == presets.end() ? presets.begin() : std::next(it);
                break;
            }
    }
    ApplyPresetWithMessage(next->name);
}

void CBaseWnd::OnToggleMessageType() {
    const int mode = g_setting.msgDrawType;
    const int next = GetWindowsVersionCode() >= 13 ? (mode >= 0 && mode < 2 ? mode + 1 : 0) : (mode == 0 ? 1 : 0);
    SetMessageRenderMode(next);
    static const wchar_t* const kNames[] = {L"Image Message Mode", L"Overlay Message Mode",
                                            L"Layered Window Message Mode"};
    ShowOsdText(0, kNames[next]);
    PositionLayeredPanels();
}

void CBaseWnd::OnLayeredWindowSettings() {
    // Every change in the dialog is applied at once by its notice; closing it
    // keeps what was changed.
    auto dialog = std::make_unique<CDlgLayeredSetting>(this);
    RunModalDialog(*dialog);
}

void CBaseWnd::OnDeleteCurrentFile() {
    const int state = GraphPlaybackState();
    if (!m_pOpenMediaSrc || !HasGraphObject() || (state != 3 && state != 4)) return;
    const std::wstring question = mainwnd::StringTable(L"IDS_ASK_DEL_TO_TRASH_CURRENTFILE");
    DeletePlaylistEntries(0, 1, 1, question.c_str());
}

namespace mainwnd {

std::span<const CommandRow> FurtherCommandRows() {
    using Self = CBaseWnd;
    static const CommandRow rows[] = {
        {ID_DEFOPEN_EASY, ID_DEFOPEN_FOLDER, nullptr, &Self::OnDefaultOpenChoice}, // 1050-1053
        {ID_RC_TOGGLE_AB, ID_RC_TOGGLE_AB, &Self::OnRepeatOneKey, nullptr},
        {ID_RC_TOGLE_SUB, ID_RC_TOGLE_SUB, &Self::OnWirelessDisplayKey, nullptr},
        {ID_SOUND_SYNC_01F, ID_SOUND_SYNC_DEFAULT, nullptr, &Self::OnSoundSync}, // 1291-1293
        {ID_AD_BUTTON, ID_AD_BUTTON, &Self::OnAdButton, nullptr},
        {kFurtherPresetFirst, kFurtherPresetLast, nullptr, &Self::OnPanScanPresetItem},
        {ID_PS_TOGGLE, ID_PS_TOGGLE, &Self::OnPanScanPresetNext, nullptr},
        {IDC_TOGGLE_MESSAGE_TYPE, IDC_TOGGLE_MESSAGE_TYPE, &Self::OnToggleMessageType, nullptr},
        {ID_DELETE_CURRENT_FILE, ID_DELETE_CURRENT_FILE, &Self::OnDeleteCurrentFile, nullptr},
        {ID_SET_LAYEREDWND, ID_SET_LAYEREDWND, &Self::OnLayeredWindowSettings, nullptr},
    };
    return rows;
}

} // namespace mainwnd
