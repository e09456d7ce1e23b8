/*
 * Checks how Windows module names are turned into Linux libraries and how the loader behaves
 * around them. A name resolves to a file, to a built-in system module, or to nothing, and
 * LoadLibraryW, GetModuleHandleW and GetProcAddress are then tried on each of those kinds. File
 * modules are counted by loads and must be gone after the last FreeLibrary, so the tests that load
 * the test module have to balance their calls. System modules stay and serve functions registered
 * at run time.
 */
#include "platform/core/Module.h"

#include "platform/core/Folders.h"
#include "platform/core/WinError.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using vek::ModuleKind;
using vek::test::ScratchFolder;

namespace {

// Each row gives a name, the kind it resolves to and the resulting path. The rows for the
// program's own modules show the file name in lower case with the extension changed to .so, or
// dropped for .exe. A bare name gets the program folder, and a name with a folder keeps it. Some
// libraries go to their Linux names without a folder, system modules keep a lower-case .dll name,
// and absent ones have an empty path.
TEST(ModuleNames, OneTableForEveryName) {
    const std::wstring program = vek::ProgramFolder();
    const struct {
        const wchar_t* name;
        ModuleKind kind;
        std::wstring path;
    } cases[] = {
        {L"YVF.ax", ModuleKind::File, program + L"yvf.so"},
        {L"ysfu.ax", ModuleKind::File, program + L"ysfu.so"},
        {L"Subtitle.dll", ModuleKind::File, program + L"subtitle.so"},
        {L"VekTVStrm.dll", ModuleKind::File, program + L"vektvstrm.so"},
        {L"Some.ocx", ModuleKind::File, program + L"some.so"},
        {L"VEK.exe", ModuleKind::File, program + L"vek"},
        {L"YrLauncher.exe", ModuleKind::File, program + L"yrlauncher"},
        {L"/opt/vek/CaptionMixer.dll", ModuleKind::File, L"/opt/vek/captionmixer.so"}, // the folder stays
        {L"plugins/Feedmill.ax", ModuleKind::File, L"plugins/feedmill.so"},
        {L"AnimEncoder", ModuleKind::File, program + L"animencoder.so"}, // ".dll" is implied
        {L"Tool.", ModuleKind::File, program + L"tool"},                 // a trailing dot: no extension
        {L"libfoo.so.1", ModuleKind::File, L"libfoo.so.1"},
        {L"MediaInfo.dll", ModuleKind::File, L"libmediainfo.so.0"},
        {L"nvcuda.dll", ModuleKind::File, L"libcuda.so.1"},
        {L"NVCUVID.DLL", ModuleKind::File, L"libnvcuvid.so.1"},
        {L"user32.dll", ModuleKind::System, L"user32.dll"},
        {L"USER32.DLL", ModuleKind::System, L"user32.dll"},
        {L"kernel32", ModuleKind::System, L"kernel32.dll"},
        {L"Wininet.dll", ModuleKind::System, L"wininet.dll"},
        {L"D3D9.DLL", ModuleKind::System, L"d3d9.dll"},
        {L"dxva2.dll", ModuleKind::System, L"dxva2.dll"},
        {L"flash7.ocx", ModuleKind::Absent, L""},
        {L"MF.dll", ModuleKind::Absent, L""},
        {L"EVR.dll", ModuleKind::Absent, L""},
        {L"MFPlat.dll", ModuleKind::Absent, L""},
        {L"SandollFontApi.dll", ModuleKind::Absent, L""},
    };
    for (const auto& c : cases) {
        // Names the row in the output of a failing check, which would otherwise show only the
        // loop's line.
        SCOPED_TRACE(vek::PathToNative(c.name));
        vek::ModuleTarget target = vek::ResolveModuleName(c.name);
        EXPECT_EQ(c.kind, target.kind);
        EXPECT_EQ(c.path, target.path);
        // MapModuleName has to agree with the path of the full resolution, including the empty
        // path of an absent module.
        EXPECT_EQ(c.path, vek::MapModuleName(c.name));
    }
}

class ModuleTest : public ::testing::Test {
protected:
    // Mixed case on purpose: the file on disk is vekcoretest.so, so the tests below find it only
    // through the name mapping.
    static constexpr const wchar_t* kName = L"VekCoreTest.dll";
    using AddFunction = int (*)(int, int);
};

TEST_F(ModuleTest, LoadsARealModuleByItsWindowsName) {
    HMODULE module = LoadLibraryW(kName);
    ASSERT_NE(nullptr, module) << GetLastError();
    auto add = reinterpret_cast<AddFunction>(GetProcAddress(module, "VekCoreTestAdd"));
    ASSERT_NE(nullptr, add);
    EXPECT_EQ(5, add(2, 3));
    // Hidden functions and the exports of the libraries it uses are not its exports.
    EXPECT_EQ(nullptr, GetProcAddress(module, "VekCoreTestHidden"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
    EXPECT_EQ(nullptr, GetProcAddress(module, "malloc"));
    // An ordinal is passed as a small number in place of the name pointer. It has to be recognised
    // as such and refused, not read as a string.
    EXPECT_EQ(nullptr, GetProcAddress(module, reinterpret_cast<LPCSTR>(1))); // no ordinals

    // The same file by other names is the same module.
    const std::wstring file = vek::ProgramFolder() + L"vekcoretest.so";
    // These three calls raise the count from one to four. The GetModuleHandleW after them adds
    // nothing, and neither does the lookup by address, which asks for an unchanged count.
    EXPECT_EQ(module, LoadLibraryW(L"vekcoretest.DLL"));
    EXPECT_EQ(module, LoadLibraryW(file.c_str()));
    EXPECT_EQ(module, LoadLibraryA("VekCoreTest"));
    EXPECT_EQ(module, GetModuleHandleW(kName));
    HMODULE byAddress = nullptr;
    // With the FROM_ADDRESS flag the name argument carries an address, here that of a function
    // inside the module.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(add), &byAddress));
    EXPECT_EQ(module, byAddress);

    wchar_t path[4096];
    EXPECT_EQ(file.size(), GetModuleFileNameW(module, path, 4096));
    EXPECT_EQ(file, path);
    wchar_t small[5];
    // Room for four characters and the terminator. The path is cut to fit, the return value is the
    // buffer size, 5, and the last error tells a cut path from one that fits.
    EXPECT_EQ(5u, GetModuleFileNameW(module, small, 5));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    EXPECT_EQ(file.substr(0, 4), small);

    // Four loads, four frees; then it is gone.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(nullptr, GetModuleHandleW(kName)) << i;
        EXPECT_TRUE(FreeLibrary(module));
    }
    EXPECT_EQ(nullptr, GetModuleHandleW(kName));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
    // The handle is stale from here on. The loader has to notice that and fail with an error, for
    // freeing as well as for looking up a function.
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
    EXPECT_EQ(nullptr, GetProcAddress(module, "VekCoreTestAdd"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
}

TEST_F(ModuleTest, ConcurrentLoadsShareOneModule) {
    HMODULE held = LoadLibraryW(kName); // keeps it loaded, so its handle cannot change
    ASSERT_NE(nullptr, held);
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes its own element, so the vector needs
    // no lock.
    std::vector<HMODULE> seen(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                HMODULE m = LoadLibraryW(kName);
                if (i == 0) seen[t] = m;
                // The handle is stored only in the first round, so a failure in a later round
                // leaves its nullptr in place for the check after the joins.
                if (!m || !GetProcAddress(m, "VekCoreTestAdd")) seen[t] = nullptr;
                FreeLibrary(m);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    for (HMODULE m : seen)
        EXPECT_EQ(held, m);
    // Eight threads made 50 loads and 50 frees each, which cancel out. Only the first load is
    // left, and the single FreeLibrary below must unload the module.
    EXPECT_EQ(held, GetModuleHandleW(kName));
    EXPECT_TRUE(FreeLibrary(held));
    EXPECT_EQ(nullptr, GetModuleHandleW(kName));
}

TEST_F(ModuleTest, LoadFailures) {
    EXPECT_EQ(nullptr, LoadLibraryW(L"NoSuchModule.dll"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
    EXPECT_EQ(nullptr, LoadLibraryW(L"flash7.ocx"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
    EXPECT_EQ(nullptr, LoadLibraryW(L"EVR.dll"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
    EXPECT_EQ(nullptr, GetModuleHandleW(L"MF.dll"));
    EXPECT_EQ(nullptr, LoadLibraryW(L""));

    ScratchFolder dir;
    ASSERT_TRUE(dir.Ok());
    // The file exists but is no library, which has to give a different error from a missing one.
    // It is asked for as Junk.dll, so the name mapping also works in a folder outside the
    // program's.
    dir.Write(L"junk.so", std::string(4096, 'j'));
    EXPECT_EQ(nullptr, LoadLibraryW(dir.Join(L"Junk.dll").c_str()));
    EXPECT_EQ(static_cast<DWORD>(ERROR_BAD_EXE_FORMAT), GetLastError());
    // The name itself can be loaded, so the failure comes from the flag.
    EXPECT_EQ(nullptr, LoadLibraryExW(kName, nullptr, LOAD_LIBRARY_AS_DATAFILE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SUPPORTED), GetLastError());
}

// Its address is what the tests need: one registers it as an export, another uses it as an address
// inside the main program.
void RegisteredExport() {}

TEST_F(ModuleTest, SystemModulesServeRegisteredFunctions) {
    HMODULE user32 = LoadLibraryW(L"user32.dll");
    ASSERT_NE(nullptr, user32);
    // One system module has one handle, whatever the case of the name and with or without .dll.
    EXPECT_EQ(user32, LoadLibraryW(L"USER32.DLL"));
    EXPECT_EQ(user32, GetModuleHandleW(L"User32"));
    EXPECT_NE(user32, LoadLibraryW(L"d3d9.dll"));
    EXPECT_EQ(nullptr, GetProcAddress(user32, "VekTestNoSuchExport"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());

    EXPECT_TRUE(vek::RegisterSystemExport(L"User32.dll", "VekTestExport", &RegisteredExport));
    EXPECT_EQ(&RegisteredExport, GetProcAddress(user32, "VekTestExport"));
    // An export belongs to the module it was registered for and doesn't show up in another.
    EXPECT_EQ(nullptr, GetProcAddress(LoadLibraryW(L"kernel32.dll"), "VekTestExport"));
    // Only system modules take registered exports. This name resolves to a file, so the call is
    // refused.
    EXPECT_FALSE(vek::RegisterSystemExport(L"VekCoreTest.dll", "VekTestExport", &RegisteredExport));
    // Registering nullptr takes the export away again, so the lookup below fails and later tests
    // don't find it.
    EXPECT_TRUE(vek::RegisterSystemExport(L"user32", "VekTestExport", nullptr));
    EXPECT_EQ(nullptr, GetProcAddress(user32, "VekTestExport"));

    wchar_t path[4096];
    EXPECT_GT(GetModuleFileNameW(user32, path, 4096), 0u);
    EXPECT_TRUE(FreeLibrary(user32));
    // FreeLibrary reports success, yet the handle stays valid, unlike that of a file module after
    // its last free.
    EXPECT_EQ(user32, GetModuleHandleW(L"user32.dll")); // system modules stay
}

// A program that never linked the Direct3D layer (its linker drops a library
// nothing refers to by symbol) still finds its exports by loading "d3d9.dll"
// and "dxva2.dll" by name: loading them loads the layer, which registers them.
TEST_F(ModuleTest, LoadingASystemModuleLoadsTheLayerThatServesIt) {
    for (const auto& [module, function] : {std::pair{L"d3d9.dll", "Direct3DCreate9"},
                                           std::pair{L"DXVA2.DLL", "DXVA2CreateDirect3DDeviceManager9"}}) {
        // Names the function in a failure, since both rows run the same checks.
        SCOPED_TRACE(function);
        HMODULE handle = LoadLibraryW(module);
        ASSERT_NE(nullptr, handle);
        EXPECT_NE(nullptr, GetProcAddress(handle, function));
    }
}

TEST_F(ModuleTest, TheMainProgram) {
    HMODULE main = GetModuleHandleW(nullptr);
    ASSERT_NE(nullptr, main);
    // Asking twice must give the same handle.
    EXPECT_EQ(main, GetModuleHandleW(nullptr));
    wchar_t path[4096];
    ASSERT_GT(GetModuleFileNameW(main, path, 4096), 0u);
    EXPECT_EQ(vek::ProgramFilePath(), path);
    char narrow[4096];
    ASSERT_GT(GetModuleFileNameA(nullptr, narrow, 4096), 0u);
    // The narrow call, given a null module, must yield the same path as the wide one in the
    // platform's own encoding.
    EXPECT_EQ(vek::PathToNative(vek::ProgramFilePath()), narrow);
    HMODULE fromAddress = nullptr;
    EXPECT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(&RegisteredExport), &fromAddress));
    // The function is compiled into the test program, so its address leads to the main module.
    EXPECT_EQ(main, fromAddress);
    // The address of a local variable is no module handle, and the loader must refuse it.
    EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(&fromAddress)));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
}

} // namespace
