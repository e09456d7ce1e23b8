/*
 * Lets the user edit the bookmark store as a two-level tree, bookmarks under their media, and asks
 * for the description of a bookmark in a second, small dialog. FillTree copies the store into the
 * tree; from then on edits change only the rows, whose labels carry time and comment and whose
 * item data carry the media path or the thumbnail. WriteStore, run by OnApply and OnOK, parses the
 * labels back and rebuilds the store, so the methods that build "[time] comment" and those that
 * split it must agree. Playback is reached through the replaceable hooks of BookmarkEditHost.
 */
#include "dialogs/DlgBookmarkEdit.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "app/RegisteredMessages.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "common/UILanguage.h"
#include "dialogs/BookMarkList.h"
#include "dialogs/DialogItems.h"
#include "lang/ResourceIds.h"
#include "host/BaseWndControl.h"
#include "platform/ui/WinControls.h"
#include "platform/ui/WinResources.h"

#include <algorithm>
#include <boost/format.hpp>
#include <cwchar>
#include <mutex>
#include <vector>

namespace dlg_bookmark_edit {

// The window hooks test g_pBaseWnd when they are called, not when they are made, so the host can
// be built before the main window exists; without one they do nothing or return an empty result.
BookmarkEditHost DefaultHost() {
    BookmarkEditHost host;
    host.mainWindow = []() -> HWND { return g_pBaseWnd ? g_pBaseWnd->GetSafeHwnd() : nullptr; };
    host.currentMediaPath = [] { return g_pBaseWnd ? g_pBaseWnd->GetCurrentMediaPath() : std::wstring(); };
    host.clearPlaylist = [] {
        if (g_pBaseWnd) g_pBaseWnd->ClearPlaylist();
    };
    host.addUrl = [](const std::wstring& path) {
        if (g_pBaseWnd) g_pBaseWnd->AddUrlToPlaylist(path, std::wstring());
    };
    // The main window's pending start position, which its next open request takes.
    host.setStartPosition = [](int64_t position) { g_setting.llCmdLineStartTime = position; };
    host.playCurrent = [] {
        if (g_pBaseWnd) g_pBaseWnd->PlayFirstPlaylistItem(FALSE);
    };
    host.seekTo = [](double seconds) {
        if (g_pBaseWnd) g_pBaseWnd->SeekTo(seconds, 0);
    };
    host.refreshBookmarks = [] {
        if (g_pBaseWnd) g_pBaseWnd->RefreshBookmarks();
    };
    return host;
}

// Reads at most length digits and stops at the first other character or at the end of the text, so
// a field that is missing altogether gives 0 instead of an error.
int DecimalField(const std::wstring& text, size_t offset, size_t length) {
    int value = 0;
    for (size_t i = offset; i < offset + length && i < text.size(); ++i) {
        if (text[i] < L'0' || text[i] > L'9') break;
        value = value * 10 + (text[i] - L'0');
    }
    return value;
}

std::vector<BYTE> HexBytes(const std::wstring& hex) {
    // Two digits make one byte, so "FFD8" gives FF D8. The halving drops an odd last digit, which
    // keeps hex[2 * i + 1] inside the text.
    std::vector<BYTE> bytes(hex.size() / 2);
    const auto nibble = [](wchar_t c) -> int {
        if (c >= L'0' && c <= L'9') return c - L'0';
        if (c >= L'A' && c <= L'F') return c - L'A' + 10;
        if (c >= L'a' && c <= L'f') return c - L'a' + 10;
        // A character that is no hexadecimal digit counts as 0; the decoder in OnSelChanged then
        // judges the bytes.
        return 0;
    };
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<BYTE>(nibble(hex[2 * i]) * 16 + nibble(hex[2 * i + 1]));
    return bytes;
}

using vek::dialogs::Item;

} // namespace dlg_bookmark_edit

BookmarkEditHost& TheBookmarkEditHost() {
    // Built at the first call and handed out by reference, so a hook assigned by one caller is in
    // force for all until ResetBookmarkEditHost.
    static BookmarkEditHost host = dlg_bookmark_edit::DefaultHost();
    return host;
}

void ResetBookmarkEditHost() { TheBookmarkEditHost() = dlg_bookmark_edit::DefaultHost(); }

