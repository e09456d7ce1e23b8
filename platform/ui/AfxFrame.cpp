// Frame windows, toolbars and status bars (see AfxFrame.h), and the command
// state updates (CCmdUI) of menu items and toolbar buttons.

#include "platform/ui/AfxFrame.h"
#include "platform/ui/AfxCmn.h"
#include "platform/ui/UiInternal.h"

#include "platform/gdi/WinGdi.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_DYNAMIC(CControlBar, CWnd)
IMPLEMENT_DYNAMIC(CToolBar, CControlBar)
IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)
IMPLEMENT_DYNAMIC(CFrameWnd, CWnd)

namespace {

// The two edges a bar can lie along. Create masks the caller's style with this, so a request for
// the left or right edge falls back to the bar's default edge.
constexpr DWORD kBarAlign = CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM;

// The bars' own window class: a plain window whose messages the objects handle.
LPCWSTR BarClass() {
    // Registered on the first call and kept for the later ones. A class brush may be a system
    // colour's index plus 1, so that index 0 is not mistaken for no brush.
    static LPCWSTR name = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW),
                                              reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_3DFACE + 1)));
    return name;
}

// One list for each thread, filled by the CFrameWnd constructor and emptied by its destructor. A
// frame must therefore be destroyed on the thread that made it, or its pointer stays in the other
// list.
thread_local std::vector<CFrameWnd*> t_frames;

// A toolbar button's window tells its toolbar when the pointer comes onto it
// (wParam: the button, lParam: 1) and leaves it (lParam: 0).
constexpr UINT kToolHoverMessage = WM_USER + 0x1F0;
// The window property in which a button keeps its former window procedure. HoverProc is static and
// has no object to read it from. Setting, reading and removing must use the same key.
constexpr wchar_t kToolHoverOldProc[] = L"VekToolBarOldProc";

// The picture of one image of a list, as a bitmap with the list's transparency.
HBITMAP ToolListPicture(HIMAGELIST list, int slot) {
    int cx = 0, cy = 0;
    // A missing list or a slot past its end gives null, which ShowPicture takes as the sign to
    // fall back to another picture.
    if (!list || slot < 0 || slot >= ImageList_GetImageCount(list) || !ImageList_GetIconSize(list, &cx, &cy))
        return nullptr;
    BITMAPINFO bi = vek::ui::detail::TopDown32(cx, cy);
    void* bits = nullptr;
    HBITMAP picture = ::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!picture || !bits) {
        if (picture) ::DeleteObject(picture);
        return nullptr;
    }
    // Drawing with ILD_TRANSPARENT leaves the masked pixels alone, so they must already be zero to
    // stay transparent. A 16 by 16 image clears 16 * 16 * 4 = 1024 bytes.
    std::memset(bits, 0, static_cast<size_t>(cx) * static_cast<size_t>(cy) * 4);
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, picture);
    // The result is only judged after the bitmap is out of the DC, because a bitmap that is still
    // selected cannot be deleted.
    const BOOL drawn = ImageList_Draw(list, slot, dc, 0, 0, ILD_TRANSPARENT);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    if (!drawn) {
        ::DeleteObject(picture);
        return nullptr;
    }
    // The caller owns the bitmap; the toolbar releases it through FreePictures or MakePictures.
    return picture;
}

} // namespace

// ---- command state ----

void CCmdUI::Enable(BOOL on) {
    if (m_hMenu) ::EnableMenuItem(m_hMenu, m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : (MF_DISABLED | MF_GRAYED)));
    // Tells DoUpdate that a handler has decided the state, so the automatic enabling leaves it
    // alone.
    m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check) {
    if (m_hMenu) ::CheckMenuItem(m_hMenu, m_nIndex, MF_BYPOSITION | (check ? MF_CHECKED : MF_UNCHECKED));
}

void CCmdUI::SetRadio(BOOL on) {
    // The radio range is this single item, so its neighbours keep their marks; each is cleared by
    // its own update. Switching off goes through SetCheck, which removes the mark.
    if (m_hMenu && on)
        ::CheckMenuRadioItem(m_hMenu, m_nIndex, m_nIndex, m_nIndex, MF_BYPOSITION);
    else
        SetCheck(on ? 1 : 0);
}

