// The Video Output page (plane offsets and the decoder's colour-space policy)
// and the Aspect Ratio page (keep mode, output type and forced ratio). Both
// act at once through the main window.

#include "prefs/SettingPages.h"

#include "prefs/AspectRatios.h"
#include "prefs/PrefsLayout.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "mainwnd/BaseWndControl.h"
#include "platform/text/Format.h"

using prefs_page::Enable;
using prefs_page::GetCheck;
using prefs_page::MainWnd;
using prefs_page::SetCheck;

namespace {

// ---- Video Output ----

struct OutputOffsetRow {
    // Control ids of one offset line. The slider and the reset button change the value, while the
    // edit just shows it.
    int slider, edit, reset, label;
    // Pointer to member, so one loop can read four different settings through g_setting.*value.
    // The page reads offsets here but does not write them; a change goes out through send.
    int CGlobalSetting::*value;
    // Called on the main window with the signed offset, before ShowOffset reads the setting again.
    void (IBaseWndControl::*send)(int);
};
// One row per plane offset, shared by the layout, the initial state, enabling, scrolling and
// reset. The message map catches the reset buttons as an id range from IDC_BTN_LUMAX to
// IDC_BTN_CHROMAY, so a new row needs its button id inside that range, and the loops that count to
// 4 must grow with the table.
const OutputOffsetRow kOutputOffsetRows[4] = {
    {IDC_SD_LUMA_X, IDC_ED_LUMA_X, IDC_BTN_LUMAX, IDC_STATIC_141, &CGlobalSetting::offsetY_X,
     &IBaseWndControl::SetLumaOffsetX},
    {IDC_SD_LUMA_Y, IDC_ED_LUMA_Y, IDC_BTN_LUMAY, IDC_STATIC_142, &CGlobalSetting::offsetY_Y,
     &IBaseWndControl::SetLumaOffsetY},
    {IDC_SD_CHROMA_X, IDC_ED_CHROMA_X, IDC_BTN_CHROMAX, IDC_STATIC_143, &CGlobalSetting::offsetU_X,
     &IBaseWndControl::SetChromaOffsetX},
    {IDC_SD_CHROMA_Y, IDC_ED_CHROMA_Y, IDC_BTN_CHROMAY, IDC_STATIC_144, &CGlobalSetting::offsetU_Y,
     &IBaseWndControl::SetChromaOffsetY},
};
// The index is the value kept in iOutputMode: 0 speed, 1 quality, 2 user. The format list is
// usable in mode 2 alone.
constexpr int kOutputModeRadios[3] = {IDC_RD_CSPSPEED, IDC_RD_CSPQUALITY, IDC_RD_CSPUSER};

// The decoder's output formats in its own order (bit-field variants carry
// their colour masks after the header).
constexpr std::array<const wchar_t*, 16> kOutputFormatNames = {
    L"YV12",   L"YUY2",        L"YVYU",   L"UYVY",        L"NV12",   L"IYUV",        L"RGB32",  L"RGB32 BITF",
    L"ARGB32", L"ARGB32 BITF", L"RGB24",  L"RGB24 BITF",  L"RGB565", L"RGB565 BITF", L"RGB555", L"RGB555 BITF"};

// Raw trackbar position, 0 to 64. The caller subtracts 32 to get the signed offset.
int OutputSliderPos(HWND page, int id) {
    return static_cast<int>(::SendDlgItemMessageW(page, id, TBM_GETPOS, 0, 0));
}

// ---- Aspect Ratio ----

const std::vector<const wchar_t*> kRatioTypeKeys = {L"lang_RatioTypeMonitor", L"lang_RatioTypeTV43",
                                                    L"lang_RatioTypeTV169"};
// Row order must match g_aspectRatios, because the selected row of this list is used directly as
// an index into that table.
const std::vector<const wchar_t*> kRatioKeys = {L"lang_VidRateString1", L"lang_VidRateString2",
                                                L"lang_VidRateString3", L"lang_VidRateString4",
                                                L"lang_VidRateString5", L"lang_VidRateString6"};
// The index is the keep mode, compared with nKeepRatio and passed to SetAspectRatioType.
constexpr int kRatioKeepRadios[3] = {IDC_RD_KEEPRATIO0, IDC_RD_KEEPRATIO1, IDC_RD_KEEPRATIO2};
constexpr int kRatioUserRow = kAspectRatioUserEntry;

// Ratios are held in hundredths, so 178 and 100 give "1.78 : 1.00".
std::wstring RatioText(int cx, int cy) {
    return vek::text::FormatPrintf(L"%.2f : %.2f", {cx / 100.0, cy / 100.0});
}

} // namespace

