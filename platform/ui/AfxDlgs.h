/*
 * Declares a property sheet with its pages, and wrappers that run the system's file and colour
 * dialogs. A sheet and its pages point at each other: the sheet lists its pages in m_pages, and a
 * page reaches its sheet through m_pSheet. Each page describes itself in m_psp, and
 * BuildPropPageArray gathers those descriptions for the header m_psh. The common dialogs keep the
 * Win32 structure as a public member, so a caller can adjust it before DoModal and read the choice
 * from the getters afterwards.
 */
#pragma once
// The class library's property sheets and pages, and its file and colour
// dialogs.
//
// A property sheet is a dialog holding a tab control (AFX_IDC_TAB_CONTROL)
// and, when modal, the OK, Cancel, Apply (ID_APPLY_NOW) and Help (IDHELP)
// buttons; a modeless sheet (Create) has no buttons and fills its tab control
// over its client area. Pages are child dialogs, each made the first time its
// tab is shown; the sheet tells them of activation (OnSetActive,
// OnKillActive), OK and Apply (OnApply, OnOK) and Cancel (OnQueryCancel,
// OnReset, OnCancel) as the class library does.

#include "platform/ui/AfxCmn.h"
#include "platform/ui/WinCommonDialogs.h"

#include <string>
#include <vector>

#define AFX_IDC_TAB_CONTROL 0x3020
#define ID_APPLY_NOW 0x3021
#define ID_WIZBACK 0x3023
#define ID_WIZNEXT 0x3024
#define ID_WIZFINISH 0x3025

// Unsigned arithmetic wraps here, which matches the unsigned code field of NMHDR: PSN_APPLY is 0U
// - 202, or 4294967094. Compare these codes as UINT, not as negative ints.
#define PSN_FIRST (0U - 200U)
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)
// Messages counted from WM_USER are private to a window class, so these numbers mean something
// only when sent to a sheet's window.
#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_REMOVEPAGE (WM_USER + 102)
#define PSM_ADDPAGE (WM_USER + 103)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_CANCELTOCLOSE (WM_USER + 107)
#define PSM_QUERYSIBLINGS (WM_USER + 108)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_APPLY (WM_USER + 110)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_ISDIALOGMESSAGE (WM_USER + 117)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSM_SETTITLEW (WM_USER + 120)
#define PSM_HWNDTOINDEX (WM_USER + 129)
#define PSM_INDEXTOHWND (WM_USER + 130)
#define PSBTN_BACK 0
#define PSBTN_NEXT 1
#define PSBTN_FINISH 2
#define PSBTN_OK 3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5
#define PSBTN_HELP 6
#define PSH_DEFAULT 0x00000000
#define PSH_PROPTITLE 0x00000001
#define PSH_USEHICON 0x00000002
#define PSH_USEICONID 0x00000004
#define PSH_PROPSHEETPAGE 0x00000008
#define PSH_WIZARD 0x00000020
#define PSH_USEPSTARTPAGE 0x00000040
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_USECALLBACK 0x00000100
#define PSH_HASHELP 0x00000200
#define PSH_MODELESS 0x00000400
// Bit flags, to be combined with |. A PSP_USE... flag says that its field of the page description
// counts: pszTitle, for instance, is used with PSP_USETITLE.
#define PSP_DEFAULT 0x00000000
#define PSP_DLGINDIRECT 0x00000001
#define PSP_USEHICON 0x00000002
#define PSP_USEICONID 0x00000004
#define PSP_USETITLE 0x00000008
#define PSP_HASHELP 0x00000020

// hdr must stay the first member: WM_NOTIFY passes an NMHDR pointer, and a receiver that knows the
// code casts it to this type to reach lParam.
struct PSHNOTIFY {
    NMHDR hdr;
    LPARAM lParam;
};
using LPPSHNOTIFY = PSHNOTIFY*;

