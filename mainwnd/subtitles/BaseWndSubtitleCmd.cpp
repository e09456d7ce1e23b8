// Subtitle commands: showing and hiding both subtitles, position, margins,
// boldness and size steps, the sync offset and its step, the language of the
// main and the second subtitle, the 3D modes and the speech switch. The
// values are stored and applied through the subtitle setters; each command
// ends with its on-screen message.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "dialogs/TextToSpeech.h"
#include "engine/GraphMain.h"
#include "engine/VideoWnd.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"
#include "online/SubBrowserWnd.h"
#include "skin/layered/DlgLayeredWnd.h"
#include "subtitle/ISubtitle.h"

#include <algorithm>
#include <iterator>

namespace {

// Run-time menu items of the subtitle languages.
constexpr UINT kSubCmdLanguageMenuFirst = 51200;
// Both ends count, so the range has room for 100 languages; OnSubtitleLanguageMenuItem subtracts
// the first id to get the list index.
constexpr UINT kSubCmdLanguageMenuLast = 51299;

// One sync step is a tenth of a second: 1,000,000 units of 100 ns.
constexpr LONGLONG kSubCmdSyncUnit = 1000000;

// An open subtitle browser lists the lines of the language now chosen.
void SubCmdReloadBrowserLines(CSubBrowserWnd* browser) {
    // The browser object can exist without a window, so both are tested before its view is used.
    if (browser && browser->m_wndView.m_hWnd) browser->m_wndView.ReloadLines();
}

// The browser's two sync items name the step, in seconds with one decimal.
std::wstring SubCmdSyncItemText(const wchar_t* key, int step) {
    // The extra 0.1 adds a hundredth of a second, which one decimal hides: step 5 gives 0.51 and
    // reads 0.5.
    return vek::text::FormatPrintf(mainwnd::StringTable(key), {(step + 0.1) / 10.0, std::wstring()});
}

// Gives the position of the first entry with this id, or -1, which the language stepping takes as
// "no single language chosen".
int SubCmdFindLanguageIndex(int id, const std::vector<std::pair<int, std::wstring>>& list) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].first == id) return static_cast<int>(i);
    return -1;
}

// A failed query gives 0, the same id that SelectAllSubtitleLanguages selects for all languages
// together.
int SubCmdCurrentLanguageId(ISubtitle* subtitle) {
    SubtitleLanguageEntry entry{};
    return subtitle->GetCurrentLanguage(&entry) ? entry.id : 0;
}

} // namespace

bool CBaseWnd::GraphReadFilterValue(FilterValue which, int& value) {
    // The pointer is loaded once, so the null test and the call use the same graph.
    CGraphMain* graph = m_pGraph.load();
    if (!graph) return false;
    // Starting from failure makes a value without a case report false instead of passing as read.
    HRESULT hr = E_FAIL;
    switch (which) {
    case FilterValue::SubPosX: hr = graph->GetSubPosX(&value); break;
    case FilterValue::SubPosY: hr = graph->GetSubPosY(&value); break;
    case FilterValue::SubMarginX: hr = graph->GetSubMarginX(&value); break;
    case FilterValue::SubMarginY: hr = graph->GetSubMarginY(&value); break;
    case FilterValue::Bright: hr = graph->GetBright(&value); break;
    case FilterValue::Contrast: hr = graph->GetContrast(&value); break;
    case FilterValue::Saturation: hr = graph->GetSaturation(&value); break;
    case FilterValue::Hue: hr = graph->GetHue(&value); break;
    case FilterValue::CropPos: hr = graph->GetCropImgPos(&value); break;
    }
    return SUCCEEDED(hr);
}

// Sends the graph's present position to the renderer again as the subtitle time. The language
// commands call it after selecting, so that the new choice does not depend on playback moving on.
// Without a graph it does nothing.
void CBaseWnd::RedrawSubtitleAtPosition() {
    if (CGraphMain* graph = m_pGraph.load()) graph->SetRendererSubtitleTime(graph->GetCurrentPosition());
}

