// The Video Effect page (deblocking, deinterlacing, soften, sharpen, noise:
// each change goes to the main window at once) and the Screen Size page (the
// resize before rendering: stored on apply, sent on "Apply Now").

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"

#include <climits>

using prefs_page::Enable;
using prefs_page::GetCheck;
using prefs_page::MainWnd;
using prefs_page::SetCheck;

namespace {

// Rows match kEffectDeblockSizes one to one, and DeblockRowOf returns these row numbers, so all
// three have to be changed together.
const std::vector<const wchar_t*> kEffectDeblockKeys = {L"lang_Deblock_None", L"lang_Deblock_Always",
                                                        L"lang_Deblock_Low", L"lang_Deblock_Mid"};
// The size sent with each row: 0 x 0 for none and the largest possible size for always. The other
// two are the limits for the low and middle choices.
constexpr SIZE kEffectDeblockSizes[4] = {{0, 0}, {INT_MAX, INT_MAX}, {320, 240}, {640, 480}};
// The row is the value of g_setting.nDeintMode, and OnDeinterlace sends it unchanged, so the order
// is part of the stored setting.
const std::vector<const wchar_t*> kEffectDeintKeys = {L"IDS_DEINT_OFF", L"IDS_DEINT_ON", L"IDS_DEINT_AUTO"};
// The row is stored as g_setting.resizeIfMethord, so the order must stay as it is.
const std::vector<const wchar_t*> kResizeConditionKeys = {L"IDS_CB_IF_SMALL", L"IDS_CB_IF_LARGE",
                                                          L"IDS_CB_IF_ALWAYS"};

// One entry of the resolution menu. The command id is what comes back in OnCommand when the entry
// is picked, and ResolutionChosen uses it to find the size again.
struct ResizeResolution {
    int command;
    const wchar_t* text;
    int cx, cy;
};
// Serves three places: ShowResolutionMenu builds the menu from it, OnCommand recognises the ids,
// and ResolutionChosen looks up the size. A new resolution therefore needs only a new row here and
// a larger array size.
constexpr ResizeResolution kResizeResolutions[5] = {{ID_RESIZE_320X240, L"320x240", 320, 240},
                                                    {ID_RESIZE_384X288, L"384x288", 384, 288},
                                                    {ID_RESIZE_640X480, L"640x480", 640, 480},
                                                    {ID_RESIZE_800X600, L"800x600", 800, 600},
                                                    {ID_RESIZE_1024X768, L"1024x768", 1024, 768}};

// The resize page's number fields: condition size, multiplier, new size.
enum ResizeField { kResizeIfCx, kResizeIfCy, kResizeRate, kResizeNewCx, kResizeNewCy };
// The edit and the spin that belong to one number field; OnInitDialog joins them as buddies.
struct ResizeFieldIds {
    int edit, spin;
};
// Indexed by ResizeField, as are m_edits, m_spins and the values array in OnInitDialog, so all
// must keep the same order. A height must directly follow its width, because ResolutionChosen
// fills the fields first and first + 1.
constexpr ResizeFieldIds kResizeFields[5] = {{IDC_ED_IF_CX, IDC_SP_IF_CX},
                                             {IDC_ED_IF_CY, IDC_SP_IF_CY},
                                             {IDC_ED_NEW_RATE, IDC_SP_NEW_RATE},
                                             {IDC_ED_NEW_CX, IDC_SP_NEW_CX},
                                             {IDC_ED_NEW_CY, IDC_SP_NEW_CY}};
// What the resize box enables besides the edits and spins.
constexpr int kResizeDependents[] = {IDC_CB_IF,      IDC_BTN_IF_PRESET, IDC_BTN_NEW_PRESET,
                                     IDC_RD_NEWRATE, IDC_RD_NEWSIZE,    IDC_CK_KEEPRATE};

// The range goes first, since a trackbar would otherwise force the position into its old range;
// 127 would be cut to 100 under the default range of 0 to 100.
void EffectSetSlider(HWND page, int id, int low, int high, int pos) {
    ::SendDlgItemMessageW(page, id, TBM_SETRANGE, TRUE, MAKELPARAM(low, high));
    ::SendDlgItemMessageW(page, id, TBM_SETPOS, TRUE, pos);
}

int EffectSliderPos(HWND page, int id) {
    return static_cast<int>(::SendDlgItemMessageW(page, id, TBM_GETPOS, 0, 0));
}

} // namespace