// The four check boxes share OnOption because their states are read together, later, in
// WriteStore.
BEGIN_MESSAGE_MAP(CDlgBookmarkEdit, CDialog)
ON_NOTIFY(TVN_SELCHANGEDW, IDC_TREE_BMLIST, OnSelChanged)
ON_NOTIFY(NM_DBLCLK, IDC_TREE_BMLIST, OnDoubleClick)
ON_NOTIFY(TVN_BEGINLABELEDITW, IDC_TREE_BMLIST, OnBeginLabelEdit)
ON_NOTIFY(TVN_ENDLABELEDITW, IDC_TREE_BMLIST, OnEndLabelEdit)
ON_BN_CLICKED(IDC_BTN_BM_ADD, OnAdd)
ON_BN_CLICKED(IDC_BTN_BM_DELETE, OnDelete)
ON_BN_CLICKED(IDC_BTN_BM_DELETEALL, OnDeleteAll)
ON_BN_CLICKED(IDC_CK_BM_MARK, OnOption)
ON_BN_CLICKED(IDC_CK_BM_SHOWMENUTHUMB, OnOption)
ON_BN_CLICKED(IDC_CK_BM_ADD_THUMB, OnOption)
ON_BN_CLICKED(IDC_CK_BM_AUTONAME, OnOption)
ON_BN_CLICKED(IDC_BTN_APPLY, OnApply)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

void CDlgBookmarkEdit::RegisterTemplate() {
    // The template is registered once per process however many dialogs are made; the constructor
    // calls this so that it is there before the window is created from IDD.
    static std::once_flag once;
    std::call_once(once, [] {
        using dlg_bookmark_edit::Item;
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
        t.cx = 330;
        t.cy = 232;
        t.caption = L"Manage Bookmarks";
        t.fontFace = L"MS Shell Dlg";
        t.pointSize = 8;
        const DWORD button = WS_TABSTOP | BS_PUSHBUTTON;
        const DWORD check = WS_TABSTOP | BS_AUTOCHECKBOX;
        t.items = {
            Item(WC_TREEVIEWW, L"", IDC_TREE_BMLIST,
                 WS_BORDER | WS_TABSTOP | TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_EDITLABELS |
                     TVS_SHOWSELALWAYS,
                 7, 7, 210, 150),
            Item(WC_STATICW, L"", IDC_BM_PICTURE, SS_BITMAP | SS_CENTERIMAGE, 224, 7, 99, 76),
            Item(WC_BUTTONW, L"Add", IDC_BTN_BM_ADD, button, 224, 90, 99, 14),
            Item(WC_BUTTONW, L"Delete", IDC_BTN_BM_DELETE, button, 224, 108, 99, 14),
            Item(WC_BUTTONW, L"Delete All", IDC_BTN_BM_DELETEALL, button, 224, 126, 99, 14),
            Item(WC_BUTTONW, L"Export", IDC_BTN_EXPORT, button, 224, 144, 48, 14),
            Item(WC_BUTTONW, L"Import", IDC_BTN_IMPORT, button, 275, 144, 48, 14),
            Item(WC_BUTTONW, L"Show bookmarks on the seek bar", IDC_CK_BM_MARK, check, 7, 164, 200, 10),
            Item(WC_BUTTONW, L"Show Bookmark Thumbnail in menu", IDC_CK_BM_SHOWMENUTHUMB, check, 7, 176, 200,
                 10),
            Item(WC_BUTTONW, L"Add thumbnail to Bookmarks", IDC_CK_BM_ADD_THUMB, check, 7, 188, 200, 10),
            Item(WC_BUTTONW, L"Add default name to Bookmarks", IDC_CK_BM_AUTONAME, check, 7, 200, 200, 10),
            Item(WC_BUTTONW, L"Close", IDOK, button | BS_DEFPUSHBUTTON, 165, 212, 50, 14),
            Item(WC_BUTTONW, L"Cancel", IDCANCEL, button, 219, 212, 50, 14),
            Item(WC_BUTTONW, L"Apply", IDC_BTN_APPLY, button, 273, 212, 50, 14),
        };
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_BM_EDIT), t);
    });
}

