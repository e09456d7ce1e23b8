// The Subtitles page: display method, font record, colours and opacity,
// position, margins and spacing. Every change goes to the main window at
// once, which stores it and restyles what is playing; the page has nothing
// to apply.

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "mainwnd/BaseWndControl.h"
#include "platform/gdi/FontFaces.h"
#include "platform/ui/AfxDlgs.h"

#include <algorithm>
#include <cwctype>

using prefs_page::Enable;
using prefs_page::GetCheck;
using prefs_page::MainWnd;
using prefs_page::SetCheck;

namespace {

// The number boxes of the page with their spins, ranges and steps.
struct SubtitleNumber {
    int edit, spin;
    float low, high, step;
};
constexpr SubtitleNumber kSubtitleNumbers[10] = {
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
enum SubtitleNumberIndex { kSize, kChars, kOutline, kShadow, kPosX, kPosY, kMarginX, kMarginY, kSpaceChar, kSpaceLine };

constexpr int kSubtitleSwatches[3] = {IDC_ST_COLOR_BODY, IDC_ST_COLOR_OUTLINE, IDC_ST_COLOR_SHADOW};
constexpr int kSubtitleAlphaSliders[3] = {IDC_SD_ALPHA_BODY, IDC_SD_ALPHA_OUTLINE, IDC_SD_ALPHA_SHADOW};

bool SubtitleRendererHasOverlay() {
    const int r = g_setting.iVideoRenderer;
    return r == 1 || r == 6 || r == 7 || r == 8;
}

std::wstring LowerText(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

} // namespace

IMPLEMENT_DYNCREATE(CPageSetSubtitle, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetSubtitle, YPropertyPage)
ON_WM_SHOWWINDOW()
ON_WM_HSCROLL()
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
END_MESSAGE_MAP()

void CPageSetSubtitle::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_SUBTITLE, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_179);
    b.Group(IDC_STATIC_180, 5, 20, 320, 26);
    b.Radio(IDC_RD_SUB_INIMG, 10, 32, 122, true);
    b.Radio(IDC_RD_SUB_INOVERLAY, 134, 32, 124, false);
    b.Check(IDC_CK_LEFTALIGN, 260, 32, 62).style |= WS_GROUP;

    b.Group(IDC_STATIC_181, 5, 50, 320, 48);
    b.Label(IDC_STATIC_182, 12, 63, 30);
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
    const int names[3] = {IDC_STATIC_187, IDC_STATIC_188, IDC_STATIC_189};
    for (int i = 0; i < 3; ++i) {
        const short y = static_cast<short>(114 + i * 15);
        b.Label(names[i], 12, y + 2, 40);
        b.Swatch(kSubtitleSwatches[i], 54, y, 22, 12);
        b.Slider(kSubtitleAlphaSliders[i], 80, y, 128, 14);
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
    for (int i = 0; i < 6; ++i) {
        const SubtitleNumber& number = kSubtitleNumbers[kPosX + i];
        const short x = static_cast<short>(i % 2 == 0 ? 12 : 168);
        const short y = static_cast<short>(176 + (i / 2) * 16);
        b.Label(labels[i], x, y + 2, 80);
        b.Edit(number.edit, x + 82, y, 30);
        b.Spin(number.spin, x + 112, y);
    }
    b.Register();
}

CPageSetSubtitle::CPageSetSubtitle() : YPropertyPage(static_cast<UINT>(IDD_PAGE_SUBTITLE)) {}

int CPageSetSubtitle::GetDialogId() {
    return IDD_PAGE_SUBTITLE;
}

int CPageSetSubtitle::NumberOf(YNumSpinCtrl& spin) {
    return static_cast<int>(spin.GetPos());
}

void CPageSetSubtitle::FillQuality() {
    prefs_page::FillList(this, IDC_CB_SUBQUALITY, {L"lang_SubQualytyDefault", L"lang_SubQualytySoft"},
                         g_setting.subFontStyle.Blur ? 1 : 0);
}

BOOL CPageSetSubtitle::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_SUBTITLE);
    FillQuality();
    m_fonts.SubclassDlgItem(IDC_CB_SUBFONT, this);
    m_fonts.FillFontList();
    for (int i = 0; i < 10; ++i) {
        m_edits[i].SubclassDlgItem(kSubtitleNumbers[i].edit, this);
        m_spins[i].SubclassDlgItem(kSubtitleNumbers[i].spin, this);
        m_spins[i].SetBuddyEdit(&m_edits[i]);
        m_spins[i].SetRange(kSubtitleNumbers[i].low, kSubtitleNumbers[i].high);
        m_spins[i].SetStep(kSubtitleNumbers[i].step);
    }
    for (int i = 0; i < 3; ++i) m_swatches[i].SubclassDlgItem(kSubtitleSwatches[i], this);
    // The first face that starts with the stored one, without case.
    const std::wstring face = LowerText(g_setting.subFontStyle.szFont);
    const int count = m_fonts.GetCount();
    int selection = -1;
    for (int i = 0; i < count && selection < 0 && !face.empty(); ++i) {
        std::wstring text;
        m_fonts.GetLBText(i, text);
        if (LowerText(text).compare(0, face.size(), face) == 0) selection = i;
    }
    // A Windows face that is not installed (the stored default "Arial") is
    // drawn with its stand-in: show that one rather than an empty box.
    if (selection < 0 && !face.empty()) {
        const std::wstring family = LowerText(vek::gdi::InstalledFamilyForFace(face));
        for (int i = 0; i < count && selection < 0 && !family.empty(); ++i) {
            std::wstring text;
            m_fonts.GetLBText(i, text);
            if (LowerText(text) == family) selection = i;
        }
    }
    m_fonts.SetCurSel(selection);

    const SFontStyle& style = g_setting.subFontStyle;
    m_spins[kSize].SetPos(static_cast<float>(style.Size));
    m_spins[kChars].SetPos(static_cast<float>(g_setting.nCharsInSubLine));
    SetCheck(this, IDC_CK_SUBAUTOSIZE, g_setting.bSubAutoSize);
    SetCheck(this, IDC_CK_SUBBOLD, style.Weight > 699);
    for (int i = 0; i < 3; ++i) {
        m_swatches[i].SetColor(style.Color[i]);
        ::SendDlgItemMessageW(m_hWnd, kSubtitleAlphaSliders[i], TBM_SETRANGE, TRUE, MAKELPARAM(0, 255));
        ::SendDlgItemMessageW(m_hWnd, kSubtitleAlphaSliders[i], TBM_SETPOS, TRUE, style.Alpha[i]);
    }
    m_spins[kOutline].SetPos(static_cast<float>(style.OutlineWidth));
    m_spins[kShadow].SetPos(static_cast<float>(style.ShadowDepth));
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