// ---------------------------------------------------------------------------
// Video Effect

IMPLEMENT_DYNCREATE(CPageSetVideoEffect, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetVideoEffect, YPropertyPage)
ON_WM_HSCROLL()
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
ON_CBN_SELCHANGE(IDC_CB_DEBLOCK, OnDeblock)
ON_BN_CLICKED(IDC_BTN_DEF_DEBLOCK, OnDefaultDeblock)
ON_CBN_SELCHANGE(IDC_CB_DEINT, OnDeinterlace)
ON_BN_CLICKED(IDC_CK_SOFTEN, OnSoften)
ON_BN_CLICKED(IDC_CK_SHARPEN, OnSharpen)
ON_BN_CLICKED(IDC_CK_NOISE, OnNoise)
ON_BN_CLICKED(IDC_CK_COLORNOISE, OnNoise)
ON_BN_CLICKED(IDC_BTN_DEF_SOFTEN, OnDefaultSoften)
ON_BN_CLICKED(IDC_BTN_DEF_SHARPEN, OnDefaultSharpen)
ON_BN_CLICKED(IDC_BTN_DEF_NOISE, OnDefaultNoise)
END_MESSAGE_MAP()

void CPageSetVideoEffect::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_VIDEOEFFECT, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_148);
    b.Group(IDC_STATIC_149, 5, 20, 320, 62);
    b.Label(IDC_STATIC_150, 12, 32, 306);
    b.Label(IDC_STATIC_151, 12, 46, 48);
    b.DropList(IDC_CB_DEBLOCK, 62, 44, 256, 80);
    b.Label(IDC_STATIC_152, 12, 64, 48);
    b.Slider(IDC_SD_DEBLOCK, 60, 61, 200, 15);
    b.Push(IDC_BTN_DEF_DEBLOCK, 264, 62, 54, 13);
    b.Group(IDC_STATIC_154, 5, 86, 320, 28);
    b.DropList(IDC_CB_DEINT, 12, 97, 200, 60);
    b.Group(IDC_STATIC_153, 5, 116, 320, 108);
    // Soften, sharpen and noise share one layout, so their rows are placed in a loop and differ
    // only in their ids.
    struct Row {
        int box, slider, button, label;
    };
    const Row rows[3] = {{IDC_CK_SOFTEN, IDC_SD_SOFTEN, IDC_BTN_DEF_SOFTEN, IDC_STATIC_155},
                         {IDC_CK_SHARPEN, IDC_SD_SHARPEN, IDC_BTN_DEF_SHARPEN, IDC_STATIC_156},
                         {IDC_CK_NOISE, IDC_SD_NOISE, IDC_BTN_DEF_NOISE, IDC_STATIC_157}};
    // Each row takes 27 units: the labels stand at 127, 154 and 181. After the loop y is 208,
    // which places the colour-noise box just under the noise row and inside the group that ends at
    // 116 + 108 = 224.
    short y = 127;
    for (const Row& row : rows) {
        b.Label(row.label, 12, y, 306);
        b.Check(row.box, 12, y + 11, 60);
        b.Slider(row.slider, 74, y + 9, 186, 15);
        b.Push(row.button, 264, y + 10, 54, 13);
        y += 27;
    }
    b.Check(IDC_CK_COLORNOISE, 74, y, 120);
    b.Register();
}

CPageSetVideoEffect::CPageSetVideoEffect() : YPropertyPage(static_cast<UINT>(IDD_PAGE_VIDEOEFFECT)) {}

int CPageSetVideoEffect::GetDialogId() {
    return IDD_PAGE_VIDEOEFFECT;
}