// The store and the settings are held by reference and must outlive the dialog.
CDlgBookmarkEdit::CDlgBookmarkEdit(CBookMarkList& store, CGlobalSetting& setting, CWnd* parent)
    : CDialog(IDD, parent), m_store(store), m_setting(setting) {
    RegisterTemplate();
    // The picture shown while no thumbnail is: a plain frame of 80 x 60.
    m_placeholder = std::make_unique<CDibImage>();
    // If the bitmap cannot be created the dialog still works: ShowPicture treats an image without
    // a bitmap as no picture.
    if (m_placeholder->Create24(80, 60)) m_placeholder->Fill24(RGB(0x40, 0x40, 0x40));
}

CDlgBookmarkEdit::~CDlgBookmarkEdit() = default;

void CDlgBookmarkEdit::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_TREE_BMLIST, m_tree);
    DDX_Control(pDX, IDC_BM_PICTURE, m_picture);
    DDX_Control(pDX, IDC_BTN_EXPORT, m_btnExport);
    DDX_Control(pDX, IDC_BTN_IMPORT, m_btnImport);
}

BOOL CDlgBookmarkEdit::OnInitDialog() {
    // Must come first: it runs DoDataExchange, which attaches m_tree and m_picture to their
    // controls, and FillTree and ShowPicture need them attached.
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    FillTree();
    // CheckDlgButton sends no BN_CLICKED, so setting the boxes does not run OnOption and the
    // options still count as unmodified.
    CheckDlgButton(IDC_CK_BM_MARK, m_setting.bShowBM2Slider ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_CK_BM_SHOWMENUTHUMB, m_setting.bShowBookmarkThumbnail ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_CK_BM_ADD_THUMB, m_setting.bAddBookmarkThumbnail ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_CK_BM_AUTONAME, m_setting.bAutoBookmarkName ? BST_CHECKED : BST_UNCHECKED);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BTN_APPLY), FALSE);
    ShowPicture(m_placeholder.get());
    m_btnExport.ShowWindow(SW_HIDE);
    m_btnImport.ShowWindow(SW_HIDE);
    return TRUE;
}

HTREEITEM CDlgBookmarkEdit::AddItem(const std::wstring& label, const std::wstring& tip, const std::wstring& second,
                                    HTREEITEM parent, HTREEITEM after) {
    // Inserted before the data is allocated, so a failed insertion leaves nothing to free.
    // Afterwards the row owns its data, and whoever deletes the row must free it, as
    // DeleteTreeItem does.
    HTREEITEM item = m_tree.InsertItem(label.c_str(), parent, after);
    if (!item) return nullptr;
    auto* data = new TTipItemData;
    data->m_tip = tip;
    data->m_second = second;
    m_tree.SetItemData(item, reinterpret_cast<DWORD_PTR>(data));
    return item;
}

// Deletes the children first, by recursion, because DeleteItem on a parent would remove their rows
// and lose the pointers to their data.
void CDlgBookmarkEdit::DeleteTreeItem(HTREEITEM item) {
    for (HTREEITEM child = m_tree.GetChildItem(item); child;) {
        // Taken before the deletion, after which child is no longer a valid handle to ask for its
        // sibling.
        HTREEITEM next = m_tree.GetNextSiblingItem(child);
        DeleteTreeItem(child);
        child = next;
    }
    delete m_tree.ItemDataOf(item);
    // Cleared so that no handler called during DeleteItem can find the freed pointer.
    m_tree.SetItemData(item, 0);
    m_tree.DeleteItem(item);
}

void CDlgBookmarkEdit::FillTree() {
    // The data goes before the rows, since the rows hold the pointers to it.
    m_tree.DeleteAllItemData();
    m_tree.DeleteAllItems();
    for (const auto& media : m_store.GetMedia()) {
        // A media row shows the file name but keeps the full path as its tip; JumpToSelected,
        // InsertBookMark, ClearTree and WriteStore identify the media by that tip.
        HTREEITEM item = AddItem(Yul::GetFileNameFromPath(media->GetPath()), media->GetPath(), std::wstring(),
                                 TVI_ROOT, TVI_LAST);
        // The store keeps its pages in ascending position, so appending each one at the end gives
        // the right order without sorting.
        for (const auto& page : media->GetPages()) {
            const std::wstring label = L"[" + page->timeText + L"] " + page->comment;
            AddItem(label, label, page->thumbnail, item, TVI_LAST);
        }
        m_tree.Expand(item, TVE_EXPAND);
    }
}

