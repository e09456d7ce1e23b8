// The OLE-control framework: class factory and registry keys, property
// exchange, and the control base.

#include "platform/ui/AfxCtl.h"

#include "platform/com/ComRuntime.h"
#include "platform/registry/Registry.h"
#include "platform/text/TextConv.h"

#include <cmath>
#include <cstring>

namespace afxctl_impl {

// Lets a module hand out in-process OLE controls, register them, save and restore their
// properties, and activate them in a container window. A factory turns a creator callback into a
// COM object; the control base then takes calls from the container through its many interfaces.
// Properties take one route: DoPropExchange calls the PX_ functions, which go through
// CPropExchange to a property bag, and the stream forms of Load and Save put a temporary bag
// between that walk and a tagged binary stream. Factories, controls and server locks share this
// one counter, which LiveObjects reports. Calls that can run container or sink code hold an extra
// reference on the control.
std::atomic<LONG> g_liveObjects{0};


class Factory final : public IClassFactory {
public:
    // A factory counts as a live object from construction to destruction, so LiveObjects stays
    // above zero while a client holds one, even before any control exists.
    explicit Factory(COleObjectFactory::Creator create) : m_create(std::move(create)) {
        COleObjectFactory::ObjectCreated();
    }
    ~Factory() { COleObjectFactory::ObjectDestroyed(); }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_ref;
        // The count was copied to a local first, because no member may be read once the object has
        // deleted itself.
        if (!left) delete this;
        return left;
    }
    // The creator is expected to return an object carrying one reference. QueryInterface adds the
    // caller's reference and the Release below drops the creator's, so on success the caller holds
    // the object alone, and when the interface is refused that same Release lets the object go.
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        IUnknown* object = m_create();
        if (!object) return E_OUTOFMEMORY;
        const HRESULT hr = object->QueryInterface(riid, ppv);
        object->Release();
        return hr;
    }
    // Locks go into the same counter as objects, so each lock must be balanced by one unlock.
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock)
            COleObjectFactory::ObjectCreated();
        else
            COleObjectFactory::ObjectDestroyed();
        return S_OK;
    }

private:
    // Starts at 1: that first reference belongs to whoever called CreateClassFactory.
    std::atomic<ULONG> m_ref{1};
    COleObjectFactory::Creator m_create;
};

// --- the stream form of a property bag ---

bool ReadExact(IStream* stream, void* data, ULONG size) {
    // A stream may report success and still deliver fewer bytes than asked, as at its end, so the
    // byte count is checked along with the result.
    ULONG got = 0;
    return SUCCEEDED(stream->Read(data, size, &got)) && got == size;
}
bool WriteExact(IStream* stream, const void* data, ULONG size) {
    ULONG put = 0;
    return SUCCEEDED(stream->Write(data, size, &put)) && put == size;
}
// Writes the low byte first whatever the machine's own order: 0x12345678 goes out as 78 56 34 12.
// ReadU32 must mirror this.
bool WriteU32(IStream* stream, uint32_t value) {
    uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return WriteExact(stream, bytes, 4);
}
bool ReadU32(IStream* stream, uint32_t& value) {
    uint8_t bytes[4];
    if (!ReadExact(stream, bytes, 4)) return false;
    // The top byte is widened to unsigned before its shift, since a value of 0x80 or more moved up
    // by 24 would not fit a signed int.
    value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return true;
}
// A text is its UTF-8 byte length followed by the bytes, with no terminator: "abc" becomes 03 00
// 00 00 61 62 63. The length counts bytes, not characters, and an empty text is just a zero
// length.
bool WriteText(IStream* stream, std::wstring_view text) {
    const std::string utf8 = vek::text::WideToUtf8(text);
    return WriteU32(stream, static_cast<uint32_t>(utf8.size())) &&
           (utf8.empty() || WriteExact(stream, utf8.data(), static_cast<ULONG>(utf8.size())));
}
// Texts are bounded by what the stream still holds, so a damaged length
// cannot make us allocate more than the stream is.
bool ReadText(IStream* stream, uint64_t& left, std::wstring& text) {
    // The caller's budget shrinks by what is consumed. With 10 bytes left, the length field leaves
    // 6, so a size of 6 is accepted and a size of 7 is refused before the buffer is allocated.
    uint32_t size = 0;
    if (left < 4 || !ReadU32(stream, size)) return false;
    left -= 4;
    if (size > left) return false;
    std::string utf8(size, '\0');
    if (size && !ReadExact(stream, utf8.data(), size)) return false;
    left -= size;
    text = vek::text::Utf8ToWide(utf8);
    return true;
}

