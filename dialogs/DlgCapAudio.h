#pragma once
// The advanced audio-capture dialog: the settings of sound capture (folder,
// WAV or Ogg Vorbis, Ogg quality, start with playback) and Start and Stop for
// the sound that is playing. A modeless child of the main window; every
// 100 ms it shows the file being written and how much it holds. Closing it
// stops the capture and posts WM_CAPAUDIO_CLOSE to the main window, which
// destroys it.

#include "platform/ui/AfxCmn.h"
#include "platform/ui/AfxWin.h"
#include "skin/controls/YNumEdit.h"

#include <cstdint>
#include <functional>
#include <string>

class CGlobalSetting;

struct AudioCaptureState {
    std::wstring path;
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t samples = 0;
};

// What the dialog asks of the main window; by default its control interface.
struct CapAudioHost {
    std::function<HWND()> mainWindow; // null without a main window
    std::function<void()> startCapture;
    std::function<void()> stopCapture;
    // True when the audio filter reported the running capture.
    std::function<bool(AudioCaptureState&)> captureState;
    std::function<void()> openCaptureFolder;
    std::function<std::wstring(HWND owner, const std::wstring& start, const std::wstring& title)> browseForFolder;
};
CapAudioHost& TheCapAudioHost();
void ResetCapAudioHost();

// "hh:mm:ss" of samples / rate, truncated; a zero rate shows no time.
std::wstring FormatCaptureTime(int32_t samples, int32_t sampleRate);

class CDlgCapAudio : public CDialog {
public:
    enum { IDD = 189 };

    explicit CDlgCapAudio(CWnd* parent = nullptr);
    CDlgCapAudio(CGlobalSetting& setting, CWnd* parent);
    ~CDlgCapAudio() override;
    static void RegisterTemplate();
    // Creates the modeless window with the main window as parent.
    BOOL Create(CWnd* parent);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnCancel() override;
    void OnTimer(UINT_PTR id);
    void Refresh();

    void OnSelChangeFormat();
    void OnChangeQuality();
    void OnAutoStart();
    void OnChangeFolder();
    void OnOpenFolder();
    void OnStart();
    void OnStop();

    CComboBox m_comboFormat;
    YNumEdit m_editQuality;
    YNumSpinCtrl m_spinQuality;

    DECLARE_MESSAGE_MAP()

private:
    CGlobalSetting& m_setting;
    bool m_initialised = false;
};
