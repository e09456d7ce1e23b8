// The Messages page: which controls the renderer and display method enable,
// and what each control sends to the main window.

#include "tests/prefs/FontStylePageChecks.h"
#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"

namespace page_message_test {

using namespace prefs_test;

using Calls = std::vector<std::wstring>;

class MessagePage : public FontStylePageFixture {
protected:
    void WithPage(const std::function<void(HWND)>& body) { OpenStylePage(1, body); }
};

TEST_F(MessagePage, RendererAndMethodDecideTheTransparencyControls) {
    const FontStyleEnablingCase cases[] = {
        {7, 1, 1, true, false}, // the defaults
        {7, 0, 0, true, true},
        {2, 1, 0, false, true}, // no overlay here: the radio stays checked but off
        {6, 1, 1, true, false}, // unlike subtitles, renderer 6 follows the method too
        {8, 0, 1, true, true},
        {0, 0, 0, false, true},
    };
    const FontStylePageIds ids{IDC_RD_MSG_INIMG, IDC_RD_MSG_INOVERLAY, IDC_ED_MSGSIZE, IDC_SP_MSGSIZE,
                               IDC_ED_MSGSIZE_C, &g_setting.msgDrawType, &g_setting.bMsgAutoSize};
    const WithPageFn withPage = [this](const std::function<void(HWND)>& body) { WithPage(body); };
    CheckFontStyleEnabling(withPage, ids, cases);
    // Choosing the method in the page re-decides at once.
    CheckPictureMethodEnablesOpacity(withPage, ids, 7);
    EXPECT_EQ(mainWnd.With(L"SetMessageRenderMode"), Calls{L"SetMessageRenderMode 0"});
}

TEST_F(MessagePage, TypedNumbersGoToTheMainWindow) {
    StyleKeepingMainWnd styles;
    g_pBaseWnd = &styles;
    g_setting.msgKeepTime = 2000;
    g_setting.bMsgAutoSize = 0;
    g_setting.msgSpaceLine = 4;
    WithPage([&](HWND page) {
        EXPECT_EQ(TextOf(page, IDC_ED_MSGTIME), L"2");
        styles.calls.clear();
        styles.fonts.clear();
        for (const wchar_t* typed : {L"2.5", L"0", L"10"}) SetDlgItemTextW(page, IDC_ED_MSGTIME, typed);
        EXPECT_EQ(styles.With(L"SetMessageDisplayTime"),
                  (Calls{L"SetMessageDisplayTime 2500", L"SetMessageDisplayTime 500",
                         L"SetMessageDisplayTime 10000"}));
        SetDlgItemTextW(page, IDC_ED_MARGIN_X, L"5");
        SetDlgItemTextW(page, IDC_ED_MARGIN_Y, L"30");
        SetDlgItemTextW(page, IDC_ED_MARGIN_CHAR, L"-3");
        EXPECT_EQ(styles.With(L"SetMessageMarginValues"),
                  (Calls{L"SetMessageMarginValues 5 -1", L"SetMessageMarginValues -1 30"}));
        EXPECT_EQ(styles.With(L"SetMessageSpacing"), Calls{L"SetMessageSpacing -3 4"});
        // A size below the range reads as its minimum.
        SetDlgItemTextW(page, IDC_ED_MSGSIZE, L"5");
        SetDlgItemTextW(page, IDC_ED_MSGSIZE, L"24");
        ASSERT_EQ(styles.fonts.size(), 2u);
        EXPECT_EQ(styles.fonts[0].Size, 10);
        EXPECT_EQ(styles.fonts[1].Size, 24);
        ClickCheck(page, IDC_CK_MSGBOLD, true);
        ASSERT_EQ(styles.fonts.size(), 3u);
        EXPECT_EQ(styles.fonts[2].Weight, 700);
        ChooseRow(page, IDC_CB_MSGQUALITY, 1);
        ASSERT_EQ(styles.fonts.size(), 4u);
        EXPECT_EQ(styles.fonts[3].Blur, 1);
        // Auto size: the main window's size shows in the size box.
        SetDlgItemTextW(page, IDC_ED_MSGSIZE_C, L"100");
        ClickCheck(page, IDC_CK_MSGAUTOSIZE, true);
        EXPECT_EQ(styles.With(L"SetMessageAutoSize").back(), L"SetMessageAutoSize 1 100");
        EXPECT_EQ(TextOf(page, IDC_ED_MSGSIZE), L"30");
        EXPECT_FALSE(Enabled(page, IDC_ED_MSGSIZE));
    });
    g_pBaseWnd = &mainWnd;
}

} // namespace page_message_test
