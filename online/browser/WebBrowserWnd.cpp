// The web browser host: a child window of the window layer whose widget holds
// the web view of the "vek_webview" module (Qt WebEngine), loaded on first use.

#include "online/browser/WebBrowserWnd.h"

#include "online/browser/JSObject.h"
#include "online/webview/WebViewApi.h"
#include "platform/core/Thread.h"
#include "platform/core/Time.h"
#include "platform/user/QtBackend.h"
#include "platform/user/UserLayer.h"
#include "platform/text/TextConv.h"

#include <QApplication>
#include <QStringList>
#include <QUrl>

#include <dlfcn.h>

#include <algorithm>
#include <string>

namespace {

// The name under which RegisterHostClass registers the class and Create makes its windows; the two
// must agree.
constexpr const wchar_t* kHostClass = L"VekWebBrowserHost";
// The window property that leads from a window handle back to its CWebBrowserWnd. Create sets it
// once the view exists, and both the destructor and WM_DESTROY remove it.
constexpr const wchar_t* kHostProperty = L"VekWebBrowserObject";

// The entry points of the loaded module. A pointer may be null while ok is false, so Create and
// the static methods test ok before they call through the table.
struct WebViewModule {
    void* (*create)(void* container, const VekWebViewEvents* events) = nullptr;
    void (*load)(void* view, const wchar_t* url) = nullptr;
    int (*url)(void* view, wchar_t* buffer, int capacity) = nullptr;
    void (*destroy)(void* view) = nullptr;
    void (*runScript)(void* view, const wchar_t* script) = nullptr;
    void (*setPageScript)(void* view, const wchar_t* script) = nullptr;
    void (*setHeaders)(void* view, const wchar_t* headers) = nullptr;
    void (*action)(void* view, int action) = nullptr;
    void (*setAgentSuffix)(const wchar_t* suffix) = nullptr;
    int (*userAgent)(wchar_t* buffer, int capacity) = nullptr;
    bool ok = false;
};

// The module lives with the program's own libraries: it is looked for in the
// folder of the window layer's library (the program folder; the test programs
// reach it the same way), then through the run path. Absent, the host makes no
// browser, as a system without the browser control.
void* OpenModule() {
    Dl_info info{};
    // dladdr tells which library file holds the given function. A path such as /opt/vek/libuser.so
    // is cut to /opt/vek/ by erasing after the last slash. Without a slash, rfind gives npos,
    // adding 1 wraps to 0 and the folder becomes empty, so the bare library name is tried.
    if (dladdr(reinterpret_cast<void*>(&vek::user::WidgetForWindow), &info) && info.dli_fname) {
        std::string folder = info.dli_fname;
        folder.erase(folder.rfind('/') + 1);
        if (void* library = dlopen((folder + "vek_webview.so").c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
    }
    return dlopen("vek_webview.so", RTLD_NOW | RTLD_LOCAL);
}

// The function type is deduced from the field, so the cast always matches the declaration in the
// table. A name the library does not export leaves the field null.
template <typename F>
void LoadSymbol(void* library, F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(library, name));
}

const WebViewModule& Module() {
    // The static initialiser runs once, even with several threads calling. A failed load is
    // therefore remembered for the life of the process and not tried again. The library is never
    // closed, because the table keeps pointers into it.
    static const WebViewModule module = [] {
        WebViewModule m;
        // The engine draws through the shared OpenGL context, made now (before
        // the engine's library loads and looks for it), not at start-up.
        vek::user::EnsureSharedOpenGlContext();
        void* library = OpenModule();
        if (!library) return m;
        LoadSymbol(library, m.create, "VekWebViewCreate2");
        LoadSymbol(library, m.load, "VekWebViewLoad");
        LoadSymbol(library, m.url, "VekWebViewUrl");
        LoadSymbol(library, m.destroy, "VekWebViewDestroy");
        LoadSymbol(library, m.runScript, "VekWebViewRunScript");
        LoadSymbol(library, m.setPageScript, "VekWebViewSetPageScript");
        LoadSymbol(library, m.setHeaders, "VekWebViewSetHeaders");
        LoadSymbol(library, m.action, "VekWebViewAction");
        LoadSymbol(library, m.setAgentSuffix, "VekWebViewSetUserAgentSuffix");
        LoadSymbol(library, m.userAgent, "VekWebViewUserAgent");
        // A library that lacks even one entry point counts as unusable, so a single test of ok
        // stands for all ten pointers.
        m.ok = m.create && m.load && m.url && m.destroy && m.runScript && m.setPageScript && m.setHeaders &&
               m.action && m.setAgentSuffix && m.userAgent;
        return m;
    }();
    return module;
}

// Holds the suffix for the whole process, so one set before a browser exists reaches it later
// through Create. Being local to the function, it is built on first use and does not depend on the
// order of static initialisation.
std::wstring& AgentSuffix() {
    static std::wstring suffix;
    return suffix;
}

// One for all hosts: a click is reported once until the mouse moves.
bool g_webClickReported = false;
// Calls from pages in progress: a navigation they ask for does not wait, as
// the calling page's renderer is blocked until the call returns.
int g_webPageCallDepth = 0;
// Whether a browser was made in this process (the module is loaded then).
bool g_webBrowserMade = false;

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Messages sent while CreateWindowExW is still running find no property yet, so host may be
    // null here.
    auto* host = static_cast<CWebBrowserWnd*>(GetPropW(hwnd, kHostProperty));
    if (msg == WM_MOUSEWHEEL && host && host->m_bBlockMouseWheel) return 1;
    // Skips the default handling, so the host window does not paint a background of its own.
    if (msg == WM_ERASEBKGND) return 0;
    if (msg == WM_DESTROY) RemovePropW(hwnd, kHostProperty);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool RegisterHostClass() {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = HostProc;
        wc.lpszClassName = kHostClass;
        WNDCLASSEXW existing{};
        existing.cbSize = sizeof existing;
        // A class that is already registered under this name also counts as success, since
        // RegisterClassExW fails for a duplicate.
        return RegisterClassExW(&wc) != 0 || GetClassInfoExW(nullptr, kHostClass, &existing);
    }();
    return registered;
}

// Runs both event sources once: it empties the window message queue, then gives Qt up to 10 ms.
// Receivers can run from inside either, so a caller must check afterwards that its host still
// lives.
void WebHostPumpOnce() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// "scheme://host[:port]" of an http(s) address, the port left out when it is
// the scheme's default; empty for anything else.
std::wstring WebOrigin(const std::wstring& address) {
    const QUrl url(QString::fromStdWString(address));
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return std::wstring();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    const int port = url.port(defaultPort);
    QString host = url.host().toLower();
    if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
    QString origin = scheme + QLatin1String("://") + host;
    if (port != defaultPort) origin += QLatin1Char(':') + QString::number(port);
    return origin.toStdWString();
}

// The path with its "." and ".." segments resolved (RFC 3986, 5.2.4).
QString WithoutDotSegments(const QString& path) {
    // Splitting /a/b/../c gives an empty text, a, b, .. and c. The double dot drops b, and joining
    // the rest gives /a/c.
    QStringList out;
    const QStringList segments = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString& segment = segments[i];
        const bool last = i + 1 == segments.size();
        if (segment == QLatin1String(".") || segment == QLatin1String("..")) {
            // The first entry is the empty text before the leading slash. Keeping at least one
            // entry preserves that slash, so /../x becomes /x.
            if (segment == QLatin1String("..") && out.size() > 1) out.removeLast();
            // A dot segment at the end leaves the folder, with its slash.
            if (last) out.append(QString());
            continue;
        }
        out.append(segment);
    }
    return out.join(QLatin1Char('/'));
}

