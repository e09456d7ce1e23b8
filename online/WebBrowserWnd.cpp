// The web browser host over Qt WebEngine: a child window of the window layer
// whose widget holds a QWebEngineView.

#include "online/WebBrowserWnd.h"

#include "platform/core/Time.h"
#include "platform/user/QtBackend.h"
#include "platform/user/UserLayer.h"

#include <QApplication>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <unistd.h>

namespace {

constexpr const wchar_t* kHostClass = L"VekWebBrowserHost";
constexpr const wchar_t* kHostProperty = L"VekWebBrowserObject";

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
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
        return RegisterClassExW(&wc) != 0 || GetClassInfoExW(nullptr, kHostClass, &existing);
    }();
    return registered;
}

// Chromium refuses to start its sandbox as root; a root process runs the
// browser without it rather than not at all.
void PrepareEngine() {
    static const bool done = [] {
        if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        return true;
    }();
    (void)done;
}

QUrl ToUrl(const std::wstring& url) {
    const QString text = QString::fromStdWString(url);
    if (text.startsWith(QLatin1Char('/'))) return QUrl::fromLocalFile(text);
    return QUrl(text);
}

void PumpOnce() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

struct CWebBrowserWnd::View {
    QPointer<QWebEngineView> view;
};

CWebBrowserWnd::CWebBrowserWnd() : alive_(std::make_shared<bool>(true)) {}

CWebBrowserWnd::~CWebBrowserWnd() {
    *alive_ = false;
    if (view_ && view_->view) delete view_->view.data();
    if (m_hWnd && IsWindow(m_hWnd)) {
        RemovePropW(m_hWnd, kHostProperty);
        DestroyWindow(m_hWnd);
    }
}

bool CWebBrowserWnd::Create(HWND parent) {
    if (m_hWnd || !parent || !QApplication::instance() || vek::user::ActiveBackend() != vek::user::Backend::Qt)
        return false;
    if (!RegisterHostClass()) return false;
    HWND hwnd = CreateWindowExW(0, kHostClass, L"", WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent,
                                nullptr, nullptr, nullptr);
    if (!hwnd) return false;
    QWidget* container = vek::user::WidgetForWindow(hwnd);
    if (!container) {
        DestroyWindow(hwnd);
        return false;
    }
    PrepareEngine();
    SetPropW(hwnd, kHostProperty, static_cast<HANDLE>(this));
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new QWebEngineView(container);
    layout->addWidget(view);
    view_ = std::make_unique<View>();
    view_->view = view;
    std::shared_ptr<bool> alive = alive_;
    QObject::connect(view->page(), &QWebEnginePage::loadingChanged, view,
                     [this, alive](const QWebEngineLoadingInfo& info) {
                         if (!*alive || info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
                         int code = info.errorCode();
                         if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain && code == 200) code = 0;
                         else if (code == 0) code = -1;
                         m_nLastNavigateError = code;
                     });
    QObject::connect(view, &QWebEngineView::loadFinished, view, [this, alive](bool) {
        if (!*alive) return;
        OnDocumentComplete(LocationURL());
    });
    m_hWnd = hwnd;
    return true;
}

void CWebBrowserWnd::Navigate(const std::wstring& url, bool wait) {
    if (!view_ || !view_->view) return;
    m_bDocumentComplete = 0;
    m_nLastNavigateError = 0;
    view_->view->load(ToUrl(url));
    if (!wait) return;
    std::shared_ptr<bool> alive = alive_;
    for (int i = 0; i < 200; ++i) {
        PumpOnce();
        if (!*alive || m_bDocumentComplete) return;
        Sleep(50);
    }
}

void CWebBrowserWnd::OnDocumentComplete(const std::wstring&) {
    m_bDocumentComplete = 1;
}

bool CWebBrowserWnd::IsBrowserWindow(HWND hwnd) const {
    for (HWND w = hwnd; w; w = GetParent(w))
        if (w == m_hWnd) return m_hWnd != nullptr;
    return false;
}

bool CWebBrowserWnd::MoveTo(const RECT& rect, BOOL repaint) {
    if (!m_hWnd) return false;
    return MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, repaint) &&
           UpdateWindow(m_hWnd);
}

std::wstring CWebBrowserWnd::LocationURL() const {
    if (!view_ || !view_->view) return std::wstring();
    return view_->view->url().toString().toStdWString();
}
