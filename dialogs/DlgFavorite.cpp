/*
 * Lets the user manage a stored list of favorites and play or queue them in the main window. An
 * entry is one string, a name and a path joined by "||", and the code here splits it at the first
 * such mark. CDlgFavorite works directly on the settings' list: a list-box line carries a pointer
 * to its string there, so handlers that change the list call FillList afterwards to renew lines
 * and pointers. CDlgFavoriteEdit edits the two halves of one entry as a modal dialog. Playlist
 * actions and the multi-file chooser go through the functions of TheFavoriteHost, which default to
 * the main window and the common file dialog.
 */
#include "dialogs/DlgFavorite.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "app/RecentMedia.h"
#include "common/BrowseForFolder.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "common/UILanguage.h"
#include "dialogs/DialogItems.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"
#include "platform/core/Files.h"
#include "platform/ui/Menus.h"
#include "platform/ui/WinCommonDialogs.h"
#include "platform/ui/WinControls.h"
#include "platform/ui/WinResources.h"

#include <mutex>
#include <sys/stat.h>

namespace dlg_favorite {

// A path that stat cannot reach, such as a web URL or a file that is gone, counts as no folder, so
// OpenEntry hands it on as a URL.
bool IsFolder(const std::wstring& path) {
    struct stat st {};
    return ::stat(vek::PathToNative(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ChooseFilesWithOpenDialog(HWND owner, const std::wstring& folder, std::vector<std::wstring>& paths) {
    // One buffer takes the whole selection, the folder and all chosen names together. If they do
    // not fit, GetOpenFileNameW fails and the choice is treated like a cancel, with paths left
    // untouched.
    std::vector<wchar_t> buffer(65536, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = L"All files\0*\0\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    if (!GetOpenFileNameW(&ofn)) return false;
    paths.clear();
    const std::wstring first = buffer.data();
    // An Explorer-style multi-selection returns the folder, then the bare names, each part ended
    // by a null and the whole by one more. A single choice returns one full path. The buffer
    // starts zeroed, so a null right after the first string marks the single case.
    const wchar_t* next = buffer.data() + first.size() + 1;
    if (*next == L'\0') {
        paths.push_back(first);
        return true;
    }
    // With "/v", "a.mkv" and "b.mkv" in the buffer this gives "/v/a.mkv" and "/v/b.mkv". A root of
    // "/" already ends in a slash and gets no second one.
    const std::wstring dir = first.empty() || first.back() == L'/' ? first : first + L"/";
    for (; *next; next += std::wcslen(next) + 1) paths.push_back(dir + next);
    return true;
}

// The functions look at g_pBaseWnd when they are called, not when the host is built, so the host
// may be created before the main window exists. Without that window the playlist functions do
// nothing.
FavoriteHost DefaultHost() {
    FavoriteHost host;
    host.chooseFiles = ChooseFilesWithOpenDialog;
    host.hasMainWindow = [] { return g_pBaseWnd != nullptr; };
    host.clearPlaylist = [] {
        if (g_pBaseWnd) g_pBaseWnd->ClearPlaylist();
    };
    host.addUrl = [](const std::wstring& url) {
        if (g_pBaseWnd) g_pBaseWnd->AddUrlToPlaylist(url, std::wstring());
    };
    host.addFiles = [](const std::list<std::wstring>& paths) {
        if (g_pBaseWnd) g_pBaseWnd->AddFileToPlaylist(paths);
    };
    // After the playlist was replaced its current entry is its first.
    host.playCurrent = [] {
        if (g_pBaseWnd) g_pBaseWnd->PlayFirstPlaylistItem(FALSE);
    };
    return host;
}

using vek::dialogs::Button;

} // namespace dlg_favorite

FavoriteHost& TheFavoriteHost() {
    static FavoriteHost host = dlg_favorite::DefaultHost();
    return host;
}

void ResetFavoriteHost() { TheFavoriteHost() = dlg_favorite::DefaultHost(); }

// =================== the entry editor ===================

BEGIN_MESSAGE_MAP(CDlgFavoriteEdit, CDialog)
END_MESSAGE_MAP()

void CDlgFavoriteEdit::RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
        t.cx = 260;
        t.cy = 70;
        t.caption = L"Edit Favorite";
        t.fontFace = L"MS Shell Dlg";
        t.pointSize = 8;
        const DWORD edit = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
        t.items = {
            DialogItemTemplate{WC_STATICW, L"Title:", IDC_STATIC_61, WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 7, 10, 30, 9, 0},
            DialogItemTemplate{WC_EDITW, L"", IDC_ED_TITLE, edit, 0, 40, 8, 213, 13, 0},
            DialogItemTemplate{WC_STATICW, L"URL:", IDC_STATIC_62, WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 7, 28, 30, 9, 0},
            DialogItemTemplate{WC_EDITW, L"", IDC_ED_PATH, edit, 0, 40, 26, 213, 13, 0},
            dlg_favorite::Button(L"OK", IDOK, 149, 49, 50, BS_DEFPUSHBUTTON),
            dlg_favorite::Button(L"Cancel", IDCANCEL, 203, 49, 50),
        };
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_FAVORITE_EDIT), t);
    });
}

