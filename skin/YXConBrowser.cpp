// The skin browser control. It never waits for a document: a navigation is
// started and the document-complete event shows the page, so no skin handler
// dispatches messages in the middle of its work (the skin could be unloaded
// under it).

#include "skin/YXConBrowser.h"

#include "skin/YXSubBitmap.h"
#include "skin/YXWindowMain.h"

#include "app/RegisteredMessages.h"
#include "app/SkinKeywords.h"
#include "common/Archive.h"
#include "common/PathFunctions.h"
#include "common/ShellHelpers.h"
#include "common/YXmp.h"

// Hosts a web page inside a skin and keeps its native window hidden until a page has loaded and
// there is room for it. LoadAttributes picks the start URL and either navigates at once or parks
// it in pendingUrl, which SetRect starts once the control is large enough. NavigateNow creates the
// window on first use, OnDocumentComplete sets loaded, and from then on SetRect, OnSize and
// OnDocumentComplete may show it through CanShow. While covering is 0, Paint fills the area with
// the background colour instead.
YXConBrowser::YXConBrowser(YXWindowMain* ownerWindow) : YXConBase(ownerWindow), alive_(std::make_shared<bool>(true)) {}

YXConBrowser::~YXConBrowser() {
    *alive_ = false;
}

// Only names starting with "./" are resolved. For example, "./web/a.htm" becomes the skin folder,
// or the extraction folder of a package, combined with "web/a.htm". When the source is a resource
// or cannot be found, the URL comes back unchanged.
std::wstring YXConBrowser::ResolveSkinUrl(const std::wstring& url, bool packagesToo, bool* refused) {
    if (refused) *refused = false;
    if (url.size() < 2 || url.compare(0, 2, L"./") != 0 || !owner) return url;
    const std::wstring rest = url.substr(2);
    // A name of the skin stays inside the skin.
    if (!Yul::IsSafeMemberName(rest)) {
        if (refused) *refused = true;
        return std::wstring();
    }
    std::wstring source;
    int resource = 0, package = 0;
    if (!owner->GetSkinSource(source, &resource, &package) || resource) return url;
    if (package) {
        if (!packagesToo) return url;
        std::wstring folder;
        if (!owner->TopWindow()->GetExtractFolder(folder)) return url;
        return Yul::CombinePath(folder, rest);
    }
    return Yul::CombinePath(source, rest);
}

int YXConBrowser::LoadAttributes(HWND hostWindow, YXSubBitmap* drawingSurface, Yul::YXmpData* element) {
    using namespace SkinKw::Browser;
    // The base load comes first because NavigateNow can create the browser window on host within
    // this same call.
    if (!YXConBase::LoadAttributes(hostWindow, drawingSurface, element)) return 0;
    std::wstring url, offUrl, v;
    ReadValue(element, kURL, url);
    ReadValue(element, kOffURL, offUrl);
    // The offline URL is used only when there is no connection and one was given; otherwise the
    // normal URL is tried even offline.
    std::wstring start = (Yul::IsInternetConnected() || offUrl.empty()) ? url : offUrl;
    if (element && element->GetAttribute(kBkgndColor, v)) bkgndColor = ParseSkinColor(v);
    if (!start.empty()) {
        bool refused = false;
        std::wstring resolved = ResolveSkinUrl(start, true, &refused);
        if (refused) {
            SetLoadError(kSkinErrBadValue, L"%s=%s", {start == url ? kURL : kOffURL, start});
            return 0;
        }
        if (IsTooSmall())
            pendingUrl = resolved;
        else
            NavigateNow(resolved);
    }
    if (element && element->GetAttribute(kOfflineHide, v)) offlineHide = SkinAtoi(v);
    bool refused = false;
    // Packages are excluded here, so in a packaged skin a "./" offline URL is stored as written.
    offlineUrl = ResolveSkinUrl(offUrl, false, &refused);
    if (refused) {
        SetLoadError(kSkinErrBadValue, L"%s=%s", {kOffURL, offUrl});
        return 0;
    }
    return 1;
}

bool YXConBrowser::CanShow() const {
    return created && loaded && !shown && !IsTooSmall() && m_nLastNavigateError == 0 && m_hWnd;
}

