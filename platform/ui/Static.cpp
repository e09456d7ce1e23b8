// Static controls: text, icons, bitmaps, rectangles, frames and etched lines,
// painted through the drawing layer into the window like Windows paints them
// (so the parent's WM_CTLCOLORSTATIC colours apply, and a subclass may paint
// by itself); owner-drawn statics ask their parent with WM_DRAWITEM.

#include "platform/ui/UiInternal.h"

#ifdef VEK_UI_HAVE_GDI
#include "platform/gdi/WinGdi.h"
#endif

namespace vek::ui::detail {
namespace {

// Paints a static control from its type bits and answers the window messages that change what it
// shows. WM_NCCREATE and WM_CREATE turn the creation text of an icon or bitmap static into a
// picture instead of a caption, and later messages replace the picture, text or font and
// invalidate the window. WM_PAINT then draws everything afresh from that state, except for
// owner-drawn statics, which go to OwnerDraw. The bitmap handle and its ownership flag must change
// together, because the flag decides whether the control deletes the bitmap.
class Static final : public Control {
public:
    using Control::Control;

    // The type is a number in the low style bits, not a set of flags, so it must be compared for
    // equality. Bits outside the mask, such as SS_NOTIFY or SS_CENTERIMAGE, combine with it
    // freely.
    DWORD Type() const { return Style() & SS_TYPEMASK; }
    UINT SetFocusCode() const override { return 0; }

