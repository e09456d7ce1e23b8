// The dialog manager: dialogs from templates written in code, the default
// dialog procedure, the modal loop, keyboard navigation (IsDialogMessage:
// Tab, arrows within a group, Enter for the default button, Escape for
// Cancel, mnemonics) and the dialog-item helpers.

#include "platform/ui/UiInternal.h"

#ifdef VEK_UI_HAVE_GDI
#include "platform/gdi/WinGdi.h"
#endif

#include <QApplication>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace vek::ui::detail {
namespace {

// State of one dialog window, added by CreateFromTemplate once the window exists and erased by
// ForgetDialog when it is destroyed.
struct DialogInfo {
    HFONT font = nullptr;
    // True while the font is the one made for this dialog, which ForgetDialog then deletes.
    bool ownFont = false;
    // Average character size in pixels. A horizontal dialog unit is a quarter of cx, a vertical
    // one an eighth of cy.
    SIZE units{6, 13};
    int defId = IDOK;
    HWND savedFocus = nullptr;
    // Set by EndDialog and polled by the modal loop; the window itself still exists at that point.
    bool ended = false;
    INT_PTR result = 0;
    // Set if the modal loop disabled the owner itself. An owner that was already disabled must
    // stay so when the dialog ends.
    bool ownerDisabled = false;
    HWND owner = nullptr;
};

// Guards the map below. It is not recursive, so code holding it must not send messages or call
// anything that looks up a dialog again.
std::mutex g_lock;
std::map<HWND, DialogInfo>& Infos() {
    static std::map<HWND, DialogInfo> m;
    return m;
}

// Runs f under the lock, with null for a window that has no record. The pointer must not outlive
// the call, since another thread may erase the record; callers copy out what they need and act on
// windows afterwards.
template <class F> auto WithInfo(HWND hwnd, F&& f) -> decltype(f(std::declval<DialogInfo*>())) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = Infos().find(hwnd);
    return f(it == Infos().end() ? nullptr : &it->second);
}

DWORD StyleOf(HWND h) {
    return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
}
DWORD ExStyleOf(HWND h) {
    return static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE));
}
// Looks at the window's own style bits and not at its ancestors, so the controls of a dialog that
// is still hidden during creation count as usable.
bool Usable(HWND h) {
    DWORD s = StyleOf(h);
    return (s & WS_VISIBLE) && !(s & WS_DISABLED);
}

// Every control of a dialog in tab order, looking into control parents
// (nested pages and sheets) instead of taking them as controls.
void Collect(HWND parent, std::vector<HWND>& out, bool usableOnly) {
    for (HWND c : ChildrenInOrder(parent)) {
        // Tested before the descent, so a hidden or disabled page takes all its controls out of
        // the tab order.
        if (usableOnly && !Usable(c)) continue;
        if (ExStyleOf(c) & WS_EX_CONTROLPARENT) {
            Collect(c, out, usableOnly);
            continue;
        }
        out.push_back(c);
    }
}

// The dialog that owns the focus handling of a control: the outermost
// ancestor up to (and including) dlg.
bool IsInside(HWND dlg, HWND h) {
    // IsChild is false for the window itself, hence the separate comparison.
    return h && (h == dlg || IsChild(dlg, h));
}

void SetDefaultButtonStyle(HWND button, bool isDefault) {
    bool def = false;
    if (!button || !IsPushButton(button, &def)) return;
    // Skips buttons already in the wanted state, which avoids needless repaints as the focus
    // moves.
    if (def == isDefault) return;
    DWORD type = StyleOf(button) & BS_TYPEMASK;
    // The default look is part of the button type, so setting it would replace BS_OWNERDRAW and
    // the button would stop being drawn by its owner.
    if (type == BS_OWNERDRAW) return;
    DWORD next = isDefault ? (type == BS_SPLITBUTTON ? BS_DEFSPLITBUTTON : BS_DEFPUSHBUTTON)
                           : (type == BS_DEFSPLITBUTTON ? BS_SPLITBUTTON : BS_PUSHBUTTON);
    SendMessageW(button, BM_SETSTYLE, next, TRUE);
}

