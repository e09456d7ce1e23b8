/*
 * Implements the COM side of a settings page: a host hands it a site and an object, and later asks
 * it to apply edits. SetDirty raises the flag that Apply tests and clears. Apply needs both site
 * and object, so SetPageSite and SetObjects must come first; derived pages do their work in the
 * OnConnect, OnDisconnect and OnApplyChanges hooks.
 */
#include "platform/dshow/PropertyPage.h"

#include "platform/com/ComRuntime.h"

#include <cstring>

CBasePropertyPage::CBasePropertyPage(LPCTSTR pName, LPUNKNOWN pUnk, int DialogId, int TitleId)
    : CUnknown(pName, pUnk), m_TitleId(TitleId), m_DialogId(DialogId), m_title(pName ? pName : L"") {}

CBasePropertyPage::~CBasePropertyPage() {
    if (m_pPageSite) m_pPageSite->Release();
}

STDMETHODIMP CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND /*hwnd*/, UINT /*uMsg*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    return FALSE;
}

// A held site must be cleared with null before another is set; otherwise the call fails and the
// held reference stays as it was.
STDMETHODIMP CBasePropertyPage::SetPageSite(IPropertyPageSite* pPageSite) {
    if (pPageSite) {
        if (m_pPageSite) return E_UNEXPECTED;
        m_pPageSite = pPageSite;
        m_pPageSite->AddRef();
    } else {
        if (!m_pPageSite) return E_UNEXPECTED;
        m_pPageSite->Release();
        m_pPageSite = nullptr;
    }
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Activate(HWND /*hwndParent*/, LPCRECT /*prect*/, BOOL /*fModal*/) {
    return E_NOTIMPL;
}

STDMETHODIMP CBasePropertyPage::Deactivate() {
    return E_NOTIMPL;
}

STDMETHODIMP CBasePropertyPage::Show(UINT /*nCmdShow*/) {
    return E_NOTIMPL;
}

STDMETHODIMP CBasePropertyPage::Move(LPCRECT /*prect*/) {
    return E_NOTIMPL;
}

STDMETHODIMP CBasePropertyPage::GetPageInfo(PROPPAGEINFO* pPageInfo) {
    CheckPointer(pPageInfo, E_POINTER);
    std::memset(pPageInfo, 0, sizeof(*pPageInfo));
    // The caller frees this copy with CoTaskMemFree, so it cannot point into m_title. The
    // terminator counts: a 4-character title copies 5.
    const size_t bytes = (m_title.size() + 1) * sizeof(WCHAR);
    auto* title = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!title) return E_OUTOFMEMORY;
    std::memcpy(title, m_title.c_str(), bytes);
    pPageInfo->cb = sizeof(PROPPAGEINFO);
    pPageInfo->pszTitle = title;
    pPageInfo->size = m_size;
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::SetObjects(ULONG cObjects, IUnknown** ppUnk) {
    if (cObjects == 1) {
        if (!ppUnk || !*ppUnk) return E_POINTER;
        m_bObjectSet = TRUE;
        return OnConnect(*ppUnk);
    }
    if (cObjects == 0) {
        m_bObjectSet = FALSE;
        return OnDisconnect();
    }
    return E_UNEXPECTED;
}

STDMETHODIMP CBasePropertyPage::Apply() {
    if (!m_bObjectSet || !m_pPageSite) return E_UNEXPECTED;
    if (!m_bDirty) return S_OK;
    HRESULT hr = OnApplyChanges();
    // A failed apply leaves the page dirty, so the next Apply runs OnApplyChanges again.
    if (SUCCEEDED(hr)) m_bDirty = FALSE;
    return hr;
}

void CBasePropertyPage::SetDirty() {
    // Raised before the site is told, so a site calling IsPageDirty from within OnStatusChange
    // already gets S_OK.
    m_bDirty = TRUE;
    if (m_pPageSite) m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
}
