// The skin's sliders turn into seeks, volume, picture, equaliser, subtitle,
// rate and transparency changes; the window tells the skin's script and its
// play, mute and state controls what plays; the value texts beside the
// sliders; the borderless mode; the three script functions of the host. Also
// the small reads and writes of skin controls these handlers share.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/DibImage.h"
#include "common/SpeakerMixer.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OpenMediaSrc.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "online/browser/ShockwaveFlash.h"
#include "skin/YXConBrowser.h"
#include "skin/YXConButton.h"
#include "skin/YXConFlash.h"
#include "skin/YXConSlider.h"
#include "skin/YXConStatic.h"
#include "skin/YXWindowMain.h"
#include "skin/script/YXSVal.h"
#include "skin/script/YXScriptHost.h"
#include "subtitle/ISubtitle.h"

#include <algorithm>

#include <cmath>

namespace skin_sliders {

// The cast drops the fraction before the split, so 3725.9 is handed on as 3725. The string under
// the key must take three integers and then a text, in that order.
std::wstring Hms(const wchar_t* key, double seconds, const std::wstring& percent) {
    int h = 0, m = 0, s = 0;
    mainwnd::SplitSeconds(static_cast<int>(seconds), h, m, s);
    return vek::text::FormatPrintf(mainwnd::StringTable(key), {h, m, s, percent});
}

// The bytes of a picture stored as pairs of hexadecimal digits.
std::vector<BYTE> HexBytes(const std::wstring& text) {
    std::vector<BYTE> bytes;
    // A character that is no hexadecimal digit gives -1, which no real digit can give, so the loop
    // can tell it apart.
    auto digit = [](wchar_t c) -> int {
        if (c >= L'0' && c <= L'9') return c - L'0';
        if (c >= L'a' && c <= L'f') return c - L'a' + 10;
        if (c >= L'A' && c <= L'F') return c - L'A' + 10;
        return -1;
    };
    // The bound stops at the last full pair, so an odd digit at the end is ignored: "FFD" gives
    // one byte.
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        // One bad digit discards the whole picture, and the caller takes the empty result as no
        // picture at all.
        if (hi < 0 || lo < 0) return {};
        // The first digit is the high half: "4A" becomes 4 * 16 + 10 = 74.
        bytes.push_back(static_cast<BYTE>(hi * 16 + lo));
    }
    return bytes;
}

} // namespace skin_sliders

// ---- small reads and writes of skin controls ----

bool CBaseWnd::SetSkinSliderPos(UINT id, int value) {
    auto* slider = SkinControlAs<YXConSlider>(id);
    // While the user holds the knob the program must not pull it away, so the call is dropped
    // rather than kept for later. The result is true only when the knob was really moved.
    if (!slider || slider->draggingKnob) return false;
    // A reversed slider is mirrored inside its own range: with 0 to 200, the value 30 puts the
    // knob at 170.
    const int target = slider->reverse ? slider->minimum + slider->maximum - value : value;
    if (slider->position == target) return false;
    slider->SetPos(target);
    return true;
}

// The same id may be a button in one skin and a plain picture in another, so both types are tried.
// An id the skin lacks, or one of another type, is ignored.
void CBaseWnd::SetSkinButtonImage(UINT id, int image) {
    if (auto* button = SkinControlAs<YXConButton>(id)) {
        button->SetImageNum(image, 0);
        InvalidateSkinControl(button);
    } else if (auto* picture = SkinControlAs<YXConStatic>(id)) {
        picture->SetImageNum(image);
        InvalidateSkinControl(picture);
    }
}

// A button keeps the value unchanged as its checked state. Any other control has no such state
// here and is enabled or disabled instead, with the value reduced to 0 or 1.
void CBaseWnd::SetSkinStateValue(UINT id, int value) {
    if (auto* button = SkinControlAs<YXConButton>(id)) {
        button->checked = value;
        InvalidateSkinControl(button);
    } else if (YXConBase* control = SkinControl(id)) {
        control->enabled = value ? 1 : 0;
        InvalidateSkinControl(control);
    }
}

void CBaseWnd::NavigateSkinBrowser(UINT id, const std::wstring& url) {
    auto* browser = SkinControlAs<YXConBrowser>(id);
    // Without an address the browser keeps the page its skin starts it on.
    if (!browser || url.empty()) return;
    browser->Navigate(url);
}

