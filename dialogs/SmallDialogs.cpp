/*
 * Builds the player's small modal dialogs from templates made in code. Each constructor registers
 * its class's template, then the modal loop creates the window, OnInitDialog translates and fills
 * it, and the handlers end it with a result code that the caller must read. The preset and skip
 * dialogs work on a settings object held by reference, which has to outlive them. The skip dialog
 * hands its answers to a replaceable set of functions instead of writing the settings itself. Two
 * free functions split a text at its first double bar.
 */
#include "dialogs/SmallDialogs.h"

#include "app/GlobalSetting.h"
#include "app/Presets.h"
#include "app/ProgramIdentity.h"
#include "common/MessageDlg.h"
#include "common/ShellHelpers.h"
#include "common/UILanguage.h"
#include "dialogs/DialogItems.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"
#include "online/browser/WebBrowserWnd.h"
#include "platform/text/Format.h"
#include "platform/ui/WinControls.h"
#include "platform/ui/WinResources.h"

#include <mutex>

namespace small_dialogs {

// Gives the common caption, font and centring; callers add the items and may change the style
// afterwards.
DialogTemplate Frame(const wchar_t* caption, short cx, short cy) {
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
    t.cx = cx;
    t.cy = cy;
    t.caption = caption;
    t.fontFace = L"MS Shell Dlg";
    t.pointSize = 8;
    return t;
}

DialogItemTemplate Text(const wchar_t* text, int id, short x, short y, short cx, short cy) {
    return DialogItemTemplate{WC_STATICW, text, id, WS_CHILD | WS_VISIBLE | SS_LEFT, 0, x, y, cx, cy, 0};
}

using vek::dialogs::Button;

DialogItemTemplate Check(const wchar_t* text, int id, short x, short y, short cx) {
    return DialogItemTemplate{WC_BUTTONW, text, id, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, x, y, cx,
                              10, 0};
}

using vek::dialogs::Group;

// The three setters use g_pBaseWnd without testing it, so hasMainWindow has to be asked first, as
// CDlgSectionSkip::OnOK does. The window is looked up at each call, not when the host is made.
SectionSkipHost DefaultSectionSkipHost() {
    SectionSkipHost host;
    host.hasMainWindow = [] { return g_pBaseWnd != nullptr; };
    host.setSectionSkipEnabled = [](BOOL on) { g_pBaseWnd->SetSectionSkipEnabled(on); };
    host.setSkipStart = [](BOOL on, int seconds) { g_pBaseWnd->SetSkipStart(on, seconds); };
    host.setSkipEnd = [](BOOL on, int seconds) { g_pBaseWnd->SetSkipEnd(on, seconds); };
    return host;
}

} // namespace small_dialogs

// =================== name and value texts ===================

std::wstring PairTextFirst(const std::wstring& text) {
    const size_t bars = text.find(L"||");
    return bars == std::wstring::npos ? std::wstring() : text.substr(0, bars);
}

// For "ab||cd" the bars are at 2, so the text from 4 on, "cd", is returned. The size test turns a
// start at or past the end into an empty text, so "ab||", "x" and an empty text all give an empty
// result and substr is not called out of range.
std::wstring PairTextSecond(const std::wstring& text) {
    const size_t bars = text.find(L"||");
    const size_t from = bars == std::wstring::npos ? 1 : bars + 2;
    return from >= text.size() ? std::wstring() : text.substr(from);
}

// =================== new equaliser preset ===================

BEGIN_MESSAGE_MAP(CDlgNewEQPreset, CDialog)
ON_EN_CHANGE(IDC_ED_PRESETNAME, OnChangeName)
END_MESSAGE_MAP()