// ---------------------------------------------------------------------------
// Video Output

IMPLEMENT_DYNCREATE(CPageSetVideoOutput, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetVideoOutput, YPropertyPage)
ON_WM_HSCROLL()
ON_WM_DESTROY()
ON_BN_CLICKED(IDC_CK_OUTOFFSET, OnOffset)
ON_CONTROL_RANGE(BN_CLICKED, IDC_BTN_LUMAX, IDC_BTN_CHROMAY, OnResetOffset)
ON_BN_CLICKED(IDC_RD_CSPSPEED, OnModeSpeed)
ON_BN_CLICKED(IDC_RD_CSPQUALITY, OnModeQuality)
ON_BN_CLICKED(IDC_RD_CSPUSER, OnModeUser)
ON_CBN_SELCHANGE(IDC_CB_OUTFOURCC, OnFormat)
END_MESSAGE_MAP()

void CPageSetVideoOutput::RegisterTemplate() {
    // The template is registered under the same id the constructor hands to YPropertyPage, which
    // is how the page finds its layout.
    prefs_layout::Builder b(IDD_PAGE_VIDEOOUTPUT, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_137);
    b.Group(IDC_STATIC_138, 5, 20, 320, 110);
    b.Label(IDC_STATIC_139, 12, 32, 6);
    b.Label(IDC_STATIC_140, 20, 32, 298, 18);
    b.Check(IDC_CK_OUTOFFSET, 12, 52, 200);
    // The four rows start at 66, 81, 96 and 111. The last slider ends at 126, inside the group box
    // that ends at 130, so a fifth row would need a taller group and everything below it moved.
    short y = 66;
    for (const OutputOffsetRow& row : kOutputOffsetRows) {
        b.Label(row.label, 22, y + 2, 70);
        b.Slider(row.slider, 94, y, 160, 15);
        // Edit returns a reference to the item just added, so the read-only style must be set
        // here, before another item is added.
        b.Edit(row.edit, 258, y + 1, 30).style |= ES_READONLY;
        b.Push(row.reset, 294, y + 1, 16, 12);
        y += 15;
    }
    b.Group(IDC_STATIC_145, 5, 134, 320, 90);
    // Buttons land at 146, 159 and 172. The first alone opens a group, which makes the three
    // exclude one another.
    for (int i = 0; i < 3; ++i) b.Radio(kOutputModeRadios[i], 12, static_cast<short>(146 + i * 13), 306, i == 0);
    b.Label(IDC_STATIC_146, 12, 190, 6);
    b.Label(IDC_STATIC_147, 20, 190, 120);
    b.DropList(IDC_CB_OUTFOURCC, 142, 188, 120, 120);
    b.Register();
}

CPageSetVideoOutput::CPageSetVideoOutput() : YPropertyPage(static_cast<UINT>(IDD_PAGE_VIDEOOUTPUT)) {}

int CPageSetVideoOutput::GetDialogId() {
    return IDD_PAGE_VIDEOOUTPUT;
}

// Returns a reference to the constant table behind the combo box, so a row number there and an
// index here mean the same format.
const std::array<const wchar_t*, 16>& CPageSetVideoOutput::FormatNames() {
    return kOutputFormatNames;
}

