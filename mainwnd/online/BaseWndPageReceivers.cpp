// What the skin's browser and Flash controls report back to the player: links
// that run command lines, load failures (the control goes back to the page it
// was given), new-window requests, and the command words of Flash movies
// (command lines, keys, mouse moves, click areas, triggers). There is no Flash
// player here, so the Flash controls exist only where one is installed; the
// handlers are the same either way.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/DebugTrace.h"
#include "common/ShellHelpers.h"
#include "common/TextFunctions.h"
#include "common/UrlFunctions.h"
#include "lang/ResourceIds.h"
#include "mainwnd/BannerShare.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/com/Automation.h"
#include "skin/YXConBrowser.h"
#include "skin/YXConFlash.h"
#include "skin/YXWindowMain.h"

#include <cwchar>

namespace page_receivers {

// The mobile-TV window's notice browser.
constexpr UINT kDmbNoticeBrowser = 1284;

// The browsers whose failures send them back to their page.
constexpr UINT kNavigateErrorBrowsers[] = {mainwnd::kSkinMiniBrowser, mainwnd::kSkinBrowser2, ID_AD_HTML,
                                           kDmbNoticeBrowser};

// A decimal number at the start of the text; 0 without one.
int LeadingNumber(const std::wstring& text) {
    return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
}

// The side word of a click band: 0 left, 1 top, 2 bottom, 3 right; -1 for any other word.
int BandSide(const std::wstring& word) {
    if (word == L"left") return 0;
    if (word == L"top") return 1;
    if (word == L"bottom") return 2;
    if (word == L"right") return 3;
    return -1;
}

} // namespace page_receivers

class CBaseWnd::PageEventReceiver final : public CWebBrowserEventReceiver {
public:
    explicit PageEventReceiver(CBaseWnd* w) : w_(w) {}
    void WBE_BeforeNavigate2(CWebBrowserWnd* host, const std::wstring& url, bool* cancel) override {
        const UINT id = w_->SkinControlIdOfBrowser(host);
        if (id != mainwnd::kSkinMiniBrowser && id != mainwnd::kSkinBrowser2) return;
        if (w_->OnBrowserBeforeNavigate(id, url, host->LocationURL()) && cancel) *cancel = true;
    }
    void WBE_NavigateError(CWebBrowserWnd* host, const std::wstring& url, int status, bool* cancel) override {
        w_->OnBrowserNavigateError(host, url, status, cancel);
    }
    void WBE_NewWindow2(CWebBrowserWnd* host, bool*) override {
        if (w_->SkinControlIdOfBrowser(host) == mainwnd::kSkinMiniBrowser)
            w_->OnBrowserNewWindowRequest(host);
    }

private:
    CBaseWnd* w_;
};

class CBaseWnd::FlashCommandReceiver final : public CFlashEventReceive {
public:
    explicit FlashCommandReceiver(CBaseWnd* w) : w_(w) {}
    void OnFSCommand(CFlashWnd* host, const std::wstring& command, const std::wstring& arguments) override {
        w_->OnFlashCommand(host, command, arguments);
    }

private:
    CBaseWnd* w_;
};

CWebBrowserEventReceiver* CBaseWnd::PageReceiver() {
    if (!m_pageEventReceiver)
        m_pageEventReceiver = {new PageEventReceiver(this), [](PageEventReceiver* r) { delete r; }};
    return m_pageEventReceiver.get();
}

CFlashEventReceive* CBaseWnd::FlashReceiver() {
    if (!m_flashReceiver)
        m_flashReceiver = {new FlashCommandReceiver(this), [](FlashCommandReceiver* r) { delete r; }};
    return m_flashReceiver.get();
}

void CBaseWnd::ConnectSkinPageReceivers() {
    for (UINT id : {mainwnd::kSkinMiniBrowser, mainwnd::kSkinBrowser2, static_cast<UINT>(ID_AD_HTML)})
        if (auto* browser = SkinControlAs<YXConBrowser>(id)) browser->AddEventReceiver(PageReceiver());
    // The Flash controls are the player's only where a Flash player can show them.
    if (!m_bFlashInstalled || !m_pSkinWnd) return;
    Yul::TraceToReceiver(L"Flash LOAD OK");
    for (UINT id : {mainwnd::kSkinFlash1, mainwnd::kSkinFlash2, mainwnd::kSkinAdFlash}) {
        auto* flash = dynamic_cast<YXConFlash*>(m_pSkinWnd->GetControl(static_cast<int>(id)));
        if (!flash) continue;
        m_skinControls[id] = flash;
        flash->m_pReceiver = FlashReceiver();
    }
}

UINT CBaseWnd::SkinControlIdOfBrowser(const CWebBrowserWnd* host) {
    if (!host) return 0;
    for (UINT id : page_receivers::kNavigateErrorBrowsers)
        if (const YXConBrowser* browser = PageBrowserById(id);
            browser && static_cast<const CWebBrowserWnd*>(browser) == host)
            return id;
    return 0;
}

UINT CBaseWnd::SkinControlIdOfFlash(const CFlashWnd* host) {
    if (!host) return 0;
    for (UINT id : {mainwnd::kSkinFlash1, mainwnd::kSkinFlash2, mainwnd::kSkinAdFlash})
        if (auto* flash = SkinControlAs<YXConFlash>(id);
            flash && static_cast<const CFlashWnd*>(flash) == host)
            return id;
    return 0;
}

