// Type information of a dispatch interface described in code: attributes,
// member descriptions, names and ids that agree with the object's dispatch
// table, and Invoke reaching the object.

#include "platform/com/DispatchTable.h"
#include "platform/com/TypeInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace typeinfo_test {

// {11112222-3333-4444-5555-666677778888}
VEK_GUID(IID_TypeInfoTestDisp, 0x11112222, 0x3333, 0x4444, 0x55, 0x55, 0x66, 0x66, 0x77, 0x77, 0x88, 0x88);

// An object whose IDispatch is a dispatch table: a property "Volume" (1) and
// a method "Add" (2) of two longs.
class TableObject final : public IDispatch {
public:
    // Both property handlers capture this, so the object has to stay at one address for as long as
    // its table is used. A copy would carry handlers that still read and write the volume of the
    // first object.
    TableObject() {
        table.AddProperty(
            L"Volume", 1, VT_I4,
            [this](VARIANT* v) {
                v->vt = VT_I4;
                v->lVal = volume;
                return S_OK;
            },
            [this](const VARIANT& v) {
                volume = v.lVal;
                return S_OK;
            });
        // The type list gives the table the method's parameter types. For Add(2, 40) the handler
        // sums the two lVal fields and puts 42 in the result as VT_I4.
        table.AddMethod(L"Add", 2, {VT_I4, VT_I4}, [](vek::com::DispatchCall& call) {
            call.result->vt = VT_I4;
            call.result->lVal = call.args[0].lVal + call.args[1].lVal;
            return S_OK;
        });
    }
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
        *ppv = this;
        return S_OK;
    }
    // The object lives on the test's stack, so the counts are fixed numbers and Release deletes
    // nothing.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // The object reports no type information of its own; the tests build it separately from
    // TestDesc and pass the object to it as the instance.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return table.GetIDsOfNames(names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                        UINT* argErr) override {
        return table.Invoke(id, flags, params, result, excep, argErr);
    }

    vek::com::DispatchTable table;
    long volume = 7;
};

// Describes the same Volume and Add, with the same ids, as the table of TableObject. Change both
// together, or the comparison of ids and the calls through Invoke fail.
vek::com::DispInterfaceDesc TestDesc() {
    vek::com::DispInterfaceDesc desc;
    desc.iid = IID_TypeInfoTestDisp;
    desc.name = L"_DTest";
    desc.help = L"Dispatch interface for the test";
    desc.typeFlags = TYPEFLAG_FHIDDEN | TYPEFLAG_FDISPATCHABLE;
    desc.lcid = 0x0409;
    desc.versionMajor = 1;
    desc.helpFile = L"Test.hlp";
    // The flag after the id separates properties (true) from methods (false), and each kind is
    // numbered on its own in the order given here. Add and Stop become functions 0 and 1, Volume
    // and Mute become variables 0 and 1. Inserting a member shifts the indexes and counts the
    // first test expects.
    desc.members = {
        {L"Volume", 1, true, VT_I4, {}, L""},
        {L"Add", 2, false, VT_I4, {{L"a", VT_I4}, {L"b", VT_I4}}, L"Adds"},
        {L"Mute", 3, true, VT_I1, {}, L""},
        {L"Stop", 4, false, VT_EMPTY, {}, L""},
    };
    return desc;
}

// Owns the one reference that comes with the created type information and releases it at the end
// of the test, also when an ASSERT returns early. Do not copy it, since each copy would release
// that same reference.
struct HeldInfo {
    explicit HeldInfo(ITypeInfo* i) : info(i) {}
    ~HeldInfo() {
        if (info) info->Release();
    }
    ITypeInfo* operator->() const { return info; }
    ITypeInfo* info;
};

// Takes over the string and frees it, so call it once for each BSTR received. The length comes
// from SysStringLen, not from a terminator. A null BSTR turns into "(null)", which makes a missing
// text show up as a failed comparison instead of a crash.
std::wstring Take(BSTR text) {
    std::wstring out = text ? std::wstring(text, SysStringLen(text)) : L"(null)";
    SysFreeString(text);
    return out;
}

