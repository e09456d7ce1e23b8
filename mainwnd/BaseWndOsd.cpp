// On-screen messages: the one way the player shows short notices, in the
// skin's message line and over the video; the delayed form; the
// play-information line that can stand in front of every message; the skin's
// time texts; and the watermark.
//
// Language texts are formats read from outside (language files), so they are
// filled by the checked formatter: a text whose conversions do not fit its
// arguments is shown as far as it can be, never read wrongly.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"

#include <cstdlib>

namespace {

// The last shown text, kept for the whole process; "__msg_refresh__" shows it again.
std::wstring g_lastOsdText;
// A message equal to this text is a request, not a notice: ShowOsdText compares the whole text
// with it, and neither shows nor stores the marker itself.
const wchar_t* const kRefreshText = L"__msg_refresh__";

} // namespace

namespace mainwnd {

std::wstring StringTable(const wchar_t* key) {
    return CUILanguage::GetInstance().GetText(key, L"STRINGTABLE");
}

// Negative input counts as zero. Hours are not carried into days, so they can pass 24: 3725 gives
// 1, 2, 5 and 100000 gives 27, 46, 40.
void SplitSeconds(int seconds, int& h, int& m, int& s) {
    if (seconds < 0) seconds = 0;
    h = seconds / 3600;
    m = (seconds % 3600) / 60;
    s = seconds % 60;
}

// Picks one of four language formats, by whether a total is shown and whether there is a title.
// The argument lists differ in length and order, so each must stay in step with its own text: the
// total's three numbers come before the percent, and the title is last. The playable length only
// decides whether the total appears; the numbers shown for it come from the duration.
std::wstring PlayInfoText(int position, int duration, int playable, const std::wstring& percent,
                          const std::wstring& title) {
    int ph, pm, ps, dh, dm, ds;
    SplitSeconds(position, ph, pm, ps);
    SplitSeconds(duration, dh, dm, ds);
    // The playable length decides whether a total can be shown (under 120 hours).
    const bool withTotal = playable >= 1 && playable <= kMaxShownSeconds;
    if (!withTotal) {
        if (title.empty()) return vek::text::FormatPrintf(StringTable(L"lang_PlayInfo"), {ph, pm, ps, percent});
        return vek::text::FormatPrintf(StringTable(L"lang_PlayInfoWithTitle"), {ph, pm, ps, percent, title});
    }
    if (title.empty())
        return vek::text::FormatPrintf(StringTable(L"lang_PlayInfoAddIdealTime"), {ph, pm, ps, dh, dm, ds, percent});
    return vek::text::FormatPrintf(StringTable(L"lang_PlayInfoAddIdealTimeWithTitle"),
                                   {ph, pm, ps, dh, dm, ds, percent, title});
}

// Coordinates of 0 and above are taken as given; negative ones ask for a random spot from a fixed
// list. The random function must not return a negative number, because its remainder is used
// directly as an index: with std::rand giving 8, the six-place list yields 8 % 6 = 2, which is {0,
// 50}.
WatermarkPlacement PlaceWatermark(int x, int y, int (*random)()) {
    static const POINT six[] = {{0, 0}, {100, 0}, {0, 50}, {100, 50}, {100, 100}, {0, 100}};
    static const POINT four[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    // This test comes before the one for -1, so a mixed pair such as (-2, -1) draws from six
    // places. One coordinate is enough to trigger either draw, and the other one's value is then
    // dropped.
    if (x < -1 || y < -1) {
        const POINT p = six[random() % 6];
        return {int(p.x), int(p.y)};
    }
    if (x == -1 || y == -1) {
        const POINT p = four[random() % 4];
        return {int(p.x), int(p.y)};
    }
    return {x, y};
}

// Turns a percentage of the visible part into a percentage of the whole picture, then nudges it: 5
// back from 50 upwards, 20 forward below that. With an offset of 100, a visible extent of 600 and
// a whole of 800, 50 becomes 400 pixels, then 50, then 45; 0 becomes 100 pixels, then 12 after
// truncation, then 32.
int WatermarkAxisInCrop(int percent, int visibleOffset, int visibleExtent, int wholeExtent) {
    // Without a crop on this axis the percentage is returned with no nudge. The check on the whole
    // extent also keeps the division below from dividing by zero.
    if (wholeExtent <= 0 || visibleExtent >= wholeExtent) return percent;
    int pixels = percent * visibleExtent / 100 + visibleOffset;
    int adjusted = pixels * 100 / wholeExtent;
    adjusted += percent >= 50 ? -5 : 20;
    return adjusted;
}

} // namespace mainwnd

void CBaseWnd::ShowOsdMessageArgs(int flags, std::wstring_view format, std::span<const vek::text::FormatArg> args) {
    ShowOsdText(flags, vek::text::FormatPrintf(format, args));
}

// Sends one text to two places, the skin's message line and the video, and each can be left out by
// its flag. An empty text is a message too: it blanks the places it reaches, is remembered as the
// last text and starts the timers like any other.
void CBaseWnd::ShowOsdText(int flags, const std::wstring& textIn) {
    std::wstring text = textIn;
    bool isNew = true;
    // A refresh puts the last text back with the current prefix and settings. It is not counted as
    // new, so the clearing timers are left as they are and the message does not stay longer.
    if (text == kRefreshText) {
        text = g_lastOsdText;
        isNew = false;
    } else {
        g_lastOsdText = text;
    }
    if (!(flags & OSD_NO_MESSAGE_LINE)) {
        m_strOsdLineShown = text;
        SetSkinText(mainwnd::kSkinMessageLine, text);
        // The ad controls are hidden while the message line has text. Once the line is empty,
        // NotifyAdFlashPlayState takes over their state.
        if (SkinControl(ID_AD_FLASH) || SkinControl(ID_AD_HTML)) {
            if (!text.empty())
                ShowAdControls(FALSE);
            else
                NotifyAdFlashPlayState();
        }
    }
    if (!(flags & OSD_NO_VIDEO)) {
        std::wstring shown = text;
        // The separator closes one bracket pair and opens the next, so prefix "A" and text "B"
        // give "A ]", a line break and "[ B". With an empty text the prefix stands alone, which
        // keeps the play information on the video after a message is cleared.
        if (!m_strOsdPrefix.empty()) shown = text.empty() ? m_strOsdPrefix : m_strOsdPrefix + L" ]\n[ " + text;
        m_strOsdVideoShown = shown;
        SetLayeredMessageText(shown);
        // The layered window gets the text in every case. The video's own message is skipped only
        // when that window exists and the draw type is 2.
        if (!(m_pLayeredWnd && g_setting.msgDrawType == 2)) SetVideoMessageText(shown);
    }
    // Timers need the window, so a text set before it exists gets no timed clearing. A negative
    // keep time is raised to zero before the cast, which would otherwise turn it into a huge
    // unsigned delay.
    if (isNew && m_hWnd) {
        const UINT keep = static_cast<UINT>(std::max(0, g_setting.msgKeepTime));
        if (!(flags & OSD_NO_MESSAGE_LINE)) SetTimer(mainwnd::kTimerClearMessageLine, keep);
        if (!(flags & OSD_NO_VIDEO)) SetTimer(mainwnd::kTimerClearVideoMessage, keep);
    }
}

// Only stores the prefix; it becomes visible at the next ShowOsdText call that reaches the video.
// The first argument is ignored.
void CBaseWnd::SetOsdPrefix(int, const std::wstring& text) {
    m_strOsdPrefix = text;
}

// Holds a single pending message: a second call before the timer fires replaces the text, flags
// and cursor position. The text is formatted now, so the arguments need not live until the delay
// ends.
void CBaseWnd::ShowOsdMessageDelayedArgs(UINT delayMs, int flags, std::wstring_view format,
                                         std::span<const vek::text::FormatArg> args) {
    m_strDelayedOsd = vek::text::FormatPrintf(format, args);
    m_nDelayedOsdFlags = flags;
    POINT p{0, 0};
    GetCursorPos(&p);
    m_ptDelayedOsdCursor = p;
    if (m_hWnd) SetTimer(mainwnd::kTimerDelayedMessage, delayMs);
}

// The timer would repeat, so it is stopped first to make the message appear once. The pending
// state is cleared whether or not the message was shown.
void CBaseWnd::OnDelayedOsdTimer() {
    KillTimer(mainwnd::kTimerDelayedMessage);
    POINT p{0, 0};
    GetCursorPos(&p);
    const bool moved = p.x != m_ptDelayedOsdCursor.x || p.y != m_ptDelayedOsdCursor.y;
    // The text is already formatted, so it goes through "%s"; a percent sign in it, as in a title,
    // would otherwise be read as a conversion.
    if (!((m_nDelayedOsdFlags & OSD_IF_CURSOR_STILL) && moved))
        ShowOsdMessage(m_nDelayedOsdFlags, L"%s", m_strDelayedOsd);
    m_strDelayedOsd.clear();
    m_nDelayedOsdFlags = 0;
    m_ptDelayedOsdCursor = POINT{0, 0};
}

// The casts drop fractions of a second. The playable duration is divided by 10000000 to get whole
// seconds, so 75000000 becomes 7, and anything below one second becomes 0 and hides the total.
std::wstring CBaseWnd::BuildPlayInfoText(bool withTitle) {
    const int position = static_cast<int>(GetPositionSeconds());
    const int duration = static_cast<int>(GetDurationSeconds());
    const int playable = static_cast<int>(GraphPlayableDuration() / 10000000);
    return mainwnd::PlayInfoText(position, duration, playable, GetPositionPercentText(-1),
                                 withTitle ? GetMediaTitle() : std::wstring());
}

// For graph kind 8 with no duration the title alone is shown, and nothing at all if there is no
// title. Otherwise the title is included when there is one.
void CBaseWnd::OnOsdPlayInfo() {
    const int duration = static_cast<int>(GetDurationSeconds());
    if (duration == 0 && CurrentGraphKind() == 8) {
        const std::wstring title = GetMediaTitle();
        if (!title.empty()) ShowOsdText(0, title);
        return;
    }
    ShowOsdText(0, BuildPlayInfoText(!GetMediaTitle().empty()));
}

// Toggles the lasting play-information line. The prefix is emptied before the flag flips, and the
// main timer's handler is run at once instead of waiting for its next tick. The closing empty
// message then redraws the video text with whatever prefix is set by that point.
void CBaseWnd::OnOsdPlayInfoLine() {
    if (m_bOsdPlayInfoLine) ShowOsdText(OSD_NO_MESSAGE_LINE, L"");
    m_strOsdPrefix.clear();
    m_bOsdPlayInfoLine = !m_bOsdPlayInfoLine;
    OnTimer(mainwnd::kTimerMain);
    ShowOsdText(OSD_NO_MESSAGE_LINE, L"");
}

void CBaseWnd::SetTimeText(UINT controlId, const std::wstring& text) {
    SetSkinText(controlId, text);
}

// Writes the position both as one text and as separate hour, minute and second texts, so a skin
// can use either form; SetSkinText skips the controls it lacks. Two digits is a minimum width, so
// 120 hours shows as "120".
void CBaseWnd::SetPositionText(int h, int m, int s) {
    const std::wstring two = L"%02d";
    SetTimeText(305, vek::text::FormatPrintf(L"%02d:%02d:%02d", {h, m, s}));
    SetTimeText(307, vek::text::FormatPrintf(two, {h}));
    SetTimeText(308, vek::text::FormatPrintf(two, {m}));
    SetTimeText(309, vek::text::FormatPrintf(two, {s}));
}

void CBaseWnd::SetTotalText(int h, int m, int s) {
    const std::wstring two = L"%02d";
    SetTimeText(306, vek::text::FormatPrintf(L"%02d:%02d:%02d", {h, m, s}));
    SetTimeText(310, vek::text::FormatPrintf(two, {h}));
    SetTimeText(311, vek::text::FormatPrintf(two, {m}));
    SetTimeText(312, vek::text::FormatPrintf(two, {s}));
}

// Control 304 holds position and total together. The two calls after it fill the separate
// controls, so one call keeps every form in step.
void CBaseWnd::UpdateTimeTexts(int posH, int posM, int posS, int totH, int totM, int totS) {
    SetTimeText(304, vek::text::FormatPrintf(L"%02d:%02d:%02d/%02d:%02d:%02d", {posH, posM, posS, totH, totM, totS}));
    SetPositionText(posH, posM, posS);
    SetTotalText(totH, totM, totS);
}

// An empty text is passed on at 0, 0 without drawing a random place. Otherwise the placement must
// be settled before the crop adjustment, which works on final percentages. Negative coordinates
// are drawn anew at each call, so a repeated call can move the mark.
void CBaseWnd::ShowWatermark(const std::wstring& text, int style, int x, int y) {
    if (!HasGraphObject()) return;
    if (text.empty()) {
        SetGraphWatermark(L"", style, 0, 0);
        return;
    }
    const mainwnd::WatermarkPlacement place = mainwnd::PlaceWatermark(x, y, &std::rand);
    int px = place.x, py = place.y;
    AdjustWatermarkForCrop(px, py);
    SetGraphWatermark(text, style, px, py);
}
