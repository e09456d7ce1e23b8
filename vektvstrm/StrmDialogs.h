#pragma once
// The install and update dialogs that ask the user before the launcher runs.

#include "platform/core/WinTypes.h"

namespace vektvstrm {

// Dialog template numbers.
inline constexpr int kDlgInstallTemplate = 101;
inline constexpr int kDlgUpdateMinorTemplate = 102;
inline constexpr int kDlgUpdateMajorTemplate = 103;

// Shows the dialog of an update kind (1 install, 2 major, 3 minor) modally
// with `owner` as parent: IDOK for Yes, IDCANCEL for a confirmed No, -1 when
// it cannot be shown.
INT_PTR RunStreamerDialog(int kind, HWND owner, int exitOnCancel);

} // namespace vektvstrm

#include "platform/ui/Afx.h"

#include <memory>
#include <string>

class CWebBrowserWnd;

namespace vektvstrm {

// The title of the dialogs: semi-bold "돋움" in the service's orange, drawn
// over the dialog's background.
class CTitleStatic : public CStatic {
public:
    CTitleStatic();
    ~CTitleStatic() override;

protected:
    void PreSubclassWindow() override;
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnPaint();
    afx_msg void OnDestroy();

    CFont m_font;
    HFONT m_previousFont = nullptr;
    DECLARE_MESSAGE_MAP()
};

// What tells the three dialogs apart.
struct StrmDialogKind {
    int templateId;
    int titleId;
    int placeholderId;
    const wchar_t* pageKey;
    const wchar_t* cancelKey;
    const wchar_t* cancelExitKey;
};

// The shared body of the install and update dialogs: picture, title, four
// lines of text, an embedded page, Yes and No (which asks first).
class CStrmInfoDialog : public CDialog {
public:
    CStrmInfoDialog(const StrmDialogKind& kind, CWnd* parent, int exitOnCancel);
    ~CStrmInfoDialog() override;

    BOOL OnInitDialog() override;
    void OnCancel() override;
    // The page the dialog shows (empty before initialisation).
    const std::wstring& PageAddress() const { return m_page; }
    bool HasBrowser() const;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnDestroy();

    StrmDialogKind m_kind;
    int m_exitOnCancel;
    CTitleStatic m_title;
    std::unique_ptr<CWebBrowserWnd> m_browser;
    std::wstring m_page;
    HBITMAP m_picture = nullptr;
    DECLARE_MESSAGE_MAP()
};

class CDlgInstall : public CStrmInfoDialog {
public:
    CDlgInstall(CWnd* parent, int exitOnCancel);
};
class CDlgUpdateMajor : public CStrmInfoDialog {
public:
    CDlgUpdateMajor(CWnd* parent, int exitOnCancel);
};
class CDlgUpdateMinor : public CStrmInfoDialog {
public:
    CDlgUpdateMinor(CWnd* parent, int exitOnCancel);
};

// The in-code template of a dialog (101, 102 or 103); null for another number.
const DialogTemplate* StrmDialogTemplate(int templateId);

} // namespace vektvstrm