// Measures the rest of the stream by seeking to the end and back, so the read position is
// unchanged for the caller. At position 10 of a 50-byte stream the answer is 40. A stream that
// cannot seek yields 0, which LoadPropertyStream then treats as too short to read.
uint64_t StreamLeft(IStream* stream) {
    ULARGE_INTEGER here{}, end{};
    LARGE_INTEGER zero{};
    if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &here)) || FAILED(stream->Seek(zero, STREAM_SEEK_END, &end)))
        return 0;
    LARGE_INTEGER back{};
    back.QuadPart = static_cast<LONGLONG>(here.QuadPart);
    stream->Seek(back, STREAM_SEEK_SET, nullptr);
    return end.QuadPart > here.QuadPart ? end.QuadPart - here.QuadPart : 0;
}

} // namespace afxctl_impl

// ------------------------------------------------------------ COleObjectFactory

COleObjectFactory::COleObjectFactory(REFCLSID clsid, std::wstring progId, std::wstring typeName, Creator create)
    : m_clsid(clsid), m_progId(std::move(progId)), m_typeName(std::move(typeName)), m_create(std::move(create)) {}

IClassFactory* COleObjectFactory::CreateClassFactory() {
    return new afxctl_impl::Factory(m_create);
}

// Adds or removes the class's keys under HKEY_CLASSES_ROOT. A plain object gets the CLSID and
// ProgID entries; passing control info adds the entries that mark the class as a control.
bool COleObjectFactory::UpdateRegistry(bool add, const std::wstring& modulePath, const ControlInfo* control) const {
    const auto SetString = vek::ui::SetClassesRootString;
    const std::wstring clsidKey = L"CLSID\\" + vek::ui::RegistryGuidText(m_clsid);
    if (!add) {
        // Both trees are attempted whatever the first result, and a key that is already gone
        // counts as success, so unregistering twice still returns true.
        const LSTATUS a = RegDeleteTreeW(HKEY_CLASSES_ROOT, clsidKey.c_str());
        const LSTATUS b = m_progId.empty() ? ERROR_SUCCESS : RegDeleteTreeW(HKEY_CLASSES_ROOT, m_progId.c_str());
        return (a == ERROR_SUCCESS || a == ERROR_FILE_NOT_FOUND) && (b == ERROR_SUCCESS || b == ERROR_FILE_NOT_FOUND);
    }
    // The writes are chained, so the first one that fails ends the registration and the result is
    // false.
    bool ok = SetString(clsidKey, nullptr, m_typeName) &&
              SetString(clsidKey + L"\\InprocServer32", nullptr, modulePath) &&
              SetString(clsidKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
    if (ok && !m_progId.empty())
        ok = SetString(clsidKey + L"\\ProgID", nullptr, m_progId) && SetString(m_progId, nullptr, m_typeName) &&
             SetString(m_progId + L"\\CLSID", nullptr, vek::ui::RegistryGuidText(m_clsid));
    if (ok && control) {
        const std::wstring misc = std::to_wstring(control->miscStatus);
        // Major and minor are joined with a dot, so 1 and 0 are stored as "1.0".
        const std::wstring version =
            std::to_wstring(control->versionMajor) + L"." + std::to_wstring(control->versionMinor);
        ok = SetString(clsidKey + L"\\Control", nullptr, L"") && SetString(clsidKey + L"\\MiscStatus", nullptr, L"0") &&
             SetString(clsidKey + L"\\MiscStatus\\1", nullptr, misc) &&
             SetString(clsidKey + L"\\ToolboxBitmap32", nullptr,
                       modulePath + L", " + std::to_wstring(control->bitmapId)) &&
             SetString(clsidKey + L"\\TypeLib", nullptr, vek::ui::RegistryGuidText(control->typeLib)) &&
             SetString(clsidKey + L"\\Version", nullptr, version);
    }
    return ok;
}

LONG COleObjectFactory::LiveObjects() {
    return afxctl_impl::g_liveObjects.load();
}
void COleObjectFactory::ObjectCreated() {
    ++afxctl_impl::g_liveObjects;
}
void COleObjectFactory::ObjectDestroyed() {
    --afxctl_impl::g_liveObjects;
}

// ------------------------------------------------------------ property exchange

bool CPropExchange::Exchange(const wchar_t* name, VARTYPE type, VARIANT& value, const VARIANT& defaultValue) {
    if (!m_loading) {
        if (!m_bag) return false;
        return SUCCEEDED(m_bag->Write(name, &value));
    }
    VARIANT read;
    VariantInit(&read);
    // The type is set before the read so that the bag can see which type is wanted.
    read.vt = type;
    if (m_bag && SUCCEEDED(m_bag->Read(name, &read, nullptr)) && read.vt == type) {
        VariantClear(&value);
        // A plain struct copy moves ownership of any string from read to value, so read must not
        // be cleared on this path.
        value = read;
        return true;
    }
    // The bag may have returned something of another type, such as a string where a number was
    // wanted; clearing it here frees that before the default is used.
    VariantClear(&read);
    VariantClear(&value);
    VariantCopy(&value, &defaultValue);
    return false;
}

// Like the other PX_ functions, this wraps the value and its default in VARIANTs, lets Exchange
// pick the direction, and copies back only when loading. The result says whether the exchange
// itself succeeded, so a false while loading still leaves the default in value. BOOL is mapped to
// VARIANT_TRUE, which is -1 and not 1.
bool PX_Bool(CPropExchange* px, const wchar_t* name, BOOL& value, BOOL defaultValue) {
    VARIANT v, d;
    VariantInit(&v);
    VariantInit(&d);
    v.vt = d.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    d.boolVal = defaultValue ? VARIANT_TRUE : VARIANT_FALSE;
    const bool ok = px->Exchange(name, VT_BOOL, v, d);
    if (px->IsLoading()) value = v.boolVal ? TRUE : FALSE;
    return ok;
}

bool PX_Long(CPropExchange* px, const wchar_t* name, long& value, long defaultValue) {
    VARIANT v, d;
    VariantInit(&v);
    VariantInit(&d);
    v.vt = d.vt = VT_I4;
    v.lVal = static_cast<LONG>(value);
    d.lVal = static_cast<LONG>(defaultValue);
    const bool ok = px->Exchange(name, VT_I4, v, d);
    if (px->IsLoading()) value = v.lVal;
    return ok;
}

bool PX_Double(CPropExchange* px, const wchar_t* name, double& value, double defaultValue) {
    VARIANT v, d;
    VariantInit(&v);
    VariantInit(&d);
    v.vt = d.vt = VT_R8;
    v.dblVal = value;
    d.dblVal = defaultValue;
    const bool ok = px->Exchange(name, VT_R8, v, d);
    if (px->IsLoading()) value = v.dblVal;
    return ok;
}

bool PX_String(CPropExchange* px, const wchar_t* name, std::wstring& value, const std::wstring& defaultValue) {
    VARIANT v, d;
    VariantInit(&v);
    VariantInit(&d);
    v.vt = d.vt = VT_BSTR;
    // The explicit length keeps embedded null characters, and the read back below uses
    // SysStringLen for the same reason.
    v.bstrVal = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    d.bstrVal = SysAllocStringLen(defaultValue.data(), static_cast<UINT>(defaultValue.size()));
    const bool ok = px->Exchange(name, VT_BSTR, v, d);
    if (px->IsLoading()) value = v.bstrVal ? std::wstring(v.bstrVal, SysStringLen(v.bstrVal)) : std::wstring();
    // These two own their strings, unlike the numeric variants above, which have nothing to free.
    // When Exchange falls back to the default it makes a copy with VariantCopy, so v and d never
    // share one string and both can be cleared.
    VariantClear(&v);
    VariantClear(&d);
    return ok;
}

namespace vek::ui {

// Writes a "VPX1" tag, a record count, then for each value its name, its VARTYPE as 32 bits and a
// payload that depends on the type. The four types match the four PX_ functions; a further type
// needs a case here and in LoadPropertyStream. A VT_I4 named "Width" takes 4 + 5 + 4 + 4 = 17
// bytes.
HRESULT SavePropertyStream(IStream* stream, const std::vector<std::pair<std::wstring, VARIANT>>& values) {
    using namespace afxctl_impl;
    if (!stream) return E_POINTER;
    if (!WriteExact(stream, "VPX1", 4) || !WriteU32(stream, static_cast<uint32_t>(values.size())))
        return STG_E_MEDIUMFULL;
    for (const auto& [name, value] : values) {
        if (!WriteText(stream, name) || !WriteU32(stream, value.vt)) return STG_E_MEDIUMFULL;
        bool ok = true;
        switch (value.vt) {
        case VT_BOOL: ok = WriteU32(stream, value.boolVal ? 1u : 0u); break;
        case VT_I4: ok = WriteU32(stream, static_cast<uint32_t>(value.lVal)); break;
        case VT_R8: {
            uint64_t bits;
            // The double travels as its raw bits, low half first, so it comes back exactly: 1.0
            // has the bits 0x3FF0000000000000 and is written as 0 and then 0x3FF00000.
            std::memcpy(&bits, &value.dblVal, 8);
            ok = WriteU32(stream, static_cast<uint32_t>(bits)) && WriteU32(stream, static_cast<uint32_t>(bits >> 32));
            break;
        }
        case VT_BSTR:
            // A null BSTR stands for an empty string and is saved as one, so the difference does
            // not survive a reload.
            ok = WriteText(stream, value.bstrVal ? std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal))
                                                 : std::wstring_view());
            break;
        default: return E_INVALIDARG;
        }
        if (!ok) return STG_E_MEDIUMFULL;
    }
    return S_OK;
}

