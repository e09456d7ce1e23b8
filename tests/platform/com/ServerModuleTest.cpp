// The in-process server module of tests/platform/com/server, loaded by path.

#include "platform/com/ClassFactory.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/core/Memory.h"
#include "platform/core/Module.h"
#include "platform/text/TextConv.h"
#include "tests/platform/com/server/TestServer.h"

#include <gtest/gtest.h>

#include <elf.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using vek::ComPtr;

namespace {

// Follows the link to the running executable, so the test modules are found beside it whatever the
// working directory is.
std::filesystem::path TestFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

std::wstring ServerPath() {
    return (TestFolder() / "comtestserver.so").wstring();
}

// The names a shared object exports: its defined global dynamic symbols.
std::set<std::string> ExportedSymbols(const std::filesystem::path& file) {
    // A file that cannot be opened yields an empty image and so an empty set of names, which then
    // fails the caller's comparison.
    std::ifstream in(file, std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (image.size() < sizeof(Elf64_Ehdr)) return names;
    Elf64_Ehdr header;
    // Structures are copied out of the buffer with memcpy, here and below, because a char buffer
    // promises no alignment for them.
    std::memcpy(&header, image.data(), sizeof(header));
    // The structures used below are the 64-bit ones, so other ELF classes and other file formats
    // give an empty set.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    // Section headers form a table at e_shoff. The stride comes from the header's e_shentsize, as
    // the format prescribes.
    auto section = [&](size_t index) {
        Elf64_Shdr s;
        std::memcpy(&s, image.data() + header.e_shoff + index * header.e_shentsize, sizeof(s));
        return s;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        if (symbols.sh_type != SHT_DYNSYM) continue;
        // For a dynamic symbol table, sh_link is the index of the string table that holds its
        // names.
        const Elf64_Shdr strings = section(symbols.sh_link);
        for (size_t k = 0; k < symbols.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym;
            std::memcpy(&sym, image.data() + symbols.sh_offset + k * sizeof(Elf64_Sym), sizeof(sym));
            const unsigned bind = ELF64_ST_BIND(sym.st_info);
            // SHN_UNDEF marks a symbol the module imports. Of the defined ones, those with local
            // binding cannot be seen by other modules, so they are left out as well.
            if (sym.st_shndx == SHN_UNDEF ||
                (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE))
                continue;
            // st_name is an offset into the string table, where each name ends in a zero byte, so
            // the pointer converts directly to a string.
            names.insert(image.data() + strings.sh_offset + sym.st_name);
        }
    }
    return names;
}

// Surrounds each test with CoInitialize and CoUninitialize, and compares the number of active
// CBaseObject instances before and after. An object the test leaks on the host's side shows up in
// TearDown, which runs after the test's locals have released theirs.
class ServerModule : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        // A baseline instead of an expected zero, so that a test answers only for its own objects.
        m_objectsBefore = CBaseObject::ObjectsActive();
    }
    void TearDown() override {
        EXPECT_EQ(CBaseObject::ObjectsActive(), m_objectsBefore);
        CoUninitialize();
    }

    HRESULT Create(REFCLSID clsid, IUnknown* outer, REFIID riid, void** ppv) {
        return vek::com::CreateFromModule(ServerPath(), clsid, outer, riid, ppv);
    }

    LONG m_objectsBefore = 0;
};

TEST_F(ServerModule, ExportsOnlyTheServerEntryPoints) {
    // Whole sets are compared, so one extra exported name fails the test just as a missing one
    // does.
    const std::set<std::string> expected{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                         "DllUnregisterServer"};
    EXPECT_EQ(ExportedSymbols(TestFolder() / "comtestserver.so"), expected);

    HMODULE module = LoadLibraryW(ServerPath().c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_NE(GetProcAddress(module, "DllGetClassObject"), nullptr);
    // The lookup at run time has to agree with the symbol table: these names stay private to the
    // module.
    EXPECT_EQ(GetProcAddress(module, "g_Templates"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "g_cTemplates"), nullptr);
    FreeLibrary(module);
}

TEST_F(ServerModule, CreatesObjectsWhoseMemoryTheHostFrees) {
    ComPtr<ITestWidget> widget;
    ASSERT_EQ(Create(CLSID_TestWidget, nullptr, IID_ITestWidget, reinterpret_cast<void**>(&widget)), S_OK);
    widget->SetValue(41);
    LONG value = 0;
    widget->GetValue(&value);
    EXPECT_EQ(value, 41);

    // Process-heap block from the module, freed here.
    void* block = nullptr;
    ASSERT_EQ(widget->AllocateHeapBlock(100, 0x5A, &block), S_OK);
    // The host can measure and free the block because the module allocates from the same process
    // heap. Byte 99 is the last of the 100 and shows that the fill reached the end.
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, block), 100u);
    EXPECT_EQ(static_cast<BYTE*>(block)[99], 0x5A);
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block));
    EXPECT_FALSE(HeapFree(GetProcessHeap(), 0, block)); // a second free is refused, not a crash

    wchar_t* label = nullptr;
    ASSERT_EQ(widget->CopyLabel(&label), S_OK);
    EXPECT_STREQ(label, L"widget");
    // The label is task memory owned by the caller, unlike the heap block above, so it needs a
    // different release function.
    CoTaskMemFree(label);
}

