// Property pages and the property frame: COlePropertyPage over a child
// dialog resource, and the modal frame window that hosts pages for a set of
// objects (a tab per page, OK, Cancel, Apply).

#include "platform/ui/AfxCtl.h"

#include "platform/com/ComRuntime.h"
#include "platform/ui/WinControls.h"
#include "platform/ui/WinDialogs.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WinResources.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace afxproppage_impl {

LPOLESTR TaskString(const std::wstring& text) {
    // The block comes from the COM task allocator because the receiver frees it with
    // CoTaskMemFree. The extra character is the terminator: "Font" needs five. Returns null when
    // memory runs out.
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (out) std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return out;
}

std::wstring ResourceString(UINT id) {
    wchar_t buffer[512] = {};
    // A missing string gives 0 and so an empty result; text longer than 511 characters is cut to
    // fit the buffer.
    const int n = LoadStringW(nullptr, id, buffer, 512);
    return std::wstring(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

} // namespace afxproppage_impl

// ------------------------------------------------------------ COlePropertyPage

COlePropertyPage::COlePropertyPage(UINT dialogId, UINT captionId)
    : m_dialogId(dialogId), m_captionId(captionId) {}

COlePropertyPage::~COlePropertyPage() {
    // The window may already have gone with its parent, hence the IsWindow test before destroying
    // it.
    if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
    ReleaseObjects();
    if (m_site) m_site->Release();
}

STDMETHODIMP COlePropertyPage::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IPropertyPage) {
        *ppv = static_cast<IPropertyPage*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) COlePropertyPage::AddRef() {
    return ++m_refs;
}

STDMETHODIMP_(ULONG) COlePropertyPage::Release() {
    const ULONG left = --m_refs;
    // The count is copied to a local first, because no member may be read once the object has
    // deleted itself.
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP COlePropertyPage::SetPageSite(IPropertyPageSite* site) {
    // A site is given once and taken away with null.
    if (site && m_site) return E_UNEXPECTED;
    // The new site is referenced before the member changes. By this point at most one of site and
    // m_site is non-null, so the call either sets a site or clears one.
    if (site) site->AddRef();
    if (m_site) m_site->Release();
    m_site = site;
    return S_OK;
}

INT_PTR CALLBACK COlePropertyPage::DialogProc(HWND dialog, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // lParam is the page pointer that Activate passed to CreateDialogParamW.
        auto* page = reinterpret_cast<COlePropertyPage*>(lParam);
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        // Set before OnInitDialog because CreateDialogParamW has not returned yet, and the
        // override needs the handle to reach its controls.
        page->m_hWnd = dialog;
        page->OnInitDialog();
        return TRUE;
    }
    return FALSE;
}

STDMETHODIMP COlePropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
    if (!rect) return E_POINTER;
    // A page has one window at a time; Deactivate must come before another Activate.
    if (m_hWnd) return E_UNEXPECTED;
    // The template decides the first position and size; the MoveWindow below then puts the page
    // into the caller's rectangle, given in the parent's client pixels.
    HWND made = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(m_dialogId), parent, DialogProc,
                                   reinterpret_cast<LPARAM>(this));
    if (!made) return E_OUTOFMEMORY;
    m_hWnd = made;
    ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
}

STDMETHODIMP COlePropertyPage::Deactivate() {
    if (!m_hWnd) return E_UNEXPECTED;
    // The member is cleared before the window is destroyed, so calls that arrive during
    // destruction already find the page inactive.
    HWND window = std::exchange(m_hWnd, nullptr);
    ::DestroyWindow(window);
    return S_OK;
}

STDMETHODIMP COlePropertyPage::GetPageInfo(PROPPAGEINFO* info) {
    if (!info) return E_POINTER;
    // The size comes from the dialog resource, not from a window, so a frame can ask for it before
    // Activate.
    const DialogTemplate* tmpl = vek::ui::detail::FindDialogResource(MAKEINTRESOURCEW(m_dialogId));
    if (!tmpl) return E_UNEXPECTED;
    const LONG units = GetDialogBaseUnits();
    info->cb = sizeof(PROPPAGEINFO);
    // Turns dialog units into pixels, four units to one base width: 200 units with a base width of
    // 8 give 200 * 8 / 4 = 400 pixels.
    info->size.cx = MulDiv(tmpl->cx, LOWORD(units), 4);
    // Vertically eight units make one base height: 100 units with a base height of 16 give 200
    // pixels.
    info->size.cy = MulDiv(tmpl->cy, HIWORD(units), 8);
    // The title passes to the caller, who frees it with CoTaskMemFree.
    info->pszTitle = afxproppage_impl::TaskString(afxproppage_impl::ResourceString(m_captionId));
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return info->pszTitle ? S_OK : E_OUTOFMEMORY;
}

