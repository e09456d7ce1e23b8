// The built-in source on an http URL, from a small server of the test's own
// on loopback that answers byte ranges.

#include "tests/platform/media/MediaTestSupport.h"
#include "tests/siblings/feedmill/SourceTestSupport.h"

#include "platform/dshow/VideoRenderer.h"
#include "platform/text/TextConv.h"
#include "siblings/feedmill/FeedmillInterfaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <sstream>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <csignal>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace sourcetest;

// Serves one file at "/media" (200 or 206 for a range), 404 for anything else.
// A server that knows no ranges answers every request with the whole body from
// its start and does not offer ranges; one that also cuts the body sends only
// the first half of it under the whole length; one that stalls sends the first
// half and then the rest only after Release; one without a length names no
// Content-Length and ends the body by closing. Of the servers with ranges, one
// closes its first answer half-way through the bytes it announced, and one
// never sends anything past the middle of the file (each answer ends there,
// under the length it announced).
class FileServer {
public:
    enum class Mode { Ranges, NoRanges, NoRangesCut, NoRangesStall, NoRangesNoLength, RangesCutOnce, RangesCutAtMiddle };
    explicit FileServer(std::vector<uint8_t> body, Mode mode = Mode::Ranges)
        : m_body(std::move(body)), m_mode(mode) {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listen, 16) != 0 ||
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~FileServer() {
        m_stop = true;
        Release();
        shutdown(m_listen, SHUT_RDWR);
        close(m_listen);
        if (m_thread.joinable()) m_thread.join();
    }
    int Port() const { return m_port; }
    // Lets a stalled answer go on with the rest of the body.
    void Release() {
        {
            std::lock_guard<std::mutex> lock(m_releaseLock);
            m_released = true;
        }
        m_releaseChanged.notify_all();
    }
    int Requests() const { return m_requests; }

private:
    void Serve() {
        while (!m_stop) {
            const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) break;
            Answer(client);
            close(client);
        }
    }

    void Answer(int client) {
        std::string request;
        char buffer[2048];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, static_cast<size_t>(n));
        }
        ++m_requests;
        std::ostringstream head;
        if (request.rfind("GET /media ", 0) != 0) {
            head << "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            Send(client, head.str());
            return;
        }
        if (m_mode != Mode::Ranges && m_mode != Mode::RangesCutOnce && m_mode != Mode::RangesCutAtMiddle) {
            head << "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
            if (m_mode != Mode::NoRangesNoLength) head << "Content-Length: " << m_body.size() << "\r\n";
            head << "\r\n";
            if (!Send(client, head.str())) return;
            const size_t length =
                m_mode == Mode::NoRanges || m_mode == Mode::NoRangesNoLength ? m_body.size() : m_body.size() / 2;
            Send(client, std::string(reinterpret_cast<const char*>(m_body.data()), length));
            if (m_mode == Mode::NoRangesStall) {
                {
                    std::unique_lock<std::mutex> lock(m_releaseLock);
                    m_releaseChanged.wait(lock, [this] { return m_released; });
                }
                if (!m_stop)
                    Send(client,
                         std::string(reinterpret_cast<const char*>(m_body.data()) + length, m_body.size() - length));
            }
            return;
        }
        size_t from = 0, to = m_body.size() - 1;
        bool range = false;
        const size_t at = request.find("Range: bytes=");
        if (at != std::string::npos) {
            range = true;
            from = std::stoul(request.substr(at + 13));
            const size_t dash = request.find('-', at);
            if (dash != std::string::npos && std::isdigit(static_cast<unsigned char>(request[dash + 1])))
                to = std::min(to, static_cast<size_t>(std::stoul(request.substr(dash + 1))));
        }
        if (from >= m_body.size()) {
            head << "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            Send(client, head.str());
            return;
        }
        head << (range ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n")
             << "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\nConnection: close\r\n"
             << "Content-Length: " << (to - from + 1) << "\r\n";
        if (range) head << "Content-Range: bytes " << from << "-" << to << "/" << m_body.size() << "\r\n";
        head << "\r\n";
        if (!Send(client, head.str())) return;
        size_t end = to + 1;
        if (m_mode == Mode::RangesCutOnce && m_requests == 1) end = from + (to + 1 - from) / 2;
        if (m_mode == Mode::RangesCutAtMiddle) end = std::min(end, std::max(from, m_body.size() / 2));
        Send(client, std::string(reinterpret_cast<const char*>(m_body.data()) + from, end - from));
    }

    static bool Send(int client, const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = send(client, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    std::vector<uint8_t> m_body;
    Mode m_mode;
    std::mutex m_releaseLock;
    std::condition_variable m_releaseChanged;
    bool m_released = false;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};

HRESULT LoadUrl(IBaseFilter* source, const std::string& url) {
    ComPtr<IFileSourceFilter> file;
    source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(file.ReleaseAndGetAddressOf()));
    return file->Load(vek::text::Utf8ToWide(url).c_str(), nullptr);
}

