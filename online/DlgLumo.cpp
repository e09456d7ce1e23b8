// The subtitle registration dialogs.

#include "online/DlgLumo.h"

#include "app/AppFiles.h"
#include "app/GlobalSetting.h"
#include "app/MediaFiles.h"
#include "app/ProgramIdentity.h"
#include "app/ShellUtilities.h"
#include "common/AviReader.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "online/LumoClient.h"
#include "platform/ui/WinControls.h"
#include "platform/ui/WinResources.h"

#include <cmath>
#include <mutex>

namespace {

// A std::wstring cannot be built from a null pointer, so a key without a text gives an empty
// string.
std::wstring LumoText(const wchar_t* key) {
    const wchar_t* text = CUILanguage::GetInstance().GetText(key, L"STRINGTABLE");
    return text ? text : L"";
}

// WS_CHILD and WS_VISIBLE are added here, so the tables below name only the styles particular to
// each control.
DialogItemTemplate LumoItem(LPCWSTR cls, LPCWSTR text, int id, DWORD style, short x, short y, short cx, short cy) {
    return DialogItemTemplate{cls, text, static_cast<WORD>(id), static_cast<DWORD>(WS_CHILD | WS_VISIBLE) | style, 0, x, y, cx, cy, 0};
}

// The ANSI code page of an interface language (0: the system's).
UINT LumoCodePageOf(int language) {
    switch (language) {
    case 0: return 949;
    case 2: return 932;
    case 3: return 936;
    case 4: return 950;
    case 5: return 1251;
    case 6: return 1252;
    case 7: return 874;
    // Numbers without a case of their own, 1 among them, end here.
    default: return 0;
    }
}

} // namespace

namespace vek::online {

// The order of each list matters: the dialog saves the position picked, not the language id, in
// g_setting.nLUMOLang. Moving or inserting an entry changes what a saved position means. The lists
// differ too: position 1 is 1033 for interface language 2 but 1028 for language 3.
std::vector<LumoLanguageChoice> LumoLanguageChoices(int interfaceLanguage) {
    switch (interfaceLanguage) {
    case 2: return {{L"IDS_SUBLANG_JPN", 1041}, {L"IDS_SUBLANG_ENG", 1033}, {L"IDS_SUBLANG_ALL", 0}};
    case 3:
    case 4:
        return {{L"IDS_SUBLANG_CHS", 2052}, {L"IDS_SUBLANG_CHT", 1028}, {L"IDS_SUBLANG_ENG", 1033},
                {L"IDS_SUBLANG_ALL", 0}};
    default: return {{L"IDS_SUBLANG_KOR", 1042}, {L"IDS_SUBLANG_ENG", 1033}, {L"IDS_SUBLANG_ALL", 0}};
    }
}

} // namespace vek::online

// ------------------------------------------------------------- the terms

BEGIN_MESSAGE_MAP(CDlgLUMOAccept, CDialog)
    ON_BN_CLICKED(IDC_CHECK_ACCEPT, OnCheckAccept)
END_MESSAGE_MAP()

