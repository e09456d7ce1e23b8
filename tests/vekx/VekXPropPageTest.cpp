// The properties verb: the property frame with the control's one page, and
// the frame's Apply, OK and Cancel with a page that has something to apply.

#include "vekx/VekXCtrl.h"
#include "vekx/VekXLib.h"
#include "vekx/VekXPropPage.h"

#include "platform/com/ComRuntime.h"
#include "platform/ui/WinControls.h"
#include "platform/ui/WinDialogs.h"
#include "platform/ui/WinResources.h"
#include "tools/vekxhost/VekxHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vekxproppage_test {

// What the frame showed, read from its windows while it was up.
struct FrameSeen {
    // Stays null when no window with the wanted caption turned up; otherwise kept to check that
    // the frame is gone.
    HWND frame = nullptr;
    std::vector<std::wstring> tabs;
    std::vector<std::wstring> texts; // static texts of the page
    bool applyEnabledAtStart = true;
    bool applyEnabledAfter = false;
    bool pageVisible = false;
};
// ShowFrame resets and fills this state for the callbacks below. A timer callback gets no context
// argument, so the caption to look for and the action to run must wait here.
FrameSeen g_seen;
std::wstring g_caption;
std::function<void(HWND)> g_act;

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring TextOf(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

// EnumChildWindows also goes down into grandchildren, which is how the page's static texts are
// reached from the frame. The parent of such a text is taken as the page when visibility is read.
BOOL CALLBACK CollectChild(HWND child, LPARAM) {
    const std::wstring cls = ClassOf(child);
    if (cls == WC_TABCONTROLW) {
        const int count = static_cast<int>(SendMessageW(child, TCM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            wchar_t text[64] = {};
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = text;
            item.cchTextMax = 64;
            SendMessageW(child, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
            g_seen.tabs.push_back(text);
        }
    } else if (cls == L"Static") {
        g_seen.texts.push_back(TextOf(child));
        g_seen.pageVisible = g_seen.pageVisible || IsWindowVisible(GetParent(child));
    }
    return TRUE;
}

// Runs from the message loop of the open frame, every 30 ms. Until a window with the caption
// exists it waits for the next tick; then it records the frame's state before g_act can change it.
void CALLBACK WatchFrame(HWND, UINT, UINT_PTR id, DWORD) {
    HWND frame = FindWindowW(nullptr, g_caption.c_str());
    if (!frame) return;
    // Killed before g_act, which sends messages to the frame: a further tick could otherwise
    // collect the tabs and texts twice.
    KillTimer(nullptr, id);
    g_seen.frame = frame;
    EnumChildWindows(frame, CollectChild, 0);
    g_seen.applyEnabledAtStart = IsWindowEnabled(GetDlgItem(frame, 0x3021)) != FALSE;
    g_act(frame);
}

// open() blocks while the frame is up, so act has to get it closed or the call does not return.
// The timer must be set first, because nothing after open() runs until then.
void ShowFrame(const std::function<void()>& open, std::function<void(HWND)> act) {
    g_seen = FrameSeen{};
    g_act = std::move(act);
    const UINT_PTR timer = SetTimer(nullptr, 0, 30, WatchFrame);
    open();
    // Ends the timer when open() returned without a frame being seen. A tick left over would call
    // an act whose captured references may be dead.
    KillTimer(nullptr, timer);
}

TEST(VekXPropPage, PropertiesShowTheGeneralPageAndChangeNothing) {
    auto* control = new CVekXCtrl;
    control->AddRef(); // ours; the host takes the other
    vekxhost::Host host;
    ASSERT_EQ(host.Adopt(static_cast<IDispatch*>(control)), S_OK);
    IOleObject* object = nullptr;
    ASSERT_EQ(
        static_cast<IDispatch*>(control)->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)),
        S_OK);
    // The page list names the one page.
    ISpecifyPropertyPages* specify = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify)), S_OK);
    CAUUID pages{};
    ASSERT_EQ(specify->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 1u);
    EXPECT_EQ(pages.pElems[0], vekx::CLSID_VekXPropPage);
    CoTaskMemFree(pages.pElems);
    specify->Release();

    // Starting clean gives the IsDirty check at the end its meaning: S_FALSE there shows that
    // neither showing nor applying the page modified the control.
    control->SetModifiedFlag(false);
    // FindWindowW compares the whole title, so this has to be the full caption the verb gives the
    // frame.
    g_caption = L"VekPlayerX Control Properties";
    HRESULT verb = E_FAIL;
    ShowFrame([&] { verb = object->DoVerb(OLEIVERB_PROPERTIES, nullptr, nullptr, 0, nullptr, nullptr); },
              [](HWND frame) {
                  // Apply on a page that binds nothing: it stays clean.
                  SendMessageW(frame, WM_COMMAND, 0x3021, 0);
                  g_seen.applyEnabledAfter = IsWindowEnabled(GetDlgItem(frame, 0x3021)) != FALSE;
                  // Posted, not sent, so the frame closes from its own message loop after this
                  // callback has returned.
                  PostMessageW(frame, WM_COMMAND, IDOK, 0);
              });
    EXPECT_EQ(verb, S_OK);
    ASSERT_NE(g_seen.frame, nullptr);
    EXPECT_FALSE(IsWindow(g_seen.frame)); // the verb returned once the frame closed
    EXPECT_EQ(g_seen.tabs, std::vector<std::wstring>{L"General"});
    EXPECT_EQ(g_seen.texts,
              std::vector<std::wstring>{
                  L"TODO: Place controls to manipulate properties of VekX Control on this dialog."});
    EXPECT_TRUE(g_seen.pageVisible);
    EXPECT_FALSE(g_seen.applyEnabledAtStart);
    EXPECT_FALSE(g_seen.applyEnabledAfter);
    // Nothing changed; the page's class is not left in the class table.
    IPersistStreamInit* persist = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    persist->Release();
    IUnknown* page = nullptr;
    EXPECT_EQ(CoCreateInstance(vekx::CLSID_VekXPropPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                               reinterpret_cast<void**>(&page)),
              REGDB_E_CLASSNOTREG);
    object->Release();
    host.Destroy();
    control->Release();
}

