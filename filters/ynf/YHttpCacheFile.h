#pragma once
// An HTTP resource downloaded by a thread of its own into a private temporary
// cache file while a reader reads the same file. The download keeps a job:
// the resource's length, the position of the cache file's first byte in the
// resource (the start offset) and the bytes downloaded so far.

#include "filters/ynf/HttpUrl.h"
#include "filters/ynf/YFileBase.h"
#include "filters/ynf/YThread.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vek::ynf {

class YHttpCacheFile : public YFile {
public:
    // The connection's time-outs (connect, receive, send); a stalled server
    // cannot hold a reader or StopDownload longer than this without a byte.
    static constexpr DWORD kTimeoutMs = 10000;
    static constexpr int64_t kFirstReply = 102400;  // StartDownload returns after this much
    static constexpr int64_t kReopenBefore = 0x100000;

    YHttpCacheFile();
    ~YHttpCacheFile() override;

    // A plain local file.
    std::unique_ptr<YFileBase> Clone() override;
    DWORD Read(void* buffer, DWORD count) override;
    uint64_t Seek(uint64_t position) override;
    uint64_t Tell() override;
    uint64_t GetSize() override;
    BOOL Close() override;

    // Starts downloading the resource from `start` into a new cache file and opens it for reading.
    BOOL OpenUrl(const char* url, int64_t start);
    // Starts over 1 MiB before the position and waits until the cache file
    // holds 1 MiB, the download is complete or it has ended.
    BOOL Reopen(int64_t position);
    // Continues the job after its thread ended; TRUE when it runs.
    BOOL ResumeDownload();
    // Ends the download thread (a blocked read is cancelled).
    void StopDownload();

    int64_t GetTotalLength() const;
    int64_t GetStartOffset() const;
    int64_t GetDownloadedEnd() const;
    bool DownloadRunning() const;
    std::string JobUrl() const;
    std::string ContentType() const;
    void SetUserAgent(const char* agent);

    // Waits until ready() holds (true), the download thread has ended or
    // `cancel` is set (false after one more test of ready()). Woken by every
    // write of the download and by WakeWaiters.
    bool WaitForData(const std::function<bool()>& ready, const std::atomic<bool>* cancel = nullptr);
    void WakeWaiters();

    // The cache files this object made and has not yet deleted (tests).
    std::vector<std::string> CacheFileNames() const;

    struct Session; // shared by the object and its download thread

private:
    std::shared_ptr<Session> Current() const;
    BOOL StartDownload(const std::string& url, const std::string& cacheName, int64_t start);
    void DeleteCacheFiles();
    BOOL OpenForReading();

    mutable std::mutex m_sessionLock; // the pin threads ask for sizes while the reader reopens
    std::shared_ptr<Session> m_session;
    std::string m_agent = "YHttpCacheFile";
    std::string m_cacheName;
    std::vector<std::string> m_madeFiles;
    // Wakes waiters of every session this object had.
    std::shared_ptr<std::atomic<uint64_t>> m_wake;
};

} // namespace vek::ynf
