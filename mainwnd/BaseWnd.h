#pragma once
// The player's one main window and its controller. It owns the graph objects
// of every kind, the video window, the skin window, the playlist, the
// online-content helpers and every modeless dialog, and carries out every user
// command. Other subsystems reach it through IBaseWndControl (g_pBaseWnd); the
// graph objects hold a pointer to it and call it directly.
//
// The class is one class spread over the main-window source files, one file a
// group of handlers. Everything belongs to the UI thread except what the graph
// thread runs (open, close and the two filter refreshes), which `m_csClose`
// serialises and the atomic load-state flags report.

#include "common/BackgroundWork.h"
#include "common/ThreadModule.h"
#include "common/YSnap.h"
#include "common/YXmp.h"
#include "host/GraphHost.h"
#include "host/BaseWndControl.h"
#include "mainwnd/BaseWndStreamHelper.h"
#include "mainwnd/ModulePreload.h"
#include "mainwnd/Gestures.h"
#include "online/LiveCommand.h"
#include "host/MiniAppPlayerCallback.h"
#include "host/OnSearch.h"
#include "mainwnd/OpenMediaSrc.h"
#include "mainwnd/PlaybackTexts.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

class CGraphMain;
class CGraphStandard;
class CGraphFlash;
class CGraphDVD;
class CGraphDMB_Dvico;
class CGraphDMB_Ott;
class CGraphStream;
class CGraphDTV;
class CGraphDownStream;
class GraphVekTv;
class CGraphThread;
class CGraphThreadDone;
struct CGraphThreadState;
namespace vek::user {
class ScreenSaverInhibitor;
}
namespace mainwnd {
class MediaKeysService;
class SleepWatcher;
}
struct IDvdInfo2;
struct IShockwaveFlash;
class CVideoWnd;
class YXWindowMain;
class YXConBase;
class YXCustomListBox;
class CDlgLayeredWnd;
class CDlgLayeredFullWnd;
class CDlgShadowWnd;
class CPlayListMain;
class MiniAppPlayer;
class LiveKezClient;
class YoutubeMovieParser;
class CTextToSpeech;
class CDlgPlayInfo;
class CDlgGrabBitmap;
class CDlgCapAudio;
class CDlgBookmarkEdit;
class CBookMarkList;
class CDlgWiDi;
class CSubBrowserWnd;
class CSupportBluetooth;
class CWebBrowserWnd;
class CWebBrowserEventReceiver;
class CFlashWnd;
class CFlashEventReceive;
class YXConBrowser;
class YXConFlash;
class DlgSearchPlaylist;
class CAudioEndpointVolumeCallback;
class CWin7TaskbarControl;
class CSpeakerMixer;
class CDibImage;
class CMenu;
class CDialog;
class CPropertySheet;
class CKezInfo;
class CMediaInfo;
class CKezBanner;
class TiXmlElement;
struct IAMStreamSelect;
struct PanScanParams;
struct IBaseFilter;
struct ISpecifyPropertyPages;
struct SDMB_ChannelInfo;
struct SDMB_TimerRecordInfo;

// Load state of the media (m_iMediaLoadState).
inline constexpr int MLS_CLOSED = 0;  // nothing open
inline constexpr int MLS_OPENING = 1; // an open request runs
inline constexpr int MLS_OPEN = 2;    // the media is open
inline constexpr int MLS_CLOSING = 3; // being closed, or the open failed

// Window message the Ogg network source posts with an in-band packet.
inline constexpr UINT WM_STREAM_META_PACKET = 9997;
// Posted to itself by the main window: run the command lines handed over.
inline constexpr UINT WM_VEK_RUN_HANDOFFS = 0x8000 + 0x3A3;
// Posted to the main window when the list of settings files that could not
// be saved changes.
inline constexpr UINT WM_VEK_SETTINGS_UNSAVED = 0x8000 + 0x3AC;

// A descriptor queued by a stream packet or live command, shown when the play
// position reaches it.
struct LiveKezInfo {
    std::wstring path;        // descriptor file
    LONGLONG position = 0;    // 100-ns units
    int rewriteImages = 1;    // image paths of the banners are to be rewritten
    std::wstring timeText;    // the packet's time text, which names its files
};

// A property-page entry of the filter menu.
struct SSppInfo {
    std::wstring caption;
    ISpecifyPropertyPages* pages = nullptr; // referenced
};

// The capture settings the capture thread works with.
struct SCaptureParams {
    int format = 0;
    int interval = 0;
    int frames = 0;
    std::wstring folder;
    int exactRatio = 0;
};

// What a burst on the capture thread works from, taken on the window's thread
// when the burst starts: the job reads nothing the window changes or frees.
struct SCaptureJob {
    SCaptureParams params;
    std::wstring base; // the folder and the title each file is named from
    int nameRule = 0;
    int quality = 0;
    CGraphMain* graph = nullptr;
    Yul::ThreadModule* module = nullptr; // the job's own thread, whose stop request it reads
};

// The advertisement record of the command line.
struct SADInfo {
    std::wstring text1, text2, text3; // title, media path or URL, link
    int inner = 0;                    // the service's own advertisement
};
struct SAdPlay {
    int active = 0;
    std::list<SADInfo> items;
    std::wstring texts[6];
};

// IGraphHost is what the graph objects ask of the window that owns them.
class CBaseWnd : public IBaseWndControl, public Yul::IProcessAble, public IOnSearch, public IGraphHost {
public:
    CBaseWnd();
    ~CBaseWnd() override;

    // ================= window object and start-up =================
    // Registers the class "VekPlayer1.x" and creates the window; nonzero when it exists.
    BOOL CreateMainWindow();
    BOOL DestroyWindow() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    bool HasPlayRange() const;

    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnDestroy();

    // The filter modules an open will load, loaded on a thread of their own
    // while the window is made; the open waits for them first.
    void StartFilterModulePreload();
    void WaitFilterModulePreload();
    std::unique_ptr<mainwnd::ModulePreload> m_modulePreload;
    // The subtitle module, when the start-up file has a subtitle to read.
    std::unique_ptr<mainwnd::ModulePreload> m_subtitlePreload;

    // ================= graph thread =================
    void StartGraphThread();
    // Asks the graph thread to end; waits at most 5 s, then abandons it.
    void QuitGraphThread();
    // Posts work (a close; wParam: the close argument) to the graph thread and
    // waits for it at most timeoutMs, serving messages sent meanwhile. Null
    // when there is no graph thread to take it; else the work's record, set
    // once the work is done (it may still run when this returns).
    std::shared_ptr<CGraphThreadDone> RunOnGraphThread(UINT message, WPARAM wParam, DWORD timeoutMs);
    // Runs a filter refresh where the media was opened: handed to the graph
    // thread (not waited for) or directly.
    void RefreshFilterWhereOpened(bool video);
    // Whether the graph thread runs; posts an open request to it (false, and
    // the request deleted, when it cannot take it).
    bool HasGraphThread() const;
    bool PostOpenToGraphThread(COpenMediaSrc* request);
    bool PostToGraphThread(UINT message, WPARAM wParam, const std::shared_ptr<CGraphThreadDone>& done);
    // Waits for the graph thread's answer; false when it did not come in time
    // or the thread ended without it.
    bool WaitForGraphThread(const std::shared_ptr<CGraphThreadDone>& done, DWORD timeoutMs);
    // The graph object's rebuild of its video or audio filter.
    virtual void GraphRefreshFilter(bool video);
    virtual void UpdateVideoLayout();
    virtual void RefreshPlayInfoDialog();
    afx_msg LRESULT OnPostRefreshYvf(WPARAM, LPARAM);
    afx_msg LRESULT OnPostRefreshYaf(WPARAM, LPARAM);