// Fills the controls from g_setting. Ranges and list entries go in before positions and
// selections, since a trackbar clamps its position to its range and a combo box cannot select a
// row it lacks.
BOOL CPageSetVideoOutput::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_VIDEOOUTPUT);
    for (const OutputOffsetRow& row : kOutputOffsetRows)
        ::SendDlgItemMessageW(m_hWnd, row.slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 64));
    for (const wchar_t* name : kOutputFormatNames)
        ::SendDlgItemMessageW(m_hWnd, IDC_CB_OUTFOURCC, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    // Must precede UpdateEnabling, which reads this check box rather than the setting.
    SetCheck(this, IDC_CK_OUTOFFSET, g_setting.bActiveOffet);
    // Offsets of -32 to 32 are shifted by 32 to fit the 0 to 64 slider: an offset of 5 puts the
    // thumb at 37, and -32 puts it at 0.
    for (int i = 0; i < 4; ++i) {
        ::SendDlgItemMessageW(m_hWnd, kOutputOffsetRows[i].slider, TBM_SETPOS, TRUE,
                              g_setting.*kOutputOffsetRows[i].value + 32);
        ShowOffset(i);
    }
    // The unsigned cast folds negative values into the upper bound test: -1 becomes a huge number,
    // exceeds 15 and falls back to row 0.
    const auto format = static_cast<unsigned>(g_setting.iOutputFOURCC);
    prefs_page::SetSelection(this, IDC_CB_OUTFOURCC, format > 15 ? 0 : static_cast<int>(format));
    m_mode = g_setting.iOutputMode;
    // A stored mode outside 0 to 2 checks no button; m_mode then keeps that value until one is
    // clicked.
    for (int i = 0; i < 3; ++i) SetCheck(this, kOutputModeRadios[i], m_mode == i);
    if (m_mode != 2) {
        Enable(this, IDC_CB_OUTFOURCC, false);
        Enable(this, IDC_STATIC_147, false);
    }
    UpdateEnabling();
    return TRUE;
}

// Follows the check box, not the setting. Only the sliders and reset buttons are switched; the
// edits and labels stay as they are, so the offsets remain readable while turned off.
void CPageSetVideoOutput::UpdateEnabling() {
    const bool on = GetCheck(this, IDC_CK_OUTOFFSET) != 0;
    for (const OutputOffsetRow& row : kOutputOffsetRows) {
        Enable(this, row.slider, on);
        Enable(this, row.reset, on);
    }
}

// The last argument asks for signed text; without it an offset of -3 would show as a huge positive
// number.
void CPageSetVideoOutput::ShowOffset(int row) {
    ::SetDlgItemInt(m_hWnd, kOutputOffsetRows[row].edit, static_cast<UINT>(g_setting.*kOutputOffsetRows[row].value),
                    TRUE);
}

// The main window is told first and the edit is refreshed from g_setting afterwards, so it shows
// the value in force and not the one requested. Without a main window the edit keeps showing the
// stored offset.
void CPageSetVideoOutput::OffsetChanged(int row, int offset) {
    if (IBaseWndControl* main = MainWnd()) (main->*kOutputOffsetRows[row].send)(offset);
    ShowOffset(row);
}

void CPageSetVideoOutput::OnOffset() {
    if (IBaseWndControl* main = MainWnd()) main->SetOutputOffsetEnabled(GetCheck(this, IDC_CK_OUTOFFSET));
    UpdateEnabling();
}

// All four sliders report here, and the control id picks the row. TB_ENDTRACK is skipped because
// it merely closes a movement already handled. The position is asked from the slider, as pos
// carries it just for the thumb codes; position 37 gives offset 5.
void CPageSetVideoOutput::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
    if (code != TB_ENDTRACK && bar && bar->m_hWnd) {
        const int id = ::GetDlgCtrlID(bar->m_hWnd);
        for (int i = 0; i < 4; ++i)
            if (kOutputOffsetRows[i].slider == id) OffsetChanged(i, OutputSliderPos(m_hWnd, id) - 32);
    }
    YPropertyPage::OnHScroll(code, pos, bar);
}

