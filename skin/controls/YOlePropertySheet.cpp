/*
 * Shows the COM property pages of an object as tabs of one sheet. AddObjectPages makes each COM
 * page, gives it the shared site and the object, and wraps it in a YOlePropertyPage, which
 * activates the COM page inside its own empty dialog. When a tab comes to the front, its wrapper
 * asks the sheet to fit itself to that page's controls. Changes travel the other way: the COM page
 * tells the site, the site tells the sheet, and the sheet marks the active page. Sheet and
 * wrappers hold COM references, which their destructors give up.
 */
#include "skin/controls/YOlePropertySheet.h"

#include "platform/com/ComRuntime.h"
#include "platform/core/SystemInfo.h"
#include "platform/ui/WinControls.h"
#include "platform/ui/WinDialogs.h"
#include "platform/ui/WinResources.h"

#include <atomic>

namespace {

std::atomic<FilterPageFactory> g_pageFactory{nullptr};

int Width(const RECT& r) {
    return r.right - r.left;
}
int Height(const RECT& r) {
    return r.bottom - r.top;
}

} // namespace

void SetFilterPageFactory(FilterPageFactory factory) {
    g_pageFactory = factory;
}
FilterPageFactory GetFilterPageFactory() {
    return g_pageFactory.load();
}

void RegisterOlePageTemplate() {
    DialogTemplate t;
    t.style = WS_CHILD | DS_SETFONT | DS_CONTROL;
    t.cx = 39;
    t.cy = 10;
    t.fontFace = L"MS Shell Dlg";
    t.pointSize = 10;
    vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(YOlePropertyPage::IDD), t);
}

// ---- site --------------------------------------------------------------

YOlePropertyPageSite::YOlePropertyPageSite(IComPropertyPageDirty* dirty)
    : CUnknown(L"YOlePropertyPageSite", nullptr), m_pDirty(dirty) {}

