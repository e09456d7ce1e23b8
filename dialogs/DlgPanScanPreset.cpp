/*
 * Edits the settings' preset list in place while a list box mirrors it row for row. Selecting a
 * row makes ShowPreset load the record into the controls; changes to the numbers come back through
 * OnChangeNumber, which writes them into the record found by the selected row's name. Records are
 * looked up by name, so OnAdd and OnKillFocusName keep names from repeating. The video window is
 * reached through ThePanScanHost, and just OnAdd and OnApply touch it.
 */
#include "dialogs/DlgPanScanPreset.h"

#include "app/GlobalSetting.h"
#include "app/Presets.h"
#include "common/UILanguage.h"
#include "dialogs/DialogItems.h"
#include "engine/VideoWnd.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"
#include "platform/text/Format.h"
#include "platform/ui/WinControls.h"
#include "platform/ui/WinResources.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <mutex>

namespace dlg_pan_scan {

// Index 0 is x, 1 y, 2 cx and 3 cy. The same order holds in kSpinIds, Field, ShowPreset, m_edits,
// m_spins and the OnChange handlers, so they must change together.
constexpr int kEditIds[4] = {IDC_ED_X, IDC_ED_Y, IDC_ED_CX, IDC_ED_CY};
constexpr int kSpinIds[4] = {IDC_SP_X, IDC_SP_Y, IDC_SP_CX, IDC_SP_CY};

PanScanHost DefaultHost() {
    PanScanHost host;
    // The main window is looked up at call time, so the host may be built before it exists. The
    // next two functions use it without a test; callers ask hasMainWindow first.
    host.hasMainWindow = [] { return g_pBaseWnd != nullptr && g_pBaseWnd->GetVideoWnd() != nullptr; };
    host.currentPanScan = [] { return g_pBaseWnd->GetVideoWnd()->PanScan(); };
    host.applyPanScan = [](const PanScanParams& params) {
        CVideoWnd* video = g_pBaseWnd->GetVideoWnd();
        video->PanScan() = params;
        video->UpdateVideoLayout();
    };
    return host;
}

// Cuts the name to leave room for the terminator, which wmemcpy does not add: a name of
// kPresetNameSize characters loses its last one.
void SetName(SPSPreset& preset, const std::wstring& name) {
    const size_t n = std::min(name.size(), kPresetNameSize - 1);
    std::wmemcpy(preset.name, name.data(), n);
    preset.name[n] = L'\0';
}

// The index must be 0 to 3; it is not checked. The pointer leads into the record itself, so
// writing through it changes the preset.
int* Field(SPSPreset& preset, int which) {
    int* fields[4] = {&preset.x, &preset.y, &preset.cx, &preset.cy};
    return fields[which];
}

using vek::dialogs::Item;

} // namespace dlg_pan_scan

PanScanHost& ThePanScanHost() {
    static PanScanHost host = dlg_pan_scan::DefaultHost();
    return host;
}

// Assigns to the existing object, so references already taken from ThePanScanHost stay valid and
// see the defaults.
void ResetPanScanHost() { ThePanScanHost() = dlg_pan_scan::DefaultHost(); }

BEGIN_MESSAGE_MAP(CDlgPanScanPreset, CDialog)
ON_LBN_SELCHANGE(IDC_LB_PRESET, OnSelChangeList)
ON_BN_CLICKED(IDC_BTN_ADD, OnAdd)
ON_BN_CLICKED(IDC_BTN_DEL, OnDelete)
ON_BN_CLICKED(IDC_BTN_UP, OnUp)
ON_BN_CLICKED(IDC_BTN_DN, OnDown)
ON_EN_CHANGE(IDC_ED_X, OnChangeX)
ON_EN_CHANGE(IDC_ED_Y, OnChangeY)
ON_EN_CHANGE(IDC_ED_CX, OnChangeCx)
ON_EN_CHANGE(IDC_ED_CY, OnChangeCy)
ON_BN_CLICKED(IDC_BTN_DEF_XY, OnDefaultPosition)
ON_BN_CLICKED(IDC_BTN_DEF_CXCY, OnDefaultSize)
ON_EN_KILLFOCUS(IDC_ED_NAME, OnKillFocusName)
ON_BN_CLICKED(IDC_BTN_APPLY, OnApply)
END_MESSAGE_MAP()

