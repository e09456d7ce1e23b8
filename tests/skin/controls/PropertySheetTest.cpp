// The sheet for COM property pages, with a filter of the DirectShow layer that
// offers two pages of its own, made through the class table.

#include "ControlsTestSupport.h"

#include "skin/controls/YOlePropertySheet.h"

#include "platform/com/ComRuntime.h"
#include "platform/core/SystemInfo.h"
#include "platform/dshow/BaseFilter.h"

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace property_sheet_test {

// {5B4E3C8A-...} test classes of this program only.
const CLSID kFilterClsid = {0x5b4e3c8a, 0x1111, 0x4a51, {0x9e, 0x1d, 0x6a, 0x2b, 0x3c, 0x4d, 0x5e, 0x01}};
const CLSID kPageA = {0x5b4e3c8a, 0x1111, 0x4a51, {0x9e, 0x1d, 0x6a, 0x2b, 0x3c, 0x4d, 0x5e, 0x02}};
const CLSID kPageB = {0x5b4e3c8a, 0x1111, 0x4a51, {0x9e, 0x1d, 0x6a, 0x2b, 0x3c, 0x4d, 0x5e, 0x03}};
// SetUp registers no class under this id, so making this page has to fail.
const CLSID kPageMissing = {0x5b4e3c8a, 0x1111, 0x4a51, {0x9e, 0x1d, 0x6a, 0x2b, 0x3c, 0x4d, 0x5e, 0x04}};

// What the pages did, by page.
struct PageLog {
    int applied = 0;
    int activated = 0;
    int deactivated = 0;
    // Set only by ModulePages, so it tells which of the two ways made the page.
    bool fromModule = false;
};
// Index 0 is page A and 1 is page B. The logs are kept outside the pages so that they can still be
// read once the sheet has released them; SetUp clears them.
PageLog g_logs[2];

// A COM page whose window holds two controls spanning 10..210 x 8..108.
class TestPage : public CUnknown, public IPropertyPage {
public:
    // Starts with no reference of its own; MakePage gives it the first one.
    TestPage(int index, const wchar_t* title)
        : CUnknown(L"TestPage", nullptr), index_(index), title_(title) {}
    ~TestPage() override {
        if (site_) site_->Release();
        if (object_) object_->Release();
    }
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    // Holds one reference on the current site and drops the one on the site before. A null site
    // just clears it.
    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override {
        if (site_) site_->Release();
        site_ = site;
        if (site_) site_->AddRef();
        return S_OK;
    }
    // Takes only the position from rect. The window itself is a fixed 50 x 50, smaller than the
    // span of its controls, so a sheet that trusted the window size instead of measuring the
    // children would come out too small.
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL) override {
        ++g_logs[index_].activated;
        // The caption is there for the sheet to remove, and without WS_VISIBLE the window appears
        // only through Show.
        window_ = ::CreateWindowExW(0, WC_STATIC, L"", WS_CHILD | WS_CAPTION, rect->left, rect->top, 50, 50,
                                    parent, nullptr, nullptr, nullptr);
        ::CreateWindowExW(0, WC_BUTTON, L"one", WS_CHILD | WS_VISIBLE, 10, 8, 50, 22, window_, nullptr,
                          nullptr, nullptr);
        ::CreateWindowExW(0, WC_EDIT, L"two", WS_CHILD | WS_VISIBLE, 150, 80, 60, 28, window_, nullptr,
                          nullptr, nullptr);
        // A hidden control does not count.
        ::CreateWindowExW(0, WC_EDIT, L"hidden", WS_CHILD, 300, 300, 60, 28, window_, nullptr, nullptr,
                          nullptr);
        return S_OK;
    }
    // Destroying the window takes its child controls along. The handle is cleared so that a later
    // Show or a second Deactivate does nothing to it.
    STDMETHODIMP Deactivate() override {
        ++g_logs[index_].deactivated;
        if (window_) ::DestroyWindow(window_);
        window_ = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
        info->cb = sizeof(*info);
        const size_t bytes = (title_.size() + 1) * sizeof(wchar_t);
        // The caller frees the title with CoTaskMemFree, so it must come from the COM allocator;
        // the size above includes the terminator.
        info->pszTitle = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
        std::memcpy(info->pszTitle, title_.c_str(), bytes);
        info->size = SIZE{50, 50};
        info->pszDocString = nullptr;
        info->pszHelpFile = nullptr;
        info->dwHelpContext = 0;
        return S_OK;
    }
    // Keeps a reference to the first object only. A count of 0 lets go of the old one without
    // reading the array.
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override {
        if (object_) object_->Release();
        object_ = count ? objects[0] : nullptr;
        if (object_) object_->AddRef();
        return S_OK;
    }
    STDMETHODIMP Show(UINT cmd) override {
        if (window_) ::ShowWindow(window_, static_cast<int>(cmd));
        return S_OK;
    }
    STDMETHODIMP Move(LPCRECT) override { return S_OK; }
    // S_FALSE is also a success code, so a caller has to compare with S_OK and not use SUCCEEDED.
    STDMETHODIMP IsPageDirty() override { return dirty_ ? S_OK : S_FALSE; }
    STDMETHODIMP Apply() override {
        ++g_logs[index_].applied;
        dirty_ = false;
        return S_OK;
    }
    STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return E_NOTIMPL; }

    // The page changed: it tells its site.
    void MarkDirty() {
        // The flag is set before the site is told, so a site that asks back through IsPageDirty
        // already gets the new answer.
        dirty_ = true;
        if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
    }
    // Hands out the pointer without adding a reference; it is valid while the page holds the
    // object.
    IUnknown* Object() const { return object_; }

