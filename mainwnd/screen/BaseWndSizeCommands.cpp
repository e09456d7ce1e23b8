// Window size presets, the full-screen switches, how the video keeps its
// aspect ratio, the ratio itself and the output type.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"
#include "prefs/AspectRatios.h"

#include <iterator>

namespace mainwnd::sizecmd {

// Turns menu commands about window size, full screen and picture ratio into calls on the window's
// own setters, most of them followed by an on-screen message. SizeCommandRows routes command ids
// to the handlers, and the handlers that serve several ids search a preset table or compute an
// index from the id. The handlers read the current state from g_setting to decide what a toggle or
// a "next" command does. Stepping to the next ratio sends a fresh WM_COMMAND, so it passes through
// the same handler as a direct choice.
struct SizePreset {
    UINT id;
    int percent;
    const wchar_t* osd;
};
// Negative values are codes rather than percentages: -3 goes with the minimum size and -1 with the
// width command. They reach ResizeWindowToVideo unchanged.
const SizePreset kSizePresets[] = {
    {ID_SIZE_MINSIZE, -3, L"lang_MinSize"}, {ID_SIZE_05, 50, L"lang_Size50"},   {ID_SIZE_10, 100, L"lang_Size100"},
    {ID_SIZE_15, 150, L"lang_Size150"},     {ID_SIZE_20, 200, L"lang_Size200"}, {ID_SIZE_WIDTH, -1, L"lang_SizeWidth"},
};

// A row's position is also its index into g_aspectRatios and kInitialRatios, so rows of
// kRatioPresets can't be moved or inserted without changing those two as well.
struct RatioPreset {
    UINT id;
    const wchar_t* osd;
    const wchar_t* name; // in the skin's aspect-ratio control
};
// In the order of the preset table; the last is the user's ratio.
const RatioPreset kRatioPresets[] = {
    {ID_RATIO_DEFAULT, L"lang_RatioDefault", L"lang_VidRateString1"},
    {ID_RATIO_4X3, L"lang_Ratio4x3", L"lang_VidRateString2"},
    {ID_RATIO_16X9, L"lang_Ratio16x9", L"lang_VidRateString3"},
    {ID_RATIO_185X100, L"lang_Ratio185x100", L"lang_VidRateString4"},
    {ID_RATIO_235X100, L"lang_Ratio235x100", L"lang_VidRateString5"},
    {ID_RATE_USER, L"lang_RateUser", L"lang_VidRateString6"},
};
// Used only to find where the current ratio stands in the cycle; the values applied come from
// g_aspectRatios. {0, 0} stands for the default ratio.
const SIZE kInitialRatios[] = {{0, 0}, {4, 3}, {16, 9}, {185, 100}, {235, 100}, {100, 100}};

inline constexpr UINT kIdNextRatio = 4577;

} // namespace mainwnd::sizecmd

void CBaseWnd::ApplyScreenMode(int mode) {
    SetScreenMode(mode, 0, 1);
}

void CBaseWnd::ResizeToVideo(int percent) {
    ResizeWindowToVideo(percent);
}

// An id without a preset does nothing, which matters because the command table hands over a whole
// id range.
void CBaseWnd::OnSizePreset(UINT id) {
    for (const auto& p : mainwnd::sizecmd::kSizePresets) {
        if (p.id != id) continue;
        ResizeToVideo(p.percent);
        ShowOsdMessage(0, mainwnd::StringTable(p.osd));
        return;
    }
}

// Each of the three toggles returns to mode 0 only from its own mode. Pressed in mode 2, this one
// goes straight to mode 1.
void CBaseWnd::OnFullScreenToggle() {
    ApplyScreenMode(g_setting.nScreenMode == 1 ? 0 : 1);
}
void CBaseWnd::OnFullStretchToggle() {
    ApplyScreenMode(g_setting.nScreenMode == 2 ? 0 : 2);
}
void CBaseWnd::OnFullRatioToggle() {
    ApplyScreenMode(g_setting.nScreenMode == 3 ? 0 : 3);
}

void CBaseWnd::OnRatioKeepNone() {
    SetAspectRatioType(0);
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_KeepRatioNone"));
}
void CBaseWnd::OnRatioKeepNormal() {
    SetAspectRatioType(0);
    SetAspectRatioType(1);
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_KeepRatioNormal"));
}
void CBaseWnd::OnRatioKeepFull() {
    SetAspectRatioType(0);
    SetAspectRatioType(2);
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_KeepRatioFull"));
}
// Cycles 0 to 1, 1 to 2 and 2 to 0 through the direct handlers, so each step also shows its
// message. Any other stored value is left alone.
void CBaseWnd::OnRatioKeepNext() {
    switch (g_setting.nKeepRatio) {
    case 0: OnRatioKeepNormal(); break;
    case 1: OnRatioKeepFull(); break;
    case 2: OnRatioKeepNone(); break;
    default: break;
    }
}

