// The "Open" menu: the default open, the file dialog for media and playlists,
// the folder chooser, the subtitle and DVD dialogs, closing and leaving the
// program, and URL lines handed to the playlist. The dialogs only collect
// paths; the open path and the playlist do the rest.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/InstanceRecord.h"
#include "app/MediaFiles.h"
#include "app/ShellUtilities.h"
#include "common/PathFunctions.h"
#include "common/ShellHelpers.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "platform/core/Files.h"
#include "platform/core/Folders.h"
#include "platform/text/Format.h"
#include "skin/controls/KSFileDialog.h"
#include "skin/YXWindowMain.h"
#include "skin/layered/DlgLayeredWnd.h"

#include <algorithm>
#include <filesystem>

namespace {

// Longest URL the open path takes.
constexpr size_t kOpenDlgMaxUrl = 2084;
// Characters of the name list of a multiple selection.
constexpr size_t kOpenDlgNameBuffer = 133120;

// The error_code overload reports a failed query as false instead of throwing, so an unreachable
// folder counts as missing.
bool OpenDlgIsFolder(const std::wstring& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(vek::PathToNative(path), error);
}

// A start folder that no longer exists gives way to its parent, at most three times.
std::wstring OpenDlgExistingStart(std::wstring folder) {
    // The folder left after the third step is not tested again, so the result may still be
    // missing, or empty if the parents ran out. Callers pass an empty result to the dialog as a
    // null start folder.
    for (int i = 0; i < 3 && !folder.empty() && !OpenDlgIsFolder(folder); ++i) folder = Yul::GetParentFolder(folder);
    return folder;
}

std::wstring OpenDlgDocuments() {
    return Yul::GetDocumentsSubfolder(L"", FALSE);
}

// Blanks inside the text stay. For " a b\r" first is 1 and last is 3, so substr(1, 3) gives "a b";
// text of blanks alone gives an empty string. Trimming \r matters to AddUrlLines, which splits at
// \n only.
std::wstring OpenDlgTrim(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos) return {};
    const size_t last = text.find_last_not_of(L" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Each of the three pattern lists ends in a semicolon because OpenFileDialogFilter joins them
// without a separator; without it, the last pattern of one list would run into the first of the
// next.
const wchar_t kOpenDlgVideoPattern[] =
    L"*.vek;*.mpeg;*.mpg;*.mpe;*.mpv2;*.mp2v;*.m1v;*.m2v;*.vob;*.trp;*.tp;*.ts;*.m2t;*.mts;*.m2ts;*.avi;*.divx;"
    L"*.gvi;*.svi;*.asx;*.wmx;*.wvx;*.asf;*.wmv;*.wmd;*.rm;*.rmvb;*.ram;*.mov;*.ivf;*.ogm;*.ogv;*.mkv;*.webm;*.vp6;"
    L"*.xvd;*.mp4;*.m4v;*.3gp;*.k3g;*.lmp4;*.skm;*.dmskm;*.ifo;*.flv;*.swf;*.dmb;";
const wchar_t kOpenDlgAudioPattern[] =
    L"*.mp3;*.mp2;*.mpa;*.m4a;*.flac;*.ogg;*.asx;*.wmx;*.wax;*.asf;*.wma;*.wav;*.cda;";
const wchar_t kOpenDlgListPattern[] = L"*.asx;*.wmx;*.wvx;*.m3u;*.pls;";

} // namespace

// Builds the label|pattern| pairs that the file dialog class expects, with one more bar at the end
// to close the list. A playlist dialog gets just the last two entries.
std::wstring CBaseWnd::OpenFileDialogFilter(int playlistMode) {
    std::wstring filter;
    auto add = [&](const wchar_t* key, const std::wstring& pattern) {
        filter += mainwnd::StringTable(key) + L"|" + pattern + L"|";
    };
    if (!playlistMode) {
        // The combined entry also takes *.dat, which the video entry below leaves out.
        add(L"IDS_FILEOPEN_ENABLE", std::wstring(kOpenDlgVideoPattern) + L"*.dat;" + kOpenDlgAudioPattern +
                                        kOpenDlgListPattern);
        add(L"IDS_FILEOPEN_VIDEO", kOpenDlgVideoPattern);
        add(L"IDS_FILEOPEN_AUDIO", kOpenDlgAudioPattern);
    }
    add(L"IDS_FILEOPEN_LIST", kOpenDlgListPattern);
    add(L"IDS_FILEOPEN_ALL", L"*.*");
    return filter + L"|";
}

// Returns true only with at least one path in files, and then remembers the folder of the first
// one, separately for playlists and media. A cancelled dialog leaves both files and the remembered
// folder as they were.
bool CBaseWnd::ShowOpenFileDialog(std::list<std::wstring>& files, CWnd* owner, int playlistMode,
                                  const std::wstring& startFolder) {
    std::wstring title = mainwnd::StringTable(L"lang_OpenFileTitle");
    const std::wstring current = GetCurrentMediaPath();
    if (!playlistMode && !current.empty())
        title = vek::text::FormatPrintf(mainwnd::StringTable(L"lang_OpenFileTitle2"),
                                        {Yul::GetFileNameFromPath(current)});
    std::wstring start = startFolder;
    // In playlist mode the caller's startFolder is ignored in favour of the remembered playlist
    // folder.
    if (playlistMode) start = g_setting.sRecentPLFolder;
    if (start.empty()) start = g_setting.bHideRecentFolder ? OpenDlgDocuments() : g_setting.sRecentFolder;
    start = OpenDlgExistingStart(start);

    const std::wstring filter = OpenFileDialogFilter(playlistMode);
    CKSFileDialog dialog(OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_EXPLORER |
                             OFN_ENABLESIZING | OFN_DONTADDTORECENT,
                         filter.c_str(), owner ? owner : this);
    // Room for a very large multiple selection.
    dialog.m_fileBuffer.assign(kOpenDlgNameBuffer, L'\0');
    // m_ofn holds bare pointers: the name buffer, title and start must stay alive and unchanged in
    // size until DoModal returns. nMaxFile counts characters, not bytes.
    dialog.m_ofn.lpstrFile = dialog.m_fileBuffer.data();
    dialog.m_ofn.nMaxFile = static_cast<DWORD>(dialog.m_fileBuffer.size());
    dialog.m_ofn.lpstrTitle = title.c_str();
    dialog.m_ofn.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
    if (dialog.DoModal() != IDOK) return false;
    files.clear();
    // GetNextPathName moves pos on to the next name and sets it to null after the last, which ends
    // the loop.
    for (CFileDialog::POSITION pos = dialog.GetStartPosition(); pos;) {
        const std::wstring path = dialog.GetNextPathName(pos);
        if (!path.empty()) files.push_back(path);
    }
    // Also guards files.front() below, which needs a non-empty list.
    if (files.empty()) return false;
    (playlistMode ? g_setting.sRecentPLFolder : g_setting.sRecentFolder) = Yul::GetParentFolder(files.front());
    return true;
}

void CBaseWnd::ShowOpenFileDialog(int mode) {
    OpenFilesWithDialog(mode);
}

// A single file goes to OpenPathByKind, which decides by its kind; two or more replace the
// playlist, and playback starts from its first item.
void CBaseWnd::OpenFilesWithDialog(int playlistMode) {
    if (GraphPlaybackState() == 1) return;
    std::list<std::wstring> files;
    // The empty start folder lets ShowOpenFileDialog fall back on the remembered one.
    if (!ShowOpenFileDialog(files, this, playlistMode, std::wstring())) return;
    if (files.size() == 1) {
        OpenPathByKind(files.front(), 0);
        return;
    }
    ClearPlaylist();
    AddFileToPlaylist(files);
    if (g_setting.bAutoSort) SortPlaylist(FALSE);
    PlayFirstPlaylistItem(0);
}

// With play set, the folder's files replace the playlist and start; with 0 they are added to it
// and playback is left alone.
void CBaseWnd::OpenFolder(int play) {
    std::wstring folder = g_setting.bHideRecentFolder == 1 ? OpenDlgDocuments() : g_setting.sRecentFolder;
    int recursive = g_setting.bRecursiveFolder;
    if (!BrowseForFolderWithOption(m_hWnd, mainwnd::StringTable(L"lang_SelectFolder"), folder, recursive)) return;
    if (folder.empty()) return;
    // Stored before the files are collected, so the choice about subfolders is kept even when the
    // folder turns out to hold no media.
    g_setting.bRecursiveFolder = recursive;
    std::list<std::wstring> files;
    CollectFolderMediaFiles(folder, files, recursive);
    // Must stay ahead of ClearPlaylist, or a folder without media would empty the playlist.
    if (files.empty()) return;
    if (play) ClearPlaylist();
    AddFileToPlaylist(files);
    if (g_setting.bAutoSort) SortPlaylist(FALSE);
    if (play) PlayFirstPlaylistItem(0);
}

void CBaseWnd::OnOpen() {
    // A setting outside 0 to 3 opens nothing.
    switch (g_setting.nDefaultOpen) {
    case 0: SendMessage(WM_COMMAND, ID_OPEN_EASY, 0); break;
    case 1: OpenFilesWithDialog(0); break;
    case 2: SendMessage(WM_COMMAND, ID_OPEN_URL, 0); break;
    case 3: OpenFolder(1); break;
    default: break;
    }
}

void CBaseWnd::OnOpenFile() {
    OpenFilesWithDialog(0);
}

void CBaseWnd::OnOpenFolder() {
    OpenFolder(1);
}

// Adds one playlist entry for each non-blank line. For "a\n\nb" the ends found are 1, 2 and 4: "a"
// is added, the empty line skipped, "b" added, and start becomes 5, past the size of 4, which ends
// the loop.
void CBaseWnd::AddUrlLines(const std::wstring& text) {
    size_t start = 0;
    while (start <= text.size()) {
        // The last line has no \n, so find returns npos; min turns that into the end of the text.
        const size_t end = std::min(text.find(L'\n', start), text.size());
        std::wstring line = OpenDlgTrim(text.substr(start, end - start));
        if (!line.empty()) {
            // A longer line is cut to the limit and still added.
            if (line.size() > kOpenDlgMaxUrl) line.resize(kOpenDlgMaxUrl);
            AddUrlToPlaylist(line, std::wstring());
        }
        start = end + 1;
    }
    // The text is remembered whole, untrimmed and with its line breaks; with bNotUseJumpingList
    // set, the remembered text is cleared instead.
    g_setting.sRecentURL = g_setting.bNotUseJumpingList ? std::wstring() : text;
}

// ---- subtitles and DVD ----

bool CBaseWnd::ShowSingleFileDialog(const std::wstring& title, const std::wstring& filter, std::wstring& path) {
    std::wstring start = g_setting.bHideRecentFolder ? OpenDlgDocuments() : OpenDlgExistingStart(g_setting.sRecentFolder);
    CFileDialog dialog(TRUE, nullptr, nullptr,
                       OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_DONTADDTORECENT, filter.c_str(),
                       this);
    dialog.m_ofn.lpstrTitle = title.c_str();
    dialog.m_ofn.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
    dialog.m_ofn.nFilterIndex = 1;
    const bool ok = dialog.DoModal() == IDOK;
    // On cancel the caller's path keeps its old value.
    if (ok) path = dialog.GetPathName();
    return ok;
}

void CBaseWnd::OnOpenSub() {
    if (GraphPlaybackState() == 1) return;
    const std::wstring current = GetCurrentMediaPath();
    const std::wstring title = current.empty() ? mainwnd::StringTable(L"lang_OpenSubTitle")
                                               : vek::text::FormatPrintf(mainwnd::StringTable(L"lang_OpenSubTitle2"),
                                                                         {Yul::GetFileNameFromPath(current)});
    std::wstring path;
    if (!ShowSingleFileDialog(title, mainwnd::StringTable(L"lang_OpenSubFilter"), path)) return;
    // A file that is not of the subtitle kind is ignored without a message.
    if (GetMediaFileKind(path) == MEDIA_KIND_SUBTITLE) {
        LoadSubtitleFile(path);
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_OpenSubMsg"), Yul::GetFileNameFromPath(path));
    }
    // The file dialog can change the process's current directory to the folder browsed; this sets
    // it to the program folder.
    SetCurrentDirectoryW(Yul::GetProgramFolder().c_str());
}

void CBaseWnd::OnOpenSubEx() {
    // The second subtitle is held by the layered window, so without that window there is nothing
    // to load into.
    if (!m_pLayeredWnd || GraphPlaybackState() == 1) return;
    // The title names the second subtitle being replaced, else the media.
    std::wstring current = m_pLayeredWnd->GetSubtitlePath();
    if (current.empty()) current = GetCurrentMediaPath();
    const std::wstring title = current.empty() ? mainwnd::StringTable(L"lang_OpenSubTitle")
                                               : vek::text::FormatPrintf(mainwnd::StringTable(L"lang_OpenSubTitle2"),
                                                                         {Yul::GetFileNameFromPath(current)});
    std::wstring path;
    if (!ShowSingleFileDialog(title, mainwnd::StringTable(L"lang_OpenSubFilter"), path)) return;
    if (GetMediaFileKind(path) == MEDIA_KIND_SUBTITLE) {
        LoadSecondSubtitleFile(path);
        ShowOsdMessage(0, mainwnd::StringTable(L"lang_OpenSubMsg"), Yul::GetFileNameFromPath(path));
    }
    SetCurrentDirectoryW(Yul::GetProgramFolder().c_str());
}

void CBaseWnd::LoadSecondSubtitleFile(const std::wstring& path) {
    if (!m_pLayeredWnd) return;
    LoadSecondSubtitle(path);
    // The new second subtitle takes the subtitle style of the settings, as a
    // dropped one does.
    ApplySubtitleStyle(&g_setting);
}

void CBaseWnd::OnOpenDvd() {
    if (GraphPlaybackState() == 1) return;
    // A fixed device name takes the place of a path, so no dialog is shown.
    OpenPathByKind(L"(Default DVD Device)", 0);
}

void CBaseWnd::OnOpenDvdIfo() {
    if (GraphPlaybackState() == 1) return;
    std::wstring path;
    if (!ShowSingleFileDialog(mainwnd::StringTable(L"lang_OpenDVDFile"), mainwnd::StringTable(L"lang_OpenDVDFilter"),
                              path))
        return;
    // Unlike the subtitle dialogs, the kind is not checked here; OpenPathByKind sorts it out.
    OpenPathByKind(path, 0);
    SetCurrentDirectoryW(Yul::GetProgramFolder().c_str());
}

// ---- close and exit ----

void CBaseWnd::OnCloseAll() {
    // 1 asks for the same close as kOpenCallCloseFinal; RequestOpen passes FALSE because new media
    // follows.
    RequestCloseMedia(1);
    // Control 505 is hidden only when 502 exists too and is not flagged as shown.
    if (SkinControl(505) && SkinControl(502) && !IsSkinControlShownFlag(502)) ShowSkinControl(505, false);
    if (YXWindowMain* web = SkinChildWindow(mainwnd::kSkinFloatingWindow); web && web->m_hWnd) {
        web->visible = 0;
        web->ShowNative(SW_HIDE); // its controls' own windows (a browser) go too
        ::ShowWindow(web->m_hWnd, SW_HIDE);
    }
    CloseMiniAppPage();
}

void CBaseWnd::ForgetFirstInstanceWindow() {
    // A player started later must not hand its command line to a closing window.
    if (m_hWnd) vek::app::TheInstanceRecord().ForgetWindow(m_hWnd);
}

void CBaseWnd::OnClose() {
    OnExit();
}

void CBaseWnd::OnExit() {
    m_bExiting = 1;
    // Needs m_hWnd, so it has to run before DestroyWindow.
    ForgetFirstInstanceWindow();
    DestroyWindow();
}

namespace mainwnd {

std::span<const CommandRow> OpenDialogCommandRows() {
    using Self = CBaseWnd;
    // Static because the returned span only points at the rows; a local array would be gone when
    // the caller reads it.
    static const CommandRow rows[] = {
        {ID_OPEN, ID_OPEN, &Self::OnOpen, nullptr},
        {ID_OPEN2, ID_OPEN2, &Self::OnOpen, nullptr},
        {ID_OPEN_FILE, ID_OPEN_FILE, &Self::OnOpenFile, nullptr},
        {ID_OPEN_FOLDER, ID_OPEN_FOLDER, &Self::OnOpenFolder, nullptr},
        {ID_OPEN_SUB, ID_OPEN_SUB, &Self::OnOpenSub, nullptr},
        {ID_OPEN_SUB_EX, ID_OPEN_SUB_EX, &Self::OnOpenSubEx, nullptr},
        {ID_OPEN_DVD, ID_OPEN_DVD, &Self::OnOpenDvd, nullptr},
        {ID_OPEN_DVDIFO, ID_OPEN_DVDIFO, &Self::OnOpenDvdIfo, nullptr},
        {ID_CLOSE_ALL, ID_CLOSE_ALL, &Self::OnCloseAllCommand, nullptr},
        {ID_EXIT, ID_EXIT, &Self::OnExit, nullptr},
    };
    return rows;
}

} // namespace mainwnd

// PostCloseAllCommand posts ID_CLOSE_ALL, so an open that fails on the graph thread also ends up
// here, on the UI thread.
void CBaseWnd::OnCloseAllCommand() {
    OnCloseAll();
}
