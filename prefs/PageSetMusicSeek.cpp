// The Music and Time Jump pages of the Playback category.

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"

using prefs_page::GetCheck;
using prefs_page::SetCheck;

namespace {

// Runs two settings pages: one with two audio switches, one with three jump lengths and a keyframe
// switch. Both take the same path: RegisterTemplate describes the dialog, OnInitDialog copies
// g_setting into the controls, and OnDestroy calls Apply to copy the controls back before the base
// class handles the message. Until Apply runs, edits live in the controls alone. The jump page is
// driven by a table whose rows tie an edit, its spin, two labels, a setting and a default
// together, so layout, loading, defaults and storing share one row order.
struct SeekRow {
    int edit, spin, label, unit;
    int CGlobalSetting::*value;
    float fallback;
};
const SeekRow kSeekRows[3] = {
    {IDC_ED_SEEK_S, IDC_SP_SEEK_S, IDC_STATIC_208, IDC_STATIC_209, &CGlobalSetting::dwSeekValue1, 10},
    {IDC_ED_SEEK_M, IDC_SP_SEEK_M, IDC_STATIC_210, IDC_STATIC_211, &CGlobalSetting::dwSeekValue2, 60},
    {IDC_ED_SEEK_L, IDC_SP_SEEK_L, IDC_STATIC_212, IDC_STATIC_213, &CGlobalSetting::dwSeekValue3, 300},
};

} // namespace

namespace prefs_page {

// Moves the box's text to its label and blanks the box. It may run again after a new translation:
// a box that is still blank returns early, and the label keeps the text it has.
void WrapCheckText(CWnd* page, int checkId, int labelId) {
    HWND box = ::GetDlgItem(page->m_hWnd, checkId);
    HWND label = ::GetDlgItem(page->m_hWnd, labelId);
    if (!box || !label) return;
    const int length = ::GetWindowTextLengthW(box);
    // One extra character makes room for the terminator GetWindowTextW writes: a text of 5
    // characters needs a buffer of 6, and the later resize drops the terminator again.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    ::GetWindowTextW(box, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    if (text.empty() || text == L" ") return;
    ::SetWindowTextW(label, text.c_str());
    ::SetWindowTextW(box, L"");
}

} // namespace prefs_page

// ---------------------------------------------------------------------------
// Music

IMPLEMENT_DYNCREATE(CPageSetMusic, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetMusic, YPropertyPage)
ON_WM_DESTROY()
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
END_MESSAGE_MAP()

void CPageSetMusic::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_MUSIC, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_438);
    b.Group(IDC_STATIC_439, 5, 22, 320, 62);
    short y = 36;
    for (int id : {IDC_CK_OPEN_ALL_AUDIO_FILE, IDC_CK_IGNORE_ALBUMART}) {
        b.Check(id, 12, y, 12);
        // SS_NOTIFY makes the static control report clicks; without it OnCommand would get no
        // STN_CLICKED and the label could not toggle its box.
        b.Label(prefs_page::WrappedLabelId(id), 26, y + 1, 292, 18).style |= SS_NOTIFY;
        y += 22;
    }
    b.Register();
}

CPageSetMusic::CPageSetMusic() : YPropertyPage(static_cast<UINT>(IDD_PAGE_MUSIC)) {}

int CPageSetMusic::GetDialogId() {
    return IDD_PAGE_MUSIC;
}

BOOL CPageSetMusic::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    // Translation comes first, because WrapCheckText moves whatever text the boxes hold at that
    // moment.
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_MUSIC);
    for (int id : {IDC_CK_OPEN_ALL_AUDIO_FILE, IDC_CK_IGNORE_ALBUMART})
        prefs_page::WrapCheckText(this, id, prefs_page::WrappedLabelId(id));
    SetCheck(this, IDC_CK_OPEN_ALL_AUDIO_FILE, g_setting.bOpenAllAudioFile);
    SetCheck(this, IDC_CK_IGNORE_ALBUMART, g_setting.bDisableAlbumArtImage);
    return TRUE;
}

BOOL CPageSetMusic::OnCommand(WPARAM wParam, LPARAM lParam) {
    // A click on a box's label toggles the box.
    for (int id : {IDC_CK_OPEN_ALL_AUDIO_FILE, IDC_CK_IGNORE_ALBUMART})
        if (LOWORD(wParam) == prefs_page::WrappedLabelId(id) && HIWORD(wParam) == STN_CLICKED) {
            SetCheck(this, id, !GetCheck(this, id));
            return TRUE;
        }
    return YPropertyPage::OnCommand(wParam, lParam);
}