void CPageSetSubtitle::UpdateEnabling() {
    const bool autoSize = GetCheck(this, IDC_CK_SUBAUTOSIZE) != 0;
    Enable(this, IDC_ED_SUBSIZE, !autoSize);
    Enable(this, IDC_SP_SUBSIZE, !autoSize);
    Enable(this, IDC_ED_SUBSIZE_C, autoSize);
    Enable(this, IDC_SP_SUBSIZE_C, autoSize);
    bool alpha = true;
    if (g_setting.iVideoRenderer != 6 && g_setting.iVideoRenderer != 7) alpha = g_setting.subDrawType == 0;
    for (int id : kSubtitleAlphaSliders) Enable(this, id, alpha);
    Enable(this, IDC_CK_ALPHALOCK, alpha);
    SetCheck(this, IDC_RD_SUB_INIMG, g_setting.subDrawType == 0);
    SetCheck(this, IDC_RD_SUB_INOVERLAY, g_setting.subDrawType != 0);
}

void CPageSetSubtitle::OnShowWindow(BOOL show, UINT status) {
    YPropertyPage::OnShowWindow(show, status);
    if (!show) return;
    Enable(this, IDC_RD_SUB_INOVERLAY, SubtitleRendererHasOverlay());
    UpdateEnabling();
}

SFontStyle CPageSetSubtitle::CurrentStyle() const {
    SFontStyle style;
    style.SetDefaults();
    style.CopyFrom(g_setting.subFontStyle);
    return style;
}

void CPageSetSubtitle::ApplyStyle(const SFontStyle& style) {
    if (IBaseWndControl* main = MainWnd()) main->SetSubtitleFont(&style);
}

void CPageSetSubtitle::PickColor(int index) {
    CColorDialog dialog(m_swatches[index].GetColor(), CC_FULLOPEN | CC_ANYCOLOR, this);
    if (dialog.DoModal() != IDOK || dialog.GetColor() == m_swatches[index].GetColor()) return;
    m_swatches[index].SetColor(dialog.GetColor());
    SFontStyle style = CurrentStyle();
    style.Color[index] = dialog.GetColor();
    ApplyStyle(style);
}

void CPageSetSubtitle::AlphaLinkClicked() {
    if (!GetCheck(this, IDC_CK_ALPHALOCK)) return;
    int sum = 0;
    for (int id : kSubtitleAlphaSliders) sum += static_cast<int>(::SendDlgItemMessageW(m_hWnd, id, TBM_GETPOS, 0, 0));
    const int average = sum / 3;
    SFontStyle style = CurrentStyle();
    for (int i = 0; i < 3; ++i) {
        ::SendDlgItemMessageW(m_hWnd, kSubtitleAlphaSliders[i], TBM_SETPOS, TRUE, average);
        style.Alpha[i] = static_cast<BYTE>(average);
    }
    ApplyStyle(style);
}

void CPageSetSubtitle::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
    if (code <= 7 && bar && bar->m_hWnd) {
        const int id = ::GetDlgCtrlID(bar->m_hWnd);
        const int index = static_cast<int>(std::find(std::begin(kSubtitleAlphaSliders), std::end(kSubtitleAlphaSliders), id) -
                                           std::begin(kSubtitleAlphaSliders));
        if (index < 3) {
            SFontStyle style = CurrentStyle();
            const int value = static_cast<int>(::SendMessageW(bar->m_hWnd, TBM_GETPOS, 0, 0));
            if (GetCheck(this, IDC_CK_ALPHALOCK)) {
                for (int i = 0; i < 3; ++i) {
                    style.Alpha[i] = static_cast<BYTE>(value);
                    ::SendDlgItemMessageW(m_hWnd, kSubtitleAlphaSliders[i], TBM_SETPOS, TRUE, value);
                }
            } else {
                style.Alpha[index] = static_cast<BYTE>(value);
            }
            ApplyStyle(style);
        }
    }
    YPropertyPage::OnHScroll(code, pos, bar);
}

