/*
 * Builds the about box: a property sheet with a product page and three read-only text pages.
 * Constructing the pages registers their dialog templates, and each page fills its controls when
 * its dialog is initialised. The sheet names the tabs, rearranges itself once when first shown,
 * and turns the standard OK, Cancel and Help buttons into homepage, close and update. Whatever
 * reaches outside the box, such as opening a URL or starting a program, goes through the one
 * shared AboutHost, whose functions can be replaced and reset.
 */
#include "dialogs/AboutSheet.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "app/ShellUtilities.h"
#include "app/UpdateCheck.h"
#include "common/IniFunctions.h"
#include "common/PathFunctions.h"
#include "common/ShellHelpers.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "platform/core/Files.h"
#include "platform/text/TextConv.h"
#include "platform/ui/WinControls.h"
#include "platform/ui/WinResources.h"

#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace about_sheet {

// The program the logo's double-click starts, beside the player.
constexpr const wchar_t* kLogoProgram = L"vekabout-extra";

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    for (size_t i = 0; prefix[i]; ++i) {
        // A text shorter than the prefix does not match.
        if (i >= text.size()) return false;
        if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
    }
    return true;
}

// Starts the program with its own path as the only argument and the player's environment. A failed
// start is silent.
void RunBesideProgram(const std::wstring& path) {
    const std::string native = vek::PathToNative(path);
    // Points into `native`, which must stay alive and unchanged until the spawn call has returned.
    char* argv[] = {const_cast<char*>(native.c_str()), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, native.c_str(), nullptr, nullptr, argv, environ) != 0) return;
    // Not waited for: the child is reaped when the player ends.
}

AboutHost DefaultHost() {
    AboutHost host;
    host.openUrl = [](const std::wstring& url) { Yul::OpenUrlInBrowser(url); };
    host.checkForUpdate = [](HWND owner, std::function<void()> installing) {
        // Only the result 1 runs the callback; with other results the about box stays open.
        CheckForUpdate(owner, 0, 0, 0, 1, 1, 1, [installing = std::move(installing)](int result) {
            if (result == 1) installing();
        });
    };
    host.closeMainWindow = [] {
        // Posted, not sent, so the caller finishes its own work before the main window handles the
        // close.
        if (CWnd* main = AfxGetMainWnd()) ::PostMessageW(main->m_hWnd, WM_CLOSE, 0, 0);
    };
    host.runProgram = RunBesideProgram;
    return host;
}

// The common frame of the four pages, which gives them one size. The caller adds the controls.
DialogTemplate PageFrame(const wchar_t* caption) {
    DialogTemplate t;
    t.style = WS_CHILD | WS_CAPTION | DS_SETFONT;
    t.cx = 270;
    t.cy = 190;
    t.caption = caption;
    t.fontFace = L"MS Shell Dlg";
    t.pointSize = 8;
    return t;
}

void RegisterTextPage(int id, int editId, const wchar_t* caption) {
    DialogTemplate t = PageFrame(caption);
    // The edit control leaves a margin of 7 units on each side: 7 + 256 + 7 is the frame's 270,
    // and 7 + 176 + 7 its 190.
    t.items = {DialogItemTemplate{WC_EDITW, L"", editId,
                                  WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY |
                                      ES_AUTOVSCROLL | WS_TABSTOP,
                                  0, 7, 7, 256, 176, 0}};
    vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(id), t);
}

} // namespace about_sheet

// Created at the first call. Callers get a reference, so a function replaced in it takes effect
// everywhere.
AboutHost& TheAboutHost() {
    static AboutHost host = about_sheet::DefaultHost();
    return host;
}

// Assigns into the same object, so references already held stay valid.
void ResetAboutHost() { TheAboutHost() = about_sheet::DefaultHost(); }

std::wstring AboutLinkTarget(const std::wstring& text) {
    if (about_sheet::StartsWithNoCase(text, L"http")) return text;
    if (about_sheet::StartsWithNoCase(text, L"www.")) return L"http://" + text;
    const size_t at = text.find(L'@');
    if (at != std::wstring::npos && at > 0) return L"mailto:" + text;
    return std::wstring();
}

std::wstring AboutTextFolder(int builtLanguage) {
    return Yul::GetProgramFolder() + L"Text." + LanguageCodeOf(builtLanguage) + L"/";
}

