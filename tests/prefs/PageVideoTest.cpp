// The Video page: live picture controls through the main window, the lists'
// selections from stored values, and the output choices stored at once.

#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "platform/ui/UiLayer.h"

namespace page_video_test {

using namespace prefs_test;

// Drives the Video page inside a running preferences window and checks three things: what the
// controls show, what g_setting holds and which calls mainWnd recorded. Tests that depend on a
// stored value set g_setting first, because the page reads it as it opens, and then hand a body to
// WithPage, which runs it and closes the frame with OK. A check inside the body therefore sees
// what was stored or called at once, while a check after WithPage sees what remains after the OK.
class VideoPage : public PrefsFixture {
protected:
    // Runs the body while the frame is up at category 3, page 0. The dynamic_cast confirms that
    // this slot holds the Video page before the body uses the object. IDOK is sent here, so a body
    // must not close the frame itself.
    void WithPage(const std::function<void(HWND, CPageSetVideo&)>& body) {
        CSettingDlgMain frame(nullptr);
        frame.m_nRequestCategory = 3;
        frame.m_nRequestPage = 0;
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, 3, 0);
            ASSERT_NE(page, nullptr);
            auto* object = dynamic_cast<CPageSetVideo*>(frame.Sheet(3)->Pages()[0]);
            ASSERT_NE(object, nullptr);
            body(page, *object);
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
    }
    // TBM_SETPOS moves the thumb without notifying the parent, so the WM_HSCROLL a user's drag
    // would cause is sent by hand. The position is set first, so that the slider and the message
    // agree whichever of them the page reads.
    void Scroll(HWND page, int id, int pos, int code) {
        HWND slider = GetDlgItem(page, id);
        SendMessageW(slider, TBM_SETPOS, TRUE, pos);
        SendMessageW(page, WM_HSCROLL, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(slider));
    }
};

TEST_F(VideoPage, ListsSelectTheStoredValues) {
    struct Case {
        int r1, r2, ratioRow;
        int colorKey, keyRow;
        int renderer;
        bool limitedShown;
    };
    // The colour key picks its row by value: RGB(0, 16, 16) is row 0, RGB(16, 0, 16) is row 1, and
    // RGB(1, 2, 3), which matches neither, lands on row 3. The limited range box is expected to
    // show for renderer 8 and to stay hidden for 7 and 2.
    const Case cases[] = {
        {16, 9, 4, RGB(16, 0, 16), 1, 7, false},
        {1280, 1024, 8, RGB(1, 2, 3), 3, 8, true}, // a pair from the work area: "Resolution ratio:"
        {235, 100, 7, RGB(0, 16, 16), 0, 2, false},
    };
    for (const Case& c : cases) {
        g_setting.cropRatio = {c.r1, c.r2};
        g_setting.dwColorKey = c.colorKey;
        g_setting.iVideoRenderer = c.renderer;
        // With no matching mode the list falls back to row 0. That is display only: the check
        // after WithPage shows that closing with OK does not write the fallback over 12345.
        g_setting.dwFullWidth = 12345; // a mode the display does not offer
        g_setting.dwFullHeight = 10;
        WithPage([&](HWND page, CPageSetVideo&) {
            EXPECT_EQ(Selection(page, IDC_CB_EXPRATIO), c.ratioRow);
            EXPECT_EQ(Selection(page, IDC_CB_COLORKEY), c.keyRow);
            EXPECT_EQ(Selection(page, IDC_CB_RENDERER), c.renderer);
            EXPECT_EQ(IsWindowVisible(GetDlgItem(page, IDC_CK_USE_LIMITED_RANGE)) != FALSE, c.limitedShown);
            EXPECT_EQ(Selection(page, IDC_CB_FULLSCREEN), 0);
            // The swatch shows the key.
            auto* swatch = dynamic_cast<YColorStatic*>(CWnd::FromHandlePermanent(GetDlgItem(page, IDC_ST_COLORKEY)));
            ASSERT_NE(swatch, nullptr);
            EXPECT_EQ(swatch->GetColor(), static_cast<COLORREF>(c.colorKey));
            RECT area{};
            GetClientRect(swatch->m_hWnd, &area);
            ASSERT_GT(area.right, 4);
            EXPECT_TRUE(IsWindowVisible(swatch->m_hWnd));
            // RDW_UPDATENOW paints before the call returns; without it GetPixel could read the
            // swatch before it was drawn in the key colour.
            RedrawWindow(swatch->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            HDC dc = GetDC(swatch->m_hWnd);
            EXPECT_EQ(GetPixel(dc, area.right / 2, area.bottom / 2), static_cast<COLORREF>(c.colorKey));
            ReleaseDC(swatch->m_hWnd, dc);
        });
        EXPECT_EQ(g_setting.dwFullWidth, 12345) << "an absent mode is kept until another is chosen";
    }
}

// The mark is only text: row 8 carries the ( X ) and can still be chosen and stored. Choosing
// fullscreen row 0 writes a width of 0, unlike merely showing row 0 for an absent mode, which
// leaves the stored width alone.
TEST_F(VideoPage, RendererListMarksWhatCannotRunHere) {
    WithPage([&](HWND page, CPageSetVideo&) {
        EXPECT_FALSE(CPageSetVideo::EnhancedRendererAvailable());
        EXPECT_EQ(ItemText(page, IDC_CB_RENDERER, 5), L"Enhanced Video Renderer ( X )");
        EXPECT_EQ(ItemText(page, IDC_CB_RENDERER, 8), L"EVR - Custom Presenter ( X )");
        EXPECT_EQ(ItemText(page, IDC_CB_RENDERER, 7), L"VMR9 Renderless (DirectX v9)");
        EXPECT_EQ(ItemText(page, IDC_CB_RENDERER, 3), L"VMR7 Windowed (Windows XP)");
        ChooseRow(page, IDC_CB_RENDERER, 8);
        EXPECT_EQ(g_setting.iVideoRenderer, 8);
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, IDC_CK_USE_LIMITED_RANGE)));
        ClickCheck(page, IDC_CK_USE_LIMITED_RANGE, true);
        EXPECT_EQ(g_setting.bUseLimitedRange, 1);
        ChooseRow(page, IDC_CB_FULLSCREEN, 0);
        EXPECT_EQ(g_setting.dwFullWidth, 0);
    });
}

