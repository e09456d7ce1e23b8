// The Messages page: display method, font record, colours and opacity,
// margins, spacing and display time of the on-screen messages. Like the
// Subtitles page, every change goes to the main window at once, which stores
// it and restyles the messages; the page has nothing to apply.

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "mainwnd/BaseWndControl.h"
#include "platform/ui/AfxDlgs.h"

#include <algorithm>
#include <cwctype>

using prefs_page::Enable;
using prefs_page::GetCheck;
using prefs_page::MainWnd;
using prefs_page::SetCheck;

namespace {

struct MessageNumber {
    int edit, spin;
    float low, high, step;
};
constexpr MessageNumber kMessageNumbers[9] = {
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
    kMsgSize,
    kMsgChars,
    kMsgOutline,
    kMsgShadow,
    kMsgMarginX,
    kMsgMarginY,
    kMsgSpaceChar,
    kMsgSpaceLine,
    kMsgTime
};

constexpr int kMessageSwatches[3] = {IDC_ST_COLOR_BODY, IDC_ST_COLOR_OUTLINE, IDC_ST_COLOR_SHADOW};
constexpr int kMessageAlphaSliders[3] = {IDC_SD_ALPHA_BODY, IDC_SD_ALPHA_OUTLINE, IDC_SD_ALPHA_SHADOW};

bool MessageRendererHasOverlay() {
    const int r = g_setting.iVideoRenderer;
    return r == 1 || r == 6 || r == 7 || r == 8;
}

std::wstring MessageLowerText(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

int MessageNumberOf(YNumSpinCtrl& spin) {
    return static_cast<int>(spin.GetPos());
}

} // namespace

IMPLEMENT_DYNCREATE(CPageSetMessage, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetMessage, YPropertyPage)
ON_WM_SHOWWINDOW()
ON_WM_HSCROLL()
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
END_MESSAGE_MAP()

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
        b.Swatch(kMessageSwatches[i], 54, y, 22, 12);
        b.Slider(kMessageAlphaSliders[i], 80, y, 126, 14);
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
        const MessageNumber& number = kMessageNumbers[kMsgMarginX + i];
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

CPageSetMessage::CPageSetMessage() : YPropertyPage(static_cast<UINT>(IDD_PAGE_MESSAGE)) {}

int CPageSetMessage::GetDialogId() {
    return IDD_PAGE_MESSAGE;
}

void CPageSetMessage::FillQuality() {
    prefs_page::FillList(this, IDC_CB_MSGQUALITY, {L"lang_MessageQualytyDefault", L"lang_MessageQualytySoft"},
                         g_setting.msgFontStyle.Blur ? 1 : 0);
}

BOOL CPageSetMessage::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_MESSAGE);
    FillQuality();
    m_fonts.SubclassDlgItem(IDC_CB_MSGFONT, this);
    m_fonts.FillFontList();
    for (int i = 0; i < 9; ++i) {
        m_edits[i].SubclassDlgItem(kMessageNumbers[i].edit, this);
        m_spins[i].SubclassDlgItem(kMessageNumbers[i].spin, this);
        m_spins[i].SetBuddyEdit(&m_edits[i]);
        m_spins[i].SetRange(kMessageNumbers[i].low, kMessageNumbers[i].high);
        m_spins[i].SetStep(kMessageNumbers[i].step);
    }
    for (int i = 0; i < 3; ++i) m_swatches[i].SubclassDlgItem(kMessageSwatches[i], this);
    // The first face that starts with the stored one, without case.
    const std::wstring face = MessageLowerText(g_setting.msgFontStyle.szFont);
    const int count = m_fonts.GetCount();
    int selection = -1;
    for (int i = 0; i < count && selection < 0 && !face.empty(); ++i) {
        std::wstring text;
        m_fonts.GetLBText(i, text);
        if (MessageLowerText(text).compare(0, face.size(), face) == 0) selection = i;
    }
    m_fonts.SetCurSel(selection);

    const SFontStyle& style = g_setting.msgFontStyle;
    m_spins[kMsgSize].SetPos(static_cast<float>(style.Size));
    m_spins[kMsgChars].SetPos(static_cast<float>(g_setting.nCharsInMsgLine));
    SetCheck(this, IDC_CK_MSGAUTOSIZE, g_setting.bMsgAutoSize);
    SetCheck(this, IDC_CK_MSGBOLD, style.Weight > 699);
    for (int i = 0; i < 3; ++i) {
        m_swatches[i].SetColor(style.Color[i]);
        ::SendDlgItemMessageW(m_hWnd, kMessageAlphaSliders[i], TBM_SETRANGE, TRUE, MAKELPARAM(0, 255));
        ::SendDlgItemMessageW(m_hWnd, kMessageAlphaSliders[i], TBM_SETPOS, TRUE, style.Alpha[i]);
    }
    m_spins[kMsgOutline].SetPos(static_cast<float>(style.OutlineWidth));
    m_spins[kMsgShadow].SetPos(static_cast<float>(style.ShadowDepth));
    m_spins[kMsgMarginX].SetPos(static_cast<float>(g_setting.msgMarginX));
    m_spins[kMsgMarginY].SetPos(static_cast<float>(g_setting.msgMarginY));
    m_spins[kMsgSpaceChar].SetPos(static_cast<float>(g_setting.msgSpaceChar));
    m_spins[kMsgSpaceLine].SetPos(static_cast<float>(g_setting.msgSpaceLine));
    m_spins[kMsgTime].SetPos(static_cast<float>(g_setting.msgKeepTime) / 1000.0f);
    // A page made after its sheet was shown may never see a showing.
    Enable(this, IDC_RD_MSG_INOVERLAY, MessageRendererHasOverlay());
    UpdateEnabling();
    m_initialised = true;
    return TRUE;
}