// Decodes the whole stream into a new bag, which the caller must release. Either each record is
// read and stored, or the bag is dropped and *result stays null.
HRESULT LoadPropertyStream(IStream* stream, IPropertyBag** result) {
    using namespace afxctl_impl;
    if (!stream || !result) return E_POINTER;
    *result = nullptr;
    // Holds the bytes not yet consumed and must follow each read exactly, because ReadText checks
    // text lengths against it.
    uint64_t left = StreamLeft(stream);
    char magic[4];
    uint32_t count = 0;
    // The tag and the count take 8 bytes together, so anything shorter cannot hold a header.
    if (left < 8 || !ReadExact(stream, magic, 4) || std::memcmp(magic, "VPX1", 4) != 0 || !ReadU32(stream, count))
        return STG_E_READFAULT;
    left -= 8;
    IPropertyBag* bag = vek::com::CreatePropertyBag();
    if (!bag) return E_OUTOFMEMORY;
    // The count comes from the stream and is not trusted for allocation; if it is too large, the
    // loop ends in failure at the first record the remaining bytes cannot fill.
    for (uint32_t i = 0; i < count; ++i) {
        std::wstring name;
        uint32_t type = 0;
        VARIANT value;
        VariantInit(&value);
        bool ok = ReadText(stream, left, name) && left >= 4 && ReadU32(stream, type);
        if (ok) left -= 4;
        if (ok) {
            uint32_t low = 0, high = 0;
            switch (type) {
            case VT_BOOL:
                ok = left >= 4 && ReadU32(stream, low);
                // The budget is reduced only after a successful read, since subtracting from an
                // unsigned value that is too small would wrap to a huge number.
                left -= ok ? 4 : 0;
                value.vt = VT_BOOL;
                value.boolVal = low ? VARIANT_TRUE : VARIANT_FALSE;
                break;
            case VT_I4:
                ok = left >= 4 && ReadU32(stream, low);
                left -= ok ? 4 : 0;
                value.vt = VT_I4;
                value.lVal = static_cast<LONG>(low);
                break;
            case VT_R8: {
                ok = left >= 8 && ReadU32(stream, low) && ReadU32(stream, high);
                left -= ok ? 8 : 0;
                const uint64_t bits = low | (static_cast<uint64_t>(high) << 32);
                value.vt = VT_R8;
                std::memcpy(&value.dblVal, &bits, 8);
                break;
            }
            case VT_BSTR: {
                std::wstring text;
                ok = ReadText(stream, left, text);
                value.vt = VT_BSTR;
                // This runs even after a failed read, with an empty text; the VariantClear below
                // frees the string on either path.
                value.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
                break;
            }
            // Payload length follows from the type alone, so an unknown type cannot be skipped and
            // the load has to stop.
            default: ok = false;
            }
        }
        if (ok) ok = SUCCEEDED(bag->Write(name.c_str(), &value));
        VariantClear(&value);
        if (!ok) {
            bag->Release();
            return STG_E_READFAULT;
        }
    }
    *result = bag;
    return S_OK;
}

} // namespace vek::ui

