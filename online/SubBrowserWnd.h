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

#include "common/BackgroundWork.h"
#include "common/TruImageList.h"
#include "common/YSnap.h"
#include "platform/ui/Afx.h"

#include <memory>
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
    // Both saves ask the main window for the SAMI file, which for a RealText
    // or SubRip subtitle is converted on a thread of its own: they go on when
    // it answers, for the subtitle they were asked for only. A newer save or
    // the browser's end drops a save still waiting.
    void SaveSync();
    // After a save that could not write in place, a cancel is told as a
    // failure and the file the sync went into is loaded.
    void SaveSyncAs(bool afterFailedSave = false);
    void ConvertToText();
    void OpenSubtitle();
    // The cell rectangle as the painter uses it.
    BOOL GetCellRect(int row, int column, RECT& rect) const;

    bool m_bFollowing = false;
    LONGLONG m_savedOffset = 0;
    // The save waiting for its SAMI file.
    std::shared_ptr<Yul::BackgroundWork> m_syncSave;

protected:
    void KeepSyncSave(std::shared_ptr<Yul::BackgroundWork> work);
    // Forgets the answering save; true when its subtitle is still the one shown.
    bool SyncSaveStillWanted(const std::wstring& record);
    void SaveSyncInto(const std::wstring& record, const std::wstring& path);
    // The file the sync went into, or nothing (cancelled or failed; a cancel
    // is told as a failure when asked to).
    std::wstring SaveSyncAsFrom(const std::wstring& record, const std::wstring& source,
                                bool failWhenCancelled);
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
