// The subtitle "Others" page: the code page of non-Unicode subtitle files, the
// sync step, the sync-save question, the subtitle priority and the preferred
// languages of the first and second subtitles.

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"

#include <algorithm>

using prefs_page::Enable;
using prefs_page::GetCheck;
using prefs_page::MainWnd;
using prefs_page::SetCheck;

namespace {

// "Latin 3" and "Turkish" share a code page: the stored name tells them apart.
constexpr std::array<CPageSetSubEtc::SCodePage, 17> kSubEtcCodePages = {{
    {L"Arabic", 1256},
    {L"ASCII", 1252},
    {L"Baltic", 1257},
    {L"Central European", 1250},
    {L"Chinese Simplified", 936},
    {L"Chinese Traditional", 950},
    {L"Cyrillic", 1251},
    {L"Greek", 1253},
    {L"Hebrew", 1255},
    {L"Japanese", 932},
    {L"Korean", 949},
    {L"Korean (Johab)", 1361},
    {L"Latin 3", 1254},
    {L"Thai (Windows)", 874},
    {L"Turkish", 1254},
    {L"Unicode (UTF-8)", 65001},
    {L"Vietnamese (Windows)", 1258},
}};

// Rows are in the order of the stored value: g_setting.iSubType is the row index itself, so 0 is
// the first key and 1 the second. Reordering or inserting a key changes what settings already
// saved mean.
const std::vector<const wchar_t*> kSubEtcTypeKeys = {L"IDS_CB_SUBTYPE_FILE", L"IDS_CB_SUBTYPE_EMMB"};

// The buffer has one character more than the text because GetWindowTextW also writes a terminator;
// the second resize cuts it off again. A text of 5 characters takes a buffer of 6 and returns 5.
// An empty box gives an empty string.
std::wstring SubEtcWindowText(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    ::GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(std::max(length, 0)));
    return text;
}

// Returns the text of one row. The list answers CB_ERR (-1) for a row it does not have, and that
// becomes an empty string before the length is used as a size. As above, the extra character only
// holds the terminator.
std::wstring SubEtcListText(HWND list, int row) {
    const auto length = ::SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(row), 0);
    if (length < 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    ::SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

} // namespace

// The framework can create the page from its runtime class, which needs the constructor without
// arguments to stay.
IMPLEMENT_DYNCREATE(CPageSetSubEtc, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetSubEtc, YPropertyPage)
ON_EN_CHANGE(IDC_ED_SUB_SYNC_BASE_TIME, OnSyncChanged)
ON_BN_CLICKED(IDC_CK_SUBSYNCSAVE, OnSyncSave)
ON_CBN_SELCHANGE(IDC_CB_SUBTYPE, OnSubType)
ON_BN_CLICKED(IDC_CK_SUBPREFER, OnPrefer)
ON_BN_CLICKED(IDC_CK_SUBPREFER2, OnPrefer2)
ON_WM_DESTROY()
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
END_MESSAGE_MAP()

void CPageSetSubEtc::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_SUBETC, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_352);
    b.Group(IDC_STATIC_353, 5, 20, 320, 70);
    b.Label(IDC_STATIC_354, 12, 31, 306, 18);
    b.Label(IDC_STATIC_355, 12, 50, 306, 18);
    b.Label(IDC_STATIC_356, 12, 72, 60);
    b.DropList(IDC_COMBO_CODEPAGE, 74, 70, 160, 160);
    b.Group(IDC_STATIC_357, 5, 94, 320, 56);
    b.Label(IDC_STATIC_358, 12, 105, 306);
    b.Label(IDC_STATIC_359, 12, 119, 130);
    b.Edit(IDC_ED_SUB_SYNC_BASE_TIME, 144, 117, 36);
    // The spin begins where its edit ends, 144 + 36 = 180, so the two look like one control. Move
    // or resize them together.
    b.Spin(IDC_SP_SUB_SYNC_BASE_TIME, 180, 117);
    b.Check(IDC_CK_SUBSYNCSAVE, 12, 135, 306);
    b.Group(IDC_GB_MULTISUBLANG, 5, 154, 320, 70);
    b.Label(IDC_ST_SUBTYPE, 12, 167, 100);
    b.DropList(IDC_CB_SUBTYPE, 114, 165, 160, 60);
    b.Check(IDC_CK_SUBPREFER, 12, 183, 170);
    b.Edit(IDC_EDIT_SUBPREFER, 184, 182, 134);
    b.Check(IDC_CK_SUBPREFER2, 12, 200, 170);
    b.Edit(IDC_EDIT_SUBPREFER2, 184, 199, 134);
    b.Register();
}

