// ynf.so as the host meets it: loaded by file name, its filters made through
// DllGetClassObject, and registered and unregistered without leaving anything.

#include "filters/ynf/ShoutcastFilter.h"
#include "filters/ynf/YnfGuids.h"

#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterRegistry.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <string>

namespace {

using vek::ComPtr;

// Exercises ynf.so through the exported entry points that a COM host uses. A helper loads the
// module once, keeps the handle in a function-local static shared by the tests, and returns a
// symbol that the test casts to its signature. Two tests go from DllGetClassObject to a class
// factory to a filter, then ask the filter for its class id and its interfaces. The last registers
// the module and reads the result back through the registry, the filter category and
// CoCreateInstance, then unregisters it, so its steps depend on their order.
void* YnfModuleEntry(const char* name) {
    // Without VEK_BIN_DIR the module is looked for in the current directory. The path contains a
    // slash either way, so dlopen takes it as a file and does not search the library path.
    const char* bin = std::getenv("VEK_BIN_DIR");
    const std::string path = std::string(bin ? bin : ".") + "/ynf.so";
    // The static is initialised on the first call alone, so a failed load is remembered as null
    // and not tried again. RTLD_NOW makes an unresolved symbol fail here instead of in the middle
    // of a test.
    static void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // A fatal ASSERT needs a function returning void, so the failure is recorded without
        // returning and callers check the null themselves.
        ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
        return nullptr;
    }
    return dlsym(module, name);
}

// Takes the braced text form of the class id. A failed open for whatever reason counts as absent,
// and the key is closed again at once because its existence is the whole question.
bool ClassKeyExists(const wchar_t* clsidText) {
    HKEY key = nullptr;
    const std::wstring path = std::wstring(L"CLSID\\") + clsidText;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Reads a value under HKEY_CLASSES_ROOT as text, with a null name meaning the key's default value.
// Failures come back as two different marker strings, so a failed comparison shows whether the key
// or the value was missing.
std::wstring ValueOf(const std::wstring& path, const wchar_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return L"<no key>";
    wchar_t buffer[512] = {};
    // The size is in bytes, not characters. A value too large for the buffer makes the query fail
    // and is reported as "<no value>".
    DWORD size = sizeof buffer;
    DWORD type = 0;
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::wstring(buffer) : L"<no value>";
}

// Searches the legacy filter category for the class. The merit is written on a match and left
// alone otherwise; pass null when it is not wanted.
bool InFilterCategory(const CLSID& clsid, DWORD* merit) {
    for (const auto& f : vek::dshow::FilterRegistry::Get().InCategory(CLSID_LegacyAmFilterCategory))
        if (f.clsid == clsid) {
            if (merit) *merit = f.registration.merit;
            return true;
        }
    return false;
}

// Follows the host's route to one filter: class object, factory, instance. The steps that yield a
// pointer used later are ASSERTs, since going on after a failure would call through null.
TEST(YnfModule, MakesTheShoutcastFilterByClass) {
    using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(YnfModuleEntry("DllGetClassObject"));
    ASSERT_TRUE(getClassObject);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_YnfShoutcastFilter, IID_IClassFactory,
                             reinterpret_cast<void**>(factory.GetAddressOf())),
              S_OK);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.GetAddressOf())),
              S_OK);
    CLSID clsid{};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_YnfShoutcastFilter);
    ComPtr<IUnknown> radio;
    EXPECT_EQ(filter->QueryInterface(IID_IYSHOUTcast, reinterpret_cast<void**>(radio.GetAddressOf())), S_OK);
    // The interface is one the filter has just granted, so the refusal can come from the null out
    // pointer alone.
    EXPECT_EQ(filter->QueryInterface(IID_IYSHOUTcast, nullptr), E_POINTER);
    ComPtr<IClassFactory> none;
    // An interface id stands in the place of a class id here, which gives a well-formed GUID that
    // names no class of the module.
    EXPECT_EQ(getClassObject(IID_IYnf, IID_IClassFactory, reinterpret_cast<void**>(none.GetAddressOf())),
              CLASS_E_CLASSNOTAVAILABLE)
        << "a class the module does not have";
}