void CCmdUI::SetText(LPCWSTR text) {
    if (!m_hMenu || !text) return;
    // ModifyMenuW replaces all the item's flags, so the grey and check state is read first and
    // passed back. A handler can thus call SetText before or after Enable and SetCheck.
    UINT state = ::GetMenuState(m_hMenu, m_nIndex, MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    ::ModifyMenuW(m_hMenu, m_nIndex, MF_BYPOSITION | MF_STRING | state, m_nID, text);
}

BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
    if (!target || m_nID == 0) return TRUE;
    // Callers reuse one object for a whole menu or toolbar, so the flag left by the previous item
    // must be cleared.
    m_bEnableChanged = FALSE;
    BOOL handled = target->OnCmdMsg(m_nID, static_cast<int>(CN_UPDATE_COMMAND_UI), this, nullptr);
    // Applies only if no update handler took the item and nothing called Enable. The item is then
    // enabled when the target has a handler for the command itself, and greyed when it has none.
    if (!handled && disableIfNoHandler && !m_bEnableChanged) {
        int probe = 0; // asks only whether a command handler exists
        Enable(target->OnCmdMsg(m_nID, CN_COMMAND, nullptr, &probe));
    }
    return handled;
}

namespace {

// A toolbar button's state through the same interface.
class ToolCmdUI final : public CCmdUI {
public:
    explicit ToolCmdUI(CToolBar* bar) : bar_(bar) {}
    void Enable(BOOL on) override {
        // Clears just the disabled bit and keeps the rest, so a checked button that is disabled
        // and enabled again is still checked.
        UINT st = bar_->GetButtonStyle(static_cast<int>(m_nIndex)) & ~static_cast<UINT>(TBBS_DISABLED);
        bar_->SetButtonStyle(static_cast<int>(m_nIndex), on ? st : (st | TBBS_DISABLED));
        // The base Enable is not called, so the flag that DoUpdate looks at has to be set here as
        // well.
        m_bEnableChanged = TRUE;
    }
    // A button knows only on and off: each non-zero value, the indeterminate 2 included, shows it
    // as checked.
    void SetCheck(int check) override {
        UINT st = bar_->GetButtonStyle(static_cast<int>(m_nIndex)) & ~static_cast<UINT>(TBBS_CHECKED);
        bar_->SetButtonStyle(static_cast<int>(m_nIndex), check ? (st | TBBS_CHECKED) : st);
    }
    void SetRadio(BOOL on) override { SetCheck(on ? 1 : 0); }
    void SetText(LPCWSTR) override {}

private:
    CToolBar* bar_;
};

} // namespace

// ---- toolbar resources ----

void vek::ui::RegisterToolBarResource(LPCWSTR name, int width, int height, const std::vector<UINT>& ids,
                                      std::vector<uint8_t> stripImage) {
    // The layout is 32-bit words: width, height, number of ids, then the ids. Three 16 by 15
    // buttons give 16, 15, 3 and three ids, 24 bytes in all. LoadToolBar checks and reads the same
    // layout.
    std::vector<uint32_t> words{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                static_cast<uint32_t>(ids.size())};
    words.insert(words.end(), ids.begin(), ids.end());
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    // The button list and the picture strip share one name under two resource types, which lets
    // LoadToolBar find both from a single name.
    RegisterDataResource(RT_TOOLBAR, name, std::move(bytes));
    RegisterBitmapResource(name, std::move(stripImage));
}

// ---- toolbar ----

CToolBar::~CToolBar() {
    // Frees the bitmaps made for the buttons. The image lists in m_lists are not destroyed, as
    // they belong to whoever set them.
    for (auto& b : m_buttons) {
        FreePictures(b);
        if (b.image) ::DeleteObject(b.image);
    }
}

BOOL CToolBar::Create(CWnd* parent, DWORD style, UINT id) {
    return CreateEx(parent, TBSTYLE_FLAT, style, CRect(0, 0, 0, 0), id);
}

BOOL CToolBar::CreateEx(CWnd* parent, DWORD, DWORD style, CRect, UINT id) {
    m_dwStyle = style & (kBarAlign | CBRS_TOOLTIPS | CBRS_FLYBY | CBRS_SIZE_DYNAMIC | CBRS_GRIPPER);
    if (!(m_dwStyle & kBarAlign)) m_dwStyle |= CBRS_ALIGN_TOP;
    // Clipping the children keeps the bar's background from being painted over its buttons. Of the
    // caller's window styles only WS_VISIBLE is used, and the size is left to the frame's
    // RecalcLayout.
    DWORD ws = WS_CHILD | WS_CLIPCHILDREN | (style & WS_VISIBLE);
    return CWnd::Create(BarClass(), nullptr, ws, CRect(0, 0, 0, 0), parent, id);
}

