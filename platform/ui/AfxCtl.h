#pragma once
// The class library's OLE-control framework, as far as an embeddable control
// needs it: the class factory with its registry keys (COleObjectFactory), the
// control base (COleControl: dispatch over a DispatchTable, one event
// connection point, property exchange over property bags and streams,
// in-place activation as a child window of the site, verbs) and the property
// exchange (CPropExchange with the PX_* helpers).
//
// Everything runs on the container's thread (apartment model).

#include "platform/com/ConnectionPoint.h"
#include "platform/com/DispatchTable.h"
#include "platform/com/OleControl.h"
#include "platform/ui/AfxWin.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// ------------------------------------------------------------ registration

// One creatable class of a module and what its registry entry holds.
class COleObjectFactory {
public:
    using Creator = std::function<IUnknown*()>; // a new object at one reference, or null

    COleObjectFactory(REFCLSID clsid, std::wstring progId, std::wstring typeName, Creator create);

    const CLSID& GetClassID() const { return m_clsid; }
    const std::wstring& ProgId() const { return m_progId; }

    // The class factory of this class (one reference), or null.
    IClassFactory* CreateClassFactory();

    // Writes "HKCR\CLSID\{clsid}" (type name), its "ProgID", "InprocServer32"
    // (module path, ThreadingModel "Apartment"), and "HKCR\<ProgID>" (type
    // name, "CLSID"). A control also gets "Control", "MiscStatus" (and its
    // "1" subkey) with the status in decimal, "ToolboxBitmap32" (module path,
    // bitmap id), "TypeLib" and "Version". False when a key cannot be written.
    struct ControlInfo {
        DWORD miscStatus = 0;
        UINT bitmapId = 0;
        GUID typeLib{};
        WORD versionMajor = 1;
        WORD versionMinor = 0;
    };
    bool UpdateRegistry(bool add, const std::wstring& modulePath, const ControlInfo* control = nullptr) const;

    // Objects and locks alive across every factory of the process's modules
    // that use this class; a module adds its own conditions.
    static LONG LiveObjects();
    static void ObjectCreated();
    static void ObjectDestroyed();

private:
    CLSID m_clsid;
    std::wstring m_progId;
    std::wstring m_typeName;
    Creator m_create;
};

// ------------------------------------------------------------ property exchange

// Loading or saving named values. Loading reads from a bag (a stream is read
// into one first, whole, so that a damaged stream changes nothing); a name the
// bag lacks takes the default. Saving writes every value.
class CPropExchange {
public:
    CPropExchange(IPropertyBag* bag, bool loading) : m_bag(bag), m_loading(loading) {}
    bool IsLoading() const { return m_loading; }
    // Resetting to defaults: loading from no bag.
    static CPropExchange Defaults() { return CPropExchange(nullptr, true); }

    bool Exchange(const wchar_t* name, VARTYPE type, VARIANT& value, const VARIANT& defaultValue);

private:
    IPropertyBag* m_bag;
    bool m_loading;
};

bool PX_Bool(CPropExchange* px, const wchar_t* name, BOOL& value, BOOL defaultValue);
bool PX_Long(CPropExchange* px, const wchar_t* name, long& value, long defaultValue);
bool PX_Double(CPropExchange* px, const wchar_t* name, double& value, double defaultValue);
bool PX_String(CPropExchange* px, const wchar_t* name, std::wstring& value, const std::wstring& defaultValue);

namespace vek::ui {
// The stream form of a bag: "VPX1", the count, then per value its name, its
// type (VT_BOOL, VT_I4, VT_R8, VT_BSTR) and the value, little-endian, texts as
// UTF-8 with a 32-bit length. Reading checks every length against what is
// left; a short or damaged stream gives STG_E_READFAULT.
HRESULT SavePropertyStream(IStream* stream, const std::vector<std::pair<std::wstring, VARIANT>>& values);
HRESULT LoadPropertyStream(IStream* stream, IPropertyBag** bag);

// Registration helpers of COM servers: a GUID in its registry form
// ("{...}"), and one string value written under HKEY_CLASSES_ROOT (the key
// made as needed; a null name is the key's default value).
std::wstring RegistryGuidText(REFGUID guid);
bool SetClassesRootString(const std::wstring& key, const wchar_t* name, const std::wstring& value);
} // namespace vek::ui

// ------------------------------------------------------------ the control

