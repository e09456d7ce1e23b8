// Learning a module's filters without registering them.

#include "engine/FilterMapper2.h"

#include "platform/core/Folders.h"
#include "platform/core/Module.h"
#include "platform/registry/RegistryControl.h"
#include "platform/text/TextConv.h"
#include "tests/engine/module/EngineTestModule.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace registrationcapturetest {

using vek::ComPtr;

// Initialised before the tests run. The same wide text goes to LoadLibraryW and to
// RegisterModuleCaptured, and the decoder's record must give it back unchanged as its path.
const std::wstring kModulePath = vek::text::Utf8ToWide(VEK_ENGINE_TEST_MODULE);

// Binary mode keeps the bytes as they are on disk, so two snapshots of a hive can be compared
// exactly. A file that cannot be opened reads as an empty string, not as an error.
std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns a marker text instead of failing, so one comparison tells a missing key from a missing
// value. An empty key opens the root itself, and an empty name reads the key's default value.
std::wstring ReadString(HKEY root, const wchar_t* key, const wchar_t* name) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return L"<no key>";
    // Zero-filled so that the text ends even if the value was stored without a terminator. The
    // size passed on is in bytes, and a value too long for the buffer comes back as "<no value>".
    wchar_t buffer[256] = {};
    DWORD size = sizeof(buffer);
    const LONG r = RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? std::wstring(buffer) : L"<no value>";
}

// Returns void because the ASSERT macros leave the function with a plain return. A failed
// assertion ends only this helper; the calling test goes on.
void WriteString(HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& text) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    // The size counts bytes and includes the terminator, as REG_SZ data should: "real" is written
    // as 5 * sizeof(wchar_t) bytes.
    ASSERT_EQ(RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(k);
}

// The module's registration, with another thread writing a real setting while it runs.
struct OtherThreadWrite {
    // Stays -1 until the writer thread has run, so the later comparison with ERROR_SUCCESS also
    // proves that the module called the hook.
    LONG result = -1;
    // A static function with a context pointer, because the module's hook takes a plain function
    // pointer; the context is the OtherThreadWrite on the test's stack.
    static void Run(void* context) {
        auto* self = static_cast<OtherThreadWrite*>(context);
        // Capture belongs to one thread, and the hook is called on the capturing one. The write
        // needs a thread of its own to reach the real registry.
        std::thread writer([self] {
            HKEY k = nullptr;
            self->result = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\EngineCaptureTest", 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &k, nullptr);
            const wchar_t text[] = L"kept";
            RegSetValueExW(k, L"Other", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text));
            RegCloseKey(k);
        });
        // Joining before the return keeps the write within the module's registration, and makes
        // the result safe to read once the hook is done.
        writer.join();
    }
};