void CBaseWnd::OnAspectRatio(UINT id) {
    // A picture ratio can be chosen only while the output type is 0; otherwise the command ends
    // without a message.
    if (g_setting.nRatioOutputType != 0) return;
    const auto& presets = mainwnd::sizecmd::kRatioPresets;
    for (size_t i = 0; i < std::size(presets); ++i) {
        if (presets[i].id != id) continue;
        SetCustomAspectRatio(g_aspectRatios[i].cx, g_aspectRatios[i].cy);
        ShowOsdMessage(0, mainwnd::StringTable(presets[i].osd));
        // Named by the command: a user ratio is named as such whatever its value.
        const std::wstring name = mainwnd::StringTable(presets[i].name);
        UpdateAspectRatioText(&name);
        return;
    }
}

void CBaseWnd::OnNextAspectRatio() {
    const auto& ratios = mainwnd::sizecmd::kInitialRatios;
    for (size_t i = 0; i < std::size(ratios); ++i) {
        if (ratios[i].cx == g_setting.sizeRatio.cx && ratios[i].cy == g_setting.sizeRatio.cy) {
            // The remainder closes the cycle: 16:9 is index 2 and leads to index 3, 185:100, while
            // index 5 gives 6 % 6 = 0, the default.
            const size_t next = (i + 1) % std::size(ratios);
            SendMessage(WM_COMMAND, mainwnd::sizecmd::kRatioPresets[next].id, 0);
            return;
        }
    }
    // A user ratio outside the presets: start the cycle again from the default.
    SendMessage(WM_COMMAND, ID_RATIO_DEFAULT, 0);
}

void CBaseWnd::OnRatioOutputType(UINT id) {
    // The id's distance from ID_RATIOTYPE_MONITOR is both the mode and the index into kTexts, so
    // the ids must be consecutive, in the order of the texts, and at most two above the first.
    const int type = static_cast<int>(id) - ID_RATIOTYPE_MONITOR;
    SetAspectRatioMode(type);
    static const wchar_t* const kTexts[] = {L"lang_RatioTypeMonitor", L"lang_RatioTypeTV43", L"lang_RatioTypeTV169"};
    ShowOsdMessage(0, mainwnd::StringTable(kTexts[type]));
}

namespace mainwnd {

std::span<const CommandRow> SizeCommandRows() {
    using Self = CBaseWnd;
    // A row holds the first and last id of a range and two handler slots, one of them null: the
    // first for handlers without arguments, the second for those that need the id. The table is
    // static because the returned span only points at it.
    static const CommandRow rows[] = {
        {ID_SIZE_MINSIZE, ID_SIZE_MINSIZE, nullptr, &Self::OnSizePreset},
        {ID_SIZE_05, ID_SIZE_WIDTH, nullptr, &Self::OnSizePreset},
        {ID_SIZE_FULLSCREEN, ID_SIZE_FULLSCREEN, &Self::OnFullScreenToggle, nullptr},
        {ID_SIZE_FULLSTRETCH, ID_SIZE_FULLSTRETCH, &Self::OnFullStretchToggle, nullptr},
        {ID_SIZE_FULLRATIO, ID_SIZE_FULLRATIO, &Self::OnFullRatioToggle, nullptr},
        {ID_RATIOKEEP_NONE, ID_RATIOKEEP_NONE, &Self::OnRatioKeepNone, nullptr},
        {ID_RATIOKEEP_NORMAL, ID_RATIOKEEP_NORMAL, &Self::OnRatioKeepNormal, nullptr},
        {ID_RATIOKEEP_FULL, ID_RATIOKEEP_FULL, &Self::OnRatioKeepFull, nullptr},
        {ID_RATIO_KEEP, ID_RATIO_KEEP, &Self::OnRatioKeepNext, nullptr},
        {ID_RATIO_DEFAULT, ID_RATIO_235X100, nullptr, &Self::OnAspectRatio},
        {ID_RATE_USER, ID_RATE_USER, nullptr, &Self::OnAspectRatio},
        {sizecmd::kIdNextRatio, sizecmd::kIdNextRatio, &Self::OnNextAspectRatio, nullptr},
        {ID_RATIOTYPE_MONITOR, ID_RATIOTYPE_TV169, nullptr, &Self::OnRatioOutputType},
    };
    return rows;
}

} // namespace mainwnd
