#pragma once
// CVekXCtrl: the player a web page embeds. One object per instance, with its
// own settings copy (reset, never loaded or saved), the file and stream graph
// objects of the engine, the video window, the dispatch interface _DVekX and
// the event interface _DVekXEvents.
//
// Pages are untrusted: the control is marked safe for scripting and for
// initialising, so what a page passes is data, never a format, a command or a
// place to write (captures go to a new file in the pictures folder's "VekX").

#include "app/GlobalSetting.h"
#include "host/GraphHost.h"
#include "platform/ui/AfxCtl.h"
#include "vekx/VekXLib.h"
#include "vekx/VekXSetting.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CGraphMain;
namespace vek::vekx {
class PresenterSubtitle;
}
class CGraphStandard;
class CGraphStream;
class CGraphDownStream;
class CVideoWnd;
struct ISubPicProvider;
class YXConBase;
class YXConSlider;
class YXConStatic;
class YXWindowMain;

class CVekXCtrl : public COleControl, public IGraphHost {
public:
    CVekXCtrl();
    ~CVekXCtrl() override;

    // A new control at one reference.
    static IUnknown* Create();

    // IDispatch's type information: _DVekX as the type library declares it.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;

    // ---- dispatch members (also used by the key commands) ----
    void SetUrl(const std::wstring& url);
    void SetSubUrl(const std::wstring& url);
    double GetCurrentPosition();
    void SetCurrentPosition(double seconds);
    double GetDuration();
    void SetMute(bool mute);
    bool GetMute();
    double GetRate();
    void SetRate(double rate);
    long GetVolume();
    void SetVolume(long volume);
    long GetPlayState();
    long GetVideoWidth();
    long GetVideoHeight();
    std::wstring GetMediaFormat();
    void Play();
    void Stop();
    void Pause();
    void SeekRelative(double seconds);
    bool AsyncCapture(const std::wstring& source, const std::wstring& destination, long seconds);
    long CapImageFile(const std::wstring& name);

    // Command identifiers of the keys, the context menu and the skin.
    enum Command : UINT {
        kCmdFullScreen = 32768,
        kCmdPlayPause = 32769,
        kCmdRewind = 32770,
        kCmdForward = 32771,
        kCmdStop = 32772,
        kCmdMute = 32773,
        kCmdVolumeDown = 32774,
        kCmdVolumeUp = 32775,
        kCmdFullScreenKey = 32781,
        kCmdCloseAll = 32782,
        kCmdCopyFrame = 32784,
        kCmdOpen = 32785,
        kCmdAbout = 32786,
    };
    bool OnCommandId(UINT id);

    // ---- opening ----
    bool OpenMedia(const std::wstring& url, const std::wstring& subtitleUrl, bool play);
    void CloseMedia();
    // Subtitles: a file or URL for the open media (empty: none), and the
    // provider in use (the control holds its one reference).
    bool OpenSubtitleUrl(const std::wstring& url);
    // Makes the subtitle file at path the open media's subtitle, read with
    // the control's options.
    void LoadSubtitleFile(const std::wstring& path);
    bool AttachSubtitle(ISubPicProvider* provider);
    // The subtitle line the video window shows.
    std::wstring SubtitleText() const;
    // Stores the size pair (flag, divisor 20..100) and, with a graph object
    // and a non-zero flag, sizes the subtitles to 2 x video width / divisor
    // (10..100); returns the font size.
    int SetSubtitleFontSize(int flag, int divisor);
    int SubtitleFontSize() const { return m_subFontSize; }
    // The text streams the open media carries (its pass-through filters),
    // gathered into one provider; null when it has none.
    ISubPicProvider* EmbeddedSubtitles() const { return m_embedded; }
    ISubPicProvider* CurrentSubtitle() const { return m_provider; }
    // Where subtitles and messages are drawn: the presenter (with the video
    // window) when the mode allows it and the renderer can, else the video
    // decoder filter.
    void ApplySubtitleTarget(long mode);
    bool UsesPresenterSubtitles();
    void ApplyMessageTarget(long target);
    long SubtitleMode() const { return m_subtitleMode; }

