// The Messages page: which controls the renderer and display method enable,
// and what each control sends to the main window.

#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"

namespace page_message_test {

using namespace prefs_test;

using Calls = std::vector<std::wstring>;

// A main window that keeps the font records it is given and, like the
// player's, works out a size when auto size is on.
class StyleKeepingMainWnd : public FakeMainWnd {
public:
    std::vector<SFontStyle> fonts;
    bool SetMessageFont(const SFontStyle* style) override {
        fonts.push_back(*style);
        return FakeMainWnd::SetMessageFont(style);
    }
    void SetMessageAutoSize(BOOL on, int charsPerLine) override {
        FakeMainWnd::SetMessageAutoSize(on, charsPerLine);
        g_setting.bMsgAutoSize = on;
        if (on) g_setting.msgFontStyle.Size = 3000 / charsPerLine;
    }
};

class MessagePage : public PrefsFixture {
protected:
    void WithPage(const std::function<void(HWND)>& body) {
        CSettingDlgMain frame(nullptr);
        frame.m_nRequestCategory = 2;
        frame.m_nRequestPage = 1;
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, 2, 1);
            ASSERT_NE(page, nullptr);
            body(page);
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
    }
    static std::wstring TextOf(HWND page, int id) {
        wchar_t text[32] = {};
        GetDlgItemTextW(page, id, text, 32);
        return text;
    }
};

TEST_F(MessagePage, RendererAndMethodDecideTheTransparencyControls) {
    struct Case {
        int renderer, drawType, autoSize;
        bool overlayOn, alphaOn;
    };
    const Case cases[] = {
        {7, 1, 1, true, false}, // the defaults
        {7, 0, 0, true, true},
        {2, 1, 0, false, true}, // no overlay here: the radio stays checked but off
        {6, 1, 1, true, false}, // unlike subtitles, renderer 6 follows the method too
        {8, 0, 1, true, true},
        {0, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        g_setting.iVideoRenderer = c.renderer;
        g_setting.msgDrawType = c.drawType;
        g_setting.bMsgAutoSize = c.autoSize;
        WithPage([&](HWND page) {
            EXPECT_EQ(Checked(page, IDC_RD_MSG_INOVERLAY), c.drawType != 0);
            EXPECT_EQ(Checked(page, IDC_RD_MSG_INIMG), c.drawType == 0);
            EXPECT_EQ(Enabled(page, IDC_RD_MSG_INOVERLAY), c.overlayOn);
            for (int id : {IDC_SD_ALPHA_BODY, IDC_SD_ALPHA_OUTLINE, IDC_SD_ALPHA_SHADOW, IDC_CK_ALPHALOCK})
                EXPECT_EQ(Enabled(page, id), c.alphaOn) << c.renderer << "/" << c.drawType << " control " << id;
            EXPECT_EQ(Enabled(page, IDC_ED_MSGSIZE), !c.autoSize);
            EXPECT_EQ(Enabled(page, IDC_SP_MSGSIZE), !c.autoSize);
            EXPECT_EQ(Enabled(page, IDC_ED_MSGSIZE_C), c.autoSize != 0);
        });
    }
    // Choosing the method in the page re-decides at once.
    g_setting.iVideoRenderer = 7;
    g_setting.msgDrawType = 1;
    WithPage([&](HWND page) {
        g_setting.msgDrawType = 0; // what the main window stores for the click
        CheckDlgButton(page, IDC_RD_MSG_INOVERLAY, BST_UNCHECKED);
        CheckDlgButton(page, IDC_RD_MSG_INIMG, BST_CHECKED);
        Click(page, IDC_RD_MSG_INIMG);
        EXPECT_TRUE(Enabled(page, IDC_SD_ALPHA_BODY));
    });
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
        EXPECT_EQ(styles.With(L"SetMessageExtraStyle"),
                  (Calls{L"SetMessageExtraStyle 2500", L"SetMessageExtraStyle 500", L"SetMessageExtraStyle 10000"}));
        SetDlgItemTextW(page, IDC_ED_MARGIN_X, L"5");
        SetDlgItemTextW(page, IDC_ED_MARGIN_Y, L"30");
        SetDlgItemTextW(page, IDC_ED_MARGIN_CHAR, L"-3");
        EXPECT_EQ(styles.With(L"SetMessageMarginXY"), (Calls{L"SetMessageMarginXY 5 -1", L"SetMessageMarginXY -1 30"}));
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