TEST(RegistrationCapture, ModuleFiltersBecomeRecordsAndItsWritesVanish) {
    // The test keeps its own reference to the module until the FreeLibrary at the end, so the
    // hook, the results and both captured runs share one loaded image.
    HMODULE module = LoadLibraryW(kModulePath.c_str());
    ASSERT_NE(module, nullptr);
    auto setHook =
        reinterpret_cast<EngineTestModuleSetHookFn>(GetProcAddress(module, "EngineTestModuleSetHook"));
    auto getResults =
        reinterpret_cast<EngineTestModuleGetResultsFn>(GetProcAddress(module, "EngineTestModuleGetResults"));
    ASSERT_TRUE(setHook && getResults);
    OtherThreadWrite other;
    setHook(&OtherThreadWrite::Run, &other);

    // A real value of the class key that the module writes over.
    WriteString(HKEY_CURRENT_USER, L"Software\\EngineCaptureTest", L"Before", L"real");
    RegFlushKey(HKEY_CURRENT_USER);
    // The whole hive file is kept, not single keys, so that a stray write anywhere under the class
    // root shows up in the comparison at the end.
    const std::string classesBefore = ReadWhole(vek::registry::HiveFile(HKEY_CLASSES_ROOT));

    CFilterMapper2 mapper;
    ASSERT_TRUE(mapper.HasSystemMapper());
    // The capture begins and ends within this call; the check after it makes sure the mapper is
    // not left capturing.
    RegisterModuleCaptured(&mapper, kModulePath);
    EXPECT_FALSE(mapper.IsCapturing());

    auto& records = mapper.CapturedFilters();
    // An assertion rather than an expectation, because front() and back() on an empty list would
    // be undefined. With exactly two records they are also two different ones.
    ASSERT_EQ(records.size(), 2u);
    const SFilter& decoder = *records.front();
    const SFilter& renderer = *records.back();
    EXPECT_EQ(decoder.name, L"Engine Test Decoder");
    EXPECT_EQ(decoder.clsid, CLSID_EngineTestDecoder);
    EXPECT_EQ(decoder.path, kModulePath);
    EXPECT_EQ(decoder.bEnabled, 1);
    EXPECT_EQ(decoder.iSourceType, 1);
    EXPECT_EQ(decoder.iLoadType, 2);
    EXPECT_EQ(decoder.dwMerit, kEngineTestDecoderMerit);
    // The input pin's types up to the first incomplete one; the output pin's none.
    const std::vector<GUID> expected = {MEDIATYPE_Video, MEDIASUBTYPE_EngineTestA, MEDIATYPE_Video,
                                        MEDIASUBTYPE_EngineTestB};
    // The list is flat, major type then subtype, so two complete types make four GUIDs. Comparing
    // the vectors checks their order too.
    EXPECT_EQ(decoder.mediaTypes, expected);
    EXPECT_EQ(renderer.clsid, CLSID_EngineTestRenderer);
    EXPECT_EQ(renderer.dwMerit, kEngineTestRendererMerit);
    EXPECT_TRUE(renderer.mediaTypes.empty());

    // From here the run is checked from the module's side: the codes it got back for its own COM
    // and registry calls while it was being captured.
    EngineTestModuleResults r{};
    getResults(&r);
    EXPECT_EQ(r.mapperCreate, S_OK);
    EXPECT_EQ(r.oldMapperCreate, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(r.create, ERROR_SUCCESS);
    // A creation under capture makes no key; it hands out the one shared capture handle, which
    // later calls recognise.
    EXPECT_EQ(r.createdKey, vek::registry::RegistrationCaptureKey());
    EXPECT_EQ(r.setOnCreated, ERROR_SUCCESS);
    EXPECT_EQ(r.setOnRoot, ERROR_SUCCESS);
    EXPECT_EQ(r.query, ERROR_SUCCESS);
    // A query of the capture key succeeds with size 0, so to the module it looks like an empty
    // value rather than an error.
    EXPECT_EQ(r.querySize, 0u);
    EXPECT_EQ(r.enumKeys, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(r.queryInfo, ERROR_INVALID_HANDLE);
    // RegDeleteValueW is not answered: the capture key is no real key.
    EXPECT_EQ(r.deleteValueW, ERROR_INVALID_HANDLE);
    EXPECT_EQ(r.close, ERROR_SUCCESS);
    // A read-only open saw the real registry.
    EXPECT_EQ(r.readOpen, ERROR_SUCCESS);
    EXPECT_STREQ(r.readName, L"Null Renderer");
    EXPECT_EQ(r.readClose, ERROR_SUCCESS);

    // Nothing the module wrote exists; the other thread's write does.
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, L"CLSID\\{6E1B7A10-5C2D-4F3E-9A8B-0C1D2E3F4A51}", L""),
              L"<no key>");
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, L"", L"EngineTestRootValue"), L"<no value>");
    EXPECT_EQ(other.result, ERROR_SUCCESS);
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, L"Software\\EngineCaptureTest", L"Other"), L"kept");
    // The module wrote over this value during the capture and was told it had succeeded, yet the
    // text from before the run is still there.
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, L"Software\\EngineCaptureTest", L"Before"), L"real");
    // Registry changes may wait in memory before they are written out. Without the flush the file
    // could match the old snapshot although a change was pending.
    RegFlushKey(HKEY_CLASSES_ROOT);
    EXPECT_EQ(ReadWhole(vek::registry::HiveFile(HKEY_CLASSES_ROOT)), classesBefore);

    // Nothing was registered with the real mapper either.
    ComPtr<IFilterMapper2> real;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_ALL, IID_IFilterMapper2,
                               reinterpret_cast<void**>(real.GetAddressOf())),
              S_OK);
    const GUID types[] = {MEDIATYPE_Video, MEDIASUBTYPE_EngineTestA};
    ComPtr<IEnumMoniker> e;
    // Exact matching with a minimum merit of 0 would list the decoder whatever its merit. The
    // count is 1 because it counts pairs of major type and subtype, not GUIDs.
    ASSERT_EQ(real->EnumMatchingFilters(&e, 0, TRUE, 0, TRUE, 1, types, nullptr, nullptr, FALSE, FALSE, 0,
                                        nullptr, nullptr, nullptr),
              S_OK);
    ComPtr<IMoniker> m;
    EXPECT_NE(e->Next(1, &m, nullptr), S_OK);

    // A second capture appends after the first one's records.
    setHook(nullptr, nullptr);
    RegisterModuleCaptured(&mapper, kModulePath);
    // Records are not merged by class id: the same two filters captured twice make 2 + 2 = 4.
    EXPECT_EQ(mapper.CapturedFilters().size(), 4u);
    // Comes last because setHook and getResults point into the module.
    FreeLibrary(module);
}

