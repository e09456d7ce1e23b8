// The DSP plug-in the preferences choose: loaded once per file, its module
// chosen, a failing file forgotten.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "app/GlobalSetting.h"
#include "dialogs/PluginDsp.h"

namespace pagestest {
namespace {

class DspPluginTest : public commandstest::CommandsFixture {};

TEST_F(DspPluginTest, OnePluginAtATimeWithItsChosenModule) {
    commandstest::HandlerWnd& w = Create();
    const std::wstring folder = CPlugin_dsp::PluginFolder();
    const std::wstring gain = folder + L"dsp_vektest_testgainplugin.so";
    const std::wstring broken = folder + L"dsp_vektest_testnoexportplugin.so";

    CPlugin_dsp* plugin = w.LoadDspPlugin(gain, 1);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(g_setting.sCurDSPPath, gain);
    EXPECT_EQ(g_setting.iCurDSPMod, 1);
    ASSERT_NE(plugin->GetActiveModule(), nullptr);
    // The same file again keeps the object; a module it does not have keeps the last choice.
    EXPECT_EQ(w.LoadDspPlugin(gain, 0), plugin);
    EXPECT_EQ(g_setting.iCurDSPMod, 0);
    EXPECT_EQ(w.LoadDspPlugin(gain, 7), plugin);
    EXPECT_EQ(g_setting.iCurDSPMod, 0);

    // A file without the plug-in entry: nothing loaded, the choice forgotten.
    EXPECT_EQ(w.LoadDspPlugin(broken, 0), nullptr);
    EXPECT_EQ(g_setting.sCurDSPPath, L"");
    EXPECT_EQ(g_setting.iCurDSPMod, 0);
    EXPECT_EQ(w.m_pDspPlugin, nullptr);
    // A file outside the plug-in folder is never loaded from there.
    EXPECT_EQ(w.LoadDspPlugin(L"/tmp/dsp_vektest_missing.so", 0), nullptr);
    ASSERT_NE(w.LoadDspPlugin(gain, 0), nullptr);
}

} // namespace
} // namespace pagestest
