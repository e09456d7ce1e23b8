// The Skin page: the installed skins (shipped ones and the user's own), the
// skin in use and its colour theme, adding and deleting skin packages, and two
// switches. Everything takes effect at once.

#include "prefs/SettingPages.h"

#include "prefs/PrefsLayout.h"

#include "app/AppFiles.h"
#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/IniFunctions.h"
#include "common/ShellHelpers.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"
#include "platform/core/Files.h"
#include "platform/text/Format.h"
#include "skin/SkinList.h"
#include "skin/YXWindowMain.h"
#include "skin/controls/KSFileDialog.h"

#include <algorithm>

namespace page_skin {

// Lists the installed skins and acts on each choice immediately, so Apply has nothing to store.
// FillSkinList reads the shipped and the user's folder into m_skins, and the list rows hold
// pointers into it. Selecting a row leads through OnItemChanged to the main window's ChangeSkin,
// after which the information text and the colour themes are read anew. Adding, deleting and a
// language change refill the list, which makes earlier row pointers invalid. The m_initialised
// flag keeps the notifications raised during set-up and teardown from changing the skin.
constexpr const wchar_t* kSkinFolder = L"SKINS";
constexpr const wchar_t* kDescriptionFile = L"SKIN.XML";

// Ignores case, so Blue.vps and BLUE.VPS count as the same skin file.
bool SameName(const std::wstring& a, const std::wstring& b) {
    return vek::CompareFileNamesNoCase(a, b) == 0;
}

std::wstring LanguageCode() {
    return LanguageCodeOf(g_setting.nSettingLanguage);
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. With \n becoming \r\n, a match at 1 continues at 3. The searched text must
// not be empty, or the loop would not end.
void ReplaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace page_skin

IMPLEMENT_DYNCREATE(CPageSetSkin, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetSkin, YPropertyPage)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_LIST_SKIN, OnItemChanged)
ON_BN_CLICKED(IDC_BTN_ADDSKIN, OnAddSkin)
ON_BN_CLICKED(IDC_BTN_DELSKIN, OnDeleteSkin)
ON_BN_CLICKED(IDC_CK_RANDOMSKIN, OnRandomSkin)
ON_BN_CLICKED(IDC_CK_BORDERLESS, OnBorderless)
ON_BN_CLICKED(IDC_BTN_OPENSKINFOLDER, OnOpenSkinFolder)
ON_BN_CLICKED(IDC_BTN_OPENSKINPAGE, OnOpenSkinPage)
ON_CBN_SELCHANGE(IDC_CB_COLORTHEME, OnColorThemeChosen)
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
ON_WM_DESTROY()
END_MESSAGE_MAP()

void CPageSetSkin::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_SKIN, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_202);
    b.Group(IDC_STATIC_203, 5, 20, 320, 116);
    // The list sorts its own rows, so a new item can land anywhere; FillSkinList relies on the row
    // number InsertItem returns.
    b.Add(WC_LISTVIEWW, IDC_LIST_SKIN,
          LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_SORTASCENDING | WS_BORDER | WS_TABSTOP | WS_VSCROLL,
          12, 32, 226, 98)
        .exStyle = WS_EX_CLIENTEDGE;
    b.Push(IDC_BTN_ADDSKIN, 244, 32, 74);
    b.Push(IDC_BTN_DELSKIN, 244, 50, 74);
    b.Push(IDC_BTN_OPENSKINFOLDER, 244, 98, 74);
    b.Push(IDC_BTN_OPENSKINPAGE, 244, 116, 74);
    b.Label(IDC_STATIC_204, 7, 143, 50);
    b.DropList(IDC_CB_COLORTHEME, 58, 141, 100, 80);
    b.Check(IDC_CK_RANDOMSKIN, 170, 140, 150);
    b.Check(IDC_CK_BORDERLESS, 170, 152, 150);
    b.Group(IDC_STATIC_205, 5, 166, 320, 60);
    b.Edit(IDC_EDIT_SKININFO, 12, 177, 306, 44).style |= ES_MULTILINE | ES_READONLY | WS_VSCROLL | ES_AUTOVSCROLL;
    b.Register();
}

CPageSetSkin::CPageSetSkin() : YPropertyPage(static_cast<UINT>(IDD_PAGE_SKIN)) {}

CPageSetSkin::~CPageSetSkin() = default;

int CPageSetSkin::GetDialogId() {
    return IDD_PAGE_SKIN;
}

// Every change is made at once.
void CPageSetSkin::Apply() {}

