/*
 * Offers the named addresses of one list file and hands the chosen or typed address back through
 * m_strURL and m_strTitle. OnInitDialog fills the combo from the folder, then LoadUrlList reads
 * the file named in the settings, trying XML, INI and plain text in that order. Rows carry
 * pointers into m_urlList, so the control and that list are cleared and refilled together.
 * Selecting a row copies its address into the edit box, and OnOK reads the edit box back, so an
 * address edited by hand wins over the row.
 */
#include "dialogs/DlgOpenURL.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/IniFunctions.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "common/ShellHelpers.h"
#include "common/UILanguage.h"
#include "common/UrlFunctions.h"
#include "common/YXmp.h"
#include "engine/CheckMediaFormat.h"
#include "lang/ResourceIds.h"
#include "platform/core/Files.h"
#include "platform/profile/Profile.h"
#include "platform/text/TextConv.h"
#include "platform/ui/WinControls.h"
#include "platform/ui/WinResources.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <mutex>
#include <vector>
#include <cwctype>

namespace dlg_open_url {

// Folds A to Z alone, so the result does not depend on the locale and other letters keep their
// case.
std::wstring LowerAscii(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

// Names of the folder's regular files whose extension is `extension` (any case).
std::vector<std::wstring> FilesWithExtension(const std::wstring& folder, const std::wstring& extension) {
    std::vector<std::wstring> names;
    DIR* dir = ::opendir(vek::PathToNative(folder).c_str());
    // A folder that cannot be opened counts as empty, so the combo simply gets no entries.
    if (!dir) return names;
    while (dirent* entry = ::readdir(dir)) {
        const std::wstring name = vek::text::Utf8ToWide(entry->d_name);
        // Drops a file called just ".asx" and keeps the subtraction in the next line from wrapping
        // below zero.
        if (name.size() <= extension.size()) continue;
        if (LowerAscii(name.substr(name.size() - extension.size())) != extension) continue;
        // Some file systems report DT_UNKNOWN for ordinary files, so it is let through. A link
        // passes without a look at its target.
        if (entry->d_type != DT_REG && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
        names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order, so the names are sorted by character code: "B.txt" comes before
    // "a.txt".
    std::sort(names.begin(), names.end());
    return names;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f'; }

// Text made up of blanks alone moves begin up to end, the second loop then does nothing, and the
// result is empty.
std::wstring Trim(const std::wstring& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

} // namespace dlg_open_url

BEGIN_MESSAGE_MAP(CdlgOpenURL, CDialog)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_LIST_URL, OnItemChangedUrlList)
ON_NOTIFY(NM_DBLCLK, IDC_LIST_URL, OnDblClkUrlList)
ON_CBN_SELCHANGE(IDC_COMBO_FILELIST, OnSelChangeFileList)
ON_BN_CLICKED(IDC_BUTTON_OPENFOLDER, OnOpenFolder)
END_MESSAGE_MAP()

void CdlgOpenURL::RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
        t.cx = 250;
        t.cy = 316;
        t.caption = L"Open URL";
        t.fontFace = L"MS Shell Dlg";
        t.pointSize = 8;
        const DWORD child = WS_CHILD | WS_VISIBLE;
        t.items = {
            DialogItemTemplate{WC_STATICW, L"Enter the info of the file that you want to play.", IDC_STATIC_3,
                               child | SS_LEFT, 0, 7, 7, 236, 26, 0},
            DialogItemTemplate{WC_STATICW, L"Open:", IDC_STATIC_4, child | SS_LEFT, 0, 7, 37, 60, 9, 0},
            DialogItemTemplate{WC_EDITW, L"", IDC_EDIT_URL,
                               child | WS_BORDER | WS_TABSTOP | ES_MULTILINE | ES_AUTOHSCROLL, 0, 7, 48, 236, 14, 0},
            DialogItemTemplate{WC_LISTVIEWW, L"", IDC_LIST_URL,
                               child | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0, 7,
                               68, 236, 166, 0},
            DialogItemTemplate{WC_BUTTONW, L"URL-List File", IDC_STATIC_5, child | BS_GROUPBOX, 0, 7, 240, 236, 50,
                               0},
            DialogItemTemplate{WC_COMBOBOXW, L"", IDC_COMBO_FILELIST,
                               child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT, 0, 14, 253, 222, 100,
                               0},
            DialogItemTemplate{WC_BUTTONW, L"Open URL-list file folder", IDC_BUTTON_OPENFOLDER,
                               child | WS_TABSTOP | BS_PUSHBUTTON, 0, 14, 270, 222, 14, 0},
            DialogItemTemplate{WC_BUTTONW, L"OK", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 139, 296, 50, 14,
                               0},
            DialogItemTemplate{WC_BUTTONW, L"Cancel", IDCANCEL, child | WS_TABSTOP | BS_PUSHBUTTON, 0, 193, 296, 50,
                               14, 0},
        };
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_OPEN_URL), t);
    });
}