    // ================= remote control =================
    afx_msg BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data);
    // Command lines handed over by other processes are taken at once and run
    // afterwards, in the order they came, from the window's own loop: never
    // inside the sender's send (a box they bring up would hold the sender) nor
    // inside a modal loop (a box, a dialog, a menu) or before the window is
    // made. Whether any still waits.
    bool HasPendingHandOffs() const { return !m_pendingHandOffs.empty(); }
    // Called in the window's creation once it takes hand-offs (before it opens
    // its own command line): the program makes it the window later starts
    // hand over to.
    std::function<void(HWND)> m_onReadyForHandOffs;
    afx_msg LRESULT OnRunHandOffs(WPARAM, LPARAM);
    afx_msg LRESULT OnSettingsUnsaved(WPARAM, LPARAM);
    void RunPendingHandOffs();
    // Runs the actions of a command document and, when allowed, sends the
    // answer to the sender's window. TRUE.
    BOOL HandleXmlCommands(HWND sender, TiXmlElement* root, bool replyAllowed);
    // Restores the window unless it is maximised and brings it to the front.
    void BringToForeground();

    // ================= stream packets =================
    afx_msg LRESULT OnStreamMetaPacketMessage(WPARAM wParam, LPARAM lParam);
    HRESULT OnStreamMetaPacket(size_t size, const BYTE* block);
    bool SaveStreamFile(const BYTE* data, size_t size, const std::wstring& timeText);
    void QueueLiveKez(const std::wstring& path, LONGLONG position, int flag, const std::wstring& timeText);
    HRESULT ShowScheduledDescriptor(const std::wstring& path, LONGLONG position, int flag,
                                    const std::wstring& timeText);
    void RemoveOpenBanners();
    HRESULT HandleLiveCommand(const std::string& xmlText, LONGLONG stamp);
    // Loads a queued descriptor and lays its banners over the video.
    // A descriptor whose advertising entries name web VAST documents shows its
    // banners when they are in (fetched on a thread of their own); S_OK then
    // means the fetch was started.
    virtual HRESULT ShowDescriptorBanners(const std::wstring& path, LONGLONG position, int flag,
                                  const std::wstring& timeText);
    HRESULT ShowReadDescriptorBanners(CKezInfo* descriptor, LONGLONG position, int flag,
                                      const std::wstring& timeText);
    // The VAST fetch of a scheduled descriptor, if any: a newer one, a live
    // "null" command and the window's end cancel it; the close of the media
    // it was scheduled for drops its answer.
    std::shared_ptr<Yul::BackgroundWork> m_liveDescriptorAdFetch;
    afx_msg LRESULT OnHttpGetFileComplete(WPARAM wParam, LPARAM lParam);
    // Downloads of the other handlers (advertisement settings and pictures).
    virtual LRESULT OnHttpDownloadDone(WPARAM wParam, LPARAM lParam);

    // ================= playback messages =================
    afx_msg LRESULT OnPlaybackState(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPlaybackEnd(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPlaybackError(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnIndexBuilt(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnNetError(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnNetSocketError(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnNetResponseError(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnErrorMessage(WPARAM wParam, LPARAM lParam);

    // ================= mini-app pages and bridge notices =================
    IMiniAppPlayerCallback* MiniAppCallback();
    void ShowWebMovieArea();
    void ShowMiniAppItem(const std::wstring& title, const std::wstring& url, bool haveItem);
    void CloseMiniAppPage();
    void ShowPlayInfoPage(int flag);
    afx_msg LRESULT OnBridgeShowMessage(WPARAM, LPARAM);
    afx_msg void OnBridgeShow();
    afx_msg LRESULT OnBridgeInstall(WPARAM, LPARAM);
    afx_msg void OnShowLayerWnd();
    void TogglePlayPauseNotice();
    afx_msg void OnWebFavorOn();
    afx_msg void OnWebFavorOff();
    afx_msg void OnWiDiToggleShow();
    afx_msg LRESULT OnWiDiClose(WPARAM, LPARAM);

    // ================= commands and keys =================
    BOOL TranslateCustomKey(MSG* pMsg);
    afx_msg void OnSwallowedCommand();
    afx_msg void OnSwallowedMouse(UINT flags, CPoint point);
    afx_msg LRESULT OnSwallowedMessage(WPARAM, LPARAM);

    // ================= mouse =================
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnMButtonDown(UINT flags, CPoint point);
    afx_msg void OnMButtonDblClk(UINT flags, CPoint point);
    afx_msg void OnRButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    void OnXButtonUp(WPARAM wParam);
    void DoMouseAction(int action);

    // ================= context menu =================
    afx_msg void OnNcRButtonDown(UINT hit, CPoint point);
    afx_msg void OnContextMenu(CWnd* wnd, CPoint point);
    afx_msg void OnPopupVideo();
    afx_msg void OnPopupSubtitle();
    afx_msg void OnPopupControl();
    afx_msg void OnPopupContext();
    afx_msg void OnPopupContextButton();
    void BuildDvdTitleMenu(CMenu* menu);
    void BuildDvdAudioMenu(CMenu* menu);
    void BuildDvdSubtitleMenu(CMenu* menu);
    void BuildDvdAngleMenu(CMenu* menu);
    void BuildBookmarkMenu(CMenu* menu);
    void BuildFilterMenu(CMenu* menu);
    // The filter submenu over a graph's filters, in order (the filter's name
    // heads its property pages, the display name is the item's text).
    struct FilterMenuEntry {
        std::wstring name;
        std::wstring displayName;
        IBaseFilter* filter = nullptr; // not owned
    };
    void FillFilterMenu(CMenu* menu, const std::vector<FilterMenuEntry>& filters);
    // Releases what the last filter submenu holds.
    void ClearFilterMenuLists();
    // Brings the main menu's submenus up to date (all, or only the one at `only`).
    void BuildContextMenu(CMenu* main, int only);
    void BuildOpenMenu(CMenu* main, CMenu* open, int state);
    void BuildPlaybackMenu(CMenu* playback);
    void BuildSubtitleMenu(CMenu* subtitles);
    void BuildSubtitleLanguageMenu(CMenu* subtitles);
    void BuildSecondSubtitleMenu(CMenu* second);
    void BuildVideoMenu(CMenu* video, int state);
    void BuildAudioMenu(CMenu* audio);
    void BuildAudioStreamMenu(CMenu* streams);
    void BuildSkinMenu(CMenu* skins);

    // ================= timers =================
    afx_msg void OnTimer(UINT_PTR id);

    // ================= on-screen messages =================
    template <class... Args>
    void ShowOsdMessageDelayed(UINT delayMs, int flags, std::wstring_view format, const Args&... args) {
        const vek::text::FormatArg list[] = {vek::text::FormatArg(args)..., vek::text::FormatArg(0)};
        ShowOsdMessageDelayedArgs(delayMs, flags, format,
                                  std::span<const vek::text::FormatArg>(list, sizeof...(Args)));
    }
    void ShowOsdMessageDelayedArgs(UINT delayMs, int flags, std::wstring_view format,
                                   std::span<const vek::text::FormatArg> args);
    afx_msg void OnOsdPlayInfo();
    afx_msg void OnOsdPlayInfoLine();
    void UpdateTimeTexts(int posH, int posM, int posS, int totH, int totM, int totS);
    void SetTimeText(UINT controlId, const std::wstring& text);
    void SetPositionText(int h, int m, int s);
    void SetTotalText(int h, int m, int s);
    void ShowWatermark(const std::wstring& text, int style, int x, int y);

    // ================= dropped files =================
    afx_msg void OnDropFiles(HDROP drop);
    int OpenPathByKind(const std::wstring& path, int kind);
    int OpenWithFolderFiles(const std::wstring& path, int mode);
    void AskAddSimilarFiles();
    void HandleDroppedPaths(const std::vector<std::wstring>& paths, POINT point);
    void DropGeneral(const std::vector<std::wstring>& paths, bool add);
    void DropSingleItem(const std::wstring& path, POINT point);
    void DropSubtitle(const std::wstring& path, POINT point);
    // Loads a bookmark file for the open media (opening the video of the same
    // title first when nothing is open).
    void OpenBookmarkFile(const std::wstring& path);

    // ================= window system commands, focus and title =================
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnSetFocus(CWnd* old);
    afx_msg void OnKillFocus(CWnd* next);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);
    afx_msg void OnSysClose();
    afx_msg void OnSysMaximize();
    afx_msg void OnSysMinimize();
    afx_msg void OnOnTopButton();
    afx_msg void OnActivateApp(BOOL active, DWORD thread);
    afx_msg BOOL OnQueryEndSession();
    afx_msg void OnRecentPlayPos();
    afx_msg LRESULT OnLauncherResult(WPARAM wParam, LPARAM);
    afx_msg LRESULT OnPlayInfoClose(WPARAM, LPARAM);
    afx_msg LRESULT OnGrabBitmapClose(WPARAM, LPARAM);
    afx_msg LRESULT OnGifPause(WPARAM wParam, LPARAM);
    afx_msg LRESULT OnCapAudioClose(WPARAM, LPARAM);
    afx_msg LRESULT OnBmEditClose(WPARAM, LPARAM);
    void UpdateWindowTitle(const std::wstring& title);

    // ================= the graph and the playlist, as the handlers read them =================
    // Make and destroy the graph objects (one of each kind) and the video window.
    void ConstructGraphObjects();
    void DestroyGraphObjects();
    // The current graph's playback state (0 without a graph) and kind.
    // Whether a graph object is current.
    virtual bool HasGraphObject();
    virtual int GraphPlaybackState();
    virtual int CurrentGraphKind();
    // Pauses the graph when it holds a filter graph; true when that worked.
    virtual bool PauseGraph();
    virtual bool GraphHasGraph();
    virtual bool GraphIsOpen();
    // Times of the current graph in 100-ns units, 0 without a graph.
    virtual LONGLONG GraphPosition();
    virtual LONGLONG GraphDuration();
    virtual LONGLONG GraphPlayableDuration();
    // The part of a live or network stream that can be sought to (100-ns
    // units); false when the graph reports none.
    virtual bool GraphSeekableRange(LONGLONG& first, LONGLONG& last);
    virtual int GraphFormatCode();
    // True when the engine stopped.
    virtual bool GraphStopAt(LONGLONG position);
    virtual bool GraphPlay(bool run);
    virtual std::wstring GraphSourceErrorText();
    // Whether the current graph's last failed open found no media in the file
    // (no source read it), as opposed to streams without a decoder.
    virtual bool GraphFoundNoMedia();
    // The built-in source's answer to the current graph's last load (S_OK when not asked).
    virtual HRESULT GraphSourceLoadResult();
    virtual std::wstring GraphMediaPath();
    virtual bool IsNetworkPath(const std::wstring& path);
    // Whether a client point lies in the video: where the picture is drawn, or
    // (emptyCountsAsHit) anywhere in the video window, whose empty rectangle
    // counts as hit.
    virtual bool PointInVideoArea(CPoint point, bool emptyCountsAsHit);
    // The message text of the video window and of the video decoder filter.
    virtual void SetVideoMessageText(const std::wstring& text);
    // Makes a playlist entry current and highlighted; the path of an entry.
    virtual void SelectPlaylistEntry(int index);
    virtual std::wstring PlaylistPathAt(int index);

    // ================= on-screen texts =================
    void OnDelayedOsdTimer();
    std::wstring BuildPlayInfoText(bool withTitle);
    // The message text of the layered message window (when it exists).
    virtual void SetLayeredMessageText(const std::wstring& text);
    // The watermark of the video decoder filter, and its position in a cropped picture.
    void SetGraphWatermark(const std::wstring& text, int style, int x, int y);
    void AdjustWatermarkForCrop(int& x, int& y);

    // ================= skin controls, as the handlers read them =================
    // A bound control or child window; null when the skin has none.
    YXConBase* SkinControl(UINT id) const;
    // Sets a control's text (index 0) when it differs; false without the control.
    bool SetSkinText(UINT id, const std::wstring& text);
    std::wstring SkinText(UINT id) const;
    // A control's rectangle on the screen.
    RECT SkinControlScreenRect(UINT id);
    // The control's own shown flag (before its window follows it).
    bool IsSkinControlShownFlag(UINT id);
    void SetSkinTooltip(UINT id, const std::wstring& text);
    // The control's width; -1 without the control.
    int SkinControlWidth(UINT id);
    // The window of a bound skin control or child window; null when the skin
    // has none.
    HWND SkinControlWindow(UINT id);
    bool IsSkinControlVisible(UINT id);
    // The Flash player's own window inside a skin Flash control.
    HWND SkinFlashInnerWindow(UINT id);
    // The skin's web pages translate their keys and extra buttons; true when one did.
    bool PreTranslateForBrowsers(MSG* pMsg);
    HWND SubtitleBrowserWindow();
    bool IsPlaylistListFocused();
    bool PlaylistHasSelection();
    HWND VideoWindowHandle();

    // ================= operations of the other main-window files =================
    // Open and close (graph thread or UI thread).
    virtual void OpenMedia(COpenMediaSrc* request);
    virtual void CloseMedia(int argument);
    // Records the media of `graph` with its place for resuming, as its close does.
    void RememberMediaForResume(CGraphMain* graph);
    virtual int OpenCmdLine(const std::wstring& commandLine);
    // Transport.
    virtual BOOL StartPlayback();
    virtual BOOL StopPlayback();
    virtual BOOL SeekWithOsd(int seconds);
    virtual void OnStop();
    virtual void OnPlayPause();
    virtual void OnFF();
    virtual void OnRew();
    virtual void OnBigFF();
    virtual void OnBigRew();
    virtual void OnSizeToFit();
    virtual void OnCloseAll();
    virtual BOOL CaptureFrameToPath(const std::wstring& path);
    virtual void SetVolume(int volume);
    virtual void AdjustWaveVolume(int step);
    virtual void AdjustMasterVolume(int step);
    // Pages, triggers and playlist.
    virtual void NotifyPagesPlayState();
    virtual void DispatchTrigger(const std::wstring& trigger, int type);
    // Shows a mini-app entry, or hands an open request made from the entry
    // (descriptor entry `entryIndex`; -1 the first) to RequestOpen. 1 when done.
    virtual int OpenPlaylistEntry(CMediaInfo* entry, int entryIndex);
    // Fills the request from a plain or descriptor entry; 0 when there is nothing to open.
    int MakeOpenRequestFromEntry(COpenMediaSrc* request, CMediaInfo* entry, int descriptorIndex);
    void AddMiniAppItemToPlaylist(const std::wstring& title, const std::wstring& url);
    void OnPlaylistPrevious();
    int StepLiveCommand();
    void NavigateControlPage(const std::wstring& url, int doNotRemember);
    // Repeat range and shutdown.
    virtual bool GetRepeatRange(LONGLONG& start, LONGLONG& end);
    virtual bool GetRepeatRangeSeconds(int& startSeconds, int& endSeconds);
    virtual void RunShutdownCountdown();
    // Layout and screen modes.
    virtual void ShowOverlayPanels(int bottom, int top, int left, int right, int animate, int autoHide);
    virtual bool IsChannelWindowVisible();
    void ShowChannelWindow(int quiet);
    void OnChannelHide();
    virtual void SetScreenMode(int mode, int arg1, int arg2);
    void UpdateMaximizeButton(int flag);
    void LayoutSkinWindow(int flag);
    DEVMODEW* ChangeDisplayMode(BOOL set);
    void ResizeWindowToVideo(int percent);
    void ApplyWindowTransparency(int percent);
    void CreateLayeredPanels();
    // `mediumOpen`: hiding for a medium whose open has completed, so the media
    // part of the screen is the video host even while the load state still
    // says opening (the open's completion runs before it says open).
    void UpdateLogoScreen(int flag, bool mediumOpen = false);
    void HideLogoScreenBeforeFirstPicture();
    void OnPanelHideTimer();
    bool IsCursorOverWindow();
    void UpdateTrayTip();
    void ShowLayeredPage(const std::wstring& page, int hideDelay, int value, int repeatTimer);
    // Subtitles.
    bool CanScaleSubtitleToVideo() override;
    std::vector<std::pair<int, std::wstring>> CollectSubtitleLanguageNames(ISubtitle* subtitle);
    // Skin menus.
    bool GetMenuPosBelowControl(UINT controlId, int itemCount, POINT& point, UINT& flags);


    // ================= helpers of the handler groups =================
    // Start-up.
    void PlaceAtStart();
    // Whether the window being created was closed meanwhile (from a box its
    // creation showed).
    bool ClosedDuringCreate(HWND self);
    virtual bool HasSoundOutput();
    virtual std::wstring StartupCommandLine();
    void CreatePlaylist();
    void CreateEndpointVolumeCallback();
    void PickRandomSkin();
    virtual bool OpenSkin(const std::wstring& skinName, const std::wstring& descriptionFile);
    void PlaceSideWindows();
    void InitMiniAppHost();
    void StartWebPages();
    std::wstring CurrentSkinName();
    void SetLiveClientWindow();
    void RefreshWebMoviePage();
    void PrepareSearchBox();
    void CreateTextToSpeech();
    // The address of a page of the maker's service, empty without a configured host.
    std::wstring MakerPageAddress(const std::wstring& page);
    // The head hash of a local file, as cookie "mkey" for the maker's
    // TV-service and mini pages (each only when its host is configured).
    void SetMediaKeyCookie(const std::wstring& path);
    // The local-content page of a local file in the skin's second browser,
    // when that browser shows and a local-content host is configured.
    void OpenLocalContentPage(const std::wstring& path);
    bool IsInternetConnectedNow();
    // Timers.
    void OnMainTick();
    // The seek bar and the time texts turn with the picture's whole second:
    // a tick is set for just after the next one (the main tick comes only
    // every half second), and after a seek they say the new position at once.
    void ScheduleTimeTextStep();
    void StepTimeTexts();
    void OnCursorHideTimer();
    void OnKeepAwakeTick();
    // The screen-saver inhibition the keep-awake tick holds (the program's one).
    virtual vek::user::ScreenSaverInhibitor& KeepAwakeInhibitor();
    void OnSingleClickTimer();
    void OnRepeatWatchTick();
    void OnDmbTimer();
    void ShowMiniBrowserOnce();
    void TickBannerImpressions();
    // Updates the seek bar's range for the graph's kind; the range end it had before.
    virtual int UpdateSeekBarRange(int duration, int playable);
    void FirePagePositionEvent();
    void SetLayeredMediaTime(LONGLONG position);
    void SpeakSubtitleAt(LONGLONG position);
    virtual void SpeakText(const std::wstring& text);
    void CheckTimedRecordings();
    // Playback messages.
    virtual void ShowErrorBox(const std::wstring& text);
    virtual void ShowModelessErrorBox(const std::wstring& text);
    // Closes the modeless error box, when one is up.
    void CloseModelessErrorBox();
    // Tells the user, once, which settings files could not be read whole and
    // where they were set aside (what read right was kept). Called at start.
    void ShowSetAsideSettingsNotice();
    // Tells the user which settings files could not be saved and why (the
    // changes are kept and saved again later); closes the box once all are saved.
    void ShowUnsavedSettingsNotice();
    void CommonStoppedWork();
    void CommonPlayingWork();
    virtual void SendLiveStopReport();
    // The next entry of a descriptor item at the end of playback; true when one was opened.
    virtual bool PlayNextDescriptorEntry();
    virtual void RefreshControlPage();
    void RefreshSeekRangeAfterIndex(int durationSeconds);
    bool ParseStreamItemInfo(const std::wstring& path, mainwnd::StreamItemInfo& item);
    virtual void ShowRenderErrorDialog(LPARAM dialog);
    virtual void ShowMediaFileError(const std::wstring& path, const std::wstring& text);
    // Mouse.
    bool HandleDvdClick(CPoint point, int activate);
    virtual bool DvdClickAt(CPoint point, int activate);
    void StartWindowDrag(CPoint point);
    virtual bool TakeBannerClick(CPoint point);
    void HidePopupPanelOutside(CPoint point);
    bool WheelScrollsPlaylist(CPoint screenPoint, short delta);
    virtual void OnVolumeUp();
    virtual void OnVolumeDown();
    void UpdateOverlayPanelsForPoint(CPoint point);
    bool PointInPopupPanel(CPoint point);
    bool IsLayeredNoticeVisible();
    void UpdateLayeredPanelsForPlayState();
    void RemoveVideoHostRegion(bool fullScreen);
    // Window commands.
    bool TrayIconShown();
    void SetActiveImage(bool active);
    void ForgetFirstInstanceWindow();
    int HandleLauncherResult(int code);
    void DestroyPlayInfoDialog();
    void DestroyGrabBitmapDialog();
    void SetCaptureRecordingState(bool paused);
    void DestroyCapAudioDialog();
    void DestroyBookmarkEditDialog();
    void PostSkinRefreshAll(UINT id);
    // Drops.
    void SortPlaylist(BOOL descending);
    bool GraphHasOwnSubtitle();
    int LayeredAreaTest(int columns, int x, int y);
    void LoadSecondSubtitle(const std::wstring& path);
    void LoadBookmarkFileFor(const std::wstring& mediaPath, const std::wstring& bookmarkFile);
    // Mini-app pages and bridge notices.
    void ShowSkinControl(UINT id, bool show);
    void PostSkinRefresh(YXConBase* control);
    void InvalidateSkinControl(YXConBase* control);
    void PlaceWebMovieFrameOnVideo();
    void NavigateSkinBrowser(UINT id, const std::wstring& url);
    virtual void SetPlayPauseLook(bool pause);
    void RecordMiniAppWatchHistory(const std::wstring& title, const std::wstring& url);
    int MiniAppPageState();
    void SetMiniAppPageState(int state);
    void OnMiniAppVideoEvent(int code);
    void SetMiniAppFavoriteState(int state);
    void SetMiniAppBackgroundColor(int colour);
    void SetSkinStateValue(UINT id, int value);
    void SetSkinBackgroundColor(UINT id, int colour);
    void SetSkinButtonImage(UINT id, int image);
    void AddMiniAppBookmark();
    void DeleteMiniAppBookmark();
    bool ShouldShowBridgeNotice();
    std::wstring GetBridgeProgramPath();
    bool LaunchBridgeProgram();
    void InstallBridge(const std::wstring& launcherIni);
    bool IsLayeredPageOnShow(const std::wstring& page);
    void ShowLayeredFullWindow(bool show);
    void RestartLayeredHideDelay(UINT ms);
    void ToggleWirelessDisplayDialog();
    void DestroyWirelessDisplayDialog();
    void EnqueueMiniAppPage(const std::wstring& url, const std::wstring& title);
    int FindPlaylistEntryByPath(const std::wstring& path);
    void RemoveAllPlaylistEntries();
    void SelectPlaylistEntryByPath(const std::wstring& path);
    // The player volume as the skin shows it; -1 without a volume slider.
    int SkinVolumeValue();
    bool IsSkinSliderDragging(UINT id);
    // Moves a slider to a value (mirrored for a reversed one) unless the user
    // drags it; true when its value changed.
    virtual bool SetSkinSliderPos(UINT id, int value);
    void SetMiniAppSeekRange();
    bool CallSkinScriptIfDefined(const std::wstring& function);

    // ================= IBaseWndControl =================
    void SetOnTopMode(int mode, BOOL showMessage) override;
    void SetTopMost(bool topMost) override;
    void SetAudioFilterMode(int mode) override;
    void SetAudioFilterOption19(int value) override;
    void SetAudioFilterOption21(int value) override;
    void SetAudioGainDb(int decibels) override;
    void StartCaptureThread(int kind) override;
    void CaptureAudioToFile() override;
    void StopAudioCapture() override;
    bool GetAudioCaptureFile(wchar_t* buffer) override;
    void ClearPlaylist() override;
    void AddUrlToPlaylist(const std::wstring& url, const std::wstring& subtitlePath) override;
    void AddFileToPlaylist(const std::list<std::wstring>& paths) override;
    int CollectFolderMediaFiles(const std::wstring& folder, std::list<std::wstring>& files,
                                BOOL includeSubfolders) override;
    int PlayFirstPlaylistItem(BOOL skipIfOpen) override;
    int PlayNextPlaylistItem() override;
    int PlayPlaylistItemAt(int index) override;
    int HasCurrentPlaylistItem() override;
    int GetPlaylistCount() override;
    void AddToPlaylist(const std::wstring& title, const std::wstring& path, const std::wstring& subtitlePath,
                       BOOL literal, const std::wstring& text1, const std::wstring& text2, const std::wstring& text3,
                       BOOL keepAds, int linkKind) override;
    int PlayPlaylistItemByPath(const std::wstring& path) override;
    std::wstring GetPlaylistTitle(const std::wstring& path) override;
    std::wstring GetPlaylistPositionText() override;
    std::wstring GetMediaTitle() override;
    void ShowPlaylistPopupMenu(UINT menuId) override;
    void DeletePlaylistEntries(BOOL selectedRows, BOOL toTrash, BOOL currentOnly, const wchar_t* question) override;
    int PlayRandomPlaylistItem() override;
    void AddUrlLines(const std::wstring& text) override;
    bool IsPlaylistVisible() override;
    void PreparePlaylistMenu(CMenu* menu, UINT menuId) override;
    int HandlePlaylistMenuCommand(UINT commandId) override;
    void ShowPlaylistContextMenu(int screenX, int screenY) override;
    void RefreshBookmarks() override;
    void SetDeblocking(int cx, int cy, int quality) override;
    void SetSoften(BOOL on, int value) override;
    void SetSharpen(BOOL on, int value) override;
    void SetNoise(BOOL on, int value, BOOL colour) override;
    void SetDeinterlace(int mode) override;
    void SetResizeOption1(BOOL on) override;
    void SetResizeOption2(BOOL on) override;
    bool ApplyPanScanPreset(const std::wstring& name) override;
    bool IsPanScanPresetActive(const std::wstring& name) override;
    void SetOutputOffsetEnabled(BOOL on) override;
    void SetLumaOffsetX(int offset) override;
    void SetLumaOffsetY(int offset) override;
    void SetChromaOffsetX(int offset) override;
    void SetChromaOffsetY(int offset) override;
    void ToggleSubtitles() override;
    void SetSubtitleRenderMode(int mode) override;
    bool SetSubtitleFont(const SFontStyle* style) override;
    void SetSubtitlePosition(int x, int y, BOOL showMessage) override;
    void SetSubtitleExPosY(int y, BOOL showMessage) override;
    void SetSubtitleMargins(int x, int y) override;
    void SetSubtitleExtraStyle(int charSpacing, int lineSpacing) override;
    void SetSubtitleAlignment(BOOL leftAligned) override;
    int SetSubtitleAutoSize(BOOL on, int charsPerLine) override;
    void SetSubtitleSize(int charsPerLine, int fontSize) override;
    void ToggleMessages() override;
    void SetMessageRenderMode(int mode) override;
    bool SetMessageFont(const SFontStyle* style) override;
    void SetMessagePosXY(int x, int y) override;
    void SetMessageMarginXY(int x, int y) override;
    void SetMessageSpacing(int charSpacing, int lineSpacing) override;
    void SetMessageExtraStyle(int milliseconds) override;
    void SetMessageMarginValues(int x, int y) override;
    void SetMessageDisplayTime(int milliseconds) override;
    void SetMessageAutoSize(BOOL on, int charsPerLine) override;
    void SetResizeMethod(int cropMethod) override;
    SZoomRatio SetZoomRatio(int r1, int r2) override;
    int SetZoomPosition(int position) override;
    SZoomPixels SetZoomPixels(int left, int right, int top, int bottom) override;
    void SetBorderColor(COLORREF colour) override;
    int OpenMediaItem(const std::wstring& title, const std::wstring& path, int autoPlay,
                      const std::wstring& subtitlePath) override;
    int LoadSubtitleFile(const std::wstring& path) override;
    int SetSubtitle(ISubtitle* subtitle) override;
    void ShowContextMenu(int x, int y, int submenu, int innerSubmenu, int skinControlId) override;
    void SetBrightness(int value, BOOL moveSlider, BOOL showMessage) override;
    void SetContrast(int value, BOOL moveSlider, BOOL showMessage) override;
    void SetSaturation(int value, BOOL moveSlider, BOOL showMessage) override;
    void SetHue(int value) override;
    void SetFlipInput(BOOL on) override;
    void SetFlipOutput(BOOL on) override;
    void SetMirrorInput(BOOL on) override;
    void SetMirrorOutput(BOOL on) override;
    void SetRotation(BOOL on) override;
    void SetVideoOutputOption(int colourKey) override;
    void SetColorSpaceMode(int fourccChoice) override;
    int MoveWindowByGeometry(const SWindowGeometry* record) override;
    int GetWindowGeometry(SWindowGeometry* record) override;
    void SetAspectRatioType(int fit) override;
    void SetCustomAspectRatio(int cx, int cy) override;
    void SetAspectRatioMode(int type) override;
    int FitWindowRectToVideo(RECT* rect, BOOL retried, BOOL raw) override;
    CPlugin_dsp* LoadDspPlugin(const std::wstring& path, int moduleIndex) override;
    void SetEqualizerEnabled(BOOL on) override;
    void SetEqualizerBand(int band, int value) override;
    void SetNormalizerEnabled(BOOL on) override;
    void SetNormalizerLevel(int volume) override;
    void SetNormalizerAmplify(BOOL on) override;
    void SetVolumeLimit100(BOOL on) override;
    void SetVoiceFilter(int filter) override;
    void SetReverbEnabled(BOOL on) override;
    void SetReverbParams(int level, int frequency, int delay) override;
    void SetSurroundEnabled(BOOL on) override;
    void SetSurroundLevel(int level) override;
    YXWindowMain* GetSkinWindow() override;
    int ChangeSkin(const std::wstring& skinName, const std::wstring& descriptionFile) override;
    void SetColorTheme(int index) override;
    void ResizeMainWindowBy(int dx, int dy) override;
    void SetLogoImage(const std::wstring& file, int pictureMode, COLORREF background) override;
    void ShowLogoScreen(BOOL show) override;
    void UpdateVideoRegion(BOOL onlyWhenChanged) override;
    void SetHideSkinWhilePlaying(BOOL flag) override;
    int GetScreenMode() override;
    void RefreshVideoFilter() override;
    void RefreshAudioFilter() override;
    BOOL SetDvdSubtitleGuard(BOOL flag) override;
    bool SeekTo(double seconds, int seekType) override;
    double GetPositionSeconds() override;
    double GetDurationSeconds() override;
    std::wstring GetPositionPercentText(double seconds) override;
    void SetSeekPreview(BOOL on) override;
    bool ShiftSubtitleSync(LONGLONG offset) override;
    void SetSubtitleSyncStep(int step) override;
    void SetSectionSkipEnabled(BOOL on) override;
    void SetSkipStart(BOOL on, int seconds) override;
    void SetSkipEnd(BOOL on, int seconds) override;
    int EnableBluetoothKeys(BOOL on, BOOL store) override;
    int GetPagePlayState() override;
    void OpenYouTubeLink(const std::wstring& url, const std::wstring& title) override;
    void DownloadAdIni(const std::wstring& url, const std::wstring& targetFile) override;
    void RequestCloseMedia(BOOL final) override;
    void NotifyAdFlashPlayState() override;
    void ShowAdControls(BOOL show) override;
    CGraphMain* GetGraph() override;
    CCustomKeySet* GetCustomKeySet() override;
    CVideoWnd* GetVideoWnd() override;
    void ShowTrayIcon(BOOL reshow) override;
    ISubtitle* GetSubtitle() override;
    void ShowOsdMessageArgs(int flags, std::wstring_view format,
                            std::span<const vek::text::FormatArg> args) override;
    void ShowOsdText(int flags, const std::wstring& text) override;
    void SetOsdPrefix(int ignored, const std::wstring& text) override;
    std::wstring GetCurrentMediaPath() override;
    std::wstring GetRequestSubtitlePath() override;
    std::wstring GetSubtitlePathForMedia(int mode) override;
    std::shared_ptr<Yul::BackgroundWork>
    GetSubtitlePathForMediaLater(int mode, std::function<void(const std::wstring&)> answer) override;
    void DropTextLines(const std::list<std::wstring>& lines, int x, int y) override;
    void ShowDropHint(const std::list<std::wstring>& paths, int x, int y) override;
    void UpdateDropHint(const std::list<std::wstring>& paths, int x, int y) override;
    void HideDropHint() override;
    void ShowPreferences(int tab, int page) override;
    void ReloadChannelPage() override;
    void EnterFullScreen() override;
    void LeaveFullScreen() override;
    void RestartMainTimer() override;
    void ApplyTtsSettings() override;
    void ApplySpeechSettings() override;
    void OpenAudioCaptureFolder() override;
    void CaptureFrameToClipboard() override;
    void StepFrameBack() override;
    void StepFrame() override;
    void Pause() override;
    void CaptureFrameToFile() override;
    void OpenCaptureFolder() override;
    void SetWallpaperCenter() override;
    void SetWallpaperTile() override;
    void SetWallpaperStretch() override;
    void RemoveWallpaper() override;
    void ShowSnapshotDialog() override;
    void OpenSkinBrowser() override;
    void ResetSubtitleSync() override;
    void SubtitleSyncForward() override;
    void SubtitleSyncBackward() override;
    void HandleIntroLink(int ignored) override;
    // Command links of hosted pages.
    virtual void OnBrowserNewWindow(const std::wstring& url);

    // ================= IGraphHost =================
    HWND GetHostWindow() override;
    void ApplySubtitleStyle(CGlobalSetting* setting) override;
    void SetMessageFont(const SFontStyle& font) override;
    HWND GetPlayInfoWindow() override;

    // ================= other bases =================
    void Process() override; // the capture thread's job: RunCaptureJob
    void RunCaptureJob();
    void OnSearch(const std::wstring& text, BOOL restart) override; // the playlist search

    // ================= members =================
    // Graph objects, one of each kind, made with the window and destroyed with it
    // (owned; kept as pointers so that this header needs no engine header).
    CGraphStandard* m_graphFile = nullptr;
    CGraphFlash* m_graphFlash = nullptr;
    CGraphDVD* m_graphDvd = nullptr;
    CGraphDMB_Dvico* m_graphDmbUsb = nullptr;
    CGraphDMB_Ott* m_graphDmbNet = nullptr;
    CGraphStream* m_graphStream = nullptr;
    CGraphDTV* m_graphDtv = nullptr;
    CGraphDownStream* m_graphDownStream = nullptr;
    GraphVekTv* m_graphVekTv = nullptr;
    CGraphMain* m_pGraphs[12] = {};
    // The current graph object. Written on the UI thread (the graph thread
    // hands its switch over by a sent message), read by both.
    std::atomic<CGraphMain*> m_pGraph{nullptr};

    // Open and close state.
    std::atomic<int> m_iMediaLoadState{MLS_CLOSED};
    COpenMediaSrc* m_pOpenMediaSrc = nullptr;
    COpenMediaSrc* m_pKezOpenSrc = nullptr;
    COpenMediaSrc m_lastOpenSrc;
    std::atomic<int> m_bOpenOnGraphThread{0};
    std::atomic<int> m_bClosePending{0};
    std::recursive_mutex m_csClose;
    CGraphThread* m_pGraphThread = nullptr; // not dereferenced after the start: the thread deletes it
    DWORD m_dwGraphThreadId = 0;
    std::shared_ptr<CGraphThreadState> m_graphThread; // shared with the thread

    // Subtitles and video.
    ISubtitle* m_pSubtitle = nullptr;
    CVideoWnd* m_wndVideo = nullptr;
    CPlugin_dsp* m_pDspPlugin = nullptr;

    // Skin, panels and layered windows.
    YXWindowMain* m_pSkinWnd = nullptr;
    std::unordered_map<UINT, YXConBase*> m_skinControls; // by control identifier; cleared on every binding
    YXCustomListBox* m_pPlaylistBox = nullptr;
    CDlgLayeredWnd* m_pLayeredWnd = nullptr;
    CDlgLayeredFullWnd* m_pLayeredFullWnd = nullptr;
    CDlgShadowWnd* m_pShadowWnd = nullptr;
    Yul::YSnap m_snap;
    int m_nPagePlayState = 0; // 0 closed, 1 playing, 2 paused, 3 stopped
    BYTE m_bBorderless = 0;
    int m_nMinTrackWidth = 200;
    int m_nMinTrackHeight = 200;
    int m_nMaxTrackWidth = -1;
    int m_nMaxTrackHeight = -1;
    int m_bCursorShown = 1;
    HCURSOR m_hHandCursor = nullptr;

    // Playlist and online content.
    CPlayListMain* m_pPlayList = nullptr;
    std::shared_ptr<MiniAppPlayer> m_spMiniAppPlayer;
    int m_bMiniAppItem = 0;
    LiveKezClient* m_liveKezClient = nullptr;
    std::list<LiveKezInfo> m_listLiveKez;
    std::map<int, LiveKezInfo> m_pendingKezDownloads; // live-command descriptors being fetched, by job
    // Fetches a "null" live command cancelled: their files go when they end.
    std::map<int, std::wstring> m_cancelledKezDownloads;
    SAdPlay m_adPlay;
    YoutubeMovieParser* m_pYoutubeParser = nullptr;
    CTextToSpeech* m_pTextToSpeech = nullptr;

    // Modeless dialogs and helper windows.
    CDlgPlayInfo* m_pPlayInfoDlg = nullptr;
    CDlgGrabBitmap* m_pGrabBitmapDlg = nullptr;
    CDlgCapAudio* m_pCapAudioDlg = nullptr;
    CDlgBookmarkEdit* m_pBmEditDlg = nullptr;
    CDlgWiDi* m_pWiDiDlg = nullptr;
    CSubBrowserWnd* m_pSubBrowserWnd = nullptr;
    CSupportBluetooth* m_pBluetooth = nullptr;

    // Input and audio.
    HACCEL m_hAccel = nullptr;  // table 107, the keyboard map
    HACCEL m_hAccel2 = nullptr; // table 106, the playlist window's keys
    CCustomKeySet* m_pCustomKeySet = nullptr;
    std::vector<SSppInfo*> m_arrSppInfo;
    std::vector<IAMStreamSelect*> m_arrStreamSelect;
    std::vector<CMenu*> m_arrFilterMenus;
    std::unique_ptr<CSpeakerMixer> m_speakerMixer;
    std::unique_ptr<CSpeakerMixer> m_waveMixer;
    CAudioEndpointVolumeCallback* m_pEndpointVolume = nullptr;

    // Threads, capture and taskbar.
    DWORD m_dwUiThreadId = 0;
    Yul::ThreadModule* m_pCaptureThread = nullptr;
    std::atomic<BYTE> m_bStopCapture{0};
    SCaptureParams m_captureParams;
    // Written on the window's thread only while no capture thread runs.
    SCaptureJob m_captureJob;
    CWin7TaskbarControl* m_pTaskbar = nullptr;
    int m_bTaskbarProgress = 0;      // the progress switch, as it stood when the window was made
    int m_nTaskbarProgressState = 0; // the progress state last given to the taskbar (TBPF_*)
    int m_nPlayRangeStart = -1;
    int m_nPlayRangeEnd = -1;

    // Flags.
    std::atomic<int> m_bCreated{0};
    struct PendingHandOff {
        std::wstring commandLine;
        bool fromOtherProcess = false;
    };
    std::deque<PendingHandOff> m_pendingHandOffs;
    bool m_bRunningHandOffs = false;
    std::atomic<int> m_bExiting{0};

    // Further members.
    int m_bPlaySection = 0;
    int m_nPlaySectionStart = 0;
    int m_nPlaySectionEnd = 0;
    int m_bEmbeddedSubtitle = 0;
    int m_bFirstOpen = 1;
    int m_bAudioOnly = 0;
    std::atomic<LONGLONG> m_llYouTubeResumePos{0}; // set on the graph thread too
    int m_nYouTubeStream = 0;                      // guarded by m_youtubeParserLock
    std::wstring m_strLumoReplyFile;
    int m_nLumoRegistJob = 0;
    int m_nLumoSearchJob = 0;
    int m_bSeekDragging = 0;
    BYTE m_bPreviewGrabbed = 0;
    int m_bVolumeHold100 = 0;
    std::wstring m_strAdLink;
    std::wstring m_strImageAdLink;
    int m_nAdIniJobId = -1;
    int m_nAdImageJobId = -1;
    CWebBrowserWnd* m_pControlPageWnd = nullptr;
    std::wstring m_strControlPageUrl;
    DlgSearchPlaylist* m_pSearchDlg = nullptr;
    void DestroySearchDialog();
    int m_nSearchIndex = 0;
    int m_bContextMenuOpen = 0;
    std::deque<CDibImage*> m_menuBitmaps;
    std::vector<std::wstring> m_arrSkinNames;
    std::vector<std::wstring> m_arrSkinFiles;
    int m_bPopupStyle = 0;
    int m_bSkinShown = 0;
    int m_bResizeBorder = 0;
    int m_nFrameTop = 0;
    int m_nFrameBottom = 0;
    int m_nFrameLeft = 0;
    int m_nFrameRight = 0;
    int m_nPlaylistDockLeft = 0;
    int m_nPlaylistDockRight = 0;
    int m_nChannelDockWidth = 0;
    int m_bMaximized = 0;
    int m_bMaximizing = 0;
    int m_bFullScreenReturn = 0;
    int m_bRegionApplied = 1;
    int m_overlayPanels[4] = {}; // top, bottom, left, right
    int m_nWindowAlpha = 100;
    int m_bPlaylistHidden = 0;
    int m_bChannelHidden = 0;
    int m_bControlPanelHidden = 0;
    HWND m_hTaskbarWnd = nullptr;
    int m_bLogoScreen = 0;
    int m_bFlashInstalled = 0;
    int m_bDmbWindowCreated = 0;
    int m_bSnapButtonDown = 0;
    int m_bRestoreDragPending = 0;
    RECT m_rcDragStart{9999, 9999, 0, 0};
    POINT m_ptSnapPreview{9999, 9999};
    RECT m_lastVideoRect{0, 0, 0, 0};
    HWND m_hErrorBox = nullptr;
    HWND m_hSettingsNotice = nullptr; // the box of ShowSetAsideSettingsNotice
    HWND m_hUnsavedNotice = nullptr;  // the box of ShowUnsavedSettingsNotice
    std::wstring m_unsavedNoticeText; // what it shows
    Yul::YXmp m_xmp;
    std::vector<SDMB_ChannelInfo*> m_arrDmbChannels;
    std::vector<SDMB_ChannelInfo*> m_arrDmbChannels2;

    // Members of single handlers: the on-screen message state, the timers'
    // counters and the last cursor position.
    std::wstring m_strOsdPrefix;  // the play-information line
    std::wstring m_strOsdLineShown;  // what the skin's message line shows
    std::wstring m_strOsdVideoShown; // what is shown over the video
    int m_bOsdPlayInfoLine = 0;   // its switch
    std::wstring m_strDelayedOsd; // the delayed message
    int m_nDelayedOsdFlags = 0;
    POINT m_ptDelayedOsdCursor{0, 0};
    POINT m_ptLastCursor{0, 0};   // screen, updated by every mouse move
    POINT m_ptPendingClick{0, 0}; // screen, the single click waiting for timer 7
    int m_nLastTickSeconds = 0;
    int m_nTimeTextTotal = 0;        // the total the last main tick showed
    LONGLONG m_llSpokenCueStart = 0; // the last subtitle cue spoken
    LONGLONG m_llSpokenCueEnd = 0;
    LONGLONG m_llRepeatJumpPos = 0;
    int m_bRepeatJumped = 0;
    // The panel sizes the skin gives for the overlay panels.
    int m_nPanelBottomHeight = 0;
    int m_nPanelTopHeight = 0;
    int m_nPanelLeftWidth = 0;
    int m_nPanelRightWidth = 0;


    // ================= main window part 4: playlist, sliders and skin texts, skin
    // pop-up menus, equaliser and transparency, tray icon, side panels, skin
    // loading, binding and layout, colour themes and logos, mobile TV =================
    // -- skin loading --
    struct SSkinGeometry {
        RECT innerGap{0, 0, 0, 0};
        int innerGapEmpty = 1; // the inner gap is all zero
        int topGap = 0, bottomGap = 0, leftGap = 0, rightGap = 0;
        SIZE minSize{200, 200};
        SIZE maxSize{-1, -1};
    };
    struct SSkinLogo {
        std::wstring logo; // the "Logo" entry, empty when the skin names none
        int logoType = 0;
        COLORREF bkgndColor = 0;
    };
    SSkinGeometry m_skinGeometry;
    SSkinLogo m_skinLogo;
    // The skin window dies with the main window: deleted after the window
    // object's own destructor has run (the native windows are gone by then).
    struct SSkinWindowOwner {
        YXWindowMain*& window;
        ~SSkinWindowOwner();
    };
    SSkinWindowOwner m_skinWindowOwner{m_pSkinWnd};
    bool OpenSkinSource(const std::wstring& folder, const std::wstring& descriptionFile);
    void SaveChildWindowRects();
    void SaveSideWindowPositions();
    // In full screen, a side panel still shown is shown again at the next start.
    void KeepFullScreenPanelsShown();
    void DestroyOwnedWindowsAtExit();
    void ClearSkinControls();
    bool BindSkinControls();
    // The advertisement movie's start variables: the network state, the
    // kids lock, the version texts and this computer's address.
    void SetAdMovieStartVariables(IShockwaveFlash* movie);
    // Gives the skin's pop-up windows (titled with the skin's class name)
    // titles of their own for the desktop: "Playlist - VEK Player", ...
    void NameSkinWindowsForDesktop();
    // The program's message box with the product title (buttons and icon as
    // `type`); the button chosen.
    virtual int ShowSkinMessage(const std::wstring& text, UINT type = 0);
    // The number of whole seconds of the open media for the seek bar (0 when
    // nothing is open).
    int SeekBarDurationSeconds();
    void SetUpSkinSliders();
    void UpdateSkinValueControls();
    // -- skin binding --
    template <class T> T* SkinControlAs(UINT id) const { return dynamic_cast<T*>(SkinControl(id)); }
    YXWindowMain* SkinChildWindow(UINT id) const;
    YXConBase* SkinStatic(UINT id) const; // the static bound under an id that may also be a child window
    std::unordered_map<UINT, YXConBase*> m_skinStatics; // statics bound under 1001, 1002 and 1003
    // -- layout and snapping --
    struct SDragState {
        int dragging = 0;
        int left = 0, top = 0;
        RECT rects[8]{};  // 1000, 1001, 1002, 1004, 1007, 1008, 1009, 1010
        int noted[8]{};
        int attached[3]{}; // 1000, 1001, 1002
    };
    SDragState m_dragState;
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnNcLButtonDown(UINT hit, CPoint point);
    afx_msg void OnWindowPosChanged(WINDOWPOS* pos);
    afx_msg void OnWindowPosChanging(WINDOWPOS* pos);
    void PlaceChildWindows();
    void PlaceFloatingPanels();
    void ShowFrameParts(int show);
    afx_msg void OnToggleControlPanel();
    void ShowYoutubeButtons(int show);
    // Decides which of the side windows follow a caption drag (transitively).
    void NoteAttachedWindows();
    void MoveAttachedWindows();
    // The side windows docked to the main window (shown or hidden) keep their
    // place beside it when it moves or changes size in the window screen mode
    // by any other way than a caption drag.
    void KeepSideWindowsBeside();
    // A side window being shown stands beside the main window where it is now
    // (at its right, or below it), inside the work area, the other side when
    // there is no room; one already touching it keeps its place. One at the
    // main window's right or left takes its height.
    void PlaceSideWindowBeside(YXWindowMain* window, bool rightSide);
    RECT m_rcSideWindowsMain{}; // the main window's rectangle the side windows were last placed against
    bool m_bSideWindowsMainKnown = false;
    // The system's caption drag (a move loop of the window layer).
    virtual void RunCaptionDrag(CPoint point);
    virtual bool IsLeftButtonDown();
    virtual POINT CurrentCursorPos();
    // The taskbar's rectangle and states (auto-hide, on top); false without one.
    virtual bool GetTaskbarState(RECT& rect, bool& autoHide, bool& onTop);
    // The snap preview window over a work area (made on demand) or gone.
    virtual void ShowSnapPreview(const RECT* workArea);
    bool IsSnapPreviewVisible();
    // The drop-shadow window that shows the snap preview: made hidden once,
    // hidden and deleted again.
    void CreateShadowWindow();
    void DestroyShadowWindow();
    // -- colour themes, logos and skin change --
    afx_msg void OnNextColorTheme();
    afx_msg void OnPrevColorTheme();
    afx_msg void OnReopenSkin();
    afx_msg void OnOpenSkinFolder();
    afx_msg void OnOpenSkinPage();
    afx_msg LRESULT OnSkinNotify(WPARAM code, LPARAM data);
    bool ApplyColorThemeChange(int index, bool nextOrPrevious, bool relative);
    void LoadTextAd();
    void SendTvInfoToFlash(const std::wstring& text);
    int m_bTextAdShown = 0;
    // -- sliders, page scripts and skin texts --
    afx_msg LRESULT OnSliderPosChange(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSliderPosChangeEnd(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSliderPosScanning(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnEnableBorderlessMode(WPARAM wParam, LPARAM lParam);
    virtual void UpdateRepeatRangeText();
    void UpdatePlayRateText();
    void UpdateSubtitleValueTexts();
    void UpdateAudioSyncText();
    void UpdateSeekStepTexts();
    void SetSubtitleSizeFromSlider(int position);
    int GetSubtitleSizeSliderPos();
    void ShowSeekPreview(int seconds);
    // Runs a script function of the skin window when the script defines it,
    // with the values as its arguments (never as source text).
    bool CallSkinFunction(const std::wstring& name, const std::vector<std::wstring>& texts,
                          const std::vector<int>& numbers = {});
    // -- skin pop-up menus and value buttons --
    void UpdateAudioStreamText();
    void BuildSkinAudioStreamMenu(CMenu* menu);
    // The YouTube quality menu: one item per stream of the open link, the
    // chosen one checked, before the menu's item 0.
    void BuildYoutubeStreamMenu(CMenu* menu);
    // A stream chosen from that menu: the link's entry plays again in it,
    // from where it was.
    void OnYoutubeStreamChosen(UINT id);
    void BuildSkinSubtitleLanguageMenu(CMenu* menu);
    void UpdateSubtitleLanguageText();
    void UpdateAspectRatioText(const std::wstring* text);
    void UpdateSubtitleControls();
    void UpdateTouchGestureTexts();
    void OnSeekStepCommand(UINT id);
    void OnSubtitleSizeCommand(UINT id);
    void OnSubtitleFontCommand(UINT id);
    void OnSubtitleResetCommand(UINT id);
    void OnTouchGestureCommand(UINT id);
    afx_msg void OnPopupPanelToggle();
    afx_msg void OnPopupPanelOverlay();
    // -- equaliser presets, transparency and pop-up windows --
    using SetLayeredWindowAttributesFn = BOOL (*)(HWND, COLORREF, BYTE, DWORD);
    SetLayeredWindowAttributesFn m_pfnSetLayeredWindowAttributes = nullptr;
    int m_bLayeredLookedUp = 0;
    void UpdateEqualizerControls(bool keepPresetText, bool presetText = true);
    void BuildEqPresetMenu(CMenu* menu);
    int ApplyChosenEqPreset(UINT id);
    void ApplyWindowTransparency(int percent, int flags);
    void SetWindowAlpha(SetLayeredWindowAttributesFn fn, HWND window, int percent);
    afx_msg LRESULT OnSetAlpha(WPARAM wParam, LPARAM lParam);
    afx_msg void OnEqToggleUse();
    afx_msg void OnEqPresetSave();
    afx_msg void OnEqPresetDelete();
    afx_msg void OnEqPresetReset();
    void OnTogglePopupWindow(UINT id);
    // -- tray icon and default skin --
    afx_msg LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnTaskbarCreated(WPARAM wParam, LPARAM lParam);
    afx_msg void OnChangeDefaultSkin();
    // Whether the skin window is wholly in view (visible and active here).
    virtual bool IsSkinWindowUncovered();
    // -- playlist and channel panels --
    afx_msg void OnPlaylistToggleShow();
    afx_msg void OnPlaylistShow();
    afx_msg void OnPlaylistHide();
    int GetChannelPanelWidth();
    afx_msg void OnChannelShow();
    void OnChannelToggleShow(UINT id);
    afx_msg void OnChannelRefresh();
    afx_msg void OnOfflineRefresh();
    void ApplyChannelPanelDefault();
    void ToggleChannelPanel(int resize, int quiet, int mode);
    void LoadChannelPage();
    static bool RectsTouchOrAlign(const RECT& a, const RECT& b);
    // The address of the maker's channel page; empty without a configured host.
    std::wstring ChannelPageAddress();
    // -- mobile-TV window and commands --
    YXWindowMain* DmbWindow() const;
    bool CreateDmbWindow();
    void FillDmbChannelButtons();
    void PlayDmbTvChannel(int index);
    void PlayDmbRadioChannel(int index);
    void PlayDmbChannel(std::vector<SDMB_ChannelInfo*>& list, int index);
    void ShowDmbChannelGuide(int index, int fromPlay);
    void ResetAntennaSlider();
    void SetAntennaLevel(int level);
    void UpdateAntennaLevel();
    int CheckDmbTimerRecord();
    void OpenDmbTimerRecordLink(const std::wstring& text);
    void SetChannelPanelMobileTv();
    void RequestOfflineRefresh();
    void RebuildDmbChannelLists();
    afx_msg void OnDmbRescan();
    afx_msg void OnDmbAskRescan();
    void OnDmbTvList(UINT id);
    void OnDmbTvPlay(UINT id);
    void OnDmbRadioList(UINT id);
    void OnDmbRadioPlay(UINT id);
    afx_msg void OnDmbRecordStart();
    afx_msg void OnDmbRecordStop();
    afx_msg void OnDmbCaptureFolder();
    afx_msg void OnDmbRecordNow();
    afx_msg void OnDmbRecordTimer();
    afx_msg void OnDmbTimerRecordMenu();
    afx_msg void OnDmbToggleShow();
    afx_msg void PlayLastDmbChannel();
    afx_msg void OnDmbButtonU1();
    afx_msg void OnDmbButton1To1();
    int m_nDmbLastTvClick = -1;
    int m_nDmbLastRadioClick = -1;
    std::atomic<int> m_bDmbScanning{0};
    std::vector<std::shared_ptr<SDMB_ChannelInfo>> m_dmbChannelStore; // owns the channel lists' rows
    void PostNavigateVekTv(const std::wstring& url);
    // The mobile-TV side of the engine: receivers, the mobile-TV graph and its
    // recordings, the recording dialogs (they come with the engine's
    // mobile-TV graphs; until then no receiver is found).
    virtual bool DmbReceiverPresent(int kind); // 1 network, 2 USB
    virtual int DmbRescan(int& receiver, DWORD flags); // on the scan thread
    virtual bool IsDmbGraph();
    virtual int DmbSignalLevel();
    virtual bool DmbCurrentChannel(int& ensembleId, int& serviceId);
    virtual std::wstring DmbRecordFilePath();
    virtual bool DmbStartRecording(const std::wstring& file);
    virtual void DmbStopRecording();
    virtual void RunDmbRecordingDialog(int seconds, HWND owner);
    virtual void RunDmbTimerRecordDialog(const SDMB_TimerRecordInfo* prefill);
    virtual void RunDmbScanWait(const std::function<void()>& scan);
    // -- operations of the other handler groups that these call --
    virtual void GrowWindowBy(int dx, int dy);
    virtual void NotifyChannelToggle();
    virtual void SetPlayRate(double rate);
    virtual void PlaceVideoAndPanels();
    virtual void SetSeekBarRepeatMarks(int startSeconds, int endSeconds);
    virtual void OnLayeredSettingNotify();
    virtual void SendTvEndInfoToFlash();
    virtual void ShowOpenFileDialog(int mode);
    virtual void OpenFolder(int mode);
    virtual bool IsYouTubeUrl(const std::wstring& url);
    virtual void OnEqualizerActive();
    virtual void ClearBackgroundMovieMode();
    virtual void SetWaveVolume(int percent);
    // The bookmarks of the open media (time in seconds, title, picture as hex
    // text), from the bookmark store.
    struct SBookmarkMark {
        double seconds = 0;
        std::wstring title;
        std::wstring picture;
    };
    virtual std::vector<SBookmarkMark> MediaBookmarks();
    // Graph reads of these handlers (the current graph's audio streams, rate,
    // delay and titles, the preview frame); answers as for nothing open
    // without the engine.
    virtual int GraphAudioStreamCount();
    virtual int GraphCurrentAudioStream();
    virtual bool GraphAudioStreamName(int index, std::wstring& name);
    virtual double GraphRate();
    virtual bool GraphAudioDelay(int& milliseconds);
    virtual std::wstring GraphDisplayTitle(const std::wstring& path);
    virtual bool GraphGrabPreview(LONGLONG time, std::unique_ptr<CDibImage>& picture);
    virtual void GraphSetRate(double rate);
    virtual void GraphDvdChapter(bool next);
    // The video window's logo picture: a file (empty: none) or bytes, drawn in
    // a picture mode on a background colour; whether one is loaded; logo mode.
    virtual void VideoShowLogoFile(const std::wstring& path);
    virtual void VideoShowLogoData(const std::vector<BYTE>& bytes);
    virtual void VideoSetLogoLook(int pictureMode, COLORREF background);
    virtual bool VideoHasLogo();
    virtual void VideoSetLogoMode(bool shown);
    virtual void VideoInvalidate();
    // What the video window was last given for its logo (kept also without
    // a video window, so that the logo choice can be read back).
    struct SVideoLogo {
        std::wstring file;  // the file shown; empty with data or nothing
        size_t dataSize = 0; // bytes shown from memory
        int pictureMode = 0;
        COLORREF background = 0;
        bool logoMode = false;
    };
    SVideoLogo m_videoLogo;
    // The rectangle the picture is shown in (screen coordinates).
    virtual RECT CurrentVideoRect();
    virtual void PositionLayeredPanels();
    // The playlist takes the skin's list control (or none) and refills it.
    void AttachPlaylistListBox();

    DECLARE_MESSAGE_MAP()

private:
    class MiniAppCallbackImpl;
    std::unique_ptr<IMiniAppPlayerCallback> MakeMiniAppCallback();
    // Remote control.
    // The reply goes out on a thread of its own, in order after the replies
    // before it; the window waits for it half a second at most (a requester
    // takes it inside its own send): one that does not answer holds no window.
    void SendRemoteReply(HWND target, const std::wstring& reply);
    struct RemoteReplies;
    std::shared_ptr<RemoteReplies> m_remoteReplies;
    std::shared_ptr<Yul::BackgroundWork> m_remoteReplySender;
    std::wstring MakeCaptureFileForRemote();
    std::wstring RemoteStateBlock();
    std::wstring RemoteWindowPosBlock();
    void RemoteSetWindowPos(int x, int y, int width, int height, int fullscreen);
    void FreeMenuBitmaps();
    void SaveRecentPlaylist();
    // Keeps the window's place in the settings (at its end, and before the session ends).
    void RememberWindowPlacement();
    // The work-area edges (1 left, 2 top, 4 right, 8 bottom) the rectangle lies on.
    static int WorkAreaEdgesTouched(const RECT& r);

    std::unique_ptr<IMiniAppPlayerCallback> m_miniAppCallback;

public:
    // ================= main window part 3: open request and open path, completion
    // and close, subtitle files, the log record, seeking and play range =================
    // -- open request and open path --
    // Takes ownership of the request; 1 when it was posted to the graph thread,
    // else the open's own answer (0 when refused).
    virtual int RequestOpen(COpenMediaSrc* request);
    // The open itself (OpenMedia's work): 1 when the media was opened or handed
    // on, 0 otherwise. The request stays the window's (m_pOpenMediaSrc).
    int OpenMediaRequest(COpenMediaSrc* request);
    // Makes the graph object of a kind current (on the UI thread; sent there
    // from any other thread). An empty slot leaves no current graph object.
    void SelectGraph(int kind);
    afx_msg LRESULT OnOpenRedirect(WPARAM wParam, LPARAM);
    // An open handed to the UI thread by another thread of this process.
    afx_msg LRESULT OnOpenMediaFromThread(WPARAM wParam, LPARAM);
    afx_msg LRESULT OnUpdateOpenMediaSrc(WPARAM wParam, LPARAM);
    afx_msg LRESULT OnChangeFilter(WPARAM wParam, LPARAM);
    afx_msg LRESULT OnPostOpenMediaMessage(WPARAM wParam, LPARAM);
    afx_msg LRESULT OnOpenErrorBoxMessage(WPARAM, LPARAM lParam);
    // The open completion (on the UI thread).
    void OnPostOpenMedia(int embeddedSubtitle, int);
    // Finds and loads the subtitle of a media that has just opened; true when
    // the open itself loaded it (embedded streams or a caption track).
    bool LoadSubtitlesForOpen(COpenMediaSrc* request, int formatCode);
    // The subtitle file the open looks for: the request's own, else one in
    // the subtitle folders or beside the media (by the folder-priority
    // setting); empty when none exists.
    std::wstring FindOpenSubtitle(COpenMediaSrc* request);
    // A network AVI's SAMI file beside it (the address with ".smi", then
    // ".SMI"), fetched on the thread of the open into the private temporary
    // folder for the subtitle step to load. A file longer than the subtitle
    // readers take is not kept.
    void FetchCompanionSubtitle(COpenMediaSrc* request);
    // The source-type check of a network source opened on the UI thread runs
    // on a thread of its own; true when it was started (the open goes on in
    // OnOpenCheckAnswered).
    bool StartOpenCheck(COpenMediaSrc* request);
    void OnOpenCheckAnswered(uint64_t serial, int format, bool network, int serverAnswer);
    // Gives up what an open still waits for (its network check and downloads
    // end at once): a close, a newer open, the window's end.
    void CancelRunningOpen();
    // The source-type check running for the UI thread's open, if any.
    std::shared_ptr<Yul::BackgroundWork> m_openCheck;
    // The probe of a shuffled playlist's network first entry, if any: its
    // answer starts the list (a stop, a close or a newer start drops it).
    std::shared_ptr<Yul::BackgroundWork> m_playlistStartCheck;
    void OnPlaylistStartChecked(const std::wstring& firstPath, int format, BOOL skipIfOpen);
    // A message box of the open: shown at once on the UI thread, handed to it
    // from the graph thread (the graph thread never owns a window).
    void ShowOpenErrorBox(const std::wstring& text);
    // Posts a command or a registered message to this window (nothing once it is gone).
    void PostCloseAllCommand();
    // The playback-information record of the run's log; 0 when no log is open.
    int WriteOpenLogRecord(const std::wstring& title, CGraphMain* graph);
    // The subtitle object's preferred language; true when one was selected.
    bool SelectPreferredSubtitleLanguage();
    // Seeks to the stored position of a media found in the recent-media list.
    void ResumeFromRecentPosition(const std::wstring& path);
    // Calls the skin script's OnPlay with the path, when the script has it.
    void NotifySkinOnPlay(const std::wstring& path);
    // The close's work on the UI thread's windows: the video window's own
    // subtitle text, and the timers of the media.
    void ClearVideoSubtitleText();
    void StopMediaTimers();
    // -- picture, subtitle and message settings --
    // Rebuilds the video filter where the media was opened, when a graph is at least stopped.
    void RebuildVideoFilter();
    // The subtitle size, following the picture's width on the screen when
    // subtitles are drawn over the video.
    int SubtitleStyleSize(const CGlobalSetting& setting);
    // The stored message font to the filter, the presenter and the video window.
    void HandMessageFontOn();
    // -- sound settings --
    afx_msg LRESULT OnPostAudioSetting(WPARAM wParam, LPARAM lParam);
    // -- preferences asked for by message (category in the high word, page in the low) --
    afx_msg LRESULT OnPostDoSetting(WPARAM wParam, LPARAM lParam);
    // -- triggers and banners --
    // Whether triggers may be requested (the computer is online).
    virtual bool IsOnlineForTriggers();
    // Requests a trigger address in the background; the answer is dropped.
    virtual void RequestTriggerUrl(const std::wstring& url);
    void DispatchTriggerAlways(const std::wstring& trigger, int type);
    // The request whose banners are shown: the stream's, else the open media's.
    COpenMediaSrc* BannerRequest();
    int SetupBannerOverlays(COpenMediaSrc* request);
    void RemoveStreamBanners();
    int HasActiveBanner(int flag);
    // What the close request waits before it gives a stalled open up (ms).
    DWORD m_dwOpenStallLimitMs = 20000;
    // The graph threads given up because an open hung in them (left to end on their own).
    int m_nAbandonedGraphThreads = 0;
    // The preferred-language text last split, and its names.
    std::wstring m_strPreferSubText;
    std::vector<std::wstring> m_preferSubNames;
    // Seek and play range.
    void UpdateSectionSkipRange(LONGLONG position);
    double GetTotalLengthSeconds();
    // -- window fitting, overlay panels, display mode and screen modes --
    // Shows or hides the mouse cursor, keeping the system's show count balanced.
    void SetCursorShown(int show);
    // The space around the video area for a window border of that size.
    SIZE GetFrameSize(SIZE border);
    SIZE GetWindowFrameSize();
    // Applies a new size to the window rectangle, keeping the sides that lie
    // on a work-area side, inside the work area.
    void ResizeWindowInWorkArea(const RECT& rect, int width, int height);
    // The video size the window fits itself to (the user ratio applied;
    // 720 x 540 when unknown) and the bars of a video area of that size with
    // the video's ratio; false when the ratio cannot be computed.
    SIZE VideoSizeForFit();
    // The video window's video size; (0, 0) without an attached graph.
    virtual SIZE CurrentVideoSize();
    virtual bool CalcVideoBarsForFit(int width, int height, int* surplusWidth, int* surplusHeight);
    // The docked playlist and channel areas as the fitting reads them.
    bool IsPlaylistDockShown();
    bool IsChannelDockShown();
    // The display mode in force before the full-screen resolution was set;
    // set exactly while a changed resolution is in force.
    std::unique_ptr<DEVMODEW> m_pSavedDisplayMode;
    // The skin window's caption behaviour before full screen took it (-1: not taken).
    int m_nSkinCaptionBeforeFull = -1;
    // The video host's window region goes when window mode returns.
    int m_bVideoHostRegionMarked = 0;
    // The Enter key: the DVD menu's button, else full screen on and off.
    afx_msg void OnEnterKey();
    // -- the streaming-service helper --
    // Loaded at the first service link, freed when the window object goes.
    mainwnd::StreamerBinding m_streamer{true};
    // The helper's result for starting its client for a URL; 0 without a helper
    // or for a URL that is not the helper's.
    int RunStreamerForUrl(const std::wstring& url);
    // Has the helper start its client again for a service link (Play/Pause),
    // on a thread of its own, not waited for.
    void RestartStreamerClient(const std::wstring& url);
    std::shared_ptr<Yul::BackgroundWork> m_streamerClientStart;
    // 1 when the URL can be played on (not the helper's, or the helper
    // succeeded), 0 on a helper failure; special tells the helper handed back
    // a URL of its own, code its result (both left alone for other URLs).
    int ConvertStreamerUrl(const std::wstring& url, int& special, int* code);
    std::wstring FindStreamerEntryUrl(CKezInfo* descriptor);
    void ReplaceStreamerEntryUrls(CKezInfo* descriptor);
    std::wstring GetStreamerUrlForRequest(COpenMediaSrc* request);
    std::wstring GetStreamerUrlText(const std::wstring& url);
    // -- the streaming-service helper in the playlist-entry open --
    // Lets the helper check the request's service link (its own URL replaces
    // the path when it hands one back) and start its client, on a thread of
    // its own (a launcher check or an install dialog can take long); the
    // request goes to the open when the helper has answered, or the user is
    // told that the link cannot be played. Another open, a stop, a close and
    // the window's end drop it. 0 when nothing could be started.
    int PassEntryRequestThroughStreamer(std::unique_ptr<COpenMediaSrc> request);
    std::shared_ptr<Yul::BackgroundWork> m_entryStreamerRun;
    void DropEntryStreamerRun();
    // The descriptor open's check of its service entries: 1 to go on (their
    // links replaced by the helper's own URLs when it hands them back); 0 when
    // the open ends, after the message, with nothing loaded and all closed.
    int PrepareDescriptorStreamerLinks(CKezInfo* descriptor);
    // Lets the helper start its client for the request's link; a non-zero
    // answer is shown as a warning and the open goes on.
    void StartStreamerForRequest(COpenMediaSrc* request);
    // The message of a descriptor's service link the helper could not make
    // playable (its result code); the open ends with all closed.
    void EndOpenOnStreamerFailure(int code);
    // The helper's warning about its client's start, when code is not 0.
    void ShowStreamerWarning(int code);
    // -- the open of an online-content descriptor --
    // Reads the descriptor the request names (a web address is downloaded
    // into the private temporary folder first) and opens its first entry as
    // the new current request, the playlist row becoming the descriptor.
    // False when the descriptor cannot be used: the caller hands the request
    // to the file graph. True when the open was decided; `result` is then the
    // open's answer.
    bool OpenDescriptorRequest(COpenMediaSrc* request, int& result);
    // A descriptor opened on the UI thread whose advertising entries name web
    // VAST documents: they are fetched on a thread of their own and the open
    // goes on with the descriptor when they are in (a close or a newer open
    // drops it). True when the fetch was started.
    bool StartDescriptorAdFetch(COpenMediaSrc* request, std::unique_ptr<CKezInfo> descriptor);
    std::shared_ptr<Yul::BackgroundWork> m_descriptorAdFetch;
    // The fetched descriptor handed to the open it belongs to (by serial).
    std::shared_ptr<std::unique_ptr<CKezInfo>> m_fetchedDescriptor;
    uint64_t m_nFetchedDescriptorSerial = 0;
    // A descriptor opened on the UI thread with service entries: the helper's
    // runs for them (the policy run, the start of the first entry's client)
    // are made on a thread of their own and the open goes on with the
    // descriptor when they have answered (a stop, a close, a newer open or
    // the window's end drops it). True when the runs were started; the
    // descriptor is theirs then.
    bool StartDescriptorStreamerRun(COpenMediaSrc* request, std::unique_ptr<CKezInfo>& descriptor);
    std::shared_ptr<Yul::BackgroundWork> m_descriptorStreamerRun;
    // The helper's answer handed to the open it belongs to (by serial).
    struct DescriptorStreamerAnswer;
    std::shared_ptr<DescriptorStreamerAnswer> m_descriptorStreamerAnswer;
    // Goes on with the descriptor open whose serial is given, after work of
    // its own answered on the UI thread, as deep in nested descriptors as it
    // was; `handOver` gives the open what the work made. Nothing when a close
    // or a newer open has taken its place.
    void ResumeDescriptorOpen(uint64_t serial, int nesting, const std::function<void()>& handOver);
    // The hand-over of a descriptor's entry request from the graph thread to
    // the UI thread: sent (5 s at most), posted when the send times out. It
    // is decided once (taken or refused); a refused request is deleted by
    // whoever holds it last (the open running it, or the refusal).
    struct DescriptorHandover;
    std::mutex m_descriptorHandoverLock;
    std::map<uint64_t, std::shared_ptr<DescriptorHandover>> m_descriptorHandovers;
    uint64_t m_nLastDescriptorHandover = 0;
    // How long the graph thread waits for the UI thread to take the request.
    UINT m_dwDescriptorHandoverWaitMs = 5000;
    // Makes `next` current in place of the request whose serial is
    // `previousSerial`, when that one is still current and not given up (UI
    // thread). False leaves `next` to the caller.
    bool TakeDescriptorRequest(COpenMediaSrc* next, uint64_t previousSerial);
    // Decides a hand-over that arrived at the UI thread.
    void DecideDescriptorHandover(uint64_t id, COpenMediaSrc* next);
    // Hands the entry request over from the graph thread: null when it was
    // refused (`next` stays the caller's), else the hand-over, which the
    // caller finishes once the open of `next` has ended.
    std::shared_ptr<DescriptorHandover> HandOverDescriptorRequest(COpenMediaSrc* previous, COpenMediaSrc* next);
    void FinishDescriptorHandover(const std::shared_ptr<DescriptorHandover>& handover);
    // -- live commands of the live-command server --
    // Parsed commands waiting for the main timer (one carried out per tick).
    LiveCommandRing m_liveCommands;
    // The socket events of the live-command client (WM_USER + 1).
    afx_msg LRESULT OnLiveSocket(WPARAM wParam, LPARAM lParam);
    // The live-command step's view of the window.
    virtual void NavigateMiniWeb(const std::wstring& url);
    virtual void ShowLiveShutdownMessage(const std::wstring& text);
    // -- subtitle-database pages --
    afx_msg void OnFindSubtitle();
    afx_msg void OnLumoBoard();
    afx_msg void OnRegistLumo();
    afx_msg void OnSandollFont();
    afx_msg void OnLumoHelp();
    // The notice pages' notifications (a notification name or a link).
    void OnTrayPageNotify(const std::wstring& text);
    // The tray notice window and the popup page window while one is open.
    HWND m_hTrayMessageWnd = nullptr;
    HWND m_hPopupPageWnd = nullptr;
    void CloseNoticeWindow(HWND& window);

public:
    // ================= main window part 2: the command handlers =================
    // -- command line --
    // A command document ("<AddFiles>" or "<Command>"); true when understood and run.
    bool RunCommandDocument(const std::wstring& document);
    // A "jamak://" link: downloads the subtitle on a thread of its own (a
    // newer link or the window's end cancels it), then keeps it beside the
    // media when asked to and loads it. True when the download started; a
    // failed download ends silently.
    bool OpenSubtitleUrl(const std::wstring& linkText);
    // The rest of a subtitle link once its download is in (UI thread).
    void FinishSubtitleUrl(const std::wstring& linkText, const std::wstring& extension,
                           const std::wstring& downloaded);
    // The subtitle link's download under way, if any.
    std::shared_ptr<Yul::BackgroundWork> m_subtitleLinkDownload;
    // A SubRip or RealText subtitle is converted and read on a thread of its
    // own; the subtitle is set when that ends. Another subtitle, the media's
    // close, the window's end or the end of the session cancel it (the
    // converter is killed). The close may run on the graph thread, hence the
    // lock; the number tells an answer that is no longer wanted.
    void CancelSubtitleConversion();
    // Starts it for a loaded media; 0 (nothing is loaded yet).
    int StartSubtitleConversion(const std::wstring& path, bool realText);
    std::mutex m_subtitleConversionLock;
    std::shared_ptr<Yul::BackgroundWork> m_subtitleConversion;
    uint64_t m_subtitleConversionNumber = 0;
    // The sync save waits for its SAMI conversion the same way, and the same
    // events cancel it (under the same lock).
    std::shared_ptr<Yul::BackgroundWork> m_subSyncSave;
    void KeepSubSyncSave(std::shared_ptr<Yul::BackgroundWork> work);
    void DropSubSyncSave();
    // The rest of the save once its SAMI file is known: `found` is the file
    // beside the subtitle (mode 0) or, with temporaryFile, a temporary conversion.
    void SaveSubSyncInto(const std::wstring& requestPath, const std::wstring& found, bool temporaryFile);
    // A "veklogo://" link: a JPEG or bitmap becomes the logo once it is
    // downloaded (on a thread of its own); false when the link is refused.
    bool InstallLogoUrl(const std::wstring& linkText);
    // The logo link's downloads under way, if any.
    std::shared_ptr<Yul::BackgroundWork> m_logoLinkDownload;
    // The rest of a "vekcmd://" link as a command line ("%20" as blanks).
    void RunPageCommandUrl(const std::wstring& url);
    // A "vekcmd://" link from outside the player (the command line, a second
    // instance): only stream addresses and the switches of how they play run;
    // the rest is refused with a message and a log line. `add`: append.
    void RunOutsideCommandUrl(const std::wstring& url, bool add);
    void ReportRefusedOutsideLink(const std::wstring& url, const std::vector<std::wstring>& refused);
    // The switches and paths of a split command line.
    int RunCmdArguments(const std::vector<std::wstring>& args);
    // A skin package named on the command line; false ends the line.
    bool InstallSkinPackage(const std::wstring& path);
    void ClearAdPlay();
    // The advertisement record as a descriptor document (UTF-16); false when
    // the file cannot be written.
    bool WriteAdDescriptor(const std::wstring& file);
    // The skin's control id of a name; false when there is none.
    virtual bool LookUpControlId(const std::wstring& name, int& id);
    virtual std::wstring GetProgramFolderText();
    void NavigateMiniWebFromLine(const std::wstring& url);
    void UpdateShuffleButton();
    // While the modal gallery-and-snapshot dialog runs, command lines wait.
    int m_bSnapshotDialogModal = 0;
    // -- volume and mute --
    void StepPlayerVolume(bool up);
    afx_msg void OnMute();
    afx_msg void OnWaveVolumeUp();
    afx_msg void OnWaveVolumeDown();
    afx_msg void OnMasterVolumeUp();
    afx_msg void OnMasterVolumeDown();
    // The engine's volume (stored in the settings with `store`).
    virtual void GraphApplyVolume(int volume, bool store);
    virtual bool DvdSelectRelativeButton(int direction);
    void FireMiniAppVolumeEvent();
    // The wave-output volume in percent (-1 when its mixer is not open) and the master level.
    virtual int WaveMixerVolume();
    virtual bool SetWaveMixerVolume(int percent);
    virtual int GetMasterVolume();
    virtual bool SetMasterVolume(int percent);
    // -- A-B repeat --
    afx_msg void OnRepeatSetStart();
    afx_msg void OnRepeatSetEnd();
    afx_msg void OnRepeatUnsetStart();
    afx_msg void OnRepeatUnsetEnd();
    afx_msg void OnRepeatClear();
    afx_msg LRESULT OnRepeatOn(WPARAM, LPARAM);
    afx_msg LRESULT OnRepeatOff(WPARAM, LPARAM);
    void SetRepeatPoint(bool start);
    void UnsetRepeatPoint(bool start);
    void ShowRepeatRangeMessage(int startSeconds, int endSeconds);
    // (The seek bar's repeat marks, SetSeekBarRepeatMarks, are declared with the skin handlers.)
    // -- transport --
    // In a full-screen mode with the setting on, seeks and volume show the panels for 3 s.
    void FullScreenControlPopup();
    void RelativeSeek(int amount, bool forward, bool menuStep);
    afx_msg void OnMoreBigRew();
    afx_msg void OnMoreBigFF();
    afx_msg void OnStartPos();
    void ChangePlayRate(int direction);
    afx_msg void OnPlayRateDefault();
    afx_msg void OnPlayRateDown();
    afx_msg void OnPlayRateUp();
    afx_msg void OnPlayRateMaintain();
    afx_msg void OnPlayRatePitch();
    afx_msg void OnEnableSkipAd();
    afx_msg void OnKeyframe();
    // The current graph's rate (0 without a graph; GraphRate and GraphSetRate
    // are declared with the skin handlers) and its pitch setting.
    virtual void GraphSetPitch(int keep);
    // -- play, pause and stop --
    virtual bool GraphTogglePlayPause();
    afx_msg void OnPlay2();
    // At stop: asks whether a changed subtitle sync is to be saved.
    void AskToSaveSubtitleSync(int format);
    // The playlist's current index.
    virtual int CurrentPlaylistIndex();
    // -- window size and aspect --
    virtual void ApplyScreenMode(int mode);
    virtual void ResizeToVideo(int percent);
    afx_msg void OnSizePreset(UINT id);
    afx_msg void OnFullScreenToggle();
    afx_msg void OnFullStretchToggle();
    afx_msg void OnFullRatioToggle();
    afx_msg void OnRatioKeepNone();
    afx_msg void OnRatioKeepNormal();
    afx_msg void OnRatioKeepFull();
    afx_msg void OnRatioKeepNext();
    afx_msg void OnAspectRatio(UINT id);
    afx_msg void OnNextAspectRatio();
    afx_msg void OnRatioOutputType(UINT id);
    // -- window state --
    afx_msg void OnAlwaysOnTop();
    afx_msg void OnInPlayOnTop();
    afx_msg void OnPreference();
    afx_msg void OnVideoExpert();
    afx_msg void OnSetFilter();
    afx_msg void OnShowTaskbar();
    void SetShutdownMode(int mode);
    afx_msg void OnShutdownChoice(UINT id);
    afx_msg void OnShutdownNext();
    afx_msg void OnExitNext();
    afx_msg void OnEscape();
    // -- pan and scan --
    virtual PanScanParams GetPanScan();
    virtual void StorePanScan(const PanScanParams& params);
    afx_msg void OnPanScan(UINT id);
    // -- subtitle and picture commands --
    // Values read back from the video decoder filter of the current graph.
    enum class FilterValue { SubPosX, SubPosY, SubMarginX, SubMarginY, Bright, Contrast, Saturation, Hue, CropPos };
    // False without a graph or when the filter does not answer.
    virtual bool GraphReadFilterValue(FilterValue which, int& value);
    // Draws the subtitle again at once at the current position.
    virtual void RedrawSubtitleAtPosition();
    void OnSubtitleShowCommand(UINT id);
    afx_msg void OnSecondSubtitleShow();
    afx_msg void OnSubtitlePositionDefault();
    void OnSubtitlePositionStep(UINT id);
    void OnSubtitleMarginStep(UINT id);
    afx_msg void OnSubtitleBold();
    void OnSubtitleSizeStep(UINT id);
    afx_msg void OnSubtitleAutoSize();
    void StepSubtitleSync(bool forward);
    void SelectAllSubtitleLanguages();
    // A negative index selects all languages; one past the list does nothing.
    void SelectSubtitleLanguageAt(int index);
    afx_msg void OnSubtitleLanguageAll();
    void OnSubtitleLanguageStep(UINT id);
    void OnSubtitleLanguageIndex(UINT id);
    void OnSubtitleLanguageMenuItem(UINT id);
    afx_msg void OnSubtitleLanguageKeep();
    // The second subtitle's object (the layered window's); null without one.
    virtual ISubtitle* SecondSubtitle();
    afx_msg void OnSecondSubtitleLanguageAll();
    void OnSecondSubtitleLanguageIndex(UINT id);
    afx_msg void OnSecondSubtitleLanguageKeep();
    void OnSubtitle3DMode(UINT id);
    afx_msg void OnTextToSpeechActive();
    afx_msg void OnTextToSpeechSetting();
    afx_msg void OnSubtitleLanguagePopup();
    void OnFlipMirror(UINT id);
    void OnRotateTo(UINT id);
    afx_msg void OnRotateNext();
    afx_msg void OnAdjustDefault();
    void OnAdjustSingleDefault(UINT id);
    // A picture value read from the filter, stepped and clamped to 0..100; false when unread.
    bool StepPictureValue(FilterValue which, int step);
    void OnAdjustStep(UINT id);
    afx_msg void OnAdjustBrightContrastUp();
    void OnPictureEffect(UINT id);
    void OnCropMethod(UINT id);
    void OnCropRatio(UINT id);
    afx_msg void OnCropCentre();
    void OnCropPositionStep(UINT id);
    void OnCropPixelStep(UINT id);
    // -- audio effects, run-time menu items and the open dialogs --
    void OnAudioEffectToggle(UINT id);
    void OnNormalizerLevelStep(UINT id);
    void OnVoiceFilterCommand(UINT id);
    void OnEqPresetItem(UINT id);
    afx_msg void OnEqPresetMenu();
    afx_msg void OnVoiceFilterMenu();
    afx_msg void OnAudioExpert();
    afx_msg void OnWirelessDisplay();
    // "WIDI" of the language's URL section in setting.ini is 1.
    bool WirelessDisplaySwitchOn();
    // Opens a folder in the desktop's file manager; 1 when it was started.
    virtual int OpenFolderInShell(const std::wstring& folder);
    virtual void RunFilterPropertySheet(SSppInfo& info);
    void OnFilterPageItem(UINT id);
    void OnStreamSelectItem(UINT id);
    void OnSkinItem(UINT id);
    virtual void GraphSelectAudioStream(int index);
    virtual void GraphSetAudioChannel(int channel);
    void OnAudioStreamItem(UINT id);
    void OnAudioChannelItem(UINT id);
    void OnFavouriteItem(UINT id);
    // The optical drives (mount folder, else device node) in device order.
    virtual std::vector<std::wstring> OpticalDriveRoots();
    // The kind of disc in a drive (1 audio CD, 2 Video CD, 3 DVD, 4 other) with
    // its listed files; 0 when the drive holds no readable disc.
    virtual int DiscInDrive(const std::wstring& drive, std::list<std::wstring>& files);
    void OnDiscItem(UINT id);
    afx_msg void OnFirstDisc();
    afx_msg void OnSkinMenuKey();
    afx_msg void OnAudioStreamMenuKey();
    // The file dialog: true when the user chose files (`files` then holds them
    // in the dialog's order). Playlist mode shows only list files.
    virtual bool ShowOpenFileDialog(std::list<std::wstring>& files, CWnd* owner, int playlistMode,
                                    const std::wstring& startFolder);
    std::wstring OpenFileDialogFilter(int playlistMode);
    // The file dialog followed by the open: one file opens, several replace the playlist.
    void OpenFilesWithDialog(int playlistMode);
    bool ShowSingleFileDialog(const std::wstring& title, const std::wstring& filter, std::wstring& path);
    void LoadSecondSubtitleFile(const std::wstring& path);
    afx_msg void OnOpen();
    afx_msg void OnOpenFile();
    afx_msg void OnOpenFolder();
    afx_msg void OnOpenSub();
    afx_msg void OnOpenSubEx();
    afx_msg void OnOpenDvd();
    afx_msg void OnOpenDvdIfo();
    afx_msg void OnCloseAllCommand();
    afx_msg void OnExit();
    afx_msg void OnClose();
    // -- frame capture --
    // A title made into one plain file name ("/" and "\\" become "_", no
    // leading dots or blanks); empty when nothing usable is left.
    static std::wstring CapturePlainName(const std::wstring& text);
    virtual std::wstring CaptureDisplayTitle();
    // The title of the playlist's current entry; false when there is none.
    virtual bool CurrentPlaylistEntryTitle(std::wstring& title);
    // The folder and the title a capture is named from (the folder alone past 230 characters).
    std::wstring CaptureBaseName(const std::wstring& folder);
    // frameTime: the 100-ns time of the frame the file holds; -1: the position.
    std::wstring BuildCaptureFileName(LONGLONG frameTime = -1);
    // The name of one file of a capture: base, then the local time (rule 1) or
    // the time in ms, then the format's extension; empty for an unknown format.
    static std::wstring CaptureFileNameFrom(const std::wstring& base, int format, int rule, LONGLONG milliseconds);
    // What a frame saved from a grab is named and written from, taken now.
    SCaptureJob TakeCaptureJob(const SCaptureParams& params, CGraphMain* graph);
    // A frame grabbed from the graph and written as the job says (waits for
    // the frame: the capture thread's).
    bool SaveGrabbedFrame(const SCaptureJob& job);
    // Writes a grabbed frame as the job says.
    bool SaveJobFrame(const SCaptureJob& job, const std::vector<BYTE>& frame);
    // A snapshot of the picture at its shown size, which the video filter
    // cannot take: the frame is asked for and the window goes on; its timer
    // takes the frame once it is in (or gives up after the grab's two
    // seconds) and copies it to the clipboard or writes the file. A paused
    // picture is taken where it is. A newer snapshot, the close of the media
    // or a bookmark's picture grab ends one that still waits.
    bool BeginSnapshot(bool toClipboard, const SCaptureJob& job);
    void OnSnapshotTimer();
    void EndPendingSnapshot();
    struct SPendingSnapshot {
        bool toClipboard = false;
        SCaptureJob job;
    };
    std::optional<SPendingSnapshot> m_pendingSnapshot;
    std::wstring CaptureRequestName(int format);
    // Writes a grabbed frame (a 32-bit time, then a DIB) scaled to `size`:
    // format 0 BMP, 1 JPEG; false for another format or a failed write.
    // quality: 0-255, or -1 for the setting's.
    static bool SaveFrameToFile(const std::vector<BYTE>& frame, int format, SIZE size, const std::wstring& file,
                                int quality = -1);
    void LoadCaptureParams(bool keepFolder);
    bool CaptureFrames(bool byFilter, bool burst);
    void StopCaptureThread();
    bool CaptureStopRequested() const;
    // The wait between burst frames in slices of 100 ms, ended early by a stop.
    void WaitCaptureInterval(int interval, const std::function<void(DWORD)>& sleep);
    void SetWallpaperStyle(int style);
    afx_msg void OnCaptureBurst();
    std::mutex m_captureLock;             // guards m_captureParams (UI and capture thread)
    std::atomic<bool> m_grabAbort{false}; // ends a frame grab in progress
    bool m_bRemoteCaptureWaiting = false; // a remote capture waits for its file
    // -- subtitle-cue and frame steps --
    virtual bool GraphStepFrame(bool back);
    afx_msg void OnSubRew();
    afx_msg void OnSubFF();
    void OnSubCueStep(UINT id);
    afx_msg void OnFFOrSearch();
    // -- fit to video, minimise and pause --
    afx_msg void OnSizeToFitCommand();
    afx_msg void OnMinimizeAndPause();
    // -- split view and window steps --
    void OnSplitView(UINT id);
    void OnWindowStep(UINT id);
    // The skin's smallest window (with the channel panel when it shows).
    virtual SIZE SkinMinimumWindowSize();
    // -- further commands --
    void OnDefaultOpenChoice(UINT id);
    afx_msg void OnRepeatOneKey();
    afx_msg void OnWirelessDisplayKey();
    virtual bool GraphSetAudioDelay(int milliseconds);
    void OnSoundSync(UINT id);
    // Opens an http(s) address in the user's browser; 1 when it was started.
    virtual int OpenUrlExternally(const std::wstring& url);
    afx_msg void OnAdButton();
    afx_msg void OnDvdControl();
    void OnChannelDemoPage(UINT id);
    afx_msg void OnWebHome();
    afx_msg void OnWebPrev();
    afx_msg void OnWebNext();
    afx_msg void OnWebReload();
    afx_msg void OnSubSyncSave();
    afx_msg void OnUpdateCheck();
    // The sync offset (ms) at the last sync save; 0 for a new subtitle.
    int m_nSavedSubtitleSync = 0;
    void ApplyPresetWithMessage(const std::wstring& name);
    void OnPanScanPresetItem(UINT id);
    afx_msg void OnPanScanPresetNext();
    afx_msg void OnToggleMessageType();
    afx_msg void OnDeleteCurrentFile();
    afx_msg void OnLayeredWindowSettings();
    // -- home page, advertisement link, favourites --
    afx_msg void OnHomePage();
    afx_msg void OnAdLink();
    void OnFavouriteAdd(UINT id);


    // ================= playlist commands and online-content banners =================
    struct PlaylistDeleter {
        void operator()(CPlayListMain* list) const;
    };
    // Owns m_pPlayList.
    std::unique_ptr<CPlayListMain, PlaylistDeleter> m_playListOwned;
    // Entries that the playlist read off the UI thread are there: they go
    // into the list, and the first plays when a play found the list empty
    // while they were on their way.
    afx_msg LRESULT OnPlaylistFetched(WPARAM, LPARAM);
    // Tells the user of the playlists that adds read and that gave nothing.
    void TellListsGivingNothing();
    bool m_bPlayWhenListArrives = false;
    // The shuffle's picks.
    std::mt19937 m_playlistRandom{std::random_device{}()};
    std::mt19937& PlaylistRandom();
    // Adds the media files a local wildcard pattern matches (folders recursively).
    void AddWildcardToPlaylist(std::wstring pattern);
    // Entry `index`; a descriptor entry is first replaced by a plain copy.
    CMediaInfo* PlainCopyOfDescriptorEntry(int index);
    void OnPlaylistNext();
    void StepPlaylist(bool forward);
    // Makes entry `index` current and highlights its row.
    void SetCurrentPlaylistEntry(int index);
    // Unbinds the skin's list control from the model (before the skin goes).
    void DetachPlaylistListBox();
    // The playlist's menu resources (the context menu and the skin buttons' menus).
    static void RegisterPlaylistMenuResources();
    afx_msg void OnPlaylistPopupMenu();
    afx_msg void OnPlaylistAddFiles();
    afx_msg void OnPlaylistAddFolder();
    afx_msg void OnPlaylistOpenList();
    afx_msg void OnPlaylistRepeat();
    afx_msg void OnPlaylistShuffle();
    afx_msg void OnPlaylistRememberToggle();
    afx_msg void OnPlaylistFolderSortToggle();
    afx_msg void OnPlaylistSort(UINT id);
    afx_msg void OnPlaylistPopupButton(UINT id);
    afx_msg void OnPlaylistDelete(UINT id);
    afx_msg void OnPlaylistDeleteAll();
    afx_msg void OnPlaylistOpenFolder();
    afx_msg void OnPlaylistPlaySelected();
    afx_msg void OnPlaylistSelectAll();
    afx_msg void OnPlaylistInvertSelection();
    afx_msg void OnPlaylistSave();
    afx_msg LRESULT OnPlaylistControlChange(WPARAM wParam, LPARAM);
    afx_msg LRESULT OnPlaylistControlRightClick(WPARAM, LPARAM lParam);
    afx_msg LRESULT OnUpdatePlaylist(WPARAM wParam, LPARAM);
    // The descriptor banner under the mouse cursor, or null.
    CKezBanner* FindBannerAtCursor();
    // Shows (5) or hides (0) a banner group: -1; any other status is returned as it is.
    int ShowBannerGroup(int groupId, int status);

    // ================= bookmark commands, volume notices and section skip =================
    // The bookmark store the commands work on: the program's one (tests give their own).
    virtual CBookMarkList& BookmarkStore();
    afx_msg void OnBookmarkAdd();
    afx_msg void OnBookmarkEraseAll();
    afx_msg void OnBookmarkPrev();
    afx_msg void OnBookmarkNext();
    afx_msg void OnBookmarkShowThumbnail();
    afx_msg void OnBookmarkEdit();
    afx_msg void OnBookmarkItem(UINT id);
    afx_msg void OnBookmarkMenu();
    // The position of bookmark command `id` (53000 + index) in whole seconds; 0 for none.
    int GetBookmarkSeconds(UINT id);
    // The picture of a new bookmark is taken while the window goes on serving:
    // BeginBookmarkThumbnail asks the graph for the frame (a paused video
    // shows its picture again for it, and stays where it is) and the timer
    // takes it once it is in, or gives up after the grab's two seconds. The
    // bookmark waits for it in m_pendingBookmark. The picture's hexadecimal
    // JPEG text (80 x 60) goes to m_bookmarkThumbnail.
    virtual void BeginBookmarkThumbnail(CGraphMain* graph);
    void OnBookmarkPictureTimer();
    // Adds the bookmark that waits for its picture, with what it has by now
    // (a grab still under way is given up).
    void FinishPendingBookmark();
    struct SPendingBookmark {
        std::wstring path;
        std::wstring comment;
        std::wstring timeText;
        double position = 0;
    };
    std::optional<SPendingBookmark> m_pendingBookmark;
    std::wstring m_bookmarkThumbnail;
    bool m_bookmarkPictureAwaited = false;
    // The add-bookmark dialog: true with the comment when it was confirmed.
    virtual bool AskBookmarkComment(const std::wstring& timeText, std::wstring& comment);
    void StepBookmark(bool next);
    // The bookmark file beside an opened media ("name.vbm"), when there is one.
    void LoadMediaBookmarkFile(const std::wstring& mediaPath);
    // After a change of the user's own list: it is written at once.
    void SaveBookmarksNow();
    // After a close: the media's bookmarks are written, the user's own list is back.
    void SaveBookmarksAfterClose();
    // The Yes/No question before the open file's bookmarks are erased.
    virtual bool ConfirmEraseBookmarks();
    afx_msg void OnSectionSkip();
    afx_msg LRESULT OnMixerControlChange(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnMasterVolumeMessage(WPARAM wParam, LPARAM lParam);
    // Whether a mixer control id is the wave output's (the one the notices follow).
    virtual bool IsWaveMixerControl(DWORD control);
    // ---- application commands, power, focus hand-over, dropped files ----
    afx_msg LRESULT OnAppCommandMessage(WPARAM wParam, LPARAM lParam);
    // The command an application command becomes: handled (1) or not (0).
    int HandleAppCommand(int command, UINT keys);
    afx_msg LRESULT OnPowerBroadcast(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnExternalSetFocus(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnDropFileOpen(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnDropFileAdd(WPARAM wParam, LPARAM lParam);
    // The window to the front (restored unless maximised).
    void BringToFront();
    // Whether a screen point lies on the shown playlist list.
    virtual bool PointOnPlaylistList(POINT screenPoint);
    // ---- the play-information and favourites dialogs ----
    afx_msg void OnPlayInfo();
    afx_msg void OnFavoriteDialog();
    // ---- the time jump ----
    afx_msg void OnGoToTime();
    // The time-jump dialog opened with `text`: true with the accepted text.
    virtual bool AskJumpTime(std::wstring& text);
    // ---- dialogs run from commands (open URL, About, section skip, pan-and-scan presets, shutdown) ----
    afx_msg void OnOpenUrl();
    afx_msg void OnPlaylistAddUrl();
    afx_msg void OnAbout();
    afx_msg void OnSectionSkipSettings();
    afx_msg void OnPanScanPresetEdit();
    // The open-URL dialog started with `url`: true with the typed address and its title.
    virtual bool AskOpenUrl(std::wstring& url, std::wstring& title);
    // The About sheet's caption: the display name and the version text when there is one.
    std::wstring AboutCaption();
    // Every modal dialog of these commands runs through these two.
    virtual INT_PTR RunModalDialog(CDialog& dialog);
    virtual INT_PTR RunModalSheet(CPropertySheet& sheet);
    // Asks the login manager to power the machine off, on a thread of its own
    // (the login manager may ask the user first); `refused` runs on this
    // thread with the reason when it refuses. The window's end drops the answer.
    virtual void RequestSystemPowerOff(std::function<void(const std::wstring& reason)> refused);
    // The bus the login manager is asked on; empty: the system bus.
    std::string m_loginBusAddress;
    std::shared_ptr<Yul::BackgroundWork> m_powerOffRequest;
    // Lets the graph go of the DSP plug-in and unloads it (when the window goes).
    void FreeDspPlugin();
    // ---- the video area and moves between monitors ----
    // The part of the client area the skin leaves for the picture, in screen coordinates.
    void GetVideoRect(RECT* rect);
    // Tells the new size of the video area once per new, non-empty size.
    void ShowCurrentVideoSize(const RECT& rect);
    // Whether the shown window's video area has been laid out once.
    bool m_bVideoSizeSeen = false;
    struct SMonitorArea {
        RECT monitor;
        RECT work;
    };
    // The monitors in the window layer's order, each with its work area.
    virtual std::vector<SMonitorArea> MonitorAreas();
    // A full-screen window to the next (1) or previous (0) monitor.
    void MoveFullScreenToMonitor(int next);
    // A window to the right (1) or left (0) half of the work area, on to the next monitor's.
    void SnapWindowToHalf(int right);
    afx_msg void OnMoveToRight();
    afx_msg void OnMoveToLeft();
    // ---- links of the skin's browser pages ----
    // A browser control (`controlId`) showing `pageUrl` is about to navigate to
    // `url`: true when the navigation is cancelled (a "vekcmd://" link, run
    // only from a page of a trusted origin).
    bool OnBrowserBeforeNavigate(UINT controlId, const std::wstring& url, const std::wstring& pageUrl);
    // Whether a page may run player commands: it comes from where the player
    // itself sent the control, or from a maker host that setting.ini names.
    bool IsPageCommandOriginAllowed(UINT controlId, const std::wstring& pageUrl);
    // The address the player last sent a browser control to; empty without the control.
    virtual std::wstring BrowserControlAddress(UINT controlId);
    // The maker hosts setting.ini names (lower case).
    virtual std::vector<std::wstring> TrustedPageHosts();
    // Stops the system-volume notices (before the window goes).
    void ReleaseEndpointVolumeCallback();
    // The last wave-output volume the change notice saw; -1 before the first.
    int m_nLastWaveNotified = -1;
    // The player sets the system volume (both system volumes are the sound
    // server's one sink) to `percent`: the notices of that change are its
    // own, not news for the user.
    void NoteOwnSystemVolume(int percent);

    // ---- web pages, YouTube links, mini-app host, subtitle-database notices, navigator opens ----
    // Deletes the parts below where their types are known (this header only names them).
    class TrayPageReceiver;
    struct OwnedPartDeleter {
        void operator()(YoutubeMovieParser* p) const;
        void operator()(CWebBrowserWnd* p) const;
        void operator()(TrayPageReceiver* p) const;
        void operator()(LiveKezClient* p) const;
    };
    // A YouTube page link of the request becomes the URL of its chosen stream;
    // false without a request, for another link or when the parser failed.
    bool ResolveYouTubeRequest(COpenMediaSrc* request);
    // A new parser for one link (tests give their own).
    virtual std::unique_ptr<YoutubeMovieParser> MakeYoutubeParser();
    // What a resolved link changes in windows, done on the UI thread.
    struct YouTubeUiWork;
    void ApplyYouTubeUiWork(YouTubeUiWork& work);
    // The posted form: takes the work object.
    void ApplyPostedYouTubeWork(LPARAM work);
    void ShowYoutubeQualityLabel(const std::wstring& label);
    // Owns m_pYoutubeParser; the lock guards the swap (the graph thread resolves links).
    std::unique_ptr<YoutubeMovieParser, OwnedPartDeleter> m_youtubeParserOwner;
    std::mutex m_youtubeParserLock;
    // The skin's two browsers are let go before the skin's controls are.
    void DetachMiniAppHost();
    // The hidden control page, owned (m_pControlPageWnd points at it).
    std::unique_ptr<CWebBrowserWnd, OwnedPartDeleter> m_controlPageOwner;
    afx_msg void OnSubBrowser();
    // The skin search box's request: the mini browser opens the video search.
    afx_msg void OnSearchBox();
    // The intro link's start-up step runs once.
    bool m_bIntroLinkHandled = false;
    // The database check after an open, once per completed open (main timer).
    void CheckSubtitleDatabaseAfterOpen();
    void CheckSubtitleDatabase();
    bool m_bLumoCheckArmed = false; // set by each completed open
    // A close on the graph thread owes the live-command stop report, which the
    // close request sends on the UI thread.
    bool m_bLiveStopReportOwed = false;
    // A close on the graph thread leaves the request to the UI thread, whose
    // code may still read it: the close request lets it go when it finishes.
    std::atomic<bool> m_bCloseLeftRequest{false};
    // A close that still runs on the graph thread after the close request
    // stopped waiting for it: its record (null when none), its argument, and
    // the open asked for meanwhile, which follows once the close is done.
    std::shared_ptr<CGraphThreadDone> m_graphCloseDone;
    BOOL m_bGraphCloseFinal = FALSE;
    std::unique_ptr<COpenMediaSrc> m_openAfterClose;
    // The close above is queued behind an open that did not stop on its
    // cancel: since when the close waits for it (the stall limit counts from
    // there). Unset otherwise.
    std::optional<std::chrono::steady_clock::time_point> m_heldOpenCloseSince;
    // The stall limit's check of a close queued behind a held open (timer).
    void OnHeldOpenStallTimer();
    void EndHeldOpenWatch();
    // Gives the graph thread of a hung open up: it is left to end on its own,
    // its request is kept for it, a new thread takes its place.
    void GiveUpHungOpenThread(long long waitedMs);
    // On the UI thread: a close the close request stopped waiting for still
    // runs on the graph thread (the window's code then leaves the graph alone).
    bool MediaClosingOnGraphThread() const;
    // The close request's part on the UI thread, once the media is closed
    // (`onGraphThread`: the close ran there).
    void FinishCloseRequest(BOOL final, bool onGraphThread);
    // The graph thread's notice that the close the request stopped waiting for is done.
    void OnGraphCloseDone();
    // The graph thread ends or is given up: a close still running there is
    // finished if it is done, else left to it.
    void SettleGraphCloseAtExit();
    // Reply files of checks superseded while their download ran, by job id.
    std::map<int, std::wstring> m_supersededLumoReplies;
    // A finished download of a database check: true when it was one.
    bool TakeLumoDownloadDone(int jobId, bool succeeded);
    void OnLumoCheckDone(int jobId);
    void FillLumoPageTemplate(std::wstring& page);
    // The register-subtitle command: its database check runs on a thread of
    // its own and the registration goes on when it answers, if the same media
    // and subtitle are still open (the window's end drops it).
    afx_msg void OnRegistSubtitle();
    void ContinueRegistSubtitle(int answer);
    std::shared_ptr<Yul::BackgroundWork> m_lumoRegistCheck;
    // Seams of the database requests and notices (tests replace them).
    virtual bool StartLumoCheck(const std::wstring& media, const std::wstring& subtitle, const std::wstring& replyFile,
                                int* jobId);
    // The check that waits for its answer, as a call the check's own thread
    // makes (it keeps to its arguments): true when the answer is in the reply file.
    using LumoCheckCall =
        std::function<bool(const std::wstring& media, const std::wstring& subtitle, const std::wstring& replyFile)>;
    virtual LumoCheckCall LumoCheckNowCall();
    virtual bool ShowLumoNoticePage(const std::wstring& page, int showMs);
    virtual bool AskYesNo(const std::wstring& text);
    // The notice page's clicks reach OnTrayPageNotify through this.
    std::unique_ptr<TrayPageReceiver, OwnedPartDeleter> m_trayPageReceiver;
    // Owns the live-command client (m_liveKezClient points at it).
    std::unique_ptr<LiveKezClient, OwnedPartDeleter> m_ownLiveKezClient;
    // An entry with live commands: the client connects with its video information.
    void ConnectLiveClient(const std::wstring& host, const std::wstring& videoInfo);
    // The file navigator for media (0) or subtitles (1).
    afx_msg void OnOpenEasy();
    afx_msg void OnOpenSubEasy();
    std::wstring NavigatorStartPath();

    // ---- overlay panels, layered windows, pop-up panel, looks, second subtitle, drop hint ----
    // Owns the two layered windows m_pLayeredWnd and m_pLayeredFullWnd point at.
    struct SLayeredPanelOwner {
        CDlgLayeredWnd* layered = nullptr;
        CDlgLayeredFullWnd* full = nullptr;
        SLayeredPanelOwner() = default;
        SLayeredPanelOwner(const SLayeredPanelOwner&) = delete;
        SLayeredPanelOwner& operator=(const SLayeredPanelOwner&) = delete;
        ~SLayeredPanelOwner();
        void Reset();
    };
    SLayeredPanelOwner m_layeredPanels;
    // The value the last layered page was shown with.
    int m_nLayeredPageValue = 0;
    // WM_NOTIFY_LAYEREDWND_SETTING: the layered window takes the settings.
    LRESULT OnLayeredSettingMessage(WPARAM, LPARAM);
    // Background movie mode (a click-through, faint, topmost full-screen window).
    int m_bBackgroundMovie = 0;
    afx_msg void OnBackgroundMovieToggle();

    // ---- banner clicks and cursor, descriptor banners, capture, media keys, launcher, DVD menus ----
public:
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hit, UINT message);
    // Sets the hand cursor when it is over a clickable banner while media plays; true when set.
    bool SetBannerHandCursor();
    // 1 when a click on the banner under the cursor was taken.
    int OnBannerClick();
    void ShareBannerLink(CKezBanner* banner);
    // The banner a click or the cursor reaches: an active banner under the cursor, or null.
    virtual CKezBanner* ClickableBannerAtCursor();
    // Puts a banner's link on the clipboard as text; true when the clipboard took it.
    virtual bool CopyLinkToClipboard(const std::wstring& link);
    // Shows a share notice ("copied") in the window's own message box.
    virtual void ShowShareNotice(const std::wstring& text);
    // A whole banner group on or off, in the engine and in the banner request's banners.
    void SetBannerGroupShown(int groupId, int shown);
    // Starts a background download into a file with the main window as the one told;
    // the job id, or -1 when nothing was started.
    virtual int StartFileDownload(const std::wstring& url, const std::wstring& file);
    // The audio-capture start in the graph (format 0 prepares, 1 starts); true when it succeeded.
    virtual bool GraphStartAudioCapture(const std::wstring& target, int format);
    // The playlist's current entry (a plain item or a descriptor), or null.
    virtual CMediaInfo* CurrentPlaylistEntryObject();
    // The update check's launcher result handling (the automatic form).
    virtual int HandleUpdateLauncherCode(int code);
    virtual int InstallBridgeWithLauncher(const std::wstring& launcherIni);
    // The media-key service on the session bus while the preference is on.
    std::unique_ptr<mainwnd::MediaKeysService, void (*)(mainwnd::MediaKeysService*)> m_mediaKeys{nullptr, nullptr};
    // Which session bus the media-key service joins (tests use a private one); empty: the user's.
    std::string m_strMediaKeysBus;
    // Tells the media-key service what the player is doing now.
    void PublishMediaKeysState();
    // The taskbar button's progress: its state from the play state, and the
    // value of the main tick (position of the playable length).
    void UpdateTaskbarProgress();
    void StepTaskbarProgress(int position, int length);
    // Made with the window when the system has a taskbar; deleted with it.
    void CreateTaskbarControl();
    void DestroyTaskbarControl();
    // The speech object m_pTextToSpeech points at.
    std::unique_ptr<CTextToSpeech, void (*)(CTextToSpeech*)> m_ownTextToSpeech{nullptr, nullptr};
    // DVD menus: the navigator's information interface of the current DVD graph (an added reference), or null.
    virtual IDvdInfo2* QueryDvdInfo2();
    virtual bool DvdGraphClick(bool activate, int x, int y);
    void OnDvdMenuItem(UINT id);
    // The DVD's own menus and chapter steps; the subpicture switch.
    void OnDvdNavigatorMenu(UINT id);
    afx_msg void OnDvdSubpictureSwitch();
    virtual bool DvdSetSubpictureState(bool on);
    afx_msg void OnAudioCaptureDialog();
    // ---- picture-capture and wireless-display dialogs ----
    afx_msg void OnGrabBitmapDialog();
    // Makes and creates the wireless-display dialog (m_pWiDiDlg stays null on failure).
    void MakeWirelessDisplayDialog();
    // With the automatic-capture preference on, an opened file is captured from its start.
    void StartAudioCaptureOnOpen();
    // Asks whether a DVD goes on where it was left (or resumes at once), as the preference says.
    void AskDvdResume();
    // The DVD graph's saved place: whether it can resume there (apply false) or did (apply true).
    virtual bool GraphDvdResume(bool apply);
    // The Yes/No box of the DVD resume question (its check box stores the answer); the answer.
    virtual int AskDvdResumeQuestion();
    // ---- touch gestures, the sleep notice, the minimise system command, Flash and page events ----
    afx_msg LRESULT OnGestureNotify(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnGesture(WPARAM wParam, LPARAM lParam);
    afx_msg void OnSysCommand(UINT id, LPARAM lParam);
    afx_msg LRESULT OnCtlColorEdit(WPARAM wParam, LPARAM lParam);
    // Reads the information of a gesture through the system's function (looked
    // up at the first gesture, kept while found); false without it.
    virtual bool ReadGestureInfo(LPARAM handle, mainwnd::GestureInfo& info);
    // What a gesture configuration at a screen point enables.
    mainwnd::GestureConfig GestureConfigAt(POINT screen);
    void OnPanGesture(const mainwnd::GestureInfo& info);
    FARPROC m_pfnGetGestureInfo = nullptr;
    mainwnd::PanGestureState m_panGesture;
    // The login manager's sleep notice, passed to OnPowerBroadcast.
    void StartSleepWatcher();
    std::unique_ptr<mainwnd::SleepWatcher, void (*)(mainwnd::SleepWatcher*)> m_sleepWatcher{nullptr, nullptr};
    // Which system bus the sleep watcher listens on (tests use a private one); empty: the machine's.
    std::string m_strSleepBus;
    // The skin's browser and Flash controls report to these.
    class PageEventReceiver;
    class FlashCommandReceiver;
    std::unique_ptr<PageEventReceiver, void (*)(PageEventReceiver*)> m_pageEventReceiver{nullptr, nullptr};
    std::unique_ptr<FlashCommandReceiver, void (*)(FlashCommandReceiver*)> m_flashReceiver{nullptr, nullptr};
    CWebBrowserEventReceiver* PageReceiver();
    CFlashEventReceive* FlashReceiver();
    // Connects the bound browser controls (and, with a Flash player, the Flash
    // controls) to the receivers above.
    void ConnectSkinPageReceivers();
    // The receivers' handlers; `controlId` names the sending control (0: none of the skin's).
    void OnBrowserNavigateError(CWebBrowserWnd* host, const std::wstring& url, int status, bool* cancel);
    void OnBrowserNewWindowRequest(CWebBrowserWnd* host);
    virtual void OnFlashCommand(CFlashWnd* host, const std::wstring& command, const std::wstring& args);
    UINT SkinControlIdOfBrowser(const CWebBrowserWnd* host);
    UINT SkinControlIdOfFlash(const CFlashWnd* host);
    afx_msg LRESULT OnPostNaviBrowser(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPostNaviVekTv(WPARAM wParam, LPARAM);
    // The skin browser that WM_POST_NAVIBROWSER names, while it is still one of the window's.
    YXConBrowser* PageBrowserById(UINT controlId);
    virtual void NavigateBrowserControl(YXConBrowser* browser, const std::wstring& url);
    // Opens an address in the user's browser (tests answer it); false when it could not.
    virtual bool FlashOpenInBrowser(const std::wstring& url);
    // The mini-app pages hear of the player's transport (0 stop, 1 play, 2 pause, 3 forward, 4 rewind,
    // 5 next file, 6 previous file, 7 volume).
    virtual void FireMiniAppPageEvent(int eventId);
    // Play/pause while a mini-app page is on show: the page is told, the button follows.
    void PlayPauseMiniAppPage();
};