std::wstring NormalizedWebAddress(const std::wstring& address) {
    const QString text = QString::fromStdWString(address);
    // A text starting with a slash is taken as a local path and becomes a file address, so a path
    // and its file address compare equal.
    QUrl url = text.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(text) : QUrl(text);
    // A text that does not parse, or has no scheme, comes back unchanged and so matches nothing
    // but the same text.
    if (!url.isValid() || url.scheme().isEmpty()) return address;
    const QString scheme = url.scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    // A port of -1 means none to QUrl, which removes a default port that was written out.
    if (web && url.port() == (scheme == QLatin1String("https") ? 443 : 80)) url.setPort(-1);
    if (web && url.path().isEmpty()) url.setPath(QStringLiteral("/"));
    url.setPath(WithoutDotSegments(url.path()));
    return url.toString(QUrl::FullyEncoded).toStdWString();
}

// Builds a script array literal, [] for an empty list. The quoting of each element is left to
// ScriptStringLiteral.
std::string WebJsonArray(const std::vector<std::wstring>& texts) {
    std::string out = "[";
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ",";
        out += vek::online::ScriptStringLiteral(texts[i]);
    }
    return out + "]";
}

} // namespace

// Holds the module's opaque view handle. It is set at the end of a successful Create, so a method
// that needs the page tests both this object and its handle and does nothing without them.
struct CWebBrowserWnd::View {
    void* handle = nullptr;
};