// TBM_SETPOS sends no scroll message to the page, so OffsetChanged has to be called by hand.
// Position 32 is offset 0.
void CPageSetVideoOutput::OnResetOffset(UINT id) {
    for (int i = 0; i < 4; ++i)
        if (kOutputOffsetRows[i].reset == static_cast<int>(id)) {
            ::SendDlgItemMessageW(m_hWnd, kOutputOffsetRows[i].slider, TBM_SETPOS, TRUE, 32);
            OffsetChanged(i, 0);
        }
}

// The setting is written before RefreshVideoFilter so that the refresh can see the new mode.
void CPageSetVideoOutput::ModeChosen(int mode) {
    m_mode = mode;
    g_setting.iOutputMode = mode;
    Enable(this, IDC_CB_OUTFOURCC, mode == 2);
    Enable(this, IDC_STATIC_147, mode == 2);
    // The page lives inside the main window's preferences; the test is kept
    // anyway so that a page shown on its own cannot crash here.
    if (IBaseWndControl* main = MainWnd()) main->RefreshVideoFilter();
}

void CPageSetVideoOutput::OnModeSpeed() {
    ModeChosen(0);
}

void CPageSetVideoOutput::OnModeQuality() {
    ModeChosen(1);
}

void CPageSetVideoOutput::OnModeUser() {
    ModeChosen(2);
}

// The row number itself is sent as the colour-space mode, which ties the order of
// kOutputFormatNames to the decoder's numbering. A negative row means nothing is selected and is
// not sent.
void CPageSetVideoOutput::OnFormat() {
    const int row = prefs_page::GetSelection(this, IDC_CB_OUTFOURCC);
    if (IBaseWndControl* main = MainWnd(); main && row >= 0) main->SetColorSpaceMode(row);
}

// Does nothing without a window, since there are no buttons to read. If no radio is checked,
// m_mode is written back unchanged.
void CPageSetVideoOutput::Apply() {
    if (!m_hWnd) return;
    for (int i = 0; i < 3; ++i)
        if (GetCheck(this, kOutputModeRadios[i])) m_mode = i;
    g_setting.iOutputMode = m_mode;
}

// Child windows still exist while WM_DESTROY is handled, so the radio buttons can be read; Apply
// has to stay here rather than move to a later stage.
void CPageSetVideoOutput::OnDestroy() {
    Apply();
    YPropertyPage::OnDestroy();
}

// ---------------------------------------------------------------------------
// Aspect Ratio

IMPLEMENT_DYNCREATE(CPageSetVidRatio, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetVidRatio, YPropertyPage)
ON_WM_HSCROLL()
ON_WM_DESTROY()
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
ON_BN_CLICKED(IDC_RD_KEEPRATIO0, OnKeepChosen)
ON_BN_CLICKED(IDC_RD_KEEPRATIO1, OnKeepChosen)
ON_BN_CLICKED(IDC_RD_KEEPRATIO2, OnKeepChosen)
ON_CBN_SELCHANGE(IDC_CB_RATIOTYPE, OnOutputType)
ON_CBN_SELCHANGE(IDC_CB_RATIO, OnRatio)
END_MESSAGE_MAP()

void CPageSetVidRatio::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_VIDRATIO, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_124);
    b.Group(IDC_STATIC_125, 5, 20, 320, 140);
    for (int i = 0; i < 3; ++i) b.Radio(kRatioKeepRadios[i], 12, static_cast<short>(33 + i * 13), 306, i == 0);
    b.Label(IDC_STATIC_126, 12, 82, 60);
    b.DropList(IDC_CB_RATIOTYPE, 74, 80, 200, 60);
    b.Label(IDC_STATIC_127, 12, 99, 60);
    b.DropList(IDC_CB_RATIO, 74, 97, 200, 100);
    b.Slider(IDC_SD_USERRATIO, 70, 116, 180, 15);
    // Shows the ratio set by the slider; the user cannot type in it.
    b.Edit(IDC_ED_USERRATIO, 254, 117, 64).style |= ES_READONLY;
    b.Register();
}

