// The Logo page: the pictures shown while nothing plays (the shipped ones,
// the user's own and the skin's default), how they are laid out, their
// background colour and five switches. A picked logo, layout or colour is
// shown at once; the switches are stored by Apply, which every enabling
// update and the page's end run.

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
#include "platform/text/Case.h"
#include "skin/controls/KSFileDialog.h"

#include <dirent.h>
#include <sys/stat.h>

namespace page_logo {

// One folder name used in two places, below the program folder and below the user's. Listing reads
// both, while adding and deleting work on the user's.
constexpr const wchar_t* kLogoFolder = L"LOGOS";
// The order carries meaning: the radio at index i stands for iLogoType i + 1. LayoutIndex and
// SetControlsFromSettings both depend on it, so reordering would change what stored settings mean.
constexpr int kLayoutRadios[] = {IDC_RD_CENTER, IDC_RD_TILE, IDC_RD_STRETCH, IDC_RD_FIXEDSTRETCH};

// Logo names are compared without regard to case, so "Sky.BMP" and "sky.bmp" count as one picture.
bool SameText(const std::wstring& a, const std::wstring& b) {
    return vek::CompareFileNamesNoCase(a, b) == 0;
}

// The default logo has no file. Its row is known only by this translated text, which is also what
// sLogoFileName holds once that row has been picked.
std::wstring DefaultLogoText() {
    return prefs_page::Text(L"lang_DefaultLogo");
}

// Only the part from the last dot counts, in any case: "sky.old.JPG" gives ".jpg" and is accepted,
// while a name without a dot is refused.
bool IsPictureName(const std::wstring& name) {
    const size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos) return false;
    const std::wstring extension = vek::text::ToLower(name.substr(dot));
    return extension == L".bmp" || extension == L".jpg" || extension == L".jpeg";
}

// The picture files of a folder (sub-folders and other files skipped).
std::vector<std::wstring> PicturesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    const std::string native = vek::PathToNative(folder);
    DIR* dir = ::opendir(native.c_str());
    // A folder that cannot be opened, such as one not made yet, simply counts as having no
    // pictures.
    if (!dir) return names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // readdir gives bare names, so the folder has to be put in front for stat. stat follows
        // links, so a link to a regular file is listed too, and an entry that has vanished
        // meanwhile is skipped.
        if (::stat((native + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const std::wstring wide = vek::PathFromNative(name);
        if (IsPictureName(wide)) names.push_back(wide);
    }
    ::closedir(dir);
    return names;
}

// The logo filter's built-in text is quoted; the quotes are no part of it.
std::wstring LogoFilter() {
    std::wstring filter = prefs_page::Text(L"lang_OpenLogoFilter");
    // The length test comes first because front and back need a non-empty string, and a lone quote
    // must not be taken for a pair. A quoted text of 5 characters is cut to the 3 between its
    // quotes.
    if (filter.size() >= 2 && filter.front() == L'"' && filter.back() == L'"') filter = filter.substr(1, filter.size() - 2);
    return filter;
}

} // namespace page_logo

IMPLEMENT_DYNCREATE(CPageSetLogo, YPropertyPage)

BEGIN_MESSAGE_MAP(CPageSetLogo, YPropertyPage)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_LST_LOGO, OnItemChanged)
ON_BN_CLICKED(IDC_BTN_ADDLOGO, OnAddLogo)
ON_BN_CLICKED(IDC_BTN_DELLOGO, OnDeleteLogo)
ON_BN_CLICKED(IDC_RD_CENTER, OnLayout)
ON_BN_CLICKED(IDC_RD_TILE, OnLayout)
ON_BN_CLICKED(IDC_RD_STRETCH, OnLayout)
ON_BN_CLICKED(IDC_RD_FIXEDSTRETCH, OnLayout)
ON_BN_CLICKED(IDC_CK_AUTOBKGNDCOLOR, OnAutoColor)
ON_BN_CLICKED(IDC_CK_INTERPOLATION, OnApplyAndShow)
ON_BN_CLICKED(IDC_CK_LOGOINREADY, OnApplyAndShow)
ON_STN_CLICKED(IDC_ST_COLOR_BKGND, OnColorSwatch)
ON_BN_CLICKED(IDC_BTN_OPENLOGOFOLDER, OnOpenLogoFolder)
ON_BN_CLICKED(IDC_BTN_OPENLOGOPAGE, OnOpenLogoPage)
ON_REGISTERED_MESSAGE(WM_LANGUAGECHANGED, OnLanguageChanged)
ON_WM_DESTROY()
END_MESSAGE_MAP()

