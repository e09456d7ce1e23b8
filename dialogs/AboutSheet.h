#pragma once
// The About box: a property sheet with the product page, the copyright text,
// the update history and the shortcut keys. The last three show text files of
// the folder "Text.<language code>" beside the program. Below the pages: the
// Homepage, Close and Update buttons.

#include "platform/ui/AfxCmn.h"
#include "skin/controls/MyHyperLink.h"
#include "skin/controls/YPropertyPage.h"

#include <functional>
#include <string>

class CGlobalSetting;

// What the sheet's buttons reach; replaceable for tests.
struct AboutHost {
    std::function<void(const std::wstring& url)> openUrl;
    // Starts the update check; `installing` runs when its answer is that an
    // update is being installed (the player then closes).
    std::function<void(HWND owner, std::function<void()> installing)> checkForUpdate;
    std::function<void()> closeMainWindow;
    // Starts the program beside the player that the logo's double-click runs.
    std::function<void(const std::wstring& path)> runProgram;
};
AboutHost& TheAboutHost();
void ResetAboutHost();

// The link target of a contact text: the text itself when it starts with
// "http", "http://" + it when it starts with "www.", "mailto:" + it when it
// holds "@" after its first character (all without case); empty otherwise.
std::wstring AboutLinkTarget(const std::wstring& text);
// The folder of the About texts: program folder + "Text." + the code of the
// installed language, ending in '/'.
std::wstring AboutTextFolder(int builtLanguage);
// The code page of About texts without a byte-order mark.
UINT AboutTextCodePage(int settingLanguage);

// The contact link on the page's own background (the plain link asks for a
// hollow brush, which not every window back end can paint).
class CAboutContactLink : public CMyHyperLink {
protected:
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
};

class CAbout_Vek : public YPropertyPage {
public:
    enum { IDD = 175 };
    CAbout_Vek();
    ~CAbout_Vek() override;
    static void RegisterTemplate();
    int GetDialogId() override { return IDD; }
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnLButtonDblClk(UINT flags, CPoint point);

    CAboutContactLink m_linkMail;
    CFont m_fontLogo;
    DECLARE_MESSAGE_MAP()
};

class CAboutTextPage : public YPropertyPage {
public:
    CAboutTextPage(UINT id, int editId, const wchar_t* fileName, CGlobalSetting& setting);
    int GetDialogId() override { return static_cast<int>(m_id); }
    BOOL OnInitDialog() override;

protected:
    UINT m_id;
    int m_editId;
    const wchar_t* m_fileName;
    CGlobalSetting& m_setting;
    CFont m_fixedFont;
};

class CAbout_Copyright : public CAboutTextPage {
public:
    explicit CAbout_Copyright(CGlobalSetting& setting);
};
class CAbout_History : public CAboutTextPage {
public:
    explicit CAbout_History(CGlobalSetting& setting);
};
class CAbout_Shortcut : public CAboutTextPage {
public:
    explicit CAbout_Shortcut(CGlobalSetting& setting);
};

class CAboutSheet : public YPropertySheet {
public:
    // Caption: the product's display name, a blank and the version text.
    explicit CAboutSheet(const std::wstring& caption, CWnd* parent = nullptr);
    CAboutSheet(const std::wstring& caption, CGlobalSetting& setting, CWnd* parent);
    ~CAboutSheet() override;

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnShowWindow(BOOL show, UINT status);

    CAbout_Vek m_pageVek;
    CAbout_Copyright m_pageCopyright;
    CAbout_History m_pageHistory;
    CAbout_Shortcut m_pageShortcut;

    DECLARE_MESSAGE_MAP()

private:
    void Layout();
    CGlobalSetting& m_setting;
    bool m_laidOut = false;
};
