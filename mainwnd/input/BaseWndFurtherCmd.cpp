// Further commands: the default open action, the one-key A-B cycle, audio
// sync steps, the advertisement button, pan-and-scan presets, the message
// display mode, the layered-window settings, deleting the playing file, the
// DVD key, the channel tabs and mini-browser buttons, saving the subtitle
// sync and the update check.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/GlobalTexts.h"
#include "app/Presets.h"
#include "app/UpdateCheck.h"
#include "common/PathFunctions.h"
#include "common/ShellHelpers.h"
#include "engine/GraphMain.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "online/SubBrowserText.h"
#include "platform/text/Format.h"
#include "skin/YXConBrowser.h"
#include "skin/YXConButton.h"
#include "skin/controls/KSFileDialog.h"
#include "skin/layered/DlgLayeredSetting.h"
#include "subtitle/ISubtitle.h"
#include "platform/core/Files.h"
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
    if (MediaClosingOnGraphThread()) return;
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

void CBaseWnd::OnDvdControl() {
    switch (GraphFormatCode()) {
    case 47: // DVD
        ShowContextMenu(-1, -1, 5, -1, 0);
        break;
    case 48: // a mobile-TV channel
        ShowContextMenu(-1, -1, 6, -1, 0);
        break;
    default:
        break;
    }
}

// ---- the channel tabs and the mini browser ----

void CBaseWnd::OnChannelDemoPage(UINT id) {
    if (auto* tab = SkinControlAs<YXConButton>(TABID_SUB_1)) tab->SendStringCommand();
    const std::wstring host = MakerServiceHost(L"MINIAPP_HOST");
    if (host.empty()) return; // no maker site configured
    const wchar_t* page = id == static_cast<UINT>(ID_CHANNEL_MOVIE)  ? L"/movie.htm"
                          : id == static_cast<UINT>(ID_CHANNEL_LIVE) ? L"/live.htm"
                                                                     : L"/mvideo.htm";
    if (auto* browser = SkinControlAs<YXConBrowser>(mainwnd::kSkinMiniBrowser))
        browser->Navigate(L"https://" + host + page);
}

void CBaseWnd::OnWebHome() {
    const std::wstring host = MakerServiceHost(L"MINIAPP_HOST");
    if (host.empty()) return;
    if (auto* browser = SkinControlAs<YXConBrowser>(mainwnd::kSkinMiniBrowser))
        browser->Navigate(L"https://" + host + L"/");
}

void CBaseWnd::OnWebPrev() {
    if (auto* browser = SkinControlAs<YXConBrowser>(mainwnd::kSkinMiniBrowser);
        browser && browser->HasBrowser())
        browser->CWebBrowserWnd::GoBack();
}

void CBaseWnd::OnWebNext() {
    if (auto* browser = SkinControlAs<YXConBrowser>(mainwnd::kSkinMiniBrowser);
        browser && browser->HasBrowser())
        browser->CWebBrowserWnd::GoForward();
}

void CBaseWnd::OnWebReload() {
    auto* browser = SkinControlAs<YXConBrowser>(mainwnd::kSkinMiniBrowser);
    if (!browser || !browser->HasBrowser()) return;
    const std::wstring current = browser->LocationURL();
    if (!current.empty()) browser->CWebBrowserWnd::Navigate(current, false);
}

// ---- saving the subtitle sync into the subtitle file ----

void CBaseWnd::OnSubSyncSave() {
    const std::wstring requestPath = GetRequestSubtitlePath();
    if (!m_pSubtitle || requestPath.empty()) return;
    // A save asked before and still waiting for its converter gives way.
    DropSubSyncSave();
    // A RealText or SubRip subtitle is converted to SAMI on a thread of its
    // own first; the save goes on when the converter ends.
    KeepSubSyncSave(GetSubtitlePathForMediaLater(
        0, [this, requestPath](const std::wstring& sami) { SaveSubSyncInto(requestPath, sami, false); }));
}

void CBaseWnd::KeepSubSyncSave(std::shared_ptr<Yul::BackgroundWork> work) {
    // An answer given at once leaves nothing to keep (and may have kept a
    // conversion of its own).
    if (!work) return;
    std::lock_guard guard(m_subtitleConversionLock);
    m_subSyncSave = std::move(work);
}