// Reads the time from fixed columns after the opening bracket: hours at 1, minutes at 4, seconds
// at 7, milliseconds at 10. "[01:02:03.450] intro" gives 3723 and 450, then "3723.450" and
// 3723.45.
double CDlgBookmarkEdit::PositionOfLabel(const std::wstring& label) {
    const size_t end = label.find(L"] ");
    const std::wstring time = end == std::wstring::npos ? label : label.substr(0, end + 1);
    const int seconds = dlg_bookmark_edit::DecimalField(time, 1, 2) * 3600 +
                        dlg_bookmark_edit::DecimalField(time, 4, 2) * 60 + dlg_bookmark_edit::DecimalField(time, 7, 2);
    // A legacy "[01:02:03]" ends before column 10, so its milliseconds are 0. The padding to three
    // digits matters: 50 ms must become ".050", not ".50".
    const std::wstring text = (boost::wformat(L"%d.%03d") % seconds % dlg_bookmark_edit::DecimalField(time, 10, 3)).str();
    return std::wcstod(text.c_str(), nullptr);
}

std::wstring CDlgBookmarkEdit::CommentOfLabel(const std::wstring& label) {
    // The first "] " ends the time, so a comment may contain the same characters: "[00:01:00.000]
    // a] b" gives "a] b".
    const size_t end = label.find(L"] ");
    return end == std::wstring::npos ? std::wstring() : label.substr(end + 2);
}

void CDlgBookmarkEdit::MarkTreeModified() {
    m_treeModified = true;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BTN_APPLY), TRUE);
}

// The control is only lent the bitmap: the caller must keep the image alive until another is
// shown. A null image, or one without a bitmap, empties the control.
void CDlgBookmarkEdit::ShowPicture(CDibImage* image) {
    m_shown = image && image->bitmap ? image : nullptr;
    m_picture.SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(m_shown ? m_shown->bitmap : nullptr));
}

void CDlgBookmarkEdit::OnSelChanged(NMHDR* header, LRESULT* result) {
    *result = 0;
    const auto* change = reinterpret_cast<const NMTREEVIEWW*>(header);
    const ItemDataABSTRACT* data = m_tree.ItemDataOf(change->itemNew.hItem);
    const std::wstring hex = data ? data->GetSecondText() : std::wstring();
    // Media rows carry no second text, so they show the placeholder, as do bookmarks without a
    // thumbnail and a cleared selection. It is shown before the old thumbnail is released.
    if (hex.empty()) {
        ShowPicture(m_placeholder.get());
        m_thumbnail.reset();
        return;
    }
    auto image = std::make_unique<CDibImage>();
    const std::vector<BYTE> bytes = dlg_bookmark_edit::HexBytes(hex);
    // A thumbnail that does not decode leaves image null, and the picture is then emptied instead
    // of showing the placeholder.
    if (!image->LoadJpeg(bytes.data(), static_cast<DWORD>(bytes.size()))) image.reset();
    ShowPicture(image.get());
    m_thumbnail = std::move(image); // the old picture goes only after the new one is shown
}

// A bookmark row plays its parent's media from the bookmark's time; a media row plays its own from
// the start.
void CDlgBookmarkEdit::JumpToSelected() {
    HTREEITEM item = m_tree.GetSelectedItem();
    if (!item) return;
    HTREEITEM parent = m_tree.GetParentItem(item);
    HTREEITEM media = parent ? parent : item;
    const ItemDataABSTRACT* data = m_tree.ItemDataOf(media);
    const std::wstring path = data ? data->GetTipText() : std::wstring();
    if (path.empty()) return;
    const double position = parent ? PositionOfLabel(m_tree.GetItemText(item)) : 0.0;
    BookmarkEditHost& host = TheBookmarkEditHost();
    // The media already open is only sought, which leaves the playlist alone. Any other replaces
    // the playlist, and its start position must be set before playCurrent, whose open request
    // takes it.
    if (path != host.currentMediaPath()) {
        host.clearPlaylist();
        host.addUrl(path);
        // The hook takes units of 100 nanoseconds: 12.5 seconds becomes 125000000.
        host.setStartPosition(static_cast<int64_t>(position * 10000000.0));
        host.playCurrent();
    } else {
        host.seekTo(position);
    }
}