BOOL CPageSetSkin::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_SKIN);
    // BuildColumns and FillSkinList work through m_list, so it has to be attached to the control
    // first.
    m_list.SubclassDlgItem(IDC_LIST_SKIN, this);
    BuildColumns();
    FillSkinList();
    FillColorThemes();
    ShowCurrentSkinInfo();
    prefs_page::SetCheck(this, IDC_CK_RANDOMSKIN, g_setting.bSkinRandom);
    prefs_page::SetCheck(this, IDC_CK_BORDERLESS, g_setting.bBorderlessMode);
    // No skin site is built in: without a configured address the button has nowhere to go.
    prefs_page::Enable(this, IDC_BTN_OPENSKINPAGE, !SkinPageAddress().empty());
    // Set last: selecting the current skin in FillSkinList already raises LVN_ITEMCHANGED, and
    // OnItemChanged ignores it until this is true.
    m_initialised = true;
    return TRUE;
}

void CPageSetSkin::BuildColumns() {
    // Removes the first column until none is left, so the method can run again after a language
    // change without doubling the columns.
    while (m_list.DeleteColumn(0)) {
    }
    CRect client;
    m_list.GetClientRect(&client);
    // The two columns share the width evenly: a client width of 301 gives 150 each, with one pixel
    // left over.
    const int half = client.Width() / 2;
    m_list.InsertColumn(0, prefs_page::Text(L"lang_SkinName").c_str(), LVCFMT_LEFT, half);
    m_list.InsertColumn(1, prefs_page::Text(L"lang_SkinFileName").c_str(), LVCFMT_LEFT, half);
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
}

// Both names have to match: the same package with another description file counts as a different
// skin.
bool CPageSetSkin::IsCurrentSkin(const SSkinListItem& item) const {
    return page_skin::SameName(item.entryName, g_setting.sSkinFileName) &&
           page_skin::SameName(item.descriptionFile, g_setting.sSkinXmlFileName);
}

// Returns the pointer FillSkinList stored with the row, or null for a negative row, which is what
// GetNextItem gives when nothing is selected. The pointer is good until the next refill clears
// m_skins.
CPageSetSkin::SSkinRow* CPageSetSkin::RowData(int row) const {
    if (row < 0) return nullptr;
    return reinterpret_cast<SSkinRow*>(m_list.GetItemData(row));
}

void CPageSetSkin::FillSkinList() {
    // The rows go before the records, so that no row is left pointing at a record that has been
    // cleared.
    m_list.DeleteAllItems();
    m_skins.clear();
    // Names are cached by entry; a copy in the other folder, or a package
    // replaced by one of the same name, must be read again.
    ClearSkinDisplayNameCache();
    const std::wstring atFolder = prefs_page::Text(L"YX_SKIN_AT_FOLDER");
    const std::wstring language = page_skin::LanguageCode();
    // The shipped skins, then the user's; a user copy of a shipped name is the
    // one the player loads, so it takes the shipped row's place.
    for (const std::wstring& folder : {prefs_skin_logo::ProgramFolderOf(page_skin::kSkinFolder),
                                       prefs_skin_logo::UserFolderOf(page_skin::kSkinFolder)}) {
        std::list<SSkinListItem> found;
        // A folder that cannot be listed is passed over, and the other one still supplies its
        // skins.
        if (!EnumSkins(folder, L"*.vps", page_skin::kDescriptionFile, atFolder, language, found, false)) continue;
        for (SSkinListItem& item : found) {
            auto same = std::find_if(m_skins.begin(), m_skins.end(), [&](const SSkinRow& row) {
                return page_skin::SameName(row.item.entryName, item.entryName) &&
                       page_skin::SameName(row.item.descriptionFile, item.descriptionFile);
            });
            // With a shipped Blue.vps and a user's blue.vps using the same description file, one
            // row remains, and its folder is the user's. OnDeleteSkin later tells the two kinds
            // apart by that folder.
            if (same != m_skins.end()) *same = SSkinRow{std::move(item), folder};
            else m_skins.push_back(SSkinRow{std::move(item), folder});
        }
    }
    // Rows are added in a second pass, once m_skins has stopped growing and changing, so the
    // pointers stored in them stay valid.
    for (SSkinRow& skin : m_skins) {
        const int row = m_list.InsertItem(m_list.GetItemCount(), skin.item.displayName.c_str());
        if (row < 0) continue;
        m_list.SetItemText(row, 1, skin.item.entryName.c_str());
        m_list.SetItemData(row, reinterpret_cast<DWORD_PTR>(&skin));
        // On a refill this selection reaches OnItemChanged too, which returns early because the
        // skin is already the current one.
        if (IsCurrentSkin(skin.item)) {
            m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            m_list.EnsureVisible(row, FALSE);
        }
    }
}

