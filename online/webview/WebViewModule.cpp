// The web view module: Qt WebEngine behind a few C entry points. The browser
// host loads it on first use, so that a program that never shows a page never
// loads the browser engine (and its copies of common library code stay out of
// the process's symbol lookup).
//
// Pages reach the host synchronously: the page object's methods and the click
// reports call window.prompt with a marker, and the page's prompt handler runs
// on the UI thread with the calling frame's origin, which the engine (not the
// page) supplies. Click reports come from a script in an isolated world that
// carries a per-view secret, so a page cannot forge them.

#include "online/webview/WebViewApi.h"

#include <QWebEngineHistory>
#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOpenGLContext>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QWidget>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

const QString kPromptMarker = QStringLiteral("\x01VEK\x01");

struct View;

std::wstring Wide(const QString& s) {
    return s.toStdWString();
}

class HeaderInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    explicit HeaderInterceptor(QObject* parent) : QWebEngineUrlRequestInterceptor(parent) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame) return;
        for (const auto& h : headers) info.setHttpHeader(h.first, h.second);
    }
    std::vector<std::pair<QByteArray, QByteArray>> headers;
};

class HostPage : public QWebEnginePage {
public:
    HostPage(View* v, QObject* parent) : QWebEnginePage(parent), view(v) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;

private:
    View* view;
};

// Keeps wheel turns from the page while the host says so. The engine's
// input widget is a child the view makes (and may make again), so the filter
// follows the view's children.
class WheelGate : public QObject {
public:
    WheelGate(View* v, QObject* parent) : QObject(parent), view(v) {}
    void Watch(QObject* object) {
        if (!object) return;
        object->installEventFilter(this);
        for (QObject* child : object->children())
            if (child->isWidgetType()) child->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    View* view;
};

struct View {
    QPointer<QWebEngineView> web;
    HostPage* page = nullptr;
    HeaderInterceptor* interceptor = nullptr;
    VekWebViewEvents events{};
    int error = 0;
    QString secret;
    QString pageScript;
    int commandStates[2] = {0, 0}; // back, forward as last reported
};

void Report(View* v, const char* what, const QString& text) {
    if (!v->events.text) return;
    const std::wstring w = Wide(text);
    v->events.text(v->events.user, what, w.c_str());
}

bool WheelGate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child && child->isWidgetType()) child->installEventFilter(this);
        return false;
    }
    if (event->type() == QEvent::Wheel && view->events.wheel && view->events.wheel(view->events.user)) return true;
    return QObject::eventFilter(watched, event);
}

bool HostPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    if (!isMainFrame || !view->events.beforeNavigate) return true;
    const std::wstring u = Wide(url.toString());
    return view->events.beforeNavigate(view->events.user, u.c_str()) == 0;
}

QWebEnginePage* HostPage::createWindow(WebWindowType) {
    // No page opens a window of its own; the owner hears of the attempt.
    if (view->events.newWindow) view->events.newWindow(view->events.user);
    return nullptr;
}

struct AnswerBox {
    QJsonValue value = QJsonValue(QJsonValue::Undefined);
};

void SetAnswer(void* ctx, int kind, const wchar_t* text) {
    auto* box = static_cast<AnswerBox*>(ctx);
    const QString t = text ? QString::fromWCharArray(text) : QString();
    switch (kind) {
    case VEK_WEBVIEW_ANSWER_BOOL: box->value = t == QLatin1String("1"); break;
    case VEK_WEBVIEW_ANSWER_INT: box->value = t.toInt(); break;
    case VEK_WEBVIEW_ANSWER_TEXT: box->value = t; break;
    default: box->value = QJsonValue(QJsonValue::Undefined); break;
    }
}

bool HostPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                                QString* result) {
    if (msg != kPromptMarker) return QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
    const QJsonObject request = QJsonDocument::fromJson(defaultValue.toUtf8()).object();
    if (request.contains(QLatin1String("k"))) {
        // A report of the isolated click script, recognised by its secret.
        if (request.value(QLatin1String("k")).toString() != view->secret || !view->events.click) return false;
        if (request.value(QLatin1String("m")).toBool()) {
            view->events.click(view->events.user, nullptr, 1);
        } else {
            const QJsonValue id = request.value(QLatin1String("c"));
            const std::wstring w = Wide(id.toString());
            view->events.click(view->events.user, id.isString() ? w.c_str() : nullptr, 0);
        }
        if (result) *result = QString();
        return true;
    }
    if (!view->events.call) return false;
    const std::wstring origin = Wide(securityOrigin.toString());
    const std::wstring pageUrl = Wide(url().toString());
    const std::wstring object = Wide(request.value(QLatin1String("o")).toString());
    const std::wstring method = Wide(request.value(QLatin1String("m")).toString());
    std::vector<std::wstring> args;
    for (const QJsonValue a : request.value(QLatin1String("a")).toArray()) args.push_back(Wide(a.toString()));
    std::vector<const wchar_t*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    AnswerBox box;
    QPointer<HostPage> alive(this);
    view->events.call(view->events.user, origin.c_str(), pageUrl.c_str(), object.c_str(), method.c_str(),
                      argv.data(), static_cast<int>(argv.size()), &SetAnswer, &box);
    if (!alive) return false;
    QJsonObject answer;
    if (!box.value.isUndefined()) answer.insert(QLatin1String("v"), box.value);
    if (result) *result = QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    return true;
}

