#pragma once
// The include-subfolders option shown inside the folder chooser: a frameless
// child dialog (resource 210, 118 x 14 dialog units) holding one automatic
// check box (control 475) whose text comes from the language tables. It keeps
// its own copy of the option: the caller's flag is changed only when the user
// chooses a folder (BrowseForFolderWithOption).

#include "platform/ui/AfxCmn.h"
#include "platform/ui/AfxWin.h"

#include <string>

class CDlgOpenDir : public CDialog {
public:
    enum { IDD = 210 };

    CDlgOpenDir(const std::wstring& initialFolder, int option, CWnd* parent = nullptr);
    ~CDlgOpenDir() override;

    // Registers the dialog resource (once per process).
    static void RegisterTemplate();

    const std::wstring& InitialFolder() const { return m_strInitialFolder; }
    // The option: the flag given, then the check box's state when the dialog went.
    int Option() const { return m_bOption; }

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnDestroy();

    CButton m_chkRecursive;
    int* m_pOption = nullptr; // the flag the check box is read into
    std::wstring m_strInitialFolder;
    int m_bOption = 0;

    DECLARE_MESSAGE_MAP()
};
