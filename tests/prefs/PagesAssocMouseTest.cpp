// The File Types and Mouse pages as real pages of the preferences window.

#include "tests/platform/shell/ShellTestSupport.h"
#include "tests/prefs/PrefsTestSupport.h"

#include "prefs/FileAssociation.h"
#include "app/FilterBlacklist.h"

#include "app/FilterList.h"
#include "platform/core/Files.h"
#include "platform/ui/WinShell.h"

#include "app/GlobalSetting.h"
#include "common/RegistryFunctions.h"
#include "lang/ResourceIds.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryControl.h"

#include <optional>

namespace pages_assoc_mouse_test {

using namespace prefs_test;

// Exercises the File Types and Mouse pages, and after them the filter blacklist, source filter and
// advanced filter pages, by sending the messages a user's clicks would cause. Each test fills
// g_setting or the registry, opens a frame at a category and page index, works on the controls
// inside RunFrame and closes with IDOK. Whether a check stands before or after that IDOK matters,
// since some controls store at once and others only on the commit. This fixture also moves the
// registry to its memory backend and sets up a scratch home for the length of a test.
class AssocMousePages : public PrefsFixture {
protected:
    // The base fixture comes first and is torn down last. The memory backend has to be on before a
    // test body runs, because the bodies write to HKEY_CLASSES_ROOT and the page's commit writes
    // user choices.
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
    // A list view keeps a row's checkbox as a state image index in bits 12 to 15, where 1 is
    // unticked and 2 is ticked. A ticked row gives 0x2000 >> 12 = 2, less 1 is 1; a row without a
    // state image gives -1 and counts as unticked.
    static bool RowChecked(HWND page, int row) {
        HWND list = GetDlgItem(page, IDC_LIST_TYPE);
        return ((SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK) >> 12) - 1) == 1;
    }
    // Sets the tick through the same state image bits that RowChecked reads: index 2 for on, 1 for
    // off. The mask limits the change to those bits, so selection and focus stay as they were. The
    // list tells its parent about the change, which is how the page learns of it.
    static void CheckRow(HWND page, int row, bool on) {
        LVITEMW item{};
        item.stateMask = LVIS_STATEIMAGEMASK;
        item.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
        SendMessageW(GetDlgItem(page, IDC_LIST_TYPE), LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&item));
    }
    // Looks for a Progid value under the extension's UserChoice key for the current user. It tells
    // whether a commit wrote anything, which IsExtensionAssociated alone could not, since a class
    // registered in HKCR may name the player without any user choice.
    static bool UserChoiceExists(const std::wstring& ext) {
        std::wstring value;
        return Yul::ReadRegistryString(HKEY_CURRENT_USER, file_assoc::ExplorerKeyOf(ext) + L"\\UserChoice",
                                       L"Progid", value) != 0;
    }
    // Optional so that SetUp and TearDown decide when the scratch home exists, between the base
    // fixture's own set-up and tear-down, and not the fixture's constructor and destructor.
    std::optional<shelltest::ScratchHome> home;
};

// The four windows opened here share one registry, so each step starts from what the previous
// commit left. Their order matters: the first must find no user choice for .flv.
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
        // The row ends as it began, yet the commit still runs. The page goes by the fact that
        // something was changed, not by comparing the final ticks with the first ones.
        CheckRow(page, 1, true);
        CheckRow(page, 1, false);
    });
    EXPECT_TRUE(UserChoiceExists(L".flv"));
    EXPECT_TRUE(IsExtensionAssociated(L".flv"));
    EXPECT_FALSE(IsExtensionAssociated(L".avi"));

    // The two ".tp" rows: the later one wins.
    WithPage(6, 0, [&](HWND page) {
        Click(page, IDC_SEL_ALL);
        // Row 43 is the last of the 44, so this shows that the button reached the end of the list.
        EXPECT_TRUE(RowChecked(page, 43));
        // Row 38 is cleared while the other .tp row stays ticked. Rows are committed in order, so
        // the later row has the last word and .tp ends up unassociated.
        CheckRow(page, 38, false);
    });
    EXPECT_FALSE(IsExtensionAssociated(L".tp"));
    EXPECT_TRUE(IsExtensionAssociated(L".m2t"));

    WithPage(6, 0, [&](HWND page) { Click(page, IDC_SEL_NONE); });
    EXPECT_FALSE(AreExtensionsAssociated(L".flv.mkv"));
}

