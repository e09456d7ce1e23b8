#pragma once
// A property sheet for the COM property pages that filters and other objects
// of a playback graph offer (ISpecifyPropertyPages). Each COM page sits in a
// page of its own, and the sheet fits its size to the active page, since such
// pages come in any size.

#include "platform/com/CUnknown.h"
#include "platform/dshow/Interfaces.h"
#include "platform/ui/AfxDlgs.h"

#include <vector>

// Tells the sheet that its active page changed or not.
struct IComPropertyPageDirty {
    virtual void SetDirty(BOOL dirty) = 0;

protected:
    ~IComPropertyPageDirty() = default;
};

// How a page of the program's own filters (which are not registered with COM)
// is made: from the module the engine loaded the filter from. The engine
// installs its function at start; without one, pages come from COM only.
using FilterPageFactory = HRESULT (*)(IPersist* object, REFCLSID pageClsid, IPropertyPage** page);
void SetFilterPageFactory(FilterPageFactory factory);
FilterPageFactory GetFilterPageFactory();

// The site the COM pages report their state to.
class YOlePropertyPageSite : public CUnknown, public IPropertyPageSite {
public:
    explicit YOlePropertyPageSite(IComPropertyPageDirty* dirty);
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP OnStatusChange(DWORD flags) override;
    STDMETHODIMP GetLocaleID(LCID* locale) override;
    STDMETHODIMP GetPageContainer(IUnknown** unknown) override;
    STDMETHODIMP TranslateAccelerator(MSG* msg) override;
    // The sheet goes before the site when the site is still held elsewhere.
    void Detach() { m_pDirty = nullptr; }

private:
    IComPropertyPageDirty* m_pDirty;
};

class YOlePropertyPage : public CPropertyPage {
public:
    enum { IDD = 119 }; // an empty template; the COM page brings its own window
    explicit YOlePropertyPage(IPropertyPage* page);
    ~YOlePropertyPage() override;

    IPropertyPage* ComPage() const { return m_pPage; }
    const std::wstring& Title() const { return m_title; }
    SIZE PageSize() const { return m_size; }

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    void OnOK() override;

protected:
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    IPropertyPage* m_pPage;
    std::wstring m_title;
    SIZE m_size{};
};

class YOlePropertySheet : public CPropertySheet, public IComPropertyPageDirty {
public:
    YOlePropertySheet(LPCWSTR caption, CWnd* parent, UINT firstPage = 0);
    ~YOlePropertySheet() override;

    // Adds the object's pages; takes over the caller's reference to it.
    // Returns how many pages were added.
    int AddObjectPages(ISpecifyPropertyPages* object);
    void SetDirty(BOOL dirty) override;
    // Sizes the tab control, the page and the sheet to the COM page's content.
    void FitToPage(YOlePropertyPage* page);

    BOOL OnInitDialog() override;

private:
    std::vector<IUnknown*> m_objects;
    std::vector<YOlePropertyPage*> m_olePages;
    YOlePropertyPageSite* m_pSite = nullptr;
};

// Registers the empty page template (also done by every YOlePropertyPage).
void RegisterOlePageTemplate();