CPageSetSubEtc::CPageSetSubEtc() : YPropertyPage(static_cast<UINT>(IDD_PAGE_SUBETC)) {}

int CPageSetSubEtc::GetDialogId() {
    return IDD_PAGE_SUBETC;
}

// Gives the fixed table only. The automatic row that the page puts first in its list is not part
// of it.
const std::array<CPageSetSubEtc::SCodePage, 17>& CPageSetSubEtc::CodePages() {
    return kSubEtcCodePages;
}

// Looks the stored choice up by its name, since the number 1254 alone would fit two rows. Row 0,
// the automatic choice, is selected first and stays selected when no row has exactly the stored
// name, for instance when it is empty or was saved as the automatic text of another language.
void CPageSetSubEtc::SelectStoredCodePage() {
    HWND list = ::GetDlgItem(m_hWnd, IDC_COMBO_CODEPAGE);
    ::SendMessageW(list, CB_SETCURSEL, 0, 0);
    const int count = static_cast<int>(::SendMessageW(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        if (SubEtcListText(list, i) == g_setting.sForceSubCodePage) {
            ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            break;
        }
}

// Fills the controls from g_setting. The flag that lets sync changes through is set last, so
// values written during the set-up are not taken for the user's input.
BOOL CPageSetSubEtc::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_SUBETC);
    HWND list = ::GetDlgItem(m_hWnd, IDC_COMBO_CODEPAGE);
    // The automatic row goes in while the list is still empty, so it is row 0 and its data can be
    // set there. Its -1 is what Apply later stores as the code page number.
    const std::wstring automatic = prefs_page::Text(L"IDS_CODEPAGE_DEFAULT");
    ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(automatic.c_str()));
    ::SendMessageW(list, CB_SETITEMDATA, 0, static_cast<LPARAM>(-1));
    for (const SCodePage& row : kSubEtcCodePages) {
        // The index returned by the list is used for the data rather than the loop position, so
        // that a name and its number stay on the same row wherever the list puts it.
        const auto index = ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.name));
        ::SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(index), row.codePage);
    }
    SelectStoredCodePage();

    // The setting counts tenths, 1 to 10, while the box shows 0.1 to 1.0. A stored value outside
    // the range is corrected in g_setting itself, not just on the screen: 0 becomes 1 and 25
    // becomes 10.
    g_setting.nSubSyncBaseTime = std::clamp(g_setting.nSubSyncBaseTime, 1, 10);
    // Both controls must be attached to their windows before the spin is tied to its edit and
    // given a range, step and position.
    m_syncEdit.SubclassDlgItem(IDC_ED_SUB_SYNC_BASE_TIME, this);
    m_syncSpin.SubclassDlgItem(IDC_SP_SUB_SYNC_BASE_TIME, this);
    m_syncSpin.SetBuddyEdit(&m_syncEdit);
    m_syncSpin.SetRange(0.1f, 1.0f);
    m_syncSpin.SetStep(0.1f);
    // Tenths become the shown value here: 3 is displayed as 0.3. OnSyncChanged does the reverse.
    m_syncSpin.SetPos(static_cast<float>(g_setting.nSubSyncBaseTime) / 10.0f);

    ::SetDlgItemTextW(m_hWnd, IDC_EDIT_SUBPREFER, g_setting.sPreferSubCode.c_str());
    ::SetDlgItemTextW(m_hWnd, IDC_EDIT_SUBPREFER2, g_setting.sPreferSubExCode.c_str());
    SetCheck(this, IDC_CK_SUBSYNCSAVE, g_setting.bSubSyncSave);
    prefs_page::FillList(this, IDC_CB_SUBTYPE, kSubEtcTypeKeys, g_setting.iSubType);

    // The setting is written to the box and read back, so the value kept in g_setting and the
    // state of the edit beside it both follow what the box really shows. The second language below
    // is handled the same way.
    SetCheck(this, IDC_CK_SUBPREFER, g_setting.bUseSubPrefer);
    g_setting.bUseSubPrefer = GetCheck(this, IDC_CK_SUBPREFER);
    Enable(this, IDC_EDIT_SUBPREFER, g_setting.bUseSubPrefer != 0);
    SetCheck(this, IDC_CK_SUBPREFER2, g_setting.bUseSubExPrefer);
    g_setting.bUseSubExPrefer = GetCheck(this, IDC_CK_SUBPREFER2);
    Enable(this, IDC_EDIT_SUBPREFER2, g_setting.bUseSubExPrefer != 0);
    m_initialised = true;
    return TRUE;
}

