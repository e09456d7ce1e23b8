#pragma once
// CGraphMain: the playback graph object. One DirectShow filter graph, the
// filters every graph of the player carries (audio renderer, video decoder
// filter, null text renderer, video renderer, audio filter), the playback
// state, and the operations through which the main window drives playback.
// The variants (file, stream, DVD, Flash, streaming service, mobile TV, DTV)
// derive from it and override by slot.
//
// Threads. Playback control (play, pause, stop, seek, rate, volume, frame
// step, video placement), graph events and the filter facade run on the UI
// thread; CreateGraph, OpenMedia, CloseGraph and the refreshes may run on the
// graph thread at the same time. The interface slots (graph, renderers,
// filters, presenter) are therefore guarded by one lock: every operation works
// on counted copies taken under it (the Get* accessors), and CloseGraph takes
// the references out under the lock and releases them outside it. Calls into
// windows of another thread (the video window, the host window) are sent to
// that window's thread.

#include "lang/ResourceIds.h"
#include "host/GraphHost.h"
#include "filters/yrf/IVMRAllocatorPresenter.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/Streams.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CEvrWnd;
class CGlobalSetting;
class CGraphBuilder;
class CSpeakerMixer;
class CVideoWnd;
class CWnd;
struct ISubPicProvider;
struct ISubPicProviderFace;
struct ISubtitle;
struct SFontStyle;
struct SVideoStreamInfo;
struct winampDSPModule;
struct IYaf;
struct YafCaptureInfo;
struct IMGOVERLAYINFO2;
struct TXTOVERLAYINFO;
struct GROUPOVERLAYINFO;
namespace vek::engine {
struct COLORKEY;
}

// GraphKind: the variant of an open.
enum GraphKind : int {
    GraphKindNone = 0,
    GraphKindFile = 1,
    GraphKindFlash = 2,
    GraphKindDvd = 3,
    GraphKindDmb = 4, // base of 5 and 7, no object of its own
    GraphKindDmbUsb = 5,
    GraphKindDmbNet = 7,
    GraphKindStream = 8,
    GraphKindDtv = 9,
    GraphKindDownStream = 10,
    GraphKindStreamingService = 11,
};

// PlaybackState.
enum PlaybackState : int {
    PlaybackClosed = 0,
    PlaybackOpening = 1,
    PlaybackStopped = 2,
    PlaybackPaused = 3,
    PlaybackPlaying = 4,
    PlaybackBuffering = 5,
};

// The media-format code of "not recognised".
inline constexpr int kFormatCodeUnknown = 58;
// Longest path an open takes (characters, without the terminator).
inline constexpr size_t kMaxMediaPath = 2083;

// {4C8991B7-D526-45A0-B16A-E79C1A9FEFB6}: the null text renderer.
VEK_GUID(CLSID_NullTextRenderer, 0x4C8991B7, 0xD526, 0x45A0, 0xB1, 0x6A, 0xE7, 0x9C, 0x1A, 0x9F, 0xEF, 0xB6);
// {4248B615-E69E-446D-B060-74DE04FC6E51}: the video decoder filter's control interface.
VEK_GUID(IID_QuindleVideoControl, 0x4248B615, 0xE69E, 0x446D, 0xB0, 0x60, 0x74, 0xDE, 0x04, 0xFC, 0x6E, 0x51);

// Private events of the network sources and of the sibling source module.
inline constexpr LONG EC_YNF_OPENING = 0x5001;
inline constexpr LONG EC_YNF_BUFFERING = 0x5002;
inline constexpr LONG EC_YNF_ERROR = 0x6001;
inline constexpr LONG EC_YNF_ERROR_SOCKET = 0x6002;
inline constexpr LONG EC_YNF_ERROR_RESPONSE = 0x6003;
inline constexpr LONG EC_YSF_INDEXBUILT = 0xB001;
inline constexpr LONG EC_YSF_OPENING = 0xB011;

// The video window's buffering timer.
inline constexpr UINT_PTR kBufferingTimerId = 42;
inline constexpr UINT kBufferingTimerPeriod = 200;
// The main window's "close all media" command is ID_CLOSE_ALL of lang/ResourceIds.h.
// wParam of WM_VEK_ERRORMSG that carries a render-error dialog in lParam.
inline constexpr WPARAM kErrorMsgRenderDialog = 0x101;

