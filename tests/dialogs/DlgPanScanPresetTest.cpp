/*
 * Drives the pan scan preset dialog with scripted button presses and checks what ends up in the
 * settings and what is handed over for applying. The fixture fills the settings with three known
 * presets and plugs lambdas into the global host, so the dialog asks the fixture for the current
 * values and passes it the ones to apply. A test sets up its steps before DoModal, because they
 * run while the dialog is open, and they end with OK so that DoModal returns. The stored records
 * are then read back and compared as plain rows.
 */
#include "dialogs/DlgPanScanPreset.h"

#include "app/GlobalSetting.h"
#include "app/Presets.h"
#include "engine/VideoWnd.h"
#include "lang/ResourceIds.h"
#include "tests/dialogs/DialogsTestSupport.h"
#include "tests/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace {

using dialogs_test::Press;
using dialogs_test::Steps;

// A comparable copy of one stored preset. The defaulted operator compares all five fields, so one
// EXPECT_EQ on a vector checks names, numbers and order together.
struct PresetRow {
    std::wstring name;
    int x, y, cx, cy;
    bool operator==(const PresetRow&) const = default;
};

class DlgPanScanPresetTest : public dialogs_test::DialogHeadless {
protected:
    void SetUp() override {
        dialogs_test::DialogHeadless::SetUp();
        settings = enginetest::MakeSettings();
        // Starts from an empty list so that the three rows below have the indexes 0 to 2 that the
        // tests rely on.
        settings->psPresets.DeleteAllRecords();
        for (const PresetRow& r : std::vector<PresetRow>{{L"Wide", 100, 100, 130, 130}, {L"New Preset", 90, 110, 100, 100},
                                             {L"Left", 40, 100, 100, 100}}) {
            SPSPreset p;
            std::wcscpy(p.name, r.name.c_str());
            p.x = r.x;
            p.y = r.y;
            p.cx = r.cx;
            p.cy = r.cy;
            settings->psPresets.Records().push_back(p);
        }
        // The host is global and the lambdas capture this fixture, so it has to be reset in
        // TearDown before the fixture goes away.
        PanScanHost& host = ThePanScanHost();
        host.hasMainWindow = [this] { return mainWindow; };
        host.currentPanScan = [this] { return current; };
        host.applyPanScan = [this](const PanScanParams& p) { applied.push_back(p); };
        // None of these four numbers occurs in a preset above, so a new row of 70, 80, 150, 160
        // can come from the host alone and not from the selected preset.
        current.posX = 70;
        current.posY = 80;
        current.sizeX = 150;
        current.sizeY = 160;
    }
    void TearDown() override {
        ResetPanScanHost();
        dialogs_test::DialogHeadless::TearDown();
    }
    std::vector<PresetRow> Presets() const {
        std::vector<PresetRow> rows;
        // Reads the settings and not the dialog's controls, so a change counts here once it has
        // been stored.
        for (const SPSPreset& p : settings->psPresets.Records()) rows.push_back({p.name, p.x, p.y, p.cx, p.cy});
        return rows;
    }
    static std::vector<std::wstring> ListNames(HWND dialog) {
        std::vector<std::wstring> names;
        HWND list = GetDlgItem(dialog, IDC_LB_PRESET);
        const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            // LB_GETTEXT is given no buffer size, so the array has to be longer than the longest
            // preset name plus its terminator.
            wchar_t text[300] = {};
            SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            names.emplace_back(text);
        }
        return names;
    }
    // LB_SETCURSEL changes the selection without notifying the parent, so LBN_SELCHANGE is sent by
    // hand. Without it the edit fields would keep showing the former preset.
    static void Select(HWND dialog, int index) {
        HWND list = GetDlgItem(dialog, IDC_LB_PRESET);
        SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_LB_PRESET, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    }
    static bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

    std::unique_ptr<CGlobalSetting> settings;
    PanScanParams current;
    std::vector<PanScanParams> applied;
    // The host lambda reads this on each call, so a test can change it between two dialogs.
    bool mainWindow = true;
};

TEST_F(DlgPanScanPresetTest, AddNamesNewPresetsAfterTheTakenOnes) {
    CDlgPanScanPreset dialog(*settings, nullptr);
    Steps steps({[&] {
        EXPECT_EQ(uitest::TextOf(GetDlgItem(dialog.m_hWnd, IDC_ED_NAME)), L"Wide");
        EXPECT_EQ(uitest::TextOf(GetDlgItem(dialog.m_hWnd, IDC_ED_CX)), L"130");
        // The first preset is selected on opening: nothing lies above it, but two entries lie
        // below.
        EXPECT_FALSE(Enabled(dialog.m_hWnd, IDC_BTN_UP));
        EXPECT_TRUE(Enabled(dialog.m_hWnd, IDC_BTN_DN));
        // "New Preset" is already taken by the second row, so the three presses give the numbers
        // (2), (3) and (4). The newest entry is selected at the end of the list, which is why Down
        // is disabled afterwards.
        for (int i = 0; i < 3; ++i) Press(dialog.m_hWnd, IDC_BTN_ADD);
        EXPECT_EQ(uitest::TextOf(GetDlgItem(dialog.m_hWnd, IDC_ED_NAME)), L"New Preset (4)");
        EXPECT_FALSE(Enabled(dialog.m_hWnd, IDC_BTN_DN));
        Press(dialog.m_hWnd, IDOK);
    }});
    EXPECT_EQ(dialog.DoModal(), IDOK);
    const auto rows = Presets();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[3], (PresetRow{L"New Preset (2)", 70, 80, 150, 160}));
    EXPECT_EQ(rows[5].name, L"New Preset (4)");

    // Without a main window nothing is added.
    mainWindow = false;
    CDlgPanScanPreset second(*settings, nullptr);
    Steps again({[&] {
        Press(second.m_hWnd, IDC_BTN_ADD);
        Press(second.m_hWnd, IDC_BTN_APPLY);
        Press(second.m_hWnd, IDOK);
    }});
    second.DoModal();
    EXPECT_EQ(Presets().size(), 6u);
    EXPECT_TRUE(applied.empty());
}

