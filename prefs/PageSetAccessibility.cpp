// The Accessibility page: subtitles read aloud. Every change is stored and
// handed to the main window's speech at once; the page has a speech object of
// its own for the test line and the switch-on notice.

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"

#include "app/GlobalSetting.h"
#include "common/UILanguage.h"
#include "dialogs/TextToSpeech.h"
#include "lang/ResourceIds.h"
#include "mainwnd/BaseWndControl.h"
#include "platform/com/ComRuntime.h"

using prefs_page::Enable;
using prefs_page::GetCheck;
using prefs_page::MainWnd;
using prefs_page::SetCheck;

namespace {

// What the "use" box enables besides itself.
constexpr int kAccessibilityDependents[] = {
    IDC_CB_TTSENGINE,       IDC_SD_TTSSPEED,        IDC_SD_TTSVOLUME,        IDC_CK_TTSACTIVENOTIFY,
    IDC_CK_TTSREADCONTINUE, IDC_STATIC_TTSVOICESEL, IDC_STATIC_TTSSPEED,     IDC_STATIC_TTSVOL,
    IDC_EDIT_TTSSAMPLE,     IDC_BTN_TTSTEST,        IDC_BTN_RESET_TTSSPEED,  IDC_BTN_RESET_TTSVOLUME,
    IDC_STATIC_TTSTEST,     IDC_STATIC_TTSGB};

// Shows the speech settings and stores each change at once. OnInitDialog fills the controls from
// g_setting; after that, command and slider messages lead to Apply, which copies every control
// back to g_setting and then tells the main window. The page's own m_speech is separate from that
// path: it supplies the voice list and speaks the test line and the notice. Because the handlers
// read g_setting rather than the controls, Apply has to run before anything that depends on a new
// value.
int AccessibilitySliderPos(HWND page, int id) {
    return static_cast<int>(::SendDlgItemMessageW(page, id, TBM_GETPOS, 0, 0));
}

// The buffer has one extra character for the terminating null, which the final resize cuts off
// again: a text of 2 characters is read into 3 and returned as 2.
std::wstring AccessibilityText(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    ::GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(length > 0 ? length : 0));
    return text;
}

// Returns the voice by name, or an empty string when no row is selected or its length cannot be
// read (both report a negative value).
std::wstring AccessibilitySelectedVoice(HWND page) {
    HWND list = ::GetDlgItem(page, IDC_CB_TTSENGINE);
    const auto row = ::SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (row < 0) return {};
    const auto length = ::SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(row), 0);
    if (length < 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    ::SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

} // namespace

IMPLEMENT_DYNCREATE(CPageSetAccessibility, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetAccessibility, YPropertyPage)
ON_WM_HSCROLL()
END_MESSAGE_MAP()

void CPageSetAccessibility::RegisterTemplate() {
    // Apart from the heading and the switch itself, the controls placed here are also listed in
    // kAccessibilityDependents; a new one needs an entry there to follow the switch.
    prefs_layout::Builder b(IDD_PAGE_ACCESSIBILITY, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_TTSVOICESEL2);
    b.Check(IDC_CK_TTSACTIVE, 7, 24, 316);
    b.Group(IDC_STATIC_TTSGB, 5, 40, 320, 148);
    b.Label(IDC_STATIC_TTSVOICESEL, 12, 54, 70);
    b.DropList(IDC_CB_TTSENGINE, 84, 52, 234, 120);
    b.Label(IDC_STATIC_TTSSPEED, 12, 73, 70);
    b.Slider(IDC_SD_TTSSPEED, 82, 70, 170, 15);
    b.Push(IDC_BTN_RESET_TTSSPEED, 256, 71, 62, 13);
    b.Label(IDC_STATIC_TTSVOL, 12, 92, 70);
    b.Slider(IDC_SD_TTSVOLUME, 82, 89, 170, 15);
    b.Push(IDC_BTN_RESET_TTSVOLUME, 256, 90, 62, 13);
    b.Label(IDC_STATIC_TTSTEST, 12, 111, 70);
    b.Edit(IDC_EDIT_TTSSAMPLE, 84, 109, 170);
    b.Push(IDC_BTN_TTSTEST, 256, 108, 62, 14);
    b.Check(IDC_CK_TTSACTIVENOTIFY, 12, 130, 306);
    b.Check(IDC_CK_TTSREADCONTINUE, 12, 144, 306);
    b.Register();
}

CPageSetAccessibility::CPageSetAccessibility()
    : YPropertyPage(static_cast<UINT>(IDD_PAGE_ACCESSIBILITY)), m_speech(std::make_unique<CTextToSpeech>()) {}

CPageSetAccessibility::~CPageSetAccessibility() = default;

int CPageSetAccessibility::GetDialogId() {
    return IDD_PAGE_ACCESSIBILITY;
}