void COlePropertyPage::ReleaseObjects() {
    std::vector<IUnknown*> objects;
    // The list is emptied before any Release runs, so code reached from a Release finds m_objects
    // already clear.
    objects.swap(m_objects);
    for (IUnknown* object : objects)
        object->Release();
}

STDMETHODIMP COlePropertyPage::SetObjects(ULONG count, IUnknown** objects) {
    if (count && !objects) return E_POINTER;
    // The old set always goes first, which makes SetObjects(0, nullptr) the way to drop
    // everything. Objects present in both sets survive through the caller's own references.
    ReleaseObjects();
    for (ULONG i = 0; i < count; ++i) {
        // Null entries are skipped, so m_objects may be shorter than count and its positions need
        // not match the caller's array.
        if (!objects[i]) continue;
        objects[i]->AddRef();
        m_objects.push_back(objects[i]);
    }
    return S_OK;
}

STDMETHODIMP COlePropertyPage::Show(UINT showCommand) {
    if (!m_hWnd) return E_UNEXPECTED;
    ::ShowWindow(m_hWnd, static_cast<int>(showCommand));
    return S_OK;
}

STDMETHODIMP COlePropertyPage::Move(LPCRECT rect) {
    if (!rect) return E_POINTER;
    if (!m_hWnd) return E_UNEXPECTED;
    ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
    return S_OK;
}

STDMETHODIMP COlePropertyPage::IsPageDirty() {
    // S_FALSE is a success code too, so callers must compare with S_OK; SUCCEEDED would be true
    // for a clean page.
    return m_dirty ? S_OK : S_FALSE;
}

STDMETHODIMP COlePropertyPage::Apply() {
    // A clean page succeeds without OnApply being called. If OnApply refuses, the dirty flag stays
    // set and a later Apply tries again.
    if (!m_dirty) return S_OK;
    if (!OnApply()) return E_FAIL;
    SetModifiedFlag(false);
    return S_OK;
}

void COlePropertyPage::SetModifiedFlag(bool modified) {
    m_dirty = modified;
    // The flag is stored before the site hears of it, so a site that calls back IsPageDirty gets
    // the new state.
    if (m_site) m_site->OnStatusChange(modified ? PROPPAGESTATUS_DIRTY : PROPPAGESTATUS_CLEAN);
}

// ------------------------------------------------------------ the frame

namespace afxproppage_impl {

// Both ids tie the template built in OleCreatePropertyFrame to the lookups in Frame and FrameProc.
constexpr int kTabId = 100;
constexpr int kApplyId = 0x3021;

struct Frame;

// The site each page reports to.
class PageSite final : public IPropertyPageSite {
public:
    PageSite(Frame* frame, LCID locale) : m_frame(frame), m_locale(locale) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IPropertyPageSite) return E_NOINTERFACE;
        *ppv = static_cast<IPropertyPageSite*>(this);
        AddRef();
        return S_OK;
    }
    // The count starts at 1 for the frame's own reference, given up at the end of
    // OleCreatePropertyFrame; the page adds its own.
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    STDMETHODIMP OnStatusChange(DWORD flags) override;
    STDMETHODIMP GetLocaleID(LCID* locale) override {
        if (!locale) return E_POINTER;
        *locale = m_locale;
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown** container) override {
        // No container is offered, but the out pointer is still nulled so the caller does not read
        // an old value.
        if (container) *container = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }
    // The frame is gone: later reports go nowhere.
    void Detach() { m_frame = nullptr; }

private:
    std::atomic<ULONG> m_refs{1};
    // Not owned: the Frame is a local of OleCreatePropertyFrame, while a page may hold its site
    // longer. Detach cuts the link before the Frame goes away.
    Frame* m_frame;
    LCID m_locale;
};

// State shared by the window procedure and the sites during one modal run. Entries of pages, sites
// and titles with the same index belong together, and that index is also the tab's position.
struct Frame {
    std::vector<IPropertyPage*> pages;
    std::vector<PageSite*> sites;
    std::vector<std::wstring> titles;
    // Largest width and largest height over the pages, in pixels; the two may come from different
    // pages.
    SIZE pageSize{0, 0};
    HWND dialog = nullptr;
    int current = -1;

