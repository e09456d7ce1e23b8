/*
 * Runs a one-check-box child dialog that carries a flag in and out. The constructor registers the
 * template before the dialog can be created, OnInitDialog shows the flag in the check box, and
 * OnDestroy reads the box back through m_pOption while its window still exists.
 */
#include "app/DlgOpenDir.h"

#include "common/UILanguage.h"
#include "lang/ResourceIds.h"
#include "platform/ui/WinControls.h"
#include "platform/ui/WinResources.h"

#include <mutex>

BEGIN_MESSAGE_MAP(CDlgOpenDir, CDialog)
ON_WM_DESTROY()
END_MESSAGE_MAP()

void CDlgOpenDir::RegisterTemplate() {
    static std::once_flag once;
    std::call_once(once, [] {
        DialogTemplate t;
        t.style = WS_CHILD | DS_CONTROL | DS_SETFONT;
        t.cx = 118;
        t.cy = 14;
        t.fontFace = L"MS Shell Dlg";
        t.pointSize = 8;
        DialogItemTemplate check{WC_BUTTONW, L"Add subdirectories", IDC_CHECK_RECURSIVE,
                                 WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 0, 2, 118, 10, 0};
        t.items = {check};
        vek::ui::RegisterDialogResource(MAKEINTRESOURCEW(IDD_DLG_OPEN_DIR), t);
    });
}

CDlgOpenDir::CDlgOpenDir(const std::wstring& initialFolder, int option, CWnd* parent)
    : CDialog(IDD, parent), m_strInitialFolder(initialFolder), m_bOption(option) {
    RegisterTemplate();
    m_pOption = &m_bOption;
}

CDlgOpenDir::~CDlgOpenDir() = default;

void CDlgOpenDir::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CHECK_RECURSIVE, m_chkRecursive);
}

BOOL CDlgOpenDir::OnInitDialog() {
    // The base call runs DoDataExchange, which attaches m_chkRecursive; SetCheck below needs that.
    CDialog::OnInitDialog();
    CUILanguage::GetInstance().TranslateDialog(m_hWnd, IDD);
    m_chkRecursive.SetCheck(*m_pOption ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void CDlgOpenDir::OnDestroy() {
    // If the check box was never attached, the flag keeps the value it was given.
    if (m_chkRecursive.m_hWnd) *m_pOption = m_chkRecursive.GetCheck() == BST_CHECKED ? 1 : 0;
    CDialog::OnDestroy();
}
