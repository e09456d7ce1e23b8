#pragma once
// The file navigator's own large, themed controls: a push button, a list box
// with icons and a pressed row, a vertical scroll bar of its own window class
// that drives a list box through three registered messages, and a gradient
// label. The owner sets their colours, font face and size after creating them.

#include "platform/ui/Afx.h"

#include <string>

// The registered messages from the scroll bar to its list box.
UINT CustomScrollMessage();   // "WM_CS_SCROLL" (position, range)
UINT CustomScrollUpMessage(); // "WM_CS_SCROLLUP"
UINT CustomScrollDnMessage(); // "WM_CS_SCROLLDN"

// The rules of the list's scrolling, apart from any window.
namespace nav_scroll {
// Row count minus the whole rows that fit plus 1 when not all fit, else 0.
int Positions(int rowCount, int clientHeight, int rowHeight);
// The top row for WM_CS_SCROLL(position, range).
int TopForScroll(int positions, int position, int range);
// The top row for a step to `wanted` (up, down, wheel).
int TopForStep(int positions, int wanted);
// The scroll bar position (of 1000) for a top row; -1 when the bar stays.
int BarPosition(int positions, int top);
} // namespace nav_scroll

class YCustomButton : public CButton {
public:
    YCustomButton();
    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    std::wstring m_fontFace;
    double m_fontFactor = 0.9;
    COLORREF m_normal[4] = {0, 0, 0, 0};  // frame light, frame dark, background, text
    COLORREF m_focused[4] = {0, 0, 0, 0};

protected:
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()
};

class YCustomScrollBar;

class YCustomListBox : public CListBox {
public:
    YCustomListBox();
    ~YCustomListBox() override;
    void DrawItem(LPDRAWITEMSTRUCT dis) override;
    void MeasureItem(LPMEASUREITEMSTRUCT mis) override;
    virtual void ActivateItem(int index);
    void SetListFont(const std::wstring& face, int height, double factor);
    void UpdateScrollBar();
    // The selection step: keeps the selected row inside the visible rows.
    void SelectionStep();
    int Positions() const;
    int PressedRow() const { return m_pressed; }

    // selection frame light, selection frame dark, background, selected background, text, selected text
    COLORREF m_normal[6] = {0, 0, 0, 0, 0, 0};
    COLORREF m_focused[6] = {0, 0, 0, 0, 0, 0};
    std::wstring m_fontFace;
    int m_fontHeight = 11;
    int m_rowHeight = 12;
    YCustomScrollBar* m_scrollBar = nullptr;

protected:
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnSelChange();
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnSetFocus(CWnd* old);
    afx_msg void OnKillFocus(CWnd* next);
    afx_msg LRESULT OnCsScroll(WPARAM position, LPARAM range);
    afx_msg LRESULT OnCsScrollUp(WPARAM, LPARAM);
    afx_msg LRESULT OnCsScrollDn(WPARAM, LPARAM);

private:
    void StepTo(int wanted);
    void SetTopLimited(int top);
    const COLORREF* Colors() const;
    int m_pressed = -1;
    HICON m_icons[3] = {nullptr, nullptr, nullptr}; // folder, video, other file
    DECLARE_MESSAGE_MAP()
};

class YCustomScrollBar : public CWnd {
public:
    YCustomScrollBar();
    ~YCustomScrollBar() override;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void Layout();
    void SetPos(int position, int range, bool notify);

    CWnd* m_buddy = nullptr;
    // frame light, frame dark, track, face, arrow, pressed arrow
    COLORREF m_colors[6] = {0, 0, 0, 0, 0, 0};

    const CRect& Track() const { return m_track; }
    const CRect& Thumb() const { return m_thumb; }
    const CRect& UpArrow() const { return m_up; }
    const CRect& DownArrow() const { return m_down; }
    int ThumbOffset() const { return m_thumbOffset; }
    int TrackLength() const { return m_trackLength; }
    int PressedArrow() const { return m_pressedArrow; }

protected:
    afx_msg void OnPaint();
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnSetFocus(CWnd* old);

private:
    void PlaceThumb(int position, int range, bool notify);
    void PostToBuddy(UINT message, WPARAM w, LPARAM l);
    int Width() const;
    int m_position = 0;
    int m_range = 100;
    CRect m_track, m_thumb, m_up, m_down;
    bool m_dragging = false;
    int m_pressedArrow = -1;
    CPoint m_dragStart;
    int m_thumbOffset = 0;
    int m_dragOffset = 0;
    int m_trackLength = 0;
    HDC m_memDC = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    DECLARE_MESSAGE_MAP()
};

class YCustomStatic : public CStatic {
public:
    YCustomStatic();
    void SetText(const std::wstring& text);
    const std::wstring& Text() const { return m_text; }

    std::wstring m_fontFace;
    double m_fontFactor = 0.9;
    // frame light, frame dark, gradient top, gradient bottom, text
    COLORREF m_colors[5] = {0, 0, 0, 0, 0};

protected:
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);

private:
    std::wstring m_text;
    DECLARE_MESSAGE_MAP()
};