// The dialog is created from a template held in memory, which has to be registered before DoModal
// looks it up.
CDlgFavoriteEdit::CDlgFavoriteEdit(CWnd* parent) : CDialog(IDD, parent) { RegisterTemplate(); }
CDlgFavoriteEdit::~CDlgFavoriteEdit() = default;

// Runs in both directions: the base OnInitDialog writes the two members into the edits, and OK
// reads them back. Cancel does no read, so the members keep their old values.
void CDlgFavoriteEdit::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_ED_TITLE, m_strTitle);
    DDX_Text(pDX, IDC_ED_PATH, m_strPath);
}

BOOL CDlgFavoriteEdit::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    return TRUE;
}

void CDlgFavoriteEdit::OnOK() {
    // The data exchange of the class library's OK reads both edits back.
    CDialog::OnOK();
}

// =================== the list ===================

BEGIN_MESSAGE_MAP(CDlgFavorite, CDialog)
ON_BN_CLICKED(IDC_BTN_ADD, OnAdd)
ON_COMMAND(ID_FAVORITEDLG_ADDFILE, OnAddFile)
ON_COMMAND(ID_FAVORITEDLG_ADDFOLDER, OnAddFolder)
ON_BN_CLICKED(IDC_BTN_EDIT, OnEdit)
ON_BN_CLICKED(IDC_BTN_DELETE, OnDelete)
ON_BN_CLICKED(IDC_BTN_CLEAR, OnClear)
ON_BN_CLICKED(IDC_BTN_OPEN, OnOpen)
ON_BN_CLICKED(IDC_BTN_ADDTOLIST, OnAddToList)
ON_LBN_DBLCLK(IDC_LB_FAVORITE, OnListDoubleClick)
END_MESSAGE_MAP()

void CDlgFavorite::RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        using dlg_favorite::Button;
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
        t.cx = 300;
        t.cy = 214;
        t.caption = L"Manage Favorites";
        t.fontFace = L"MS Shell Dlg";
        t.pointSize = 8;
        t.items = {
            DialogItemTemplate{WC_BUTTONW, L"Favorites List", IDC_STATIC_58, WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0, 7,
                               5, 286, 182, 0},
            DialogItemTemplate{WC_STATICW, L"-", IDC_STATIC_59, WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 14, 18, 6, 9, 0},
            DialogItemTemplate{WC_STATICW,
                               L"You can manage your saved favorites from this window.\n[F] = File, [D] = Directory.",
                               IDC_STATIC_60, WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 22, 18, 264, 18, 0},
            DialogItemTemplate{WC_LISTBOXW, L"", IDC_LB_FAVORITE,
                               WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY |
                                   LBS_NOINTEGRALHEIGHT,
                               0, 14, 40, 214, 140, 0},
            Button(L"Add", IDC_BTN_ADD, 234, 40, 52),
            Button(L"Edit", IDC_BTN_EDIT, 234, 58, 52),
            Button(L"Delete", IDC_BTN_DELETE, 234, 76, 52),
            Button(L"Clear All", IDC_BTN_CLEAR, 234, 94, 52),
            Button(L"Open", IDC_BTN_OPEN, 7, 193, 60),
            Button(L"Add to PL", IDC_BTN_ADDTOLIST, 71, 193, 60),
            Button(L"Close", IDOK, 243, 193, 50, BS_DEFPUSHBUTTON),
        };
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_FAVORITE), t);
    });
}

CDlgFavorite::CDlgFavorite(CGlobalSetting& setting, CWnd* parent) : CDialog(IDD, parent), m_setting(setting) {
    RegisterTemplate();
}

CDlgFavorite::~CDlgFavorite() = default;

void CDlgFavorite::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LB_FAVORITE, m_list);
}

BOOL CDlgFavorite::OnInitDialog() {
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    FillList();
    return TRUE;
}

// Edits are made in the settings as they happen, so leaving the dialog this way undoes none of
// them.
void CDlgFavorite::OnCancel() { EndDialog(IDCANCEL); }

// A line shows the part before "||": for "Clip||/v/a.mkv" the mark is at 4 and the name is "Clip".
// Entries past kMaxTextListEntries stay in the settings but get no line. Resetting the box also
// drops the selection.
void CDlgFavorite::FillList() {
    m_list.ResetContent();
    size_t shown = 0;
    for (std::wstring& entry : m_setting.lstFavorites) {
        if (shown++ >= kMaxTextListEntries) break;
        const size_t bars = entry.find(L"||");
        const std::wstring name = bars == std::wstring::npos ? std::wstring() : entry.substr(0, bars);
        const int line = m_list.AddString(name.c_str());
        // The pointer leads into the settings' list itself, which is why the loop takes its
        // entries by non-const reference. It holds only until that entry is removed.
        m_list.SetItemDataPtr(line, &entry);
    }
}