// Finds the row for a stored size; it is the reverse of the lookup in SendDeblocking.
int CPageSetVideoEffect::DeblockRowOf(SIZE size) {
    // The sizes are told apart by their area, as a 32-bit product.
    const uint32_t area = static_cast<uint32_t>(size.cx) * static_cast<uint32_t>(size.cy);
    // The size for always, INT_MAX by INT_MAX, wraps in 32 bits to an area of 1 and so reaches the
    // default, row 1. Unsigned arithmetic is needed, as the same overflow in signed integers is
    // undefined. Any other area that isn't listed also counts as always, while an area of 0 means
    // none.
    switch (area) {
    case 0: return 0;
    case 320u * 240u: return 2;
    case 640u * 480u: return 3;
    default: return 1;
    }
}

// Fills both lists and selects their rows from g_setting, at start and after a language change.
void CPageSetVideoEffect::FillLists() {
    prefs_page::FillList(this, IDC_CB_DEBLOCK, kEffectDeblockKeys, DeblockRowOf(g_setting.sizeDeblock));
    prefs_page::FillList(this, IDC_CB_DEINT, kEffectDeintKeys, g_setting.nDeintMode);
}

// Sets the controls from g_setting without sending anything: neither a slider moved by code nor a
// box checked by code notifies the page, so the handlers don't run.
BOOL CPageSetVideoEffect::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_VIDEOEFFECT);
    FillLists();
    // Deblocking may go down to 0, while the three sliders below start at 1; those effects are
    // switched off by their check boxes and not by a value of 0.
    EffectSetSlider(m_hWnd, IDC_SD_DEBLOCK, 0, 31, g_setting.nDeblockValue);
    EffectSetSlider(m_hWnd, IDC_SD_SOFTEN, 1, 127, g_setting.nSoftenValue);
    EffectSetSlider(m_hWnd, IDC_SD_SHARPEN, 1, 127, g_setting.nSharpenValue);
    EffectSetSlider(m_hWnd, IDC_SD_NOISE, 1, 127, g_setting.nNoiseValue);
    SetCheck(this, IDC_CK_SOFTEN, g_setting.bActiveSoften);
    SetCheck(this, IDC_CK_SHARPEN, g_setting.bActiveSharpen);
    SetCheck(this, IDC_CK_NOISE, g_setting.bActiveNoise);
    SetCheck(this, IDC_CK_COLORNOISE, g_setting.bNoiseColor);
    // Has to follow the SetCheck calls, because it reads the boxes and not g_setting.
    UpdateEnabling();
    return TRUE;
}

// An effect's slider and default button can be used only while its box is checked; colour noise
// depends on the noise box as well. The deblocking and deinterlacing controls are always left
// enabled.
void CPageSetVideoEffect::UpdateEnabling() {
    const bool soften = GetCheck(this, IDC_CK_SOFTEN) != 0;
    const bool sharpen = GetCheck(this, IDC_CK_SHARPEN) != 0;
    const bool noise = GetCheck(this, IDC_CK_NOISE) != 0;
    Enable(this, IDC_SD_SOFTEN, soften);
    Enable(this, IDC_BTN_DEF_SOFTEN, soften);
    Enable(this, IDC_SD_SHARPEN, sharpen);
    Enable(this, IDC_BTN_DEF_SHARPEN, sharpen);
    Enable(this, IDC_SD_NOISE, noise);
    Enable(this, IDC_BTN_DEF_NOISE, noise);
    Enable(this, IDC_CK_COLORNOISE, noise);
}

// Sends the list choice and the strength together, so a change of either one passes on both. Row 2
// with the slider at 10 goes out as 320, 240 and 10.
void CPageSetVideoEffect::SendDeblocking() {
    IBaseWndControl* main = MainWnd();
    const int row = prefs_page::GetSelection(this, IDC_CB_DEBLOCK);
    // A list without a selection gives a negative row, which must not be used as an index.
    if (!main || row < 0 || row >= 4) return;
    main->SetDeblocking(kEffectDeblockSizes[row].cx, kEffectDeblockSizes[row].cy,
                        EffectSliderPos(m_hWnd, IDC_SD_DEBLOCK));
}

