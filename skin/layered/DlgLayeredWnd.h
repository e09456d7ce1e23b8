#pragma once
// The per-pixel-alpha overlay window that the main window keeps over its
// video: a clock, a logo, the on-screen message, the second subtitle and the
// drop-choice grid, pushed as one picture with UpdateLayeredWindow. It is
// transparent to the mouse except in layer edit mode, where clock and logo are
// moved, resized and turned with the mouse.
//
// The main window constructs it with itself as parent, sets the margins and
// panel widths, creates it (Create), places it over the video and feeds it.
// Its settings are the layer fields of g_setting; screen mode, opacity,
// second-subtitle switch and language are g_setting's run-time values.

#include "skin/layered/LayerText.h"

#include "subtitle/ISubtitle.h"

#include "platform/ui/AfxWin.h"

#include <ctime>
#include <memory>
#include <string>
#include <vector>

class CDlgLayeredWnd : public CDialog {
public:
    enum { IDD = 2826 };
    explicit CDlgLayeredWnd(CWnd* parent = nullptr);
    ~CDlgLayeredWnd() override;

    // Creates the window from its template with the given parent.
    BOOL Create(CWnd* parent);

    void RedrawLayer();
    // Stores "[ text ]", or nothing for an empty text; no redraw.
    void SetMessageText(const std::wstring& text);
    // The logo picture; an empty path, a missing file, a folder or an
    // undecodable file give no logo. Always true; no redraw.
    BOOL SetImageFile(const std::wstring& path);
    // Loads the second subtitle (null only clears it).
    void LoadSubtitleFile(const wchar_t* path);
    // The file of the second subtitle; empty when none is loaded.
    std::wstring GetSubtitlePath() const { return m_pSubtitle ? m_strSubtitlePath : std::wstring(); }
    // The drop grid (columns, rows, drag point in the main window's
    // coordinates, one text per cell in row order); no redraw.
    void SetDropGrid(int columns, int rows, int x, int y, const std::vector<std::wstring>& texts);
    // The cell (1-based, row by row over two rows) under a drop point; 0 for
    // none, also with no columns.
    int HitTestDropCell(int columns, int x, int y) const;

    const std::wstring& MessageText() const { return m_strMessage; }
    ISubtitle* Subtitle() const { return m_pSubtitle; }
    int DropColumns() const { return m_nDropCols; }
    int DropRows() const { return m_nDropRows; }
    const std::vector<std::wstring>& DropTexts() const { return m_dropTexts; }
    int DragMode() const { return m_nDragMode; }
    const RECT& ClockBox() const { return m_rcClock; }
    const RECT& LogoBox() const { return m_rcLogo; }
    const RECT& ClockResizeHandle() const { return m_rcClockResize; }
    const RECT& ClockRotateHandle() const { return m_rcClockRotate; }
    const RECT& LogoResizeHandle() const { return m_rcLogoResize; }
    const RECT& LogoRotateHandle() const { return m_rcLogoRotate; }
    float ClockAngle() const { return m_fClockAngle; }
    float LogoAngle() const { return m_fLogoAngle; }
    double ClockX() const { return m_dClockX; }
    double ClockY() const { return m_dClockY; }
    // The constant alpha the last redraw pushed.
    BYTE LastAlpha() const { return m_lastAlpha; }

    // Set by the main window.
    int m_nVideoMarginLeft = 0, m_nVideoMarginTop = 0, m_nVideoMarginRight = 0, m_nVideoMarginBottom = 0;
    int m_nChannelWidth = 0;
    int m_nPlaylistLeftWidth = 0, m_nPlaylistRightWidth = 0;
    int m_bPlaying = 0;
    int m_bShowClock = 0;
    int m_bShowLogo = 0;
    int64_t m_llSubtitleTime = 0; // 100-ns units
    int m_nSubMarginX = 0, m_nSubMarginY = 0;

protected:
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnSetFocus(CWnd* oldWnd);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    int WorkingWidth(int width) const;
    void DrawClock(Gdiplus::Graphics& g, int cw, int ch);
    void DrawLogo(Gdiplus::Graphics& g, int w, int h);
    void DrawMessage(Gdiplus::Graphics& g, int w, int h);
    void DrawSubtitle(Gdiplus::Graphics& g, int w, int h);
    void DrawDropGrid(Gdiplus::Graphics& g, int w, int h);
    void DrawDropCellText(Gdiplus::Graphics& g, const std::wstring& text, COLORREF color, const RECT& cell);
    bool ApplyPreferredTrack();
    void DestroySubtitle();
    void ClientSize(int& w, int& h) const;