private:
    int index_;
    std::wstring title_;
    IPropertyPageSite* site_ = nullptr;
    IUnknown* object_ = nullptr;
    HWND window_ = nullptr;
    bool dirty_ = false;
};

// The pages in the order they were made. The list owns no references, so an entry may be used only
// while the sheet keeps that page alive.
std::vector<TestPage*> g_pages;

// Both ways of making a page end here. The new object has a count of 0, and the query adds the one
// reference the caller receives. If the query fails nobody holds the page, so it is deleted
// directly, and it is not entered in the list.
HRESULT MakePage(int index, const wchar_t* title, REFIID riid, void** ppv) {
    auto* page = new TestPage(index, title);
    const HRESULT hr = page->NonDelegatingQueryInterface(riid, ppv);
    if (FAILED(hr)) {
        delete page;
        return hr;
    }
    g_pages.push_back(page);
    return hr;
}

// A filter of the layer that offers three page classes (one of them exists nowhere).
class PagedFilter : public CBaseFilter, public ISpecifyPropertyPages {
public:
    // Only the address of lock_ is handed over, as the member is constructed after the base.
    PagedFilter() : CBaseFilter(L"Paged filter", nullptr, &lock_, kFilterClsid) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_ISpecifyPropertyPages)
            return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    // The filter has no pins; it exists to be asked for its class id and its pages.
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }
    // The caller frees the array, hence the COM allocator. The missing class sits between the two
    // real ones, so a sheet that stopped at the first failure would never reach page B.
    STDMETHODIMP GetPages(CAUUID* pages) override {
        pages->cElems = 3;
        pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(3 * sizeof(GUID)));
        pages->pElems[0] = kPageA;
        pages->pElems[1] = kPageMissing;
        pages->pElems[2] = kPageB;
        return S_OK;
    }

private:
    CCritSec lock_;
};

// The engine's way for its own filters: here page A only.
HRESULT ModulePages(IPersist* object, REFCLSID page, IPropertyPage** out) {
    CLSID filter{};
    // Refuses everything except page A of this filter. Page B then shows whether the sheet falls
    // back to COM after a refusal.
    if (!object || FAILED(object->GetClassID(&filter)) || filter != kFilterClsid || page != kPageA)
        return E_FAIL;
    const HRESULT hr = MakePage(0, L"Video", IID_IPropertyPage, reinterpret_cast<void**>(out));
    if (SUCCEEDED(hr)) g_logs[0].fromModule = true;
    return hr;
}

// Steps run one per timer tick inside the sheet's modal loop.
class Steps {
public:
    // The timer belongs to no window, so its ticks are delivered by whichever message loop the
    // thread is running. That is how the steps get to run while DoModal blocks the test.
    explicit Steps(std::vector<std::function<void()>> steps) : steps_(std::move(steps)) {
        // A timer callback receives no pointer of ours, so the running instance is kept in a
        // static. Only one Steps object can be in use at a time.
        current_ = this;
        timer_ = ::SetTimer(nullptr, 0, 10, &Steps::Tick);
    }
    ~Steps() {
        if (timer_) ::KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    bool AllRan() const { return next_ == steps_.size(); }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        // The timer keeps ticking after the last step, and those ticks have nothing to do.
        if (!current_ || current_->next_ >= current_->steps_.size()) return;
        // The index moves on before the step runs. If a step pumps messages and another tick
        // arrives meanwhile, that tick takes the next step and does not repeat this one.
        current_->steps_[current_->next_++]();
    }
    static inline Steps* current_ = nullptr;
    std::vector<std::function<void()>> steps_;
    size_t next_ = 0;
    UINT_PTR timer_ = 0;
};