void CPageSetLogo::RegisterTemplate() {
    prefs_layout::Builder b(IDD_PAGE_LOGO, prefs_layout::kPageWidth, prefs_layout::kPageHeight);
    b.Heading(IDC_STATIC_268);
    b.Group(IDC_STATIC_269, 5, 20, 145, 206);
    // Single selection lets the handlers take the first selected row as the only one. With
    // ascending sort the control places each row by its text, so the order of insertion does not
    // decide the order shown.
    b.Add(WC_LISTVIEWW, IDC_LST_LOGO,
          LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_SORTASCENDING | WS_BORDER | WS_TABSTOP | WS_VSCROLL, 12,
          32, 131, 118)
        .exStyle = WS_EX_CLIENTEDGE;
    b.Push(IDC_BTN_ADDLOGO, 12, 155, 63);
    b.Push(IDC_BTN_DELLOGO, 80, 155, 63);
    b.Push(IDC_BTN_OPENLOGOFOLDER, 12, 184, 131);
    b.Push(IDC_BTN_OPENLOGOPAGE, 12, 204, 131);
    b.Group(IDC_STATIC_270, 155, 20, 170, 122);
    b.Radio(IDC_RD_CENTER, 163, 32, 156, true);
    b.Radio(IDC_RD_TILE, 163, 45, 156, false);
    b.Radio(IDC_RD_STRETCH, 163, 58, 156, false);
    b.Radio(IDC_RD_FIXEDSTRETCH, 163, 71, 156, false);
    b.Check(IDC_CK_INTERPOLATION, 163, 88, 156);
    b.Check(IDC_CK_AUTOBKGNDCOLOR, 163, 104, 156);
    b.Swatch(IDC_ST_COLOR_BKGND, 163, 121, 18, 12);
    b.Label(IDC_STATIC_BKGNDCOLOR, 185, 123, 134);
    b.Group(IDC_STATIC_271, 155, 148, 170, 78);
    b.Check(IDC_CK_RANDOMLOGO, 163, 162, 156);
    b.Check(IDC_CK_LOGOINREADY, 163, 180, 156);
    b.Check(IDC_CK_LOGODEFAULTWRS, 163, 198, 156);
    b.Register();
}

CPageSetLogo::CPageSetLogo() : YPropertyPage(static_cast<UINT>(IDD_PAGE_LOGO)) {}

CPageSetLogo::~CPageSetLogo() = default;

int CPageSetLogo::GetDialogId() {
    return IDD_PAGE_LOGO;
}

// Turns the stored layout and the interpolation switch into the mode number SetLogoImage takes.
// Interpolation matters only for types 3 and 4, where it adds one: type 3 gives 6 without it and 7
// with it. Type 0 or any unknown value gives 0.
int CPageSetLogo::DrawingMode(int logoType, int interpolation) {
    switch (logoType) {
    case 1:
        return 2;
    case 2:
        return 4;
    case 3:
        return interpolation ? 7 : 6;
    case 4:
        return interpolation ? 9 : 8;
    default:
        return 0;
    }
}

