/*
 * Loads a settings page for an overlay's clock and logo from g_setting, then writes each edit
 * straight back. OnInitDialog attaches the controls through DoDataExchange, fills them and sets
 * m_bInitialised last. After that each click, choice or keystroke runs its handler from the
 * message map, which stores its value and calls Notify. The posted message carries no values, so
 * g_setting has to be written before Notify is called.
 */
#include "skin/layered/DlgLayeredSetting.h"

#include "skin/layered/LayeredTemplates.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"

#include "platform/core/SystemInfo.h"
#include "platform/ui/AfxDlgs.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>

namespace {

// Picks the first clock font by the Windows display language: 0x0411 is Japanese and 0x0412
// Korean.
std::wstring DefaultClockFace() {
    switch (GetUserDefaultUILanguage()) {
    case 0x0411:
        return L"MS UI Gothic";
    case 0x0412:
        return L"\uAD74\uB9BC"; // 굴림
    default:
        return L"Arial";
    }
}

// As _wtoi reads: the leading number, 0 for none, held to the int range.
int ReadInt(const std::wstring& text) {
    // wcstoll stops at the first character that is no digit, so "12px" gives 12, and "99999999999"
    // is held to 2147483647. An empty edit gives 0, which the callers store like any other number.
    const long long v = std::wcstoll(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

} // namespace

BEGIN_MESSAGE_MAP(CDlgLayeredSetting, CDialog)
ON_BN_CLICKED(IDC_SHOW_CLOCK, OnShowClock)
ON_BN_CLICKED(IDC_PLAYING_ONLY, OnPlayingOnly)
ON_BN_CLICKED(IDC_BOLD, OnBold)
ON_BN_CLICKED(IDC_SHOW_LOGO, OnShowLogo)
ON_BN_CLICKED(IDC_EDIT_MODE, OnEditMode)
ON_BN_CLICKED(IDC_FIXED_SIZE, OnFixedSize)
ON_BN_CLICKED(IDC_AUTO_SIZE, OnAutoSize)
ON_CBN_SELCHANGE(IDC_FONT, OnFontChange)
ON_EN_CHANGE(IDC_FONT_SIZE, OnFontSizeChange)
ON_EN_CHANGE(IDC_CHARS_PER_LINE, OnCharsPerLineChange)
ON_EN_CHANGE(IDC_LOGO_SIZE, OnLogoSizeChange)
ON_EN_CHANGE(IDC_FORMAT, OnFormatChange)
ON_BN_CLICKED(IDC_OPEN_LOGO, OnOpenLogo)
END_MESSAGE_MAP()

CDlgLayeredSetting::CDlgLayeredSetting(CWnd* parent) : CDialog(static_cast<UINT>(IDD), parent) {
    // The templates are registered before this object can be opened, as the base constructor is
    // given just the template's number.
    skin_layered::RegisterLayeredTemplates();
}

// CDialog::OnInitDialog runs this, so the member controls can be used only after that base call.
// Controls without a member here are reached by their ID.
void CDlgLayeredSetting::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_FONT, m_font);
    DDX_Control(pDX, IDC_FONT_SIZE, m_fontSize);
    DDX_Control(pDX, IDC_CHARS_PER_LINE, m_charsPerLine);
    DDX_Control(pDX, IDC_LOGO_SIZE, m_logoSize);
    DDX_Control(pDX, IDC_FONT_SIZE_SPIN, m_fontSizeSpin);
    DDX_Control(pDX, IDC_CHARS_PER_LINE_SPIN, m_charsPerLineSpin);
    DDX_Control(pDX, IDC_LOGO_SIZE_SPIN, m_logoSizeSpin);
}

BOOL CDlgLayeredSetting::OnInitDialog() {
    CDialog::OnInitDialog();
    CheckDlgButton(IDC_EDIT_MODE, g_setting.bLayerEditMode ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_SHOW_CLOCK, g_setting.bLayerShowClock ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_PLAYING_ONLY, g_setting.bLayerClockPlayingOnly ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_BOLD, g_setting.bLayerClockBold ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_SHOW_LOGO, g_setting.bLayerShowLogo ? BST_CHECKED : BST_UNCHECKED);

    // A list that already has entries is kept, so fonts are not added twice.
    if (m_font.GetCount() == 0) m_font.FillFontList();
    // The default is written back to g_setting, so code that draws the clock has a face even if
    // the user changes nothing.
    if (g_setting.sLayerClockFont.empty()) g_setting.sLayerClockFont = DefaultClockFace();
    // A face that is not in the list leaves the combo's selection alone and the stored name
    // unchanged.
    const int found = m_font.FindString(-1, g_setting.sLayerClockFont.c_str());
    if (found >= 0) m_font.SetCurSel(found);

    // Mode 1 sizes the clock by characters per line, any other value by the fixed font size. Just
    // the edit that counts in that mode stays enabled; OnFixedSize and OnAutoSize keep the same
    // pairing.
    if (g_setting.nLayerClockSizeMode == 1) {
        CheckDlgButton(IDC_AUTO_SIZE, BST_CHECKED);
        m_fontSize.EnableWindow(FALSE);
    } else {
        CheckDlgButton(IDC_FIXED_SIZE, BST_CHECKED);
        m_charsPerLine.EnableWindow(FALSE);
    }

    // The ranges bound the spins only: a size typed into an edit is taken
    // as it is.
    struct Pair {
        YNumSpinCtrl& spin;
        YNumEdit& edit;
        short low, high;
        int value;
    };
    const Pair pairs[] = {{m_fontSizeSpin, m_fontSize, 10, 100, g_setting.nLayerClockFontSize},
                          {m_charsPerLineSpin, m_charsPerLine, 20, 100, g_setting.nLayerClockCharsPerLine},
                          {m_logoSizeSpin, m_logoSize, 5, 30, g_setting.nLayerLogoSize}};
    for (const Pair& p : pairs) {
        // The buddy edit is linked before the position is set. Change messages raised meanwhile
        // store nothing, since m_bInitialised is still false.
        p.spin.SetBuddyEdit(&p.edit);
        p.spin.CSpinButtonCtrl::SetRange(p.low, p.high);
        p.spin.SetStep(1.0f);
        p.spin.SetPos(static_cast<float>(p.value));
    }
    SetDlgItemText(IDC_LOGO_FILE, g_setting.sLayerLogoFile);
    SetDlgItemText(IDC_FORMAT, g_setting.sLayerClockFormat);
    // Comes after all controls are filled; set earlier, the fills above would write back to
    // g_setting and post messages.
    m_bInitialised = true;
    return TRUE;
}