// The engine's registered messages are those of app/RegisteredMessages.h.

using PresenterPtr = vek::ComPtr<IVMRAllocatorPresenter>;

// What the graph object reads of the video decoder filter's stream information.
struct VideoInfoSummary {
    int inputWidth = 0;
    int inputHeight = 0;
    int outputWidth = 0;
    int outputHeight = 0;
    int frameRate = 0; // thousandths of a frame per second
};

class CGraphMain : public CUnknown, public IAMGraphBuilderCallback {
public:
    // One filter of the built graph, for the information dialogs.
    struct SFilterInfo {
        std::wstring name;        // cut to 40 characters + "..." when longer than 42
        std::wstring description; // the name, decorated for two stock filters
        vek::ComPtr<IBaseFilter> filter;
    };

    CGraphMain(IGraphHost* mainWnd, CGlobalSetting* setting);

    // ---- the forty slots ----
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    ~CGraphMain() override;
    virtual int GetGraphKind();
    virtual std::wstring GetDisplayTitle(const wchar_t* path);
    virtual std::wstring GetMediaSubtitle(const wchar_t* path);
    virtual bool CreateGraph(int formatCode, CVideoWnd* videoWnd, CWnd* msgWnd);
    virtual void CloseGraph();
    virtual HRESULT OpenMedia(const wchar_t* path, int option);
    virtual HRESULT TogglePlayPause();
    virtual HRESULT Play(bool run);
    virtual HRESULT Stop(LONGLONG position);
    virtual HRESULT SetPosition(LONGLONG position, bool keyFrame, int mode);
    virtual LONGLONG GetCurrentPosition();
    virtual LONGLONG GetDuration();
    virtual LONGLONG GetAvailableDuration();
    virtual HRESULT SetRate(double rate);
    virtual double GetRate();
    virtual bool GetAvailableRange(LONGLONG* first, LONGLONG* last);
    virtual bool IsOpen();
    virtual bool IsNotSeekable();
    virtual void SetSeekKeyframe(int value);
    virtual void GetSeekKeyframe(int* value);
    virtual bool CanSeekKeyframe();
    virtual void SetSourceParam(int value);
    virtual void GetSourceParam(int value);
    virtual bool StopOnErrorAbort();
    virtual std::wstring GetSourceErrorText();
    virtual HRESULT ProcessGraphEvents();
    virtual std::pair<int, int> GetPictureAspectRatio();
    virtual bool HasGraph();
    virtual bool SetVideoWindowPosition(int x, int y, int width, int height);
    virtual bool GetVideoWindowPosition(LONG* x, LONG* y, LONG* width, LONG* height);
    virtual void ShowVideoWindow(bool show);
    virtual bool SaveSnapshotJpeg(const wchar_t* path);
    virtual bool SaveSnapshotBmp(const wchar_t* path);
    // The next frame as an int32 frame time and a DIB into buffer (size bytes).
    virtual bool CaptureToBuffer(BYTE* buffer, uint64_t size);
    virtual bool RefreshVideoFilter();
    virtual bool RefreshAudioFilter();

    // IAMGraphBuilderCallback
    STDMETHODIMP SelectedFilter(IMoniker* moniker) override;
    STDMETHODIMP CreatedFilter(IBaseFilter* filter) override;

