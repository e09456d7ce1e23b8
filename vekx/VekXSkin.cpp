// The control's visible surface in the page: the built-in skin (a skinned
// window over the whole control holding the video window, the control panel
// and thin frames), the user-interface mode, the state pictures, the refresh
// timer that keeps the time texts and sliders current, the sliders, the
// status texts of the information field and the full-screen control bar.

#include "vekx/VekXCtrl.h"

#include "app/RegisteredMessages.h"
#include "common/DebugTrace.h"
#include "engine/CheckMediaFormat.h"
#include "engine/GraphDownStream.h"
#include "engine/GraphMain.h"
#include "engine/GraphStream.h"
#include "engine/VideoWnd.h"
#include "platform/core/Folders.h"
#include "platform/text/Format.h"
#include "platform/text/TextConv.h"
#include "platform/ui/WinResources.h"
#include "skin/YXConButton.h"
#include "skin/YXConEdit.h"
#include "skin/YXConSlider.h"
#include "skin/YXConStatic.h"
#include "skin/YXWindowMain.h"
#include "vekx/VekXModuleState.h"
#include "vekx/ImageCache.h"
#include "vekx/VekXSkinFiles.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace vekxskin_impl {

// SetTimer with an id already running on the window restarts that timer instead of adding one, so
// these ids must stay distinct from each other.
constexpr UINT_PTR kTimerRefresh = 1;
constexpr UINT_PTR kTimerInfoClear = 3;
constexpr UINT_PTR kTimerStatusClear = 4;
constexpr UINT_PTR kTimerControlBar = 54;
// The same number as CONTROLID_MOVIE in kControlNames. BuildSkinUi gives it to the video window as
// its child-window id, so the two change together.
constexpr UINT kVideoWindowId = 500;
constexpr const wchar_t* kSkinType = L"SKIN";
constexpr const wchar_t* kSkinDescription = L"SKIN.XML";

struct NamedId {
    const wchar_t* name;
    int id;
};
// BuildSkinUi hands these pairs to the skin before the skin description is loaded, and a single
// refused pair makes the whole build fail.
constexpr NamedId kCommandNames[] = {
    {L"ID_PLAYPAUSE", 32769}, {L"ID_REW", 32770}, {L"ID_FF", 32771}, {L"ID_STOP", 32772}, {L"ID_MUTE", 32773},
};
constexpr NamedId kControlNames[] = {
    {L"CONTROLID_MOVIE", 500},        {L"CONTROLID_CAPTIONFRAME", 502}, {L"CONTROLID_CONTROLPANEL", 505},
    {L"CONTROLID_SLIDER_MOVIE", 200}, {L"CONTROLID_STATE", 506},        {L"CONTROLID_TIMEINFO", 304},
    {L"CONTROLID_TIMEINFO2", 305},    {L"CONTROLID_INFO", 303},         {L"CONTROLID_SLIDER_VOLUME", 201},
    {L"CONTROLID_LEFTFRAME", 503},    {L"CONTROLID_RIGHTFRAME", 504},
};

// The skin framework reads a skin from a folder: the module's "SKIN"
// resources are written once per process into a new private folder, removed
// when the process ends.
class SkinFolder {
public:
    // The error_code form of remove_all reports a failed removal instead of throwing out of a
    // destructor. An empty path means that no folder was made, so there is nothing to remove.
    ~SkinFolder() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    // The folder, or empty when it cannot be made.
    const std::wstring& Get() {
        // A failed attempt is remembered too: once Make has returned empty, later calls get the
        // same empty text without another try.
        std::call_once(m_once, [this] { m_path = Make(); });
        return m_wide;
    }

private:
    // Works in the private temporary folder, or in the system's when there is none, and copies
    // every skin resource into a newly made subfolder. The first file that fails removes the
    // folder again, so a caller gets the complete set of files or an empty result.
    std::string Make() {
        std::string base = vek::text::WideToUtf8(vek::PrivateTempFolder());
        if (base.empty()) base = std::filesystem::temp_directory_path().string();
        std::string pattern = (std::filesystem::path(base) / "vekxskin-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer with its
        // own terminating zero; the finished name is read back from that buffer.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) return {};
        const std::string folder = buffer.data();
        for (unsigned i = 0; i < vekx::kSkinFileCount; ++i) {
            const wchar_t* name = vekx::kSkinFiles[i].name;
            // Finds something only after RegisterSkinResources has run, which is why BuildSkinUi
            // calls that before it asks for the folder.
            HRSRC found = FindResourceW(nullptr, name, kSkinType);
            HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
            const void* bytes = loaded ? LockResource(loaded) : nullptr;
            const DWORD size = found ? SizeofResource(nullptr, found) : 0;
            std::ofstream out(std::filesystem::path(folder) / vek::text::WideToUtf8(name), std::ios::binary);
            // A missing resource counts as a failure just like a failed write, and a stream that
            // could not be opened fails here as well.
            if (!bytes || !out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size))) {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
                return {};
            }
        }
        // Set last, after all files are written, so a non-empty result of Get means a complete
        // folder. The closing slash is part of the text handed to the skin.
        m_wide = vek::text::Utf8ToWide(folder) + L"/";
        return folder;
    }

    std::once_flag m_once;
    std::string m_path;
    std::wstring m_wide;
};

