#pragma once
// Type information: ITypeInfo with the Windows layouts and slot order, and a
// type-information object built from a description in code (a dispatch
// interface: its properties and methods with their DISPIDs, types and
// parameter names).
//
// What it serves: the attributes, member descriptions, names, documentation,
// GetIDsOfNames (member and parameter names, without regard to case) and
// Invoke, which calls the instance's IDispatch::Invoke as a dispatch
// interface's type information does. There is no type library object behind
// it (GetContainingTypeLib answers E_NOTIMPL), no base interface entry
// (cImplTypes 0) and no type compiler, DLL entries, marshalling details or
// instance creation (E_NOTIMPL, as for a dispatch interface on Windows).

#include "platform/com/Automation.h"
#include "platform/com/Guids.h"
#include "platform/core/Guid.h"

#include <string>
#include <vector>

using HREFTYPE = DWORD;

enum TYPEKIND {
    TKIND_ENUM = 0,
    TKIND_RECORD,
    TKIND_MODULE,
    TKIND_INTERFACE,
    TKIND_DISPATCH,
    TKIND_COCLASS,
    TKIND_ALIAS,
    TKIND_UNION,
    TKIND_MAX
};

enum FUNCKIND { FUNC_VIRTUAL = 0, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH };
enum INVOKEKIND { INVOKE_FUNC = 1, INVOKE_PROPERTYGET = 2, INVOKE_PROPERTYPUT = 4, INVOKE_PROPERTYPUTREF = 8 };
enum CALLCONV { CC_FASTCALL = 0, CC_CDECL = 1, CC_MSCPASCAL = 2, CC_MACPASCAL = 3, CC_STDCALL = 4, CC_MAX = 9 };
enum VARKIND { VAR_PERINSTANCE = 0, VAR_STATIC, VAR_CONST, VAR_DISPATCH };

enum TYPEFLAGS {
    TYPEFLAG_FAPPOBJECT = 0x1,
    TYPEFLAG_FCANCREATE = 0x2,
    TYPEFLAG_FLICENSED = 0x4,
    TYPEFLAG_FPREDECLID = 0x8,
    TYPEFLAG_FHIDDEN = 0x10,
    TYPEFLAG_FCONTROL = 0x20,
    TYPEFLAG_FDUAL = 0x40,
    TYPEFLAG_FNONEXTENSIBLE = 0x80,
    TYPEFLAG_FOLEAUTOMATION = 0x100,
    TYPEFLAG_FRESTRICTED = 0x200,
    TYPEFLAG_FAGGREGATABLE = 0x400,
    TYPEFLAG_FREPLACEABLE = 0x800,
    TYPEFLAG_FDISPATCHABLE = 0x1000,
    TYPEFLAG_FREVERSEBIND = 0x2000,
    TYPEFLAG_FPROXY = 0x4000
};

#define PARAMFLAG_NONE 0x0
#define PARAMFLAG_FIN 0x1
#define PARAMFLAG_FOUT 0x2
#define PARAMFLAG_FLCID 0x4
#define PARAMFLAG_FRETVAL 0x8
#define PARAMFLAG_FOPT 0x10
#define PARAMFLAG_FHASDEFAULT 0x20

#define MEMBERID_NIL DISPID_UNKNOWN

struct ARRAYDESC;
struct PARAMDESCEX;
struct ITypeComp;
struct ITypeLib;

struct TYPEDESC {
    union {
        TYPEDESC* lptdesc;
        ARRAYDESC* lpadesc;
        HREFTYPE hreftype;
    };
    VARTYPE vt;
};

struct IDLDESC {
    ULONG_PTR dwReserved;
    USHORT wIDLFlags;
};

struct PARAMDESC {
    PARAMDESCEX* pparamdescex;
    USHORT wParamFlags;
};

struct ELEMDESC {
    TYPEDESC tdesc;
    union {
        IDLDESC idldesc;
        PARAMDESC paramdesc;
    };
};

struct TYPEATTR {
    GUID guid;
    LCID lcid;
    DWORD dwReserved;
    MEMBERID memidConstructor;
    MEMBERID memidDestructor;
    LPOLESTR lpstrSchema;
    ULONG cbSizeInstance;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD cbSizeVft;
    WORD cbAlignment;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    TYPEDESC tdescAlias;
    IDLDESC idldescType;
};

