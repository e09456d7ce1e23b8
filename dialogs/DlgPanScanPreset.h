#pragma once
// The editor of the pan-and-scan presets: a named position and size of the
// picture inside the video window. Every change goes straight into the
// settings' preset list; Apply shows the selected preset on the video.

#include "platform/ui/AfxCmn.h"
#include "platform/ui/AfxWin.h"
#include "skin/controls/YNumEdit.h"

#include <functional>

class CGlobalSetting;
struct PanScanParams;
struct SPSPreset;

// What the dialog asks of the main window; by default its video window.
struct PanScanHost {
    std::function<bool()> hasMainWindow;
    // The video window's current record (x, y, cx, cy are used).
    std::function<PanScanParams()> currentPanScan;
    // Copies the record over the video window's and lays the video out again.
    std::function<void(const PanScanParams&)> applyPanScan;
};
PanScanHost& ThePanScanHost();
void ResetPanScanHost();

class CDlgPanScanPreset : public CDialog {
public:
    enum { IDD = 213 };
    static constexpr int kMaxNameLength = 259;

    explicit CDlgPanScanPreset(CWnd* parent = nullptr);
    CDlgPanScanPreset(CGlobalSetting& setting, CWnd* parent);
    ~CDlgPanScanPreset() override;
    static void RegisterTemplate();

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    void OnSelChangeList();
    void OnAdd();
    void OnDelete();
    void OnUp();
    void OnDown();
    void OnChangeX() { OnChangeNumber(0); }
    void OnChangeY() { OnChangeNumber(1); }
    void OnChangeCx() { OnChangeNumber(2); }
    void OnChangeCy() { OnChangeNumber(3); }
    void OnDefaultPosition();
    void OnDefaultSize();
    void OnKillFocusName();
    void OnApply();

    CListBox m_listPresets;
    CEdit m_editName;
    YNumEdit m_edits[4];
    YNumSpinCtrl m_spins[4];

    DECLARE_MESSAGE_MAP()

private:
    SPSPreset* SelectedPreset();
    void ShowPreset(int index);
    void UpdateButtons();
    void OnChangeNumber(int which);
    void Move(int direction);

    CGlobalSetting& m_setting;
    bool m_initialised = false;
};
