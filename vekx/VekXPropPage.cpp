// The control's property page and the properties verb that shows it in the
// property frame.

#include "vekx/VekXPropPage.h"

#include "platform/com/ComRuntime.h"
#include "platform/ui/WinResources.h"
#include "vekx/VekXCtrl.h"
#include "vekx/VekXLib.h"
#include "vekx/VekXModuleState.h"

#include <mutex>

// Supplies the control's property page and shows it in the system property frame. Constructing a
// page makes sure its dialog template and strings are registered, then counts it as a live module
// object until its destructor runs. OnProperties publishes the page's class through the shared
// factory, runs the frame on this control, and withdraws the class afterwards.
CVekXPropPage::CVekXPropPage() : COlePropertyPage(kDialogId, kCaptionId) {
    RegisterResources();
    vekx::ModuleObjectCreated();
}

CVekXPropPage::~CVekXPropPage() {
    vekx::ModuleObjectDestroyed();
}

IUnknown* CVekXPropPage::Create() {
    return static_cast<IPropertyPage*>(new CVekXPropPage);
}

void CVekXPropPage::RegisterResources() {
    // A second thread arriving during the first registration waits for it to finish, so no page
    // goes on with half the resources in place.
    static std::once_flag once;
    std::call_once(once, [] {
        DialogTemplate page;
        page.style = WS_CHILD | DS_SETFONT;
        page.cx = 250;
        page.cy = 62;
        page.fontFace = L"MS Sans Serif";
        page.pointSize = 8;
        page.items = {{L"Static",
                       L"TODO: Place controls to manipulate properties of VekX Control on this dialog.", -1,
                       WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 7, 25, 229, 16}};
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(kDialogId), page);
        vek::ui::RegisterStringResource(kCaptionId, L"General");
        vek::ui::RegisterStringResource(kTypeNameId, vekx::kPageTypeName);
    });
}

COleObjectFactory& CVekXPropPage::CVekXPropPageFactory() {
    static COleObjectFactory factory(vekx::CLSID_VekXPropPage, vekx::kPageProgId, vekx::kPageTypeName,
                                     [] { return CVekXPropPage::Create(); });
    return factory;
}

// ------------------------------------------------------------ the verb

std::vector<CLSID> CVekXCtrl::PropertyPages() const {
    return {vekx::CLSID_VekXPropPage};
}

bool CVekXCtrl::OnProperties() {
    // The frame makes its pages from the class table: the page's class is
    // there while the frame shows.
    IClassFactory* factory = CVekXPropPage::CVekXPropPageFactory().CreateClassFactory();
    if (!factory) return false;
    DWORD cookie = 0;
    const HRESULT registered = CoRegisterClassObject(vekx::CLSID_VekXPropPage, factory, CLSCTX_INPROC_SERVER,
                                                     REGCLS_MULTIPLEUSE, &cookie);
    // The class table holds its own reference once registration succeeds; dropping ours before the
    // test covers the failure return too.
    factory->Release();
    if (FAILED(registered)) return false;
    // The frame is modal and pumps messages, so the container may release the control meanwhile;
    // this reference keeps it alive until the Release below.
    AddRef();
    IUnknown* self = static_cast<IDispatch*>(this);
    CLSID page = vekx::CLSID_VekXPropPage;
    HWND owner = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    const HRESULT hr = OleCreatePropertyFrame(owner ? owner : m_hWnd, 0, 0, vekx::kControlTypeName, 1, &self,
                                              1, &page, 0, 0, nullptr);
    // Reached whether or not the frame opened, so the registration never outlasts this call.
    CoRevokeClassObject(cookie);
    Release();
    return SUCCEEDED(hr);
}