TEST(FeedmillUrl, PlaysAndSeeksAFileFromAnHttpServer) {
    if (!mediatest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    vek::dshow::SetVideoRendererMemoryMode(true);
    // The MP4 keeps its index at the end: reading it takes ranges.
    FileServer server(mediatest::ReadFile(mediatest::Sample("mp4")));
    ASSERT_GT(server.Port(), 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());

    ComPtr<IBaseFilter> missing = CreateFromModule("Feedmill.ax", CLSID_FeedmillSource);
    ASSERT_TRUE(missing);
    EXPECT_EQ(LoadUrl(missing.Get(), base + "/nothing"), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

    ComPtr<IBaseFilter> source = CreateFromModule("Feedmill.ax", CLSID_FeedmillSource);
    ASSERT_TRUE(source);
    ASSERT_EQ(LoadUrl(source.Get(), base + "/media"), S_OK);
    EXPECT_EQ(OutputPins(source.Get()).size(), 2u);
    SourceGraph graph(source.Get(), true);
    ASSERT_EQ(graph.RenderResult(), S_OK);
    graph.Control()->Pause();
    OAFilterState state;
    graph.Control()->GetState(5000, &state);
    for (RecordingSink* sink : graph.Sinks())
        sink->ClearRecords(); // the frames cued before the seek
    LONGLONG position = 10000000;
    ASSERT_EQ(graph.Seeking()->SetPositions(&position,
                                            AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame |
                                                AM_SEEKING_ReturnTime,
                                            nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    EXPECT_EQ(position, 9600000);
    const PlayReport report = graph.Run();
    EXPECT_EQ(report.endEvent, EC_COMPLETE);
    EXPECT_NEAR(static_cast<double>(report.duration) / 1e7, 2.0, 0.1);
    for (const SinkReport& sink : report.sinks) {
        EXPECT_TRUE(sink.endOfStream);
        if (sink.majorType == MEDIATYPE_Video) {
            EXPECT_EQ(sink.samples.size(), 26u);
        }
    }
    EXPECT_GT(server.Requests(), 1); // ranges
}

const SinkReport* UrlSinkOf(const PlayReport& report, const GUID& major) {
    for (const SinkReport& sink : report.sinks)
        if (sink.majorType == major) return &sink;
    return nullptr;
}

REFERENCE_TIME UrlLastStop(const SinkReport& sink) {
    REFERENCE_TIME last = 0;
    for (const auto& s : sink.samples)
        if (s.hasStop) last = std::max(last, s.stop);
    return last;
}

// An MP4 with its index at the end, too large for one buffer of the reader to
// hold it whole (a reader could otherwise go back to the data without asking
// the server).
std::string LargerMp4() {
    return mediatest::MakeMedia("url-index-at-end.mp4",
                                {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=44100:duration=2", "-c:v", "libx264", "-g", "12",
                                 "-qp", "20", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k"});
}

// Every common container plays to its end from a server with ranges and from
// one without, also when that one names no length. Without ranges the MP4
// whose index follows its data can only be played from a copy of the whole
// body; the other files play as they arrive. (Without a length, an MP3 that
// states no duration of its own has none known before it is played.)
TEST(FeedmillUrl, PlaysEachContainerFromServersWithAndWithoutRanges) {
    if (!mediatest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    vek::dshow::SetVideoRendererMemoryMode(true);
    const std::string indexAtEnd = LargerMp4();
    ASSERT_FALSE(indexAtEnd.empty());
    const std::string indexFirst =
        mediatest::MakeMedia("a-faststart.mp4", {"-i", indexAtEnd, "-c", "copy", "-movflags", "+faststart"});
    struct Case {
        const char* name;
        std::string path;
        bool video;
    };
    const Case cases[] = {{"mp4 index at end", indexAtEnd, true},
                          {"mp4 index first", indexFirst, true},
                          {"mkv", mediatest::Sample("mkv"), true},
                          {"mp3", mediatest::Sample("mp3"), false}};
    for (const Case& c : cases) {
        for (FileServer::Mode mode :
             {FileServer::Mode::Ranges, FileServer::Mode::NoRanges, FileServer::Mode::NoRangesNoLength}) {
            SCOPED_TRACE(std::string(c.name) + (mode == FileServer::Mode::Ranges     ? ", ranges"
                                                : mode == FileServer::Mode::NoRanges ? ", no ranges"
                                                                                     : ", no ranges, no length"));
            ASSERT_FALSE(c.path.empty());
            FileServer server(mediatest::ReadFile(c.path), mode);
            ASSERT_GT(server.Port(), 0);
            ComPtr<IBaseFilter> source = CreateFromModule("Feedmill.ax", CLSID_FeedmillSource);
            ASSERT_TRUE(source);
            ASSERT_EQ(LoadUrl(source.Get(), "http://127.0.0.1:" + std::to_string(server.Port()) + "/media"), S_OK);
            SourceGraph graph(source.Get(), true);
            ASSERT_TRUE(SUCCEEDED(graph.RenderResult()));
            const PlayReport report = graph.Run();
            EXPECT_EQ(report.endEvent, EC_COMPLETE);
            if (c.video || mode != FileServer::Mode::NoRangesNoLength)
                EXPECT_NEAR(static_cast<double>(report.duration) / 1e7, 2.0, 0.1);
            const SinkReport* audio = UrlSinkOf(report, MEDIATYPE_Audio);
            ASSERT_TRUE(audio);
            EXPECT_TRUE(audio->endOfStream);
            EXPECT_NEAR(static_cast<double>(UrlLastStop(*audio)) / 1e7, 2.0, 0.1);
            const SinkReport* video = UrlSinkOf(report, MEDIATYPE_Video);
            ASSERT_EQ(video != nullptr, c.video);
            if (video) {
                EXPECT_TRUE(video->endOfStream);
                EXPECT_EQ(video->samples.size(), 50u);
            }
        }
    }
}

// A server without ranges that ends the body of an MP4 with its index at the
// end half-way: the index never comes, and loading says so instead of making
// pins that deliver nothing.
TEST(FeedmillUrl, FailsToLoadWhenTheBodyEndsBeforeTheIndex) {
    if (!mediatest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    FileServer server(mediatest::ReadFile(LargerMp4()), FileServer::Mode::NoRangesCut);
    ASSERT_GT(server.Port(), 0);
    ComPtr<IBaseFilter> source = CreateFromModule("Feedmill.ax", CLSID_FeedmillSource);
    ASSERT_TRUE(source);
    EXPECT_TRUE(FAILED(LoadUrl(source.Get(), "http://127.0.0.1:" + std::to_string(server.Port()) + "/media")));
    EXPECT_TRUE(OutputPins(source.Get()).empty());
}

// A body that ends before the length its server announced is not the end of
// the media: a server with ranges is asked again for the rest, and what cannot
// be had ends playback with an error instead of as if the media were complete.
TEST(FeedmillUrl, ABodyCutShortIsResumedOrEndsWithAnError) {
    if (!mediatest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    vek::dshow::SetVideoRendererMemoryMode(true);
    const std::string path = mediatest::MakeMedia(
        "url-cut-index-first.mp4", {"-i", LargerMp4(), "-c", "copy", "-movflags", "+faststart"});
    ASSERT_FALSE(path.empty());
    struct Case {
        const char* name;
        FileServer::Mode mode;
        bool complete;
    };
    const Case cases[] = {{"ranges, first answer cut", FileServer::Mode::RangesCutOnce, true},
                          {"ranges, nothing past the middle", FileServer::Mode::RangesCutAtMiddle, false},
                          {"no ranges, body cut", FileServer::Mode::NoRangesCut, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileServer server(mediatest::ReadFile(path), c.mode);
        ASSERT_GT(server.Port(), 0);
        ComPtr<IBaseFilter> source = CreateFromModule("Feedmill.ax", CLSID_FeedmillSource);
        ASSERT_TRUE(source);
        ASSERT_EQ(LoadUrl(source.Get(), "http://127.0.0.1:" + std::to_string(server.Port()) + "/media"), S_OK);
        SourceGraph graph(source.Get(), true);
        ASSERT_TRUE(SUCCEEDED(graph.RenderResult()));
        const PlayReport report = graph.Run();
        const SinkReport* video = UrlSinkOf(report, MEDIATYPE_Video);
        ASSERT_TRUE(video);
        if (c.complete) {
            EXPECT_EQ(report.endEvent, EC_COMPLETE);
            EXPECT_EQ(video->samples.size(), 50u);
        } else {
            EXPECT_EQ(report.endEvent, EC_ERRORABORT);
            EXPECT_TRUE(FAILED(static_cast<HRESULT>(report.endParam1))) << std::hex << report.endParam1;
        }
    }
}

// A faststart MP4 played from a server without ranges that stalls half way,
// run until its first pictures came.
struct StalledDownloadPlayback {
    std::unique_ptr<FileServer> server;
    ComPtr<IBaseFilter> source;
    std::unique_ptr<SourceGraph> graph;
    RecordingSink* video = nullptr;
};

void StartStalledDownload(StalledDownloadPlayback& p) {
    vek::dshow::SetVideoRendererMemoryMode(true);
    const std::string path = mediatest::MakeMedia(
        "url-index-first.mp4", {"-i", LargerMp4(), "-c", "copy", "-movflags", "+faststart"});
    ASSERT_FALSE(path.empty());
    p.server = std::make_unique<FileServer>(mediatest::ReadFile(path), FileServer::Mode::NoRangesStall);
    ASSERT_GT(p.server->Port(), 0);
    p.source = CreateFromModule("Feedmill.ax", CLSID_FeedmillSource);
    ASSERT_TRUE(p.source);
    ASSERT_EQ(LoadUrl(p.source.Get(), "http://127.0.0.1:" + std::to_string(p.server->Port()) + "/media"), S_OK);
    p.graph = std::make_unique<SourceGraph>(p.source.Get(), true);
    ASSERT_TRUE(SUCCEEDED(p.graph->RenderResult()));
    for (RecordingSink* sink : p.graph->Sinks())
        if (sink->ConnectedType().majortype == MEDIATYPE_Video) p.video = sink;
    ASSERT_TRUE(p.video);
    ASSERT_TRUE(SUCCEEDED(p.graph->Control()->Run()));
    // Pictures from the half that came.
    EXPECT_TRUE(p.video->WaitForSamples(5, 30000));
}

// Stopping a graph whose source waits for a body that has stalled returns
// without waiting for the server: the stop reaches the wait. (Left alone, the
// wait would end only when the connection times out after 15 s.)
TEST(FeedmillUrl, StopsWhileTheDownloadOfAServerWithoutRangesStalls) {
    if (!mediatest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    StalledDownloadPlayback playback;
    ASSERT_NO_FATAL_FAILURE(StartStalledDownload(playback));
    FileServer& server = *playback.server;
    SourceGraph& graph = *playback.graph;
    // The rest never comes while the test waits.
    EXPECT_FALSE(playback.video->WaitForEndOfStream(0));
    std::promise<HRESULT> stopped;
    std::future<HRESULT> result = stopped.get_future();
    std::thread stopper([&] { stopped.set_value(graph.Control()->Stop()); });
    const bool returned = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    server.Release();
    stopper.join();
    EXPECT_TRUE(returned) << "the stop waited for the stalled server";
    EXPECT_TRUE(SUCCEEDED(result.get()));
}

// Playback that has met the end of what a server without ranges has sent so
// far goes on when more comes, to the end and without losing a picture.
TEST(FeedmillUrl, PlaysOnWhenAStalledDownloadGoesOn) {
    if (!mediatest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    StalledDownloadPlayback playback;
    ASSERT_NO_FATAL_FAILURE(StartStalledDownload(playback));
    FileServer& server = *playback.server;
    SourceGraph& graph = *playback.graph;
    server.Release();
    EXPECT_EQ(graph.WaitForEnd(30000), EC_COMPLETE);
    graph.Control()->Stop();
    const PlayReport report = graph.Report();
    const SinkReport* pictures = UrlSinkOf(report, MEDIATYPE_Video);
    ASSERT_TRUE(pictures);
    EXPECT_TRUE(pictures->endOfStream);
    ASSERT_EQ(pictures->samples.size(), 50u);
    for (size_t i = 1; i < pictures->samples.size(); ++i)
        EXPECT_GT(pictures->samples[i].start, pictures->samples[i - 1].start) << i;
}

// A TLS server whose certificate no authority signed: the source refuses to
// talk to it (with the check off, the page it serves would be read and
// rejected as media instead).
TEST(FeedmillUrl, RefusesAServerItCannotVerify) {
    if (!mediatest::HaveProgram("openssl")) GTEST_SKIP() << "openssl is not installed";
    const std::string dir = mediatest::TempDir();
    const std::string key = dir + "/tls-key.pem", cert = dir + "/tls-cert.pem";
    ASSERT_EQ(mediatest::Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                              "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert, "-days",
                              "1", "-subj", "/CN=127.0.0.1"})
                  .exitCode,
              0);
    // A free port for the server.
    int port = 0;
    {
        const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        close(probe);
    }
    const pid_t server =
        mediatest::Spawn({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                          cert, "-key", key, "-www", "-quiet"},
                         {}, dir + "/tls-server.log");
    ASSERT_GT(server, 0);
    // Wait until it listens.
    bool listening = false;
    for (int i = 0; i < 100 && !listening; ++i) {
        const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        listening = connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(client);
        if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (listening) {
        ComPtr<IBaseFilter> source = CreateFromModule("Feedmill.ax", CLSID_FeedmillSource);
        ASSERT_TRUE(source);
        EXPECT_EQ(LoadUrl(source.Get(), "https://127.0.0.1:" + std::to_string(port) + "/media"),
                  HRESULT_FROM_WIN32(ERROR_OPEN_FAILED));
        EXPECT_TRUE(OutputPins(source.Get()).empty());
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    ASSERT_TRUE(listening) << "the TLS server did not start";
}

} // namespace
