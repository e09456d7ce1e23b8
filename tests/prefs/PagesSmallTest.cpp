// The Update, Touch, Music and Time Jump pages.

#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"

namespace pages_small_test {

using namespace prefs_test;

class SmallPages : public PrefsFixture {
protected:
    // The category and page are requested before the modal loop starts, so the page window exists
    // when the single step runs. IDOK is sent only after body returns, so body sees the state of
    // an open page, while checks placed after WithPage see what closing the frame stored. A failed
    // ASSERT_NE leaves only the lambda; the frame is then closed by RunFrame's next tick.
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
};

TEST_F(SmallPages, UpdateBoxesEnableEachOtherAndStoreAtOnce) {
    g_setting.bCheckUpdate = 1;
    g_setting.bNotifyUpdate = 1;
    g_setting.bNotifyMinorUpdate = 1;
    WithPage(0, 7, [&](HWND page) {
        EXPECT_TRUE(Enabled(page, IDC_CK_NOTIFYMINORUPDATE));
        ClickCheck(page, IDC_CK_NOTIFYUPDATE, false);
        // Read while the frame is still open: this page stores on the click itself and does not
        // wait for OK.
        EXPECT_EQ(g_setting.bNotifyUpdate, 0);
        EXPECT_FALSE(Enabled(page, IDC_CK_NOTIFYMINORUPDATE));
        ClickCheck(page, IDC_CK_CHECKUPDATE, false);
        EXPECT_FALSE(Enabled(page, IDC_CK_NOTIFYUPDATE));
        // The minor-update box was disabled but never clicked, so its setting keeps the 1 it
        // started with.
        EXPECT_EQ(g_setting.bNotifyMinorUpdate, 1) << "disabled boxes keep their values";
    });
    EXPECT_EQ(g_setting.bCheckUpdate, 0);
}

TEST_F(SmallPages, TouchPageDisablesItselfWithoutGestures) {
    g_setting.bUseTouchGesture = 1;
    g_setting.nTGTwoVert = 2;
    WithPage(0, 5, [&](HWND page) {
        EXPECT_FALSE(CPageSetTouch::SystemHasGestures());
        EXPECT_FALSE(Checked(page, IDC_CHK_USE_TOUCH));
        EXPECT_FALSE(Enabled(page, IDC_CHK_USE_TOUCH));
        EXPECT_FALSE(Enabled(page, IDC_COMBO_TWO_VERT));
        // A disabled list still shows the stored row, here 2, so the choice is not lost on a
        // system without gestures.
        EXPECT_EQ(Selection(page, IDC_COMBO_TWO_VERT), 2);
        EXPECT_EQ(ItemText(page, IDC_COMBO_TWO_TAB, 1), L"Screen Capture");
        // The messages go straight to the page, so the choice does not depend on the list being
        // enabled. OK must store row 6 even though the use-touch setting itself is written back as
        // 0.
        ChooseRow(page, IDC_COMBO_ONE_HORZ, 6);
    });
    EXPECT_EQ(g_setting.bUseTouchGesture, 0);
    EXPECT_EQ(g_setting.nTGOneHorz, 6);
}

TEST_F(SmallPages, MusicBoxesAndTheirLabels) {
    g_setting.bOpenAllAudioFile = 0;
    g_setting.bDisableAlbumArtImage = 1;
    WithPage(1, 2, [&](HWND page) {
        EXPECT_TRUE(Checked(page, IDC_CK_IGNORE_ALBUMART));
        // The caption is a static control of its own, with an id derived from its box's id, so its
        // text and its clicks are tested apart from the box.
        const int label = prefs_page::WrappedLabelId(IDC_CK_OPEN_ALL_AUDIO_FILE);
        EXPECT_EQ(uitest::TextOf(GetDlgItem(page, label)),
                  L"When opening an audio file, add ALL audio files in the folder in the playback list.");
        // A click on the label toggles its box.
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(label, STN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, label)));
        EXPECT_TRUE(Checked(page, IDC_CK_OPEN_ALL_AUDIO_FILE));
        EXPECT_EQ(g_setting.bOpenAllAudioFile, 0) << "stored when the page goes";
    });
    EXPECT_EQ(g_setting.bOpenAllAudioFile, 1);
    EXPECT_EQ(g_setting.bDisableAlbumArtImage, 1);
}

TEST_F(SmallPages, TimeJumpValuesAreTruncatedAndDefaultsWaitForApply) {
    struct Case {
        const wchar_t* typed;
        bool pressDefault;
        int want1, want2, want3;
    };
    const Case cases[] = {
        {L"2.9", false, 2, 60, 300},
        {L"5000", false, 1, 60, 300}, // outside the range: its minimum
        {L"7", true, 10, 60, 300},
    };
    for (const Case& c : cases) {
        // Every case starts from 5, which differs from the wanted 2, 1 and 10, so a value that was
        // never stored fails the test.
        g_setting.dwSeekValue1 = 5;
        g_setting.dwSeekValue2 = 60;
        g_setting.dwSeekValue3 = 300;
        WithPage(1, 3, [&](HWND page) {
            SetDlgItemTextW(page, IDC_ED_SEEK_S, c.typed);
            if (c.pressDefault) {
                Click(page, IDC_BTN_DEFAULT);
                EXPECT_EQ(g_setting.dwSeekValue1, 5) << "not before apply";
            }
        });
        EXPECT_EQ(g_setting.dwSeekValue1, c.want1) << c.typed;
        EXPECT_EQ(g_setting.dwSeekValue2, c.want2);
        EXPECT_EQ(g_setting.dwSeekValue3, c.want3);
    }
}

} // namespace pages_small_test