void CDlgLUMOAccept::RegisterTemplate() {
    // The dialog's layout is built in code, so it must be registered under its id before a window
    // is created from it. The constructor calls this each time, and call_once lets only the first
    // call build the template.
    static std::once_flag once;
    std::call_once(once, [] {
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
        t.cx = 300;
        t.cy = 196;
        t.caption = L"Subtitle Registration";
        t.fontFace = L"MS Shell Dlg";
        t.pointSize = 8;
        t.items = {
            LumoItem(WC_STATICW, L"Please read before registering subtitles", IDC_STATIC, SS_LEFT, 10, 8, 280, 10),
            LumoItem(WC_STATICW,
                     L"Subtitles you register are shared with every user of the subtitle database, who can find "
                     L"them for the same video file.",
                     IDC_STATIC, SS_LEFT, 10, 24, 280, 20),
            LumoItem(WC_STATICW, L"1. Enter the subtitles' author in the rights-holder field.", IDC_STATIC, SS_LEFT, 16,
                     50, 274, 10),
            LumoItem(WC_STATICW, L"2. Do not register subtitles that infringe the rights of others.", IDC_STATIC,
                     SS_LEFT, 16, 64, 274, 10),
            LumoItem(WC_STATICW, L"3. Do not register obscene material.", IDC_STATIC, SS_LEFT, 16, 78, 274, 10),
            LumoItem(WC_STATICW,
                     L"The registrant bears the responsibility for registered subtitles; subtitles that break these "
                     L"rules may be deleted without notice.",
                     IDC_STATIC, SS_LEFT, 10, 98, 280, 20),
            LumoItem(WC_BUTTONW, L"I have read the rules above", IDC_CHECK_ACCEPT, WS_TABSTOP | BS_AUTOCHECKBOX, 10,
                     130, 280, 12),
            LumoItem(WC_BUTTONW, L"Agree", IDOK, WS_TABSTOP | BS_DEFPUSHBUTTON, 150, 172, 66, 16),
            LumoItem(WC_BUTTONW, L"Do not agree", IDCANCEL, WS_TABSTOP | BS_PUSHBUTTON, 224, 172, 66, 16),
        };
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_LUMO_ACCEPT), t);
    });
}

CDlgLUMOAccept::CDlgLUMOAccept(CWnd* parent) : CDialog(IDD, parent) {
    RegisterTemplate();
}

void CDlgLUMOAccept::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    // DDX_Check works on an int by reference, so the flag passes through a local. The copy back is
    // needed when reading the box and changes nothing when filling it.
    int checked = m_bAccept;
    DDX_Check(pDX, IDC_CHECK_ACCEPT, checked);
    m_bAccept = checked;
}

BOOL CDlgLUMOAccept::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    // OK starts disabled; a click on the box enables it through OnCheckAccept.
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(FALSE);
    return TRUE;
}

void CDlgLUMOAccept::OnCheckAccept() {
    // The auto checkbox has already toggled when the click is reported, so the new state must be
    // fetched into m_bAccept before it is tested.
    UpdateData(TRUE);
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(m_bAccept ? TRUE : FALSE);
}

// ------------------------------------------------------- the registration

void CDlgLumoRegist::RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
        t.cx = 320;
        t.cy = 300;
        t.caption = L"Register Subtitles";
        t.fontFace = L"MS Shell Dlg";
        t.pointSize = 8;
        // File names can be wider than the field: ES_AUTOHSCROLL lets the user scroll through
        // them, while ES_READONLY keeps them from being edited.
        const DWORD readOnly = WS_BORDER | ES_READONLY | ES_AUTOHSCROLL;
        // The order of the items is also the tab order and sets the bounds of the radio group.
        // WS_GROUP on IDC_RADIO_ACCEPT opens the group and WS_GROUP on IDOK ends it, so the two
        // radio buttons must stay next to each other between them.
        t.items = {
            LumoItem(WC_EDITW, L"", IDC_EDIT_NOTICE, WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 10, 8, 300,
                     60),
            LumoItem(WC_STATICW, L"Questions about rights: see the service's help page.", IDC_STATIC, SS_LEFT, 10, 72,
                     300, 10),
            LumoItem(WC_STATICW, L"", IDC_STATIC_LINK, SS_LEFT | SS_NOTIFY, 10, 84, 300, 10),
            LumoItem(WC_STATICW, L"Video file", IDC_STATIC, SS_LEFT, 10, 100, 70, 10),
            LumoItem(WC_EDITW, L"", IDC_EDIT_MOVIE_FILENAME, readOnly, 84, 98, 226, 13),
            LumoItem(WC_STATICW, L"Subtitle file", IDC_STATIC, SS_LEFT, 10, 118, 70, 10),
            LumoItem(WC_EDITW, L"", IDC_EDIT_SUB_FILENAME, readOnly, 84, 116, 226, 13),
            LumoItem(WC_STATICW, L"Video title", IDC_STATIC, SS_LEFT, 10, 140, 70, 10),
            LumoItem(WC_EDITW, L"", IDC_EDIT_TITLE, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 84, 138, 226, 13),
            LumoItem(WC_STATICW, L"Rights holder", IDC_STATIC, SS_LEFT, 10, 158, 70, 10),
            LumoItem(WC_EDITW, L"", IDC_EDIT_LICENSE, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 84, 156, 226, 13),
            LumoItem(WC_STATICW, L"Language", IDC_STATIC, SS_LEFT, 10, 176, 70, 10),
            LumoItem(WC_COMBOBOXW, L"", IDC_COMBO_LANG, WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 84, 174, 120, 80),
            LumoItem(WC_STATICW, L"Message", IDC_STATIC, SS_LEFT, 10, 194, 70, 10),
            LumoItem(WC_EDITW, L"", IDC_EDIT_MESSAGE, WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL, 84, 192,
                     226, 40),
            LumoItem(WC_BUTTONW, L"Do not agree", IDC_RADIO_ACCEPT, WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, 84,
                     240, 100, 12),
            LumoItem(WC_BUTTONW, L"Agree", IDC_RADIO_ACCEPT2, BS_AUTORADIOBUTTON, 190, 240, 100, 12),
            LumoItem(WC_BUTTONW, L"Register subtitles", IDOK, WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, 160, 276, 76,
                     16),
            LumoItem(WC_BUTTONW, L"Cancel", IDCANCEL, WS_TABSTOP | BS_PUSHBUTTON, 240, 276, 70, 16),
        };
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_LUMO_REGIST), t);
    });
}

