#pragma once
// The interface and classes of the test server module (comtestserver.so).

#include "platform/com/Unknown.h"

// {6B1E3F0A-2C4D-4E8F-9A1B-3C5D7E9F1A2B}
VEK_GUID(IID_ITestWidget, 0x6B1E3F0A, 0x2C4D, 0x4E8F, 0x9A, 0x1B, 0x3C, 0x5D, 0x7E, 0x9F, 0x1A, 0x2B);
// {6B1E3F0B-2C4D-4E8F-9A1B-3C5D7E9F1A2B}: a widget, aggregatable
VEK_GUID(CLSID_TestWidget, 0x6B1E3F0B, 0x2C4D, 0x4E8F, 0x9A, 0x1B, 0x3C, 0x5D, 0x7E, 0x9F, 0x1A, 0x2B);
// {6B1E3F0C-2C4D-4E8F-9A1B-3C5D7E9F1A2B}: its creation function makes an object and reports E_ACCESSDENIED
VEK_GUID(CLSID_TestFailing, 0x6B1E3F0C, 0x2C4D, 0x4E8F, 0x9A, 0x1B, 0x3C, 0x5D, 0x7E, 0x9F, 0x1A, 0x2B);
// {6B1E3F0D-2C4D-4E8F-9A1B-3C5D7E9F1A2B}: not served by the module
VEK_GUID(CLSID_TestUnknown, 0x6B1E3F0D, 0x2C4D, 0x4E8F, 0x9A, 0x1B, 0x3C, 0x5D, 0x7E, 0x9F, 0x1A, 0x2B);

// What DllRegisterServer / DllUnregisterServer of the test server return.
#define TEST_SERVER_REGISTERED MAKE_HRESULT(0, FACILITY_ITF, 0x101)
#define TEST_SERVER_UNREGISTERED MAKE_HRESULT(0, FACILITY_ITF, 0x102)

struct ITestWidget : public IUnknown {
    STDMETHOD(SetValue)(LONG value) = 0;
    STDMETHOD(GetValue)(LONG* value) = 0;
    // A block from the process heap, zeroed and then filled with `fill`.
    STDMETHOD(AllocateHeapBlock)(SIZE_T size, BYTE fill, void** block) = 0;
    // A task-memory copy of the widget's label.
    STDMETHOD(CopyLabel)(wchar_t** label) = 0;
    // How often the module's initialisation routine ran for loading.
    STDMETHOD(GetInitCalls)(LONG* loads) = 0;
};
VEK_COM_INTERFACE_IID(ITestWidget, IID_ITestWidget);