// ------------------------------------------------------------ COleControl

// The control's one connection point; it lives and dies with the control and
// counts its references there.
class COleControl::ConnectionPoint final : public IConnectionPoint {
public:
    explicit ConnectionPoint(COleControl& owner) : m_owner(owner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
            *ppv = static_cast<IConnectionPoint*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Forwarding the count to the control means a client that holds only this connection point
    // still keeps the control alive.
    STDMETHODIMP_(ULONG) AddRef() override { return m_owner.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_owner.Release(); }
    STDMETHODIMP GetConnectionInterface(IID* iid) override {
        if (!iid) return E_POINTER;
        *iid = m_owner.m_eventsIid;
        return S_OK;
    }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override {
        if (!container) return E_POINTER;
        *container = static_cast<IConnectionPointContainer*>(&m_owner);
        m_owner.AddRef();
        return S_OK;
    }
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override {
        if (!sink || !cookie) return E_POINTER;
        *cookie = 0;
        IDispatch* dispatch = nullptr;
        // Asks for the event interface first and falls back to plain IDispatch, as FireEvent calls
        // sinks only through Invoke. The reference gained by the query is the one kept in m_sinks
        // until Unadvise or the control's destructor releases it.
        if (FAILED(sink->QueryInterface(m_owner.m_eventsIid, reinterpret_cast<void**>(&dispatch))) || !dispatch)
            if (FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) || !dispatch)
                return CONNECT_E_CANNOTCONNECT;
        *cookie = m_owner.m_nextCookie++;
        m_owner.m_sinks[*cookie] = dispatch;
        return S_OK;
    }
    STDMETHODIMP Unadvise(DWORD cookie) override {
        auto it = m_owner.m_sinks.find(cookie);
        if (it == m_owner.m_sinks.end()) return CONNECT_E_NOCONNECTION;
        IDispatch* sink = it->second;
        // The entry leaves the map before the sink is released, because that release can run sink
        // code which calls back into the control.
        m_owner.m_sinks.erase(it);
        sink->Release();
        return S_OK;
    }
    STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

private:
    COleControl& m_owner;
};