CDlgLumoRegist::CDlgLumoRegist(CWnd* parent) : CDialog(IDD, parent) {
    RegisterTemplate();
    // The message, rights holder and answer of the last successful registration are offered again.
    // They are set before the window exists, and the exchange in CDialog::OnInitDialog carries
    // them into the controls.
    message = g_setting.sLUMOMessage;
    rightsHolder = g_setting.sLUMOLicense;
    accept = g_setting.bAcceptLUMOLicense;
}

void CDlgLumoRegist::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_COMBO_LANG, languageList);
    // Each length check follows directly on the exchange of its own field, because a failing DDV
    // check puts the focus on the control exchanged last.
    DDX_Text(pDX, IDC_EDIT_MESSAGE, message);
    DDV_MaxChars(pDX, message, 255);
    DDX_Text(pDX, IDC_EDIT_TITLE, title);
    DDV_MaxChars(pDX, title, 100);
    DDX_Text(pDX, IDC_EDIT_LICENSE, rightsHolder);
    DDV_MaxChars(pDX, rightsHolder, 100);
    // The value is the position in the radio group: 0 for "Do not agree", 1 for "Agree". OnOK
    // relies on this order.
    DDX_Radio(pDX, IDC_RADIO_ACCEPT, accept);
}

void CDlgLumoRegist::Say(const wchar_t* key) {
    MessageDlg(m_hWnd, LumoText(key), GetProductDisplayName(), MB_ICONINFORMATION, 0, 0);
}