// The isolated script: reports clicks (the element's id, else its parent's)
// and the first mouse move of the page and after each click.
QString ClickScript(const QString& secret) {
    return QStringLiteral(
               "(function(){var k=%1,m='\\x01VEK\\x01',p=window.prompt.bind(window),c=true;"
               "document.addEventListener('click',function(e){var el=e.target;"
               "if(el&&el.nodeType!==1)el=el.parentElement;var id=el&&el.id?el.id:"
               "(el&&el.parentElement&&el.parentElement.id?el.parentElement.id:null);"
               "c=true;p(m,JSON.stringify({k:k,c:id}));},true);"
               "document.addEventListener('mousemove',function(){if(!c)return;c=false;"
               "p(m,JSON.stringify({k:k,m:true}));},true);})();")
        .arg(QString::fromUtf8(QJsonDocument(QJsonArray{secret}).toJson(QJsonDocument::Compact)).mid(1).chopped(1));
}

void InstallScripts(View* v) {
    QWebEngineScriptCollection& scripts = v->page->scripts();
    scripts.clear();
    QWebEngineScript click;
    click.setName(QStringLiteral("vek-click"));
    click.setInjectionPoint(QWebEngineScript::DocumentCreation);
    click.setWorldId(QWebEngineScript::ApplicationWorld);
    click.setRunsOnSubFrames(false);
    click.setSourceCode(ClickScript(v->secret));
    scripts.insert(click);
    if (v->pageScript.isEmpty()) return;
    QWebEngineScript page;
    page.setName(QStringLiteral("vek-page"));
    page.setInjectionPoint(QWebEngineScript::DocumentCreation);
    page.setWorldId(QWebEngineScript::MainWorld);
    page.setRunsOnSubFrames(false);
    page.setSourceCode(v->pageScript);
    scripts.insert(page);
}

QString g_userAgentSuffix;
bool g_viewMade = false;

void ApplyUserAgent() {
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    static const QString baseAgent = profile->httpUserAgent();
    const QString agent = g_userAgentSuffix.isEmpty() ? baseAgent : baseAgent + QLatin1Char(' ') + g_userAgentSuffix;
    if (profile->httpUserAgent() != agent) profile->setHttpUserAgent(agent);
}

} // namespace

extern "C" {

VEK_WEBVIEW_EXPORT void* VekWebViewCreate2(void* container, const VekWebViewEvents* events) {
    auto* widget = static_cast<QWidget*>(container);
    if (!widget || !events) return nullptr;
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
    v->events = *events;
    v->secret = QString::number(QRandomGenerator::system()->generate64(), 16) +
                QString::number(QRandomGenerator::system()->generate64(), 16);
    ApplyUserAgent();
    g_viewMade = true;
    auto* layout = widget->layout() ? widget->layout() : new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* web = new QWebEngineView(widget);
    v->page = new HostPage(v, web);
    v->interceptor = new HeaderInterceptor(v->page);
    v->page->setUrlRequestInterceptor(v->interceptor);
    QWebEngineSettings* settings = v->page->settings();
    // No plug-ins; local pages read neither other local files nor the network;
    // a failed load shows nothing of the engine's own.
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    web->setPage(v->page);
    layout->addWidget(web);
    v->web = web;
    InstallScripts(v);
    QObject::connect(v->page, &QWebEnginePage::loadingChanged, web, [v](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus && !info.isErrorPage()) {
            v->error = 0;
            if (v->events.text) Report(v, "begin", info.url().toString());
        }
        if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
        int code = info.errorCode();
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain && code == 200) code = 0;
        else if (code == 0) code = -1;
        v->error = code;
        if (v->events.navigateError) {
            const std::wstring u = Wide(info.url().toString());
            v->events.navigateError(v->events.user, u.c_str(), code);
        }
    });
    QObject::connect(v->page, &QWebEnginePage::urlChanged, web, [v](const QUrl& url) {
        if (v->events.committed) {
            const std::wstring u = Wide(url.toString());
            v->events.committed(v->events.user, u.c_str());
        }
    });
    QObject::connect(v->page, &QWebEnginePage::titleChanged, web, [v](const QString& t) { Report(v, "title", t); });
    QObject::connect(v->page, &QWebEnginePage::linkHovered, web, [v](const QString& t) { Report(v, "status", t); });
    QObject::connect(v->page, &QWebEnginePage::loadProgress, web, [v](int progress) {
        if (v->events.progress) v->events.progress(v->events.user, progress, 100);
    });
    auto* gate = new WheelGate(v, web);
    gate->Watch(web);
    // Back (2) and forward (1) availability, looked at whenever the history
    // may have moved and reported when it changes.
    auto commands = [v] {
        QWebEngineHistory* history = v->page->history();
        const int now[2] = {history->canGoBack() ? 1 : 0, history->canGoForward() ? 1 : 0};
        const int command[2] = {2, 1};
        for (int i = 0; i < 2; ++i) {
            if (now[i] == v->commandStates[i]) continue;
            v->commandStates[i] = now[i];
            if (v->events.commandState) v->events.commandState(v->events.user, command[i], now[i]);
        }
    };
    QObject::connect(v->page, &QWebEnginePage::urlChanged, web, commands);
    QObject::connect(v->page, &QWebEnginePage::loadFinished, web, commands);
    QObject::connect(v->page, &QWebEnginePage::loadFinished, web, [v](bool ok) {
        if (!ok && v->error == 0) v->error = -1;
        if (v->events.text) Report(v, "end", v->page->url().toString());
        if (v->events.loaded) v->events.loaded(v->events.user, v->error);
    });
    return v;
}

