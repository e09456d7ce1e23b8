#pragma once
// The advanced screen-capture dialog: every setting of picture and GIF
// capture, buttons that have the main window copy or save the current frame,
// run a burst, set the wallpaper or open the capture folder, and the
// animated-GIF recording: the main window's capture thread writes BMP frames
// into a fresh private temporary folder while the encoder module, loaded
// afresh for every recording, turns them into the GIF on its own worker.
// A modeless child of the main window; closing posts WM_GRABBITMAP_CLOSE.

#include "platform/ui/AfxCmn.h"
#include "platform/ui/AfxWin.h"
#include "skin/controls/YNumEdit.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

class CGlobalSetting;
class CGraphMain;

// What the dialog asks of the main window and the system; by default the
// main window's control interface and the real system.
struct GrabBitmapHost {
    std::function<HWND()> mainWindow; // null without a main window
    std::function<CGraphMain*()> graph;
    std::function<std::wstring()> currentMediaPath;
    std::function<SIZE()> shownPictureSize; // the picture's rectangle in the video window
    std::function<void(const std::wstring&)> showOsd;
    std::function<void(int kind)> startCaptureThread;
    std::function<void()> openCaptureFolder;
    std::function<void()> copyFrame;
    std::function<void()> saveFrame;
    std::function<void(int how)> wallpaper; // 0 centred, 1 tiled, 2 stretched, 3 removed
    // Free MiB on the volume of the folder; 0 when the query fails.
    std::function<uint64_t(const std::wstring& folder)> freeMegabytes;
    std::function<std::wstring(HWND owner, const std::wstring& start, const std::wstring& title)> browseForFolder;
    std::function<std::wstring()> encoderModule; // path of the encoder module
    std::function<std::tm()> localTime;
};
GrabBitmapHost& TheGrabBitmapHost();
void ResetGrabBitmapHost();

// The GIF's name: rule 0 with a graph "<folder><media>_<ms, 9 digits>.gif",
// else "<folder><media>_<yyyymmdd>.<hhmmss>.gif".
std::wstring GifFileName(const std::wstring& folder, const std::wstring& mediaName, int rule, bool haveGraph,
                         LONGLONG position, const std::tm& now);
// The capture thread's pause between frames (ms) for a GIF rate taken from a
// video rate.
unsigned GifCaptureInterval(double gifFps, double videoFps);

class CDlgGrabBitmap : public CDialog {
public:
    enum { IDD = 121 };
    explicit CDlgGrabBitmap(CWnd* parent = nullptr);
    CDlgGrabBitmap(CGlobalSetting& setting, CWnd* parent);
    ~CDlgGrabBitmap() override;
    static void RegisterTemplate();
    BOOL Create(CWnd* parent);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override {}
    void OnCancel() override;
    void OnTimer(UINT_PTR id);
    void SetRecordingState(bool playing);
    LRESULT OnGifNotify(WPARAM code, LPARAM);

    void OnFormatChanged();
    void LayoutForFormat();
    void OnQualityChanged();
    void OnFramesChanged();
    void OnIntervalOrFpsChanged();
    void OnLimitChanged();
    void OnRatioChanged();
    void OnNameRuleChanged();
    void OnCreateFolderClicked();
    void OnBrowse();
    void OnGrab();
    void OnCopy();
    void OnSave();
    void OnOpenFolder();
    void OnWallpaperCenter();
    void OnWallpaperTile();
    void OnWallpaperStretch();
    void OnWallpaperErase();

    bool recording = false;
    bool initialised = false;
    bool sizeGuideAllowed = false;
    int lastLimit = 0;
    HMODULE encoderModule = nullptr;
    std::wstring frameFolder;
    std::wstring gifPath;
    int elapsedSeconds = 0;

    CComboBox m_format, m_ratio, m_nameRule;
    YNumEdit m_editQuality, m_editInterval, m_editFrames, m_editFps, m_editLimit;
    YNumSpinCtrl m_spinQuality, m_spinInterval, m_spinFrames, m_spinFps, m_spinLimit;
    DECLARE_MESSAGE_MAP()

private:
    void StartRecording();
    void EndRecording();
    bool StartEncoder(float gifFps);
    void RemoveFrameFolder();
    void FreeEncoder();
    CGlobalSetting& m_setting;
    bool m_lowDiskShown = false;
};