UINT AboutTextCodePage(int settingLanguage) {
    // Korean, English, Japanese, Simplified and Traditional Chinese, Russian,
    // Spanish, Thai; English and unknown languages use the system's page.
    static const UINT kPages[] = {949, 0, 932, 936, 950, 1251, 1252, 874};
    // Index 2 gives 932; index 1 holds 0 and, like -1 or 8, ends at the system's page.
    const UINT page = settingLanguage >= 0 && settingLanguage < 8 ? kPages[settingLanguage] : 0;
    return page ? page : GetACP();
}

// =================== the product page ===================

BOOL CAboutContactLink::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    // The base goes first so that its handling of the text stays in force; only the background
    // brush is then replaced. A system colour brush belongs to the system and must not be deleted.
    const BOOL handled = CMyHyperLink::OnChildNotify(message, wParam, lParam, pResult);
    if (message == WM_CTLCOLORSTATIC && handled && pResult)
        *pResult = reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_3DFACE));
    return handled;
}

BEGIN_MESSAGE_MAP(CAbout_Vek, YPropertyPage)
ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

void CAbout_Vek::RegisterTemplate() {
    static std::once_flag once;
    // Runs once per process, although each page constructed comes through here.
    std::call_once(once, [] {
        DialogTemplate t = about_sheet::PageFrame(L"Vek Player");
        const DWORD text = WS_CHILD | WS_VISIBLE | SS_LEFT;
        // Only the link has SS_NOTIFY, so it receives mouse clicks itself. The logo has not, and
        // clicks on it fall through to the page, where OnLButtonDblClk depends on them.
        t.items = {
            DialogItemTemplate{WC_STATICW, L"", IDC_STATIC_LOGO, WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE, 0,
                               7, 7, 256, 70, 0},
            DialogItemTemplate{WC_STATICW, L"Copyright (C) QUINDLE", IDC_STATIC_28, text, 0, 20, 95, 236, 10, 0},
            DialogItemTemplate{WC_STATICW, L"All rights reserved.", IDC_STATIC_27, text, 0, 20, 107, 236, 10, 0},
            DialogItemTemplate{WC_STATICW, L"Visit our website for FAQ pages and customer support.", IDC_STATIC_MAIL0,
                               text, 0, 20, 135, 236, 10, 0},
            DialogItemTemplate{WC_STATICW, L"VEK Player Support Center", IDC_STATIC_MAIL, text | SS_NOTIFY, 0, 20,
                               148, 236, 10, 0},
        };
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_ABOUT_VEK), t);
    });
}

CAbout_Vek::CAbout_Vek() : YPropertyPage(static_cast<UINT>(IDD)) { RegisterTemplate(); }
CAbout_Vek::~CAbout_Vek() = default;

void CAbout_Vek::DoDataExchange(CDataExchange* pDX) {
    YPropertyPage::DoDataExchange(pDX);
    // Ties the link object to its control, which must have happened before OnInitDialog sets the
    // URL.
    DDX_Control(pDX, IDC_STATIC_MAIL, m_linkMail);
}

BOOL CAbout_Vek::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    // Must come before the texts are read below, because the link's target is taken from the
    // translated controls.
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);

    std::wstring link;
    GetDlgItemText(IDC_STATIC_MAIL, link);
    std::wstring target = AboutLinkTarget(link);
    // When the link's own text is no address, the line above it is tried. If that one supplies the
    // target, it is blanked. Neither text in the template is an address, so without one from the
    // translation the target stays empty.
    if (target.empty()) {
        std::wstring caption;
        GetDlgItemText(IDC_STATIC_MAIL0, caption);
        if (caption.size() > 259) caption.resize(259);
        target = AboutLinkTarget(caption);
        if (!target.empty()) SetDlgItemText(IDC_STATIC_MAIL0, L" ");
    }
    m_linkMail.SetURL(target);

    // The logo: the product's name in large letters.
    m_fontLogo.CreateFont(-36, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                          ANTIALIASED_QUALITY, DEFAULT_PITCH, L"Arial");
    ::SendMessageW(::GetDlgItem(m_hWnd, IDC_STATIC_LOGO), WM_SETFONT, reinterpret_cast<WPARAM>(HFONT(m_fontLogo)), 0);
    SetDlgItemText(IDC_STATIC_LOGO, GetProductDisplayName());
    return TRUE;
}

void CAbout_Vek::OnLButtonDblClk(UINT, CPoint point) {
    RECT logo{};
    HWND control = ::GetDlgItem(m_hWnd, IDC_STATIC_LOGO);
    ::GetWindowRect(control, &logo);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&logo), 2);
    // The mouse point is in client coordinates, which is why the logo's screen rectangle was
    // mapped to the page first.
    if (!::PtInRect(&logo, point)) return;
    TheAboutHost().runProgram(Yul::GetProgramFolder() + about_sheet::kLogoProgram);
}