    void Paint() {
#ifdef VEK_UI_HAVE_GDI
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(hwnd, &ps);
        if (dc) {
            RECT rc;
            GetClientRect(hwnd, &rc);
            DWORD type = Type();
            HWND parent = GetParent(hwnd);
            HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
            // Asks the parent for the background brush. The parent receives the same device
            // context that is painted on, so the colours it sets there hold for the drawing that
            // follows. Without a parent the answer is null.
            auto background = [&]() -> HBRUSH {
                HBRUSH b = parent ? reinterpret_cast<HBRUSH>(SendMessageW(parent, WM_CTLCOLORSTATIC,
                                                                          reinterpret_cast<WPARAM>(dc),
                                                                          reinterpret_cast<LPARAM>(hwnd)))
                                  : nullptr;
                return b;
            };
            switch (type) {
            case SS_BLACKRECT:
            case SS_GRAYRECT:
            case SS_WHITERECT:
                FillRect(dc, &rc,
                         GetSysColorBrush(type == SS_BLACKRECT  ? COLOR_3DDKSHADOW
                                          : type == SS_GRAYRECT ? COLOR_3DSHADOW
                                                                : COLOR_3DHILIGHT));
                break;
            case SS_BLACKFRAME:
            case SS_GRAYFRAME:
            case SS_WHITEFRAME:
                FrameRect(dc, &rc,
                          GetSysColorBrush(type == SS_BLACKFRAME  ? COLOR_3DDKSHADOW
                                           : type == SS_GRAYFRAME ? COLOR_3DSHADOW
                                                                  : COLOR_3DHILIGHT));
                break;
            case SS_ETCHEDHORZ: {
                // DrawEdge gets a copy of the rectangle here and below, so rc stays the full
                // client area for the sunken edge drawn last.
                RECT r = rc;
                DrawEdge(dc, &r, EDGE_ETCHED, BF_TOP);
                break;
            }
            case SS_ETCHEDVERT: {
                RECT r = rc;
                DrawEdge(dc, &r, EDGE_ETCHED, BF_LEFT);
                break;
            }
            case SS_ETCHEDFRAME: {
                RECT r = rc;
                DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT);
                break;
            }
            case SS_ICON: {
                if (HBRUSH b = background()) FillControlBackground(hwnd, dc, rc, b);
                if (icon) {
                    int w = 0, h = 0;
                    std::vector<uint32_t> px;
                    // The pixels themselves are not used here; the call supplies the size for
                    // centring, and an icon it cannot read is not drawn.
                    if (vek::ui::IconPixels(icon, w, h, px)) {
                        int x = 0, y = 0;
                        if (Style() & SS_CENTERIMAGE) {
                            // The client rectangle starts at 0,0, so its right edge is its width:
                            // a 32 pixel icon in a client area 100 wide starts at 34. A picture
                            // larger than the control gets a negative start and is cut on both
                            // sides.
                            x = (rc.right - w) / 2;
                            y = (rc.bottom - h) / 2;
                        }
                        DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
                    }
                }
                break;
            }
            case SS_BITMAP: {
                if (HBRUSH b = background()) FillControlBackground(hwnd, dc, rc, b);
                if (bitmap) {
                    BITMAP bm{};
                    if (GetObjectW(bitmap, sizeof bm, &bm)) {
                        HDC mem = CreateCompatibleDC(dc);
                        HGDIOBJ old = SelectObject(mem, bitmap);
                        int x = 0, y = 0;
                        if (Style() & SS_CENTERIMAGE) {
                            x = (rc.right - bm.bmWidth) / 2;
                            y = (rc.bottom - bm.bmHeight) / 2;
                        }
                        BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
                        // The bitmap has to leave the memory context before that is deleted, and a
                        // bitmap still selected into a context could not be deleted later.
                        SelectObject(mem, old);
                        DeleteDC(mem);
                    }
                }
                break;
            }
            case SS_OWNERDRAW:
            case SS_USERITEM:
            case SS_ENHMETAFILE:
                break;
            default: { // text
                // These defaults come before background() is called, so that the parent's answer
                // to WM_CTLCOLORSTATIC can replace them.
                SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
                SetBkColor(dc, GetSysColor(COLOR_3DFACE));
                FillControlBackground(hwnd, dc, rc, background());
                UINT fmt = DT_EXPANDTABS;
                DWORD style = Style();
                if (type == SS_CENTER) fmt |= DT_CENTER | DT_WORDBREAK;
                else if (type == SS_RIGHT) fmt |= DT_RIGHT | DT_WORDBREAK;
                else if (type == SS_LEFT) fmt |= DT_WORDBREAK;
                else fmt |= DT_SINGLELINE;
                // DT_VCENTER works just with DT_SINGLELINE, so centring gives up word breaks:
                // SS_CENTER with SS_CENTERIMAGE ends as DT_CENTER, DT_SINGLELINE and DT_VCENTER.
                if (style & SS_CENTERIMAGE) fmt = (fmt & ~static_cast<UINT>(DT_WORDBREAK)) | DT_SINGLELINE | DT_VCENTER;
                if (style & SS_NOPREFIX) fmt |= DT_NOPREFIX;
                // The ellipsis styles share two bits and SS_WORDELLIPSIS sets both, so the masked
                // value is compared whole; testing single bits would take it for the other two as
                // well.
                if ((style & SS_ELLIPSISMASK) == SS_ENDELLIPSIS) fmt |= DT_END_ELLIPSIS;
                if ((style & SS_ELLIPSISMASK) == SS_PATHELLIPSIS) fmt |= DT_PATH_ELLIPSIS;
                if ((style & SS_ELLIPSISMASK) == SS_WORDELLIPSIS) fmt |= DT_WORD_ELLIPSIS;
                // This comes after the parent was asked, so the grey of a disabled control wins
                // over the parent's text colour.
                if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
                std::wstring text = WindowText(hwnd);
                SetBkMode(dc, TRANSPARENT);
                RECT r = rc;
                DrawTextW(dc, text.data(), static_cast<int>(text.size()), &r, fmt);
                break;
            }
            }
            // The edge is drawn last, so that no background or picture covers it.
            if (Style() & SS_SUNKEN) {
                RECT r = rc;
                DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
            }
            if (oldFont) SelectObject(dc, oldFont);
        }
        EndPaint(hwnd, &ps);
#else
        // Even with nothing to draw, the pair must run: it validates the window, which would
        // otherwise keep getting WM_PAINT.
        PAINTSTRUCT ps{};
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
#endif
    }

    LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        switch (msg) {
        case WM_GETDLGCODE:
            return DLGC_STATIC;
        case WM_NCHITTEST:
            // Without SS_NOTIFY the mouse passes through to the window underneath, so a label
            // doesn't take clicks meant for its parent.
            if (!(Style() & SS_NOTIFY)) return HTTRANSPARENT;
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_LBUTTONDOWN:
            if (Style() & SS_NOTIFY) NotifyCommand(hwnd, STN_CLICKED);
            return 0;
        case WM_LBUTTONDBLCLK:
            if (Style() & SS_NOTIFY) NotifyCommand(hwnd, STN_DBLCLK);
            return 0;
        case WM_ENABLE:
            if (Style() & SS_NOTIFY) NotifyCommand(hwnd, wParam ? STN_ENABLE : STN_DISABLE);
            // The text colour depends on the enabled state, so the window is repainted whether or
            // not the parent is notified.
            InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_SETTEXT: {
            // The default procedure stores the text first; the repaint reads it back with
            // WindowText.
            LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return r;
        }
        case WM_CREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            // An icon or bitmap static names its picture resource in its text.
            if (cs && cs->lpszName) {
                DWORD type = Type();
                if (type == SS_ICON) {
                    HINSTANCE inst = cs->hInstance;
                    icon = LoadIconW(inst, cs->lpszName);
                } else if (type == SS_BITMAP) {
                    bitmap = LoadBitmapW(cs->hInstance, cs->lpszName);
                    // A bitmap loaded here belongs to the control, which must delete it.
                    ownBitmap = bitmap != nullptr;
                }
            }
            return 0;
        }
        case WM_NCCREATE: {
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            DWORD type = static_cast<DWORD>(cs ? cs->style : 0) & SS_TYPEMASK;
            // the text of a picture static is its resource name, not a caption
            if (cs && (type == SS_ICON || type == SS_BITMAP)) {
                // The name is hidden from the default procedure in a copy. The caller's structure
                // stays as it was, because WM_CREATE follows and still needs the name to load the
                // picture.
                CREATESTRUCTW copy = *cs;
                copy.lpszName = nullptr;
                return DefWindowProcW(hwnd, msg, wParam, reinterpret_cast<LPARAM>(&copy));
            }
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
        case STM_GETICON:
            return reinterpret_cast<LRESULT>(icon);
        case STM_SETICON: {
            HICON old = icon;
            icon = reinterpret_cast<HICON>(wParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return reinterpret_cast<LRESULT>(old);
        }
        case STM_GETIMAGE:
            // Icons and cursors share one slot, since Windows treats their handles alike.
            if (wParam == IMAGE_ICON || wParam == IMAGE_CURSOR) return reinterpret_cast<LRESULT>(icon);
            if (wParam == IMAGE_BITMAP) return reinterpret_cast<LRESULT>(bitmap);
            return 0;
        case STM_SETIMAGE: {
            LRESULT old = 0;
            if (wParam == IMAGE_ICON || wParam == IMAGE_CURSOR) {
                old = reinterpret_cast<LRESULT>(icon);
                icon = reinterpret_cast<HICON>(lParam);
            } else if (wParam == IMAGE_BITMAP) {
                old = reinterpret_cast<LRESULT>(bitmap);
#ifdef VEK_UI_HAVE_GDI
                if (ownBitmap && bitmap) DeleteObject(bitmap);
#endif
                // A bitmap that arrives by message stays the sender's, so the control must not
                // delete it.
                ownBitmap = false;
                bitmap = reinterpret_cast<HBITMAP>(lParam);
            }
            InvalidateRect(hwnd, nullptr, TRUE);
            return old;
        }
        case WM_PAINT:
            if (Type() == SS_OWNERDRAW) {
                OwnerDraw(hwnd, ODT_STATIC, 0, ODA_DRAWENTIRE, IsWindowEnabled(hwnd) ? 0 : ODS_DISABLED, 0, true);
                return 0;
            }
            Paint();
            return 0;
        case WM_ERASEBKGND:
            return 1; // painting fills the background
        case WM_SETFONT:
            font = reinterpret_cast<HFONT>(wParam);
            // The low word of lParam says whether to redraw at once.
            if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case WM_NCDESTROY:
#ifdef VEK_UI_HAVE_GDI
            // This is the window's last message and so the last chance to free an owned bitmap.
            // The icon is left alone, as LoadIconW returns shared icons that must not be
            // destroyed.
            if (ownBitmap && bitmap) DeleteObject(bitmap);
#endif
            bitmap = nullptr;
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        default:
            return CommonProc(msg, wParam, lParam);
        }
    }

    HICON icon = nullptr;
    HBITMAP bitmap = nullptr;
    // True while bitmap holds the one that WM_CREATE loaded.
    bool ownBitmap = false;
};

} // namespace

// The entry point for the rest of the layer; Static itself is local to this file.
LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ControlProc<Static>(hwnd, msg, wParam, lParam);
}

} // namespace vek::ui::detail
