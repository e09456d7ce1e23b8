// CObject, CCmdTarget and CWnd: run-time classes, message-map search,
// the permanent and temporary handle maps of each thread, attaching objects to
// new windows through a creation hook, message dispatch with reflection to
// controls, and the pre-translation walk.

#include "platform/ui/Afx.h"
#include "platform/ui/UiInternal.h"

#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

namespace vek::ui::detail {
void HookAcceptFiles(HWND hwnd);
int& ModalDepth();

// One instance of this exists for each thread, so the maps need no lock. An object attached on one
// thread is not found by FromHandle or AfxWndProc on another, where its handle looks unknown.
struct AfxThreadState {
    // Plain pointers: the map does not own these objects. An entry is made by Attach and goes in
    // Detach, so an object must be detached before its memory is freed.
    std::unordered_map<HWND, CWnd*> permanent;
    // Owned here. The objects live until DeleteTempMap runs or a permanent object is attached to
    // the same window.
    std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
    // The object waiting for the next window created on this thread. CbtHook clears it when it
    // takes it, and AfxUnhookWindowCreate reads null as taken.
    CWnd* pendingCreate = nullptr;
    HHOOK hook = nullptr;
    // The message now being dispatched by AfxWndProc. Default and the reflection to controls read
    // their parameters from here, so it has to be right again after each nested dispatch.
    MSG lastSent{};
    // The window whose UpdateData is running, or null. OnCommand and OnNotify swallow control
    // notifications sent to this window.
    HWND lockout = nullptr;
    CWinThread* thread = nullptr;
};

AfxThreadState& State() {
    thread_local AfxThreadState s;
    return s;
}

void ClearTempDCs();
} // namespace vek::ui::detail

using vek::ui::detail::State;

// ---- CObject ----
CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), nullptr, &CObject::_GetBaseClass};

CRuntimeClass* CObject::GetRuntimeClass() const {
    return &classCObject;
}

// Walks from this class towards the root and compares addresses, not names. A class counts as
// derived from itself, and a null base gives FALSE.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    for (const CRuntimeClass* c = this; c; c = c->m_pfnGetBaseClass ? c->m_pfnGetBaseClass() : nullptr)
        if (c == base) return TRUE;
    return FALSE;
}

BOOL CObject::IsKindOf(const CRuntimeClass* cls) const {
    return GetRuntimeClass()->IsDerivedFrom(cls);
}

// ---- CCmdTarget ----
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

// Searches the most derived map first, then each base, and returns the first match, so a derived
// entry hides a base entry for the same message. Code and id matter just for commands and
// notifications; other callers pass 0 for both.
const AFX_MSGMAP_ENTRY* CCmdTarget::FindEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id) {
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->pfn; ++e) {
            UINT m = e->nMessage;
            // The number of a registered message is known at run time, so the entry holds a
            // pointer to it and the value is read on each search.
            if (m == WM_REGISTERED_MARKER) {
                if (!e->pnRegMsg || *e->pnRegMsg != message) continue;
            } else if (m != message) {
                continue;
            }
            if (message == WM_COMMAND || message == WM_NOTIFY) {
                // The id range is inclusive at both ends: an entry with nID 100 and nLastID 105
                // matches 100 and 105 but not 106.
                if (e->nCode != code || id < e->nID || id > e->nLastID) continue;
            } else if (message == WM_REFLECT_BASE + WM_COMMAND || message == WM_REFLECT_BASE + WM_NOTIFY) {
                // A reflected entry sits in the control's own map, so the id is not compared, just
                // the notification code.
                if (e->nCode != code) continue;
            }
            return e;
        }
    }
    return nullptr;
}

