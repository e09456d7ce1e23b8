// A URL through the file graph, from a server on loopback that answers no
// ranges and names no length: the body ends when the server closes the
// connection. What the built-in source can play plays to its end; what it
// cannot fails the open the way the same bytes in a local file do.

#include "engine/GraphStandard.h"

#include "app/RegisteredMessages.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace urlplaybacktest {

using enginetest::MessageWindow;

// Answers every request with 200 and `body`, without a length, then closes.
class UnsizedBodyServer {
public:
    explicit UnsizedBodyServer(std::vector<uint8_t> body) : m_body(std::move(body)) {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listen, 8) != 0 ||
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~UnsizedBodyServer() {
        m_stop = true;
        shutdown(m_listen, SHUT_RDWR);
        close(m_listen);
        if (m_thread.joinable()) m_thread.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/media"; }
    bool Listening() const { return m_port > 0; }

private:
    void Serve() {
        while (!m_stop) {
            const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) break;
            std::string request;
            char buffer[2048];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            const std::string head =
                "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
            if (Send(client, head.data(), head.size())) Send(client, m_body.data(), m_body.size());
            close(client);
        }
    }
    static bool Send(int client, const void* data, size_t size) {
        size_t done = 0;
        while (done < size) {
            const ssize_t n =
                send(client, static_cast<const char*>(data) + done, size - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    std::vector<uint8_t> m_body;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The code the source-type check gives what it does not recognise.
constexpr int kUnrecognised = kFormatCodeUnknown;

int OpenInFileGraph(const std::wstring& path, bool playToEnd, std::vector<MSG>* posted = nullptr,
                    int* frames = nullptr) {
    auto settings = enginetest::MakeSettings();
    enginetest::TestHost host;
    MessageWindow messages;
    CGraphStandard graph(&host, settings.get());
    if (!graph.CreateGraph(kUnrecognised, nullptr, messages.Wnd())) return -100;
    const int result = graph.OpenMedia(path.c_str(), 0);
    if (result == 0 && playToEnd) {
        EXPECT_TRUE(enginetest::PlayToEnd(graph));
        if (frames) *frames = enginetest::RenderedVideoFrames(graph);
    }
    if (posted) *posted = messages.Drain();
    graph.CloseGraph();
    return result;
}

TEST(UrlPlayback, UnsizedBodyWithTheIndexAtTheEndPlaysOrFailsLikeALocalFile) {
    // An MP4 with its index after its data (ffmpeg's default), too large for
    // one buffer of the reader to hold it whole (a reader could otherwise go
    // back to the data without reading the body again).
    const std::string mp4 = enginetest::MakeMediaFile(
        "url-unsized-index-at-end.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=44100:duration=2", "-c:v", "libx264", "-g", "12", "-qp", "20",
         "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k"});
    if (mp4.empty()) GTEST_SKIP() << "ffmpeg cannot make the MP4";
    const std::vector<uint8_t> whole = mediatest::ReadFile(mp4);
    ASSERT_GT(whole.size(), 128u << 10);

    {
        SCOPED_TRACE("the whole body");
        UnsizedBodyServer server(whole);
        ASSERT_TRUE(server.Listening());
        std::vector<MSG> posted;
        int frames = -1;
        ASSERT_EQ(OpenInFileGraph(enginetest::Wide(server.Url()), true, &posted, &frames), 0);
        EXPECT_EQ(frames, enginetest::ProbeVideoFrames(mp4));
        EXPECT_EQ(MessageWindow::Count(posted, WM_VEK_PBEOF), 1);
    }
    {
        SCOPED_TRACE("a body that ends before the index");
        const std::vector<uint8_t> head(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
        const std::string local = mediatest::TempDir() + "/url-unsized-head.mp4";
        mediatest::WriteFile(local, head.data(), head.size());
        // Written long ago: a fresh local file would count as still growing.
        std::filesystem::last_write_time(local, std::filesystem::file_time_type::clock::now() -
                                                    std::chrono::hours(1));
        const int localResult = OpenInFileGraph(enginetest::Wide(local), false);
        ASSERT_NE(localResult, 0);
        UnsizedBodyServer server(head);
        ASSERT_TRUE(server.Listening());
        EXPECT_EQ(OpenInFileGraph(enginetest::Wide(server.Url()), false), localResult);
    }
}

} // namespace urlplaybacktest