// The module's events, turned into the receivers' calls. A receiver may delete
// the host: every loop checks that it still lives.
struct CWebBrowserWnd::Events {
    template <typename F>
    static void ForEach(CWebBrowserWnd* self, F&& f) {
        // The shared flag is held by copy, so it can still be read after a receiver has deleted
        // the host.
        std::shared_ptr<bool> alive = self->alive_;
        // Looping over a copy of the list lets a receiver add another during the call without
        // invalidating the loop; the new one hears the next event.
        const std::vector<CWebBrowserEventReceiver*> receivers = self->m_receivers;
        for (CWebBrowserEventReceiver* r : receivers) {
            if (!*alive) return;
            if (r) f(r);
        }
    }
    static CWebBrowserWnd* Self(void* user) {
        auto* self = static_cast<CWebBrowserWnd*>(user);
        return self && *self->alive_ ? self : nullptr;
    }
    static int BeforeNavigate(void* user, const wchar_t* url) {
        CWebBrowserWnd* self = Self(user);
        if (!self || !url) return 0;
        // Arms Committed again, so the new navigation gets its own WBE_NavigateComplete2.
        self->m_documentHeld = false;
        bool cancel = false;
        std::shared_ptr<bool> alive = self->alive_;
        // All receivers share one cancel flag, so a later one sees, and can change, what an
        // earlier one decided.
        ForEach(self, [&](CWebBrowserEventReceiver* r) { r->WBE_BeforeNavigate2(self, url, &cancel); });
        return *alive && cancel ? 1 : 0;
    }
    static void Committed(void* user, const wchar_t*) {
        CWebBrowserWnd* self = Self(user);
        // Both the module and Call lead here. The flag lets the first of them report the
        // navigation and makes the second do nothing.
        if (!self || self->m_documentHeld) return;
        self->m_documentHeld = true;
        const std::wstring location = self->LocationURL();
        ForEach(self, [&](CWebBrowserEventReceiver* r) { r->WBE_NavigateComplete2(self, location); });
    }
    static void NavigateError(void* user, const wchar_t* url, int status) {
        CWebBrowserWnd* self = Self(user);
        if (!self) return;
        self->m_nLastNavigateError = status == 200 ? 0 : status;
        const std::wstring u = url ? url : L"";
        // The engine shows no page of its own for a failed load: every
        // receiver sees the navigation as cancelled already.
        ForEach(self, [&](CWebBrowserEventReceiver* r) {
            bool cancel = true;
            // Stored again before each receiver, because an earlier one can have changed it, for
            // example by calling Navigate, which resets it to 0. A status of 200 is stored as 0,
            // meaning no error.
            self->m_nLastNavigateError = status == 200 ? 0 : status;
            r->WBE_NavigateError(self, u, status, &cancel);
        });
    }
    static void Loaded(void* user, int errorCode) {
        CWebBrowserWnd* self = Self(user);
        if (!self) return;
        // The code is stored before the receivers run, so they can read the outcome from the host.
        // OnDocumentComplete then also ends a waiting Navigate.
        self->m_nLastNavigateError = errorCode;
        self->OnDocumentComplete(self->LocationURL());
    }
    static void NewWindow(void* user) {
        CWebBrowserWnd* self = Self(user);
        if (!self) return;
        bool cancel = false;
        ForEach(self, [&](CWebBrowserEventReceiver* r) { r->WBE_NewWindow2(self, &cancel); });
    }
    // Turns the kind named by the module into the matching receiver call. The download kinds pass
    // the page's location and ignore the text; a kind not listed here is dropped.
    static void Text(void* user, const char* what, const wchar_t* text) {
        CWebBrowserWnd* self = Self(user);
        if (!self || !what) return;
        const std::string kind = what;
        const std::wstring t = text ? text : L"";
        if (kind == "title")
            ForEach(self, [&](CWebBrowserEventReceiver* r) { r->WBE_TitleChange(self, t); });
        else if (kind == "status")
            ForEach(self, [&](CWebBrowserEventReceiver* r) { r->WBE_StatusTextChange(self, t); });
        else if (kind == "begin")
            ForEach(self, [&](CWebBrowserEventReceiver* r) { r->WBE_DownloadBegin(self, self->LocationURL()); });
        else if (kind == "end")
            ForEach(self, [&](CWebBrowserEventReceiver* r) { r->WBE_DownloadComplete(self, self->LocationURL()); });
    }
    static void Progress(void* user, int progress, int maximum) {
        CWebBrowserWnd* self = Self(user);
        if (!self) return;
        ForEach(self, [&](CWebBrowserEventReceiver* r) { r->WBE_ProgressChange(self, progress, maximum); });
    }
    static void Click(void* user, const wchar_t* id, int isMove) {
        CWebBrowserWnd* self = Self(user);
        if (!self) return;
        if (isMove) {
            // A mouse move reports nothing itself but allows the next click to be reported.
            g_webClickReported = false;
            return;
        }
        if (g_webClickReported) return;
        g_webClickReported = true;
        const std::wstring text = id ? id : L"";
        // The first receiver that is not null gets the click, and the loop ends straight after the
        // call. It therefore does not touch the list again, even if that receiver deleted the
        // host.
        for (CWebBrowserEventReceiver* r : self->m_receivers) {
            if (!r) continue;
            // A missing id is passed on as null, which keeps it distinct from an empty one.
            r->WBE_DocumentClick(self, id ? text.c_str() : nullptr);
            break;
        }
    }
    static void CommandState(void* user, int command, int enabled) {
        CWebBrowserWnd* self = Self(user);
        if (!self) return;
        ForEach(self, [&](CWebBrowserEventReceiver* r) { r->WBE_CommandStateChange(self, command, enabled != 0); });
    }
    // The page's own widget takes wheel turns before the host window could.
    static int Wheel(void* user) {
        CWebBrowserWnd* self = Self(user);
        return self && self->m_bBlockMouseWheel ? 1 : 0;
    }
    // Carries a page's method call to the script object: check the origins, find the object by
    // name, look up the method, build the arguments, invoke, then answer. A call refused at any of
    // the early steps returns without an answer.
    static void Call(void* user, const wchar_t* origin, const wchar_t* pageUrl, const wchar_t* object,
                     const wchar_t* method, const wchar_t* const* args, int count, VekWebViewAnswer answer,
                     void* ctx) {
        CWebBrowserWnd* self = Self(user);
        if (!self || !origin || !pageUrl || !object || !method) return;
        // The calling frame and the page must both be of an allowed origin,
        // and the same one: a frame of another site inside an allowed page,
        // or a page that navigated elsewhere, gets nothing.
        const std::wstring callerOrigin = WebOrigin(origin);
        if (callerOrigin.empty() || callerOrigin != WebOrigin(pageUrl) || !self->IsScriptOriginAllowed(origin))
            return;
        MiniAppBaseObject* target = nullptr;
        for (MiniAppBaseObject* o : self->m_scriptObjects)
            if (o->Name() && object == std::wstring(o->Name())) target = o;
        if (!target) return;
        // A page calls only after its document is there: its observers hear of
        // the navigation first.
        Committed(user, pageUrl);
        // The receivers that Committed runs may have deleted the host, and its script objects with
        // it.
        if (!*self->alive_) return;
        LPOLESTR name = const_cast<LPOLESTR>(method);
        DISPID id = DISPID_UNKNOWN;
        // A method name the object does not know ends the call here, before any argument is
        // allocated.
        if (target->GetIDsOfNames(IID_NULL, &name, 1, 0, &id) != S_OK) return;
        std::vector<VARIANT> argv(static_cast<size_t>(std::max(count, 0)));
        for (int i = 0; i < count; ++i) {
            // DISPPARAMS holds arguments in reverse: with three of them, args[0] goes to argv[2]
            // and args[2] to argv[0].
            VARIANT& v = argv[static_cast<size_t>(count - 1 - i)]; // last argument first
            VariantInit(&v);
            v.vt = VT_BSTR;
            v.bstrVal = SysAllocString(args[i] ? args[i] : L"");
        }
        DISPPARAMS params{argv.data(), nullptr, static_cast<UINT>(count), 0};
        VARIANT result;
        VariantInit(&result);
        // The called method may replace or clear the script objects, or delete the host, which
        // drops the list's reference. This one keeps the object alive until Invoke has returned.
        target->AddRef();
        // While the count is above zero, Navigate starts a load but does not wait for it. The
        // counter is global, so it can still be lowered if the host is gone.
        ++g_webPageCallDepth;
        const HRESULT hr = target->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        --g_webPageCallDepth;
        target->Release();
        // Frees the strings allocated above; Invoke does not take them over.
        for (VARIANT& v : argv) VariantClear(&v);
        if (SUCCEEDED(hr) && answer) {
            // Answers travel as text with a kind beside it, so true is sent as "1" and the number
            // 42 as "42". A result of another type sends no answer.
            switch (result.vt) {
            case VT_BOOL: answer(ctx, VEK_WEBVIEW_ANSWER_BOOL, result.boolVal ? L"1" : L"0"); break;
            case VT_INT:
            case VT_I4: answer(ctx, VEK_WEBVIEW_ANSWER_INT, std::to_wstring(result.lVal).c_str()); break;
            case VT_BSTR: answer(ctx, VEK_WEBVIEW_ANSWER_TEXT, result.bstrVal ? result.bstrVal : L""); break;
            default: break;
            }
        }
        VariantClear(&result);
    }
};

