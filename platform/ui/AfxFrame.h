#pragma once
// The class library's frame windows and control bars: CFrameWnd lays out a
// toolbar at the top, a status bar at the bottom and its pane window (the
// child with id AFX_IDW_PANE_FIRST) in the rest; it keeps its menu items and
// toolbar buttons enabled and checked through ON_UPDATE_COMMAND_UI handlers
// (menus when they open, toolbars at the thread's idle time). Toolbar buttons
// send their command ids to the frame as menu items do.

#include "platform/ui/AfxWin.h"

#include <string>
#include <vector>

#define AFX_IDW_TOOLBAR 0xE800
#define AFX_IDW_STATUS_BAR 0xE801
#define AFX_IDW_PANE_FIRST 0xE900
#define ID_SEPARATOR 0
#define FWS_ADDTOTITLE 0x00008000L
#define CBRS_ALIGN_TOP 0x2000L
#define CBRS_ALIGN_BOTTOM 0x8000L
#define CBRS_TOP CBRS_ALIGN_TOP
#define CBRS_BOTTOM CBRS_ALIGN_BOTTOM
#define CBRS_TOOLTIPS 0x0010L
#define CBRS_FLYBY 0x0800L
#define CBRS_SIZE_DYNAMIC 0x0400L
#define CBRS_GRIPPER 0x00400000L
#define TBSTYLE_FLAT 0x0800
#define TBBS_BUTTON 0x00000000
#define TBBS_SEPARATOR 0x00000001
#define TBBS_CHECKBOX 0x00000002
#define TBBS_CHECKED 0x00000400
#define TBBS_DISABLED 0x00001000
#define SBPS_NORMAL 0x0000
#define SBPS_NOBORDERS 0x0100
#define SBPS_POPOUT 0x0200
#define SBPS_DISABLED 0x04000000
#define SBPS_STRETCH 0x08000000
#define RT_TOOLBAR MAKEINTRESOURCEW(241)
// A toolbar's image lists (not owned by the toolbar): the normal pictures, the
// pictures of the button under the pointer and those of disabled buttons, each
// indexed by the button's place among the buttons that are no separators.
#define TB_SETIMAGELIST (WM_USER + 48)
#define TB_GETIMAGELIST (WM_USER + 49)
#define TB_SETHOTIMAGELIST (WM_USER + 52)
#define TB_GETHOTIMAGELIST (WM_USER + 53)
#define TB_SETDISABLEDIMAGELIST (WM_USER + 54)
#define TB_GETDISABLEDIMAGELIST (WM_USER + 55)

namespace vek::ui {
// A toolbar resource: the button command ids in order (ID_SEPARATOR for a
// gap) and the strip of button images (image file data, one image per
// non-separator button, each width x height pixels, side by side).
void RegisterToolBarResource(LPCWSTR name, int width, int height, const std::vector<UINT>& ids,
                             std::vector<uint8_t> stripImage);
} // namespace vek::ui

class CFrameWnd;

class CControlBar : public CWnd {
public:
    // Updates the bar's items through the target's handlers.
    virtual void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) = 0;
    // The height the bar takes in its frame.
    virtual int BarHeight() const = 0;
    DWORD GetBarStyle() const { return m_dwStyle; }

protected:
    DWORD m_dwStyle = 0;
    DECLARE_DYNAMIC(CControlBar)
};

