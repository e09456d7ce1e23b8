// The File Types and Mouse pages as real pages of the preferences window.

#include "tests/platform/shell/ShellTestSupport.h"
#include "tests/prefs/PrefsTestSupport.h"

#include "prefs/FileAssociation.h"
#include "prefs/FilterBlacklist.h"

#include "app/GlobalSetting.h"
#include "common/RegistryFunctions.h"
#include "lang/ResourceIds.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryControl.h"

#include <optional>

namespace pages_assoc_mouse_test {

using namespace prefs_test;

class AssocMousePages : public PrefsFixture {
protected:
    void SetUp() override {
        PrefsFixture::SetUp();
        home.emplace();
        vek::registry::UseMemoryBackend(true);
        InstallAssociationServices();
        SetDesktopSideEnabled(false);
    }
    void TearDown() override {
        SetDesktopSideEnabled(true);
        home.reset();
        vek::registry::UseMemoryBackend(false);
        PrefsFixture::TearDown();
    }
    void WithPage(int category, int index, const std::function<void(HWND)>& body) {
        CSettingDlgMain frame(nullptr);
        frame.m_nRequestCategory = category;
        frame.m_nRequestPage = index;
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, category, index);
            ASSERT_NE(page, nullptr);
            body(page);
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
    }
    static bool RowChecked(HWND page, int row) {
        HWND list = GetDlgItem(page, IDC_LIST_TYPE);
        return ((SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK) >> 12) - 1) == 1;
    }
    static void CheckRow(HWND page, int row, bool on) {
        LVITEMW item{};
        item.stateMask = LVIS_STATEIMAGEMASK;
        item.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
        SendMessageW(GetDlgItem(page, IDC_LIST_TYPE), LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&item));
    }
    static bool UserChoiceExists(const std::wstring& ext) {
        std::wstring value;
        return Yul::ReadRegistryString(HKEY_CURRENT_USER, file_assoc::ExplorerKeyOf(ext) + L"\\UserChoice",
                                       L"Progid", value) != 0;
    }
    std::optional<shelltest::ScratchHome> home;
};

TEST_F(AssocMousePages, FileTypesWritesOnlyAfterAChange) {
    // HKCR names the player for .flv with no user choice: the row shows
    // checked, and only a commit writes the user choice.
    Yul::RegWriteString(HKEY_CLASSES_ROOT, L".flv", L"", L"VekPlayer.flv");
    WithPage(6, 0, [&](HWND page) {
        HWND list = GetDlgItem(page, IDC_LIST_TYPE);
        ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 44);
        EXPECT_TRUE(RowChecked(page, 34)) << ".flv";
        EXPECT_FALSE(RowChecked(page, 1)) << ".avi";
        EXPECT_TRUE(IsWindowVisible(list));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, IDC_BTN_ASSOCUI)));
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, IDC_STATIC_WINCTRLPANELDESC)));
    });
    EXPECT_FALSE(UserChoiceExists(L".flv")) << "nothing written without a change";

    // A row checked and unchecked again still commits every row.
    WithPage(6, 0, [&](HWND page) {
        CheckRow(page, 1, true);
        CheckRow(page, 1, false);
    });
    EXPECT_TRUE(UserChoiceExists(L".flv"));
    EXPECT_TRUE(IsExtensionAssociated(L".flv"));
    EXPECT_FALSE(IsExtensionAssociated(L".avi"));

    // The two ".tp" rows: the later one wins.
    WithPage(6, 0, [&](HWND page) {
        Click(page, IDC_SEL_ALL);
        EXPECT_TRUE(RowChecked(page, 43));
        CheckRow(page, 38, false);
    });
    EXPECT_FALSE(IsExtensionAssociated(L".tp"));
    EXPECT_TRUE(IsExtensionAssociated(L".m2t"));

    WithPage(6, 0, [&](HWND page) { Click(page, IDC_SEL_NONE); });
    EXPECT_FALSE(AreExtensionsAssociated(L".flv.mkv"));
}

TEST_F(AssocMousePages, FileTypesSwitchesStoreAtOnce) {
    g_setting.bFileAssocCheck = 1;
    g_setting.bNotUseJumpingList = 0;
    g_setting.sLastOpenedURL = L"http://example.com/a.mp4";
    WithPage(6, 0, [&](HWND page) {
        EXPECT_TRUE(Checked(page, IDC_CK_ASSOCUPDATE));
        ClickCheck(page, IDC_CK_ASSOCUPDATE, false);
        EXPECT_EQ(g_setting.bFileAssocCheck, 0);
        ClickCheck(page, IDC_CK_NOTUSEJUMPINGLIST, true);
        EXPECT_EQ(g_setting.bNotUseJumpingList, 1);
        EXPECT_TRUE(g_setting.sLastOpenedURL.empty());
    });
}

TEST_F(AssocMousePages, MouseActionsOutOfRangeAndTheDoubleClickSwitch) {
    g_setting.nLCMClk = 20;
    g_setting.nMCLDblClk = 5;
    g_setting.nMCWheelUp = 14;
    g_setting.bLBtnNoDblClk = 1;
    g_setting.bHideCursorAlways = 1;
    WithPage(0, 4, [&](HWND page) {
        EXPECT_EQ(Selection(page, IDC_COMBO_LCLK), -1);
        EXPECT_EQ(ItemText(page, IDC_COMBO_WHEELUP, 14), L"No action");
        EXPECT_EQ(ItemText(page, IDC_COMBO_RCLK, 0), L"Default operation");
        EXPECT_FALSE(Enabled(page, IDC_COMBO_LDBLCLK));
        EXPECT_EQ(Selection(page, IDC_COMBO_LDBLCLK), 5);
        ChooseRow(page, IDC_COMBO_XBTN2, 7);
        ClickCheck(page, IDC_CK_CURSOR_HIDE_ALWAYS, false);
        EXPECT_EQ(g_setting.bHideCursorAlways, 0);
        ClickCheck(page, IDC_CHK_LBTN_NODBLCLK, false);
        EXPECT_EQ(g_setting.bLBtnNoDblClk, 0);
        EXPECT_TRUE(Enabled(page, IDC_COMBO_LDBLCLK));
    });
    EXPECT_EQ(g_setting.nLCMClk, -1);
    EXPECT_EQ(g_setting.nMCLDblClk, 5);
    EXPECT_EQ(g_setting.nMCWheelUp, 14);
    EXPECT_EQ(g_setting.nMCBtnX2, 7);
}

} // namespace pages_assoc_mouse_test

