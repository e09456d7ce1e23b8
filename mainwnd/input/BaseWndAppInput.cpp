// Input from outside the keyboard, mouse and menus: application commands
// (media keys), the power notice before the machine sleeps (the login
// manager's sleep notice on Linux), the system's minimise command, focus
// hand-over requests of companion programs, files handed over for opening or
// adding, dropped text, and the speech settings.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "app/MediaFiles.h"
#include "app/RegisteredMessages.h"
#include "dialogs/TextToSpeech.h"
#include "engine/GraphMain.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "mainwnd/SleepWatcher.h"
#include "platform/text/TextConv.h"
#include "skin/YXConListBox.h"
#include "skin/YXWindowMain.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace mainwnd::app_input {

// The power notice sent before the machine sleeps.
constexpr WPARAM kPowerSuspend = 4;

// The error_code overload reports a missing or unreadable path as false instead of throwing, so
// one bad path in a handed-over list cannot end the message handler with an exception.
bool IsFolder(const std::wstring& path) {
    std::error_code ec;
    return std::filesystem::is_directory(vek::text::WideToUtf8(path), ec);
}

// True for whatever exists and is not a directory, so a path that fails both this and IsFolder is
// skipped by the drop handlers.
bool IsFile(const std::wstring& path) {
    std::error_code ec;
    const auto p = vek::text::WideToUtf8(path);
    return std::filesystem::exists(p, ec) && !std::filesystem::is_directory(p, ec);
}

} // namespace mainwnd::app_input

LRESULT CBaseWnd::OnAppCommandMessage(WPARAM, LPARAM lParam) {
    // The command is the high word without its top four bits, which name the input device:
    // 0x800A0008 gives 0x00A, volume up, with keys 0x0008, the Control key.
    const int command = static_cast<int>((static_cast<DWORD>(lParam) >> 16) & 0x0FFF);
    const UINT keys = static_cast<UINT>(lParam & 0xFFFF);
    // Zero means not taken, and the default handling then passes the key on to the system.
    if (HandleAppCommand(command, keys)) return 1;
    return Default();
}

int CBaseWnd::HandleAppCommand(int command, UINT keys) {
    if (!g_setting.bSupportMMKeyboard) return 0;
    // The command is queued rather than run here, so the key's message is answered before playback
    // or a dialog starts.
    auto post = [this](UINT id) {
        PostMessage(WM_COMMAND, id, 0);
        return 1;
    };
    const bool volumeKeys = g_setting.bSupportMMKeyboardVolume != 0;
    switch (command) {
    case APPCOMMAND_BROWSER_BACKWARD:
    case APPCOMMAND_MEDIA_PREVIOUSTRACK:
        return post(ID_REW);
    case APPCOMMAND_BROWSER_FORWARD:
    case APPCOMMAND_MEDIA_NEXTTRACK:
        return post(ID_FF);
    case APPCOMMAND_BROWSER_STOP:
    case APPCOMMAND_MEDIA_STOP:
        return post(ID_STOP);
    case APPCOMMAND_VOLUME_MUTE:
        return volumeKeys ? post(ID_MUTE) : 0;
    case APPCOMMAND_VOLUME_DOWN:
    case APPCOMMAND_VOLUME_UP: {
        // With the volume keys left to the system the answer is 0, so the default handling still
        // sees them.
        if (!volumeKeys) return 0;
        const int step = command == APPCOMMAND_VOLUME_UP ? 5 : -5;
        // Control is tested first and wins when Shift is held too. Without either key only the
        // sign of the step counts.
        if (keys & MK_CONTROL) AdjustWaveVolume(step);
        else if (keys & MK_SHIFT) AdjustMasterVolume(step);
        else if (step > 0) OnVolumeUp();
        else OnVolumeDown();
        return 1;
    }
    case APPCOMMAND_MEDIA_PLAY_PAUSE:
        return post(ID_PLAYPAUSE);
    case APPCOMMAND_HELP:
        return post(ID_ABOUT);
    case APPCOMMAND_OPEN:
        return post(ID_OPEN);
    case APPCOMMAND_CLOSE:
        return post(ID_CLOSE_ALL);
    case APPCOMMAND_MEDIA_PLAY:
        return post(ID_PLAY);
    case APPCOMMAND_MEDIA_PAUSE:
        return post(ID_PAUSE);
    case APPCOMMAND_MEDIA_RECORD:
        return post(ID_VCAP_BITMAP);
    case APPCOMMAND_MEDIA_FAST_FORWARD:
        return post(ID_PLAY_RATE_UP);
    case APPCOMMAND_MEDIA_REWIND:
        return post(ID_PLAY_RATE_DN);
    case APPCOMMAND_MEDIA_CHANNEL_UP:
        return post(ID_PLAYLISTPREV);
    case APPCOMMAND_MEDIA_CHANNEL_DOWN:
        return post(ID_PLAYLISTNEXT);
    default:
        return 0;
    }
}