COleControl::COleControl(REFCLSID clsid, REFIID eventsIid, DWORD miscStatus)
    : m_clsid(clsid), m_eventsIid(eventsIid), m_miscStatus(miscStatus), m_point(std::make_unique<ConnectionPoint>(*this)) {
    COleObjectFactory::ObjectCreated();
}

// Drops what outside objects left behind: sinks that were never unadvised, and the in-place site
// when the last reference went away without a call to InPlaceDeactivate.
COleControl::~COleControl() {
    for (auto& [cookie, sink] : m_sinks)
        sink->Release();
    m_sinks.clear();
    if (m_inPlaceSite) m_inPlaceSite->Release();
    if (m_site) m_site->Release();
    COleObjectFactory::ObjectDestroyed();
}

STDMETHODIMP COleControl::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    void* found = nullptr;
    // Each base interface has its own address inside the object, hence the explicit casts.
    // IUnknown is reached through IDispatch each time, because COM identifies an object by
    // comparing its IUnknown pointers.
    if (riid == IID_IUnknown || riid == IID_IDispatch)
        found = static_cast<IDispatch*>(this);
    else if (riid == IID_IOleObject)
        found = static_cast<IOleObject*>(this);
    else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceObject)
        found = static_cast<IOleInPlaceObject*>(this);
    else if (riid == IID_IPersist || riid == IID_IPersistStreamInit)
        found = static_cast<IPersistStreamInit*>(this);
    else if (riid == IID_IPersistPropertyBag)
        found = static_cast<IPersistPropertyBag*>(this);
    else if (riid == IID_IConnectionPointContainer)
        found = static_cast<IConnectionPointContainer*>(this);
    else if (riid == IID_ISpecifyPropertyPages)
        found = static_cast<ISpecifyPropertyPages*>(this);
    else
        found = QueryExtraInterface(riid);
    *ppv = found;
    if (!found) return E_NOINTERFACE;
    // One reference is added here for any pointer found, including one from QueryExtraInterface,
    // so an override of that method should return the pointer without counting it.
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) COleControl::AddRef() {
    return ++m_refs;
}