void CDlgBookmarkEdit::OnDoubleClick(NMHDR*, LRESULT* result) {
    *result = 0;
    JumpToSelected();
}

BOOL CDlgBookmarkEdit::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN) {
        // While a label is being edited these keys go straight to the edit. Otherwise the dialog's
        // keyboard handling would take Enter as the default button and Escape as Cancel, closing
        // the dialog in the middle of an edit.
        if (CEdit* edit = m_tree.GetEditControl(); edit && edit->GetSafeHwnd()) {
            const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
            if (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_DELETE || control) {
                ::TranslateMessage(pMsg);
                ::DispatchMessageW(pMsg);
                return TRUE;
            }
        } else if (::GetFocus() == m_tree.m_hWnd) {
            if (pMsg->wParam == VK_RETURN) {
                JumpToSelected();
                return TRUE;
            }
            if (pMsg->wParam == VK_DELETE) {
                DeleteSelected();
                return TRUE;
            }
            if (pMsg->wParam == VK_F2) {
                if (HTREEITEM item = m_tree.GetSelectedItem()) m_tree.EditLabel(item);
                return TRUE;
            }
        }
    }
    return CDialog::PreTranslateMessage(pMsg);
}

void CDlgBookmarkEdit::DeleteSelected() {
    HTREEITEM item = m_tree.GetSelectedItem();
    if (!item) return;
    // Asked for before the deletion, while item is still valid. A media row that loses its last
    // bookmark goes too.
    HTREEITEM parent = m_tree.GetParentItem(item);
    DeleteTreeItem(item);
    if (parent && !m_tree.GetChildItem(parent)) DeleteTreeItem(parent);
    // The Delete button may have taken the focus; giving it back lets the keyboard go on working
    // on the tree.
    m_tree.SetFocus();
    MarkTreeModified();
}

void CDlgBookmarkEdit::OnDelete() { DeleteSelected(); }

void CDlgBookmarkEdit::OnDeleteAll() {
    // Any answer but Yes leaves the tree as it is. Even after Yes only the rows go; the store
    // keeps its bookmarks until WriteStore.
    if (MessageDlg(m_hWnd, CUILanguage::GetInstance().GetText(L"IDS_MSGBOX_ERASE_BOOKMARK", L"STRINGTABLE"),
                   GetProductDisplayName(), 4, 0) != IDYES)
        return;
    if (!m_tree.GetRootItem()) return;
    m_tree.DeleteAllItemData();
    if (m_tree.DeleteAllItems()) MarkTreeModified();
}

void CDlgBookmarkEdit::OnBeginLabelEdit(NMHDR* header, LRESULT* result) {
    const auto* info = reinterpret_cast<const NMTVDISPINFOW*>(header);
    HTREEITEM item = info->item.hItem;
    if (!m_tree.GetParentItem(item)) {
        *result = TRUE; // media names are not edited
        return;
    }
    // Kept for OnEndLabelEdit, which needs the time part again and, after a cancelled edit, the
    // whole label.
    m_savedLabel = m_tree.GetItemText(item);
    if (CEdit* edit = m_tree.GetEditControl()) {
        // The edit gets the comment alone, so the user cannot change the time, which WriteStore
        // later reads from the label.
        edit->SetWindowText(CommentOfLabel(m_savedLabel));
        edit->SetSel(0, -1);
    }
    // Blanks the row while the edit is open; OnEndLabelEdit puts a full label back whether the
    // edit is accepted or cancelled.
    m_tree.SetItemText(item, L"");
    *result = FALSE;
}

void CDlgBookmarkEdit::OnEndLabelEdit(NMHDR* header, LRESULT* result) {
    *result = FALSE;
    const auto* info = reinterpret_cast<const NMTVDISPINFOW*>(header);
    HTREEITEM item = info->item.hItem;
    // A null text means that the edit was cancelled; an empty one is a valid, empty comment.
    if (!info->item.pszText) {
        m_tree.SetItemText(item, m_savedLabel.c_str());
        return;
    }
    const size_t end = m_savedLabel.find(L"] ");
    const std::wstring prefix = end == std::wstring::npos ? std::wstring() : m_savedLabel.substr(0, end + 2);
    // Editing "[00:01:00.000] old" to "new" gives "[00:01:00.000] new". The result stays FALSE
    // because the control would otherwise store the typed text alone, without its time.
    const std::wstring label = prefix + info->item.pszText;
    if (label != m_savedLabel) MarkTreeModified();
    m_tree.SetItemText(item, label.c_str());
    if (auto* data = static_cast<TTipItemData*>(m_tree.ItemDataOf(item))) data->m_tip = label;
}