CWebBrowserWnd::CWebBrowserWnd(CWebBrowserEventReceiver* receiver) : alive_(std::make_shared<bool>(true)) {
    if (receiver) m_receivers.push_back(receiver);
}

CWebBrowserWnd::~CWebBrowserWnd() {
    *alive_ = false;
    // The flag is cleared first, so events raised while the view goes away are dropped by Self.
    // The view goes before the window whose widget contains it.
    if (view_ && view_->handle) Module().destroy(view_->handle);
    view_.reset();
    if (m_hWnd && IsWindow(m_hWnd)) {
        // With the property gone, messages sent during DestroyWindow no longer find this object.
        RemovePropW(m_hWnd, kHostProperty);
        DestroyWindow(m_hWnd);
    }
    // Gives back the references that PutScriptObject took.
    for (MiniAppBaseObject* o : m_scriptObjects) o->Release();
    m_scriptObjects.clear();
}

bool CWebBrowserWnd::Create(HWND parent) {
    // A host makes its window once, and needs a parent, a running QApplication and the Qt backend.
    // These tests come before Module(), so a refusal here does not load the engine.
    if (m_hWnd || !parent || !QApplication::instance() || vek::user::ActiveBackend() != vek::user::Backend::Qt)
        return false;
    if (!RegisterHostClass() || !Module().ok) return false;
    HWND hwnd = CreateWindowExW(0, kHostClass, L"", WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent,
                                nullptr, nullptr, nullptr);
    if (!hwnd) return false;
    // The suffix is handed over before the view is created, so the new view starts with it.
    if (!AgentSuffix().empty()) Module().setAgentSuffix(AgentSuffix().c_str());
    QWidget* container = vek::user::WidgetForWindow(hwnd);
    VekWebViewEvents events{};
    events.user = this;
    events.beforeNavigate = &Events::BeforeNavigate;
    events.committed = &Events::Committed;
    events.navigateError = &Events::NavigateError;
    events.loaded = &Events::Loaded;
    events.newWindow = &Events::NewWindow;
    events.text = &Events::Text;
    events.progress = &Events::Progress;
    events.click = &Events::Click;
    events.call = &Events::Call;
    events.commandState = &Events::CommandState;
    events.wheel = &Events::Wheel;
    void* handle = container ? Module().create(container, &events) : nullptr;
    // Without a container or a view the window is removed again, and the host stays as it was
    // before the call.
    if (!handle) {
        DestroyWindow(hwnd);
        return false;
    }
    g_webBrowserMade = true;
    SetPropW(hwnd, kHostProperty, static_cast<HANDLE>(this));
    view_ = std::make_unique<View>();
    view_->handle = handle;
    m_hWnd = hwnd;
    // Headers, script objects and origins may have been set before the view existed; they are
    // handed over now.
    Module().setHeaders(handle, m_extraHeaders.c_str());
    UpdatePageScript();
    return true;
}

