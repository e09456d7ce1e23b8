#pragma once
// CGraphDownStream: the graph object of progressive downloads (GraphKind 10).
// It downloads an HTTP resource into a private cache file on a thread of its
// own and plays the cache file while it grows: the splitter reads it through
// the engine's asynchronous reader, which offers only the bytes that have
// arrived and tells the whole length, so the splitter waits at the end of
// what is there instead of ending the stream.
//
// The duration is the one the file's headers declare when the splitter, which
// sees only the bytes there are, tells less; the playable length is the
// duration in proportion to the bytes downloaded.
// The owner's refresh tick pauses the graph when playback comes within a few
// seconds of it (PauseForData) and calls CheckDownload on every tick, which
// plays again once enough more has arrived, and reports a download that
// ended before the resource's end with WM_VEK_PBERROR (4098, 0), once.
//
// The open waits on its own thread for the first reply of the server; a close
// on the UI thread meanwhile stops the download (which ends that wait) and
// never waits on the network itself.

#include "engine/GraphStandard.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace vek::ynf {
class YHttpCacheFile;
}

class CGraphDownStream : public CGraphStandard {
public:
    // The position may come this close (seconds) to the playable end before the
    // tick pauses, and playback goes on once this much more is there.
    static constexpr int kPauseWithin = 3;
    static constexpr int kResumeAhead = 6;
    // WM_VEK_PBERROR's kind for "the playable time is over".
    static constexpr WPARAM kErrorDurationOver = 0x1002;

    CGraphDownStream(IGraphHost* mainWnd, CGlobalSetting* setting);
    ~CGraphDownStream() override;

    // Whether a path is one this graph downloads (http, https and avis addresses).
    static bool IsDownloadUrl(const std::wstring& path);

    void CloseGraph() override;
    // -1 for a path it cannot download, -2 when a close came during the open,
    // 81 when the download or the render failed.
    HRESULT OpenMedia(const wchar_t* path, int option) override;
    // The longer of the graph's and the one the file's headers declare.
    LONGLONG GetDuration() override;
    LONGLONG GetAvailableDuration() override;
    HRESULT Play(bool run) override;

    // Pauses to wait for more of the file; the tick's CheckDownload plays again.
    void PauseForData();
    bool IsWaitingForData() const { return m_waitingForData.load(); }
    // The tick's look at the download: 0 without a download; 1 when it has just
    // reported a failed download to the owner. Plays a graph paused by
    // PauseForData once kResumeAhead seconds more are there or the download ended.
    int CheckDownload();

    // The download's state, for the owner and the tests.
    bool HasDownload() const;
    bool DownloadComplete() const;
    bool DownloadFailed() const;
    int64_t DownloadedBytes() const;

private:
    std::shared_ptr<vek::ynf::YHttpCacheFile> CurrentDownload() const;
    void StopDownload();

    mutable std::mutex m_downloadLock;
    std::shared_ptr<vek::ynf::YHttpCacheFile> m_download;
    std::atomic<uint64_t> m_closeGeneration{0};
    std::atomic<bool> m_waitingForData{false};
    std::atomic<bool> m_failureReported{false};
    std::atomic<LONGLONG> m_declaredDuration{0};
};