// The switch and the strength go out in one call, with the strength included even when the box is
// off. SendSharpen and SendNoise work the same way, and noise adds its colour box.
void CPageSetVideoEffect::SendSoften() {
    if (IBaseWndControl* main = MainWnd())
        main->SetSoften(GetCheck(this, IDC_CK_SOFTEN), EffectSliderPos(m_hWnd, IDC_SD_SOFTEN));
}

void CPageSetVideoEffect::SendSharpen() {
    if (IBaseWndControl* main = MainWnd())
        main->SetSharpen(GetCheck(this, IDC_CK_SHARPEN), EffectSliderPos(m_hWnd, IDC_SD_SHARPEN));
}

void CPageSetVideoEffect::SendNoise() {
    if (IBaseWndControl* main = MainWnd())
        main->SetNoise(GetCheck(this, IDC_CK_NOISE), EffectSliderPos(m_hWnd, IDC_SD_NOISE),
                       GetCheck(this, IDC_CK_COLORNOISE));
}

void CPageSetVideoEffect::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
    // The end of a move is skipped because the last position has been sent already. Each Send
    // method reads its slider itself, so pos isn't used; it would be valid for the thumb codes
    // only.
    if (code != TB_ENDTRACK && bar && bar->m_hWnd) {
        switch (::GetDlgCtrlID(bar->m_hWnd)) {
        case IDC_SD_DEBLOCK: SendDeblocking(); break;
        case IDC_SD_SOFTEN: SendSoften(); break;
        case IDC_SD_SHARPEN: SendSharpen(); break;
        case IDC_SD_NOISE: SendNoise(); break;
        default: break;
        }
    }
    // The base class gets every scroll message, also those that were handled here.
    YPropertyPage::OnHScroll(code, pos, bar);
}

void CPageSetVideoEffect::OnDeblock() {
    SendDeblocking();
}

void CPageSetVideoEffect::OnDefaultDeblock() {
    ::SendDlgItemMessageW(m_hWnd, IDC_SD_DEBLOCK, TBM_SETPOS, TRUE, 10);
    // TBM_SETPOS doesn't raise WM_HSCROLL, so the default of 10 has to be sent explicitly. The
    // other default buttons follow the same pattern.
    SendDeblocking();
}

void CPageSetVideoEffect::OnDeinterlace() {
    const int row = prefs_page::GetSelection(this, IDC_CB_DEINT);
    // A negative row means that nothing is selected, and then the mode stays as it is.
    if (IBaseWndControl* main = MainWnd(); main && row >= 0) main->SetDeinterlace(row);
}

// Clicking the box sends the new state together with the slider's strength and then enables or
// disables the slider and the default button to match.
void CPageSetVideoEffect::OnSoften() {
    SendSoften();
    UpdateEnabling();
}

void CPageSetVideoEffect::OnSharpen() {
    SendSharpen();
    UpdateEnabling();
}

// Called for both the noise box and the colour-noise box, since SendNoise passes on the two
// together with the strength.
void CPageSetVideoEffect::OnNoise() {
    SendNoise();
    UpdateEnabling();
}

// The default of 64 is the middle of the range from 1 to 127. Sharpen uses the same value and
// noise the lower 32.
void CPageSetVideoEffect::OnDefaultSoften() {
    ::SendDlgItemMessageW(m_hWnd, IDC_SD_SOFTEN, TBM_SETPOS, TRUE, 64);
    SendSoften();
}

void CPageSetVideoEffect::OnDefaultSharpen() {
    ::SendDlgItemMessageW(m_hWnd, IDC_SD_SHARPEN, TBM_SETPOS, TRUE, 64);
    SendSharpen();
}

void CPageSetVideoEffect::OnDefaultNoise() {
    ::SendDlgItemMessageW(m_hWnd, IDC_SD_NOISE, TBM_SETPOS, TRUE, 32);
    SendNoise();
}

// Only the two lists hold texts that this page adds itself; the sliders and boxes keep their
// state.
LRESULT CPageSetVideoEffect::OnLanguageChanged(WPARAM, LPARAM) {
    FillLists();
    return 0;
}

// ---------------------------------------------------------------------------
// Screen Size

