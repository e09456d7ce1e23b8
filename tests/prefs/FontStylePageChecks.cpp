/*
 * Supplies what tests of the font style pages share: a fake main window that records fonts and
 * works out automatic sizes, helpers that open a page and read its controls, and two checks of
 * which controls are enabled. The checks write their state to g_setting and through the pointers
 * in the ids, then open the page with the caller's function and compare its controls with that
 * state.
 */
#include "tests/prefs/FontStylePageChecks.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"

namespace prefs_test {

// Keeps a copy of each style in call order before passing it on. The pointer is dereferenced, so
// it must not be null.
bool StyleKeepingMainWnd::SetMessageFont(const SFontStyle* style) {
    fonts.push_back(*style);
    return FakeMainWnd::SetMessageFont(style);
}

void StyleKeepingMainWnd::SetMessageAutoSize(BOOL on, int charsPerLine) {
    FakeMainWnd::SetMessageAutoSize(on, charsPerLine);
    g_setting.bMsgAutoSize = on;
    // Integer division, so 30 characters per line give size 100. The count must not be zero while
    // on is set; switching off leaves the size alone.
    if (on) g_setting.msgFontStyle.Size = 3000 / charsPerLine;
}

bool StyleKeepingMainWnd::SetSubtitleFont(const SFontStyle* style) {
    fonts.push_back(*style);
    return FakeMainWnd::SetSubtitleFont(style);
}

// The subtitle size comes back as the answer.
int StyleKeepingMainWnd::SetSubtitleAutoSize(BOOL on, int charsPerLine) {
    FakeMainWnd::SetSubtitleAutoSize(on, charsPerLine);
    g_setting.bSubAutoSize = on;
    // With 25 characters per line the answer is 80. Unlike the message version, this one does not
    // store the size in g_setting.
    return on ? 2000 / charsPerLine : g_setting.subFontStyle.Size;
}

// Category and page are requested before the frame runs, and IDOK follows once body is done. A
// missing page ends the step before body could receive a null window.
void FontStylePageFixture::OpenStylePage(int index, const std::function<void(HWND)>& body) {
    CSettingDlgMain frame(nullptr);
    frame.m_nRequestCategory = 2;
    frame.m_nRequestPage = index;
    RunFrame(frame, {[&] {
                 HWND page = PageWindow(frame, 2, index);
                 ASSERT_NE(page, nullptr);
                 body(page);
                 frame.SendMessage(WM_COMMAND, IDOK, 0);
             }});
}

// Holds up to 31 characters plus the terminator; longer text is cut off.
std::wstring FontStylePageFixture::TextOf(HWND page, int id) {
    wchar_t text[32] = {};
    GetDlgItemTextW(page, id, text, 32);
    return text;
}

void CheckFontStyleEnabling(const WithPageFn& withPage, const FontStylePageIds& ids,
                            std::span<const FontStyleEnablingCase> cases) {
    for (const FontStyleEnablingCase& c : cases) {
        // Each case is stored before withPage opens the page, so the controls start from it.
        g_setting.iVideoRenderer = c.renderer;
        *ids.drawType = c.drawType;
        *ids.autoSize = c.autoSize;
        withPage([&](HWND page) {
            EXPECT_EQ(Checked(page, ids.onOverlayRadio), c.drawType != 0);
            EXPECT_EQ(Checked(page, ids.inPictureRadio), c.drawType == 0);
            EXPECT_EQ(Enabled(page, ids.onOverlayRadio), c.overlayOn);
            for (int id : {IDC_SD_ALPHA_BODY, IDC_SD_ALPHA_OUTLINE, IDC_SD_ALPHA_SHADOW, IDC_CK_ALPHALOCK})
                EXPECT_EQ(Enabled(page, id), c.alphaOn)
                    << c.renderer << "/" << c.drawType << " control " << id;
            EXPECT_EQ(Enabled(page, ids.sizeEdit), !c.autoSize);
            EXPECT_EQ(Enabled(page, ids.sizeSpin), !c.autoSize);
            EXPECT_EQ(Enabled(page, ids.charsEdit), c.autoSize != 0);
        });
    }
}

void CheckPictureMethodEnablesOpacity(const WithPageFn& withPage, const FontStylePageIds& ids, int renderer) {
    g_setting.iVideoRenderer = renderer;
    *ids.drawType = 1;
    withPage([&](HWND page) {
        *ids.drawType = 0; // what the main window stores for the click
        // CheckDlgButton changes the marks without notifying the page; the Click afterwards is
        // what makes it react.
        CheckDlgButton(page, ids.onOverlayRadio, BST_UNCHECKED);
        CheckDlgButton(page, ids.inPictureRadio, BST_CHECKED);
        Click(page, ids.inPictureRadio);
        EXPECT_TRUE(Enabled(page, IDC_SD_ALPHA_BODY));
    });
}

} // namespace prefs_test
