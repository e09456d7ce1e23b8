#pragma once
// CBasePropertyPage: the IPropertyPage of a filter's settings page. It keeps
// the page site, connects the page to its object (OnConnect/OnDisconnect),
// tracks the dirty state and applies changes (OnApplyChanges). The page's
// window comes from the dialog layer, which is not part of this layer:
// Activate, Deactivate, Show and Move answer E_NOTIMPL until a page host
// supplies the window (OnReceiveMessage is the entry for its messages).

#include "platform/com/CUnknown.h"
#include "platform/dshow/Interfaces.h"

#include <string>

class CBasePropertyPage : public IPropertyPage, public CUnknown {
public:
    CBasePropertyPage(LPCTSTR pName, LPUNKNOWN pUnk, int DialogId, int TitleId);
    ~CBasePropertyPage() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    virtual HRESULT OnConnect(IUnknown* /*pUnknown*/) { return S_OK; }
    virtual HRESULT OnDisconnect() { return S_OK; }
    virtual HRESULT OnActivate() { return S_OK; }
    virtual HRESULT OnDeactivate() { return S_OK; }
    virtual HRESULT OnApplyChanges() { return S_OK; }
    virtual INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    STDMETHODIMP SetPageSite(IPropertyPageSite* pPageSite) override;
    STDMETHODIMP Activate(HWND hwndParent, LPCRECT prect, BOOL fModal) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* pPageInfo) override;
    // One object connects the page, none disconnects it; more: E_UNEXPECTED.
    STDMETHODIMP SetObjects(ULONG cObjects, IUnknown** ppUnk) override;
    STDMETHODIMP Show(UINT nCmdShow) override;
    STDMETHODIMP Move(LPCRECT prect) override;
    STDMETHODIMP IsPageDirty() override { return m_bDirty ? S_OK : S_FALSE; }
    // E_UNEXPECTED without an object or a site; OnApplyChanges when dirty.
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(LPCOLESTR /*lpszHelpDir*/) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG* /*lpMsg*/) override { return E_NOTIMPL; }

protected:
    // The page title GetPageInfo reports, and its size in pixels.
    void SetPageTitle(const std::wstring& title) { m_title = title; }
    void SetPageSize(SIZE size) { m_size = size; }
    // Marks the page changed and tells the site.
    void SetDirty();

    IPropertyPageSite* m_pPageSite = nullptr; // one reference
    HWND m_Dlg = nullptr;
    HWND m_hwnd = nullptr;
    BOOL m_bDirty = FALSE;
    int m_TitleId;
    int m_DialogId;
    BOOL m_bObjectSet = FALSE;

private:
    std::wstring m_title;
    SIZE m_size{0, 0};
};
