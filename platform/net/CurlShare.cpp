// libcurl's process-wide state: initialisation, and the share through which
// every request uses one cookie jar, one DNS cache, one connection cache and
// one TLS session cache.

#include "platform/net/InternetInternal.h"
#include "platform/net/NetLayer.h"

#include <mutex>

namespace vek::net::detail {
namespace {

struct CurlGlobal {
    CURLSH* share = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];
    std::mutex caLock;
    std::string caFile; // empty: the system CA store

    CurlGlobal() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &CurlGlobal::Lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &CurlGlobal::Unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    }

    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<CurlGlobal*>(user)->locks[data].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<CurlGlobal*>(user)->locks[data].unlock();
    }
};

// Never destroyed: requests may outlive static destruction at exit, and the
// share must not go away under them.
CurlGlobal& Global() {
    static CurlGlobal* global = new CurlGlobal;
    return *global;
}

} // namespace

void EnsureCurl() {
    Global();
}

CURLSH* SharedCurl() {
    return Global().share;
}

void PrepareEasy(CURL* easy, bool cookies) {
    CurlGlobal& g = Global();
    curl_easy_setopt(easy, CURLOPT_SHARE, g.share);
    if (cookies) curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
    std::lock_guard<std::mutex> lock(g.caLock);
    if (!g.caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, g.caFile.c_str()); // copied by libcurl
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    }
}

} // namespace vek::net::detail

namespace vek::net::testing {

void SetCaFile(const std::string& pemPath) {
    auto& g = detail::Global();
    std::lock_guard<std::mutex> lock(g.caLock);
    g.caFile = pemPath;
}

} // namespace vek::net::testing