// Serves four kinds of request, told apart by the arguments: a user-interface update, a query
// whether a command has a handler, a notification (pExtra set) and a plain command. FALSE means
// that nothing in this object's maps took it, and the caller may route it elsewhere.
BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
    const AFX_MSGMAP* map = GetMessageMap();
    if (static_cast<UINT>(nCode) == CN_UPDATE_COMMAND_UI) {
        auto* ui = static_cast<CCmdUI*>(pExtra);
        for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
            for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->pfn; ++e) {
                if (e->nMessage != WM_COMMAND || e->nCode != CN_UPDATE_COMMAND_UI || nID < e->nID || nID > e->nLastID)
                    continue;
                // The flag is cleared before each handler. One that sets it again lets the search
                // go on to further entries and base maps; otherwise the first match ends it.
                if (ui) ui->m_bContinueRouting = FALSE;
                LRESULT r = 0;
                e->pfn(this, nID, 0, reinterpret_cast<LPARAM>(ui), &r);
                if (!ui || !ui->m_bContinueRouting) return TRUE;
            }
        }
        return FALSE;
    }
    if (pHandlerInfo && static_cast<UINT>(nCode) == CN_COMMAND) {
        // only whether a command handler exists: nothing is called
        for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
            for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->pfn; ++e)
                if (e->nMessage == WM_COMMAND && e->nCode == CN_COMMAND && nID >= e->nID && nID <= e->nLastID)
                    return TRUE;
        return FALSE;
    }
    if (pExtra) { // a notification
        auto* n = static_cast<AFX_NOTIFY*>(pExtra);
        // The code in the notification header wins over nCode; nCode serves when there is no
        // header.
        UINT code = n->pNMHDR ? n->pNMHDR->code : static_cast<UINT>(nCode);
        // several entries may match: an _EX handler that declines passes on
        for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
            for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->pfn; ++e) {
                if (e->nMessage != WM_NOTIFY || e->nCode != code || nID < e->nID || nID > e->nLastID) continue;
                if (e->pfn(this, nID, nID, reinterpret_cast<LPARAM>(n->pNMHDR), n->pResult)) return TRUE;
            }
        }
        return FALSE;
    }
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->pfn; ++e) {
            if (e->nMessage != WM_COMMAND || e->nCode != static_cast<UINT>(nCode) || nID < e->nID || nID > e->nLastID)
                continue;
            LRESULT r = 0;
            // A handler that returns FALSE declines, and the search goes on with later entries and
            // base maps. This is why the loop is written out here: FindEntry would stop at the
            // first match.
            if (e->pfn(this, nID, 0, 0, &r)) return TRUE;
        }
    }
    return FALSE;
}

// ---- CWnd ----
IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
ON_WM_NCDESTROY()
END_MESSAGE_MAP()

CWnd::CWnd() = default;

// Wraps a handle without entering it in the permanent map. Such an object gets no messages, and
// its destructor leaves the window alone.
CWnd::CWnd(HWND hwnd) : m_hWnd(hwnd) {}

CWnd::~CWnd() {
    auto& perm = State().permanent;
    auto it = perm.find(m_hWnd);
    // Temporary objects and plain wrappers fail this test, because the map does not name them for
    // the handle. By now the derived parts are gone, so the WM_NCDESTROY sent from DestroyWindow
    // reaches the CWnd versions of the virtual methods, and a derived PostNcDestroy cannot delete
    // the object a second time.
    if (m_hWnd && it != perm.end() && it->second == this) {
        // the object goes before its window: the window goes too
        ::DestroyWindow(m_hWnd);
        // OnNcDestroy normally has cleared m_hWnd already. If the window could not be destroyed,
        // the map entry must still go, or it would point at a dead object.
        if (m_hWnd) Detach();
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    if (!hwnd) return nullptr;
    auto& perm = State().permanent;
    auto it = perm.find(hwnd);
    return it == perm.end() ? nullptr : it->second;
}

// Prefers the permanent object, then a temporary one made earlier, and otherwise makes one. The
// result is null just for a null handle. A temporary object must not be kept: DeleteTempMap, or an
// Attach to the same window, frees it.
CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd) return nullptr;
    if (CWnd* p = FromHandlePermanent(hwnd)) return p;
    auto& temp = State().temporary;
    auto it = temp.find(hwnd);
    if (it != temp.end()) return it->second.get();
    // The temporary object has the class of the window's control, so that the
    // class library's casts of GetDlgItem's answer hold.
    std::unique_ptr<CWnd> w;
    // The buffer starts zeroed, so a failed call leaves an empty name, which matches no control
    // class and gives a plain CWnd.
    wchar_t cls[64] = {};
    ::GetClassNameW(hwnd, cls, 64);
    // Window class names ignore case, while the comparisons below use lower-case literals:
    // "Button" has to match L"button".
    std::wstring c = vek::ui::detail::CaseFold(cls);
    if (c == L"button") w = std::make_unique<CButton>();
    else if (c == L"static") w = std::make_unique<CStatic>();
    else if (c == L"edit") w = std::make_unique<CEdit>();
    else if (c == L"listbox") w = std::make_unique<CListBox>();
    else if (c == L"combobox") w = std::make_unique<CComboBox>();
    else if (c == L"msctls_trackbar32") w = std::make_unique<CSliderCtrl>();
    else if (c == L"msctls_updown32") w = std::make_unique<CSpinButtonCtrl>();
    else if (c == L"msctls_progress32") w = std::make_unique<CProgressCtrl>();
    else if (c == L"msctls_hotkey32") w = std::make_unique<CHotKeyCtrl>();
    else if (c == L"systabcontrol32") w = std::make_unique<CTabCtrl>();
    else if (c == L"syslistview32") w = std::make_unique<CListCtrl>();
    else if (c == L"systreeview32") w = std::make_unique<CTreeCtrl>();
    else if (c == L"tooltips_class32") w = std::make_unique<CToolTipCtrl>();
    else w = std::make_unique<CWnd>();
    w->m_hWnd = hwnd;
    CWnd* raw = w.get();
    temp[hwnd] = std::move(w);
    return raw;
}