    // ---- state and playback ----
    int SetPlaybackState(int state, int param);
    // The same, only while graph is still the object's graph: a call that was
    // working on a graph closed meanwhile on another thread changes nothing.
    int SetPlaybackStateFor(IGraphBuilder* graph, int state, int param);
    int GetPlaybackState() const { return m_nState.load(); }
    int GetPlaybackStateParam() const { return m_nStateParam.load(); }
    bool RebuildAndRun();
    HRESULT StepFrame(DWORD frames);
    int StepFrameBack();
    void SetVolume(int volume, bool store);
    void SetRendererVolume(IBaseFilter* filter, int volume);
    LONGLONG SyncPresentationTime();
    bool GetVideoInfoIfConnected(SVideoStreamInfo* info);
    bool GetVideoInfoIfConnectedSummary(VideoInfoSummary& summary);
    // The filter's stream information reduced to the sizes and the frame rate
    // (all 0 when it cannot be read); true when it was read.
    bool GetVideoInfoSummary(VideoInfoSummary& summary);
    SIZE GetVideoSize(SIZE* out, bool wantDisplay, bool* isOutputSize);
    // A grabbed frame: an int32 frame time, then a DIB. Empty when none came.
    // A paused graph gives the picture it shows and stays where it is.
    std::vector<BYTE> GrabCurrentFrame(const std::atomic<bool>* cancel);
    // A grab that does not wait for its frame: StartFrameGrab asks for it (a
    // paused graph shows its picture again for it; false when no frame can be
    // asked for), PollFrameGrab, called every 50 ms or so, asks again as
    // GrabCurrentFrame does and tells when the frame is in (given to `frame`)
    // or the grab is over without one; EndFrameGrab gives it up. One at a
    // time; the graph's close ends it.
    enum class FrameGrabState { Waiting, Done, Failed };
    bool StartFrameGrab();
    FrameGrabState PollFrameGrab(std::vector<BYTE>& frame);
    void EndFrameGrab();
    // The media time of the picture the video renderer shows (the graph's
    // position while it shows none).
    LONGLONG ShownFramePosition();
    // A paused graph sends the picture it shows through the filter again (to
    // a capture request waiting for a frame); the picture does not move.
    void ShowPausedFrameAgain();
    vek::ComPtr<IBaseFilter> FindFilterByName(const wchar_t* name);
    void ShowFilterPropertyPages(const wchar_t* name);
    bool IsOverlayMixerRenderer();
    bool IsWindowedOverlay();
    bool IsEvrWindowed();
    bool RepaintEvr();
    bool GetOverlayColorKey(vek::engine::COLORKEY* colorKey);
    bool GetAudioWaveFormat(WAVEFORMATEX* format);
    int GetSelectedAudioStream();
    HRESULT SelectAudioStream(int index);

    // ---- construction (graph building) ----
    void BuildGraph(int flags);
    bool ChooseVideoRenderer();
    bool CreateAudioDeviceRenderer();
    bool CreateFilterFromDeviceName(vek::ComPtr<IBaseFilter>& filter, std::wstring& friendlyName);
    vek::ComPtr<IBaseFilter> ReplaceAudioRenderer(IBaseFilter* renderer, const std::wstring& displayName);
    HRESULT ReplaceForeignAudioRenderers();
    bool RebuildFilterList();
    bool SetUpVideoWindow();
    bool PlaceVideoWindow();
    bool SetUpPlainEvr();
    // Makes the EVR's host window on the video window's thread, only where the
    // renderer module can make an Enhanced Video Renderer.
    bool EnsureEvrWindow();
    void ShowEvrWindow(bool show);
    static int ScreenBitsPerPixel();
    bool AddVideoRendererWithOverlayMixer(IUnknown* rendererModule);
    void PrepareGraphBuilder(CGraphBuilder& builder);
    void ReportRenderResult(CGraphBuilder& builder, HRESULT result);
    bool NeedsBuilderRebuild();
    enum BuildFlags : int { BuildVideo = 1, BuildAudio = 2, BuildAll = 3 };

    // ---- graph events ----
    bool OnBufferingTimer();

    // ---- filter set-up ----
    void ApplyVideoFilterSettings();
    static void BuildHwDecoderWords(const CGlobalSetting& setting, int32_t words[8]);
    void ApplyPresenterSettings();
    HRESULT ApplyAudioFilterSettings();
    void RefreshSubtitle();
    void SetSubtitleInstance(ISubtitle* subtitle);
    // The rotation in force (nRotateAngle, with bRotate); the user's own
    // rotation, to which a source's reported rotation is added, is
    // nRotateAngleApplied of the settings.
    void SetRotation(int degrees);

