/*
 * Runs CPlugin_dsp against real shared objects from its plug-in folder. One test follows a
 * library's modules through selection, sample processing, replacement and destruction. It reads
 * the init and quit counts that the library itself exports, through a second handle that outlives
 * the plug-in object. The other test hands the constructor names and paths that lead inside,
 * outside and back out of the folder, and checks which of them load.
 */
#include "dialogs/PluginDsp.h"

#include "platform/core/Files.h"
#include "platform/core/Module.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

const std::wstring kGainName = L"dsp_vektest_testgainplugin.so";

// The folder and the name are joined without a separator, so PluginFolder() has to end in one.
std::wstring GainPath() { return CPlugin_dsp::PluginFolder() + kGainName; }

// Without the export each reading is -1, so the checks that expect a count one higher fail rather
// than pass by accident.
int Count(HMODULE module, bool quits, int index) {
    using CountFn = int (*)(int, int);
    auto count = reinterpret_cast<CountFn>(GetProcAddress(module, "TestGainCount"));
    return count ? count(quits ? 1 : 0, index) : -1;
}

TEST(PluginDspTest, ModulesAreInitialisedOnceAndQuitWhenReplaced) {
    LibraryLoader keep; // holds the library past the plug-in object, to read its counts
    ASSERT_TRUE(keep.Load(GainPath()));
    // The counts belong to the library and may not start at zero, so everything below is measured
    // from these readings.
    const int inits0 = Count(keep.Module(), false, 0), quits0 = Count(keep.Module(), true, 0);
    const int inits1 = Count(keep.Module(), false, 1), quits1 = Count(keep.Module(), true, 1);
    {
        CPlugin_dsp plugin(GainPath());
        ASSERT_TRUE(plugin.IsLoaded());
        ASSERT_NE(plugin.GetHeader(), nullptr);
        EXPECT_STREQ(plugin.GetHeader()->description, "Test gain");
        EXPECT_EQ(plugin.GetPath(), GainPath());

        winampDSPModule* half = plugin.SelectModule(0);
        ASSERT_NE(half, nullptr);
        EXPECT_STREQ(half->description, "Half");
        EXPECT_EQ(half->hDllInstance, plugin.Module());
        EXPECT_EQ(half->hwndParent, nullptr) << "no main window";
        EXPECT_EQ(plugin.SelectModule(0), half);
        EXPECT_EQ(Count(keep.Module(), false, 0), inits0 + 1) << "selected again: not re-initialised";
        EXPECT_EQ(Count(keep.Module(), true, 0), quits0);

        short samples[4] = {100, -100, 8, 9};
        // The four shorts are two stereo frames of 16 bits. The call takes and returns the number
        // of frames, not of shorts, and the first sample goes from 100 to 50.
        EXPECT_EQ(half->ModifySamples(half, samples, 2, 16, 2, 44100), 2);
        EXPECT_EQ(samples[0], 50);

        winampDSPModule* twice = plugin.SelectModule(1);
        ASSERT_NE(twice, nullptr);
        EXPECT_EQ(Count(keep.Module(), true, 0), quits0 + 1);
        EXPECT_EQ(Count(keep.Module(), false, 1), inits1 + 1);
        EXPECT_EQ(plugin.SelectModule(7), nullptr);
        EXPECT_EQ(Count(keep.Module(), true, 1), quits1 + 1) << "the active module quits before the empty index";
        EXPECT_EQ(plugin.GetActiveModule(), nullptr);
        // Selected once more so that the destructor has a module to quit: quits1 + 1 came from
        // index 7, quits1 + 2 comes from leaving this block.
        plugin.SelectModule(1);
    }
    EXPECT_EQ(Count(keep.Module(), true, 1), quits1 + 2) << "the destructor quits the active module";
}

TEST(PluginDspTest, OnlyFilesOfThePluginFolderLoad) {
    // A path elsewhere names the file of the same name in the plug-in folder.
    CPlugin_dsp elsewhere(L"/no/such/folder/" + kGainName);
    EXPECT_NE(elsewhere.GetHeader(), nullptr);

    // A shared object without the export is no plug-in.
    CPlugin_dsp noExport(CPlugin_dsp::PluginFolder() + L"dsp_vektest_testnoexportplugin.so");
    EXPECT_FALSE(noExport.IsLoaded());
    EXPECT_EQ(noExport.GetHeader(), nullptr);
    EXPECT_EQ(noExport.SelectModule(0), nullptr);

    // A copy outside the folder, and a link in the folder that leads to it,
    // are refused.
    const std::string outside = mediatest::TempDir() + "/dsp_vektest_outside.so";
    // The copy is a working plug-in, so only its place can be the reason for the refusal.
    fs::copy_file(vek::PathToNative(GainPath()), outside, fs::copy_options::overwrite_existing);
    const std::string link = vek::PathToNative(CPlugin_dsp::PluginFolder() + L"dsp_vektest_link.so");
    // Clears a link left by an interrupted run, because create_symlink throws when the name is
    // taken.
    fs::remove(link);
    fs::create_symlink(outside, link);
    for (const std::wstring& path : {vek::PathFromNative(outside), vek::PathFromNative(link),
                                     CPlugin_dsp::PluginFolder() + L"../Plugins/../" + kGainName + L"/..",
                                     std::wstring(L"..")}) {
        CPlugin_dsp refused(path);
        EXPECT_FALSE(refused.IsLoaded()) << vek::PathToNative(path);
        EXPECT_EQ(refused.GetHeader(), nullptr);
    }
    // Asked while the link still exists; after the removal an empty result could also mean a
    // missing file.
    EXPECT_TRUE(CPlugin_dsp::ResolvePluginPath(vek::PathFromNative(link)).empty());
    fs::remove(link);
}

} // namespace