TEST(TypeInfo, AttributesAndMemberDescriptions) {
    HeldInfo info(vek::com::CreateDispInterfaceTypeInfo(TestDesc()));
    void* same = nullptr;
    ASSERT_EQ(info->QueryInterface(IID_ITypeInfo, &same), S_OK);
    EXPECT_EQ(same, info.info);
    // Gives back the reference QueryInterface added; the holder keeps its own.
    info->Release();

    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, IID_TypeInfoTestDisp);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_EQ(attr->cFuncs, 2);
    EXPECT_EQ(attr->cVars, 2);
    EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FHIDDEN | TYPEFLAG_FDISPATCHABLE);
    EXPECT_EQ(attr->lcid, 0x0409u);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    // Descriptions are handed out by the type information and go back through the matching Release
    // call, here and for the function and variable descriptions below.
    info->ReleaseTypeAttr(attr);

    FUNCDESC* func = nullptr;
    ASSERT_EQ(info->GetFuncDesc(0, &func), S_OK);
    // Function 0 is Add although it is the second member described, because Volume before it
    // counts as a variable.
    EXPECT_EQ(func->memid, 2);
    EXPECT_EQ(func->funckind, FUNC_DISPATCH);
    EXPECT_EQ(func->invkind, INVOKE_FUNC);
    ASSERT_EQ(func->cParams, 2);
    EXPECT_EQ(func->lprgelemdescParam[1].tdesc.vt, VT_I4);
    EXPECT_EQ(func->elemdescFunc.tdesc.vt, VT_I4);
    info->ReleaseFuncDesc(func);
    ASSERT_EQ(info->GetFuncDesc(1, &func), S_OK);
    // Stop is described with VT_EMPTY as its result, which a function description reports as
    // VT_VOID.
    EXPECT_EQ(func->elemdescFunc.tdesc.vt, VT_VOID);
    EXPECT_EQ(func->cParams, 0);
    info->ReleaseFuncDesc(func);
    // Two functions exist, so index 2 is the first one past the end.
    EXPECT_EQ(info->GetFuncDesc(2, &func), TYPE_E_ELEMENTNOTFOUND);

    VARDESC* var = nullptr;
    ASSERT_EQ(info->GetVarDesc(1, &var), S_OK);
    EXPECT_EQ(var->memid, 3);
    EXPECT_EQ(var->varkind, VAR_DISPATCH);
    EXPECT_EQ(var->elemdescVar.tdesc.vt, VT_I1);
    info->ReleaseVarDesc(var);
    EXPECT_EQ(info->GetVarDesc(2, &var), TYPE_E_ELEMENTNOTFOUND);

    BSTR names[3] = {};
    UINT count = 0;
    // The member's own name comes first and its parameters follow in declared order, so Add fills
    // three entries.
    ASSERT_EQ(info->GetNames(2, names, 3, &count), S_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(Take(names[0]), L"Add");
    EXPECT_EQ(Take(names[1]), L"a");
    EXPECT_EQ(Take(names[2]), L"b");
    // With room for one name the call still succeeds and delivers the member name alone. Take is
    // then called just to free it.
    ASSERT_EQ(info->GetNames(2, names, 1, &count), S_OK);
    EXPECT_EQ(count, 1u);
    Take(names[0]);
    EXPECT_EQ(info->GetNames(99, names, 3, &count), TYPE_E_ELEMENTNOTFOUND);

    BSTR name = nullptr, doc = nullptr, file = nullptr;
    // MEMBERID_NIL asks for the texts of the interface itself instead of a member. Null out
    // pointers mark the parts the caller does not want, here the help context.
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, &file), S_OK);
    EXPECT_EQ(Take(name), L"_DTest");
    EXPECT_EQ(Take(doc), L"Dispatch interface for the test");
    EXPECT_EQ(Take(file), L"Test.hlp");
    ASSERT_EQ(info->GetDocumentation(2, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Take(name), L"Add");
    EXPECT_EQ(Take(doc), L"Adds");
    EXPECT_EQ(info->GetDocumentation(99, &name, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
    ITypeLib* lib = nullptr;
    UINT index = 5;
    EXPECT_EQ(info->GetContainingTypeLib(&lib, &index), E_NOTIMPL);
    EXPECT_EQ(lib, nullptr);
}

TEST(TypeInfo, NamesAndIdsAgreeWithTheDispatchTableAndInvokeReachesTheObject) {
    HeldInfo info(vek::com::CreateDispInterfaceTypeInfo(TestDesc()));
    TableObject object;
    // The names differ in case from the described ones, so the lookup has to ignore case both in
    // the type information and in the table.
    struct Case {
        const wchar_t* name;
        MEMBERID id;
    } cases[] = {{L"Volume", 1}, {L"volume", 1}, {L"ADD", 2}};
    for (const Case& c : cases) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
        // Both ids start at 0, which no case expects, so an id that was not written is noticed.
        MEMBERID fromInfo = 0;
        DISPID fromTable = 0;
        ASSERT_EQ(info->GetIDsOfNames(names, 1, &fromInfo), S_OK);
        ASSERT_EQ(object.GetIDsOfNames(IID_NULL, names, 1, 0, &fromTable), S_OK);
        EXPECT_EQ(fromInfo, c.id);
        EXPECT_EQ(fromInfo, fromTable);
    }
    // The first name is the member and the others are its parameters, whose ids are zero-based
    // positions: "B" matches b, the second one, and yields 1. The unknown "c" yields MEMBERID_NIL
    // and fails the call, yet the ids that were found are still filled in.
    LPOLESTR withParams[] = {const_cast<LPOLESTR>(L"Add"), const_cast<LPOLESTR>(L"B"),
                             const_cast<LPOLESTR>(L"c")};
    MEMBERID ids[3] = {};
    EXPECT_EQ(info->GetIDsOfNames(withParams, 3, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], MEMBERID_NIL);
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"Nothing")};
    EXPECT_EQ(info->GetIDsOfNames(unknown, 1, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], MEMBERID_NIL);

    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = VT_I4, args[0].lVal = 40; // last argument first
    args[1].vt = VT_I4, args[1].lVal = 2;
    DISPPARAMS params{args, nullptr, 2, 0};
    VARIANT result;
    VariantInit(&result);
    // The instance is passed as an untyped pointer, so it must be the address of the object's
    // IDispatch. The call has to arrive at the Add handler to produce 2 + 40 = 42.
    ASSERT_EQ(info->Invoke(&object, 2, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.lVal, 42);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(info->Invoke(static_cast<IDispatch*>(&object), 1, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                           nullptr),
              S_OK);
    // This is the initial volume of TableObject, read through its getter. The result variant can
    // be reused without clearing because a VT_I4 owns nothing.
    EXPECT_EQ(result.lVal, 7);
    EXPECT_EQ(info->Invoke(&object, 99, DISPATCH_METHOD, &none, &result, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(info->Invoke(nullptr, 2, DISPATCH_METHOD, &params, &result, nullptr, nullptr), E_INVALIDARG);
}

} // namespace typeinfo_test
