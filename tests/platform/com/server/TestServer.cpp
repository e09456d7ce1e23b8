// A minimal in-process server in the shape of a filter module.

#include "tests/platform/com/server/TestServer.h"

#include "platform/com/ClassFactory.h"
#include "platform/com/ComRuntime.h"
#include "platform/core/Memory.h"

#include <cstring>
#include <new>

namespace {

// Counts loading calls of InitWidgetClass for the widget's class; GetInitCalls reports it to the
// tests.
LONG g_initLoads = 0;

class CWidget : public CUnknown, public ITestWidget {
public:
    CWidget(LPUNKNOWN outer, HRESULT* phr) : CUnknown(NAME("Test widget"), outer, phr) {}

    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
        auto* widget = new (std::nothrow) CWidget(outer, phr);
        // The nothrow form returns null instead of throwing through the factory, so the failure
        // has to be reported through phr.
        if (!widget) *phr = E_OUTOFMEMORY;
        return widget;
    }

    // Makes an object and reports a failure: the factory must delete it.
    static CUnknown* CALLBACK CreateFailing(LPUNKNOWN outer, HRESULT* phr) {
        auto* widget = new (std::nothrow) CWidget(outer, phr);
        *phr = E_ACCESSDENIED;
        // Returns the object together with the error code, which is the combination this class
        // exists to produce.
        return widget;
    }

    DECLARE_IUNKNOWN

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        // The widget's own interface is answered here and everything else, IUnknown included, goes
        // to the base class.
        if (riid == IID_ITestWidget) return GetInterface(static_cast<ITestWidget*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP SetValue(LONG value) override {
        m_value = value;
        return S_OK;
    }
    STDMETHODIMP GetValue(LONG* value) override {
        // Leaves the method with E_POINTER when the pointer is null, before anything is written.
        CheckPointer(value, E_POINTER);
        *value = m_value;
        return S_OK;
    }
    STDMETHODIMP AllocateHeapBlock(SIZE_T size, BYTE fill, void** block) override {
        CheckPointer(block, E_POINTER);
        *block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY | HEAP_NO_SERIALIZE, size);
        if (!*block) return E_OUTOFMEMORY;
        // Overwrites the zeroed block with the fill byte over its full size. The caller owns it
        // and frees it with HeapFree on the process heap.
        std::memset(*block, fill, size);
        return S_OK;
    }
    STDMETHODIMP CopyLabel(wchar_t** label) override {
        CheckPointer(label, E_POINTER);
        static const wchar_t kLabel[] = L"widget";
        *label = static_cast<wchar_t*>(CoTaskMemAlloc(sizeof(kLabel)));
        if (!*label) return E_OUTOFMEMORY;
        // The size of the array includes the terminator, so seven characters are copied for
        // "widget". The caller frees the copy with CoTaskMemFree.
        std::memcpy(*label, kLabel, sizeof(kLabel));
        return S_OK;
    }
    STDMETHODIMP GetInitCalls(LONG* loads) override {
        CheckPointer(loads, E_POINTER);
        *loads = g_initLoads;
        return S_OK;
    }

private:
    LONG m_value = 0;
};

void CALLBACK InitWidgetClass(BOOL loading, const CLSID* clsid) {
    // Unloading calls and other classes are not counted.
    if (loading && clsid && *clsid == CLSID_TestWidget) ++g_initLoads;
}

HRESULT RegisterTestServer(BOOL doRegister) {
    // Two distinct success codes let a caller see which direction ran and that the code came
    // through unchanged.
    return doRegister ? TEST_SERVER_REGISTERED : TEST_SERVER_UNREGISTERED;
}

} // namespace

CFactoryTemplate g_Templates[] = {
    {L"Test Widget", &CLSID_TestWidget, CWidget::CreateInstance, InitWidgetClass, nullptr},
    {L"Test Failing", &CLSID_TestFailing, CWidget::CreateFailing, nullptr, nullptr},
};
// Derived from the table, so a class added above is counted without further change.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VEK_COM_SERVER_ENTRY_POINTS(RegisterTestServer);
