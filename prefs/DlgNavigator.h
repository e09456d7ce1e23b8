#pragma once
// The file navigator: a large, title-less picker for media files, folders and
// subtitle files, made to be driven by the keyboard, a remote control's
// volume keys or the mouse. A column of file-system roots, the folder's name
// and a list of its sub-folders and playable files; Delete moves files (with
// their companion files) and folders to the Trash.

#include "prefs/NavigatorControls.h"

#include "common/YSnap.h"

#include <string>
#include <vector>

class CDlgNavigator;

// The navigator's rules, apart from any window.
namespace navigator {

// Row kinds of the file list (each row's item data).
enum RowKind { kRowVideo = 1, kRowFile = 2, kRowFolder = 3, kRowParent = 4, kRowEmpty = -1 };

struct Row {
    std::wstring text;
    int kind;
};

// The part up to and including the last '/', a trailing '/' ignored first
// ("/a/b/" and "/a/b" give "/a/"; "/" gives "").
std::wstring ParentFolder(const std::wstring& path);
// The folder the dialog starts in: the path itself when it is a folder, else
// up to three parent steps; after the third the result is used as it is.
std::wstring StartFolder(const std::wstring& path);
// The rows of one folder ("folder" ends with '/'): "..", sub-folders, then
// files, each group sorted without case; one empty row when nothing is listed.
std::vector<Row> ListFolder(const std::wstring& folder, bool subtitleMode, bool showHidden);
// The companion files of a media file that exist beside it, found without
// regard to the case of their names, in the order of their extensions.
std::vector<std::wstring> CompanionFiles(const std::wstring& mediaPath);
// The roots the drive column offers: the home folder, "/" and the mounted
// removable media of the user, each ending with '/'.
std::vector<std::wstring> FileSystemRoots();
// The label of a root's row ("[~]", "[/]", "[name]").
std::wstring RootLabel(const std::wstring& root);
// Clamps the theme (0-2) and layout (0-4) settings and writes them back.
void ClampSettings();

} // namespace navigator

class CFileNavigator : public YCustomListBox {
public:
    CFileNavigator();
    void LoadFolder(const std::wstring& folder);
    void SelectByName(const std::wstring& name);
    std::wstring GetSelectedPath();
    void SelectPrevious();
    void SelectNext();
    void ActivateItem(int index) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    // Delete on the selected row: asks, then trashes the file and its companions
    // or the folder.
    void DeleteSelected();

    std::wstring m_folder = L"/";
    int m_subtitleMode = 0;
    int m_showHidden = 0;
    CDlgNavigator* m_dialog = nullptr;
    CWnd* m_leftFocus = nullptr;
    CWnd* m_rightFocus = nullptr;

protected:
    afx_msg void OnMouseMove(UINT flags, CPoint point);

private:
    CPoint m_lastMouse{-1, -1};
    DECLARE_MESSAGE_MAP()
};

class CDriveNavigator : public YCustomListBox {
public:
    void FillDrives();
    bool SelectDriveOf(const std::wstring& path);
    void ActivateItem(int index) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    const std::vector<std::wstring>& Folders() const { return m_folders; }

    CDlgNavigator* m_dialog = nullptr;
    CWnd* m_enterFocus = nullptr;
    CWnd* m_leftFocus = nullptr;
    CWnd* m_rightFocus = nullptr;

protected:
    afx_msg void OnDriveSelChange();
    afx_msg void OnMouseMove(UINT flags, CPoint point);

private:
    std::vector<std::wstring> m_roots;   // each row's root
    std::vector<std::wstring> m_folders; // each row's folder to open
    CPoint m_lastMouse{-1, -1};
    DECLARE_MESSAGE_MAP()
};

class CDlgNavigator : public CDialog {
public:
    enum { IDD = 105 };
    explicit CDlgNavigator(CWnd* mainWnd = nullptr);
    static void RegisterTemplate();

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override;
    void OnCancel() override;

    void NavigateTo(std::wstring path);
    std::wstring GetCurrentFolder() const { return m_fileList.m_folder; }

    std::wstring m_startPath = L"/";
    std::wstring m_chosenPath;
    int m_fileRequired = 0;

    CFileNavigator m_fileList;
    CDriveNavigator m_driveList;
    YCustomStatic m_folderLabel;
    YCustomButton m_buttons[4]; // Up, Down, Play, Close
    YCustomScrollBar m_scrollBar;
    CRect m_drivePanel, m_filePanel;
    Yul::YSnap m_snap;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnTimer(UINT_PTR id);

private:
    // The key a remote's volume command stands for, or 0.
    static UINT KeyForAppCommand(LPARAM lParam);
    void GoToParent();
    DECLARE_MESSAGE_MAP()
};
