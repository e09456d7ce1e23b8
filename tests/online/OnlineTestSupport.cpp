/*
 * Supplies what the online tests share: text conversion, a settings file, message pumps, a cookie
 * lookup and a scripted HTTPS server on loopback. The server's Start makes a certificate, loads it
 * into a TLS context and binds a port before it starts the accept thread. That thread hands every
 * accepted connection to a thread of its own, which reads one request, records it, asks the
 * handler and writes the answer. The lists of requests and threads are shared between these
 * threads and the test, so they are used under one lock. Destruction stops accepting, joins the
 * threads and then frees the context.
 */
#include "tests/online/OnlineTestSupport.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/PathFunctions.h"
#include "online/PlayListMain.h"
#include "platform/core/Folders.h"
#include "platform/net/NetLayer.h"
#include "platform/text/TextConv.h"
#include "platform/user/WinUser.h"

#include <QApplication>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace onlinetest {

namespace {

// The clients run some requests on the task scheduler's worker threads, which
// would otherwise outlive the tests; their TLS library keeps per-thread state
// that is freed only when a thread ends. Joining the workers at the end lets
// the leak checker see only real leaks.
class SchedulerWorkersJoined : public ::testing::Environment {
public:
    // finalize needs a handle taken beforehand, so the environment attaches to the scheduler
    // before the first test runs.
    void SetUp() override { handle_ = oneapi::tbb::task_scheduler_handle{oneapi::tbb::attach{}}; }
    // Blocks until the worker threads have ended. With std::nothrow a failure comes back as false,
    // which is dropped here, so it does not fail the run.
    void TearDown() override { (void)oneapi::tbb::finalize(handle_, std::nothrow); }

private:
    oneapi::tbb::task_scheduler_handle handle_;
};

// The initializer registers the environment before main runs the tests. GoogleTest takes ownership
// of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const g_schedulerWorkersJoined =
    ::testing::AddGlobalTestEnvironment(new SchedulerWorkersJoined);

} // namespace

std::wstring W(const std::string& utf8) {
    return vek::text::Utf8ToWide(utf8);
}

std::string U8(const std::wstring& wide) {
    return vek::text::WideToUtf8(wide);
}

std::vector<std::wstring> Paths(const CPlayListMain& list) {
    std::vector<std::wstring> paths;
    for (const auto& item : list.m_arrItems) paths.push_back(item->m_strPath);
    return paths;
}

std::vector<std::wstring> Titles(const CPlayListMain& list) {
    std::vector<std::wstring> titles;
    for (const auto& item : list.m_arrItems) titles.push_back(item->m_strTitle);
    return titles;
}

void WriteServiceSettings(const std::map<std::string, std::string>& keys) {
    const std::string folder = U8(vek::UserMirrorFolder());
    std::filesystem::create_directories(folder);
    // The section follows the language set at the moment of the call, so a test that changes the
    // language must do that before it writes the settings.
    std::string text = "[URL" + U8(LanguageCodeOf(g_setting.nSettingLanguage)) + "]\r\n";
    for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
    // A new file each time, so that no cached reading of the old one survives.
    const std::string path = folder + "setting.ini";
    const std::string scratch = path + ".new";
    {
        // The inner scope closes the stream, and so flushes the text, before the file is renamed.
        std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
        out << text;
    }
    // rename replaces an existing file in one step: a reader finds the old settings or the
    // complete new ones, not a half-written file.
    std::rename(scratch.c_str(), path.c_str());
}

std::vector<std::string> TempFolderFiles() {
    std::vector<std::string> files;
    const std::string folder = U8(Yul::GetTempFolder());
    std::error_code error;
    // The error_code form turns a missing folder into an empty list instead of an exception.
    // Subfolders are left out, and the order is the one the directory gives.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    return files;
}

bool PumpUntil(const std::function<bool()>& done, int boundMs) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        // Asked after the queue is drained and before the clock is read, so a condition met by the
        // last message still counts even when the bound has passed.
        if (done()) return true;
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(boundMs)) return false;
        // Wakes early for a message. The 20 ms limit is for conditions that another thread fulfils
        // without posting one.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

void EnsureWebApp() {
    // The tests' pages are local; Chromium's sandbox needs namespaces that
    // build machines may not grant. The engine reads this when the first view
    // is made, so it holds also where another support file made the application.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
    // The static initializer runs once, so later calls change nothing. An application that already
    // exists is reused, because Qt allows one per process.
    static QApplication* app = [] {
        if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv for its whole life, so they must be
        // static and not locals of the lambda.
        static int argc = 1;
        static char name[] = "test_online";
        static char* argv[] = {name, nullptr};
        // As the window layer's start-up does: the web view needs shared contexts.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return new QApplication(argc, argv);
    }();
    (void)app;
}

bool WebPumpUntil(const std::function<bool()>& done, unsigned timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs)) return false;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        // Handles pending events for at most 20 ms, so done() and the clock are looked at again
        // even while a page keeps posting events.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