// Fills the page while m_initialised is still false. Selecting the current row raises
// LVN_ITEMCHANGED, which OnItemChanged then ignores, and Apply cannot write half-filled controls
// over the settings.
BOOL CPageSetLogo::OnInitDialog() {
    YPropertyPage::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD_PAGE_LOGO);
    m_list.SubclassDlgItem(IDC_LST_LOGO, this);
    m_swatch.SubclassDlgItem(IDC_ST_COLOR_BKGND, this);
    // White is only a starting value; SetControlsFromSettings puts the stored colour in a moment
    // later.
    m_swatch.SetColor(RGB(255, 255, 255), FALSE);
    BuildColumn();
    FillLogoList();
    SetControlsFromSettings();
    // Has to come before UpdateEnabling, whose call to Apply would otherwise return early. By now
    // the controls hold the stored values, so that Apply writes back what was just loaded.
    m_initialised = true;
    UpdateEnabling();
    return TRUE;
}

void CPageSetLogo::BuildColumn() {
    // DeleteColumn fails once no column is left, which ends the loop. Clearing first lets a
    // language change replace the header instead of adding a second column.
    while (m_list.DeleteColumn(0)) {
    }
    CRect client;
    m_list.GetClientRect(&client);
    m_list.InsertColumn(0, prefs_page::Text(L"lang_SkinFileName").c_str(), LVCFMT_LEFT, client.Width() - 20);
    m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
}

// Rebuilds the rows and selects the one matching sLogoFileName. If that file is in neither folder,
// no row is selected and the setting stays as it is.
void CPageSetLogo::FillLogoList() {
    m_list.DeleteAllItems();
    auto add = [&](const std::wstring& text) {
        // The returned row, not the requested position, is where sorting put the item, so the
        // selection below has to use it.
        const int row = m_list.InsertItem(m_list.GetItemCount(), text.c_str());
        if (row >= 0 && page_logo::SameText(text, g_setting.sLogoFileName)) {
            m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
            m_list.EnsureVisible(row, FALSE);
        }
    };
    add(page_logo::DefaultLogoText());
    // The shipped pictures, then the user's; a name in both is listed once.
    std::vector<std::wstring> listed;
    // The program folder goes first, so its spelling is the one listed: "Sky.bmp" there and
    // "sky.BMP" in the user's folder give the single row "Sky.bmp".
    for (const std::wstring& folder : {prefs_skin_logo::ProgramFolderOf(page_logo::kLogoFolder),
                                       prefs_skin_logo::UserFolderOf(page_logo::kLogoFolder)}) {
        for (const std::wstring& name : page_logo::PicturesIn(folder)) {
            if (std::any_of(listed.begin(), listed.end(),
                            [&](const std::wstring& seen) { return page_logo::SameText(seen, name); }))
                continue;
            listed.push_back(name);
            add(name);
        }
    }
}

// Returns 0 to 3, or -1 with no radio checked. OnLayout adds one, which makes that 1 to 4, or 0
// for none.
int CPageSetLogo::LayoutIndex() const {
    for (int i = 0; i < 4; ++i)
        if (::IsDlgButtonChecked(m_hWnd, page_logo::kLayoutRadios[i]) == BST_CHECKED) return i;
    return -1;
}

void CPageSetLogo::SetControlsFromSettings() {
    // The reverse of OnLayout: a stored 3 becomes index 2 and checks IDC_RD_STRETCH. A stored 0
    // becomes -1, which matches no radio and leaves all four clear.
    const int layout = g_setting.iLogoType - 1;
    for (int i = 0; i < 4; ++i) prefs_page::SetCheck(this, page_logo::kLayoutRadios[i], i == layout);
    prefs_page::SetCheck(this, IDC_CK_RANDOMLOGO, g_setting.bLogoRandom);
    prefs_page::SetCheck(this, IDC_CK_AUTOBKGNDCOLOR, g_setting.bLogoAutoBkColor);
    prefs_page::SetCheck(this, IDC_CK_INTERPOLATION, g_setting.bLogoImageIP);
    prefs_page::SetCheck(this, IDC_CK_LOGOINREADY, g_setting.bLogoInReady2);
    prefs_page::SetCheck(this, IDC_CK_LOGODEFAULTWRS, g_setting.bLogoDefaultWRS);
    m_swatch.SetColor(static_cast<COLORREF>(g_setting.dwLogoBkColor));
}