    // Reads a playlist's entries; false when it is none or yields none.
    static bool OpenPlaylist(const std::wstring& path, std::vector<std::wstring>& list);

    // Where a capture named `name` by a page goes: a new file under the
    // pictures folder's "VekX" with the name's title and extension, or empty
    // when the name is not a bare .jpg/.jpeg/.bmp file name.
    static std::wstring CaptureTarget(const std::wstring& name, bool jpegOnly);

    // The media-format name of an engine format code ("" for none).
    static std::wstring MediaFormatName(int code);

    CGraphMain* CurrentGraph() const { return m_current; }
    const std::wstring& CurrentMediaPath() const { return m_mediaPath; }
    const std::wstring& StatusText() const { return m_statusText; }
    bool LogoFromUrl() const { return m_logoShownFromUrl; }
    // A web address put into Url is still being read (is it a playlist?).
    bool UrlPending() const { return m_urlJob != nullptr; }
    // A network address is being opened on a thread of its own.
    bool OpenPending() const { return m_openJob != nullptr; }

    // ---- the in-place skin ----
    // Ids of the skin's controls the control keeps.
    enum SkinId : int {
        kIdMovie = 500,
        kIdCaptionFrame = 502,
        kIdLeftFrame = 503,
        kIdRightFrame = 504,
        kIdControlPanel = 505,
        kIdState = 506,
        kIdMovieSlider = 200,
        kIdVolumeSlider = 201,
        kIdInfo = 303,
        kIdTimeInfo = 304,
        kIdTimeInfo2 = 305,
    };
    YXWindowMain* SkinWindow() const { return m_skin.get(); }
    // A kept skin control by its id (null when the skin lacks it).
    YXConBase* SkinControl(int id) const;
    YXConSlider* SkinSlider(int id) const;
    YXConStatic* SkinStatic(int id) const;
    // The state picture's index and a kept button's frame (-1: no such button).
    int StateImageIndex() const;
    int ButtonFrame(int id) const;
    bool IsNude() const { return m_nude; }
    int ControlBarShown() const { return m_controlBarShown; }
    bool ControlBarPinned() const { return m_controlBarPinned; }
    const std::wstring& InfoText() const { return m_infoText; }
    CVideoWnd* VideoWindow() const { return m_video.get(); }
    // Timer 1: time texts and sliders follow the media.
    void OnRefreshTimer();
    // A slider moved by the user (position, the slider's control id).
    void OnSliderPosChange(int position, int controlId);