    // ---- audio filter members (IYaf) ----
    HRESULT SetAudioSupportedCodecs(int32_t mask);
    HRESULT SetAudioFilterMode(int mode);
    HRESULT GetAudioFilterMode(int* mode);
    HRESULT SetAudioOutputChannels(int channels);
    HRESULT SetAudioOption9();
    HRESULT SetAudioFilterRate(double rate);
    HRESULT GetAudioFilterRate(double* rate);
    HRESULT SetPlayRatePitch(int keep);
    HRESULT SetAudioOption19(int value);
    HRESULT SetAudioOption21(int value);
    HRESULT SetAudioGain(double factor);
    HRESULT GetAudioStreamCount(int* count);
    HRESULT GetAudioStreamName(int index, wchar_t* name, int* length);
    HRESULT SetCurrentAudioStream(int index);
    HRESULT GetCurrentAudioStream(int* index);
    HRESULT SetActiveAudioChannel(int channel);
    HRESULT GetActiveAudioChannel(int* channel);
    HRESULT SetDspPlugin(winampDSPModule* plugin);
    HRESULT SetEqualizerActive(int active);
    HRESULT SetEqualizerValues(const int32_t* values);
    HRESULT SetNormalizerActive(int active);
    HRESULT SetNormalizerVolume(int volume);
    HRESULT SetNormalizerBoost(int boost);
    HRESULT SetVoiceFilter(int mode);
    HRESULT Set3DSoundActive(int active);
    HRESULT Set3DSoundLevel(int level);
    HRESULT SetReverbActive(int active);
    HRESULT SetReverbLevel(int level);
    HRESULT SetReverbFrequency(int hertz);
    HRESULT SetReverbDelay(int milliseconds);
    HRESULT PrepareAudioCapture(const wchar_t* path);
    HRESULT StartAudioCapture(const wchar_t* path, int quality);
    HRESULT StopAudioCapture();
    HRESULT GetAudioCaptureInfo(YafCaptureInfo* info);
    HRESULT SetAudioDelay(int milliseconds);
    HRESULT GetAudioDelay(int* milliseconds);
    HRESULT SetSpdifPassthrough(int enable);

