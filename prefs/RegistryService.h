#pragma once
// The registry service: a COM class that writes the file-type and
// machine-wide registry keys for the association code. Callers reach its
// methods by their place in the method table, so the order below is fixed;
// the places nobody calls answer E_NOTIMPL. Results are never looked at by
// the callers. Here every hive belongs to the user, so the class runs in
// process and needs no rights of its own.

#include "platform/com/Unknown.h"

// Root codes of the service's methods.
enum RegistryRootCode { kRegistryRootClasses = 0, kRegistryRootUser = 1, kRegistryRootMachine = 2 };

VEK_GUID(CLSID_RegistryService, 0xFAE82D06, 0x6DFC, 0x4802, 0xA7, 0x64, 0x65, 0x58, 0x2E, 0xF9, 0x28, 0xC4);
VEK_GUID(IID_IRegistryService, 0x06590FE0, 0x7ABB, 0x41E0, 0xB5, 0x65, 0xC3, 0x12, 0xB0, 0xAF, 0x39, 0x51);

struct IRegistryService : public IUnknown {
    STDMETHOD(Reserved3)() = 0;                                                             // 3
    STDMETHOD(SetString)(int root, LPCWSTR key, LPCWSTR valueName, LPCWSTR text) = 0;       // 4
    STDMETHOD(Reserved5)() = 0;                                                             // 5
    STDMETHOD(Reserved6)() = 0;                                                             // 6
    STDMETHOD(SetDword)(int root, LPCWSTR key, LPCWSTR valueName, DWORD value) = 0;         // 7
    STDMETHOD(Reserved8)() = 0;                                                             // 8
    STDMETHOD(Reserved9)() = 0;                                                             // 9
    STDMETHOD(Reserved10)() = 0;                                                            // 10
    STDMETHOD(Reserved11)() = 0;                                                            // 11
    STDMETHOD(Reserved12)() = 0;                                                            // 12
    STDMETHOD(Reserved13)() = 0;                                                            // 13
    STDMETHOD(Reserved14)() = 0;                                                            // 14
    STDMETHOD(DeleteKey)(int root, LPCWSTR key) = 0;                                        // 15
    STDMETHOD(DeleteValue)(int root, LPCWSTR key, LPCWSTR valueName) = 0;                   // 16
    STDMETHOD(Reserved17)() = 0;                                                            // 17
    STDMETHOD(Reserved18)() = 0;                                                            // 18
    STDMETHOD(Reserved19)() = 0;                                                            // 19
    STDMETHOD(RegisterProgId)(LPCWSTR prefix, LPCWSTR extension, LPCWSTR description, LPCWSTR iconText,
                              LPCWSTR openCommand, DWORD flags) = 0;                        // 20
    STDMETHOD(RegisterVerb)(LPCWSTR prefix, LPCWSTR extension, LPCWSTR verb, LPCWSTR verbText,
                            LPCWSTR command) = 0;                                           // 21
    STDMETHOD(UnregisterProgId)(LPCWSTR prefix, LPCWSTR extension) = 0;                     // 22
    STDMETHOD(AssociateExtension)(LPCWSTR prefix, LPCWSTR extension) = 0;                   // 23
    STDMETHOD(UnassociateExtension)(LPCWSTR prefix, LPCWSTR extension) = 0;                 // 24
};
VEK_COM_INTERFACE_IID(IRegistryService, IID_IRegistryService);

// Adds the class to the process's class table (once; later calls do nothing).
void RegisterRegistryServiceClass();
