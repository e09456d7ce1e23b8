/*
 * Holds raw drawing handles in C++ objects and passes the drawing calls on to them. CGdiObject
 * deletes the handle it holds when it is destroyed, whereas CDC does so only for a DC it made with
 * CreateCompatibleDC. The typed SelectObject calls return the previously selected object as a
 * temporary wrapper from a per-thread table; callers select it back before their own object goes
 * away, and do not keep the pointer. The window DCs take their handle in the constructor and give
 * it back in the destructor, so they work best as local variables.
 */
#pragma once
// The class library's drawing classes: thin owners of the drawing layer's
// objects (fonts, brushes, pens, bitmaps, regions) and device contexts,
// including the paint, client-area and window DCs of a window.

#include "platform/gdi/WinGdi.h"
#include "platform/ui/AfxWin.h"

#include <string>

// Sole owner of one handle, or empty when m_hObject is null. A handle that belongs to someone else
// must be detached before the wrapper is destroyed, as the temporary table does.
class CGdiObject : public CObject {
public:
    CGdiObject() = default;
    ~CGdiObject() override { DeleteObject(); }
    // Not copyable, because two wrappers of one handle would both delete it.
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    HGDIOBJ m_hObject = nullptr;
    operator HGDIOBJ() const { return m_hObject; }
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    // Takes ownership: from here on the destructor deletes h. It returns FALSE and changes nothing
    // if a handle is already held or h is null, so a used wrapper needs Detach or DeleteObject
    // first.
    BOOL Attach(HGDIOBJ h) {
        if (m_hObject || !h) return FALSE;
        m_hObject = h;
        return TRUE;
    }
    // Gives ownership to the caller and leaves the wrapper empty, so its destructor has nothing to
    // delete.
    HGDIOBJ Detach() {
        HGDIOBJ h = m_hObject;
        m_hObject = nullptr;
        return h;
    }
    BOOL DeleteObject() {
        if (!m_hObject) return FALSE;
        BOOL ok = ::DeleteObject(m_hObject);
        // Cleared whatever the call returned, so a second DeleteObject returns FALSE and the
        // wrapper can be filled again.
        m_hObject = nullptr;
        return ok;
    }
    int GetObject(int size, LPVOID buffer) const { return ::GetObjectW(m_hObject, size, buffer); }
    BOOL CreateStockObject(int index) {
        DeleteObject();
        m_hObject = ::GetStockObject(index);
        m_stock = true;
        return m_hObject != nullptr;
    }

protected:
    bool m_stock = false;
};

class CFont : public CGdiObject {
public:
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    static CFont* FromHandle(HFONT font);
    // Like the other Create methods of these classes, it deletes the held object before making the
    // new one. If creation fails, the wrapper is therefore empty and the former object is gone.
    // The former object should not be selected into a DC at that moment.
    BOOL CreateFontIndirect(const LOGFONTW* lf) {
        DeleteObject();
        m_hObject = ::CreateFontIndirectW(lf);
        return m_hObject != nullptr;
    }
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                    BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily,
                    LPCWSTR face) {
        DeleteObject();
        m_hObject = ::CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                                  outPrecision, clipPrecision, quality, pitchAndFamily, face);
        return m_hObject != nullptr;
    }
    // A font of a point size in tenths of a point.
    BOOL CreatePointFont(int pointSize, LPCWSTR face, CDC* dc = nullptr);
    // Returns the number of bytes stored, so 0 means failure and lf should not be read.
    int GetLogFont(LOGFONTW* lf) const { return GetObject(sizeof(LOGFONTW), lf); }
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    // A constructor cannot report failure; m_hObject stays null if the brush could not be made.
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    static CBrush* FromHandle(HBRUSH brush);
    BOOL CreateSolidBrush(COLORREF color) {
        DeleteObject();
        m_hObject = ::CreateSolidBrush(color);
        return m_hObject != nullptr;
    }
    BOOL CreateHatchBrush(int hatch, COLORREF color) {
        DeleteObject();
        m_hObject = ::CreateHatchBrush(hatch, color);
        return m_hObject != nullptr;
    }
    BOOL CreateSysColorBrush(int index) {
        DeleteObject();
        m_hObject = ::GetSysColorBrush(index);
        m_stock = true;
        return m_hObject != nullptr;
    }
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
    static CPen* FromHandle(HPEN pen);
    BOOL CreatePen(int style, int width, COLORREF color) {
        DeleteObject();
        m_hObject = ::CreatePen(style, width, color);
        return m_hObject != nullptr;
    }
};