std::wstring* CDlgFavorite::SelectedEntry() {
    const int line = m_list.GetCurSel();
    if (line < 0) return nullptr;
    return static_cast<std::wstring*>(m_list.GetItemDataPtr(line));
}

void CDlgFavorite::OnAdd() {
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, ID_FAVORITEDLG_ADDFILE, L"Add File");
    menu.AppendMenu(MF_STRING, ID_FAVORITEDLG_ADDFOLDER, L"Add Directory");
    CUILanguage::GetInstance().TranslateMenu(menu.GetSafeHmenu());
    RECT button{};
    ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_BTN_ADD), &button);
    // The popup opens under the Add button; GetWindowRect and TrackPopupMenu both use screen
    // coordinates. The choice comes back to this dialog as a command and runs OnAddFile or
    // OnAddFolder.
    menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, button.left, button.bottom, this);
}

void CDlgFavorite::OnAddFile() {
    std::vector<std::wstring> paths;
    if (!TheFavoriteHost().chooseFiles || !TheFavoriteHost().chooseFiles(m_hWnd, std::wstring(), paths) ||
        paths.empty())
        return;
    for (const std::wstring& path : paths) m_setting.AddFavorite(path);
    m_setting.sLastUsedFolder = Yul::GetParentFolder(paths.front());
    FillList();
}

void CDlgFavorite::OnAddFolder() {
    const std::wstring folder =
        Yul::BrowseForFolder(m_hWnd, m_setting.sLastUsedFolder,
                        CUILanguage::GetInstance().GetText(L"lang_SelectFolder", L"STRINGTABLE"));
    if (folder.empty()) return;
    m_setting.AddFavorite(folder);
    FillList();
    m_setting.sLastUsedFolder = folder;
}

void CDlgFavorite::OnEdit() {
    std::wstring* entry = SelectedEntry();
    if (!entry) return;
    const size_t bars = entry->find(L"||");
    CDlgFavoriteEdit edit(this);
    edit.m_strTitle = bars == std::wstring::npos ? std::wstring() : entry->substr(0, bars);
    // Skips the two bars: with the mark at 4 the path starts at 6. An entry without a mark is
    // offered whole as the path, with an empty title.
    edit.m_strPath = bars == std::wstring::npos ? *entry : entry->substr(bars + 2);
    if (edit.DoModal() == IDOK) *entry = MakeFavoriteEntry(edit.m_strTitle, edit.m_strPath, false);
    FillList();
}

void CDlgFavorite::OnDelete() {
    std::wstring* entry = SelectedEntry();
    if (!entry) return;
    // Passes a copy of the text, because entry points at an element of the very list being changed
    // and that element may be destroyed during the removal.
    StringListRemove(m_setting.lstFavorites, std::wstring(*entry));
    FillList();
}

void CDlgFavorite::OnClear() {
    if (MessageDlg(m_hWnd, CUILanguage::GetInstance().GetText(L"IDS_FAVORITE_CLEARMSG", L"STRINGTABLE"),
                   GetProductDisplayName(), 4, 0) != IDYES)
        return;
    m_setting.lstFavorites.clear();
    FillList();
}

// Shared by Open, double-click and Add to PL; only the first two replace the playlist and start
// playing. The order is clear, add, play, because playCurrent starts the first item of the new
// list. The four playlist functions are called without a test, so a substitute host has to set
// them.
void CDlgFavorite::OpenEntry(bool replacePlaylist) {
    std::wstring* entry = SelectedEntry();
    const FavoriteHost& host = TheFavoriteHost();
    if (!entry || !host.hasMainWindow || !host.hasMainWindow()) return;
    const size_t bars = entry->find(L"||");
    const std::wstring path = bars == std::wstring::npos ? std::wstring() : entry->substr(bars + 2);
    if (dlg_favorite::IsFolder(path)) {
        std::vector<std::wstring> chosen;
        // The chooser runs before the playlist is cleared, so cancelling it leaves the current
        // playlist as it was.
        if (!host.chooseFiles || !host.chooseFiles(m_hWnd, path, chosen) || chosen.empty()) return;
        if (replacePlaylist) host.clearPlaylist();
        host.addFiles(std::list<std::wstring>(chosen.begin(), chosen.end()));
    } else {
        if (replacePlaylist) host.clearPlaylist();
        host.addUrl(path);
    }
    if (replacePlaylist) host.playCurrent();
}

void CDlgFavorite::OnOpen() { OpenEntry(true); }
void CDlgFavorite::OnAddToList() { OpenEntry(false); }
void CDlgFavorite::OnListDoubleClick() { OpenEntry(true); }