STDMETHODIMP_(ULONG) COleControl::Release() {
    const ULONG left = --m_refs;
    if (left == 0) {
        // Keep a guard reference while the control tears down: what it calls
        // may take and drop references of its own.
        m_refs = 1;
        OnFinalRelease();
        DestroyControlWindow();
        delete this;
    }
    return left;
}

STDMETHODIMP COleControl::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP COleControl::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP COleControl::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    return m_dispatch.GetIDsOfNames(names, count, ids);
}

STDMETHODIMP COleControl::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO* excepInfo, UINT* argErr) {
    // A member may release the control (a script dropping its last reference
    // from inside a call); the call finishes on a live object.
    AddRef();
    const HRESULT hr = m_dispatch.Invoke(id, flags, params, result, excepInfo, argErr);
    Release();
    return hr;
}

STDMETHODIMP COleControl::SetClientSite(IOleClientSite* site) {
    // The new site is referenced before the old one is released, so setting the same site again
    // cannot destroy it in between. A null site just clears the member.
    if (site) site->AddRef();
    if (m_site) m_site->Release();
    m_site = site;
    return S_OK;
}

STDMETHODIMP COleControl::GetClientSite(IOleClientSite** site) {
    if (!site) return E_POINTER;
    *site = m_site;
    if (m_site) m_site->AddRef();
    return S_OK;
}

STDMETHODIMP COleControl::Close(DWORD) {
    InPlaceDeactivate();
    return S_OK;
}

// Show, primary and the activation verbs share one path: create the window in the container on
// first use, and afterwards only move and show it.
STDMETHODIMP COleControl::DoVerb(LONG verb, MSG*, IOleClientSite* activeSite, LONG, HWND parent, LPCRECT posRect) {
    switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_UIACTIVATE: {
        if (m_hWnd) {
            if (posRect) SetObjectRects(posRect, posRect);
            ::ShowWindow(m_hWnd, SW_SHOW);
            return S_OK;
        }
        IOleClientSite* site = activeSite ? activeSite : m_site;
        if (!site) return E_UNEXPECTED;
        IOleInPlaceSite* inPlace = nullptr;
        if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace))) || !inPlace)
            return E_NOINTERFACE;
        if (inPlace->CanInPlaceActivate() != S_OK) {
            inPlace->Release();
            return E_FAIL;
        }
        // The window given by the caller wins; without one, the in-place site is asked for its
        // own.
        HWND container = parent;
        if (!container && FAILED(inPlace->GetWindow(&container))) container = nullptr;
        RECT pos{0, 0, 320, 240}, clip{};
        IOleInPlaceFrame* frame = nullptr;
        IOleInPlaceUIWindow* doc = nullptr;
        OLEINPLACEFRAMEINFO info{};
        info.cb = sizeof info;
        // Only the position is wanted from this call, so the frame and document pointers it
        // returns are released at once. The 320 by 240 default applies when the call fails and the
        // caller passes no rectangle.
        if (SUCCEEDED(inPlace->GetWindowContext(&frame, &doc, &pos, &clip, &info))) {
            if (frame) reinterpret_cast<IUnknown*>(frame)->Release();
            if (doc) reinterpret_cast<IUnknown*>(doc)->Release();
        }
        if (posRect) pos = *posRect;
        if (!container) {
            inPlace->Release();
            return E_FAIL;
        }
        inPlace->OnInPlaceActivate();
        // The reference from QueryInterface passes to the member here, so from this point
        // InPlaceDeactivate releases it and the earlier error paths no longer apply.
        m_inPlaceSite = inPlace;
        // Creating the window can run code that drops references to the control; this one keeps it
        // alive until OnControlCreated has returned.
        AddRef();
        const bool made = CreateControlWindow(container, pos);
        if (made) OnControlCreated();
        Release();
        if (!made) {
            // The site has already been told of the activation, so a failed window creation must
            // be followed by the matching deactivation notice.
            InPlaceDeactivate();
            return E_FAIL;
        }
        if (site) site->ShowObject();
        return S_OK;
    }
    case OLEIVERB_HIDE:
        if (m_hWnd) ::ShowWindow(m_hWnd, SW_HIDE);
        return S_OK;
    case OLEIVERB_PROPERTIES: return OnProperties() ? S_OK : E_NOTIMPL;
    // Unknown positive verbs get OLEOBJ_S_INVALIDVERB, which is a success code; unhandled negative
    // ones, which OLE predefines, get a plain failure.
    default: return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
    }
}

