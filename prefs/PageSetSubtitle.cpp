// The Subtitles page: display method, font record, colours and opacity,
// position, margins and spacing. Every change goes to the main window at
// once, which stores it and restyles what is playing; the page has nothing
// to apply. The font record is edited as on the Messages page
// (CFontStylePage); the position, alignment and spacing are the page's own.

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"

using prefs_page::GetCheck;
using prefs_page::MainWnd;
using prefs_page::SetCheck;

namespace {

// The number boxes of the page with their spins, ranges and steps; the
// shared font boxes come first.
constexpr FontStyleNumber kSubtitleNumbers[10] = {
    {IDC_ED_SUBSIZE, IDC_SP_SUBSIZE, 10, 100, 1},
    {IDC_ED_SUBSIZE_C, IDC_SP_SUBSIZE_C, 20, 100, 1},
    {IDC_ED_OUTLINE_WIDTH, IDC_SP_OUTLINE_WIDTH, 0, 4, 0.1f},
    {IDC_ED_SHADOW_DEPTH, IDC_SP_SHADOW_DEPTH, 0, 8, 1},
    {IDC_ED_POS_X, IDC_SP_POS_X, 0, 100, 1},
    {IDC_ED_POS_Y, IDC_SP_POS_Y, 0, 100, 1},
    {IDC_ED_MARGIN_X, IDC_SP_MARGIN_X, 0, 30, 1},
    {IDC_ED_MARGIN_Y, IDC_SP_MARGIN_Y, 0, 30, 1},
    {IDC_ED_MARGIN_CHAR, IDC_SP_MARGIN_CHAR, -30, 30, 1},
    {IDC_ED_MARGIN_LINE, IDC_SP_MARGIN_LINE, -30, 30, 1},
};
// Names for the table rows after the shared ones. They must keep the order of kSubtitleNumbers, so
// kPosX has to be the index of the IDC_ED_POS_X row, which is 4. The same values index m_spins.
enum SubtitleNumberIndex {
    kPosX = CFontStylePage::kFontSharedNumbers,
    kPosY,
    kMarginX,
    kMarginY,
    kSpaceChar,
    kSpaceLine
};

// Ties the shared font page to this page's controls. The last four entries are addresses inside
// g_setting, not copies, so the base page sees the current values whenever it reads through them.
FontStyleBinding SubtitleStyleBinding() {
    return {IDC_CB_SUBFONT,
            IDC_CB_SUBQUALITY,
            IDC_CK_SUBBOLD,
            IDC_CK_SUBAUTOSIZE,
            IDC_RD_SUB_INIMG,
            IDC_RD_SUB_INOVERLAY,
            {L"lang_SubQualytyDefault", L"lang_SubQualytySoft"},
            kSubtitleNumbers,
            &g_setting.subFontStyle,
            &g_setting.bSubAutoSize,
            &g_setting.nCharsInSubLine,
            &g_setting.subDrawType};
}

} // namespace

IMPLEMENT_DYNCREATE(CPageSetSubtitle, CFontStylePage)

void CPageSetSubtitle::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_SUBTITLE, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_179);
    b.Group(IDC_STATIC_180, 5, 20, 320, 26);
    b.Radio(IDC_RD_SUB_INIMG, 10, 32, 122, true);
    b.Radio(IDC_RD_SUB_INOVERLAY, 134, 32, 124, false);
    // WS_GROUP closes the group of the two radio buttons before this box, so that the arrow keys
    // and the automatic unchecking stay between those two.
    b.Check(IDC_CK_LEFTALIGN, 260, 32, 62).style |= WS_GROUP;

    b.Group(IDC_STATIC_181, 5, 50, 320, 48);
    b.Label(IDC_STATIC_182, 12, 63, 30);
    // The rows are drawn by the program, but CBS_HASSTRINGS makes the list keep their text, which
    // CBS_SORT needs to order the fonts by name.
    b.DropList(IDC_CB_SUBFONT, 44, 61, 130, 140, CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | CBS_SORT);
    b.Label(IDC_STATIC_183, 182, 63, 24);
    b.Edit(IDC_ED_SUBSIZE, 208, 61, 30);
    b.Spin(IDC_SP_SUBSIZE, 238, 61);
    b.Check(IDC_CK_SUBBOLD, 256, 62, 64);
    b.Label(IDC_STATIC_184, 12, 81, 30);
    b.DropList(IDC_CB_SUBQUALITY, 44, 79, 80, 60);
    b.Check(IDC_CK_SUBAUTOSIZE, 132, 80, 104);
    b.Edit(IDC_ED_SUBSIZE_C, 238, 79, 26);
    b.Spin(IDC_SP_SUBSIZE_C, 264, 79);
    b.Label(IDC_STATIC_185, 276, 81, 46);

    b.Group(IDC_STATIC_186, 5, 102, 320, 58);
    // One row for each colour, at 114, 129 and 144. The labels must be in the same order as the
    // swatch and slider ids of the base page, because the loop takes all three with the same
    // index.
    const int names[3] = {IDC_STATIC_187, IDC_STATIC_188, IDC_STATIC_189};
    for (int i = 0; i < 3; ++i) {
        const short y = static_cast<short>(114 + i * 15);
        b.Label(names[i], 12, y + 2, 40);
        b.Swatch(CFontStylePage::kSwatchIds[i], 54, y, 22, 12);
        b.Slider(CFontStylePage::kAlphaSliderIds[i], 80, y, 128, 14);
    }
    b.Check(IDC_CK_ALPHALOCK, 216, 114, 104);
    b.Label(IDC_STATIC_191, 216, 131, 40);
    b.Edit(IDC_ED_OUTLINE_WIDTH, 258, 129, 30);
    b.Spin(IDC_SP_OUTLINE_WIDTH, 288, 129);
    b.Label(IDC_STATIC_192, 216, 146, 40);
    b.Edit(IDC_ED_SHADOW_DEPTH, 258, 144, 30);
    b.Spin(IDC_SP_SHADOW_DEPTH, 288, 144);

    b.Group(IDC_STATIC_193, 5, 164, 320, 62);
    const int labels[6] = {IDC_STATIC_194, IDC_STATIC_195, IDC_STATIC_196,
                           IDC_STATIC_197, IDC_STATIC_198, IDC_STATIC_199};
    // Lays six numbers out in two columns and three rows: even indexes on the left, odd on the
    // right. For i = 3 the label is at x 168 and y 176 + 16 = 192 (its text 2 lower), the edit at
    // x 250 and the spin at 280. The labels follow the order of the table from kPosX on.
    for (int i = 0; i < 6; ++i) {
        const FontStyleNumber& number = kSubtitleNumbers[kPosX + i];
        const short x = static_cast<short>(i % 2 == 0 ? 12 : 168);
        const short y = static_cast<short>(176 + (i / 2) * 16);
        b.Label(labels[i], x, y + 2, 80);
        b.Edit(number.edit, x + 82, y, 30);
        b.Spin(number.spin, x + 112, y);
    }
    b.Register();
}

