#pragma once
// The streaming service's net stream: a download thread that connects to the
// service (directly or through a SOCKS proxy), opens a title with the packet
// protocol, fetches its subtitle data, walks the service file's chunks to
// the movie, fetches the movie information (zlib-compressed or plain) into a
// header buffer, tells its filter that the header is ready, and then keeps a
// window of the movie data in a ring buffer (in memory or in a private file)
// ahead of the filter's reader, moving the download on request.
//
// Every length the server sends is checked before it is used.

#include "filters/ynf/ServiceAddress.h"
#include "filters/ynf/YBaseSock.h"
#include "filters/ynf/YStreamBuffer.h"
#include "filters/ynf/YnfCommon.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vek::ynf {

class YNetStreamVek {
public:
    enum Event : int { event_Start = 0, event_End = 1, event_GetSub = 0x1001, event_GetHdr = 0x1002,
                       event_Ready = 0x1003 };
    // Bounds of ours on what the server announces.
    static constexpr int32_t kMaxPacketBody = 0x100000 + 16;
    static constexpr int32_t kMaxMovieInformation = 64 << 20;
    static constexpr int32_t kMaxSubtitleData = 16 << 20;
    static constexpr DWORD kStopWaitMs = 3000;

    YNetStreamVek();
    virtual ~YNetStreamVek();
    YNetStreamVek(const YNetStreamVek&) = delete;
    YNetStreamVek& operator=(const YNetStreamVek&) = delete;

    // A service URL ("veks://") or a parameter text; FALSE when it is neither,
    // a thread exists or none can be made.
    BOOL Start(const char* address);
    void Stop();
    void StopAndWait();
    BOOL RequestDownloadAt(int32_t position);
    bool IsRequestPending() const { return m_pending.load() >= 0; }
    bool IsComplete() const { return m_complete.load() || (m_started.load() && !m_running.load()); }
    bool IsRunning() const { return m_running.load(); }

    void SetProxySettings(const ProxySettings& settings);
    ProxySettings GetProxySettings() const;
    void SetBufferSettings(const BufferSettings& settings);
    BufferSettings GetBufferSettings() const;

    int32_t GetSubtitleFlag() const { return m_subtitleFlag.load(); }
    // The subtitle data received (complete once the header is ready).
    std::vector<uint8_t> GetSubtitleData() const;
    std::string GetMessageText() const;

    std::shared_ptr<YStreamBuffer> HeaderBuffer() const;
    std::shared_ptr<YStreamBuffer> MovieBuffer() const;
    void DeleteHeader();
    // Bytes of movie data in the service file (0 before the header is ready).
    int32_t MovieSize() const { return m_movieSize.load(); }
    int32_t InformationTransferSize() const { return m_transferSize.load(); }

protected:
    virtual void OnNetStreamEvent(int code, int value) = 0;
    virtual void TranslateStreamEvent(int code, int value) = 0;

private:
    struct Packet {
        int32_t id = 0;
        std::vector<uint8_t> body;
    };
    void Run();
    bool SendPacket(int32_t id, const std::vector<uint8_t>& body);
    bool ReceivePacket(int32_t wanted, Packet& packet);
    bool MakeMovieBuffer();
    bool Open();
    bool FetchSubtitles();
    int32_t RangeRead(int32_t offset, int32_t count, uint8_t* out);
    bool WalkChunks();
    bool FetchInformation();
    bool RangeDownload(int32_t offset, int32_t count);
    void DownloadMovie();
    void WaitForWake(int timeoutMs);
    void ResetWake();

    YBaseSock m_socket;
    mutable std::mutex m_settingsLock;
    ProxySettings m_proxy{};
    BufferSettings m_buffers = DefaultBufferSettings();
    std::string m_host;
    int32_t m_port = 0;
    bool m_urlForm = false;
    ServiceUrlRecord m_url;
    ServiceParameterRecord m_parameters;

    mutable std::mutex m_dataLock;
    std::shared_ptr<YStreamBuffer> m_header, m_movie;
    std::string m_message;
    std::vector<uint8_t> m_subtitles;
    std::atomic<int32_t> m_subtitleFlag{0};
    std::atomic<int32_t> m_movieSize{0};
    std::atomic<int32_t> m_transferSize{0};
    uint8_t m_fileHeader[84] = {};
    int32_t m_movieOffset = 0;
    int32_t m_movieDataStart = 0;
    int m_error = 0;
    int32_t m_serverError = 0;

    std::thread m_thread;
    std::mutex m_threadLock;
    std::mutex m_wakeLock;
    std::condition_variable m_wakeSignal;
    bool m_woken = false;
    std::mutex m_endLock;
    std::condition_variable m_endSignal;
    bool m_ended = true;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_complete{false};
    std::atomic<int64_t> m_pending{-1};
};

} // namespace vek::ynf