    HBITMAP m_hLayerBitmap = nullptr;
    std::wstring m_strMessage;
    // The clock's and the message's pictures, kept while they stay the same.
    LayerTextCache m_clockText;
    LayerTextCache m_messageText;
    std::unique_ptr<Gdiplus::Image> m_pLogo;
    std::wstring m_strSubtitlePath;
    ISubtitle* m_pSubtitle = nullptr;
    // The second subtitle's last picture: a redraw that the module answers
    // with "unchanged" (a styled track between two changes) shows it again.
    // It goes with the subtitle object and with any other answer.
    struct SubtitlePicture {
        std::vector<BYTE> pixels; // 32-bit premultiplied rows, top down
        int width = 0, height = 0;
        void Forget() {
            pixels.clear();
            width = height = 0;
        }
    } m_lastSubtitle;
    int m_nDropCols = 0, m_nDropRows = 0;
    int m_nDropX = 0, m_nDropY = 0;
    std::vector<std::wstring> m_dropTexts;
    int m_nDragMode = 0;
    HCURSOR m_hResizeCursor = nullptr, m_hRotateCursor = nullptr;

    RECT m_rcClock{}, m_rcClockStart{};
    POINT m_ptClockStart{};
    int m_nClockDx = 0, m_nClockDy = 0;
    double m_dClockX = 0.1, m_dClockY = 0.1;
    RECT m_rcClockResize{}, m_rcClockRotate{};
    float m_fClockAngle = 0, m_fClockAngleStart = 0;

    RECT m_rcLogo{}, m_rcLogoStart{};
    POINT m_ptLogoStart{};
    int m_nLogoDx = 0, m_nLogoDy = 0;
    double m_dLogoX = 0.8, m_dLogoY = 0.12;
    RECT m_rcLogoResize{}, m_rcLogoRotate{};
    float m_fLogoAngle = 0, m_fLogoAngleStart = 0;

    // The preference text last split into codes, and its codes.
    std::wstring m_preferText;
    std::vector<std::wstring> m_preferCodes;
    BYTE m_lastAlpha = 0;
};

// The clock text of a format at a local time: %Y year, %M month, %D day, %h
// hour, %m minute, %s second, %W weekday name, the two characters \n a line
// break.
std::wstring FormatClockTextAt(const std::wstring& format, const std::tm& local);
// The same for g_setting's format and the current local time.
std::wstring FormatClockText();
// The largest em size (5..200) at which the text's path fits the box; -1 when
// the face does not exist.
int FitFontSize(const std::wstring& text, const std::wstring& face, const RECT& box);
// Degrees from p0 to p around c.
float AngleBetweenPoints(POINT p0, POINT p, POINT c);
// Whether the box, turned by angle degrees about centre, holds the point.
bool HitTestRotatedRect(POINT point, const RECT& box, float angle, POINT centre);
// The rectangle moved outward by the amounts (left, top, right, bottom).
RECT InflateRectBy(const RECT& r, int left, int top, int right, int bottom);
// The code page preferred for files without a byte-order mark by UI language index.
int LanguageCodePageOf(int index);
// The first track whose name or language is the code (without case), or whose
// "language name" text holds it; `last` when none.
const SubtitleTrackEntry* FindSubtitleTrack(const SubtitleTrackEntry* first, const SubtitleTrackEntry* last,
                                            const std::wstring& code);