// Repeats the factory route for the remaining classes and checks which interfaces each one grants
// or refuses, so that an interface added to a shared base by mistake shows up.
TEST(YnfModule, MakesTheOtherFiltersByClass) {
    using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(YnfModuleEntry("DllGetClassObject"));
    ASSERT_TRUE(getClassObject);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_YnfMp4Filter, IID_IClassFactory, reinterpret_cast<void**>(factory.GetAddressOf())),
              S_OK);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.GetAddressOf())),
              S_OK);
    CLSID clsid{};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_YnfMp4Filter);
    // The alias answers with the file-source interface.
    ComPtr<IFileSourceFilter> byAlias, byName;
    // Both queries must give the same pointer, not merely two working ones.
    ASSERT_EQ(filter->QueryInterface(IID_YNF_Mp4Alias, reinterpret_cast<void**>(byAlias.GetAddressOf())), S_OK);
    ASSERT_EQ(filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(byName.GetAddressOf())), S_OK);
    EXPECT_EQ(byAlias.Get(), byName.Get());
    EXPECT_EQ(byName->Load(nullptr, nullptr), E_POINTER);
    // A non-null marker that is not dereferenced: finding null afterwards proves that GetCurFile
    // wrote the result. No file is current, as the Load above was refused.
    LPOLESTR name = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(byName->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(name, nullptr);

    // The FLV filter: a file source without the MP4 alias.
    ComPtr<IClassFactory> flvFactory;
    ASSERT_EQ(getClassObject(CLSID_YnfFlvFilter, IID_IClassFactory, reinterpret_cast<void**>(flvFactory.GetAddressOf())),
              S_OK);
    ComPtr<IBaseFilter> flv;
    ASSERT_EQ(flvFactory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(flv.GetAddressOf())), S_OK);
    // The variable still holds the MP4 filter's class id, so a call that returned S_OK without
    // writing would fail the next comparison.
    EXPECT_EQ(flv->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_YnfFlvFilter);
    ComPtr<IFileSourceFilter> flvFile;
    EXPECT_EQ(flv->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(flvFile.GetAddressOf())), S_OK);
    ComPtr<IUnknown> alias;
    EXPECT_EQ(flv->QueryInterface(IID_YNF_Mp4Alias, reinterpret_cast<void**>(alias.GetAddressOf())), E_NOINTERFACE);

    // The AVI filter: a file source with the network control interface.
    ComPtr<IClassFactory> aviFactory;
    ASSERT_EQ(getClassObject(CLSID_YnfAviFilter, IID_IClassFactory, reinterpret_cast<void**>(aviFactory.GetAddressOf())),
              S_OK);
    ComPtr<IBaseFilter> avi;
    ASSERT_EQ(aviFactory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(avi.GetAddressOf())), S_OK);
    EXPECT_EQ(avi->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_YnfAviFilter);
    ComPtr<IFileSourceFilter> aviFile;
    EXPECT_EQ(avi->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(aviFile.GetAddressOf())), S_OK);
    ComPtr<IUnknown> control;
    EXPECT_EQ(avi->QueryInterface(IID_IYnf, reinterpret_cast<void**>(control.GetAddressOf())), S_OK);
    // The FLV filter is asked again here to show that the interface just granted by the AVI filter
    // is not common to all file sources. The holder is still empty because its earlier query was
    // refused.
    EXPECT_EQ(flv->QueryInterface(IID_IYnf, reinterpret_cast<void**>(alias.GetAddressOf())), E_NOINTERFACE);

    // The Ogg filter: a file source with its agent and window interface.
    ComPtr<IClassFactory> oggFactory;
    ASSERT_EQ(getClassObject(CLSID_YnfOggFilter, IID_IClassFactory, reinterpret_cast<void**>(oggFactory.GetAddressOf())),
              S_OK);
    ComPtr<IBaseFilter> ogg;
    ASSERT_EQ(oggFactory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(ogg.GetAddressOf())), S_OK);
    EXPECT_EQ(ogg->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_YnfOggFilter);
    ComPtr<IUnknown> oggControl;
    EXPECT_EQ(ogg->QueryInterface(IID_IYnfOgg, reinterpret_cast<void**>(oggControl.GetAddressOf())), S_OK);

    // The service filter: the network control interface of the AVI filter.
    ComPtr<IClassFactory> serviceFactory;
    ASSERT_EQ(getClassObject(CLSID_YnfServiceFilter, IID_IClassFactory,
                             reinterpret_cast<void**>(serviceFactory.GetAddressOf())),
              S_OK);
    ComPtr<IBaseFilter> service;
    ASSERT_EQ(serviceFactory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(service.GetAddressOf())),
              S_OK);
    EXPECT_EQ(service->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_YnfServiceFilter);
    ComPtr<IUnknown> serviceControl;
    EXPECT_EQ(service->QueryInterface(IID_IYnf, reinterpret_cast<void**>(serviceControl.GetAddressOf())), S_OK);
}

// Registration changes state that outlives the calls, so the removal at the end is part of the
// test and also its cleanup.
TEST(YnfModule, RegisterThenUnregisterLeavesNothing) {
    auto registerServer = reinterpret_cast<HRESULT (*)()>(YnfModuleEntry("DllRegisterServer"));
    auto unregisterServer = reinterpret_cast<HRESULT (*)()>(YnfModuleEntry("DllUnregisterServer"));
    ASSERT_TRUE(registerServer && unregisterServer);
    const wchar_t* key = L"{B751D245-0DAA-469E-96BB-D4E0567C46F5}";
    ASSERT_EQ(registerServer(), S_OK);
    // From here to the unregistration the checks are EXPECTs: a failure is recorded and the test
    // still goes on to take the class out again.
    EXPECT_TRUE(ClassKeyExists(key));
    EXPECT_EQ(ValueOf(std::wstring(L"CLSID\\") + key, nullptr), L"Quindle Network(SHOUTcast) Filter");
    EXPECT_EQ(ValueOf(std::wstring(L"CLSID\\") + key + L"\\InprocServer32", L"ThreadingModel"), L"Both");
    // Starts at a value that differs from the expected merit, so a missing category entry fails
    // this comparison as well.
    DWORD merit = 0;
    EXPECT_TRUE(InFilterCategory(CLSID_YnfShoutcastFilter, &merit));
    EXPECT_EQ(merit, 0x200000u);
    ComPtr<IBaseFilter> made;
    EXPECT_EQ(CoCreateInstance(CLSID_YnfShoutcastFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(made.GetAddressOf())),
              S_OK);
    // Lets go of the filter before its class is withdrawn, and leaves the holder empty for the
    // second attempt to create one.
    made.Reset();
    ASSERT_EQ(unregisterServer(), S_OK);
    // The class keys are the registry layer's per-process read-only seeds:
    // what unregistering takes away is the class and the filter-mapper entry.
    EXPECT_FALSE(InFilterCategory(CLSID_YnfShoutcastFilter, nullptr));
    // The same call succeeded while the class was registered, so its failure now shows that the
    // registration itself is gone.
    EXPECT_EQ(CoCreateInstance(CLSID_YnfShoutcastFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(made.GetAddressOf())),
              REGDB_E_CLASSNOTREG);
}

} // namespace
