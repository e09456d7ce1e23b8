#pragma once
// Shared pieces of the online-content tests: the service addresses of
// "setting.ini", a TLS server on loopback with a certificate made for the run,
// a message pump, text helpers and a look at the private temporary folder.

#include "tests/platform/net/TestServer.h"

class CPlayListMain;

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace onlinetest {

// UTF-8 to the program's wide text and back.
std::wstring W(const std::string& utf8);
std::string U8(const std::wstring& wide);

// The paths and titles of a playlist's entries, in order.
std::vector<std::wstring> Paths(const CPlayListMain& list);
std::vector<std::wstring> Titles(const CPlayListMain& list);

// Writes the per-user "setting.ini" with these keys in the service section of
// the language in effect ("URL" and its code); an empty map leaves the
// section empty, so that no service is configured.
void WriteServiceSettings(const std::map<std::string, std::string>& keys);

// The files in the process's private temporary folder.
std::vector<std::string> TempFolderFiles();

// Runs this thread's message loop until done() holds; false after a generous bound.
bool PumpUntil(const std::function<bool()>& done, int boundMs = 15000);

// The one application object of the web view tests (offscreen unless a
// platform is set), made with the shared OpenGL contexts the web view needs.
void EnsureWebApp();
// Runs the window layer's queue and Qt's events until done() holds; false after the bound.
bool WebPumpUntil(const std::function<bool()>& done, unsigned timeoutMs = 60000);

// An HTTPS server on 127.0.0.1 whose answers the test scripts; its
// certificate is made for the run and trusted through the network layer's CA
// hook. Each connection carries one request.
class TlsHttpServer {
public:
    struct Response {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    using Handler = std::function<Response(const nettest::HttpRequest&)>;

    explicit TlsHttpServer(Handler handler);
    ~TlsHttpServer();
    TlsHttpServer(const TlsHttpServer&) = delete;
    TlsHttpServer& operator=(const TlsHttpServer&) = delete;

    // False with the reason when the server cannot run.
    bool Start(std::string& why);
    int port() const { return port_; }
    std::string Url(const std::string& path) const;
    std::wstring WideUrl(const std::string& path) const;
    std::vector<nettest::HttpRequest> Requests() const;

private:
    void AcceptLoop();
    void Serve(int fd);

    Handler handler_;
    void* context_ = nullptr; // SSL_CTX
    std::string dir_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    mutable std::mutex lock_;
    std::vector<std::thread> threads_;
    std::vector<nettest::HttpRequest> requests_;
};

// The value of one cookie in a request's Cookie header, "" when absent.
std::string CookieValue(const nettest::HttpRequest& request, const std::string& name);

} // namespace onlinetest
