/*
 * Answers IDispatch calls from a table of members keyed by DISPID, with a second map from name to
 * DISPID. Invoke finds the member, picks the method, put or get path from its kind and the call
 * flags, and converts arguments to the declared types before the stored function runs. Values live
 * in self-clearing lists, so early returns and exceptions release them. A result reaches the
 * caller only after success.
 */
#include "platform/com/DispatchTable.h"

#include <cwctype>
#include <new>

namespace vek::com {

namespace {

// Automation marks an argument left out in the middle of a list with this error value, so it still
// takes up a place in cArgs.
bool IsMissing(const VARIANT& v) {
    return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
}

// VT_VARIANT means "any type" and is no target for VariantChangeType, so such a value is copied
// with its by-reference level resolved.
HRESULT ConvertArgument(const VARIANT& source, VARTYPE type, VARIANT& out) {
    if (type == VT_VARIANT) return VariantCopyInd(&out, &source);
    return VariantChangeType(&out, &source, 0, type);
}

// Variants cleared when the call ends, however it ends.
class VariantList {
public:
    // Each element is initialised at once because the destructor clears them all, including those
    // a failed conversion never reached.
    explicit VariantList(size_t n) : m_items(n) {
        for (VARIANT& v : m_items)
            VariantInit(&v);
    }
    ~VariantList() {
        for (VARIANT& v : m_items)
            VariantClear(&v);
    }
    // A copy would hold the same strings and interface pointers and clear them a second time.
    VariantList(const VariantList&) = delete;
    VariantList& operator=(const VariantList&) = delete;
    VARIANT& operator[](size_t i) { return m_items[i]; }
    std::span<VARIANT> All() { return m_items; }

private:
    std::vector<VARIANT> m_items;
};

} // namespace

std::wstring DispatchTable::Key(std::wstring_view name) const {
    std::wstring key(name);
    if (!m_caseSensitive) {
        // Only ASCII letters fold: "Play" and "PLAY" share a key, while names differing in the
        // case of an accented letter stay distinct.
        for (wchar_t& c : key) {
            if (c < 0x80) c = static_cast<wchar_t>(std::towlower(c));
        }
    }
    return key;
}

void DispatchTable::Add(DISPID id, Member member) {
    auto old = m_members.find(id);
    // The replaced member's name goes first, or Find would still give this DISPID for it. Erasing
    // after the insert would lose the new entry when both names fold to the same key.
    if (old != m_members.end()) m_names.erase(Key(old->second.name));
    m_names[Key(member.name)] = id;
    m_members[id] = std::move(member);
}

void DispatchTable::AddMethod(std::wstring name, DISPID id, std::vector<VARTYPE> params, Method method,
                              size_t optional, VARTYPE rest) {
    Member member;
    member.name = std::move(name);
    // Clamped so that CallMethod's declared minus optional cannot wrap below zero: 2 parameters
    // with optional 5 gives 2, so none is required. It must be read before params is moved from on
    // the next line.
    member.optional = optional < params.size() ? optional : params.size();
    member.params = std::move(params);
    member.rest = rest;
    member.method = std::move(method);
    Add(id, std::move(member));
}

void DispatchTable::AddProperty(std::wstring name, DISPID id, VARTYPE type, Getter get, Setter put) {
    Member member;
    member.name = std::move(name);
    member.isProperty = true;
    member.params = {type};
    member.get = std::move(get);
    member.put = std::move(put);
    Add(id, std::move(member));
}

DISPID DispatchTable::Find(std::wstring_view name) const {
    auto it = m_names.find(Key(name));
    return it == m_names.end() ? DISPID_UNKNOWN : it->second;
}

HRESULT DispatchTable::GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const {
    if (count == 0) return S_OK;
    if (!names || !ids) return E_INVALIDARG;
    try {
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            // The loop runs on after an unknown name so that every slot of ids is filled. A known
            // method name followed by one parameter name gives its DISPID, then DISPID_UNKNOWN,
            // and DISP_E_UNKNOWNNAME overall.
            ids[i] = i == 0 && names[0] ? Find(names[0]) : DISPID_UNKNOWN;
            if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT DispatchTable::CallMethod(const Member& member, DISPPARAMS& params, VARIANT& result,
                                  UINT* argErr) const {
    if (params.cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    const size_t supplied = params.cArgs;
    const size_t declared = member.params.size();
    const size_t required = declared - member.optional;
    // With 3 declared and 1 optional, 2 or 3 arguments pass; 4 pass only if the member has a rest
    // type.
    if (supplied < required || (supplied > declared && member.rest == VT_EMPTY)) return DISP_E_BADPARAMCOUNT;

    // Sized to the larger count, so a method can index every declared parameter even when the
    // caller passed fewer.
    VariantList args(supplied > declared ? supplied : declared);
    for (size_t i = 0; i < supplied; ++i) {
        // With 3 supplied, i = 0 reads rgvarg[2]. The same index goes to argErr, which counts in
        // the caller's order.
        const UINT index = static_cast<UINT>(supplied - 1 - i); // rgvarg holds the last argument first
        const VARIANT& source = params.rgvarg[index];
        if (IsMissing(source)) {
            if (i < required) {
                if (argErr) *argErr = index;
                return DISP_E_PARAMNOTOPTIONAL;
            }
            continue; // left out: stays VT_EMPTY
        }
        HRESULT hr = ConvertArgument(source, i < declared ? member.params[i] : member.rest, args[i]);
        if (FAILED(hr)) {
            if (argErr) *argErr = index;
            return hr;
        }
    }
    DispatchCall call{args.All(), supplied, &result};
    return member.method ? member.method(call) : E_NOTIMPL;
}

HRESULT DispatchTable::CallGet(const Member& member, DISPPARAMS& params, VARIANT& result) const {
    if (!member.get) return DISP_E_MEMBERNOTFOUND;
    if (params.cArgs != 0) return DISP_E_BADPARAMCOUNT;
    HRESULT hr = member.get(&result);
    if (FAILED(hr)) return hr;
    const VARTYPE type = member.params[0];
    // A getter may store whatever type is handy; the value is converted in place to the declared
    // one. The getter's own success code is what the caller sees.
    if (type != VT_VARIANT && result.vt != type) {
        HRESULT converted = VariantChangeType(&result, &result, 0, type);
        if (FAILED(converted)) return converted;
    }
    return hr;
}

HRESULT DispatchTable::CallPut(const Member& member, DISPPARAMS& params, UINT* argErr) const {
    if (!member.put) return DISP_E_MEMBERNOTFOUND;
    if (params.cNamedArgs == 0) return DISP_E_PARAMNOTFOUND;
    // Automation passes the new value of a property as the single argument named
    // DISPID_PROPERTYPUT. Together with the count check below, this leaves rgvarg[0] as the value
    // and rules out indexed properties.
    if (params.cNamedArgs != 1 || !params.rgdispidNamedArgs ||
        params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
        return DISP_E_NONAMEDARGS;
    if (params.cArgs != 1) return DISP_E_BADPARAMCOUNT;
    VariantList value(1);
    HRESULT hr = ConvertArgument(params.rgvarg[0], member.params[0], value[0]);
    if (FAILED(hr)) {
        if (argErr) *argErr = 0;
        return hr;
    }
    return member.put(value[0]);
}

HRESULT DispatchTable::Invoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* excepInfo, UINT* argErr) const {
    if (!params || (params->cArgs && !params->rgvarg)) return E_INVALIDARG;
    auto it = m_members.find(id);
    if (it == m_members.end()) return DISP_E_MEMBERNOTFOUND;
    const Member& member = it->second;

    VariantList value(1);
    HRESULT hr;
    try {
        if (!member.isProperty) {
            if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
            // The put flags are tested before the get flag, so a call carrying both writes the
            // property.
            hr = CallMethod(member, *params, value[0], argErr);
        } else if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            hr = CallPut(member, *params, argErr);
        } else if (flags & DISPATCH_PROPERTYGET) {
            hr = CallGet(member, *params, value[0]);
        } else {
            return DISP_E_MEMBERNOTFOUND;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        // Exceptions from a member's function stop here, since a COM caller expects an HRESULT.
        // Details go to excepInfo if the caller gave one.
        if (excepInfo) {
            *excepInfo = EXCEPINFO{};
            excepInfo->scode = E_UNEXPECTED;
        }
        return DISP_E_EXCEPTION;
    }
    if (SUCCEEDED(hr) && result) {
        *result = value[0];
        // The plain struct copy handed any string or interface pointer to the caller; resetting
        // the local keeps its destructor from freeing them. The old content of *result is
        // overwritten without being cleared, as is usual for an out parameter.
        VariantInit(&value[0]);
    }
    return hr;
}

} // namespace vek::com
