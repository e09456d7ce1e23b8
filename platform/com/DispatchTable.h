#pragma once
// A table-driven IDispatch core: names to DISPIDs, and Invoke by DISPID with
// the arguments converted to the declared types. An object's IDispatch
// methods call GetIDsOfNames and Invoke of its table; the object keeps its own
// answers for the type-information methods.
//
// The table is filled before use and not changed while calls may run.

#include "platform/com/Automation.h"

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vek::com {

struct DispatchCall {
    // The arguments, first argument first, converted to the declared types;
    // left-out optional ones are VT_EMPTY. Owned by the table (cleared after
    // the call); a method may change them.
    std::span<VARIANT> args;
    // How many arguments the caller passed.
    size_t supplied = 0;
    // Never null; VT_EMPTY on entry. Handed to the caller when it asked for a
    // result, cleared otherwise.
    VARIANT* result = nullptr;
};

class DispatchTable {
public:
    using Method = std::function<HRESULT(DispatchCall& call)>;
    using Getter = std::function<HRESULT(VARIANT* value)>;
    using Setter = std::function<HRESULT(const VARIANT& value)>;

    // Names compare exactly, or without regard to (ASCII) case.
    explicit DispatchTable(bool caseSensitive = false) : m_caseSensitive(caseSensitive) {}

    // A method with parameters of the given types (VT_VARIANT: passed as given,
    // by-reference values resolved). The last `optional` parameters may be
    // left out; when `rest` is not VT_EMPTY, any number of further arguments
    // is accepted and converted to it. A member with the same DISPID is replaced.
    void AddMethod(std::wstring name, DISPID id, std::vector<VARTYPE> params, Method method,
                   size_t optional = 0, VARTYPE rest = VT_EMPTY);
    // A property of one type. Without a getter (setter) it cannot be read (written).
    void AddProperty(std::wstring name, DISPID id, VARTYPE type, Getter get, Setter put);

    // The DISPID of a member name, or DISPID_UNKNOWN.
    DISPID Find(std::wstring_view name) const;
    // IDispatch::GetIDsOfNames: names[0] is the member; parameter names are not
    // known (DISPID_UNKNOWN). DISP_E_UNKNOWNNAME when any name is unknown.
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const;
    // IDispatch::Invoke. Unknown DISPID or a call of the wrong kind (method vs
    // property get/put, missing getter/setter): DISP_E_MEMBERNOTFOUND. Wrong
    // argument count: DISP_E_BADPARAMCOUNT. Named arguments other than the
    // value of a property put: DISP_E_NONAMEDARGS. A put without it:
    // DISP_E_PARAMNOTFOUND. An argument that does not convert: the conversion's
    // error, with argErr its index in rgvarg.
    HRESULT Invoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                   UINT* argErr) const;

private:
    struct Member {
        std::wstring name;
        bool isProperty = false;
        std::vector<VARTYPE> params; // a property: its one type
        size_t optional = 0;
        VARTYPE rest = VT_EMPTY;
        Method method;
        Getter get;
        Setter put;
    };

    std::wstring Key(std::wstring_view name) const;
    void Add(DISPID id, Member member);
    HRESULT CallMethod(const Member& member, DISPPARAMS& params, VARIANT& result, UINT* argErr) const;
    HRESULT CallGet(const Member& member, DISPPARAMS& params, VARIANT& result) const;
    HRESULT CallPut(const Member& member, DISPPARAMS& params, UINT* argErr) const;

    bool m_caseSensitive;
    std::unordered_map<DISPID, Member> m_members;
    std::unordered_map<std::wstring, DISPID> m_names;
};

} // namespace vek::com