    // ---- video decoder filter facade (IYvf); E_FAIL without the filter ----
    HRESULT SetCurrentStreamTime(LONGLONG time);
    HRESULT SetCurrentPresentationTime(LONGLONG time);
    HRESULT GetPictAspectRatio(int* x, int* y);
    HRESULT GetVideoInfo(SVideoStreamInfo* info);
    HRESULT SetForceConnection(int force, int width, int height);
    HRESULT SetFrameBufferNum(int count);
    HRESULT SetSubActive(int active);
    HRESULT SetMsgActive(int active);
    HRESULT SetCropMethod(int value);
    HRESULT GetCropMethod(int* value);
    HRESULT SetCropRatio(double ratio);
    HRESULT GetCropRatio(double* ratio);
    HRESULT SetCropImgPos(int value);
    HRESULT GetCropImgPos(int* value);
    HRESULT SetCropPixelH(int left, int right);
    HRESULT GetCropPixelH(int* left, int* right);
    HRESULT SetCropPixelV(int top, int bottom);
    HRESULT GetCropPixelV(int* top, int* bottom);
    HRESULT SetCropSpcColor(int colour);
    HRESULT SetSubPosX(int value);
    HRESULT GetSubPosX(int* value);
    HRESULT SetSubPosY(int value);
    HRESULT GetSubPosY(int* value);
    HRESULT SetSubMarginX(int value);
    HRESULT GetSubMarginX(int* value);
    HRESULT SetSubMarginY(int value);
    HRESULT GetSubMarginY(int* value);
    HRESULT SetMsgText(const wchar_t* text);
    HRESULT SetMsgPosX(int value);
    HRESULT SetMsgPosY(int value);
    HRESULT SetMsgMarginX(int value);
    HRESULT SetMsgMarginY(int value);
    HRESULT SetMsgSpaceChar(int value);
    HRESULT SetMsgSpaceLine(int value);
    HRESULT SetMsgFontStyle(const SFontStyle* style);
    HRESULT SetWaterMarkText(const wchar_t* text);
    HRESULT SetWaterMarkActive(int unused);
    HRESULT SetWaterMarkPosX(int value);
    HRESULT SetWaterMarkPosY(int value);
    HRESULT SetWaterMarkMarginX(int unused);
    HRESULT SetWaterMarkMarginY(int unused);
    HRESULT SetWaterMarkFontStyle(const SFontStyle* style);
    HRESULT SetFlipSrc(int value);
    HRESULT SetFlipDst(int value);
    HRESULT SetMirrorSrc(int value);
    HRESULT SetMirrorDst(int value);
    HRESULT SetRotateSrc(int value);
    HRESULT SetPostProcSize(int width, int height);
    HRESULT SetPostProcQuant(int value);
    HRESULT SetSoftenActive(int value);
    HRESULT SetSoftenValue(int value);
    HRESULT SetSharpenActive(int value);
    HRESULT SetSharpenValue(int value);
    HRESULT SetNoiseActive(int value);
    HRESULT SetNoiseValueY(int value);
    HRESULT SetNoiseValueUV(int value);
    HRESULT SetDeinterlaceActive(int value);
    HRESULT SetBright(int value);
    HRESULT GetBright(int* value);
    HRESULT SetContrast(int value);
    HRESULT GetContrast(int* value);
    HRESULT SetSaturation(int value);
    HRESULT GetSaturation(int* value);
    HRESULT SetHue(int value);
    HRESULT GetHue(int* value);
    HRESULT SetResizeActive(int value);
    HRESULT SetResizeIfMethord(int value);
    HRESULT SetResizeIfSize(int width, int height);
    HRESULT SetResizeNewMethord(int value);
    HRESULT SetResizeNewSize(int width, int height);
    HRESULT SetResizeNewRate(int value);
    HRESULT SetResizeKeepRate(int value);
    HRESULT SetEnableMT(int value);
    HRESULT SetOffetActive(int value);
    HRESULT SetOffsetY_X(int value);
    HRESULT SetOffsetY_Y(int value);
    HRESULT SetOffsetU_X(int value);
    HRESULT SetOffsetU_Y(int value);
    HRESULT SetOffsetV_X(int value);
    HRESULT SetOffsetV_Y(int value);
    HRESULT SetOutputMode(int value);
    HRESULT SetOutputFOURCC(int value);
    HRESULT GetOutputFOURCC(int* value);
    HRESULT SetFrameSkip(int value);
    // remove 0 appends the codecs to the excluded list; otherwise removes
    // them (-1: the list becomes the single value 0).
    HRESULT SetSupportedCodecs3(int remove, const int* codecs, int count);
    HRESULT SetImgOverlayInfo(int id);
    HRESULT SetImgOverlayInfo2(int id, IMGOVERLAYINFO2* info);
    HRESULT SetTxtOverlayInfo(int id, TXTOVERLAYINFO* info);
    HRESULT SetGroupOverlayInfo(int id, GROUPOVERLAYINFO* info);
    HRESULT SetGroupOverlayActive(int id, int active);
    HRESULT GetOverlayRect(int id, RECT* rect);
    HRESULT SetNotifyInfoWnd(HWND window);
    HRESULT Set3DSubtitleMode(int mode, int leftRight);
    HRESULT SetCaptureFileNameRule(int rule);
    HRESULT CaptureToClipboard();
    HRESULT CaptureBitmapFiles(const wchar_t* path, int count, int interval);
    HRESULT StopCapture();
    HRESULT CaptureWallpaper(const wchar_t* path, int style);
    HRESULT CaptureJpegFilesTagged(const wchar_t* path, int quality, int count, int interval);
    // Direct IYvf calls of the set-up and the subtitle hand-over.
    HRESULT SetHwDecoderCodecs(const int32_t words[8]);
    HRESULT MarkStreamChange();
    HRESULT ResetSubtitleClock();
    HRESULT SetFilterSubtitle(ISubtitle* subtitle);
    // The control's in-process provider (null clears) to the decoder filter.
    HRESULT SetSubPicProvider(ISubPicProvider* provider);

    // ---- presenter members ----
    HRESULT SetRendererSubtitleMarginY(int percent);
    HRESULT SetRendererSubtitleTime(LONGLONG time);
    HRESULT SetRendererMessageActive(int active);
    HRESULT SetRendererMessageMarginY(int percent);
    HRESULT SetRenderer3DSubtitleMode(int mode, int leftRight);
    // The control's in-process provider (null clears) to the presenter, drawn
    // through the face the provider's owner lends (SetSubPicProviderFace).
    HRESULT SetRendererSubPicProvider(ISubPicProvider* provider);
    void SetSubPicProviderFace(ISubPicProviderFace* face) { m_pProviderFace = face; }

