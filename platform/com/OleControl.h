/*
 * Declares the binary contract between an embedded control and its container: identifiers, plain
 * structs, result codes and abstract interfaces, each tied to its identifier by
 * VEK_COM_INTERFACE_IID. Apart from two functions declared at the end, it is purely declarations.
 * Control flows both ways: the container drives the object through IOleObject, the persistence
 * interfaces and IOleInPlaceObject, and the object calls back through IOleClientSite and
 * IOleInPlaceSite. A container normally supplies the site, initialises the control by loading or
 * InitNew, and then activates it through DoVerb.
 */
#pragma once
// The interfaces through which a container embeds a control: the object and
// its site, in-place activation, persistence into streams and property bags,
// property pages, scripting safety and component categories. Windows slot
// order and identifiers, so that a control and its container agree on the
// layout whoever built them.
//
// ProgIDs map to CLSIDs through HKEY_CLASSES_ROOT as on Windows:
// "HKCR\<ProgID>\CLSID" (default value) and "HKCR\CLSID\{...}\ProgID".

#include "platform/com/Automation.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/Streams.h"

// The interfaces below use these types through pointers alone, so incomplete types are enough.
// IOleClientSite is named here because IOleObject mentions it before its definition.
struct MSG;
struct IOleClientSite;
struct IOleContainer;
struct IMoniker;
struct IEnumOLEVERB;
struct IAdviseSink;
struct IEnumSTATDATA;
struct IDataObject;
struct IOleInPlaceFrame;
struct IOleInPlaceUIWindow;

