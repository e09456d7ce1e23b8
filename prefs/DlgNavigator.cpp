// The file navigator dialog, its drive column and its file list.

#include "prefs/DlgNavigator.h"

#include "prefs/PrefsLayout.h"

#include "app/GlobalSetting.h"
#include "app/MediaFiles.h"
#include "app/ProgramIdentity.h"
#include "common/MessageDlg.h"
#include "common/TextFunctions.h"
#include "common/UILanguage.h"
#include "common/WindowPlacement.h"
#include "lang/ResourceIds.h"
#include "platform/core/Environment.h"
#include "platform/core/Files.h"
#include "platform/core/Trash.h"
#include "platform/registry/Registry.h"

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>

#include <unistd.h>

namespace dlg_navigator {

// One window size with its control rectangles, in client coordinates and in the order left, top,
// right, bottom. In the table below, driveList lies inside drivePanel, and fileList and scrollBar
// lie side by side inside filePanel.
struct NavLayout {
    int width, height;
    RECT label, drivePanel, filePanel, driveList, fileList, scrollBar, up, down, play, close;
    int fontHeight;
};

// Indexed by iNavCoordi, 0 to 4. The ten rectangles of a row follow the member order of NavLayout,
// so a member added or moved there must be added or moved in all five rows.
const NavLayout kNavLayouts[5] = {
    {640, 480, {10, 10, 630, 52}, {10, 56, 78, 424}, {82, 56, 630, 424}, {18, 64, 70, 416}, {90, 64, 594, 416},
     {602, 64, 622, 416}, {10, 432, 130, 470}, {138, 432, 258, 470}, {382, 432, 502, 470}, {510, 432, 630, 470}, 26},
    {800, 600, {12, 12, 788, 54}, {12, 58, 84, 540}, {88, 58, 788, 540}, {20, 66, 77, 532}, {97, 66, 747, 532},
     {755, 66, 780, 532}, {12, 550, 134, 588}, {144, 550, 266, 588}, {533, 550, 655, 588}, {666, 550, 788, 588}, 29},
    {1024, 768, {12, 12, 1012, 54}, {12, 58, 84, 702}, {88, 58, 1012, 702}, {20, 66, 77, 696}, {97, 66, 972, 696},
     {980, 66, 1004, 696}, {12, 712, 134, 756}, {144, 712, 266, 756}, {580, 712, 840, 756}, {850, 712, 1012, 756}, 32},
    {1280, 1024, {12, 12, 1268, 62}, {12, 68, 89, 954}, {95, 68, 1268, 954}, {18, 74, 83, 948},
     {101, 74, 1236, 948}, {1242, 74, 1262, 948}, {12, 964, 192, 1012}, {202, 964, 382, 1012},
     {778, 964, 1078, 1012}, {1088, 964, 1268, 1012}, 36},
    {1920, 1080, {12, 12, 1908, 62}, {12, 68, 97, 1010}, {103, 68, 1908, 1010}, {18, 74, 91, 1004},
     {109, 74, 1866, 1004}, {1872, 74, 1902, 1004}, {12, 1020, 262, 1068}, {272, 1020, 522, 1068},
     {1148, 1020, 1648, 1068}, {1658, 1020, 1908, 1068}, 40},
};

// Indexed by iNavColor, then by a fixed slot: 0 dialog background, 1 and 2 the two edge colours of
// the frames, 3 panel fill, 4-8 folder label, 9-14 scroll bar, 15-20 list rows normal, 21-26 list
// rows focused, 27-30 buttons normal, 31-34 buttons focused. The slots are copied by offset in
// OnInitDialog and the Set...Look helpers, so an inserted colour would shift every later group.
const COLORREF kNavThemes[3][35] = {
    {RGB(61, 61, 61),    RGB(184, 184, 184), RGB(17, 17, 17),    RGB(125, 125, 125), RGB(223, 223, 223),
     RGB(17, 17, 17),    RGB(166, 166, 166), RGB(108, 108, 108), RGB(238, 238, 238), RGB(184, 184, 184),
     RGB(17, 17, 17),    RGB(85, 85, 85),    RGB(125, 125, 125), RGB(186, 186, 186), RGB(0, 0, 0),
     RGB(153, 153, 153), RGB(17, 17, 17),    RGB(85, 85, 85),    RGB(101, 101, 101), RGB(238, 238, 238),
     RGB(255, 179, 68),  RGB(184, 184, 184), RGB(51, 51, 51),    RGB(0, 0, 0),       RGB(101, 101, 101),
     RGB(238, 238, 238), RGB(255, 179, 68),  RGB(121, 121, 121), RGB(5, 5, 5),       RGB(101, 101, 101),
     RGB(238, 238, 238), RGB(255, 255, 255), RGB(53, 53, 53),    RGB(0, 0, 0),       RGB(255, 179, 68)},
    {RGB(8, 8, 136),     RGB(51, 102, 255),  RGB(0, 0, 34),      RGB(34, 34, 204),   RGB(51, 102, 255),
     RGB(0, 0, 34),      RGB(34, 34, 221),   RGB(17, 17, 153),   RGB(238, 255, 255), RGB(51, 102, 255),
     RGB(0, 0, 34),      RGB(17, 17, 153),   RGB(34, 34, 204),   RGB(238, 255, 255), RGB(0, 0, 0),
     RGB(51, 102, 255),  RGB(0, 0, 34),      RGB(17, 17, 153),   RGB(17, 17, 153),   RGB(238, 255, 255),
     RGB(255, 221, 0),   RGB(51, 102, 255),  RGB(0, 0, 34),      RGB(17, 17, 187),   RGB(17, 17, 187),
     RGB(238, 255, 255), RGB(255, 221, 0),   RGB(51, 102, 255),  RGB(0, 0, 34),      RGB(17, 17, 153),
     RGB(238, 255, 255), RGB(51, 102, 255),  RGB(0, 0, 34),      RGB(17, 17, 204),   RGB(255, 221, 0)},
    {RGB(29, 81, 87),    RGB(143, 199, 205), RGB(27, 20, 14),    RGB(69, 146, 153),  RGB(207, 228, 228),
     RGB(27, 20, 14),    RGB(118, 182, 191), RGB(53, 131, 137),  RGB(255, 255, 255), RGB(207, 228, 228),
     RGB(27, 20, 14),    RGB(29, 81, 87),    RGB(69, 146, 153),  RGB(238, 255, 255), RGB(0, 0, 0),
     RGB(104, 173, 184), RGB(27, 20, 14),    RGB(29, 81, 87),    RGB(29, 81, 87),    RGB(255, 255, 255),
     RGB(255, 179, 68),  RGB(104, 173, 184), RGB(27, 20, 14),    RGB(37, 99, 107),   RGB(37, 99, 107),
     RGB(255, 255, 255), RGB(255, 179, 68),  RGB(143, 199, 205), RGB(27, 20, 14),    RGB(38, 107, 113),
     RGB(255, 255, 255), RGB(255, 255, 255), RGB(0, 0, 34),      RGB(118, 182, 191), RGB(21, 35, 34)},
};

// Written without the dot, which CompanionFiles adds. The order here is the order of its result.
const wchar_t* const kNavCompanionExts[] = {L"smi", L"srt", L"smil", L"jpg", L"thm", L"rt", L"idx", L"sub", L"txt"};

// Clamps on its own because OnInitDialog needs a layout before it calls ClampSettings: a stored 9
// picks row 4, a stored -1 picks row 0.
const NavLayout& CurrentLayout() { return kNavLayouts[std::clamp(g_setting.iNavCoordi, 0, 4)]; }
const COLORREF* CurrentTheme() { return kNavThemes[std::clamp(g_setting.iNavColor, 0, 2)]; }

// INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so it must be ruled out first
// or a missing path would pass as a folder. A missing path is neither a folder nor a file.
bool IsFolder(const std::wstring& path) {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::wstring& path) {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// An empty path becomes "/".
std::wstring WithSlash(std::wstring path) {
    if (path.empty() || path.back() != L'/') path += L'/';
    return path;
}

// The name of the last component ("/a/b/" and "/a/b" give "b").
std::wstring LastName(std::wstring path) {
    while (!path.empty() && path.back() == L'/') path.pop_back();
    // A path of slashes alone has been stripped to nothing by now and gives an empty name;
    // NavigateTo shows "/" in that case.
    const auto slash = path.rfind(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring UiText(const wchar_t* key) {
    return CUILanguage::GetInstance().GetText(key, L"STRINGTABLE");
}

// The Explorer setting that shows hidden files; a missing value counts as off.
int ReadShowHidden() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced", 0,
                        KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    DWORD value = 0, type = 0, size = sizeof(value);
    // The type is checked too, since a value of another type could fill the four bytes with
    // something that is not a number.
    const bool ok = ::RegQueryValueExW(key, L"Hidden", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) ==
                        ERROR_SUCCESS &&
                    type == REG_DWORD;
    ::RegCloseKey(key);
    // Only 1 means shown; Explorer stores 2 when hidden files stay hidden.
    return ok && value == 1 ? 1 : 0;
}

// Takes the last eight theme slots: 27-30 for the normal state, 31-34 for the focused one.
void SetButtonLook(YCustomButton& button, const COLORREF* theme) {
    for (int i = 0; i < 4; ++i) {
        button.m_normal[i] = theme[27 + i];
        button.m_focused[i] = theme[31 + i];
    }
    button.m_fontFace = UiText(L"SYSTEM_DEFAULT_FONT_NAME");
    button.m_fontFactor = 0.8;
}

// Both lists get their look before their first rows, as each row is given the height m_rowHeight
// at the moment it is added.
void SetListLook(YCustomListBox& list, const COLORREF* theme, const std::wstring& face, int fontHeight) {
    for (int i = 0; i < 6; ++i) {
        list.m_normal[i] = theme[15 + i];
        list.m_focused[i] = theme[21 + i];
    }
    list.SetListFont(face, fontHeight, 0.8);
}

// Selects the row before a deleted one, then the row at its index.
void SelectAfterDelete(CListBox& list, int deleted) {
    // For row 0 this passes -1, which clears the selection.
    list.SetCurSel(deleted - 1);
    // The row that followed the deleted one has moved up to its index. With five rows, deleting
    // row 2 selects the new row 2, while deleting row 4 leaves four rows and selects row 3. An
    // emptied list gives -1, no selection.
    list.SetCurSel(std::min(deleted, list.GetCount() - 1));
}

} // namespace dlg_navigator

// ------------------------------------------------------------------ rules

namespace navigator {

namespace {
// An unset variable reads as an empty string, which the callers treat as no folder or no user.
std::wstring NavEnv(const wchar_t* name) {
    std::wstring value;
    return vek::GetEnvironmentText(name, value) ? value : std::wstring();
}
} // namespace

// A name without any slash has no parent and gives an empty string. Otherwise the result keeps its
// final slash, so a row's name can be appended directly.
std::wstring ParentFolder(const std::wstring& path) {
    std::wstring p = path;
    if (!p.empty() && p.back() == L'/') p.pop_back();
    const auto slash = p.rfind(L'/');
    return slash == std::wstring::npos ? std::wstring() : p.substr(0, slash + 1);
}

std::wstring StartFolder(const std::wstring& path) {
    std::wstring folder = path;
    // For a file "/a/b/film.mkv" the first test fails, one step gives "/a/b/", and the loop ends
    // there if that folder exists. Once the path has become empty, further steps leave it empty,
    // and NavigateTo then uses the working directory.
    for (int step = 0; step < 3 && !dlg_navigator::IsFolder(folder); ++step) folder = ParentFolder(folder);
    return folder;
}

std::vector<Row> ListFolder(const std::wstring& folder, bool subtitleMode, bool showHidden) {
    // Kept apart while reading so that each group can be sorted alone and the folders placed
    // before the files.
    std::list<std::wstring> folders, files;
    bool hasDots = false;
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW((folder + L"*.*").c_str(), &data);
    // A folder that can't be read skips the loop, so it gets no ".." row either and ends up with
    // the single empty row.
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            // The dot entries are never listed as folders. They only show that a parent row is
            // wanted, which is added first, outside the sorting.
            if (name == L"." || name == L"..") {
                hasDots = true;
                // In a do-while loop, continue jumps to the condition, so FindNextFileW still
                // advances to the next entry.
                continue;
            }
            const bool hidden = (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
            // Applies to folders and files alike, before they are told apart.
            if (hidden && !showHidden) continue;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                folders.push_back(name);
                continue;
            }
            // Folders have left the loop body before this test, so a folder named like a film is
            // still listed as a folder. Files of an unwanted kind are dropped without a row.
            const int kind = GetMediaFileKind(name);
            if (subtitleMode ? kind == MEDIA_KIND_SUBTITLE : (kind == MEDIA_KIND_VIDEO || kind == MEDIA_KIND_AUDIO))
                files.push_back(name);
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    // The top of the tree has no parent to go to.
    if (folder == L"/") hasDots = false;
    Yul::SortStringListNoCase(folders);
    Yul::SortStringListNoCase(files);
    std::vector<Row> rows;
    if (hasDots) rows.push_back({L"..", kRowParent});
    for (const auto& name : folders) rows.push_back({name, kRowFolder});
    for (const auto& name : files)
        rows.push_back({name, GetMediaFileKind(name) == MEDIA_KIND_VIDEO ? kRowVideo : kRowFile});
    // Keeps the list from ever being empty, so LoadFolder can select row 0 unconditionally. The
    // empty text and kRowEmpty make opening, choosing and deleting pass over this row.
    if (rows.empty()) rows.push_back({L"", kRowEmpty});
    return rows;
}

// Without a slash in the path, rfind gives npos and npos + 1 wraps to 0, so the folder is empty
// and the whole path is the name.
std::vector<std::wstring> CompanionFiles(const std::wstring& mediaPath) {
    const auto slash = mediaPath.rfind(L'/');
    const std::wstring folder = mediaPath.substr(0, slash + 1);
    std::wstring stem = mediaPath.substr(slash + 1);
    // Only the last extension is cut: "film.en.mkv" has the stem "film.en" and finds "film.en.srt"
    // but not "film.srt".
    const auto dot = stem.rfind(L'.');
    if (dot != std::wstring::npos) stem.resize(dot);
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data{};
    // Every entry of the folder whose name is the stem and one of the
    // extensions, whatever the case of either.
    HANDLE find = ::FindFirstFileW((folder + L"*").c_str(), &data);
    // The folder is read once and the names are kept, as they are compared again for each
    // extension.
    std::vector<std::wstring> entries;
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) entries.emplace_back(data.cFileName);
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    // The outer loop runs over the extensions, which gives the result their order. The inner loop
    // does not stop at a match, because a case-sensitive file system can hold both "film.srt" and
    // "film.SRT".
    for (const wchar_t* ext : dlg_navigator::kNavCompanionExts) {
        const std::wstring wanted = stem + L"." + ext;
        for (const auto& entry : entries)
            if (vek::CompareFileNamesNoCase(entry, wanted) == 0) names.push_back(folder + entry);
    }
    return names;
}

std::vector<std::wstring> FileSystemRoots() {
    std::vector<std::wstring> roots;
    const std::wstring home = NavEnv(L"HOME");
    // The final slash matters to SelectDriveOf, which compares by prefix: "/x/" is not the start
    // of "/xy/a", while "/x" would be.
    if (!home.empty() && dlg_navigator::IsFolder(home)) roots.push_back(dlg_navigator::WithSlash(home));
    roots.push_back(L"/");
    const std::wstring user = NavEnv(L"USER");
    if (!user.empty()) {
        // The two places where Linux desktops usually mount a user's removable media. Each is
        // sorted on its own, so mounts under /media come before those under /run/media.
        for (const std::wstring base : {L"/media/" + user + L"/", L"/run/media/" + user + L"/"}) {
            std::list<std::wstring> mounts;
            WIN32_FIND_DATAW data{};
            HANDLE find = ::FindFirstFileW((base + L"*").c_str(), &data);
            // A base folder that doesn't exist is passed over; there is no handle to step through
            // or close.
            if (find == INVALID_HANDLE_VALUE) continue;
            do {
                const std::wstring name = data.cFileName;
                if (name != L"." && name != L".." && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                    mounts.push_back(name);
            } while (::FindNextFileW(find, &data));
            ::FindClose(find);
            Yul::SortStringListNoCase(mounts);
            for (const auto& name : mounts) roots.push_back(base + name + L"/");
        }
    }
    return roots;
}

std::wstring RootLabel(const std::wstring& root) {
    const std::wstring home = NavEnv(L"HOME");
    // Tested first, so the home folder shows as "[~]" and not by its own name. Other roots take
    // their last component: "/media/u/disk/" gives "[disk]".
    if (!home.empty() && root == dlg_navigator::WithSlash(home)) return L"[~]";
    if (root == L"/") return L"[/]";
    return L"[" + dlg_navigator::LastName(root) + L"]";
}

void ClampSettings() {
    g_setting.iNavColor = std::clamp(g_setting.iNavColor, 0, 2);
    g_setting.iNavCoordi = std::clamp(g_setting.iNavCoordi, 0, 4);
}

} // namespace navigator

// -------------------------------------------------------------- file list

BEGIN_MESSAGE_MAP(CFileNavigator, YCustomListBox)
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CFileNavigator::CFileNavigator() : m_showHidden(dlg_navigator::ReadShowHidden()) {}

// Replaces all rows and makes the folder current. The folder must end with '/', because
// GetSelectedPath, ActivateItem and DeleteSelected form paths by appending the row's text to
// m_folder.
void CFileNavigator::LoadFolder(const std::wstring& folder) {
    const auto rows = navigator::ListFolder(folder, m_subtitleMode != 0, m_showHidden != 0);
    ResetContent();
    for (const auto& row : rows) {
        const int index = AddString(row.text.c_str());
        // The step through LONG_PTR widens the kind with its sign, so kRowEmpty (-1) is still -1
        // when it is cast back to int.
        SetItemData(index, static_cast<DWORD_PTR>(static_cast<LONG_PTR>(row.kind)));
        SetItemHeight(index, static_cast<UINT>(m_rowHeight));
    }
    SetCurSel(0);
    m_folder = folder;
    UpdateScrollBar();
}

// A row matches when its text begins with the name, case ignored, and the first such row is taken.
// Without a match the selection stays as it was, which after LoadFolder is row 0.
void CFileNavigator::SelectByName(const std::wstring& name) {
    const int count = GetCount();
    for (int i = 0; i < count; ++i) {
        std::wstring text;
        GetText(i, text);
        const std::wstring& row = text;
        if (row.size() >= name.size() && vek::CompareFileNamesNoCase(row.substr(0, name.size()), name) == 0) {
            SetCurSel(i);
            // Leaves one row visible above the selected one, so the user can see that the list
            // goes on upwards.
            if (i > 0) SetTopIndex(i - 1);
            UpdateScrollBar();
            return;
        }
    }
}

// Empty when nothing is selected or when the row is ".." or the empty row; OnOK relies on this to
// keep the dialog open.
std::wstring CFileNavigator::GetSelectedPath() {
    const int selected = GetCurSel();
    if (selected < 0) return {};
    const auto kind = static_cast<int>(static_cast<LONG_PTR>(GetItemData(selected)));
    if (kind != navigator::kRowVideo && kind != navigator::kRowFile && kind != navigator::kRowFolder) return {};
    std::wstring text;
    GetText(selected, text);
    return m_folder + text;
}

// Stops at the first row instead of wrapping, as SelectNext does at the last. SetCurSel sends no
// LBN_SELCHANGE, so SelectionStep is called explicitly.
void CFileNavigator::SelectPrevious() {
    const int selected = GetCurSel();
    if (selected > 0) {
        SetCurSel(selected - 1);
        SelectionStep();
    }
}

void CFileNavigator::SelectNext() {
    const int selected = GetCurSel();
    if (selected >= 0 && selected + 1 < GetCount()) {
        SetCurSel(selected + 1);
        SelectionStep();
    }
}

void CFileNavigator::ActivateItem(int index) {
    if (index < 0 || index >= GetCount() || !m_dialog) return;
    const auto kind = static_cast<int>(static_cast<LONG_PTR>(GetItemData(index)));
    std::wstring text;
    GetText(index, text);
    switch (kind) {
    case navigator::kRowFolder: m_dialog->NavigateTo(m_folder + text); break;
    case navigator::kRowParent: {
        // Taken before NavigateTo, since LoadFolder overwrites m_folder. Leaving "/a/b/" opens
        // "/a/" and then selects the row "b".
        const std::wstring left = dlg_navigator::LastName(m_folder);
        m_dialog->NavigateTo(navigator::ParentFolder(m_folder));
        SelectByName(left);
        break;
    }
    case navigator::kRowVideo:
    // Posted, so the dialog closes only after this key or mouse handler has returned. OnOK then
    // reads the list's selection at that time, not this index.
    case navigator::kRowFile: m_dialog->PostMessage(WM_COMMAND, IDOK, 0); break;
    default: break;
    }
}

void CFileNavigator::DeleteSelected() {
    const int selected = GetCurSel();
    if (selected < 0) return;
    std::wstring text;
    GetText(selected, text);
    const std::wstring name = text;
    // Excludes the parent row and the empty row, neither of which stands for something that can be
    // deleted.
    if (name.empty() || name == L".." || name == L".") return;
    const std::wstring path = m_folder + name;
    // The disk decides between the two questions, not the row's kind. If the entry has vanished
    // since the folder was read, nothing is asked and nothing happens.
    const wchar_t* question = nullptr;
    if (dlg_navigator::IsFile(path))
        question = L"IDS_WARNING_DELETE_FILE";
    else if (dlg_navigator::IsFolder(path))
        question = L"IDS_WARNING_DELETE_FOLDER";
    else
        return;
    if (MessageDlg(m_hWnd, dlg_navigator::UiText(question), GetProductDisplayName(), MB_YESNO, 0) != IDYES) return;
    // Companions are found before the file goes, since they are matched
    // against the folder's real names.
    const auto companions = dlg_navigator::IsFile(path) ? navigator::CompanionFiles(path) : std::vector<std::wstring>{};
    if (!vek::MoveToTrash(path)) return; // the row stays; nothing is shown
    // Reached only once the file itself has gone to the Trash, so a failed move leaves its
    // companions in place. For a folder the list of companions is empty.
    for (const auto& companion : companions) vek::MoveToTrash(companion);
    DeleteString(static_cast<UINT>(selected));
    dlg_navigator::SelectAfterDelete(*this, selected);
    UpdateScrollBar();
}

BOOL CFileNavigator::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && msg->hwnd == m_hWnd) {
        switch (msg->wParam) {
        case VK_RETURN:
        case VK_SPACE:
        // TRUE ends the handling here. Otherwise the dialog's keyboard handling would take Return
        // as a press of the default button, even on a folder row.
        case VK_MEDIA_PLAY_PAUSE: ActivateItem(GetCurSel()); return TRUE;
        case VK_LEFT:
            // The key is consumed even without a target, so the list box never uses the left and
            // right arrows to move its selection.
            if (m_leftFocus) m_leftFocus->SetFocus();
            return TRUE;
        case VK_RIGHT:
            if (m_rightFocus) m_rightFocus->SetFocus();
            return TRUE;
        // Unlike the keys above, Delete still goes on to the base class afterwards.
        case VK_DELETE: DeleteSelected(); break;
        default: break;
        }
    }
    return YCustomListBox::PreTranslateMessage(msg);
}