// The focus moves to ctl: a push button that gets it shows as the default,
// any other control brings the dialog's default button back.
void DlgSetFocus(HWND dlg, HWND ctl) {
    if (!ctl) return;
    LRESULT code = SendMessageW(ctl, WM_GETDLGCODE, 0, 0);
    // Copied out first, because the messages sent below may reach DefDlgProcW, which takes the
    // same lock.
    int defId = WithInfo(dlg, [](DialogInfo* i) { return i ? i->defId : IDOK; });
    std::vector<HWND> all;
    Collect(dlg, all, false);
    if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
        // The other buttons are reset first, so that at most one of the collected buttons shows as
        // the default.
        for (HWND h : all)
            if (h != ctl) SetDefaultButtonStyle(h, false);
        SetDefaultButtonStyle(ctl, true);
    } else {
        // Goes over every control, which both restores the dialog's default button and clears one
        // that had the look while it was focused.
        for (HWND h : all) SetDefaultButtonStyle(h, GetDlgCtrlID(h) == defId);
    }
    SetFocus(ctl);
    // Selects the whole text of an edit field, so typing replaces it.
    if (code & DLGC_HASSETSEL) SendMessageW(ctl, EM_SETSEL, 0, -1);
}

// A control whose text holds the mnemonic; the control to act on.
bool Mnemonic(HWND dlg, HWND from, wchar_t ch) {
    std::vector<HWND> all;
    Collect(dlg, all, true);
    if (all.empty()) return false;
    size_t start = 0;
    // The search starts after the current control and wraps round to it last. With four controls
    // and the focus on index 1 the order is 2, 3, 0, 1, so controls sharing a letter take turns.
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == from) start = i + 1;
    std::wstring want = CaseFold(std::wstring(1, ch));
    for (size_t k = 0; k < all.size(); ++k) {
        HWND c = all[(start + k) % all.size()];
        LRESULT code = SendMessageW(c, WM_GETDLGCODE, 0, 0);
        if (!(code & (DLGC_BUTTON | DLGC_STATIC))) continue;
        // A label with SS_NOPREFIX shows its ampersand as plain text and has no mnemonic. Buttons
        // are exempt, because the same style bit has another meaning for them.
        if ((code & DLGC_STATIC) && (StyleOf(c) & SS_NOPREFIX) && !(code & DLGC_BUTTON)) continue;
        wchar_t m = 0;
        StripMnemonic(WindowText(c), &m);
        if (!m || CaseFold(std::wstring(1, m)) != want) continue;
        if ((code & DLGC_STATIC) && !(code & DLGC_BUTTON)) {
            // a label gives the focus to the control after it
            HWND next = GetNextDlgTabItem(dlg, c, FALSE);
            if (next) SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), 1);
            return true;
        }
        // The key counts as used, though a group box can take neither focus nor click.
        if (code & DLGC_STATIC) return true; // a group box
        SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(c), 1);
        // The focus change runs handlers that may have destroyed the control.
        if (IsWindow(c)) SendMessageW(c, BM_CLICK, 0, 0);
        return true;
    }
    return false;
}

// For these messages the dialog procedure's return value is itself the result, such as the brush
// for a WM_CTLCOLOR message. For others it just says "handled" and the result is in
// DWLP_MSGRESULT.
bool ReturnsDirectly(UINT msg) {
    return msg == WM_COMPAREITEM || msg == WM_VKEYTOITEM || msg == WM_CHARTOITEM || msg == WM_QUERYDRAGICON ||
           msg == WM_INITDIALOG || (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC);
}