SkinFolder& TheSkinFolder() {
    // Made at the first call and destroyed at normal process exit, which is when the folder is
    // removed.
    static SkinFolder folder;
    return folder;
}

// Hours are not wrapped at a day: 3725 seconds give "01:02:05" and 360000 give "100:00:00". A
// negative time is shown as zero.
std::wstring ClockOf(long long seconds) {
    if (seconds < 0) seconds = 0;
    return vek::text::FormatPrintf(L"%02d:%02d:%02d",
                                   {static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                                    static_cast<int>(seconds % 60)});
}

// Accepts null, so a caller can pass on the result of a control lookup unchecked.
void Repaint(YXConBase* control) {
    if (control) control->PostRefresh();
}

} // namespace vekxskin_impl

void vekx::RegisterSkinResources() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (unsigned i = 0; i < kSkinFileCount; ++i)
            vek::ui::RegisterDataResource(
                vekxskin_impl::kSkinType, kSkinFiles[i].name,
                std::vector<uint8_t>(kSkinFiles[i].data, kSkinFiles[i].data + kSkinFiles[i].size));
    });
}

// Knows only the controls that BuildSkinUi kept. An id whose control is absent from the skin or of
// another class gives null, and callers then skip that part of the surface.
YXConBase* CVekXCtrl::SkinControl(int id) const {
    auto it = m_skinControls.find(id);
    return it == m_skinControls.end() ? nullptr : it->second;
}

