/*
 * Serves ITypeInfo for one dispatch interface out of a description held in memory. The constructor
 * sorts the described members into a method list and a property list, and the description stays
 * unchanged from then on, so queries may come in any order. Index-based queries go through those
 * two lists, while id-based ones search the members directly. Attribute and member descriptions
 * are heap blocks that the caller hands back through the matching Release method; names and help
 * texts are BSTRs that the caller frees. Invoke checks the id here and leaves the call itself to
 * the instance.
 */
#include "platform/com/TypeInfo.h"

#include <atomic>
#include <cwctype>
#include <utility>

#ifndef TYPE_E_WRONGTYPEKIND
#define TYPE_E_WRONGTYPEKIND static_cast<HRESULT>(0x8002802A)
#endif
#ifndef TYPE_E_BADMODULEKIND
#define TYPE_E_BADMODULEKIND static_cast<HRESULT>(0x800288BD)
#endif

namespace vek::com {

namespace typeinfo_impl {

// The end-of-string test on b comes before the comparison, so b is never read past its terminator.
// The final test rejects a longer b: for "Foo" against "foobar" the loop passes three characters,
// then finds 'b' instead of the end.
bool SameNameNoCase(const std::wstring& a, const wchar_t* b) {
    size_t i = 0;
    for (; i < a.size(); ++i) {
        if (b[i] == L'\0') return false;
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
    }
    return b[i] == L'\0';
}

// Passing the length keeps embedded null characters. An empty text gives an allocated empty BSTR,
// not null, so callers that want null for "no text" test for it first.
BSTR AllocText(const std::wstring& text) {
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

class DispTypeInfo final : public ITypeInfo {
public:
    // The lists hold positions in m_desc.members. With a property, a method and a property
    // declared in that order, m_vars is {0, 2} and m_funcs is {1}, so GetVarDesc(1) describes
    // members[2].
    explicit DispTypeInfo(DispInterfaceDesc desc) : m_desc(std::move(desc)) {
        // Methods and properties are numbered apart, each in declaration order.
        for (size_t i = 0; i < m_desc.members.size(); ++i)
            (m_desc.members[i].isProperty ? m_vars : m_funcs).push_back(i);
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ITypeInfo) {
            *ppv = static_cast<ITypeInfo*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is kept in a local because m_refs no longer exists after the delete.
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    STDMETHODIMP GetTypeAttr(TYPEATTR** out) override {
        if (!out) return E_INVALIDARG;
        // Value-initialisation leaves the fields not assigned below at zero or null.
        auto* attr = new TYPEATTR{};
        attr->guid = m_desc.iid;
        attr->lcid = m_desc.lcid;
        attr->memidConstructor = MEMBERID_NIL;
        attr->memidDestructor = MEMBERID_NIL;
        attr->cbSizeInstance = sizeof(void*);
        attr->typekind = TKIND_DISPATCH;
        // These two counts are the exclusive upper limits of the indexes for GetFuncDesc and
        // GetVarDesc.
        attr->cFuncs = static_cast<WORD>(m_funcs.size());
        attr->cVars = static_cast<WORD>(m_vars.size());
        attr->cImplTypes = 0;
        // A dispatch interface's table is IDispatch's seven entries.
        attr->cbSizeVft = static_cast<WORD>(7 * sizeof(void*));
        attr->cbAlignment = static_cast<WORD>(alignof(void*));
        attr->wTypeFlags = m_desc.typeFlags;
        attr->wMajorVerNum = m_desc.versionMajor;
        attr->wMinorVerNum = m_desc.versionMinor;
        attr->tdescAlias.vt = VT_EMPTY;
        *out = attr;
        return S_OK;
    }
    STDMETHODIMP GetTypeComp(ITypeComp** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetFuncDesc(UINT index, FUNCDESC** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (index >= m_funcs.size()) return TYPE_E_ELEMENTNOTFOUND;
        const TypeMember& m = m_desc.members[m_funcs[index]];
        auto* desc = new FUNCDESC{};
        desc->memid = m.id;
        desc->funckind = FUNC_DISPATCH;
        desc->invkind = INVOKE_FUNC;
        desc->callconv = CC_STDCALL;
        desc->cParams = static_cast<SHORT>(m.params.size());
        if (!m.params.empty()) {
            // Allocated only when there are parameters; otherwise the pointer stays null, which
            // ReleaseFuncDesc can pass to delete[].
            desc->lprgelemdescParam = new ELEMDESC[m.params.size()]{};
            for (size_t i = 0; i < m.params.size(); ++i) {
                desc->lprgelemdescParam[i].tdesc.vt = m.params[i].type;
                desc->lprgelemdescParam[i].paramdesc.wParamFlags = PARAMFLAG_FIN;
            }
        }
        // A method left at the default VT_EMPTY is reported as returning VT_VOID. GetVarDesc
        // passes a property's type on unchanged.
        desc->elemdescFunc.tdesc.vt = m.type == VT_EMPTY ? static_cast<VARTYPE>(VT_VOID) : m.type;
        *out = desc;
        return S_OK;
    }
    STDMETHODIMP GetVarDesc(UINT index, VARDESC** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (index >= m_vars.size()) return TYPE_E_ELEMENTNOTFOUND;
        const TypeMember& m = m_desc.members[m_vars[index]];
        auto* desc = new VARDESC{};
        desc->memid = m.id;
        desc->varkind = VAR_DISPATCH;
        desc->elemdescVar.tdesc.vt = m.type;
        *out = desc;
        return S_OK;
    }
    STDMETHODIMP GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) override {
        if (!names || !count) return E_INVALIDARG;
        *count = 0;
        const TypeMember* m = Member(id);
        if (!m) return TYPE_E_ELEMENTNOTFOUND;
        // Tested after the lookup, so an unknown id fails even with no room for names, and before
        // the first write, which needs one slot.
        if (maxNames == 0) return S_OK;
        // The member's own name comes first, then its parameters in order. With three parameters
        // and maxNames 2, the caller gets the member name and the first parameter, and a count of
        // 2.
        names[(*count)++] = AllocText(m->name);
        for (const TypeMember::Param& p : m->params) {
            if (*count >= maxNames) break;
            names[(*count)++] = AllocText(p.name);
        }
        return S_OK;
    }
    STDMETHODIMP GetRefTypeOfImplType(UINT, HREFTYPE* out) override {
        if (!out) return E_INVALIDARG;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    STDMETHODIMP GetImplTypeFlags(UINT, INT* out) override {
        if (!out) return E_INVALIDARG;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    STDMETHODIMP GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
        if (!names || !ids || count == 0) return E_INVALIDARG;
        // Every id gets a value before any lookup can fail; the loop below also relies on this
        // mark to detect names it did not match.
        for (UINT i = 0; i < count; ++i)
            ids[i] = MEMBERID_NIL;
        const TypeMember* found = nullptr;
        if (names[0]) {
            for (const TypeMember& m : m_desc.members)
                if (SameNameNoCase(m.name, names[0])) {
                    // The first match in declaration order wins, across methods and properties
                    // alike.
                    found = &m;
                    break;
                }
        }
        if (!found) return DISP_E_UNKNOWNNAME;
        ids[0] = found->id;
        HRESULT hr = S_OK;
        // Further names are the method's parameters, by position.
        for (UINT i = 1; i < count; ++i) {
            // Positions count from zero: for a method with parameters x and y, asking for its name
            // and "y" gives its DISPID and 1. A null name matches nothing.
            for (size_t p = 0; p < found->params.size() && names[i]; ++p)
                if (SameNameNoCase(found->params[p].name, names[i])) ids[i] = static_cast<MEMBERID>(p);
            // One unknown name does not stop the loop, so the ids of the other names are still
            // filled in when the call fails.
            if (ids[i] == MEMBERID_NIL) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    STDMETHODIMP Invoke(PVOID instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excepInfo, UINT* argErr) override {
        // The instance arrives as an untyped pointer and is cast without QueryInterface, so the
        // caller must pass the object's IDispatch pointer itself.
        if (!instance) return E_INVALIDARG;
        if (!Member(id)) return DISP_E_MEMBERNOTFOUND;
        // A dispatch interface is called through the instance's own IDispatch.
        auto* dispatch = static_cast<IDispatch*>(instance);
        return dispatch->Invoke(id, IID_NULL, m_desc.lcid, flags, params, result, excepInfo, argErr);
    }
    STDMETHODIMP GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override {
        const std::wstring* n = &m_desc.name;
        const std::wstring* h = &m_desc.help;
        // MEMBERID_NIL asks about the interface itself. An unknown id returns before any output is
        // written.
        if (id != MEMBERID_NIL) {
            const TypeMember* m = Member(id);
            if (!m) return TYPE_E_ELEMENTNOTFOUND;
            n = &m->name;
            h = &m->help;
        }
        if (name) *name = AllocText(*n);
        if (doc) *doc = h->empty() ? nullptr : AllocText(*h);
        if (helpContext) *helpContext = 0;
        // The help file is the interface's, also when a member was asked for.
        if (helpFile) *helpFile = m_desc.helpFile.empty() ? nullptr : AllocText(m_desc.helpFile);
        return S_OK;
    }
    STDMETHODIMP GetDllEntry(MEMBERID, INVOKEKIND, BSTR* dll, BSTR* entry, WORD* ordinal) override {
        if (dll) *dll = nullptr;
        if (entry) *entry = nullptr;
        if (ordinal) *ordinal = 0;
        return TYPE_E_BADMODULEKIND;
    }
    STDMETHODIMP GetRefTypeInfo(HREFTYPE, ITypeInfo** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    STDMETHODIMP AddressOfMember(MEMBERID, INVOKEKIND, PVOID* out) override {
        if (out) *out = nullptr;
        return TYPE_E_BADMODULEKIND;
    }
    STDMETHODIMP CreateInstance(IUnknown*, REFIID, PVOID* out) override {
        if (out) *out = nullptr;
        return TYPE_E_WRONGTYPEKIND;
    }
    STDMETHODIMP GetMops(MEMBERID, BSTR* out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetContainingTypeLib(ITypeLib** out, UINT* index) override {
        if (out) *out = nullptr;
        if (index) *index = 0;
        return E_NOTIMPL;
    }
    STDMETHODIMP_(void) ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
    STDMETHODIMP_(void) ReleaseFuncDesc(FUNCDESC* desc) override {
        if (!desc) return;
        // The array goes first, since its pointer is stored in the descriptor.
        delete[] desc->lprgelemdescParam;
        delete desc;
    }
    STDMETHODIMP_(void) ReleaseVarDesc(VARDESC* desc) override { delete desc; }

private:
    // Private, so that outside code has to end the object's life through Release.
    ~DispTypeInfo() = default;

    // Methods and properties share one id space here; if two members have the same id, the first
    // declared is found.
    const TypeMember* Member(MEMBERID id) const {
        for (const TypeMember& m : m_desc.members)
            if (m.id == id) return &m;
        return nullptr;
    }

    // Starts at one: that reference belongs to whoever created the object.
    std::atomic<ULONG> m_refs{1};
    DispInterfaceDesc m_desc;
    std::vector<size_t> m_funcs, m_vars;
};

} // namespace typeinfo_impl

// The caller owns the returned reference and must Release it.
ITypeInfo* CreateDispInterfaceTypeInfo(DispInterfaceDesc desc) {
    return new typeinfo_impl::DispTypeInfo(std::move(desc));
}

} // namespace vek::com

#undef TYPE_E_WRONGTYPEKIND
#undef TYPE_E_BADMODULEKIND