// Asks twice: first for the count alone, then for the entries. A null subtitle, no languages and a
// failed query all give an empty list, so callers need only one test.
std::vector<std::pair<int, std::wstring>> CBaseWnd::CollectSubtitleLanguageNames(ISubtitle* subtitle) {
    std::vector<std::pair<int, std::wstring>> names;
    if (!subtitle) return names;
    int count = 0;
    if (!subtitle->GetLanguages(&count, nullptr) || count <= 0) return names;
    std::vector<SubtitleLanguageEntry> entries(static_cast<size_t>(count));
    for (auto& e : entries) e = SubtitleLanguageEntry{};
    if (!subtitle->GetLanguages(&count, entries.data())) return names;
    // The second call writes count again; limiting it to the buffer keeps the loop inside entries.
    count = std::min<int>(count, static_cast<int>(entries.size()));
    for (int i = 0; i < count; ++i) {
        const SubtitleLanguageEntry& e = entries[static_cast<size_t>(i)];
        // The name is NUL-terminated within its 128 characters; a longer one is cut there.
        const wchar_t* end = std::find(std::begin(e.name), std::end(e.name), L'\0');
        names.emplace_back(e.id, std::wstring(std::begin(e.name), end));
    }
    return names;
}

// ---- showing ----

void CBaseWnd::OnSubtitleShowCommand(UINT id) {
    // ID_SUB_SHOW flips the present state, while the other two commands set a fixed one and can be
    // repeated without effect on the flag.
    if (id == ID_SUB_SHOW)
        g_setting.bActiveSub = !g_setting.bActiveSub;
    else
        g_setting.bActiveSub = id == ID_CMD_SUBTITLE_SHOW ? 1 : 0;
    // The draw type stays as it is; setting it again comes after the flag so that the setter works
    // with the new state.
    SetSubtitleRenderMode(g_setting.subDrawType);
    const wchar_t* key = id == ID_SUB_SHOW ? (g_setting.bActiveSub ? L"lang_SubOn" : L"lang_SubOff")
                         : id == ID_CMD_SUBTITLE_SHOW ? L"lang_SubShow"
                                                      : L"lang_SubHide";
    ShowOsdMessage(0, mainwnd::StringTable(key));
}

void CBaseWnd::OnSecondSubtitleShow() {
    g_setting.bShowSubEx = !g_setting.bShowSubEx;
    if (m_pLayeredWnd) m_pLayeredWnd->RedrawLayer();
    ShowOsdMessage(0, mainwnd::StringTable(g_setting.bShowSubEx ? L"lang_SubExOn" : L"lang_SubExOff"));
}

// ---- position, margins, boldness and size ----

void CBaseWnd::OnSubtitlePositionDefault() {
    // On the 0 to 100 scale used by the position steps, this is half way across and nine tenths of
    // the way down.
    SetSubtitlePosition(50, 90, 0);
    UpdateSubtitleValueTexts();
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_SubDefPos"));
}

void CBaseWnd::OnSubtitlePositionStep(UINT id) {
    if (!HasGraphObject()) return;
    const bool vertical = id == ID_SUB_POS_UP || id == ID_SUB_POS_DN;
    int current = 0;
    if (!GraphReadFilterValue(vertical ? FilterValue::SubPosY : FilterValue::SubPosX, current)) return;
    // Positions grow to the right and downwards, so up and left subtract.
    const int step = id == ID_SUB_POS_UP || id == ID_SUB_POS_LEFT ? -2 : 2;
    // Near an end the step is shortened: 99 + 2 stops at 100, and 1 - 2 stops at 0.
    const int value = std::clamp(current + step, 0, 100);
    if (vertical) {
        // The -1 fills the place of the axis that this command does not step.
        SetSubtitlePosition(-1, value, 0);
        UpdateSubtitleValueTexts();
    } else {
        SetSubtitlePosition(value, -1, 0);
    }
    // Both numbers come from the settings, not from value, so the message has to follow the
    // setter.
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_SubPos"), g_setting.subPosX, g_setting.subPosY);
}

void CBaseWnd::OnSubtitleMarginStep(UINT id) {
    if (!HasGraphObject()) return;
    int x = 0, y = 0;
    // SetSubtitleMargins takes both margins, so both must be read even though one changes; if
    // either read fails, nothing is altered.
    if (!GraphReadFilterValue(FilterValue::SubMarginX, x) || !GraphReadFilterValue(FilterValue::SubMarginY, y))
        return;
    const bool side = id == ID_SUB_MARGIN_X_UP || id == ID_SUB_MARGIN_X_DN;
    const int step = id == ID_SUB_MARGIN_X_UP || id == ID_SUB_MARGIN_Y_UP ? 2 : -2;
    // A reference lets the same lines step either margin: the other goes to the setter as it was
    // read, and the message shows the one changed.
    int& changed = side ? x : y;
    changed = std::clamp(changed + step, 0, 30);
    SetSubtitleMargins(x, y);
    ShowOsdMessage(0, mainwnd::StringTable(side ? L"lang_SubMarginX" : L"lang_SubMarginY"), changed);
}

