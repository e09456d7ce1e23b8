// The Subtitle Directory page: the folders searched for subtitle files besides
// the media's own, and whether they come first.

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"

#include "app/GlobalSetting.h"
#include "common/BrowseForFolder.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"

using prefs_page::GetCheck;
using prefs_page::SetCheck;

namespace {

// Limits the rows of the list box, not the setting: folders past this number stay in
// g_setting.lstSubFolders but are not listed.
constexpr size_t kSubfolderShownMax = 1000;

} // namespace

IMPLEMENT_DYNCREATE(CPageSetSubfolder, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetSubfolder, YPropertyPage)
ON_BN_CLICKED(IDC_ADD, OnAdd)
ON_BN_CLICKED(IDC_DELETE, OnDelete)
ON_WM_DESTROY()
END_MESSAGE_MAP()

void CPageSetSubfolder::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_SUBFOLDER, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_200, 26);
    b.Group(IDC_STATIC_201, 5, 34, 320, 190);
    b.Check(IDC_CK_PRIORITY, 12, 47, 306);
    // LBS_SORT is not requested, as the rows should follow the order of the stored folders.
    // LBS_NOINTEGRALHEIGHT keeps the full height of 136 instead of shrinking the box to whole
    // rows.
    b.Add(WC_LISTBOXW, IDC_LB_SUBFOLDER, LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 12,
          62, 306, 136);
    b.Push(IDC_ADD, 202, 203, 56, 14);
    // The right button ends at 262 + 56 = 318, level with the list box at 12 + 306.
    b.Push(IDC_DELETE, 262, 203, 56, 14);
    b.Register();
}

CPageSetSubfolder::CPageSetSubfolder() : YPropertyPage(static_cast<UINT>(IDD_PAGE_SUBFOLDER)) {}

int CPageSetSubfolder::GetDialogId() {
    return IDD_PAGE_SUBFOLDER;
}

BOOL CPageSetSubfolder::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_SUBFOLDER);
    SetCheck(this, IDC_CK_PRIORITY, g_setting.bsubFolder_Priority);
    ShowFolders();
    return TRUE;
}

// Rebuilds the list from g_setting each time rather than patching rows, so it cannot drift from
// the stored folders. The selection is lost in the process.
void CPageSetSubfolder::ShowFolders() {
    HWND list = ::GetDlgItem(m_hWnd, IDC_LB_SUBFOLDER);
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    size_t n = 0;
    for (const std::wstring& folder : g_setting.lstSubFolders) {
        // The count is compared before it is raised, so positions 0 to 999 are added and the
        // folder at position 1000 ends the loop.
        if (n++ >= kSubfolderShownMax) break;
        ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(folder.c_str()));
    }
}

// Adds to g_setting right away, without waiting for Apply. An empty result means no folder was
// chosen and changes nothing; the check must also precede the back() call, which needs at least
// one character.
void CPageSetSubfolder::OnAdd() {
    std::wstring folder = Yul::BrowseForFolder(m_hWnd, m_lastFolder, prefs_page::Text(L"lang_SetSubFolder"));
    if (folder.empty()) return;
    // Stored folders end in a slash: "D:/Subs" becomes "D:/Subs/", and a path that has one already
    // is left as it is.
    if (folder.back() != L'/') folder += L'/';
    g_setting.AddSubtitleFolder(folder);
    m_lastFolder = folder;
    ShowFolders();
}

// Removes the folder by its text, not by its row number. That works because ShowFolders puts the
// stored strings into the list unchanged. With no row selected, LB_GETCURSEL gives -1 and nothing
// is removed.
void CPageSetSubfolder::OnDelete() {
    HWND list = ::GetDlgItem(m_hWnd, IDC_LB_SUBFOLDER);
    const auto row = ::SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (row < 0) return;
    const auto length = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
    if (length < 0) return;
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    g_setting.RemoveSubtitleFolder(text);
    ShowFolders();
}

// Only the priority box is left to store, since adding and deleting folders change g_setting
// directly.
void CPageSetSubfolder::Apply() {
    if (!m_hWnd) return;
    g_setting.bsubFolder_Priority = GetCheck(this, IDC_CK_PRIORITY);
}

void CPageSetSubfolder::OnDestroy() {
    // The box is read before the base handler runs, while the page's controls still exist.
    Apply();
    YPropertyPage::OnDestroy();
}
