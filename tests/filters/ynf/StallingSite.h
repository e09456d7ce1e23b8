#pragma once
// A site that serves files of a folder with byte ranges at full speed until it
// is told to stall; from then on each new answer sends its head and nothing
// more until the client goes, as a server that stopped sending would.

#include "tests/common/TestWaitScale.h"
#include "tests/platform/net/TestServer.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

namespace ynftest {

class StallingSite {
public:
    explicit StallingSite(std::string folder)
        : folder_(std::move(folder)), server_([this](const nettest::HttpRequest& r, nettest::Peer& p) { Answer(r, p); }) {}
    ~StallingSite() { server_.Stop(); }

    std::string Url(const std::string& path) const { return server_.Url(path); }
    void Stall() {
        std::lock_guard<std::mutex> guard(lock_);
        stalling_ = true;
    }
    // Until `count` answers have stalled.
    bool WaitForStalled(int count) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, vektest::ScaledWait(std::chrono::seconds(30)),
                                 [&] { return stalled_ >= count; });
    }

private:
    void Answer(const nettest::HttpRequest& r, nettest::Peer& p) {
        std::ifstream in(folder_ + r.target, std::ios::binary);
        if (!in) {
            p.Respond(404, "");
            return;
        }
        const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string range = r.Header("Range");
        const size_t from = range.rfind("bytes=", 0) == 0 ? size_t(std::strtoull(range.c_str() + 6, nullptr, 10)) : 0;
        if (from >= body.size()) {
            p.Respond(416, "");
            return;
        }
        std::string head = std::string("HTTP/1.1 ") + (from ? "206 Partial Content" : "200 OK") +
                           "\r\nContent-Length: " + std::to_string(body.size() - from) + "\r\n";
        if (from)
            head += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
                    std::to_string(body.size()) + "\r\n";
        p.Send(head + "\r\n");
        bool stall = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            stall = stalling_;
            if (stall) ++stalled_;
        }
        changed_.notify_all();
        if (stall) {
            p.WaitForClientToLeave();
            p.Close();
            return;
        }
        p.Send(std::string_view(body).substr(from));
    }

    std::string folder_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool stalling_ = false;
    int stalled_ = 0;
    nettest::HttpServer server_;
};

// How long the action took.
template <class Action> std::chrono::milliseconds TimeOf(Action action) {
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

} // namespace ynftest