VEK_WEBVIEW_EXPORT void VekWebViewLoad(void* handle, const wchar_t* url) {
    auto* v = static_cast<View*>(handle);
    if (!v || !v->web || !url) return;
    const QString text = QString::fromWCharArray(url);
    v->web->load(text.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(text) : QUrl(text));
}

// The shown URL into the buffer; its length (the buffer holds at most capacity - 1 characters).
VEK_WEBVIEW_EXPORT int VekWebViewUrl(void* handle, wchar_t* buffer, int capacity) {
    auto* v = static_cast<View*>(handle);
    const std::wstring url = v && v->web ? v->web->url().toString().toStdWString() : std::wstring();
    if (buffer && capacity > 0) {
        const size_t n = std::min(url.size(), static_cast<size_t>(capacity - 1));
        url.copy(buffer, n);
        buffer[n] = L'\0';
    }
    return static_cast<int>(url.size());
}

VEK_WEBVIEW_EXPORT void VekWebViewRunScript(void* handle, const wchar_t* script) {
    auto* v = static_cast<View*>(handle);
    if (!v || !v->web || !script) return;
    v->page->runJavaScript(QString::fromWCharArray(script), QWebEngineScript::MainWorld);
}

VEK_WEBVIEW_EXPORT void VekWebViewSetPageScript(void* handle, const wchar_t* script) {
    auto* v = static_cast<View*>(handle);
    if (!v || !v->web) return;
    v->pageScript = script ? QString::fromWCharArray(script) : QString();
    InstallScripts(v);
}

// Header lines "Name: value", separated by CR LF, for every top-level request.
VEK_WEBVIEW_EXPORT void VekWebViewSetHeaders(void* handle, const wchar_t* headers) {
    auto* v = static_cast<View*>(handle);
    if (!v || !v->web) return;
    v->interceptor->headers.clear();
    const QString text = headers ? QString::fromWCharArray(headers) : QString();
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLatin1();
        const QByteArray value = line.mid(colon + 1).trimmed().toUtf8();
        if (name.isEmpty() || value.contains('\r') || value.contains('\n')) continue;
        v->interceptor->headers.emplace_back(name, value);
    }
}

VEK_WEBVIEW_EXPORT void VekWebViewAction(void* handle, int action) {
    auto* v = static_cast<View*>(handle);
    if (!v || !v->web) return;
    switch (action) {
    case VEK_WEBVIEW_STOP: v->web->stop(); break;
    case VEK_WEBVIEW_BACK: v->web->back(); break;
    case VEK_WEBVIEW_FORWARD: v->web->forward(); break;
    case VEK_WEBVIEW_RELOAD: v->web->reload(); break;
    default: break;
    }
}

// The suffix joins the user agent of every browser made after the call.
VEK_WEBVIEW_EXPORT void VekWebViewSetUserAgentSuffix(const wchar_t* suffix) {
    g_userAgentSuffix = suffix ? QString::fromWCharArray(suffix) : QString();
    if (g_viewMade) ApplyUserAgent();
}

VEK_WEBVIEW_EXPORT int VekWebViewUserAgent(wchar_t* buffer, int capacity) {
    const std::wstring agent = Wide(QWebEngineProfile::defaultProfile()->httpUserAgent());
    if (buffer && capacity > 0) {
        const size_t n = std::min(agent.size(), static_cast<size_t>(capacity - 1));
        agent.copy(buffer, n);
        buffer[n] = L'\0';
    }
    return static_cast<int>(agent.size());
}

// Stops callbacks and deletes the view (when its container has not taken it already).
VEK_WEBVIEW_EXPORT void VekWebViewDestroy(void* handle) {
    auto* v = static_cast<View*>(handle);
    if (!v) return;
    v->events = VekWebViewEvents{};
    if (v->web) delete v->web.data();
    delete v;
}

} // extern "C"