TEST_F(ServerModule, ModuleObjectCanBeAggregatedByAHostObject) {
    // Aggregates the module's widget: the host passes its own unknown as the outer one and exposes
    // ITestWidget as if it were its own. COM requires that an aggregated object is first asked for
    // IID_IUnknown, which returns the inner unknown that m_inner keeps.
    class Host : public CUnknown {
    public:
        explicit Host(HRESULT* hr) : CUnknown(NAME("Host"), nullptr) {
            *hr = vek::com::CreateFromModule(ServerPath(), CLSID_TestWidget, GetOwner(), IID_IUnknown,
                                             reinterpret_cast<void**>(&m_inner));
        }
        STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
            // The interface comes from the inner object, but its reference counting goes to the
            // outer one. If creation failed, m_inner is null and the base class answers instead.
            if (riid == IID_ITestWidget && m_inner) return m_inner->QueryInterface(riid, ppv);
            return CUnknown::NonDelegatingQueryInterface(riid, ppv);
        }

    private:
        ComPtr<IUnknown> m_inner;
    };
    HRESULT hr = E_FAIL;
    auto* host = new Host(&hr);
    ComPtr<IUnknown> hostUnknown;
    // Takes the first counted reference to the host. From here hostUnknown governs its lifetime,
    // so there is no delete, and the fixture's count would reveal a host left alive.
    host->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&hostUnknown));
    ASSERT_EQ(hr, S_OK);

    ComPtr<ITestWidget> widget;
    ASSERT_EQ(hostUnknown->QueryInterface(IID_ITestWidget, reinterpret_cast<void**>(&widget)), S_OK);
    ComPtr<IUnknown> identity;
    // COM identity: asking the inner widget for IUnknown must lead to the outer object, so both
    // pointers are equal.
    widget->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    EXPECT_EQ(identity.Get(), hostUnknown.Get());
}