    // ---- subtitle pass-through and decoder workarounds ----
    void InsertSubtitlePassThrough();
    bool InsertAfterCyberLinkDecoder();
    vek::ComPtr<IBaseFilter> FindCyberLinkDecoder();
    void SuppressOutsideSubtitleLoading(bool off);
    // Switches the outside subtitle filters off for its lifetime when asked,
    // and back on whatever way the scope is left.
    class OutsideSubtitleSuppression {
    public:
        OutsideSubtitleSuppression(CGraphMain& graph, bool active);
        ~OutsideSubtitleSuppression();
        OutsideSubtitleSuppression(const OutsideSubtitleSuppression&) = delete;
        OutsideSubtitleSuppression& operator=(const OutsideSubtitleSuppression&) = delete;

    private:
        CGraphMain& m_graph;
        bool m_active;
    };

    // ---- counted copies of the slots (any thread) ----
    vek::ComPtr<IGraphBuilder> GetGraph() const;
    vek::ComPtr<IBaseFilter> GetVideoRenderer() const;
    vek::ComPtr<IBaseFilter> GetAudioRenderer() const;
    vek::ComPtr<IBaseFilter> GetVideoFilter() const;
    vek::ComPtr<IBaseFilter> GetAudioFilter() const;
    PresenterPtr GetPresenter() const;
    bool HasPresenter() const;
    std::wstring GetMediaPath() const;
    int GetFormatCode() const { return m_nFormatCode.load(); }
    // Whether the last open's render report was of a file that no source could
    // read (no source recognised it, or its container is damaged) rather than
    // of streams that found no filter; set by ReportRenderResult, cleared by
    // CreateGraph. The main window tells such a file as damaged or unsupported.
    bool RenderFoundNoMedia() const { return m_renderFoundNoMedia.load(); }
    // The built-in source's answer to the last load of this graph's open (S_OK
    // when it was not asked). For a network source it tells a server that
    // answered badly (an HTTP_E_STATUS_* error status, INET_E_DOWNLOAD_FAILURE
    // for a body that broke off) from one that could not be reached.
    HRESULT SourceLoadResult() const { return m_sourceLoadResult.load(); }
    CVideoWnd* GetVideoWnd() const;
    HWND GetMessageWindow() const;
    std::vector<SFilterInfo> GetFilterInfo() const;
    int GetVideoInfoIndex() const;
    std::vector<int> GetAudioStreamIds() const;
    bool HasVideo() const { return m_bHasVideo.load(); }
    // Hands the subtitle object made from the media's own streams over to the
    // caller, who destroys it through the subtitle module; null when none.
    ISubtitle* TakeStreamSubtitle() {
        std::lock_guard lock(m_slotLock);
        return std::exchange(m_pStreamSubtitle, nullptr);
    }
    IGraphHost* GetMainWnd() const { return m_pMainWnd; }
    CGlobalSetting* GetSetting() const { return m_pSetting; }

    // Posts a registered message to the message window (nothing without one).
    BOOL PostToMessageWindow(UINT msg, WPARAM wParam, LPARAM lParam) const;

    // ---- fields (see the class comment for the threads) ----
    SIZE m_sizeDisplay{720, 540};
    SIZE m_sizeSource{720, 540};
    // Set by the main window (before each build, and when it loads or unloads
    // a plug-in), read by the build on the thread of the open; not owned.
    std::atomic<winampDSPModule*> m_pDspPlugin{nullptr};
    std::atomic<int> m_nSavedFfdshowSubtitles{-1};
    std::atomic<int> m_nSavedVobSubLoadLevel{-1};
    std::atomic<int> m_nSavedVsFilterLoadLevel{-1};
    std::atomic<int> m_nSavedDivxLoadMode{-1};
    std::atomic<bool> m_bEvrCustomPresenter{true};
    int m_nOpenOption = 0;

protected:
    // Replaces a slot under the lock; the old reference is released after it.
    void SetGraphSlot(vek::ComPtr<IGraphBuilder> graph);
    void SetVideoRendererSlot(vek::ComPtr<IBaseFilter> renderer, PresenterPtr presenter);
    void SetAudioRendererSlot(vek::ComPtr<IBaseFilter> renderer);
    void SetVideoFilterSlot(vek::ComPtr<IBaseFilter> filter);
    void SetAudioFilterSlot(vek::ComPtr<IBaseFilter> filter);
    void SetMediaPath(const std::wstring& path);
    // Runs work on the thread of a window (directly when it is the caller's).
    static void RunOnWindowThread(CVideoWnd* window, const std::function<void()>& work);
    void CallHostApplySubtitleStyle();
    void CallHostSetMessageFont(const SFontStyle& font);
    // True for a variant that creates the own video and audio filters whatever
    // the user's settings say (the settings themselves are left alone).
    virtual bool AlwaysCreatesOwnFilters() const { return false; }
    // Attaches this object to the video window (or detaches it with null).
    void AttachVideoWindow(CGraphMain* graph);
    // The audio filter's IYaf, or null.
    vek::ComPtr<IYaf> QueryYaf() const;

