#pragma once
// The subtitle registration dialogs of the online subtitle database: the
// terms, shown until the user agrees, and the registration itself, which logs
// the member in, shows the notice and the two files, asks for the title, the
// rights holder, the language and a message, and uploads (https only, as the
// client does).
//
// Main-window entry points: run CDlgLUMOAccept (IDOK: agreed, store
// bAcceptLUMOLicense), then CDlgLumoRegist with mediaPath, subtitlePath,
// width, height and playSeconds set; DoModal answers IDOK, 3 (authentication
// refused during the upload) or IDCANCEL.

#include "common/BackgroundWork.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/AfxWin.h"
#include "skin/controls/MyHyperLink.h"

#include <memory>
#include <string>

class CDlgLUMOAccept : public CDialog {
public:
    enum { IDD = 224 };
    explicit CDlgLUMOAccept(CWnd* parent = nullptr);
    static void RegisterTemplate();
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    BOOL m_bAccept = FALSE;

protected:
    afx_msg void OnCheckAccept();
    DECLARE_MESSAGE_MAP()
};

class CDlgLumoRegist : public CDialog {
public:
    enum { IDD = 196 };
    explicit CDlgLumoRegist(CWnd* parent = nullptr);
    static void RegisterTemplate();
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    // The login and the upload run on threads of their own: the dialog
    // answers meanwhile (its OK button waits; Cancel ends it at once and
    // drops what is under way), and their answer is shown when it comes.
    void OnOK() override;
    void OnCancel() override;
    // The login or the upload is under way.
    bool Busy() const { return m_login || m_upload; }
    // The keys, size, name and (from an AVI header) picture size and length.
    bool CollectFileInfo();

    std::wstring mediaPath;
    std::wstring subtitlePath;
    int width = 0;
    int height = 0;
    int playSeconds = 0;
    CMyHyperLink link;
    std::wstring mediaFileName;
    std::wstring movieKey;
    std::wstring subtitleKey;
    LONGLONG mediaFileSize = 0;
    bool headerRead = false;
    CComboBox languageList;
    std::wstring message;
    std::wstring title;
    std::wstring rightsHolder;
    int accept = 0;

private:
    bool ValidateInput();
    void Say(const wchar_t* key);
    void OnLoginAnswered(int result);
    void OnUploadAnswered(int result, int selected);
    void EnableOk(bool enable);

    std::shared_ptr<Yul::BackgroundWork> m_login;
    std::shared_ptr<Yul::BackgroundWork> m_upload;
};

namespace vek::online {
// The subtitle-language choices for an interface language id (their texts'
// keys and Windows language ids), in list order.
struct LumoLanguageChoice {
    const wchar_t* key;
    int languageId;
};
std::vector<LumoLanguageChoice> LumoLanguageChoices(int interfaceLanguage);
} // namespace vek::online