// =================== the text pages ===================

CAboutTextPage::CAboutTextPage(UINT id, int editId, const wchar_t* fileName, CGlobalSetting& setting)
    : YPropertyPage(id), m_id(id), m_editId(editId), m_fileName(fileName), m_setting(setting) {
    // Whichever text page is constructed first registers the templates of all three.
    static std::once_flag once;
    std::call_once(once, [] {
        about_sheet::RegisterTextPage(IDD_ABOUT_COPYRIGHT, IDC_EDIT_COPYRIGHT, L"Copyright Info");
        about_sheet::RegisterTextPage(IDD_ABOUT_HISTORY, IDC_EDIT_HISTORY, L"Update History");
        about_sheet::RegisterTextPage(IDD_ABOUT_SHORTCUT, IDC_EDIT_SHORTCUT, L"Shortcut Keys");
    });
}

BOOL CAboutTextPage::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, m_id);
    const bool shortcut = m_id == static_cast<UINT>(IDD_ABOUT_SHORTCUT);
    const int wide[4] = {10, 20, 30, 40};
    const int keys[5] = {5, 85, 95, 105, 115};
    // EM_SETTABSTOPS reads as many numbers as the count says, so the count and the array must be
    // chosen together: five stops for the shortcut list, four for the others.
    SendDlgItemMessage(m_editId, EM_SETTABSTOPS, shortcut ? 5 : 4,
                       reinterpret_cast<LPARAM>(shortcut ? keys : wide));
    if (shortcut) {
        // The font is a member because the edit control only borrows it and it has to outlive this
        // call. The face name comes from the language table.
        m_fixedFont.CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_STROKE_PRECIS,
                               CLIP_STROKE_PRECIS, DRAFT_QUALITY, FF_MODERN,
                               CUILanguage::GetInstance().GetText(L"SYSTEM_DEFAULT_FIXED_FONT_NAME", L"STRINGTABLE"));
        SendDlgItemMessage(m_editId, WM_SETFONT, reinterpret_cast<WPARAM>(HFONT(m_fixedFont)), TRUE);
    }
    // Two settings take part: the built language picks the folder, the setting language picks the
    // code page for decoding. Both are read now, not when the page was constructed.
    ShowTextFileInDlgItem(m_hWnd, m_editId, AboutTextFolder(m_setting.nBuiltLanguage) + m_fileName,
                          AboutTextCodePage(m_setting.nSettingLanguage));
    return TRUE;
}

// The three pages differ only in dialog, edit control and file; each id pair must match one
// registered by the base class.
CAbout_Copyright::CAbout_Copyright(CGlobalSetting& setting)
    : CAboutTextPage(IDD_ABOUT_COPYRIGHT, IDC_EDIT_COPYRIGHT, L"Copyright.txt", setting) {}
CAbout_History::CAbout_History(CGlobalSetting& setting)
    : CAboutTextPage(IDD_ABOUT_HISTORY, IDC_EDIT_HISTORY, L"History.txt", setting) {}
CAbout_Shortcut::CAbout_Shortcut(CGlobalSetting& setting)
    : CAboutTextPage(IDD_ABOUT_SHORTCUT, IDC_EDIT_SHORTCUT, L"Shortcut.txt", setting) {}

// =================== the sheet ===================

BEGIN_MESSAGE_MAP(CAboutSheet, YPropertySheet)
ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

CAboutSheet::CAboutSheet(const std::wstring& caption, CWnd* parent) : CAboutSheet(caption, g_setting, parent) {}

CAboutSheet::CAboutSheet(const std::wstring& caption, CGlobalSetting& setting, CWnd* parent)
    : YPropertySheet(caption.c_str(), parent), m_pageCopyright(setting), m_pageHistory(setting),
      m_pageShortcut(setting), m_setting(setting) {
    // Removes the Apply button and asks for a Help button, which Layout later labels as the update
    // button.
    m_psh.dwFlags |= PSH_NOAPPLYNOW | PSH_HASHELP;
    // The order of these calls fixes the tab indexes used by the name list in OnInitDialog. The
    // pages are members of the sheet, so only their addresses are passed.
    AddPage(&m_pageVek);
    AddPage(&m_pageCopyright);
    AddPage(&m_pageHistory);
    AddPage(&m_pageShortcut);
}

