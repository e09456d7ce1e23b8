// Property sheets and pages: the sheet dialog with its tab control and
// buttons, pages made when first shown, and the activation, apply and cancel
// protocol of the class library.

#include "platform/ui/Afx.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiInternal.h"

namespace vek::ui::detail {
// Declared here for DoModal. The callback sees each message first and returns true when it has
// consumed it.
INT_PTR RunModalDialog(HWND dlg, const std::function<bool(MSG&)>& pretranslate);
}

namespace {
constexpr int kMargin = 7;
constexpr int kButtonW = 75;
constexpr int kButtonH = 23;
constexpr int kButtonGap = 6;

INT_PTR CALLBACK SheetDlgProc(HWND, UINT, WPARAM, LPARAM) {
    // Handles nothing itself: messages, WM_INITDIALOG included, are dealt with through
    // CPropertySheet's message map.
    return FALSE;
}

std::wstring LoadText(UINT id) {
    if (!id) return {};
    wchar_t buf[512];
    int n = ::LoadStringW(AfxGetResourceHandle(), id, buf, 512);
    // LoadStringW returns 0 when the string is missing; buf is then not read and the result is
    // empty.
    return std::wstring(buf, static_cast<size_t>(std::max(n, 0)));
}
} // namespace

// ---- CPropertyPage ----
IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)

BEGIN_MESSAGE_MAP(CPropertyPage, CDialog)
END_MESSAGE_MAP()

CPropertyPage::CPropertyPage() = default;

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption, DWORD) {
    Construct(nIDTemplate, nIDCaption);
}

CPropertyPage::CPropertyPage(LPCWSTR lpszTemplateName, UINT nIDCaption, DWORD) : CDialog(lpszTemplateName) {
    m_psp.pszTemplate = lpszTemplateName;
    // Without a caption id the title flag stays off and GetTitle falls back to the template's
    // caption.
    if (nIDCaption) {
        m_strCaption = LoadText(nIDCaption);
        m_psp.dwFlags |= PSP_USETITLE;
        // The pointer refers to the buffer of m_strCaption, so any later change to that string has
        // to set pszTitle again.
        m_psp.pszTitle = m_strCaption.c_str();
    }
}

CPropertyPage::~CPropertyPage() {
    // Takes the page out of a sheet that is still alive. A sheet destroyed earlier has already
    // nulled m_pSheet.
    if (m_pSheet) m_pSheet->RemovePage(this);
}

void CPropertyPage::Construct(UINT nIDTemplate, UINT nIDCaption) {
    m_lpszTemplateName = MAKEINTRESOURCEW(nIDTemplate);
    m_nIDHelp = nIDTemplate;
    // Kept equal to m_lpszTemplateName so that the structure handed to the sheet names the same
    // dialog.
    m_psp.pszTemplate = m_lpszTemplateName;
    if (nIDCaption) {
        m_strCaption = LoadText(nIDCaption);
        m_psp.dwFlags |= PSP_USETITLE;
        m_psp.pszTitle = m_strCaption.c_str();
    }
}

std::wstring CPropertyPage::GetTitle() const {
    if ((m_psp.dwFlags & PSP_USETITLE) && m_psp.pszTitle) return m_psp.pszTitle;
    // With no explicit title, an in-memory template marked by PSP_DLGINDIRECT comes before the
    // page's ordinary one. The sheet makes the same choice when it measures and creates pages.
    const DialogTemplate* t = (m_psp.dwFlags & PSP_DLGINDIRECT) && m_psp.pResource ? m_psp.pResource : Template();
    return t ? t->caption : std::wstring();
}

BOOL CPropertyPage::OnSetActive() {
    // The first activation does no transfer; each later one writes the members back to the
    // controls, so changes made from other pages show up.
    if (m_bFirstSetActive)
        m_bFirstSetActive = FALSE;
    else
        UpdateData(FALSE);
    return TRUE;
}

BOOL CPropertyPage::OnKillActive() {
    // Reads the controls into the members; a failed transfer returns FALSE and keeps the user on
    // this page.
    return UpdateData(TRUE);
}

BOOL CPropertyPage::OnApply() {
    // The default applies through OnOK and always agrees. A page that can refuse has to override
    // OnApply itself, since OnOK returns nothing.
    OnOK();
    return TRUE;
}

