#pragma once
// The host window of the embedded web browser: a child window of any window
// showing a Qt WebEngine view (in place of the system's WebBrowser control),
// from the "vek_webview" module, which is loaded when the first browser is made.
// It navigates, optionally waiting for the document while pumping the thread's
// messages, records the last navigation error and calls OnDocumentComplete
// when the top document has loaded. The browser exists only under the Qt back
// end of the window layer; without a display Create fails, as creating the
// browser control fails where it is not installed.

#include "platform/user/WinUser.h"

#include <memory>
#include <string>

class CWebBrowserWnd {
public:
    CWebBrowserWnd();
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

    HWND m_hWnd = nullptr;             // the browser window; null before Create
    int m_bBlockMouseWheel = 0;
    int m_bDocumentComplete = 0;
    int m_nLastNavigateError = 0;      // 0 none, else the HTTP or error status (200 counts as 0)

private:
    static void Loaded(void* user, int errorCode);

    struct View;
    std::unique_ptr<View> view_;
    std::shared_ptr<bool> alive_;
};
