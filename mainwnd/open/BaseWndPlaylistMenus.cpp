// The playlist's commands in the message map, its menus, toggles, deleting
// (also to the trash), selecting, sorting and saving.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "app/RegisteredMessages.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "common/ShellFileOperation.h"
#include "common/ShellHelpers.h"
#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/MainWndResources.h"
#include "mainwnd/OsdTexts.h"
#include "online/PlayListMain.h"
#include "platform/core/Files.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/WinCommonDialogs.h"
#include "platform/ui/WinResources.h"
#include "skin/YXConListBox.h"

#include <mutex>
#include <sys/stat.h>

namespace mainwnd::playlist_menus {

// Playlist menu entries carry the ids from here on, one per entry.
constexpr UINT kEntryIdBase = 50300;

// The text is a language key, not the words shown; the id is the command the entry sends.
MenuTemplateItem PlItem(const wchar_t* key, UINT id) {
    MenuTemplateItem item;
    item.text = key;
    item.id = id;
    return item;
}

MenuTemplateItem PlSeparator() {
    MenuTemplateItem item;
    item.flags = MF_SEPARATOR;
    return item;
}

// Wraps the entries in a single popup at the top level. The methods that show a menu therefore ask
// for GetSubMenu(0) before anything else.
MenuTemplate PlMenu(const wchar_t* name, std::vector<MenuTemplateItem> items) {
    MenuTemplateItem popup;
    popup.text = name;
    popup.popup = std::move(items);
    popup.isPopup = true;
    MenuTemplate menu;
    menu.items.push_back(std::move(popup));
    return menu;
}

// The playlist's menu resources: the list's context menu and the pop-up
// menus of the skin's playlist buttons. Item texts are language keys.
void RegisterPlaylistMenus() {
    // The registration is asked for each time a menu is about to be shown, and call_once makes the
    // repeated calls do nothing.
    static std::once_flag once;
    std::call_once(once, [] {
        auto reg = [](int id, MenuTemplate menu) {
            vek::ui::RegisterMenuResource(MAKEINTRESOURCEW(id), menu);
        };
        // The language key and the command id are separate: ID_PL_DELSEL_2 here and ID_PL_DELSEL_1
        // in the delete menu are two texts for the same command ID_PL_DELSEL. The entries for
        // adding files and folders have ids of their own per menu, which the command rows gather
        // as ranges.
        reg(IDR_POPUP_PL_CONTEXT,
            PlMenu(L"PL CONTEXT",
                   {PlItem(L"ID_PL_PLAY", ID_PL_PLAY), PlItem(L"ID_PL_DELSEL_2", ID_PL_DELSEL),
                    PlItem(L"ID_PL_DELALL_2", ID_PL_DELALL), PlItem(L"ID_PL_REALDELSEL", ID_PL_REALDELSEL),
                    PlItem(L"ID_PL_OPENFOLDERSEL", ID_PL_OPENFOLDERSEL), PlSeparator(),
                    PlItem(L"ID_PL_ADD_3", ID_PL_ADD_3), PlItem(L"ID_PL_ADDFOLDER_3", ID_PL_ADDFOLDER_3),
                    PlItem(L"ID_PL_ADDURL_2", ID_PL_ADDURL), PlSeparator(),
                    PlItem(L"ID_PLAYLIST_FOLDER_SORT_2", ID_PLAYLIST_FOLDER_SORT),
                    PlItem(L"ID_PLAYLIST_SORT_2", ID_PLAYLIST_SORT),
                    PlItem(L"ID_PLAYLIST_REVSORT_2", ID_PLAYLIST_REVSORT), PlSeparator(),
                    PlItem(L"ID_PL_SELALL_2", ID_PL_SELALL), PlItem(L"ID_PL_REVSEL_2", ID_PL_REVSEL), PlSeparator(),
                    PlItem(L"ID_PL_OPEN_2", ID_PL_OPEN), PlItem(L"ID_PL_SAVE_2", ID_PL_SAVE)}));
        reg(IDR_POPUP_PL_ADD,
            PlMenu(L"PL_POPUP_ADD", {PlItem(L"ID_PL_ADD_1", ID_PL_ADD_1), PlItem(L"ID_PL_ADDFOLDER_1", ID_PL_ADDFOLDER_1),
                                     PlItem(L"ID_PL_ADDURL_1", ID_PL_ADDURL)}));
        reg(IDR_POPUP_PL_DEL,
            PlMenu(L"PL_POPUP_DEL", {PlItem(L"ID_PL_DELSEL_1", ID_PL_DELSEL), PlItem(L"ID_PL_DELSELREV", ID_PL_DELSELREV),
                                     PlItem(L"ID_PL_DELALL_1", ID_PL_DELALL)}));
        reg(IDR_POPUP_PL_SEL,
            PlMenu(L"PL_POPUP_SEL", {PlItem(L"ID_PL_SELALL_1", ID_PL_SELALL), PlItem(L"ID_PL_REVSEL_1", ID_PL_REVSEL)}));
        reg(IDR_POPUP_PL_SORT,
            PlMenu(L"PL_POPUP_SORT",
                   {PlItem(L"ID_PLAYLIST_FOLDER_SORT_1", ID_PLAYLIST_FOLDER_SORT), PlSeparator(),
                    PlItem(L"ID_PLAYLIST_SORT_1", ID_PLAYLIST_SORT), PlItem(L"ID_PLAYLIST_REVSORT_1", ID_PLAYLIST_REVSORT)}));
        // Only the fixed entries are listed here; PreparePlaylistMenu adds one per playlist entry
        // each time the menu opens.
        reg(IDR_POPUP_PLAYLIST,
            PlMenu(L"PL_POPUP", {PlItem(L"ID_PL_ADD_2", ID_PL_ADD_2), PlItem(L"ID_PL_ADDFOLDER_2", ID_PL_ADDFOLDER_2),
                                 PlItem(L"ID_PL_REPEAT_1", ID_PL_REPEAT), PlItem(L"ID_PL_SHUFFLE_2", ID_PL_SHUFFLE),
                                 PlItem(L"ID_PL_SAVELIST_1", ID_PL_SAVELIST)}));
        reg(IDR_POPUP_PL_LIST,
            PlMenu(L"PL_POPUP_LIST", {PlItem(L"ID_PL_OPEN_1", ID_PL_OPEN), PlItem(L"ID_PL_SAVE_1", ID_PL_SAVE),
                                      PlItem(L"ID_PL_SAVELIST_2", ID_PL_SAVELIST)}));
    });
}

// True for a regular file, also when reached through a symbolic link. An empty path, a folder or a
// network address gives false, which is how deleting tells entries on disk from the others.
bool IsExistingFile(const std::wstring& path) {
    struct stat st {};
    return !path.empty() && ::stat(vek::PathToNative(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The same test for folders; an empty path counts as missing.
bool IsExistingFolder(const std::wstring& path) {
    struct stat st {};
    return !path.empty() && ::stat(vek::PathToNative(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace mainwnd::playlist_menus

namespace mainwnd {

// Each row gives the first and last id of a range and exactly one of two handlers: the first kind
// takes no argument, the second receives the id, so that one method can serve several commands.
std::span<const CommandRow> PlaylistCommandRows() {
    using Self = CBaseWnd;
    // The array is static because the returned span merely points at it and has to stay valid
    // after the call.
    static const CommandRow rows[] = {
        {ID_PLAYLISTPREV, ID_PLAYLISTPREV, &Self::OnPlaylistPrevious, nullptr},
        {ID_PLAYLISTPREV_1, ID_PLAYLISTPREV_2, &Self::OnPlaylistPrevious, nullptr},
        {ID_PLAYLISTNEXT, ID_PLAYLISTNEXT, &Self::OnPlaylistNext, nullptr},
        {ID_PLAYLISTNEXT_1, ID_PLAYLISTNEXT_2, &Self::OnPlaylistNext, nullptr},
        {ID_PLAYLISTPOPUPMENU, ID_PLAYLISTPOPUPMENU, &Self::OnPlaylistPopupMenu, nullptr},
        {ID_PL_ADD, ID_PL_ADD, &Self::OnPlaylistAddFiles, nullptr},
        {ID_PL_ADD_1, ID_PL_ADD_3, &Self::OnPlaylistAddFiles, nullptr},
        {ID_PL_ADDFOLDER, ID_PL_ADDFOLDER, &Self::OnPlaylistAddFolder, nullptr},
        {ID_PL_ADDFOLDER_1, ID_PL_ADDFOLDER_3, &Self::OnPlaylistAddFolder, nullptr},
        {ID_PL_REPEAT, ID_PL_REPEAT, &Self::OnPlaylistRepeat, nullptr},
        {ID_PL_SHUFFLE, ID_PL_SHUFFLE, &Self::OnPlaylistShuffle, nullptr},
        {ID_PL_SAVELIST, ID_PL_SAVELIST, &Self::OnPlaylistRememberToggle, nullptr},
        {ID_PLAYLISTPOPUP_ADD, ID_PLAYLISTPOPUP_ADD, nullptr, &Self::OnPlaylistPopupButton},
        {ID_PLAYLISTPOPUP_DEL, ID_PLAYLISTPOPUP_DEL, nullptr, &Self::OnPlaylistPopupButton},
        {ID_PLAYLISTPOPUP_SEL, ID_PLAYLISTPOPUP_SEL, nullptr, &Self::OnPlaylistPopupButton},
        {ID_PLAYLISTPOPUP_SORT, ID_PLAYLISTPOPUP_SORT, nullptr, &Self::OnPlaylistPopupButton},
        {ID_PL_DELSEL, ID_PL_DELSEL, nullptr, &Self::OnPlaylistDelete},
        {ID_PL_DELSELREV, ID_PL_DELSELREV, nullptr, &Self::OnPlaylistDelete},
        {ID_PL_REALDELSEL, ID_PL_REALDELSEL, nullptr, &Self::OnPlaylistDelete},
        {ID_PL_DELALL, ID_PL_DELALL, &Self::OnPlaylistDeleteAll, nullptr},
        {ID_PL_OPENFOLDERSEL, ID_PL_OPENFOLDERSEL, &Self::OnPlaylistOpenFolder, nullptr},
        {ID_PL_PLAY, ID_PL_PLAY, &Self::OnPlaylistPlaySelected, nullptr},
        {ID_PLAYLIST_FOLDER_SORT, ID_PLAYLIST_FOLDER_SORT, &Self::OnPlaylistFolderSortToggle, nullptr},
        {ID_PLAYLIST_SORT, ID_PLAYLIST_SORT, nullptr, &Self::OnPlaylistSort},
        {ID_PLAYLIST_REVSORT, ID_PLAYLIST_REVSORT, nullptr, &Self::OnPlaylistSort},
        {ID_PL_SELALL, ID_PL_SELALL, &Self::OnPlaylistSelectAll, nullptr},
        {ID_PL_REVSEL, ID_PL_REVSEL, &Self::OnPlaylistInvertSelection, nullptr},
        {ID_PL_OPEN, ID_PL_OPEN, &Self::OnPlaylistOpenList, nullptr},
        {ID_PL_SAVE, ID_PL_SAVE, &Self::OnPlaylistSave, nullptr},
    };
    return rows;
}

} // namespace mainwnd

// ---------------------------------------------------------------- toggles

void CBaseWnd::OnPlaylistRepeat() {
    // The setting is kept as 0 or 1, since it is also handed to the skin as the button's state.
    g_setting.bRepeat = g_setting.bRepeat ? 0 : 1;
    ShowOsdMessage(0, mainwnd::StringTable(g_setting.bRepeat ? L"lang_PLRepeatOn" : L"lang_PLRepeatOff"));
    SetSkinStateValue(ID_PL_REPEAT, g_setting.bRepeat);
}

// Switching shuffle on starts a fresh cycle; switching it off leaves the played marks as they are.
void CBaseWnd::OnPlaylistShuffle() {
    g_setting.bShuffle = g_setting.bShuffle ? 0 : 1;
    ShowOsdMessage(0, mainwnd::StringTable(g_setting.bShuffle ? L"lang_PLShuffleOn" : L"lang_PLShuffleOff"));
    if (g_setting.bShuffle && m_pPlayList) {
        // A new shuffle cycle: every entry is to be played once more.
        for (auto& item : m_pPlayList->m_arrItems) item->m_bPlayed = 0;
        // Must be reset together with the marks: PlayRandomPlaylistItem draws its number from this
        // count and then looks for that entry among the unmarked ones.
        m_pPlayList->m_nUnplayed = m_pPlayList->GetCount();
    }
    UpdateShuffleButton();
}

void CBaseWnd::OnPlaylistRememberToggle() {
    // Nothing else is updated here; the check mark is read from the setting when the menu is next
    // prepared.
    g_setting.bRecentPlayList = g_setting.bRecentPlayList ? 0 : 1;
}

void CBaseWnd::OnPlaylistFolderSortToggle() {
    g_setting.bSortWithFolder = g_setting.bSortWithFolder ? 0 : 1;
}

// Any id other than the reverse sort sorts ascending.
void CBaseWnd::OnPlaylistSort(UINT id) {
    SortPlaylist(id == static_cast<UINT>(ID_PLAYLIST_REVSORT) ? TRUE : FALSE);
}

// ---------------------------------------------------------------- adding through the dialogs

void CBaseWnd::OnPlaylistAddFiles() {
    ShowOpenFileDialog(0);
    // Sorts the whole list, not just the files added through the dialog.
    if (g_setting.bAutoSort) SortPlaylist(FALSE);
}

void CBaseWnd::OnPlaylistAddFolder() {
    OpenFolder(0);
}

void CBaseWnd::OnPlaylistOpenList() {
    ShowOpenFileDialog(1);
}

// ---------------------------------------------------------------- selection

void CBaseWnd::OnPlaylistSelectAll() {
    // Both selection commands do nothing on a list control whose style lacks this bit.
    if (!m_pPlaylistBox || !(m_pPlaylistBox->style & 1)) return;
    m_pPlaylistBox->SelectRange(0, m_pPlaylistBox->ItemCount() - 1, true);
}

void CBaseWnd::OnPlaylistInvertSelection() {
    if (!m_pPlaylistBox || !(m_pPlaylistBox->style & 1)) return;
    // The rows are turned over one at a time, and the control is repainted once after the loop.
    for (int row = 0; row < m_pPlaylistBox->ItemCount(); ++row)
        m_pPlaylistBox->SetItemSelected(row, !m_pPlaylistBox->IsSelected(row), false);
    m_pPlaylistBox->ResetAndRepaint();
}

void CBaseWnd::OnPlaylistPlaySelected() {
    if (!m_pPlaylistBox) return;
    // With several rows selected the topmost one plays. A row number is also the entry's index in
    // the model, and a negative one means that nothing is selected.
    const int row = m_pPlaylistBox->GetFirstSelected();
    if (row >= 0) PlayPlaylistItemAt(row);
}

void CBaseWnd::OnPlaylistOpenFolder() {
    using namespace mainwnd::playlist_menus;
    if (!m_pPlaylistBox || !m_pPlayList) return;
    const int row = m_pPlaylistBox->GetFirstSelected();
    // The row comes from the control and the path from the model, so the row is checked against
    // the model's count first.
    if (row < 0 || row >= m_pPlayList->GetCount()) return;
    const std::wstring path = m_pPlayList->GetPathAt(row);
    // The file manager opens the folder (a file's own folder when the entry is a file).
    if (IsExistingFile(path)) {
        Yul::RunExplorer(Yul::GetFolderFromPath(path));
        return;
    }
    // Reached when the entry is no existing file. A file deleted meanwhile still leads to its
    // folder if that exists; otherwise nothing opens.
    const std::wstring folder = Yul::GetFolderFromPath(path);
    if (IsExistingFolder(folder)) Yul::RunExplorer(folder);
}

// ---------------------------------------------------------------- deleting

void CBaseWnd::OnPlaylistDelete(UINT id) {
    // Maps the command to its flags: the selected rows, the rows not selected, or, for the
    // remaining id, the selected rows with their files moved to the trash.
    if (id == static_cast<UINT>(ID_PL_DELSEL))
        DeletePlaylistEntries(1, 0, 0, nullptr);
    else if (id == static_cast<UINT>(ID_PL_DELSELREV))
        DeletePlaylistEntries(0, 0, 0, nullptr);
    else
        DeletePlaylistEntries(1, 1, 0, nullptr);
}

void CBaseWnd::OnPlaylistDeleteAll() {
    // The media is closed before its list is emptied.
    OnCloseAll();
    ClearPlaylist();
}

// currentOnly takes precedence over selectedRows; with neither set, the rows not selected are
// removed. question replaces the standard text asked before files go to the trash, and null keeps
// that text.
void CBaseWnd::DeletePlaylistEntries(BOOL selectedRows, BOOL toTrash, BOOL currentOnly, const wchar_t* question) {
    using namespace mainwnd::playlist_menus;
    YXCustomListBox* list = m_pPlaylistBox;
    if (!list || !m_pPlayList) return;
    std::wstring before;
    // Remembered so that the end of the method can tell whether the current entry was among those
    // removed.
    m_pPlayList->GetCurrentPath(before);
    list->redrawOnChange = 0;
    bool asked = false;
    // The smaller of the two counts, so that each row number is valid in the control as well as in
    // the model.
    const int rows = std::min(list->ItemCount(), m_pPlayList->GetCount());
    // Goes from the last row up, because a removal shifts the rows after it. Removing 3 and then 1
    // leaves both numbers right; in the other order the old row 3 would have become row 2.
    for (int row = rows - 1; row >= 0; --row) {
        bool take = false;
        if (currentOnly)
            take = row == m_pPlayList->m_nCurrent;
        else
            take = selectedRows == 1 ? list->IsSelected(row) : !list->IsSelected(row);
        if (!take) continue;
        const CMediaInfo* entry = m_pPlayList->m_arrItems[static_cast<size_t>(row)].get();
        // Entries without a file on disk, such as network addresses, just leave the list and raise
        // no question.
        if (toTrash && IsExistingFile(entry->m_strPath)) {
            // The question comes once, before the first file is moved, and the answer holds for
            // the remaining files.
            if (!asked) {
                const std::wstring text = question ? std::wstring(question)
                                                   : mainwnd::StringTable(L"IDS_ASK_DEL_TO_TRASH");
                if (MessageDlg(m_hWnd, text, GetProductDisplayName(), 0x104, 0) != IDYES) {
                    // A refusal ends the whole command. Redrawing was switched off above, so it
                    // has to be restored on this way out too.
                    list->redrawOnChange = 1;
                    list->ResetAndRepaint();
                    return;
                }
                asked = true;
            }
            Yul::MoveToRecycleBin(m_hWnd, entry->m_strPath);
            // The subtitle goes to the trash with its media. This must happen before RemoveAt,
            // since entry points into the model's list.
            if (IsExistingFile(entry->m_strSubtitle)) Yul::MoveToRecycleBin(m_hWnd, entry->m_strSubtitle);
        }
        // The same row leaves the control and the model, which keeps the row numbers of both in
        // step for the rest of the loop.
        list->DeleteItem(row);
        m_pPlayList->RemoveAt(row);
    }
    list->redrawOnChange = 1;
    list->ResetAndRepaint();
    InvalidateSkinControl(list);
    std::wstring after;
    m_pPlayList->GetCurrentPath(after);
    // The comparison is by path: if the current path is unchanged, playback goes on undisturbed.
    if (after == before) return;
    // The playing entry went: the one that took its place plays on, or the media closes.
    if (m_pPlayList->GetCount() > 0 && GraphPlaybackState() == 4)
        PlayPlaylistItemAt(m_pPlayList->m_nCurrent >= 0 ? m_pPlayList->m_nCurrent : 0);
    else
        OnCloseAll();
}

// ---------------------------------------------------------------- saving

void CBaseWnd::OnPlaylistSave() {
    using namespace mainwnd::playlist_menus;
    if (!m_pPlayList) return;
    std::wstring folder = g_setting.sRecentPLFolder.empty() ? g_setting.sRecentFolder : g_setting.sRecentPLFolder;
    // Climbs at most three levels to find a folder that still exists: from "/a/b/c/d" with only
    // "/a" left, the steps are "/a/b/c", "/a/b" and "/a".
    for (int i = 0; i < 3 && !IsExistingFolder(folder); ++i) folder = Yul::GetParentFolder(folder);
    // The language text separates the filter parts with '|', whereas the dialog expects null
    // characters between them and two at the end. One is appended below, and the string's own
    // terminator supplies the second.
    std::wstring filter = mainwnd::StringTable(L"IDS_PL_SAVEFILTER");
    for (wchar_t& c : filter)
        if (c == L'|') c = L'\0';
    filter.push_back(L'\0');
    const std::wstring title = mainwnd::StringTable(L"IDS_PL_SAVE");
    wchar_t name[520] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = name;
    ofn.nMaxFile = 260;
    ofn.lpstrInitialDir = folder.c_str();
    ofn.lpstrTitle = title.c_str();
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    // A cancelled dialog leaves both the list and the remembered folder unchanged.
    if (!GetSaveFileNameW(&ofn)) return;
    std::wstring chosen = name;
    const std::wstring chosenFolder = Yul::GetFolderFromPath(chosen);
    // Only the file part is searched for a dot, so a dot in a folder name is not taken for the
    // start of an extension.
    std::wstring file = chosen.substr(chosenFolder.size());
    const size_t dot = file.find_last_of(L'.');
    if (dot != std::wstring::npos) file.resize(dot);
    // The list is written as .asx whatever extension was typed: "mix.txt" becomes "mix.asx", and
    // "live.2.txt" becomes "live.2.asx".
    m_pPlayList->SaveAsx(chosenFolder + file + L".asx");
    g_setting.sRecentPLFolder = chosenFolder;
}

// ---------------------------------------------------------------- menus

void CBaseWnd::RegisterPlaylistMenuResources() {
    mainwnd::playlist_menus::RegisterPlaylistMenus();
}

// Sets the check marks from the settings and adds the playlist's entries to a freshly loaded menu.
// The two early returns leave the smaller menus without the entries and without the repeat and
// shuffle marks.
void CBaseWnd::PreparePlaylistMenu(CMenu* menu, UINT menuId) {
    using namespace mainwnd::playlist_menus;
    if (!menu) return;
    if (g_setting.bRecentPlayList) menu->CheckMenuItem(ID_PL_SAVELIST, MF_BYCOMMAND | MF_CHECKED);
    if (menuId == static_cast<UINT>(IDR_POPUP_PL_LIST)) return;
    if (g_setting.bSortWithFolder) menu->CheckMenuItem(ID_PLAYLIST_FOLDER_SORT, MF_BYCOMMAND | MF_CHECKED);
    if (menuId == static_cast<UINT>(IDR_POPUP_PL_SORT)) return;
    const int count = GetPlaylistCount();
    // The separator divides the fixed commands from the entries, so an empty list gets none.
    if (count > 0) menu->AppendMenu(MF_SEPARATOR);
    menu->CheckMenuItem(ID_PL_REPEAT, MF_BYCOMMAND | (g_setting.bRepeat ? MF_CHECKED : MF_UNCHECKED));
    menu->CheckMenuItem(ID_PL_SHUFFLE, MF_BYCOMMAND | (g_setting.bShuffle ? MF_CHECKED : MF_UNCHECKED));
    const std::wstring open = GetCurrentMediaPath();
    for (int i = 0; i < count; ++i) {
        const CMediaInfo* entry = m_pPlayList->m_arrItems[static_cast<size_t>(i)].get();
        // The id carries the index: entry 2 gets 50302, and HandlePlaylistMenuCommand subtracts
        // the base again. The mark goes by path, so a file listed twice is marked twice while it
        // is open.
        menu->AppendMenu(MF_STRING | (entry->m_strPath == open ? MF_CHECKED : 0), kEntryIdBase + i,
                         entry->m_strTitle.c_str());
    }
}

// Returns 1 when the id belongs to the playlist menu and 0 when it does not.
int CBaseWnd::HandlePlaylistMenuCommand(UINT commandId) {
    using namespace mainwnd::playlist_menus;
    switch (commandId) {
    case ID_PL_ADD_1:
    case ID_PL_ADD_2:
    case ID_PL_ADD_3:
    case ID_PL_ADD:
        OnPlaylistAddFiles();
        return 1;
    case ID_PL_ADDFOLDER_1:
    case ID_PL_ADDFOLDER_2:
    case ID_PL_ADDFOLDER_3:
    case ID_PL_ADDFOLDER:
        OpenFolder(0);
        return 1;
    case ID_PL_REPEAT:
    case ID_PL_SHUFFLE:
    case ID_PL_SAVELIST:
        // The toggles are posted as ordinary commands and reach their handlers through the command
        // rows, while the adding commands above are called directly.
        PostMessage(WM_COMMAND, commandId, 0);
        return 1;
    default:
        break;
    }
    // Ids from the base upwards are all claimed, even when the index has no entry; in that case
    // nothing is played and the answer is still 1.
    if (commandId >= kEntryIdBase) {
        const int index = static_cast<int>(commandId - kEntryIdBase);
        if (m_pPlayList && index < m_pPlayList->GetCount()) PlayPlaylistItemByPath(m_pPlayList->GetPathAt(index));
        return 1;
    }
    return 0;
}

void CBaseWnd::OnPlaylistPopupMenu() {
    // The templates must be registered before the menu can be loaded by its id.
    RegisterPlaylistMenuResources();
    CMenu menu;
    if (!CUILanguage::GetInstance().LoadTranslatedMenu(menu, IDR_POPUP_PLAYLIST)) return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup) return;
    PreparePlaylistMenu(popup, IDR_POPUP_PLAYLIST);
    POINT point{};
    ::GetCursorPos(&point);
    // TPM_RETURNCMD makes TrackPopupMenu return the chosen id instead of sending a command
    // message; 0 means that the menu was dismissed.
    UINT flags = TPM_RETURNCMD | TPM_RIGHTBUTTON;
    UINT extra = 0;
    // The menu opens at the mouse pointer unless a place can be worked out from its button, in
    // which case the point and the extra flags come from there.
    if (GetMenuPosBelowControl(ID_PLAYLISTPOPUPMENU, popup->GetMenuItemCount(), point, extra)) flags |= extra;
    const UINT chosen = static_cast<UINT>(popup->TrackPopupMenu(flags, point.x, point.y, this));
    if (chosen) HandlePlaylistMenuCommand(chosen);
}

// Each button of the skin opens its own menu; the sort button is the one left to the default case.
void CBaseWnd::OnPlaylistPopupButton(UINT id) {
    switch (id) {
    case ID_PLAYLISTPOPUP_ADD: ShowPlaylistPopupMenu(IDR_POPUP_PL_ADD); break;
    case ID_PLAYLISTPOPUP_DEL: ShowPlaylistPopupMenu(IDR_POPUP_PL_DEL); break;
    case ID_PLAYLISTPOPUP_SEL: ShowPlaylistPopupMenu(IDR_POPUP_PL_SEL); break;
    default: ShowPlaylistPopupMenu(IDR_POPUP_PL_SORT); break;
    }
}

void CBaseWnd::ShowPlaylistPopupMenu(UINT menuId) {
    RegisterPlaylistMenuResources();
    CMenu menu;
    if (!CUILanguage::GetInstance().LoadTranslatedMenu(menu, menuId)) return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup) return;
    POINT point{};
    ::GetCursorPos(&point);
    const UINT chosen =
        static_cast<UINT>(popup->TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, point.x, point.y, this));
    // Posted rather than called, so the command runs after this method has returned and its menu
    // object is gone.
    if (chosen) PostMessage(WM_COMMAND, chosen, 0);
}

// The commands that need a selection are greyed to match the list control, and a missing control
// counts as nothing selected.
void CBaseWnd::ShowPlaylistContextMenu(int screenX, int screenY) {
    RegisterPlaylistMenuResources();
    CMenu menu;
    if (!CUILanguage::GetInstance().LoadTranslatedMenu(menu, IDR_POPUP_PL_CONTEXT)) return;
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup) return;
    if (g_setting.bSortWithFolder) popup->CheckMenuItem(ID_PLAYLIST_FOLDER_SORT, MF_BYCOMMAND | MF_CHECKED);
    const int first = m_pPlaylistBox ? m_pPlaylistBox->GetFirstSelected() : -1;
    const int last = m_pPlaylistBox ? m_pPlaylistBox->GetLastSelected() : -1;
    if (first < 0) {
        for (UINT id : {ID_PL_PLAY, ID_PL_DELSEL, ID_PL_REALDELSEL, ID_PL_OPENFOLDERSEL})
            popup->EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
    } else if (first != last) {
        popup->EnableMenuItem(ID_PL_OPENFOLDERSEL, MF_BYCOMMAND | MF_GRAYED);
    }
    // Without TPM_RETURNCMD the choice arrives at this window as a command message and is handled
    // through the command rows.
    popup->TrackPopupMenu(TPM_LEFTBUTTON, screenX, screenY, this);
    menu.DestroyMenu();
}

// ---------------------------------------------------------------- list-control notices

LRESULT CBaseWnd::OnPlaylistControlChange(WPARAM wParam, LPARAM) {
    // wParam is the row. PlayPlaylistItemAt ignores a negative one and limits one past the end to
    // the last entry.
    PlayPlaylistItemAt(static_cast<int>(wParam));
    return 0;
}

LRESULT CBaseWnd::OnPlaylistControlRightClick(WPARAM, LPARAM lParam) {
    // lParam is the address of the control that sent the notice; notices from other list controls
    // are ignored.
    if (!m_pPlaylistBox || lParam != reinterpret_cast<LPARAM>(m_pPlaylistBox)) return 0;
    POINT point{};
    ::GetCursorPos(&point);
    ShowPlaylistContextMenu(point.x, point.y);
    return 0;
}

LRESULT CBaseWnd::OnUpdatePlaylist(WPARAM wParam, LPARAM) {
    // The message hands over ownership of the entry: it ends up either in the model or deleted
    // here, so the sender must not use it after sending.
    auto* entry = reinterpret_cast<CMediaInfo*>(wParam);
    if (!entry) return 0;
    // The model takes the entry; one whose path is not listed is dropped here.
    if (!m_pPlayList || !m_pPlayList->ReplaceItem(entry)) delete entry;
    return 0;
}
