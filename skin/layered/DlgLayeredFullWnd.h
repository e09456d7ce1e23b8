#pragma once
// The notification window: a clickable picture notification over the whole
// client area of the main window, read from a NotifyImages description
// (a background, centred picture sets and picture buttons with normal, hover
// and pressed images), which fades out after its auto-hide time. Also the
// snap preview window, a translucent rectangle shown where a dragged window
// would land.

#include "platform/gdi/Gdiplus.h"
#include "platform/ui/AfxWin.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Where a w x h picture goes in a box by a keypad anchor (1..9) and gaps;
// the empty rectangle for any other anchor.
RECT PlaceInBox(int w, int h, int anchor, int left, int top, int right, int bottom, int gapLeft, int gapTop,
                int gapRight, int gapBottom);

// Whether a description exists at the path: a regular file, or a member of
// the skin package the path runs into (as LoadNotifyFile reads it).
bool NotifyPageExists(const std::wstring& path);

class CDlgLayeredFullWnd : public CDialog {
public:
    enum { IDD = 2826 };
    // Timers: auto-hide, click delay, play-state watch, fade step.
    enum : UINT_PTR { kTimerAutoHide = 100, kTimerClickDelay = 101, kTimerPlayState = 102, kTimerFade = 103 };
    // Commands posted to the main window.
    enum : UINT { kCommandHidden = 4600, kCommandPlay = 33111, kCommandPause = 33112 };

    struct Button {
        int anchor = 0; // 0: use the position
        int x = 0, y = 0;
        RECT hit{}; // relative to the set's origin
        int gaps[4]{};
        std::wstring command;
        std::unique_ptr<Gdiplus::Image> normal, hover, pressed;
    };
    struct PictureSet {
        std::unique_ptr<Gdiplus::Image> picture;
        std::vector<std::unique_ptr<Button>> buttons;
    };

    explicit CDlgLayeredFullWnd(CWnd* parent = nullptr);
    ~CDlgLayeredFullWnd() override;
    BOOL Create(CWnd* parent);

    // Reads a description file (at most 4096 bytes; a larger one is refused).
    // A path that runs into a skin package ("<skin>.vps/TOUCH/page.xml")
    // names a member of it: the description and its pictures are read from
    // the package.
    bool LoadNotifyFile(const wchar_t* path);
    // Parses a description; picture names are taken inside `folder`.
    bool ParseNotifyImages(const std::string& text, const std::wstring& folder);
    void ShowLayer(bool show);
    void RedrawLayer();
    // Turns the auto-hide back on after a play or pause press (or a command
    // of the main window): timers restarted, fade back to full.
    void RestartAutoHide();

    // Set by the main window.
    int m_nVideoMarginLeft = 0, m_nVideoMarginTop = 0, m_nVideoMarginRight = 0, m_nVideoMarginBottom = 0;
    int m_nChannelWidth = 0, m_nPlaylistLeftWidth = 0, m_nPlaylistRightWidth = 0;
    int m_bHideOnResize = 0;
    int m_bPlayMode = 0;
    // The main window's play state (1 playing); the window asks it while in play mode.
    std::function<int()> m_playState;

    // Read by the main window and tests.
    int m_bShown = 0;
    int m_bPressed = 0;
    int m_nGaps[4]{};
    std::wstring m_strClickCommand;
    int m_bClicksEnabled = 1;
    int m_nClickDelay = 0, m_nAutoHide = 0; // milliseconds
    float m_fFade = 1.0f;
    int m_nDrawnPlayState = 0;
    std::wstring m_strDescriptionPath;
    const std::vector<std::unique_ptr<PictureSet>>& Sets() const { return m_sets; }
    const PictureSet* CurrentSet() const { return m_pCurrentSet; }
    const Gdiplus::Image* Highlight() const { return m_pHighlight; }
    const Gdiplus::Image* Background() const { return m_pBackground.get(); }
    POINT Origin() const { return m_origin; }
    BYTE LastAlpha() const { return m_lastAlpha; }
    // Whether the window holds a picture of its size (only while a page is on show).
    bool HoldsLayerPicture() const { return m_hLayerBitmap != nullptr; }

protected:
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnSetFocus(CWnd* oldWnd);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnMouseLeave();
    DECLARE_MESSAGE_MAP()

private:
    // A picture of the description by its name (checked to stay inside the
    // description's folder); null when it cannot be read.
    using PictureReader = std::function<std::unique_ptr<Gdiplus::Image>(const std::wstring& name)>;
    bool ParsePage(const std::string& text, const PictureReader& pictures);
    int WorkingWidth(int width) const;
    // The layer's picture exists only while a page is on show.
    void MakeLayerBitmap(int cx, int cy);
    void FreeLayerBitmap();
    void DrawNotification(Gdiplus::Graphics& g, int w, int h);
    Button* ButtonAt(POINT p) const;
    std::unique_ptr<Gdiplus::Image> LoadPicture(const PictureReader& read, const std::wstring& name) const;
    int CurrentPlayState() const { return m_playState ? m_playState() : 0; }
    HWND MainWindow() const;

    HBITMAP m_hLayerBitmap = nullptr;
    SIZE m_bitmapSize{};
    const Gdiplus::Image* m_pHighlight = nullptr;
    std::unique_ptr<Gdiplus::Image> m_pBackground;
    POINT m_origin{};
    PictureSet* m_pCurrentSet = nullptr;
    std::vector<std::unique_ptr<PictureSet>> m_sets;
    HCURSOR m_hHand = nullptr;
    BYTE m_lastAlpha = 0;
};

class CDlgShadowWnd : public CDialog {
public:
    enum { IDD = 2839 };
    explicit CDlgShadowWnd(CWnd* parent = nullptr);
    ~CDlgShadowWnd() override;
    BOOL Create(CWnd* parent);

protected:
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnSetFocus(CWnd* oldWnd);
    DECLARE_MESSAGE_MAP()

private:
    HBITMAP m_hLayerBitmap = nullptr;
};