class CBitmap : public CGdiObject {
public:
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    static CBitmap* FromHandle(HBITMAP bitmap);
    // Packs the numeric id into a name pointer, so both overloads share one lookup in the module
    // that AfxGetResourceHandle gives.
    BOOL LoadBitmap(UINT id) { return LoadBitmap(MAKEINTRESOURCEW(id)); }
    BOOL LoadBitmap(LPCWSTR name) {
        DeleteObject();
        m_hObject = ::LoadBitmapW(AfxGetResourceHandle(), name);
        return m_hObject != nullptr;
    }
    BOOL CreateBitmap(int w, int h, UINT planes, UINT bpp, const void* bits) {
        DeleteObject();
        m_hObject = ::CreateBitmap(w, h, planes, bpp, bits);
        return m_hObject != nullptr;
    }
    BOOL CreateCompatibleBitmap(CDC* dc, int w, int h);
    int GetBitmap(BITMAP* bm) const { return GetObject(sizeof(BITMAP), bm); }
    // The size in pixels, read from the bitmap's header. The zeroed BITMAP makes the result 0 by 0
    // when nothing can be read.
    CSize GetBitmapDimension() const {
        BITMAP bm{};
        GetBitmap(&bm);
        return CSize(bm.bmWidth, bm.bmHeight);
    }
};

class CRgn : public CGdiObject {
public:
    operator HRGN() const { return static_cast<HRGN>(m_hObject); }
    BOOL CreateRectRgn(int l, int t, int r, int b) {
        DeleteObject();
        m_hObject = ::CreateRectRgn(l, t, r, b);
        return m_hObject != nullptr;
    }
    BOOL CreateRectRgnIndirect(LPCRECT r) { return CreateRectRgn(r->left, r->top, r->right, r->bottom); }
};