IMPLEMENT_DYNCREATE(CPageSetVideoResize, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetVideoResize, YPropertyPage)
ON_WM_DESTROY()
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
END_MESSAGE_MAP()

void CPageSetVideoResize::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_VIDEORESIZE, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_128);
    b.Group(IDC_STATIC_129, 5, 20, 320, 158);
    b.Check(IDC_CK_RESIZE, 12, 32, 200);
    // The ratio box is created without WS_VISIBLE, so the user doesn't see it. It still has to
    // exist: OnInitDialog puts bActiveRatio into it and Store reads it back, and without the
    // control that setting wouldn't survive the round trip.
    b.Check(IDC_CK_RATIO, 12, 44, 200).style &= ~WS_VISIBLE;
    b.Label(IDC_STATIC_132, 12, 50, 140);
    b.DropList(IDC_CB_IF, 22, 62, 150, 60);
    b.Edit(IDC_ED_IF_CX, 180, 62, 40);
    b.Spin(IDC_SP_IF_CX, 220, 62);
    b.Label(IDC_STATIC_133, 234, 64, 8);
    b.Edit(IDC_ED_IF_CY, 244, 62, 40);
    b.Spin(IDC_SP_IF_CY, 284, 62);
    b.Push(IDC_BTN_IF_PRESET, 298, 62, 16, 12);
    b.Label(IDC_STATIC_134, 12, 82, 140);
    b.Radio(IDC_RD_NEWRATE, 22, 96, 70, true);
    b.Edit(IDC_ED_NEW_RATE, 94, 95, 40);
    b.Spin(IDC_SP_NEW_RATE, 134, 95);
    b.Label(IDC_STATIC_135, 148, 97, 8);
    b.Radio(IDC_RD_NEWSIZE, 22, 112, 70, false);
    b.Edit(IDC_ED_NEW_CX, 94, 111, 40);
    b.Spin(IDC_SP_NEW_CX, 134, 111);
    b.Label(IDC_STATIC_136, 148, 113, 8);
    b.Edit(IDC_ED_NEW_CY, 158, 111, 40);
    b.Spin(IDC_SP_NEW_CY, 198, 111);
    b.Push(IDC_BTN_NEW_PRESET, 212, 111, 16, 12);
    b.Check(IDC_CK_KEEPRATE, 236, 112, 82);
    b.Push(IDC_BTN_APPLYNOW, 250, 158, 68, 14);
    b.Label(IDC_STATIC_130, 12, 184, 310, 18);
    b.Label(IDC_STATIC_131, 12, 204, 310, 18);
    b.Register();
}

CPageSetVideoResize::CPageSetVideoResize() : YPropertyPage(static_cast<UINT>(IDD_PAGE_VIDEORESIZE)) {}

CPageSetVideoResize::~CPageSetVideoResize() = default;

int CPageSetVideoResize::GetDialogId() {
    return IDD_PAGE_VIDEORESIZE;
}

// Kept apart from OnInitDialog so that a language change can refill this list without touching the
// number fields.
void CPageSetVideoResize::FillConditionList() {
    prefs_page::FillList(this, IDC_CB_IF, kResizeConditionKeys, g_setting.resizeIfMethord);
}