void CBaseWnd::OnSubtitleBold() {
    if (!HasGraphObject()) return;
    // The change is made on a copy, which carries the font's other values along to
    // SetSubtitleFont.
    SFontStyle style = g_setting.subFontStyle;
    // Any weight above 400 counts as bold, so 500 goes down to 400 first, and only the next
    // command gives 700.
    if (style.Weight > 400) {
        style.Weight = 400;
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_SubBoldOff"));
    } else {
        style.Weight = 700;
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_SubBoldOn"));
    }
    SetSubtitleFont(&style);
}

// Offers both a new line length and a new font size; SetSubtitleSize uses one of them, depending
// on the automatic size. From 30 characters and size 24, enlarging offers 29 and 26.
void CBaseWnd::OnSubtitleSizeStep(UINT id) {
    if (!HasGraphObject()) return;
    // Fewer characters on a line make the text larger.
    if (id == ID_SUB_SIZE_UP)
        SetSubtitleSize(g_setting.nCharsInSubLine - 1, g_setting.subFontStyle.Size + 2);
    else
        SetSubtitleSize(g_setting.nCharsInSubLine + 1, g_setting.subFontStyle.Size - 2);
}

void CBaseWnd::OnSubtitleAutoSize() {
    SetSubtitleAutoSize(!g_setting.bSubAutoSize, g_setting.nCharsInSubLine);
}

// With automatic size on, only charsPerLine matters and the font size is left out; with it off,
// only fontSize does.
void CBaseWnd::SetSubtitleSize(int charsPerLine, int fontSize) {
    if (g_setting.bSubAutoSize) {
        SetSubtitleAutoSize(1, charsPerLine);
        // The number shown is the stored one, read after the setter has run, not the argument.
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_SubCharInLine"), g_setting.nCharsInSubLine);
        return;
    }
    SFontStyle style = g_setting.subFontStyle;
    // Sizes stay from 10 to 100: stepping down from 11 asks for 9 and gets 10.
    style.Size = std::min(std::max(fontSize, 10), 100);
    SetSubtitleFont(&style);
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_SubSize"), style.Size);
}

// ---- sync ----

void CBaseWnd::ResetSubtitleSync() {
    // ShiftSubtitleSync takes the whole offset, not a difference, so 0 removes the shift; when it
    // reports false, no message claims a reset.
    if (!ShiftSubtitleSync(0)) return;
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_SubSyncDef"));
    UpdateSubtitleValueTexts();
}

void CBaseWnd::StepSubtitleSync(bool forward) {
    if (!m_pSubtitle) return;
    // A base time of 5 makes 5,000,000 units, half a second. Forward from offset 0, the new offset
    // is 5,000,000 and the message says -0.5.
    const LONGLONG step = static_cast<LONGLONG>(g_setting.nSubSyncBaseTime) * kSubCmdSyncUnit;
    const LONGLONG offset = m_pSubtitle->GetSyncOffset() + (forward ? step : -step);
    if (!ShiftSubtitleSync(offset)) return;
    // A subtitle shifted to later times shows earlier: the message tells it as negative.
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_SubSync"), -static_cast<double>(offset) / 10000000.0);
    UpdateSubtitleValueTexts();
}

void CBaseWnd::SubtitleSyncForward() {
    StepSubtitleSync(true);
}

void CBaseWnd::SubtitleSyncBackward() {
    StepSubtitleSync(false);
}

