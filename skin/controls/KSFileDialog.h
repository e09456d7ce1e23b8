#pragma once
// A file dialog placed near the middle of the screen: it runs with a hidden
// owner window of its own, keeping its parent disabled meanwhile.

#include "platform/ui/AfxDlgs.h"

class CKSFileDialog : public CFileDialog {
public:
    // An open-file dialog with the caller's flags and filter, no default
    // extension or name.
    CKSFileDialog(DWORD flags, LPCWSTR filter, CWnd* parent);
    // IDOK when a file was chosen, IDCANCEL otherwise.
    INT_PTR DoModal() override;

    // The owner window of the last run (already destroyed when DoModal returned).
    HWND LastOwner() const { return m_lastOwner; }

    CWnd* m_pParent;
    std::wstring m_customFilter;

private:
    HWND m_lastOwner = nullptr;
};