class CToolBar : public CControlBar {
public:
    ~CToolBar() override;
    BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP, UINT id = AFX_IDW_TOOLBAR);
    BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = TBSTYLE_FLAT, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP,
                  CRect borders = CRect(0, 0, 0, 0), UINT id = AFX_IDW_TOOLBAR);
    BOOL LoadToolBar(UINT resourceId);
    BOOL LoadToolBar(LPCWSTR resourceName);
    // The buttons, without pictures (ID_SEPARATOR for a gap).
    BOOL SetButtons(const UINT* ids, int count);
    int GetCount() const { return static_cast<int>(m_buttons.size()); }
    UINT GetItemID(int index) const;
    int CommandToIndex(UINT id) const;
    UINT GetButtonStyle(int index) const;
    void SetButtonStyle(int index, UINT style);
    void GetItemRect(int index, LPRECT rect) const;
    // The window of a button (a push button), for tests and tips; null for a separator.
    HWND GetButtonWindow(int index) const;
    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
    int BarHeight() const override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    enum PictureState { kPictureNormal, kPictureHot, kPictureDisabled, kPictureStates };
    struct Button {
        UINT id = 0;
        UINT style = 0;
        HWND hwnd = nullptr;
        HBITMAP image = nullptr;
        // the pictures made from the image lists (owned), and the one on show
        HBITMAP pictures[kPictureStates]{};
        HBITMAP shown = nullptr;
        RECT rect{};
    };
    void Rebuild();
    void MakePictures();
    void FreePictures(Button& b);
    void ShowPicture(int index);
    void SetHot(int index);
    static LRESULT CALLBACK HoverProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    std::vector<Button> m_buttons;
    SIZE m_image{16, 15};
    HIMAGELIST m_lists[kPictureStates]{};
    int m_hot = -1;
    DECLARE_DYNAMIC(CToolBar)
};

class CStatusBar : public CControlBar {
public:
    BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = AFX_IDW_STATUS_BAR);
    // One pane per id; an id other than ID_SEPARATOR takes its text from the string table.
    BOOL SetIndicators(const UINT* ids, int count);
    void SetPaneInfo(int index, UINT id, UINT style, int width);
    void GetPaneInfo(int index, UINT& id, UINT& style, int& width) const;
    BOOL SetPaneText(int index, LPCWSTR text, BOOL update = TRUE);
    std::wstring GetPaneText(int index) const;
    int CommandToIndex(UINT id) const;
    int GetCount() const { return static_cast<int>(m_panes.size()); }
    void GetItemRect(int index, LPRECT rect) const;
    void OnUpdateCmdUI(CFrameWnd*, BOOL) override {}
    int BarHeight() const override;

protected:
    afx_msg void OnPaint();
    afx_msg void OnSize(UINT type, int cx, int cy);

private:
    struct Pane {
        UINT id = 0;
        UINT style = 0;
        int width = 0;
        std::wstring text;
    };
    std::vector<Pane> m_panes;
    DECLARE_DYNAMIC(CStatusBar)
    DECLARE_MESSAGE_MAP()
};

class CFrameWnd : public CWnd {
public:
    static const CRect rectDefault;
    CFrameWnd();
    ~CFrameWnd() override;

    BOOL Create(LPCWSTR className, LPCWSTR title, DWORD style = WS_OVERLAPPEDWINDOW, const RECT& rect = rectDefault,
                CWnd* parent = nullptr, LPCWSTR menuName = nullptr, DWORD exStyle = 0, CCreateContext* context = nullptr);
    // The menu, icon and title (the string up to the first '\n') of a resource id.
    virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, CWnd* parent = nullptr,
                           CCreateContext* context = nullptr);
    virtual void RecalcLayout(BOOL notify = TRUE);
    // The text of the status bar's first pane.
    void SetMessageText(LPCWSTR text);
    // Updates the command state of every toolbar of the frame (done at idle time).
    void UpdateControlBars();
    // Items of menus without a handler are disabled.
    BOOL m_bAutoMenuEnable = TRUE;

    // Every frame of the calling thread (for the idle-time updates).
    static std::vector<CFrameWnd*> ThreadFrames();

protected:
    void PostNcDestroy() override;
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnInitMenuPopup(CMenu* menu, UINT index, BOOL sysMenu);
    afx_msg LRESULT OnIdleUpdateCmdUI(WPARAM, LPARAM);
    afx_msg void OnDestroy();

private:
    HMENU m_hMenuLoaded = nullptr;
    DECLARE_DYNAMIC(CFrameWnd)
    DECLARE_MESSAGE_MAP()
};
