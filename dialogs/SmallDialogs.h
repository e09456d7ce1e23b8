#pragma once
// Small dialogs of the player: the name of a new equaliser preset, the update
// notice with its web page, the intro/outro skip settings, the count-down
// before the computer is shut down at the end of playback, and an empty
// dialog whose only job is to run one modal message loop. Also the two halves
// of a "name||value" text.

#include "platform/ui/AfxCmn.h"
#include "platform/ui/AfxWin.h"
#include "skin/controls/YNumEdit.h"

#include <functional>
#include <memory>
#include <string>

class CGlobalSetting;
class CWebBrowserWnd;

// The text before the first "||", and the text after it (for a text without
// "||": empty, and the text from its second character on).
std::wstring PairTextFirst(const std::wstring& text);
std::wstring PairTextSecond(const std::wstring& text);

class CDlgNewEQPreset : public CDialog {
public:
    enum { IDD = 187 };
    static constexpr int kMaxNameLength = 255;

    explicit CDlgNewEQPreset(CWnd* parent = nullptr);
    CDlgNewEQPreset(CGlobalSetting& setting, CWnd* parent);
    ~CDlgNewEQPreset() override;
    static void RegisterTemplate();

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    void OnChangeName();

    std::wstring m_strPresetName; // read by the caller after IDOK
    CButton m_btnOk;

    DECLARE_MESSAGE_MAP()

private:
    CGlobalSetting& m_setting;
};

class CDlgNotifyUpdate : public CDialog {
public:
    enum { IDD = 232 };

    CDlgNotifyUpdate(const std::wstring& pageAddress, CWnd* parent = nullptr);
    ~CDlgNotifyUpdate() override;
    static void RegisterTemplate();

    BOOL OnInitDialog() override;
    void OnOK() override;     // "Update": IDYES
    void OnCancel() override; // Cancel, Escape, title-bar close: IDNO
    void OnUpdateSettings();  // IDCANCEL

    // The page's browser, null when the browser could not be made.
    CWebBrowserWnd* Browser() const { return m_browser.get(); }

    DECLARE_MESSAGE_MAP()

private:
    std::unique_ptr<CWebBrowserWnd> m_browser;
    std::wstring m_pageAddress;
};

// What the skip dialog hands to the main window; by default the main window's
// own control interface, when there is one.
struct SectionSkipHost {
    std::function<bool()> hasMainWindow;
    std::function<void(BOOL on)> setSectionSkipEnabled;
    std::function<void(BOOL on, int seconds)> setSkipStart;
    std::function<void(BOOL on, int seconds)> setSkipEnd;
};
SectionSkipHost& TheSectionSkipHost();
void ResetSectionSkipHost();

class CDlgSectionSkip : public CDialog {
public:
    enum { IDD = 188 };
    static constexpr int kMaxSeconds = 1000000;

    explicit CDlgSectionSkip(CWnd* parent = nullptr);
    CDlgSectionSkip(CGlobalSetting& setting, CWnd* parent);
    ~CDlgSectionSkip() override;
    static void RegisterTemplate();

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    // Enables the controls that follow from the three check boxes.
    void UpdateEnabling();

    CButton m_checkActive, m_checkIntro, m_checkOutro;
    YNumEdit m_editIntro, m_editOutro;
    YNumSpinCtrl m_spinIntro, m_spinOutro;

    DECLARE_MESSAGE_MAP()

private:
    CGlobalSetting& m_setting;
};

class CDlgShutdown : public CDialog {
public:
    enum { IDD = 169 };
    static constexpr int kSecondsBeforeShutdown = 30;
    static constexpr INT_PTR kResultShutdown = 32000;

    explicit CDlgShutdown(CWnd* parent = nullptr);
    ~CDlgShutdown() override;
    static void RegisterTemplate();

    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR id);
    int SecondsLeft() const { return m_secondsLeft; }

    DECLARE_MESSAGE_MAP()

private:
    int m_secondsLeft = kSecondsBeforeShutdown;
};

class CDummyDlg : public CDialog {
public:
    enum { IDD = 119 };
    explicit CDummyDlg(CWnd* parent = nullptr);
    ~CDummyDlg() override;
    static void RegisterTemplate();
    BOOL OnInitDialog() override;
};