// The checks stand inside the body, before OK is sent, so they prove that the clicks themselves
// store. Turning the jump list off also empties the last opened URL.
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
    // 20 lies past the end of the list, so no row is selected and the selection reads -1. The
    // commit stores that selection, so the setting is -1 afterwards, not 20.
    g_setting.nLCMClk = 20;
    g_setting.nMCLDblClk = 5;
    g_setting.nMCWheelUp = 14;
    g_setting.bLBtnNoDblClk = 1;
    g_setting.bHideCursorAlways = 1;
    WithPage(0, 4, [&](HWND page) {
        EXPECT_EQ(Selection(page, IDC_COMBO_LCLK), -1);
        EXPECT_EQ(ItemText(page, IDC_COMBO_WHEELUP, 14), L"No action");
        EXPECT_EQ(ItemText(page, IDC_COMBO_RCLK, 0), L"Default operation");
        // The switch disables the double click list but leaves its stored row showing. That is why
        // 5 survives both the switch and the commit.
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

// Several blacklist entries can share one friendly name, and the page folds them into one row. The
// row's tick comes from the first of them, and changing it writes bUnused in each entry of that
// name.
TEST_F(FilterBlacklistPage, RepeatedNamesShowOnceAndChangeTogether) {
    DefaultFilterBlacklist(g_setting.filterBlacklist);
    g_setting.bNotUseYVF = 0;
    g_setting.bNotifyFastPlayMode = 0;
    // Collects bUnused from the entries with this name. The result is sorted so that the expected
    // lists depend on how many flags are set and not on the order of the entries.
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
        // The caller owns the buffer that the list copies the cell text into. cchTextMax counts
        // the terminating null, so longer text would be cut to 127 characters.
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
        // One of three flags is set, and still row 1 is ticked: the set flag belongs to the first
        // entry.
        EXPECT_EQ(flagsOf(L"FFDSHOW Video Decoder"), (std::vector<int>{0, 0, 1}));

        LVITEMW item{};
        item.stateMask = LVIS_STATEIMAGEMASK;
        item.state = INDEXTOSTATEIMAGEMASK(2);
        // Ticking row 0 turns the three audio entries on together, before any commit.
        SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(flagsOf(L"FFDSHOW Audio Decoder"), (std::vector<int>{1, 1, 1}));
        item.state = INDEXTOSTATEIMAGEMASK(1);
        SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(flagsOf(L"FFDSHOW Video Decoder"), (std::vector<int>{0, 0, 0}));

        ClickCheck(page, IDC_CK_BLOCK_YVF, true);
        EXPECT_EQ(g_setting.bNotUseYVF, 1);
        EXPECT_EQ(g_setting.bNotifyFastPlayMode, 1);
        // Reset by hand to show that the notice follows ticking only: clearing the box below must
        // leave it at 0.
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

// Relies on the settings the fixture starts with, in which row 5, the ASF filter, is the one
// source filter switched off.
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
        // Row 6 is the MPEG switch and row 5 the ASF switch. AVI is checked afterwards to show
        // that a change to one row does not spill into another.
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

namespace pages_filter_advance_test {

using namespace prefs_test;

class FilterAdvancePage : public PrefsFixture {};

// Reads one row of a list box. LB_GETTEXTLEN returns a negative value for a row that does not
// exist, which gives an empty string. LB_GETTEXT also writes a terminating null, so the buffer is
// one longer and then trimmed: 24 characters are read into 25.
std::wstring ListBoxText(HWND list, int row) {
    const auto length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
    if (length < 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

#ifdef VEK_PREFS_FILTER_MODULE
// Built only when the build names a filter module to drop, since the test needs a file that really
// holds filters. One window takes a single missing filter through selecting, editing, dropping,
// reordering and deleting, so each step relies on the rows the one before it left. The results are
// read from g_setting.filterList once the frame has closed.
TEST_F(FilterAdvancePage, DroppedModuleRowsOrderAndWriteBack) {
    g_setting.iFilterRenderer = 0;
    g_setting.filterList.DeleteAll();
    SFilter missing;
    missing.iSourceType = 1;
    missing.name = L"Gone Filter";
    missing.path = L"/nonexistent/gone.ax";
    missing.bEnabled = 1;
    missing.iLoadType = 2;
    missing.dwMerit = 0x600000;
    g_setting.filterList.Filters().push_back(missing);

    CSettingDlgMain frame(nullptr);
    frame.m_nRequestCategory = 5;
    frame.m_nRequestPage = 3;
    RunFrame(frame, {[&] {
        HWND page = PageWindow(frame, 5, 3);
        ASSERT_NE(page, nullptr);
        HWND list = GetDlgItem(page, IDC_LB_FILTERS);
        ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 1);
        // The suffix is added for display: the name written back at the end is plain Gone Filter.
        EXPECT_EQ(ListBoxText(list, 0), L"Gone Filter <not found!>");
        // Default rendering: the priority controls are off, the rows stay.
        for (int id : {IDC_LB_FILTERS, IDC_BTN_ADDFILTER, IDC_BTN_UP, IDC_BTN_DN, IDC_BTN_DELADDFILTER,
                       IDC_RD_HOW_MERIT, IDC_ED_MERIT})
            EXPECT_FALSE(Enabled(page, id)) << id;
        CheckDlgButton(page, IDC_RD_RENDER_DEF, BST_UNCHECKED);
        ClickCheck(page, IDC_RD_RENDER_ADV, true);
        EXPECT_TRUE(Enabled(page, IDC_LB_FILTERS));
        EXPECT_FALSE(Enabled(page, IDC_BTN_DELADDFILTER)) << "no row selected";

        // LB_SETCURSEL does not notify the parent, so LBN_SELCHANGE is sent after it; without it
        // the page would not load the row into the controls on the right.
        SendMessageW(list, LB_SETCURSEL, 0, 0);
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_LB_FILTERS, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        EXPECT_TRUE(Checked(page, IDC_RD_HOW_MERIT));
        EXPECT_TRUE(Enabled(page, IDC_ED_MERIT));
        EXPECT_EQ(uitest::TextOf(GetDlgItem(page, IDC_ED_MERIT)), L"00600000");
        // The merit edit takes hexadecimal digits only, eight at most, and the
        // record keeps what it reads.
        HWND merit = GetDlgItem(page, IDC_ED_MERIT);
        // Selects the whole text so that the first accepted digit replaces 00600000.
        SendMessageW(merit, EM_SETSEL, 0, -1);
        // The x, G and hyphen are refused, which leaves aB9. Of the six digits typed next just
        // five fit, since 3 + 5 = 8, and the 6 is dropped.
        for (wchar_t c : std::wstring(L"xaG-B9"))
            SendMessageW(merit, WM_CHAR, c, 1);
        EXPECT_EQ(uitest::TextOf(merit), L"aB9");
        for (wchar_t c : std::wstring(L"123456"))
            SendMessageW(merit, WM_CHAR, c, 1);
        EXPECT_EQ(uitest::TextOf(merit), L"aB912345");
        // With no row selected the edit shows zero. Selecting the row again gives ab912345 in
        // lower case, so the text was rebuilt from the number in the record and not kept from the
        // typing.
        SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_LB_FILTERS, LBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(list));
        EXPECT_EQ(uitest::TextOf(merit), L"00000000");
        SendMessageW(list, LB_SETCURSEL, 0, 0);
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_LB_FILTERS, LBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(list));
        EXPECT_EQ(uitest::TextOf(merit), L"ab912345");
        // The first row has nowhere to go, so the click leaves the selection at 0.
        Click(page, IDC_BTN_UP);
        EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0);

        HDROP drop = MakeDropFiles({vek::PathFromNative(VEK_PREFS_FILTER_MODULE)}, POINT{5, 5}, false);
        SendMessageW(page, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
        // The one dropped module holds two filters and adds a row for each, after the row already
        // there.
        ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 3);
        EXPECT_EQ(ListBoxText(list, 1), L"Engine Test Decoder");
        EXPECT_EQ(ListBoxText(list, 2), L"Engine Test Renderer");
        EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2) << "the last dropped row is selected";
        EXPECT_TRUE(Enabled(page, IDC_BTN_UP));
        EXPECT_FALSE(Enabled(page, IDC_BTN_DN));

        Click(page, IDC_BTN_UP); // the renderer above the decoder
        EXPECT_EQ(ListBoxText(list, 1), L"Engine Test Renderer");
        // A click on a radio button of the group leaves it the only one chosen.
        CheckDlgButton(page, IDC_RD_HOW_PREFERRED, BST_UNCHECKED);
        CheckDlgButton(page, IDC_RD_HOW_MERIT, BST_UNCHECKED);
        ClickCheck(page, IDC_RD_HOW_DONOTUSE, true);
        EXPECT_FALSE(Enabled(page, IDC_ED_MERIT));

        // Row 2 is the decoder now that the renderer has moved above it. Deleting it leaves no row
        // at that index, so the selection drops back to row 1.
        SendMessageW(list, LB_SETCURSEL, 2, 0);
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_LB_FILTERS, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        Click(page, IDC_BTN_DELADDFILTER);
        EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 2);
        EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1) << "the new last row";
        frame.SendMessage(WM_COMMAND, IDOK, 0);
    }});
    EXPECT_EQ(g_setting.iFilterRenderer, 1);
    // An assertion, because front and back below need two entries to refer to.
    ASSERT_EQ(g_setting.filterList.Filters().size(), 2u);
    const SFilter& first = g_setting.filterList.Filters().front();
    const SFilter& second = g_setting.filterList.Filters().back();
    EXPECT_EQ(first.name, L"Gone Filter");
    EXPECT_EQ(first.path, L"/nonexistent/gone.ax") << "a missing module is written back unchanged";
    EXPECT_EQ(second.name, L"Engine Test Renderer");
    EXPECT_EQ(second.iSourceType, 1);
    EXPECT_EQ(second.iLoadType, 0);
    EXPECT_EQ(second.bEnabled, 1);
}
#endif

} // namespace pages_filter_advance_test
