/*
 * Two dialogs that draw themselves with GDI+ into a 32-bit bitmap and hand it to
 * UpdateLayeredWindow. The first shows a picture with buttons: ShowLayer makes the bitmap and
 * starts the timers, RedrawLayer blends the result to the screen, and DrawNotification picks the
 * picture set and lays out its buttons. That drawing step also stores the picture origin and the
 * button hit rectangles, which the mouse handlers read through ButtonAt, so hit testing depends on
 * an earlier draw. Button releases, key presses and the hide are posted to the parent window as
 * messages. The second dialog is a plain translucent rectangle, redrawn whenever its size changes.
 */
#include "skin/layered/DlgLayeredFullWnd.h"

#include "skin/layered/LayeredCommon.h"
#include "skin/layered/LayeredTemplates.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"

#include "platform/gdi/LayeredWindows.h"
#include "platform/text/Compare.h"
#include "platform/user/WinUser.h"

namespace {

int FullRectWidth(const RECT& r) {
    return r.right - r.left;
}
int FullRectHeight(const RECT& r) {
    return r.bottom - r.top;
}
// Left and top edges are inside, right and bottom edges outside: a rectangle from 10 to 50 holds
// 10 but not 50. Two buttons that share an edge therefore never both claim a point, and an empty
// rectangle holds nothing.
bool FullRectContains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Case is ignored, so "id_play" matches L"ID_PLAY".
bool SameCommand(const std::wstring& a, const wchar_t* b) {
    return _wcsicmp(a.c_str(), b) == 0;
}

} // namespace

// Anchors follow the numeric keypad: 7 8 9 are the top row, 4 5 6 the middle, 1 2 3 the bottom,
// and 1 4 7 the left column. With w 100, anchor 3, right 800 and gapRight 10, x is 690 and the
// rectangle ends at 790. Gaps count only on the edge an item is anchored to; centred axes ignore
// them.
RECT PlaceInBox(int w, int h, int anchor, int left, int top, int right, int bottom, int gapLeft, int gapTop,
                int gapRight, int gapBottom) {
    int x, y;
    switch (anchor) {
    case 1:
    case 4:
    case 7:
        x = left + gapLeft;
        break;
    case 2:
    case 5:
    case 8:
        x = (left + right) / 2 - w / 2;
        break;
    case 3:
    case 6:
    case 9:
        x = right - gapRight - w;
        break;
    default:
        return RECT{0, 0, 0, 0};
    }
    switch (anchor) {
    case 7:
    case 8:
    case 9:
        y = top + gapTop;
        break;
    case 4:
    case 5:
    case 6:
        y = (top + bottom) / 2 - h / 2;
        break;
    // Only 1, 2 and 3 get here, because the first switch has already returned an empty rectangle
    // for an anchor outside 1 to 9.
    default:
        y = bottom - gapBottom - h;
        break;
    }
    return RECT{x, y, x + w, y + h};
}

// There is no paint handler: the system redraws a window fed by UpdateLayeredWindow from the
// picture it was last given. A change in state becomes visible only through RedrawLayer.
BEGIN_MESSAGE_MAP(CDlgLayeredFullWnd, CDialog)
ON_WM_SIZE()
ON_WM_SETFOCUS()
ON_WM_TIMER()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
END_MESSAGE_MAP()

CDlgLayeredFullWnd::CDlgLayeredFullWnd(CWnd* parent) : CDialog(static_cast<UINT>(IDD), parent) {
    skin_layered::RegisterLayeredTemplates();
}

CDlgLayeredFullWnd::~CDlgLayeredFullWnd() {
    if (m_hWnd) {
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
        ::ShowWindow(m_hWnd, SW_HIDE);
        // The window goes first, while the members its message handlers use still exist.
        DestroyWindow();
    }
    if (m_hLayerBitmap) DeleteObject(m_hLayerBitmap);
    // Both raw pointers refer to objects owned by m_sets, so they are dropped before the sets are
    // freed.
    m_pCurrentSet = nullptr;
    m_pHighlight = nullptr;
    m_sets.clear();
}

BOOL CDlgLayeredFullWnd::Create(CWnd* parent) {
    return CDialog::Create(static_cast<UINT>(IDD), parent);
}

BOOL CDlgLayeredFullWnd::OnInitDialog() {
    CDialog::OnInitDialog();
    m_hHand = LoadCursorW(nullptr, IDC_HAND);
    SetWindowText(L"Vek Layered Full Window");
    return TRUE;
}

