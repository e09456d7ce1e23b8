// The Plug-in page: the DSP plug-ins of the chosen folder (too new ones left
// out), loading through the main window, the loaded plug-in's modules and
// their configuration.

#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "common/MessageDlg.h"
#include "dialogs/PluginDsp.h"
#include "lang/ResourceIds.h"
#include "platform/core/Files.h"
#include "platform/ui/UiLayer.h"

#include <dlfcn.h>
#include <filesystem>

#include <memory>

namespace page_audio_plugin_test {

using namespace prefs_test;

// A main window that loads plug-ins as the player's does: it owns the loaded
// one and records its path and module in the settings.
class LoadingMainWnd : public FakeMainWnd {
public:
    // The base class records the call, then the old plug-in and its settings are dropped before
    // the new one is tried. An empty path, a missing header or a refused module thus returns null
    // with nothing recorded as current. On success the returned pointer stays owned by plugin and
    // is valid until the next load.
    CPlugin_dsp* LoadDspPlugin(const std::wstring& path, int moduleIndex) override {
        FakeMainWnd::LoadDspPlugin(path, moduleIndex);
        loads.push_back(path);
        plugin.reset();
        g_setting.sCurDSPPath.clear();
        g_setting.iCurDSPMod = 0;
        if (path.empty()) return nullptr;
        plugin = std::make_unique<CPlugin_dsp>(path);
        if (!plugin->GetHeader() || !plugin->SelectModule(moduleIndex)) {
            plugin.reset();
            return nullptr;
        }
        g_setting.sCurDSPPath = path;
        g_setting.iCurDSPMod = moduleIndex;
        return plugin.get();
    }
    // Holds the requested paths in order, failed ones included; an empty string stands for a
    // request to unload.
    std::vector<std::wstring> loads;
    std::unique_ptr<CPlugin_dsp> plugin;
};

class AudioPluginPage : public PrefsFixture {
protected:
    void SetUp() override {
        PrefsFixture::SetUp();
        g_pBaseWnd = &loading;
        g_setting.sDSPFolder = CPlugin_dsp::PluginFolder();
        okPath = CPlugin_dsp::PluginFolder() + L"dsp_vekprefs_ok.so";
    }
    void TearDown() override {
        // Released here, while the base fixture is still set up; left to the member's destructor
        // it would go after TearDown.
        loading.plugin.reset();
        PrefsFixture::TearDown();
    }
    void WithPage(const std::function<void(HWND, CPageSetAudioPlugin&)>& body) {
        CSettingDlgMain frame(nullptr);
        frame.m_nRequestCategory = 4;
        frame.m_nRequestPage = 1;
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, 4, 1);
            ASSERT_NE(page, nullptr);
            // The list of paths cannot be read with window messages, so the page object is fetched
            // as well. Index 1 is the page asked for in m_nRequestPage; the cast gives null if
            // another type of page sits there.
            auto* object = dynamic_cast<CPageSetAudioPlugin*>(frame.Sheet(4)->Pages()[1]);
            ASSERT_NE(object, nullptr);
            body(page, *object);
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
    }
    // Positions in PluginPaths match the rows of the list box, where row 0 is "(Disable)" with an
    // empty path. A listed plug-in is therefore at 1 or above, and -1 means it is not listed.
    static int Row(const CPageSetAudioPlugin& page, const std::wstring& path) {
        const auto& paths = page.PluginPaths();
        for (size_t i = 0; i < paths.size(); ++i)
            if (paths[i] == path) return static_cast<int>(i);
        return -1;
    }
    static std::wstring ListText(HWND page, int id, int row) {
        wchar_t text[256] = {};
        // LB_GETTEXT is given no buffer size, so a row must fit in 256 characters with its
        // terminator. For a row that does not exist the zeroed buffer gives an empty string.
        SendDlgItemMessageW(page, id, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
        return text;
    }
    LoadingMainWnd loading;
    std::wstring okPath;
};

TEST_F(AudioPluginPage, ListsUsablePluginsAndLoadsTheStoredOne) {
    g_setting.sCurDSPPath = okPath;
    g_setting.iCurDSPMod = 1;
    WithPage([&](HWND page, CPageSetAudioPlugin& object) {
        ASSERT_FALSE(object.PluginPaths().empty());
        EXPECT_TRUE(object.PluginPaths()[0].empty());
        EXPECT_EQ(ListText(page, IDC_LB_DSPS, 0), L"(Disable)");
        const int row = Row(object, okPath);
        ASSERT_GT(row, 0) << "the test plug-in is listed";
        EXPECT_EQ(Row(object, CPlugin_dsp::PluginFolder() + L"dsp_vekprefs_new.so"), -1)
            << "a header version above 47 is left out";
        EXPECT_EQ(ListText(page, IDC_LB_DSPS, row), L"Prefs test DSP   [dsp_vekprefs_ok.so]");
        EXPECT_EQ(SendDlgItemMessageW(page, IDC_LB_DSPS, LB_GETCURSEL, 0, 0), row);
        // Opening the page loads the stored plug-in once, through the main window, with no click
        // needed.
        EXPECT_EQ(loading.loads, std::vector<std::wstring>{okPath});
        EXPECT_EQ(Selection(page, IDC_CB_DSPMODULES), 1);
        EXPECT_EQ(ItemText(page, IDC_CB_DSPMODULES, 0), L"Quiet module");
        EXPECT_EQ(ItemText(page, IDC_CB_DSPMODULES, 1), L"Loud module");
        // Configure: the module's window belongs to the page meanwhile.
        Click(page, IDC_BTN_CONFIG);
        // RTLD_NOLOAD gives a handle only if the library is already in memory, so the counters
        // read are those of the copy the page uses. The handle also holds a reference, which keeps
        // the two functions callable after "(Disable)" has unloaded the plug-in.
        void* library = dlopen(vek::PathToNative(okPath).c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr);
        auto count = reinterpret_cast<int (*)(int)>(dlsym(library, "PrefsDspConfigCount"));
        auto parent = reinterpret_cast<void* (*)(int)>(dlsym(library, "PrefsDspConfigParent"));
        ASSERT_TRUE(count && parent);
        const int before = count(1);
        Click(page, IDC_BTN_CONFIG);
        EXPECT_EQ(count(1), before + 1);
        EXPECT_EQ(parent(1), static_cast<void*>(page));
        // Another module, chosen from the list.
        HWND modules = GetDlgItem(page, IDC_CB_DSPMODULES);
        SendMessageW(modules, CB_SETCURSEL, 0, 0);
        // CB_SETCURSEL sends no notification; the page learns of the choice from this message, as
        // when the drop-down list closes.
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_CB_DSPMODULES, CBN_CLOSEUP), reinterpret_cast<LPARAM>(modules));
        EXPECT_EQ(g_setting.iCurDSPMod, 0);
        // "(Disable)" unloads; Configure then does nothing.
        SendDlgItemMessageW(page, IDC_LB_DSPS, LB_SETCURSEL, 0, 0);
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_LB_DSPS, LBN_SELCHANGE), 0);
        EXPECT_EQ(loading.loads.back(), L"");
        EXPECT_TRUE(g_setting.sCurDSPPath.empty());
        EXPECT_EQ(SendDlgItemMessageW(page, IDC_CB_DSPMODULES, CB_GETCOUNT, 0, 0), 0);
        const int configured = count(0) + count(1);
        Click(page, IDC_BTN_CONFIG);
        EXPECT_EQ(count(0) + count(1), configured);
        // Gives back the reference taken by dlopen; count and parent must not be called after
        // this.
        dlclose(library);
    });
}

