// The web browser host: a child window of the window layer whose widget holds
// the web view of the "vek_webview" module (Qt WebEngine), loaded on first use.

#include "online/WebBrowserWnd.h"

#include "platform/core/Thread.h"
#include "platform/core/Time.h"
#include "platform/user/QtBackend.h"
#include "platform/user/UserLayer.h"

#include <QApplication>

#include <dlfcn.h>

#include <string>

namespace {

constexpr const wchar_t* kHostClass = L"VekWebBrowserHost";
// Window property that holds the CWebBrowserWnd pointer. Create sets it, HostProc reads it on each
// message, and both WM_DESTROY and the destructor remove it.
constexpr const wchar_t* kHostProperty = L"VekWebBrowserObject";

using LoadedCallback = void (*)(void* user, int errorCode);

struct WebViewModule {
    void* (*create)(void* container, LoadedCallback loaded, void* user) = nullptr;
    void (*load)(void* view, const wchar_t* url) = nullptr;
    int (*url)(void* view, wchar_t* buffer, int capacity) = nullptr;
    void (*destroy)(void* view) = nullptr;
    bool ok = false;
};

// The module lives with the program's own libraries: it is looked for in the
// folder of the window layer's library (the program folder; the test programs
// reach it the same way), then through the run path. Absent, the host makes no
// browser, as a system without the browser control.
void* OpenModule() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&vek::user::WidgetForWindow), &info) && info.dli_fname) {
        std::string folder = info.dli_fname;
        // Keeps the trailing slash: "/opt/app/libx.so" becomes "/opt/app/". Without a slash, rfind
        // gives npos, npos + 1 wraps to 0 and the folder becomes empty, so the bare module name is
        // tried.
        folder.erase(folder.rfind('/') + 1);
        if (void* library = dlopen((folder + "vek_webview.so").c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
    }
    return dlopen("vek_webview.so", RTLD_NOW | RTLD_LOCAL);
}

const WebViewModule& Module() {
    // Runs once per process, so a failed load is remembered as well and not retried. The library
    // is never closed, which keeps the function pointers valid for every browser.
    static const WebViewModule module = [] {
        WebViewModule m;
        void* library = OpenModule();
        if (!library) return m;
        m.create = reinterpret_cast<decltype(m.create)>(dlsym(library, "VekWebViewCreate"));
        m.load = reinterpret_cast<decltype(m.load)>(dlsym(library, "VekWebViewLoad"));
        m.url = reinterpret_cast<decltype(m.url)>(dlsym(library, "VekWebViewUrl"));
        m.destroy = reinterpret_cast<decltype(m.destroy)>(dlsym(library, "VekWebViewDestroy"));
        // A module lacking one of the four entry points counts as absent, so callers test only ok.
        m.ok = m.create && m.load && m.url && m.destroy;
        return m;
    }();
    return module;
}

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Null for messages that arrive while CreateWindowExW is still running, since Create sets the
    // property later; hence the null test below.
    auto* host = static_cast<CWebBrowserWnd*>(GetPropW(hwnd, kHostProperty));
    if (msg == WM_MOUSEWHEEL && host && host->m_bBlockMouseWheel) return 1;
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
        // A class that already exists under this name is accepted too.
        return RegisterClassExW(&wc) != 0 || GetClassInfoExW(nullptr, kHostClass, &existing);
    }();
    return registered;
}

// Serves both queues: first drains the thread's window messages, then gives Qt up to about 10 ms
// for its own events. Handlers run from here may destroy the browser object.
void PumpOnce() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

struct CWebBrowserWnd::View {
    void* handle = nullptr;
};

CWebBrowserWnd::CWebBrowserWnd() : alive_(std::make_shared<bool>(true)) {}