LRESULT CBaseWnd::OnPowerBroadcast(WPARAM wParam, LPARAM) {
    if (wParam == mainwnd::app_input::kPowerSuspend) {
        if (HasGraphObject()) GraphPlay(false);
        // The reply is held back for half a second after the pause request, and the window's
        // thread serves no other message meanwhile. Nothing here starts playback again after the
        // machine wakes.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return 1;
}

void CBaseWnd::StartSleepWatcher() {
    // A watcher already running is kept. After a failed start the member stays empty, so a later
    // call tries again.
    if (m_sleepWatcher) return;
    auto watcher = std::make_unique<mainwnd::SleepWatcher>(m_hWnd, m_strSleepBus);
    // Without a system bus or a login manager the notice never comes: nothing is kept.
    if (watcher->Start()) m_sleepWatcher = {watcher.release(), [](mainwnd::SleepWatcher* w) { delete w; }};
}

// An edit control of the window takes the skin's colours.
LRESULT CBaseWnd::OnCtlColorEdit(WPARAM wParam, LPARAM lParam) {
    // The answer to this message is the brush the edit control is painted with, so the skin
    // window's result must be returned as it is.
    if (m_pSkinWnd && m_pSkinWnd->m_hWnd)
        return ::SendMessageW(m_pSkinWnd->m_hWnd, WM_CTLCOLOREDIT, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, WM_CTLCOLOREDIT, wParam, lParam);
}

void CBaseWnd::OnSysCommand(UINT id, LPARAM lParam) {
    // The system uses the low four bits of the id itself, so they are masked off: 0xF022 still
    // counts as 0xF020, minimise.
    if ((id & 0xFFF0) == SC_MINIMIZE && SkinControl(mainwnd::kSkinVideoHost)) {
        if (g_setting.nScreenMode > 0) {
            // The full-screen layout is applied again when the focus comes back.
            KillTimer(mainwnd::kTimerFullScreenReturn);
            // The region goes before the base class minimises the window below, and the flag is
            // cleared with it so that the two agree.
            RemoveVideoHostRegion(true);
            m_bRegionApplied = 0;
        } else if (m_bBorderless) {
            RemoveVideoHostRegion(false);
        }
    }
    CWnd::OnSysCommand(id, lParam);
}

// The same step as bringing the window forward for a hand-over.
void CBaseWnd::BringToFront() {
    if (m_hWnd && ::IsWindow(m_hWnd)) BringToForeground();
}

LRESULT CBaseWnd::OnExternalSetFocus(WPARAM, LPARAM) {
    BringToFront();
    return 0;
}

LRESULT CBaseWnd::OnDropFileOpen(WPARAM, LPARAM lParam) {
    // The message carries a heap list and this handler takes it over: every return frees it, and
    // the sender must not touch it afterwards.
    std::unique_ptr<std::list<std::wstring>> list(reinterpret_cast<std::list<std::wstring>*>(lParam));
    if (!list) return -1;
    // The gallery and snapshot dialog works on the open media: nothing else
    // is opened while it runs.
    if (m_bSnapshotDialogModal) return 0;
    BringToFront();
    bool added = false;
    // The old playlist is cleared once, just before the first entry is added. With two videos
    // dropped, the first clears it and the second is appended; a drop with nothing usable leaves
    // it alone.
    auto beforeAdding = [&] {
        if (!added) ClearPlaylist();
        added = true;
    };
    for (const std::wstring& path : *list) {
        if (mainwnd::app_input::IsFolder(path)) {
            std::list<std::wstring> files;
            if (CollectFolderMediaFiles(path, files, TRUE)) {
                beforeAdding();
                AddFileToPlaylist(files);
            }
            continue;
        }
        if (!mainwnd::app_input::IsFile(path)) continue;
        // The size counts every path handed over, so a lone file is opened directly, while a file
        // that comes with a folder goes through the playlist.
        if (list->size() == 1) return OpenPathByKind(path, 0);
        const int kind = GetMediaFileKind(path);
        if (kind == 1 || kind == 2) {
            beforeAdding();
            // Kind 3 is not queued by itself: with no media open, a video of the same title is
            // looked up and queued together with this path.
            AddUrlToPlaylist(path, L"");
        } else if (kind == 3 && GetCurrentMediaPath().empty()) {
            const std::wstring video = FindVideoWithSameTitle(path);
            if (!video.empty()) {
                beforeAdding();
                AddUrlToPlaylist(video, path);
            }
        }
    }
    // Sorting comes before playing, so the entry started is the first one of the sorted list.
    if (g_setting.bAutoSort) SortPlaylist(FALSE);
    if (added) PlayFirstPlaylistItem(FALSE);
    return 0;
}

LRESULT CBaseWnd::OnDropFileAdd(WPARAM, LPARAM lParam) {
    std::unique_ptr<std::list<std::wstring>> list(reinterpret_cast<std::list<std::wstring>*>(lParam));
    // Setting the same timer again restarts its 100 ms, so several hand-overs in quick succession
    // end in one tick.
    SetTimer(mainwnd::kTimerJumpList, 100, nullptr);
    if (!list) return -1;
    // Unlike opening, adding keeps the existing entries, starts nothing and skips files of kind 3.
    for (const std::wstring& path : *list) {
        if (mainwnd::app_input::IsFolder(path)) {
            std::list<std::wstring> files;
            if (CollectFolderMediaFiles(path, files, TRUE)) AddFileToPlaylist(files);
            continue;
        }
        if (!mainwnd::app_input::IsFile(path)) continue;
        const int kind = GetMediaFileKind(path);
        if (kind == 1 || kind == 2) AddUrlToPlaylist(path, L"");
    }
    return 0;
}

bool CBaseWnd::PointOnPlaylistList(POINT screenPoint) {
    if (!m_pPlaylistBox || !m_pPlaylistBox->visible) return false;
    RECT r{};
    m_pPlaylistBox->GetScreenRect(&r);
    // The right and bottom edges are outside: with a right edge at 200, x = 199 hits and x = 200
    // does not.
    return ::PtInRect(&r, screenPoint) != FALSE;
}

void CBaseWnd::DropTextLines(const std::list<std::wstring>& lines, int x, int y) {
    if (m_hWnd) ::SetForegroundWindow(m_hWnd);
    POINT point{x, y};
    // The drop point arrives in client coordinates, but the list's rectangle is in screen
    // coordinates.
    if (m_hWnd) ::ClientToScreen(m_hWnd, &point);
    // Text dropped on the visible list is appended; anywhere else it replaces the playlist and
    // starts playing.
    if (PointOnPlaylistList(point)) {
        AddFileToPlaylist(lines);
        return;
    }
    ClearPlaylist();
    AddFileToPlaylist(lines);
    PlayFirstPlaylistItem(FALSE);
}

void CBaseWnd::ApplyTtsSettings() {
    if (!m_pTextToSpeech) return;
    // The voice matters only while speech is on (and choosing it starts the
    // engine): turning speech on comes here again.
    if (g_setting.bTTSActive) m_pTextToSpeech->SelectVoice(g_setting.sTTSEngine);
    // These values are copied even while speech is off, and the enabled flag is set only after the
    // voice has been chosen.
    m_pTextToSpeech->m_rate = g_setting.nTTSSpeed;
    m_pTextToSpeech->m_volume = static_cast<uint16_t>(g_setting.nTTSVolume);
    m_pTextToSpeech->m_enabled = g_setting.bTTSActive;
    m_pTextToSpeech->m_queue = g_setting.bTTSReadContinue;
}

void CBaseWnd::ApplySpeechSettings() {
    ApplyTtsSettings();
}