// Each slider gets its range before its position, because a trackbar limits the position to its
// current range: a stored speed of -3 would become 0 under the default range of 0 to 100. Enabling
// comes last and follows the stored switch.
BOOL CPageSetAccessibility::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_ACCESSIBILITY);
    HWND list = ::GetDlgItem(m_hWnd, IDC_CB_TTSENGINE);
    ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
    if (m_speech->HasEngine()) {
        const int count = m_speech->GetVoiceCount();
        for (int i = 0; i < count; ++i) {
            wchar_t* name = nullptr;
            // A voice without a name is left out, so a row number can differ from the voice index.
            // That is why the choice is stored and passed on by name.
            if (FAILED(m_speech->GetVoiceName(&name, i)) || !name) continue;
            ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
            ::CoTaskMemFree(name);
        }
    }
    ::SendMessageW(list, CB_SETCURSEL, 0, 0);
    ::SetDlgItemTextW(m_hWnd, IDC_EDIT_TTSSAMPLE, prefs_page::Text(L"Lang_TTSSampleText").c_str());
    // The speed range goes below zero: its ends are set one by one.
    ::SendDlgItemMessageW(m_hWnd, IDC_SD_TTSSPEED, TBM_SETRANGEMIN, FALSE, -10);
    ::SendDlgItemMessageW(m_hWnd, IDC_SD_TTSSPEED, TBM_SETRANGEMAX, TRUE, 10);
    ::SendDlgItemMessageW(m_hWnd, IDC_SD_TTSSPEED, TBM_SETPOS, TRUE, g_setting.nTTSSpeed);
    ::SendDlgItemMessageW(m_hWnd, IDC_SD_TTSVOLUME, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    ::SendDlgItemMessageW(m_hWnd, IDC_SD_TTSVOLUME, TBM_SETPOS, TRUE, g_setting.nTTSVolume);
    // The stored voice by the list's own prefix search; the first voice when
    // it is not there (an empty list leaves the name empty).
    const auto found = ::SendMessageW(list, CB_FINDSTRING, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(g_setting.sTTSEngine.c_str()));
    // Row 0 is already selected above, so a match at 0 and no match at all (-1) both need nothing
    // more.
    if (!g_setting.sTTSEngine.empty() && found > 0) ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
    // Reads back what the list really selected, so that the setting, the list and m_speech agree
    // even when the stored voice was not found.
    g_setting.sTTSEngine = AccessibilitySelectedVoice(m_hWnd);
    m_speech->SelectVoice(g_setting.sTTSEngine);
    SetCheck(this, IDC_CK_TTSACTIVE, g_setting.bTTSActive);
    SetCheck(this, IDC_CK_TTSACTIVENOTIFY, g_setting.bTTSActiveNotify);
    SetCheck(this, IDC_CK_TTSREADCONTINUE, g_setting.bTTSReadContinue);
    UpdateEnabling();
    return TRUE;
}

void CPageSetAccessibility::UpdateEnabling() {
    const bool on = g_setting.bTTSActive == 1;
    for (int id : kAccessibilityDependents) Enable(this, id, on);
}

// Stores all the controls, whichever one changed. Without a window there is nothing to read, and
// going on would overwrite the settings with empty values. The main window is told last, when all
// the values are in place.
void CPageSetAccessibility::Apply() {
    if (!m_hWnd) return;
    g_setting.bTTSActive = GetCheck(this, IDC_CK_TTSACTIVE);
    g_setting.nTTSSpeed = AccessibilitySliderPos(m_hWnd, IDC_SD_TTSSPEED);
    g_setting.nTTSVolume = AccessibilitySliderPos(m_hWnd, IDC_SD_TTSVOLUME);
    g_setting.sTTSEngine = AccessibilitySelectedVoice(m_hWnd);
    g_setting.bTTSActiveNotify = GetCheck(this, IDC_CK_TTSACTIVENOTIFY);
    g_setting.bTTSReadContinue = GetCheck(this, IDC_CK_TTSREADCONTINUE);
    if (IBaseWndControl* main = MainWnd()) main->ApplySpeechSettings();
}

BOOL CPageSetAccessibility::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (id == IDC_CB_TTSENGINE && code == CBN_SELCHANGE) {
        Apply();
        m_speech->SelectVoice(g_setting.sTTSEngine);
        return TRUE;
    }
    if (code != BN_CLICKED) return YPropertyPage::OnCommand(wParam, lParam);
    switch (id) {
    case IDC_CK_TTSACTIVE:
        // Apply comes first because both the notice and UpdateEnabling read the new switch from
        // g_setting. The notice is spoken only on switching on.
        Apply();
        if (g_setting.bTTSActive == 1 && g_setting.bTTSActiveNotify == 1)
            m_speech->Speak(prefs_page::Text(L"Lang_TTSOn"));
        UpdateEnabling();
        return TRUE;
    case IDC_BTN_RESET_TTSSPEED:
        ::SendDlgItemMessageW(m_hWnd, IDC_SD_TTSSPEED, TBM_SETPOS, TRUE, 0);
        // Setting a trackbar position by message sends no WM_HSCROLL, so OnHScroll will not store
        // the reset value.
        Apply();
        return TRUE;
    case IDC_BTN_RESET_TTSVOLUME:
        ::SendDlgItemMessageW(m_hWnd, IDC_SD_TTSVOLUME, TBM_SETPOS, TRUE, 100);
        Apply();
        return TRUE;
    case IDC_BTN_TTSTEST:
        // Apply does not touch m_speech, so the test copies the current speed and volume into it
        // just before speaking.
        m_speech->m_rate = g_setting.nTTSSpeed;
        m_speech->m_volume = g_setting.nTTSVolume;
        m_speech->Speak(AccessibilityText(::GetDlgItem(m_hWnd, IDC_EDIT_TTSSAMPLE)));
        return TRUE;
    case IDC_CK_TTSACTIVENOTIFY:
    case IDC_CK_TTSREADCONTINUE:
        Apply();
        return TRUE;
    default:
        return YPropertyPage::OnCommand(wParam, lParam);
    }
}

void CPageSetAccessibility::OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
    // Trackbars report through WM_HSCROLL, with the notification code in place of a scroll code.
    // Codes 0 to 7 are the movements, dragging included, so the main window follows the thumb
    // live; 8 (TB_ENDTRACK) only ends a movement and is not applied again.
    if (MainWnd() && code <= 7 && bar && bar->m_hWnd) {
        const int id = ::GetDlgCtrlID(bar->m_hWnd);
        if (id == IDC_SD_TTSSPEED || id == IDC_SD_TTSVOLUME) Apply();
    }
    YPropertyPage::OnHScroll(code, pos, bar);
}