    void OnStatus(DWORD flags) {
        // Only a dirty report changes the button. A clean report from one page must not disable
        // Apply, since another page may still hold changes.
        if (dialog && (flags & PROPPAGESTATUS_DIRTY)) ::EnableWindow(::GetDlgItem(dialog, kApplyId), TRUE);
    }
    // Applies every dirty page; false when one refused.
    bool ApplyAll() {
        // A refusal does not stop the loop, so each dirty page gets its chance to apply.
        bool ok = true;
        for (IPropertyPage* page : pages)
            if (page->IsPageDirty() == S_OK && FAILED(page->Apply())) ok = false;
        // Apply is disabled only when no page refused; otherwise it stays available for another
        // try.
        if (ok && dialog) ::EnableWindow(::GetDlgItem(dialog, kApplyId), FALSE);
        return ok;
    }
    void Select(int index) {
        // Also absorbs the -1 a tab control gives for no selection.
        if (index < 0 || index >= static_cast<int>(pages.size()) || index == current) return;
        if (current >= 0) pages[static_cast<size_t>(current)]->Show(SW_HIDE);
        current = index;
        pages[static_cast<size_t>(current)]->Show(SW_SHOW);
    }
};

STDMETHODIMP PageSite::OnStatusChange(DWORD flags) {
    // Defined after Frame because it needs the complete type. After Detach the report is dropped
    // and still answered with S_OK.
    if (m_frame) m_frame->OnStatus(flags);
    return S_OK;
}