BOOL CToolBar::SetButtons(const UINT* ids, int count) {
    // No ids are needed when count is 0, which empties the toolbar; LoadToolBar relies on this for
    // a resource without buttons.
    if (count < 0 || (count > 0 && !ids)) return FALSE;
    for (auto& b : m_buttons) {
        // The window goes before its bitmaps, so no button is ever left showing a deleted picture.
        if (b.hwnd) ::DestroyWindow(b.hwnd);
        FreePictures(b);
        if (b.image) ::DeleteObject(b.image);
    }
    m_buttons.clear();
    // The hot index refers to the old buttons and would point at an unrelated new one.
    m_hot = -1;
    for (int i = 0; i < count; ++i) {
        Button b;
        b.id = ids[i];
        b.style = ids[i] == ID_SEPARATOR ? TBBS_SEPARATOR : TBBS_BUTTON;
        m_buttons.push_back(b);
    }
    Rebuild();
    return TRUE;
}

BOOL CToolBar::LoadToolBar(UINT resourceId) {
    return LoadToolBar(MAKEINTRESOURCEW(resourceId));
}

BOOL CToolBar::LoadToolBar(LPCWSTR name) {
    HRSRC res = ::FindResourceW(nullptr, name, RT_TOOLBAR);
    if (!res) return FALSE;
    DWORD size = ::SizeofResource(nullptr, res);
    const void* data = ::LockResource(::LoadResource(nullptr, res));
    // Three header words make at least 12 bytes, and the data must be whole words. The copy below
    // also gives them proper alignment.
    if (!data || size < 12 || size % 4) return FALSE;
    std::vector<uint32_t> words(size / 4);
    std::memcpy(words.data(), data, size);
    // The count must match the data exactly: 24 bytes are 6 words, so words[2] has to be 3. The
    // limit of 256 keeps the size arithmetic and the bitmaps small.
    if (words[2] != words.size() - 3 || words[0] == 0 || words[1] == 0 || words[0] > 256 || words[1] > 256) return FALSE;
    std::vector<UINT> ids(words.begin() + 3, words.end());
    if (!SetButtons(ids.data(), static_cast<int>(ids.size()))) return FALSE;
    // SetButtons has already laid out the buttons with the former picture size; the Rebuild
    // further down moves them to fit this one.
    m_image = SIZE{static_cast<LONG>(words[0]), static_cast<LONG>(words[1])};
    // each button's picture is its slice of the strip
    HBITMAP strip = static_cast<HBITMAP>(::LoadImageW(nullptr, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    // A missing strip is no failure: the buttons are made without a picture of their own, and
    // image lists can still supply one.
    if (strip) {
        HDC src = ::CreateCompatibleDC(nullptr);
        HDC dst = ::CreateCompatibleDC(nullptr);
        HGDIOBJ oldSrc = ::SelectObject(src, strip);
        // Counts only real buttons, as the strip has no slice for a separator. With buttons A,
        // separator, B and 16 pixel images, B has slot 1 and its slice starts at x = 16.
        int slot = 0;
        for (auto& b : m_buttons) {
            if (b.style & TBBS_SEPARATOR) continue;
            BITMAPINFO bi = vek::ui::detail::TopDown32(m_image.cx, m_image.cy);
            void* bits = nullptr;
            b.image = ::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
            if (b.image) {
                HGDIOBJ old = ::SelectObject(dst, b.image);
                ::BitBlt(dst, 0, 0, m_image.cx, m_image.cy, src, slot * m_image.cx, 0, SRCCOPY);
                ::SelectObject(dst, old);
            }
            ++slot;
        }
        ::SelectObject(src, oldSrc);
        ::DeleteDC(src);
        ::DeleteDC(dst);
        ::DeleteObject(strip);
    }
    Rebuild();
    // Follows Rebuild because a picture can only be shown once the button has its window.
    MakePictures();
    return TRUE;
}

void CToolBar::Rebuild() {
    // Without a window there is no parent for the buttons; they stay in the list, and a later call
    // makes their windows.
    if (!m_hWnd) return;
    int x = 2;
    // With a 16 by 15 picture a button is 23 by 21. The first spans x 2 to 25, a separator after
    // it 25 to 33, and the next button 33 to 56.
    const int bw = m_image.cx + 7, bh = m_image.cy + 6;
    for (int i = 0; i < GetCount(); ++i) {
        Button& b = m_buttons[static_cast<size_t>(i)];
        if (b.style & TBBS_SEPARATOR) {
            b.rect = RECT{x, 2, x + 8, 2 + bh};
            x += 8;
            continue;
        }
        b.rect = RECT{x, 2, x + bw, 2 + bh};
        x += bw;
        // A button's window is made once; later passes only move it, so its procedure is not
        // replaced a second time.
        if (!b.hwnd) {
            // a check box drawn as a push button: it shows the checked state and
            // leaves the state to the command handlers
            b.hwnd = ::CreateWindowExW(0, WC_BUTTON, L"", WS_CHILD | WS_VISIBLE | BS_CHECKBOX | BS_PUSHLIKE | BS_BITMAP,
                                       b.rect.left, b.rect.top, bw, bh, m_hWnd,
                                       reinterpret_cast<HMENU>(static_cast<uintptr_t>(b.id)), nullptr, nullptr);
            if (b.hwnd) {
                // the toolbar learns which button is under the pointer (its hot picture)
                LONG_PTR old =
                    ::SetWindowLongPtrW(b.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HoverProc));
                ::SetPropW(b.hwnd, kToolHoverOldProc, reinterpret_cast<HANDLE>(old));
            }
        } else {
            ::MoveWindow(b.hwnd, b.rect.left, b.rect.top, bw, bh, TRUE);
        }
        if (b.hwnd) {
            ShowPicture(i);
            ::EnableWindow(b.hwnd, !(b.style & TBBS_DISABLED));
            ::SendMessageW(b.hwnd, BM_SETCHECK, (b.style & TBBS_CHECKED) ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
}

LRESULT CALLBACK CToolBar::HoverProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Read before anything else: WM_NCDESTROY removes the property below, yet the former procedure
    // must still receive that message.
    auto old = reinterpret_cast<WNDPROC>(::GetPropW(hwnd, kToolHoverOldProc));
    if (msg == WM_MOUSEMOVE || msg == WM_MOUSELEAVE)
        ::SendMessageW(::GetParent(hwnd), kToolHoverMessage, reinterpret_cast<WPARAM>(hwnd),
                       msg == WM_MOUSEMOVE);
    if (msg == WM_NCDESTROY) ::RemovePropW(hwnd, kToolHoverOldProc);
    return old ? ::CallWindowProcW(old, hwnd, msg, wParam, lParam)
               : ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

void CToolBar::FreePictures(Button& b) {
    for (HBITMAP& picture : b.pictures) {
        if (picture) ::DeleteObject(picture);
        // Cleared so that a second call does not delete the same handle again. The picture cut
        // from the strip, b.image, is left to the callers.
        picture = nullptr;
    }
}

// Each button's pictures from the image lists, by its place among the buttons
// that are no separators.
void CToolBar::MakePictures() {
    int slot = 0;
    for (int i = 0; i < GetCount(); ++i) {
        Button& b = m_buttons[static_cast<size_t>(i)];
        if (b.style & TBBS_SEPARATOR) continue;
        // The old bitmaps live until ShowPicture has put the new one on the button. Freed earlier,
        // they would still be on display, and a new bitmap could get the same handle value, which
        // ShowPicture would take for no change.
        HBITMAP old[kPictureStates];
        std::copy(std::begin(b.pictures), std::end(b.pictures), std::begin(old));
        for (int state = 0; state < kPictureStates; ++state)
            b.pictures[state] = ToolListPicture(m_lists[state], slot);
        ShowPicture(i);
        for (HBITMAP picture : old)
            if (picture) ::DeleteObject(picture);
        ++slot;
    }
}

// A disabled button shows its disabled picture, the button under the pointer
// its hot one, any other its normal one; a state without a list falls back to
// the normal list, and without that to the toolbar resource's picture.
void CToolBar::ShowPicture(int index) {
    // SetHot passes -1 when no button is hot, so an index out of range is normal here and does
    // nothing.
    if (index < 0 || index >= GetCount()) return;
    Button& b = m_buttons[static_cast<size_t>(index)];
    if (!b.hwnd) return;
    // Disabled is tested first, so a disabled button does not light up under the pointer.
    const int state = (b.style & TBBS_DISABLED) ? kPictureDisabled
                      : index == m_hot          ? kPictureHot
                                                : kPictureNormal;
    HBITMAP picture = b.pictures[state] ? b.pictures[state] : b.pictures[kPictureNormal];
    if (!picture) picture = b.image;
    // Skips the message when the picture stays the same, which spares a repaint.
    if (picture == b.shown) return;
    b.shown = picture;
    ::SendMessageW(b.hwnd, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
}

void CToolBar::SetHot(int index) {
    if (index == m_hot) return;
    const int previous = m_hot;
    // Must change before the two calls below, since ShowPicture compares its index with m_hot: the
    // previous button then gets its normal picture and the new one its hot picture.
    m_hot = index;
    ShowPicture(previous);
    ShowPicture(index);
}

LRESULT CToolBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    int state = -1;
    switch (message) {
    // The set and get messages share a state here. Both return the list held on arrival; only the
    // set messages replace it.
    case TB_SETIMAGELIST:
    case TB_GETIMAGELIST:
        state = kPictureNormal;
        break;
    case TB_SETHOTIMAGELIST:
    case TB_GETHOTIMAGELIST:
        state = kPictureHot;
        break;
    case TB_SETDISABLEDIMAGELIST:
    case TB_GETDISABLEDIMAGELIST:
        state = kPictureDisabled;
        break;
    case kToolHoverMessage: {
        const auto from = reinterpret_cast<HWND>(wParam);
        int index = -1;
        for (int i = 0; i < GetCount(); ++i)
            if (m_buttons[static_cast<size_t>(i)].hwnd == from) index = i;
        if (index < 0) return 0;
        if (lParam) {
            // Windows reports leaving once for each request, so tracking is requested when the
            // pointer enters a button and not on each move. The leave message goes to the button's
            // window, whose HoverProc passes it on.
            if (m_hot != index) {
                TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, from, 0};
                ::TrackMouseEvent(&track);
            }
            SetHot(index);
        } else if (m_hot == index) {
            // Only the hot button's leaving clears the state. If the pointer has already reached
            // button B, a late message from button A changes nothing.
            SetHot(-1);
        }
        return 0;
    }
    default:
        return CControlBar::WindowProc(message, wParam, lParam);
    }
    HIMAGELIST previous = m_lists[state];
    if (message == TB_SETIMAGELIST || message == TB_SETHOTIMAGELIST || message == TB_SETDISABLEDIMAGELIST) {
        // Only the handle is kept. MakePictures copies the images at once but reads the list again
        // on later calls, so the list must live until another takes its place.
        m_lists[state] = reinterpret_cast<HIMAGELIST>(lParam);
        MakePictures();
    }
    return reinterpret_cast<LRESULT>(previous);
}

UINT CToolBar::GetItemID(int index) const {
    return index >= 0 && index < GetCount() ? m_buttons[static_cast<size_t>(index)].id : 0;
}

// Separators are never matched, because they share one id and none of them stands for a command.
int CToolBar::CommandToIndex(UINT id) const {
    for (int i = 0; i < GetCount(); ++i)
        if (m_buttons[static_cast<size_t>(i)].id == id && id != ID_SEPARATOR) return i;
    return -1;
}

UINT CToolBar::GetButtonStyle(int index) const {
    return index >= 0 && index < GetCount() ? m_buttons[static_cast<size_t>(index)].style : 0;
}

void CToolBar::SetButtonStyle(int index, UINT style) {
    if (index < 0 || index >= GetCount()) return;
    Button& b = m_buttons[static_cast<size_t>(index)];
    // Command updates come back at every idle time and mostly change nothing; returning here
    // avoids needless repainting. Without a window the style is just stored, and Rebuild applies
    // it later.
    if (b.style == style) return;
    b.style = style;
    if (b.hwnd) {
        ShowPicture(index);
        ::EnableWindow(b.hwnd, !(style & TBBS_DISABLED));
        ::SendMessageW(b.hwnd, BM_SETCHECK, (style & TBBS_CHECKED) ? BST_CHECKED : BST_UNCHECKED, 0);
    }
}

void CToolBar::GetItemRect(int index, LPRECT rect) const {
    if (!rect) return;
    *rect = index >= 0 && index < GetCount() ? m_buttons[static_cast<size_t>(index)].rect : RECT{};
}

HWND CToolBar::GetButtonWindow(int index) const {
    return index >= 0 && index < GetCount() ? m_buttons[static_cast<size_t>(index)].hwnd : nullptr;
}

void CToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
    // One object serves all buttons, with index and id set anew for each. Separators are skipped
    // but still count in the index, which is a position in m_buttons.
    ToolCmdUI ui(this);
    ui.m_pOther = this;
    ui.m_nIndexMax = static_cast<UINT>(GetCount());
    for (int i = 0; i < GetCount(); ++i) {
        if (m_buttons[static_cast<size_t>(i)].style & TBBS_SEPARATOR) continue;
        ui.m_nIndex = static_cast<UINT>(i);
        ui.m_nID = m_buttons[static_cast<size_t>(i)].id;
        ui.DoUpdate(target, disableIfNoHandler);
    }
}

int CToolBar::BarHeight() const {
    // The button height of Rebuild, picture plus 6, with the 2 pixel margin above and below: 25
    // for a picture 15 high. Change both together.
    return m_image.cy + 6 + 4;
}

BOOL CToolBar::OnCommand(WPARAM wParam, LPARAM lParam) {
    auto from = reinterpret_cast<HWND>(lParam);
    // The sender is looked up by window handle, so notifications from other children go to the
    // base class. Those from a button end here, and only a click on an enabled one reaches the
    // frame, with the toolbar as its sender.
    for (const auto& b : m_buttons) {
        if (b.hwnd && b.hwnd == from) {
            // a button's click is the frame's command, as a menu item's is
            if (HIWORD(wParam) == BN_CLICKED && !(b.style & TBBS_DISABLED))
                ::SendMessageW(::GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(b.id, BN_CLICKED),
                               reinterpret_cast<LPARAM>(m_hWnd));
            return TRUE;
        }
    }
    return CControlBar::OnCommand(wParam, lParam);
}

// ---- status bar ----

BEGIN_MESSAGE_MAP(CStatusBar, CControlBar)
    ON_WM_PAINT()
    ON_WM_SIZE()
END_MESSAGE_MAP()

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
    // Only the edge is kept from the style, and the bottom is the default, where a toolbar takes
    // the top.
    m_dwStyle = (style & kBarAlign) ? (style & kBarAlign) : CBRS_ALIGN_BOTTOM;
    DWORD ws = WS_CHILD | (style & WS_VISIBLE);
    return CWnd::Create(BarClass(), nullptr, ws, CRect(0, 0, 0, 0), parent, id);
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
    if (count < 0 || (count > 0 && !ids)) return FALSE;
    m_panes.clear();
    BOOL ok = TRUE;
    for (int i = 0; i < count; ++i) {
        Pane p;
        p.id = ids[i];
        if (p.id != ID_SEPARATOR) {
            const wchar_t* text = nullptr;
            // With a buffer size of 0, LoadStringW returns a pointer into the resource itself.
            // That text need not end in a null, so it is copied by its length.
            int n = ::LoadStringW(nullptr, p.id, reinterpret_cast<LPWSTR>(&text), 0);
            if (n > 0 && text) p.text.assign(text, static_cast<size_t>(n));
            else ok = FALSE; // as the class library: an indicator needs its string
            // OnPaint insets the text by 3 pixels on each side, so 8 extra leave 2 to spare: a
            // text 30 wide gets a pane of 38, with 32 for the text. A pane whose string is missing
            // is still added.
            p.width = vek::ui::detail::TextWidth(static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)), p.text) + 8;
        } else {
            p.width = 100;
        }
        m_panes.push_back(p);
    }
    if (m_hWnd) Invalidate();
    return ok;
}

