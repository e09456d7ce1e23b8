// The web view module: Qt WebEngine behind four C entry points. The browser
// host loads it on first use, so that a program that never shows a page never
// loads the browser engine (and its copies of common library code stay out of
// the process's symbol lookup).

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <string>

#include <unistd.h>

namespace {

using LoadedCallback = void (*)(void* user, int errorCode);

struct View {
    QPointer<QWebEngineView> view;
    LoadedCallback loaded = nullptr;
    void* user = nullptr;
    int error = 0;
};

} // namespace

extern "C" {

// A view filling `container` (a QWidget); `loaded` is called when a navigation
// has ended, with 0 or the error (an HTTP status other than 200, or another
// code of the engine's).
__attribute__((visibility("default"))) void* VekWebViewCreate(void* container, LoadedCallback loaded, void* user) {
    auto* widget = static_cast<QWidget*>(container);
    if (!widget) return nullptr;
    // The engine draws through the application's shared OpenGL context, which
    // exists only when the application was made with AA_ShareOpenGLContexts
    // (the window layer's start-up asks for it). Without it the engine would
    // crash: no browser then.
    if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts) || !QOpenGLContext::globalShareContext())
        return nullptr;
    // Chromium refuses to start its sandbox as root; a root process runs the
    // browser without it rather than not at all.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    auto* v = new View;
    v->loaded = loaded;
    v->user = user;
    auto* layout = widget->layout() ? widget->layout() : new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* web = new QWebEngineView(widget);
    layout->addWidget(web);
    v->view = web;
    QObject::connect(web->page(), &QWebEnginePage::loadingChanged, web, [v](const QWebEngineLoadingInfo& info) {
        // The error page the engine shows after a failure starts a load of its
        // own; it keeps the failure.
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus && !info.isErrorPage()) v->error = 0;
        if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
        int code = info.errorCode();
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain && code == 200) code = 0;
        else if (code == 0) code = -1;
        v->error = code;
    });
    QObject::connect(web, &QWebEngineView::loadFinished, web, [v](bool ok) {
        if (!ok && v->error == 0) v->error = -1;
        if (v->loaded) v->loaded(v->user, v->error);
    });
    return v;
}

__attribute__((visibility("default"))) void VekWebViewLoad(void* handle, const wchar_t* url) {
    auto* v = static_cast<View*>(handle);
    if (!v || !v->view || !url) return;
    const QString text = QString::fromWCharArray(url);
    v->view->load(text.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(text) : QUrl(text));
}

// The shown URL into the buffer; its length (the buffer holds at most capacity - 1 characters).
__attribute__((visibility("default"))) int VekWebViewUrl(void* handle, wchar_t* buffer, int capacity) {
    auto* v = static_cast<View*>(handle);
    const std::wstring url = v && v->view ? v->view->url().toString().toStdWString() : std::wstring();
    if (buffer && capacity > 0) {
        const size_t n = std::min(url.size(), static_cast<size_t>(capacity - 1));
        url.copy(buffer, n);
        buffer[n] = L'\0';
    }
    return static_cast<int>(url.size());
}

// Stops callbacks and deletes the view (when its container has not taken it already).
__attribute__((visibility("default"))) void VekWebViewDestroy(void* handle) {
    auto* v = static_cast<View*>(handle);
    if (!v) return;
    v->loaded = nullptr;
    if (v->view) delete v->view.data();
    delete v;
}

} // extern "C"
