#pragma once
// The subtitle browser: a frame window listing every cue of the current text
// subtitle (start time, text, start in ms). From it the user opens another
// subtitle, follows playback, seeks by double-clicking a row, shifts the sync
// and saves it into the SAMI file or a new one, and exports plain text. It
// owns no subtitle data: it reads the main window's current subtitle through
// g_pBaseWnd whenever it fills or refreshes its rows.
//
// Main-window entry points: create with Create (the main window as parent),
// post WM_SB_UPDATESUBITEMS after a subtitle load, call
// m_wndView.RefreshSyncColumn after a sync change; closing posts ID_SUB_BROWSER
// to the main window, which destroys the frame.

#include "common/TruImageList.h"
#include "common/YSnap.h"
#include "platform/ui/Afx.h"

#include <string>

class CSubBrowserView : public CListCtrl {
public:
    void ReloadLines();
    void RefreshSyncColumn();
    void AddLine(int row, const std::wstring& text, int startMs);
    int FindRowByTime(int ms) const;
    void FindSync();
    void SelectSync();
    void ToggleFollowing();
    void SaveSync();
    // The file the sync went into, or nothing (cancelled or failed; a cancel
    // is told as a failure when asked to).
    std::wstring SaveSyncAs(bool failWhenCancelled = false);
    void ConvertToText();
    void OpenSubtitle();
    // The cell rectangle as the painter uses it.
    BOOL GetCellRect(int row, int column, RECT& rect) const;

    bool m_bFollowing = false;
    LONGLONG m_savedOffset = 0;

protected:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    virtual void OnCustomDraw(NMHDR* header, LRESULT* result);
    afx_msg void OnDblClk(NMHDR* header, LRESULT* result);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()
};

class CSubBrowserWnd : public CFrameWnd {
public:
    CSubBrowserWnd();
    ~CSubBrowserWnd() override;
    // The frame with the main window as parent, sized from the settings.
    BOOL CreateBrowser(CWnd* mainWindow);

    CToolBar m_wndToolBar;
    CSubBrowserView m_wndView;
    CStatusBar m_wndStatusBar;
    // the toolbar's hot, disabled and normal pictures
    CTruImageList m_imgHot;
    CTruImageList m_imgDisabled;
    CTruImageList m_imgNormal;
    // snaps the frame to other windows and the work areas' edges
    Yul::YSnap m_snap;

protected:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg LRESULT OnUpdateSubItems(WPARAM, LPARAM);
    afx_msg void OnSubtitleCommand(UINT id);
    afx_msg void OnUpdateNeedsSubtitle(CCmdUI* ui);
    afx_msg void OnUpdateOpen(CCmdUI* ui);
    afx_msg void OnUpdateFollow(CCmdUI* ui);
    DECLARE_MESSAGE_MAP()
};

// Writes the current text subtitle as plain text; false without a main
// window, a subtitle or a text subtitle.
bool ConvertSubtitleToText(const std::wstring& path);