    // IGraphHost
    HWND GetHostWindow() override { return nullptr; }
    void ApplySubtitleStyle(CGlobalSetting*) override {}
    bool CanScaleSubtitleToVideo() override { return false; }
    ISubtitle* GetSubtitle() override { return nullptr; }
    std::wstring GetCurrentMediaPath() override;
    void SetMessageFont(const SFontStyle&) override {}
    HWND GetPlayInfoWindow() override { return nullptr; }

protected:
    void DoPropExchange(CPropExchange* px) override;
    void OnControlCreated() override;
    void OnControlDestroying() override;
    void OnFinalRelease() override;
    // The properties verb: the property frame with the control's page.
    bool OnProperties() override;
    std::vector<CLSID> PropertyPages() const override;
    void* QueryExtraInterface(REFIID riid) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    class XObjSafe;
    void BuildDispatch();
    // The graph object for a media: a capture reads every source but the
    // streaming service's links with the standard graph.
    CGraphMain* GraphFor(int code, const std::wstring& path, bool capture);
    bool PrepareGraph(const std::wstring& path, int* code, bool capture);
    void SetStatusText(const std::wstring& text) { SetStatusText(0, text); }
    // Bit 0 of flags keeps the text out of the information field, bit 1 off the video.
    void SetStatusText(int flags, const std::wstring& text);
    bool BuildSkinUi();
    void DestroySkinUi();
    void FitSkinWindow();
    void SetUiMode(const std::wstring& mode);
    void ApplyUiMode();
    void ShowFrames(bool show);
    void UpdateStateImages();
    void ShowLogo(bool show);
    void SetSliderVolume(int volume);
    void PopupControlBar(int show, int argument, bool relayout, bool force);
    void ShowControlBarBriefly();
    void OnControlBarTimer();
    void OnFullScreenMouse(POINT screen);
    void ApplyRenderMode(long mode);
    bool OnKey(UINT vk, bool alt);
    bool CopyFrameToClipboard();
    void ShowAboutBox();
    void ShowContextMenu(LPARAM at);
    void SetFullScreen(bool on);
    void ToggleFullScreen();
    // Cursor hiding in full screen and the keep-awake hold while playing.
    void ShowCursorState(bool show);
    void OnMouseMoved();
    void OnCursorTimer();
    void OnFocusLost();
    // A button pressed in the control or in one of its windows gives it the keyboard.
    void TakeFocusOnClick();
    void KeepAwakeStep();
    void StopKeepAwake();
public:
    bool KeepsAwake() const;
private:
    struct LogoJob;
    static UINT LogoDoneMessage();
    void SetLogoUrl(const std::wstring& url);
    void DetachLogoJob();
    void OnLogoDone(int id);
    // Work of the control on a thread of its own, answered by a message
    // posted to the control's window with the job's id.
    struct PostedJob;
    // The playlist check of a web address put into Url runs on a thread of
    // its own; the address (or the list's first entry) is taken, and an open
    // asked for meanwhile made, when it answers.
    struct UrlJob;
    static UINT UrlDoneMessage();
    // False, doing nothing, for an address that is not a web address.
    bool StartUrlJob(const std::wstring& url);
    void DetachUrlJob();
    void OnUrlDone(int id);
    // The checked address (the list's first entry, or empty to keep the one
    // put) is taken; then the open asked for meanwhile, or the automatic start.
    void TakeCheckedUrl(const std::wstring& first);
    // The SAMI file beside an AVI on the web is fetched on a thread of its
    // own and shown when it is in; a close, a new open or another subtitle
    // drops it.
    struct CompanionJob;
    void StartCompanionJob(const std::wstring& media);
    void DetachCompanionJob();
    // Posted by the fetch when it has ended, with the job's id.
    static UINT CompanionDoneMessage();
    void OnCompanionDone(int id);
    // A subtitle on the web is downloaded on a thread of its own and loaded
    // when it is in; another subtitle, a close, a new open or the control's
    // end drops it. Without the control's window it is downloaded here.
    struct SubtitleJob;
    static UINT SubtitleDoneMessage();
    void StartSubtitleJob(const std::wstring& url);
    void DetachSubtitleJob();
    void OnSubtitleDone(int id);
    // A network address opens on a thread of its own: the check of its
    // format and the graph's build wait for the server there, and the open is
    // finished here when they are done. A close, a stop, a new open or the
    // control's end drops it.
    struct OpenJob;
    static UINT OpenDoneMessage();
    void StartOpenJob(const std::wstring& url, const std::wstring& subtitleUrl, bool play);
    // The same for a capture's source: the frame is taken when it is open.
    void StartCaptureOpenJob(const std::wstring& source, const std::wstring& target, long seconds);
    // A capture's source just opened: laid out, muted and paused.
    void ShowCaptureSource();
    // Seeks to seconds and asks for the frame there as a JPEG file at target.
    bool CaptureFrameAt(const std::wstring& target, long seconds);
    // Cancels the open and closes what it built once its thread has left the graph.
    void DropOpenJob();
    // Starts m_openJob's thread.
    void RunOpenJob();
    void OnOpenDone(int id);
    // The subtitle the open under way takes when it is done.
    void SetPendingOpenSubtitle(const std::wstring& url);
    // What follows the graph's open: subtitles, layout, volume, play.
    void FinishOpen(const std::wstring& url, const std::wstring& subtitleUrl, int code, bool play);
    // The caption commands of a Windows Media file as its subtitle.
    void OpenAsfCaptions(const std::wstring& path);
    void ApplySubtitleTarget() { ApplySubtitleTarget(m_subtitleMode); }
    // Hands the provider (or null) to the filter, the presenter and the video window.
    void HandSubtitleToPainters(ISubPicProvider* provider);
    void HookEmbeddedSubtitles();
    void ReleaseEmbeddedSubtitles();
    void LayoutVideo();
    bool SeekSeconds(double seconds);