STDMETHODIMP YOlePropertyPageSite::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IPropertyPageSite) return GetInterface(static_cast<IPropertyPageSite*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP YOlePropertyPageSite::OnStatusChange(DWORD flags) {
    // After Detach the sheet is gone, and a late report from a COM page is accepted without
    // effect.
    if (!m_pDirty) return S_OK;
    if (flags & PROPPAGESTATUS_DIRTY) m_pDirty->SetDirty(TRUE);
    if (flags & PROPPAGESTATUS_CLEAN) m_pDirty->SetDirty(FALSE);
    return S_OK;
}

STDMETHODIMP YOlePropertyPageSite::GetLocaleID(LCID* locale) {
    if (!locale) return E_POINTER;
    *locale = GetUserDefaultLCID();
    return S_OK;
}

STDMETHODIMP YOlePropertyPageSite::GetPageContainer(IUnknown**) {
    return E_NOTIMPL;
}
STDMETHODIMP YOlePropertyPageSite::TranslateAccelerator(MSG*) {
    return E_NOTIMPL;
}

// ---- page --------------------------------------------------------------

BEGIN_MESSAGE_MAP(YOlePropertyPage, CPropertyPage)
ON_WM_DESTROY()
END_MESSAGE_MAP()

YOlePropertyPage::YOlePropertyPage(IPropertyPage* page)
    : CPropertyPage(static_cast<UINT>(IDD)), m_pPage(page) {
    RegisterOlePageTemplate();
    if (m_pPage) {
        m_pPage->AddRef();
        PROPPAGEINFO info{};
        info.cb = sizeof(info);
        if (SUCCEEDED(m_pPage->GetPageInfo(&info))) {
            if (info.pszTitle) m_title = info.pszTitle;
            m_size = info.size;
            // GetPageInfo hands its strings over to the caller, so they are freed here, after the
            // title has been copied. CoTaskMemFree accepts null for the ones a page left out.
            CoTaskMemFree(info.pszTitle);
            CoTaskMemFree(info.pszDocString);
            CoTaskMemFree(info.pszHelpFile);
        }
    }
    m_strCaption = m_title;
    // Points into m_strCaption, so that string must not change or go away while the page
    // description is in use.
    m_psp.pszTitle = m_strCaption.c_str();
    m_psp.dwFlags |= PSP_USETITLE;
}

YOlePropertyPage::~YOlePropertyPage() {
    if (m_pPage) m_pPage->Release();
}

BOOL YOlePropertyPage::OnInitDialog() {
    const BOOL result = CPropertyPage::OnInitDialog();
    if (m_pPage) {
        // A COM page that faults here is not caught: there are no structured
        // exceptions on this system.
        RECT rc{0, 0, m_size.cx, m_size.cy};
        // The COM page makes its window as a child of this one; FitToPage later looks for it as
        // the first child.
        m_pPage->Activate(m_hWnd, &rc, FALSE);
        m_pPage->Show(SW_SHOW);
    }
    return result;
}

BOOL YOlePropertyPage::OnSetActive() {
    // OnKillActive cleared the mark when the tab was left, so the COM page is asked again whether
    // it still has unapplied changes.
    if (m_pPage && m_pPage->IsPageDirty() == S_OK) SetModified(TRUE);
    if (auto* sheet = dynamic_cast<YOlePropertySheet*>(GetSheet())) sheet->FitToPage(this);
    return CPropertyPage::OnSetActive();
}

BOOL YOlePropertyPage::OnKillActive() {
    SetModified(FALSE);
    return CPropertyPage::OnKillActive();
}

void YOlePropertyPage::OnOK() {
    if (m_pPage && m_pPage->IsPageDirty() == S_OK) m_pPage->Apply();
    SetModified(FALSE);
}

void YOlePropertyPage::OnDestroy() {
    CPropertyPage::OnDestroy();
    // WM_DESTROY reaches a parent before its children are destroyed, so the COM page can still
    // take down its own window here.
    if (m_pPage) m_pPage->Deactivate();
}

// ---- sheet -------------------------------------------------------------

YOlePropertySheet::YOlePropertySheet(LPCWSTR caption, CWnd* parent, UINT firstPage)
    : CPropertySheet(caption, parent, firstPage) {
    m_pSite = new YOlePropertyPageSite(this);
    // The sheet's own reference, given back in the destructor; the COM pages may hold others.
    m_pSite->NonDelegatingAddRef();
    m_psh.dwFlags &= ~PSH_HASHELP;
}

YOlePropertySheet::~YOlePropertySheet() {
    // The window goes first: its pages get OnDestroy and deactivate their COM pages, which needs
    // the wrappers alive. The site is detached last, since a COM page kept alive elsewhere may
    // still report to it.
    if (m_hWnd) DestroyWindow();
    for (IUnknown* object : m_objects)
        object->Release();
    m_objects.clear();
    for (YOlePropertyPage* page : m_olePages)
        delete page;
    m_olePages.clear();
    if (m_pSite) {
        m_pSite->Detach();
        m_pSite->NonDelegatingRelease();
    }
}

int YOlePropertySheet::AddObjectPages(ISpecifyPropertyPages* object) {
    if (!object) return 0;
    int added = 0;
    CAUUID pages{};
    if (SUCCEEDED(object->GetPages(&pages))) {
        IUnknown* unknown = nullptr;
        if (SUCCEEDED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown))) && unknown) {
            // QueryInterface gave one reference, released at the end of this block; this second
            // one belongs to m_objects and keeps the object alive until the sheet is destroyed.
            unknown->AddRef();
            m_objects.push_back(unknown);
            IPersist* persist = nullptr;
            object->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist));
            for (ULONG i = 0; i < pages.cElems; ++i) {
                IPropertyPage* page = nullptr;
                // The program's own filters are not registered: their pages
                // come from the module the filter came from.
                if (persist) {
                    if (FilterPageFactory factory = GetFilterPageFactory()) {
                        if (FAILED(factory(persist, pages.pElems[i], &page))) page = nullptr;
                    }
                }
                // COM is the fallback: it is tried when there is no IPersist, no factory, or no
                // page from the factory.
                if (!page && FAILED(CoCreateInstance(pages.pElems[i], nullptr, CLSCTX_ALL, IID_IPropertyPage,
                                                     reinterpret_cast<void**>(&page))))
                    page = nullptr;
                if (!page) continue;
                IPropertyPageSite* site = m_pSite;
                // Site and object are set now because the wrapper activates the page later, in its
                // OnInitDialog, and the page needs both by then.
                page->SetPageSite(site);
                page->SetObjects(1, &unknown);
                auto* wrapper = new YOlePropertyPage(page);
                m_olePages.push_back(wrapper);
                AddPage(wrapper);
                ++added;
                page->Release();
            }
            if (persist) persist->Release();
            unknown->Release();
        }
        CoTaskMemFree(pages.pElems);
    }
    // Reached also when GetPages fails, so the caller's reference is used up either way; a null
    // object has none to give up.
    object->Release();
    return added;
}

void YOlePropertySheet::SetDirty(BOOL dirty) {
    // One site serves all the COM pages and passes on no sender, so the mark goes to the active
    // page.
    if (CPropertyPage* page = GetActivePage()) page->SetModified(dirty);
}