// Builds the window hidden, records it, creates the items in template order, sends WM_INITDIALOG,
// sets the focus and shows the window last. Handlers run along the way and may destroy the dialog,
// hence the repeated IsWindow tests.
HWND CreateFromTemplate(HINSTANCE instance, const DialogTemplate* t, HWND parent, DLGPROC proc, LPARAM param) {
    EnsureClasses();
    if (!t) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD style = t->style;
    DWORD exStyle = t->exStyle;
    // A page inside another dialog has no caption, and WS_EX_CONTROLPARENT lets Collect reach its
    // controls.
    if (style & DS_CONTROL) {
        style &= ~static_cast<DWORD>(WS_CAPTION | WS_SYSMENU);
        exStyle |= WS_EX_CONTROLPARENT;
    }
    if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
    HFONT font = CreateDialogFont(t->fontFace, t->pointSize, t->weight, t->italic != 0);
    SIZE units = FontBaseUnits(font);
    // Template sizes are dialog units of the client area. With units of 6 by 13, a size of 200 by
    // 100 becomes 300 by 163 pixels, as MulDiv rounds 162.5 up.
    RECT rc{0, 0, MulDiv(t->cx, units.cx, 4), MulDiv(t->cy, units.cy, 8)};
    // Grows the client size to the window size; rc.left and rc.top go negative by the width of the
    // frame.
    AdjustWindowRectEx(&rc, style & ~static_cast<DWORD>(WS_VISIBLE), FALSE, exStyle);
    POINT pos{MulDiv(t->x, units.cx, 4), MulDiv(t->y, units.cy, 8)};
    HWND owner = parent;
    if (!(style & WS_CHILD)) {
        // A caller may pass a control as the parent, but the owner that gets disabled must be the
        // top-level window.
        if (owner) owner = GetAncestor(owner, GA_ROOT);
        if (owner && !(style & DS_ABSALIGN)) ClientToScreen(owner, &pos);
    }
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if ((style & DS_CENTER) && !(style & WS_CHILD)) {
        MONITORINFO mi{sizeof mi, {}, {}, 0};
        HMONITOR mon = owner ? MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST)
                             : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
        if (GetMonitorInfoW(mon, &mi)) {
            // Centres on the work area of the owner's monitor, not on the owner itself.
            pos.x = mi.rcWork.left + (mi.rcWork.right - mi.rcWork.left - w) / 2;
            pos.y = mi.rcWork.top + (mi.rcWork.bottom - mi.rcWork.top - h) / 2;
        }
    } else {
        // The negative offsets move the frame outwards, so the client area and not the border
        // lands on the template position.
        pos.x += rc.left;
        pos.y += rc.top;
    }
    LPCWSTR cls = t->className.empty() ? WC_DIALOG : t->className.c_str();
    HWND dlg = CreateWindowExW(exStyle, cls, t->caption.c_str(), style & ~static_cast<DWORD>(WS_VISIBLE), pos.x,
                               pos.y, w, h, (style & WS_CHILD) ? parent : owner, nullptr, instance, nullptr);
    // No record exists yet, so the font has to be released here and not by ForgetDialog.
    if (!dlg) {
#ifdef VEK_UI_HAVE_GDI
        if (font) DeleteObject(font);
#endif
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> g(g_lock);
        // Messages sent during CreateWindowExW arrive before this record, which is why the lookups
        // must cope with null. It has to exist before WM_SETFONT below, which updates it.
        DialogInfo& info = Infos()[dlg];
        info.font = font;
        info.ownFont = font != nullptr;
        info.units = units;
        info.owner = owner;
    }
    // Set after creation, so the dialog procedure does not see WM_NCCREATE or WM_CREATE.
    // WM_SETFONT is among the first messages it gets.
    if (proc) SetWindowLongPtrW(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    if (font) SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    int defId = 0;
    for (const DialogItemTemplate& it : t->items) {
        if (!IsWindow(dlg)) return nullptr;
        HWND c = CreateWindowExW(it.exStyle | WS_EX_NOPARENTNOTIFY, it.className.c_str(), it.text.c_str(),
                                 it.style | WS_CHILD, MulDiv(it.x, units.cx, 4), MulDiv(it.y, units.cy, 8),
                                 MulDiv(it.cx, units.cx, 4), MulDiv(it.cy, units.cy, 8), dlg,
                                 reinterpret_cast<HMENU>(static_cast<intptr_t>(it.id)), instance, nullptr);
        if (!c) {
            // DS_NOFAILCREATE lets the dialog open without the items that could not be created;
            // otherwise one failure gives up the whole dialog.
            if (!(style & DS_NOFAILCREATE)) {
                DestroyWindow(dlg);
                return nullptr;
            }
            continue;
        }
        if (font) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        bool isDef = false;
        // The first default push button in the template wins. With none, the record keeps IDOK.
        if (!defId && IsPushButton(c, &isDef) && isDef) defId = it.id;
    }
    if (!IsWindow(dlg)) return nullptr;
    if (defId) WithInfo(dlg, [&](DialogInfo* i) { if (i) i->defId = defId; return 0; });
    DecorateFrame(dlg);
    HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
    LRESULT r = SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    if (!IsWindow(dlg)) return nullptr;
    // A zero result means the procedure has set the focus itself. A hidden page must not take the
    // focus either.
    if (r && (!(style & DS_CONTROL) || (style & WS_VISIBLE))) {
        // Looked up again, because WM_INITDIALOG may have hidden, disabled or added controls since
        // the first lookup.
        HWND f = GetNextDlgTabItem(dlg, nullptr, FALSE);
        if (f) DlgSetFocus(dlg, f);
    }
    // The procedure may already have shown the dialog itself.
    if ((style & WS_VISIBLE) && !IsWindowVisible(dlg)) {
        ShowWindow(dlg, SW_SHOWNORMAL);
        UpdateWindow(dlg);
    }
    return dlg;
}

} // namespace

