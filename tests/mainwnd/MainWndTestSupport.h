#pragma once
// The main window under test: a window whose operations of the other handler
// groups (transport, playlist, open path, graph reads) are recorded or
// answered by the test, so that this group's handlers can be driven and
// checked without the engine, the skin or the playlist.

#include "mainwnd/BaseWnd.h"
#include "platform/user/ScreenSaverInhibitor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace mainwndtest {

class TestMainWnd : public CBaseWnd {
public:
    // Modal dialogs are not run in tests: each answers Cancel at once.
    INT_PTR RunModalDialog(CDialog&) override { return IDCANCEL; }
    INT_PTR RunModalSheet(CPropertySheet&) override { return IDCANCEL; }
    std::vector<std::wstring> calls; // "name arg ..." of every recorded call

    // What the graph reads answer.
    bool hasGraph = false;
    int playbackState = 0;
    int graphKind = 0;
    LONGLONG position = 0;
    LONGLONG duration = 0;
    LONGLONG playable = 0;
    int formatCode = 58;
    std::wstring mediaPath;
    std::wstring mediaTitle;
    std::vector<std::wstring> playlist;
    bool transportResult = true;
    bool repeatRange = false;
    LONGLONG repeatStart = 0, repeatEnd = 0;
    int nextItemResult = 0;
    bool soundOutput = true;
    std::wstring commandLine;
    std::function<void(int)> onCloseMedia; // runs on the graph thread for a close
    std::list<std::wstring> folderFiles;   // what CollectFolderMediaFiles finds
    std::vector<std::wstring> opticalDrives; // the machine's own drives stay out of the tests
    std::vector<std::wstring> OpticalDriveRoots() override { return opticalDrives; }

    void Record(const std::wstring& text) { calls.push_back(text); }
    size_t Count(const std::wstring& prefix) const;
    bool Has(const std::wstring& text) const;

    bool HasGraphObject() override { return hasGraph; }
    int GraphPlaybackState() override { return playbackState; }
    int CurrentGraphKind() override { return graphKind; }
    bool PauseGraph() override;
    bool GraphHasGraph() override { return hasGraph; }
    bool GraphIsOpen() override { return hasGraph && playbackState >= 2; }
    LONGLONG GraphPosition() override { return position; }
    LONGLONG GraphDuration() override { return duration; }
    LONGLONG GraphPlayableDuration() override { return playable; }
    int GraphFormatCode() override { return formatCode; }
    bool GraphStopAt(LONGLONG at) override;
    bool GraphPlay(bool run) override;
    std::wstring GraphMediaPath() override { return mediaPath; }
    void SetVideoMessageText(const std::wstring& text) override { videoText = text; }
    std::wstring videoText;