void CPageSetSkin::FillColorThemes() {
    HWND list = ::GetDlgItem(m_hWnd, IDC_CB_COLORTHEME);
    if (!list) return;
    IBaseWndControl* main = prefs_page::MainWnd();
    YXWindowMain* skin = main ? main->GetSkinWindow() : nullptr;
    ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
    // Without a main window or a skin the list stays empty, and the last line disables it.
    if (skin) {
        for (const std::wstring& name : skin->ThemeNames())
            ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(skin->ThemeIndex()), 0);
    }
    ::EnableWindow(list, ::SendMessageW(list, CB_GETCOUNT, 0, 0) > 0 ? TRUE : FALSE);
}

void CPageSetSkin::ShowSkinInfo(const std::wstring& path, const std::wstring& descriptionFile) {
    SSkinListItem info;
    // An unreadable package empties the text, so that details of the skin shown before don't
    // remain.
    if (!ReadSkinInfo(path, descriptionFile, page_skin::LanguageCode(), info)) {
        ::SetDlgItemTextW(m_hWnd, IDC_EDIT_SKININFO, L"");
        return;
    }
    std::wstring description = info.extra3;
    page_skin::ReplaceAll(description, L"\t", L" ");
    // Carriage returns are removed here because each \n later becomes \r\n; a description that
    // already had \r\n would otherwise end up with \r\r\n.
    page_skin::ReplaceAll(description, L"\r", L"");
    // ReadSkinInfo's record keeps the version in descriptionFile and the
    // package's own file name in entryName; the text wants name, version, file
    // name, creator, last modified and description.
    std::wstring text = vek::text::FormatPrintf(prefs_page::Text(L"lang_SkinInfoWithParam"),
                                                {info.displayName, info.descriptionFile, info.entryName, info.extra1,
                                                 info.extra2, description});
    // The multi-line edit breaks lines at \r\n. Real line feeds are converted first, then the two
    // characters backslash and n; the first pass inserts no backslash, so the second does not
    // touch its result.
    page_skin::ReplaceAll(text, L"\n", L"\r\n");
    page_skin::ReplaceAll(text, L"\\n", L"\r\n");
    ::SetDlgItemTextW(m_hWnd, IDC_EDIT_SKININFO, text.c_str());
}

void CPageSetSkin::ShowCurrentSkinInfo() {
    ShowSkinInfo(prefs_skin_logo::ReadPathOf(page_skin::kSkinFolder, g_setting.sSkinFileName),
                 g_setting.sSkinXmlFileName);
}

void CPageSetSkin::OnItemChanged(NMHDR* header, LRESULT* result) {
    if (result) *result = 0;
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    // A change of selection also reports rows that lose their state; those arrive with a new state
    // of 0 and are ignored.
    if (!m_initialised || !change || change->uNewState == 0) return;
    const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
    SSkinRow* skin = RowData(row);
    if (!skin || IsCurrentSkin(skin->item)) return;
    // The row may go away while the skin changes (a refill): keep what is needed.
    const std::wstring entry = skin->item.entryName;
    const std::wstring description = skin->item.descriptionFile;
    // The parts are joined without a separator, so the folder has to end in one.
    const std::wstring path = skin->folder + entry;
    if (IBaseWndControl* main = prefs_page::MainWnd()) main->ChangeSkin(entry, description);
    ShowSkinInfo(path, description);
    // The themes belong to the skin now loaded, so this must follow ChangeSkin.
    FillColorThemes();
    m_list.SetFocus();
}

void CPageSetSkin::OnAddSkin() {
    CKSFileDialog dialog(OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING,
                         prefs_page::Text(L"lang_OpenSkinFilter").c_str(), this);
    if (dialog.DoModal() != IDOK) return;
    const std::wstring source = dialog.GetPathName();
    const size_t slash = source.rfind(L'/');
    // Takes the part after the last slash: /home/me/Blue.vps gives Blue.vps. That name is used for
    // the copy and for loading it.
    const std::wstring name = slash == std::wstring::npos ? source : source.substr(slash + 1);
    if (!prefs_skin_logo::CopyIntoUserFolder(source, page_skin::kSkinFolder, name)) {
        FillSkinList();
        return;
    }
    const std::wstring copied = prefs_skin_logo::ReadPathOf(page_skin::kSkinFolder, name);
    SSkinListItem info;
    // A copied package is put to use only when its description can be read; otherwise it stays in
    // the folder and the list is merely refilled.
    if (ReadSkinInfo(copied, page_skin::kDescriptionFile, page_skin::LanguageCode(), info)) {
        if (IBaseWndControl* main = prefs_page::MainWnd()) main->ChangeSkin(name, page_skin::kDescriptionFile);
        FillColorThemes();
        ShowSkinInfo(copied, page_skin::kDescriptionFile);
        m_list.SetFocus();
    }
    // Refilled after ChangeSkin, so the row to select is worked out from the settings as they
    // stand then.
    FillSkinList();
}