// GetParent returns the parent of a child window, or the owner of a popup; the result can be null,
// so callers test it.
HWND CDlgLayeredFullWnd::MainWindow() const {
    return ::GetParent(m_hWnd);
}

// Key presses go to the parent and stop here. Passed on to CDialog, Escape or Enter would be taken
// as the dialog's own cancel or default command.
BOOL CDlgLayeredFullWnd::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message == WM_KEYDOWN) {
        if (HWND owner = MainWindow()) ::PostMessageW(owner, WM_KEYDOWN, pMsg->wParam, pMsg->lParam);
        return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

void CDlgLayeredFullWnd::OnSetFocus(CWnd* oldWnd) {
    CDialog::OnSetFocus(oldWnd);
    if (HWND owner = MainWindow())
        ::SetWindowPos(m_hWnd, owner, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CDlgLayeredFullWnd::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    if (m_bHideOnResize) ShowLayer(false);
    // A page not on show has nothing to draw: its picture is made when it is
    // shown, at the size the window has then.
    if (!m_bShown) return;
    // A zero size, as when minimised, or an unchanged size keeps the bitmap already made.
    if (m_hLayerBitmap && (cx == 0 || cy == 0 || (cx == m_bitmapSize.cx && cy == m_bitmapSize.cy))) return;
    MakeLayerBitmap(cx, cy);
    RedrawLayer();
}

// Frees the old bitmap before making the new one. If creation fails, the handle is null and the
// size 0 by 0, and RedrawLayer then does nothing.
void CDlgLayeredFullWnd::MakeLayerBitmap(int cx, int cy) {
    FreeLayerBitmap();
    HDC dc = ::GetDC(nullptr);
    m_hLayerBitmap = skin_layered::CreateDib32(dc, cx, cy);
    ::ReleaseDC(nullptr, dc);
    m_bitmapSize = m_hLayerBitmap ? SIZE{cx, cy} : SIZE{0, 0};
}

void CDlgLayeredFullWnd::FreeLayerBitmap() {
    if (m_hLayerBitmap) DeleteObject(m_hLayerBitmap);
    m_hLayerBitmap = nullptr;
    m_bitmapSize = SIZE{0, 0};
}

// Does nothing when the state already matches, which also ends nested calls from OnSize. Showing
// neither sizes the window nor calls ShowWindow; it prepares the bitmap, timers and picture for
// the size the window has now.
void CDlgLayeredFullWnd::ShowLayer(bool show) {
    if ((show ? 1 : 0) == m_bShown) return;
    if (show) {
        m_bShown = 1;
        RECT wr{};
        ::GetWindowRect(m_hWnd, &wr);
        if (!m_hLayerBitmap || m_bitmapSize.cx != FullRectWidth(wr) || m_bitmapSize.cy != FullRectHeight(wr))
            MakeLayerBitmap(FullRectWidth(wr), FullRectHeight(wr));
        // A show with auto-hide starts at full strength, since an earlier fade may have left
        // m_fFade low.
        if (m_nAutoHide) {
            m_fFade = 1.0f;
            KillTimer(kTimerFade);
            SetTimer(kTimerAutoHide, static_cast<UINT>(m_nAutoHide), nullptr);
        }
        if (m_nClickDelay) SetTimer(kTimerClickDelay, static_cast<UINT>(m_nClickDelay), nullptr);
        if (m_bPlayMode) SetTimer(kTimerPlayState, 100, nullptr);
    } else {
        // Cleared before anything else: RedrawLayer then leaves the layer empty, and the OnSize
        // caused by shrinking the window below returns without making a new bitmap.
        m_bShown = 0;
        // The layer is left clear (which keeps no picture) and the page's
        // picture goes until the next show.
        RedrawLayer();
        // Must follow the redraw above, because RedrawLayer returns at once without a bitmap and
        // the last picture would stay in the layer. For the same reason the call at the end of
        // this method has no effect after a hide.
        FreeLayerBitmap();
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
        ::ShowWindow(m_hWnd, SW_HIDE);
        // Stops every id from kTimerAutoHide to kTimerFade. A timer whose id lies outside that
        // range would keep running after the hide.
        for (UINT_PTR id = kTimerAutoHide; id <= kTimerFade; ++id)
            KillTimer(id);
        // With no current set, ButtonAt finds nothing until the next draw chooses one.
        m_pCurrentSet = nullptr;
        if (HWND owner = MainWindow()) ::PostMessageW(owner, WM_COMMAND, kCommandHidden, 0);
    }
    RedrawLayer();
}

// Setting a timer with an id already in use replaces it, so the full delay starts again. A fade in
// progress is cancelled, and the layer is redrawn only if it had already dimmed.
void CDlgLayeredFullWnd::RestartAutoHide() {
    if (!m_nAutoHide) return;
    SetTimer(kTimerAutoHide, static_cast<UINT>(m_nAutoHide), nullptr);
    KillTimer(kTimerFade);
    if (m_fFade < 1.0f) {
        m_fFade = 1.0f;
        RedrawLayer();
    }
}

void CDlgLayeredFullWnd::OnTimer(UINT_PTR id) {
    switch (id) {
    case kTimerAutoHide:
        KillTimer(kTimerAutoHide);
        KillTimer(kTimerFade);
        // The end of the delay starts a fade rather than hiding at once; the hide comes from the
        // fade timer.
        SetTimer(kTimerFade, 100, nullptr);
        break;
    case kTimerFade:
        // Each tick takes off 0.1, so from 1.0 the value is near 0.2 after eight ticks and the
        // hide follows about a second after the fade began. The lines after the hide still run,
        // but the redraw returns early because the bitmap is gone.
        if (m_fFade < 0.2f) {
            KillTimer(kTimerFade);
            ShowLayer(false);
        }
        m_fFade -= 0.1f;
        RedrawLayer();
        break;
    case kTimerClickDelay:
        KillTimer(kTimerClickDelay);
        m_bClicksEnabled = 1;
        [[fallthrough]];
    case kTimerPlayState:
        if (!m_bPlayMode)
            KillTimer(kTimerPlayState);
        else if (CurrentPlayState() != m_nDrawnPlayState)
            RedrawLayer();
        break;
    default:
        CDialog::OnTimer(id);
        break;
    }
}

// Outside screen mode 0 the side panes that are on show take their width away. A window 1920 wide
// with a channel pane of 300 and a margin of 10 leaves 1610. The result can be zero or less, and
// RedrawLayer then draws no picture.
int CDlgLayeredFullWnd::WorkingWidth(int width) const {
    if (g_setting.nScreenMode == 0) return width;
    if (g_setting.bShowChannelWnd) width -= m_nChannelWidth + m_nVideoMarginRight;
    if (g_setting.bShowPlayListWnd) width -= m_nPlaylistLeftWidth + m_nPlaylistRightWidth;
    return width;
}

void CDlgLayeredFullWnd::RedrawLayer() {
    if (!m_hWnd || !m_hLayerBitmap) return;
    RECT wr{};
    ::GetWindowRect(m_hWnd, &wr);
    const int w = FullRectWidth(wr), h = FullRectHeight(wr);
    if (w <= 0 || h <= 0) return;
    HDC screen = ::GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    ::ReleaseDC(nullptr, screen);
    if (!memory) return;
    HGDIOBJ old = SelectObject(memory, m_hLayerBitmap);
    {
        // The inner scope destroys the Graphics before UpdateLayeredWindow reads the bitmap, so
        // pending GDI+ drawing is finished by then.
        Gdiplus::Graphics g(memory);
        g.Clear(Gdiplus::Color(0));
        skin_layered::SetLayerQuality(g);
        const int ww = WorkingWidth(w);
        // Hidden, the layer stays clear: drawing even an empty work picture
        // over it would bring back every page of it.
        if (ww > 0 && m_bShown) {
            Gdiplus::Bitmap work(ww, h, PixelFormat32bppARGB);
            if (work.GetLastStatus() == Gdiplus::Ok) {
                {
                    Gdiplus::Graphics wg(&work);
                    skin_layered::SetLayerQuality(wg);
                    // Gets the full window width although the work bitmap may be narrower: the
                    // layout stays centred on the whole window, and whatever falls under the side
                    // panes is cut off at the right.
                    DrawNotification(wg, w, h);
                }
                g.DrawImage(&work, 0, 0, ww, h);
            }
        }
    }
    const BYTE alpha = skin_layered::OpacityAlpha(g_setting.nWindowAlpha);
    const float fade = std::clamp(m_fFade, 0.0f, 1.0f);
    // The opacity setting and the fade multiply: an alpha of 200 at fade 0.5 gives 100. This
    // scales the whole layer on top of the alpha of each pixel.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, static_cast<BYTE>(alpha * fade), AC_SRC_ALPHA};
    m_lastAlpha = blend.SourceConstantAlpha;
    POINT position{wr.left, wr.top}, source{0, 0};
    SIZE size{w, h};
    HDC screenDc = ::GetDC(nullptr);
    UpdateLayeredWindow(m_hWnd, screenDc, &position, &size, memory, &source, 0, &blend, ULW_ALPHA);
    ::ReleaseDC(nullptr, screenDc);
    // The bitmap must be out of the DC before FreeLayerBitmap can delete it, so the old object
    // goes back first.
    SelectObject(memory, old);
    DeleteDC(memory);
}

// Besides drawing, this sets m_pCurrentSet, m_origin, each drawn button's hit rectangle and, in
// play mode, the highlight and the recorded play state.
void CDlgLayeredFullWnd::DrawNotification(Gdiplus::Graphics& g, int w, int h) {
    if (m_sets.empty()) return;
    if (m_bPlayMode) {
        const int state = CurrentPlayState();
        // State 1 uses the first set and other states the second. With only one set, the current
        // choice stays as it was, which may be none.
        if (state == 1)
            m_pCurrentSet = m_sets[0].get();
        else if (m_sets.size() > 1)
            m_pCurrentSet = m_sets[1].get();
        m_nDrawnPlayState = state;
    } else {
        // The largest set whose picture still fits, in file order.
        for (const auto& set : m_sets) {
            const int pw = set->picture ? static_cast<int>(set->picture->GetWidth()) : 0;
            const int ph = set->picture ? static_cast<int>(set->picture->GetHeight()) : 0;
            // Stops at the first set that is too big, so the sets need to run from small to large.
            // If the first one already fails, the previous choice is kept.
            if (pw > w + m_nGaps[0] + m_nGaps[2] || ph > h + m_nGaps[1] + m_nGaps[3]) break;
            m_pCurrentSet = set.get();
        }
    }
    if (!m_pCurrentSet || !m_pCurrentSet->picture) return;
    Gdiplus::Image* picture = m_pCurrentSet->picture.get();
    const int pw = static_cast<int>(picture->GetWidth()), ph = static_cast<int>(picture->GetHeight());
    const int bw = w - m_nGaps[0] - m_nGaps[2], bh = h - m_nGaps[1] - m_nGaps[3];
    // Centres the picture between the gaps: w 800 with side gaps of 20 gives bw 760, and a picture
    // 300 wide starts at 380 - 150 + 20 = 250. Vertically, a picture taller than the space starts
    // at the top gap instead of above it.
    m_origin.x = bw / 2 - pw / 2 + m_nGaps[0];
    m_origin.y = (bh / 2 < ph / 2 ? 0 : bh / 2 - ph / 2) + m_nGaps[1];
    Gdiplus::Bitmap canvas(std::max(w, 1), std::max(h, 1), PixelFormat32bppARGB);
    if (canvas.GetLastStatus() != Gdiplus::Ok) return;
    {
        Gdiplus::Graphics cg(&canvas);
        skin_layered::SetLayerQuality(cg);
        if (m_pBackground) cg.DrawImage(m_pBackground.get(), m_nGaps[0], m_nGaps[1], bw, bh);
        cg.DrawImage(picture, m_origin.x, m_origin.y, pw, ph);
        POINT cursor{};
        ::GetCursorPos(&cursor);
        ::ScreenToClient(m_hWnd, &cursor);
        const POINT relative{cursor.x - m_origin.x, cursor.y - m_origin.y};
        for (const auto& button : m_pCurrentSet->buttons) {
            if (!button->normal) continue;
            const int nw = static_cast<int>(button->normal->GetWidth());
            const int nh = static_cast<int>(button->normal->GetHeight());
            RECT place;
            // Anchor 0 places a button relative to the picture, other values relative to the
            // window. Either way the hit rectangle is stored relative to m_origin: with an origin
            // of 250, a button 40 wide at x 10 is drawn from 260 to 300 and hit from 10 to 50.
            if (button->anchor == 0) {
                place = RECT{m_origin.x + button->x, m_origin.y + button->y, m_origin.x + button->x + nw,
                             m_origin.y + button->y + nh};
                button->hit = RECT{button->x, button->y, button->x + nw, button->y + nh};
            } else {
                place = PlaceInBox(nw, nh, button->anchor, m_nGaps[0], m_nGaps[1], bw, bh, button->gaps[0],
                                   button->gaps[1], button->gaps[2], button->gaps[3]);
                button->hit = RECT{place.left - m_origin.x, place.top - m_origin.y, place.right - m_origin.x,
                                   place.bottom - m_origin.y};
            }
            // In play mode the set can change under a resting pointer, so the hover is worked out
            // here without waiting for a mouse move. A press is left alone, or its pressed picture
            // would be replaced.
            if (m_bPlayMode && !m_bPressed && FullRectContains(button->hit, relative) && button->hover)
                m_pHighlight = button->hover.get();
            Gdiplus::Image* shown = button->normal.get();
            // m_pHighlight holds a picture, not a button, so comparing pointers tells both which
            // button is lit and in which state. Each state is drawn at the size of the normal
            // picture, which is also the size of the hit area.
            if (button->hover && m_pHighlight == button->hover.get())
                shown = button->hover.get();
            else if (button->pressed && m_pHighlight == button->pressed.get())
                shown = button->pressed.get();
            cg.DrawImage(shown, place.left, place.top, nw, nh);
        }
    }
    g.DrawImage(&canvas, 0, 0, static_cast<INT>(canvas.GetWidth()), static_cast<INT>(canvas.GetHeight()));
    g.ResetTransform();
}

// Takes client coordinates and shifts them by m_origin to match the stored hit rectangles. Where
// buttons overlap, the first in the list wins.
CDlgLayeredFullWnd::Button* CDlgLayeredFullWnd::ButtonAt(POINT p) const {
    if (!m_pCurrentSet) return nullptr;
    const POINT relative{p.x - m_origin.x, p.y - m_origin.y};
    for (const auto& button : m_pCurrentSet->buttons)
        if (button->normal && FullRectContains(button->hit, relative)) return button.get();
    return nullptr;
}

void CDlgLayeredFullWnd::OnMouseMove(UINT flags, CPoint point) {
    // Moves with the left button held change nothing, so the pressed picture stays until the
    // release.
    if (!(flags & MK_LBUTTON)) {
        const Gdiplus::Image* before = m_pHighlight;
        if (Button* button = ButtonAt(POINT{point.x, point.y})) {
            ::SetCursor(m_hHand);
            if (button->hover) m_pHighlight = button->hover.get();
        } else {
            m_pHighlight = nullptr;
        }
        if (m_pHighlight != before) RedrawLayer();
        // The pointer may leave over a transparent part of the page, where
        // the moves go to the window below: the leave ends the hover.
        if (m_pHighlight) {
            // A leave request is used up once it fires, so it is made again on each move while
            // something is lit.
            TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
            TrackMouseEvent(&track);
        }
    }
    CDialog::OnMouseMove(flags, point);
}

void CDlgLayeredFullWnd::OnMouseLeave() {
    // During a press the highlight must survive, because OnLButtonUp uses it to recognise the
    // button that was pressed.
    if (m_bPressed || !m_pHighlight) return;
    m_pHighlight = nullptr;
    RedrawLayer();
}

void CDlgLayeredFullWnd::OnLButtonDown(UINT flags, CPoint point) {
    Button* button = ButtonAt(POINT{point.x, point.y});
    if (button) {
        m_bPressed = 1;
        const Gdiplus::Image* before = m_pHighlight;
        // Falls back from pressed to hover to normal. ButtonAt returns only buttons with a normal
        // picture, so the highlight is never null here and the release can be matched.
        m_pHighlight = button->pressed ? button->pressed.get()
                                       : (button->hover ? button->hover.get() : button->normal.get());
        if (m_pHighlight != before) RedrawLayer();
    } else if (SameCommand(m_strClickCommand, L"ID_CLOSE")) {
        ShowLayer(false);
    }
    if (g_setting.nScreenMode == 0 && !button) {
        // A press on the picture drags the player.
        POINT screen{point.x, point.y};
        ::ClientToScreen(m_hWnd, &screen);
        CWnd* main = AfxGetMainWnd();
        HWND target = main ? main->m_hWnd : MainWindow();
        // The system takes this message as a press on the title bar and starts moving the target
        // window.
        if (target) ::PostMessageW(target, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
    CDialog::OnLButtonDown(flags, point);
}

void CDlgLayeredFullWnd::OnLButtonUp(UINT flags, CPoint point) {
    Button* button = ButtonAt(POINT{point.x, point.y});
    // The command runs only if the lit picture belongs to the button under the pointer, so
    // pressing one button and releasing over another with its own pictures does nothing.
    const bool highlighted = button && m_pHighlight &&
                             (m_pHighlight == button->hover.get() || m_pHighlight == button->pressed.get() ||
                              m_pHighlight == button->normal.get());
    const bool wasPressed = m_bPressed != 0;
    // A press ends with its release, wherever that is.
    m_bPressed = 0;
    if (wasPressed && highlighted) {
        const std::wstring command = button->command;
        HWND owner = MainWindow();
        if (SameCommand(command, L"ID_BRIDGE_INSTALL")) {
            // Posted before the hide, so the owner gets it ahead of the kCommandHidden message
            // that ShowLayer posts.
            if (owner) ::PostMessageW(owner, WM_BRIDGE_INSTALL, 0, 0);
            ShowLayer(false);
        } else if (SameCommand(command, L"ID_BRIDGE_SHOW")) {
            if (owner) ::PostMessageW(owner, WM_BRIDGE_SHOW, 0, 0);
            ShowLayer(false);
        } else if (SameCommand(command, L"ID_PLAY")) {
            if (owner) ::PostMessageW(owner, WM_COMMAND, kCommandPlay, 0);
            // Play and pause keep the layer up and give it a fresh delay, unlike the commands that
            // hide it.
            RestartAutoHide();
        } else if (SameCommand(command, L"ID_PAUSE")) {
            if (owner) ::PostMessageW(owner, WM_COMMAND, kCommandPause, 0);
            RestartAutoHide();
        } else if (SameCommand(command, L"ID_CLOSE")) {
            ShowLayer(false);
        }
    }
    CDialog::OnLButtonUp(flags, point);
}

// ---- the snap preview --------------------------------------------------

BEGIN_MESSAGE_MAP(CDlgShadowWnd, CDialog)
ON_WM_SIZE()
ON_WM_SETFOCUS()
END_MESSAGE_MAP()

CDlgShadowWnd::CDlgShadowWnd(CWnd* parent) : CDialog(static_cast<UINT>(IDD), parent) {
    skin_layered::RegisterLayeredTemplates();
}

CDlgShadowWnd::~CDlgShadowWnd() {
    if (m_hWnd) DestroyWindow();
    if (m_hLayerBitmap) DeleteObject(m_hLayerBitmap);
}

BOOL CDlgShadowWnd::Create(CWnd* parent) {
    return CDialog::Create(static_cast<UINT>(IDD), parent);
}

// Passes the focus straight back to the parent, so the preview does not keep the keyboard.
void CDlgShadowWnd::OnSetFocus(CWnd*) {
    if (HWND owner = ::GetParent(m_hWnd)) ::SetFocus(owner);
}

// Each size change builds a new bitmap and draws it at once. If the bitmap cannot be made, the
// method returns and the layer is not updated.
void CDlgShadowWnd::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    if (m_hLayerBitmap) DeleteObject(m_hLayerBitmap);
    HDC dc = ::GetDC(nullptr);
    m_hLayerBitmap = skin_layered::CreateDib32(dc, cx, cy);
    ::ReleaseDC(nullptr, dc);
    if (!m_hLayerBitmap) return;
    HDC memory = CreateCompatibleDC(nullptr);
    if (!memory) return;
    HGDIOBJ old = SelectObject(memory, m_hLayerBitmap);
    {
        Gdiplus::Graphics g(memory);
        g.Clear(Gdiplus::Color(0));
        Gdiplus::SolidBrush fill{Gdiplus::Color(0xFF8A2BE2)};
        g.FillRectangle(&fill, 0, 0, cx, cy);
        Gdiplus::Pen edge(Gdiplus::Color(0xFFA9A9A9), 5.0f);
        // Inset keeps all 5 pixels of the edge inside the rectangle; a centred pen would lose its
        // outer half beyond the bitmap.
        edge.SetAlignment(Gdiplus::PenAlignmentInset);
        g.DrawRectangle(&edge, 0, 0, cx, cy);
    }
    RECT wr{};
    ::GetWindowRect(m_hWnd, &wr);
    POINT position{wr.left, wr.top}, source{0, 0};
    SIZE size{cx, cy};
    // Fill and edge are opaque in the bitmap; the constant alpha of 64 out of 255 makes the whole
    // preview about a quarter visible.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 64, AC_SRC_ALPHA};
    HDC screenDc = ::GetDC(nullptr);
    UpdateLayeredWindow(m_hWnd, screenDc, &position, &size, memory, &source, 0, &blend, ULW_ALPHA);
    ::ReleaseDC(nullptr, screenDc);
    SelectObject(memory, old);
    DeleteDC(memory);
}