CAboutSheet::~CAboutSheet() = default;

BOOL CAboutSheet::OnInitDialog() {
    const BOOL result = YPropertySheet::OnInitDialog();
    CTabCtrl* tab = GetTabControl();
    const wchar_t* names[4] = {L"IDD_ABOUT_VEK", L"IDD_ABOUT_COPYRIGHT", L"IDD_ABOUT_HISTORY", L"IDD_ABOUT_SHORTCUT"};
    for (int i = 0; tab && i < 4; ++i) {
        // A local, writable copy, because the item structure takes a non-const pointer; it must
        // live until SetItem returns.
        std::wstring text = CUILanguage::GetInstance().GetText(names[i], names[i]);
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = text.data();
        tab->SetItem(i, &item);
    }
    return result;
}

void CAboutSheet::OnShowWindow(BOOL show, UINT status) {
    Default();
    (void)status;
    // Layout enlarges the window by what it measures, so a second run could enlarge it again; the
    // flag limits it to the first show.
    if (show && !m_laidOut) {
        m_laidOut = true;
        Layout();
    }
}

void CAboutSheet::Layout() {
    CTabCtrl* tab = GetTabControl();
    if (!tab) return;
    CRect client;
    GetClientRect(&client);
    RECT display = client;
    tab->AdjustRect(FALSE, &display);
    // The space the tabs take beyond one caption height, and never negative: with a top of 45 and
    // a caption of 23 it is 22, with a top of 20 it is 0.
    const int grow = std::max(0, static_cast<int>(display.top) - ::GetSystemMetrics(SM_CYCAPTION));
    CRect tabRect;
    tab->GetWindowRect(&tabRect);
    ScreenToClient(&tabRect);
    tabRect.bottom += grow;
    tab->MoveWindow(&tabRect);
    CRect window;
    GetWindowRect(&window);
    // The window grows by as much as the tab control did, so the strip below it keeps its height
    // for the buttons.
    SetWindowPos(nullptr, 0, 0, window.Width(), window.Height() + grow, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Read again because the button positions depend on the new size.
    GetClientRect(&client);

    CUILanguage& language = CUILanguage::GetInstance();
    const struct {
        int id;
        const wchar_t* key;
        int width; // 0: keep
    } buttons[] = {{IDHELP, L"TEXT_UPDATE", 0}, {IDCANCEL, L"TEXT_CLOSE", 0}, {IDOK, L"TEXT_HOMEPAGE", 146}};
    // Buttons are placed from right to left, 14 pixels from the edge and 7 apart. With a client
    // width of 400 and buttons 75 wide, update starts at 311, close at 229 and the 146 wide
    // homepage button at 76.
    int right = client.right - 14;
    for (const auto& b : buttons) {
        HWND button = ::GetDlgItem(m_hWnd, b.id);
        // A missing button leaves no gap, since the right edge has not moved yet.
        if (!button) continue;
        RECT r{};
        ::GetWindowRect(button, &r);
        const int width = b.width ? b.width : static_cast<int>(r.right - r.left);
        const int height = static_cast<int>(r.bottom - r.top);
        ::SetWindowTextW(button, language.GetText(b.key, L"STRINGTABLE"));
        ::ShowWindow(button, SW_SHOW);
        ::MoveWindow(button, right - width, tabRect.bottom + 7, width, height, TRUE);
        right -= width + 7;
    }
    SetActivePage(0);
}

BOOL CAboutSheet::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    AboutHost& host = TheAboutHost();
    switch (id) {
    case IDOK: {
        // The address is looked up in a section of setting.ini named "URL" plus the language code.
        // The sheet stays open afterwards.
        const std::wstring section = std::wstring(L"URL") + LanguageCodeOf(m_setting.nSettingLanguage);
        host.openUrl(Yul::AppIniReadString(section, L"URL_APPHOMEPAGE", L"setting.ini"));
        return TRUE;
    }
    case IDCANCEL:
        // Closing ends the dialog with IDOK as well, so the result does not tell the ways of
        // leaving apart.
        EndDialog(IDOK);
        return TRUE;
    case IDHELP:
        // The answer comes later; the sheet's end drops it.
        host.checkForUpdate(m_hWnd, [this] {
            // The sheet is ended before the main window is asked to close.
            EndDialog(IDOK);
            TheAboutHost().closeMainWindow();
        });
        return TRUE;
    default:
        return YPropertySheet::OnCommand(wParam, lParam);
    }
}