void CBaseWnd::SetSubtitleSyncStep(int step) {
    // The step is stored before the window tests, so it takes effect even when no browser is open
    // to relabel.
    g_setting.nSubSyncBaseTime = step;
    if (!m_pSubBrowserWnd || !m_pSubBrowserWnd->m_hWnd) return;
    CMenu* menu = m_pSubBrowserWnd->GetMenu();
    if (!menu) return;
    // The item is found by its command id and given the same id back, so only its text changes.
    menu->ModifyMenu(ID_SB_FW05, MF_BYCOMMAND | MF_STRING, ID_SB_FW05,
                     SubCmdSyncItemText(L"IDS_SUB_SYNC_FORWARD", step).c_str());
    menu->ModifyMenu(ID_SB_BW05, MF_BYCOMMAND | MF_STRING, ID_SB_BW05,
                     SubCmdSyncItemText(L"IDS_SUB_SYNC_BACKWARD", step).c_str());
}

// ---- languages of the main subtitle ----

void CBaseWnd::SelectAllSubtitleLanguages() {
    if (!m_pSubtitle) return;
    if (CollectSubtitleLanguageNames(m_pSubtitle).empty()) {
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_SubLangCantChange"));
        return;
    }
    // Id 0 stands for all languages. The selection comes before the redraw and the browser reload,
    // which would otherwise still work with the earlier language.
    m_pSubtitle->SelectLanguage(0);
    g_setting.nSubLanguage = 0;
    RedrawSubtitleAtPosition();
    SubCmdReloadBrowserLines(m_pSubBrowserWnd);
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_SubLangAll"));
    if (SkinControl(CID_SELECT_SUB_LIST)) UpdateSubtitleLanguageText();
}

// The index is a place in the current list. A negative one means all languages together, and one
// past the end is ignored without a message.
void CBaseWnd::SelectSubtitleLanguageAt(int index) {
    if (!m_pSubtitle) return;
    if (index < 0) {
        SelectAllSubtitleLanguages();
        return;
    }
    const auto names = CollectSubtitleLanguageNames(m_pSubtitle);
    if (index >= static_cast<int>(names.size())) return;
    const auto& [id, name] = names[static_cast<size_t>(index)];
    // What is stored is the language's id, not its place in the list.
    g_setting.nSubLanguage = id;
    m_pSubtitle->SelectLanguage(id);
    RedrawSubtitleAtPosition();
    SubCmdReloadBrowserLines(m_pSubBrowserWnd);
    ShowOsdText(0, mainwnd::StringTable(L"lang_SubLangSelect") + name);
    if (SkinControl(CID_SELECT_SUB_LIST)) UpdateSubtitleLanguageText();
}

void CBaseWnd::OnSubtitleLanguageAll() {
    SelectAllSubtitleLanguages();
}

void CBaseWnd::OnSubtitleLanguageStep(UINT id) {
    if (!m_pSubtitle) {
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_SubLangNoSub"));
        return;
    }
    const auto names = CollectSubtitleLanguageNames(m_pSubtitle);
    // With a single language there is nothing to step to, so it gets the same message as an empty
    // list.
    if (names.size() <= 1) {
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_SubLangCantChange"));
        return;
    }
    const int size = static_cast<int>(names.size());
    const int found = SubCmdFindLanguageIndex(SubCmdCurrentLanguageId(m_pSubtitle), names);
    // Each language in list order, then all of them together, then the first again.
    if (id == ID_CMD_SUBLANG_PREV) {
        // With three languages, stepping back from "all" (found is -1) gives index 2, and stepping
        // back from index 0 gives -1, which is "all" again.
        const int index = found < 0 ? size - 1 : found - 1;
        SelectSubtitleLanguageAt(index < 0 ? -1 : index);
    } else {
        // Forward runs the other way round: "all" leads to 0, and index 2 of three leads to 3,
        // which is past the end and becomes -1.
        const int index = found < 0 ? 0 : found + 1;
        SelectSubtitleLanguageAt(index < size ? index : -1);
    }
}

void CBaseWnd::OnSubtitleLanguageIndex(UINT id) {
    if (!m_pSubtitle) return;
    // The command row starts at ID_SUB_LANG_00, so the difference is not negative;
    // SelectSubtitleLanguageAt turns down an index the subtitle does not have.
    SelectSubtitleLanguageAt(static_cast<int>(id - ID_SUB_LANG_00));
}