INT_PTR CALLBACK FrameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* frame = reinterpret_cast<Frame*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        // Messages that arrive before this one find a null frame, which is why the other cases
        // test it.
        frame = reinterpret_cast<Frame*>(lParam);
        ::SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        // Stored before the pages are activated, so a page that reports a change while starting
        // can already enable Apply.
        frame->dialog = dialog;
        HWND tab = ::GetDlgItem(dialog, kTabId);
        // Tabs go in at the same index as their page, which lets the tab's selection be passed
        // straight to Select.
        for (size_t i = 0; i < frame->titles.size(); ++i) {
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = const_cast<LPWSTR>(frame->titles[i].c_str());
            ::SendMessageW(tab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
        }
        // The pages fill the tab's display area.
        RECT area{};
        ::GetClientRect(tab, &area);
        ::SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
        ::MapWindowPoints(tab, dialog, reinterpret_cast<POINT*>(&area), 2);
        // Apply waits for a page to report a change (a page may do so as it starts).
        ::EnableWindow(::GetDlgItem(dialog, kApplyId), FALSE);
        // Pages are children of the dialog, not of the tab, so area was mapped to dialog
        // coordinates. All are created up front and hidden; a page that fails to activate keeps
        // its place so that the indices still match.
        for (IPropertyPage* page : frame->pages) {
            if (SUCCEEDED(page->Activate(dialog, &area, TRUE))) page->Show(SW_HIDE);
        }
        frame->Select(0);
        return TRUE;
    }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (frame && header && header->idFrom == kTabId && header->code == TCN_SELCHANGE)
            frame->Select(static_cast<int>(::SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0)));
        return TRUE;
    }
    case WM_COMMAND:
        if (!frame) return FALSE;
        switch (LOWORD(wParam)) {
        case IDOK:
            // OK closes the frame only when every dirty page has applied; after a refusal it stays
            // open.
            if (frame->ApplyAll()) ::EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            ::EndDialog(dialog, IDCANCEL);
            return TRUE;
        case kApplyId:
            frame->ApplyAll();
            return TRUE;
        default:
            return FALSE;
        }
    case WM_DESTROY:
        if (frame) {
            // WM_DESTROY reaches the dialog before its children are destroyed, so each page can
            // still take down its own window in Deactivate.
            for (IPropertyPage* page : frame->pages)
                page->Deactivate();
            // Stops OnStatus and ApplyAll from touching controls of a window that is going away.
            frame->dialog = nullptr;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace afxproppage_impl

HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount,
                               IUnknown** objects, ULONG pageCount, LPCLSID pages, LCID locale, DWORD,
                               LPVOID) {
    using namespace afxproppage_impl;
    if (!objectCount || !objects || !pageCount || !pages) return E_INVALIDARG;
    Frame frame;
    HRESULT hr = S_OK;
    for (ULONG i = 0; i < pageCount && SUCCEEDED(hr); ++i) {
        IPropertyPage* page = nullptr;
        hr = CoCreateInstance(pages[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                              reinterpret_cast<void**>(&page));
        if (FAILED(hr) || !page) {
            // Success with a null pointer is turned into an error so that the caller does not see
            // S_OK for a frame never shown.
            if (SUCCEEDED(hr)) hr = E_NOINTERFACE;
            break;
        }
        auto* site = new PageSite(&frame, locale);
        // Page and site are stored before any call that can fail, so the cleanup at the end
        // reaches them in every case.
        frame.pages.push_back(page);
        frame.sites.push_back(site);
        // Zeroed so that the CoTaskMemFree calls below get null, which they accept, when
        // GetPageInfo was not reached.
        PROPPAGEINFO info{};
        info.cb = sizeof info;
        // The first failure ends the chain and, through the loop condition, the loading of further
        // pages; the window is then not shown at all.
        if (SUCCEEDED(hr = page->SetPageSite(site)) &&
            SUCCEEDED(hr = page->SetObjects(objectCount, objects)) &&
            SUCCEEDED(hr = page->GetPageInfo(&info))) {
            frame.titles.emplace_back(info.pszTitle ? info.pszTitle : L"");
            frame.pageSize.cx = std::max(frame.pageSize.cx, info.size.cx);
            frame.pageSize.cy = std::max(frame.pageSize.cy, info.size.cy);
        }
        // The strings were allocated by the page but belong to the caller; the title was copied
        // into titles above.
        CoTaskMemFree(info.pszTitle);
        CoTaskMemFree(info.pszDocString);
        CoTaskMemFree(info.pszHelpFile);
    }
    if (SUCCEEDED(hr)) {
        // The frame's template in dialog units of its own font, around the
        // largest page.
        const LONG units = GetDialogBaseUnits();
        // The reverse of GetPageInfo: 400 pixels with a base width of 8 give 400 * 4 / 8 = 200
        // units. The max keeps the divisor above zero.
        const short pageWidth =
            static_cast<short>(MulDiv(frame.pageSize.cx, 4, std::max<int>(LOWORD(units), 1)));
        const short pageHeight =
            static_cast<short>(MulDiv(frame.pageSize.cy, 8, std::max<int>(HIWORD(units), 1)));
        // The minimum of 170 leaves room for the buttons: right is then 177, and OK starts at 177
        // - 158 = 19, still inside the dialog.
        const short tabWidth = static_cast<short>(std::max<int>(pageWidth + 8, 170));
        const short tabHeight = static_cast<short>(pageHeight + 20);
        // A page 100 units high gives a tab of 120, buttons at 7 + 120 + 7 = 134 and a dialog
        // height of 134 + 14 + 7 = 155.
        const short buttonsTop = static_cast<short>(7 + tabHeight + 7);
        const short right = static_cast<short>(7 + tabWidth);
        DialogTemplate tmpl;
        tmpl.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
        tmpl.x = static_cast<short>(x);
        tmpl.y = static_cast<short>(y);
        tmpl.cx = static_cast<short>(tabWidth + 14);
        tmpl.cy = static_cast<short>(buttonsTop + 14 + 7);
        tmpl.caption = std::wstring(caption ? caption : L"") + L" Properties";
        tmpl.items = {
            {WC_TABCONTROLW, L"", kTabId, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 7, 7, tabWidth,
             tabHeight},
            {L"Button", L"OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0,
             static_cast<short>(right - 158), buttonsTop, 50, 14},
            {L"Button", L"Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0,
             static_cast<short>(right - 104), buttonsTop, 50, 14},
            {L"Button", L"&Apply", kApplyId, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0,
             static_cast<short>(right - 50), buttonsTop, 50, 14},
        };
        // Only -1 counts as failure; OK and Cancel both leave hr at success, so the caller cannot
        // tell which was pressed.
        if (DialogBoxIndirectParamW(nullptr, &tmpl, owner, FrameProc, reinterpret_cast<LPARAM>(&frame)) == -1)
            hr = E_FAIL;
    }
    // Runs after success and failure alike. The site is detached first so late reports are
    // ignored, then the page drops its objects and its site reference, and last the frame gives up
    // its own reference to each.
    for (size_t i = 0; i < frame.pages.size(); ++i) {
        frame.sites[i]->Detach();
        frame.pages[i]->SetObjects(0, nullptr);
        frame.pages[i]->SetPageSite(nullptr);
        frame.pages[i]->Release();
        frame.sites[i]->Release();
    }
    return hr;
}