void CDlgNewEQPreset::RegisterTemplate() {
    // Registration runs once per process however many dialogs are made. The id used below has to
    // match the class's IDD, since that is what the CDialog base is given to find the template.
    static std::once_flag once;
    std::call_once(once, [] {
        DialogTemplate t = small_dialogs::Frame(L"New Preset", 186, 58);
        t.items = {
            small_dialogs::Text(L"Preset title:", IDC_STATIC_64, 7, 10, 50, 9),
            DialogItemTemplate{WC_EDITW, L"", IDC_ED_PRESETNAME,
                               WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, 60, 8, 119, 13, 0},
            small_dialogs::Button(L"OK", IDOK, 75, 37, 50, BS_DEFPUSHBUTTON | WS_DISABLED),
            small_dialogs::Button(L"Cancel", IDCANCEL, 129, 37, 50),
        };
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_NEWEQPRESET), t);
    });
}

// Without an explicit settings object the program-wide one is used; the other constructor lets a
// caller supply its own list of presets.
CDlgNewEQPreset::CDlgNewEQPreset(CWnd* parent) : CDlgNewEQPreset(g_setting, parent) {}
CDlgNewEQPreset::CDlgNewEQPreset(CGlobalSetting& setting, CWnd* parent) : CDialog(IDD, parent), m_setting(setting) {
    RegisterTemplate();
}
CDlgNewEQPreset::~CDlgNewEQPreset() = default;

void CDlgNewEQPreset::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDOK, m_btnOk);
    DDX_Text(pDX, IDC_ED_PRESETNAME, m_strPresetName);
    DDV_MaxChars(pDX, m_strPresetName, kMaxNameLength);
}

BOOL CDlgNewEQPreset::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    // The edit control itself stops typing at the limit, so the length check in DoDataExchange is
    // not normally reached by typed text.
    SendDlgItemMessage(IDC_ED_PRESETNAME, EM_LIMITTEXT, kMaxNameLength, 0);
    return TRUE;
}

// The OK button starts disabled in the template and follows the field from here on: one character
// enables it, clearing the field disables it again.
void CDlgNewEQPreset::OnChangeName() {
    GetDlgItemText(IDC_ED_PRESETNAME, m_strPresetName);
    m_btnOk.EnableWindow(!m_strPresetName.empty());
}

// The base OnOK is not called, so the name is read from the control here. An empty name or one
// already in the preset list leaves the dialog open; IDOK therefore means that m_strPresetName is
// filled and was not in the list at that moment.
void CDlgNewEQPreset::OnOK() {
    GetDlgItemText(IDC_ED_PRESETNAME, m_strPresetName);
    if (m_strPresetName.empty()) return;
    if (FindPresetByName(m_setting.lstEQPresets, m_strPresetName)) {
        MessageDlg(m_hWnd, CUILanguage::GetInstance().GetText(L"lang_ExistEQPreset", L"STRINGTABLE"),
                   GetProductDisplayName(), 0, 0, 0);
        return;
    }
    EndDialog(IDOK);
}

// =================== update notice ===================

BEGIN_MESSAGE_MAP(CDlgNotifyUpdate, CDialog)
ON_BN_CLICKED(ID_UPDATESETTING, OnUpdateSettings)
END_MESSAGE_MAP()

void CDlgNotifyUpdate::RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        DialogTemplate t = small_dialogs::Frame(L"Update Notification", 320, 236);
        DialogItemTemplate rect = small_dialogs::Group(L"Update information", IDC_ST_RECT, 7, 7, 306, 184);
        // The group box only marks the place for the browser. It stays hidden, and OnInitDialog
        // reads its rectangle.
        rect.style &= ~static_cast<DWORD>(WS_VISIBLE);
        t.items = {
            rect,
            small_dialogs::Text(L"A newer version is available. Would you like to install it now?",
                                IDC_ST_NOTIFICATION, 7, 198, 306, 10),
            small_dialogs::Button(L"Update settings", ID_UPDATESETTING, 7, 215, 80),
            small_dialogs::Button(L"Update Now", IDOK, 185, 215, 60, BS_DEFPUSHBUTTON),
            small_dialogs::Button(L"Cancel", IDCANCEL, 253, 215, 60),
        };
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_NOTIFYUPDATE), t);
    });
}

CDlgNotifyUpdate::CDlgNotifyUpdate(const std::wstring& pageAddress, CWnd* parent)
    : CDialog(IDD, parent), m_pageAddress(pageAddress) {
    RegisterTemplate();
}

