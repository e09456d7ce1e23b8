// Files dropped onto the main window and the open of one path by its kind.
// One subtitle becomes the main or the second subtitle of what plays, one
// bookmark file is loaded for it, one skin package is installed, a media file
// with a subtitle opens together, and any other set of files and folders
// replaces (or, onto the playlist or with Shift, joins) the playlist.
//
// Dropped paths are taken whole: a path cut to a fixed length would name
// another file.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/MediaFiles.h"
#include "app/ProgramIdentity.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/core/Files.h"
#include "platform/text/TextConv.h"
#include "platform/ui/WinShell.h"

#include <algorithm>
#include <cwctype>
#include <fstream>

namespace mainwnd {

// Two things count as a DVD: the exact text "(Default DVD Device)", and a file with the extension
// .ifo in any letter case whose first three bytes are "DVD". The read must deliver all three
// bytes, so a missing, unreadable or shorter file gives false. OpenPathByKind asks this to keep a
// DVD from bringing its folder neighbours along.
bool IsDvdSource(const std::wstring& path) {
    if (path == L"(Default DVD Device)") return true;
    const std::wstring ext = Yul::GetFileExtension(path);
    std::wstring lower = ext;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    if (lower != L".ifo") return false;
    char head[3] = {};
    std::ifstream file(vek::text::WideToUtf8(path), std::ios::binary);
    return file.read(head, 3) && head[0] == 'D' && head[1] == 'V' && head[2] == 'D';
}

// INVALID_FILE_ATTRIBUTES has all its bits set, the directory bit among them, so without the first
// test a missing path would pass for a folder.
bool IsFolderPath(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace mainwnd

namespace {

bool IsMediaKind(int kind) {
    return kind == MEDIA_KIND_VIDEO || kind == MEDIA_KIND_AUDIO;
}

// Needs a drop handle that is still open, so it must run before DragFinish. The index 0xFFFFFFFF
// asks for the number of files instead of a name.
std::vector<std::wstring> DroppedPaths(HDROP drop) {
    std::vector<std::wstring> paths;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        // The reported length leaves out the terminating null, so the buffer gets one character
        // more, and the resize to the copied count takes it off again. "C:\a.avi" has length 8:
        // the buffer holds 9 and the string ends with 8.
        std::wstring path(length + 1, L'\0');
        path.resize(DragQueryFileW(drop, i, path.data(), length + 1));
        paths.push_back(path);
    }
    return paths;
}

} // namespace

void CBaseWnd::OnDropFiles(HDROP drop) {
    SetForegroundWindow();
    POINT point{0, 0};
    DragQueryPoint(drop, &point);
    // Everything needed is copied out of the handle here, because DragFinish frees it and the
    // handling below may run for long.
    const std::vector<std::wstring> paths = DroppedPaths(drop);
    DragFinish(drop);
    HandleDroppedPaths(paths, point);
}

void CBaseWnd::HandleDroppedPaths(const std::vector<std::wstring>& paths, POINT point) {
    // Onto the visible playlist, or with a Shift key held, the files join the playlist.
    bool add = GetKeyState(VK_LSHIFT) < 0 || GetKeyState(VK_RSHIFT) < 0;
    // Shift alone settles the question. Otherwise the drop adds only if the playlist control is
    // visible and the point lies inside it.
    if (!add && IsSkinControlVisible(mainwnd::kSkinPlaylistList)) {
        if (SkinControl(mainwnd::kSkinPlaylistList)) {
            RECT r = SkinControlScreenRect(mainwnd::kSkinPlaylistList);
            // The control's rectangle is in screen coordinates and the drop point in client ones.
            // A copy is converted, because DropSingleItem below still needs the client point.
            POINT screen = point;
            ClientToScreen(&screen);
            add = PtInRect(&r, screen) != FALSE;
        }
    }
    const size_t n = paths.size();
    // The special cases hold only when the playlist is to be replaced. One subtitle dropped with
    // Shift therefore goes to DropGeneral, which passes over it because it is neither a folder nor
    // a media file.
    if (!add && n == 1) {
        DropSingleItem(paths[0], point);
        return;
    }
    if (!add && n == 2) {
        // The pair may come in either order. Two media files or two subtitles leave media null and
        // go on to DropGeneral.
        const int k0 = GetMediaFileKind(paths[0]), k1 = GetMediaFileKind(paths[1]);
        const std::wstring* media = nullptr;
        const std::wstring* subtitle = nullptr;
        if (IsMediaKind(k0) && k1 == MEDIA_KIND_SUBTITLE) {
            media = &paths[0];
            subtitle = &paths[1];
        } else if (IsMediaKind(k1) && k0 == MEDIA_KIND_SUBTITLE) {
            media = &paths[1];
            subtitle = &paths[0];
        }
        if (media) {
            ClearPlaylist();
            AddUrlToPlaylist(*media, *subtitle);
            PlayFirstPlaylistItem(FALSE);
            return;
        }
    }
    DropGeneral(paths, add);
}

// Walks the paths in the order dropped, expanding folders and taking single media files; whatever
// else is in the set is skipped without a message.
void CBaseWnd::DropGeneral(const std::vector<std::wstring>& paths, bool add) {
    bool addedAny = false;
    // The playlist is cleared just before the first playable item goes in, not at the start, so a
    // drop with nothing playable leaves the old playlist alone. It must be called before addedAny
    // is set, since that flag is what stops a second clear from wiping items already added.
    auto beforeAdding = [&] {
        if (!addedAny && !add) ClearPlaylist();
    };
    for (const std::wstring& path : paths) {
        if (mainwnd::IsFolderPath(path)) {
            std::list<std::wstring> files;
            CollectFolderMediaFiles(path, files, TRUE);
            if (files.empty()) continue;
            beforeAdding();
            AddFileToPlaylist(files);
            addedAny = true;
            if (g_setting.bAutoSort) SortPlaylist(FALSE);
        } else if (Yul::FileExistsAtPath(path) && IsMediaKind(GetMediaFileKind(path))) {
            beforeAdding();
            AddUrlToPlaylist(path, L"");
            addedAny = true;
            if (g_setting.bAutoSort) SortPlaylist(FALSE);
        }
    }
    // When files join the playlist, nothing is started from here. When they replace it, the first
    // item is played after the sorting, so it is the first in sorted order.
    if (addedAny && !add) PlayFirstPlaylistItem(FALSE);
}

// The kind is settled before the file's existence is looked at. A path that FileExistsAtPath turns
// down still reaches DropGeneral, which can expand it as a folder.
void CBaseWnd::DropSingleItem(const std::wstring& path, POINT point) {
    const int kind = GetMediaFileKind(path);
    if (kind == MEDIA_KIND_SUBTITLE) {
        DropSubtitle(path, point);
        return;
    }
    if (kind == MEDIA_KIND_BOOKMARK) {
        OpenBookmarkFile(path);
        return;
    }
    if (kind == MEDIA_KIND_SKIN) {
        // The path is quoted as on a command line, where a space inside it would otherwise end the
        // argument.
        OpenCmdLine(L"\"" + path + L"\"");
        return;
    }
    if (Yul::FileExistsAtPath(path)) {
        // A path with this text anywhere in it, in exactly this letter case, is ignored and the
        // playlist stays as it was.
        if (path.find(L"Temporary Internet Files") != std::wstring::npos) return;
        OpenPathByKind(path, kind);
        return;
    }
    DropGeneral({path}, false);
}

void CBaseWnd::DropSubtitle(const std::wstring& path, POINT point) {
    // With nothing open, a subtitle needs a video to belong to. One with the same title is looked
    // up first, and if there is none the function leaves before the playlist is cleared.
    if (GetCurrentMediaPath().empty()) {
        const std::wstring video = FindVideoWithSameTitle(path);
        if (video.empty()) return;
        ClearPlaylist();
        AddUrlToPlaylist(video, path);
        PlayFirstPlaylistItem(FALSE);
        return;
    }
    // A second subtitle needs a first one, either loaded or carried by the graph itself, and a
    // drop point that the layered window's area test accepts. The test comes last, so it is not
    // reached without a layered window. In all other cases the file becomes the main subtitle.
    const bool second = HasGraphObject() && m_pLayeredWnd && (m_pSubtitle || GraphHasOwnSubtitle()) &&
                        LayeredAreaTest(1, point.x, point.y) == 1;
    if (second) {
        LoadSecondSubtitle(path);
        ApplySubtitleStyle(&g_setting);
    } else {
        LoadSubtitleFile(path);
        if (m_pLayeredWnd) LoadSecondSubtitle(L"");
    }
    ShowOsdMessage(0, mainwnd::StringTable(L"lang_OpenSub"), Yul::GetFileNameFromPath(path));
}

void CBaseWnd::OpenBookmarkFile(const std::wstring& path) {
    // Bookmarks are loaded for the path of the current media, so with nothing open a video of the
    // same title is started first. If there is none, playlist and bookmarks stay untouched.
    if (GetCurrentMediaPath().empty()) {
        const std::wstring video = FindVideoWithSameTitle(path);
        if (video.empty()) return;
        ClearPlaylist();
        AddUrlToPlaylist(video, L"");
        PlayFirstPlaylistItem(FALSE);
    }
    // The current path is asked for again because starting the video above may have changed it.
    LoadBookmarkFileFor(GetCurrentMediaPath(), path);
    RefreshBookmarks();
}

// Returns 1 on every path, even when a subtitle finds no video to go with. A kind of 0 means the
// caller does not know it, and it is then looked up from the path.
int CBaseWnd::OpenPathByKind(const std::wstring& path, int kind) {
    ClearPlaylist();
    if (kind == 0) kind = GetMediaFileKind(path);
    // A folder that lists nothing (an address, a folder that cannot be read)
    // brings nothing along: the path is then opened alone below, never dropped.
    if (kind == MEDIA_KIND_VIDEO) {
        // Either setting is enough to look into the folder; OpenWithFolderFiles then decides
        // between all neighbours and similar names. The DVD test may open the file, so it comes
        // after the cheap setting tests.
        if ((g_setting.bOpenNeighborFile == 1 || g_setting.bOpenSimilarFile == 1) && !mainwnd::IsDvdSource(path) &&
            OpenWithFolderFiles(path, 1))
            return 1;
    } else if (kind == MEDIA_KIND_AUDIO) {
        if (g_setting.bOpenAllAudioFile == 1 && OpenWithFolderFiles(path, 2)) return 1;
    } else if (kind == MEDIA_KIND_SUBTITLE) {
        // With media open the subtitle becomes its main subtitle, as a dropped one does.
        if (GetCurrentMediaPath().empty()) {
            const std::wstring video = FindVideoWithSameTitle(path);
            if (!video.empty()) {
                AddUrlToPlaylist(video, path);
                PlayFirstPlaylistItem(FALSE);
            }
        } else {
            LoadSubtitleFile(path);
            ShowOsdMessage(0, mainwnd::StringTable(L"lang_OpenSub"), Yul::GetFileNameFromPath(path));
        }
        return 1;
    } else if (kind == MEDIA_KIND_BOOKMARK) {
        OpenBookmarkFile(path);
        return 1;
    }
    // Reached by videos and audio files whose folder was not used or listed nothing, and by the
    // kinds that have no branch above.
    AddUrlToPlaylist(path, L"");
    PlayFirstPlaylistItem(FALSE);
    return 1;
}

// Mode 1 stands for video and mode 2 for audio. It returns 0 only when the folder lists nothing,
// and before touching the playlist, so the caller can still open the path alone. It only adds to
// the playlist and relies on OpenPathByKind having cleared it.
int CBaseWnd::OpenWithFolderFiles(const std::wstring& path, int mode) {
    const std::wstring folder = Yul::GetParentFolder(path);
    std::list<std::wstring> files;
    if (!folder.empty()) CollectFolderMediaFiles(folder, files, FALSE);
    if (files.empty()) return 0;
    if (mode == 2)
        files.remove_if([](const std::wstring& f) { return GetMediaFileKind(f) != MEDIA_KIND_AUDIO; });
    if (mode == 1 && g_setting.bOpenNeighborFile == 0) {
        KeepSimilarFiles(files, path);
        // The question may change bOpenSimilarFile, so it has to come before that setting is read
        // below. It is asked only if at least two files are left after the filter, since a single
        // one offers no choice.
        if (g_setting.bNotifySimilarFile == 1 && files.size() > 1) AskAddSimilarFiles();
        if (g_setting.bOpenSimilarFile == 0) {
            AddUrlToPlaylist(path, L"");
            PlayFirstPlaylistItem(FALSE);
            return 1;
        }
    }
    // The filters above may have removed the opened file, or even emptied the list. Putting it in
    // front ensures that it is in the playlist and that the list is not empty.
    if (FindInStringList(files, path) < 0) files.push_front(path);
    AddFileToPlaylist(files);
    if (!PlayPlaylistItemByPath(path)) PlayFirstPlaylistItem(FALSE);
    return 1;
}

void CBaseWnd::AskAddSimilarFiles() {
    int32_t check = 1;
    const int answer =
        MessageDlg(m_hWnd, mainwnd::StringTable(L"Lang_SimilarFile_Comment"), GetProductDisplayName(), 4,
                   MESSAGEDLG_CHECKBOXSET, MessageDlgExtra(mainwnd::StringTable(L"Lang_Donot_Ask_Again")), nullptr,
                   &check);
    // Both answers are kept in the settings. With No and the check value left at 1,
    // bOpenSimilarFile and bNotifySimilarFile both become 0, so if the neighbour setting is also
    // off, later videos open alone and without a question.
    g_setting.bOpenSimilarFile = answer == IDYES ? 1 : 0;
    g_setting.bNotifySimilarFile = check == 0 ? 1 : 0;
}