bool CWebBrowserWnd::SameAddress(const std::wstring& a, const std::wstring& b) {
    return a == b || NormalizedWebAddress(a) == NormalizedWebAddress(b);
}

void CWebBrowserWnd::Navigate(const std::wstring& url, bool wait) {
    if (!view_ || !view_->handle) return;
    // The state is reset before the load starts, so that events arriving during the call are not
    // overwritten by it.
    m_documentHeld = false;
    m_bDocumentComplete = 0;
    m_nLastNavigateError = 0;
    Module().load(view_->handle, url.c_str());
    if (!wait || g_webPageCallDepth > 0) return;
    std::shared_ptr<bool> alive = alive_;
    // Waits for at most 200 rounds with a sleep of 50 ms each, about 10 seconds plus the time
    // spent on events. Running out of rounds is not reported; the load simply goes on.
    for (int i = 0; i < 200; ++i) {
        WebHostPumpOnce();
        // The flag must be tested first: if the host was deleted while pumping, its members can no
        // longer be read.
        if (!*alive || m_bDocumentComplete) return;
        Sleep(50);
    }
}

void CWebBrowserWnd::OnDocumentComplete(const std::wstring& url) {
    // Set before the receivers run, so that a receiver which navigates again and resets it to 0 is
    // not overruled afterwards.
    m_bDocumentComplete = 1;
    Events::ForEach(this, [&](CWebBrowserEventReceiver* r) { r->WBE_DocumentComplete(this, url); });
}