void CWnd::DeleteTempMap() {
    auto& temp = State().temporary;
    for (auto& [h, w] : temp) w->m_hWnd = nullptr; // temporaries own no window
    temp.clear();
    vek::ui::detail::ClearTempDCs();
}

// Refuses a null handle, an object that already has a window, and a window that already has a
// permanent object. This keeps the pairing one to one within the thread.
BOOL CWnd::Attach(HWND hwnd) {
    if (!hwnd || m_hWnd) return FALSE;
    auto& perm = State().permanent;
    if (perm.count(hwnd)) return FALSE;
    perm[hwnd] = this;
    m_hWnd = hwnd;
    // a temporary object for the window gives way
    auto& temp = State().temporary;
    auto it = temp.find(hwnd);
    if (it != temp.end()) {
        // Cleared before the erase, so the temporary object is destroyed without a handle to the
        // window that now belongs to this object.
        it->second->m_hWnd = nullptr;
        temp.erase(it);
    }
    return TRUE;
}

// Breaks the link without destroying the window, whose handle is returned. The window procedure is
// not touched; UnsubclassWindow restores that as well.
HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (h) {
        auto& perm = State().permanent;
        auto it = perm.find(h);
        // The entry goes only if it names this object. Detaching a wrapper must not unregister the
        // permanent object of the same window.
        if (it != perm.end() && it->second == this) perm.erase(it);
    }
    m_hWnd = nullptr;
    return h;
}

// Attaches before the procedure is replaced, so that AfxWndProc finds the object from its first
// message on. PreSubclassWindow runs in between, with m_hWnd set but the old procedure still in
// place.
BOOL CWnd::SubclassWindow(HWND hwnd) {
    if (!hwnd || !::IsWindow(hwnd) || !Attach(hwnd)) return FALSE;
    PreSubclassWindow();
    auto old = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    // A window of a class made by AfxRegisterWndClass already has AfxWndProc. Storing that as the
    // super procedure would make DefWindowProc call back into the dispatch without end, so
    // m_pfnSuper stays null and DefWindowProcW is used.
    if (old != &AfxWndProc) m_pfnSuper = old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* parent) {
    if (!parent) return FALSE;
    // If the dialog has no such control, GetDlgItem gives null and SubclassWindow answers FALSE.
    return SubclassWindow(::GetDlgItem(parent->m_hWnd, static_cast<int>(nID)));
}