void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
    if (index < 0 || index >= GetCount()) return;
    Pane& p = m_panes[static_cast<size_t>(index)];
    p.id = id;
    p.style = style;
    p.width = std::max(0, width);
    // Repainting is enough, as no positions are stored: GetItemRect works them out from the widths
    // each time.
    if (m_hWnd) Invalidate();
}

void CStatusBar::GetPaneInfo(int index, UINT& id, UINT& style, int& width) const {
    if (index < 0 || index >= GetCount()) {
        id = style = 0;
        width = 0;
        return;
    }
    const Pane& p = m_panes[static_cast<size_t>(index)];
    id = p.id;
    style = p.style;
    width = p.width;
}

BOOL CStatusBar::SetPaneText(int index, LPCWSTR text, BOOL update) {
    if (index < 0 || index >= GetCount()) return FALSE;
    m_panes[static_cast<size_t>(index)].text = text ? text : L"";
    // Without update the new text is stored and appears at the next repaint.
    if (update && m_hWnd) Invalidate();
    return TRUE;
}

std::wstring CStatusBar::GetPaneText(int index) const {
    return index >= 0 && index < GetCount() ? m_panes[static_cast<size_t>(index)].text : std::wstring();
}

// Gives the first match. Unlike the toolbar's method it also finds a separator, which is a real
// pane here.
int CStatusBar::CommandToIndex(UINT id) const {
    for (int i = 0; i < GetCount(); ++i)
        if (m_panes[static_cast<size_t>(i)].id == id) return i;
    return -1;
}