// Loads the page from g_setting. Unlike the effect page, changes are only marked as modified here
// and reach g_setting through Store.
BOOL CPageSetVideoResize::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_VIDEORESIZE);
    FillConditionList();
    // In the order of ResizeField. The multiplier is stored in hundredths, so 115 is shown as
    // 1.15; Store multiplies by 100 again.
    const float values[5] = {static_cast<float>(g_setting.resizeIfCX), static_cast<float>(g_setting.resizeIfCY),
                             static_cast<float>(g_setting.resizeNewRate) / 100.0f,
                             static_cast<float>(g_setting.resizeNewCX), static_cast<float>(g_setting.resizeNewCY)};
    // For each field both controls are attached before they are joined, and the range and step are
    // set before the position.
    for (int i = 0; i < 5; ++i) {
        m_edits[i].SubclassDlgItem(kResizeFields[i].edit, this);
        m_spins[i].SubclassDlgItem(kResizeFields[i].spin, this);
        m_spins[i].SetBuddyEdit(&m_edits[i]);
        // The multiplier runs from 0.1 to 5.0 in tenths, while the four sizes run from 0 to 2048
        // in steps of 16.
        if (i == kResizeRate) {
            m_spins[i].SetRange(0.1f, 5.0f);
            m_spins[i].SetStep(0.1f);
        } else {
            m_spins[i].SetRange(0.0f, 2048.0f);
            m_spins[i].SetStep(16.0f);
        }
        m_spins[i].SetPos(values[i]);
    }
    SetCheck(this, IDC_CK_RESIZE, g_setting.bActiveResize);
    SetCheck(this, IDC_CK_RATIO, g_setting.bActiveRatio);
    SetCheck(this, IDC_CK_KEEPRATE, g_setting.resizeKeepRate);
    // The new size comes either from the multiplier, stored as 0, or from a fixed width and
    // height, stored as 1.
    SetCheck(this, IDC_RD_NEWRATE, g_setting.resizeNewMethord == 0);
    SetCheck(this, IDC_RD_NEWSIZE, g_setting.resizeNewMethord == 1);
    UpdateEnabling();
    // Set only now, so that the EN_CHANGE messages caused by filling the edits don't mark an
    // untouched page as modified.
    m_initialised = true;
    return TRUE;
}

// The resize box governs all the fields and their companions at once. Both the multiplier and the
// fixed size stay enabled whichever of the two radio buttons is chosen.
void CPageSetVideoResize::UpdateEnabling() {
    const bool on = GetCheck(this, IDC_CK_RESIZE) != 0;
    for (const ResizeFieldIds& field : kResizeFields) {
        Enable(this, field.edit, on);
        Enable(this, field.spin, on);
    }
    for (int id : kResizeDependents) Enable(this, id, on);
}

// Handles the page's commands in one place instead of the message map. Returning TRUE ends the
// handling, as for the menus and Apply Now; the cases that only mark the page as modified break
// out and go on to the base class.
BOOL CPageSetVideoResize::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    // A command from a menu has an lParam of 0, while one from a control carries its window
    // handle. Testing both keeps a control with an equal id from being taken for a resolution.
    for (const ResizeResolution& r : kResizeResolutions)
        if (id == r.command && lParam == 0) {
            ResolutionChosen(id);
            return TRUE;
        }
    switch (id) {
    case IDC_CK_RESIZE:
    case IDC_CK_RATIO:
        if (code == BN_CLICKED) {
            UpdateEnabling();
            if (m_initialised) SetModified();
        }
        break;
    case IDC_CB_IF:
        if (code == CBN_SELCHANGE && m_initialised) SetModified();
        break;
    case IDC_RD_NEWRATE:
    case IDC_RD_NEWSIZE:
    case IDC_CK_KEEPRATE:
        if (code == BN_CLICKED && m_initialised) SetModified();
        break;
    // EN_CHANGE also comes when code changes the text of an edit, not just on typing, which is why
    // m_initialised is checked.
    case IDC_ED_IF_CX:
    case IDC_ED_IF_CY:
    case IDC_ED_NEW_RATE:
    case IDC_ED_NEW_CX:
    case IDC_ED_NEW_CY:
        if (code == EN_CHANGE && m_initialised) SetModified();
        break;
    case IDC_BTN_IF_PRESET:
    case IDC_BTN_NEW_PRESET:
        if (code == BN_CLICKED) {
            ShowResolutionMenu(id);
            return TRUE;
        }
        break;
    case IDC_BTN_APPLYNOW:
        if (code == BN_CLICKED) {
            // Store has to run first, since the two calls below send what it has just written to
            // g_setting.
            Store();
            if (IBaseWndControl* main = MainWnd()) {
                main->SetResizeOption1(g_setting.bActiveResize);
                main->SetResizeOption2(g_setting.bActiveRatio);
            }
            return TRUE;
        }
        break;
    default:
        break;
    }
    return YPropertyPage::OnCommand(wParam, lParam);
}

