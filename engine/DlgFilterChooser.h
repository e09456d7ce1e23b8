#pragma once
// The dialog in which the user picks a filter for the own filter list of the
// preferences: one of the filters installed in the system, listed by friendly
// name, or, through Browse, every filter a module file registers, learned by
// the in-memory registration capture. After IDOK the caller takes the records
// out of m_chosenFilters (from the head); what is left goes with the dialog.

#include "app/FilterList.h"
#include "platform/com/ComPtr.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/AfxWin.h"

#include <list>
#include <memory>
#include <vector>

struct IMoniker;

class CDlgFilterChooser : public CDialog {
public:
    static constexpr UINT IDD = 223; // IDD_FILTERCHOOSER

    explicit CDlgFilterChooser(CWnd* parent = nullptr);
    ~CDlgFilterChooser() override;

    std::list<std::unique_ptr<SFilter>> m_chosenFilters;

    // The dialog's template, registered once under its number.
    static void RegisterTemplate();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnItemChanged(NMHDR* header, LRESULT* result);
    afx_msg void OnDoubleClick(NMHDR* header, LRESULT* result);
    afx_msg void OnBrowse();
    DECLARE_MESSAGE_MAP()

private:
    void FillList();

    CListCtrl m_filterList;
    std::vector<vek::ComPtr<IMoniker>> m_monikers; // item data: the index here
};