bool CWebBrowserWnd::IsBrowserWindow(HWND hwnd) const {
    // Walks up through the parents, so a window nested at any depth inside the host counts as the
    // browser's. A null handle gives false.
    for (HWND w = hwnd; w; w = GetParent(w))
        if (w == m_hWnd) return m_hWnd != nullptr;
    return false;
}

bool CWebBrowserWnd::MoveTo(const RECT& rect, BOOL repaint) {
    if (!m_hWnd) return false;
    // MoveWindow takes a size and not edges: left 10 and right 110 give a width of 100.
    return MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint) &&
           UpdateWindow(m_hWnd);
}

std::wstring CWebBrowserWnd::LocationURL() const {
    if (!view_ || !view_->handle) return std::wstring();
    std::wstring url(4096, L'\0');
    const int n = Module().url(view_->handle, url.data(), static_cast<int>(url.size()));
    // One place of the buffer is kept for the terminator, so at most 4095 characters remain and a
    // longer address is cut.
    url.resize(static_cast<size_t>(std::min<int>(n, static_cast<int>(url.size()) - 1)));
    return url;
}

void CWebBrowserWnd::AddEventReceiver(CWebBrowserEventReceiver* receiver) {
    // A receiver is listed once, so it hears each event once. The list holds plain pointers, and
    // the host does not delete them.
    if (!receiver || std::find(m_receivers.begin(), m_receivers.end(), receiver) != m_receivers.end()) return;
    m_receivers.push_back(receiver);
}

