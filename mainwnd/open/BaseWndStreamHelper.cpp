// The streaming-service helper binding: its module is loaded once, at the
// first service link, its three exports bound by name, and one helper object
// kept for the window's life. Service links ("vekp2p") of descriptor entries
// and playlist rows go through it; without the module (or with another
// interface version) links are passed on as they are.

#include "mainwnd/BaseWnd.h"

#include "common/PathFunctions.h"
#include "mainwnd/OpenMediaSrc.h"
#include "online/KezInfo.h"
#include "platform/core/Module.h"
#include "platform/text/TextConv.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cwchar>
#include <vector>

namespace mainwnd {

namespace stream_helper {

// A URL text longer than this is no link the player could play.
constexpr int kMaxUrlTextChars = 1 << 20;

} // namespace stream_helper

namespace {

bool IsServiceLink(const std::wstring& url) {
    const size_t length = std::wcslen(kStreamerLinkScheme);
    if (url.size() < length) return false;
    for (size_t i = 0; i < length; ++i) {
        const wchar_t c = url[i] >= L'A' && url[i] <= L'Z' ? static_cast<wchar_t>(url[i] - L'A' + L'a') : url[i];
        if (c != kStreamerLinkScheme[i]) return false;
    }
    return true;
}

} // namespace

// The helper object and its module: the object goes through the module's
// own export, then the module is freed, when the last hold ends.
struct StreamerBinding::Loaded {
    HMODULE module = nullptr;
    PFN_DeleteVekTVStreamerUtil destroy = nullptr;
    VekTVStreamerUtil* helper = nullptr;
    ~Loaded() {
        if (helper && destroy) destroy(helper);
        if (module) ::FreeLibrary(module);
    }
};

StreamerBinding::StreamerBinding(bool deferDefault) {
    if (deferDefault) deferredPath_ = DefaultModulePath();
}

StreamerBinding::~StreamerBinding() {
    Unload();
}

std::wstring StreamerBinding::DefaultModulePath() {
    return Yul::GetProgramFolder() + L"VekTVStrm.dll";
}

void StreamerBinding::LoadDeferred() {
    std::lock_guard guard(lock_);
    if (deferredPath_.empty()) return;
    const std::wstring path = std::move(deferredPath_);
    deferredPath_.clear();
    Load(path);
}

void StreamerBinding::LoadDeferredFor(const std::wstring& url) {
    std::lock_guard guard(lock_);
    if (!deferredPath_.empty() && IsServiceLink(url)) LoadDeferred();
}

bool StreamerBinding::Load(const std::wstring& modulePath) {
    std::lock_guard guard(lock_);
    deferredPath_.clear();
    if (module) return false;
    module = ::LoadLibraryW(modulePath.c_str());
    if (!module || !BindExports()) {
        ZeroLocked();
        return false;
    }
    if (version() == kVekTVStreamerUtilVersion) {
        if (VekTVStreamerUtil* made = create()) {
            helper = made;
            helper->SetLanguage(L"ENGLISH");
            loaded_ = std::make_shared<Loaded>();
            loaded_->module = module;
            loaded_->destroy = destroy;
            loaded_->helper = helper;
            return true;
        }
    }
    ::FreeLibrary(module);
    ZeroLocked();
    return false;
}

int StreamerBinding::BindExports() {
    std::lock_guard guard(lock_);
    if (!module) return 0;
    create = reinterpret_cast<PFN_CreateVekTVStreamerUtil>(::GetProcAddress(module, "CreateVekTVStreamerUtil"));
    destroy = reinterpret_cast<PFN_DeleteVekTVStreamerUtil>(::GetProcAddress(module, "DeleteVekTVStreamerUtil"));
    version =
        reinterpret_cast<PFN_GetVekTVStreamerUtil_PVersion>(::GetProcAddress(module, "GetVekTVStreamerUtil_PVersion"));
    if (create && destroy && version) return 1;
    ::FreeLibrary(module);
    ZeroLocked();
    return 0;
}

void StreamerBinding::Unload() {
    std::shared_ptr<Loaded> last;
    {
        std::lock_guard guard(lock_);
        deferredPath_.clear();
        last = std::move(loaded_);
        ZeroLocked();
    }
    // A run still under way keeps the helper until it ends.
}

void StreamerBinding::ZeroLocked() {
    create = nullptr;
    destroy = nullptr;
    version = nullptr;
    module = nullptr;
    helper = nullptr;
}

bool StreamerBinding::HasHelper() {
    std::lock_guard guard(lock_);
    return helper != nullptr;
}

bool StreamerBinding::Available() {
    std::lock_guard guard(lock_);
    LoadDeferred();
    return helper != nullptr;
}

bool StreamerBinding::IsModuleLoaded() {
    std::lock_guard guard(lock_);
    return module != nullptr;
}

bool StreamerBinding::Recognises(const std::wstring& url) {
    return Recognises(Hold(url), url);
}

std::shared_ptr<StreamerBinding::Loaded> StreamerBinding::Hold(const std::wstring& url) {
    std::lock_guard guard(lock_);
    LoadDeferredFor(url);
    return loaded_;
}

HRESULT StreamerBinding::RunWithInstallCheck(HWND owner, const std::wstring& url, int* result) {
    // Outside the lock: the run may take long, and other threads ask meanwhile.
    const std::shared_ptr<Loaded> held = Hold(url);
    if (!held) return E_FAIL;
    return held->helper->RunWithInstallCheck(owner, url.c_str(), 1, 0, 0, nullptr, result);
}

int StreamerBinding::StartClient(const std::shared_ptr<Loaded>& held, HWND owner, const std::wstring& url) {
    int result = 0;
    if (held) held->helper->RunWithInstallCheck(owner, url.c_str(), 1, 0, 0, nullptr, &result);
    return result;
}

HRESULT StreamerBinding::RunByPolicy(HWND owner, const std::wstring& url, int* result) {
    return RunByPolicy(Hold(url), owner, url, result);
}

HRESULT StreamerBinding::RunByPolicy(const std::shared_ptr<Loaded>& held, HWND owner, const std::wstring& url,
                                     int* result) {
    if (!held) return E_FAIL;
    int updateKind = 0;
    return held->helper->RunByPolicy(owner, url.c_str(), 0, 1, 0, &updateKind, result);
}

std::wstring StreamerBinding::UrlText(const std::wstring& url) {
    return UrlText(Hold(url), url);
}

bool StreamerBinding::Recognises(const std::shared_ptr<Loaded>& held, const std::wstring& url) {
    return held && held->helper->IsStreamerUrl(url.c_str()) >= 0;
}

std::wstring StreamerBinding::UrlText(const std::shared_ptr<Loaded>& held, const std::wstring& url) {
    VekTVStreamerUtil* util = held ? held->helper : nullptr;
    if (!util || util->IsStreamerUrl(url.c_str()) < 0) return {};
    std::vector<wchar_t> buffer(260, L'\0');
    for (;;) {
        const HRESULT hr = util->GetUrlText(url.c_str(), buffer.data(), static_cast<int>(buffer.size()));
        if (hr != E_OUTOFMEMORY) break;
        // A helper that is never satisfied gets no endless buffer.
        if (static_cast<int>(buffer.size()) >= stream_helper::kMaxUrlTextChars) return {};
        buffer.assign(buffer.size() * 2, L'\0');
    }
    buffer.back() = L'\0';
    return std::wstring(buffer.data(), std::wcslen(buffer.data()));
}

} // namespace mainwnd