// GetWindow walks from the top of the z-order down; the reversal puts the bottom child first.
// Changing a child's place in the z-order therefore changes its place in the tab order.
std::vector<HWND> ChildrenInOrder(HWND parent) {
    std::vector<HWND> out;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
    std::reverse(out.begin(), out.end());
    return out;
}

bool IsDialogWindow(HWND hwnd) {
    return WithInfo(hwnd, [](DialogInfo* i) { return i != nullptr; });
}

bool DialogEnded(HWND dlg);

// The dialogs whose modal loops run, on any thread (boxes of their own run on
// threads of their own), the latest started last.
static std::mutex g_runningLock;
static std::vector<HWND> g_running;

static void NoteModalLoop(HWND dlg, bool running) {
    std::lock_guard<std::mutex> g(g_runningLock);
    if (running) {
        g_running.push_back(dlg);
    } else if (auto it = std::find(g_running.begin(), g_running.end(), dlg); it != g_running.end()) {
        // Erased by value and not popped, as loops on different threads can end in any order.
        g_running.erase(it);
    }
}

// The latest started dialog other than `ending` whose modal loop still waits
// for an answer and can take the keyboard.
static HWND WaitingModalDialog(HWND ending) {
    std::vector<HWND> running;
    {
        std::lock_guard<std::mutex> g(g_runningLock);
        // Works on a copy, so the window calls below run without the lock.
        running = g_running;
    }
    for (size_t i = running.size(); i-- > 0;) {
        HWND dlg = running[i];
        // A dialog that has ended stays in the list until its loop wakes up, so it has to be
        // skipped here.
        if (dlg == ending || !IsWindow(dlg) || DialogEnded(dlg)) continue;
        // A box that is disabled as the owner of another modal dialog cannot take the keyboard.
        if (IsWindowVisible(dlg) && IsWindowEnabled(dlg)) return dlg;
    }
    return nullptr;
}

// The box a dialog ending on this thread handed the keyboard to: once the
// dialog's window is gone it is asked again, as the window system takes the
// keyboard from whatever window it had when it disappears.
static HWND& HandBackAfterDestroy() {
    // Per thread, as EndDialog sets it and DialogBoxIndirectParamW reads it on the thread running
    // the dialog.
    thread_local HWND waiting = nullptr;
    return waiting;
}

// The modal loop of a dialog; pretranslate (IsDialogMessage or the class
// library's pre-translation) sees each message first.
INT_PTR RunModalDialog(HWND dlg, const std::function<bool(MSG&)>& pretranslate) {
    HWND owner = WithInfo(dlg, [](DialogInfo* i) { return i ? i->owner : nullptr; });
    if (owner && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        WithInfo(dlg, [](DialogInfo* i) { if (i) i->ownerDisabled = true; return 0; });
    }
    if (IsWindow(dlg) && !IsWindowVisible(dlg)) ShowWindow(dlg, SW_SHOWNORMAL);
    ++ModalDepth();
    NoteModalLoop(dlg, true);
    MSG msg{};
    bool quit = false;
    for (;;) {
        // Tested before waiting, so a dialog ended during WM_INITDIALOG does not wait for a
        // message. A missing record means that the window was destroyed.
        bool ended = WithInfo(dlg, [](DialogInfo* i) { return !i || i->ended; });
        if (ended || !IsWindow(dlg)) break;
        // Takes messages for every window of the thread, so other windows go on painting while the
        // dialog is open.
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            quit = true;
            break;
        }
        if (got < 0) break;
        // True means the message has been dealt with; dispatching it again would deliver it twice.
        if (!pretranslate(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    --ModalDepth();
    NoteModalLoop(dlg, false);
    // Without a record the dialog was destroyed before its result could be read, which is reported
    // as -1.
    INT_PTR result = WithInfo(dlg, [](DialogInfo* i) { return i ? i->result : static_cast<INT_PTR>(-1); });
    bool reEnable = WithInfo(dlg, [](DialogInfo* i) { return i && i->ownerDisabled; });
    // EndDialog normally enables the owner and clears the flag, so this serves a loop that stopped
    // for another reason, such as a quit message.
    if (reEnable && owner && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (quit) {
        PostQuitMessage(static_cast<int>(msg.wParam)); // the quit belongs to the outer loop
        // A quit before any EndDialog gives 0, even if the record has gone and the result above
        // was -1.
        if (!WithInfo(dlg, [](DialogInfo* i) { return i && i->ended; })) result = 0;
    }
    return result;
}

// Does nothing for an unknown window. The font is picked up under the lock and deleted after it is
// released.
void ForgetDialog(HWND dlg) {
    HFONT font = nullptr;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = Infos().find(dlg);
        if (it == Infos().end()) return;
        if (it->second.ownFont) font = it->second.font;
        Infos().erase(it);
    }
#ifdef VEK_UI_HAVE_GDI
    if (font) DeleteObject(font);
#endif
}

bool DialogEnded(HWND dlg) {
    // An unknown window counts as not ended, unlike in the modal loop's own test, so callers have
    // to check separately that it exists.
    return WithInfo(dlg, [](DialogInfo* i) { return i && i->ended; });
}

HWND CreateDialogFromTemplate(HINSTANCE instance, const DialogTemplate* t, HWND parent, DLGPROC proc, LPARAM param) {
    return CreateFromTemplate(instance, t, parent, proc, param);
}

const DialogTemplate* FindDialogResource(LPCWSTR name);

} // namespace vek::ui::detail

using namespace vek::ui::detail;

// The template is a DialogTemplate object built in code, not the packed memory block that Windows
// uses.
HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc, LPARAM param) {
    return CreateFromTemplate(instance, tmpl, parent, proc, param);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    const DialogTemplate* t = FindDialogResource(name);
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return CreateFromTemplate(instance, t, parent, proc, param);
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc, LPARAM param) {
    HWND dlg = CreateFromTemplate(instance, tmpl, parent, proc, param);
    if (!dlg) return -1;
    // Clears a window left from an earlier dialog, so the one read below was set during this loop.
    HandBackAfterDestroy() = nullptr;
    INT_PTR r = RunModalDialog(dlg, [dlg](MSG& m) { return IsDialogMessageW(dlg, &m) != 0; });
    // EndDialog merely hides the window; it is destroyed here, after the loop has returned the
    // result.
    if (IsWindow(dlg)) DestroyWindow(dlg);
    if (HWND waiting = std::exchange(HandBackAfterDestroy(), nullptr); waiting && IsWindow(waiting))
        SetForegroundWindow(waiting);
    return r;
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    const DialogTemplate* t = FindDialogResource(name);
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return -1;
    }
    return DialogBoxIndirectParamW(instance, t, parent, proc, param);
}