void CFileNavigator::OnMouseMove(UINT, CPoint point) {
    // Windows also sends WM_MOUSEMOVE when the pointer has not moved, for example after the
    // windows below it change. Without this test a resting mouse would take the selection back
    // from the keyboard.
    if (point != m_lastMouse) {
        m_lastMouse = point;
        if (::GetFocus() != m_hWnd) SetFocus();
        BOOL outside = TRUE;
        const int row = static_cast<int>(ItemFromPoint(point, outside));
        // ItemFromPoint gives the nearest row even for a point below the last one, so outside must
        // be checked before its result is used.
        if (!outside && row != GetCurSel()) {
            SetCurSel(row);
            SelectionStep();
        }
    }
    Default();
}

// ------------------------------------------------------------- drive list

BEGIN_MESSAGE_MAP(CDriveNavigator, YCustomListBox)
ON_CONTROL_REFLECT(LBN_SELCHANGE, OnDriveSelChange)
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

void CDriveNavigator::FillDrives() {
    ResetContent();
    m_roots = navigator::FileSystemRoots();
    // Row i belongs to m_roots[i] and m_folders[i]. The list is created without LBS_SORT, so
    // AddString appends and the three stay in step. Filling again resets every row to its root.
    m_folders = m_roots;
    for (const auto& root : m_roots) {
        const int index = AddString(navigator::RootLabel(root).c_str());
        SetItemData(index, navigator::kRowFolder);
        SetItemHeight(index, static_cast<UINT>(m_rowHeight));
    }
    UpdateScrollBar();
}