HWND CWnd::UnsubclassWindow() {
    if (!m_hWnd) return nullptr;
    // The old procedure goes back before Detach, while m_hWnd is still known. From then on the
    // window runs without the object.
    if (m_pfnSuper) ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

namespace {

// Runs inside CreateWindowExW before the new window gets its first message. Attaching here lets
// the object see WM_NCCREATE and WM_CREATE, which would be missed if it were attached after the
// call returned.
LRESULT CALLBACK CbtHook(int code, WPARAM wParam, LPARAM lParam) {
    auto& st = State();
    if (code == HCBT_CREATEWND && st.pendingCreate) {
        CWnd* w = st.pendingCreate;
        // Cleared before anything else, so that further windows created during this creation, such
        // as child windows, are not tied to the same object.
        st.pendingCreate = nullptr;
        auto hwnd = reinterpret_cast<HWND>(wParam);
        if (w->Attach(hwnd)) {
            w->PreSubclassWindow();
            auto old = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
            if (old != &AfxWndProc) w->m_pfnSuper = old;
        }
    }
    return CallNextHookEx(st.hook, code, wParam, lParam);
}

std::mutex g_classLock;
std::set<std::wstring>& ClassNames() {
    // Allocated once and not freed, so the name pointers handed out by AfxRegisterWndClass stay
    // valid while static objects are being destroyed.
    static auto* s = new std::set<std::wstring>;
    return *s;
}

} // namespace

// Must be followed by the creation call and then by AfxUnhookWindowCreate on the same thread. A
// handler may create another window meanwhile: the inner pair reuses the hook and removes it,
// which does no harm since the outer object was taken from pendingCreate before.
void AfxHookWindowCreate(CWnd* wnd) {
    auto& st = State();
    if (!st.hook) st.hook = SetWindowsHookExW(WH_CBT, &CbtHook, nullptr, GetCurrentThreadId());
    st.pendingCreate = wnd;
}

BOOL AfxUnhookWindowCreate() {
    auto& st = State();
    // Null means that the hook took the object, so a window creation did begin. It has to be read
    // before the next line clears it.
    bool attached = st.pendingCreate == nullptr;
    st.pendingCreate = nullptr;
    if (st.hook) {
        UnhookWindowsHookEx(st.hook);
        st.hook = nullptr;
    }
    return attached ? TRUE : FALSE;
}

// Builds the class name from the arguments, so that equal arguments share one class. Style 8,
// cursor handle 0x10003, no brush and no icon give "Afx:8:10003:0:0". The pointer returned stays
// valid, since elements of a std::set do not move and a registered name is not erased.
LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
    wchar_t name[96];
    swprintf(name, 96, L"Afx:%x:%lx:%lx:%lx", classStyle, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(cursor)),
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(background)),
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(icon)));
    std::lock_guard<std::mutex> g(g_classLock);
    auto [it, added] = ClassNames().insert(name);
    if (added) {
        WNDCLASSW wc{};
        wc.style = classStyle;
        wc.lpfnWndProc = &AfxWndProc;
        wc.hCursor = cursor;
        wc.hbrBackground = background;
        wc.hIcon = icon;
        wc.lpszClassName = it->c_str();
        // A class that exists already counts as success. After another failure the name is taken
        // out again, so that a later call retries instead of returning a name with no class behind
        // it.
        if (!::RegisterClassW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            ClassNames().erase(it);
            return nullptr;
        }
    }
    return it->c_str();
}

BOOL AfxRegisterClass(WNDCLASSW* wc) {
    if (!wc) return FALSE;
    WNDCLASSW existing{};
    // A class of this name is accepted as it stands; its style and procedure are not compared with
    // those in wc.
    if (::GetClassInfoW(wc->hInstance, wc->lpszClassName, &existing)) return TRUE;
    return ::RegisterClassW(wc) != 0;
}

// Gets the creation data by reference, and CreateEx then uses what is left in it, so an override
// can change class, style, position or parent. Returning FALSE cancels the creation.
BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
    if (!cs.lpszClass) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW));
    return TRUE;
}

void CWnd::PreSubclassWindow() {}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
    // The fields follow the order of CREATESTRUCTW, which is nearly that of the arguments
    // reversed: height before width and y before x.
    CREATESTRUCTW cs{lpParam, AfxGetInstanceHandle(), nIDorHMenu, hWndParent, nHeight, nWidth, y, x,
                     static_cast<LONG>(dwStyle), lpszWindowName, lpszClassName, dwExStyle};
    if (!PreCreateWindow(cs)) {
        // No window means no WM_NCDESTROY, so the final call is made by hand. An object that
        // deletes itself there is gone afterwards, and nothing may touch it after this line.
        PostNcDestroy();
        return FALSE;
    }
    AfxHookWindowCreate(this);
    HWND h = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx,
                               cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    // Done before the result is tested, so that after a failed creation neither the hook nor a
    // pending pointer is left to catch the next window.
    AfxUnhookWindowCreate();
    if (!h) return FALSE;
    if (cs.dwExStyle & WS_EX_ACCEPTFILES) vek::ui::detail::HookAcceptFiles(h);
    vek::ui::detail::DecorateFrame(h);
    return TRUE;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                    CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
    // Turns edges into a size: a rect of 10, 20, 110, 60 becomes position 10, 20 with width 100
    // and height 40. For a child window the system takes the menu argument as the control id,
    // hence the cast of nID.
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, pParentWnd ? pParentWnd->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<uintptr_t>(nID)), lpParam);
}

