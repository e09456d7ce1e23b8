#pragma once
// The skin browser control (element "BrowserControl"): the web-browser host
// window in a skin. It navigates to a URL from the skin ("./" names a file of
// the skin's own folder or package), hides while the window is too small or
// the machine is offline, and paints a background colour while the browser is
// hidden.

#include "skin/YXConBase.h"

#include "online/browser/WebBrowserWnd.h"

#include <memory>

class YXConBrowser : public YXConBase, public CWebBrowserWnd {
public:
    explicit YXConBrowser(YXWindowMain* owner);
    ~YXConBrowser() override;

    int LoadAttributes(HWND host, YXSubBitmap* surface, Yul::YXmpData* element) override;
    void SetRect(int x, int y, int width, int height, int repaint) override;
    int Paint() override;
    void OnSize(int width, int height) override;
    void OnLayout(int hostWidth, int hostHeight) override;
    void OnDocumentComplete(const std::wstring& url) override;

    void Navigate(const std::wstring& url);
    void NavigateNow(const std::wstring& url);
    void RequestUpdate(int show);
    std::wstring GetURL() const { return currentUrl; }
    // A "./" URL made absolute in the window's skin source (packaged skins only
    // with `packagesToo`; other URLs unchanged). A name that would leave the
    // skin (absolute, or climbing with "..") is refused: empty, *refused set.
    std::wstring ResolveSkinUrl(const std::wstring& url, bool packagesToo, bool* refused);

    YXConBase* companion = nullptr;
    int offlineHide = 0;
    std::wstring pendingUrl;
    std::wstring offlineUrl;
    int created = 0;
    int shown = 0;
    int covering = 0;
    COLORREF bkgndColor = CLR_INVALID;
    std::wstring currentUrl;
    int loaded = 0;
    int sizeHidden = 0;

private:
    bool CanShow() const;
    void ShowBrowser(bool show);

    std::shared_ptr<bool> alive_;
};
