// The Video category's other pages: Aspect Ratio, Video Effect, Video Output
// and Screen Size. What each sends to the main window, what it stores and
// when, and which controls each choice enables.

#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "platform/ui/UiLayer.h"

#include <climits>

namespace page_video_sub_test {

using namespace prefs_test;

using Calls = std::vector<std::wstring>;

// A main window that also stores the output offsets, as the player's does.
class OffsetStoringMainWnd : public FakeMainWnd {
public:
    void SetLumaOffsetX(int offset) override {
        // The base call writes the record that With reads, so it must stay for the call checks to
        // work.
        FakeMainWnd::SetLumaOffsetX(offset);
        g_setting.offsetY_X = offset;
    }
    void SetChromaOffsetY(int offset) override {
        FakeMainWnd::SetChromaOffsetY(offset);
        g_setting.offsetU_Y = offset;
    }
};

// The values are the page indexes inside category 3; WithPage uses them both to request the page
// and to find its window.
enum VideoSubPage { kRatioPage = 1, kEffectPage = 2, kOutputPage = 3, kResizePage = 4 };

// Shared by the tests of all four pages. A test sets g_setting, opens one page with WithPage,
// works its controls through the helpers below, and compares the calls recorded by the main
// window. Values that a page stores only on closing are checked after WithPage returns.
class VideoSubPages : public PrefsFixture {
protected:
    // Opens the frame at the page, runs `body` on it, and closes the frame.
    void WithPage(int index, const std::function<void(HWND)>& body) {
        CSettingDlgMain frame(nullptr);
        // Set before RunFrame, which opens the frame at the requested page.
        frame.m_nRequestCategory = 3;
        frame.m_nRequestPage = index;
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, 3, index);
            ASSERT_NE(page, nullptr);
            body(page);
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
    }
    // Imitates a drag. TBM_SETPOS moves the thumb without telling the parent, so the WM_HSCROLL
    // that a real drag would cause is sent by hand, with the slider's handle in lParam. The
    // default code stands for a drag in progress; TB_ENDTRACK stands for its end.
    static void Scroll(HWND page, int id, int pos, int code = TB_THUMBTRACK) {
        HWND slider = GetDlgItem(page, id);
        SendMessageW(slider, TBM_SETPOS, TRUE, pos);
        SendMessageW(page, WM_HSCROLL, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(slider));
    }
    static int SliderPos(HWND page, int id) {
        return static_cast<int>(SendDlgItemMessageW(page, id, TBM_GETPOS, 0, 0));
    }
    static std::wstring TextOf(HWND page, int id) {
        wchar_t text[64] = {};
        GetDlgItemTextW(page, id, text, 64);
        return text;
    }
    // IsWindowVisible also needs every parent to be visible, so this holds only while the page
    // itself is on screen.
    static bool Shown(HWND page, int id) { return IsWindowVisible(GetDlgItem(page, id)) != FALSE; }
};

// ---------------------------------------------------------------------------
// Video Effect