CDlgNotifyUpdate::~CDlgNotifyUpdate() = default;

BOOL CDlgNotifyUpdate::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    RECT area{};
    // The rectangle comes in screen coordinates, while the browser is a child placed in client
    // coordinates, so both corners are mapped as two points.
    HWND rect = ::GetDlgItem(m_hWnd, IDC_ST_RECT);
    ::GetWindowRect(rect, &area);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&area), 2);
    // The browser is held locally until its window exists. When Create fails, m_browser stays null
    // and the dialog still opens with its text and buttons but without the page.
    auto browser = std::make_unique<CWebBrowserWnd>();
    if (!browser->Create(m_hWnd)) return TRUE;
    m_browser = std::move(browser);
    m_browser->MoveTo(area, TRUE);
    ::ShowWindow(m_browser->m_hWnd, SW_SHOW);
    m_browser->Navigate(m_pageAddress, false);
    return TRUE;
}

// The results differ from the usual meaning: IDCANCEL from this dialog stands for the settings
// button, while dismissing it gives IDNO. A caller must not treat IDCANCEL as a plain refusal.
void CDlgNotifyUpdate::OnOK() { EndDialog(IDYES); }
void CDlgNotifyUpdate::OnCancel() { EndDialog(IDNO); }
void CDlgNotifyUpdate::OnUpdateSettings() { EndDialog(IDCANCEL); }

// =================== intro and outro skip ===================

SectionSkipHost& TheSectionSkipHost() {
    // One host is shared by every skip dialog. It is returned by reference, so assigning to it
    // replaces the functions for later calls until ResetSectionSkipHost puts the defaults back.
    static SectionSkipHost host = small_dialogs::DefaultSectionSkipHost();
    return host;
}

void ResetSectionSkipHost() { TheSectionSkipHost() = small_dialogs::DefaultSectionSkipHost(); }

BEGIN_MESSAGE_MAP(CDlgSectionSkip, CDialog)
ON_BN_CLICKED(IDC_CK_SKIPACTIVE, UpdateEnabling)
ON_BN_CLICKED(IDC_CK_INTRO, UpdateEnabling)
ON_BN_CLICKED(IDC_CK_OUTRO, UpdateEnabling)
END_MESSAGE_MAP()

void CDlgSectionSkip::RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        DialogTemplate t = small_dialogs::Frame(L"Intro/Outro Frame Skip", 230, 150);
        const DWORD edit = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_RIGHT;
        const DWORD spin = WS_CHILD | WS_VISIBLE | UDS_ARROWKEYS | UDS_NOTHOUSANDS;
        t.items = {
            small_dialogs::Group(L"Description", IDC_STATIC_65, 7, 5, 216, 40),
            small_dialogs::Text(L"Automatically skip a pre-defined amount of time at the beginning and/or end of a "
                                L"video when played.",
                                IDC_STATIC_67, 14, 16, 202, 24),
            small_dialogs::Group(L"Settings", IDC_STATIC_68, 7, 50, 216, 74),
            small_dialogs::Check(L"Enable frame skip", IDC_CK_SKIPACTIVE, 14, 62, 180),
            small_dialogs::Check(L"Intro (Beginning):", IDC_CK_INTRO, 24, 82, 82),
            small_dialogs::Text(L"Skip", IDC_STATIC_69, 108, 83, 20, 9),
            DialogItemTemplate{WC_EDITW, L"", IDC_ED_INTRO, edit, 0, 130, 81, 44, 12, 0},
            DialogItemTemplate{UPDOWN_CLASSW, L"", IDC_SP_INTRO, spin, 0, 174, 81, 10, 12, 0},
            small_dialogs::Text(L"seconds.", IDC_STATIC_70, 187, 83, 32, 9),
            small_dialogs::Check(L"Outro (Ending):", IDC_CK_OUTRO, 24, 102, 82),
            small_dialogs::Text(L"Skip", IDC_STATIC_71, 108, 103, 20, 9),
            DialogItemTemplate{WC_EDITW, L"", IDC_ED_OUTRO, edit, 0, 130, 101, 44, 12, 0},
            DialogItemTemplate{UPDOWN_CLASSW, L"", IDC_SP_OUTRO, spin, 0, 174, 101, 10, 12, 0},
            small_dialogs::Text(L"seconds.", IDC_STATIC_72, 187, 103, 32, 9),
            small_dialogs::Button(L"OK", IDOK, 119, 130, 50, BS_DEFPUSHBUTTON),
            small_dialogs::Button(L"Cancel", IDCANCEL, 173, 130, 50),
        };
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_SET_SECTIONSKIP), t);
    });
}