// A page with a value to apply: it marks itself changed when shown and
// counts its applies.
VEK_GUID(kCountingPageClsid, 0x5B0E3B71, 0x2C4A, 0x4D0E, 0x9A, 0x61, 0x33, 0x8F, 0x1D, 0x20, 0x44, 0x10);
int g_applies = 0;
// Borrows the dialog template and caption of CVekXPropPage, so those resources must be registered
// before a page is made.
class CountingPage final : public COlePropertyPage {
public:
    CountingPage() : COlePropertyPage(CVekXPropPage::kDialogId, CVekXPropPage::kCaptionId) {}

protected:
    void OnInitDialog() override { SetModifiedFlag(); }
    bool OnApply() override {
        ++g_applies;
        return true;
    }
};

// Lives on the test's stack, so Release counts down but never deletes. refs starts at 1 for the
// test itself.
class CountingPageFactory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
        auto* page = new CountingPage;
        const HRESULT hr = page->QueryInterface(riid, ppv);
        // Drops the creation reference: the caller's own remains if QueryInterface succeeded, none
        // if it failed.
        page->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
    ULONG refs = 1;
};

TEST(VekXPropPage, TheFrameAppliesChangedPagesOnApplyAndOkOnly) {
    CVekXPropPage::RegisterResources();
    CountingPageFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(kCountingPageClsid, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie),
              S_OK);
    CLSID clsid = kCountingPageClsid;
    auto* control = new CVekXCtrl;
    IUnknown* object = static_cast<IDispatch*>(control);
    g_caption = L"Test Properties";
    struct Case {
        int button;
        int applies;
        bool applyEnabledAfter;
    } cases[] = {{IDCANCEL, 0, true}, {IDOK, 1, false}, {0x3021, 1, false}};
    // Cancel gives 0 applies and OK gives 1. Apply, 0x3021, also gives 1 but leaves the frame open
    // with its button disabled; the Cancel posted afterwards must not add a second apply.
    for (const Case& c : cases) {
        g_applies = 0;
        HRESULT hr = E_FAIL;
        ShowFrame(
            [&] {
                hr = OleCreatePropertyFrame(nullptr, 0, 0, L"Test", 1, &object, 1, &clsid, 0, 0, nullptr);
            },
            [&](HWND frame) {
                SendMessageW(frame, WM_COMMAND, static_cast<WPARAM>(c.button), 0);
                if (IsWindow(frame)) {
                    g_seen.applyEnabledAfter = IsWindowEnabled(GetDlgItem(frame, 0x3021)) != FALSE;
                    PostMessageW(frame, WM_COMMAND, IDCANCEL, 0);
                }
            });
        EXPECT_EQ(hr, S_OK) << c.button;
        ASSERT_NE(g_seen.frame, nullptr) << c.button;
        EXPECT_TRUE(g_seen.applyEnabledAtStart) << c.button; // the page reported itself changed
        EXPECT_EQ(g_applies, c.applies) << c.button;
        if (c.button == 0x3021) { EXPECT_FALSE(g_seen.applyEnabledAfter); }
    }
    // No pages or no objects: nothing shows.
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, L"Test", 0, &object, 1, &clsid, 0, 0, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, L"Test", 1, &object, 0, &clsid, 0, 0, nullptr),
              E_INVALIDARG);
    // A page that cannot be made fails the call.
    CLSID unknown = vekx::CLSID_VekXPropPage;
    // This class id serves as the unknown one because it is not in the class table outside the
    // properties verb.
    EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, L"Test", 1, &object, 1, &unknown, 0, 0, nullptr),
              REGDB_E_CLASSNOTREG);
    // Revoking comes first so that the class table lets go of the factory; a count above 1
    // afterwards would mean a reference to a stack object is still held.
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factory.refs, 1u);
    control->Release();
}

} // namespace vekxproppage_test