bool CBaseWnd::CallSkinScriptIfDefined(const std::wstring& function) {
    return CallSkinFunction(function, {});
}

// The script receives all texts first and then all numbers, whatever the order at the caller, so a
// script function that takes both must declare them that way.
bool CBaseWnd::CallSkinFunction(const std::wstring& name, const std::vector<std::wstring>& texts,
                                const std::vector<int>& numbers) {
    // A skin need not define each function. A missing window, script host or function gives false
    // and nothing is called.
    if (!m_pSkinWnd || !m_pSkinWnd->ScriptHost() || !m_pSkinWnd->ScriptHost()->HasFunction(name)) return false;
    std::vector<YXSVal> args;
    for (const auto& t : texts) args.push_back(YXSVal::String(t));
    for (int n : numbers) args.push_back(YXSVal::Int(n));
    return m_pSkinWnd->CallScriptFunction(name, args);
}

// ---- slider messages ----

LRESULT CBaseWnd::OnSliderPosChange(WPARAM wParam, LPARAM lParam) {
    // The new position comes in wParam and the id of the slider in lParam.
    const int p = static_cast<int>(wParam);
    const UINT id = static_cast<UINT>(lParam);
    switch (id) {
    case mainwnd::kSkinSeekSlider: {
        // Set at each step of a drag and cleared in OnSliderPosChangeEnd. OnSliderPosScanning
        // shows no tip while it is 1.
        m_bSeekDragging = 1;
        // A stream seeks once, when the drag ends.
        if (CurrentGraphKind() == 8) return 0;
        std::wstring text;
        auto* slider = SkinControlAs<YXConSlider>(id);
        // A tag marks a second that holds a bookmark. The seek then goes to the bookmark's exact
        // time and not to the whole second under the knob.
        if (slider && slider->HasTag(p)) {
            for (const auto& mark : MediaBookmarks()) {
                // Slider positions are whole seconds, so a bookmark at 83.4 matches position 83.
                // The loop runs on after a match, so of two bookmarks in the same second the later
                // one in the list decides.
                if (static_cast<int>(mark.seconds) != p) continue;
                if (SeekTo(mark.seconds, 0))
                    text = skin_sliders::Hms(L"lang_SeekBookMark", GetPositionSeconds(),
                                             GetPositionPercentText(GetPositionSeconds()));
            }
        } else if (SeekTo(p, m_bPreviewGrabbed ? 1 : 4)) {
            // A grabbed preview changes the mode of one successful seek only. The following steps
            // of the drag pass 4 again until ShowSeekPreview sets the flag anew.
            m_bPreviewGrabbed = 0;
            text = skin_sliders::Hms(g_setting.bSeekKeyframe ? L"lang_SeekKeyframe" : L"lang_Seek",
                                     GetPositionSeconds(), GetPositionPercentText(GetPositionSeconds()));
        }
        // The text is still empty here when the seek did not succeed.
        ShowOsdText(0, text);
        return 0;
    }
    case mainwnd::kSkinVolumeSlider1:
    case mainwnd::kSkinVolumeSlider2:
        SetVolume(p);
        return 0;
    // This slider runs the other way over a range of 200: position 50 sets the volume to 150.
    case mainwnd::kSkinVolumeSlider210:
        SetVolume(200 - p);
        return 0;
    case mainwnd::kSkinTransparencySlider:
        // The slider holds the opacity while the tooltip names the transparency, so position 30
        // reads as 70.
        g_setting.nWindowAlpha = p;
        ApplyWindowTransparency(p, 0x1111);
        if (SkinControl(id))
            SetSkinTooltip(id, vek::text::FormatPrintf(mainwnd::StringTable(L"Lang_Transparent_Value"), {100 - p}));
        return 0;
    // The slider counts tenths, so 15 means a rate of 1.5. The message shows the rate read back
    // from the graph, not the one asked for.
    case CID_SLIDER_PLAY_RATE:
        SetPlayRate(p / 10.0);
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_PlayRateMsg"), GraphRate());
        UpdatePlayRateText();
        return 0;
    // The 0 keeps the setter from moving the slider the value has just come from, and the 1 asks
    // for the on-screen message. Contrast and saturation do the same.
    case CID_SLIDER_BRIGHTNESS:
        SetBrightness(p, 0, 1);
        return 0;
    case CID_SLIDER_CONTRAST:
        SetContrast(p, 0, 1);
        return 0;
    case CID_SLIDER_SATURATION:
        SetSaturation(p, 0, 1);
        return 0;
    case CID_SLIDER_VOL_MASTER:
        SetMasterVolume(p);
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_MasterVolume"), p);
        return 0;
    case CID_SLIDER_VOL_MASTER + 1:
        SetWaveVolume(p);
        return 0;
    case CID_SLIDER_SUB_SIZE:
        SetSubtitleSizeFromSlider(p);
        return 0;
    // Each of the two position sliders changes one axis and passes the stored value for the other.
    case CID_SLIDER_SUB_SIZE + 1:
        SetSubtitlePosition(p, g_setting.subPosY, 1);
        return 0;
    case CID_SLIDER_SUB_SIZE + 2:
        SetSubtitlePosition(g_setting.subPosX, p, 1);
        return 0;
    default:
        // Ten consecutive ids belong to the equaliser, and the distance from the first is the
        // band, 0 to 9. Other ids fall through without effect.
        if (id >= static_cast<UINT>(CID_SLIDER_EQ_0) && id <= static_cast<UINT>(CID_SLIDER_EQ_0 + 9))
            SetEqualizerBand(static_cast<int>(id - CID_SLIDER_EQ_0), p);
        return 0;
    }
}

