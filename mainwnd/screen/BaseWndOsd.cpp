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

#include <algorithm>
#include <cstdlib>

namespace {

// The last shown text, kept for the whole process; "__msg_refresh__" shows it again.
std::wstring g_lastOsdText;
const wchar_t* const kRefreshText = L"__msg_refresh__";

} // namespace

namespace mainwnd {

std::wstring StringTable(const wchar_t* key) {
    return CUILanguage::GetInstance().GetText(key, L"STRINGTABLE");
}

// Negative seconds count as zero, and hours run past 24 without wrapping: 3725 gives 1, 2, 5 and
// 90000 gives 25, 0, 0.
void SplitSeconds(int seconds, int& h, int& m, int& s) {
    if (seconds < 0) seconds = 0;
    h = seconds / 3600;
    m = (seconds % 3600) / 60;
    s = seconds % 60;
}

// Picks one of four language texts, by whether a total can be shown and whether there is a title.
// The argument list of each call has to keep the order of the conversions in its text. playable
// only decides whether the total appears; the figure shown comes from duration.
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

// Coordinates are percentages, and negative values ask for a random spot: below -1 on either axis
// draws from six places, -1 from the four corners. random must not return a negative number, since
// its remainder is the array index; 9 % 6 = 3 gives (100, 50).
WatermarkPlacement PlaceWatermark(int x, int y, int (*random)()) {
    static const POINT six[] = {{0, 0}, {100, 0}, {0, 50}, {100, 50}, {100, 100}, {0, 100}};
    static const POINT four[] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    // Tested before the -1 case, so a mixed pair such as (-1, -2) draws from the six places.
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

// Turns a percentage of the visible part into a percentage of the whole picture. With 600 of 1000
// pixels visible from offset 200, 0 becomes 200 + 20 = 220 pixels, so 22, and 100 becomes 800 - 5
// = 795 pixels, so 79 after integer division.
int WatermarkAxisInCrop(int percent, int visibleOffset, int visibleExtent, int wholeExtent) {
    // With nothing cropped the percentage stands as it is, without the inset; this also keeps a
    // zero extent out of the division below.
    if (wholeExtent <= 0 || visibleExtent >= wholeExtent) return percent;
    // In pixels of the whole picture: a little way in from the visible edge.
    int pixels = percent * visibleExtent / 100 + visibleOffset;
    pixels += percent >= 50 ? -5 : 20;
    return pixels * 100 / wholeExtent;
}

// Each axis receives the offset of the visible part, its length and the whole length. Any method
// not handled below leaves both axes uncropped.
void CropAxes(int width, int height, const CropGeometry& crop, CropAxis& x, CropAxis& y) {
    const int w0 = std::max(0, width), h0 = std::max(0, height);
    x = {0, w0, w0};
    y = {0, h0, h0};
    if (w0 == 0 || h0 == 0) return;
    // Only one axis grows beyond the given size, and imagePos shares out the hidden part. For 1920
    // x 1080 at ratio 2.35 the whole width is 2538, so position 50 gives x = {309, 1920, 2538} and
    // y stays uncropped.
    if (crop.method == 1 && crop.ratio > 0) {
        const int p = std::clamp(crop.imagePos, 0, 100);
        int w = w0, h = h0;
        if (crop.ratio > double(w0) / h0)
            w = std::max(w0, int(h0 * crop.ratio + 0.5));
        else
            h = std::max(h0, int(w0 * (1.0 / crop.ratio) + 0.5));
        x = {(w - w0) * p / 100, w0, w};
        y = {(h - h0) * p / 100, h0, h};
    } else if (crop.method == 3) {
        // Positive margins lengthen only the whole, negative ones shorten the visible part as
        // well. Width 1000 with left 100 and right -50 gives {100, 950, 1050}.
        x = {std::max(0, crop.left), std::max(0, w0 + std::min(crop.left, 0) + std::min(crop.right, 0)),
             std::max(0, w0 + crop.left + crop.right)};
        y = {std::max(0, crop.top), std::max(0, h0 + std::min(crop.top, 0) + std::min(crop.bottom, 0)),
             std::max(0, h0 + crop.top + crop.bottom)};
    }
}

// The defaults go in first, so fields not set here keep them. Every style other than 1 gets the
// second look.
SFontStyle WatermarkFontStyle(int style) {
    SFontStyle f;
    f.SetDefaults();
    f.SetFaceName(L"Dotum");
    f.Charset = 129;
    f.Italic = 0;
    f.Blur = 0;
    f.Color[2] = 0x000000;
    if (style == 1) {
        f.Size = 13;
        f.Weight = 500;
        f.Color[0] = 0x0080FE;
        f.Color[1] = 0xC0C0C0;
        f.Alpha[0] = f.Alpha[1] = f.Alpha[2] = 0;
        f.OutlineWidth = 0.1;
        f.ShadowDepth = 1.0;
    } else {
        f.Size = 18;
        f.Weight = 700;
        f.Color[0] = 0x0080FF;
        f.Color[1] = 0x000000;
        f.Alpha[0] = 204;
        f.Alpha[1] = 255;
        f.Alpha[2] = 255;
        f.OutlineWidth = 0;
        f.ShadowDepth = 0;
    }
    return f;
}

} // namespace mainwnd

void CBaseWnd::ShowOsdMessageArgs(int flags, std::wstring_view format, std::span<const vek::text::FormatArg> args) {
    ShowOsdText(flags, vek::text::FormatPrintf(format, args));
}

// Sends one text to the skin's message line and to the video, each of which a flag can leave out.
// A refresh repeats the last text without touching the clearing timers, so it does not prolong a
// message.
void CBaseWnd::ShowOsdText(int flags, const std::wstring& textIn) {
    std::wstring text = textIn;
    bool isNew = true;
    if (text == kRefreshText) {
        text = g_lastOsdText;
        isNew = false;
    } else {
        g_lastOsdText = text;
    }
    if (!(flags & OSD_NO_MESSAGE_LINE)) {
        m_strOsdLineShown = text;
        SetSkinText(mainwnd::kSkinMessageLine, text);
        // The ad controls give way while a message is shown; the empty text that ends it calls
        // NotifyAdFlashPlayState instead.
        if (SkinControl(ID_AD_FLASH) || SkinControl(ID_AD_HTML)) {
            if (!text.empty())
                ShowAdControls(FALSE);
            else
                NotifyAdFlashPlayState();
        }
    }
    if (!(flags & OSD_NO_VIDEO)) {
        std::wstring shown = text;
        // An empty text leaves the prefix standing alone, so clearing a message does not remove
        // the play-information line.
        if (!m_strOsdPrefix.empty()) shown = text.empty() ? m_strOsdPrefix : m_strOsdPrefix + L" ]\n[ " + text;
        m_strOsdVideoShown = shown;
        SetLayeredMessageText(shown);
        if (!(m_pLayeredWnd && g_setting.msgDrawType == 2)) SetVideoMessageText(shown);
    }
    if (isNew && m_hWnd) {
        // A negative keep time would turn into a huge unsigned delay, hence the lower bound of 0.
        const UINT keep = static_cast<UINT>(std::max(0, g_setting.msgKeepTime));
        // An empty text only moves a clearing still to come. Started by the
        // clearing timer's own empty text, the timer would start itself again
        // and clear nothing every msgKeepTime for as long as the player runs,
        // each time redrawing the whole layered message window.
        auto restart = [&](UINT_PTR id) {
            // SetTimer with an id already running replaces that timer, so a new message gets its
            // full time. KillTimer succeeds only if the timer existed, which is how an empty text
            // detects a pending clearing.
            if (!text.empty() || KillTimer(id)) SetTimer(id, keep);
        };
        if (!(flags & OSD_NO_MESSAGE_LINE)) restart(mainwnd::kTimerClearMessageLine);
        if (!(flags & OSD_NO_VIDEO)) restart(mainwnd::kTimerClearVideoMessage);
    }
}

// Only stores the prefix; it appears with the next ShowOsdText that reaches the video.
void CBaseWnd::SetOsdPrefix(int, const std::wstring& text) {
    m_strOsdPrefix = text;
}

// The text is formatted at once, so the arguments need not outlive the call. There is one slot: a
// second call replaces the waiting message and restarts its delay.
void CBaseWnd::ShowOsdMessageDelayedArgs(UINT delayMs, int flags, std::wstring_view format,
                                         std::span<const vek::text::FormatArg> args) {
    m_strDelayedOsd = vek::text::FormatPrintf(format, args);
    m_nDelayedOsdFlags = flags;
    POINT p{0, 0};
    GetCursorPos(&p);
    m_ptDelayedOsdCursor = p;
    if (m_hWnd) SetTimer(mainwnd::kTimerDelayedMessage, delayMs);
}

void CBaseWnd::OnDelayedOsdTimer() {
    // Window timers repeat until killed, so this one is stopped before the message is shown.
    KillTimer(mainwnd::kTimerDelayedMessage);
    POINT p{0, 0};
    GetCursorPos(&p);
    const bool moved = p.x != m_ptDelayedOsdCursor.x || p.y != m_ptDelayedOsdCursor.y;
    // The finished text goes through "%s" so that a percent sign in it is not read as a
    // conversion.
    if (!((m_nDelayedOsdFlags & OSD_IF_CURSOR_STILL) && moved))
        ShowOsdMessage(m_nDelayedOsdFlags, L"%s", m_strDelayedOsd);
    m_strDelayedOsd.clear();
    m_nDelayedOsdFlags = 0;
    m_ptDelayedOsdCursor = POINT{0, 0};
}

std::wstring CBaseWnd::BuildPlayInfoText(bool withTitle) {
    const int position = static_cast<int>(GetPositionSeconds());
    const int duration = static_cast<int>(GetDurationSeconds());
    // Brought to whole seconds: 75000000 gives 7, and anything below 10000000 gives 0, which drops
    // the total from the text.
    const int playable = static_cast<int>(GraphPlayableDuration() / 10000000);
    return mainwnd::PlayInfoText(position, duration, playable, GetPositionPercentText(-1),
                                 withTitle ? GetMediaTitle() : std::wstring());
}

void CBaseWnd::OnOsdPlayInfo() {
    const int duration = static_cast<int>(GetDurationSeconds());
    // With no duration and this graph kind only the title is shown, and nothing at all if it is
    // empty.
    if (duration == 0 && CurrentGraphKind() == 8) {
        const std::wstring title = GetMediaTitle();
        if (!title.empty()) ShowOsdText(0, title);
        return;
    }
    ShowOsdText(0, BuildPlayInfoText(!GetMediaTitle().empty()));
}

// The old prefix is cleared and the flag flipped before the main timer's work is run at once. The
// last call then redraws the video text with whatever prefix stands by that time.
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

// Fills both the combined text and the separate fields, so a skin can use either. "%02d" is a
// minimum width: 100 hours shows three digits.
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

void CBaseWnd::UpdateTimeTexts(int posH, int posM, int posS, int totH, int totM, int totS) {
    SetTimeText(304, vek::text::FormatPrintf(L"%02d:%02d:%02d/%02d:%02d:%02d", {posH, posM, posS, totH, totM, totS}));
    SetPositionText(posH, posM, posS);
    SetTotalText(totH, totM, totS);
}

void CBaseWnd::ShowWatermark(const std::wstring& text, int style, int x, int y) {
    if (!HasGraphObject()) return;
    if (text.empty()) {
        SetGraphWatermark(L"", style, 0, 0);
        return;
    }
    // Negative coordinates are drawn anew on each call, and the crop adjustment follows because it
    // works on the percentages chosen here.
    const mainwnd::WatermarkPlacement place = mainwnd::PlaceWatermark(x, y, &std::rand);
    int px = place.x, py = place.y;
    AdjustWatermarkForCrop(px, py);
    SetGraphWatermark(text, style, px, py);
}
