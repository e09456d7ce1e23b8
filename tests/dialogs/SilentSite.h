#pragma once
// A site for the dialogs' network probes: a path it holds without a byte
// until the client leaves (noting the asking and the leaving), and files it
// serves whole.

#include "tests/platform/net/TestServer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace dialogs_test {

class SilentSite {
public:
    SilentSite()
        : server_([this](const nettest::HttpRequest& request, nettest::Peer& peer) {
              std::string body;
              bool served = false;
              {
                  std::lock_guard<std::mutex> guard(lock_);
                  ++asked_;
                  if (auto it = files_.find(request.target); it != files_.end()) {
                      body = it->second;
                      served = true;
                  }
              }
              changed_.notify_all();
              if (served) {
                  peer.Respond(200, body, {{"Content-Type", "application/octet-stream"}});
                  return;
              }
              peer.WaitForClientToLeave();
              {
                  std::lock_guard<std::mutex> guard(lock_);
                  ++left_;
              }
              changed_.notify_all();
          }) {}
    ~SilentSite() { server_.Stop(); }
    std::wstring Url(const std::string& path) const { return server_.WideUrl(path); }
    void Serve(const std::string& path, std::string body) {
        std::lock_guard<std::mutex> guard(lock_);
        files_[path] = std::move(body);
    }
    // Requests come so far (the dialog's thread pumps until one came).
    int Asked() {
        std::lock_guard<std::mutex> guard(lock_);
        return asked_;
    }
    // Waits for a held request's client to leave (not on a window's thread).
    bool WaitLeft(int ms) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return left_ > 0; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::string, std::string> files_;
    int asked_ = 0;
    int left_ = 0;
    nettest::HttpServer server_;
};

} // namespace dialogs_test