// Shows the resolutions just below the button. Without TPM_RETURNCMD the choice isn't returned but
// comes to this window as WM_COMMAND, where OnCommand passes it to ResolutionChosen.
void CPageSetVideoResize::ShowResolutionMenu(int buttonId) {
    HMENU menu = ::CreatePopupMenu();
    if (!menu) return;
    // AppendMenuW copies the text, and the id is the one that OnCommand looks for.
    for (const ResizeResolution& r : kResizeResolutions)
        ::AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(r.command), r.text);
    CUILanguage::GetInstance().TranslateMenu(menu);
    RECT button{};
    ::GetWindowRect(::GetDlgItem(m_hWnd, buttonId), &button);
    ::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN, button.left, button.bottom, 0, m_hWnd, nullptr);
    ::DestroyMenu(menu);
}

void CPageSetVideoResize::ResolutionChosen(int commandId) {
    // The button that opened the menu still has the focus: it says which pair
    // the resolution is for.
    HWND focus = ::GetFocus();
    // Stays at -1 when neither preset button has the focus, and the choice is then dropped, as
    // there is no telling which fields it is meant for.
    int first = -1;
    if (focus && focus == ::GetDlgItem(m_hWnd, IDC_BTN_IF_PRESET))
        first = kResizeIfCx;
    else if (focus && focus == ::GetDlgItem(m_hWnd, IDC_BTN_NEW_PRESET))
        first = kResizeNewCx;
    if (first < 0) return;
    for (const ResizeResolution& r : kResizeResolutions)
        if (r.command == commandId) {
            // Width and height are neighbours in ResizeField. Choosing 640x480 for the new size
            // sets m_spins[3] to 640 and m_spins[4] to 480.
            m_spins[first].SetPos(static_cast<float>(r.cx));
            m_spins[first + 1].SetPos(static_cast<float>(r.cy));
            if (m_initialised) SetModified();
        }
}

// Copies the whole page into g_setting. It is used by Apply, by Apply Now and when the page is
// destroyed.
void CPageSetVideoResize::Store() {
    // Without a window there are no controls to read, and g_setting must keep its values.
    if (!m_hWnd) return;
    g_setting.bActiveResize = GetCheck(this, IDC_CK_RESIZE);
    g_setting.bActiveRatio = GetCheck(this, IDC_CK_RATIO);
    const int condition = prefs_page::GetSelection(this, IDC_CB_IF);
    // With no row selected the old condition is kept, so a negative number never gets into the
    // settings.
    if (condition >= 0) g_setting.resizeIfMethord = condition;
    g_setting.resizeNewMethord = GetCheck(this, IDC_RD_NEWSIZE) ? 1 : 0;
    g_setting.resizeKeepRate = GetCheck(this, IDC_CK_KEEPRATE);
    // The spins work with floats and the settings with whole numbers; the cast cuts off any
    // fraction, so 320.5 becomes 320.
    g_setting.resizeIfCX = static_cast<int>(m_spins[kResizeIfCx].GetPos());
    g_setting.resizeIfCY = static_cast<int>(m_spins[kResizeIfCy].GetPos());
    g_setting.resizeNewCX = static_cast<int>(m_spins[kResizeNewCx].GetPos());
    g_setting.resizeNewCY = static_cast<int>(m_spins[kResizeNewCy].GetPos());
    // The small offset keeps 1.15 (held as 1.1499...) from becoming 114.
    g_setting.resizeNewRate = static_cast<int>((m_spins[kResizeRate].GetPos() + 0.001f) * 100.0f);
}

// Only stores the values; the main window is told of them by the Apply Now button.
void CPageSetVideoResize::Apply() {
    Store();
}

void CPageSetVideoResize::OnDestroy() {
    // Must come before the base class call: at WM_DESTROY the child controls still exist and can
    // be read. Values that were changed but not applied are therefore stored too.
    Store();
    // From here on, late change messages from the edits no longer mark the page as modified.
    m_initialised = false;
    YPropertyPage::OnDestroy();
}

// The condition list is the one part of this page filled with translated text by its own code.
LRESULT CPageSetVideoResize::OnLanguageChanged(WPARAM, LPARAM) {
    FillConditionList();
    return 0;
}