TEST(RegistrationCapture, NothingHappensForModulesWithoutRegistration) {
    CFilterMapper2 mapper;
    RegisterModuleCaptured(&mapper, L"/nonexistent/module.so");
    // A module without a registration entry.
    RegisterModuleCaptured(&mapper, vek::text::Utf8ToWide(VEK_ENGINE_BARE_MODULE));
    EXPECT_TRUE(mapper.CapturedFilters().empty());
    // A module that cannot be loaded or has no entry to call must still leave this thread outside
    // any capture, or its later registry writes would vanish.
    EXPECT_FALSE(vek::registry::IsThreadRegistrationCaptureActive());
    // Outside a capture the mapper passes registrations on.
    ComPtr<IFilterMapper2> self;
    ASSERT_EQ(mapper.QueryInterface(IID_IFilterMapper2, reinterpret_cast<void**>(self.GetAddressOf())), S_OK);
    // No test here registers this renderer with the real mapper; removing it is expected to answer
    // S_OK all the same.
    EXPECT_EQ(self->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, CLSID_EngineTestRenderer), S_OK);
}

// The registry's answers to one capturing thread, table by function.
TEST(RegistrationCapture, RegistryAnswersOnlyTheCapturingThread) {
    WriteString(HKEY_CURRENT_USER, L"Software\\EngineCaptureTable", L"Value", L"real");
    const HKEY fake = vek::registry::RegistrationCaptureKey();
    {
        // The guard captures this thread until the closing brace, so the reads after the block see
        // the real registry again.
        vek::registry::ScopedThreadRegistrationCapture capture;
        HKEY k = nullptr;
        // Opens for writing and creations give the capture key whatever the parent.
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"No\\Such\\Key", 0, KEY_SET_VALUE, &k), ERROR_SUCCESS);
        EXPECT_EQ(k, fake);
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "No\\Such\\Key", 0, KEY_CREATE_SUB_KEY, &k),
                  ERROR_SUCCESS);
        EXPECT_EQ(k, fake);
        // RegOpenKeyW has no access argument, and the capture treats it like an open for writing.
        EXPECT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, L"No\\Such\\Key", &k), ERROR_SUCCESS);
        EXPECT_EQ(k, fake);
        // The parent handle is no key at all, which shows that the capture answers without
        // checking it.
        EXPECT_EQ(RegCreateKeyW(reinterpret_cast<HKEY>(0x7000), L"X", &k), ERROR_SUCCESS);
        EXPECT_EQ(k, fake);
        EXPECT_EQ(
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, "X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
        EXPECT_EQ(k, fake);
        // A null result pointer is still refused; the capture does not turn every call into a
        // success.
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"X", 0, KEY_SET_VALUE, nullptr), ERROR_INVALID_PARAMETER);
        // Read-only opens see the real key.
        HKEY real = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\EngineCaptureTable", 0, KEY_READ, &real),
                  ERROR_SUCCESS);
        EXPECT_NE(real, fake);
        wchar_t text[32] = {};
        DWORD size = sizeof(text);
        EXPECT_EQ(RegQueryValueExW(real, L"Value", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
                  ERROR_SUCCESS);
        EXPECT_STREQ(text, L"real");
        // Writes to the real key still reach the hive; to roots and the capture key they vanish.
        const wchar_t data[] = L"gone";
        EXPECT_EQ(RegSetValueExW(HKEY_CURRENT_USER, L"RootValue", 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(data), sizeof(data)),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueA(fake, "sub", REG_SZ, "x", 1), ERROR_SUCCESS);
        // Reports success, but the key must survive: its value is read back as "real" after the
        // block.
        EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\EngineCaptureTable"), ERROR_SUCCESS);
        EXPECT_EQ(RegDeleteValueA(fake, "Value"), ERROR_SUCCESS);
        // Queries and enumerations of the capture key.
        DWORD bytes = 99;
        // The size starts at 99 so that the 0 checked next must have been written by the call.
        EXPECT_EQ(RegQueryValueA(fake, nullptr, nullptr, reinterpret_cast<LONG*>(&bytes)), ERROR_SUCCESS);
        EXPECT_EQ(bytes, 0u);
        char name[16];
        DWORD length = 16;
        EXPECT_EQ(RegEnumValueA(fake, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
                  ERROR_NO_MORE_ITEMS);
        EXPECT_EQ(RegQueryInfoKeyA(fake, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegFlushKey(fake), ERROR_SUCCESS);
        // A real key closes normally during a capture.
        EXPECT_EQ(RegCloseKey(real), ERROR_SUCCESS);
        // The second close fails because the first one really released the handle, instead of
        // merely answering success.
        EXPECT_EQ(RegCloseKey(real), ERROR_INVALID_HANDLE);

        // Another thread meanwhile works on the real registry.
        LONG otherOpen = -1;
        HKEY otherKey = nullptr;
        std::thread([&] {
            otherOpen = RegOpenKeyExW(HKEY_CURRENT_USER, L"No\\Such\\Key", 0, KEY_SET_VALUE, &otherKey);
        }).join();
        // The same open gave this thread the capture key above; on the other thread it finds that
        // the key does not exist.
        EXPECT_EQ(otherOpen, ERROR_FILE_NOT_FOUND);
    }
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, L"Software\\EngineCaptureTable", L"Value"), L"real");
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, L"", L"RootValue"), L"<no value>");
    // After the capture the capture key is no key at all.
    EXPECT_EQ(RegCloseKey(fake), ERROR_INVALID_HANDLE);
}

} // namespace registrationcapturetest