// {00000112-0000-0000-C000-000000000046}
VEK_GUID(IID_IOleObject, 0x00000112, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {00000118-0000-0000-C000-000000000046}
VEK_GUID(IID_IOleClientSite, 0x00000118, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {00000114-0000-0000-C000-000000000046}
VEK_GUID(IID_IOleWindow, 0x00000114, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {00000113-0000-0000-C000-000000000046}
VEK_GUID(IID_IOleInPlaceObject, 0x00000113, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {00000119-0000-0000-C000-000000000046}
VEK_GUID(IID_IOleInPlaceSite, 0x00000119, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {7FD52380-4E07-101B-AE2D-08002B2EC713}
VEK_GUID(IID_IPersistStreamInit, 0x7FD52380, 0x4E07, 0x101B, 0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13);
// {37D84F60-42CB-11CE-8135-00AA004BB851}
VEK_GUID(IID_IPersistPropertyBag, 0x37D84F60, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);
// {B196B28B-BAB4-101A-B69C-00AA00341D07}
VEK_GUID(IID_ISpecifyPropertyPages, 0xB196B28B, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
// The property page identifiers differ in the last digit of the first field alone: 0xB196B28B,
// 0xB196B28C and 0xB196B28D. A copying slip there would give two interfaces one identity.
VEK_GUID(IID_IPropertyPageSite, 0xB196B28C, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
VEK_GUID(IID_IPropertyPage, 0xB196B28D, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
// {CB5BDC81-93C1-11CF-8F20-00805F2CD064}
VEK_GUID(IID_IObjectSafety, 0xCB5BDC81, 0x93C1, 0x11CF, 0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64);
// {0002E012-0000-0000-C000-000000000046}
VEK_GUID(IID_ICatRegister, 0x0002E012, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {0002E005-0000-0000-C000-000000000046}: the component-category manager.
VEK_GUID(CLSID_StdComponentCategoriesMgr, 0x0002E005, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
         0x46);
// {7DD95801-9882-11CF-9FA9-00AA006C42C4}
VEK_GUID(CATID_SafeForScripting, 0x7DD95801, 0x9882, 0x11CF, 0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4);
// {7DD95802-9882-11CF-9FA9-00AA006C42C4}
VEK_GUID(CATID_SafeForInitializing, 0x7DD95802, 0x9882, 0x11CF, 0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4);

using CATID = GUID;
using REFCATID = const GUID&;

// As an extent in SetExtent and GetExtent this is measured in HIMETRIC units, hundredths of a
// millimetre, and not in pixels. One inch is 2540, so 96 pixels at 96 DPI become 2540.
struct SIZEL {
    LONG cx;
    LONG cy;
};
using LPSIZEL = SIZEL*;

// The caller of GetWindowContext sets cb to the structure's size before the call. haccel and
// cAccelEntries belong together: the count is the number of entries in that table.
struct OLEINPLACEFRAMEINFO {
    UINT cb;
    BOOL fMDIApp;
    HWND hwndFrame;
    HACCEL haccel;
    UINT cAccelEntries;
};

// One entry describes a category in one language, so a category with two translations takes two
// entries with the same catid. The description must fit 127 characters plus its terminator.
struct CATEGORYINFO {
    CATID catid;
    LCID lcid;
    OLECHAR szDescription[128];
};

// Predefined verbs are zero or negative, which leaves the positive numbers to the object's own
// verbs. The parentheses keep the minus sign with its number when a macro lands in a larger
// expression.
#define OLEIVERB_PRIMARY 0
#define OLEIVERB_SHOW (-1)
#define OLEIVERB_OPEN (-2)
#define OLEIVERB_HIDE (-3)
#define OLEIVERB_UIACTIVATE (-4)
#define OLEIVERB_INPLACEACTIVATE (-5)
#define OLEIVERB_DISCARDUNDOSTATE (-6)
#define OLEIVERB_PROPERTIES (-7)

// Bits for the value GetMiscStatus returns, combined with OR: 0x181 is RECOMPOSEONRESIZE,
// INSIDEOUT and ACTIVATEWHENVISIBLE together. SETCLIENTSITEFIRST changes the order of calls: the
// container must then call SetClientSite before it loads or initialises the object.
#define OLEMISC_RECOMPOSEONRESIZE 0x1
#define OLEMISC_CANTLINKINSIDE 0x10
#define OLEMISC_INSIDEOUT 0x80
#define OLEMISC_ACTIVATEWHENVISIBLE 0x100
#define OLEMISC_SETCLIENTSITEFIRST 0x20000

// Alternatives for Close, not bits. Zero asks for a save when the object is dirty, so it is no
// neutral default.
#define OLECLOSE_SAVEIFDIRTY 0
#define OLECLOSE_NOSAVE 1
#define OLECLOSE_PROMPTSAVE 2

#define DVASPECT_CONTENT 1

// Bits for both IObjectSafety methods; they can be set together as 0x3.
#define INTERFACESAFE_FOR_UNTRUSTED_CALLER 0x1
#define INTERFACESAFE_FOR_UNTRUSTED_DATA 0x2

// The literal does not fit a signed 32-bit value, hence the cast. 0x80040003 becomes -2147221501,
// and the negative sign is what FAILED tests.
#define OLE_E_ADVISENOTSUPPORTED static_cast<HRESULT>(0x80040003)
#define OLE_E_NOCONNECTION static_cast<HRESULT>(0x80040004)
#define OLE_E_NOT_INPLACEACTIVE static_cast<HRESULT>(0x80040010)
#define OLEOBJ_E_NOVERBS static_cast<HRESULT>(0x80040180)
// The top bit is clear, so this is a success code. A caller that tests FAILED alone will not
// notice that the verb was unknown.
#define OLEOBJ_S_INVALIDVERB static_cast<HRESULT>(0x00040180)
#define OLE_S_USEREG static_cast<HRESULT>(0x00040000)
#define SELFREG_E_TYPELIB static_cast<HRESULT>(0x80040200)
#define SELFREG_E_CLASS static_cast<HRESULT>(0x80040201)
#ifndef CLASS_E_CLASSNOTAVAILABLE
// Defined under a guard, since a header included earlier may already supply the same name.
#define CLASS_E_CLASSNOTAVAILABLE static_cast<HRESULT>(0x80040111)
#endif
#ifndef STG_E_READFAULT
#define STG_E_READFAULT static_cast<HRESULT>(0x8003001E)
#endif
#define E_UNEXPECTED_OLE static_cast<HRESULT>(0x8000FFFF)

// Declaration order is the vtable layout. After the three IUnknown slots, SetClientSite is slot 3
// and DoVerb slot 11; inserting, removing or moving a method shifts the later slots and breaks
// callers built against the Windows order.
struct IOleObject : public IUnknown {
    // The object keeps a counted reference to the site, and a null argument detaches it. As the
    // container usually holds the object too, that null call is what breaks the reference cycle at
    // shutdown.
    STDMETHOD(SetClientSite)(IOleClientSite* pClientSite) = 0;
    STDMETHOD(GetClientSite)(IOleClientSite** ppClientSite) = 0;
    STDMETHOD(SetHostNames)(LPCOLESTR szContainerApp, LPCOLESTR szContainerObj) = 0;
    STDMETHOD(Close)(DWORD dwSaveOption) = 0;
    STDMETHOD(SetMoniker)(DWORD dwWhichMoniker, IMoniker* pmk) = 0;
    STDMETHOD(GetMoniker)(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) = 0;
    STDMETHOD(InitFromData)(IDataObject* pDataObject, BOOL fCreation, DWORD dwReserved) = 0;
    STDMETHOD(GetClipboardData)(DWORD dwReserved, IDataObject** ppDataObject) = 0;
    // lprcPosRect is in pixels, relative to hwndParent's client area, unlike the HIMETRIC extents
    // of SetExtent.
    STDMETHOD(DoVerb)(LONG iVerb, MSG* lpmsg, IOleClientSite* pActiveSite, LONG lindex, HWND hwndParent,
                      LPCRECT lprcPosRect) = 0;
    STDMETHOD(EnumVerbs)(IEnumOLEVERB** ppEnumOleVerb) = 0;
    STDMETHOD(Update)() = 0;
    STDMETHOD(IsUpToDate)() = 0;
    STDMETHOD(GetUserClassID)(CLSID* pClsid) = 0;
    STDMETHOD(GetUserType)(DWORD dwFormOfType, LPOLESTR* pszUserType) = 0;
    STDMETHOD(SetExtent)(DWORD dwDrawAspect, SIZEL* psizel) = 0;
    STDMETHOD(GetExtent)(DWORD dwDrawAspect, SIZEL* psizel) = 0;
    // The number returned through pdwConnection is the key for Unadvise, so the caller must keep
    // it.
    STDMETHOD(Advise)(IAdviseSink* pAdvSink, DWORD* pdwConnection) = 0;
    STDMETHOD(Unadvise)(DWORD dwConnection) = 0;
    STDMETHOD(EnumAdvise)(IEnumSTATDATA** ppenumAdvise) = 0;
    STDMETHOD(GetMiscStatus)(DWORD dwAspect, DWORD* pdwStatus) = 0;
    STDMETHOD(SetColorScheme)(void* pLogpal) = 0;
};
VEK_COM_INTERFACE_IID(IOleObject, IID_IOleObject);

struct IOleClientSite : public IUnknown {
    STDMETHOD(SaveObject)() = 0;
    STDMETHOD(GetMoniker)(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) = 0;
    STDMETHOD(GetContainer)(IOleContainer** ppContainer) = 0;
    STDMETHOD(ShowObject)() = 0;
    STDMETHOD(OnShowWindow)(BOOL fShow) = 0;
    STDMETHOD(RequestNewObjectLayout)() = 0;
};
VEK_COM_INTERFACE_IID(IOleClientSite, IID_IOleClientSite);

// Both in-place interfaces derive from this one, so its methods take slots 3 and 4 in each, and
// their own methods begin at slot 5.
struct IOleWindow : public IUnknown {
    STDMETHOD(GetWindow)(HWND* phwnd) = 0;
    STDMETHOD(ContextSensitiveHelp)(BOOL fEnterMode) = 0;
};
VEK_COM_INTERFACE_IID(IOleWindow, IID_IOleWindow);

struct IOleInPlaceObject : public IOleWindow {
    STDMETHOD(InPlaceDeactivate)() = 0;
    STDMETHOD(UIDeactivate)() = 0;
    STDMETHOD(SetObjectRects)(LPCRECT lprcPosRect, LPCRECT lprcClipRect) = 0;
    STDMETHOD(ReactivateAndUndo)() = 0;
};
VEK_COM_INTERFACE_IID(IOleInPlaceObject, IID_IOleInPlaceObject);

// The object reports its progress in order: CanInPlaceActivate, OnInPlaceActivate, then
// OnUIActivate, and on the way back OnUIDeactivate before OnInPlaceDeactivate. CanInPlaceActivate
// refuses with S_FALSE, so its result must be compared with S_OK.
struct IOleInPlaceSite : public IOleWindow {
    STDMETHOD(CanInPlaceActivate)() = 0;
    STDMETHOD(OnInPlaceActivate)() = 0;
    STDMETHOD(OnUIActivate)() = 0;
    // Interfaces returned in ppFrame and ppDoc carry references that the caller releases. ppDoc
    // comes back null when the document window is the frame window itself.
    STDMETHOD(GetWindowContext)(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, LPRECT lprcPosRect,
                                LPRECT lprcClipRect, OLEINPLACEFRAMEINFO* lpFrameInfo) = 0;
    STDMETHOD(Scroll)(SIZE scrollExtant) = 0;
    STDMETHOD(OnUIDeactivate)(BOOL fUndoable) = 0;
    STDMETHOD(OnInPlaceDeactivate)() = 0;
    STDMETHOD(DiscardUndoState)() = 0;
    STDMETHOD(DeactivateAndUndo)() = 0;
    // A request, not a notice of something done: the site answers by calling SetObjectRects with
    // the rectangle it grants.
    STDMETHOD(OnPosRectChange)(LPCRECT lprcPosRect) = 0;
};
VEK_COM_INTERFACE_IID(IOleInPlaceSite, IID_IOleInPlaceSite);

// A new object gets either InitNew or Load, not both. InitNew is the last slot here but the first
// own slot of IPersistPropertyBag, so the two interfaces cannot share a layout.
struct IPersistStreamInit : public IPersist {
    // S_OK means dirty and S_FALSE clean. Both count as success, so compare with S_OK instead of
    // using SUCCEEDED.
    STDMETHOD(IsDirty)() = 0;
    STDMETHOD(Load)(IStream* pStm) = 0;
    STDMETHOD(Save)(IStream* pStm, BOOL fClearDirty) = 0;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pCbSize) = 0;
    STDMETHOD(InitNew)() = 0;
};
VEK_COM_INTERFACE_IID(IPersistStreamInit, IID_IPersistStreamInit);

struct IPersistPropertyBag : public IPersist {
    STDMETHOD(InitNew)() = 0;
    // The bag in PropertyBag.cpp answers E_INVALIDARG for a name it does not hold, so a control
    // with optional properties must take that code as "keep the default".
    STDMETHOD(Load)(IPropertyBag* pPropBag, IErrorLog* pErrorLog) = 0;
    STDMETHOD(Save)(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) = 0;
};
VEK_COM_INTERFACE_IID(IPersistPropertyBag, IID_IPersistPropertyBag);

// A counted array. GetPages allocates pElems with the COM task allocator, and the caller frees it
// with CoTaskMemFree.
struct CAUUID {
    ULONG cElems;
    GUID* pElems;
};

struct ISpecifyPropertyPages : public IUnknown {
    STDMETHOD(GetPages)(CAUUID* pPages) = 0;
};
VEK_COM_INTERFACE_IID(ISpecifyPropertyPages, IID_ISpecifyPropertyPages);

// Property pages and the frame that hosts them.
struct PROPPAGEINFO {
    // The caller sets cb. The page allocates the strings with the task allocator, and the caller
    // frees them.
    ULONG cb;
    LPOLESTR pszTitle;
    SIZE size;
    LPOLESTR pszDocString;
    LPOLESTR pszHelpFile;
    DWORD dwHelpContext;
};
#define PROPPAGESTATUS_DIRTY 0x1
#define PROPPAGESTATUS_VALIDATE 0x2
#define PROPPAGESTATUS_CLEAN 0x4

struct IPropertyPageSite : public IUnknown {
    STDMETHOD(OnStatusChange)(DWORD dwFlags) = 0;
    STDMETHOD(GetLocaleID)(LCID* pLocaleID) = 0;
    STDMETHOD(GetPageContainer)(IUnknown** ppUnk) = 0;
    STDMETHOD(TranslateAccelerator)(MSG* pMsg) = 0;
};
VEK_COM_INTERFACE_IID(IPropertyPageSite, IID_IPropertyPageSite);

// The frame calls SetPageSite and SetObjects before Activate, since the page needs its objects to
// fill its controls. On closing, Deactivate comes first, then SetObjects with a count of zero and
// SetPageSite with null, to drop the references.
struct IPropertyPage : public IUnknown {
    STDMETHOD(SetPageSite)(IPropertyPageSite* pPageSite) = 0;
    STDMETHOD(Activate)(HWND hWndParent, LPCRECT pRect, BOOL bModal) = 0;
    STDMETHOD(Deactivate)() = 0;
    STDMETHOD(GetPageInfo)(PROPPAGEINFO* pPageInfo) = 0;
    STDMETHOD(SetObjects)(ULONG cObjects, IUnknown** ppUnk) = 0;
    STDMETHOD(Show)(UINT nCmdShow) = 0;
    STDMETHOD(Move)(LPCRECT pRect) = 0;
    STDMETHOD(IsPageDirty)() = 0;
    STDMETHOD(Apply)() = 0;
    STDMETHOD(Help)(LPCOLESTR pszHelpDir) = 0;
    STDMETHOD(TranslateAccelerator)(MSG* pMsg) = 0;
};
VEK_COM_INTERFACE_IID(IPropertyPage, IID_IPropertyPage);

struct IObjectSafety : public IUnknown {
    STDMETHOD(GetInterfaceSafetyOptions)(REFIID riid, DWORD* pdwSupportedOptions, DWORD* pdwEnabledOptions) = 0;
    // dwOptionSetMask selects the bits to change and dwEnabledOptions gives their new values. Mask
    // 0x3 with enabled 0x1 turns the caller bit on and the data bit off.
    STDMETHOD(SetInterfaceSafetyOptions)(REFIID riid, DWORD dwOptionSetMask, DWORD dwEnabledOptions) = 0;
};
VEK_COM_INTERFACE_IID(IObjectSafety, IID_IObjectSafety);

struct ICatRegister : public IUnknown {
    STDMETHOD(RegisterCategories)(ULONG cCategories, CATEGORYINFO rgCategoryInfo[]) = 0;
    STDMETHOD(UnRegisterCategories)(ULONG cCategories, CATID rgcatid[]) = 0;
    STDMETHOD(RegisterClassImplCategories)(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) = 0;
    STDMETHOD(UnRegisterClassImplCategories)(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) = 0;
    STDMETHOD(RegisterClassReqCategories)(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) = 0;
    STDMETHOD(UnRegisterClassReqCategories)(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) = 0;
};
VEK_COM_INTERFACE_IID(ICatRegister, IID_ICatRegister);

// "HKCR\<progId>\CLSID": CO_E_CLASSSTRING when missing or not a CLSID.
HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid);

namespace vek::com {

// The component-category manager's class object, for CoRegisterClassObject:
// a process that wants category keys written registers it (the COM runtime
// holds no classes of its own). Its ICatRegister writes
// "HKCR\Component Categories\{catid}" with the description under the
// locale's hexadecimal name, and "HKCR\CLSID\{clsid}\Implemented Categories"
// or "Required Categories" subkeys.
IClassFactory* CreateCategoryManagerFactory();

} // namespace vek::com
