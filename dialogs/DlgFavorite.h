#pragma once
// The favourites dialogs: the list of the settings' favourites (files and
// folders kept at hand) with add, edit, delete, clear, open and add-to-
// playlist, and the small editor of one entry's title and path.

#include "platform/ui/AfxCmn.h"
#include "platform/ui/AfxWin.h"

#include <functional>
#include <list>
#include <string>
#include <vector>

class CGlobalSetting;

// What the dialog asks of the main window. The defaults use the platform's
// file-open dialog and the main window; tests install their own.
struct FavoriteHost {
    // The files the user chose in a multi-selection file-open dialog that
    // starts in `folder` (empty: its default); false when cancelled.
    std::function<bool(HWND owner, const std::wstring& folder, std::vector<std::wstring>& paths)> chooseFiles;
    std::function<bool()> hasMainWindow;
    std::function<void()> clearPlaylist;
    std::function<void(const std::wstring& url)> addUrl;
    std::function<void(const std::list<std::wstring>& paths)> addFiles;
    std::function<void()> playCurrent;
};
FavoriteHost& TheFavoriteHost();
void ResetFavoriteHost();

class CDlgFavoriteEdit : public CDialog {
public:
    enum { IDD = 183 };
    explicit CDlgFavoriteEdit(CWnd* parent = nullptr);
    ~CDlgFavoriteEdit() override;
    static void RegisterTemplate();

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;

    std::wstring m_strTitle;
    std::wstring m_strPath;

    DECLARE_MESSAGE_MAP()
};

class CDlgFavorite : public CDialog {
public:
    enum { IDD = 182 };
    // The list edited is the settings' favourites list.
    explicit CDlgFavorite(CGlobalSetting& setting, CWnd* parent = nullptr);
    ~CDlgFavorite() override;
    static void RegisterTemplate();

    void FillList();

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnCancel() override;
    afx_msg void OnAdd();
    afx_msg void OnAddFile();
    afx_msg void OnAddFolder();
    afx_msg void OnEdit();
    afx_msg void OnDelete();
    afx_msg void OnClear();
    afx_msg void OnOpen();
    afx_msg void OnAddToList();
    afx_msg void OnListDoubleClick();

    CListBox m_list;

    DECLARE_MESSAGE_MAP()

private:
    // The entry the selected line shows; null without a selection.
    std::wstring* SelectedEntry();
    void OpenEntry(bool replacePlaylist);

    CGlobalSetting& m_setting;
};
