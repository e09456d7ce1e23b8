#include "platform/core/LibraryOnUse.h"

#include "platform/core/Folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The loader tests' module, by its full path: no other library of the test
// program needs it, so only the loader and these tests ever open it.
std::string TestModulePath() {
    return std::filesystem::path(vek::ProgramFolder() + L"vekcoretest.so").string();
}

// A copy of it under another name, for the tests that open it in this
// process: the library stays open for the process's life, and the loader
// tests need the module itself unloaded whatever ran before them.
std::string TestModuleCopyPath() {
    struct Copy {
        std::string path;
        ~Copy() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    };
    static const Copy copy{[] {
        const std::string target = std::filesystem::path(::testing::TempDir()) /
                                   ("vekcoretest-onuse-" + std::to_string(::getpid()) + ".so");
        std::filesystem::copy_file(TestModulePath(), target,
                                   std::filesystem::copy_options::overwrite_existing);
        return target;
    }()};
    return copy.path;
}

bool TestModuleMapped() {
    void* handle = dlopen(TestModulePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

using AddFunction = int(int, int);

TEST(LibraryOnUse, OpensTheLibraryOnlyWhenAFunctionIsFirstAskedFor) {
    // In a fresh process (the other tests here load the module).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static const std::string path = TestModulePath();
            static vek::LibraryOnUse library(path.c_str());
            if (TestModuleMapped()) std::_Exit(2); // opened with the object
            AddFunction* add = library.Resolve<AddFunction>("VekCoreTestAdd");
            if (!add || add(2, 3) != 5) std::_Exit(3);
            std::_Exit(TestModuleMapped() ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(LibraryOnUse, AMissingLibraryOrFunctionGivesNull) {
    vek::LibraryOnUse missing("libvek-no-such-library.so.1");
    EXPECT_FALSE(missing.Load());
    EXPECT_EQ(nullptr, missing.Symbol("anything"));
    EXPECT_EQ(nullptr, missing.Resolve<AddFunction>("VekCoreTestAdd"));

    const std::string path = TestModuleCopyPath();
    vek::LibraryOnUse present(path.c_str());
    EXPECT_TRUE(present.Load());
    EXPECT_EQ(nullptr, present.Symbol("VekCoreTestNoSuchFunction"));
    // Not exported: the module's own helpers stay out of reach.
    EXPECT_EQ(nullptr, present.Symbol("VekCoreTestHidden"));
    EXPECT_NE(nullptr, present.Symbol("VekCoreTestAdd"));
}

TEST(LibraryOnUse, ThreadsAskingAtOnceGetTheSameFunction) {
    const std::string path = TestModuleCopyPath();
    vek::LibraryOnUse library(path.c_str());
    std::vector<void*> found(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < found.size(); ++i)
        threads.emplace_back([&, i] { found[i] = library.Symbol("VekCoreTestAdd"); });
    for (std::thread& t : threads)
        t.join();
    for (void* f : found) {
        ASSERT_NE(nullptr, f);
        EXPECT_EQ(found[0], f);
    }
}

} // namespace
