// The Messages page: display method, font record, colours and opacity,
// margins, spacing and display time of the on-screen messages. Like the
// Subtitles page, every change goes to the main window at once, which stores
// it and restyles the messages; the page has nothing to apply. The font record
// is edited as on the Subtitles page (CFontStylePage); the margins, spacing
// and display time are the page's own.

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "mainwnd/BaseWndControl.h"

using prefs_page::Enable;
using prefs_page::MainWnd;

namespace {

// The shared font boxes come first.
constexpr FontStyleNumber kMessageNumbers[9] = {
    {IDC_ED_MSGSIZE, IDC_SP_MSGSIZE, 10, 100, 1},
    {IDC_ED_MSGSIZE_C, IDC_SP_MSGSIZE_C, 50, 150, 1},
    {IDC_ED_OUTLINE_WIDTH, IDC_SP_OUTLINE_WIDTH, 0, 4, 0.1f},
    {IDC_ED_SHADOW_DEPTH, IDC_SP_SHADOW_DEPTH, 0, 8, 1},
    {IDC_ED_MARGIN_X, IDC_SP_MARGIN_X, 0, 30, 1},
    {IDC_ED_MARGIN_Y, IDC_SP_MARGIN_Y, 0, 30, 1},
    {IDC_ED_MARGIN_CHAR, IDC_SP_MARGIN_CHAR, -30, 30, 1},
    {IDC_ED_MARGIN_LINE, IDC_SP_MARGIN_LINE, -30, 30, 1},
    {IDC_ED_MSGTIME, IDC_SP_MSGTIME, 0.5f, 10, 0.5f},
};
enum MessageNumberIndex {
    kMsgMarginX = CFontStylePage::kFontSharedNumbers,
    kMsgMarginY,
    kMsgSpaceChar,
    kMsgSpaceLine,
    kMsgTime
};

FontStyleBinding MessageStyleBinding() {
    return {IDC_CB_MSGFONT,
            IDC_CB_MSGQUALITY,
            IDC_CK_MSGBOLD,
            IDC_CK_MSGAUTOSIZE,
            IDC_RD_MSG_INIMG,
            IDC_RD_MSG_INOVERLAY,
            {L"lang_MessageQualytyDefault", L"lang_MessageQualytySoft"},
            kMessageNumbers,
            &g_setting.msgFontStyle,
            &g_setting.bMsgAutoSize,
            &g_setting.nCharsInMsgLine,
            &g_setting.msgDrawType};
}

} // namespace

IMPLEMENT_DYNCREATE(CPageSetMessage, CFontStylePage)

void CPageSetMessage::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_MESSAGE, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_246);
    b.Group(IDC_STATIC_247, 5, 20, 320, 26);
    b.Radio(IDC_RD_MSG_INIMG, 10, 32, 150, true);
    b.Radio(IDC_RD_MSG_INOVERLAY, 164, 32, 156, false);

    b.Group(IDC_STATIC_248, 5, 50, 320, 48);
    b.Label(IDC_STATIC_249, 12, 63, 30);
    b.DropList(IDC_CB_MSGFONT, 44, 61, 130, 140, CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | CBS_SORT);
    b.Label(IDC_STATIC_250, 182, 63, 24);
    b.Edit(IDC_ED_MSGSIZE, 208, 61, 30);
    b.Spin(IDC_SP_MSGSIZE, 238, 61);
    b.Check(IDC_CK_MSGBOLD, 256, 62, 64);
    b.Label(IDC_STATIC_251, 12, 81, 30);
    b.DropList(IDC_CB_MSGQUALITY, 44, 79, 80, 60);
    b.Check(IDC_CK_MSGAUTOSIZE, 132, 80, 104);
    b.Edit(IDC_ED_MSGSIZE_C, 238, 79, 26);
    b.Spin(IDC_SP_MSGSIZE_C, 264, 79);
    b.Label(IDC_STATIC_252, 276, 81, 46);

    b.Group(IDC_STATIC_253, 5, 102, 206, 58);
    const int names[3] = {IDC_STATIC_254, IDC_STATIC_255, IDC_STATIC_256};
    for (int i = 0; i < 3; ++i) {
        const short y = static_cast<short>(114 + i * 15);
        b.Label(names[i], 12, y + 2, 40);
        b.Swatch(CFontStylePage::kSwatchIds[i], 54, y, 22, 12);
        b.Slider(CFontStylePage::kAlphaSliderIds[i], 80, y, 126, 14);
    }
    b.Group(IDC_STATIC_257, 215, 102, 110, 58);
    b.Check(IDC_CK_ALPHALOCK, 222, 114, 98);
    b.Label(IDC_STATIC_258, 222, 131, 36);
    b.Edit(IDC_ED_OUTLINE_WIDTH, 262, 129, 30);
    b.Spin(IDC_SP_OUTLINE_WIDTH, 292, 129);
    b.Label(IDC_STATIC_259, 222, 146, 36);
    b.Edit(IDC_ED_SHADOW_DEPTH, 262, 144, 30);
    b.Spin(IDC_SP_SHADOW_DEPTH, 292, 144);

    b.Group(IDC_STATIC_260, 5, 164, 320, 38);
    const int labels[4] = {IDC_STATIC_261, IDC_STATIC_262, IDC_STATIC_263, IDC_STATIC_264};
    for (int i = 0; i < 4; ++i) {
        const FontStyleNumber& number = kMessageNumbers[kMsgMarginX + i];
        const short x = static_cast<short>(i % 2 == 0 ? 12 : 168);
        const short y = static_cast<short>(174 + (i / 2) * 14);
        b.Label(labels[i], x, y + 2, 80);
        b.Edit(number.edit, x + 82, y, 30);
        b.Spin(number.spin, x + 112, y);
    }
    b.Group(IDC_STATIC_265, 5, 204, 320, 22);
    b.Label(IDC_STATIC_266, 12, 214, 20);
    b.Edit(IDC_ED_MSGTIME, 34, 212, 30);
    b.Spin(IDC_SP_MSGTIME, 64, 212);
    b.Label(IDC_STATIC_267, 78, 214, 50);
    b.Register();
}