// The order matters: the video window comes first because its handle is passed along with the
// control names, the names come before LoadSkin, and the controls can be looked up only after
// BuildSkin. On failure the skin object is dropped and the result is false.
bool CVekXCtrl::BuildSkinUi() {
    using namespace vekxskin_impl;
    vekx::RegisterSkinResources();
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    m_skin = std::make_unique<YXWindowMain>();
    if (m_video->CreateVideoWindow(this, client)) {
        ::SetWindowLongPtrW(m_video->m_hWnd, GWLP_ID, kVideoWindowId);
        m_video->AttachGraph(m_current);
    }
    const std::wstring& folder = TheSkinFolder().Get();
    // The control reads its skin's pictures with its own loaders.
    m_skin->SetPictureFileReader(&vek::vekx::ReadSkinPictureSurface);
    // From here on each step runs only while ok is still true, so the first failure skips all the
    // later steps up to the error branch.
    bool ok = !folder.empty() && m_skin->SetSkinSource(folder);
    for (const NamedId& command : kCommandNames)
        ok = ok && m_skin->AddControlId(command.name, command.id);
    for (const NamedId& control : kControlNames)
        ok = ok && m_skin->AddWindowControlId(control.name, control.id, m_video->m_hWnd);
    ok = ok && m_skin->LoadSkin(kSkinDescription);
    ok = ok && m_skin->Create(m_hWnd, client, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0);
    ok = ok && m_skin->BuildSkin(-1);
    if (!ok) {
        // Copied out before the reset, because the text is asked from the skin object that is
        // about to go.
        const std::wstring error = m_skin->GetLoadErrorText();
        m_skin.reset();
        // A message box runs its own message loop, in which the container may let go of the
        // control. The extra reference keeps the object alive until the box is closed; after
        // Release no member may be touched.
        AddRef();
        ::MessageBoxW(m_hWnd, vek::text::FormatPrintf(L"%s", {error}).c_str(), L"VekX", MB_OK);
        Release();
        return false;
    }
    m_skin->CloseSkinSource();
    // The video window lies over the skin window, inside the movie control.
    ::SetWindowPos(m_video->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    m_skinControls.clear();
    // Records a control only when it exists and passed its class test. The frames are kept
    // whatever their class, since they are used just through the base type.
    auto keep = [this](int id, bool wanted) {
        if (YXConBase* control = m_skin->GetControl(id); control && wanted) m_skinControls[id] = control;
    };
    auto isButton = [this](int id) { return dynamic_cast<YXConButton*>(m_skin->GetControl(id)) != nullptr; };
    auto isStatic = [this](int id) { return dynamic_cast<YXConStatic*>(m_skin->GetControl(id)) != nullptr; };
    auto isSlider = [this](int id) { return dynamic_cast<YXConSlider*>(m_skin->GetControl(id)) != nullptr; };
    keep(kIdMovie, dynamic_cast<YXConWindow*>(m_skin->GetControl(kIdMovie)) != nullptr);
    // The window the movie control places is the video window.
    if (YXConBase* movie = SkinControl(kIdMovie)) movie->nativeWindow = m_video->m_hWnd;
    keep(kIdCaptionFrame, true);
    keep(kIdControlPanel, true);
    keep(kIdLeftFrame, true);
    keep(kIdRightFrame, true);
    keep(kIdMovieSlider, isSlider(kIdMovieSlider));
    keep(kIdVolumeSlider, isSlider(kIdVolumeSlider));
    keep(kIdState, isStatic(kIdState));
    keep(kIdTimeInfo, isStatic(kIdTimeInfo));
    keep(kIdTimeInfo2, isStatic(kIdTimeInfo2));
    keep(kIdInfo, isStatic(kIdInfo));
    keep(kCmdPlayPause, isButton(kCmdPlayPause));
    keep(kCmdMute, isButton(kCmdMute));
    // The range is set and laid out before the position, so that the knob is placed on the 0 to
    // 100 scale.
    if (auto* volume = SkinSlider(kIdVolumeSlider)) {
        volume->minimum = 0;
        volume->maximum = 100;
        volume->UpdateLayout(1);
        volume->SetPos(static_cast<int>(m_volume));
    }
    if (auto* movie = SkinSlider(kIdMovieSlider); movie && m_current) {
        const bool open = m_current->IsOpen();
        // The graph counts in units of 100 nanoseconds and the slider in whole seconds, rounded
        // down: 954000000 becomes 95. A closed graph gives an empty range.
        const long long duration = open ? m_current->GetDuration() / 10000000 : 0;
        movie->minimum = 0;
        movie->maximum = static_cast<int>(duration);
        movie->UpdateLayout(1);
        movie->SetRestrictRange(open ? 1 : 0, 0, static_cast<int>(duration), 1);
    }
    // The caption and panel heights are read with the skin at this fixed size. FitSkinWindow then
    // applies the control's real size, but returns early while the client area is empty, so the
    // heights are recorded even in that case.
    m_skin->MoveWindow(0, 0, 300, 500, FALSE);
    if (YXConBase* caption = SkinControl(kIdCaptionFrame)) m_captionHeight = caption->Height();
    if (YXConBase* panel = SkinControl(kIdControlPanel)) m_controlPanelHeight = panel->Height();
    FitSkinWindow();
    return true;
}

// The map goes first because its pointers lead to controls of the skin; clearing it makes later
// lookups return null rather than stale pointers.
void CVekXCtrl::DestroySkinUi() {
    m_skinControls.clear();
    if (m_skin) {
        m_skin->Destroy();
        m_skin.reset();
    }
}

// A cast of null stays null, so callers need one check for both a missing control and one of
// another class.
YXConSlider* CVekXCtrl::SkinSlider(int id) const {
    return dynamic_cast<YXConSlider*>(SkinControl(id));
}

YXConStatic* CVekXCtrl::SkinStatic(int id) const {
    return dynamic_cast<YXConStatic*>(SkinControl(id));
}

// An empty client area leaves the last layout as it was. The controls are laid out after the
// window has moved, since they have to fit its new size.
void CVekXCtrl::FitSkinWindow() {
    if (!m_skin || !m_skin->m_hWnd || !m_hWnd) return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    const int width = client.right - client.left, height = client.bottom - client.top;
    if (width <= 0 || height <= 0) return;
    m_skin->MoveWindow(0, 0, width, height, TRUE);
    m_skin->LayoutControls(1);
    ::InvalidateRect(m_skin->m_hWnd, nullptr, FALSE);
}

// Without a skin this records the mode but shows no effect, because ShowFrames returns at once;
// ApplyUiMode has to run again after the skin is built.
void CVekXCtrl::SetUiMode(const std::wstring& mode) {
    m_uiMode = mode;
    ApplyUiMode();
}

void CVekXCtrl::ApplyUiMode() {
    // Exactly "-mode:nude": anything else, other spellings too, is the normal mode.
    m_nude = m_uiMode == L"-mode:nude";
    ShowFrames(!m_nude);
}

// Compares each frame with the wanted state first, so a repeated call causes no new layout or
// repaint, and several changed frames share one. Frames missing from the skin are passed over.
void CVekXCtrl::ShowFrames(bool show) {
    if (!m_skin) return;
    bool changed = false;
    for (int id : {kIdCaptionFrame, kIdLeftFrame, kIdRightFrame, kIdControlPanel}) {
        YXConBase* control = SkinControl(id);
        if (!control || control->visible == (show ? 1 : 0)) continue;
        control->visible = show ? 1 : 0;
        changed = true;
    }
    if (changed && m_skin->m_hWnd) {
        m_skin->LayoutControls(1);
        ::InvalidateRect(m_skin->m_hWnd, nullptr, FALSE);
    }
    // The panel's state as the full-screen bar sees it.
    m_controlBarShown = show ? 1 : 0;
}

void CVekXCtrl::UpdateStateImages() {
    if (!m_skin) return;
    // Having no graph is treated as state 0. The play button shows its second image for every
    // state above 3.
    const int state = m_current ? m_current->GetPlaybackState() : 0;
    if (auto* play = dynamic_cast<YXConButton*>(SkinControl(kCmdPlayPause)))
        play->SetImageNum(state > 3 ? 1 : 0, 1);
    if (YXConStatic* picture = SkinStatic(kIdState)) {
        // Starts from the last picture because state 1 has no picture of its own: going from state
        // 4 to 1 keeps image 1. Images 2 and 3 are crossed with the states, state 2 showing image
        // 3 and state 3 image 2.
        int index = m_stateImage;
        if (state == 0)
            index = 0;
        else if (state == 2)
            index = 3;
        else if (state == 3)
            index = 2;
        else if (state > 3)
            index = 1;
        m_stateImage = index;
        picture->SetImageNum(index);
        vekxskin_impl::Repaint(picture);
    }
    if (auto* mute = dynamic_cast<YXConButton*>(SkinControl(kCmdMute))) mute->SetImageNum(m_mute ? 1 : 0, 1);
}

int CVekXCtrl::StateImageIndex() const {
    return m_stateImage;
}

// Gives -1 when the skin has no such button, which cannot be confused with the first image, 0.
int CVekXCtrl::ButtonFrame(int id) const {
    auto* button = dynamic_cast<YXConButton*>(SkinControl(id));
    return button ? button->imageIndex : -1;
}

// A call made before the video window exists has no effect and is not remembered here.
void CVekXCtrl::ShowLogo(bool show) {
    if (!m_video || !m_video->m_hWnd) return;
    m_video->SetLogoMode(show ? TRUE : FALSE);
    ::InvalidateRect(m_video->m_hWnd, nullptr, TRUE);
}

// ------------------------------------------------------------ full-screen bar

void CVekXCtrl::PopupControlBar(int show, int argument, bool relayout, bool force) {
    // Repeating the current pair of values does nothing, so OnFullScreenMouse can ask again at
    // every mouse move without a new layout. With force the work is done regardless.
    if (!force && show == m_controlBarShown && argument == m_controlBarArgument) return;
    Yul::TraceToReceiver(L"PopupControlBar, %d %d", show, argument);
    // Changing the visible flag moves nothing by itself; the other controls take or give up the
    // panel's space in the layout step below.
    if (show != m_controlBarShown) {
        if (YXConBase* panel = SkinControl(kIdControlPanel)) panel->visible = show ? 1 : 0;
    }
    if (relayout && m_skin && m_skin->m_hWnd) {
        m_skin->LayoutControls(1);
        ::InvalidateRect(m_skin->m_hWnd, nullptr, FALSE);
        if (m_video && m_video->m_hWnd) ::InvalidateRect(m_video->m_hWnd, nullptr, FALSE);
    }
    // Recorded even when the skin has no panel or no layout was asked for, since the next call is
    // compared with these values.
    m_controlBarShown = show;
    m_controlBarArgument = argument;
}

// The bar stays for three seconds after the last call, because setting the same timer again
// restarts it. While it is pinned, OnFullScreenMouse ignores the mouse and so cannot hide it
// early.
void CVekXCtrl::ShowControlBarBriefly() {
    if (!m_fullScreen) return;
    PopupControlBar(1, 1, true, false);
    if (m_hWnd) SetTimer(vekxskin_impl::kTimerControlBar, 3000);
    m_controlBarPinned = true;
}

void CVekXCtrl::OnControlBarTimer() {
    // A window timer repeats until it is killed. The pin is cleared before the full-screen test,
    // so leaving full screen in the meantime does not carry it into the next time.
    KillTimer(vekxskin_impl::kTimerControlBar);
    m_controlBarPinned = false;
    if (m_fullScreen) PopupControlBar(0, 0, true, false);
}

void CVekXCtrl::OnFullScreenMouse(POINT screen) {
    if (m_controlBarPinned || !m_fullScreen || !m_hWnd) return;
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    POINT at = screen;
    ::ScreenToClient(m_hWnd, &at);
    // The zones are one and a half times the height of the panel and of the caption. With a client
    // height of 1080, a panel of 60 and a caption of 20, the bottom zone starts at 990 and the top
    // zone ends before 30.
    const int bottomZone = client.bottom - static_cast<int>(1.5 * m_controlPanelHeight);
    const int topZone = static_cast<int>(1.5 * m_captionHeight);
    const bool inBottom =
        at.x >= client.left && at.x < client.right && at.y >= bottomZone && at.y < client.bottom;
    const bool inTop = at.x >= 0 && at.x < client.right && at.y >= 0 && at.y < topZone;
    // The bottom zone shows the bar and the area between the zones hides it. The top zone changes
    // nothing, so a visible bar stays visible there.
    if (inBottom)
        PopupControlBar(1, 0, true, false);
    else if (!inTop)
        PopupControlBar(0, 0, true, false);
}

// ------------------------------------------------------------ texts, volume, sliders

void CVekXCtrl::SetStatusText(int flags, const std::wstring& text) {
    using namespace vekxskin_impl;
    // A set bit leaves a target out: 1 skips the information field and 2 the message on the video,
    // so 0 writes to both.
    if (!(flags & 1)) {
        m_infoText = text;
        if (YXConStatic* info = SkinStatic(kIdInfo)) {
            info->SetText(text, 0);
            Repaint(info);
        }
    }
    if (!(flags & 2)) {
        m_statusText = text;
        if (m_video && m_video->m_hWnd && m_settings.bActiveMsg) m_video->SetMessageText(text.c_str());
        // The filter's and the presenter's message layers get it too; which of
        // them shows it is the message target's choice.
        if (m_current) {
            m_current->SetMsgText(text.c_str());
            if (auto presenter = m_current->GetPresenter()) presenter->setMsgText(text.c_str());
        }
    }
    // Each target has its own two-second timer, restarted by every new text. An empty text starts
    // none, so clearing a text does not lead to another clearing.
    if (!text.empty() && m_hWnd) {
        if (!(flags & 1)) SetTimer(kTimerInfoClear, 2000);
        if (!(flags & 2)) SetTimer(kTimerStatusClear, 2000);
    }
}

// Moves the knob without setting the volume; a position reported by the slider goes the other way,
// through OnSliderPosChange to SetVolume.
void CVekXCtrl::SetSliderVolume(int volume) {
    if (YXConSlider* slider = SkinSlider(kIdVolumeSlider)) {
        slider->SetPos(volume);
        vekxskin_impl::Repaint(slider);
    }
}

void CVekXCtrl::OnSliderPosChange(int position, int controlId) {
    if (controlId == kIdMovieSlider) {
        if (!m_current || !m_current->IsOpen()) return;
        // Slider seconds become 100-nanosecond units, 90 turning into 900000000. A negative result
        // means that the seek failed, and no text is shown for it.
        if (m_current->SetPosition(static_cast<LONGLONG>(position) * 10000000LL, false, 0) < 0) return;
        // Read back from the graph instead of reusing the slider's value, so the text tells where
        // the seek really ended.
        const long long now = m_current->GetCurrentPosition() / 10000000;
        const long long duration = m_current->GetDuration() / 10000000;
        // A duration below one second or unknown would mean dividing by zero, hence the fixed
        // text. Second 30 of 120 gives "(25.0%)".
        const std::wstring percent =
            now < 0 || duration <= 0
                ? std::wstring(L"(0.0%)")
                : vek::text::FormatPrintf(L"(%.1f%%)",
                                          {static_cast<double>(now) * 100.0 / static_cast<double>(duration)});
        SetStatusText(0, vek::text::FormatPrintf(vekx::LoadText(215), {static_cast<int>(now / 3600),
                                                                       static_cast<int>(now / 60 % 60),
                                                                       static_cast<int>(now % 60), percent}));
    } else if (controlId == kIdVolumeSlider) {
        SetVolume(position);
    }
}

// Compares what the graph reports with what the controls show and changes just what differs, all
// in whole seconds. The time texts are updated inside the movie slider's branch, so a skin without
// that slider does not refresh them; the volume slider is handled separately.
void CVekXCtrl::OnRefreshTimer() {
    using namespace vekxskin_impl;
    if (!m_current) return;
    if (YXConSlider* movie = SkinSlider(kIdMovieSlider)) {
        const long long duration = m_current->GetDuration() / 10000000;
        const long long playable = m_current->GetAvailableDuration() / 10000000;
        const long long position = m_current->GetCurrentPosition() / 10000000;
        if (movie->maximum != static_cast<int>(duration) || movie->minimum != 0) {
            movie->minimum = 0;
            movie->maximum = static_cast<int>(duration);
            movie->UpdateLayout(1);
            Repaint(movie);
        }
        // The slider repaints itself when its knob or range moves.
        if (movie->GetPos() != static_cast<int>(position) && !movie->draggingKnob)
            movie->SetPos(static_cast<int>(position));
        if (m_current->IsOpen()) {
            if (m_current == m_graphStream.get()) {
                LONGLONG first = 0, last = 0;
                if (m_current->GetAvailableRange(&first, &last)) {
                    // The start never lies behind the current position: with data from second 12
                    // on and the position at 10, the range starts at 10.
                    const int start = static_cast<int>(std::min<LONGLONG>(first / 10000000, position));
                    movie->SetRestrictRange(1, start, static_cast<int>(last / 10000000), 0);
                } else {
                    movie->SetRestrictRange(1, 0, static_cast<int>(duration), 1);
                }
            } else {
                // Limits the slider to the part that can be played already: of 600 seconds with
                // 240 available, it can be moved from 0 to 240.
                movie->SetRestrictRange(1, 0, static_cast<int>(std::min(duration, playable)), 1);
                const int code = m_current->GetFormatCode();
                const int state = m_current->GetPlaybackState();
                CGraphDownStream* download =
                    m_current == m_graphDownStream.get() ? m_graphDownStream.get() : nullptr;
                // An AVI without its index, or one still downloading.
                const bool growing =
                    code == MediaFormat::AviUnindexed || code == MediaFormat::AviNetwork || download;
                if (playable < duration && growing && (state == 4 || state == 5)) {
                    // Seconds left before playback runs out of data: 120 playable at position 117
                    // leaves 3, which shows the waiting text. That text and the pause have
                    // separate limits, so the text can appear without a pause.
                    const long long remaining = playable - position;
                    if (remaining <= 5)
                        SetStatusText(
                            0, vek::text::FormatPrintf(vekx::LoadText(214), {static_cast<int>(remaining)}));
                    // Playback waits for more of the file; the download graph
                    // plays on by itself once enough is there.
                    if (remaining < CGraphDownStream::kPauseWithin) {
                        if (download)
                            download->PauseForData();
                        else
                            m_current->Play(false);
                    }
                }
                // Runs at every refresh whatever the playback state, so a download graph paused
                // above is still looked at when the block above is skipped.
                if (download) download->CheckDownload();
            }
        } else {
            movie->SetRestrictRange(0, 0, 0, 1);
        }
        // The second time is the playable length, not the full duration. Comparing the texts first
        // means that a refresh within the same second repaints nothing.
        const std::wstring both = ClockOf(position) + L"/" + ClockOf(playable);
        if (YXConStatic* info = SkinStatic(kIdTimeInfo); info && info->GetTextRef() != both) {
            info->SetText(both, 0);
            Repaint(info);
        }
        const std::wstring now = ClockOf(position);
        if (YXConStatic* info = SkinStatic(kIdTimeInfo2); info && info->GetTextRef() != now) {
            info->SetText(now, 0);
            Repaint(info);
        }
    }
    // The stored setting decides here, so a volume changed by other means than the slider reaches
    // the knob at the next refresh.
    if (YXConSlider* volume = SkinSlider(kIdVolumeSlider); volume && volume->GetPos() != m_settings.nVolume) {
        volume->SetPos(m_settings.nVolume);
        Repaint(volume);
    }
}