void CDlgPanScanPreset::RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        using dlg_pan_scan::Item;
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
        t.cx = 290;
        t.cy = 152;
        t.caption = L"Pan & Scan Preset";
        t.fontFace = L"MS Shell Dlg";
        t.pointSize = 8;
        const DWORD push = WS_TABSTOP | BS_PUSHBUTTON;
        const DWORD edit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
        // No buddy styles here: OnInitDialog pairs each spin with its edit box through
        // SetBuddyEdit.
        const DWORD spin = UDS_ARROWKEYS | UDS_NOTHOUSANDS;
        t.items = {
            Item(WC_BUTTONW, L"List", IDC_STATIC_117, BS_GROUPBOX, 7, 4, 120, 124),
            Item(WC_LISTBOXW, L"", IDC_LB_PRESET, WS_BORDER | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY, 13, 16, 108, 86),
            Item(WC_BUTTONW, L"Add", IDC_BTN_ADD, push, 13, 107, 26, 14),
            Item(WC_BUTTONW, L"Delete", IDC_BTN_DEL, push, 41, 107, 28, 14),
            Item(WC_BUTTONW, L"Up", IDC_BTN_UP, push, 71, 107, 24, 14),
            Item(WC_BUTTONW, L"Down", IDC_BTN_DN, push, 97, 107, 24, 14),
            Item(WC_BUTTONW, L"Settings", IDC_STATIC_118, BS_GROUPBOX, 133, 4, 150, 124),
            Item(WC_STATICW, L"Name:", IDC_STATIC_119, SS_LEFT, 140, 18, 40, 9),
            Item(WC_EDITW, L"", IDC_ED_NAME, edit, 140, 29, 136, 13),
            Item(WC_STATICW, L"Pos:", IDC_STATIC_120, SS_LEFT, 140, 52, 26, 9),
            Item(WC_EDITW, L"", IDC_ED_X, edit | ES_RIGHT, 168, 50, 40, 12),
            Item(UPDOWN_CLASSW, L"", IDC_SP_X, spin, 208, 50, 10, 12),
            Item(WC_STATICW, L",", IDC_STATIC_121, SS_CENTER, 219, 52, 6, 9),
            Item(WC_EDITW, L"", IDC_ED_Y, edit | ES_RIGHT, 226, 50, 40, 12),
            Item(UPDOWN_CLASSW, L"", IDC_SP_Y, spin, 266, 50, 10, 12),
            Item(WC_STATICW, L"Size:", IDC_STATIC_122, SS_LEFT, 140, 70, 26, 9),
            Item(WC_EDITW, L"", IDC_ED_CX, edit | ES_RIGHT, 168, 68, 40, 12),
            Item(UPDOWN_CLASSW, L"", IDC_SP_CX, spin, 208, 68, 10, 12),
            Item(WC_STATICW, L",", IDC_STATIC_123, SS_CENTER, 219, 70, 6, 9),
            Item(WC_EDITW, L"", IDC_ED_CY, edit | ES_RIGHT, 226, 68, 40, 12),
            Item(UPDOWN_CLASSW, L"", IDC_SP_CY, spin, 266, 68, 10, 12),
            Item(WC_BUTTONW, L"Default Position", IDC_BTN_DEF_XY, push, 140, 88, 66, 14),
            Item(WC_BUTTONW, L"Default Size", IDC_BTN_DEF_CXCY, push, 210, 88, 66, 14),
            Item(WC_BUTTONW, L"Apply", IDC_BTN_APPLY, push, 210, 107, 66, 14),
            Item(WC_BUTTONW, L"Close", IDOK, WS_TABSTOP | BS_DEFPUSHBUTTON, 233, 133, 50, 14),
        };
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_PS_PRESET), t);
    });
}

CDlgPanScanPreset::CDlgPanScanPreset(CWnd* parent) : CDlgPanScanPreset(g_setting, parent) {}
CDlgPanScanPreset::CDlgPanScanPreset(CGlobalSetting& setting, CWnd* parent)
    : CDialog(IDD, parent), m_setting(setting) {
    RegisterTemplate();
}
CDlgPanScanPreset::~CDlgPanScanPreset() = default;