void CPageSetMusic::Apply() {
    // Without a window there are no boxes to read, so the settings keep their values.
    if (!m_hWnd) return;
    g_setting.bOpenAllAudioFile = GetCheck(this, IDC_CK_OPEN_ALL_AUDIO_FILE);
    g_setting.bDisableAlbumArtImage = GetCheck(this, IDC_CK_IGNORE_ALBUMART);
}

void CPageSetMusic::OnDestroy() {
    // WM_DESTROY reaches the page while its child controls still exist, so the boxes can be read
    // here.
    Apply();
    YPropertyPage::OnDestroy();
}

LRESULT CPageSetMusic::OnLanguageChanged(WPARAM, LPARAM) {
    // The page was translated again: its box texts move to their labels once more.
    for (int id : {IDC_CK_OPEN_ALL_AUDIO_FILE, IDC_CK_IGNORE_ALBUMART})
        prefs_page::WrapCheckText(this, id, prefs_page::WrappedLabelId(id));
    return 0;
}

// ---------------------------------------------------------------------------
// Time Jump

IMPLEMENT_DYNCREATE(CPageSetSeekTime, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetSeekTime, YPropertyPage)
ON_BN_CLICKED(IDC_BTN_DEFAULT, OnDefault)
ON_WM_DESTROY()
END_MESSAGE_MAP()

void CPageSetSeekTime::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_SEEKTIME, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_206);
    b.Group(IDC_STATIC_207, 5, 22, 320, 76);
    for (int i = 0; i < 3; ++i) {
        // Rows sit 16 units apart: y is 36, 52 and 68 for i = 0, 1 and 2.
        const short y = static_cast<short>(36 + i * 16);
        b.Label(kSeekRows[i].label, 12, y + 2, 140);
        b.Edit(kSeekRows[i].edit, 156, y, 44);
        b.Spin(kSeekRows[i].spin, 200, y);
        b.Label(kSeekRows[i].unit, 214, y + 2, 30);
    }
    b.Push(IDC_BTN_DEFAULT, 258, 78, 60, 14);
    b.Group(IDC_ST_KEYFRAMEINTERVAL, 5, 102, 320, 70);
    b.Check(IDC_CK_SEEK_KEYFRAME, 12, 116, 306);
    b.Label(IDC_STATIC_215, 12, 132, 306, 34);
    b.Register();
}

CPageSetSeekTime::CPageSetSeekTime() : YPropertyPage(static_cast<UINT>(IDD_PAGE_SEEKTIME)) {}

int CPageSetSeekTime::GetDialogId() {
    return IDD_PAGE_SEEKTIME;
}

BOOL CPageSetSeekTime::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_SEEKTIME);
    for (int i = 0; i < 3; ++i) {
        m_edits[i].SubclassDlgItem(kSeekRows[i].edit, this);
        m_spins[i].SubclassDlgItem(kSeekRows[i].spin, this);
        // The spin is tied to its edit and given its range and step before the stored value is set
        // as its position.
        m_spins[i].SetBuddyEdit(&m_edits[i]);
        m_spins[i].SetRange(1.0f, 1000.0f);
        m_spins[i].SetStep(1.0f);
        m_spins[i].SetPos(static_cast<float>(g_setting.*kSeekRows[i].value));
    }
    SetCheck(this, IDC_CK_SEEK_KEYFRAME, g_setting.bSeekKeyframe);
    return TRUE;
}

void CPageSetSeekTime::OnDefault() {
    // Changes the spins alone. The settings receive 10, 60 and 300 when Apply runs, and the
    // keyframe box stays as it is.
    for (int i = 0; i < 3; ++i) m_spins[i].SetPos(kSeekRows[i].fallback);
}

void CPageSetSeekTime::Apply() {
    if (!m_hWnd) return;
    // The spin works in floats and the setting is a whole number, so a fraction is cut off: 12.7
    // is stored as 12.
    for (int i = 0; i < 3; ++i) g_setting.*kSeekRows[i].value = static_cast<int>(static_cast<unsigned>(m_spins[i].GetPos()));
    g_setting.bSeekKeyframe = GetCheck(this, IDC_CK_SEEK_KEYFRAME);
}

void CPageSetSeekTime::OnDestroy() {
    Apply();
    YPropertyPage::OnDestroy();
}