void CBaseWnd::OnSubtitleLanguageMenuItem(UINT id) {
    if (!m_pSubtitle) return;
    const auto names = CollectSubtitleLanguageNames(m_pSubtitle);
    // The index is unsigned, so the one test against the size is enough: 51203 asks for the fourth
    // entry and is ignored when there are only three.
    const size_t index = id - kSubCmdLanguageMenuFirst;
    if (index >= names.size()) return;
    m_pSubtitle->SelectLanguage(names[index].first);
    RedrawSubtitleAtPosition();
    SubCmdReloadBrowserLines(m_pSubBrowserWnd);
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_SubLangSel"), names[index].second);
}

void CBaseWnd::OnSubtitleLanguageKeep() {
    g_setting.bKeepSubLanguage = !g_setting.bKeepSubLanguage;
}

// ---- languages of the second subtitle ----

ISubtitle* CBaseWnd::SecondSubtitle() {
    // The subtitle belongs to the layered window, so each command asks for it anew and has to
    // expect null.
    return m_pLayeredWnd ? m_pLayeredWnd->Subtitle() : nullptr;
}

void CBaseWnd::OnSecondSubtitleLanguageAll() {
    ISubtitle* second = SecondSubtitle();
    if (!second) return;
    if (CollectSubtitleLanguageNames(second).empty()) {
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_SubLangCantChange"));
        return;
    }
    second->SelectLanguage(0);
    g_setting.nSubExLanguage = 0;
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_SubLangAll"));
}

void CBaseWnd::OnSecondSubtitleLanguageIndex(UINT id) {
    ISubtitle* second = SecondSubtitle();
    if (!second) return;
    const auto names = CollectSubtitleLanguageNames(second);
    const size_t index = id - ID_SUB_EX_LANG_00;
    if (index >= names.size()) return;
    g_setting.nSubExLanguage = names[index].first;
    second->SelectLanguage(names[index].first);
    // The layer is redrawn after the selection so that it draws the language just chosen.
    if (m_pLayeredWnd) m_pLayeredWnd->RedrawLayer();
    ShowOsdText(0, mainwnd::StringTable(L"lang_SubLangSelect") + names[index].second);
}

void CBaseWnd::OnSecondSubtitleLanguageKeep() {
    g_setting.bKeepSubExLanguage = !g_setting.bKeepSubExLanguage;
}

// ---- 3D modes, speech, the language pop-up ----

void CBaseWnd::OnSubtitle3DMode(UINT id) {
    // Switching off leaves b3DSubSideBySide alone; only the two layout commands write it.
    // OnSplitView also comes through here for its left and right halves.
    if (id == ID_SUB_3D_DISABLE) {
        g_setting.n3DSubMode = 0;
    } else {
        g_setting.b3DSubSideBySide = id == ID_SUB_3D_LEFT_RIGHT ? 1 : 0;
        g_setting.n3DSubMode = 1;
    }
    // The render-mode setters hand the 3D switch and layout on to the presenter or the filter.
    if (g_setting.msgDrawType == 0) {
        // With msgDrawType 0 the subtitles are set to mode 0 too, whatever subDrawType says.
        // Otherwise each keeps its own mode, and an existing video window gets both text styles
        // afterwards.
        SetSubtitleRenderMode(0);
        SetMessageRenderMode(0);
    } else {
        SetSubtitleRenderMode(g_setting.subDrawType);
        SetMessageRenderMode(g_setting.msgDrawType);
        if (m_wndVideo && m_wndVideo->m_hWnd) {
            m_wndVideo->SetTextStyle(&g_setting.subFontStyle, CVideoWnd::kLayerSubtitle);
            m_wndVideo->SetTextStyle(&g_setting.msgFontStyle, CVideoWnd::kLayerMessage);
        }
    }
    const wchar_t* key = id == ID_SUB_3D_DISABLE      ? L"Lang_3DMsgDisable"
                         : id == ID_SUB_3D_LEFT_RIGHT ? L"Lang_3DMsgLeftRight"
                                                      : L"Lang_3DMsgTopBottom";
    ShowOsdMessage(0, mainwnd::StringTable(key));
}

void CBaseWnd::OnTextToSpeechActive() {
    g_setting.bTTSActive = !g_setting.bTTSActive;
    // The settings are applied before m_pTextToSpeech is tested, so the test sees the voice as
    // they leave it. Without a voice, the code below shows the off message.
    ApplyTtsSettings();
    if (g_setting.bTTSActive && m_pTextToSpeech) {
        if (g_setting.bTTSActiveNotify) SpeakText(mainwnd::StringTable(L"lang_TTSOn"));
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_TTSOn"));
        return;
    }
    // What the voice is saying and what it has queued end at once.
    if (m_pTextToSpeech) m_pTextToSpeech->SkipCurrent();
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_TTSOff"));
}