STDMETHODIMP COleControl::GetUserClassID(CLSID* clsid) {
    return GetClassID(clsid);
}

STDMETHODIMP COleControl::SetExtent(DWORD aspect, SIZEL* size) {
    if (!size) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return E_FAIL;
    m_extent = *size;
    return S_OK;
}

STDMETHODIMP COleControl::GetExtent(DWORD aspect, SIZEL* size) {
    if (!size) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return E_FAIL;
    *size = m_extent;
    return S_OK;
}

STDMETHODIMP COleControl::GetMiscStatus(DWORD, DWORD* status) {
    if (!status) return E_POINTER;
    *status = m_miscStatus;
    return S_OK;
}

STDMETHODIMP COleControl::GetWindow(HWND* hwnd) {
    if (!hwnd) return E_POINTER;
    *hwnd = m_hWnd;
    return m_hWnd ? S_OK : E_FAIL;
}

// Destroys the window first and then tells the site. It does nothing harmful when the control was
// never activated, as both steps check their own state.
STDMETHODIMP COleControl::InPlaceDeactivate() {
    AddRef();
    DestroyControlWindow();
    // The member is emptied before the site is called, so a nested or repeated deactivation finds
    // null and the site is notified once.
    if (IOleInPlaceSite* site = std::exchange(m_inPlaceSite, nullptr)) {
        site->OnInPlaceDeactivate();
        site->Release();
    }
    Release();
    return S_OK;
}

// Takes left, top, right and bottom but moves by size: left 10 and right 330 give a width of 320.
// The clip rectangle is ignored.
STDMETHODIMP COleControl::SetObjectRects(LPCRECT posRect, LPCRECT) {
    if (!posRect) return E_POINTER;
    if (!m_hWnd) return OLE_E_NOT_INPLACEACTIVE;
    ::MoveWindow(m_hWnd, posRect->left, posRect->top, posRect->right - posRect->left, posRect->bottom - posRect->top,
                 TRUE);
    return S_OK;
}

STDMETHODIMP COleControl::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = m_clsid;
    return S_OK;
}

STDMETHODIMP COleControl::Load(IStream* stream) {
    IPropertyBag* bag = nullptr;
    // The stream is decoded completely before DoPropExchange runs, so a damaged one is rejected
    // with the control's properties untouched.
    const HRESULT hr = vek::ui::LoadPropertyStream(stream, &bag);
    if (FAILED(hr)) return hr;
    CPropExchange px(bag, true);
    DoPropExchange(&px);
    bag->Release();
    m_modified = false;
    return S_OK;
}

namespace afxctl_impl {
// A bag that only records what is written, in order.
class RecordingBag final : public IPropertyBag {
public:
    ~RecordingBag() {
        for (auto& [name, value] : values)
            VariantClear(&value);
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = (riid == IID_IUnknown || riid == IID_IPropertyBag) ? static_cast<IPropertyBag*>(this) : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    // The bag lives on the stack in Save, so its lifetime is that scope; the fixed counts keep COM
    // callers content and nothing is ever deleted.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Read(LPCOLESTR, VARIANT*, IErrorLog*) override { return E_INVALIDARG; }
    STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override {
        if (!name || !value) return E_POINTER;
        VARIANT copy;
        // VariantCopy clears its destination first, so the copy must start as a valid empty
        // VARIANT. A true copy is needed because PX_String frees its own string as soon as the
        // write returns.
        VariantInit(&copy);
        const HRESULT hr = VariantCopy(&copy, value);
        if (FAILED(hr)) return hr;
        values.emplace_back(name, copy);
        return S_OK;
    }
    std::vector<std::pair<std::wstring, VARIANT>> values;
};
} // namespace afxctl_impl

// The stream format puts the number of records in front, so the properties are first collected in
// a RecordingBag and written once that number is known.
STDMETHODIMP COleControl::Save(IStream* stream, BOOL clearDirty) {
    if (!stream) return E_POINTER;
    afxctl_impl::RecordingBag bag;
    CPropExchange px(&bag, false);
    DoPropExchange(&px);
    const HRESULT hr = vek::ui::SavePropertyStream(stream, bag.values);
    // The modified flag survives a failed write, and also a save for which the caller did not ask
    // to clear it.
    if (SUCCEEDED(hr) && clearDirty) m_modified = false;
    return hr;
}

STDMETHODIMP COleControl::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size) return E_POINTER;
    size->QuadPart = 0;
    return E_NOTIMPL;
}