// The page description: its template and title.
struct PROPSHEETPAGEW {
    // The string and template members are plain pointers, and copying the structure copies only
    // them. Whoever fills it in must keep the texts alive as long as the description is used.
    DWORD dwSize = sizeof(PROPSHEETPAGEW);
    DWORD dwFlags = PSP_DEFAULT;
    HINSTANCE hInstance = nullptr;
    LPCWSTR pszTemplate = nullptr;
    const DialogTemplate* pResource = nullptr; // with PSP_DLGINDIRECT
    HICON hIcon = nullptr;
    LPCWSTR pszTitle = nullptr;
    LPARAM lParam = 0;
};
using PROPSHEETPAGE = PROPSHEETPAGEW;

struct PROPSHEETHEADERW {
    DWORD dwSize = sizeof(PROPSHEETHEADERW);
    DWORD dwFlags = PSH_DEFAULT;
    HWND hwndParent = nullptr;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    LPCWSTR pszCaption = nullptr;
    UINT nPages = 0;
    UINT nStartPage = 0;
    // Points to nPages descriptions and owns none of them; the array has to outlive each use of
    // the header.
    PROPSHEETPAGEW* ppsp = nullptr;
};
using PROPSHEETHEADER = PROPSHEETHEADERW;

class CPropertySheet;

class CPropertyPage : public CDialog {
public:
    CPropertyPage();
    explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0, DWORD dwSize = sizeof(PROPSHEETPAGEW));
    explicit CPropertyPage(LPCWSTR lpszTemplateName, UINT nIDCaption = 0, DWORD dwSize = sizeof(PROPSHEETPAGEW));
    ~CPropertyPage() override;
    void Construct(UINT nIDTemplate, UINT nIDCaption = 0);

    virtual BOOL OnSetActive();
    virtual BOOL OnKillActive();
    virtual BOOL OnApply();
    virtual void OnReset();
    virtual BOOL OnQueryCancel();
    void OnOK() override;
    void OnCancel() override;
    void CancelToClose();
    void SetModified(BOOL changed = TRUE);
    LRESULT QuerySiblings(WPARAM wParam, LPARAM lParam);
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // Null while the page belongs to no sheet, so check it before use.
    CPropertySheet* GetSheet() const { return m_pSheet; }
    // The tab's title: the page's title, else its template's caption.
    std::wstring GetTitle() const;

    PROPSHEETPAGEW m_psp;
    std::wstring m_strCaption;
    BOOL m_bFirstSetActive = TRUE;
    BOOL m_bModified = FALSE;
    CPropertySheet* m_pSheet = nullptr;

    DECLARE_DYNAMIC(CPropertyPage)
    DECLARE_MESSAGE_MAP()
};