BOOL CWnd::Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                  UINT nID, CCreateContext*) {
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID, nullptr);
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    return ::DestroyWindow(m_hWnd);
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

void CWnd::PostNcDestroy() {}

// Passes the message to the procedure that was replaced, which for a subclassed control holds its
// whole behaviour. Without one, the system default applies.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Repeats the current message with the parameters it arrived with. Changes a handler makes to its
// own decoded arguments are therefore not seen. It makes sense only while a message for this
// window is being dispatched.
LRESULT CWnd::Default() {
    const MSG& m = State().lastSent;
    return DefWindowProc(m.message, m.wParam, m.lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

// Order of handling: commands and notifications go their own way, then the control concerned may
// answer for itself, and last this window's map is searched. FALSE sends the message on to
// DefWindowProc, and *pResult is then left unset.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    LRESULT r = 0;
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *pResult = 1;
            return TRUE;
        }
        return FALSE;
    }
    if (message == WM_NOTIFY) {
        auto* n = reinterpret_cast<NMHDR*>(lParam);
        // OnNotify reads the header without a check of its own, so a null header or sender is
        // stopped here.
        if (n && n->hwndFrom && OnNotify(wParam, lParam, &r)) {
            *pResult = r;
            return TRUE;
        }
        return FALSE;
    }
    // messages about a control that the control may handle itself
    HWND child = nullptr;
    switch (message) {
    case WM_DRAWITEM:
        // For a menu, hwndItem holds a menu handle instead of a window, so there is no control to
        // reflect to.
        if (lParam && reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->CtlType != ODT_MENU)
            child = reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem;
        break;
    case WM_MEASUREITEM:
        if (lParam && reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->CtlType != ODT_MENU)
            child = ::GetDlgItem(m_hWnd, static_cast<int>(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->CtlID));
        break;
    case WM_DELETEITEM:
        if (lParam) child = reinterpret_cast<DELETEITEMSTRUCT*>(lParam)->hwndItem;
        break;
    case WM_COMPAREITEM:
        if (lParam) child = reinterpret_cast<COMPAREITEMSTRUCT*>(lParam)->hwndItem;
        break;
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
        // Null when the message comes from the window's own scroll bar. The reflection is then
        // skipped and this window's map decides.
        child = reinterpret_cast<HWND>(lParam);
        break;
    default:
        if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) child = reinterpret_cast<HWND>(lParam);
        break;
    }
    if (child && ReflectLastMsg(child, &r)) {
        *pResult = r;
        return TRUE;
    }
    UINT id = 0;
    UINT lookup = message;
    // The seven colour messages share one map entry, WM_CTLCOLOR, and the handler gets the kind as
    // a number from 0 to 6. WM_CTLCOLOREDIT, one above WM_CTLCOLORMSGBOX, gives 1 and
    // WM_CTLCOLORSTATIC gives 6.
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        lookup = WM_CTLCOLOR;
        id = message - WM_CTLCOLORMSGBOX;
    }
    const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), lookup, 0, 0);
    if (!e) return FALSE;
    r = 0;
    // A handler that declines leads straight to DefWindowProc; base maps are not searched for a
    // second entry.
    if (!e->pfn(this, id, wParam, lParam, &r)) return FALSE;
    *pResult = r;
    return TRUE;
}

// Splits the command into id (low word), code (high word) and control. A command from a control is
// offered to the control first, and the rest go through OnCmdMsg by id.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT nID = LOWORD(wParam);
    auto hWndCtrl = reinterpret_cast<HWND>(lParam);
    int nCode = HIWORD(wParam);
    if (!hWndCtrl) {
        nCode = CN_COMMAND; // a menu (0) or an accelerator (1)
    } else {
        // notifications caused by data exchange are not handled
        if (State().lockout == m_hWnd) return TRUE;
        if (ReflectLastMsg(hWndCtrl)) return TRUE;
        // Id 0 cannot be routed to a handler, so such a command ends here once the control itself
        // has declined it.
        if (nID == 0) return FALSE;
    }
    return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) {
    auto* n = reinterpret_cast<NMHDR*>(lParam);
    if (State().lockout == m_hWnd) return TRUE;
    if (ReflectLastMsg(n->hwndFrom, pResult)) return TRUE;
    AFX_NOTIFY notify{pResult, n};
    return OnCmdMsg(static_cast<UINT>(n->idFrom), static_cast<int>(n->code), &notify, nullptr);
}