// Marks the dialog as ended, hides it and passes on the activation. The window lives on until its
// modal loop returns, so the calling handler can still use it.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    HWND owner = nullptr;
    bool reEnable = false;
    bool known = WithInfo(dialog, [&](DialogInfo* i) {
        if (!i) return false;
        i->ended = true;
        i->result = result;
        owner = i->owner;
        reEnable = i->ownerDisabled;
        // Cleared so that the modal loop does not enable the owner a second time.
        i->ownerDisabled = false;
        return true;
    });
    if (!known) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Must come before the dialog is hidden: a disabled owner cannot be activated, and the window
    // system might bring another application forward.
    if (reEnable && owner && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (IsChild(dialog, GetFocus())) SetFocus(dialog);
    // Read before hiding, which changes the active window.
    bool wasActive = GetActiveWindow() == dialog;
    SetWindowPos(dialog, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
    // A box that ends over another box still waiting for its answer (a box of
    // the open shown during a question at start-up) hands the keyboard and the
    // front to that box, not to its owner: the owner would cover the question.
    if (wasActive) {
        if (HWND waiting = WaitingModalDialog(dialog)) {
            SetForegroundWindow(waiting);
            HandBackAfterDestroy() = waiting;
        } else if (owner && IsWindow(owner)) {
            SetForegroundWindow(owner);
        }
    }
    PostMessageW(dialog, WM_NULL, 0, 0); // wakes the modal loop
    return TRUE;
}

// The dialog procedure sees each message first; a zero result lets the default handling below run.
LRESULT DefDlgProcW(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dlg, DWLP_DLGPROC))) {
        // Cleared so that a handler that sets no result returns 0 and not the value left by an
        // earlier message.
        SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 0);
        INT_PTR r = proc(dlg, msg, wParam, lParam);
        // The procedure may have destroyed the dialog, and its window data can then no longer be
        // read.
        if (!IsWindow(dlg)) return r;
        if (r) return ReturnsDirectly(msg) ? r : GetWindowLongPtrW(dlg, DWLP_MSGRESULT);
    }
    switch (msg) {
    case WM_CLOSE: {
        // Closing acts like the Cancel button. A disabled button blocks it, while a dialog without
        // one still gets the command, with a null handle.
        HWND cancel = GetDlgItem(dlg, IDCANCEL);
        if (!cancel || IsWindowEnabled(cancel))
            PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    case WM_SETFONT:
        WithInfo(dlg, [&](DialogInfo* i) {
            if (i) {
                // A different font belongs to the sender, so ForgetDialog must not delete it.
                if (i->ownFont && i->font != reinterpret_cast<HFONT>(wParam)) i->ownFont = false;
                i->font = reinterpret_cast<HFONT>(wParam);
                // Keeps MapDialogRect in step with the new font.
                i->units = FontBaseUnits(i->font);
            }
            return 0;
        });
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(WithInfo(dlg, [](DialogInfo* i) { return i ? i->font : nullptr; }));
    case DM_GETDEFID: {
        int id = WithInfo(dlg, [](DialogInfo* i) { return i ? i->defId : 0; });
        // The low word holds the id and the high word the marker that tells a real answer from 0.
        return id ? MAKELRESULT(id, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID: {
        int old = WithInfo(dlg, [&](DialogInfo* i) {
            int o = i ? i->defId : 0;
            if (i) i->defId = static_cast<int>(wParam);
            return o;
        });
        // The old button is cleared before the new one is set, so when both ids are the same the
        // button still ends up as the default.
        if (old) SetDefaultButtonStyle(GetDlgItem(dlg, old), false);
        if (wParam) SetDefaultButtonStyle(GetDlgItem(dlg, static_cast<int>(wParam)), true);
        return TRUE;
    }
    case DM_REPOSITION:
        return 0;
    case WM_NEXTDLGCTL: {
        HWND target;
        // The message has two forms: with a nonzero low word in lParam, wParam is the window to
        // focus; otherwise wParam is the direction, nonzero meaning backwards.
        if (LOWORD(lParam))
            target = reinterpret_cast<HWND>(wParam);
        else
            target = GetNextDlgTabItem(dlg, GetFocus(), wParam != 0);
        if (target && IsInside(dlg, target)) DlgSetFocus(dlg, target);
        return 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND f = GetFocus();
            // Remembers the control, so that it gets the focus back when the dialog is activated
            // again.
            if (f && IsChild(dlg, f)) WithInfo(dlg, [&](DialogInfo* i) { if (i) i->savedFocus = f; return 0; });
        } else {
            // The saved control is focused with plain SetFocus and not DlgSetFocus, which would
            // select all of an edit field's text and lose the user's selection.
            HWND saved = WithInfo(dlg, [](DialogInfo* i) { return i ? i->savedFocus : nullptr; });
            if (saved && IsWindow(saved) && IsChild(dlg, saved))
                SetFocus(saved);
            else if (HWND f = GetNextDlgTabItem(dlg, nullptr, FALSE))
                DlgSetFocus(dlg, f);
        }
        return 0;
    case WM_SETFOCUS: {
        // The dialog window does not keep the focus for itself; it passes it on to the last used
        // control or the first tab stop.
        HWND saved = WithInfo(dlg, [](DialogInfo* i) { return i ? i->savedFocus : nullptr; });
        if (saved && IsWindow(saved) && IsChild(dlg, saved))
            SetFocus(saved);
        else if (HWND f = GetNextDlgTabItem(dlg, nullptr, FALSE))
            DlgSetFocus(dlg, f);
        return 0;
    }
#ifdef VEK_UI_HAVE_GDI
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_3DFACE));
        SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
        // A system brush, which the receiver must not delete.
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_3DFACE));
#endif
    case WM_NCDESTROY: {
        // The window gets its last default handling before the record goes, along with a font it
        // may have used until now.
        LRESULT r = DefWindowProcW(dlg, msg, wParam, lParam);
        ForgetDialog(dlg);
        return r;
    }
    default:
        return DefWindowProcW(dlg, msg, wParam, lParam);
    }
}

