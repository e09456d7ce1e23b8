#pragma once
// The video window: the child of the main window in which the picture appears.
// It places the video (aspect mode, bars, pan and scan, half view, rotation),
// paints what is not video (black bars, colour key, logo or background),
// draws text subtitles, the on-screen message and bitmap cues itself when the
// renderer does not, polls the subtitle object and hands graph events to the
// attached graph object.
//
// Threads: every member runs on the window's owner thread (the thread that
// constructed the object and creates the window); a call from another thread
// is a programming error, reported as a failed owner check (platform/core/
// ThreadOwner.h). The graph object, which builds and closes
// graphs on the graph thread, reaches the window through RunOnOwner (or the
// Send* helpers), which SendMessage to the window when called from elsewhere.

#include "common/DibImage.h"
#include "platform/ui/AfxWin.h"
#include "common/FontStyle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class CDrawOverlayText;
class CGlobalSetting;
class CGraphMain;
class YMemDC;
struct ISubPicProvider;
struct ISubtitle;
struct BITMAPINFOHEADER;

// Pan-and-scan, flip, half-view and rotation values of the picture. The main
// window's commands and the preset dialog write the fields directly; the video
// window only reads them.
struct PanScanParams {
    int32_t posX;     // 100 = centred, percent of the picture's own width
    int32_t posY;     // 100 = centred, percent of its height
    int32_t posMin;   // limits and step of posX, posY
    int32_t posMax;
    int32_t posStep;
    int32_t sizeX;    // 100 = unscaled
    int32_t sizeY;
    int32_t sizeMin;  // limits and step of sizeX, sizeY
    int32_t sizeMax;
    int32_t sizeStep;
    int32_t flipV;    // picture flipped upside down
    int32_t mirrorH;  // picture mirrored left to right
    int32_t halfView; // 0 none, 1 left, 2 right, 3 top, 4 bottom half fills the window
    int32_t rotation; // quarter turns 0-3

    PanScanParams() { Reset(); }
    void Reset();
};

// Renderer option index of the user interface (0-4) to the renderer setting
// code: 0, 2, 4, 6, 8, with 6 and 8 becoming 7 and 9 when flag is non-zero;
// 0 for an index above 4.
int MapVideoRendererOption(int index, int flag);

// Destroys and deletes the image a holder points to, and clears the holder.
void DeleteDibPtr(CDibImage*& holder);

class CVideoWnd : public CWnd {
public:
    // Timer ids on the window: subtitle polling (100 ms), the graph's
    // buffering tick (200 ms, started by the graph object) and a delayed
    // background repaint (started by the owner).
    static constexpr UINT_PTR kTimerSubtitle = 41;
    static constexpr UINT_PTR kTimerBuffering = 42;
    static constexpr UINT_PTR kTimerBackground = 43;
    static constexpr UINT kControlId = 500;

    // Layer numbers of SetTextStyle and RepaintText.
    static constexpr int kLayerSubtitle = 0;
    static constexpr int kLayerMessage = 1;

    explicit CVideoWnd(CGlobalSetting* settings);
    ~CVideoWnd() override;
    CVideoWnd(const CVideoWnd&) = delete;
    CVideoWnd& operator=(const CVideoWnd&) = delete;

    // Registers the class "VekVideo", takes the text settings over and creates
    // the child window (WS_CHILD | WS_VISIBLE | WS_DISABLED, id 500).
    BOOL CreateVideoWindow(CWnd* parent, const RECT& rect);

    // ---- the graph object ----
    // Attaches a graph object (null detaches): stores it and deletes the
    // current bitmap-cue picture.
    void AttachGraph(CGraphMain* graph);
    CGraphMain* GetGraph() const;
    // Runs `call` on the owner thread: directly there, by SendMessage from any
    // other thread (the owner services it in its message waits). Returns the
    // call's result; 0 when the window does not exist and the caller is not
    // the owner.
    LRESULT RunOnOwner(const std::function<LRESULT()>& call);
    // AttachGraph through RunOnOwner, for the graph thread.
    void SendAttachGraph(CGraphMain* graph);
    bool IsOwnerThread() const;