void CStatusBar::GetItemRect(int index, LPRECT rect) const {
    if (!rect) return;
    *rect = RECT{};
    if (index < 0 || index >= GetCount() || !m_hWnd) return;
    RECT c;
    ::GetClientRect(m_hWnd, &c);
    // Say the client is 300 wide, with a stretching pane followed by fixed ones of 50 and 40.
    // Fixed is 52 + 42 = 94 and spare 300 - 4 - 94 = 202. The panes span 2 to 204, 206 to 256 and
    // 258 to 298.
    int fixed = 0, stretch = 0;
    for (const Pane& p : m_panes) {
        if (p.style & SBPS_STRETCH) ++stretch;
        else fixed += p.width + 2;
    }
    // stretching panes share what the fixed ones leave
    int spare = std::max(0, static_cast<int>(c.right) - 4 - fixed);
    int x = 2;
    for (int i = 0; i < GetCount(); ++i) {
        const Pane& p = m_panes[static_cast<size_t>(i)];
        int w = (p.style & SBPS_STRETCH) ? spare / std::max(1, stretch) : p.width;
        if (i == index) {
            *rect = RECT{x, 2, x + w, c.bottom - 1};
            return;
        }
        x += w + 2;
    }
}

int CStatusBar::BarHeight() const {
    TEXTMETRICW tm{};
    HDC dc = ::CreateCompatibleDC(nullptr);
    HGDIOBJ old = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    ::GetTextMetricsW(dc, &tm);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    // A font 16 high gives 24. If measuring fails, tm stays zero and the floor of 13 gives 21. A
    // memory DC is used, so the bar needs no window for this.
    return std::max<int>(tm.tmHeight, 13) + 8;
}