bool CDriveNavigator::SelectDriveOf(const std::wstring& path) {
    // The root the path lies below; the deepest one wins (a mount inside home).
    int best = -1;
    size_t bestLength = 0;
    for (size_t i = 0; i < m_roots.size(); ++i) {
        const auto& root = m_roots[i];
        // Both "/" and "/media/u/disk/" are prefixes of "/media/u/disk/film/"; their lengths are 1
        // and 14, so the mount wins whatever the order of the rows.
        if (path.compare(0, root.size(), root) == 0 && (best < 0 || root.size() > bestLength)) {
            best = static_cast<int>(i);
            bestLength = root.size();
        }
    }
    if (best < 0) return false;
    SetCurSel(best);
    // The row now remembers the folder last opened below its root, and choosing it again returns
    // there. m_roots stays unchanged for later comparisons.
    m_folders[static_cast<size_t>(best)] = path;
    return true;
}

void CDriveNavigator::ActivateItem(int index) {
    if (index < 0 || index >= static_cast<int>(m_folders.size()) || !m_dialog) return;
    // NavigateTo takes its path by value, which matters here: SelectDriveOf assigns to an element
    // of m_folders while that path is in use.
    m_dialog->NavigateTo(m_folders[static_cast<size_t>(index)]);
    SelectionStep();
}