// Registers the two page classes for the length of a test and provides a visible owner window for
// the sheet.
class OlePropertySheet : public uitest::QtFixture {
protected:
    void SetUp() override {
        uitest::QtFixture::SetUp();
        for (auto& log : g_logs)
            log = PageLog{};
        g_pages.clear();
        vek::com::RegisterClass(
            kPageA, [](IUnknown*, REFIID riid, void** ppv) { return MakePage(0, L"Video", riid, ppv); },
            &cookies[0]);
        vek::com::RegisterClass(
            kPageB, [](IUnknown*, REFIID riid, void** ppv) { return MakePage(1, L"Audio", riid, ppv); },
            &cookies[1]);
        owner = std::make_unique<uitest::Host>(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    }
    void TearDown() override {
        // The factory is global, so leaving it set would change how the next test's pages are
        // made.
        SetFilterPageFactory(nullptr);
        vek::com::RevokeClass(cookies[0]);
        vek::com::RevokeClass(cookies[1]);
        owner.reset();
        uitest::QtFixture::TearDown();
    }
    // The query adds the first reference to the new filter, and the returned pointer carries it.
    ISpecifyPropertyPages* NewFilter() {
        auto* filter = new PagedFilter;
        ISpecifyPropertyPages* pages = nullptr;
        filter->NonDelegatingQueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages));
        return pages;
    }
    DWORD cookies[2]{};
    std::unique_ptr<uitest::Host> owner;
};

// Window rectangle of a child in its parent's client coordinates. The rectangle is mapped as two
// points, its top left and bottom right corners.
RECT ChildRect(HWND parent, HWND child) {
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

TEST_F(OlePropertySheet, TwoPagesTwoTabsHelpHiddenFittedAndDirtyMarksApply) {
    YOlePropertySheet sheet(L"Paged filter", CWnd::FromHandle(owner->hwnd));
    EXPECT_EQ(sheet.AddObjectPages(NewFilter()), 2) << "the missing class is skipped";
    ASSERT_EQ(sheet.GetPageCount(), 2);
    bool checked = false;
    RECT okBefore{};
    // Has to exist before DoModal, which does not return until a step closes the sheet.
    Steps steps({
        [&] {
            // A failed ASSERT leaves only this lambda. The next step still presses OK, so the
            // modal loop ends even when a check here fails.
            ASSERT_NE(sheet.m_hWnd, nullptr);
            CTabCtrl* tab = sheet.GetTabControl();
            ASSERT_EQ(tab->GetItemCount(), 2);
            wchar_t text[32];
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = text;
            item.cchTextMax = 32;
            tab->GetItem(0, &item);
            EXPECT_STREQ(text, L"Video");
            tab->GetItem(1, &item);
            EXPECT_STREQ(text, L"Audio");
            // Help stays hidden; OK, Cancel and Apply keep their order at the right.
            HWND help = ::GetDlgItem(sheet.m_hWnd, IDHELP);
            HWND apply = ::GetDlgItem(sheet.m_hWnd, ID_APPLY_NOW);
            HWND cancel = ::GetDlgItem(sheet.m_hWnd, IDCANCEL);
            HWND ok = ::GetDlgItem(sheet.m_hWnd, IDOK);
            EXPECT_FALSE(help && ::IsWindowVisible(help));
            const RECT a = ChildRect(sheet.m_hWnd, apply), c = ChildRect(sheet.m_hWnd, cancel),
                       o = ChildRect(sheet.m_hWnd, ok);
            EXPECT_LT(o.left, c.left);
            EXPECT_LT(c.left, a.left);
            RECT client{};
            ::GetClientRect(sheet.m_hWnd, &client);
            EXPECT_GT(a.right, client.right - 20) << "Apply took Help's place at the right";
            okBefore = o;
            // The page is fitted to the COM page's controls: 220 x 116.
            CPropertyPage* page = sheet.GetActivePage();
            ASSERT_NE(page, nullptr);
            RECT pageRect{};
            ::GetWindowRect(page->m_hWnd, &pageRect);
            // The controls span 10 to 210 and 8 to 108. The margin in front of them is repeated
            // behind: 210 + 10 = 220 and 108 + 8 = 116. The hidden control at 300, 300 would have
            // made the page larger.
            EXPECT_EQ(pageRect.right - pageRect.left, 220);
            EXPECT_EQ(pageRect.bottom - pageRect.top, 116);
            RECT display = ChildRect(sheet.m_hWnd, tab->m_hWnd);
            // FALSE turns the tab's window rectangle into its display area, which has to match the
            // page exactly.
            tab->AdjustRect(FALSE, &display);
            EXPECT_EQ(display.right - display.left, 220);
            EXPECT_EQ(display.bottom - display.top, 116);
            // The COM page's window lost its caption.
            HWND content = ::GetWindow(page->m_hWnd, GW_CHILD);
            ASSERT_NE(content, nullptr);
            EXPECT_FALSE(::GetWindowLongW(content, GWL_STYLE) & WS_CAPTION);
            // Nothing changed yet: Apply is off; a dirty page turns it on.
            EXPECT_FALSE(::IsWindowEnabled(apply));
            ASSERT_FALSE(g_pages.empty());
            // The first page made is page A, the one being shown. It tells its site, and the sheet
            // is expected to enable Apply before the call returns.
            g_pages[0]->MarkDirty();
            EXPECT_TRUE(::IsWindowEnabled(apply));
            // Reached only if no ASSERT above ended the step early.
            checked = true;
        },
        [&] { sheet.PressButton(PSBTN_OK); },
    });
    sheet.DoModal();
    EXPECT_TRUE(checked);
    EXPECT_TRUE(steps.AllRan());
    // After the modal loop only the logs are read, because the page objects may be gone by now.
    EXPECT_EQ(g_logs[0].activated, 1);
    EXPECT_EQ(g_logs[0].applied, 1) << "the dirty page applies on OK";
    EXPECT_EQ(g_logs[1].applied, 0) << "the other was never changed";
    EXPECT_EQ(g_logs[0].deactivated, 1);
    EXPECT_FALSE(g_logs[0].fromModule) << "no module path installed: COM made it";
}

TEST_F(OlePropertySheet, PagesOfTheProgramsOwnFiltersComeFromTheirModuleFirst) {
    // Must be installed before the pages are added, since AddObjectPages is what makes them.
    SetFilterPageFactory(&ModulePages);
    YOlePropertySheet sheet(L"Paged filter", CWnd::FromHandle(owner->hwnd));
    EXPECT_EQ(sheet.AddObjectPages(NewFilter()), 2);
    EXPECT_TRUE(g_logs[0].fromModule);
    // One page came from the module and one from COM, and both are recorded by MakePage.
    ASSERT_EQ(g_pages.size(), 2u);
    // Each page was given the filter.
    for (TestPage* page : g_pages) {
        ASSERT_NE(page->Object(), nullptr);
        CLSID clsid{};
        IPersist* persist = nullptr;
        ASSERT_TRUE(
            SUCCEEDED(page->Object()->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist))));
        // The class id is read through the object the page was given, which shows that it is the
        // filter and not some other object.
        persist->GetClassID(&clsid);
        persist->Release();
        EXPECT_TRUE(clsid == kFilterClsid);
    }
}

