// The file navigator opens: the player's own browsing dialog for media (a
// folder fills the playlist, a file opens by its kind) and for subtitles.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "common/PathFunctions.h"
#include "common/ShellHelpers.h"
#include "platform/core/Files.h"
#include "prefs/DlgNavigator.h"

namespace navigator_open {

// A path that does not exist yields INVALID_FILE_ATTRIBUTES, a value with every bit set, so the
// directory bit alone would take it for a folder; hence the comparison comes first.
bool IsExistingFolder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace navigator_open

// Later choices override earlier ones: the folder of the current media, then the recent folder
// when no media path is known, or the documents folder when recent folders are hidden.
std::wstring CBaseWnd::NavigatorStartPath() {
    const std::wstring documents = Yul::GetDocumentsSubfolder(L"", FALSE);
    std::wstring start;
    if (g_setting.bHideRecentFolder) {
        start = documents;
    } else {
        start = GetCurrentMediaPath();
        if (start.empty()) start = g_setting.sRecentFolder;
    }
    // Comes last so that the user's own start path wins even over the hidden recent folder;
    // switched on but left empty, it means the documents folder.
    if (g_setting.bNavUserStartPath) start = g_setting.sNavUserPath.empty() ? documents : g_setting.sNavUserPath;
    return start;
}

void CBaseWnd::OnOpenEasy() {
    if (GraphPlaybackState() == 1) return;
    CDlgNavigator navigator(this);
    navigator.m_startPath = NavigatorStartPath();
    navigator.m_fileRequired = 0;
    navigator.m_fileList.m_subtitleMode = 0;
    if (RunModalDialog(navigator) != IDOK) return;
    const std::wstring chosen = navigator.m_chosenPath;
    if (chosen.empty()) return;
    if (navigator_open::IsExistingFolder(chosen)) {
        std::list<std::wstring> files;
        CollectFolderMediaFiles(chosen, files, g_setting.bRecursiveFolder);
        // Leaving before ClearPlaylist keeps the present playlist when the folder holds no media.
        if (files.empty()) return;
        ClearPlaylist();
        AddFileToPlaylist(files);
        // Sorting precedes playback, so the item started is the first of the sorted list.
        if (g_setting.bAutoSort) SortPlaylist(FALSE);
        PlayFirstPlaylistItem(0);
        return;
    }
    OpenPathByKind(chosen, 0);
}

void CBaseWnd::OnOpenSubEasy() {
    if (GraphPlaybackState() == 1) return;
    CDlgNavigator navigator(this);
    navigator.m_startPath = NavigatorStartPath();
    navigator.m_fileRequired = 1;
    navigator.m_fileList.m_subtitleMode = 1;
    if (RunModalDialog(navigator) != IDOK) return;
    // A choice that names no existing file is dropped without a message.
    if (Yul::FileExistsAtPath(navigator.m_chosenPath)) LoadSubtitleFile(navigator.m_chosenPath);
}