CPageSetVidRatio::CPageSetVidRatio() : YPropertyPage(static_cast<UINT>(IDD_PAGE_VIDRATIO)) {}

int CPageSetVidRatio::GetDialogId() {
    return IDD_PAGE_VIDRATIO;
}

// Returns a reference into the shared table, so writing through it changes the entry itself. An
// index outside the table yields the user entry instead of reading past the end.
SIZE& CPageSetVidRatio::RatioPair(int index) {
    return g_aspectRatios[index >= 0 && index < kAspectRatioCount ? index : kRatioUserRow];
}

// Maps 0 to 200 onto ratios with the shorter side fixed at 100, in steps of 0.02. Position 100 is
// square, 139 gives 178:100, 50 gives 100:200, and the ends give 100:300 and 300:100.
SIZE CPageSetVidRatio::UserRatioOfSlider(int pos) {
    if (pos < 100) return SIZE{100, (100 - pos) * 2 + 100};
    return SIZE{(pos - 100) * 2 + 100, 100};
}

// Used at start and again after a language change. Selections come from g_setting, not from what
// the lists showed before.
void CPageSetVidRatio::FillLists() {
    prefs_page::FillList(this, IDC_CB_RATIOTYPE, kRatioTypeKeys, g_setting.nRatioOutputType);
    // The first entry equal to the stored pair wins, so a user ratio that equals an earlier preset
    // is shown as that preset. Row stays -1 when nothing matches.
    int row = -1;
    for (int i = 0; i < kAspectRatioCount && row < 0; ++i)
        if (g_aspectRatios[i].cx == g_setting.sizeRatio.cx && g_aspectRatios[i].cy == g_setting.sizeRatio.cy)
            row = i;
    prefs_page::FillList(this, IDC_CB_RATIO, kRatioKeys, row);
    UpdateControls();
}

BOOL CPageSetVidRatio::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_VIDRATIO);
    FillLists();
    for (int i = 0; i < 3; ++i) SetCheck(this, kRatioKeepRadios[i], g_setting.nKeepRatio == i);
    ::SendDlgItemMessageW(m_hWnd, IDC_SD_USERRATIO, TBM_SETRANGE, TRUE, MAKELPARAM(0, 200));
    ::SendDlgItemMessageW(m_hWnd, IDC_SD_USERRATIO, TBM_SETTICFREQ, 2, 0);
    // Inverse of UserRatioOfSlider, assuming the shorter side is 100. For 178:100 it gives (178 +
    // 100) / 2 = 139, and for 100:200 it gives 200 - 150 = 50. Odd hundredths round: 235 lands on
    // 167, which the slider would read back as 234.
    const SIZE user = g_aspectRatios[kRatioUserRow];
    int pos;
    if (user.cx >= user.cy) {
        ::SetDlgItemTextW(m_hWnd, IDC_ED_USERRATIO, RatioText(user.cx, 100).c_str());
        pos = (user.cx + 100) / 2;
    } else {
        ::SetDlgItemTextW(m_hWnd, IDC_ED_USERRATIO, RatioText(100, user.cy).c_str());
        pos = 200 - (user.cy + 100) / 2;
    }
    ::SendDlgItemMessageW(m_hWnd, IDC_SD_USERRATIO, TBM_SETPOS, TRUE, pos);
    // Needed although FillLists has already called it: at that time no keep button was checked, so
    // the enabling could not yet follow the keep mode.
    UpdateControls();
    return TRUE;
}

// Reads the buttons, not the setting. Returns -1 when none is checked, which callers test before
// passing the mode on.
int CPageSetVidRatio::KeepMode() const {
    for (int i = 0; i < 3; ++i)
        if (::IsDlgButtonChecked(m_hWnd, kRatioKeepRadios[i]) == BST_CHECKED) return i;
    return -1;
}