LRESULT CBaseWnd::OnSliderPosChangeEnd(WPARAM wParam, LPARAM lParam) {
    if (static_cast<UINT>(lParam) != mainwnd::kSkinSeekSlider) return 0;
    // Cleared for each kind of graph before the kinds part, or the tips of OnSliderPosScanning
    // would stay off after the drag.
    m_bSeekDragging = 0;
    if (CurrentGraphKind() != 8) {
        // Let go, the knob shows where the seeks went (a key-frame seek lands
        // before the spot), not where the pointer left it.
        if (HasGraphObject()) StepTimeTexts();
        return 0;
    }
    // Only graph kind 8 gets here. OnSliderPosChange skipped its seeks during the drag, so this is
    // the single one, at the final position.
    const int p = static_cast<int>(wParam);
    if (SeekTo(p, 1))
        ShowOsdText(0, skin_sliders::Hms(g_setting.bSeekKeyframe ? L"lang_SeekKeyframe" : L"lang_Seek",
                                        GetPositionSeconds(), GetPositionPercentText(GetPositionSeconds())));
    return 0;
}

LRESULT CBaseWnd::OnSliderPosScanning(WPARAM wParam, LPARAM lParam) {
    if (static_cast<UINT>(lParam) != mainwnd::kSkinSeekSlider || m_bSeekDragging == 1) return 0;
    const int p = static_cast<int>(wParam);
    auto* slider = SkinControlAs<YXConSlider>(mainwnd::kSkinSeekSlider);
    if (!slider) return 0;
    std::wstring tip;
    std::unique_ptr<CDibImage> picture;
    // At a bookmark the tooltip gets the title, the exact time and the stored picture. Elsewhere
    // the tip text stays empty and the time goes to a delayed on-screen message.
    if (slider->HasTag(p)) {
        for (const auto& mark : MediaBookmarks()) {
            if (static_cast<int>(mark.seconds) != p) continue;
            const int whole = static_cast<int>(mark.seconds);
            int h = 0, m = 0, s = 0;
            mainwnd::SplitSeconds(whole, h, m, s);
            // Adding 0.5 rounds to the nearest millisecond: 12.345 leaves about 0.345, which gives
            // 345 even if the fraction is stored a little too small.
            const int ms = static_cast<int>((mark.seconds - whole) * 1000 + 0.5);
            tip = vek::text::FormatPrintf(L"[%02d:%02d:%02d.%03d] %s", {h, m, s, ms, mark.title});
            ShowOsdText(6, skin_sliders::Hms(L"lang_Seek", p, GetPositionPercentText(p)));
            // When a second bookmark falls in the same second its title replaces the first, so the
            // first picture must go too.
            picture.reset();
            const std::vector<BYTE> bytes = skin_sliders::HexBytes(mark.picture);
            if (!bytes.empty()) {
                auto image = std::make_unique<CDibImage>();
                // Data that does not decode as JPEG leaves the picture null, and the preview from
                // the graph is tried instead.
                if (image->LoadJpeg(bytes.data(), static_cast<DWORD>(bytes.size()))) picture = std::move(image);
            }
        }
    } else {
        int h = 0, m = 0, s = 0;
        mainwnd::SplitSeconds(p, h, m, s);
        ShowOsdMessageDelayed(5, 6, mainwnd::StringTable(L"lang_Seek"), h, m, s, GetPositionPercentText(p));
    }
    // This has to be read before release(), which leaves the pointer null.
    const bool hasPicture = picture != nullptr;
    // After release() this function no longer frees the picture, as it has been handed over to the
    // tooltip.
    slider->SetTooltip(tip, 0, picture.release());
    // ShowSeekPreview sets the tooltip itself and would replace a bookmark's own picture, so it
    // runs only without one.
    if (!hasPicture) ShowSeekPreview(p);
    return 0;
}

