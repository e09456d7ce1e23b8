#pragma once
// The bookmark editor (modeless): every bookmarked media with its bookmarks
// in a tree, the thumbnail of the selected bookmark, jump, comment edit,
// delete and the four bookmark options. Edits stay in the tree until Apply
// or OK rebuilds the store from it. And the small add-bookmark dialog.

#include "common/DibImage.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/AfxWin.h"
#include "skin/controls/TreeCtrlCh.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CBookMarkList;
class CGlobalSetting;
struct BMPage;

// What the editor asks of the main window. The defaults ask the main
// window; tests install their own.
struct BookmarkEditHost {
    std::function<HWND()> mainWindow;
    std::function<std::wstring()> currentMediaPath;
    std::function<void()> clearPlaylist;
    std::function<void(const std::wstring& path)> addUrl;
    // The start position of the next open, in 100 ns.
    std::function<void(int64_t position)> setStartPosition;
    std::function<void()> playCurrent;
    std::function<void(double seconds)> seekTo;
    std::function<void()> refreshBookmarks;
};
BookmarkEditHost& TheBookmarkEditHost();
void ResetBookmarkEditHost();

class CDlgBookmarkEdit : public CDialog {
public:
    enum { IDD = 2832 };
    CDlgBookmarkEdit(CBookMarkList& store, CGlobalSetting& setting, CWnd* parent = nullptr);
    ~CDlgBookmarkEdit() override;
    static void RegisterTemplate();

    void FillTree();
    // A bookmark the main window added while the editor is open.
    void InsertBookMark(const std::wstring& mediaPath, const BMPage& page);
    // The main window removed the media's bookmarks: its items (and their
    // edits not yet applied) leave the tree; other media stay.
    void ClearTree(const std::wstring& mediaPath);

    // "[HH:MM:SS.mmm] comment" of a bookmark item read back as seconds.
    static double PositionOfLabel(const std::wstring& label);
    static std::wstring CommentOfLabel(const std::wstring& label);

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnOK() override;
    void OnCancel() override;
    afx_msg void OnSelChanged(NMHDR* header, LRESULT* result);
    afx_msg void OnDoubleClick(NMHDR* header, LRESULT* result);
    afx_msg void OnBeginLabelEdit(NMHDR* header, LRESULT* result);
    afx_msg void OnEndLabelEdit(NMHDR* header, LRESULT* result);
    afx_msg void OnAdd();
    afx_msg void OnDelete();
    afx_msg void OnDeleteAll();
    afx_msg void OnOption();
    afx_msg void OnApply();
    afx_msg void OnLButtonDown(UINT flags, CPoint point);

    // The picture shown now: the thumbnail, the placeholder, or null for a
    // thumbnail that did not decode.
    const CDibImage* ShownPicture() const { return m_shown; }
    const CDibImage* Placeholder() const { return m_placeholder.get(); }

    void JumpToSelected();
    void DeleteSelected();

    CTreeCtrlCh m_tree;
    CStatic m_picture;
    CButton m_btnExport, m_btnImport;
    bool m_treeModified = false;
    bool m_optionsModified = false;

    DECLARE_MESSAGE_MAP()

private:
    HTREEITEM AddItem(const std::wstring& label, const std::wstring& tip, const std::wstring& second,
                      HTREEITEM parent, HTREEITEM after);
    void DeleteTreeItem(HTREEITEM item);
    void MarkTreeModified();
    void ShowPicture(CDibImage* image);
    void WriteStore();

    CBookMarkList& m_store;
    CGlobalSetting& m_setting;
    std::unique_ptr<CDibImage> m_placeholder;
    std::unique_ptr<CDibImage> m_thumbnail;
    CDibImage* m_shown = nullptr;
    std::wstring m_savedLabel;
};

class CDlgAddBookmark : public CDialog {
public:
    enum { IDD = 209 };
    explicit CDlgAddBookmark(CWnd* parent = nullptr);
    ~CDlgAddBookmark() override;
    static void RegisterTemplate();

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    std::wstring m_strComment;
    std::wstring m_strTime;

    DECLARE_MESSAGE_MAP()
};