void CPropertyPage::OnReset() {
    OnCancel();
}

BOOL CPropertyPage::OnQueryCancel() {
    return TRUE;
}

void CPropertyPage::OnOK() {}

void CPropertyPage::OnCancel() {}

void CPropertyPage::CancelToClose() {
    if (m_pSheet && m_pSheet->m_hWnd) m_pSheet->SendMessage(PSM_CANCELTOCLOSE);
}

void CPropertyPage::SetModified(BOOL changed) {
    // The flag is kept even when there is no sheet window to tell; the message only makes the
    // sheet recompute its Apply button.
    m_bModified = changed;
    if (m_pSheet && m_pSheet->m_hWnd) m_pSheet->SendMessage(changed ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd));
}

LRESULT CPropertyPage::QuerySiblings(WPARAM wParam, LPARAM lParam) {
    if (!m_pSheet || !m_pSheet->m_hWnd) return 0;
    // The sheet passes the question to the pages that have windows and returns the first nonzero
    // answer.
    return m_pSheet->SendMessage(PSM_QUERYSIBLINGS, wParam, lParam);
}

BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    auto* n = reinterpret_cast<NMHDR*>(lParam);
    // Page notifications count only when they come from the parent window; those of the page's own
    // controls go on to CDialog.
    if (n && n->hwndFrom == ::GetParent(m_hWnd)) {
        switch (n->code) {
        // The overridables say TRUE for agreement, while the notification results use 0 for it,
        // hence the inversions here: a refusing OnKillActive gives 1, which blocks the change.
        case PSN_SETACTIVE: *pResult = OnSetActive() ? 0 : -1; return TRUE;
        case PSN_KILLACTIVE: *pResult = !OnKillActive(); return TRUE;
        case PSN_APPLY: *pResult = OnApply() ? 0 : 2; return TRUE;
        case PSN_RESET: OnReset(); return TRUE;
        case PSN_QUERYCANCEL: *pResult = !OnQueryCancel(); return TRUE;
        default: break;
        }
    }
    return CDialog::OnNotify(wParam, lParam, pResult);
}

BOOL CPropertyPage::PreTranslateMessage(MSG* pMsg) {
    // The result is dropped on purpose: returning FALSE lets the message travel on to the sheet.
    CWnd::PreTranslateMessage(pMsg);
    return FALSE; // the sheet does the dialog keys
}

// ---- CPropertySheet ----
IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
ON_WM_SIZE()
END_MESSAGE_MAP()

CPropertySheet::CPropertySheet() = default;

CPropertySheet::CPropertySheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage) {
    std::wstring caption = LoadText(nIDCaption);
    Construct(caption.c_str(), pParentWnd, iSelectPage);
}

CPropertySheet::CPropertySheet(LPCWSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage) {
    Construct(pszCaption, pParentWnd, iSelectPage);
}

CPropertySheet::~CPropertySheet() {
    // Back pointers are cleared first, so pages destroyed with the window or later do not call
    // RemovePage on a sheet that is going away.
    for (CPropertyPage* p : m_pages) p->m_pSheet = nullptr;
    if (m_hWnd) ::DestroyWindow(m_hWnd);
}

void CPropertySheet::Construct(LPCWSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage) {
    m_strCaption = pszCaption ? pszCaption : L"";
    // Points into m_strCaption, so the two are always set together, here and in SetTitle.
    m_psh.pszCaption = m_strCaption.c_str();
    m_pParentWnd = pParentWnd;
    m_startPage = iSelectPage;
    m_psh.nStartPage = iSelectPage;
}

void CPropertySheet::AddPage(CPropertyPage* page) {
    if (!page) return;
    // Pages are not owned: the sheet stores the pointer and never deletes it, so the caller keeps
    // the page alive while it is in the sheet.
    m_pages.push_back(page);
    page->m_pSheet = this;
    // With the window already up the tab is added at once; otherwise OnInitDialog adds tabs for
    // the whole list.
    if (m_hWnd && m_tab.m_hWnd) {
        std::wstring title = page->GetTitle();
        m_tab.InsertItem(m_tab.GetItemCount(), title.c_str());
        if (m_active < 0) ActivatePage(0);
    }
}