// The flag is cleared first so that a Navigate still waiting further up the stack sees it and
// leaves without touching members. The view goes before the window whose widget contains it.
// IsWindow covers a window already destroyed, for instance with its parent, and removing the
// property first keeps HostProc from reaching this object during DestroyWindow.
CWebBrowserWnd::~CWebBrowserWnd() {
    *alive_ = false;
    if (view_ && view_->handle) Module().destroy(view_->handle);
    if (m_hWnd && IsWindow(m_hWnd)) {
        RemovePropW(m_hWnd, kHostProperty);
        DestroyWindow(m_hWnd);
    }
}

bool CWebBrowserWnd::Create(HWND parent) {
    if (m_hWnd || !parent || !QApplication::instance() || vek::user::ActiveBackend() != vek::user::Backend::Qt)
        return false;
    if (!RegisterHostClass() || !Module().ok) return false;
    HWND hwnd = CreateWindowExW(0, kHostClass, L"", WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent,
                                nullptr, nullptr, nullptr);
    if (!hwnd) return false;
    QWidget* container = vek::user::WidgetForWindow(hwnd);
    // The module gets this object as its callback argument and hands it back to Loaded.
    void* handle = container ? Module().create(container, &CWebBrowserWnd::Loaded, this) : nullptr;
    if (!handle) {
        DestroyWindow(hwnd);
        return false;
    }
    // Members are set only once the view exists, so a failed Create leaves the object unchanged
    // and may be called again.
    SetPropW(hwnd, kHostProperty, static_cast<HANDLE>(this));
    view_ = std::make_unique<View>();
    view_->handle = handle;
    m_hWnd = hwnd;
    return true;
}

// Called by the module when a navigation has ended.
void CWebBrowserWnd::Loaded(void* user, int errorCode) {
    auto* self = static_cast<CWebBrowserWnd*>(user);
    if (!self || !*self->alive_) return;
    // Stored before the virtual call, so an override of OnDocumentComplete can already read the
    // error.
    self->m_nLastNavigateError = errorCode;
    self->OnDocumentComplete(self->LocationURL());
}

void CWebBrowserWnd::Navigate(const std::wstring& url, bool wait) {
    if (!view_ || !view_->handle) return;
    // Both are reset before the load starts; resetting afterwards could erase the result of a
    // navigation that ends within the load call.
    m_bDocumentComplete = 0;
    m_nLastNavigateError = 0;
    Module().load(view_->handle, url.c_str());
    if (!wait) return;
    // A local copy keeps the flag itself alive after the object is destroyed during pumping.
    std::shared_ptr<bool> alive = alive_;
    // 200 rounds of 50 ms sleep give the ten seconds; time spent in handlers comes on top.
    for (int i = 0; i < 200; ++i) {
        PumpOnce();
        // The flag must be tested first, because m_bDocumentComplete belongs to an object that may
        // be gone.
        if (!*alive || m_bDocumentComplete) return;
        Sleep(50);
    }
}

void CWebBrowserWnd::OnDocumentComplete(const std::wstring&) {
    m_bDocumentComplete = 1;
}

bool CWebBrowserWnd::IsBrowserWindow(HWND hwnd) const {
    // Climbs from the window itself through its parents, so the browser window counts as inside
    // itself.
    for (HWND w = hwnd; w; w = GetParent(w))
        if (w == m_hWnd) return m_hWnd != nullptr;
    return false;
}

bool CWebBrowserWnd::MoveTo(const RECT& rect, BOOL repaint) {
    if (!m_hWnd) return false;
    // Turns edges into a size: left 10, right 110 gives width 100. UpdateWindow runs only if the
    // move succeeded.
    return MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint) &&
           UpdateWindow(m_hWnd);
}

std::wstring CWebBrowserWnd::LocationURL() const {
    if (!view_ || !view_->handle) return std::wstring();
    std::wstring url(4096, L'\0');
    const int n = Module().url(view_->handle, url.data(), static_cast<int>(url.size()));
    // Cuts the buffer to the reported length, at most 4095 characters: a result of 20 leaves 20,
    // one of 5000 leaves 4095.
    url.resize(static_cast<size_t>(std::min<int>(n, static_cast<int>(url.size()) - 1)));
    return url;
}