// Looks for a receiver in order: the main window, the parent given to the constructor, the
// dialog's own Windows parent. Posting returns at once, so a handler does not wait for the
// receiver's work.
void CDlgLayeredSetting::Notify() {
    CWnd* main = AfxGetMainWnd();
    HWND target = main ? main->m_hWnd : (m_pParentWnd ? m_pParentWnd->m_hWnd : ::GetParent(m_hWnd));
    if (target) ::PostMessageW(target, WM_NOTIFY_LAYEREDWND_SETTING, 0, 0);
}

void CDlgLayeredSetting::OnShowClock() {
    g_setting.bLayerShowClock = Checked(IDC_SHOW_CLOCK);
    Notify();
}

void CDlgLayeredSetting::OnPlayingOnly() {
    g_setting.bLayerClockPlayingOnly = Checked(IDC_PLAYING_ONLY);
    Notify();
}

void CDlgLayeredSetting::OnBold() {
    g_setting.bLayerClockBold = Checked(IDC_BOLD);
    Notify();
}

void CDlgLayeredSetting::OnShowLogo() {
    g_setting.bLayerShowLogo = Checked(IDC_SHOW_LOGO);
    Notify();
}

void CDlgLayeredSetting::OnEditMode() {
    g_setting.bLayerEditMode = Checked(IDC_EDIT_MODE);
    Notify();
}

// Reads one radio and takes the other as its opposite, so the two must exclude each other.
void CDlgLayeredSetting::SizeModeFromRadios() {
    g_setting.nLayerClockSizeMode = Checked(IDC_FIXED_SIZE) ? 0 : 1;
}

void CDlgLayeredSetting::OnFixedSize() {
    m_fontSize.EnableWindow(TRUE);
    m_charsPerLine.EnableWindow(FALSE);
    SizeModeFromRadios();
    Notify();
}

void CDlgLayeredSetting::OnAutoSize() {
    m_charsPerLine.EnableWindow(TRUE);
    m_fontSize.EnableWindow(FALSE);
    SizeModeFromRadios();
    Notify();
}

void CDlgLayeredSetting::OnFontChange() {
    // The combo's own text can still be the previous choice while a selection change is reported,
    // so the selected list entry replaces it when there is one.
    g_setting.sLayerClockFont = m_font.GetWindowText();
    const int selected = m_font.GetCurSel();
    if (selected >= 0) m_font.GetLBText(selected, g_setting.sLayerClockFont);
    Notify();
}

void CDlgLayeredSetting::OnFontSizeChange() {
    if (!m_bInitialised) return;
    // An edit reports each keystroke: typing 24 stores 2 first and then 24.
    g_setting.nLayerClockFontSize = ReadInt(m_fontSize.GetWindowText());
    Notify();
}

void CDlgLayeredSetting::OnCharsPerLineChange() {
    if (!m_bInitialised) return;
    g_setting.nLayerClockCharsPerLine = ReadInt(m_charsPerLine.GetWindowText());
    Notify();
}

void CDlgLayeredSetting::OnLogoSizeChange() {
    if (!m_bInitialised) return;
    g_setting.nLayerLogoSize = ReadInt(m_logoSize.GetWindowText());
    Notify();
}

void CDlgLayeredSetting::OnFormatChange() {
    // Filling the edit while the dialog opens is no change of the user's.
    if (!m_bInitialised) return;
    std::wstring text;
    GetDlgItemText(IDC_FORMAT, text);
    // The text is kept as typed, codes such as %h included; FormatClockTextAt expands them when
    // the clock is drawn.
    g_setting.sLayerClockFormat = text;
    Notify();
}

void CDlgLayeredSetting::OnOpenLogo() {
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, L"Image Files|*.bmp;*.jpg;*.png||", this);
    // Cancel keeps the stored path, but the message is posted in both cases.
    if (dialog.DoModal() == IDOK) {
        g_setting.sLayerLogoFile = dialog.GetPathName();
        SetDlgItemText(IDC_LOGO_FILE, g_setting.sLayerLogoFile);
    }
    Notify();
}