void CBaseWnd::ShowSeekPreview(int seconds) {
    auto* slider = SkinControlAs<YXConSlider>(mainwnd::kSkinSeekSlider);
    if (!g_setting.bSeekbarThumbnailImg || !slider || GraphDuration() <= 0) return;
    // A frame is grabbed only in graph states 3 and 4, from a graph of kind 1 and a path that is
    // not on the network. In other cases the tooltip stays as the caller set it.
    const int state = GraphPlaybackState();
    if (state != 4 && state != 3) return;
    if (IsNetworkPath(GetCurrentMediaPath()) || CurrentGraphKind() != 1) return;
    std::unique_ptr<CDibImage> picture;
    // The graph counts in units of 100 nanoseconds, so 90 seconds become 900000000. The cast must
    // come before the product, which would overflow an int from 215 seconds on.
    if (GraphGrabPreview(static_cast<LONGLONG>(seconds) * 10000000, picture) && picture) {
        // The next seek of a drag reads this flag and passes mode 1 in place of 4.
        m_bPreviewGrabbed = 1;
        slider->SetTooltip(std::to_wstring(seconds), 0, picture.release());
    } else {
        // A failed grab also empties the tooltip, so the picture of an earlier position does not
        // stay up.
        m_bPreviewGrabbed = 0;
        slider->SetTooltip(L"", 0, nullptr);
    }
}

// ---- what plays, for the skin ----

void CBaseWnd::NotifyPagesPlayState() {
    // The graph state is turned into the page state: 0 stays 0, 2 becomes 3, 3 becomes 2, and 4 or
    // 5 become 1. The script is called only when the page state changes, so this may run
    // repeatedly. Without a graph the page state keeps its last value.
    const bool graph = HasGraphObject();
    const int state = graph ? GraphPlaybackState() : 0;
    for (UINT id : {static_cast<UINT>(ID_PLAYPAUSE), static_cast<UINT>(ID_PLAYPAUSE2)}) {
        // The first play button is left alone while m_bMiniAppItem is set, but the second one
        // still follows the state.
        if (id == static_cast<UINT>(ID_PLAYPAUSE) && m_bMiniAppItem) continue;
        SetSkinButtonImage(id, graph && state >= 4 ? 1 : 0);
    }
    if (graph) {
        switch (state) {
        case 0:
            if (m_nPagePlayState != 0) {
                m_nPagePlayState = 0;
                CallSkinFunction(L"OnStop", {L""});
            }
            break;
        case 2:
            // Page states 0 and 3 are kept apart, so going from graph state 2 to 0 calls OnStop a
            // second time.
            if (m_nPagePlayState != 3) {
                m_nPagePlayState = 3;
                CallSkinFunction(L"OnStop", {L""});
            }
            break;
        case 3:
            // No script call is made here, but the changed page state makes OnPlay run again when
            // the graph returns to state 4.
            m_nPagePlayState = 2;
            break;
        case 4:
        case 5:
            if (m_nPagePlayState != 1) {
                m_nPagePlayState = 1;
                std::wstring path = m_pOpenMediaSrc ? m_pOpenMediaSrc->m_strPath : std::wstring();
                // Double quotes become single ones, so the path the script receives holds no
                // double quote.
                std::replace(path.begin(), path.end(), L'"', L'\'');
                CallSkinFunction(L"OnPlay", {path, L""});
            }
            break;
        default:
            break;
        }
    }
    // The page state itself serves as the image number, so the values set above must keep to the
    // order of the skin's images.
    SetSkinButtonImage(506, m_nPagePlayState);
    UpdateLayeredPanelsForPlayState();
    SetSkinButtonImage(ID_MUTE, g_setting.bMute ? 1 : 0);
    SetSkinButtonImage(ID_MUTE2, g_setting.bMute ? 1 : 0);
}