STDMETHODIMP COleControl::InitNew() {
    CPropExchange px = CPropExchange::Defaults();
    DoPropExchange(&px);
    m_modified = false;
    return S_OK;
}

STDMETHODIMP COleControl::Load(IPropertyBag* bag, IErrorLog*) {
    if (!bag) return E_POINTER;
    CPropExchange px(bag, true);
    DoPropExchange(&px);
    m_modified = false;
    return S_OK;
}

STDMETHODIMP COleControl::Save(IPropertyBag* bag, BOOL clearDirty, BOOL) {
    if (!bag) return E_POINTER;
    CPropExchange px(bag, false);
    DoPropExchange(&px);
    if (clearDirty) m_modified = false;
    return S_OK;
}

STDMETHODIMP COleControl::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
    if (!point) return E_POINTER;
    *point = nullptr;
    if (riid != m_eventsIid) return CONNECT_E_NOCONNECTION;
    *point = m_point.get();
    // The reference goes on the control, which is where the connection point's own Release will
    // return it.
    AddRef();
    return S_OK;
}

STDMETHODIMP COleControl::GetPages(CAUUID* pages) {
    if (!pages) return E_POINTER;
    const std::vector<CLSID> list = PropertyPages();
    pages->cElems = 0;
    pages->pElems = nullptr;
    if (list.empty()) return S_OK;
    // COM's allocator is required, since the caller frees the array with CoTaskMemFree.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(list.size() * sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    for (size_t i = 0; i < list.size(); ++i)
        pages->pElems[i] = list[i];
    // The count is set only once the array is filled, so a failed allocation reports zero pages.
    pages->cElems = static_cast<ULONG>(list.size());
    return S_OK;
}

// Sends the event to each connected sink in turn, ignoring their results, so one failing handler
// does not keep the others from being called.
void COleControl::FireEvent(DISPID id, std::initializer_list<LONG> args) {
    AddRef();
    // A handler may connect or disconnect sinks during the event, which would disturb iteration
    // over m_sinks. The snapshot holds its own references, so a sink removed midway stays valid
    // and still receives this event.
    std::vector<IDispatch*> sinks;
    for (auto& [cookie, sink] : m_sinks) {
        sink->AddRef();
        sinks.push_back(sink);
    }
    // DISPPARAMS hold the arguments last first.
    std::vector<VARIANT> values(args.size());
    size_t i = args.size();
    for (LONG arg : args) {
        // Filling runs from the back: for arguments 5 and 9, i starts at 2, so 5 lands in
        // values[1] and 9 in values[0].
        --i;
        VariantInit(&values[i]);
        values[i].vt = VT_I4;
        values[i].lVal = arg;
    }
    for (IDispatch* sink : sinks) {
        DISPPARAMS params{values.data(), nullptr, static_cast<UINT>(values.size()), 0};
        sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        sink->Release();
    }
    Release();
}

bool COleControl::CreateControlWindow(HWND parent, const RECT& rect) {
    LPCWSTR windowClass = AfxRegisterWndClass(CS_DBLCLKS);
    return CreateEx(0, windowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, rect.left,
                    rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, nullptr) != FALSE;
}

// OnControlDestroying runs while the window handle is still valid, so derived classes can release
// what depends on it. Release and InPlaceDeactivate both come here, and the check makes the call
// harmless when no window exists.
void COleControl::DestroyControlWindow() {
    if (!m_hWnd) return;
    OnControlDestroying();
    DestroyWindow();
}

LRESULT COleControl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return CWnd::WindowProc(message, wParam, lParam);
}

namespace vek::ui {

std::wstring RegistryGuidText(REFGUID guid) {
    // The braced text form of a GUID is 38 characters, or 39 with the terminator, so it fits.
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

// Creates the key if needed, including missing parent keys, and writes one string. A null name
// sets the key's default value.
bool SetClassesRootString(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // The registry wants the size in bytes with the terminator included: a two-character value is
    // (2 + 1) * 2 = 6 bytes.
    const LSTATUS status = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(handle);
    return status == ERROR_SUCCESS;
}

} // namespace vek::ui