    // ---- layout ----
    void UpdateVideoLayout();
    void LayoutVideo(int width, int height, int mode);
    RECT CalcDisplayRect(int width, int height);
    // Total bar sizes for a W x H area; false without a graph or a usable
    // display width. windowNarrower gets 1 when the area is narrower than the
    // picture. Any out pointer may be null.
    bool CalcVideoRect(int width, int height, int* hbar, int* vbar, int* windowNarrower, bool fill);
    SIZE GetVideoSize();
    // The aspect override of the settings, else nKeepRatio: 0 stretch, 1 fit, 2 fill.
    int EffectiveAspectMode() const;
    const RECT& GetVideoRect() const { return m_rcVideo; }
    PanScanParams& PanScan() { return m_panScan; }
    const PanScanParams& PanScan() const { return m_panScan; }

    // ---- background and logo ----
    bool ShowImageFile(const std::wstring& path);
    bool ShowImageData(const BYTE* data, DWORD size);
    // True while a picture put in by ShowImageFile or ShowImageData is held.
    bool HasLogoPicture() const { return m_logoImage.bits != nullptr; }
    // Recomposes the back image from the background colour and the logo.
    void PaintBackground(BOOL smooth);
    // Shows the logo instead of the video (hides the renderer's window) or the video.
    void SetLogoMode(BOOL shown);
    BOOL IsLogoShown() const { return m_bLogoShown; }
    // Sets the flag alone, as the graph object does when playback starts.
    void SetLogoShownFlag(BOOL shown) { m_bLogoShown = shown; }
    // Set by the owner before PaintBackground: the background colour and how
    // the logo is drawn (2 centred, 4 tiled, 6 and 7 stretched, 8 and 9
    // fitted, 10 and 12 nine-slice frames; other values no logo).
    COLORREF m_crBackground = 0;
    int m_nBackgroundMode = 0;
    const CDibImage& LogoImage() const { return m_logoImage; }
    const CDibImage& BackImage() const { return m_backImage; }

    // ---- web page over the video ----
    // The control window of a web page shown over the video area; not owned.
    void SetWebWindow(HWND window);
    // The page's document completed: the page goes to the top and the window repaints.
    void OnDocumentComplete(HWND browser, const wchar_t* url);

    // ---- subtitles and the message ----
    void SetSubtitle(ISubtitle* subtitle);
    ISubtitle* GetSubtitle() const { return m_pSubtitle; }
    // The player control's in-process provider: its texts are drawn as the
    // subtitle line as the position passes them. Not owned: the control keeps
    // the provider alive and takes it out of the window before releasing it.
    void SetSubPicProvider(ISubPicProvider* provider);
    ISubPicProvider* GetSubPicProvider() const { return m_pSubPicProvider; }
    void SetSubtitleActive(BOOL on);
    BOOL IsSubtitleActive() const { return m_bSubtitleActive; }
    void SetSubtitleText(const wchar_t* text);
    const std::wstring& GetSubtitleText() const { return m_subtitleText; }
    void SetMessageActive(BOOL on);
    BOOL IsMessageActive() const { return m_bMessageActive; }
    void SetMessageText(const wchar_t* text);
    const std::wstring& GetMessageText() const { return m_messageText; }
    // Percent values.
    void SetSubtitleMargin(int x, int y);
    void SetSubtitleSpacing(int charSpacing, int lineSpacing);
    void SetMessageMargin(int x, int y);
    void SetMessageSpacing(int charSpacing, int lineSpacing);
    void SetSubtitlePosition(int x, int y);
    void SetMessagePosition(int x, int y);
    void SetSubtitleLeftAlign(BOOL on);
    // layer 0 subtitles, 1 the message; null does nothing.
    void SetTextStyle(const SFontStyle* style, int layer);
    // Redraws only the area of one layer.
    void RepaintText(int layer);
    // Shows a bitmap cue (a 32-bit picture, top-down when the height is
    // negative) between cue start and stop; null for both only repaints.
    void ShowBitmapCue(const BITMAPINFOHEADER* header, const void* bits);
    // Deletes the bitmap-cue picture.
    void DeleteCueImage();
    const CDibImage* CueImage() const { return m_pCueImage; }