std::string CookieValue(const nettest::HttpRequest& request, const std::string& name) {
    // The added "; " makes the first cookie look like the later ones, so that whole names match.
    // For "sid=1; id=2" and the name "id", the key "; id=" is found at 7 and the value "2" starts
    // at 12; the end of "sid=" does not match.
    const std::string header = "; " + request.Header("Cookie");
    const std::string key = "; " + name + "=";
    const size_t at = header.find(key);
    if (at == std::string::npos) return std::string();
    const size_t from = at + key.size();
    const size_t end = header.find(';', from);
    return header.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

namespace {

// A self-signed certificate for 127.0.0.1, written as PEM beside its key.
bool MakeCertificate(const std::string& certPath, const std::string& keyPath) {
    EVP_PKEY* key = EVP_EC_gen("prime256v1");
    if (!key) return false;
    X509* cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, which the extensions below require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from an hour ago until two days ahead, so a small clock difference does not matter.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 2 * 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    bool ok = true;
    // Clients compare an IP address with the subject alternative name, and CA:TRUE lets the same
    // certificate serve as the trusted root.
    for (const auto& [nid, value] : {std::pair<int, const char*>{NID_subject_alt_name, "IP:127.0.0.1"},
                                     {NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        // X509_add_ext stores a copy, so the extension is freed here in either case; freeing null
        // does nothing.
        ok = ok && extension && X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }
    // Signed last, because the signature covers the fields and extensions set above.
    ok = ok && X509_sign(cert, key, EVP_sha256()) > 0;
    if (ok) {
        FILE* c = std::fopen(certPath.c_str(), "wb");
        FILE* k = std::fopen(keyPath.c_str(), "wb");
        ok = c && k && PEM_write_X509(c, cert) && PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
        if (c) std::fclose(c);
        if (k) std::fclose(k);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

bool ReadRequest(SSL* ssl, nettest::HttpRequest& request) {
    std::string data;
    char buffer[4096];
    size_t headerEnd;
    // One read may bring part of the head or run on into the body, so bytes are gathered until the
    // blank line. A closed connection, an error or a timeout gives false.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) return false;
        data.append(buffer, static_cast<size_t>(n));
    }
    const std::string head = data.substr(0, headerEnd);
    size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    // First and last space enclose the target: "GET /a HTTP/1.1" has them at 3 and 6, which leaves
    // the two characters "/a".
    const size_t s1 = first.find(' '), s2 = first.rfind(' ');
    request.method = first.substr(0, s1);
    request.target = first.substr(s1 + 1, s2 - s1 - 1);
    request.version = first.substr(s2 + 1);
    size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (at < head.size()) {
        size_t end = head.find("\r\n", at);
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(at, end - at);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(value.begin());
            request.headers.emplace_back(line.substr(0, colon), value);
        }
        at = end + 2;
    }
    const std::string length = request.Header("Content-Length");
    const size_t want = length.empty() ? 0 : static_cast<size_t>(std::stoul(length));
    // What came in behind the head is the start of the body; the loop reads the rest up to
    // Content-Length, which counts as 0 when absent.
    request.body = data.substr(headerEnd + 4);
    while (request.body.size() < want) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) return false;
        request.body.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

} // namespace

TlsHttpServer::TlsHttpServer(Handler handler) : handler_(std::move(handler)) {}

TlsHttpServer::~TlsHttpServer() {
    // Set before the socket is shut down, so that the accept loop, woken by the failing call, sees
    // it and returns instead of trying again.
    stopping_ = true;
    if (listenFd_ >= 0) {
        ::shutdown(listenFd_, SHUT_RDWR);
        ::close(listenFd_);
    }
    // Joined first: after this no new thread can be added to the list taken below.
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // The threads are taken out under the lock but joined without it, because Serve needs the
        // same lock to record its request and would otherwise never finish.
        threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
    if (context_) SSL_CTX_free(static_cast<SSL_CTX*>(context_));
    vek::net::testing::SetCaFile("");
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

bool TlsHttpServer::Start(std::string& why) {
    dir_ = nettest::MakeTempDir();
    const std::string cert = dir_ + "/cert.pem", key = dir_ + "/key.pem";
    if (!MakeCertificate(cert, key)) {
        why = "no certificate could be made";
        return false;
    }
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    // Stored before it is checked, like the folder and the socket, so the destructor releases
    // whatever a failed Start has made.
    context_ = ctx;
    if (!ctx || SSL_CTX_use_certificate_file(ctx, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
        why = "the TLS context did not take the certificate";
        return false;
    }
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0 from the initialization, so the system picks a free one, which getsockname
    // then reports.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        why = "no listening socket";
        return false;
    }
    port_ = ntohs(address.sin_port);
    vek::net::testing::SetCaFile(cert);
    // Started last, because the threads use the context and the socket without a lock.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

std::string TlsHttpServer::Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::wstring TlsHttpServer::WideUrl(const std::string& path) const {
    return W(Url(path));
}

std::vector<nettest::HttpRequest> TlsHttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(lock_);
    return requests_;
}

void TlsHttpServer::AcceptLoop() {
    while (!stopping_) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (stopping_) return;
            continue;
        }
        std::lock_guard<std::mutex> lock(lock_);
        threads_.emplace_back([this, fd] { Serve(fd); });
    }
}

void TlsHttpServer::Serve(int fd) {
    // A silent client makes a read fail after ten seconds, so it cannot hold up the join in the
    // destructor for good.
    timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
    SSL_set_fd(ssl, fd);
    nettest::HttpRequest request;
    if (SSL_accept(ssl) == 1 && ReadRequest(ssl, request)) {
        {
            std::lock_guard<std::mutex> lock(lock_);
            // Recorded before the answer is sent, so a test that has received the answer finds its
            // request in Requests().
            requests_.push_back(request);
        }
        // Called without the lock and on the connection's thread, so a handler that keeps state
        // must expect calls at the same time.
        const Response response = handler_(request);
        std::string text = "HTTP/1.1 " + std::to_string(response.status) + " Answer\r\nContent-Length: " +
                           std::to_string(response.body.size()) + "\r\nConnection: close\r\n";
        for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
        text += "\r\n" + response.body;
        size_t sent = 0;
        while (sent < text.size()) {
            // A write may take fewer bytes than offered, so the loop goes on from what was sent
            // and gives up on an error.
            const int n = SSL_write(ssl, text.data() + sent, static_cast<int>(text.size() - sent));
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
}

} // namespace onlinetest