// Finds the control's object in the permanent map only: a temporary object has no message map
// entries of interest to a user. The message itself comes from lastSent, so this must run while
// the parent's message is still the current one.
BOOL CWnd::ReflectLastMsg(HWND hWndChild, LRESULT* pResult) {
    CWnd* w = FromHandlePermanent(hWndChild);
    if (!w) return FALSE;
    return w->SendChildNotifyLastMsg(pResult);
}

BOOL CWnd::SendChildNotifyLastMsg(LRESULT* pResult) {
    const MSG& m = State().lastSent;
    return OnChildNotify(m.message, m.wParam, m.lParam, pResult);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    return ReflectChildNotify(message, wParam, lParam, pResult);
}

// Runs on the control's object and searches its map under the message number raised by
// WM_REFLECT_BASE. That keeps a message the parent received apart from the same message sent to
// the control directly.
BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    LRESULT r = 0;
    const AFX_MSGMAP_ENTRY* e = nullptr;
    UINT id = 0;
    switch (message) {
    case WM_COMMAND:
        e = FindEntry(GetMessageMap(), WM_REFLECT_BASE + WM_COMMAND, HIWORD(wParam), 0);
        break;
    case WM_NOTIFY:
        if (lParam) e = FindEntry(GetMessageMap(), WM_REFLECT_BASE + WM_NOTIFY, reinterpret_cast<NMHDR*>(lParam)->code, 0);
        break;
    default:
        if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
            e = FindEntry(GetMessageMap(), WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0);
            id = message - WM_CTLCOLORMSGBOX;
            if (e) {
                // The handler's result is the brush. Null counts as not handled, so OnWndMsg goes
                // on to the parent's own colour entry.
                if (!e->pfn(this, id, wParam, lParam, &r) || !r) return FALSE; // no brush: the parent decides
                if (pResult) *pResult = r;
                return TRUE;
            }
            return FALSE;
        }
        e = FindEntry(GetMessageMap(), WM_REFLECT_BASE + message, 0, 0);
        break;
    }
    if (!e) return FALSE;
    BOOL handled = e->pfn(this, id, wParam, lParam, &r);
    if (pResult) *pResult = r;
    return handled;
}

// Offers the message to the target window first, then to each parent that has a permanent object,
// up to and including hWndStop. The first TRUE ends the walk and tells the caller that the message
// is used up. If hWndStop is not on the way up, the walk ends at the top.
BOOL CWnd::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg) {
    for (HWND h = pMsg->hwnd; h; h = ::GetParent(h)) {
        if (CWnd* w = FromHandlePermanent(h))
            if (w->PreTranslateMessage(pMsg)) return TRUE;
        if (h == hWndStop) break;
    }
    return FALSE;
}

void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::ContinueModal() {
    return (m_nFlags & WF_CONTINUEMODAL) != 0;
}

// Stores the result, then clears the flag that ContinueModal reports. The posted WM_NULL does
// nothing itself but wakes a loop that is waiting for a message, so that it can test the flag. A
// second call replaces the result and posts nothing.
void CWnd::EndModalLoop(int nResult) {
    m_nModalResult = nResult;
    if (m_nFlags & WF_CONTINUEMODAL) {
        m_nFlags &= ~static_cast<UINT>(WF_CONTINUEMODAL);
        ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
    }
}

// Runs DoDataExchange with this window locked out, so that the notifications controls send while
// they are being filled do not reach the handlers. The previous value is put back, because one
// exchange may start inside another. TRUE means that no step failed.
BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange dx(this, bSaveAndValidate);
    auto& st = State();
    HWND old = st.lockout;
    st.lockout = m_hWnd;
    DoDataExchange(&dx);
    st.lockout = old;
    return dx.m_bFailed ? FALSE : TRUE;
}

// Treats the RECT as two points, left/top and right/bottom, which lie one after the other in
// memory, and converts each.
void CWnd::ClientToScreen(LPRECT r) const {
    ::ClientToScreen(m_hWnd, reinterpret_cast<POINT*>(r));
    ::ClientToScreen(m_hWnd, reinterpret_cast<POINT*>(r) + 1);
}

void CWnd::ScreenToClient(LPRECT r) const {
    ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(r));
    ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(r) + 1);
}

void CWnd::GetWindowText(std::wstring& text) const {
    text = GetWindowText();
}

std::wstring CWnd::GetWindowText() const {
    return vek::ui::detail::WindowText(m_hWnd);
}