// Returns TRUE when the message was used or has been dispatched here, so the caller must not
// dispatch it as well. FALSE means that it was not for this dialog.
BOOL IsDialogMessageW(HWND dlg, LPMSG msg) {
    if (!msg || !dlg || !IsWindow(dlg)) return FALSE;
    if (!IsInside(dlg, msg->hwnd)) return FALSE;
    switch (msg->message) {
    case WM_KEYDOWN: {
        // Passes the message along, so that a control can claim this particular key with
        // DLGC_WANTMESSAGE.
        LRESULT code = SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        if (code & DLGC_WANTMESSAGE) break;
        switch (msg->wParam) {
        case VK_TAB:
            if (!(code & DLGC_WANTTAB)) {
                SendMessageW(dlg, WM_NEXTDLGCTL, GetKeyState(VK_SHIFT) < 0 ? 1 : 0, 0);
                return TRUE;
            }
            break;
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
            if (!(code & DLGC_WANTARROWS)) {
                bool previous = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
                HWND next = GetNextDlgGroupItem(dlg, msg->hwnd, previous);
                // A control alone in its group gets itself back, and the focus stays where it is.
                if (next && next != msg->hwnd) {
                    SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), 1);
                    // an automatic radio button is chosen as the focus arrives
                    if ((SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) &&
                        (StyleOf(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                        SendMessageW(next, BM_CLICK, 0, 0);
                }
                return TRUE;
            }
            break;
        case VK_ESCAPE:
        case VK_CANCEL: {
            HWND cancel = GetDlgItem(dlg, IDCANCEL);
            if (!cancel || IsWindowEnabled(cancel))
                SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
            return TRUE;
        }
        case VK_RETURN:
        case VK_EXECUTE: {
            HWND focus = GetFocus();
            // A focused push button has the default look through DlgSetFocus, so Enter presses
            // that one and not the dialog's own default button.
            if (focus && IsChild(dlg, focus) && (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)) {
                if (IsWindowEnabled(focus))
                    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(focus), BN_CLICKED),
                                 reinterpret_cast<LPARAM>(focus));
            } else {
                DWORD def = static_cast<DWORD>(SendMessageW(dlg, DM_GETDEFID, 0, 0));
                int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
                HWND button = GetDlgItem(dlg, id);
                // The command goes out even if no such button exists, so a dialog without an OK
                // button can still react to Enter.
                if (!button || IsWindowEnabled(button))
                    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
            }
            return TRUE;
        }
        default:
            break;
        }
        break;
    }
    case WM_CHAR: {
        LRESULT code = SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        // A plain letter works as a mnemonic just where the control does not take typed text. With
        // Alt it arrives as WM_SYSCHAR below, which skips this test.
        if (code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE)) break;
        if (msg->wParam == L'\t' && (code & DLGC_WANTTAB)) break;
        if (Mnemonic(dlg, msg->hwnd, static_cast<wchar_t>(msg->wParam))) return TRUE;
        break;
    }
    case WM_SYSCHAR:
        if (Mnemonic(dlg, msg->hwnd, static_cast<wchar_t>(msg->wParam))) return TRUE;
        break;
    default:
        break;
    }
    // A key that was not used here is translated, and the WM_CHAR this produces comes back through
    // this function as a message of its own.
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