// Copies the five switches and the swatch colour into the settings. The logo name and the layout
// are not included; their own handlers store them.
void CPageSetLogo::Apply() {
    // Before the controls are filled and after OnDestroy they do not show the user's choices, so
    // nothing may be read from them then.
    if (!m_hWnd || !m_initialised) return;
    g_setting.bLogoRandom = prefs_page::GetCheck(this, IDC_CK_RANDOMLOGO);
    g_setting.bLogoAutoBkColor = prefs_page::GetCheck(this, IDC_CK_AUTOBKGNDCOLOR);
    g_setting.bLogoImageIP = prefs_page::GetCheck(this, IDC_CK_INTERPOLATION);
    g_setting.bLogoInReady2 = prefs_page::GetCheck(this, IDC_CK_LOGOINREADY);
    g_setting.bLogoDefaultWRS = prefs_page::GetCheck(this, IDC_CK_LOGODEFAULTWRS);
    g_setting.dwLogoBkColor = static_cast<int>(m_swatch.GetColor());
}

// Stores as well as enables: Apply must run first because the automatic colour switch is tested
// below through g_setting, not through its box.
void CPageSetLogo::UpdateEnabling() {
    Apply();
    const bool custom = !page_logo::SameText(g_setting.sLogoFileName, page_logo::DefaultLogoText());
    for (int id : page_logo::kLayoutRadios) prefs_page::Enable(this, id, custom);
    prefs_page::Enable(this, IDC_CK_INTERPOLATION, custom);
    prefs_page::Enable(this, IDC_CK_AUTOBKGNDCOLOR, custom);
    // The swatch is usable only for a picture of the user's choosing and with the automatic
    // background colour off.
    const bool userColor = custom && g_setting.bLogoAutoBkColor == 0;
    prefs_page::Enable(this, IDC_ST_COLOR_BKGND, userColor);
    prefs_page::Enable(this, IDC_STATIC_BKGNDCOLOR, userColor);
}

// Hands the stored settings, not the controls, to the main window, so callers must update
// g_setting first. Without a main window nothing is shown, but the settings stay stored.
void CPageSetLogo::ApplyLogo() {
    IBaseWndControl* main = prefs_page::MainWnd();
    if (!main) return;
    main->SetLogoImage(g_setting.sLogoFileName, DrawingMode(g_setting.iLogoType, g_setting.bLogoImageIP),
                       static_cast<COLORREF>(g_setting.dwLogoBkColor));
}

void CPageSetLogo::OnItemChanged(NMHDR* header, LRESULT* result) {
    if (result) *result = 0;
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    // Moving the selection sends a notice for the row that loses it as well as for the one that
    // gains it. The losing one has no new state and is dropped here.
    if (!m_initialised || !change || change->uNewState == 0) return;
    const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0) return;
    const std::wstring text = m_list.GetItemText(row, 0);
    // Stops when the row is already the current logo. This covers the second notice for one click
    // and the selection FillLogoList makes itself, so the picture is not loaded again.
    if (page_logo::SameText(text, g_setting.sLogoFileName)) return;
    g_setting.sLogoFileName = text;
    ApplyLogo();
    if (IBaseWndControl* main = prefs_page::MainWnd()) main->UpdateVideoRegion(0);
    UpdateEnabling();
}

void CPageSetLogo::OnAddLogo() {
    CKSFileDialog dialog(OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_ENABLESIZING,
                         page_logo::LogoFilter().c_str(), this);
    if (dialog.DoModal() != IDOK) return;
    const std::wstring source = dialog.GetPathName();
    const size_t slash = source.rfind(L'/');
    // Keeps the part after the last slash: "/a/b/sky.jpg" gives "sky.jpg". A path without a slash
    // is used whole.
    const std::wstring name = slash == std::wstring::npos ? source : source.substr(slash + 1);
    // A copy that failed changes nothing: the logo in use stays.
    if (!prefs_skin_logo::CopyIntoUserFolder(source, page_logo::kLogoFolder, name)) return;
    // Set before the list is refilled, because FillLogoList selects the row that matches this
    // name.
    g_setting.sLogoFileName = name;
    ApplyLogo();
    // Selecting the new row finds it current: nothing is applied twice.
    FillLogoList();
    UpdateEnabling();
}