struct FUNCDESC {
    MEMBERID memid;
    SCODE* lprgscode;
    ELEMDESC* lprgelemdescParam;
    FUNCKIND funckind;
    INVOKEKIND invkind;
    CALLCONV callconv;
    SHORT cParams;
    SHORT cParamsOpt;
    SHORT oVft;
    SHORT cScodes;
    ELEMDESC elemdescFunc;
    WORD wFuncFlags;
};

struct VARDESC {
    MEMBERID memid;
    LPOLESTR lpstrSchema;
    union {
        ULONG oInst;
        VARIANT* lpvarValue;
    };
    ELEMDESC elemdescVar;
    WORD wVarFlags;
    VARKIND varkind;
};

struct ITypeInfo : public IUnknown {
    STDMETHOD(GetTypeAttr)(TYPEATTR** ppTypeAttr) = 0;                                                // 3
    STDMETHOD(GetTypeComp)(ITypeComp** ppTComp) = 0;                                                  // 4
    STDMETHOD(GetFuncDesc)(UINT index, FUNCDESC** ppFuncDesc) = 0;                                    // 5
    STDMETHOD(GetVarDesc)(UINT index, VARDESC** ppVarDesc) = 0;                                       // 6
    STDMETHOD(GetNames)(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) = 0;        // 7
    STDMETHOD(GetRefTypeOfImplType)(UINT index, HREFTYPE* pRefType) = 0;                              // 8
    STDMETHOD(GetImplTypeFlags)(UINT index, INT* pImplTypeFlags) = 0;                                 // 9
    STDMETHOD(GetIDsOfNames)(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) = 0;                 // 10
    STDMETHOD(Invoke)
    (PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
     EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;                                                       // 11
    STDMETHOD(GetDocumentation)
    (MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext, BSTR* pBstrHelpFile) = 0; // 12
    STDMETHOD(GetDllEntry)(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName, BSTR* pBstrName,
                           WORD* pwOrdinal) = 0;                                                       // 13
    STDMETHOD(GetRefTypeInfo)(HREFTYPE hRefType, ITypeInfo** ppTInfo) = 0;                            // 14
    STDMETHOD(AddressOfMember)(MEMBERID memid, INVOKEKIND invKind, PVOID* ppv) = 0;                   // 15
    STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) = 0;                   // 16
    STDMETHOD(GetMops)(MEMBERID memid, BSTR* pBstrMops) = 0;                                          // 17
    STDMETHOD(GetContainingTypeLib)(ITypeLib** ppTLib, UINT* pIndex) = 0;                             // 18
    STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* pTypeAttr) = 0;                                       // 19
    STDMETHOD_(void, ReleaseFuncDesc)(FUNCDESC* pFuncDesc) = 0;                                       // 20
    STDMETHOD_(void, ReleaseVarDesc)(VARDESC* pVarDesc) = 0;                                          // 21
};
VEK_COM_INTERFACE_IID(ITypeInfo, IID_ITypeInfo);

namespace vek::com {

// One member of a dispatch interface as its type library declares it.
struct TypeMember {
    struct Param {
        std::wstring name;
        VARTYPE type = VT_I4;
    };
    std::wstring name;
    DISPID id = DISPID_UNKNOWN;
    bool isProperty = false; // a property (a variable of the interface), else a method
    VARTYPE type = VT_EMPTY; // the property's type, or the method's result (VT_VOID: none)
    std::vector<Param> params;
    std::wstring help;
};

struct DispInterfaceDesc {
    GUID iid{};
    std::wstring name;
    std::wstring help;
    WORD typeFlags = TYPEFLAG_FDISPATCHABLE;
    LCID lcid = 0;
    WORD versionMajor = 0, versionMinor = 0;
    std::wstring helpFile;
    std::vector<TypeMember> members;
};

// A new type-information object of a dispatch interface at one reference.
ITypeInfo* CreateDispInterfaceTypeInfo(DispInterfaceDesc desc);

} // namespace vek::com