void CDlgPanScanPreset::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LB_PRESET, m_listPresets);
    DDX_Control(pDX, IDC_ED_NAME, m_editName);
    for (int i = 0; i < 4; ++i) {
        DDX_Control(pDX, dlg_pan_scan::kEditIds[i], m_edits[i]);
        DDX_Control(pDX, dlg_pan_scan::kSpinIds[i], m_spins[i]);
    }
}

BOOL CDlgPanScanPreset::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    for (int i = 0; i < 4; ++i) {
        m_spins[i].SetBuddyEdit(&m_edits[i]);
        // Steps of 2 from 0 to 200: from the default of 100 it takes 50 clicks to reach either
        // end.
        m_spins[i].SetRange(0.0f, 200.0f);
        m_spins[i].SetStep(2.0f);
    }
    m_editName.SendMessage(EM_LIMITTEXT, kMaxNameLength);
    // The list box has no LBS_SORT, so rows keep the order of the records. ShowPreset, which goes
    // by index, depends on this.
    for (const SPSPreset& preset : m_setting.psPresets.Records()) m_listPresets.AddString(preset.name);
    m_listPresets.SetCurSel(0);
    // Until now OnChangeNumber ignored the change notices that setting up the spins can raise.
    // From here on, number changes are stored.
    m_initialised = true;
    ShowPreset(m_listPresets.GetCurSel());
    UpdateButtons();
    return TRUE;
}

// Returns null without a selection or a matching record. The pointer leads into the settings' list
// and is good until that record is removed.
SPSPreset* CDlgPanScanPreset::SelectedPreset() {
    const int selected = m_listPresets.GetCurSel();
    if (selected < 0) return nullptr;
    std::wstring name;
    m_listPresets.GetText(selected, name);
    return FindPresetByName(m_setting.psPresets, name);
}

void CDlgPanScanPreset::ShowPreset(int index) {
    auto& records = m_setting.psPresets.Records();
    // Index -1, which an empty list box gives, leaves the controls as they are.
    if (index < 0 || index >= static_cast<int>(records.size())) return;
    // The list box and the list keep the same order.
    SPSPreset& preset = *std::next(records.begin(), index);
    // Copies first: each spin's change writes into the selected preset.
    const SPSPreset shown = preset;
    m_editName.SetWindowText(shown.name);
    const int values[4] = {shown.x, shown.y, shown.cx, shown.cy};
    for (int i = 0; i < 4; ++i) m_spins[i].SetPos(static_cast<float>(values[i]));
}

// With three presets, row 0 can only go down and row 2 only up. Delete needs at least two, so the
// last preset cannot be removed by the button.
void CDlgPanScanPreset::UpdateButtons() {
    const int selected = m_listPresets.GetCurSel();
    const int count = m_listPresets.GetCount();
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BTN_UP), selected > 0 && selected < count);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BTN_DN), selected >= 0 && selected < count - 1);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BTN_DEL), count > 1);
}

void CDlgPanScanPreset::OnSelChangeList() {
    ShowPreset(m_listPresets.GetCurSel());
    UpdateButtons();
}

void CDlgPanScanPreset::OnAdd() {
    PanScanHost& host = ThePanScanHost();
    // The function object itself may be empty, so it is tested before it is called.
    if (!host.hasMainWindow || !host.hasMainWindow()) return;
    const std::wstring base = CUILanguage::GetInstance().GetText(L"IDS_NEWPRESET", L"STRINGTABLE");
    std::wstring name = base;
    // Tries the plain name, then " (2)", " (3)" and so on. If the plain name and " (2)" are taken,
    // the loop ends with " (3)".
    for (int n = 2; FindPresetByName(m_setting.psPresets, name); ++n)
        name = base + vek::text::FormatPrintf(L" (%d)", {n});
    const PanScanParams current = host.currentPanScan();
    SPSPreset preset;
    dlg_pan_scan::SetName(preset, name);
    preset.x = current.posX;
    preset.y = current.posY;
    preset.cx = current.sizeX;
    preset.cy = current.sizeY;
    m_setting.psPresets.Records().push_back(preset);
    const int index = m_listPresets.AddString(preset.name);
    // Selecting from code sends no LBN_SELCHANGE, so the controls and buttons are refreshed by
    // hand.
    m_listPresets.SetCurSel(index);
    ShowPreset(index);
    UpdateButtons();
}

