// The Subtitles page: which controls the renderer and display method enable,
// and what each control sends to the main window. It shares its font-record
// editing with the Messages page; these cases hold where the two differ
// (transparency with renderer 6, nothing sent while the page fills itself,
// the size the main window returns for auto size) and for the shared controls.

#include "tests/prefs/FontStylePageChecks.h"
#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"

namespace page_subtitle_test {

using namespace prefs_test;

using Calls = std::vector<std::wstring>;

class SubtitlePage : public FontStylePageFixture {
protected:
    void WithPage(const std::function<void(HWND)>& body) { OpenStylePage(0, body); }
    static int SliderPos(HWND page, int id) {
        return static_cast<int>(SendDlgItemMessageW(page, id, TBM_GETPOS, 0, 0));
    }
};

TEST_F(SubtitlePage, RendererAndMethodDecideTheTransparencyControls) {
    const FontStyleEnablingCase cases[] = {
        {7, 1, 1, true, true}, // renderers 6 and 7 keep the opacity on either way
        {6, 1, 0, true, true},
        {8, 1, 0, true, false},
        {8, 0, 1, true, true},
        {2, 1, 0, false, false},
        {0, 0, 0, false, true},
    };
    const FontStylePageIds ids{IDC_RD_SUB_INIMG, IDC_RD_SUB_INOVERLAY, IDC_ED_SUBSIZE, IDC_SP_SUBSIZE,
                               IDC_ED_SUBSIZE_C, &g_setting.subDrawType, &g_setting.bSubAutoSize};
    const WithPageFn withPage = [this](const std::function<void(HWND)>& body) { WithPage(body); };
    CheckFontStyleEnabling(withPage, ids, cases);
    CheckPictureMethodEnablesOpacity(withPage, ids, 8);
    EXPECT_EQ(mainWnd.With(L"SetSubtitleRenderMode"), Calls{L"SetSubtitleRenderMode 0"});
}

TEST_F(SubtitlePage, ControlsGoToTheMainWindow) {
    StyleKeepingMainWnd styles;
    g_pBaseWnd = &styles;
    g_setting.bSubAutoSize = 0;
    g_setting.subFontStyle.Size = 22;
    g_setting.subSpaceLine = 4;
    g_setting.subFontStyle.Alpha[0] = 30;
    g_setting.subFontStyle.Alpha[1] = 60;
    g_setting.subFontStyle.Alpha[2] = 120;
    WithPage([&](HWND page) {
        // Filling the page sends nothing.
        EXPECT_TRUE(styles.fonts.empty());
        EXPECT_TRUE(styles.With(L"SetSubtitleMargins").empty());
        EXPECT_EQ(TextOf(page, IDC_ED_SUBSIZE), L"22");
        EXPECT_EQ(SliderPos(page, IDC_SD_ALPHA_SHADOW), 120);
        styles.calls.clear();
        SetDlgItemTextW(page, IDC_ED_POS_X, L"40");
        SetDlgItemTextW(page, IDC_ED_POS_Y, L"90");
        SetDlgItemTextW(page, IDC_ED_MARGIN_X, L"5");
        SetDlgItemTextW(page, IDC_ED_MARGIN_Y, L"30");
        SetDlgItemTextW(page, IDC_ED_MARGIN_CHAR, L"-3");
        EXPECT_EQ(styles.With(L"SetSubtitlePosition"),
                  (Calls{L"SetSubtitlePosition 40 -1 0", L"SetSubtitlePosition -1 90 0"}));
        EXPECT_EQ(styles.With(L"SetSubtitleMargins"),
                  (Calls{L"SetSubtitleMargins 5 -1", L"SetSubtitleMargins -1 30"}));
        EXPECT_EQ(styles.With(L"SetSubtitleExtraStyle"), Calls{L"SetSubtitleExtraStyle -3 4"});
        ClickCheck(page, IDC_CK_LEFTALIGN, true);
        EXPECT_EQ(styles.With(L"SetSubtitleAlignment"), Calls{L"SetSubtitleAlignment 1"});

        // The font record: a size below the range reads as its minimum.
        SetDlgItemTextW(page, IDC_ED_SUBSIZE, L"5");
        SetDlgItemTextW(page, IDC_ED_SUBSIZE, L"24");
        SetDlgItemTextW(page, IDC_ED_OUTLINE_WIDTH, L"2.5");
        ClickCheck(page, IDC_CK_SUBBOLD, true);
        ChooseRow(page, IDC_CB_SUBQUALITY, 1);
        ASSERT_EQ(styles.fonts.size(), 5u);
        EXPECT_EQ(styles.fonts[0].Size, 10);
        EXPECT_EQ(styles.fonts[1].Size, 24);
        EXPECT_FLOAT_EQ(static_cast<float>(styles.fonts[2].OutlineWidth), 2.5f);
        EXPECT_EQ(styles.fonts[3].Weight, 700);
        EXPECT_EQ(styles.fonts[4].Blur, 1);

        // Locking the opacities sets all three to their average.
        ClickCheck(page, IDC_CK_ALPHALOCK, true);
        ASSERT_EQ(styles.fonts.size(), 6u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(styles.fonts[5].Alpha[i], 70) << i;
        EXPECT_EQ(SliderPos(page, IDC_SD_ALPHA_BODY), 70);

        // Auto size: the size the main window returns shows in the size box.
        SetDlgItemTextW(page, IDC_ED_SUBSIZE_C, L"50");
        ClickCheck(page, IDC_CK_SUBAUTOSIZE, true);
        EXPECT_EQ(styles.With(L"SetSubtitleAutoSize").back(), L"SetSubtitleAutoSize 1 50");
        EXPECT_EQ(TextOf(page, IDC_ED_SUBSIZE), L"40");
        EXPECT_FALSE(Enabled(page, IDC_ED_SUBSIZE));
        // A new count of characters asks again.
        SetDlgItemTextW(page, IDC_ED_SUBSIZE_C, L"100");
        EXPECT_EQ(styles.With(L"SetSubtitleAutoSize").back(), L"SetSubtitleAutoSize 1 100");
        EXPECT_EQ(TextOf(page, IDC_ED_SUBSIZE), L"20");
    });
    g_pBaseWnd = &mainWnd;
}

} // namespace page_subtitle_test