void CDlgBookmarkEdit::OnOption() {
    // Only notes the change; the settings get the new values in WriteStore, so Cancel can still
    // drop them.
    m_optionsModified = true;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BTN_APPLY), TRUE);
}

void CDlgBookmarkEdit::OnAdd() {
    // The dialog makes no bookmark itself: the parent handles the command before SendMessage
    // returns. InsertBookMark is the entry that puts a finished one into the tree.
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_COMMAND, MAKEWPARAM(ID_BM_ADD, 0), 0);
}

void CDlgBookmarkEdit::InsertBookMark(const std::wstring& mediaPath, const BMPage& page) {
    const std::wstring name = Yul::GetFileNameFromPath(mediaPath);
    HTREEITEM media = nullptr;
    for (HTREEITEM item = m_tree.GetRootItem(); item; item = m_tree.GetNextSiblingItem(item)) {
        const ItemDataABSTRACT* data = m_tree.ItemDataOf(item);
        // The path must match as well as the name, so files of the same name in different folders
        // keep separate rows.
        if (m_tree.GetItemText(item) == name && data && data->GetTipText() == mediaPath) {
            media = item;
            break;
        }
    }
    const bool isNew = media == nullptr;
    if (isNew) media = AddItem(name, mediaPath, std::wstring(), TVI_ROOT, TVI_LAST);
    const std::wstring label = L"[" + page.timeText + L"] " + page.comment;
    // TVI_SORT places the row by its text. As the time fields are padded with zeros,
    // "[00:09:59.000]" sorts before "[00:10:00.000]", which keeps the order of time.
    HTREEITEM item = AddItem(label, label, page.thumbnail, media, TVI_SORT);
    // Only after the bookmark is in, since a row without children cannot be expanded. A media row
    // that was there before stays as the user left it.
    if (isNew) m_tree.Expand(media, TVE_EXPAND);
    m_tree.SelectItem(item);
    m_tree.SetFocus();
    MarkTreeModified();
}

// Removes the media's rows and their data, comparing the full path exactly. The modified flag
// stays as it was.
void CDlgBookmarkEdit::ClearTree(const std::wstring& mediaPath) {
    for (HTREEITEM item = m_tree.GetRootItem(); item;) {
        HTREEITEM next = m_tree.GetNextSiblingItem(item);
        const ItemDataABSTRACT* data = m_tree.ItemDataOf(item);
        if (data && data->GetTipText() == mediaPath) DeleteTreeItem(item);
        item = next;
    }
}

void CDlgBookmarkEdit::WriteStore() {
    if (m_treeModified) {
        // The tree replaces the store's whole content, so deleted rows need no tracking. Only
        // bookmark rows are added back, so a media row without any adds nothing.
        m_store.RemoveAll();
        for (HTREEITEM media = m_tree.GetRootItem(); media; media = m_tree.GetNextSiblingItem(media)) {
            const ItemDataABSTRACT* mediaData = m_tree.ItemDataOf(media);
            const std::wstring path = mediaData ? mediaData->GetTipText() : std::wstring();
            for (HTREEITEM item = m_tree.GetChildItem(media); item; item = m_tree.GetNextSiblingItem(item)) {
                const std::wstring label = m_tree.GetItemText(item);
                const ItemDataABSTRACT* data = m_tree.ItemDataOf(item);
                m_store.AddBookMark(path, CommentOfLabel(label), data ? data->GetSecondText() : std::wstring(),
                                    PositionOfLabel(label));
            }
        }
        m_store.Save();
    }
    if (m_optionsModified) {
        m_setting.bShowBM2Slider = IsDlgButtonChecked(IDC_CK_BM_MARK) == BST_CHECKED;
        m_setting.bShowBookmarkThumbnail = IsDlgButtonChecked(IDC_CK_BM_SHOWMENUTHUMB) == BST_CHECKED;
        m_setting.bAddBookmarkThumbnail = IsDlgButtonChecked(IDC_CK_BM_ADD_THUMB) == BST_CHECKED;
        m_setting.bAutoBookmarkName = IsDlgButtonChecked(IDC_CK_BM_AUTONAME) == BST_CHECKED;
    }
    // Runs even when nothing was modified; an unset hook is skipped.
    if (TheBookmarkEditHost().refreshBookmarks) TheBookmarkEditHost().refreshBookmarks();
}