TEST_F(VideoPage, SlidersAndButtonsActThroughTheMainWindow) {
    WithPage([&](HWND page, CPageSetVideo&) {
        Scroll(page, IDC_SD_BRIGHT, 70, TB_THUMBTRACK);
        Scroll(page, IDC_SD_BRIGHT, 70, TB_ENDTRACK); // the end of a drag repeats nothing
        Scroll(page, IDC_SD_HUE, 20, TB_LINEDOWN);
        Click(page, IDC_BTN_CONTRAST);
        // The whole vector is compared, so this also proves that TB_ENDTRACK added no second call
        // for the same position.
        EXPECT_EQ(mainWnd.With(L"SetBrightness"), std::vector<std::wstring>{L"SetBrightness 70 1 0"});
        EXPECT_EQ(mainWnd.With(L"SetHue"), std::vector<std::wstring>{L"SetHue 20"});
        // The contrast button is clicked without moving its slider first, and the value sent is
        // 50.
        EXPECT_EQ(mainWnd.With(L"SetContrast"), std::vector<std::wstring>{L"SetContrast 50 1 0"});
        ChooseRow(page, IDC_CB_CROPMETHOD, 3);
        EXPECT_EQ(mainWnd.With(L"SetResizeMethod"), std::vector<std::wstring>{L"SetResizeMethod 3"});
    });
}

TEST_F(VideoPage, RotationAndFlipsExcludeEachOther) {
    g_setting.bRotate = 0;
    g_setting.bFlipSrc = g_setting.bFlipDst = g_setting.bMirrorSrc = g_setting.bMirrorDst = 0;
    WithPage([&](HWND page, CPageSetVideo&) {
        EXPECT_TRUE(Enabled(page, IDC_CB_ROTATE));
        ClickCheck(page, IDC_CK_FLIPINPUT, true);
        EXPECT_EQ(mainWnd.With(L"SetFlipInput"), std::vector<std::wstring>{L"SetFlipInput 1"});
        EXPECT_FALSE(Enabled(page, IDC_CB_ROTATE));
        // Rotation chosen anyway (from the list's keyboard): the ticked box is turned off.
        ChooseRow(page, IDC_CB_ROTATE, 3);
        EXPECT_EQ(g_setting.bRotate, 1);
        EXPECT_EQ(g_setting.nRotateAngle, 270);
        EXPECT_EQ(g_setting.nRotateAngleApplied, 270);
        EXPECT_FALSE(Checked(page, IDC_CK_FLIPINPUT));
        EXPECT_EQ(mainWnd.With(L"SetFlipInput"), (std::vector<std::wstring>{L"SetFlipInput 1", L"SetFlipInput 0"}));
        EXPECT_EQ(mainWnd.With(L"SetRotation"), std::vector<std::wstring>{L"SetRotation 1"});
        for (int id : {IDC_CK_FLIPINPUT, IDC_CK_FLIPOUTPUT, IDC_CK_MIRRORINPUT, IDC_CK_MIRROROUTPUT})
            EXPECT_FALSE(Enabled(page, id));
        EXPECT_TRUE(Enabled(page, IDC_CB_ROTATE));
        ChooseRow(page, IDC_CB_ROTATE, 0);
        EXPECT_EQ(g_setting.bRotate, 0);
        EXPECT_EQ(g_setting.nRotateAngle, 270) << "the angle is kept";
        EXPECT_TRUE(Enabled(page, IDC_CK_MIRROROUTPUT));
    });
}