TEST_F(OlePropertySheet, TheSiteTellsDirtyAndCleanAndAnswersItsQuestions) {
    // Stands in for the sheet's page and keeps each dirty notice in order.
    struct Recorder : IComPropertyPageDirty {
        std::vector<BOOL> calls;
        void SetDirty(BOOL dirty) override { calls.push_back(dirty); }
    } recorder;
    auto* site = new YOlePropertyPageSite(&recorder);
    // The new site has a count of 0, so the test takes a reference of its own before using it; the
    // last call of the test gives it back and ends the object.
    site->NonDelegatingAddRef();
    site->OnStatusChange(PROPPAGESTATUS_DIRTY);
    site->OnStatusChange(PROPPAGESTATUS_CLEAN);
    // A validate notice says nothing about dirty or clean, so it must not be passed on: three
    // notices lead to two calls.
    site->OnStatusChange(PROPPAGESTATUS_VALIDATE);
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_TRUE(recorder.calls[0]);
    EXPECT_FALSE(recorder.calls[1]);
    LCID locale = 0;
    EXPECT_EQ(site->GetLocaleID(&locale), S_OK);
    EXPECT_EQ(locale, GetUserDefaultLCID());
    IUnknown* container = nullptr;
    EXPECT_EQ(site->GetPageContainer(&container), E_NOTIMPL);
    EXPECT_EQ(site->TranslateAccelerator(nullptr), E_NOTIMPL);
    IPropertyPageSite* asked = nullptr;
    EXPECT_EQ(site->NonDelegatingQueryInterface(IID_IPropertyPageSite, reinterpret_cast<void**>(&asked)),
              S_OK);
    EXPECT_EQ(asked, static_cast<IPropertyPageSite*>(site));
    // Returns the reference added by the query, leaving only the test's own.
    asked->Release();
    site->NonDelegatingRelease();
}

} // namespace property_sheet_test