void CStatusBar::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    if (!dc) return;
    RECT c;
    ::GetClientRect(m_hWnd, &c);
    ::FillRect(dc, &c, ::GetSysColorBrush(COLOR_3DFACE));
    HGDIOBJ oldFont = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    int oldMode = ::SetBkMode(dc, TRANSPARENT);
    COLORREF oldColor = ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
    for (int i = 0; i < GetCount(); ++i) {
        RECT r;
        GetItemRect(i, &r);
        const Pane& p = m_panes[static_cast<size_t>(i)];
        if (!(p.style & SBPS_NOBORDERS)) ::FrameRect(dc, &r, ::GetSysColorBrush(COLOR_3DSHADOW));
        // A disabled pane keeps its border, drawn just above, and loses only its text.
        if (p.style & SBPS_DISABLED) continue;
        RECT t{r.left + 3, r.top, r.right - 3, r.bottom};
        std::wstring text = p.text;
        ::DrawTextW(dc, text.data(), static_cast<int>(text.size()), &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    ::SetTextColor(dc, oldColor);
    ::SetBkMode(dc, oldMode);
    ::SelectObject(dc, oldFont);
    ::EndPaint(m_hWnd, &ps);
}

void CStatusBar::OnSize(UINT, int, int) {
    // A new width moves the panes after a stretching one, so the whole bar is repainted and not
    // just the strip that came into view.
    Invalidate();
}

// ---- frame window ----

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
    ON_WM_SIZE()
    ON_WM_INITMENUPOPUP()
    ON_WM_DESTROY()
    ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
END_MESSAGE_MAP()

CFrameWnd::CFrameWnd() {
    // Listed from construction on, so ThreadFrames can return frames that have no window yet.
    t_frames.push_back(this);
}

CFrameWnd::~CFrameWnd() {
    t_frames.erase(std::remove(t_frames.begin(), t_frames.end(), this), t_frames.end());
}

std::vector<CFrameWnd*> CFrameWnd::ThreadFrames() {
    // Returns a copy, so a caller can walk it while frames come and go. The pointers in it can
    // still outlive their frames.
    return t_frames;
}

BOOL CFrameWnd::Create(LPCWSTR className, LPCWSTR title, DWORD style, const RECT& rect, CWnd* parent,
                       LPCWSTR menuName, DWORD exStyle, CCreateContext*) {
    HMENU menu = nullptr;
    if (menuName) {
        menu = ::LoadMenuW(AfxGetResourceHandle(), menuName);
        // A menu that was asked for but cannot be loaded fails the whole call; a caller that wants
        // no menu passes null.
        if (!menu) return FALSE;
    }
    if (!className)
        className = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW),
                                        reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1)));
    // CW_USEDEFAULT in left alone decides: position and size are then all left to the system, and
    // the rest of rect is ignored.
    bool byDefault = rect.left == CW_USEDEFAULT;
    int x = byDefault ? CW_USEDEFAULT : rect.left, y = byDefault ? CW_USEDEFAULT : rect.top;
    int w = byDefault ? CW_USEDEFAULT : rect.right - rect.left, h = byDefault ? CW_USEDEFAULT : rect.bottom - rect.top;
    // This is the class library's own flag and not a window style, so it is removed before the
    // window is made.
    style &= ~static_cast<DWORD>(FWS_ADDTOTITLE);
    if (!CWnd::CreateEx(exStyle, className, title, style, x, y, w, h, parent ? parent->m_hWnd : nullptr, menu)) {
        if (menu) ::DestroyMenu(menu);
        return FALSE;
    }
    // A child window cannot carry a menu bar, so a child frame only keeps the handle in
    // m_hMenuLoaded.
    if (menu && !(style & WS_CHILD)) ::SetMenu(m_hWnd, menu);
    m_hMenuLoaded = menu;
    return TRUE;
}

BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent, CCreateContext* context) {
    std::wstring title;
    const wchar_t* text = nullptr;
    int n = ::LoadStringW(AfxGetResourceHandle(), resourceId, reinterpret_cast<LPWSTR>(&text), 0);
    if (n > 0 && text) title.assign(text, static_cast<size_t>(n));
    // The title is the text before the first line break: "Editor\nText" gives "Editor". Without a
    // break, find returns npos and the whole string stays.
    title = title.substr(0, title.find(L'\n'));
    HICON icon = ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(resourceId));
    LPCWSTR cls = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW),
                                      reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1)), icon);
    // a frame without a menu resource has no menu
    HMENU probe = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(resourceId));
    // The probe only answers whether the menu exists, since Create treats a missing one as an
    // error. Create loads its own copy, so this one is released.
    if (probe) ::DestroyMenu(probe);
    return Create(cls, title.c_str(), style, rectDefault, parent, probe ? MAKEINTRESOURCEW(resourceId) : nullptr, 0,
                  context);
}

void CFrameWnd::RecalcLayout(BOOL) {
    if (!m_hWnd) return;
    RECT c;
    ::GetClientRect(m_hWnd, &c);
    int top = c.top, bottom = c.bottom;
    // Bars take their edge in the children's window order, each getting the full width and
    // reducing what is left. In a client 400 high, a toolbar of 25 and a status bar of 21 leave
    // the pane 25 to 379.
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        auto* bar = dynamic_cast<CControlBar*>(CWnd::FromHandlePermanent(child));
        // the bar's own visibility: a hidden frame still lays itself out
        if (!bar || !(::GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE)) continue;
        int h = bar->BarHeight();
        if (bar->GetBarStyle() & CBRS_ALIGN_BOTTOM) {
            bottom -= h;
            ::MoveWindow(child, c.left, bottom, c.right - c.left, h, TRUE);
        } else {
            ::MoveWindow(child, c.left, top, c.right - c.left, h, TRUE);
            top += h;
        }
    }
    // The pane comes last because it takes what the bars leave. If they need more than the whole
    // client height, its height is 0 and not negative.
    if (HWND pane = ::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST))
        ::MoveWindow(pane, c.left, top, c.right - c.left, std::max(0, bottom - top), TRUE);
}