void CPageSetLogo::OnDeleteLogo() {
    const int row = m_list.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0) return;
    const std::wstring name = m_list.GetItemText(row, 0);
    // The default row is tested first, so its text is never passed on as a file name to delete.
    // Either failure shows the same message and leaves the list unchanged.
    if (page_logo::SameText(name, page_logo::DefaultLogoText()) ||
        !prefs_skin_logo::DeleteUserFile(page_logo::kLogoFolder, name)) {
        prefs_skin_logo::ShowCannotDelete(m_hWnd);
        return;
    }
    // A shipped picture of the same name is still there and keeps its row.
    std::wstring shipped;
    if (!vek::ResolvePathCase(prefs_skin_logo::ProgramFolderOf(page_logo::kLogoFolder) + name, shipped))
        m_list.DeleteItem(row);
    // This method does not touch sLogoFileName. The selection made here comes back through
    // OnItemChanged, which stores and shows the logo if it differs from the current one.
    prefs_skin_logo::SelectRowAtOrLast(m_list, row);
}

void CPageSetLogo::OnLayout() {
    g_setting.iLogoType = LayoutIndex() + 1;
    ApplyLogo();
    UpdateEnabling();
}

// The switch has no line of its own here: UpdateEnabling stores it through Apply, then enables or
// disables the swatch to suit.
void CPageSetLogo::OnAutoColor() {
    UpdateEnabling();
}

void CPageSetLogo::OnApplyAndShow() {
    // Must precede ApplyLogo, which takes the interpolation switch from g_setting.
    Apply();
    ApplyLogo();
}

void CPageSetLogo::OnColorSwatch() {
    CColorDialog dialog(m_swatch.GetColor(), CC_FULLOPEN | CC_ANYCOLOR, this);
    // Cancelling, or confirming the colour already set, leaves everything alone and spares a
    // reload of the picture.
    if (dialog.DoModal() != IDOK || dialog.GetColor() == m_swatch.GetColor()) return;
    m_swatch.SetColor(dialog.GetColor());
    // Written directly because ApplyLogo reads the setting, not the swatch.
    g_setting.dwLogoBkColor = static_cast<int>(dialog.GetColor());
    ApplyLogo();
}

void CPageSetLogo::OnOpenLogoFolder() {
    const std::vector<std::wstring> folders = vek::app::ProgramFolderCandidates(page_logo::kLogoFolder);
    Yul::RunExplorer(folders.empty() ? prefs_skin_logo::ProgramFolderOf(page_logo::kLogoFolder) : folders.front());
}

void CPageSetLogo::OnOpenLogoPage() {
    const std::wstring page = Yul::AppIniReadString(std::wstring(L"URL") + LanguageCodeOf(g_setting.nSettingLanguage),
                                                    L"LOGO_HOMEPAGE", L"setting.ini");
    Yul::OpenUrlInBrowser(page);
}

// The column header and the default row are texts put in by code, so both are built anew in the
// new language.
LRESULT CPageSetLogo::OnLanguageChanged(WPARAM, LPARAM) {
    BuildColumn();
    FillLogoList();
    SetControlsFromSettings();
    m_initialised = true;
    UpdateEnabling();
    return 0;
}

void CPageSetLogo::OnDestroy() {
    // Comes first, while the controls still exist to be read. The random and IDC_CK_LOGODEFAULTWRS
    // switches have no click handler, so a last change to them is picked up here.
    Apply();
    // From here on, list notices and calls to Apply during the teardown do nothing.
    m_initialised = false;
    if (m_list.m_hWnd) m_list.UnsubclassWindow();
    YPropertyPage::OnDestroy();
}