bool CWebBrowserWnd::PreTranslateMessage(MSG* msg) {
    if (!msg || !view_ || !IsBrowserWindow(msg->hwnd)) return false;
    if (msg->message == WM_XBUTTONUP) {
        // The high word of wParam tells which extra mouse button was released: 1 goes back, 2 goes
        // forward. Returning true marks the message as handled.
        const WORD button = HIWORD(msg->wParam);
        if (button == 1) GoBack();
        else if (button == 2) GoForward();
        else return false;
        return true;
    }
    // Keys reach the page through its own widget.
    return false;
}

void CWebBrowserWnd::RunScript(const std::wstring& script) {
    if (view_ && view_->handle) Module().runScript(view_->handle, script.c_str());
}

void CWebBrowserWnd::CallPageFunction(const std::wstring& name, const std::vector<std::wstring>& args) {
    // Without a view the call is dropped, not queued for later.
    if (!view_ || !view_->handle || !vek::online::IsScriptIdentifier(name)) return;
    // The name and the texts travel as string literals: no page data becomes script.
    std::string script = "(function(){var f=window[" + vek::online::ScriptStringLiteral(name) +
                         "];if(typeof f==='function')f.apply(window," + WebJsonArray(args) + ");})();";
    Module().runScript(view_->handle, vek::text::Utf8ToWide(script).c_str());
}

void CWebBrowserWnd::Stop() {
    if (view_ && view_->handle) Module().action(view_->handle, VEK_WEBVIEW_STOP);
}

void CWebBrowserWnd::GoBack() {
    if (view_ && view_->handle) Module().action(view_->handle, VEK_WEBVIEW_BACK);
}

void CWebBrowserWnd::GoForward() {
    if (view_ && view_->handle) Module().action(view_->handle, VEK_WEBVIEW_FORWARD);
}

void CWebBrowserWnd::SetExtraHeaders(const std::wstring& headers) {
    m_extraHeaders = headers;
    if (view_ && view_->handle) Module().setHeaders(view_->handle, m_extraHeaders.c_str());
}

void CWebBrowserWnd::AllowScriptOrigin(const std::wstring& url) {
    const std::wstring origin = WebOrigin(url);
    if (origin.empty() || std::find(m_scriptOrigins.begin(), m_scriptOrigins.end(), origin) != m_scriptOrigins.end())
        return;
    m_scriptOrigins.push_back(origin);
    UpdatePageScript();
}

bool CWebBrowserWnd::IsScriptOriginAllowed(const std::wstring& url) const {
    const std::wstring origin = WebOrigin(url);
    return !origin.empty() && std::find(m_scriptOrigins.begin(), m_scriptOrigins.end(), origin) != m_scriptOrigins.end();
}