class CPropertySheet : public CWnd {
public:
    CPropertySheet();
    explicit CPropertySheet(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    explicit CPropertySheet(LPCWSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    ~CPropertySheet() override;
    void Construct(LPCWSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);

    void AddPage(CPropertyPage* page);
    void RemovePage(CPropertyPage* page);
    void RemovePage(int index);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    CPropertyPage* GetPage(int index) const;
    int GetPageIndex(CPropertyPage* page) const;
    CPropertyPage* GetActivePage() const;
    int GetActiveIndex() const;
    BOOL SetActivePage(int index);
    BOOL SetActivePage(CPropertyPage* page);
    CTabCtrl* GetTabControl() const;
    void SetTitle(LPCWSTR text, UINT style = 0);
    void SetTitle(const std::wstring& text, UINT style = 0) { SetTitle(text.c_str(), style); }
    void PressButton(int button);
    void EndDialog(int result);
    BOOL IsModeless() const { return m_bModeless; }

    virtual INT_PTR DoModal();
    // A modeless sheet (a child window with WS_CHILD): no buttons, the tab fills it.
    virtual BOOL Create(CWnd* pParentWnd = nullptr, DWORD dwStyle = static_cast<DWORD>(-1), DWORD dwExStyle = 0);
    virtual BOOL OnInitDialog();
    // Fills m_psh with the pages' descriptions (the header's page array).
    virtual void BuildPropPageArray();
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL ContinueModal() override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    afx_msg LRESULT HandleInitDialog(WPARAM, LPARAM);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnClose();

    PROPSHEETHEADERW m_psh;
    std::wstring m_strCaption;
    CWnd* m_pParentWnd = nullptr;
    BOOL m_bModeless = FALSE;

protected:
    // Plain pointers: destroying or shrinking this list deletes no page object. The position here
    // is the index that the public methods take.
    std::vector<CPropertyPage*> m_pages;
    // Copies of the page descriptions, made by value, so a later change to a page's m_psp does not
    // show up here by itself.
    std::vector<PROPSHEETPAGEW> m_pageArray;
    // An index into m_pages, with -1 for no active page. Because it is a position and not a
    // pointer, removing an earlier page changes which page it means.
    int m_active = -1;
    UINT m_startPage = 0;
    CTabCtrl m_tab;
    bool m_applyEnabled = false;
    bool m_cancelToClose = false;
    std::unique_ptr<DialogTemplate> m_template;
    friend class CPropertyPage;
    void Layout();
    RECT PageRect() const;
    BOOL ActivatePage(int index);
    bool EnsurePageWindow(int index);
    bool ApplyAll(bool ok);
    bool KillActive();
    void UpdateApply();
    BOOL CreateSheetWindow(HWND parent, DWORD style, DWORD exStyle, bool modal);

    DECLARE_DYNAMIC(CPropertySheet)
    DECLARE_MESSAGE_MAP()
};

// ---- common dialogs ----
class CCommonDialog : public CDialog {
public:
    // Template id 0 means there is no dialog template: the system supplies the window, so both
    // classes derived here replace DoModal.
    explicit CCommonDialog(CWnd* parent) : CDialog(static_cast<UINT>(0), parent) {}
};

class CFileDialog : public CCommonDialog {
public:
    // The filter is "description|patterns|...||" (patterns separated by ';').
    explicit CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt = nullptr, LPCWSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR lpszFilter = nullptr,
                         CWnd* pParentWnd = nullptr, DWORD dwSize = 0, BOOL bVistaStyle = TRUE);
    INT_PTR DoModal() override;
    std::wstring GetPathName() const;
    std::wstring GetFileName() const;
    std::wstring GetFileExt() const;
    std::wstring GetFileTitle() const;
    std::wstring GetFolderPath() const;
    // Iteration over a multiple selection: 0 ends.
    using POSITION = intptr_t;
    // Start a loop with this value and call GetNextPathName while it is not 0; that call takes the
    // position by reference to move it on.
    POSITION GetStartPosition() const;
    std::wstring GetNextPathName(POSITION& pos) const;
    // The dialog writes the check box's state back into Flags when it closes, so ask after
    // DoModal. The default flags include OFN_HIDEREADONLY, which hides that box.
    BOOL GetReadOnlyPref() const { return (m_ofn.Flags & OFN_READONLY) != 0; }

    // OPENFILENAMEW holds pointers to its strings and to the buffer for the result, not the
    // characters, so their storage must live until the dialog has closed.
    OPENFILENAMEW m_ofn{};
    BOOL m_bOpenFileDialog;
    std::vector<wchar_t> m_fileBuffer;
    std::wstring m_filter;
    std::wstring m_defExt;
    std::wstring m_fileTitle;
};

class CColorDialog : public CCommonDialog {
public:
    explicit CColorDialog(COLORREF clrInit = 0, DWORD dwFlags = 0, CWnd* pParentWnd = nullptr);
    INT_PTR DoModal() override;
    COLORREF GetColor() const { return m_cc.rgbResult; }
    // Writes the same field that GetColor reads, so the two agree even before the dialog has run.
    void SetCurrentColor(COLORREF c) { m_cc.rgbResult = c; }
    // Static, so one palette serves all colour dialogs. The Win32 dialog takes a pointer to 16
    // such values and writes the user's changes back into them.
    static COLORREF* GetSavedCustomColors();
    CHOOSECOLORW m_cc{};
};