BOOL CDlgLumoRegist::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    link.SubclassDlgItem(IDC_STATIC_LINK, this);
    link.EnableWindow(FALSE);
    link.ShowWindow(SW_HIDE);
    // These limits repeat those of DDV_MaxChars, so typing stops at the limit instead of failing
    // at OK. EM_LIMITTEXT does not shorten text set by the program: a title of 120 characters
    // taken from a file name stays whole, and UpdateData in OnOK then rejects it.
    for (int id : {IDC_EDIT_MESSAGE, IDC_EDIT_TITLE, IDC_EDIT_LICENSE})
        SendDlgItemMessage(id, EM_LIMITTEXT, id == IDC_EDIT_MESSAGE ? 255 : 100, 0);

    // The login runs on a thread of its own; OK waits for its answer.
    EnableOk(false);
    // The id and password are copied when the task is made, so the worker does not read the
    // settings.
    m_login = Yul::BackgroundWork::Start<int>(
        [id = g_setting.sID, password = g_setting.sMD5PW] { return LumoLogin(id, password); },
        [this](int& result) { OnLoginAnswered(result); });
    // Without a background task the login runs here, blocking the window, and its answer takes the
    // same path.
    if (!m_login) OnLoginAnswered(LumoLogin(g_setting.sID, g_setting.sMD5PW));
    // The direct path above can show a message box, and messages handled while it is open may
    // destroy the window. The controls below need it to exist.
    if (!m_hWnd || !IsWindow(m_hWnd)) return TRUE;
    const int language = g_setting.nSettingLanguage;
    const std::wstring notice =
        vek::app::FindProgramFile(std::wstring(L"Text.") + LanguageCodeOf(language) + L"/LumoNotice.txt");
    // The language that picked the notice's folder also picks the code page it is read with:
    // language 2 gives 932, for example.
    ShowTextFileInDlgItem(m_hWnd, IDC_EDIT_NOTICE, notice, LumoCodePageOf(language));
    SetDlgItemText(IDC_EDIT_MOVIE_FILENAME, mediaPath.c_str());
    SetDlgItemText(IDC_EDIT_SUB_FILENAME, subtitlePath.c_str());
    // The exchange ran before the title was known, so both the member and the control are set by
    // hand.
    title = Yul::GetFileTitleFromPath(mediaPath);
    SetDlgItemText(IDC_EDIT_TITLE, title.c_str());
    for (const auto& choice : vek::online::LumoLanguageChoices(language)) {
        const int item = languageList.AddString(LumoText(choice.key).c_str());
        // The item data carries the language id to OnOK. The combo box has no sorting style, so
        // positions stay those of the list.
        if (item >= 0) languageList.SetItemData(item, static_cast<DWORD_PTR>(choice.languageId));
    }
    // A position saved under another interface language may not exist here: 3 is valid in the four
    // entries of language 3 but not in the three of language 2. Then nothing is selected, and
    // ValidateInput asks for a choice.
    languageList.SetCurSel(g_setting.nLUMOLang >= 0 && g_setting.nLUMOLang < languageList.GetCount()
                               ? g_setting.nLUMOLang
                               : -1);
    if (!CollectFileInfo()) {
        Say(L"IDS_CANT_GET_MOVIE_AND_SUB_FILE_INFO");
        // The close is posted, so it is handled only after this method has returned.
        PostMessage(WM_CLOSE);
    }
    return TRUE;
}

void CDlgLumoRegist::EnableOk(bool enable) {
    if (CWnd* ok = GetDlgItem(IDOK)) ok->EnableWindow(enable ? TRUE : FALSE);
}

void CDlgLumoRegist::OnLoginAnswered(int result) {
    // The result was taken by value, so it outlives the task released here. The release comes
    // before the message box, during which other messages can be handled.
    m_login.reset();
    // Zero means the login succeeded; any other result closes the dialog after a message.
    if (result != 0) {
        Say(L"IDS_LUMO_AUTH_FAILED");
        PostMessage(WM_CLOSE);
        return;
    }
    EnableOk(true);
}

// The answers of both tasks are delivered through a plain pointer to this dialog, so the tasks are
// cancelled before the base class ends it.
void CDlgLumoRegist::OnCancel() {
    // What is under way is dropped: its answer never comes.
    if (m_login) m_login->Cancel();
    if (m_upload) m_upload->Cancel();
    m_login.reset();
    m_upload.reset();
    CDialog::OnCancel();
}

// Both files must yield a hash, or the registration cannot go on. The AVI header is optional: for
// media the reader does not open, the method still returns true and leaves size, play time and
// headerRead as they were.
bool CDlgLumoRegist::CollectFileInfo() {
    if (!HashFileHead(mediaPath, movieKey) || !HashFileHead(subtitlePath, subtitleKey)) return false;
    mediaFileSize = Yul::GetFileSize64(mediaPath);
    mediaFileName = Yul::GetFileNameFromPath(mediaPath);
    CAviReader avi;
    if (avi.Open(mediaPath, 0, 1) == 1) {
        width = static_cast<int>(avi.mainHeader.width);
        height = static_cast<int>(avi.mainHeader.height);
        const double rate = avi.videoHeader.rate;
        // Length times scale over rate gives seconds: 3000 frames with scale 1001 and rate 30000
        // make 100.1, rounded to 100. Working in double keeps the product from overflowing an
        // integer, and a rate of zero gives 0 instead of a division by zero.
        playSeconds = rate > 0 ? static_cast<int>(std::lround(static_cast<double>(avi.videoHeader.length) *
                                                              avi.videoHeader.scale / rate))
                               : 0;
        headerRead = true;
    }
    return true;
}