    // ---- the window's message handling ----
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // What the window reads of and asks of its graph object. The default
    // serves the attached CGraphMain; tests put their own in place where a
    // graph cannot exist here (an Overlay Mixer renderer with its colour key).
    class GraphSource {
    public:
        virtual ~GraphSource() = default;
        virtual bool Attached() = 0;
        virtual int PlaybackState() = 0;
        virtual LONGLONG CurrentPosition() = 0;
        virtual bool HasPresenter() = 0;
        // False while the presenter has nothing to show yet.
        virtual bool PresenterPaint() = 0;
        virtual void PresenterSubtitleClock(LONGLONG time) = 0;
        virtual bool IsOverlayMixerRenderer() = 0;
        // The renderer's window in screen coordinates.
        virtual bool GetVideoWindowPosition(RECT* screen) = 0;
        virtual void RepaintEvr() = 0;
        virtual bool GetOverlayColorKey(COLORREF* key) = 0;
        virtual bool SetVideoWindowPosition(int x, int y, int width, int height) = 0;
        virtual void ShowVideoWindow(bool show) = 0;
        virtual void ProcessGraphEvents() = 0;
        virtual bool OnBufferingTimer() = 0;
        // The decoder's source and delivered sizes, when it exists, is connected and answers.
        virtual bool DecoderSizes(SIZE* source, SIZE* delivered) = 0;
        virtual SIZE StoredVideoSize() = 0;
        virtual void StoreVideoSize(SIZE size) = 0;
    };
    // Replaces the graph source; null goes back to the attached graph object.
    void SetGraphSource(std::unique_ptr<GraphSource> source);

protected:
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnPaint();
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg LRESULT OnGraphNotify(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnRunOnOwner(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    friend class CVideoWndTestAccess;
    class AttachedGraphSource;

    void CheckOwner(const char* operation) const;
    GraphSource& Source();
    void PaintContent(HDC dc, const RECT& paintRect);
    void SetUpLayer(int layer, int fontSizePercent);
    int ApplyDeveloperOverride();
    void DrawLogo(bool smooth, int clientWidth, int clientHeight);
    bool CalcLogoFitBars(int width, int height, int* hbar, int* vbar) const;
    void OnSubtitleTimer();
    void OnSubPicProviderTimer();
    void ClearBitmapCue();
    void SetLayerMargin(int layer, int x, int y);
    void SetLayerSpacing(int layer, int charSpacing, int lineSpacing);
    void TakeTextSettings();
    RECT ClientRect() const;
    // The logo or background is on show rather than video.
    bool BackgroundShown();

    CGlobalSetting* m_pSetting;
    CDibImage m_logoImage;
    BOOL m_bLogoShown = TRUE;
    CDibImage m_backImage;
    std::unique_ptr<YMemDC> m_pMemDC;
    CGraphMain* m_pGraph = nullptr;
    HWND m_hWebWindow = nullptr;
    BOOL m_bWebReady = FALSE;
    PanScanParams m_panScan;
    SFontStyle m_subtitleStyle;
    SFontStyle m_messageStyle;
    BOOL m_bSubtitleStyleDirty = TRUE;
    BOOL m_bMessageStyleDirty = TRUE;
    std::unique_ptr<CDrawOverlayText> m_pSubtitleLayer;
    ISubtitle* m_pSubtitle = nullptr;
    ISubPicProvider* m_pSubPicProvider = nullptr;
    uint32_t m_lastSubPicEntry = 0; // the provider's entry on show, 0 for none
    int64_t m_cueStart;
    BOOL m_bSubtitleActive = FALSE;
    std::wstring m_subtitleText;
    int m_subtitlePosX = 50;
    int m_subtitlePosY = 90;
    BOOL m_bSubtitleLeftAlign = FALSE;
    RECT m_rcLastSubtitle{};
    std::unique_ptr<CDrawOverlayText> m_pMessageLayer;
    BOOL m_bMessageActive = TRUE;
    std::wstring m_messageText;
    int m_messagePosX = 0;
    int m_messagePosY = 4;
    RECT m_rcLastMessage{};
    RECT m_rcVideo{};
    RECT m_rcLastLayout{};
    CDibImage* m_pCueImage = nullptr;
    int64_t m_cueStop = 0;
    std::thread::id m_owner;
    std::unique_ptr<GraphSource> m_source;
    bool m_ownSource = true;
};