CdlgOpenURL::CdlgOpenURL(CWnd* parent) : CdlgOpenURL(g_setting, parent) {}

CdlgOpenURL::CdlgOpenURL(CGlobalSetting& setting, CWnd* parent)
    : CDialog(IDD, parent), m_strUrlFolder(Yul::GetProgramFolder() + L"URLS/"), m_setting(setting) {
    // The base class was given just the ID, so the template has to be registered before the window
    // is created. Doing it here covers both constructors.
    RegisterTemplate();
}

CdlgOpenURL::~CdlgOpenURL() = default;

void CdlgOpenURL::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_COMBO_FILELIST, m_comboFiles);
    DDX_Control(pDX, IDC_LIST_URL, m_listUrls);
    // On opening, this puts the address the caller stored in m_strURL into the edit box.
    DDX_Text(pDX, IDC_EDIT_URL, m_strURL);
}

BOOL CdlgOpenURL::OnInitDialog() {
    // Runs the data exchange that attaches m_comboFiles and m_listUrls; the calls on them below
    // need that.
    CDialog::OnInitDialog();
    CUILanguage& language = CUILanguage::GetInstance();
    language.TranslateDialog(m_hWnd, IDD);
    SendDlgItemMessage(IDC_EDIT_URL, EM_LIMITTEXT, kMaxUrlLength, 0);

    CRect client;
    m_listUrls.GetClientRect(&client);
    m_listUrls.InsertColumn(0, language.GetText(L"lang_Name", L"STRINGTABLE"), LVCFMT_LEFT, 110);
    // The address column takes the rest of the width less a scroll bar's worth: a client width of
    // 400 and a metric of 17 give 400 - 110 - 17 = 273.
    m_listUrls.InsertColumn(1, language.GetText(L"lang_Url", L"STRINGTABLE"), LVCFMT_LEFT,
                            client.Width() - 110 - GetSystemMetrics(SM_CXHSCROLL));
    FillFileCombo();
    return LoadUrlList();
}

// The extensions must be lower case, because FilesWithExtension lowers just the file's side.
// Nothing is cleared first, so a second call would double the entries.
void CdlgOpenURL::FillFileCombo() {
    for (const wchar_t* extension : {L".asx", L".txt", L".ini"})
        for (const std::wstring& name : dlg_open_url::FilesWithExtension(m_strUrlFolder, extension))
            m_comboFiles.AddString(name.c_str());
    // The search starts after item 0 and wraps round to it.
    m_comboFiles.SelectString(0, m_setting.sURLFileName.c_str());
}

// Two answers come back: the return value says whether the file parsed, hasRoot whether it held a
// root. Parsed entries are appended to m_urlList.
bool CdlgOpenURL::ReadXmlUrlList(const std::wstring& path, bool& hasRoot) {
    hasRoot = false;
    Yul::YXmp reader;
    if (!reader.LoadFile(path)) return false;
    if (!reader.root) return true;
    hasRoot = true;
    const Yul::YXmpData* root = reader.root.get();
    // Still counts as parsed, so the caller does not go on to the INI and text readers.
    if (root->kind != Yul::XmpElement) return true;
    for (const auto& child : root->children) {
        if (child->kind != Yul::XmpElement) continue;
        if (child->name != L"entry" && child->name != L"Entry") continue;
        const Yul::YXmpData* title = child->FindChild(L"title", 1);
        const Yul::YXmpData* ref = child->FindChild(L"ref", 1);
        // An entry needs a ref and a title with content; `<title/>` alone drops it.
        if (!title || !ref || title->children.empty()) continue;
        SUrl entry;
        const Yul::YXmpData* first = title->children.front().get();
        // If the title's first child is not text, the entry stays in the list with an empty name.
        if (first->kind == Yul::XmpText) entry.name = first->GetText();
        ref->GetAttribute(L"href", entry.url);
        m_urlList.push_back(std::move(entry));
    }
    return true;
}

