#pragma once
// The media information dialog (modeless): "Playback Info" shows the
// decoders, video and audio parameters of the current graph and a details
// text; "File Info" shows the MediaInfo library's report of the current
// local file as a tree. A button copies the visible tab's text.

#include "dialogs/MediaFileReport.h"
#include "filters/yvf/IYvf.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/AfxWin.h"
#include "skin/controls/MultiTabCtrl.h"

#include <functional>
#include <memory>
#include <string>

class CGraphMain;

// What the dialog reads of the main window. The defaults ask the main
// window; tests install their own.
struct PlayInfoHost {
    std::function<CGraphMain*()> graph;
    std::function<std::wstring()> mediaPath;
    std::function<HWND()> mainWindow;
};
PlayInfoHost& ThePlayInfoHost();
void ResetPlayInfoHost();

// The three-letter code and the short names of the media-format codes
// 0 to 57 ("mkv" for 32); empty for a code without one.
const wchar_t* MediaFormatShortName(int formatCode);
// Names of the stock filters, which the details list keeps as they are.
bool IsKnownFilterName(const std::wstring& name);

class CDlgTabPlayInfo : public CDialog {
public:
    enum { IDD = 33539 };
    explicit CDlgTabPlayInfo(CWnd* parent = nullptr);
    ~CDlgTabPlayInfo() override;

    static void RegisterTemplate();
    void UpdatePlayInfo();
    // The details text as last built.
    std::wstring GetDetailsText() const;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    afx_msg LRESULT OnFrameInfo(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnTypeInfo(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnOutputSize(WPARAM wParam, LPARAM lParam);
    afx_msg void OnVideoDecoder();
    afx_msg void OnAudioDecoder();

    SVideoStreamInfo m_info{};
    CButton m_btnVideoDecoder, m_btnAudioDecoder;
    CEdit m_editDetails;

    DECLARE_MESSAGE_MAP()

private:
    bool GraphHasVideo(CGraphMain*& graph);
    void SetItem(int id, const std::wstring& text);
    void ShowFrameRate();
};

class CDlgTabFileInfo : public CDialog {
public:
    enum { IDD = 33540 };
    explicit CDlgTabFileInfo(CWnd* parent = nullptr);
    ~CDlgTabFileInfo() override;

    static void RegisterTemplate();
    void RefreshFileInfo();
    void BuildTree();
    void ExpandAll();
    bool HasReport() const { return m_report != nullptr; }
    const std::wstring& GetReportText() const { return m_reportText; }

    BOOL DestroyWindow() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    afx_msg void OnShowWindow(BOOL show, UINT status);

    CTreeCtrl m_tree;

    DECLARE_MESSAGE_MAP()

private:
    std::unique_ptr<MediaFileReport> m_report;
    std::wstring m_reportText;
};

class CDlgPlayInfo : public CDialog {
public:
    enum { IDD = 170 };
    explicit CDlgPlayInfo(CWnd* parent = nullptr);
    ~CDlgPlayInfo() override;

    static void RegisterTemplate();
    void RefreshInfo();

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    void OnCancel() override;
    afx_msg void OnDestroy();
    afx_msg void OnCopyToClipboard();

    CMultiTabCtrl m_tab;
    CDlgTabPlayInfo m_playInfo;
    CDlgTabFileInfo m_fileInfo;

    DECLARE_MESSAGE_MAP()

private:
    void Close();
};
