#pragma once
// The host window of the embedded web browser: a child window of any window
// showing a Qt WebEngine view (in place of the system's WebBrowser control),
// from the "vek_webview" module, which is loaded when the first browser is made.
// It navigates, optionally waiting for the document while pumping the thread's
// messages, records the last navigation error, calls OnDocumentComplete when
// the top document has loaded and fans the browser's events out to its
// receivers. The browser exists only under the Qt back end of the window
// layer; without a display Create fails, as creating the browser control fails
// where it is not installed.
//
// Script objects put on the pages are offered only to pages whose origin
// (scheme, host and port) was allowed for this host, checked again at every
// call against the calling frame and the page's current address.

#include "platform/user/WinUser.h"

#include <memory>
#include <string>
#include <vector>

class CWebBrowserWnd;
class MiniAppBaseObject;

// A listener of a browser host; every operation has an empty default.
class CWebBrowserEventReceiver {
public:
    virtual ~CWebBrowserEventReceiver() = default;
    // A top-level navigation is about to start; setting *cancel refuses it.
    virtual void WBE_BeforeNavigate2(CWebBrowserWnd* host, const std::wstring& url, bool* cancel) {}
    virtual void WBE_DocumentComplete(CWebBrowserWnd* host, const std::wstring& url) {}
    // A page asked for a new window; none is ever opened.
    virtual void WBE_NewWindow2(CWebBrowserWnd* host, bool* cancel) {}
    virtual void WBE_StatusTextChange(CWebBrowserWnd* host, const std::wstring& text) {}
    virtual void WBE_TitleChange(CWebBrowserWnd* host, const std::wstring& title) {}
    virtual void WBE_ProgressChange(CWebBrowserWnd* host, int progress, int maximum) {}
    virtual void WBE_CommandStateChange(CWebBrowserWnd* host, int command, bool enabled) {}
    // A top-level load failed (HTTP status or the engine's error code).
    virtual void WBE_NavigateError(CWebBrowserWnd* host, const std::wstring& url, int status, bool* cancel) {}
    // A click in the top document: the element's id, else its parent's; null without either.
    virtual void WBE_DocumentClick(CWebBrowserWnd* host, const wchar_t* id) {}
    // The first commit of a top-level navigation.
    virtual void WBE_NavigateComplete2(CWebBrowserWnd* host, const std::wstring& url) {}
    virtual void WBE_DownloadComplete(CWebBrowserWnd* host, const std::wstring& url) {}
    virtual void WBE_DownloadBegin(CWebBrowserWnd* host, const std::wstring& url) {}
};

class CWebBrowserWnd {
public:
    explicit CWebBrowserWnd(CWebBrowserEventReceiver* receiver = nullptr);
    virtual ~CWebBrowserWnd();
    CWebBrowserWnd(const CWebBrowserWnd&) = delete;
    CWebBrowserWnd& operator=(const CWebBrowserWnd&) = delete;

    // Makes the browser window, hidden, as a child of `parent`; false when no
    // browser can be made (or one exists already).
    bool Create(HWND parent);
    // Navigates the browser (nothing without one). With `wait`, returns when the
    // document has completed or after about ten seconds, dispatching the
    // thread's messages meanwhile: the owner may be gone when it returns.
    void Navigate(const std::wstring& url, bool wait = true);
    // Called when the top document of a navigation has completed (also after an
    // error, which m_nLastNavigateError then names); derived classes call this
    // base first.
    virtual void OnDocumentComplete(const std::wstring& url);
    // True when the window is the browser window or lies inside it.
    bool IsBrowserWindow(HWND hwnd) const;
    bool MoveTo(const RECT& rect, BOOL repaint);
    // The URL the browser shows now.
    std::wstring LocationURL() const;

    // Appends a listener; null or one listed already is ignored.
    void AddEventReceiver(CWebBrowserEventReceiver* receiver);
    // For the owner's message loop: the side mouse buttons go back and forward
    // in the browser's history. True when the message was consumed.
    bool PreTranslateMessage(MSG* msg);
    // Runs script text in the top document (nothing without a browser).
    void RunScript(const std::wstring& script);
    // Calls a global function of the page with text arguments; nothing when
    // the name is not a plain identifier or the page has no such function.
    void CallPageFunction(const std::wstring& name, const std::vector<std::wstring>& args);
    void Stop();
    void GoBack();
    void GoForward();
    // Extra request headers ("Name: value" lines, CR LF between) sent with
    // every top-level navigation; empty sends none.
    void SetExtraHeaders(const std::wstring& headers);
    const std::wstring& ExtraHeaders() const { return m_extraHeaders; }
    // Allows the script objects on pages of the origin of this address (http
    // or https only; other addresses are ignored).
    void AllowScriptOrigin(const std::wstring& url);
    bool IsScriptOriginAllowed(const std::wstring& url) const;
    // Puts the object on every later page of an allowed origin, under its
    // name; the host holds a reference. Replaces an object of the same name.
    void PutScriptObject(MiniAppBaseObject* object);
    void ClearScriptObjects();
    bool HasBrowser() const { return view_ != nullptr; }

    // Whether two addresses name the same page once written as the web view
    // reports them (a local path as a file URL, scheme and host in lower case,
    // an empty path as "/", the scheme's default port left out, "." and ".."
    // resolved, one percent-encoding): a skin's address as written and the one
    // a load event gives compare equal.
    static bool SameAddress(const std::wstring& a, const std::wstring& b);

    // The suffix joins the user agent of the process's browsers (those made later).
    static void SetUserAgentSuffix(const std::wstring& suffix);
    // The browsers' user agent (empty before the first browser was made).
    static std::wstring UserAgent();

    HWND m_hWnd = nullptr;             // the browser window; null before Create
    int m_bBlockMouseWheel = 0;
    int m_bDocumentComplete = 0;
    int m_nLastNavigateError = 0;      // 0 none, else the HTTP or error status (200 counts as 0)

    std::vector<CWebBrowserEventReceiver*> m_receivers;

private:
    struct Events;
    friend struct Events;
    void UpdatePageScript();

    std::wstring m_extraHeaders;
    std::vector<std::wstring> m_scriptOrigins;
    std::vector<MiniAppBaseObject*> m_scriptObjects;
    bool m_documentHeld = false;

    struct View;
    std::unique_ptr<View> view_;
    std::shared_ptr<bool> alive_;
};