CPageSetMessage::CPageSetMessage()
    : CFontStylePage(static_cast<UINT>(IDD_PAGE_MESSAGE), MessageStyleBinding()) {}

int CPageSetMessage::GetDialogId() {
    return IDD_PAGE_MESSAGE;
}

BOOL CPageSetMessage::OnInitDialog() {
    CFontStylePage::OnInitDialog();
    m_spins[kMsgMarginX].SetPos(static_cast<float>(g_setting.msgMarginX));
    m_spins[kMsgMarginY].SetPos(static_cast<float>(g_setting.msgMarginY));
    m_spins[kMsgSpaceChar].SetPos(static_cast<float>(g_setting.msgSpaceChar));
    m_spins[kMsgSpaceLine].SetPos(static_cast<float>(g_setting.msgSpaceLine));
    m_spins[kMsgTime].SetPos(static_cast<float>(g_setting.msgKeepTime) / 1000.0f);
    // A page made after its sheet was shown may never see a showing.
    Enable(this, IDC_RD_MSG_INOVERLAY, RendererHasOverlay());
    UpdateEnabling();
    m_initialised = true;
    return TRUE;
}

bool CPageSetMessage::AlphaAdjustable() const {
    // Drawn on the overlay surface the message has no transparency; drawn
    // into the picture, or with a renderer without overlay, it has.
    return !RendererHasOverlay() || g_setting.msgDrawType == 0;
}

void CPageSetMessage::ApplyStyle(const SFontStyle& style) {
    if (IBaseWndControl* main = MainWnd()) main->SetMessageFont(&style);
}

void CPageSetMessage::SetRenderMode(int mode) {
    if (IBaseWndControl* main = MainWnd()) main->SetMessageRenderMode(mode);
}

void CPageSetMessage::AutoSize(BOOL on) {
    IBaseWndControl* main = MainWnd();
    if (!main) return;
    // The main window works out the size for the characters per line.
    main->SetMessageAutoSize(on, NumberOf(kFontChars));
    m_spins[kFontSize].SetPos(static_cast<float>(g_setting.msgFontStyle.Size));
}

void CPageSetMessage::EditChanged(int id) {
    IBaseWndControl* main = MainWnd();
    if (!main) return;
    // The size and the display time take effect even while the page fills itself.
    if (id == IDC_ED_MSGSIZE) {
        SharedEditChanged(id);
        return;
    }
    if (id == IDC_ED_MSGTIME) {
        const int milliseconds = static_cast<int>(m_spins[kMsgTime].GetPos() * 1000.0f);
        if (milliseconds >= 1) main->SetMessageDisplayTime(milliseconds);
        return;
    }
    if (!m_initialised) return;
    if (SharedEditChanged(id)) return;
    if (id == IDC_ED_MARGIN_X) {
        main->SetMessageMarginValues(NumberOf(kMsgMarginX), -1);
    } else if (id == IDC_ED_MARGIN_Y) {
        main->SetMessageMarginValues(-1, NumberOf(kMsgMarginY));
    } else if (id == IDC_ED_MARGIN_CHAR || id == IDC_ED_MARGIN_LINE) {
        main->SetMessageSpacing(NumberOf(kMsgSpaceChar), NumberOf(kMsgSpaceLine));
    }
}
