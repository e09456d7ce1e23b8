// The web mini-app's browser bridges.

#include "online/WebBrowserBridge.h"

#include "app/GlobalTexts.h"
#include "common/ShellHelpers.h"
#include "common/UrlFunctions.h"
#include "skin/YXConBrowser.h"

namespace {

std::map<std::wstring, int>& BridgeEventTable() {
    static std::map<std::wstring, int> table;
    return table;
}

void FillBridgeEventTable() {
    auto& table = BridgeEventTable();
    if (!table.empty()) return;
    const wchar_t* names[] = {L"EV_UI_STOP",    L"EV_UI_PLAY",      L"EV_UI_PAUSE",
                              L"EV_UI_FF",      L"EV_UI_REW",       L"EV_UI_FILE_FF",
                              L"EV_UI_FILE_REW", L"EV_UI_VOLUME_CHANGE", L"EV_UI_POSITION_CHANGE"};
    int id = 0;
    for (const wchar_t* name : names) table[name] = id++;
}

bool BridgeOpenInShell(const std::wstring& url) {
    return Yul::OpenUrlInBrowser(url) != 0;
}

vek::online::OpenLinkHook g_bridgeOpenLink = &BridgeOpenInShell;

} // namespace

namespace vek::online {

std::wstring LinkBrowserTarget(const wchar_t* id) {
    static const std::wstring prefix = L"LINK_BROWSER_";
    if (!id) return std::wstring();
    const std::wstring text = id;
    if (text.compare(0, prefix.size(), prefix) != 0) return std::wstring();
    std::wstring url = text.substr(prefix.size());
    if (!Yul::IsValidUrl(url) || !IsWebAddress(url)) return std::wstring();
    return url;
}

void SetOpenLinkHook(OpenLinkHook hook) {
    g_bridgeOpenLink = hook ? hook : &BridgeOpenInShell;
}

} // namespace vek::online

WebBrowserBase::WebBrowserBase(IWebBrowserCallback* owner) : m_owner(owner), m_kind(1) {
    FillBridgeEventTable();
}

// The host is not touched: it may be gone already (the skin's browsers go
// before the mini-app host at exit), and one that lives on keeps its own
// references to the objects.
WebBrowserBase::~WebBrowserBase() {
    for (CJSObject* o : m_scriptObjects) o->Release();
    m_scriptObjects.clear();
}

const std::map<std::wstring, int>& WebBrowserBase::EventNames() {
    FillBridgeEventTable();
    return BridgeEventTable();
}

void WebBrowserBase::Attach(CWebBrowserWnd* host, const std::wstring& extraHeaders) {
    if (m_host && m_host != host) m_host->ClearScriptObjects();
    m_host = host;
    if (!host) return;
    host->AddEventReceiver(this);
    if (!extraHeaders.empty()) host->SetExtraHeaders(extraHeaders);
    // The pages that get the page object: those of the skin control's own
    // addresses and of the configured mini-app service.
    if (auto* control = dynamic_cast<YXConBrowser*>(host)) {
        host->AllowScriptOrigin(control->GetURL());
        host->AllowScriptOrigin(control->offlineUrl);
    }
    const std::wstring service = MakerServiceHost(L"MINIAPP_HOST");
    if (!service.empty() && IsUsableServiceHost(service)) {
        host->AllowScriptOrigin(L"http://" + service + L"/");
        host->AllowScriptOrigin(L"https://" + service + L"/");
    }
    RebuildScriptObjects();
}

void WebBrowserBase::AllowPageOrigin(const std::wstring& url) {
    if (m_host) m_host->AllowScriptOrigin(url);
}

void WebBrowserBase::RebuildScriptObjects() {
    for (CJSObject* o : m_scriptObjects) o->Release();
    m_scriptObjects.clear();
    if (m_host) m_host->ClearScriptObjects();
    CreateScriptObjects();
    for (CJSObject* o : m_scriptObjects) {
        if (auto* base = dynamic_cast<MiniAppBaseObject*>(o)) {
            base->Register(this);
            if (m_host) m_host->PutScriptObject(base);
        }
    }
}

void WebBrowserBase::NavigateTo(const std::wstring& url) {
    if (url.empty() || !m_host) return;
    m_host->Navigate(url, true);
}

// Script and events go only to pages of the allowed origins.
bool WebBrowserBase::PageAllowed() const {
    return m_host && m_host->HasBrowser() && m_host->IsScriptOriginAllowed(m_host->LocationURL());
}

void WebBrowserBase::RunScript(const std::wstring& script) {
    if (!PageAllowed()) return;
    m_host->CallPageFunction(L"eval", {script});
}

void WebBrowserBase::FireUIEvent(int eventId) {
    const auto it = m_listeners.find(eventId);
    if (it == m_listeners.end() || !PageAllowed()) return;
    m_host->CallPageFunction(it->second, {});
}

bool WebBrowserBase::AddEventListener(const std::wstring& eventName, const std::wstring& functionName) {
    const auto& table = EventNames();
    const auto it = table.find(eventName);
    if (it == table.end()) return false;
    // Only a plain function name is kept: it is called by name later, never
    // turned into script text.
    if (!vek::online::IsScriptIdentifier(functionName)) return false;
    m_listeners.emplace(it->second, functionName);
    return true;
}

void WebBrowserBase::WBE_BeforeNavigate2(CWebBrowserWnd*, const std::wstring& url, bool* cancel) {
    if (cancel && *cancel) return;
    if (m_owner) m_owner->OnBeforeNavigate(url);
}

void WebBrowserBase::WBE_TitleChange(CWebBrowserWnd*, const std::wstring&) {
    // The host puts the objects on each page as its document is created.
}

void WebBrowserBase::WBE_NavigateComplete2(CWebBrowserWnd*, const std::wstring& url) {
    if (m_scriptObjects.empty()) return;
    if (m_owner) m_owner->OnNavigateComplete(url, this);
}

void WebBrowserBase::WBE_NavigateError(CWebBrowserWnd* host, const std::wstring& url, int status, bool* cancel) {
    if (status == 200) return;
    if (host) {
        if (cancel) *cancel = true;
        if (auto* control = dynamic_cast<YXConBrowser*>(host)) {
            if (control->offlineHide != 1) {
                // Back to the control's own page; not when that page itself
                // failed (as the web view writes it), which would reload it
                // for ever, each load inside the last one's wait.
                const std::wstring own = control->GetURL();
                if (!own.empty() && !CWebBrowserWnd::SameAddress(own, url)) NavigateTo(own);
            } else if (control->companion) {
                control->companion->visible = 0;
                control->companion->PostRefresh();
            }
        }
    }
    if (m_owner) m_owner->OnBeforeNavigate(url);
}

void WebBrowserBase::WBE_DocumentClick(CWebBrowserWnd*, const wchar_t* id) {
    const std::wstring url = vek::online::LinkBrowserTarget(id);
    if (!url.empty()) g_bridgeOpenLink(url);
}

WebBrowserList::WebBrowserList(IWebBrowserCallback* owner) : WebBrowserBase(owner) {
    m_kind = 1;
}

void WebBrowserList::StopBrowser() {
    if (m_host) m_host->Stop();
}

void WebBrowserList::CreateScriptObjects() {
    m_scriptObjects.push_back(new ControllerObject);
}

WebBrowserView::WebBrowserView(IWebBrowserCallback* owner) : WebBrowserBase(owner) {
    m_kind = 2;
}

void WebBrowserView::CreateScriptObjects() {
    m_scriptObjects.push_back(new ControllerObject);
}