void CPageSetSubtitle::EditChanged(int id) {
    if (!m_initialised) return;
    IBaseWndControl* main = MainWnd();
    if (!main) return;
    if (id == IDC_ED_SUBSIZE) {
        const int size = NumberOf(m_spins[kSize]);
        if (size < 10) return;
        SFontStyle style = CurrentStyle();
        style.Size = size;
        ApplyStyle(style);
    } else if (id == IDC_ED_SUBSIZE_C) {
        const int size = main->SetSubtitleAutoSize(g_setting.bSubAutoSize, NumberOf(m_spins[kChars]));
        m_spins[kSize].SetPos(static_cast<float>(size));
    } else if (id == IDC_ED_OUTLINE_WIDTH) {
        SFontStyle style = CurrentStyle();
        style.OutlineWidth = m_spins[kOutline].GetPos();
        ApplyStyle(style);
    } else if (id == IDC_ED_SHADOW_DEPTH) {
        SFontStyle style = CurrentStyle();
        style.ShadowDepth = m_spins[kShadow].GetPos();
        ApplyStyle(style);
    } else if (id == IDC_ED_POS_X) {
        main->SetSubtitlePosition(NumberOf(m_spins[kPosX]), -1, FALSE);
    } else if (id == IDC_ED_POS_Y) {
        main->SetSubtitlePosition(-1, NumberOf(m_spins[kPosY]), FALSE);
    } else if (id == IDC_ED_MARGIN_X) {
        main->SetSubtitleMargins(NumberOf(m_spins[kMarginX]), -1);
    } else if (id == IDC_ED_MARGIN_Y) {
        main->SetSubtitleMargins(-1, NumberOf(m_spins[kMarginY]));
    } else if (id == IDC_ED_MARGIN_CHAR || id == IDC_ED_MARGIN_LINE) {
        main->SetSubtitleExtraStyle(NumberOf(m_spins[kSpaceChar]), NumberOf(m_spins[kSpaceLine]));
    }
}

BOOL CPageSetSubtitle::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    IBaseWndControl* main = MainWnd();
    if (code == EN_CHANGE) {
        EditChanged(id);
        return YPropertyPage::OnCommand(wParam, lParam);
    }
    if (code == CBN_SELCHANGE && id == IDC_CB_SUBFONT) {
        const int row = m_fonts.GetCurSel();
        if (row >= 0) {
            std::wstring text;
            m_fonts.GetLBText(row, text);
            SFontStyle style = CurrentStyle();
            style.SetFaceName(text);
            ApplyStyle(style);
        }
        return TRUE;
    }
    if (code == CBN_SELCHANGE && id == IDC_CB_SUBQUALITY) {
        const int row = prefs_page::GetSelection(this, IDC_CB_SUBQUALITY);
        if (row >= 0) {
            SFontStyle style = CurrentStyle();
            style.Blur = row == 1 ? 1 : 0;
            ApplyStyle(style);
        }
        return TRUE;
    }
    if (code == STN_CLICKED || code == BN_CLICKED) {
        for (int i = 0; i < 3; ++i)
            if (id == kSubtitleSwatches[i]) {
                PickColor(i);
                return TRUE;
            }
    }
    if (code != BN_CLICKED) return YPropertyPage::OnCommand(wParam, lParam);
    switch (id) {
    case IDC_RD_SUB_INIMG:
    case IDC_RD_SUB_INOVERLAY:
        if (main) main->SetSubtitleRenderMode(id == IDC_RD_SUB_INIMG ? 0 : 1);
        UpdateEnabling();
        return TRUE;
    case IDC_CK_SUBBOLD: {
        SFontStyle style = CurrentStyle();
        style.Weight = GetCheck(this, IDC_CK_SUBBOLD) ? 700 : 400;
        ApplyStyle(style);
        return TRUE;
    }
    case IDC_CK_SUBAUTOSIZE:
        if (main) {
            const int size = main->SetSubtitleAutoSize(GetCheck(this, IDC_CK_SUBAUTOSIZE), NumberOf(m_spins[kChars]));
            m_spins[kSize].SetPos(static_cast<float>(size));
        }
        UpdateEnabling();
        return TRUE;
    case IDC_CK_LEFTALIGN:
        if (main) main->SetSubtitleAlignment(GetCheck(this, IDC_CK_LEFTALIGN));
        return TRUE;
    case IDC_CK_ALPHALOCK:
        AlphaLinkClicked();
        return TRUE;
    default:
        return YPropertyPage::OnCommand(wParam, lParam);
    }
}

LRESULT CPageSetSubtitle::OnLanguageChanged(WPARAM, LPARAM) {
    FillQuality();
    return 0;
}
