#pragma once
// CGraphStandard: the graph object of local files and audio-CD tracks
// (GraphKind 1). It keeps the base's graph creation, playback control and
// events, and builds the source side of the graph by the media-format code:
// a sibling source filter, the WM ASF Reader, one of the engine's own
// asynchronous stream readers, the built-in source "Feedmill", or plain
// rendering by path; it retries with other codes, rebuilds the graph with the
// engine's own graph builder when the first build is incomplete, and hands the
// opened graph to the seek-bar thumbnail graph.

#include "common/ThreadModule.h"
#include "engine/GraphMain.h"
#include "engine/GraphThumbnailMaker.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class CFileStreamReader;
class CCDDAStreamReader;
class CSrcFileStream;
class CSrcCDDAStream;

class CGraphStandard : public CGraphMain, public GraphThumbnailMaker, public Yul::CriticalSectionBase {
public:
    CGraphStandard(IGraphHost* mainWnd, CGlobalSetting* setting);
    ~CGraphStandard() override;

    // Stop is the graph object's; the thumbnail graph's is called by name.
    using CGraphMain::Stop;

    bool CreateGraph(int formatCode, CVideoWnd* videoWnd, CWnd* msgWnd) override;
    void CloseGraph() override;
    // -1 for a path longer than 2083 characters, -2 when the source set-up gave
    // up (S_FALSE or E_ABORT), 81 when the graph builder's open failed.
    HRESULT OpenMedia(const wchar_t* path, int option) override;
    LONGLONG GetAvailableDuration() override;
    bool IsNotSeekable() override;
    void SetSeekKeyframe(int value) override;
    void GetSeekKeyframe(int* value) override;
    bool CanSeekKeyframe() override;
    void SetSourceParam(int value) override;
    void GetSourceParam(int value) override;
    bool RefreshVideoFilter() override;

    // The main window's seek-bar thumbnail switch.
    void EnableThumbnailGraph(bool on);

    HRESULT OpenWithBuilder(const wchar_t* path, int option);
    HRESULT AddSource(const wchar_t* path, int option, CGraphBuilder* builder);
    HRESULT LoadBuiltInSource(const wchar_t* path);
    HRESULT SetUpOwnSource(const wchar_t* path, CGraphBuilder* builder);
    HRESULT RenderAllOutputs(IBaseFilter* filter);

    // The code group's setting: whether the built-in source is tried first.
    bool UsesBuiltInSourceFirst(int formatCode) const;
    static bool IsDirectSourceCode(int formatCode);

    // The graph the last source was set up in (not counted); null after a failure or close.
    IGraphBuilder* GetOpenedGraph() const { return m_openedGraph; }
    bool IsThumbnailStarted() const { return m_thumbnailStarted; }

protected:
    HRESULT SetUpSiblingSource(vek::ComPtr<IBaseFilter>& slot, int suiteType, const wchar_t* name,
                               const wchar_t* path, const AM_MEDIA_TYPE* type, CGraphBuilder* builder);
    HRESULT SetUpAsfReader(const wchar_t* path, CGraphBuilder* builder);
    HRESULT SetUpStreamReader(const wchar_t* path, bool cdAudio, CGraphBuilder* builder);
    HRESULT RenderSource(IBaseFilter* filter, CGraphBuilder* builder);
    void ReleaseSources();
    // The source slots are written by the thread that opens and closes the
    // graph and read by the UI thread's queries (a close may come while the
    // UI thread asks): writes and the UI side's reads take m_sourceSlotLock,
    // and the UI side works on a copy, which keeps the filter alive.
    vek::ComPtr<IBaseFilter> SourceSlot(const vek::ComPtr<IBaseFilter>& slot) const;
    void SetSourceSlot(vek::ComPtr<IBaseFilter>& slot, vek::ComPtr<IBaseFilter> filter);
    void StartThumbnails();
    void StopThumbnails();
    void RefreshThumbnailVideoFilter();

    vek::ComPtr<IBaseFilter> m_asfReader;
    vek::ComPtr<IBaseFilter> m_aviSource;
    vek::ComPtr<IBaseFilter> m_oggSource;
    vek::ComPtr<IBaseFilter> m_flvSource;
    vek::ComPtr<IBaseFilter> m_mkvSource;
    vek::ComPtr<IBaseFilter> m_mp4Source;
    vek::ComPtr<IBaseFilter> m_ogg2Source;
    vek::ComPtr<IBaseFilter> m_mp3Source;
    vek::ComPtr<IBaseFilter> m_builtInSource;
    vek::ComPtr<IBaseFilter> m_cddaReader;
    std::unique_ptr<CSrcCDDAStream> m_cddaStream;
    vek::ComPtr<IBaseFilter> m_fileReader;
    std::unique_ptr<CSrcFileStream> m_fileStream;
    mutable std::mutex m_sourceSlotLock;
    bool m_reuseGuard = true;
    // The thread whose rebuild is closing the first graph; its close keeps
    // the built-in source. No thread at other times.
    std::atomic<std::thread::id> m_keepBuiltInThread{};
    // Written by an open on one thread and a close on another.
    std::atomic<IGraphBuilder*> m_openedGraph{nullptr};
    BYTE m_thumbnailOff = 0;
    std::atomic<bool> m_thumbnailStarted{false};

    // A close from another thread while a source is being set up: the render
    // in progress is aborted before the close waits for the lock.
    std::atomic<bool> m_addingSource{false};
    std::atomic<bool> m_closing{false};
    CGraphBuilder* m_activeBuilder = nullptr; // guarded by m_builderLock
    std::mutex m_builderLock;
};