// Runs for selections made by the user in the list. SetCurSel sends no LBN_SELCHANGE, so the call
// in SelectDriveOf does not lead back here.
void CDriveNavigator::OnDriveSelChange() {
    ActivateItem(GetCurSel());
}

BOOL CDriveNavigator::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && msg->hwnd == m_hWnd) {
        switch (msg->wParam) {
        case VK_RETURN:
        case VK_SPACE:
            ActivateItem(GetCurSel());
            // After opening the folder the focus moves to the file list, so the next key press
            // already works on its rows.
            if (m_enterFocus) m_enterFocus->SetFocus();
            return TRUE;
        case VK_LEFT:
            if (m_leftFocus) m_leftFocus->SetFocus();
            return TRUE;
        case VK_RIGHT:
            if (m_rightFocus) m_rightFocus->SetFocus();
            return TRUE;
        default: break;
        }
    }
    return YCustomListBox::PreTranslateMessage(msg);
}

void CDriveNavigator::OnMouseMove(UINT, CPoint point) {
    if (point != m_lastMouse) {
        m_lastMouse = point;
        if (::GetFocus() != m_hWnd) SetFocus();
        BOOL outside = TRUE;
        const int row = static_cast<int>(ItemFromPoint(point, outside));
        if (!outside && row != GetCurSel()) {
            SetCurSel(row);
            // Hovering over a root opens it at once. The call is needed because SetCurSel alone
            // sends no notification.
            ActivateItem(row);
        }
    }
    Default();
}