void CPropertySheet::RemovePage(CPropertyPage* page) {
    int i = GetPageIndex(page);
    if (i >= 0) RemovePage(i);
}

void CPropertySheet::RemovePage(int index) {
    if (index < 0 || index >= GetPageCount()) return;
    CPropertyPage* page = m_pages[static_cast<size_t>(index)];
    if (m_hWnd && index == m_active) {
        // With no active page recorded, ActivatePage skips OnKillActive, so a page being removed
        // cannot veto the change.
        m_active = -1;
        // Picks a neighbour while the list still has its old indices: the previous page, or page 1
        // when page 0 goes.
        if (GetPageCount() > 1) ActivatePage(index == 0 ? 1 : index - 1);
    }
    m_pages.erase(m_pages.begin() + index);
    // Later pages move down by one. Removing page 0 of three activates page 1, which after the
    // erase is page 0, so m_active goes from 1 to 0.
    if (m_active > index) --m_active;
    // Cleared before the window is destroyed, so code in the page that runs during destruction no
    // longer finds a sheet.
    page->m_pSheet = nullptr;
    if (page->m_hWnd) page->DestroyWindow();
    // The tab goes last, so tab and page indices agreed while the neighbour was being selected
    // above.
    if (m_tab.m_hWnd) m_tab.DeleteItem(index);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
    return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}

int CPropertySheet::GetPageIndex(CPropertyPage* page) const {
    for (int i = 0; i < GetPageCount(); ++i)
        if (m_pages[static_cast<size_t>(i)] == page) return i;
    return -1;
}

CPropertyPage* CPropertySheet::GetActivePage() const {
    // Before the window exists the answer is the page that will be shown first.
    if (!m_hWnd) return GetPage(static_cast<int>(m_startPage));
    return GetPage(m_active);
}

int CPropertySheet::GetActiveIndex() const {
    if (!m_hWnd) return static_cast<int>(m_startPage);
    return m_active;
}

BOOL CPropertySheet::SetActivePage(int index) {
    if (index < 0 || index >= GetPageCount()) return FALSE;
    if (!m_hWnd) {
        // Without a window the choice is only remembered; OnInitDialog activates it later.
        m_startPage = static_cast<UINT>(index);
        m_psh.nStartPage = m_startPage;
        return TRUE;
    }
    return ActivatePage(index);
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* page) {
    // A page not in this sheet gives index -1, which the other overload rejects with FALSE.
    return SetActivePage(GetPageIndex(page));
}

CTabCtrl* CPropertySheet::GetTabControl() const {
    return m_tab.m_hWnd ? const_cast<CTabCtrl*>(&m_tab) : nullptr;
}

void CPropertySheet::SetTitle(LPCWSTR text, UINT style) {
    m_strCaption = text ? text : L"";
    // The prefix becomes part of the stored caption: "Disk" turns into "Properties for Disk".
    if (style & PSH_PROPTITLE) m_strCaption = L"Properties for " + m_strCaption;
    m_psh.pszCaption = m_strCaption.c_str();
    if (m_hWnd) ::SetWindowTextW(m_hWnd, m_strCaption.c_str());
}

void CPropertySheet::PressButton(int button) {
    // Indexed by the PSBTN_ values, so the order of the ids must not change; PSBTN_HELP is the
    // last valid index.
    static const int kIds[] = {ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH, IDOK, ID_APPLY_NOW, IDCANCEL, IDHELP};
    if (!m_hWnd || button < 0 || button > PSBTN_HELP) return;
    int id = kIds[button];
    // Posted rather than sent, so the press is handled after the current message. It carries the
    // button handle and BN_CLICKED, just as a real click would in OnCommand.
    PostMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(m_hWnd, id)));
}

void CPropertySheet::EndDialog(int result) {
    m_nModalResult = result;
    // Clearing the flag lets DoModal skip its loop when the sheet is ended while it is still being
    // created.
    m_nFlags &= ~static_cast<UINT>(WF_CONTINUEMODAL);
    if (m_hWnd) ::EndDialog(m_hWnd, result);
}