BOOL YOlePropertySheet::OnInitDialog() {
    const BOOL result = CPropertySheet::OnInitDialog();
    if (!(GetStyle() & WS_CHILD)) CenterWindow();
    // Help never shows: Apply, Cancel and OK each take the place of the
    // button before them (right to left: Help, Apply, Cancel, OK).
    static const int kOrder[] = {IDHELP, ID_APPLY_NOW, IDCANCEL, IDOK};
    HWND buttons[4]{};
    RECT places[4]{};
    for (int i = 0; i < 4; ++i) {
        buttons[i] = ::GetDlgItem(m_hWnd, kOrder[i]);
        if (buttons[i]) {
            ::GetWindowRect(buttons[i], &places[i]);
            ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&places[i]), 2);
        }
    }
    // The places were all read before the first move, so each button takes its neighbour's old
    // place. Without a Help button nothing moves.
    if (buttons[0]) {
        ::ShowWindow(buttons[0], SW_HIDE);
        for (int i = 1; i < 4; ++i)
            if (buttons[i] && buttons[i - 1])
                ::MoveWindow(buttons[i], places[i - 1].left, places[i - 1].top, Width(places[i - 1]),
                             Height(places[i - 1]), TRUE);
    }
    return result;
}

void YOlePropertySheet::FitToPage(YOlePropertyPage* page) {
    if (!page || !page->m_hWnd || !m_hWnd) return;
    CTabCtrl* tab = GetTabControl();
    if (!tab || !tab->m_hWnd) return;
    RECT sheetRect{}, tabRect{};
    ::GetWindowRect(m_hWnd, &sheetRect);
    ::GetWindowRect(tab->m_hWnd, &tabRect);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&tabRect), 2);

    HWND content = ::GetWindow(page->m_hWnd, GW_CHILD);
    RECT bounds{0, 0, 0, 0};
    if (content) {
        ::SetWindowLongW(content, GWL_STYLE,
                         ::GetWindowLongW(content, GWL_STYLE) &
                             ~static_cast<LONG>(WS_CAPTION | WS_THICKFRAME));
        ::SetWindowLongW(content, GWL_EXSTYLE,
                         ::GetWindowLongW(content, GWL_EXSTYLE) & ~static_cast<LONG>(WS_EX_DLGMODALFRAME));
        bool any = false;
        for (HWND child = ::GetWindow(content, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
            // The style bit, not IsWindowVisible: the page itself is not shown yet.
            if (!(::GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE)) continue;
            RECT r{};
            ::GetWindowRect(child, &r);
            ::MapWindowPoints(nullptr, content, reinterpret_cast<POINT*>(&r), 2);
            if (!any) {
                bounds = r;
                any = true;
            } else {
                ::UnionRect(&bounds, &bounds, &r);
            }
        }
    }
    // The margin before the first control is repeated after the last, with at least 4 pixels:
    // controls from 10 to 210 give a width of 220, controls from 2 to 200 give 204.
    const int left = bounds.left < 5 ? 4 : bounds.left;
    const int top = bounds.top < 5 ? 4 : bounds.top;
    const int w = bounds.right + left, h = bounds.bottom + top;

    // The tab control sized for a display area of w x h, at its place.
    RECT want{0, 0, w, h};
    ::SendMessageW(tab->m_hWnd, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&want));
    // The opposite conversion, from window to display area. Its top left corner still holds after
    // the resize, because the tab control stays in place.
    RECT oldDisplay = tabRect;
    ::SendMessageW(tab->m_hWnd, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&oldDisplay));
    ::MoveWindow(tab->m_hWnd, tabRect.left, tabRect.top, Width(want), Height(want), TRUE);
    tab->ModifyStyle(TCS_MULTILINE, 0);
    // The buttons shift and the sheet grows by exactly the tab control's change, which keeps the
    // gaps between them: going from 300 to 340 wide moves the buttons by 40.
    const int dx = Width(want) - Width(tabRect), dy = Height(want) - Height(tabRect);

    if (!::IsRectEmpty(&bounds) && content) {
        ::MoveWindow(content, 0, 0, w, h, TRUE);
        ::MoveWindow(page->m_hWnd, oldDisplay.left, oldDisplay.top, w, h, TRUE);
    }
    for (int id : {IDHELP, ID_APPLY_NOW, IDCANCEL, IDOK}) {
        HWND button = ::GetDlgItem(m_hWnd, id);
        if (!button) continue;
        RECT r{};
        ::GetWindowRect(button, &r);
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        ::MoveWindow(button, r.left + dx, r.top + dy, Width(r), Height(r), TRUE);
    }
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, Width(sheetRect) + dx, Height(sheetRect) + dy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}