namespace pages_filter_blacklist_test {

using namespace prefs_test;

class FilterBlacklistPage : public PrefsFixture {};

TEST_F(FilterBlacklistPage, RepeatedNamesShowOnceAndChangeTogether) {
    DefaultFilterBlacklist(g_setting.filterBlacklist);
    g_setting.bNotUseYVF = 0;
    g_setting.bNotifyFastPlayMode = 0;
    auto flagsOf = [](const std::wstring& name) {
        std::vector<int> flags;
        for (const auto& [clsid, entry] : g_setting.filterBlacklist.Entries())
            if (entry->sFriendlyName == name) flags.push_back(entry->bUnused);
        std::sort(flags.begin(), flags.end());
        return flags;
    };
    CSettingDlgMain frame(nullptr);
    frame.m_nRequestCategory = 5;
    frame.m_nRequestPage = 2;
    RunFrame(frame, {[&] {
        HWND page = PageWindow(frame, 5, 2);
        ASSERT_NE(page, nullptr);
        HWND list = GetDlgItem(page, IDC_LIST_FILTER);
        ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 54);
        auto checked = [&](int row) {
            return ((SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK) >> 12) - 1) ==
                   1;
        };
        auto text = [&](int row, int column) {
            wchar_t buffer[128] = {};
            LVITEMW item{};
            item.iSubItem = column;
            item.pszText = buffer;
            item.cchTextMax = 128;
            SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
            return std::wstring(buffer);
        };
        EXPECT_EQ(text(0, 0), L"FFDSHOW Audio Decoder");
        EXPECT_FALSE(checked(0));
        EXPECT_EQ(text(1, 0), L"FFDSHOW Video Decoder");
        EXPECT_TRUE(checked(1)) << "the first entry of a repeated name decides";
        EXPECT_EQ(text(4, 1), L"Problem with synchronization");
        EXPECT_EQ(text(6, 1), L"Duplicate subtitles");
        EXPECT_EQ(flagsOf(L"FFDSHOW Video Decoder"), (std::vector<int>{0, 0, 1}));

        LVITEMW item{};
        item.stateMask = LVIS_STATEIMAGEMASK;
        item.state = INDEXTOSTATEIMAGEMASK(2);
        SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(flagsOf(L"FFDSHOW Audio Decoder"), (std::vector<int>{1, 1, 1}));
        item.state = INDEXTOSTATEIMAGEMASK(1);
        SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(flagsOf(L"FFDSHOW Video Decoder"), (std::vector<int>{0, 0, 0}));

        ClickCheck(page, IDC_CK_BLOCK_YVF, true);
        EXPECT_EQ(g_setting.bNotUseYVF, 1);
        EXPECT_EQ(g_setting.bNotifyFastPlayMode, 1);
        g_setting.bNotifyFastPlayMode = 0;
        ClickCheck(page, IDC_CK_BLOCK_YVF, false);
        EXPECT_EQ(g_setting.bNotUseYVF, 0);
        EXPECT_EQ(g_setting.bNotifyFastPlayMode, 0);
        frame.SendMessage(WM_COMMAND, IDOK, 0);
    }});
}

} // namespace pages_filter_blacklist_test

namespace pages_source_filter_test {

using namespace prefs_test;

class SourceFilterPage : public PrefsFixture {};

TEST_F(SourceFilterPage, RowsFollowTheSettingsAndStoreAtOnce) {
    CSettingDlgMain frame(nullptr);
    frame.m_nRequestCategory = 5;
    frame.m_nRequestPage = 0;
    RunFrame(frame, {[&] {
        HWND page = PageWindow(frame, 5, 0);
        ASSERT_NE(page, nullptr);
        HWND list = GetDlgItem(page, IDC_LT_SOURCE_FILTER);
        ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 9);
        for (int row = 0; row < 9; ++row) {
            const bool checked =
                ((SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK) >> 12) - 1) == 1;
            EXPECT_EQ(checked, row != 5) << "row " << row;
        }
        LVITEMW item{};
        item.stateMask = LVIS_STATEIMAGEMASK;
        item.state = INDEXTOSTATEIMAGEMASK(1);
        SendMessageW(list, LVM_SETITEMSTATE, 6, reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(g_setting.bUseBuiltInFilter_MPEG, 0);
        item.state = INDEXTOSTATEIMAGEMASK(2);
        SendMessageW(list, LVM_SETITEMSTATE, 5, reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(g_setting.bUseBuiltInFilter_ASF, 1);
        EXPECT_EQ(g_setting.bUseBuiltInFilter_AVI, 1);
        ClickCheck(page, IDC_CH_MKV_INDEXREBUILD, false);
        EXPECT_EQ(g_setting.bEnableCachedIndexRebuilding, 0);
        frame.SendMessage(WM_COMMAND, IDOK, 0);
    }});
}

} // namespace pages_source_filter_test
