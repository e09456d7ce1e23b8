#pragma once
// The window under test for the command handlers: the recording window of the
// main-window tests, with the handlers of this group left real and the
// playlist, skin and dialog operations they call recorded.

#include "tests/mainwnd/MainWndTestSupport.h"

#include "app/GlobalSetting.h"
#include "engine/VideoWnd.h"
#include "subtitle/ISubtitle.h"

#include <algorithm>
#include <map>

#include <string>
#include <vector>

namespace commandstest {

class HandlerWnd : public mainwndtest::TestMainWnd {
public:
    std::vector<std::wstring> osd; // formatted on-screen messages
    int currentItem = 0;           // what HasCurrentPlaylistItem answers
    std::wstring programFolder;    // stands in for the program folder
    std::map<std::wstring, int> controlIds;

    int OpenCmdLine(const std::wstring& text) override { return CBaseWnd::OpenCmdLine(text); }
    void ShowOsdMessageArgs(int flags, std::wstring_view format,
                            std::span<const vek::text::FormatArg> args) override;
    int HasCurrentPlaylistItem() override { return currentItem; }
    void AddToPlaylist(const std::wstring& title, const std::wstring& path, const std::wstring& subtitlePath,
                       BOOL literal, const std::wstring& text1, const std::wstring& text2, const std::wstring& text3,
                       BOOL keepAds, int linkKind) override;
    int changeSkinResult = 1;
    int ChangeSkin(const std::wstring& name, const std::wstring& file) override {
        Record(L"ChangeSkin " + name + L" " + file);
        return changeSkinResult;
    }
    void SetLogoImage(const std::wstring& file, int mode, COLORREF) override { Record(L"SetLogoImage " + file); }
    void ShowPreferences(int tab, int page) override {
        Record(L"ShowPreferences " + std::to_wstring(tab) + L" " + std::to_wstring(page));
    }
    bool LookUpControlId(const std::wstring& name, int& id) override;
    std::wstring GetProgramFolderText() override { return programFolder; }
    void Pause() override { Record(L"Pause"); }
    // Volume: the handlers stay real; the engine and the mixers are recorded.
    void OnVolumeUp() override { CBaseWnd::OnVolumeUp(); }
    void OnVolumeDown() override { CBaseWnd::OnVolumeDown(); }
    void AdjustWaveVolume(int step) override { CBaseWnd::AdjustWaveVolume(step); }
    void AdjustMasterVolume(int step) override { CBaseWnd::AdjustMasterVolume(step); }
    void GraphApplyVolume(int volume, bool store) override;
    int waveVolume = -1; // -1: the wave mixer is not open
    int masterVolume = 0;
    std::vector<int> engineVolumes; // every volume given to the engine
    std::vector<int> sliderVolumes; // slider positions set
    int WaveMixerVolume() override { return waveVolume; }
    bool SetWaveMixerVolume(int p) override {
        waveVolume = p;
        return true;
    }
    int GetMasterVolume() override { return masterVolume; }
    bool SetMasterVolume(int p) override {
        masterVolume = p;
        return true;
    }
    bool SetSkinSliderPos(UINT id, int value) override {
        sliderVolumes.push_back(value);
        return true;
    }
    void ShowOsdText(int flags, const std::wstring& text) override { osd.push_back(text); }
    // The repeat range from the settings' two points, as the seek helpers give it.
    bool GetRepeatRange(LONGLONG& start, LONGLONG& end) override;
    bool GetRepeatRangeSeconds(int& a, int& b) override;
    std::vector<std::pair<int, int>> marks;
    // Transport: seeks move the position (unless refused); the rate is the graph's.
    void OnFF() override { CBaseWnd::OnFF(); }
    void OnRew() override { CBaseWnd::OnRew(); }
    BOOL SeekWithOsd(int seconds) override { return CBaseWnd::SeekWithOsd(seconds); }
    bool seekAllowed = true;
    std::vector<std::pair<double, int>> seeks;
    bool SeekTo(double seconds, int type) override;
    double rate = 1.0;
    double GraphRate() override { return hasGraph ? rate : 0.0; }
    void GraphSetRate(double r) override { rate = r; }
    // Play, pause and stop: recorded, then run for real.
    void OnPlayPause() override {
        Record(L"OnPlayPause");
        CBaseWnd::OnPlayPause();
    }
    void OnStop() override {
        Record(L"OnStop");
        CBaseWnd::OnStop();
    }
    BOOL StartPlayback() override {
        Record(L"StartPlayback");
        return CBaseWnd::StartPlayback();
    }
    BOOL StopPlayback() override { return CBaseWnd::StopPlayback(); }
    bool GraphTogglePlayPause() override {
        Record(L"GraphTogglePlayPause");
        return hasGraph;
    }
    // Size and aspect: the setters store what they are given.
    void ApplyScreenMode(int mode) override;
    void ResizeToVideo(int percent) override { Record(L"ResizeToVideo " + std::to_wstring(percent)); }
    void SetAspectRatioType(int fit) override;
    void SetCustomAspectRatio(int cx, int cy) override;
    void SetAspectRatioMode(int type) override;
    void SetOnTopMode(int mode, BOOL) override {
        Record(L"SetOnTopMode " + std::to_wstring(mode));
        g_setting.nOnTopMode = mode;
    }
    void ShowTrayIcon(BOOL reshow) override { Record(L"ShowTrayIcon"); }
    // Pan and scan: the record the video window would keep.
    PanScanParams panScan;
    PanScanParams GetPanScan() override { return panScan; }
    void StorePanScan(const PanScanParams& p) override { panScan = p; }
    void GraphSetPitch(int keep) override { Record(L"GraphSetPitch " + std::to_wstring(keep)); }
    void SetSeekBarRepeatMarks(int a, int b) override { marks.emplace_back(a, b); }
    // The range the skin's two repeat texts were written with (0, 0 for none).
    std::vector<std::pair<int, int>> rangeTexts;
    void UpdateRepeatRangeText() override {
        int a = 0, b = 0;
        if (!GetRepeatRangeSeconds(a, b)) a = b = 0;
        rangeTexts.emplace_back(a, b);
        CBaseWnd::UpdateRepeatRangeText();
    }
    // Subtitle and picture commands: the filter answers from this table (a
    // missing value is a failing read); the sync shift stores into the
    // subtitle object as the setter would; the rotation is stored as asked.
    std::map<FilterValue, int> filterValues;
    bool GraphReadFilterValue(FilterValue which, int& value) override {
        auto it = filterValues.find(which);
        if (!hasGraph || it == filterValues.end()) return false;
        value = it->second;
        return true;
    }
    void RedrawSubtitleAtPosition() override { Record(L"RedrawSubtitle"); }
    bool ShiftSubtitleSync(LONGLONG offset) override {
        if (!m_pSubtitle) return false;
        m_pSubtitle->SetSyncOffset(offset);
        return true;
    }
    ISubtitle* secondSubtitle = nullptr;
    ISubtitle* SecondSubtitle() override { return secondSubtitle; }
    void SetRotation(BOOL on) override {
        Record(L"SetRotation " + std::to_wstring(on));
        if (hasGraph) g_setting.bRotate = on ? 1 : 0;
    }
    void ShowContextMenu(int x, int y, int submenu, int inner, int skinControlId) override {
        Record(L"ShowContextMenu " + std::to_wstring(x) + L" " + std::to_wstring(y) + L" " + std::to_wstring(submenu) +
               L" " + std::to_wstring(inner) + L" " + std::to_wstring(skinControlId));
    }
    void ApplyTtsSettings() override { Record(L"ApplyTtsSettings"); }
    // Audio effects, run-time menu items, open dialogs: the shell, the
    // graph's audio choices, the drives and the property sheet are recorded.
    int OpenFolderInShell(const std::wstring& folder) override {
        Record(L"OpenFolderInShell " + folder);
        return 1;
    }
    void GraphSelectAudioStream(int index) override { Record(L"GraphSelectAudioStream " + std::to_wstring(index)); }
    void GraphSetAudioChannel(int channel) override { Record(L"GraphSetAudioChannel " + std::to_wstring(channel)); }
    void RunFilterPropertySheet(SSppInfo& info) override { Record(L"PropertySheet " + info.caption); }
    struct Disc {
        std::wstring drive;
        int kind; // 0: nothing readable
        std::list<std::wstring> files;
    };
    std::vector<Disc> discs;
    std::vector<std::wstring> OpticalDriveRoots() override {
        std::vector<std::wstring> roots;
        for (const Disc& d : discs) roots.push_back(d.drive);
        return roots;
    }
    int DiscInDrive(const std::wstring& drive, std::list<std::wstring>& files) override {
        for (const Disc& d : discs)
            if (d.drive == drive) {
                files = d.files;
                return d.kind;
            }
        return 0;
    }
    // Capture names: the display title and the playlist entry's title.
    std::wstring captureTitle;
    std::wstring CaptureDisplayTitle() override { return captureTitle; }
    bool hasEntry = false;
    std::wstring entryTitle;
    bool CurrentPlaylistEntryTitle(std::wstring& title) override {
        title = entryTitle;
        return hasEntry;
    }
    bool GraphStepFrame(bool back) override {
        Record(back ? L"GraphStepFrame back" : L"GraphStepFrame");
        return true;
    }
    // Fitting: the window's own handler; the fitted rectangle is the test's.
    void OnSizeToFit() override { CBaseWnd::OnSizeToFit(); }
    bool fitResult = true;
    RECT fitted{};
    int FitWindowRectToVideo(RECT* rect, BOOL, BOOL) override {
        if (fitResult) *rect = fitted;
        return fitResult ? 1 : 0;
    }
    // Window steps: the geometry record the window layout would keep; it
    // moves as asked and stays within the work area.
    bool hasGeometry = true;
    SWindowGeometry geometry;
    int GetWindowGeometry(SWindowGeometry* g) override {
        if (!hasGeometry) return 0;
        *g = geometry;
        return 1;
    }
    int MoveWindowByGeometry(const SWindowGeometry* g) override {
        geometry = *g;
        geometry.x = std::clamp(g->x, g->workLeft, g->workRight - g->width);
        geometry.y = std::clamp(g->y, g->workTop, g->workBottom - g->height);
        return 1;
    }
    SIZE skinMinimum{200, 150};
    SIZE SkinMinimumWindowSize() override { return skinMinimum; }
    // Further commands: the audio delay, presets, deletes and browser opens.
    int audioDelay = 0;
    bool audioDelayOk = true;
    bool GraphAudioDelay(int& ms) override {
        ms = audioDelay;
        return hasGraph && audioDelayOk;
    }
    bool GraphSetAudioDelay(int ms) override {
        if (!hasGraph || !audioDelayOk) return false;
        audioDelay = ms;
        return true;
    }
    std::wstring activePreset;
    bool ApplyPanScanPreset(const std::wstring& name) override {
        Record(L"ApplyPanScanPreset " + name);
        activePreset = name;
        g_setting.sCurPsPreset = name;
        return true;
    }
    bool IsPanScanPresetActive(const std::wstring& name) override { return !name.empty() && name == activePreset; }
    void DeletePlaylistEntries(BOOL selected, BOOL trash, BOOL current, const wchar_t* question) override {
        Record(L"DeletePlaylistEntries " + std::to_wstring(selected) + L" " + std::to_wstring(trash) + L" " +
               std::to_wstring(current) + L" " + (question ? question : L""));
    }
    int OpenUrlExternally(const std::wstring& url) override {
        Record(L"OpenUrlExternally " + url);
        return 1;
    }
    // Recorded calls that begin with the prefix, in order.
    std::vector<std::wstring> With(const std::wstring& prefix) const;
};

class CommandsFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    HandlerWnd& Create();
    void Pump();
    std::unique_ptr<HandlerWnd> wnd;
};

} // namespace commandstest
