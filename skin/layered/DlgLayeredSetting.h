/*
 * Ties a dialog's controls to shared settings: the handlers copy a control's state into g_setting
 * and then call Notify, while m_bInitialised holds back the edit handlers until the first fill is
 * done.
 */
#pragma once
// The clock and logo settings of the overlay window. Every change goes into
// g_setting at once and the main window is told (WM_NOTIFY_LAYEREDWND_SETTING);
// OK and Cancel only close the dialog.

#include "skin/controls/YFontCombo.h"
#include "skin/controls/YNumEdit.h"

#include "platform/ui/AfxWin.h"

class CDlgLayeredSetting : public CDialog {
public:
    enum { IDD = 2841 };
    // The numbers must match the controls in the template registered under IDD, since the message
    // map and the data exchange find controls by number alone.
    enum : int {
        IDC_SHOW_CLOCK = 4445,
        IDC_PLAYING_ONLY = 4446,
        IDC_SHOW_LOGO = 4444,
        IDC_LOGO_FILE = 4447,
        IDC_OPEN_LOGO = 4449,
        IDC_BOLD = 4451,
        IDC_FONT = 4453,
        IDC_FONT_SIZE = 4455,
        IDC_CHARS_PER_LINE = 4457,
        IDC_FIXED_SIZE = 4458,
        IDC_AUTO_SIZE = 4459,
        IDC_FONT_SIZE_SPIN = 4460,
        IDC_CHARS_PER_LINE_SPIN = 4461,
        IDC_EDIT_MODE = 4462,
        IDC_LOGO_SIZE = 4463,
        IDC_LOGO_SIZE_SPIN = 4464,
        IDC_FORMAT = 4465,
    };
    explicit CDlgLayeredSetting(CWnd* parent = nullptr);

    bool IsInitialised() const { return m_bInitialised; }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnShowClock();
    afx_msg void OnPlayingOnly();
    afx_msg void OnBold();
    afx_msg void OnShowLogo();
    afx_msg void OnEditMode();
    afx_msg void OnFixedSize();
    afx_msg void OnAutoSize();
    afx_msg void OnFontChange();
    afx_msg void OnFontSizeChange();
    afx_msg void OnCharsPerLineChange();
    afx_msg void OnLogoSizeChange();
    afx_msg void OnFormatChange();
    afx_msg void OnOpenLogo();
    DECLARE_MESSAGE_MAP()

private:
    void Notify();
    // An indeterminate box counts as 0, because the state is compared with BST_CHECKED instead of
    // being tested for non-zero.
    int Checked(int id) const { return IsDlgButtonChecked(id) == BST_CHECKED ? 1 : 0; }
    void SizeModeFromRadios();

    YFontCombo m_font;
    YNumEdit m_fontSize, m_charsPerLine, m_logoSize;
    YNumSpinCtrl m_fontSizeSpin, m_charsPerLineSpin, m_logoSizeSpin;
    // False until OnInitDialog has filled the controls; the edit handlers return early before
    // that.
    bool m_bInitialised = false;
};