CPageSetSubtitle::CPageSetSubtitle()
    : CFontStylePage(static_cast<UINT>(IDD_PAGE_SUBTITLE), SubtitleStyleBinding()) {}

int CPageSetSubtitle::GetDialogId() {
    return IDD_PAGE_SUBTITLE;
}

// The base call comes first because the spins used below belong to it. The six positions are this
// page's own numbers. m_initialised is set last, so EditChanged ignores edits that change while
// the page is being filled.
BOOL CPageSetSubtitle::OnInitDialog() {
    CFontStylePage::OnInitDialog();
    m_spins[kPosX].SetPos(static_cast<float>(g_setting.subPosX));
    m_spins[kPosY].SetPos(static_cast<float>(g_setting.subPosY));
    m_spins[kMarginX].SetPos(static_cast<float>(g_setting.subMarginX));
    m_spins[kMarginY].SetPos(static_cast<float>(g_setting.subMarginY));
    m_spins[kSpaceChar].SetPos(static_cast<float>(g_setting.subSpaceChar));
    m_spins[kSpaceLine].SetPos(static_cast<float>(g_setting.subSpaceLine));
    SetCheck(this, IDC_CK_LEFTALIGN, g_setting.subLeftAlign);
    UpdateEnabling();
    m_initialised = true;
    return TRUE;
}

// For example, renderer 6 gives true without a look at the draw type, while renderer 5 gives true
// for draw type 0 and false for 1.
bool CPageSetSubtitle::AlphaAdjustable() const {
    // With renderers 6 and 7 the opacity always applies; with the others
    // only while subtitles are drawn into the picture.
    if (g_setting.iVideoRenderer == 6 || g_setting.iVideoRenderer == 7) return true;
    return g_setting.subDrawType == 0;
}

void CPageSetSubtitle::ApplyStyle(const SFontStyle& style) {
    if (IBaseWndControl* main = MainWnd()) main->SetSubtitleFont(&style);
}

void CPageSetSubtitle::SetRenderMode(int mode) {
    if (IBaseWndControl* main = MainWnd()) main->SetSubtitleRenderMode(mode);
}

// The main window works out the font size from the switch and the characters per line, and its
// answer is put in the size box so that the page shows the size in use. Without a main window the
// box keeps its number.
void CPageSetSubtitle::AutoSize(BOOL on) {
    IBaseWndControl* main = MainWnd();
    if (!main) return;
    const int size = main->SetSubtitleAutoSize(on, NumberOf(kFontChars));
    m_spins[kFontSize].SetPos(static_cast<float>(size));
}

// Sends one changed number to the main window. The shared font boxes are offered to the base page
// first, and when it has taken the id the search ends there.
void CPageSetSubtitle::EditChanged(int id) {
    if (!m_initialised) return;
    IBaseWndControl* main = MainWnd();
    if (!main) return;
    if (SharedEditChanged(id)) return;
    if (id == IDC_ED_POS_X) {
        // The axis that was not edited is passed as -1. Positions run from 0 to 100 and margins
        // from 0 to 30, so -1 cannot be mistaken for a real value.
        main->SetSubtitlePosition(NumberOf(kPosX), -1, FALSE);
    } else if (id == IDC_ED_POS_Y) {
        main->SetSubtitlePosition(-1, NumberOf(kPosY), FALSE);
    } else if (id == IDC_ED_MARGIN_X) {
        main->SetSubtitleMargins(NumberOf(kMarginX), -1);
    } else if (id == IDC_ED_MARGIN_Y) {
        main->SetSubtitleMargins(-1, NumberOf(kMarginY));
    } else if (id == IDC_ED_MARGIN_CHAR || id == IDC_ED_MARGIN_LINE) {
        // Both spacings go together, whichever was edited: they run from -30 to 30, where -1 is an
        // ordinary value and could not mark the other one as untouched.
        main->SetSubtitleExtraStyle(NumberOf(kSpaceChar), NumberOf(kSpaceLine));
    }
}

// The alignment box is handled here and reported as done, so the base page does not see its click.
// Every other command is passed on.
BOOL CPageSetSubtitle::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_CK_LEFTALIGN) {
        if (IBaseWndControl* main = MainWnd()) main->SetSubtitleAlignment(GetCheck(this, IDC_CK_LEFTALIGN));
        return TRUE;
    }
    return CFontStylePage::OnCommand(wParam, lParam);
}