// Sends the new step to the main window at once. Apply does not deal with it, and without a main
// window the change goes nowhere.
void CPageSetSubEtc::OnSyncChanged() {
    if (!m_initialised) return;
    // The added tenth keeps 0.3 (held as 0.2999...) from becoming 2.
    const int tenths = std::clamp(static_cast<int>(m_syncEdit.GetValue() * 10.0f + 0.1f), 1, 10);
    if (IBaseWndControl* main = MainWnd()) main->SetSubtitleSyncStep(tenths);
}

void CPageSetSubEtc::OnSyncSave() {
    g_setting.bSubSyncSave = GetCheck(this, IDC_CK_SUBSYNCSAVE);
}

// Keeps the old priority when the list reports no selection, as a negative row is not a valid
// setting.
void CPageSetSubEtc::OnSubType() {
    const int row = prefs_page::GetSelection(this, IDC_CB_SUBTYPE);
    if (row >= 0) g_setting.iSubType = row;
}

// Unticking the box only disables the edit. Its text stays and is still stored by Apply, so
// ticking the box again brings the same languages back.
void CPageSetSubEtc::OnPrefer() {
    g_setting.bUseSubPrefer = GetCheck(this, IDC_CK_SUBPREFER);
    Enable(this, IDC_EDIT_SUBPREFER, g_setting.bUseSubPrefer != 0);
}

void CPageSetSubEtc::OnPrefer2() {
    g_setting.bUseSubExPrefer = GetCheck(this, IDC_CK_SUBPREFER2);
    Enable(this, IDC_EDIT_SUBPREFER2, g_setting.bUseSubExPrefer != 0);
}

// Copies the controls to g_setting; OnDestroy calls it too. The two language edits and the code
// page are stored here and nowhere else on this page. Without a window there is nothing to read,
// and the settings are left alone.
void CPageSetSubEtc::Apply() {
    if (!m_hWnd) return;
    HWND list = ::GetDlgItem(m_hWnd, IDC_COMBO_CODEPAGE);
    const int row = static_cast<int>(::SendMessageW(list, CB_GETCURSEL, 0, 0));
    // Leaves before the first assignment, so without a selected code page none of the values below
    // are stored either.
    if (row < 0) return;
    // Number and name are stored as a pair from the same row: choosing "Turkish" gives 1254 and
    // L"Turkish". SelectStoredCodePage needs the name to find that row again.
    g_setting.nForceSubCodePage = static_cast<int>(::SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(row), 0));
    g_setting.sForceSubCodePage = SubEtcListText(list, row);
    g_setting.sPreferSubCode = SubEtcWindowText(::GetDlgItem(m_hWnd, IDC_EDIT_SUBPREFER));
    g_setting.sPreferSubExCode = SubEtcWindowText(::GetDlgItem(m_hWnd, IDC_EDIT_SUBPREFER2));
    const int type = prefs_page::GetSelection(this, IDC_CB_SUBTYPE);
    if (type >= 0) g_setting.iSubType = type;
    g_setting.bUseSubPrefer = GetCheck(this, IDC_CK_SUBPREFER);
    g_setting.bUseSubExPrefer = GetCheck(this, IDC_CK_SUBPREFER2);
}

void CPageSetSubEtc::OnDestroy() {
    // Must come before the base handler: during WM_DESTROY the child controls still exist and can
    // be read.
    Apply();
    m_initialised = false;
    YPropertyPage::OnDestroy();
}

// Only the automatic row has a translated text; the names of the code pages are constants. So row
// 0 alone is replaced. The data goes with the deleted row and has to be set to -1 again.
LRESULT CPageSetSubEtc::OnLanguageChanged(WPARAM, LPARAM) {
    HWND list = ::GetDlgItem(m_hWnd, IDC_COMBO_CODEPAGE);
    const std::wstring automatic = prefs_page::Text(L"IDS_CODEPAGE_DEFAULT");
    ::SendMessageW(list, CB_DELETESTRING, 0, 0);
    ::SendMessageW(list, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(automatic.c_str()));
    ::SendMessageW(list, CB_SETITEMDATA, 0, static_cast<LPARAM>(-1));
    // Deleting row 0 clears the selection if it was the selected one, so a row is chosen again. A
    // stored automatic name in the former language matches nothing, which leads to row 0 as
    // wanted.
    SelectStoredCodePage();
    return 0;
}