HWND GetNextDlgTabItem(HWND dlg, HWND control, BOOL previous) {
    std::vector<HWND> all;
    Collect(dlg, all, true);
    if (all.empty()) return nullptr;
    auto isStop = [](HWND h) { return (StyleOf(h) & WS_TABSTOP) != 0; };
    size_t n = all.size();
    auto pos = std::find(all.begin(), all.end(), control);
    // Also reached when the given control is hidden or disabled, since those are not collected.
    if (pos == all.end()) {
        // no starting control: the first (or last) tab stop
        if (!previous) {
            for (HWND h : all) if (isStop(h)) return h;
        } else {
            for (size_t k = n; k-- > 0;) if (isStop(all[k])) return all[k];
        }
        return nullptr;
    }
    size_t at = static_cast<size_t>(pos - all.begin());
    // Running k up to n includes the control itself, so a single tab stop is its own successor.
    // Backwards from index 0 of 5, k = 1 gives (0 + 5 - 1) % 5 = 4.
    for (size_t k = 1; k <= n; ++k) {
        size_t i = previous ? (at + n - k) % n : (at + k) % n;
        if (isStop(all[i])) return all[i];
    }
    return control;
}

HWND GetNextDlgGroupItem(HWND dlg, HWND control, BOOL previous) {
    if (!control || !IsInside(dlg, control)) {
        std::vector<HWND> all;
        Collect(dlg, all, true);
        return all.empty() ? nullptr : all.front();
    }
    HWND parent = GetParent(control);
    // Not filtered by Usable, because a hidden control with WS_GROUP still marks the edge of a
    // group.
    std::vector<HWND> sib = ChildrenInOrder(parent);
    auto pos = std::find(sib.begin(), sib.end(), control);
    if (pos == sib.end()) return control;
    size_t at = static_cast<size_t>(pos - sib.begin());
    // The group runs back to the nearest WS_GROUP control, which belongs to it, and forward to the
    // next one, which does not.
    size_t start = at;
    while (start > 0 && !(StyleOf(sib[start]) & WS_GROUP)) --start;
    size_t end = at + 1;
    while (end < sib.size() && !(StyleOf(sib[end]) & WS_GROUP)) ++end;
    size_t n = end - start;
    for (size_t k = 1; k < n; ++k) {
        // Wraps within the group: for indexes 2 to 4, going on from 4 gives 2 + (2 + 1) % 3 = 2,
        // and going back from 2 gives 2 + (0 + 3 - 1) % 3 = 4.
        size_t i = start + (previous ? (at - start + n - k) % n : (at - start + k) % n);
        if (Usable(sib[i])) return sib[i];
    }
    return control;
}