int CWnd::GetDlgItemText(int id, std::wstring& text) const {
    text = vek::ui::detail::WindowText(::GetDlgItem(m_hWnd, id));
    return static_cast<int>(text.size());
}

// Ids in the range that have no control are skipped. 0 means that none is checked, so 0 is no use
// as a button id here.
int CWnd::GetCheckedRadioButton(int first, int last) const {
    for (int id = first; id <= last; ++id)
        if (HWND h = ::GetDlgItem(m_hWnd, id))
            if (::SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED) return id;
    return 0;
}

// A child window has no owner, so its parent is returned instead. The object may be a temporary
// one.
CWnd* CWnd::GetOwner() const {
    return FromHandle(::GetWindow(m_hWnd, GW_OWNER) ? ::GetWindow(m_hWnd, GW_OWNER) : ::GetParent(m_hWnd));
}

// Climbs while the window has WS_CHILD and stops at the first that has not: for a button in a
// dialog that is the dialog, even if another window owns the dialog.
CWnd* CWnd::GetTopLevelParent() const {
    HWND h = m_hWnd;
    while (h && (::GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) h = ::GetParent(h);
    return FromHandle(h);
}

// Bits are removed first and then added, so a bit in both ends up set: 0x50000000 with 0x10000000
// removed and 0x08000000 added gives 0x48000000. FALSE means that nothing changed, and the flags
// are then not used either.
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
    DWORD style = GetStyle();
    DWORD next = (style & ~remove) | add;
    if (style == next) return FALSE;
    ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(next));
    // The window keeps its size, place and order; the call just applies the caller's extra flags,
    // such as SWP_FRAMECHANGED, which frame styles need before they show.
    if (flags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
    DWORD style = GetExStyle();
    DWORD next = (style & ~remove) | add;
    if (style == next) return FALSE;
    ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(next));
    if (flags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

// Centres on the given window, or else on the parent of a child window or the owner of another.
// Child positions are worked out in the parent's client coordinates, others in screen coordinates,
// as SetWindowPos expects.
void CWnd::CenterWindow(CWnd* alternateOwner) {
    DWORD style = GetStyle();
    HWND center = alternateOwner ? alternateOwner->m_hWnd : nullptr;
    if (!center) center = (style & WS_CHILD) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
    RECT me{}, area{}, work{};
    ::GetWindowRect(m_hWnd, &me);
    MONITORINFO mi{sizeof mi, {}, {}, 0};
    ::GetMonitorInfoW(::MonitorFromWindow(center ? center : m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
    work = mi.rcWork;
    if (style & WS_CHILD) {
        HWND parent = ::GetParent(m_hWnd);
        ::GetClientRect(parent, &area);
        ::GetClientRect(center ? center : parent, &area);
        ::MapWindowPoints(center ? center : parent, parent, reinterpret_cast<POINT*>(&area), 2);
        work = area;
    } else if (center && ::IsWindowVisible(center) && !::IsIconic(center)) {
        ::GetWindowRect(center, &area);
    } else {
        // An owner that is missing, hidden or minimized gives no useful place, so the work area of
        // the monitor is used.
        area = work;
    }
    int w = me.right - me.left, h = me.bottom - me.top;
    // With an area from 100 to 500 and a width of 200, the middle is 300 and x becomes 200.
    int x = (area.left + area.right) / 2 - w / 2;
    int y = (area.top + area.bottom) / 2 - h / 2;
    if (!(style & WS_CHILD)) {
        // Keeps the window inside the work area: from 0 to 1920 with a width of 400, an x of 1700
        // becomes 1520. The left and top limits are applied last, so a window larger than the area
        // keeps its upper left corner visible.
        x = std::max<int>(work.left, std::min<int>(x, work.right - w));
        y = std::max<int>(work.top, std::min<int>(y, work.bottom - h));
    } else {
        RECT pr{};
        ::GetWindowRect(m_hWnd, &pr);
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::DragAcceptFiles(BOOL accept) {
    ::DragAcceptFiles(m_hWnd, accept);
}

// Sends to each child before that child's own children, and waits for each answer. With deep FALSE
// just the direct children get the message.
void CWnd::SendMessageToDescendants(UINT m, WPARAM w, LPARAM l, BOOL deep) {
    for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        ::SendMessageW(c, m, w, l);
        if (deep && ::GetWindow(c, GW_CHILD)) {
            CWnd tmp;
            // The handle is lent to the local object without Attach, because the child may have a
            // permanent object already. It is taken back before the destructor runs.
            tmp.m_hWnd = c;
            tmp.SendMessageToDescendants(m, w, l, TRUE);
            tmp.m_hWnd = nullptr;
        }
    }
}

// ---- default handlers ----
int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
// These handlers ignore their decoded arguments and let Default repeat the raw message. An
// override that calls its base version therefore gets the behaviour of the replaced procedure or
// of the system.
void CWnd::OnDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnEnable(BOOL) { Default(); }
// The answer of the default procedure is the brush itself, so the cast loses nothing.
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
void CWnd::OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnMButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnMButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnXButtonUp(UINT, UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnMouseLeave() { Default(); }
void CWnd::OnMouseHover(UINT, CPoint) { Default(); }
int CWnd::OnMouseActivate(CWnd*, UINT, UINT) { return static_cast<int>(Default()); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
void CWnd::OnActivateApp(BOOL, DWORD) { Default(); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT) { Default(); }
void CWnd::OnMeasureItem(int, LPMEASUREITEMSTRUCT) { Default(); }
void CWnd::OnDropFiles(HDROP) { Default(); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
void CWnd::OnWindowPosChanging(WINDOWPOS*) { Default(); }
void CWnd::OnWindowPosChanged(WINDOWPOS*) { Default(); }
LRESULT CWnd::OnNcHitTest(CPoint) { return Default(); }
void CWnd::OnNcLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnNcLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnNcRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnNcRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
BOOL CWnd::OnCopyData(CWnd*, COPYDATASTRUCT*) { return static_cast<BOOL>(Default()); }
UINT CWnd::OnGetDlgCode() { return static_cast<UINT>(Default()); }
BOOL CWnd::OnQueryEndSession() { return static_cast<BOOL>(Default()); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
void CWnd::OnInitMenuPopup(CMenu*, UINT, BOOL) { Default(); }
void CWnd::OnMenuSelect(UINT, UINT, HMENU) { Default(); }
void CWnd::OnAppCommand(CWnd*, UINT, UINT, UINT) { Default(); }
void CWnd::OnSettingChange(UINT, LPCWSTR) { Default(); }
void CWnd::OnParentNotify(UINT, LPARAM) { Default(); }

// The last message of a window. The order matters: the default procedure still needs m_hWnd and
// m_pfnSuper, then the link is cut, and PostNcDestroy comes last because an override may delete
// the object there.
void CWnd::OnNcDestroy() {
    // the main window of a thread that goes ends the thread's message loop
    if (CWinThread* t = AfxGetThread(); t && t->m_pMainWnd == this) {
        t->m_pMainWnd = nullptr;
        ::PostQuitMessage(0);
    }
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
    Default();
    HWND h = m_hWnd;
    // The old procedure is put back only if AfxWndProc is still the current one. If other code has
    // subclassed the window since, writing here would cut that code out.
    if (m_pfnSuper && ::IsWindow(h) && ::GetWindowLongPtrW(h, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&AfxWndProc))
        ::SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    Detach();
    PostNcDestroy();
}

// The window procedure for all attached windows. A handle with no permanent object on this thread
// gets the system default.
LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* w = CWnd::FromHandlePermanent(hwnd);
    if (!w) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    auto& st = State();
    // A handler may cause further messages before it calls Default. If WM_SIZE leads to a nested
    // WM_SETTEXT, the copy makes lastSent name WM_SIZE again when the inner call returns.
    MSG saved = st.lastSent;
    st.lastSent = MSG{hwnd, message, wParam, lParam, 0, {}};
    LRESULT r = w->WindowProc(message, wParam, lParam);
    st.lastSent = saved;
    // After a normal OnNcDestroy the map has no entry for the handle, so this fails. The object
    // may be deleted by then, which is why the test compares pointers and does not read through w.
    if (message == WM_NCDESTROY && CWnd::FromHandlePermanent(hwnd) == w) {
        // a handler that did not pass WM_NCDESTROY on: the object lets go all the same
        w->m_pfnSuper = nullptr;
        w->Detach();
        w->PostNcDestroy();
    }
    return r;
}

namespace vek::ui::detail {
// Stores the pointer for the calling thread only, so it has to be called on the thread the object
// stands for. Ownership stays with the caller.
void SetThreadObject(CWinThread* t) {
    State().thread = t;
}
CWinThread* ThreadObject() {
    return State().thread;
}
} // namespace vek::ui::detail
