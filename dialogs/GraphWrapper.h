#pragma once
// The gallery and thumbnail-sheet makers' view of playback. The makers never
// touch a graph object directly: they go through IGraphWrapper, whose one
// implementation adapts a CGraphMain. The wrapper borrows the graph object the
// main window plays with (opening, closing and reconfiguring then succeed
// without doing anything, so a job runs on the media already open) or owns a
// file graph of its own that it creates and deletes. It also saves the player
// state a job disturbs (position, volume, subtitle switches, A-B repeat range)
// and puts it back when the job ends.

#include "platform/core/WinTypes.h"
#include "platform/ui/AfxWin.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class CGraphMain;
class CGlobalSetting;
class IGraphHost;
class IBaseWndControl;
struct ISubtitle;
struct SVideoStreamInfo;

class IGraphWrapper {
public:
    virtual ~IGraphWrapper() = default;
    virtual bool IsOpen() = 0;
    virtual bool IsPlaying() = 0;
    virtual HRESULT Run() = 0;
    virtual HRESULT Play(bool run) { (void)run; return 0; }
    virtual HRESULT Stop() = 0;
    virtual void Close() = 0;
    virtual LONGLONG GetDuration() = 0;
    virtual void BeginOpen(int a, int b) = 0;
    virtual int CreateGraph(int formatCode, int second, CWnd* owner) = 0;
    virtual int OpenMedia(const std::wstring& path, int option) = 0;
    virtual void ShowVideo(bool show) = 0;
    virtual void SetSubtitleInstance(ISubtitle* subtitle) = 0;
    virtual void SetSubtitleAlignment(int value) = 0;
    virtual HRESULT SetPosition(LONGLONG position, int a, int b) = 0;
    virtual HRESULT GetVideoInfo(SVideoStreamInfo* info) = 0;
    virtual LONGLONG GetCurrentPosition() = 0;
    virtual bool SaveSnapshotBmp(const wchar_t* path) = 0;
    virtual bool SaveSnapshotJpeg(const wchar_t* path) = 0;
    virtual int CaptureToBuffer(BYTE* buffer, uint64_t size) = 0;
    // The frame as the engine hands it (a 32-bit time, then the DIB); empty
    // when no frame came. `cancel` may stop the wait early.
    virtual std::vector<BYTE> GrabCurrentFrame(const std::atomic<bool>* cancel = nullptr) = 0;
    virtual SIZE GetVideoSize(SIZE* size, bool displayed) = 0;
    virtual int OwnsGraph() = 0;
    virtual int ReservedQueryA() = 0;
    virtual int ReservedQueryB() = 0;
    virtual int ReservedQueryC() = 0;
    virtual std::wstring& GetTitleText(std::wstring& text) = 0;
    virtual int GetSubtitleAlignment() = 0;
    virtual void SetSubtitleActive(int active) = 0;
    virtual void ReservedNotifyA(int) = 0;
    virtual void ReservedNotifyB(int) = 0;
    virtual void ReservedNotifyC(int) = 0;
    virtual void ReservedText(const std::wstring&) = 0;
    virtual void ReservedNotifyD(int) = 0;
    virtual void ClearRepeatRange() = 0;
    virtual void SaveState() = 0;
    virtual void RestoreState() = 0;
    // Ends a capture request still pending in the video filter, so that no
    // frame is copied into a buffer after its owner gave up on it.
    virtual HRESULT StopCapture() { return E_NOTIMPL; }
};

class GraphWrapperPlayer : public IGraphWrapper {
public:
    // With a graph: borrowed; the main window is the owner when the owner is
    // the player's main window. Without: a file graph is made and owned, with
    // the owner (when it hosts graphs) as its main window and `setting` as its
    // settings record (the program's settings when null).
    GraphWrapperPlayer(CWnd* owner, CGraphMain* graph, CGlobalSetting* setting = nullptr);
    ~GraphWrapperPlayer() override;
    GraphWrapperPlayer(const GraphWrapperPlayer&) = delete;
    GraphWrapperPlayer& operator=(const GraphWrapperPlayer&) = delete;

    bool IsOpen() override;
    bool IsPlaying() override;
    HRESULT Run() override;
    HRESULT Play(bool run) override;
    HRESULT Stop() override;
    void Close() override;
    LONGLONG GetDuration() override;
    void BeginOpen(int, int) override {}
    int CreateGraph(int formatCode, int second, CWnd* owner) override;
    int OpenMedia(const std::wstring& path, int option) override;
    void ShowVideo(bool show) override;
    void SetSubtitleInstance(ISubtitle* subtitle) override;
    void SetSubtitleAlignment(int value) override;
    HRESULT SetPosition(LONGLONG position, int a, int b) override;
    HRESULT GetVideoInfo(SVideoStreamInfo* info) override;
    LONGLONG GetCurrentPosition() override;
    bool SaveSnapshotBmp(const wchar_t* path) override;
    bool SaveSnapshotJpeg(const wchar_t* path) override;
    int CaptureToBuffer(BYTE* buffer, uint64_t size) override;
    std::vector<BYTE> GrabCurrentFrame(const std::atomic<bool>* cancel = nullptr) override;
    SIZE GetVideoSize(SIZE* size, bool displayed) override;
    int OwnsGraph() override { return m_ownsGraph; }
    int ReservedQueryA() override { return -1; }
    int ReservedQueryB() override { return -1; }
    int ReservedQueryC() override { return -1; }
    std::wstring& GetTitleText(std::wstring& text) override {
        text.clear();
        return text;
    }
    int GetSubtitleAlignment() override { return -1; }
    void SetSubtitleActive(int active) override;
    void ReservedNotifyA(int) override {}
    void ReservedNotifyB(int) override {}
    void ReservedNotifyC(int) override {}
    void ReservedText(const std::wstring&) override {}
    void ReservedNotifyD(int) override {}
    void ClearRepeatRange() override;
    void SaveState() override;
    void RestoreState() override;
    HRESULT StopCapture() override;

    CGraphMain* Graph() const { return m_graph; }
    // The window that gets the repeat notices: the main window's own, never
    // another player's window found by class.
    void SetNoticeWindow(HWND window) { m_noticeWindow = window; }

private:
    CGlobalSetting* Settings() const;
    // The player's graph, its window and settings belong to the player's
    // window thread: a job's worker reaches them there (waiting for it); a
    // graph of the wrapper's own is the caller's.
    void OnPlayerThread(const std::function<void()>& work);
    void SaveStateHere();
    void RestoreStateHere();

    CGraphMain* m_graph = nullptr;
    int m_ownsGraph = 0;
    CGlobalSetting* m_setting = nullptr;
    IBaseWndControl* m_mainWindow = nullptr;
    IGraphHost* m_mainHost = nullptr;
    HWND m_noticeWindow = nullptr;
    LONGLONG m_savedPosition = 0;
    int m_savedVolume = 0;
    int m_savedSubActive = 0;
    int m_savedSubDrawType = 0;
    LONGLONG m_savedRepeatStart = 0;
    LONGLONG m_savedRepeatEnd = 0;
};