// ----------------------------------------------------------------- dialog

BEGIN_MESSAGE_MAP(CDlgNavigator, CDialog)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_TIMER()
END_MESSAGE_MAP()

void CDlgNavigator::RegisterTemplate() {
    // Every constructor calls this, but the template is registered once per process.
    static std::once_flag once;
    std::call_once(once, [] {
        prefs_layout::Builder b(IDD, 320, 240, true);
        // No title bar and no frame: the layouts fill the window to its edges.
        b.tmpl.style = WS_POPUP | DS_SETFONT;
        b.Register();
    });
}

// The parent argument is not used; the dialog is created without a parent window.
CDlgNavigator::CDlgNavigator(CWnd*) : CDialog(static_cast<UINT>(IDD), nullptr) {
    RegisterTemplate();
    // The lists reach the dialog through these pointers, and their ActivateItem does nothing while
    // the pointer is null.
    m_fileList.m_dialog = this;
    m_driveList.m_dialog = this;
}

BOOL CDlgNavigator::OnInitDialog() {
    CDialog::OnInitDialog();
    const auto& layout = dlg_navigator::CurrentLayout();
    // The controls exist before the texts are translated.
    const wchar_t* buttonTexts[4] = {L"Up", L"Down", L"Play", L"Close"};
    const int buttonIds[4] = {IDC_BTN_UP, IDC_BTN_DN, IDC_BTN_PLAY, IDC_BTN_CLOSE};
    // LBS_NOTIFY is needed for OnDriveSelChange, LBS_HASSTRINGS for reading row texts back from an
    // owner-drawn list, and LBS_OWNERDRAWVARIABLE for a height per row. LBS_SORT must stay out, as
    // it would break the order of folders and files and the drive list's indexes.
    const DWORD listStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | LBS_OWNERDRAWVARIABLE | LBS_HASSTRINGS |
                            LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
    m_folderLabel.Create(L"", WS_CHILD | WS_VISIBLE, layout.label, this, IDC_ST_FOLDER);
    m_driveList.Create(listStyle, layout.driveList, this, IDC_LB_DRIVE);
    m_fileList.Create(listStyle, layout.fileList, this, IDC_LB_FILE);
    for (int i = 0; i < 4; ++i)
        m_buttons[i].Create(buttonTexts[i], WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, layout.up, this,
                            static_cast<UINT>(buttonIds[i]));
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);

    navigator::ClampSettings();
    const auto& clamped = dlg_navigator::CurrentLayout();
    // Sets the size only. The centring that follows depends on the final size, so it must come
    // after this.
    SetWindowPos(nullptr, 0, 0, clamped.width, clamped.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Yul::CenterWindowInWorkArea(m_hWnd);
    Yul::KeepWindowOnScreen(m_hWnd);
    m_snap.Attach(m_hWnd, 12);

    // The panels are not windows; OnPaint draws them from these two rectangles.
    m_drivePanel = clamped.drivePanel;
    m_filePanel = clamped.filePanel;
    m_folderLabel.MoveWindow(&clamped.label, TRUE);
    m_driveList.MoveWindow(&clamped.driveList, TRUE);
    m_fileList.MoveWindow(&clamped.fileList, TRUE);
    const RECT* buttonRects[4] = {&clamped.up, &clamped.down, &clamped.play, &clamped.close};
    for (int i = 0; i < 4; ++i) m_buttons[i].MoveWindow(buttonRects[i], TRUE);

    const COLORREF* theme = dlg_navigator::CurrentTheme();
    for (int i = 0; i < 5; ++i) m_folderLabel.m_colors[i] = theme[4 + i];
    m_folderLabel.m_fontFace = dlg_navigator::UiText(L"SYSTEM_DEFAULT_FONT_NAME");
    m_folderLabel.m_fontFactor = 0.8;

    dlg_navigator::SetListLook(m_driveList, theme, dlg_navigator::UiText(L"SYSTEM_DEFAULT_FIXED_FONT_NAME"),
                               clamped.fontHeight);
    // Must come before NavigateTo below, since SelectDriveOf searches the roots filled in here.
    m_driveList.FillDrives();
    m_driveList.m_enterFocus = &m_fileList;
    // With the file list's targets below, the arrows lead from the Close button's side through the
    // drives and the files to the Up button.
    m_driveList.m_leftFocus = &m_buttons[3];
    m_driveList.m_rightFocus = &m_fileList;

    dlg_navigator::SetListLook(m_fileList, theme, dlg_navigator::UiText(L"SYSTEM_DEFAULT_FONT_NAME"),
                               clamped.fontHeight);
    m_fileList.m_leftFocus = &m_driveList;
    m_fileList.m_rightFocus = &m_buttons[0];

    // Created without WS_VISIBLE and shown only after it is linked with the file list and laid
    // out. The link is set in both directions.
    if (m_scrollBar.Create(WS_CHILD, clamped.scrollBar, this, 0)) {
        m_scrollBar.SetWindowText(L"Scroll");
        m_scrollBar.m_buddy = &m_fileList;
        m_fileList.m_scrollBar = &m_scrollBar;
        m_scrollBar.Layout();
        m_scrollBar.ShowWindow(SW_SHOW);
        for (int i = 0; i < 6; ++i) m_scrollBar.m_colors[i] = theme[9 + i];
    }
    for (auto& button : m_buttons) dlg_navigator::SetButtonLook(button, theme);

    NavigateTo(navigator::StartFolder(m_startPath));
    // Lets the dialog appear before the start file is selected; OnTimer stops the timer at its
    // first tick.
    SetTimer(0, 100, nullptr);
    return TRUE;
}