// shown and covering change together with the window, so CanShow does not show it twice and Paint
// knows whether the background is covered.
void YXConBrowser::ShowBrowser(bool show) {
    if (!m_hWnd) return;
    ShowWindow(m_hWnd, show ? SW_SHOWNA : SW_HIDE);
    shown = covering = show ? 1 : 0;
}

void YXConBrowser::SetRect(int x, int y, int width, int height, int repaint) {
    if ((width > 0 && height > 0) || !visible) {
        if (CanShow()) ShowBrowser(true);
        if (m_hWnd) {
            MoveWindow(m_hWnd, x, y, width, height, TRUE);
            UpdateWindow(m_hWnd);
        }
    } else {
        ShowBrowser(false);
    }
    YXConBase::SetRect(x, y, width, height, repaint);
    if (!pendingUrl.empty() && !IsTooSmall()) {
        // The URL is taken out before navigating so that it starts only once. Navigation can end
        // this control's life, so nothing follows the call.
        std::wstring url = std::move(pendingUrl);
        pendingUrl.clear();
        NavigateNow(url);
    }
}

void YXConBrowser::OnSize(int width, int height) {
    if (width <= 0 || height <= 0 || IsTooSmall()) {
        if (m_hWnd) {
            HWND focus = GetFocus();
            // Focus inside the page returns to the host before the window is disabled; otherwise
            // keyboard input would stay with a disabled browser.
            if (focus && IsBrowserWindow(focus)) SetFocus(host);
            EnableWindow(m_hWnd, FALSE);
            if (width > 0 && height > 0) ShowBrowser(false);
        }
        return;
    }
    if (m_hWnd) EnableWindow(m_hWnd, TRUE);
    if (CanShow()) ShowBrowser(true);
}

void YXConBrowser::OnLayout(int hostWidth, int hostHeight) {
    // A negative minimum switches its test off. With minWidth 300, a host width of 280 clears
    // visible, and 300 sets it again; sizeHidden limits the change to the moment the limit is
    // crossed.
    const bool small = (minWidth >= 0 && hostWidth < minWidth) || (minHeight >= 0 && hostHeight < minHeight);
    if (small && !sizeHidden) {
        visible = 0;
        sizeHidden = 1;
    } else if (!small && sizeHidden) {
        visible = 1;
        sizeHidden = 0;
    }
}

int YXConBrowser::Paint() {
    // COLORREF keeps red in the low byte while Fill gets alpha, red, green, blue from the top, so
    // 0x000080FF is passed as 0xFFFF8000.
    if (!covering && bkgndColor != CLR_INVALID && !IsRectEmpty(&rect) && surface)
        surface->Fill(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                      0xFF000000u | (GetRValue(bkgndColor) << 16) | (GetGValue(bkgndColor) << 8) | GetBValue(bkgndColor));
    return YXConBase::Paint();
}

void YXConBrowser::RequestUpdate(int show) {
    if (!companion) return;
    companion->visible = show;
    companion->PostRefresh();
}

// Brings back the companion, which OnDocumentComplete may have hidden while offline, before the
// page starts.
void YXConBrowser::Navigate(const std::wstring& url) {
    if (companion) {
        companion->visible = 1;
        companion->PostRefresh();
    }
    NavigateNow(url);
}

void YXConBrowser::NavigateNow(const std::wstring& url) {
    if (!created) {
        created = 1;
        if (!Create(host)) return;
        ShowWindow(m_hWnd, SW_HIDE);
        MoveWindow(m_hWnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, FALSE);
    }
    // A local share of the flag outlives the control: if it is destroyed during the navigation,
    // the destructor clears the flag, and currentUrl must not be touched.
    std::shared_ptr<bool> alive = alive_;
    CWebBrowserWnd::Navigate(url, false);
    if (!*alive) return;
    currentUrl = url;
}

void YXConBrowser::OnDocumentComplete(const std::wstring& url) {
    CWebBrowserWnd::OnDocumentComplete(url);
    loaded = 1;
    // With offlineHide 0 the page is shown without asking about the connection. An empty rectangle
    // leaves the showing to a later SetRect or OnSize.
    if (offlineHide == 0 || Yul::IsInternetConnected()) {
        if (!IsRectEmpty(&rect) && CanShow()) ShowBrowser(true);
    } else {
        ShowBrowser(false);
        if (companion) {
            companion->visible = 0;
            companion->PostRefresh();
        }
    }
}