void CPageSetSkin::OnDeleteSkin() {
    const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
    SSkinRow* skin = RowData(row);
    if (!skin) return;
    // Only the user's own copies go; shipped skins and folder skins stay.
    const bool userCopy = skin->folder == prefs_skin_logo::UserFolderOf(page_skin::kSkinFolder);
    // DeleteUserFile is not called for a skin from another folder. A refusal and a failed deletion
    // end in the same message, with the list unchanged.
    if (!userCopy || !prefs_skin_logo::DeleteUserFile(page_skin::kSkinFolder, skin->item.entryName)) {
        prefs_skin_logo::ShowCannotDelete(m_hWnd);
        return;
    }
    // From here on skin points to a cleared record, so only the row number is used. If the deleted
    // copy had replaced a shipped skin, the shipped one takes its row again.
    FillSkinList();
    // Selecting a row raises LVN_ITEMCHANGED, so OnItemChanged switches to that skin if it is not
    // the current one.
    prefs_skin_logo::SelectRowAtOrLast(m_list, row);
}

void CPageSetSkin::OnRandomSkin() {
    g_setting.bSkinRandom = prefs_page::GetCheck(this, IDC_CK_RANDOMSKIN);
}

void CPageSetSkin::OnBorderless() {
    g_setting.bBorderlessMode = prefs_page::GetCheck(this, IDC_CK_BORDERLESS);
    IBaseWndControl* main = prefs_page::MainWnd();
    if (!main) return;
    const int mode = main->GetScreenMode();
    // In screen modes 0 and 3 only the setting changes; in the others the main window is told at
    // once.
    if (mode != 0 && mode != 3) main->SetHideSkinWhilePlaying(g_setting.bBorderlessMode);
}

void CPageSetSkin::OnOpenSkinFolder() {
    // As the main window's command: the user's own skins when there are any,
    // else the shipped ones.
    const std::vector<std::wstring> folders = vek::app::ProgramFolderCandidates(page_skin::kSkinFolder);
    Yul::RunExplorer(folders.empty() ? prefs_skin_logo::ProgramFolderOf(page_skin::kSkinFolder) : folders.front());
}

std::wstring CPageSetSkin::SkinPageAddress() {
    const std::wstring page = Yul::AppIniReadString(std::wstring(L"URL") + page_skin::LanguageCode(),
                                                    L"SKIN_HOMEPAGE", L"setting.ini");
    const bool web = page.rfind(L"https://", 0) == 0 || page.rfind(L"http://", 0) == 0;
    return web ? page : std::wstring();
}

void CPageSetSkin::OnOpenSkinPage() {
    // Read again at the click, since the language may have changed after OnInitDialog set the
    // button's state; an empty address opens nothing.
    const std::wstring page = SkinPageAddress();
    if (!page.empty()) Yul::OpenUrlInBrowser(page);
}

void CPageSetSkin::OnColorThemeChosen() {
    const int index = prefs_page::GetSelection(this, IDC_CB_COLORTHEME);
    if (IBaseWndControl* main = prefs_page::MainWnd()) main->SetColorTheme(index);
}

LRESULT CPageSetSkin::OnLanguageChanged(WPARAM, LPARAM) {
    // Column titles, skin names, themes and the information text are built again in the new
    // language. The current skin is selected anew without being loaded again.
    BuildColumns();
    FillSkinList();
    FillColorThemes();
    ShowCurrentSkinInfo();
    return 0;
}

void CPageSetSkin::OnDestroy() {
    // Cleared first, so that list notifications arriving during teardown no longer change the
    // skin.
    m_initialised = false;
    // The list is released while its window still exists; the test covers a page whose list was
    // not attached.
    if (m_list.m_hWnd) m_list.UnsubclassWindow();
    YPropertyPage::OnDestroy();
}