class COleControl : public CWnd,
                    public IDispatch,
                    public IOleObject,
                    public IOleInPlaceObject,
                    public IPersistStreamInit,
                    public IPersistPropertyBag,
                    public IConnectionPointContainer,
                    public ISpecifyPropertyPages {
public:
    COleControl(REFCLSID clsid, REFIID eventsIid, DWORD miscStatus);
    ~COleControl() override;
    COleControl(const COleControl&) = delete;
    COleControl& operator=(const COleControl&) = delete;

    // IUnknown (one identity for every interface)
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IDispatch: the table's; GetTypeInfo E_NOTIMPL (no type information).
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excepInfo, UINT* argErr) override;

    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite* site) override;
    STDMETHODIMP GetClientSite(IOleClientSite** site) override;
    STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP Close(DWORD saveOption) override;
    STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    STDMETHODIMP DoVerb(LONG verb, MSG* msg, IOleClientSite* activeSite, LONG index, HWND parent,
                        LPCRECT posRect) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB**) override { return OLE_S_USEREG; }
    STDMETHODIMP Update() override { return S_OK; }
    STDMETHODIMP IsUpToDate() override { return S_OK; }
    STDMETHODIMP GetUserClassID(CLSID* clsid) override;
    STDMETHODIMP GetUserType(DWORD, LPOLESTR*) override { return OLE_S_USEREG; }
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP Advise(IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP Unadvise(DWORD) override { return OLE_E_NOCONNECTION; }
    STDMETHODIMP EnumAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }
    STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
    STDMETHODIMP SetColorScheme(void*) override { return E_NOTIMPL; }

    // IOleWindow / IOleInPlaceObject
    STDMETHODIMP GetWindow(HWND* hwnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override { return S_OK; }
    STDMETHODIMP SetObjectRects(LPCRECT posRect, LPCRECT clipRect) override;
    STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }

    // IPersist / IPersistStreamInit / IPersistPropertyBag
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP IsDirty() override { return m_modified ? S_OK : S_FALSE; }
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    STDMETHODIMP InitNew() override;
    STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* log) override;
    STDMETHODIMP Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override;

    // IConnectionPointContainer (the one event interface)
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pages) override;

    // ---- for the derived control ----
    void SetModifiedFlag(bool modified = true) { m_modified = modified; }
    bool IsModified() const { return m_modified; }
    IOleClientSite* ClientSite() const { return m_site; }
    bool IsInPlaceActive() const { return m_hWnd != nullptr; }
    // Fires an event to every sink with VT_I4 arguments (first argument
    // first). The control stays alive through the call and the sinks are
    // called over a copy of the list, so a sink may unadvise or release.
    void FireEvent(DISPID id, std::initializer_list<LONG> args);
    size_t SinkCount() const { return m_sinks.size(); }

protected:
    vek::com::DispatchTable& Dispatch() { return m_dispatch; }
    // The persisted properties; loading writes members without side effects.
    virtual void DoPropExchange(CPropExchange* px) = 0;
    // The control window exists (in place): make children, apply properties.
    virtual void OnControlCreated() {}
    // Before the control window goes.
    virtual void OnControlDestroying() {}
    // Object about to be released for good (the last reference).
    virtual void OnFinalRelease() {}
    // The properties verb; false: not supported.
    virtual bool OnProperties() { return false; }
    // The property pages of the class.
    virtual std::vector<CLSID> PropertyPages() const { return {}; }
    // Extra interfaces of the derived control.
    virtual void* QueryExtraInterface(REFIID) { return nullptr; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    class ConnectionPoint;
    bool CreateControlWindow(HWND parent, const RECT& rect);
    void DestroyControlWindow();

    std::atomic<ULONG> m_refs{1};
    CLSID m_clsid;
    IID m_eventsIid;
    DWORD m_miscStatus;
    vek::com::DispatchTable m_dispatch;
    IOleClientSite* m_site = nullptr;
    IOleInPlaceSite* m_inPlaceSite = nullptr;
    std::unique_ptr<ConnectionPoint> m_point;
    std::map<DWORD, IDispatch*> m_sinks;
    DWORD m_nextCookie = 1;
    bool m_modified = false;
    SIZEL m_extent{8467, 6350}; // 320 x 240 pixels at 96 dpi, in 0.01 mm
};

// ------------------------------------------------------------ property pages

// The property frame: a modal window owned by `owner` with one tab per page,
// and OK, Cancel and Apply. Each page is made with CoCreateInstance from the
// class table, given a site and the objects, and shown in the tab's area.
// Apply (enabled once a page reports itself dirty) applies the dirty pages;
// OK applies them and closes; Cancel closes. S_OK once the frame closed;
// E_INVALIDARG without pages or objects; a page that cannot be made fails
// the call before anything shows.
HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount, IUnknown** objects,
                               ULONG pageCount, LPCLSID pages, LCID locale, DWORD reserved, LPVOID reserved2);

// A property page over a dialog resource (a child dialog) with its caption
// from a string resource. The page holds its objects while it has them; the
// derived page exchanges values with them in OnApply (nothing by default).
class COlePropertyPage : public IPropertyPage {
public:
    COlePropertyPage(UINT dialogId, UINT captionId);
    virtual ~COlePropertyPage();
    COlePropertyPage(const COlePropertyPage&) = delete;
    COlePropertyPage& operator=(const COlePropertyPage&) = delete;

    // IUnknown (starts at one reference)
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IPropertyPage
    STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
    STDMETHODIMP Show(UINT showCommand) override;
    STDMETHODIMP Move(LPCRECT rect) override;
    STDMETHODIMP IsPageDirty() override;
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

    HWND GetSafeHwnd() const { return m_hWnd; }
    // Marks the page changed (the frame enables Apply) or unchanged.
    void SetModifiedFlag(bool modified = true);
    const std::vector<IUnknown*>& Objects() const { return m_objects; }

protected:
    // Writes the page's values to its objects; false keeps the page dirty.
    virtual bool OnApply() { return true; }
    // The page window exists.
    virtual void OnInitDialog() {}

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void ReleaseObjects();

    std::atomic<ULONG> m_refs{1};
    UINT m_dialogId;
    UINT m_captionId;
    HWND m_hWnd = nullptr;
    IPropertyPageSite* m_site = nullptr;
    std::vector<IUnknown*> m_objects;
    bool m_dirty = false;
};