YXConBrowser* CBaseWnd::PageBrowserById(UINT controlId) {
    if (controlId == page_receivers::kDmbNoticeBrowser) {
        YXWindowMain* dmb = DmbWindow();
        return dmb ? dynamic_cast<YXConBrowser*>(dmb->GetControl(static_cast<int>(controlId))) : nullptr;
    }
    return SkinControlAs<YXConBrowser>(controlId);
}

void CBaseWnd::OnBrowserNavigateError(CWebBrowserWnd* host, const std::wstring& url, int status,
                                      bool* cancel) {
    const UINT id = SkinControlIdOfBrowser(host);
    YXConBrowser* browser = id ? PageBrowserById(id) : nullptr;
    if (!browser) return;
    const std::wstring page = browser->GetURL();
    if (page.empty()) return;
    Yul::TraceToReceiver(L"WBE_NavigateError:%d", status);
    if (status == 200) return;
    if (cancel) *cancel = true;
    // The page the control was given failing itself (as the web view writes
    // it): going back to it would only fail again, over and over.
    if (CWebBrowserWnd::SameAddress(url, page)) return;
    PostMessage(WM_POST_NAVIBROWSER, reinterpret_cast<WPARAM>(SysAllocString(page.c_str())),
                static_cast<LPARAM>(id));
}

LRESULT CBaseWnd::OnPostNaviBrowser(WPARAM wParam, LPARAM lParam) {
    BSTR url = reinterpret_cast<BSTR>(wParam);
    // The control is named by its id: the skin may have been changed since the post.
    if (url && lParam) {
        if (YXConBrowser* browser = PageBrowserById(static_cast<UINT>(lParam)))
            NavigateBrowserControl(browser, url);
    }
    if (url) SysFreeString(url);
    return 0;
}

// The mobile-TV view's service buttons show their page in the skin's browser.
LRESULT CBaseWnd::OnPostNaviVekTv(WPARAM wParam, LPARAM) {
    BSTR url = reinterpret_cast<BSTR>(wParam);
    if (!url) return 0;
    if (auto* browser = SkinControlAs<YXConBrowser>(mainwnd::kSkinMiniBrowser))
        NavigateBrowserControl(browser, url);
    SysFreeString(url);
    return 0;
}

void CBaseWnd::NavigateBrowserControl(YXConBrowser* browser, const std::wstring& url) {
    browser->Navigate(url);
}

// The web view reports a page's new-window request once, without the address.
void CBaseWnd::OnBrowserNewWindowRequest(CWebBrowserWnd*) {
    OnBrowserNewWindow(std::wstring());
}

bool CBaseWnd::FlashOpenInBrowser(const std::wstring& url) {
    return Yul::OpenUrlInBrowser(url) != 0;
}

void CBaseWnd::OnFlashCommand(CFlashWnd* host, const std::wstring& command, const std::wstring& args) {
    namespace pr = page_receivers;
    const UINT sender = SkinControlIdOfFlash(host);
    // Movies of other hosts are not the player's.
    if (!sender) return;
    const bool areaSender = sender == mainwnd::kSkinFlash1 || sender == mainwnd::kSkinFlash2;
    if (command == L"vekcmd") {
        OpenCmdLine(args);
    } else if (command == L"browseropen") {
        if (!Yul::IsValidUrl(args) || !FlashOpenInBrowser(args))
            Yul::TraceToReceiver(L"FLASH_CMD_BROWSEROPEN ERROR %s", args);
    } else if (command == L"keydown" || command == L"keyup") {
        PostMessage(command == L"keydown" ? WM_KEYDOWN : WM_KEYUP,
                    static_cast<WPARAM>(pr::LeadingNumber(args)), 0);
    } else if (command == L"setenablearea" && areaSender) {
        std::vector<std::wstring> tokens;
        Yul::SplitArguments(args, tokens);
        if (tokens.size() != 2) return;
        const int side = pr::BandSide(tokens[0]);
        if (side < 0) return;
        auto* flash = SkinControlAs<YXConFlash>(sender);
        flash->enableMode = 1;
        flash->stripEdge = side;
        flash->stripSize = pr::LeadingNumber(tokens[1]);
    } else if (command == L"setenablerect" && areaSender) {
        SkinControlAs<YXConFlash>(sender)->SetEnableRects(args);
    } else if (command == L"setenablerect_brand" && areaSender) {
        SkinControlAs<YXConFlash>(sender)->SetBrandRects(args);
    } else if (command == L"mousemove") {
        int x = 0, y = 0;
        std::swscanf(args.c_str(), L"%d,%d", &x, &y);
        OnMouseMove(0, CPoint(x, y));
    } else if ((command == L"trigger" || command == L"triggermust") && sender == mainwnd::kSkinAdFlash) {
        // The advertisement movie's tracking requests: web addresses only.
        if (!IsOnlineForTriggers() || !Yul::IsValidUrl(args) || !mainwnd::IsTriggerScheme(args)) return;
        Yul::TraceToReceiver(L"--------------------------------");
        Yul::TraceToReceiver(L"TRIGGER_FLASH_INFO - %s", args);
        Yul::TraceToReceiver(L"--------------------------------\n");
        RequestTriggerUrl(args);
    } else if (command == L"trigger" && sender == mainwnd::kSkinFlash1) {
        DispatchTrigger(args, 1);
    } else if (command == L"triggermust" && sender == mainwnd::kSkinFlash1) {
        if (IsOnlineForTriggers()) DispatchTriggerAlways(args, 1);
    }
}
