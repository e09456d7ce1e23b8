#pragma once
// The video window of the renderers and its IVideoWindow.
//
// The window is a top-level window "ActiveMovie Window" (class
// "VideoRenderer", WS_OVERLAPPEDWINDOW, hidden at first), made and served on
// a thread of its own. IVideoWindow: caption, styles, window state,
// visibility (AutoShow shows the window when the graph pauses or runs),
// position, owner (the window becomes a WS_CHILD of it), message drain (mouse
// and keyboard messages are posted to it), border colour, foreground, cursor
// hiding. Closing the window sends EC_USERABORT; its destruction by anyone
// but its renderer sends EC_WINDOW_DESTROYED and ends its thread.
//
// The renderer owns one of these as the aggregated IVideoWindow of its filter
// and tells it, through VideoWindowSite, when window calls may go on; what
// draws the picture plugs in as a VideoWindowPainter when the window starts.

#include "platform/dshow/CtlUtil.h"
#include "platform/dshow/RectEdges.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vek::dshow {

// The renderer's side of its video window (called on the caller's thread).
class VideoWindowSite {
public:
    // S_OK when window calls may go on now, or the error they answer. A
    // renderer that makes its window on first need makes it here.
    virtual HRESULT PrepareVideoWindow() = 0;
    // GetMinIdealImageSize (largest false) and GetMaxIdealImageSize.
    virtual HRESULT IdealImageSize(bool largest, LONG* width, LONG* height) = 0;
    // EC_USERABORT (the user closed the window) or EC_WINDOW_DESTROYED.
    virtual void VideoWindowEvent(LONG code) = 0;

protected:
    ~VideoWindowSite() = default;
};

// What draws into the window.
class VideoWindowPainter {
public:
    // WM_PAINT, on the window's thread: validates the window and draws it.
    virtual void PaintVideoWindow(HWND hwnd) = 0;
    // WM_SIZE, on the window's thread.
    virtual void VideoWindowResized(HWND hwnd) = 0;
    // The border colour or the desktop changed: draw again (any thread).
    virtual void RedrawVideoWindow() = 0;
    // Last on the window's thread, once the window is gone.
    virtual void VideoWindowThreadEnding() {}

protected:
    ~VideoWindowPainter() = default;
};

class VideoWindow final : public CBaseVideoWindow {
public:
    VideoWindow(LPUNKNOWN outer, VideoWindowSite* site);
    ~VideoWindow() override;
    VideoWindow(const VideoWindow&) = delete;
    VideoWindow& operator=(const VideoWindow&) = delete;

    // Makes the window (client size about width x height) and its thread;
    // false when it cannot be made. Again after Stop, a new window.
    bool Start(VideoWindowPainter* painter, int width, int height);
    // Destroys the window and joins its thread (serving what that thread
    // sends meanwhile: the window's destruction notifies its parent's thread,
    // which may be this one).
    void Stop();

    HWND Window() const { return m_hwnd.load(); }
    // The graph pauses or runs: shows the hidden window when AutoShow is on.
    void ShowIfAutoShow();
    COLORREF BorderColor() const { return static_cast<COLORREF>(m_borderColor.load()); }

    // IVideoWindow
    STDMETHODIMP put_Caption(BSTR strCaption) override;
    STDMETHODIMP get_Caption(BSTR* strCaption) override;
    STDMETHODIMP put_WindowStyle(LONG WindowStyle) override;
    STDMETHODIMP get_WindowStyle(LONG* WindowStyle) override;
    STDMETHODIMP put_WindowStyleEx(LONG WindowStyleEx) override;
    STDMETHODIMP get_WindowStyleEx(LONG* WindowStyleEx) override;
    STDMETHODIMP put_AutoShow(LONG AutoShow) override;
    STDMETHODIMP get_AutoShow(LONG* AutoShow) override;
    STDMETHODIMP put_WindowState(LONG WindowState) override;
    STDMETHODIMP get_WindowState(LONG* WindowState) override;
    STDMETHODIMP put_BackgroundPalette(LONG BackgroundPalette) override;
    STDMETHODIMP get_BackgroundPalette(LONG* pBackgroundPalette) override;
    STDMETHODIMP put_Visible(LONG Visible) override;
    STDMETHODIMP get_Visible(LONG* pVisible) override;
    STDMETHODIMP put_Left(LONG Left) override { return PutEdge(RectEdge::Left, Left); }
    STDMETHODIMP get_Left(LONG* pLeft) override { return GetEdge(RectEdge::Left, pLeft); }
    STDMETHODIMP put_Width(LONG Width) override { return PutEdge(RectEdge::Width, Width); }
    STDMETHODIMP get_Width(LONG* pWidth) override { return GetEdge(RectEdge::Width, pWidth); }
    STDMETHODIMP put_Top(LONG Top) override { return PutEdge(RectEdge::Top, Top); }
    STDMETHODIMP get_Top(LONG* pTop) override { return GetEdge(RectEdge::Top, pTop); }
    STDMETHODIMP put_Height(LONG Height) override { return PutEdge(RectEdge::Height, Height); }
    STDMETHODIMP get_Height(LONG* pHeight) override { return GetEdge(RectEdge::Height, pHeight); }
    STDMETHODIMP put_Owner(OAHWND Owner) override;
    STDMETHODIMP get_Owner(OAHWND* Owner) override;
    STDMETHODIMP put_MessageDrain(OAHWND Drain) override;
    STDMETHODIMP get_MessageDrain(OAHWND* Drain) override;
    STDMETHODIMP get_BorderColor(LONG* Color) override;
    STDMETHODIMP put_BorderColor(LONG Color) override;
    STDMETHODIMP get_FullScreenMode(LONG* FullScreenMode) override;
    STDMETHODIMP put_FullScreenMode(LONG FullScreenMode) override;
    STDMETHODIMP SetWindowForeground(LONG Focus) override;
    STDMETHODIMP NotifyOwnerMessage(OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) override;
    STDMETHODIMP SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
    STDMETHODIMP GetWindowPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP GetMinIdealImageSize(LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP GetMaxIdealImageSize(LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP GetRestorePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
    STDMETHODIMP HideCursor(LONG HideCursor) override;
    STDMETHODIMP IsCursorHidden(LONG* CursorHidden) override;

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void ThreadMain(int width, int height);
    // The window when calls may go on; the error to answer otherwise.
    HRESULT Ready(HWND& hwnd);
    // The site's consent alone (for what is kept without touching the window).
    HRESULT Allowed();
    HRESULT PutEdge(RectEdge edge, LONG value);
    HRESULT GetEdge(RectEdge edge, LONG* value);

    VideoWindowSite* const m_site;
    std::atomic<VideoWindowPainter*> m_painter{nullptr}; // set while the window's thread runs
    std::atomic<HWND> m_hwnd{nullptr};
    std::mutex m_startLock;
    std::condition_variable m_startCv;
    bool m_started = false;
    std::thread m_thread;
    HANDLE m_threadDone = nullptr;      // set by the window's thread as its last step
    std::atomic<bool> m_closing{false}; // the renderer destroys the window

    std::atomic<HWND> m_drain{nullptr};
    std::atomic<HWND> m_owner{nullptr};
    std::atomic<bool> m_autoShow{true};
    std::atomic<bool> m_cursorHidden{false};
    std::atomic<LONG> m_backgroundPalette{OAFALSE};
    std::atomic<LONG> m_borderColor{0};
};

} // namespace vek::dshow