// Visibility of the slider and its edit depends on the ratio row alone, enabling also on the keep
// mode and output type. A visible slider can therefore be disabled.
void CPageSetVidRatio::UpdateControls() {
    const int ratio = prefs_page::GetSelection(this, IDC_CB_RATIO);
    const int show = ratio == kRatioUserRow ? SW_SHOW : SW_HIDE;
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_ED_USERRATIO), show);
    ::ShowWindow(::GetDlgItem(m_hWnd, IDC_SD_USERRATIO), show);
    // Mode 0 leaves nothing to choose, so both lists and the slider are disabled.
    if (KeepMode() == 0) {
        Enable(this, IDC_CB_RATIOTYPE, false);
        Enable(this, IDC_CB_RATIO, false);
        Enable(this, IDC_SD_USERRATIO, false);
        return;
    }
    Enable(this, IDC_CB_RATIOTYPE, true);
    // A forced ratio can be chosen just for the first output type; with the other two the ratio
    // list and slider are disabled.
    const bool monitor = prefs_page::GetSelection(this, IDC_CB_RATIOTYPE) == 0;
    Enable(this, IDC_CB_RATIO, monitor);
    Enable(this, IDC_SD_USERRATIO, monitor && ratio == kRatioUserRow);
}

void CPageSetVidRatio::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
    if (code != TB_ENDTRACK && bar && bar->m_hWnd && ::GetDlgCtrlID(bar->m_hWnd) == IDC_SD_USERRATIO) {
        const int p = static_cast<int>(::SendDlgItemMessageW(m_hWnd, IDC_SD_USERRATIO, TBM_GETPOS, 0, 0));
        const SIZE user = UserRatioOfSlider(p);
        // Stored in the table before the main window hears of it, so that picking the user row
        // later in OnRatio sends the same pair.
        g_aspectRatios[kRatioUserRow] = user;
        ::SetDlgItemTextW(m_hWnd, IDC_ED_USERRATIO, RatioText(user.cx, user.cy).c_str());
        IBaseWndControl* main = MainWnd();
        if (main && prefs_page::GetSelection(this, IDC_CB_RATIO) >= 0) main->SetCustomAspectRatio(user.cx, user.cy);
    }
    YPropertyPage::OnHScroll(code, pos, bar);
}

// Auto radio buttons have already changed state when the click arrives, so KeepMode returns the
// new choice. One handler can thus serve all three.
void CPageSetVidRatio::OnKeepChosen() {
    if (IBaseWndControl* main = MainWnd(); main && KeepMode() >= 0) main->SetAspectRatioType(KeepMode());
    UpdateControls();
}

void CPageSetVidRatio::OnOutputType() {
    const int row = prefs_page::GetSelection(this, IDC_CB_RATIOTYPE);
    if (IBaseWndControl* main = MainWnd(); main && row >= 0) main->SetAspectRatioMode(row);
    UpdateControls();
}

// The upper bound protects the table lookup. For the user row this sends the pair the slider last
// stored. UpdateControls then shows or hides that slider.
void CPageSetVidRatio::OnRatio() {
    const int row = prefs_page::GetSelection(this, IDC_CB_RATIO);
    if (IBaseWndControl* main = MainWnd(); main && row >= 0 && row < kAspectRatioCount)
        main->SetCustomAspectRatio(g_aspectRatios[row].cx, g_aspectRatios[row].cy);
    UpdateControls();
}

// Sends the keep mode once more while the buttons still exist, hence before the base class
// handler.
void CPageSetVidRatio::OnDestroy() {
    if (IBaseWndControl* main = MainWnd(); main && KeepMode() >= 0) main->SetAspectRatioType(KeepMode());
    YPropertyPage::OnDestroy();
}

// The list texts are translated strings, so they have to be filled again in the new language.
LRESULT CPageSetVidRatio::OnLanguageChanged(WPARAM, LPARAM) {
    FillLists();
    return 0;
}