    std::function<void(const std::wstring&)> onOpenCmdLine; // runs after the line is recorded
    int OpenCmdLine(const std::wstring& text) override;
    BOOL StartPlayback() override;
    BOOL StopPlayback() override;
    BOOL SeekWithOsd(int seconds) override;
    BOOL CaptureFrameToPath(const std::wstring& path) override;
    void OnStop() override { Record(L"OnStop"); }
    void OnPlayPause() override { Record(L"OnPlayPause"); }
    void OnFF() override { Record(L"OnFF"); }
    void OnRew() override { Record(L"OnRew"); }
    void OnSizeToFit() override { Record(L"OnSizeToFit"); }
    void AdjustWaveVolume(int step) override { Record(L"AdjustWaveVolume " + std::to_wstring(step)); }
    void AdjustMasterVolume(int step) override { Record(L"AdjustMasterVolume " + std::to_wstring(step)); }
    void OnVolumeUp() override { Record(L"OnVolumeUp"); }
    void OnVolumeDown() override { Record(L"OnVolumeDown"); }
    void NotifyPagesPlayState() override { Record(L"NotifyPagesPlayState"); }
    void DispatchTrigger(const std::wstring& trigger, int type) override;
    bool GetRepeatRange(LONGLONG& start, LONGLONG& end) override;
    bool GetRepeatRangeSeconds(int& a, int& b) override;
    void RunShutdownCountdown() override { Record(L"RunShutdownCountdown"); }
    void ShowOverlayPanels(int b, int t, int l, int r, int a, int h) override;
    // The keep-awake inhibition: a test's own (on its private bus) when set.
    vek::user::ScreenSaverInhibitor* inhibitor = nullptr;
    vek::user::ScreenSaverInhibitor& KeepAwakeInhibitor() override {
        return inhibitor ? *inhibitor : CBaseWnd::KeepAwakeInhibitor();
    }
    void SetTopMost(bool topMost) override { Record(topMost ? L"SetTopMost 1" : L"SetTopMost 0"); }
    void ShowLogoScreen(BOOL show) override { Record(show ? L"ShowLogoScreen 1" : L"ShowLogoScreen 0"); }
    void SelectPlaylistEntry(int index) override { Record(L"SelectPlaylistEntry " + std::to_wstring(index)); }
    std::wstring PlaylistPathAt(int index) override;
    int GetPlaylistCount() override { return static_cast<int>(playlist.size()); }
    int PlayNextPlaylistItem() override;
    std::wstring GetMediaTitle() override { return mediaTitle; }
    std::wstring GetCurrentMediaPath() override { return mediaPath; }
    void RequestCloseMedia(BOOL final) override { Record(L"RequestCloseMedia"); }
    bool SeekTo(double seconds, int type) override;
    void EnterFullScreen() override { Record(L"EnterFullScreen"); }
    void LeaveFullScreen() override { Record(L"LeaveFullScreen"); }
    bool HasSoundOutput() override { return soundOutput; }
    std::wstring StartupCommandLine() override { return commandLine; }
    void CloseMedia(int argument) override;
    void ShowErrorBox(const std::wstring& text) override { Record(L"ErrorBox " + text); }
    void ShowModelessErrorBox(const std::wstring& text) override { Record(L"ModelessErrorBox " + text); }
    std::wstring GetPositionPercentText(double) override { return L"(50.0%)"; }
    // Where the picture is drawn: everywhere unless a test says otherwise.
    bool PointInVideoArea(CPoint, bool) override { return inVideo; }
    bool inVideo = true;
    // Playlist side of the drops.
    void ClearPlaylist() override { Record(L"ClearPlaylist"); }
    void AddUrlToPlaylist(const std::wstring& url, const std::wstring& subtitle) override;
    void AddFileToPlaylist(const std::list<std::wstring>& paths) override;
    int CollectFolderMediaFiles(const std::wstring& folder, std::list<std::wstring>& files, BOOL sub) override;
    int PlayFirstPlaylistItem(BOOL) override;
    int PlayPlaylistItemByPath(const std::wstring& path) override;
    int LoadSubtitleFile(const std::wstring& path) override;
    // A skin's messages are recorded ("SkinMessage <text>"), never shown: a
    // box would wait for a person.
    int ShowSkinMessage(const std::wstring& text, UINT) override {
        Record(L"SkinMessage " + text);
        return IDOK;
    }
};

// Makes the built-in English tables the UI language (once).
void UseEnglishTexts();

// Headless window layer, the built-in English texts, settings at their
// defaults (no sound-card notice, no recent playlist), scripted dialogs.
class MainWndFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Makes the window (object and native window).
    TestMainWnd& Create();
    // Dispatches this thread's messages until nothing is left.
    void Pump();

    std::unique_ptr<TestMainWnd> wnd;
};

// A folder of its own below the test's home, removed with its contents.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::wstring& Path() const { return path_; }
    // Creates a file with the bytes (folders made as needed); its full path.
    std::wstring File(const std::wstring& relative, const std::string& bytes = "x");

private:
    std::wstring path_;
};

} // namespace mainwndtest
