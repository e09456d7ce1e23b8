#pragma once
// The playlist search dialog: a modeless box over the playlist window that
// asks its target to search as the user types, and again on its button.

#include "host/OnSearch.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/AfxWin.h"

class DlgSearchPlaylist : public CDialog {
public:
    enum { IDD = 2860 };

    // The target is not owned; null makes a dialog that searches nothing.
    DlgSearchPlaylist(CWnd* parent, IOnSearch* target);
    ~DlgSearchPlaylist() override;

    static void RegisterTemplate();

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    // Cancel and Escape only hide the box; its creator keeps it.
    void OnCancel() override;
    afx_msg void OnSearchButton();
    afx_msg void OnEditChange();

    CEdit m_editSearch;
    IOnSearch* m_pTarget = nullptr;

    DECLARE_MESSAGE_MAP()
};