void CDlgPanScanPreset::OnDelete() {
    const int selected = m_listPresets.GetCurSel();
    if (!m_initialised || selected < 0) return;
    std::wstring name;
    // The name is read before the row goes, as it is the key to the record.
    m_listPresets.GetText(selected, name);
    RemovePresetByName(m_setting.psPresets.Records(), name);
    m_listPresets.DeleteString(selected);
    // The next preset moves up into the freed row. Deleting row 2 of three gives min(2, 1) = 1,
    // the new last row.
    const int next = std::min(selected, m_listPresets.GetCount() - 1);
    m_listPresets.SetCurSel(next);
    ShowPreset(next);
    UpdateButtons();
}

// Takes -1 for up and 1 for down. The record and the row move separately, and both must shift by
// one place to stay in step.
void CDlgPanScanPreset::Move(int direction) {
    const int selected = m_listPresets.GetCurSel();
    if (!m_initialised || selected < 0) return;
    auto& records = m_setting.psPresets.Records();
    std::wstring name;
    m_listPresets.GetText(selected, name);
    auto it = std::find_if(records.begin(), records.end(), [&](const SPSPreset& p) { return name == p.name; });
    if (it == records.end()) return;
    if (direction < 0) {
        if (it == records.begin()) return;
        // splice relinks the node without copying it. For A B C with B selected, B goes in front
        // of A: B A C.
        records.splice(std::prev(it), records, it);
    } else {
        auto after = std::next(it);
        if (after == records.end()) return;
        // splice inserts before its position, so going down needs the place after the neighbour: A
        // in A B C goes in front of C, giving B A C.
        records.splice(std::next(after), records, it);
    }
    const int target = selected + direction;
    m_listPresets.DeleteString(selected);
    // The target counts rows after the deletion: row 1 of three moving down is put at 2, the end
    // of the remaining two.
    m_listPresets.InsertString(target, name.c_str());
    m_listPresets.SetCurSel(target);
    UpdateButtons();
}

void CDlgPanScanPreset::OnUp() { Move(-1); }
void CDlgPanScanPreset::OnDown() { Move(1); }

// Runs for typing, spin clicks and SetPos alike. The position is cut to a whole number, so 37.8 is
// stored as 37.
void CDlgPanScanPreset::OnChangeNumber(int which) {
    if (!m_initialised) return;
    SPSPreset* preset = SelectedPreset();
    if (!preset) return;
    *dlg_pan_scan::Field(*preset, which) = static_cast<int>(m_spins[which].GetPos());
}

// Sets the controls only; the change notices carry the values into the record through
// OnChangeNumber. The video stays as it is until Apply.
void CDlgPanScanPreset::OnDefaultPosition() {
    m_spins[0].SetPos(100.0f);
    m_spins[1].SetPos(100.0f);
}

void CDlgPanScanPreset::OnDefaultSize() {
    m_spins[2].SetPos(100.0f);
    m_spins[3].SetPos(100.0f);
}

void CDlgPanScanPreset::OnKillFocusName() {
    const int selected = m_listPresets.GetCurSel();
    if (!m_initialised || selected < 0) return;
    SPSPreset* preset = SelectedPreset();
    if (!preset) return;
    std::wstring typed;
    m_editName.GetWindowText(typed);
    // Also catches the preset's own unchanged name. Two equal names would make the lookup by name
    // ambiguous.
    if (FindPresetByName(m_setting.psPresets, typed)) return;
    dlg_pan_scan::SetName(*preset, typed);
    m_listPresets.DeleteString(selected);
    // Shows the name as stored, perhaps cut by SetName, so that SelectedPreset still finds the
    // record. Deleting the row dropped the selection, hence the SetCurSel after it.
    m_listPresets.InsertString(selected, preset->name);
    m_listPresets.SetCurSel(selected);
}

void CDlgPanScanPreset::OnApply() {
    PanScanHost& host = ThePanScanHost();
    if (!host.hasMainWindow || !host.hasMainWindow()) return;
    const SPSPreset* preset = SelectedPreset();
    if (!preset) return;
    // The reverse of OnAdd: x and y become the position, cx and cy the size.
    PanScanParams params;
    params.posX = preset->x;
    params.posY = preset->y;
    params.sizeX = preset->cx;
    params.sizeY = preset->cy;
    host.applyPanScan(params);
}
