#pragma once
// The seek-to-time dialog: the main window fills in the current position,
// runs it modally and, on OK, seeks to the text the user typed. The dialog
// only refuses texts that are not digits separated by colons and dots.

#include "platform/ui/AfxCmn.h"
#include "platform/ui/AfxWin.h"

#include <string>

class CDlgGo : public CDialog {
public:
    enum { IDD = 2840 };

    explicit CDlgGo(CWnd* parent = nullptr);
    ~CDlgGo() override;

    static void RegisterTemplate();

    // Colon-separated fields of digits, each with at most one decimal part
    // ("00:01:05.250", "65", "12.5"); no range check. Empty is accepted.
    static bool IsValidTimeText(const std::wstring& text);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;

    std::wstring m_strTime;    // set before DoModal, the accepted text after IDOK
    std::wstring m_strInitial; // the text the dialog opened with
    CEdit m_editTime;

    DECLARE_MESSAGE_MAP()
};