// Needs the units in the dialog's record, so it fails for windows that were not created from a
// template.
BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    if (!rect) return FALSE;
    SIZE units{};
    bool ok = WithInfo(dialog, [&](DialogInfo* i) {
        if (i) units = i->units;
        return i != nullptr;
    });
    if (!ok) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    rect->left = MulDiv(rect->left, units.cx, 4);
    rect->right = MulDiv(rect->right, units.cx, 4);
    rect->top = MulDiv(rect->top, units.cy, 8);
    rect->bottom = MulDiv(rect->bottom, units.cy, 8);
    return TRUE;
}

LONG GetDialogBaseUnits() {
    // Measured once, on the first call; the font is needed for the measurement alone.
    static SIZE units = [] {
        HFONT f = CreateDialogFont(L"MS Shell Dlg", 8, 400, false);
        SIZE u = FontBaseUnits(f);
#ifdef VEK_UI_HAVE_GDI
        if (f) DeleteObject(f);
#endif
        return u;
    }();
    return MAKELONG(units.cx, units.cy);
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maxCount) {
    // Emptied first, so a missing control leaves an empty string and not old buffer contents.
    if (text && maxCount > 0) text[0] = 0;
    HWND c = GetDlgItem(dialog, id);
    if (!c) return 0;
    return static_cast<UINT>(SendMessageW(c, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(text)));
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) return FALSE;
    // Returns the control's own answer: a date picker refuses WM_SETTEXT, so the result is FALSE
    // for it.
    return SendMessageW(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")) ? TRUE : FALSE;
}

// Accepts blanks around one decimal number and nothing else, so "12a" fails. As failure also
// returns 0, translated is what tells it from a real zero.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated) *translated = FALSE;
    HWND c = GetDlgItem(dialog, id);
    if (!c) return 0;
    std::wstring t = WindowText(c);
    size_t i = 0;
    while (i < t.size() && (t[i] == L' ' || t[i] == L'\t')) ++i;
    bool negative = false;
    if (isSigned && i < t.size() && (t[i] == L'-' || t[i] == L'+')) {
        negative = t[i] == L'-';
        ++i;
    }
    if (i >= t.size() || t[i] < L'0' || t[i] > L'9') return 0;
    unsigned long long v = 0;
    for (; i < t.size() && t[i] >= L'0' && t[i] <= L'9'; ++i) {
        v = v * 10 + static_cast<unsigned>(t[i] - L'0');
        // Checked after each digit, so v cannot overflow. The signed limit is one above the
        // largest positive value, to let -2147483648 through; the positive case is refused below.
        if (v > (isSigned ? 0x80000000ull : 0xFFFFFFFFull)) return 0; // out of range
    }
    while (i < t.size() && (t[i] == L' ' || t[i] == L'\t')) ++i;
    if (i != t.size()) return 0;
    if (isSigned && !negative && v > 0x7FFFFFFFull) return 0;
    if (translated) *translated = TRUE;
    // A negative number comes back as its 32-bit pattern: -5 returns 0xFFFFFFFB, which the caller
    // casts to int.
    if (isSigned) return static_cast<UINT>(negative ? -static_cast<long long>(v) : static_cast<long long>(v));
    return static_cast<UINT>(v);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // The same bits read two ways: 0xFFFFFFFF is written as "-1" or as "4294967295".
    std::wstring t = isSigned ? std::to_wstring(static_cast<int>(value)) : std::to_wstring(value);
    return SetDlgItemTextW(dialog, id, t.c_str());
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(dialog, id);
    // A missing control gives 0, which cannot be told from a control that answers 0.
    return c ? SendMessageW(c, msg, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) return FALSE;
    SendMessageW(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND c = GetDlgItem(dialog, id);
    return c ? static_cast<UINT>(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    // Accepts the two ends of the range in either order.
    if (firstId > lastId) std::swap(firstId, lastId);
    bool any = false;
    for (HWND c : ChildrenInOrder(dialog)) {
        int id = GetDlgCtrlID(c);
        if (id < firstId || id > lastId) continue;
        // Goes to every direct child whose id is in the range, whatever its kind. If checkId lies
        // outside the range, all of them end up unchecked.
        SendMessageW(c, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
        any = true;
    }
    return any ? TRUE : FALSE;
}