void CPageSetMessage::UpdateEnabling() {
    const bool autoSize = GetCheck(this, IDC_CK_MSGAUTOSIZE) != 0;
    Enable(this, IDC_ED_MSGSIZE, !autoSize);
    Enable(this, IDC_SP_MSGSIZE, !autoSize);
    Enable(this, IDC_ED_MSGSIZE_C, autoSize);
    Enable(this, IDC_SP_MSGSIZE_C, autoSize);
    // Drawn on the overlay surface the message has no transparency; drawn
    // into the picture, or with a renderer without overlay, it has.
    const bool alpha = !MessageRendererHasOverlay() || g_setting.msgDrawType == 0;
    for (int id : kMessageAlphaSliders) Enable(this, id, alpha);
    Enable(this, IDC_CK_ALPHALOCK, alpha);
    SetCheck(this, IDC_RD_MSG_INIMG, g_setting.msgDrawType == 0);
    SetCheck(this, IDC_RD_MSG_INOVERLAY, g_setting.msgDrawType != 0);
}

void CPageSetMessage::OnShowWindow(BOOL show, UINT status) {
    YPropertyPage::OnShowWindow(show, status);
    if (!show) return;
    Enable(this, IDC_RD_MSG_INOVERLAY, MessageRendererHasOverlay());
    UpdateEnabling();
}

SFontStyle CPageSetMessage::CurrentStyle() const {
    SFontStyle style;
    style.SetDefaults();
    style.CopyFrom(g_setting.msgFontStyle);
    return style;
}

void CPageSetMessage::ApplyStyle(const SFontStyle& style) {
    if (IBaseWndControl* main = MainWnd()) main->SetMessageFont(&style);
}

void CPageSetMessage::PickColor(int index) {
    CColorDialog dialog(m_swatches[index].GetColor(), CC_FULLOPEN | CC_ANYCOLOR, this);
    if (dialog.DoModal() != IDOK || dialog.GetColor() == m_swatches[index].GetColor()) return;
    m_swatches[index].SetColor(dialog.GetColor());
    SFontStyle style = CurrentStyle();
    style.Color[index] = dialog.GetColor();
    ApplyStyle(style);
}

void CPageSetMessage::AlphaLinkClicked() {
    if (!GetCheck(this, IDC_CK_ALPHALOCK)) return;
    int sum = 0;
    for (int id : kMessageAlphaSliders) sum += static_cast<int>(::SendDlgItemMessageW(m_hWnd, id, TBM_GETPOS, 0, 0));
    const int average = sum / 3;
    SFontStyle style = CurrentStyle();
    for (int i = 0; i < 3; ++i) {
        ::SendDlgItemMessageW(m_hWnd, kMessageAlphaSliders[i], TBM_SETPOS, TRUE, average);
        style.Alpha[i] = static_cast<BYTE>(average);
    }
    ApplyStyle(style);
}

void CPageSetMessage::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
    if (code <= 7 && bar && bar->m_hWnd) {
        const int id = ::GetDlgCtrlID(bar->m_hWnd);
        const auto index = std::find(std::begin(kMessageAlphaSliders), std::end(kMessageAlphaSliders), id) -
                           std::begin(kMessageAlphaSliders);
        if (index < 3) {
            SFontStyle style = CurrentStyle();
            const int value = static_cast<int>(::SendMessageW(bar->m_hWnd, TBM_GETPOS, 0, 0));
            if (GetCheck(this, IDC_CK_ALPHALOCK)) {
                for (int i = 0; i < 3; ++i) {
                    style.Alpha[i] = static_cast<BYTE>(value);
                    ::SendDlgItemMessageW(m_hWnd, kMessageAlphaSliders[i], TBM_SETPOS, TRUE, value);
                }
            } else {
                style.Alpha[index] = static_cast<BYTE>(value);
            }
            ApplyStyle(style);
        }
    }
    YPropertyPage::OnHScroll(code, pos, bar);
}