void CDlgBookmarkEdit::OnApply() {
    WriteStore();
    // Cleared after writing, so that a following OK does not rebuild and save the same content
    // again.
    m_treeModified = false;
    m_optionsModified = false;
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_BTN_APPLY), FALSE);
}

void CDlgBookmarkEdit::OnOK() {
    WriteStore();
    // Posted, not sent, so the main window handles it only after this handler has returned and
    // EndDialog has been called.
    if (HWND main = TheBookmarkEditHost().mainWindow()) PostMessageW(main, WM_BMEDIT_CLOSE, 0, 0);
    EndDialog(IDOK);
}

// Drops whatever has not been applied, as the store and the settings change only in WriteStore;
// what Apply wrote earlier stays.
void CDlgBookmarkEdit::OnCancel() {
    if (HWND main = TheBookmarkEditHost().mainWindow()) PostMessageW(main, WM_BMEDIT_CLOSE, 0, 0);
    EndDialog(IDCANCEL);
}

void CDlgBookmarkEdit::OnLButtonDown(UINT flags, CPoint point) {
    // A click on the bare dialog surface clears the selection, after which Delete and Enter find
    // no row and do nothing.
    m_tree.SelectItem(nullptr);
    CDialog::OnLButtonDown(flags, point);
}

// =================== the add-bookmark dialog ===================

BEGIN_MESSAGE_MAP(CDlgAddBookmark, CDialog)
END_MESSAGE_MAP()

void CDlgAddBookmark::RegisterTemplate() {
    // Registered once per process, like the other dialog's template, and from the constructor,
    // before the window is created.
    static std::once_flag once;
    std::call_once(once, [] {
        using dlg_bookmark_edit::Item;
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
        t.cx = 230;
        t.cy = 68;
        t.caption = L"Add Bookmark";
        t.fontFace = L"MS Shell Dlg";
        t.pointSize = 8;
        t.items = {
            Item(WC_STATICW, L"Position:", IDC_STATIC_106, SS_LEFT, 7, 9, 50, 9),
            Item(WC_EDITW, L"", IDC_ED_TIME, WS_BORDER | ES_READONLY | ES_AUTOHSCROLL, 60, 7, 163, 13),
            Item(WC_STATICW, L"Description:", IDC_STATIC_107, SS_LEFT, 7, 27, 50, 9),
            Item(WC_EDITW, L"", IDC_ED_COMMENT, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 60, 25, 163, 13),
            Item(WC_BUTTONW, L"OK", IDOK, WS_TABSTOP | BS_DEFPUSHBUTTON, 119, 47, 50, 14),
            Item(WC_BUTTONW, L"Cancel", IDCANCEL, WS_TABSTOP | BS_PUSHBUTTON, 173, 47, 50, 14),
        };
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_ADDBOOKMARK), t);
    });
}

CDlgAddBookmark::CDlgAddBookmark(CWnd* parent) : CDialog(IDD, parent) { RegisterTemplate(); }
CDlgAddBookmark::~CDlgAddBookmark() = default;

void CDlgAddBookmark::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_ED_COMMENT, m_strComment);
    // Must directly follow the exchange of the comment, since the check applies to the control
    // exchanged last. A comment of 64 characters passes; one of 65 fails the validation.
    DDV_MaxChars(pDX, m_strComment, 64);
    // The edit is read-only, so the time comes back as it was put in.
    DDX_Text(pDX, IDC_ED_TIME, m_strTime);
}

BOOL CDlgAddBookmark::OnInitDialog() {
    CDialog::OnInitDialog(); // the data exchange puts both texts into their edits
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    return TRUE;
}
