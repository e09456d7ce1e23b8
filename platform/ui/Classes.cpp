// The window classes of the standard controls and dialogs, registered once
// for the process (when the library is loaded, and again on demand).

#include "platform/ui/UiInternal.h"
#include "platform/user/UserLayer.h"

#include <mutex>

namespace vek::ui::detail {
namespace {

// Registers the window classes of the controls and dialogs through a table of calls that pairs
// each class name with its window procedure, style bits, extra window bytes, cursor and
// background. A static object runs the table while the library loads, and the two public init
// functions ask for it on demand. They share one std::once_flag, so the table runs a single time,
// and a caller that arrives meanwhile waits until it is complete.
void Register(LPCWSTR name, WNDPROC proc, UINT style, int extra, LPCWSTR cursor, int background) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = style | CS_GLOBALCLASS;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = extra;
    wc.hCursor = LoadCursorW(nullptr, cursor);
    // Zero gives a null brush. A nonzero value is a system colour index plus one, carried in the
    // handle itself, as COLOR_3DFACE + 1 for dialogs.
    wc.hbrBackground = background ? reinterpret_cast<HBRUSH>(static_cast<intptr_t>(background)) : nullptr;
    wc.lpszClassName = name;
    RegisterClassExW(&wc); // an existing class (a second call) is fine
}

void RegisterAll() {
    // Extra bytes for one pointer per control window; the dialog class takes DLGWINDOWEXTRA
    // instead, which DefDlgProcW needs.
    const int ptr = static_cast<int>(sizeof(void*));
    Register(WC_BUTTON, ButtonProc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, ptr, IDC_ARROW, 0);
    Register(WC_STATIC, StaticProc, CS_DBLCLKS | CS_PARENTDC, ptr, IDC_ARROW, 0);
    Register(WC_EDIT, EditProc, CS_DBLCLKS | CS_PARENTDC, ptr, IDC_IBEAM, 0);
    Register(WC_LISTBOX, ListBoxProc, CS_DBLCLKS, ptr, IDC_ARROW, 0);
    Register(WC_COMBOBOX, ComboBoxProc, CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, ptr, IDC_ARROW, 0);
    Register(TRACKBAR_CLASS, TrackbarProc, CS_DBLCLKS, ptr, IDC_ARROW, 0);
    Register(UPDOWN_CLASS, UpDownProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, ptr, IDC_ARROW, 0);
    Register(PROGRESS_CLASS, ProgressProc, CS_HREDRAW | CS_VREDRAW, ptr, IDC_ARROW, 0);
    Register(HOTKEY_CLASS, HotKeyProc, 0, ptr, IDC_ARROW, 0);
    Register(DATETIMEPICK_CLASS, DateTimeProc, 0, ptr, IDC_ARROW, 0);
    Register(WC_TABCONTROL, TabProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, ptr, IDC_ARROW, 0);
    Register(WC_LISTVIEW, ListViewProc, CS_DBLCLKS, ptr, IDC_ARROW, 0);
    Register(WC_TREEVIEW, TreeViewProc, CS_DBLCLKS, ptr, IDC_ARROW, 0);
    Register(TOOLTIPS_CLASS, ToolTipProc, CS_DBLCLKS | CS_SAVEBITS, ptr, IDC_ARROW, 0);
    Register(WC_DIALOG, DefDlgProcW, CS_DBLCLKS | CS_SAVEBITS, DLGWINDOWEXTRA, IDC_ARROW, COLOR_3DFACE + 1);
    vek::user::SetWindowCreatedObserver(&HookAcceptFiles);
}

struct OnLoad {
    OnLoad() { EnsureClasses(); }
} g_onLoad;

} // namespace

void EnsureClasses() {
    static std::once_flag once;
    std::call_once(once, RegisterAll);
}

} // namespace vek::ui::detail

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
    // The size must match exactly; the class flags are not consulted, since the classes are
    // registered together.
    if (!icc || icc->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
    vek::ui::detail::EnsureClasses();
    return TRUE;
}

void InitCommonControls() {
    vek::ui::detail::EnsureClasses();
}
