/*
 * Drives a real settings dialog through window messages and checks that its controls and the
 * global g_setting agree. The fixture makes a host window as owner, whose handler counts the
 * setting notices it receives. A test puts its values into g_setting, calls Open, which creates
 * the dialog and zeroes the count, then clicks or sets text and reads back settings, control
 * states and notices. g_setting outlives the tests, so the fixture resets it both before and after
 * each one.
 */
#include "LayeredTestSupport.h"

#include "skin/layered/DlgLayeredSetting.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"

#include <cstdlib>
#include <memory>

namespace setting_dialog_test {

class LayerSettingDialog : public uitest::QtFixture {
protected:
    void SetUp() override {
        uitest::QtFixture::SetUp();
        layered_test::ResetLayerSettings();
        owner = std::make_unique<uitest::Host>(WS_POPUP | WS_VISIBLE, RECT{0, 0, 400, 300});
        // The handler only counts. An empty optional supplies no result of its own for the
        // message.
        owner->handler = [this](UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (msg == WM_NOTIFY_LAYEREDWND_SETTING) ++notices;
            return std::nullopt;
        };
    }
    void TearDown() override {
        // The dialog goes before its owner: destroying an owner window also destroys the windows
        // it owns, which would leave the dialog object with a dead handle.
        dialog.reset();
        owner.reset();
        layered_test::ResetLayerSettings();
        uitest::QtFixture::TearDown();
    }
    // Call this after the test has written g_setting, because the controls are filled while the
    // dialog is being created. A failed assertion in here leaves only Open, not the test that
    // called it.
    void Open() {
        dialog = std::make_unique<CDlgLayeredSetting>(CWnd::FromHandle(owner->hwnd));
        ASSERT_TRUE(
            dialog->Create(static_cast<UINT>(CDlgLayeredSetting::IDD), CWnd::FromHandle(owner->hwnd)));
        uitest::PumpFor(0);
        // What making and filling the dialog told the owner; the tests of
        // changes count from here.
        noticesWhileOpening = notices;
        notices = 0;
    }
    HWND Item(int id) const { return ::GetDlgItem(dialog->m_hWnd, id); }
    // BM_CLICK acts like a press and release, so the button notifies its parent as it would for a
    // user. The pump then handles whatever was posted.
    void Click(int id) {
        ::SendMessageW(Item(id), BM_CLICK, 0, 0);
        uitest::PumpFor(0);
    }
    // Replaces the whole text in one step, so typing "44" does not pass through "4" and an
    // intermediate value is not stored.
    void Type(int id, const wchar_t* text) {
        ::SetWindowTextW(Item(id), text);
        uitest::PumpFor(0);
    }
    std::unique_ptr<uitest::Host> owner;
    std::unique_ptr<CDlgLayeredSetting> dialog;
    int notices = 0;
    // Stays at -1 until Open gets past creation, so a check for 0 cannot pass when the dialog was
    // not made.
    int noticesWhileOpening = -1;
};

TEST_F(LayerSettingDialog, ShowsTheSettings) {
    g_setting.bLayerShowClock = 1;
    g_setting.bLayerEditMode = 1;
    // Mode 0 is the fixed size: below, that button is checked, the font size edit is enabled and
    // the characters per line edit is disabled.
    g_setting.nLayerClockSizeMode = 0;
    g_setting.nLayerClockFontSize = 36;
    g_setting.nLayerClockCharsPerLine = 50;
    g_setting.nLayerLogoSize = 12;
    g_setting.sLayerLogoFile = L"/pictures/logo.png";
    g_setting.sLayerClockFont = L"DejaVu Sans";
    Open();
    EXPECT_TRUE(dialog->IsInitialised());
    EXPECT_EQ(::IsDlgButtonChecked(dialog->m_hWnd, CDlgLayeredSetting::IDC_SHOW_CLOCK), BST_CHECKED);
    EXPECT_EQ(::IsDlgButtonChecked(dialog->m_hWnd, CDlgLayeredSetting::IDC_EDIT_MODE), BST_CHECKED);
    // This test does not set the logo switch, so the value comes from the reset in SetUp. The
    // format text below does too.
    EXPECT_EQ(::IsDlgButtonChecked(dialog->m_hWnd, CDlgLayeredSetting::IDC_SHOW_LOGO), BST_UNCHECKED);
    EXPECT_EQ(::IsDlgButtonChecked(dialog->m_hWnd, CDlgLayeredSetting::IDC_FIXED_SIZE), BST_CHECKED);
    EXPECT_TRUE(::IsWindowEnabled(Item(CDlgLayeredSetting::IDC_FONT_SIZE)));
    EXPECT_FALSE(::IsWindowEnabled(Item(CDlgLayeredSetting::IDC_CHARS_PER_LINE)));
    EXPECT_EQ(uitest::TextOf(Item(CDlgLayeredSetting::IDC_FONT_SIZE)), L"36");
    EXPECT_EQ(uitest::TextOf(Item(CDlgLayeredSetting::IDC_CHARS_PER_LINE)), L"50");
    EXPECT_EQ(uitest::TextOf(Item(CDlgLayeredSetting::IDC_LOGO_SIZE)), L"12");
    EXPECT_EQ(uitest::TextOf(Item(CDlgLayeredSetting::IDC_LOGO_FILE)), L"/pictures/logo.png");
    EXPECT_EQ(uitest::TextOf(Item(CDlgLayeredSetting::IDC_FORMAT)), L"%D(%W)\\n%h:%m:%s");
    // The font list holds the installed families and shows the clock's.
    const LRESULT count = ::SendMessageW(Item(CDlgLayeredSetting::IDC_FONT), CB_GETCOUNT, 0, 0);
    EXPECT_GT(count, 1);
    const LRESULT selected = ::SendMessageW(Item(CDlgLayeredSetting::IDC_FONT), CB_GETCURSEL, 0, 0);
    // CB_GETCURSEL gives -1 when nothing is selected, and the text request below needs a real
    // index.
    ASSERT_GE(selected, 0);
    // CB_GETLBTEXT takes no buffer length, so this array must hold the whole name and its
    // terminator.
    wchar_t face[64] = {};
    ::SendMessageW(Item(CDlgLayeredSetting::IDC_FONT), CB_GETLBTEXT, static_cast<WPARAM>(selected),
                   reinterpret_cast<LPARAM>(face));
    // rfind from position 0 is a prefix test: a longer name beginning with "DejaVu Sans" passes
    // too.
    EXPECT_EQ(std::wstring(face).rfind(L"DejaVu Sans", 0), 0u);
    // Showing the values told the main window nothing.
    EXPECT_EQ(noticesWhileOpening, 0);
    EXPECT_EQ(notices, 0);
}

TEST_F(LayerSettingDialog, EveryChangeIsAppliedAtOnceAndTold) {
    Open();
    Click(CDlgLayeredSetting::IDC_SHOW_CLOCK);
    EXPECT_EQ(g_setting.bLayerShowClock, 1);
    EXPECT_EQ(notices, 1);
    Click(CDlgLayeredSetting::IDC_SHOW_CLOCK);
    EXPECT_EQ(g_setting.bLayerShowClock, 0);
    Click(CDlgLayeredSetting::IDC_PLAYING_ONLY);
    EXPECT_EQ(g_setting.bLayerClockPlayingOnly, 1);
    Click(CDlgLayeredSetting::IDC_BOLD);
    EXPECT_EQ(g_setting.bLayerClockBold, 1);
    Click(CDlgLayeredSetting::IDC_SHOW_LOGO);
    EXPECT_EQ(g_setting.bLayerShowLogo, 1);
    Click(CDlgLayeredSetting::IDC_EDIT_MODE);
    EXPECT_EQ(g_setting.bLayerEditMode, 1);
    // Six clicks so far, two on the clock box and one on each of four others, and one notice for
    // each click.
    EXPECT_EQ(notices, 6);

    // The size rule switches which edit is live.
    Click(CDlgLayeredSetting::IDC_FIXED_SIZE);
    EXPECT_EQ(g_setting.nLayerClockSizeMode, 0);
    EXPECT_TRUE(::IsWindowEnabled(Item(CDlgLayeredSetting::IDC_FONT_SIZE)));
    EXPECT_FALSE(::IsWindowEnabled(Item(CDlgLayeredSetting::IDC_CHARS_PER_LINE)));
    Click(CDlgLayeredSetting::IDC_AUTO_SIZE);
    EXPECT_EQ(g_setting.nLayerClockSizeMode, 1);
    EXPECT_FALSE(::IsWindowEnabled(Item(CDlgLayeredSetting::IDC_FONT_SIZE)));

    // Typed sizes are taken as they are: the range only limits the spins.
    Type(CDlgLayeredSetting::IDC_FONT_SIZE, L"5");
    EXPECT_EQ(g_setting.nLayerClockFontSize, 5);
    Type(CDlgLayeredSetting::IDC_CHARS_PER_LINE, L"44");
    EXPECT_EQ(g_setting.nLayerClockCharsPerLine, 44);
    // Text that is not a number is stored as 0 instead of leaving the old size.
    Type(CDlgLayeredSetting::IDC_LOGO_SIZE, L"abc");
    EXPECT_EQ(g_setting.nLayerLogoSize, 0);
    // An emptied format is an empty clock.
    Type(CDlgLayeredSetting::IDC_FORMAT, L"");
    EXPECT_EQ(g_setting.sLayerClockFormat, L"");

    // The logo comes only from the open button; cancelling still tells.
    EXPECT_TRUE(::GetWindowLongW(Item(CDlgLayeredSetting::IDC_LOGO_FILE), GWL_STYLE) & ES_READONLY);
    // The typing above raised the count as well, so the file dialog steps are measured from here.
    const int before = notices;
    // The answer has to be queued before the click, because the file dialog is asked for while the
    // click is being handled.
    vek::ui::testing::QueueFileDialogAnswer({false, {}, 0});
    Click(CDlgLayeredSetting::IDC_OPEN_LOGO);
    EXPECT_EQ(g_setting.sLayerLogoFile, L"");
    EXPECT_EQ(notices, before + 1);
    vek::ui::testing::QueueFileDialogAnswer({true, {L"/pictures/new.png"}, 0});
    Click(CDlgLayeredSetting::IDC_OPEN_LOGO);
    EXPECT_EQ(g_setting.sLayerLogoFile, L"/pictures/new.png");
    EXPECT_EQ(uitest::TextOf(Item(CDlgLayeredSetting::IDC_LOGO_FILE)), L"/pictures/new.png");
    const auto shown = vek::ui::testing::FileDialogsShown();
    // Both assertions are fatal because the next line uses back() and filters[0], which need at
    // least one element.
    ASSERT_FALSE(shown.empty());
    ASSERT_EQ(shown.back().filters.size(), 1u);
    EXPECT_EQ(shown.back().filters[0].second, L"*.bmp;*.jpg;*.png");

    // Cancel keeps every change.
    Click(IDCANCEL);
    EXPECT_EQ(g_setting.nLayerClockFontSize, 5);
    EXPECT_EQ(g_setting.sLayerLogoFile, L"/pictures/new.png");
}

TEST_F(LayerSettingDialog, ScreenshotForReview) {
    g_setting.sLayerClockFont = L"DejaVu Sans";
    Open();
    dialog->ShowWindow(SW_SHOW);
    const char* dir = std::getenv("VEK_SCREENSHOT_DIR");
    const char* home = std::getenv("HOME");
    // The folder is VEK_SCREENSHOT_DIR, else HOME, else /tmp. With only HOME=/home/u set, the
    // picture is /home/u/layer_settings.png. Only the saving is checked, not the picture's
    // content.
    EXPECT_TRUE(uitest::SaveScreenshot(dialog->m_hWnd, std::string(dir ? dir : (home ? home : "/tmp")) +
                                                           "/layer_settings.png"));
}

TEST_F(LayerSettingDialog, AnEmptyFontBecomesTheLanguagesFace) {
    g_setting.sLayerClockFont.clear();
    Open();
    // The chosen face is written back to g_setting itself by opening alone, without a click.
    EXPECT_FALSE(g_setting.sLayerClockFont.empty());
}

} // namespace setting_dialog_test
