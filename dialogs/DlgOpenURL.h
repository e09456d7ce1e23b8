#pragma once
// The open-URL dialog: the user types an address or a local path, or picks a
// named address from a URL-list file (ASX, INI or plain text) of the "URLS"
// folder beside the program. The dialog only collects text: the caller reads
// m_strURL and m_strTitle after IDOK and opens them.

#include "platform/ui/AfxCmn.h"
#include "platform/ui/AfxWin.h"

#include <list>
#include <string>

class CGlobalSetting;

struct SUrl {
    std::wstring name;
    std::wstring url;
};

class CdlgOpenURL : public CDialog {
public:
    enum { IDD = 115 };
    static constexpr int kMaxUrlLength = 62520;

    explicit CdlgOpenURL(CWnd* parent = nullptr);
    CdlgOpenURL(CGlobalSetting& setting, CWnd* parent);
    ~CdlgOpenURL() override;

    static void RegisterTemplate();

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;

    void OnItemChangedUrlList(NMHDR* header, LRESULT* result);
    void OnDblClkUrlList(NMHDR* header, LRESULT* result);
    void OnSelChangeFileList();
    void OnOpenFolder();

    void FillFileCombo();
    // False when the list control was given the focus.
    BOOL LoadUrlList();
    // Each: whether the URL list holds an entry afterwards.
    bool ReadIniUrlList(const std::wstring& path);
    bool ReadTextUrlList(const std::wstring& path);

    const std::list<SUrl>& UrlList() const { return m_urlList; }

    std::wstring m_strURL;   // set by the caller, read after IDOK
    std::wstring m_strTitle; // set by OnOK
    // The folder of the URL-list files, ending in '/'; the program folder's
    // "URLS/" unless the caller names another.
    std::wstring m_strUrlFolder;

    CComboBox m_comboFiles;
    CListCtrl m_listUrls;

    DECLARE_MESSAGE_MAP()

private:
    bool ReadXmlUrlList(const std::wstring& path, bool& hasRoot);

    CGlobalSetting& m_setting;
    std::list<SUrl> m_urlList;
};