// The one way to change folder: it keeps the drive column, the file list and the label in
// agreement. An empty path means the process's working directory, or "/" if that can't be read.
void CDlgNavigator::NavigateTo(std::wstring path) {
    if (path.empty()) {
        char cwd[4096];
        path = ::getcwd(cwd, sizeof(cwd)) ? vek::PathFromNative(cwd) : std::wstring(L"/");
    }
    path = dlg_navigator::WithSlash(path);
    m_driveList.SelectDriveOf(path);
    m_fileList.LoadFolder(path);
    std::wstring label = path;
    // With the setting off, "/a/b/" is labelled "b". The top folder has no name of its own, so it
    // keeps "/".
    if (!g_setting.bNavTopFullPath) {
        label = dlg_navigator::LastName(path);
        if (label.empty()) label = L"/";
    }
    m_folderLabel.SetText(label);
    m_folderLabel.Invalidate();
}

void CDlgNavigator::OnTimer(UINT_PTR id) {
    if (id == 0) {
        // Makes the timer a single shot; later ticks would pull the selection back to the start
        // file.
        KillTimer(0);
        // A start path that is a folder needs nothing here: it has been opened, and its first row
        // is selected.
        if (dlg_navigator::IsFile(m_startPath)) m_fileList.SelectByName(dlg_navigator::LastName(m_startPath));
    }
    Default();
}