void CPropertySheet::BuildPropPageArray() {
    m_pageArray.clear();
    // The structures are copied, so a change to a page's m_psp made after this point does not
    // reach the array.
    for (CPropertyPage* p : m_pages) m_pageArray.push_back(p->m_psp);
    // Points into the vector's storage and stays valid only until m_pageArray is next changed.
    m_psh.ppsp = m_pageArray.empty() ? nullptr : m_pageArray.data();
    m_psh.nPages = static_cast<UINT>(m_pageArray.size());
    m_psh.dwFlags |= PSH_PROPSHEETPAGE;
}

BOOL CPropertySheet::CreateSheetWindow(HWND parent, DWORD style, DWORD exStyle, bool modal) {
    BuildPropPageArray();
    m_template = std::make_unique<DialogTemplate>();
    DialogTemplate& t = *m_template;
    t.style = style | DS_SETFONT | DS_3DLOOK;
    t.exStyle = exStyle;
    t.caption = m_strCaption;
    // The sheet takes its font from the first page, so tabs and buttons match the page text.
    const DialogTemplate* first = m_pages.empty() ? nullptr : m_pages.front()->Template();
    if (first) {
        t.fontFace = first->fontFace;
        t.pointSize = first->pointSize;
    }
    // Controls start with no position or size; Layout places them once the window exists and the
    // pages can be measured.
    t.items.push_back({WC_TABCONTROL, L"", AFX_IDC_TAB_CONTROL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS, 0, 0, 0, 0, 0});
    if (modal) {
        t.items.push_back({WC_BUTTON, L"OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0, 0});
        t.items.push_back({WC_BUTTON, L"Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, 0});
        // Apply starts disabled; UpdateApply enables it when a page reports a change.
        if (!(m_psh.dwFlags & PSH_NOAPPLYNOW))
            t.items.push_back({WC_BUTTON, L"&Apply", ID_APPLY_NOW, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_DISABLED, 0, 0, 0, 0, 0});
        t.items.push_back({WC_BUTTON, L"Help", IDHELP,
                           static_cast<DWORD>(WS_CHILD | WS_TABSTOP | ((m_psh.dwFlags & PSH_HASHELP) ? WS_VISIBLE : 0)), 0, 0,
                           0, 0, 0});
    }
    // Has to be set before creation, because OnInitDialog and Layout run inside the create call
    // and read it.
    m_bModeless = !modal;
    // Lets the new window be tied to this object while it is being created, so that WM_INITDIALOG
    // already reaches the message map. The hook is removed right after the call, whether it
    // succeeded or not.
    AfxHookWindowCreate(this);
    HWND h = ::CreateDialogIndirectParamW(AfxGetInstanceHandle(), &t, parent, &SheetDlgProc, reinterpret_cast<LPARAM>(this));
    AfxUnhookWindowCreate();
    if (!h) {
        // A window that failed part way may have left its handle in this object; detaching lets
        // the sheet be created again.
        if (m_hWnd) Detach();
        return FALSE;
    }
    return TRUE;
}

INT_PTR CPropertySheet::DoModal() {
    CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    // The top-level ancestor is the owner, even when the given parent is a child window.
    HWND owner = parent ? ::GetAncestor(parent->m_hWnd, GA_ROOT) : nullptr;
    // Stays -1 when no EndDialog call sets a result, and is also what a failed creation returns.
    m_nModalResult = -1;
    // Raised before creation, so that an EndDialog from a page's start-up code can lower it again
    // and be noticed below.
    m_nFlags |= WF_CONTINUEMODAL;
    if (!CreateSheetWindow(owner, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, true)) {
        m_nFlags &= ~static_cast<UINT>(WF_CONTINUEMODAL);
        return -1;
    }
    if (m_nFlags & WF_CONTINUEMODAL)
        vek::ui::detail::RunModalDialog(m_hWnd, [](MSG& m) { return AfxPreTranslateMessage(&m) != 0; });
    m_nFlags &= ~static_cast<UINT>(WF_CONTINUEMODAL);
    if (m_hWnd) ::DestroyWindow(m_hWnd);
    // The owner may have been destroyed while the sheet was open, hence the IsWindow test.
    if (owner && ::IsWindow(owner)) ::SetActiveWindow(owner);
    return m_nModalResult;
}

BOOL CPropertySheet::Create(CWnd* pParentWnd, DWORD dwStyle, DWORD dwExStyle) {
    // A style of -1 asks for the default: a visible popup with caption and system menu.
    if (dwStyle == static_cast<DWORD>(-1))
        dwStyle = WS_SYSMENU | WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CONTEXTHELP | WS_VISIBLE;
    // A null parent keeps the one given to the constructor.
    if (pParentWnd) m_pParentWnd = pParentWnd;
    // Lets the dialog keys of the surrounding window move into the sheet's controls.
    if (dwStyle & WS_CHILD) dwExStyle |= WS_EX_CONTROLPARENT;
    return CreateSheetWindow(m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr, dwStyle, dwExStyle, false);
}

LRESULT CPropertySheet::HandleInitDialog(WPARAM, LPARAM) {
    return OnInitDialog();
}

BOOL CPropertySheet::OnInitDialog() {
    // Skipped when the tab object already has a window; everything after this line works through
    // m_tab.
    if (!m_tab.m_hWnd) m_tab.SubclassWindow(::GetDlgItem(m_hWnd, AFX_IDC_TAB_CONTROL));
    for (CPropertyPage* p : m_pages) {
        std::wstring title = p->GetTitle();
        // Tabs are added in page order, so a tab's index is also the page's index in m_pages.
        m_tab.InsertItem(m_tab.GetItemCount(), title.c_str());
    }
    // Comes before the first ActivatePage, since PageRect derives the page's place from the tab's
    // final size.
    Layout();
    int start = static_cast<int>(m_startPage);
    // A start page beyond the end falls back to the first one.
    if (start >= GetPageCount()) start = 0;
    if (GetPageCount() > 0) ActivatePage(start);
    if (!m_bModeless) CenterWindow();
    return TRUE;
}

RECT CPropertySheet::PageRect() const {
    // The tab's window rectangle is mapped to the sheet's client coordinates and then shrunk to
    // the area below the tabs. With no tab control the result is an empty rectangle.
    RECT r{};
    if (!m_tab.m_hWnd) return r;
    ::GetWindowRect(m_tab.m_hWnd, &r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    ::SendMessageW(m_tab.m_hWnd, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
    return r;
}

void CPropertySheet::Layout() {
    if (!m_tab.m_hWnd) return;
    if (m_bModeless && (GetStyle() & WS_CHILD)) {
        // a sheet inside another window: the tab fills it
        RECT c{};
        ::GetClientRect(m_hWnd, &c);
        // An empty client area is ignored, and the tab keeps its former size.
        if (c.right > 0 && c.bottom > 0) ::MoveWindow(m_tab.m_hWnd, 0, 0, c.right, c.bottom, TRUE);
    } else {
        // the largest page sets the sheet's size
        int w = 0, h = 0;
        for (CPropertyPage* p : m_pages) {
            const DialogTemplate* t = (p->m_psp.dwFlags & PSP_DLGINDIRECT) && p->m_psp.pResource ? p->m_psp.pResource : p->Template();
            if (!t) continue;
            // Each page is measured in its own font, because dialog units depend on it. The font
            // is needed only for measuring and is deleted at once.
            HFONT f = vek::ui::detail::CreateDialogFont(t->fontFace, t->pointSize, t->weight, t->italic != 0);
            SIZE u = vek::ui::detail::FontBaseUnits(f);
            if (f) ::DeleteObject(f);
            // Four horizontal units make one base width: a page 200 units wide with a base of 6
            // needs 200 * 6 / 4 = 300 pixels.
            w = std::max(w, MulDiv(t->cx, u.cx, 4));
            h = std::max(h, MulDiv(t->cy, u.cy, 8));
        }
        // Starts as the space for pages, at least 200 by 100 pixels. TCM_ADJUSTRECT with TRUE
        // grows it to the full tab control, which is then shifted to the margin.
        RECT tab{0, 0, std::max(w, 200), std::max(h, 100)};
        ::SendMessageW(m_tab.m_hWnd, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&tab));
        ::OffsetRect(&tab, kMargin - tab.left, kMargin - tab.top);
        ::MoveWindow(m_tab.m_hWnd, tab.left, tab.top, tab.right - tab.left, tab.bottom - tab.top, TRUE);
        int clientW = tab.right + kMargin, clientH = tab.bottom + kMargin;
        if (!m_bModeless) {
            int y = tab.bottom + kMargin;
            int x = tab.right;
            // Listed from right to left, since x starts at the tab's right edge and moves left.
            static const int kOrder[] = {IDHELP, ID_APPLY_NOW, IDCANCEL, IDOK};
            for (int id : kOrder) {
                HWND b = ::GetDlgItem(m_hWnd, id);
                if (!b) continue;
                // With tab.right at 400, Help lands at 325, Apply at 400 - 75 - 6 - 75 = 244,
                // Cancel at 163 and OK at 82. A button that does not exist takes no space.
                x -= kButtonW;
                ::MoveWindow(b, x, y, kButtonW, kButtonH, TRUE);
                x -= kButtonGap;
            }
            clientH = y + kButtonH + kMargin;
        }
        // The sizes so far are client sizes; the frame and caption are added before the window is
        // resized.
        RECT wr{0, 0, clientW, clientH};
        ::AdjustWindowRectEx(&wr, GetStyle(), FALSE, GetExStyle());
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, wr.right - wr.left, wr.bottom - wr.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The active page has to follow the tab; hidden pages are placed when they are next activated.
    if (CPropertyPage* p = GetPage(m_active); p && p->m_hWnd) {
        RECT r = PageRect();
        ::MoveWindow(p->m_hWnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    }
}

void CPropertySheet::OnSize(UINT, int, int) {
    Default();
    // Only an embedded sheet follows its window's size. A sheet with its own frame sets that size
    // from Layout, so running Layout here would start it over again.
    if (m_bModeless && (GetStyle() & WS_CHILD)) Layout();
}

bool CPropertySheet::EnsurePageWindow(int index) {
    CPropertyPage* p = GetPage(index);
    if (!p) return false;
    // A page's window is made once and then kept, so its controls hold their contents while other
    // pages are shown.
    if (p->m_hWnd) return true;
    const DialogTemplate* t = (p->m_psp.dwFlags & PSP_DLGINDIRECT) && p->m_psp.pResource ? p->m_psp.pResource : p->Template();
    if (!t) return false;
    DialogTemplate child = *t; // the page keeps its own template and font
    // A page template may describe a popup with a caption; inside the sheet it must be a plain
    // child. WS_VISIBLE is removed too, so the page appears only when it is activated.
    child.style = (child.style & ~static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE |
                                                     WS_THICKFRAME | WS_DISABLED | DS_CENTER)) |
                  WS_CHILD | DS_CONTROL | DS_3DLOOK;
    child.exStyle |= WS_EX_CONTROLPARENT;
    child.x = child.y = 0;
    if (!p->CreateIndirect(&child, this)) return false;
    RECT r = PageRect();
    ::SetWindowPos(p->m_hWnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
    return true;
}

bool CPropertySheet::KillActive() {
    CPropertyPage* p = GetPage(m_active);
    // A page without a window has nothing to check and cannot hold up the change.
    if (!p || !p->m_hWnd) return true;
    return p->OnKillActive() != FALSE;
}

BOOL CPropertySheet::ActivatePage(int index) {
    if (index < 0 || index >= GetPageCount()) return FALSE;
    if (index == m_active) return TRUE;
    // The old page is asked before anything changes, so a refusal leaves the sheet exactly as it
    // was.
    if (m_active >= 0 && !KillActive()) return FALSE;
    CPropertyPage* old = GetPage(m_active);
    // If the new window cannot be made, m_active and the old page on screen are untouched.
    if (!EnsurePageWindow(index)) return FALSE;
    CPropertyPage* page = GetPage(index);
    m_active = index;
    // Keeps the tabs in step when the change came from code or keys. Setting the selection sends
    // no TCN_SELCHANGE, so OnNotify does not activate the page a second time.
    if (m_tab.m_hWnd && m_tab.GetCurSel() != index) m_tab.SetCurSel(index);
    page->OnSetActive();
    // OnSetActive runs page code that may close the page or the sheet, so the handle is tested
    // again.
    if (!page->m_hWnd) return FALSE;
    RECT r = PageRect();
    ::SetWindowPos(page->m_hWnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // The old page is hidden only after the new one is on top, so no empty tab area shows in
    // between.
    if (old && old != page && old->m_hWnd) ::ShowWindow(old->m_hWnd, SW_HIDE);
    return TRUE;
}

void CPropertySheet::UpdateApply() {
    bool any = false;
    // Recomputed over all pages, so one page going clean does not disable Apply while another is
    // still modified.
    for (CPropertyPage* p : m_pages) any = any || p->m_bModified;
    m_applyEnabled = any;
    if (HWND b = ::GetDlgItem(m_hWnd, ID_APPLY_NOW)) ::EnableWindow(b, any ? TRUE : FALSE);
}

bool CPropertySheet::ApplyAll(bool) {
    // The visible page must first pass its OnKillActive check, so its controls are in its members
    // before any OnApply runs.
    if (!KillActive()) return false;
    for (int i = 0; i < GetPageCount(); ++i) {
        CPropertyPage* p = m_pages[static_cast<size_t>(i)];
        // A page never opened has no window and nothing edited. With pages 0 and 2 of three
        // opened, only those two get OnApply.
        if (!p->m_hWnd) continue;
        if (!p->OnApply()) {
            // The refusing page is brought forward for the user. Pages before it have already
            // applied and stay applied.
            ActivatePage(i);
            return false;
        }
        p->m_bModified = FALSE;
    }
    UpdateApply();
    return true;
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    WORD id = LOWORD(wParam);
    WORD code = HIWORD(wParam);
    bool fromButton = lParam && code == BN_CLICKED;
    // A command without a control handle comes from the keyboard or a menu. Codes other than 0 and
    // 1 are not taken as button presses, except for IDCANCEL, which counts with any code.
    bool fromKeys = !lParam && (code == 0 || code == 1);
    if (fromButton || fromKeys || (id == IDCANCEL && !lParam)) {
        switch (id) {
        case IDOK:
            // A page that refuses keeps the sheet open.
            if (ApplyAll(true)) EndDialog(IDOK);
            return TRUE;
        case ID_APPLY_NOW:
            ApplyAll(false);
            return TRUE;
        case IDCANCEL: {
            CPropertyPage* active = GetPage(m_active);
            // Only the active page is asked whether cancelling is allowed; after that OnReset goes
            // to each page with a window.
            if (active && active->m_hWnd && !active->OnQueryCancel()) return TRUE;
            for (CPropertyPage* p : m_pages)
                if (p->m_hWnd) p->OnReset();
            // After PSM_CANCELTOCLOSE something has already been applied for good, so closing
            // reports IDOK.
            EndDialog(m_cancelToClose ? IDOK : IDCANCEL);
            return TRUE;
        }
        default:
            break;
        }
    }
    return CWnd::OnCommand(wParam, lParam);
}

BOOL CPropertySheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    auto* n = reinterpret_cast<NMHDR*>(lParam);
    if (n && m_tab.m_hWnd && n->hwndFrom == m_tab.m_hWnd) {
        // Sent before the tab changes; a result of TRUE keeps the old tab selected.
        if (n->code == TCN_SELCHANGING) {
            *pResult = KillActive() ? FALSE : TRUE;
            return TRUE;
        }
        if (n->code == TCN_SELCHANGE) {
            int sel = m_tab.GetCurSel();
            // the old page agreed already: only the showing remains
            CPropertyPage* old = GetPage(m_active);
            // No page counts as active while the new window is being made. The old one is
            // remembered in old so that it can be hidden afterwards.
            m_active = -1;
            if (!EnsurePageWindow(sel)) return TRUE;
            CPropertyPage* page = GetPage(sel);
            m_active = sel;
            page->OnSetActive();
            if (page->m_hWnd) {
                RECT r = PageRect();
                ::SetWindowPos(page->m_hWnd, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                               SWP_NOACTIVATE | SWP_SHOWWINDOW);
            }
            if (old && old != page && old->m_hWnd) ::ShowWindow(old->m_hWnd, SW_HIDE);
            return TRUE;
        }
    }
    return CWnd::OnNotify(wParam, lParam, pResult);
}

BOOL CPropertySheet::PreTranslateMessage(MSG* pMsg) {
    if (CWnd::PreTranslateMessage(pMsg)) return TRUE;
    // Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgUp and Ctrl+PgDn change pages
    if (pMsg->message == WM_KEYDOWN && ::GetKeyState(VK_CONTROL) < 0 &&
        (pMsg->wParam == VK_TAB || pMsg->wParam == VK_PRIOR || pMsg->wParam == VK_NEXT) && GetPageCount() > 0) {
        bool back = pMsg->wParam == VK_PRIOR || (pMsg->wParam == VK_TAB && ::GetKeyState(VK_SHIFT) < 0);
        int n = GetPageCount();
        // Wraps at both ends. With three pages, going back from page 0 gives (0 + 2) % 3 = 2, and
        // going forward from page 2 gives 3 % 3 = 0. No active page counts as page 0.
        int next = ((m_active < 0 ? 0 : m_active) + (back ? n - 1 : 1)) % n;
        ActivatePage(next);
        // The key is consumed even when the current page refuses to be left.
        return TRUE;
    }
    // a sheet inside another dialog leaves the dialog keys to that dialog
    if (GetStyle() & WS_CHILD) return FALSE;
    UINT m = pMsg->message;
    bool input = (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST);
    // Only keyboard and mouse messages go to IsDialogMessageW, which then handles Tab, Enter,
    // Escape and mnemonics.
    return input && ::IsDialogMessageW(m_hWnd, pMsg);
}

BOOL CPropertySheet::ContinueModal() {
    return (m_nFlags & WF_CONTINUEMODAL) != 0;
}

LRESULT CPropertySheet::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case PSM_CHANGED:
    case PSM_UNCHANGED:
        // wParam names the page by its window handle, so the page is found by comparing handles.
        for (CPropertyPage* p : m_pages)
            if (p->m_hWnd == reinterpret_cast<HWND>(wParam)) p->m_bModified = message == PSM_CHANGED;
        UpdateApply();
        return 0;
    case PSM_CANCELTOCLOSE:
        m_cancelToClose = true;
        if (HWND ok = ::GetDlgItem(m_hWnd, IDOK)) ::SetWindowTextW(ok, L"Close");
        if (HWND cancel = ::GetDlgItem(m_hWnd, IDCANCEL)) ::EnableWindow(cancel, FALSE);
        return 0;
    case PSM_QUERYSIBLINGS:
        // Pages are asked in order and the first nonzero answer ends the search; pages without a
        // window are passed over.
        for (CPropertyPage* p : m_pages)
            if (p->m_hWnd)
                if (LRESULT r = ::SendMessageW(p->m_hWnd, PSM_QUERYSIBLINGS, wParam, lParam)) return r;
        return 0;
    case PSM_SETCURSEL:
        // Goes through ActivatePage, so the current page can still refuse and the sender then gets
        // 0.
        return ActivatePage(static_cast<int>(wParam));
    case PSM_GETTABCONTROL:
        return reinterpret_cast<LRESULT>(m_tab.m_hWnd);
    case PSM_GETCURRENTPAGEHWND: {
        CPropertyPage* p = GetPage(m_active);
        return reinterpret_cast<LRESULT>(p ? p->m_hWnd : nullptr);
    }
    case PSM_INDEXTOHWND: {
        // GetPage gives null for an index out of range, and a page not yet opened has no window;
        // both answer with a null handle.
        CPropertyPage* p = GetPage(static_cast<int>(wParam));
        return reinterpret_cast<LRESULT>(p ? p->m_hWnd : nullptr);
    }
    case PSM_HWNDTOINDEX:
        for (int i = 0; i < GetPageCount(); ++i)
            if (m_pages[static_cast<size_t>(i)]->m_hWnd == reinterpret_cast<HWND>(wParam)) return i;
        // Index 0 is a valid page, so an unknown window has to be reported as -1.
        return -1;
    case PSM_PRESSBUTTON:
        PressButton(static_cast<int>(wParam));
        return 0;
    case PSM_SETTITLEW:
        SetTitle(reinterpret_cast<LPCWSTR>(lParam), static_cast<UINT>(wParam));
        return 0;
    case PSM_ISDIALOGMESSAGE:
        return ::IsDialogMessageW(m_hWnd, reinterpret_cast<LPMSG>(lParam));
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

void CPropertySheet::OnClose() {
    Default();
}