    IGraphHost* const m_pMainWnd;
    CGlobalSetting* const m_pSetting;
    int m_nGraphKind = GraphKindNone;
    std::atomic<int> m_nFormatCode{kFormatCodeUnknown};
    std::atomic<bool> m_renderFoundNoMedia{false};
    std::atomic<HRESULT> m_sourceLoadResult{S_OK};
    std::atomic<int> m_nState{PlaybackClosed};
    std::atomic<int> m_nStateParam{0};
    std::atomic<bool> m_bHasVideo{false};

    // Guards the slots, the path, the windows and the filter lists below.
    mutable std::mutex m_slotLock;
    // Capture buffers handed to the video filter by frame grabs that are over:
    // a frame may still be being copied in, so each lives a while (and at most
    // until the graph, and its streaming, is gone).
    std::mutex m_abandonedCaptureLock;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::vector<BYTE>>> m_abandonedCaptures;
    // A frame grab asks again every 50 ms, 40 times at most.
    static constexpr int kGrabRequests = 40;
    static constexpr int kGrabRequestMs = 50;
    // A zeroed buffer for a grab of the picture at its output size (empty when
    // there is no picture or no memory).
    std::vector<BYTE> NewGrabBuffer();
    // Stops the filter's request and parks the buffer it was given.
    void EndGrab(std::vector<BYTE> buffer);
    // The buffer of the grab StartFrameGrab began (empty: none) and its requests.
    std::mutex m_frameGrabLock;
    std::vector<BYTE> m_frameGrab;
    int m_frameGrabRequests = 0;
    std::mutex m_stateLock;                      // makes SetPlaybackState's compare-and-post one step
    int StoreAndPostState(int state, int param); // under m_stateLock
    std::wstring m_szMediaPath;
    CWnd* m_pMsgWnd = nullptr;
    HWND m_hMsgWnd = nullptr;
    CVideoWnd* m_pVideoWnd = nullptr;
    CEvrWnd* m_pEvrWnd = nullptr; // owned (deleted on the window's thread)
    vek::ComPtr<IGraphBuilder> m_pGraph;
    vek::ComPtr<IObjectWithSite> m_pGraphSite;
    PresenterPtr m_pPresenter;
    vek::ComPtr<IBaseFilter> m_pVideoRenderer;
    vek::ComPtr<IBaseFilter> m_pAudioRenderer;
    vek::ComPtr<IBaseFilter> m_pVideoFilter;
    vek::ComPtr<IBaseFilter> m_pAudioFilter;
    ISubtitle* m_pStreamSubtitle = nullptr; // destroyed through the subtitle module only
    ISubPicProviderFace* m_pProviderFace = nullptr; // lent by the provider's owner
    std::vector<SFilterInfo> m_arrFilterInfo;
    int m_nVideoInfoIndex = -1;
    std::vector<vek::ComPtr<IBaseFilter>> m_arrAudioRenderers;
    IBaseFilter* m_pSelectedAudioRenderer = nullptr; // an element of m_arrAudioRenderers
    std::vector<int> m_vecAudioStreamIds;
    std::unique_ptr<CSpeakerMixer> m_pSpeakerMixer;
    int m_nSavedSpeakerVolume = -1;

private:
    void DestroyStreamSubtitle();
    // Takes the subtitle object from the video decoder filter, the presenter
    // and the video window where they hold it.
    void DetachSubtitleFromDrawers(ISubtitle* subtitle);
};

// Attenuation in hundredths of a decibel for a volume of 0-100.
LONG VolumeAttenuation(int volume);
// Amplification in percent for a volume of 101-200 (100 up to 100).
int32_t VolumeAmplification(int volume);