void CBaseWnd::OnTextToSpeechSetting() {
    ShowPreferences(6, 3);
}

void CBaseWnd::OnSubtitleLanguagePopup() {
    ShowContextMenu(-1, -1, 9, 0, 0);
}

namespace mainwnd {

std::span<const CommandRow> SubtitleCommandRows() {
    using Self = CBaseWnd;
    // The array is static because the returned span only points at it; a plain local one would be
    // gone on return. ID_SUB_LANG_NEXT can share OnSubtitleLanguageStep with the other pair since
    // that method tests only for ID_CMD_SUBLANG_PREV and steps forward for the rest.
    static const CommandRow rows[] = {
        {ID_SUB_SHOW, ID_SUB_SHOW, nullptr, &Self::OnSubtitleShowCommand},
        {ID_CMD_SUBTITLE_SHOW, ID_CMD_SUBTITLE_HIDE, nullptr, &Self::OnSubtitleShowCommand}, // 1018-1019
        {ID_SUB_EX_SHOW, ID_SUB_EX_SHOW, &Self::OnSecondSubtitleShow, nullptr},
        {ID_SUB_POS_DEF, ID_SUB_POS_DEF, &Self::OnSubtitlePositionDefault, nullptr},
        {ID_SUB_POS_UP, ID_SUB_POS_RIGHT, nullptr, &Self::OnSubtitlePositionStep}, // 32811-32814
        {ID_SUB_MARGIN_Y_DN, ID_SUB_MARGIN_Y_UP, nullptr, &Self::OnSubtitleMarginStep}, // 1020-1023
        {ID_SUB_BOLD, ID_SUB_BOLD, &Self::OnSubtitleBold, nullptr},
        {ID_SUB_SIZE_UP, ID_SUB_SIZE_DN, nullptr, &Self::OnSubtitleSizeStep}, // 32816-32817
        {ID_SUB_AUTOSIZE, ID_SUB_AUTOSIZE, &Self::OnSubtitleAutoSize, nullptr},
        {ID_SUB_LANG_ALL, ID_SUB_LANG_ALL, &Self::OnSubtitleLanguageAll, nullptr},
        {ID_SUB_LANG_NEXT, ID_SUB_LANG_NEXT, nullptr, &Self::OnSubtitleLanguageStep},
        {ID_CMD_SUBLANG_PREV, ID_CMD_SUBLANG_NEXT, nullptr, &Self::OnSubtitleLanguageStep}, // 1016-1017
        {ID_SUB_LANG_00, ID_SUB_LANG_09, nullptr, &Self::OnSubtitleLanguageIndex},
        {kSubCmdLanguageMenuFirst, kSubCmdLanguageMenuLast, nullptr, &Self::OnSubtitleLanguageMenuItem},
        {ID_SUB_LANG_KEEP, ID_SUB_LANG_KEEP, &Self::OnSubtitleLanguageKeep, nullptr},
        {ID_SUB_EX_LANG_ALL, ID_SUB_EX_LANG_ALL, &Self::OnSecondSubtitleLanguageAll, nullptr},
        {ID_SUB_EX_LANG_00, ID_SUB_EX_LANG_09, nullptr, &Self::OnSecondSubtitleLanguageIndex},
        {ID_SUB_EX_LANG_KEEP, ID_SUB_EX_LANG_KEEP, &Self::OnSecondSubtitleLanguageKeep, nullptr},
        {ID_SUB_3D_DISABLE, ID_SUB_3D_TOP_BOTTOM, nullptr, &Self::OnSubtitle3DMode}, // 1307-1309
        {ID_TTS_ACTIVE, ID_TTS_ACTIVE, &Self::OnTextToSpeechActive, nullptr},
        {ID_TTS_SETTING, ID_TTS_SETTING, &Self::OnTextToSpeechSetting, nullptr},
        {ID_SELECT_SUBTITLE, ID_SELECT_SUBTITLE, &Self::OnSubtitleLanguagePopup, nullptr},
    };
    return rows;
}

} // namespace mainwnd