void CBaseWnd::NotifyAdFlashPlayState() {
    // The Flash movies are bound only where a Flash player is registered.
    if (!SkinControl(ID_AD_FLASH) && !SkinControl(205) && !SkinControl(ID_AD_HTML)) return;
    std::wstring state;
    // This reads what NotifyPagesPlayState stored last, so that one has to run first for the movie
    // to learn the current state.
    if (m_nPagePlayState == 1 || m_nPagePlayState == 2) {
        ShowAdControls(g_setting.bNoVektvNoticeInPlaying ? 0 : 1);
        state = m_pOpenMediaSrc && m_pOpenMediaSrc->m_bUserControl == 1 ? L"OnPlay" : L"OnAdPlay";
    } else {
        ShowAdControls(1);
        state = L"OnStop";
    }
    auto* adMovie = SkinControlAs<YXConFlash>(ID_AD_FLASH);
    IShockwaveFlash* movie = adMovie ? adMovie->m_pFlash : nullptr;
    if (!movie) return;
    // The movie is told only of a change, so that it does not restart its own animation.
    BSTR callFunc = SysAllocString(L"callFunc");
    BSTR current = nullptr;
    const bool known = SUCCEEDED(movie->GetVariable(callFunc, &current));
    // A variable that cannot be read, or reads as null, counts as different, so the movie is then
    // told.
    const bool same = known && current && state == current;
    if (current) SysFreeString(current);
    if (!same) {
        BSTR value = SysAllocStringLen(state.data(), static_cast<UINT>(state.size()));
        BSTR playState = SysAllocString(L"VEK_PLAYSTATE");
        // Both variables get the same text. callFunc is also the one compared above, so it must be
        // written for the next comparison to work. The strings stay ours and are freed after the
        // calls.
        movie->SetVariable(callFunc, value);
        movie->SetVariable(playState, value);
        SysFreeString(playState);
        SysFreeString(value);
    }
    SysFreeString(callFunc);
}

void CBaseWnd::ShowAdControls(BOOL show) {
    if (!SkinControl(ID_AD_FLASH) && !SkinStatic(ID_AD_HTML_STATIC)) return;
    YXConBase* message = SkinStatic(mainwnd::kSkinMessageLine);
    // The message line and the ad controls take turns. Without a message line nothing is switched.
    if (!message) return;
    auto set = [&](YXConBase* c, int value) {
        // Only a real change of visibility asks for a refresh, so repeated calls cause no
        // repainting.
        if (c && c->visible != value) {
            c->visible = value;
            PostSkinRefresh(c);
        }
    };
    set(message, show ? 0 : 1);
    set(SkinControl(ID_AD_FLASH), show ? 1 : 0);
    set(SkinStatic(ID_AD_HTML_STATIC), show ? 1 : 0);
}

int CBaseWnd::GetScreenMode() {
    return g_setting.nScreenMode;
}

// The switch is posted, so it happens later in the message loop and not inside the caller. Only
// the low byte of the flag counts: 0x100 would arrive as 0.
void CBaseWnd::SetHideSkinWhilePlaying(BOOL flag) {
    PostMessage(WM_ENABLEBORDERLESSMODE, static_cast<WPARAM>(flag & 0xFF), 0);
}