TEST_F(DlgPanScanPresetTest, DeleteMoveRenameAndEditGoStraightIntoTheList) {
    CDlgPanScanPreset dialog(*settings, nullptr);
    HWND name = nullptr;
    Steps steps({
        [&] {
            name = GetDlgItem(dialog.m_hWnd, IDC_ED_NAME);
            Select(dialog.m_hWnd, 2);
            Press(dialog.m_hWnd, IDC_BTN_DEL); // the last entry: the new last one is shown
            EXPECT_EQ(ListNames(dialog.m_hWnd), (std::vector<std::wstring>{L"Wide", L"New Preset"}));
            EXPECT_EQ(uitest::TextOf(name), L"New Preset");
            EXPECT_EQ(uitest::TextOf(GetDlgItem(dialog.m_hWnd, IDC_ED_X)), L"90");
            // Up turns "Wide, New Preset" into "New Preset, Wide" and keeps the moved entry
            // selected. Down then restores the order, so the next delete removes "New Preset" and
            // leaves "Wide" alone.
            Press(dialog.m_hWnd, IDC_BTN_UP);
            EXPECT_EQ(ListNames(dialog.m_hWnd), (std::vector<std::wstring>{L"New Preset", L"Wide"}));
            Press(dialog.m_hWnd, IDC_BTN_DN);
            Press(dialog.m_hWnd, IDC_BTN_DEL);
            EXPECT_FALSE(Enabled(dialog.m_hWnd, IDC_BTN_DEL)) << "the last preset cannot be deleted";
            SetWindowTextW(GetDlgItem(dialog.m_hWnd, IDC_ED_Y), L"150");
            // Puts the position back to 100, 100, which undoes the 150 just typed. The final row
            // therefore has y = 100, while cy keeps the 40 typed after this press.
            Press(dialog.m_hWnd, IDC_BTN_DEF_XY);
            SetWindowTextW(GetDlgItem(dialog.m_hWnd, IDC_ED_CY), L"40");
            SetWindowTextW(name, L"Tall");
            // The name is taken over when its field loses the focus. Setting the text by code
            // moves no focus, so the notice is sent by hand; the number fields need no such step.
            SendMessageW(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_ED_NAME, EN_KILLFOCUS), reinterpret_cast<LPARAM>(name));
            Press(dialog.m_hWnd, IDC_BTN_APPLY);
            Press(dialog.m_hWnd, IDOK);
        },
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(Presets(), (std::vector<PresetRow>{{L"Tall", 100, 100, 130, 40}}));
    ASSERT_EQ(applied.size(), 1u);
    // The position is left at its defaults, which must equal the preset's 100, 100 for the
    // comparison to hold. Comparing the raw bytes also covers the members that are not named here.
    PanScanParams expected;
    expected.sizeX = 130;
    expected.sizeY = 40;
    EXPECT_EQ(std::memcmp(&applied[0], &expected, sizeof expected), 0) << "defaults apart from the preset's four";
}

TEST_F(DlgPanScanPresetTest, RenamingToATakenNameChangesNothing) {
    CDlgPanScanPreset dialog(*settings, nullptr);
    Steps steps({[&] {
        HWND name = GetDlgItem(dialog.m_hWnd, IDC_ED_NAME);
        SetWindowTextW(name, L"Left");
        SendMessageW(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_ED_NAME, EN_KILLFOCUS), reinterpret_cast<LPARAM>(name));
        EXPECT_EQ(ListNames(dialog.m_hWnd), (std::vector<std::wstring>{L"Wide", L"New Preset", L"Left"}));
        EXPECT_EQ(uitest::TextOf(name), L"Left") << "the typed text stays until the selection changes";
        // Selecting the same entry again reloads the fields from the stored preset, which shows
        // that the refused name "Left" never reached it.
        Select(dialog.m_hWnd, 0);
        EXPECT_EQ(uitest::TextOf(name), L"Wide");
        Press(dialog.m_hWnd, IDOK);
    }});
    dialog.DoModal();
    EXPECT_EQ(Presets()[0].name, L"Wide");
    EXPECT_EQ(Presets()[2].name, L"Left");
}

class DlgPanScanPresetScreenshot : public dialogs_test::DialogQt {};

TEST_F(DlgPanScanPresetScreenshot, ForReview) {
    auto settings = enginetest::MakeSettings();
    settings->psPresets.DeleteAllRecords();
    // The picture shows the built-in presets instead of the fixture's rows. The test checks that
    // it could be saved, not what it looks like.
    settings->psPresets.AddDefaults();
    CDlgPanScanPreset dialog(*settings, nullptr);
    Steps steps({[&] {
        EXPECT_TRUE(uitest::SaveScreenshot(dialog.m_hWnd, dialogs_test::ReviewPath("dialogs-pan-scan.png")));
        Press(dialog.m_hWnd, IDOK);
    }});
    dialog.DoModal();
}

} // namespace