TEST(VideoEffectDeblockRow, StoredSizeSelectsTheConditionByItsArea) {
    struct Case {
        SIZE size;
        int row;
    };
    // Only the area counts: 320x240, 240x320 and 76800x1 all give 76800 and so row 2. 1000x1000
    // matches no entry and falls to row 1. For INT_MAX squared the low 32 bits are 1, which also
    // ends at row 1, while 65536 squared leaves 0 and is taken for the 0x0 entry.
    const Case cases[] = {
        {{0, 0}, 0},          {{320, 240}, 2},           {{240, 320}, 2}, // same area
        {{640, 480}, 3},      {{1000, 1000}, 1},         {{INT_MAX, INT_MAX}, 1},
        {{76800, 1}, 2},      {{65536, 65536}, 0}, // the 32-bit product wraps to 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(CPageSetVideoEffect::DeblockRowOf(c.size), c.row) << c.size.cx << "x" << c.size.cy;
}

TEST_F(VideoSubPages, EffectListsAndDeblockCalls) {
    // An area of 1000000 belongs to no entry, so the page has to fall back to row 1.
    g_setting.sizeDeblock = {1000, 1000};
    g_setting.nDeblockValue = 7;
    g_setting.nDeintMode = 1;
    WithPage(kEffectPage, [&](HWND page) {
        EXPECT_EQ(Selection(page, IDC_CB_DEBLOCK), 1) << "a size no entry has shows \"Always enable\"";
        EXPECT_EQ(ItemText(page, IDC_CB_DEBLOCK, 1), L"Always enable");
        EXPECT_EQ(Selection(page, IDC_CB_DEINT), 1);
        EXPECT_EQ(SliderPos(page, IDC_SD_DEBLOCK), 7);
        ChooseRow(page, IDC_CB_DEBLOCK, 2);
        Scroll(page, IDC_SD_DEBLOCK, 20);
        Scroll(page, IDC_SD_DEBLOCK, 20, TB_ENDTRACK); // the end of a drag sends nothing again
        Click(page, IDC_BTN_DEF_DEBLOCK);
        ChooseRow(page, IDC_CB_DEBLOCK, 1);
        // Each call carries the size and the strength together. Choosing row 2 keeps the stored
        // strength 7, the drag changes it to 20, the default button to 10, and choosing row 1
        // sends INT_MAX for both sides with the 10 kept.
        EXPECT_EQ(mainWnd.With(L"SetDeblocking"),
                  (Calls{L"SetDeblocking 320 240 7", L"SetDeblocking 320 240 20", L"SetDeblocking 320 240 10",
                         L"SetDeblocking 2147483647 2147483647 10"}));
        EXPECT_EQ(SliderPos(page, IDC_SD_DEBLOCK), 10);
        ChooseRow(page, IDC_CB_DEINT, 2);
        EXPECT_EQ(mainWnd.With(L"SetDeinterlace"), Calls{L"SetDeinterlace 2"});
    });
}

TEST_F(VideoSubPages, EffectBoxesEnableTheirControlsAndSendTheirLevel) {
    struct Case {
        bool soften, sharpen, noise;
    };
    // The mix of states shows that each box rules only its own controls; in the third case sharpen
    // alone is on while the other two groups stay disabled.
    const Case cases[] = {{false, false, false}, {true, false, true}, {false, true, false}, {true, true, true}};
    for (const Case& c : cases) {
        g_setting.bActiveSoften = c.soften;
        g_setting.bActiveSharpen = c.sharpen;
        g_setting.bActiveNoise = c.noise;
        WithPage(kEffectPage, [&](HWND page) {
            EXPECT_EQ(Checked(page, IDC_CK_SOFTEN), c.soften);
            for (int id : {IDC_SD_SOFTEN, IDC_BTN_DEF_SOFTEN}) EXPECT_EQ(Enabled(page, id), c.soften) << id;
            for (int id : {IDC_SD_SHARPEN, IDC_BTN_DEF_SHARPEN}) EXPECT_EQ(Enabled(page, id), c.sharpen) << id;
            // The noise box also governs the colour noise box, which the other two effects have no
            // counterpart for.
            for (int id : {IDC_SD_NOISE, IDC_BTN_DEF_NOISE, IDC_CK_COLORNOISE})
                EXPECT_EQ(Enabled(page, id), c.noise) << id;
            // The deblock list hangs on none of the three boxes, so it is enabled in every case.
            EXPECT_TRUE(Enabled(page, IDC_CB_DEBLOCK));
        });
    }
    // Turning a box off disables its controls and still sends the level.
    g_setting.bActiveSoften = 1;
    g_setting.nSoftenValue = 90;
    g_setting.bActiveSharpen = 0;
    g_setting.bActiveNoise = 1;
    g_setting.nNoiseValue = 5;
    WithPage(kEffectPage, [&](HWND page) {
        ClickCheck(page, IDC_CK_SOFTEN, false);
        EXPECT_FALSE(Enabled(page, IDC_SD_SOFTEN));
        EXPECT_FALSE(Enabled(page, IDC_BTN_DEF_SOFTEN));
        EXPECT_EQ(mainWnd.With(L"SetSoften"), Calls{L"SetSoften 0 90"});
        ClickCheck(page, IDC_CK_COLORNOISE, true);
        Click(page, IDC_BTN_DEF_NOISE);
        // The sharpen box is off and its slider disabled, yet a message sent directly still
        // reaches the page. It passes the level on with a leading 0, the state of the box.
        Scroll(page, IDC_SD_SHARPEN, 3);
        Click(page, IDC_BTN_DEF_SHARPEN);
        // The arguments are the box state, the level and the colour noise state. The colour box
        // therefore resends the level 5, and the default button then changes only the level, to
        // 32.
        EXPECT_EQ(mainWnd.With(L"SetNoise"), (Calls{L"SetNoise 1 5 1", L"SetNoise 1 32 1"}));
        EXPECT_EQ(mainWnd.With(L"SetSharpen"), (Calls{L"SetSharpen 0 3", L"SetSharpen 0 64"}));
    });
}

// ---------------------------------------------------------------------------
// Screen Size

TEST_F(VideoSubPages, ResizeValuesRoundTripAndAreStoredOnClose) {
    struct Case {
        int active, condition, method, keep;
        int ifCx, ifCy, rate, newCx, newCy;
        const wchar_t* typedRate; // typed into the multiplier before closing, or null
        int storedRate;
    };
    // The rate is a percentage and the multiplier is typed as a factor, so "1.5" is stored as 150
    // and "0.1" as 10. "1.15" guards the rounding: in double arithmetic 1.15 * 100 comes out just
    // below 115, and cutting off the fraction would store 114.
    const Case cases[] = {
        {0, 0, 0, 0, 384, 288, 200, 640, 480, nullptr, 200},
        {1, 2, 1, 1, 320, 240, 150, 1024, 768, nullptr, 150},
        {1, 1, 0, 0, 2048, 0, 10, 16, 32, nullptr, 10},
        {1, 0, 0, 1, 640, 480, 200, 800, 600, L"1.5", 150},
        {1, 0, 0, 1, 640, 480, 200, 800, 600, L"0.1", 10},
        {1, 0, 0, 1, 640, 480, 200, 800, 600, L"1.15", 115},
    };
    for (const Case& c : cases) {
        g_setting.bActiveResize = c.active;
        g_setting.resizeIfMethord = c.condition;
        g_setting.resizeNewMethord = c.method;
        g_setting.resizeKeepRate = c.keep;
        g_setting.resizeIfCX = c.ifCx;
        g_setting.resizeIfCY = c.ifCy;
        g_setting.resizeNewRate = c.rate;
        g_setting.resizeNewCX = c.newCx;
        g_setting.resizeNewCY = c.newCy;
        WithPage(kResizePage, [&](HWND page) {
            EXPECT_EQ(Checked(page, IDC_CK_RESIZE), c.active != 0);
            EXPECT_EQ(Selection(page, IDC_CB_IF), c.condition);
            // The two radio buttons mirror one setting: method 1 is the fixed new size, method 0
            // the rate.
            EXPECT_EQ(Checked(page, IDC_RD_NEWSIZE), c.method == 1);
            EXPECT_EQ(Checked(page, IDC_RD_NEWRATE), c.method == 0);
            EXPECT_EQ(TextOf(page, IDC_ED_IF_CX), std::to_wstring(c.ifCx));
            // The settings change only when the page stores them.
            g_setting.resizeIfCX = -1;
            // With -1 in the setting, an untyped rate such as 200 can return only from what the
            // page itself holds.
            g_setting.resizeNewRate = -1;
            if (c.typedRate) SetDlgItemTextW(page, IDC_ED_NEW_RATE, c.typedRate);
        });
        EXPECT_EQ(g_setting.bActiveResize, c.active);
        EXPECT_EQ(g_setting.resizeIfMethord, c.condition);
        EXPECT_EQ(g_setting.resizeNewMethord, c.method);
        EXPECT_EQ(g_setting.resizeKeepRate, c.keep);
        EXPECT_EQ(g_setting.resizeIfCX, c.ifCx);
        EXPECT_EQ(g_setting.resizeIfCY, c.ifCy);
        EXPECT_EQ(g_setting.resizeNewRate, c.storedRate);
        EXPECT_EQ(g_setting.resizeNewCX, c.newCx);
        EXPECT_EQ(g_setting.resizeNewCY, c.newCy);
        EXPECT_TRUE(mainWnd.With(L"SetResizeOption").empty()) << "closing does not refresh the playing video";
    }
}

TEST_F(VideoSubPages, ResizeBoxEnablesTheRestAndApplyNowTellsTheMainWindow) {
    // These follow the resize box as one group. The edits for the rate and for the new size are
    // enabled together, whichever method is selected.
    const int dependents[] = {IDC_ED_IF_CX,  IDC_SP_IF_CX,   IDC_ED_IF_CY,      IDC_SP_IF_CY,       IDC_ED_NEW_RATE,
                              IDC_SP_NEW_RATE, IDC_ED_NEW_CX, IDC_SP_NEW_CX,     IDC_ED_NEW_CY,      IDC_SP_NEW_CY,
                              IDC_CB_IF,     IDC_RD_NEWRATE, IDC_RD_NEWSIZE,    IDC_BTN_IF_PRESET,  IDC_BTN_NEW_PRESET,
                              IDC_CK_KEEPRATE};
    g_setting.bActiveResize = 0;
    g_setting.bActiveRatio = 1;
    WithPage(kResizePage, [&](HWND page) {
        // Hidden although bActiveRatio is 1, so the setting does not bring the box back.
        EXPECT_FALSE(Shown(page, IDC_CK_RATIO));
        for (int id : dependents) EXPECT_FALSE(Enabled(page, id)) << id;
        // Not one of the dependents: the button can be used while resizing is off.
        EXPECT_TRUE(Enabled(page, IDC_BTN_APPLYNOW));
        ClickCheck(page, IDC_CK_RESIZE, true);
        for (int id : dependents) EXPECT_TRUE(Enabled(page, id)) << id;
        EXPECT_EQ(g_setting.bActiveResize, 0) << "stored only by the page's apply";
        Click(page, IDC_BTN_APPLYNOW);
        EXPECT_EQ(g_setting.bActiveResize, 1);
        // One click makes two calls. Asking With for the shared beginning of their names returns
        // both, in the order they were made.
        EXPECT_EQ(mainWnd.With(L"SetResizeOption"), (Calls{L"SetResizeOption1 1", L"SetResizeOption2 1"}));
        ClickCheck(page, IDC_CK_RESIZE, false);
        for (int id : dependents) EXPECT_FALSE(Enabled(page, id)) << id;
    });
    // The apply button had stored 1 and the box was cleared afterwards, so this 0 comes from the
    // apply at closing.
    EXPECT_EQ(g_setting.bActiveResize, 0);
}

TEST_F(VideoSubPages, ResolutionMenuFillsThePairOfTheFocusedButton) {
    g_setting.bActiveResize = 1;
    g_setting.resizeIfCX = 384;
    g_setting.resizeIfCY = 288;
    g_setting.resizeNewCX = 640;
    g_setting.resizeNewCY = 480;
    WithPage(kResizePage, [&](HWND page) {
        // Has the form of a menu choice: the command in the low word, a zero notification code and
        // no control handle. The page looks at the focus when the command arrives, so SetFocus has
        // to come before each call.
        auto choose = [&](int command) { SendMessageW(page, WM_COMMAND, MAKEWPARAM(command, 0), 0); };
        SetFocus(GetDlgItem(page, IDC_CK_KEEPRATE));
        choose(ID_RESIZE_1024X768); // neither button has the focus: nothing changes
        EXPECT_EQ(TextOf(page, IDC_ED_IF_CX), L"384");
        EXPECT_EQ(TextOf(page, IDC_ED_NEW_CX), L"640");
        SetFocus(GetDlgItem(page, IDC_BTN_IF_PRESET));
        choose(ID_RESIZE_320X240);
        SetFocus(GetDlgItem(page, IDC_BTN_NEW_PRESET));
        choose(ID_RESIZE_800X600);
    });
    // Read after closing, which shows that the menu filled the edits and that the page then stored
    // them. Each pair got the resolution chosen while its own button had the focus.
    EXPECT_EQ(g_setting.resizeIfCX, 320);
    EXPECT_EQ(g_setting.resizeIfCY, 240);
    EXPECT_EQ(g_setting.resizeNewCX, 800);
    EXPECT_EQ(g_setting.resizeNewCY, 600);
}

// ---------------------------------------------------------------------------
// Video Output

TEST_F(VideoSubPages, OutputOffsetsSendTheSliderLessThirtyTwo) {
    OffsetStoringMainWnd storing;
    // Installed before the page opens, so that every call the page makes reaches the storing
    // window.
    g_pBaseWnd = &storing;
    g_setting.bActiveOffet = 1;
    g_setting.offsetY_X = 5;
    g_setting.offsetU_Y = -7;
    WithPage(kOutputPage, [&](HWND page) {
        // The slider's middle position 32 stands for offset 0, so a stored 5 appears at 5 + 32 =
        // 37.
        EXPECT_EQ(SliderPos(page, IDC_SD_LUMA_X), 37);
        EXPECT_EQ(TextOf(page, IDC_ED_LUMA_X), L"5");
        EXPECT_EQ(TextOf(page, IDC_ED_CHROMA_Y), L"-7");
        struct Case {
            int pos;
            const wchar_t* shown;
        };
        // Both ends and the middle: position 0 gives 0 - 32 = -32, and 64 gives 32. Finishing at
        // 32 leaves the offset at 0.
        for (const Case& c : {Case{0, L"-32"}, Case{64, L"32"}, Case{32, L"0"}}) {
            Scroll(page, IDC_SD_LUMA_X, c.pos);
            EXPECT_EQ(TextOf(page, IDC_ED_LUMA_X), c.shown);
        }
        // If the end of a drag were sent as well, position 10 would add a fourth call with -22 to
        // the list checked below.
        Scroll(page, IDC_SD_LUMA_X, 10, TB_ENDTRACK);
        // The reset button moves the slider to the middle and sends the resulting offset 0 once.
        Click(page, IDC_BTN_CHROMAY);
        EXPECT_EQ(SliderPos(page, IDC_SD_CHROMA_Y), 32);
        EXPECT_EQ(TextOf(page, IDC_ED_CHROMA_Y), L"0");
        EXPECT_EQ(storing.With(L"SetLumaOffsetX"),
                  (Calls{L"SetLumaOffsetX -32", L"SetLumaOffsetX 32", L"SetLumaOffsetX 0"}));
        EXPECT_EQ(storing.With(L"SetChromaOffsetY"), Calls{L"SetChromaOffsetY 0"});
        // The box enables the sliders and reset buttons; the read-only edits stay.
        ClickCheck(page, IDC_CK_OUTOFFSET, false);
        EXPECT_EQ(storing.With(L"SetOutputOffsetEnabled"), Calls{L"SetOutputOffsetEnabled 0"});
        for (int id : {IDC_SD_LUMA_X, IDC_SD_LUMA_Y, IDC_SD_CHROMA_X, IDC_SD_CHROMA_Y, IDC_BTN_LUMAX, IDC_BTN_LUMAY,
                       IDC_BTN_CHROMAX, IDC_BTN_CHROMAY})
            EXPECT_FALSE(Enabled(page, id)) << id;
        EXPECT_TRUE(Enabled(page, IDC_ED_LUMA_X));
    });
    // The storing window is local to this test, so the global pointer must leave it before the
    // test returns.
    g_pBaseWnd = &mainWnd;
}

TEST_F(VideoSubPages, OutputModeEnablesTheFormatListAndRefreshesTheFilter) {
    struct Case {
        int mode, format;
        int shownFormat;
    };
    // The format is a row number from 0 to 15. The values 16 and -1 lie just outside, so the list
    // shows row 0, but the stored number must survive opening and closing unchanged.
    const Case cases[] = {{0, 3, 3}, {2, 15, 15}, {1, 16, 0}, {2, -1, 0}};
    for (const Case& c : cases) {
        g_setting.iOutputMode = c.mode;
        g_setting.iOutputFOURCC = c.format;
        WithPage(kOutputPage, [&](HWND page) {
            EXPECT_EQ(Selection(page, IDC_CB_OUTFOURCC), c.shownFormat);
            // The format list and its label are enabled in mode 2 only, the mode of the third
            // radio button.
            EXPECT_EQ(Enabled(page, IDC_CB_OUTFOURCC), c.mode == 2);
            EXPECT_EQ(Enabled(page, IDC_STATIC_147), c.mode == 2);
            const int radios[3] = {IDC_RD_CSPSPEED, IDC_RD_CSPQUALITY, IDC_RD_CSPUSER};
            // The radio buttons are listed in the order of the mode values, so the index can be
            // compared with the mode.
            for (int i = 0; i < 3; ++i) EXPECT_EQ(Checked(page, radios[i]), i == c.mode) << i;
        });
        EXPECT_EQ(g_setting.iOutputMode, c.mode);
        EXPECT_EQ(g_setting.iOutputFOURCC, c.format) << "showing the list stores nothing";
    }
    g_setting.iOutputMode = 2;
    g_setting.iOutputFOURCC = 4;
    WithPage(kOutputPage, [&](HWND page) {
        EXPECT_EQ(ItemText(page, IDC_CB_OUTFOURCC, 0), L"YV12");
        EXPECT_EQ(ItemText(page, IDC_CB_OUTFOURCC, 9), L"ARGB32 BITF");
        EXPECT_EQ(ItemText(page, IDC_CB_OUTFOURCC, 15), L"RGB555 BITF");
        ChooseRow(page, IDC_CB_OUTFOURCC, 6);
        EXPECT_EQ(mainWnd.With(L"SetColorSpaceMode"), Calls{L"SetColorSpaceMode 6"});
        // The check marks are put in place first, so that exactly one of the two buttons is
        // checked when the page handles the click.
        CheckDlgButton(page, IDC_RD_CSPUSER, BST_UNCHECKED);
        CheckDlgButton(page, IDC_RD_CSPQUALITY, BST_CHECKED);
        Click(page, IDC_RD_CSPQUALITY);
        EXPECT_EQ(g_setting.iOutputMode, 1) << "stored at once";
        EXPECT_FALSE(Enabled(page, IDC_CB_OUTFOURCC));
        EXPECT_EQ(mainWnd.With(L"RefreshVideoFilter"), Calls{L"RefreshVideoFilter"});
    });
    EXPECT_EQ(g_setting.iOutputMode, 1);
    EXPECT_EQ(g_setting.iOutputFOURCC, 4) << "the fake main window stores nothing; the page does not either";
}

// ---------------------------------------------------------------------------
// Aspect Ratio

TEST(VidRatioSlider, PositionGivesTheUserPair) {
    struct Case {
        int pos;
        SIZE pair;
    };
    // Position 100 is the square ratio. Each step away adds 2 to one side while the other stays
    // 100: 99 gives 100:102, 101 gives 102:100, and the ends reach 100 + 2 * 100 = 300.
    const Case cases[] = {{0, {100, 300}}, {99, {100, 102}}, {100, {100, 100}}, {101, {102, 100}}, {200, {300, 100}}};
    for (const Case& c : cases) {
        const SIZE pair = CPageSetVidRatio::UserRatioOfSlider(c.pos);
        EXPECT_EQ(pair.cx, c.pair.cx) << c.pos;
        EXPECT_EQ(pair.cy, c.pair.cy) << c.pos;
    }
}

TEST_F(VideoSubPages, RatioEnablingFollowsKeepModeOutputAndRatio) {
    struct Case {
        int keep, output;
        SIZE ratio;
        int ratioRow;
        // The output list needs the keep mode. The ratio list needs the keep mode and output type
        // 0. The slider is shown whenever row 5 is selected, but is enabled only if the ratio list
        // is enabled too.
        bool outputOn, ratioOn, sliderShown, sliderOn;
    };
    const Case cases[] = {
        {1, 0, {0, 0}, 0, true, true, false, false},         // the defaults
        {1, 0, {150, 100}, -1, true, true, false, false},    // a user ratio of an earlier run matches nothing
        {0, 0, {16, 9}, 2, false, false, false, false},      // "do not keep": both lists off, selections kept
        {2, 1, {4, 3}, 1, true, false, false, false},        // TV output: the forced ratio cannot change
        {1, 0, {100, 100}, 5, true, true, true, true},       // the user's ratio shows the slider
        {0, 0, {100, 100}, 5, false, false, true, false},
        {1, 2, {100, 100}, 5, true, false, true, false},
    };
    for (const Case& c : cases) {
        g_setting.nKeepRatio = c.keep;
        g_setting.nRatioOutputType = c.output;
        g_setting.sizeRatio = c.ratio;
        WithPage(kRatioPage, [&](HWND page) {
            EXPECT_EQ(Selection(page, IDC_CB_RATIOTYPE), c.output);
            // A stored 100:100 finds row 5 only while the user's pair still is 100:100. That pair
            // outlives a page, so a test that changes it has to put it back.
            EXPECT_EQ(Selection(page, IDC_CB_RATIO), c.ratioRow);
            EXPECT_EQ(Enabled(page, IDC_CB_RATIOTYPE), c.outputOn);
            EXPECT_EQ(Enabled(page, IDC_CB_RATIO), c.ratioOn);
            EXPECT_EQ(Shown(page, IDC_SD_USERRATIO), c.sliderShown);
            EXPECT_EQ(Shown(page, IDC_ED_USERRATIO), c.sliderShown);
            EXPECT_EQ(Enabled(page, IDC_SD_USERRATIO), c.sliderOn);
        });
        // Closing sends the keep mode once more.
        ASSERT_FALSE(mainWnd.With(L"SetAspectRatioType").empty());
        EXPECT_EQ(mainWnd.With(L"SetAspectRatioType").back(), L"SetAspectRatioType " + std::to_wstring(c.keep));
        // Drops this case's calls, so the next case cannot pass on an older record.
        mainWnd.calls.clear();
    }
}

TEST_F(VideoSubPages, RatioChoicesGoToTheMainWindow) {
    g_setting.nKeepRatio = 1;
    g_setting.nRatioOutputType = 0;
    g_setting.sizeRatio = {0, 0};
    WithPage(kRatioPage, [&](HWND page) {
        EXPECT_EQ(ItemText(page, IDC_CB_RATIO, 3), L"1.85 : 1 (Theater)");
        ChooseRow(page, IDC_CB_RATIO, 3);
        ChooseRow(page, IDC_CB_RATIO, 5);
        EXPECT_TRUE(Shown(page, IDC_SD_USERRATIO));
        EXPECT_TRUE(Enabled(page, IDC_SD_USERRATIO));
        // One step below the middle gives the pair 100:102, shown as factors with two decimals.
        Scroll(page, IDC_SD_USERRATIO, 99);
        EXPECT_EQ(TextOf(page, IDC_ED_USERRATIO), L"1.00 : 1.02");
        Scroll(page, IDC_SD_USERRATIO, 200);
        EXPECT_EQ(TextOf(page, IDC_ED_USERRATIO), L"3.00 : 1.00");
        // Moves the thumb to 150 but sends nothing, and the user's pair stays 300:100, as the page
        // opened later shows.
        Scroll(page, IDC_SD_USERRATIO, 150, TB_ENDTRACK);
        EXPECT_EQ(mainWnd.With(L"SetCustomAspectRatio"),
                  (Calls{L"SetCustomAspectRatio 185 100", L"SetCustomAspectRatio 100 100",
                         L"SetCustomAspectRatio 100 102", L"SetCustomAspectRatio 300 100"}));
        ChooseRow(page, IDC_CB_RATIOTYPE, 2);
        EXPECT_EQ(mainWnd.With(L"SetAspectRatioMode"), Calls{L"SetAspectRatioMode 2"});
        // Output type 2 locks the forced ratio at once, without the page being reopened.
        EXPECT_FALSE(Enabled(page, IDC_CB_RATIO));
        CheckDlgButton(page, IDC_RD_KEEPRATIO1, BST_UNCHECKED);
        CheckDlgButton(page, IDC_RD_KEEPRATIO0, BST_CHECKED);
        Click(page, IDC_RD_KEEPRATIO0);
        EXPECT_FALSE(Enabled(page, IDC_CB_RATIOTYPE));
    });
    // The first call comes from the click on the radio button, the second from closing the frame.
    EXPECT_EQ(mainWnd.With(L"SetAspectRatioType"), (Calls{L"SetAspectRatioType 0", L"SetAspectRatioType 0"}));
    // The user's pair lives on for the process: a page opened later finds it.
    g_setting.sizeRatio = {300, 100};
    WithPage(kRatioPage, [&](HWND page) {
        EXPECT_EQ(Selection(page, IDC_CB_RATIO), 5);
        // The slider position is worked back from the pair: 100 + (300 - 100) / 2 = 200.
        EXPECT_EQ(SliderPos(page, IDC_SD_USERRATIO), 200);
        EXPECT_EQ(TextOf(page, IDC_ED_USERRATIO), L"3.00 : 1.00");
    });
    // RatioPair gives access to the stored pair itself. Without this reset a test run later in the
    // same process would no longer find 100:100 at row 5.
    CPageSetVidRatio::RatioPair(5) = {100, 100};
}

} // namespace page_video_sub_test