TEST_F(AudioPluginPage, BrowsingToAnEmptyFolderDisablesThePlugin) {
    g_setting.sCurDSPPath = okPath;
    g_setting.iCurDSPMod = 0;
    // The folder's trailing '/' is stripped below, so the queued answer has none and the page has
    // to add it.
    std::wstring empty = ScratchFolder(L"no-plugins");
    while (!empty.empty() && empty.back() == L'/') empty.pop_back();
    vek::ui::testing::QueueFolderAnswer(empty);
    // Answers are taken in the order queued: the first click gets the folder, the second this
    // empty answer, which means cancelled.
    vek::ui::testing::QueueFolderAnswer(std::nullopt);
    WithPage([&](HWND page, CPageSetAudioPlugin& object) {
        Click(page, IDC_BTN_DSPFOLDER);
        EXPECT_EQ(g_setting.sDSPFolder, empty + L"/") << "stored with its trailing '/'";
        wchar_t shown[512] = {};
        GetDlgItemTextW(page, IDC_ED_DSPFOLDER, shown, 512);
        EXPECT_EQ(std::wstring(shown), empty + L"/");
        EXPECT_EQ(object.PluginPaths().size(), 1u) << "only \"(Disable)\"";
        EXPECT_EQ(SendDlgItemMessageW(page, IDC_LB_DSPS, LB_GETCURSEL, 0, 0), 0);
        EXPECT_EQ(loading.loads.back(), L"");
        EXPECT_TRUE(g_setting.sCurDSPPath.empty());
        Click(page, IDC_BTN_DSPFOLDER); // cancelled: nothing changes
        EXPECT_EQ(g_setting.sDSPFolder, empty + L"/");
    });
}