TEST_F(ServerModule, CreationErrors) {
    const std::wstring missing = (TestFolder() / "no-such-module.so").wstring();
    const std::wstring noEntry = (TestFolder() / "comtestnoentry.so").wstring();
    // One row per stage at which creation can fail: loading the module, finding its entry point,
    // finding the class, constructing the object, and asking it for the interface.
    struct Case {
        const char* name;
        std::wstring path;
        GUID clsid;
        GUID iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"missing module", missing, CLSID_TestWidget, IID_IUnknown, CO_E_DLLNOTFOUND},
        {"module without DllGetClassObject", noEntry, CLSID_TestWidget, IID_IUnknown, CO_E_ERRORINDLL},
        {"class the module does not serve", ServerPath(), CLSID_TestUnknown, IID_IUnknown,
         CLASS_E_CLASSNOTAVAILABLE},
        {"creation function fails", ServerPath(), CLSID_TestFailing, IID_IUnknown, E_ACCESSDENIED},
        {"interface the object lacks", ServerPath(), CLSID_TestWidget, IID_IPersist, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts non-null, so that the null check below proves the failing call cleared the
        // output.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(vek::com::CreateFromModule(c.path, c.clsid, nullptr, c.iid, &out), c.expected);
        EXPECT_EQ(out, nullptr);
    }
    // Kept out of the table because there is no output to inspect here.
    EXPECT_EQ(Create(CLSID_TestWidget, nullptr, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ServerModule, EntryPointsFollowTheBaseClasses) {
    // This load keeps the module in place for the whole test; the function pointers below are
    // valid only until FreeLibrary.
    HMODULE module = LoadLibraryW(ServerPath().c_str());
    ASSERT_NE(module, nullptr);
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
    // The type is borrowed for the two registration functions, which likewise take no arguments
    // and return an HRESULT.
    auto registerServer = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllRegisterServer"));
    auto unregisterServer = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllUnregisterServer"));
    ASSERT_TRUE(getClassObject && canUnload && registerServer && unregisterServer);

    EXPECT_EQ(registerServer(), TEST_SERVER_REGISTERED);
    EXPECT_EQ(unregisterServer(), TEST_SERVER_UNREGISTERED);

    void* out = reinterpret_cast<void*>(1);
    // The class object is a factory. ITestWidget belongs to the instances it creates, so the
    // request fails and the output is cleared.
    EXPECT_EQ(getClassObject(CLSID_TestWidget, IID_ITestWidget, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(getClassObject(CLSID_TestUnknown, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(getClassObject(CLSID_TestWidget, IID_IClassFactory, nullptr), E_POINTER);

    // Nothing is alive or locked yet, which also shows that the failed requests above left no
    // object behind.
    EXPECT_EQ(canUnload(), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_TestWidget, IID_IUnknown, reinterpret_cast<void**>(&factory)), S_OK);
    ComPtr<ITestWidget> widget;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestWidget, reinterpret_cast<void**>(&widget)), S_OK);
    factory->LockServer(TRUE);
    factory.Reset();
    // Two things hold the module now: the widget and the server lock. Releasing the factory did
    // not undo its LockServer call.
    EXPECT_EQ(canUnload(), S_FALSE);

    // The initialisation routine ran once, when the module was first loaded.
    LONG loads = 0;
    widget->GetInitCalls(&loads);
    EXPECT_EQ(loads, 1);

    widget.Reset();
    EXPECT_EQ(canUnload(), S_FALSE); // still locked
    ASSERT_EQ(getClassObject(CLSID_TestWidget, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // A different factory object undoes the lock taken through the first one, because the lock
    // count belongs to the module and not to a factory.
    factory->LockServer(FALSE);
    factory.Reset();
    EXPECT_EQ(canUnload(), S_OK);
    // Both pointers had to be reset before this, since the code that releases their objects lives
    // in the module.
    FreeLibrary(module);
}

TEST_F(ServerModule, UnusedAutoFreeModulesAreFreed) {
    // A copy of its own, so that no other test holds the module.
    const std::filesystem::path copy =
        std::filesystem::path(::testing::TempDir()) / ("comtestserver-" + std::to_string(::getpid()) + ".so");
    std::filesystem::copy_file(TestFolder() / "comtestserver.so", copy,
                               std::filesystem::copy_options::overwrite_existing);
    // Not const, because CoLoadLibrary takes a pointer to writable characters.
    std::wstring path = copy.wstring();

    HINSTANCE module = CoLoadLibrary(path.data(), TRUE);
    ASSERT_NE(module, nullptr);
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    ASSERT_NE(getClassObject, nullptr);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_TestWidget, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);

    CoFreeUnusedLibraries(); // the factory is alive: the module stays
    // GetProcAddress serves as a probe: it finds the symbol while the module is loaded and returns
    // null once the handle has been freed.
    EXPECT_NE(GetProcAddress(module, "DllCanUnloadNow"), nullptr);
    factory.Reset();
    // With the factory gone, the module agrees to be unloaded and the auto-free flag lets this
    // call free it. getClassObject must not be called after this.
    CoFreeUnusedLibraries();
    EXPECT_EQ(GetProcAddress(module, "DllCanUnloadNow"), nullptr);

    // Without auto-free only CoFreeLibrary frees it.
    module = CoLoadLibrary(path.data(), FALSE);
    ASSERT_NE(module, nullptr);
    CoFreeUnusedLibraries();
    // The module has no live objects here, so only the missing auto-free flag keeps it loaded.
    EXPECT_NE(GetProcAddress(module, "DllCanUnloadNow"), nullptr);
    CoFreeLibrary(module);
    EXPECT_EQ(GetProcAddress(module, "DllCanUnloadNow"), nullptr);

    EXPECT_EQ(CoLoadLibrary(nullptr, TRUE), nullptr);
    std::filesystem::remove(copy);
}

} // namespace
