// A-B repeat: the two points, their message, the seek bar's marks and the
// repeat timer.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "skin/YXConSlider.h"

#include <climits>

void CBaseWnd::ShowRepeatRangeMessage(int startSeconds, int endSeconds) {
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_SectionrptSet"), startSeconds / 3600, startSeconds / 60 % 60,
                   startSeconds % 60, endSeconds / 3600, endSeconds / 60 % 60, endSeconds % 60);
}

void CBaseWnd::SetSeekBarRepeatMarks(int startSeconds, int endSeconds) {
    auto* bar = dynamic_cast<YXConSlider*>(SkinControl(mainwnd::kSkinSeekSlider));
    if (!bar) return;
    bar->SetRestrictRange(startSeconds >= 0 || endSeconds >= 0 ? 1 : 0, startSeconds, endSeconds, 0);
    PostSkinRefresh(bar);
}

void CBaseWnd::SetRepeatPoint(bool start) {
    if (!HasGraphObject()) return;
    (start ? g_setting.llRepeatStart : g_setting.llRepeatEnd) = GraphPosition();
    m_bRepeatJumped = 0; // a new range: no jump to the old A is waited for
    int a = 0, b = 0;
    if (GetRepeatRangeSeconds(a, b)) SetTimer(mainwnd::kTimerRepeatWatch, 100, nullptr);
    UpdateRepeatRangeText();
    ShowRepeatRangeMessage(a, b);
    SetSeekBarRepeatMarks(a, b);
}

void CBaseWnd::UnsetRepeatPoint(bool start) {
    if (!HasGraphObject()) return;
    if (start) g_setting.llRepeatStart = LLONG_MAX;
    else g_setting.llRepeatEnd = LLONG_MIN;
    m_bRepeatJumped = 0;
    UpdateRepeatRangeText();
    int a = 0, b = 0;
    if (GetRepeatRangeSeconds(a, b)) {
        SetTimer(mainwnd::kTimerRepeatWatch, 100, nullptr);
        ShowRepeatRangeMessage(a, b);
        SetSeekBarRepeatMarks(a, b);
    } else {
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_SectionrptUnset"));
        SetSeekBarRepeatMarks(-1, -1);
    }
}

void CBaseWnd::OnRepeatSetStart() {
    SetRepeatPoint(true);
}
void CBaseWnd::OnRepeatSetEnd() {
    SetRepeatPoint(false);
}
void CBaseWnd::OnRepeatUnsetStart() {
    UnsetRepeatPoint(true);
}
void CBaseWnd::OnRepeatUnsetEnd() {
    UnsetRepeatPoint(false);
}

void CBaseWnd::OnRepeatClear() {
    if (!HasGraphObject()) return;
    g_setting.llRepeatStart = LLONG_MAX;
    g_setting.llRepeatEnd = LLONG_MIN;
    UpdateRepeatRangeText();
    KillTimer(mainwnd::kTimerRepeatWatch);
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_SectionrptUnset"));
    SetSeekBarRepeatMarks(-1, -1);
}

// The gallery and thumbnail makers take the graph over with these two: the
// repeat timer must not seek it back meanwhile.
LRESULT CBaseWnd::OnRepeatOn(WPARAM, LPARAM) {
    if (!HasGraphObject()) return 0;
    int a = 0, b = 0;
    // Whatever the maker did with the graph, the watch starts afresh: a jump
    // it made before is no longer waited for.
    m_bRepeatJumped = 0;
    if (GetRepeatRangeSeconds(a, b)) SetTimer(mainwnd::kTimerRepeatWatch, 100, nullptr);
    UpdateRepeatRangeText();
    ShowRepeatRangeMessage(a, b);
    return 0;
}

LRESULT CBaseWnd::OnRepeatOff(WPARAM, LPARAM) {
    if (HasGraphObject()) KillTimer(mainwnd::kTimerRepeatWatch);
    return 0;
}

namespace mainwnd {

std::span<const CommandRow> RepeatCommandRows() {
    using Self = CBaseWnd;
    static const CommandRow rows[] = {
        {ID_SECTIONRPT_SET_S, ID_SECTIONRPT_SET_S, &Self::OnRepeatSetStart, nullptr},
        {ID_SECTIONRPT_SET_E, ID_SECTIONRPT_SET_E, &Self::OnRepeatSetEnd, nullptr},
        {ID_SECTIONRPT_UNSET_S, ID_SECTIONRPT_UNSET_S, &Self::OnRepeatUnsetStart, nullptr},
        {ID_SECTIONRPT_UNSET_E, ID_SECTIONRPT_UNSET_E, &Self::OnRepeatUnsetEnd, nullptr},
        {ID_SECTIONRPT_UNSET_ALL, ID_SECTIONRPT_UNSET_ALL, &Self::OnRepeatClear, nullptr},
    };
    return rows;
}

} // namespace mainwnd
