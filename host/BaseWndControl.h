#pragma once
// The one programming interface of the player's main window. Preference pages,
// dialogs, the web and subtitle browsers, the skin script and the application
// object drive the window only through it (besides the registered window
// messages it handles); the window's own command handlers call the same
// operations, so every way of changing a setting or starting an action ends in
// one operation. The main window (CBaseWnd) is its only implementation.
//
// The operations run on the UI thread. The two filter refreshes are the
// exception: they may run on the graph thread and hand their window work back
// by posting.
//
// Texts are returned by value; object results (graph, video window, subtitle,
// skin window, key set) are borrowed pointers owned by the window, null when
// none exists now.

#include "platform/text/Format.h"
#include "platform/ui/AfxWin.h"
#include "common/FontStyle.h"

#include <functional>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace Yul {
class BackgroundWork;
}
class CGraphMain;
class CVideoWnd;
class CCustomKeySet;
class CPlugin_dsp;
class CMenu;
class YXWindowMain;
struct ISubtitle;

// The pan-and-scan window commands' view of the window: position, the work
// area of its monitor, the move step, the size with its limits and the size
// step. The values before it is filled are the ones below.
struct SWindowGeometry {
    int x = 100;
    int y = 100;
    int workLeft = 0;
    int workTop = 0;
    int workRight = 100;
    int workBottom = 100;
    int moveStep = 24;
    int width = 100;
    int height = 100;
    int minWidth = 0;
    int minHeight = 0;
    int maxWidth = 100;
    int maxHeight = 100;
    int sizeStep = 24;
};

// The crop ratio answered by SetZoomRatio.
struct SZoomRatio {
    int r1 = 0;
    int r2 = 0;
};

// The four crop pixel values answered by SetZoomPixels.
struct SZoomPixels {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

// Display flags of an on-screen message (ShowOsdMessage, ShowOsdText).
inline constexpr int OSD_NO_MESSAGE_LINE = 1; // keep it off the skin's message line
inline constexpr int OSD_NO_VIDEO = 2;        // keep it out of the video (and no play-information line)
inline constexpr int OSD_IF_CURSOR_STILL = 4; // delayed form: only when the cursor has not moved

class IBaseWndControl : public CWnd {
public:
    ~IBaseWndControl() override = default;