void CBaseWnd::DropSubSyncSave() {
    std::shared_ptr<Yul::BackgroundWork> waiting;
    {
        std::lock_guard guard(m_subtitleConversionLock);
        waiting = std::move(m_subSyncSave);
    }
    if (waiting) waiting->Cancel();
}

void CBaseWnd::SaveSubSyncInto(const std::wstring& requestPath, const std::wstring& found,
                               bool temporaryFile) {
    // The conversion that answers is done with.
    DropSubSyncSave();
    // Only for the subtitle it was asked for.
    if (!m_pSubtitle || GetRequestSubtitlePath() != requestPath) {
        if (temporaryFile && !found.empty()) DeleteFileW(found.c_str());
        return;
    }
    const int offset = static_cast<int>(m_pSubtitle->GetSyncOffset() / 10000);
    const int shift = m_nSavedSubtitleSync - offset;
    std::wstring sami = found;
    int result = -1;
    std::wstring temporary;
    if (!temporaryFile) {
        if (sami.empty()) {
            // A subtitle that converts to SAMI whose file beside it cannot be
            // made (the name is another file's): the user names the file, as
            // below, for a temporary conversion.
            KeepSubSyncSave(
                GetSubtitlePathForMediaLater(1, [this, requestPath](const std::wstring& converted) {
                    SaveSubSyncInto(requestPath, converted, true);
                }));
            return;
        }
        result = RewriteSamiSync(shift, sami, sami);
    } else if (!sami.empty()) {
        temporary = sami;
        result = kSamiSyncWriteFailed;
    }
    std::wstring saved = sami;
    std::wstring shown = requestPath;
    if (result == kSamiSyncWriteFailed) {
        // The file cannot be written where it is: the user picks another.
        std::wstring filter = mainwnd::StringTable(L"lang_SubSyncSaveFilter");
        const std::wstring title = mainwnd::StringTable(L"lang_SubSyncSaveTitle");
        const std::wstring folder = Yul::GetParentFolder(requestPath);
        const std::wstring proposed = vek::online::SamiSaveAsName(requestPath);
        // A save dialog: the new file may not exist yet, and one that does is
        // replaced only when the user says so.
        CFileDialog dialog(FALSE, L"smi", proposed.c_str(), OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, filter.c_str(),
                           this);
        dialog.m_ofn.lpstrTitle = title.c_str();
        dialog.m_ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
        if (dialog.DoModal() == IDOK) {
            saved = shown = std::wstring(dialog.GetPathName());
            result = RewriteSamiSync(shift, sami, saved);
        }
    }
    if (!temporary.empty()) DeleteFileW(temporary.c_str());
    if (result == 0) {
        m_nSavedSubtitleSync = offset;
        ShowOsdText(0, vek::text::FormatPrintf(mainwnd::StringTable(L"lang_SubSyncSave"), {shown}));
        // The file that took the shift: loaded again it shows what was on screen.
        LoadSubtitleFile(saved);
    } else {
        ShowOsdText(0, mainwnd::StringTable(L"lang_SubSyncSaveFail"));
    }
}

void CBaseWnd::OnUpdateCheck() {
    CheckForUpdate(m_hWnd, 0, 0, 0, 0, 0, 0);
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
        {ID_DVDCONTROL, ID_DVDCONTROL, &Self::OnDvdControl, nullptr},
        {ID_CHANNEL_LIVE, ID_CHANNEL_LIVE, nullptr, &Self::OnChannelDemoPage},
        {ID_CHANNEL_MOVIE, ID_CHANNEL_MUSICVIDEO, nullptr, &Self::OnChannelDemoPage}, // 1124-1125
        {ID_WEB_HOME, ID_WEB_HOME, &Self::OnWebHome, nullptr},
        {ID_WEB_PREV, ID_WEB_PREV, &Self::OnWebPrev, nullptr},
        {ID_WEB_NEXT, ID_WEB_NEXT, &Self::OnWebNext, nullptr},
        {ID_WEB_RELOAD, ID_WEB_RELOAD, &Self::OnWebReload, nullptr},
        {ID_SUB_SYNC_SAVE, ID_SUB_SYNC_SAVE, &Self::OnSubSyncSave, nullptr},
        {ID_UPDATE, ID_UPDATE, &Self::OnUpdateCheck, nullptr},
    };
    return rows;
}

} // namespace mainwnd