void CPageSetMessage::AutoSize(BOOL on) {
    IBaseWndControl* main = MainWnd();
    if (!main) return;
    // The main window works out the size for the characters per line.
    main->SetMessageAutoSize(on, MessageNumberOf(m_spins[kMsgChars]));
    m_spins[kMsgSize].SetPos(static_cast<float>(g_setting.msgFontStyle.Size));
}

void CPageSetMessage::EditChanged(int id) {
    IBaseWndControl* main = MainWnd();
    if (!main) return;
    // The size and the display time take effect even while the page fills itself.
    if (id == IDC_ED_MSGSIZE) {
        const int size = MessageNumberOf(m_spins[kMsgSize]);
        if (size < 10) return;
        SFontStyle style = CurrentStyle();
        style.Size = size;
        ApplyStyle(style);
        return;
    }
    if (id == IDC_ED_MSGTIME) {
        const int milliseconds = static_cast<int>(m_spins[kMsgTime].GetPos() * 1000.0f);
        if (milliseconds >= 1) main->SetMessageExtraStyle(milliseconds);
        return;
    }
    if (!m_initialised) return;
    if (id == IDC_ED_MSGSIZE_C) {
        AutoSize(g_setting.bMsgAutoSize);
    } else if (id == IDC_ED_OUTLINE_WIDTH) {
        SFontStyle style = CurrentStyle();
        style.OutlineWidth = m_spins[kMsgOutline].GetPos();
        ApplyStyle(style);
    } else if (id == IDC_ED_SHADOW_DEPTH) {
        SFontStyle style = CurrentStyle();
        style.ShadowDepth = m_spins[kMsgShadow].GetPos();
        ApplyStyle(style);
    } else if (id == IDC_ED_MARGIN_X) {
        main->SetMessageMarginXY(MessageNumberOf(m_spins[kMsgMarginX]), -1);
    } else if (id == IDC_ED_MARGIN_Y) {
        main->SetMessageMarginXY(-1, MessageNumberOf(m_spins[kMsgMarginY]));
    } else if (id == IDC_ED_MARGIN_CHAR || id == IDC_ED_MARGIN_LINE) {
        main->SetMessageSpacing(MessageNumberOf(m_spins[kMsgSpaceChar]), MessageNumberOf(m_spins[kMsgSpaceLine]));
    }
}

BOOL CPageSetMessage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    IBaseWndControl* main = MainWnd();
    if (code == EN_CHANGE) {
        EditChanged(id);
        return YPropertyPage::OnCommand(wParam, lParam);
    }
    if (code == CBN_SELCHANGE && id == IDC_CB_MSGFONT) {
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
    if (code == CBN_SELCHANGE && id == IDC_CB_MSGQUALITY) {
        const int row = prefs_page::GetSelection(this, IDC_CB_MSGQUALITY);
        if (row >= 0) {
            SFontStyle style = CurrentStyle();
            style.Blur = row == 1 ? 1 : 0;
            ApplyStyle(style);
        }
        return TRUE;
    }
    if (code == STN_CLICKED || code == BN_CLICKED) {
        for (int i = 0; i < 3; ++i)
            if (id == kMessageSwatches[i]) {
                PickColor(i);
                return TRUE;
            }
    }
    if (code != BN_CLICKED) return YPropertyPage::OnCommand(wParam, lParam);
    switch (id) {
    case IDC_RD_MSG_INIMG:
    case IDC_RD_MSG_INOVERLAY:
        if (main) main->SetMessageRenderMode(id == IDC_RD_MSG_INIMG ? 0 : 1);
        UpdateEnabling();
        return TRUE;
    case IDC_CK_MSGBOLD: {
        SFontStyle style = CurrentStyle();
        style.Weight = GetCheck(this, IDC_CK_MSGBOLD) ? 700 : 400;
        ApplyStyle(style);
        return TRUE;
    }
    case IDC_CK_MSGAUTOSIZE:
        AutoSize(GetCheck(this, IDC_CK_MSGAUTOSIZE));
        UpdateEnabling();
        return TRUE;
    case IDC_CK_ALPHALOCK:
        AlphaLinkClicked();
        return TRUE;
    default:
        return YPropertyPage::OnCommand(wParam, lParam);
    }
}

LRESULT CPageSetMessage::OnLanguageChanged(WPARAM, LPARAM) {
    FillQuality();
    return 0;
}