// The INI and text readers report success by m_urlList being non-empty, so the list has to be
// empty before they run. Parsed XML without entries shows an empty list and no message.
BOOL CdlgOpenURL::LoadUrlList() {
    m_urlList.clear();
    m_listUrls.DeleteAllItems();
    std::wstring path = m_strUrlFolder + m_setting.sURLFileName;

    bool hasRoot = false;
    if (ReadXmlUrlList(path, hasRoot)) {
        if (!hasRoot) return TRUE;
    } else if (!ReadIniUrlList(path) && !ReadTextUrlList(path)) {
        MessageDlg(m_hWnd, CUILanguage::GetInstance().GetText(L"lang_CantOpenUrl", L"STRINGTABLE"),
                   GetProductDisplayName(), 0, 0, 0);
        // The fallback name replaces the failed one in the settings, so the next opening starts
        // from it. It is tried as XML only.
        m_setting.sURLFileName = L"default.asx";
        path = m_strUrlFolder + m_setting.sURLFileName;
        m_urlList.clear();
        if (!ReadXmlUrlList(path, hasRoot) || !hasRoot) return TRUE;
    }

    for (SUrl& entry : m_urlList) {
        const int row = m_listUrls.InsertItem(m_listUrls.GetItemCount(), entry.name.c_str());
        // std::list nodes do not move, so the pointer holds until m_urlList is next cleared.
        m_listUrls.SetItemData(row, reinterpret_cast<DWORD_PTR>(&entry));
        m_listUrls.SetItemText(row, 1, entry.url.c_str());
    }
    m_listUrls.SetExtendedStyle(m_listUrls.GetExtendedStyle() | LVS_EX_FULLROWSELECT);

    const int count = m_listUrls.GetItemCount();
    if (m_strURL.empty() || count == 0) return TRUE;
    for (int row = 0; row < count; ++row) {
        // The comparison is exact, and with duplicate addresses the first row wins.
        if (m_listUrls.GetItemText(row, 1) != m_strURL) continue;
        m_listUrls.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        // Brings up to seven following rows into view: row 3 of 20 asks for row 10, row 18 for
        // min(25, 19) = 19.
        m_listUrls.EnsureVisible(std::min(row + 7, count - 1), FALSE);
        m_listUrls.SetFocus();
        return FALSE;
    }
    return TRUE;
}

bool CdlgOpenURL::ReadIniUrlList(const std::wstring& path) {
    std::vector<wchar_t> buffer(31744, L'\0');
    const DWORD length = GetPrivateProfileSectionNamesW(buffer.data(), static_cast<DWORD>(buffer.size()), path.c_str());
    std::vector<std::wstring> sections;
    // The names lie end to end, each with its own zero: for "a", "bc" the offsets are 0 and 2, and
    // the walk stops at 5.
    for (DWORD at = 0; at < length && buffer[at];) {
        sections.emplace_back(buffer.data() + at);
        at += static_cast<DWORD>(sections.back().size()) + 1;
    }
    for (const std::wstring& section : sections) {
        std::list<std::wstring> keys;
        Yul::IniReadSectionKeys(path, keys, section);
        for (const std::wstring& key : keys) {
            const std::wstring value = Yul::IniReadString(section, key, L"", path);
            // The key serves as the name and the value as the address. Sections merely group the
            // keys, and their names are not kept.
            if (!value.empty()) m_urlList.push_back(SUrl{key, value});
        }
    }
    return !m_urlList.empty();
}

bool CdlgOpenURL::ReadTextUrlList(const std::wstring& path) {
    FILE* file = std::fopen(vek::PathToNative(path).c_str(), "rb");
    if (!file) return false;
    char chunk[4096];
    // A line of more than 4095 bytes arrives in pieces, each judged as a line of its own.
    while (std::fgets(chunk, sizeof chunk, file)) {
        std::string bytes(chunk);
        // Binary mode leaves "\r\n" in place, so the '\n' has to go before the '\r' can be seen at
        // the end.
        if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
        if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
        const std::wstring line = vek::text::CodePageToWide(CP_THREAD_ACP, bytes);
        if (!IsNetworkUrl(line)) continue;
        SUrl entry;
        entry.url = dlg_open_url::Trim(line);
        entry.name = Yul::GetFileNameFromPath(entry.url);
        m_urlList.push_back(std::move(entry));
    }
    std::fclose(file);
    return !m_urlList.empty();
}

void CdlgOpenURL::OnItemChangedUrlList(NMHDR*, LRESULT* result) {
    if (result) *result = 0;
    const int row = m_listUrls.GetNextItem(-1, LVNI_SELECTED);
    // Losing the selection notifies too, for instance when the rows are deleted; the typed address
    // then stays.
    if (row < 0) return;
    m_strURL = m_listUrls.GetItemText(row, 1);
    SetDlgItemText(IDC_EDIT_URL, m_strURL.c_str());
}

void CdlgOpenURL::OnDblClkUrlList(NMHDR*, LRESULT* result) {
    if (result) *result = 0;
    if (!m_strURL.empty()) OnOK();
}

void CdlgOpenURL::OnSelChangeFileList() {
    // Taken before the reload so that LoadUrlList can select the same address in the newly chosen
    // file.
    GetDlgItemText(IDC_EDIT_URL, m_strURL);
    const int selected = m_comboFiles.GetCurSel();
    if (selected >= 0) m_comboFiles.GetLBText(selected, m_setting.sURLFileName);
    LoadUrlList();
}

void CdlgOpenURL::OnOpenFolder() { Yul::RunExplorer(m_strUrlFolder); }

void CdlgOpenURL::OnOK() {
    GetDlgItemText(IDC_EDIT_URL, m_strURL);
    // This title is the default; the name of the first entry with exactly this address replaces
    // it. Empty text also ends with IDOK, so the caller must expect it.
    Yul::GetUrlFileName(m_strURL, m_strTitle);
    for (const SUrl& entry : m_urlList) {
        if (entry.url == m_strURL) {
            m_strTitle = entry.name;
            break;
        }
    }
    EndDialog(IDOK);
}