    // message handlers
    void OnPlaybackState(int state, int percent);
    void OnEndOfStream();
    void OnNetworkError(int code);
    void OnSocketError(int code);
    void OnResponseError(int code);
    void OnErrorMessage(int code, LPARAM dialog);
    void ShowError(const std::wstring& text, UINT icon);

    std::unique_ptr<XObjSafe> m_objSafe;
    vek::vekx::CVekXSetting m_settings;
    std::unique_ptr<CGraphStandard> m_graphStandard;
    std::unique_ptr<CGraphStream> m_graphStream;
    std::unique_ptr<CGraphDownStream> m_graphDownStream;
    CGraphMain* m_current = nullptr;
    std::unique_ptr<CVideoWnd> m_video;
    std::wstring m_mediaPath;
    std::wstring m_subtitlePath;
    bool m_noVideo = false;
    std::wstring m_statusText;
    bool m_closing = false;
    bool m_skipVolumeText = true;
    ISubPicProvider* m_provider = nullptr;
    ISubPicProvider* m_embedded = nullptr;
    int m_subSizeFlag = 1;
    int m_subSizeDivisor = 44;
    int m_subFontSize = 26;
    std::shared_ptr<LogoJob> m_logoJob;
    int m_logoRequestId = 0;
    bool m_logoShownFromUrl = false;
    std::shared_ptr<UrlJob> m_urlJob;
    int m_urlRequestId = 0;
    bool m_openAfterUrl = false; // an open waits for the Url's check
    bool m_playAfterUrl = false;
    std::shared_ptr<OpenJob> m_openJob;
    int m_openRequestId = 0;
    std::shared_ptr<CompanionJob> m_companionJob;
    int m_companionRequestId = 0;
    std::shared_ptr<SubtitleJob> m_subtitleJob;
    int m_subtitleRequestId = 0;
    // Properties
    std::wstring m_url, m_subUrl, m_uiMode = L"-mode:normal", m_logoUrl;
    BOOL m_enabled = TRUE, m_enableContextMenu = TRUE, m_stretchToFit = FALSE, m_autoStart = FALSE, m_mute = FALSE;
    double m_position = 0.0, m_rate = 1.0;
    long m_balance = 50, m_volume = 50;
    long m_fullScreen = 0;
    HWND m_savedHost = nullptr;
    int m_savedWidth = 0, m_savedHeight = 0;
    // Full screen's cursor and focus rules.
    bool m_cursorShown = true;
    bool m_contextMenuOpen = false;
    bool m_switchingFullScreen = false;
    static POINT s_lastCursor;
    bool m_keepAwakeHeld = false;
    // The page's speaker mode, 2 until it sets one. Kept for the page only: the
    // audio filter takes the source's own channel layout and has no speaker
    // mode to rebuild with, so a change leaves the playing graph alone.
    long m_speakerMode = 2;
    // Subtitle and message targets: non-zero lets the presenter draw.
    long m_subtitleMode = 1;
    long m_messageTarget = 1;
    // The provider as the presenter's subtitle object.
    std::unique_ptr<vek::vekx::PresenterSubtitle> m_presenterSubtitle;
    // Made on first request, one reference held.
    ITypeInfo* m_typeInfo = nullptr;
    long m_renderMode = 1;
    int m_openCode = 58; // not recognised
    int m_defaultRenderer = 0;
    // The in-place skin: the skinned window and the controls kept by id.
    std::unique_ptr<YXWindowMain> m_skin;
    std::map<int, YXConBase*> m_skinControls;
    bool m_nude = false;
    int m_stateImage = 0;
    std::wstring m_infoText;
    int m_controlPanelHeight = 0;
    int m_captionHeight = 0;
    int m_controlBarShown = 0;
    int m_controlBarArgument = 0;
    bool m_controlBarPinned = false;
};