LRESULT CBaseWnd::OnEnableBorderlessMode(WPARAM wParam, LPARAM) {
    // This needs the old value of m_bBorderless and so stands before the assignment. The timer is
    // stopped only when the mode really ends.
    if (wParam == 0 && m_bBorderless) KillTimer(mainwnd::kTimerPanelLeave);
    m_bBorderless = wParam != 0 ? 1 : 0;
    ShowFrameParts(m_bBorderless ? 0 : 1);
    if (m_pSkinWnd) {
        CallSkinFunction(L"OnScreenModeChange", {}, {m_bBorderless ? 1 : 0});
        m_pSkinWnd->clientCaption = m_bBorderless ? 0 : 1;
    }
    return 0;
}

// ---- value texts ----

void CBaseWnd::UpdateRepeatRangeText() {
    int start = 0, end = 0;
    // Without a repeat range both texts read 00:00:00.
    if (!GetRepeatRangeSeconds(start, end)) start = end = 0;
    auto text = [](int seconds) {
        int h = 0, m = 0, s = 0;
        mainwnd::SplitSeconds(seconds, h, m, s);
        return vek::text::FormatPrintf(L"%02d:%02d:%02d", {h, m, s});
    };
    SetSkinText(CID_SECTIONRTP_TIME_S, text(start));
    SetSkinText(CID_SECTIONRTP_TIME_S + 1, text(end));
}

void CBaseWnd::UpdatePlayRateText() {
    const double rate = g_setting.dCurPlayRate;
    // Rounding picks the nearest tenth: a rate of 1.25 puts the knob at 13. If the user is
    // dragging this slider, SetSkinSliderPos leaves the knob alone.
    SetSkinSliderPos(CID_SLIDER_PLAY_RATE, static_cast<int>(std::lround(rate * 10)));
    SetSkinText(CID_SHOW_PLAY_RATE, vek::text::FormatPrintf(L"(%.1fx)", {rate}));
}

void CBaseWnd::UpdateSubtitleValueTexts() {
    SetSkinText(CID_SHOW_SUB_POS, vek::text::FormatPrintf(L"(%d)", {g_setting.subPosY}));
    double sync = 0.0;
    // The stored offset has the opposite sign and counts 100 nanoseconds: -15000000 is shown as
    // 1.5 seconds.
    if (m_pSubtitle) sync = -static_cast<double>(m_pSubtitle->GetSyncOffset()) / 10000000.0;
    SetSkinText(CID_SHOW_SUB_SYNC, vek::text::FormatPrintf(L"(%.1f)", {sync}));
}

void CBaseWnd::UpdateAudioSyncText() {
    int delay = 0;
    // Without a delay from the graph the text stays as it was. The delay is in milliseconds, so
    // 1500 reads 1.5.
    if (!GraphAudioDelay(delay)) return;
    SetSkinText(CID_SHOW_AUDIO_SYNC, vek::text::FormatPrintf(L"(%.1f)", {delay / 1000.0}));
}

void CBaseWnd::UpdateSeekStepTexts() {
    const std::wstring second = mainwnd::StringTable(L"lang_second");
    SetSkinText(CID_PLAY_SEEK_TIME, vek::text::FormatPrintf(L"%d %s", {g_setting.dwSeekValue1, second}));
    SetSkinText(IDR_POPUP_PLAY_SEEK_BIG_TIME, vek::text::FormatPrintf(L"%d %s", {g_setting.dwSeekValue2, second}));
}

void CBaseWnd::SetSubtitleSizeFromSlider(int p) {
    // Both results are computed because automatic and fixed size use different scales: position 50
    // gives 60 characters per line and font size 55.
    SetSubtitleSize(p * 80 / 100 + 20, p * 90 / 100 + 10);
}

int CBaseWnd::GetSubtitleSizeSliderPos() {
    // The inverse of SetSubtitleSizeFromSlider. Whole-number division can lose a step on the way:
    // position 51 gives 60 characters, and 60 comes back as 50.
    if (g_setting.bSubAutoSize) return (g_setting.nCharsInSubLine - 20) * 100 / 80;
    return (g_setting.subFontStyle.Size - 10) * 100 / 90;
}

void CBaseWnd::SetWaveVolume(int percent) {
    if (!m_speakerMixer || !m_speakerMixer->m_bOpen) return;
    // The value is noted before the mixer changes, so it is already on record when the change
    // takes effect.
    NoteOwnSystemVolume(percent);
    m_speakerMixer->SetVolume(percent);
}