void CDlgNavigator::OnOK() {
    // Written even when the dialog then stays open, so callers should read m_chosenPath only after
    // IDOK. OnCancel clears it.
    m_chosenPath = m_fileList.GetSelectedPath();
    if (m_chosenPath.empty()) return;
    // With m_fileRequired set, a selected folder is refused and the dialog stays open; without it
    // a folder is a valid result.
    if (m_fileRequired && !dlg_navigator::IsFile(m_chosenPath)) return;
    EndDialog(IDOK);
}

void CDlgNavigator::OnCancel() {
    m_chosenPath.clear();
    EndDialog(IDCANCEL);
}

// The IDOK that the file list posts has no case here and reaches OnOK through the base class.
BOOL CDlgNavigator::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case IDC_BTN_UP: m_fileList.SelectPrevious(); break;
    case IDC_BTN_DN: m_fileList.SelectNext(); break;
    case IDC_BTN_PLAY: OnOK(); break;
    case IDC_BTN_CLOSE: OnCancel(); break;
    default: break;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// Volume up and down move the selection and mute acts as Return. The result 0 lets other commands
// take their normal course.
UINT CDlgNavigator::KeyForAppCommand(LPARAM lParam) {
    switch (GET_APPCOMMAND_LPARAM(lParam)) {
    case APPCOMMAND_VOLUME_MUTE: return VK_RETURN;
    case APPCOMMAND_VOLUME_DOWN: return VK_DOWN;
    case APPCOMMAND_VOLUME_UP: return VK_UP;
    default: return 0;
    }
}