void CWebBrowserWnd::PutScriptObject(MiniAppBaseObject* object) {
    if (!object || !object->Name()) return;
    for (auto it = m_scriptObjects.begin(); it != m_scriptObjects.end(); ++it) {
        // Putting the same object again changes nothing and takes no second reference.
        if (*it == object) return;
        // Names stay unique: a new object takes the place of an older one with the same name,
        // which is released. Call relies on this when it looks an object up by name.
        if ((*it)->Name() && std::wstring((*it)->Name()) == object->Name()) {
            (*it)->Release();
            // Erasing invalidates the iterator, so the loop has to end here.
            m_scriptObjects.erase(it);
            break;
        }
    }
    object->AddRef();
    m_scriptObjects.push_back(object);
    UpdatePageScript();
}

void CWebBrowserWnd::ClearScriptObjects() {
    for (MiniAppBaseObject* o : m_scriptObjects) o->Release();
    m_scriptObjects.clear();
    // With no objects left this hands over an empty script, which replaces the earlier one.
    UpdatePageScript();
}

// The page side of the script objects: defined at document creation in pages
// of an allowed origin only; each method passes its arguments as texts.
void CWebBrowserWnd::UpdatePageScript() {
    if (!view_ || !view_->handle) return;
    std::string script;
    // Both an object and an allowed origin are needed; otherwise the script stays empty.
    if (!m_scriptObjects.empty() && !m_scriptOrigins.empty()) {
        // Each method sends its call through window.prompt, which blocks the page until an answer
        // comes, so it can return a value directly. The marker in m tells such a prompt from an
        // ordinary one. Calling f(1, null) on object X sends {"o":"X","m":"f","a":["1",""]}, and
        // the result is the v of the returned JSON, or undefined without an answer. prompt is
        // bound early, so a page that later replaces it does not change these calls.
        script = "(function(){var allowed=" + WebJsonArray(m_scriptOrigins) +
                 ";if(allowed.indexOf(window.location.origin)<0)return;"
                 "var p=window.prompt.bind(window),m='\\x01VEK\\x01';"
                 "function mk(o,names){var obj={};names.forEach(function(n){obj[n]=function(){var a=[];"
                 "for(var i=0;i<arguments.length;i++){var x=arguments[i];a.push(x===undefined||x===null?'':String(x));}"
                 "var r=p(m,JSON.stringify({o:o,m:n,a:a}));if(!r)return undefined;"
                 "try{return JSON.parse(r).v;}catch(e){return undefined;}};});return Object.freeze(obj);}";
        for (MiniAppBaseObject* o : m_scriptObjects) {
            const std::string name = vek::online::ScriptStringLiteral(o->Name());
            // The property can be neither overwritten nor redefined, and mk returns a frozen
            // object, so page code cannot swap the object or its methods.
            script += "Object.defineProperty(window," + name + ",{value:mk(" + name + "," +
                      WebJsonArray(o->MethodNames()) + "),writable:false,configurable:false});";
        }
        script += "})();";
    }
    Module().setPageScript(view_->handle, vek::text::Utf8ToWide(script).c_str());
}

void CWebBrowserWnd::SetUserAgentSuffix(const std::wstring& suffix) {
    AgentSuffix() = suffix;
    // Browsers made already take it at once (the module is loaded then).
    if (g_webBrowserMade && Module().ok) Module().setAgentSuffix(suffix.c_str());
}

std::wstring CWebBrowserWnd::UserAgent() {
    // Unlike setting the suffix, asking for the agent loads the module if needed; without it the
    // result is empty.
    if (!Module().ok) return std::wstring();
    std::wstring agent(1024, L'\0');
    const int n = Module().userAgent(agent.data(), static_cast<int>(agent.size()));
    agent.resize(static_cast<size_t>(std::min<int>(n, static_cast<int>(agent.size()) - 1)));
    return agent;
}