TEST_F(VideoPage, TypingPixelsCallsTheMainWindowOnceAfterThePause) {
    g_setting.iCropMethod = 3;
    WithPage([&](HWND page, CPageSetVideo&) {
        // Each SetDlgItemTextW raises a change notification straight away, so the page sees 1, 12
        // and 16 in turn, then 8. Just the final pair may reach the main window, as 16 16 8 8.
        for (const wchar_t* text : {L"1", L"12", L"16"}) SetDlgItemTextW(page, IDC_ED_PIXEL_H, text);
        SetDlgItemTextW(page, IDC_ED_PIXEL_V, L"8");
        EXPECT_TRUE(mainWnd.With(L"SetZoomPixels").empty()) << "not while typing";
        ASSERT_TRUE(uitest::PumpUntil([&] { return !mainWnd.With(L"SetZoomPixels").empty(); }));
        // Handles whatever is still queued, so that a second, late call would show up in the
        // comparison below.
        uitest::PumpFor(0);
        EXPECT_EQ(mainWnd.With(L"SetZoomPixels"), std::vector<std::wstring>{L"SetZoomPixels 16 16 8 8"});
    });
}

TEST_F(VideoPage, ColourDialogsChangeOnlyOnANewColour) {
    g_setting.cropSpcColor = RGB(1, 1, 1);
    g_setting.iCropMethod = 1;
    // Answers are used up in order, one for each dialog opened. The three border clicks take the
    // first three and the colour key dialog takes the fourth, so the order here must follow the
    // clicks below.
    vek::ui::testing::QueueColorAnswer(RGB(1, 1, 1)); // the same colour: nothing
    vek::ui::testing::QueueColorAnswer(std::nullopt); // cancelled: nothing
    vek::ui::testing::QueueColorAnswer(RGB(200, 10, 10));
    vek::ui::testing::QueueColorAnswer(RGB(9, 9, 9)); // the colour key's own choice
    WithPage([&](HWND page, CPageSetVideo&) {
        for (int i = 0; i < 3; ++i) Click(page, IDC_BTN_SELECTCOLOR);
        // The colour is sent as a decimal COLORREF: 200 + 10 * 256 + 10 * 65536 = 658120.
        EXPECT_EQ(mainWnd.With(L"SetBorderColor"), std::vector<std::wstring>{L"SetBorderColor " + std::to_wstring(RGB(200, 10, 10))});
        HWND keys = GetDlgItem(page, IDC_CB_COLORKEY);
        // CB_SETCURSEL sends no notification, so CBN_CLOSEUP follows by hand. Row 0 is a fixed
        // colour and opens no dialog; row 3 asks for one.
        SendMessageW(keys, CB_SETCURSEL, 0, 0);
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_CB_COLORKEY, CBN_CLOSEUP), reinterpret_cast<LPARAM>(keys));
        SendMessageW(keys, CB_SETCURSEL, 3, 0);
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_CB_COLORKEY, CBN_CLOSEUP), reinterpret_cast<LPARAM>(keys));
        EXPECT_EQ(mainWnd.With(L"SetVideoOutputOption"),
                  (std::vector<std::wstring>{L"SetVideoOutputOption " + std::to_wstring(RGB(0, 16, 16)),
                                             L"SetVideoOutputOption " + std::to_wstring(RGB(9, 9, 9))}));
        const auto shown = vek::ui::testing::ColorsShown();
        // Three border dialogs and one for key row 3; a dialog for row 0 would make it five.
        ASSERT_EQ(shown.size(), 4u);
        EXPECT_EQ(shown[0].initial, RGB(1, 1, 1));
        EXPECT_EQ(shown[3].initial, RGB(0, 16, 16)) << "the key dialog starts at the current key";
    });
}

} // namespace page_video_test