// Holds a DC that is either borrowed (Attach) or its own (CreateCompatibleDC); m_owned tells the
// two apart. The drawing methods go through m_hDC and leave any failure to the return value of the
// call beneath.
class CDC : public CObject {
public:
    CDC() = default;
    ~CDC() override {
        if (m_hDC && m_owned) ::DeleteDC(m_hDC);
    }
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    HDC m_hDC = nullptr;
    // Kept equal to m_hDC by the methods that set or clear it.
    HDC m_hAttribDC = nullptr;
    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const { return m_hDC; }
    // The wrapper comes from the same per-thread table as other temporaries and does not own the
    // DC.
    static CDC* FromHandle(HDC dc) { return CWnd::TempDC(dc); }
    // Unlike CGdiObject::Attach, this does not take ownership: m_owned stays false and the
    // destructor leaves dc alone. It fails if a DC is already held or dc is null.
    BOOL Attach(HDC dc) {
        if (m_hDC || !dc) return FALSE;
        m_hDC = m_hAttribDC = dc;
        return TRUE;
    }
    HDC Detach() {
        HDC h = m_hDC;
        m_hDC = m_hAttribDC = nullptr;
        // Reset so that a DC attached later is not taken for an owned one.
        m_owned = false;
        return h;
    }
    // Makes a memory DC that the destructor deletes. A null dc asks for one that matches the
    // screen. Select the original bitmap back before the DC and the bitmap are destroyed.
    BOOL CreateCompatibleDC(CDC* dc) {
        m_hDC = m_hAttribDC = ::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
        m_owned = true;
        return m_hDC != nullptr;
    }
    // Does not look at m_owned, so it deletes an attached DC too; a borrowed DC is let go with
    // Detach.
    BOOL DeleteDC() {
        if (!m_hDC) return FALSE;
        BOOL ok = ::DeleteDC(m_hDC);
        m_hDC = m_hAttribDC = nullptr;
        m_owned = false;
        return ok;
    }
    int SaveDC() { return ::SaveDC(m_hDC); }
    // Takes the number SaveDC returned, or a negative one counted back from the latest state: -1
    // undoes the last SaveDC.
    BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }
    CGdiObject* SelectStockObject(int index);
    // Returns a temporary wrapper of the font selected before, or null if the call gave no handle.
    // Select it back before the new font is deleted. The brush, pen and bitmap overloads work the
    // same way.
    CFont* SelectObject(CFont* font) { return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, font ? font->m_hObject : nullptr))); }
    CBrush* SelectObject(CBrush* brush) { return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, brush ? brush->m_hObject : nullptr))); }
    CPen* SelectObject(CPen* pen) { return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, pen ? pen->m_hObject : nullptr))); }
    CBitmap* SelectObject(CBitmap* bmp) { return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, bmp ? bmp->m_hObject : nullptr))); }
    // The raw form makes no wrapper, so its result can be kept for as long as the handle itself
    // lives.
    HGDIOBJ SelectObject(HGDIOBJ obj) { return ::SelectObject(m_hDC, obj); }
    CFont* GetCurrentFont() const { return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT))); }
    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    int GetBkMode() const { return ::GetBkMode(m_hDC); }
    UINT SetTextAlign(UINT align) { return ::SetTextAlign(m_hDC, align); }
    int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
    BOOL TextOut(int x, int y, LPCWSTR text, int count) { return ::TextOutW(m_hDC, x, y, text, count); }
    BOOL TextOut(int x, int y, const std::wstring& text) { return ::TextOutW(m_hDC, x, y, text.c_str(), static_cast<int>(text.size())); }
    int DrawText(LPCWSTR text, int count, LPRECT r, UINT format) { return ::DrawTextW(m_hDC, const_cast<LPWSTR>(text), count, r, format); }
    int DrawText(const std::wstring& text, LPRECT r, UINT format) {
        // DrawTextW takes a writable buffer, so it gets a copy and the caller's string stays as it
        // was.
        std::wstring copy = text;
        return ::DrawTextW(m_hDC, copy.data(), static_cast<int>(copy.size()), r, format);
    }
    CSize GetTextExtent(LPCWSTR text, int count) const {
        // Zeroed so that a failed measurement gives 0 by 0.
        SIZE s{};
        ::GetTextExtentPoint32W(m_hDC, text, count, &s);
        return CSize(s);
    }
    CSize GetTextExtent(const std::wstring& text) const { return GetTextExtent(text.c_str(), static_cast<int>(text.size())); }
    BOOL GetTextMetrics(LPTEXTMETRICW tm) const { return ::GetTextMetricsW(m_hDC, tm); }
    // Draws an empty string with ETO_OPAQUE, which fills r with the background colour and needs no
    // brush. The old background colour is put back so that later text is unaffected.
    void FillSolidRect(LPCRECT r, COLORREF c) {
        COLORREF old = ::SetBkColor(m_hDC, c);
        ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, r, nullptr, 0, nullptr);
        ::SetBkColor(m_hDC, old);
    }
    void FillSolidRect(int x, int y, int w, int h, COLORREF c) {
        // Turns a size into edges: x 10, y 20, w 30, h 5 becomes 10, 20, 40, 25, with the right
        // and bottom edges outside the fill.
        RECT r{x, y, x + w, y + h};
        FillSolidRect(&r, c);
    }
    void FillRect(LPCRECT r, CBrush* brush) { ::FillRect(m_hDC, r, brush ? static_cast<HBRUSH>(brush->m_hObject) : nullptr); }
    void FrameRect(LPCRECT r, CBrush* brush) { ::FrameRect(m_hDC, r, brush ? static_cast<HBRUSH>(brush->m_hObject) : nullptr); }
    // Passes width and height instead of edges: a rectangle from 10 to 40 across is 30 wide.
    void Draw3dRect(LPCRECT r, COLORREF tl, COLORREF br) { ::Draw3dRect(m_hDC, r->left, r->top, r->right - r->left, r->bottom - r->top, tl, br); }
    void Draw3dRect(int x, int y, int w, int h, COLORREF tl, COLORREF br) { ::Draw3dRect(m_hDC, x, y, w, h, tl, br); }
    BOOL DrawEdge(LPRECT r, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, r, edge, flags); }
    void DrawFocusRect(LPCRECT r) { ::DrawFocusRect(m_hDC, r); }
    BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
    BOOL Rectangle(LPCRECT r) { return ::Rectangle(m_hDC, r->left, r->top, r->right, r->bottom); }
    BOOL Ellipse(LPCRECT r) { return ::Ellipse(m_hDC, r->left, r->top, r->right, r->bottom); }
    // Returns the former pen position, which lets a caller go back to it.
    CPoint MoveTo(int x, int y) {
        POINT p{};
        ::MoveToEx(m_hDC, x, y, &p);
        return CPoint(p);
    }
    // Draws up to, but not including, the end point, and moves the pen position there.
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    // A null src passes a null source DC, which suits raster operations that read no source, such
    // as BLACKNESS.
    BOOL BitBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, DWORD rop) {
        return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, rop);
    }
    BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, int ws, int hs, DWORD rop) {
        return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, ws, hs, rop);
    }
    // Source pixels of the colour transparent are left out of the copy.
    BOOL TransparentBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, int ws, int hs, UINT transparent) {
        return ::TransparentBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, ws, hs, transparent);
    }
    BOOL AlphaBlend(int x, int y, int w, int h, CDC* src, int xs, int ys, int ws, int hs, BLENDFUNCTION bf) {
        return ::AlphaBlend(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, ws, hs, bf);
    }
    BOOL PatBlt(int x, int y, int w, int h, DWORD rop) { return ::PatBlt(m_hDC, x, y, w, h, rop); }
    // Can only narrow the clip region. To widen it again, use RestoreDC on a state saved earlier
    // or SelectClipRgn.
    int IntersectClipRect(LPCRECT r) { return ::IntersectClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }
    int ExcludeClipRect(LPCRECT r) { return ::ExcludeClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }
    int GetClipBox(LPRECT r) const { return ::GetClipBox(m_hDC, r); }
    // A null rgn removes the clip region. The DC works with a copy, so the caller still owns rgn
    // and may delete it afterwards.
    int SelectClipRgn(CRgn* rgn) { return ::SelectClipRgn(m_hDC, rgn ? static_cast<HRGN>(rgn->m_hObject) : nullptr); }
    BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
    BOOL DrawIcon(POINT p, HICON icon) { return ::DrawIcon(m_hDC, p.x, p.y, icon); }
    // Returns the former origin; pass it back in to undo the shift.
    CPoint SetViewportOrg(int x, int y) {
        POINT p{};
        ::SetViewportOrgEx(m_hDC, x, y, &p);
        return CPoint(p);
    }
    CPoint SetWindowOrg(int x, int y) {
        POINT p{};
        ::SetWindowOrgEx(m_hDC, x, y, &p);
        return CPoint(p);
    }

protected:
    // True only between a CreateCompatibleDC and the next Detach or DeleteDC.
    bool m_owned = false;
};

// BeginPaint/EndPaint for a window, as its WM_PAINT handler uses them.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    // Filled by BeginPaint and needed again by EndPaint, so handlers should only read it, for
    // instance rcPaint for the area to redraw.
    PAINTSTRUCT m_ps{};

protected:
    HWND m_hWnd = nullptr;
};

class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;

protected:
    // Kept because ReleaseDC needs the same window that GetDC was given.
    HWND m_hWnd = nullptr;
};

// Covers the whole window with its frame and caption, so 0, 0 is the window's corner and not that
// of the client area.
class CWindowDC : public CDC {
public:
    explicit CWindowDC(CWnd* wnd);
    ~CWindowDC() override;

protected:
    HWND m_hWnd = nullptr;
};
