#pragma once
// The browser bridge of the web mini-app: ties one browser host to the
// mini-app. It listens to the host's events, makes the page object "VEKi" and
// has the host put it on the pages of the allowed origins, runs page script,
// calls the page functions that pages registered for the player's events,
// recovers from failed loads of skin browser controls and opens
// "LINK_BROWSER_" links (http and https only) in the user's default browser.
//
// Extra request headers travel with every top-level request of the host (the
// host adds them), so no navigation has to be restarted to carry them.

#include "online/browser/JSObject.h"
#include "online/browser/WebBrowserWnd.h"

#include <map>
#include <string>
#include <vector>

class WebBrowserBase;

// The bridge's report to its owner.
class IWebBrowserCallback {
public:
    virtual ~IWebBrowserCallback() = default;
    virtual void OnBeforeNavigate(const std::wstring& url) = 0;
    virtual void OnNavigateComplete(const std::wstring& url, WebBrowserBase* bridge) = 0;
    virtual void Reserved() {}
};

// The player's events that pages may listen to.
enum : int {
    EV_UI_STOP = 0,
    EV_UI_PLAY = 1,
    EV_UI_PAUSE = 2,
    EV_UI_FF = 3,
    EV_UI_REW = 4,
    EV_UI_FILE_FF = 5,
    EV_UI_FILE_REW = 6,
    EV_UI_VOLUME_CHANGE = 7,
    EV_UI_POSITION_CHANGE = 8,
};

class WebBrowserBase : public CWebBrowserEventReceiver, public IJSObjectCallback {
public:
    explicit WebBrowserBase(IWebBrowserCallback* owner);
    ~WebBrowserBase() override;
    WebBrowserBase(const WebBrowserBase&) = delete;
    WebBrowserBase& operator=(const WebBrowserBase&) = delete;

    // Calls the page's global "eval" with the text (nothing without a host).
    virtual void RunScript(const std::wstring& script);
    // Attaches to the host (null detaches): registers as its receiver, sets the
    // extra headers when given, allows the origins of the host's own addresses
    // and of the mini-app service, and makes new script objects.
    virtual void Attach(CWebBrowserWnd* host, const std::wstring& extraHeaders);
    virtual void StopBrowser() {}
    virtual void CreateScriptObjects() = 0;

    // Navigates the host and waits for the document (nothing for an empty URL or without a host).
    void NavigateTo(const std::wstring& url);
    // Calls the page function registered for the event, without arguments.
    void FireUIEvent(int eventId);
    // Allows the script objects on pages of that address's origin.
    void AllowPageOrigin(const std::wstring& url);

    CWebBrowserWnd* Host() const { return m_host; }
    int Kind() const { return m_kind; }
    const std::vector<CJSObject*>& ScriptObjects() const { return m_scriptObjects; }
    const std::map<int, std::wstring>& Listeners() const { return m_listeners; }
    // The event-name table (name to id), shared by all bridges.
    static const std::map<std::wstring, int>& EventNames();

    // CWebBrowserEventReceiver
    void WBE_BeforeNavigate2(CWebBrowserWnd* host, const std::wstring& url, bool* cancel) override;
    void WBE_TitleChange(CWebBrowserWnd* host, const std::wstring& title) override;
    void WBE_NavigateError(CWebBrowserWnd* host, const std::wstring& url, int status, bool* cancel) override;
    void WBE_DocumentClick(CWebBrowserWnd* host, const wchar_t* id) override;
    void WBE_NavigateComplete2(CWebBrowserWnd* host, const std::wstring& url) override;

    // IJSObjectCallback
    int GetPlayerState() override { return 0; }
    void GetVolume(int* volume) override {
        if (volume) *volume = 0;
    }
    bool AddEventListener(const std::wstring& eventName, const std::wstring& functionName) override;
    int WhoAmI() override { return m_kind; }
    int APIGetWatchHistoryState(int*) override { return 0; }

protected:
    void RebuildScriptObjects();
    bool PageAllowed() const;

    CWebBrowserWnd* m_host = nullptr;
    IWebBrowserCallback* m_owner = nullptr;
    int m_kind = 0;
    std::vector<CJSObject*> m_scriptObjects;
    std::map<int, std::wstring> m_listeners;
};

class WebBrowserView;

class WebBrowserList : public WebBrowserBase {
public:
    explicit WebBrowserList(IWebBrowserCallback* owner);
    void StopBrowser() override;
    void CreateScriptObjects() override;
    WebBrowserView* m_pOther = nullptr;
};

class WebBrowserView : public WebBrowserBase {
public:
    explicit WebBrowserView(IWebBrowserCallback* owner);
    void CreateScriptObjects() override;
    WebBrowserList* m_pOther = nullptr;
};

namespace vek::online {
// What a click on an element with this id opens in the default browser: the
// http(s) address after "LINK_BROWSER_", or empty.
std::wstring LinkBrowserTarget(const wchar_t* id);
// Where a link is opened (the shell by default); tests replace it.
using OpenLinkHook = bool (*)(const std::wstring& url);
void SetOpenLinkHook(OpenLinkHook hook);
} // namespace vek::online