// Plug-ins load only from the program's plug-in folder: a folder elsewhere,
// even one holding a plug-in of the same name, lists none of its files, and
// the user is told where plug-ins must go.
TEST_F(AudioPluginPage, PluginsOutsideThePluginFolderAreNotListedAndTheUserIsToldWhy) {
    g_setting.sCurDSPPath = okPath;
    g_setting.iCurDSPMod = 0;
    std::wstring elsewhere = ScratchFolder(L"other-plugins");
    // One copy keeps the name of the listed plug-in and one has a new name, so the result does not
    // hang on the file name.
    std::filesystem::copy_file(vek::PathToNative(okPath), vek::PathToNative(elsewhere + L"dsp_vekprefs_ok.so"));
    std::filesystem::copy_file(vek::PathToNative(okPath), vek::PathToNative(elsewhere + L"dsp_vekprefs_copy.so"));
    // Drops the trailing '/' once the copies are made, since they append file names straight to
    // the folder.
    elsewhere.pop_back();
    vek::ui::testing::QueueFolderAnswer(elsewhere);
    vek::ui::testing::QueueFolderAnswer(CPlugin_dsp::PluginFolder());
    QueueMessageDlgAnswer(IDOK);
    // Two answers are ready though one message is expected; the count of 1 at the end shows that
    // the return to the plug-in folder used none.
    QueueMessageDlgAnswer(IDOK);
    WithPage([&](HWND page, CPageSetAudioPlugin& object) {
        ASSERT_GE(Row(object, okPath), 1);
        Click(page, IDC_BTN_DSPFOLDER);
        EXPECT_EQ(object.PluginPaths().size(), 1u) << "only \"(Disable)\": nothing there would load";
        EXPECT_EQ(loading.loads.back(), L"");
        ASSERT_EQ(MessageDlgsShown().size(), 1u);
        EXPECT_NE(MessageDlgsShown()[0].text.find(CPlugin_dsp::PluginFolder()), std::wstring::npos);
        // Back in the plug-in folder the plug-ins are listed, with no word.
        Click(page, IDC_BTN_DSPFOLDER);
        EXPECT_GE(Row(object, okPath), 1);
        EXPECT_EQ(MessageDlgsShown().size(), 1u);
    });
}

} // namespace page_audio_plugin_test