    // ---- window on top ----
    virtual void SetOnTopMode(int mode, BOOL showMessage) = 0;
    virtual void SetTopMost(bool topMost) = 0;
    // ---- audio filter and capture ----
    virtual void SetAudioFilterMode(int mode) = 0;
    virtual void SetAudioFilterOption19(int value) = 0;
    virtual void SetAudioFilterOption21(int value) = 0;
    virtual void SetAudioGainDb(int decibels) = 0;
    virtual void StartCaptureThread(int kind) = 0;
    virtual void CaptureAudioToFile() = 0;
    virtual void StopAudioCapture() = 0;
    // `buffer` holds 260 characters.
    virtual bool GetAudioCaptureFile(wchar_t* buffer) = 0;
    // ---- playlist ----
    virtual void ClearPlaylist() = 0;
    virtual void AddUrlToPlaylist(const std::wstring& url, const std::wstring& subtitlePath) = 0;
    virtual void AddFileToPlaylist(const std::list<std::wstring>& paths) = 0;
    virtual int CollectFolderMediaFiles(const std::wstring& folder, std::list<std::wstring>& files,
                                        BOOL includeSubfolders) = 0;
    virtual int PlayFirstPlaylistItem(BOOL skipIfOpen) = 0;
    virtual int PlayNextPlaylistItem() = 0;
    virtual int PlayPlaylistItemAt(int index) = 0;
    virtual int HasCurrentPlaylistItem() = 0;
    virtual int GetPlaylistCount() = 0;
    virtual void AddToPlaylist(const std::wstring& title, const std::wstring& path, const std::wstring& subtitlePath,
                               BOOL literal, const std::wstring& text1, const std::wstring& text2,
                               const std::wstring& text3, BOOL keepAds, int linkKind) = 0;
    virtual int PlayPlaylistItemByPath(const std::wstring& path) = 0;
    virtual std::wstring GetPlaylistTitle(const std::wstring& path) = 0;
    virtual std::wstring GetPlaylistPositionText() = 0;
    virtual std::wstring GetMediaTitle() = 0;
    virtual void ShowPlaylistPopupMenu(UINT menuId) = 0;
    // `question` may be null.
    virtual void DeletePlaylistEntries(BOOL selectedRows, BOOL toTrash, BOOL currentOnly,
                                       const wchar_t* question) = 0;
    virtual int PlayRandomPlaylistItem() = 0;
    virtual void AddUrlLines(const std::wstring& text) = 0;
    virtual bool IsPlaylistVisible() = 0;
    virtual void PreparePlaylistMenu(CMenu* menu, UINT menuId) = 0;
    virtual int HandlePlaylistMenuCommand(UINT commandId) = 0;
    virtual void ShowPlaylistContextMenu(int screenX, int screenY) = 0;
    virtual void RefreshBookmarks() = 0;
    // ---- picture processing ----
    virtual void SetDeblocking(int cx, int cy, int quality) = 0;
    virtual void SetSoften(BOOL on, int value) = 0;
    virtual void SetSharpen(BOOL on, int value) = 0;
    virtual void SetNoise(BOOL on, int value, BOOL colour) = 0;
    virtual void SetDeinterlace(int mode) = 0;
    virtual void SetResizeOption1(BOOL on) = 0;
    virtual void SetResizeOption2(BOOL on) = 0;
    virtual bool ApplyPanScanPreset(const std::wstring& name) = 0;
    virtual bool IsPanScanPresetActive(const std::wstring& name) = 0;
    virtual void SetOutputOffsetEnabled(BOOL on) = 0;
    virtual void SetLumaOffsetX(int offset) = 0;
    virtual void SetLumaOffsetY(int offset) = 0;
    virtual void SetChromaOffsetX(int offset) = 0;
    virtual void SetChromaOffsetY(int offset) = 0;
    // ---- subtitle style ----
    virtual void ToggleSubtitles() = 0;
    virtual void SetSubtitleRenderMode(int mode) = 0;
    virtual bool SetSubtitleFont(const SFontStyle* style) = 0;
    virtual void SetSubtitlePosition(int x, int y, BOOL showMessage) = 0;
    virtual void SetSubtitleExPosY(int y, BOOL showMessage) = 0;
    virtual void SetSubtitleMargins(int x, int y) = 0;
    virtual void SetSubtitleExtraStyle(int charSpacing, int lineSpacing) = 0;
    virtual void SetSubtitleAlignment(BOOL leftAligned) = 0;
    virtual int SetSubtitleAutoSize(BOOL on, int charsPerLine) = 0;
    virtual void SetSubtitleSize(int charsPerLine, int fontSize) = 0;
    // ---- message style ----
    virtual void ToggleMessages() = 0;
    virtual void SetMessageRenderMode(int mode) = 0;
    virtual bool SetMessageFont(const SFontStyle* style) = 0;
    virtual void SetMessagePosXY(int x, int y) = 0;
    virtual void SetMessageMarginXY(int x, int y) = 0;
    virtual void SetMessageSpacing(int charSpacing, int lineSpacing) = 0;
    virtual void SetMessageExtraStyle(int milliseconds) = 0;
    virtual void SetMessageAutoSize(BOOL on, int charsPerLine) = 0;
    // The message page's names of the margin and display-time operations above.
    virtual void SetMessageMarginValues(int x, int y) = 0;
    virtual void SetMessageDisplayTime(int milliseconds) = 0;
    // ---- zoom (crop) ----
    virtual void SetResizeMethod(int cropMethod) = 0;
    virtual SZoomRatio SetZoomRatio(int r1, int r2) = 0;
    virtual int SetZoomPosition(int position) = 0;
    virtual SZoomPixels SetZoomPixels(int left, int right, int top, int bottom) = 0;
    virtual void SetBorderColor(COLORREF colour) = 0;
    // ---- media ----
    virtual int OpenMediaItem(const std::wstring& title, const std::wstring& path, int autoPlay,
                              const std::wstring& subtitlePath) = 0;
    virtual int LoadSubtitleFile(const std::wstring& path) = 0;
    virtual int SetSubtitle(ISubtitle* subtitle) = 0;
    virtual void ShowContextMenu(int x, int y, int submenu, int innerSubmenu, int skinControlId) = 0;
    // ---- picture adjustments ----
    virtual void SetBrightness(int value, BOOL moveSlider, BOOL showMessage) = 0;
    virtual void SetContrast(int value, BOOL moveSlider, BOOL showMessage) = 0;
    virtual void SetSaturation(int value, BOOL moveSlider, BOOL showMessage) = 0;
    virtual void SetHue(int value) = 0;
    virtual void SetFlipInput(BOOL on) = 0;
    virtual void SetFlipOutput(BOOL on) = 0;
    virtual void SetMirrorInput(BOOL on) = 0;
    virtual void SetMirrorOutput(BOOL on) = 0;
    virtual void SetRotation(BOOL on) = 0;
    virtual void SetVideoOutputOption(int colourKey) = 0;
    virtual void SetColorSpaceMode(int fourccChoice) = 0;
    // ---- window geometry and aspect ----
    virtual int MoveWindowByGeometry(const SWindowGeometry* record) = 0;
    virtual int GetWindowGeometry(SWindowGeometry* record) = 0;
    virtual void SetAspectRatioType(int fit) = 0;
    virtual void SetCustomAspectRatio(int cx, int cy) = 0;
    virtual void SetAspectRatioMode(int type) = 0;
    virtual int FitWindowRectToVideo(RECT* rect, BOOL retried, BOOL raw) = 0;
    // ---- sound ----
    virtual CPlugin_dsp* LoadDspPlugin(const std::wstring& path, int moduleIndex) = 0;
    virtual void SetEqualizerEnabled(BOOL on) = 0;
    virtual void SetEqualizerBand(int band, int value) = 0;
    virtual void SetNormalizerEnabled(BOOL on) = 0;
    virtual void SetNormalizerLevel(int volume) = 0;
    virtual void SetNormalizerAmplify(BOOL on) = 0;
    virtual void SetVolumeLimit100(BOOL on) = 0;
    virtual void SetVoiceFilter(int filter) = 0;
    virtual void SetReverbEnabled(BOOL on) = 0;
    virtual void SetReverbParams(int level, int frequency, int delay) = 0;
    virtual void SetSurroundEnabled(BOOL on) = 0;
    virtual void SetSurroundLevel(int level) = 0;
    // ---- skin ----
    virtual YXWindowMain* GetSkinWindow() = 0;
    virtual int ChangeSkin(const std::wstring& skinName, const std::wstring& descriptionFile) = 0;
    virtual void SetColorTheme(int index) = 0;
    virtual void ResizeMainWindowBy(int dx, int dy) = 0;
    virtual void SetLogoImage(const std::wstring& file, int pictureMode, COLORREF background) = 0;
    virtual void ShowLogoScreen(BOOL show) = 0;
    virtual void UpdateVideoRegion(BOOL onlyWhenChanged) = 0;
    virtual void SetHideSkinWhilePlaying(BOOL flag) = 0;
    // The screen mode: 0 in a window, 1 to 3 the full-screen kinds.
    virtual int GetScreenMode() = 0;
    // ---- filter refreshes (also on the graph thread) ----
    virtual void RefreshVideoFilter() = 0;
    virtual void RefreshAudioFilter() = 0;
    virtual BOOL SetDvdSubtitleGuard(BOOL flag) = 0;
    // ---- position ----
    virtual bool SeekTo(double seconds, int seekType) = 0;
    virtual double GetPositionSeconds() = 0;
    virtual double GetDurationSeconds() = 0;
    virtual std::wstring GetPositionPercentText(double seconds) = 0;
    virtual void SetSeekPreview(BOOL on) = 0;
    virtual bool ShiftSubtitleSync(LONGLONG offset) = 0;
    virtual void SetSubtitleSyncStep(int step) = 0;
    virtual void SetSectionSkipEnabled(BOOL on) = 0;
    virtual void SetSkipStart(BOOL on, int seconds) = 0;
    virtual void SetSkipEnd(BOOL on, int seconds) = 0;
    virtual int EnableBluetoothKeys(BOOL on, BOOL store) = 0;
    virtual int GetPagePlayState() = 0;
    virtual void OpenYouTubeLink(const std::wstring& url, const std::wstring& title) = 0;
    virtual void DownloadAdIni(const std::wstring& url, const std::wstring& targetFile) = 0;
    virtual void RequestCloseMedia(BOOL final) = 0;
    virtual void NotifyAdFlashPlayState() = 0;
    virtual void ShowAdControls(BOOL show) = 0;
    // ---- objects of the window ----
    virtual CGraphMain* GetGraph() = 0;
    virtual CCustomKeySet* GetCustomKeySet() = 0;
    virtual CVideoWnd* GetVideoWnd() = 0;
    virtual void ShowTrayIcon(BOOL reshow) = 0;
    virtual ISubtitle* GetSubtitle() = 0;
    // ---- on-screen messages ----
    // Formats `format` (a language text, checked against its arguments) and
    // shows the result; callers use the typed ShowOsdMessage below.
    virtual void ShowOsdMessageArgs(int flags, std::wstring_view format,
                                    std::span<const vek::text::FormatArg> args) = 0;
    virtual void ShowOsdText(int flags, const std::wstring& text) = 0;
    virtual void SetOsdPrefix(int ignored, const std::wstring& text) = 0;
    // ---- the open media ----
    virtual std::wstring GetCurrentMediaPath() = 0;
    virtual std::wstring GetRequestSubtitlePath() = 0;
    virtual std::wstring GetSubtitlePathForMedia(int mode) = 0;
    // The same without the window's thread waiting for a converter: `answer`
    // gets the path at once when there is nothing to convert, else on this
    // thread once the converter has ended. Cancelling the returned work, or
    // letting it go (a close), kills the converter and drops the answer. Null
    // when answered at once.
    virtual std::shared_ptr<Yul::BackgroundWork>
    GetSubtitlePathForMediaLater(int mode, std::function<void(const std::wstring&)> answer) = 0;
    // ---- drag and drop (client coordinates) ----
    virtual void DropTextLines(const std::list<std::wstring>& lines, int x, int y) = 0;
    virtual void ShowDropHint(const std::list<std::wstring>& paths, int x, int y) = 0;
    virtual void UpdateDropHint(const std::list<std::wstring>& paths, int x, int y) = 0;
    virtual void HideDropHint() = 0;
    // ---- dialogs, screen and timers ----
    virtual void ShowPreferences(int tab, int page) = 0;
    virtual void ReloadChannelPage() = 0;
    virtual void EnterFullScreen() = 0;
    virtual void LeaveFullScreen() = 0;
    virtual void RestartMainTimer() = 0;
    virtual void ApplyTtsSettings() = 0;
    // The accessibility page's name of ApplyTtsSettings.
    virtual void ApplySpeechSettings() = 0;
    // ---- commands reached straight from the message map ----
    virtual void OpenAudioCaptureFolder() = 0;
    virtual void CaptureFrameToClipboard() = 0;
    virtual void StepFrameBack() = 0;
    virtual void StepFrame() = 0;
    virtual void Pause() = 0;
    virtual void CaptureFrameToFile() = 0;
    virtual void OpenCaptureFolder() = 0;
    virtual void SetWallpaperCenter() = 0;
    virtual void SetWallpaperTile() = 0;
    virtual void SetWallpaperStretch() = 0;
    virtual void RemoveWallpaper() = 0;
    virtual void ShowSnapshotDialog() = 0;
    virtual void OpenSkinBrowser() = 0;
    virtual void ResetSubtitleSync() = 0;
    virtual void SubtitleSyncForward() = 0;
    virtual void SubtitleSyncBackward() = 0;
    virtual void HandleIntroLink(int ignored) = 0;

    // Formats a language text with typed arguments (a text whose conversions
    // do not fit them is shown as far as it can be, never read wrongly) and
    // shows it with the display flags.
    template <class... Args> void ShowOsdMessage(int flags, std::wstring_view format, const Args&... args) {
        const vek::text::FormatArg list[] = {vek::text::FormatArg(args)..., vek::text::FormatArg(0)};
        ShowOsdMessageArgs(flags, format, std::span<const vek::text::FormatArg>(list, sizeof...(Args)));
    }
};

// The one main window, set by its constructor and not replaced during the run.
// Callers test it for null and must not use it after the application has
// destroyed the window.
inline IBaseWndControl* g_pBaseWnd = nullptr;