CDlgSectionSkip::CDlgSectionSkip(CWnd* parent) : CDlgSectionSkip(g_setting, parent) {}
CDlgSectionSkip::CDlgSectionSkip(CGlobalSetting& setting, CWnd* parent) : CDialog(IDD, parent), m_setting(setting) {
    RegisterTemplate();
}
CDlgSectionSkip::~CDlgSectionSkip() = default;

void CDlgSectionSkip::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CK_SKIPACTIVE, m_checkActive);
    DDX_Control(pDX, IDC_CK_INTRO, m_checkIntro);
    DDX_Control(pDX, IDC_CK_OUTRO, m_checkOutro);
    DDX_Control(pDX, IDC_ED_INTRO, m_editIntro);
    DDX_Control(pDX, IDC_ED_OUTRO, m_editOutro);
    DDX_Control(pDX, IDC_SP_INTRO, m_spinIntro);
    DDX_Control(pDX, IDC_SP_OUTRO, m_spinOutro);
}

BOOL CDlgSectionSkip::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    // Intro and outro get the same treatment, so the controls are paired by reference and set in
    // one loop. A float holds whole numbers exactly well beyond kMaxSeconds, so the casts lose
    // nothing within the range.
    const struct {
        YNumSpinCtrl& spin;
        YNumEdit& edit;
        int seconds;
    } pairs[] = {{m_spinIntro, m_editIntro, m_setting.nIntroSec}, {m_spinOutro, m_editOutro, m_setting.nOutroSec}};
    for (const auto& p : pairs) {
        p.spin.SetBuddyEdit(&p.edit);
        p.spin.SetRange(0.0f, static_cast<float>(kMaxSeconds));
        p.spin.SetStep(1.0f);
        p.spin.SetPos(static_cast<float>(p.seconds));
    }
    m_checkActive.SetCheck(m_setting.bSectionSkip ? BST_CHECKED : BST_UNCHECKED);
    m_checkIntro.SetCheck(m_setting.bIntroSkip ? BST_CHECKED : BST_UNCHECKED);
    m_checkOutro.SetCheck(m_setting.bOutroSkip ? BST_CHECKED : BST_UNCHECKED);
    // Must follow the three SetCheck calls, because it reads the boxes to decide what is enabled.
    UpdateEnabling();
    return TRUE;
}

// The main box governs everything, and each side's edit and spin need their own box as well. With
// the main box off all six dependent controls are disabled, but the intro and outro ticks are kept
// and count again when it is switched back on.
void CDlgSectionSkip::UpdateEnabling() {
    const BOOL active = m_checkActive.GetCheck() == BST_CHECKED;
    const BOOL intro = active && m_checkIntro.GetCheck() == BST_CHECKED;
    const BOOL outro = active && m_checkOutro.GetCheck() == BST_CHECKED;
    m_checkIntro.EnableWindow(active);
    m_checkOutro.EnableWindow(active);
    m_editIntro.EnableWindow(intro);
    m_spinIntro.EnableWindow(intro);
    m_editOutro.EnableWindow(outro);
    m_spinOutro.EnableWindow(outro);
}