void CFrameWnd::SetMessageText(LPCWSTR text) {
    auto* bar = dynamic_cast<CStatusBar*>(CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, AFX_IDW_STATUS_BAR)));
    // Pane 0 is the message pane. A frame without a status bar ignores the text.
    if (bar) bar->SetPaneText(0, text);
}

void CFrameWnd::UpdateControlBars() {
    // TRUE asks for buttons whose command has no handler in the frame to be disabled.
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        if (auto* bar = dynamic_cast<CControlBar*>(CWnd::FromHandlePermanent(child))) bar->OnUpdateCmdUI(this, TRUE);
}

void CFrameWnd::PostNcDestroy() {
    // Frames must therefore be made with new, never on the stack or as a member, and no pointer to
    // one may be used once its window is destroyed.
    delete this; // frames live as long as their windows
}

void CFrameWnd::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    // A minimized frame has no useful client area, and laying it out would squash the pane to
    // nothing. Restoring it sends another size message, which does the layout.
    if (type != SIZE_MINIMIZED) RecalcLayout();
}

void CFrameWnd::OnInitMenuPopup(CMenu* menu, UINT index, BOOL sysMenu) {
    CWnd::OnInitMenuPopup(menu, index, sysMenu);
    // The system menu's items are left to Windows. The others are updated just before the menu
    // shows, so their state is current each time.
    if (sysMenu || !menu) return;
    HMENU h = menu->GetSafeHmenu();
    CCmdUI ui;
    ui.m_hMenu = h;
    int count = ::GetMenuItemCount(h);
    // GetMenuItemCount returns -1 on failure; the maximum is then 0 and the loop does not run.
    ui.m_nIndexMax = static_cast<UINT>(std::max(0, count));
    for (int i = 0; i < count; ++i) {
        UINT id = ::GetMenuItemID(h, i);
        if (id == 0 || id == static_cast<UINT>(-1)) continue; // separators and submenus
        ui.m_nIndex = static_cast<UINT>(i);
        ui.m_nID = id;
        // Ids from 0xF000 up still reach their update handlers, but are not greyed for want of a
        // command handler. Clearing m_bAutoMenuEnable gives the same treatment to the whole menu.
        ui.DoUpdate(this, m_bAutoMenuEnable && id < 0xF000);
    }
}

LRESULT CFrameWnd::OnIdleUpdateCmdUI(WPARAM, LPARAM) {
    // A hidden frame skips the work, since nobody sees its buttons; an idle update after it is
    // shown brings them up to date.
    if (::IsWindowVisible(m_hWnd)) UpdateControlBars();
    return 0;
}

void CFrameWnd::OnDestroy() {
    CWnd::OnDestroy();
}
