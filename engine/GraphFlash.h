#pragma once
// CGraphFlash: the graph object of Flash movies (GraphKind 2). It builds no
// filter graph: a Flash host window lies over the video window and the
// playback operations go to the Flash control, times counted in frames at 12
// a second. The movie's commands ("flash_eof", "browseropen", "vekcmd")
// become player actions.
//
// The host window is reached through IFlashHost, made by the factory that the
// program installs (the online-content host window); without one the built-in
// host stands in, which loads the player control the way the host window
// does: there is no Flash player on this system, so the creation fails and an
// open reports "cannot play" and closes everything.

#include "engine/GraphMain.h"
#include "online/browser/FlashWnd.h"

#include <functional>
#include <memory>
#include <string>

// What the Flash graph uses of a Flash host window and of its control.
class IFlashHost {
public:
    virtual ~IFlashHost() = default;
    virtual bool IsPlayerInstalled() = 0;
    // The host with the registered control, or with the control made from a file.
    virtual bool Create(HWND parent, const RECT& rect) = 0;
    virtual bool CreateFromFile(HWND parent, const RECT& rect, const std::wstring& file) = 0;
    virtual bool LoadMovie(const wchar_t* path) = 0;
    virtual void Close() = 0;
    virtual void SetReceiver(CFlashEventReceive* receiver) = 0;
    virtual HWND Window() = 0;
    // The control's own window (found once and remembered); null without one.
    virtual HWND ControlWindow() = 0;
    // The control; false/0 without one.
    virtual bool HasControl() = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual void GotoFrame(long frame) = 0;
    virtual long CurrentFrame() = 0;
    virtual long TotalFrames() = 0;
};

class CGraphFlash : public CGraphMain, public CFlashEventReceive {
public:
    using HostFactory = std::function<std::unique_ptr<IFlashHost>()>;
    // The factory of the program's host windows (null: the built-in host).
    static void SetHostFactory(HostFactory factory);

    CGraphFlash(IGraphHost* mainWnd, CGlobalSetting* setting);
    ~CGraphFlash() override;

    bool CreateGraph(int formatCode, CVideoWnd* videoWnd, CWnd* msgWnd) override;
    void CloseGraph() override;
    HRESULT OpenMedia(const wchar_t* path, int option) override;
    HRESULT Play(bool run) override;
    HRESULT Stop(LONGLONG position) override;
    HRESULT SetPosition(LONGLONG position, bool keyFrame, int mode) override;
    LONGLONG GetCurrentPosition() override;
    LONGLONG GetDuration() override;
    HRESULT SetRate(double rate) override;
    double GetRate() override;
    bool IsOpen() override;
    HRESULT ProcessGraphEvents() override;
    std::pair<int, int> GetPictureAspectRatio() override;
    bool HasGraph() override;
    bool SetVideoWindowPosition(int x, int y, int width, int height) override;
    bool GetVideoWindowPosition(LONG* x, LONG* y, LONG* width, LONG* height) override;
    void ShowVideoWindow(bool show) override;

    // CFlashEventReceive
    void OnFSCommand(CFlashWnd* host, const std::wstring& command, const std::wstring& arguments) override;

    static LONGLONG FrameToTime(long frame) { return static_cast<LONGLONG>(frame) * 10'000'000 / 12; }
    static long TimeToFrame(LONGLONG time) { return static_cast<long>(time * 12 / 10'000'000); }
    IFlashHost* Host() const { return m_host.get(); }

protected:
    // The browser and the owner window, for the movie's commands.
    virtual bool OpenInBrowser(const std::wstring& url);
    virtual void SendToOwner(HWND owner, const COPYDATASTRUCT& data);

private:
    std::unique_ptr<IFlashHost> m_host;
};