// ---- the window's operations ----

int CBaseWnd::RunStreamerForUrl(const std::wstring& url) {
    if (!m_streamer.Recognises(url)) return 0;
    int result = 0;
    m_streamer.RunWithInstallCheck(m_hWnd, url, &result);
    return result;
}

void CBaseWnd::RestartStreamerClient(const std::wstring& url) {
    if (!m_streamer.Recognises(url)) return;
    std::shared_ptr<mainwnd::StreamerBinding::Loaded> held = m_streamer.Hold(url);
    if (!held) return;
    // The helper looks for its client's window for seconds: on a thread of
    // its own, which keeps the helper while it runs. Its answer changes
    // nothing here.
    const HWND owner = m_hWnd;
    m_streamerClientStart = Yul::BackgroundWork::Start(
        [held, owner, url] { mainwnd::StreamerBinding::StartClient(held, owner, url); }, [] {});
}

int CBaseWnd::ConvertStreamerUrl(const std::wstring& url, int& special, int* code) {
    if (!m_streamer.Recognises(url)) return 1;
    int result = 0;
    m_streamer.RunByPolicy(m_hWnd, url, &result);
    special = result == kStreamerSpecialResult ? 1 : 0;
    if (code) *code = result;
    return result == 0 || result == kStreamerSpecialResult ? 1 : 0;
}

std::wstring CBaseWnd::FindStreamerEntryUrl(CKezInfo* descriptor) {
    if (!descriptor) return {};
    for (const auto& entry : descriptor->m_arrEntries) {
        if (!entry) break;
        if (m_streamer.Recognises(entry->m_strPath)) return entry->m_strPath;
    }
    return {};
}

void CBaseWnd::ReplaceStreamerEntryUrls(CKezInfo* descriptor) {
    if (!descriptor) return;
    for (const auto& entry : descriptor->m_arrEntries) {
        if (entry && m_streamer.Recognises(entry->m_strPath)) entry->m_strPath = m_streamer.UrlText(entry->m_strPath);
    }
}

std::wstring CBaseWnd::GetStreamerUrlForRequest(COpenMediaSrc* request) {
    if (!request) return {};
    return GetStreamerUrlText(request->m_strPath);
}

std::wstring CBaseWnd::GetStreamerUrlText(const std::wstring& url) {
    return m_streamer.UrlText(url);
}

// getaddrinfo, not gethostbyname: the open path may ask from the graph thread.
std::wstring GetLocalIpText() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &list) != 0 || !list) return {};
    std::wstring text;
    for (const addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || !a->ai_addr) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        const auto* b = reinterpret_cast<const unsigned char*>(&in->sin_addr.s_addr);
        text = std::to_wstring(b[0]) + L"." + std::to_wstring(b[1]) + L"." + std::to_wstring(b[2]) + L"." +
               std::to_wstring(b[3]);
        break;
    }
    ::freeaddrinfo(list);
    return text;
}