void CDlgNavigator::GoToParent() {
    // A copy, because NavigateTo changes m_folder and the old name is still needed to select the
    // folder just left.
    const std::wstring current = m_fileList.m_folder;
    NavigateTo(navigator::ParentFolder(current));
    m_fileList.SelectByName(dlg_navigator::LastName(current));
}

BOOL CDlgNavigator::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_APPCOMMAND) {
        // Posting the key pair sends it through the message loop again, where the focused list's
        // own PreTranslateMessage can act on it as on a real key.
        if (const UINT key = KeyForAppCommand(msg->lParam)) {
            ::PostMessageW(msg->hwnd, WM_KEYDOWN, key, 0);
            ::PostMessageW(msg->hwnd, WM_KEYUP, key, 0);
            return TRUE;
        }
    } else if (msg->message == WM_KEYDOWN && msg->wParam == VK_BACK) {
        // Backspace goes up from wherever the focus is in the dialog, not just from the file list.
        GoToParent();
        return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
}

LRESULT CDlgNavigator::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Commands that are sent instead of posted never pass the message loop, so PreTranslateMessage
    // does not see them and they are caught here.
    if (message == WM_APPCOMMAND) {
        if (const UINT key = KeyForAppCommand(lParam)) {
            if (HWND focus = ::GetFocus()) {
                ::SendMessageW(focus, WM_KEYDOWN, key, 0);
                ::SendMessageW(focus, WM_KEYUP, key, 0);
            }
            // Marks the command as handled and keeps it from the default processing, also when no
            // window has the focus.
            return TRUE;
        }
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

BOOL CDlgNavigator::OnEraseBkgnd(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    // Fills the whole client area; TRUE then tells Windows that no further erasing is needed.
    dc->FillSolidRect(&client, dlg_navigator::CurrentTheme()[0]);
    return TRUE;
}

void CDlgNavigator::OnPaint() {
    CPaintDC dc(this);
    const COLORREF* theme = dlg_navigator::CurrentTheme();
    for (const CRect& panel : {m_drivePanel, m_filePanel}) {
        dc.FillSolidRect(&panel, theme[3]);
        // The edge colours are swapped for the controls below, so the panels and the controls
        // inside them get opposite bevels.
        dc.Draw3dRect(&panel, theme[1], theme[2]);
    }
    for (CWnd* control : {static_cast<CWnd*>(&m_fileList), static_cast<CWnd*>(&m_driveList),
                          static_cast<CWnd*>(&m_scrollBar)}) {
        // The scroll bar has no window if its creation failed in OnInitDialog.
        if (!control->m_hWnd) continue;
        CRect r;
        control->GetWindowRect(&r);
        ScreenToClient(&r);
        // The frame lies one pixel outside the control, on the dialog's own surface: a list at 18,
        // 64, 70, 416 gets a frame at 17, 63, 71, 417.
        r.InflateRect(1, 1);
        dc.Draw3dRect(&r, theme[2], theme[1]);
    }
}

void CDlgNavigator::OnLButtonDown(UINT, CPoint point) {
    // A press on the dialog's own surface drags it, as a title bar would.
    PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
}