// Without a main window nothing is handed over, yet the dialog still closes with IDOK. The seconds
// are passed even for an unticked side, so the number survives beside the off flag. Only
// hasMainWindow is tested for being set: a replacement host that answers true must supply all
// three setters, as calling an empty std::function throws.
void CDlgSectionSkip::OnOK() {
    SectionSkipHost& host = TheSectionSkipHost();
    if (host.hasMainWindow && host.hasMainWindow()) {
        host.setSectionSkipEnabled(m_checkActive.GetCheck() == BST_CHECKED);
        host.setSkipStart(m_checkIntro.GetCheck() == BST_CHECKED, static_cast<int>(m_editIntro.GetValue()));
        host.setSkipEnd(m_checkOutro.GetCheck() == BST_CHECKED, static_cast<int>(m_editOutro.GetValue()));
    }
    EndDialog(IDOK);
}

// =================== shutdown count-down ===================

BEGIN_MESSAGE_MAP(CDlgShutdown, CDialog)
ON_WM_TIMER()
END_MESSAGE_MAP()

void CDlgShutdown::RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        DialogTemplate t = small_dialogs::Frame(L"Shutdown Reservation", 250, 96);
        // Added to the common style so that the notice comes up above other windows and takes the
        // foreground.
        t.style |= DS_SYSMODAL | DS_SETFOREGROUND;
        t.items = {
            small_dialogs::Group(L"Shutdown Reservation", IDC_STATIC_24, 7, 5, 236, 64),
            small_dialogs::Text(L"Files / Playlist have finished playing. Preparing to shutdown computer.\nPress "
                                L"'Cancel' if you do not want to shutdown at this time.",
                                IDC_STATIC_25, 14, 17, 222, 34),
            small_dialogs::Text(L"", IDC_STATIC_NOTICE, 14, 54, 222, 9),
            small_dialogs::Button(L"Cancel", IDOK, 100, 76, 50, BS_DEFPUSHBUTTON),
        };
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_SHUTDOWN), t);
    });
}

// The button labelled Cancel carries IDOK and is the default, so pressing Enter calls the shutdown
// off too. Callers must compare the result with kResultShutdown and take anything else as a
// refusal.
CDlgShutdown::CDlgShutdown(CWnd* parent) : CDialog(IDD, parent) { RegisterTemplate(); }
CDlgShutdown::~CDlgShutdown() = default;

BOOL CDlgShutdown::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    // Set again here, so that a dialog object shown a second time starts from the full count.
    m_secondsLeft = kSecondsBeforeShutdown;
    SetTimer(0, 1000, nullptr);
    if (::GetForegroundWindow() != m_hWnd) Yul::ForceForegroundWindow(m_hWnd);
    return TRUE;
}

// Counts down once a second. From 30 the first tick shows 29, the thirtieth shows 0, and the
// thirty-first reaches -1 and ends the dialog, so the user has about 31 seconds in all.
void CDlgShutdown::OnTimer(UINT_PTR id) {
    if (id != 0) return;
    --m_secondsLeft;
    if (m_secondsLeft < 0) {
        // The timer is stopped before the dialog ends so that no further tick counts on.
        KillTimer(0);
        EndDialog(kResultShutdown);
        return;
    }
    // Brings the dialog to the front again at 20, 10 and 0 seconds left, in case the user has
    // moved to another window.
    if (m_secondsLeft % 10 == 0) Yul::ForceForegroundWindow(m_hWnd);
    SetDlgItemText(IDC_STATIC_NOTICE,
                   vek::text::FormatPrintf(
                       CUILanguage::GetInstance().GetText(L"lang_ShutDownAfterSec", L"STRINGTABLE"), {m_secondsLeft}));
}

// =================== one modal loop ===================

CDummyDlg::CDummyDlg(CWnd* parent) : CDialog(IDD, parent) { RegisterTemplate(); }
CDummyDlg::~CDummyDlg() = default;

void CDummyDlg::RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        DialogTemplate t = small_dialogs::Frame(L"", 20, 20);
        // Replaces the whole common style: no caption, frame or centring is wanted for a window
        // that is not meant to be seen.
        t.style = WS_POPUP | DS_SETFONT;
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_DUMMY), t);
    });
}

BOOL CDummyDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Ending the dialog during initialisation lets DoModal return 0 as soon as its loop starts,
    // before the window is shown.
    EndDialog(0);
    return TRUE;
}