// The texts are read from the members, so UpdateData(TRUE) must have run first, while the language
// is read from the combo box itself. The order of the table decides which message comes first:
// only the first failed check is reported, and its control gets the focus.
bool CDlgLumoRegist::ValidateInput() {
    struct Check {
        bool failed;
        const wchar_t* key;
        int control;
    };
    const Check checks[] = {
        {title.empty(), L"IDS_LUMO_TITLE_NEEDED", IDC_EDIT_TITLE},
        {rightsHolder.empty(), L"IDS_LUMO_LICENSE_NEEDED", IDC_EDIT_LICENSE},
        {languageList.GetCurSel() < 0, L"IDS_LUMO_SUBLANG_NEEDED", IDC_COMBO_LANG},
        {message.empty(), L"IDS_LUMO_MESSAGE_NEEDED", IDC_EDIT_MESSAGE},
    };
    for (const Check& c : checks) {
        if (!c.failed) continue;
        Say(c.key);
        if (CWnd* control = GetDlgItem(c.control)) control->SetFocus();
        return false;
    }
    return true;
}

// CDialog::OnOK is not called here: the dialog stays open during the upload, and OnUploadAnswered
// decides whether it ends.
void CDlgLumoRegist::OnOK() {
    if (Busy()) return;
    if (!UpdateData(TRUE) || !ValidateInput()) return;
    if (accept == 0) {
        Say(L"IDS_LUMO_YOUMUST_ACCEPT_LICENSE");
        return;
    }
    // Two values are needed: the id goes to the service, the position into the settings. With
    // interface language 2 the first entry has position 0 and id 1041.
    const int selected = languageList.GetCurSel();
    const int languageId = static_cast<int>(languageList.GetItemData(selected));
    // The thread works on copies: the dialog is not its to read.
    auto upload = [languageId, width = width, height = height, playSeconds = playSeconds,
                   read = headerRead ? 1 : 0, size = mediaFileSize, subtitle = subtitlePath, title = title,
                   holder = rightsHolder, text = message, id = g_setting.sID, password = g_setting.sMD5PW,
                   movie = movieKey, subtitleKey = subtitleKey, name = mediaFileName] {
        return LumoUploadSubtitle(width, languageId, subtitle, title, holder, text, id, password, movie, subtitleKey,
                                  size, name, height, playSeconds, read);
    };
    // This must come before the upload starts, since the direct path below enables OK again in
    // OnUploadAnswered.
    EnableOk(false);
    // The position is captured with the task because the combo box stays usable meanwhile; what is
    // remembered later is the choice that was sent.
    m_upload = Yul::BackgroundWork::Start<int>(upload,
                                               [this, selected](int& result) { OnUploadAnswered(result, selected); });
    // The same function object runs here when no task could be started, and the window waits for
    // it.
    if (!m_upload) OnUploadAnswered(upload(), selected);
}

void CDlgLumoRegist::OnUploadAnswered(int result, int selected) {
    m_upload.reset();
    EnableOk(true);
    // Result 1 ends the dialog without a message and hands 3 to the caller, distinct from IDOK and
    // IDCANCEL.
    if (result == 1) {
        EndDialog(3);
        return;
    }
    Say(result == 0 ? L"IDS_LUMO_REGIST_SUCCESS" : result == 2 ? L"IDS_LUMO_REGIST_DUPE_ERR" : L"IDS_LUMO_REGIST_ERR");
    // After a duplicate (2) or another error the dialog stays open with OK enabled, so the user
    // can change the input and try again.
    if (result != 0) return;
    // Only a successful upload reaches this point, so failed or cancelled attempts leave the
    // remembered values alone.
    g_setting.nLUMOLang = selected;
    g_setting.sLUMOMessage = message;
    g_setting.sLUMOLicense = rightsHolder;
    g_setting.bAcceptLUMOLicense = accept;
    EndDialog(IDOK);
}
