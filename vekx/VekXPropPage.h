#pragma once
// CVekXPropPage: the control's one property page ("General"). It binds no
// property: applying it changes nothing.

#include "platform/ui/AfxCtl.h"

class CVekXPropPage final : public COlePropertyPage {
public:
    CVekXPropPage();
    ~CVekXPropPage() override;

    // A new page at one reference.
    static IUnknown* Create();
    // Registers the page's dialog and strings (once).
    static void RegisterResources();
    // The page's class: CLSID, ProgID and type name.
    static COleObjectFactory& CVekXPropPageFactory();

    enum : UINT { kDialogId = 200, kCaptionId = 200, kTypeNameId = 3 };
};
