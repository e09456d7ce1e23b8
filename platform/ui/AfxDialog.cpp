// CDialog and dialog data exchange: modal and modeless dialogs from
// templates, the modal loop with the class library's pre-translation, and the
// DDX_/DDV_ functions (a failure focuses the control and ends the exchange).

#include "platform/ui/Afx.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiInternal.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cwchar>
#include <cwctype>
#include <limits>

namespace vek::ui::detail {
INT_PTR RunModalDialog(HWND dlg, const std::function<bool(MSG&)>& pretranslate);
}

namespace {

// The dialog procedure of the class library's dialogs: the window's own
// procedure (AfxWndProc) does the work; the default dialog processing runs
// after it.
INT_PTR CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM) {
    // The result stays FALSE for every message, which tells the dialog manager that nothing was
    // handled here, so its default processing goes ahead.
    return FALSE;
}

// The result is cut from a buffer of 512 characters. The callers here put only numbers into short
// fixed texts, which stay well below that; a caller that passes free text would need a larger
// buffer.
std::wstring Format(const wchar_t* fmt, ...) {
    wchar_t buf[512];
    va_list ap;
    va_start(ap, fmt);
    vswprintf(buf, 512, fmt, ap);
    va_end(ap);
    return buf;
}

} // namespace

// WM_INITDIALOG and WM_SETFONT go through private handlers that wrap the overridable OnInitDialog
// and OnSetFont, so centring and the default font handling still happen when a derived dialog
// replaces those.
IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
ON_MESSAGE(WM_SETFONT, HandleSetFont)
END_MESSAGE_MAP()

CDialog::CDialog() = default;

// The number is packed into the name pointer by MAKEINTRESOURCEW, so both constructors lead to the
// same lookup in Template(). No string stands behind such a pointer, and it must not be read as
// text.
CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCEW(nIDTemplate)), m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd) {}

// Only the pointer is kept, and Template() looks it up again later (in DoModal and when centring),
// so the string must live as long as the dialog object.
CDialog::CDialog(LPCWSTR lpszTemplateName, CWnd* pParentWnd)
    : m_lpszTemplateName(lpszTemplateName), m_pParentWnd(pParentWnd) {}

// Overrides of a derived class are already out of reach here, so a dialog that needs its own
// handlers while the window goes has to be destroyed earlier.
CDialog::~CDialog() {
    if (m_hWnd) DestroyWindow();
}

// The template is copied, so the caller may free or change its own after the call. A null parent
// leaves the one from the constructor in place.
BOOL CDialog::InitModalIndirect(const DialogTemplate* tmpl, CWnd* pParentWnd) {
    if (!tmpl) return FALSE;
    m_ownTemplate = std::make_unique<DialogTemplate>(*tmpl);
    m_lpDialogTemplate = m_ownTemplate.get();
    if (pParentWnd) m_pParentWnd = pParentWnd;
    return TRUE;
}

// A template given in memory wins over the resource name. DoModal treats a null result as a failed
// start.
const DialogTemplate* CDialog::Template() const {
    if (m_lpDialogTemplate) return m_lpDialogTemplate;
    return vek::ui::detail::FindDialogResource(m_lpszTemplateName);
}

// The object is hooked before the window is made, so that messages sent during creation,
// WM_INITDIALOG among them, already reach this object's handlers. The hook must come off right
// after, or the next window created would be tied to this dialog.
BOOL CDialog::CreateDlgIndirect(const DialogTemplate* tmpl, CWnd* parent) {
    if (!tmpl) return FALSE;
    AfxHookWindowCreate(this);
    HWND h = ::CreateDialogIndirectParamW(AfxGetInstanceHandle(), tmpl, parent ? parent->m_hWnd : nullptr,
                                         &AfxDlgProc, reinterpret_cast<LPARAM>(this));
    AfxUnhookWindowCreate();
    if (!h) {
        // The handle may have been attached through the hook before creation failed; it is dropped
        // so that the object does not keep a window that was never delivered.
        if (m_hWnd) Detach();
        return FALSE;
    }
    return TRUE;
}

BOOL CDialog::CreateIndirect(const DialogTemplate* tmpl, CWnd* pParentWnd) {
    if (!InitModalIndirect(tmpl, pParentWnd)) return FALSE;
    return CreateDlgIndirect(m_lpDialogTemplate, m_pParentWnd);
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    return Create(MAKEINTRESOURCEW(nIDTemplate), pParentWnd);
}

BOOL CDialog::Create(LPCWSTR lpszTemplateName, CWnd* pParentWnd) {
    m_lpszTemplateName = lpszTemplateName;
    if (pParentWnd) m_pParentWnd = pParentWnd;
    return CreateDlgIndirect(Template(), m_pParentWnd);
}

// Returns the value given to EndDialog, or -1 when the template is missing, the window cannot be
// made or no result was set. The window is created like a modeless one and the loop runs
// separately, so OnInitDialog has finished before the loop starts.
INT_PTR CDialog::DoModal() {
    const DialogTemplate* t = Template();
    if (!t) return -1;
    CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    // The parent may be a child window, but a dialog's owner has to be top-level, so the root
    // above it is taken.
    HWND owner = parent ? ::GetAncestor(parent->m_hWnd, GA_ROOT) : nullptr;
    m_nModalResult = -1;
    // Set before creation because OnInitDialog runs inside CreateDlgIndirect and may already call
    // EndDialog. That call clears the flag and stores the result, and the test below then skips
    // the loop.
    m_nFlags |= WF_CONTINUEMODAL;
    if (!CreateDlgIndirect(t, owner ? CWnd::FromHandle(owner) : nullptr)) {
        m_nFlags &= ~static_cast<UINT>(WF_CONTINUEMODAL);
        return -1;
    }
    if (m_nFlags & WF_CONTINUEMODAL) {
        vek::ui::detail::RunModalDialog(m_hWnd, [](MSG& m) { return AfxPreTranslateMessage(&m) != 0; });
    }
    m_nFlags &= ~static_cast<UINT>(WF_CONTINUEMODAL);
    // The window can already be gone here, when a handler destroyed it during the loop. Otherwise
    // it is hidden first, without moving, resizing or activating it, and then destroyed.
    if (m_hWnd) {
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
        DestroyWindow();
    }
    // Activation goes back to the owner explicitly, after a check that it outlived the dialog,
    // since handlers may have closed it meanwhile.
    if (owner && ::IsWindow(owner)) ::SetActiveWindow(owner);
    return m_nModalResult;
}

// The position is taken before and after OnInitDialog to see whether the override moved the
// window. If it was at (100, 80) and still is, it gets centred; at (100, 90) it stays. The handle
// is tested again because OnInitDialog may have destroyed the window.
LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    RECT before{};
    ::GetWindowRect(m_hWnd, &before);
    BOOL r = OnInitDialog();
    if (m_hWnd && !(GetStyle() & WS_CHILD) && CheckAutoCenter()) {
        RECT after{};
        ::GetWindowRect(m_hWnd, &after);
        // a dialog that its initialisation did not place is centred on its owner
        if (after.left == before.left && after.top == before.top) CenterWindow();
    }
    return r;
}

// The hook runs before the default processing, so in OnSetFont the dialog has not yet taken the
// new font.
LRESULT CDialog::HandleSetFont(WPARAM wParam, LPARAM) {
    OnSetFont(CFont::FromHandle(reinterpret_cast<HFONT>(wParam)));
    return Default();
}

void CDialog::OnSetFont(CFont*) {}

// The two styles mean that the template chooses the position itself, in screen coordinates or at
// the mouse. Without a template there is nothing against centring.
BOOL CDialog::CheckAutoCenter() {
    const DialogTemplate* t = Template();
    return !t || !(t->style & (DS_ABSALIGN | DS_CENTERMOUSE));
}

// Fills the controls from the members. If that exchange fails, the dialog ends at once with -1,
// the same value DoModal gives for a failed start. TRUE leaves the initial focus to the dialog
// manager; an override that sets the focus itself returns FALSE.
BOOL CDialog::OnInitDialog() {
    if (!UpdateData(FALSE)) {
        EndDialog(-1);
        return FALSE;
    }
    return TRUE;
}

// A failed validation leaves the dialog open, with the focus already put on the offending control
// by CDataExchange::Fail.
void CDialog::OnOK() {
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

// No exchange takes place, so the members keep the values they had before the user's edits.
void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::OnClose() {
    Default();
}

// The result and the flag change only for a modal dialog; a modeless one has no DoModal waiting
// for them. Clearing WF_CONTINUEMODAL matters when the call comes before the loop starts, since
// DoModal tests it there.
void CDialog::EndDialog(int nResult) {
    if (m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL)) {
        m_nModalResult = nResult;
        m_nFlags &= ~static_cast<UINT>(WF_CONTINUEMODAL);
    }
    if (m_hWnd) ::EndDialog(m_hWnd, nResult);
}

// The base class looks first, so its own translation wins over dialog navigation. Only keyboard
// and mouse messages go on to IsDialogMessageW, which handles Tab, arrows, Enter and Esc; TRUE
// means the message was consumed and must not be dispatched again.
BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
    if (CWnd::PreTranslateMessage(pMsg)) return TRUE;
    UINT m = pMsg->message;
    bool input = (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST);
    if (!input || !m_hWnd) return FALSE;
    return ::IsDialogMessageW(m_hWnd, pMsg);
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) {
    // The dialog's own message map is asked first, so its handlers take precedence over those of
    // the owner.
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    // commands the dialog does not take go to its owner
    if (pExtra || nCode != CN_COMMAND || nID >= 0xF000 || nID == 0) return FALSE;
    CWnd* owner = GetParent();
    // Only an owner with a lasting object in the handle map is asked, since a temporary wrapper
    // has no handlers of a derived class. The test against this prevents endless recursion.
    if (owner && owner != this && CWnd::FromHandlePermanent(owner->m_hWnd))
        return owner->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    return FALSE;
}

// With a low word of 0 in lParam, wParam is a direction: 0 for the next control, 1 for the
// previous one.
void CDialog::NextDlgCtrl() const {
    ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, 0);
}

void CDialog::PrevDlgCtrl() const {
    ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 1, 0);
}

// The 1 in lParam makes wParam a window handle instead of a direction. Going through the dialog,
// rather than calling SetFocus, also keeps the default button's border right.
void CDialog::GotoDlgCtrl(CWnd* ctl) {
    if (ctl) ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(ctl->m_hWnd), 1);
}

void CDialog::SetDefID(UINT id) {
    ::SendMessageW(m_hWnd, DM_SETDEFID, id, 0);
}

DWORD CDialog::GetDefID() const {
    return static_cast<DWORD>(::SendMessageW(m_hWnd, DM_GETDEFID, 0, 0));
}

// ---- data exchange ----
HWND CDataExchange::PrepareCtrl(int nIDC) {
    HWND h = m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC) : nullptr;
    m_hWndLastControl = h;
    m_bEditLastControl = FALSE;
    return h;
}

// The flag is set after PrepareCtrl, which clears it; the other order would lose it.
HWND CDataExchange::PrepareEditCtrl(int nIDC) {
    HWND h = PrepareCtrl(nIDC);
    m_bEditLastControl = TRUE;
    return h;
}

// The first failure wins, so the focus stays on the control that caused it. After that every DDX_
// and DDV_ function returns at once, and the user sees one message per exchange. In an edit
// control the whole text is selected, ready to be typed over.
void CDataExchange::Fail() {
    if (m_bFailed) return;
    m_bFailed = TRUE;
    if (m_bSaveAndValidate && m_hWndLastControl && ::IsWindow(m_hWndLastControl)) {
        ::SetFocus(m_hWndLastControl);
        if (m_bEditLastControl) ::SendMessageW(m_hWndLastControl, EM_SETSEL, 0, -1);
    }
}

namespace {

// The message comes first and Fail second, because closing the box gives the focus back and would
// undo a focus set earlier.
void Complain(CDataExchange* pDX, const std::wstring& text) {
    AfxMessageBox(text.c_str(), MB_ICONEXCLAMATION);
    pDX->Fail();
}

std::wstring Trimmed(const std::wstring& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::iswspace(static_cast<wint_t>(s[a]))) ++a;
    while (b > a && std::iswspace(static_cast<wint_t>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// The whole trimmed text must be a decimal number within lo and hi: " 42 " gives 42, while "42x"
// stops at the x and is refused. errno is cleared first because wcstoll sets it on overflow but
// never resets it. `out` changes only on success.
bool ParseSigned(const std::wstring& text, long long lo, long long hi, long long& out) {
    std::wstring t = Trimmed(text);
    if (t.empty()) return false;
    wchar_t* end = nullptr;
    errno = 0;
    long long v = std::wcstoll(t.c_str(), &end, 10);
    if (errno || !end || *end || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool ParseUnsigned(const std::wstring& text, unsigned long long hi, unsigned long long& out) {
    std::wstring t = Trimmed(text);
    // wcstoull accepts a minus sign and wraps the value, so "-1" would become the largest number;
    // it is refused before the conversion.
    if (t.empty() || t[0] == L'-') return false;
    wchar_t* end = nullptr;
    errno = 0;
    unsigned long long v = std::wcstoull(t.c_str(), &end, 10);
    if (errno || !end || *end || v > hi) return false;
    out = v;
    return true;
}

// Text such as "inf" or "nan" is valid for wcstod, so the finite test is needed to refuse it. The
// decimal separator follows the C locale.
bool ParseReal(const std::wstring& text, double& out) {
    std::wstring t = Trimmed(text);
    if (t.empty()) return false;
    wchar_t* end = nullptr;
    errno = 0;
    double v = std::wcstod(t.c_str(), &end);
    if (errno == ERANGE || !end || *end || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// The limits of T bound the input, so the cast below cannot change the value: for a short, "40000"
// is above 32767 and is refused. On failure the member keeps its old value.
template <class T> void TextSigned(CDataExchange* pDX, int nIDC, T& value) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) {
        long long v = 0;
        if (!ParseSigned(vek::ui::detail::WindowText(h), std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), v)) {
            Complain(pDX, L"Please enter an integer.");
            return;
        }
        value = static_cast<T>(v);
    } else {
        std::wstring t = std::to_wstring(static_cast<long long>(value));
        ::SetWindowTextW(h, t.c_str());
    }
}

// Works like TextSigned with 0 as the lower limit; for a BYTE, "255" is taken and "256" refused.
template <class T> void TextUnsigned(CDataExchange* pDX, int nIDC, T& value) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) {
        unsigned long long v = 0;
        if (!ParseUnsigned(vek::ui::detail::WindowText(h), std::numeric_limits<T>::max(), v)) {
            Complain(pDX, L"Please enter a positive integer.");
            return;
        }
        value = static_cast<T>(v);
    } else {
        std::wstring t = std::to_wstring(static_cast<unsigned long long>(value));
        ::SetWindowTextW(h, t.c_str());
    }
}

// Text is parsed as a double for both types. For a float, "1e39" is a valid double but above
// FLT_MAX, so it is refused before the cast. `digits` is the precision that the type holds
// reliably: with 6 digits the float 0.1 shows as 0.1 and not as 0.100000001.
template <class T> void TextReal(CDataExchange* pDX, int nIDC, T& value, int digits) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) {
        double v = 0;
        if (!ParseReal(vek::ui::detail::WindowText(h), v) ||
            (sizeof(T) == sizeof(float) && std::fabs(v) > static_cast<double>(FLT_MAX))) {
            Complain(pDX, L"Please enter a number.");
            return;
        }
        value = static_cast<T>(v);
    } else {
        ::SetWindowTextW(h, Format(L"%.*g", digits, static_cast<double>(value)).c_str());
    }
}

// The radio buttons of the group that starts at the control.
std::vector<HWND> RadioGroup(HWND first) {
    std::vector<HWND> out;
    HWND parent = ::GetParent(first);
    std::vector<HWND> sib = vek::ui::detail::ChildrenInOrder(parent);
    auto it = std::find(sib.begin(), sib.end(), first);
    for (; it != sib.end(); ++it) {
        // The group ends before the next control with WS_GROUP; the first control normally carries
        // that style itself and must not end its own group.
        if (it != sib.begin() && *it != first && (::GetWindowLongW(*it, GWL_STYLE) & WS_GROUP)) break;
        // Other controls inside the group are skipped and take no index: two radio buttons, a
        // label and a third button give the indexes 0, 1 and 2.
        if (::SendMessageW(*it, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) out.push_back(*it);
    }
    return out;
}

} // namespace

// Runs in both directions but attaches only once: when a later exchange comes by, the object
// already has its window and is left alone.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    if (pDX->m_bFailed || rControl.m_hWnd) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (h) rControl.SubclassWindow(h);
}

void DDX_Text(CDataExchange* pDX, int nIDC, std::wstring& value) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate)
        value = vek::ui::detail::WindowText(h);
    else
        ::SetWindowTextW(h, value.c_str());
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) { TextSigned(pDX, nIDC, value); }
void DDX_Text(CDataExchange* pDX, int nIDC, long& value) { TextSigned(pDX, nIDC, value); }
void DDX_Text(CDataExchange* pDX, int nIDC, short& value) { TextSigned(pDX, nIDC, value); }
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) { TextUnsigned(pDX, nIDC, value); }
void DDX_Text(CDataExchange* pDX, int nIDC, BYTE& value) { TextUnsigned(pDX, nIDC, value); }
void DDX_Text(CDataExchange* pDX, int nIDC, float& value) { TextReal(pDX, nIDC, value, FLT_DIG); }
void DDX_Text(CDataExchange* pDX, int nIDC, double& value) { TextReal(pDX, nIDC, value, DBL_DIG); }

// The check state passes as a number: 0 unchecked, 1 checked, 2 indeterminate for a three-state
// box.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessageW(h, BM_GETCHECK, 0, 0));
    else
        ::SendMessageW(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

// The value is the zero-based place of the checked button in its group, not its id. nIDC must name
// the first button of the group. Saving gives -1 when none is checked; loading -1 clears them all.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
    if (pDX->m_bFailed) return;
    HWND first = pDX->PrepareCtrl(nIDC);
    if (!first) return;
    std::vector<HWND> group = RadioGroup(first);
    if (pDX->m_bSaveAndValidate) value = -1;
    for (size_t i = 0; i < group.size(); ++i) {
        if (pDX->m_bSaveAndValidate) {
            if (::SendMessageW(group[i], BM_GETCHECK, 0, 0) == BST_CHECKED) value = static_cast<int>(i);
        } else {
            ::SendMessageW(group[i], BM_SETCHECK, static_cast<int>(i) == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
}

// An index of -1 stands for no selection in both directions, as CB_ERR has that value.
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessageW(h, CB_GETCURSEL, 0, 0));
    else
        ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// Loading selects the first entry that begins with the value, ignoring case, so "Red" may pick
// "Reddish" if that comes first. DDX_CBStringExact asks for the whole text.
void DDX_CBString(CDataExchange* pDX, int nIDC, std::wstring& value) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) {
        value = vek::ui::detail::WindowText(h);
    } else if (::SendMessageW(h, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.c_str())) == CB_ERR) {
        ::SetWindowTextW(h, value.c_str()); // ignored by a drop-down list
    }
}

// The search starts at -1 to cover the list from its first entry and compares whole texts, still
// ignoring case. Without a match the value is written to the edit field.
void DDX_CBStringExact(CDataExchange* pDX, int nIDC, std::wstring& value) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) {
        value = vek::ui::detail::WindowText(h);
        return;
    }
    LRESULT i = ::SendMessageW(h, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.c_str()));
    if (i == CB_ERR)
        ::SetWindowTextW(h, value.c_str());
    else
        ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
}

void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessageW(h, LB_GETCURSEL, 0, 0));
    else
        ::SendMessageW(h, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// Common part of the two list box functions, which differ only in the search used for loading.
// Saving without a selection gives an empty string, and loading a text that is not found clears
// the selection.
static void LBString(CDataExchange* pDX, int nIDC, std::wstring& value, bool exact) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate) {
        LRESULT i = ::SendMessageW(h, LB_GETCURSEL, 0, 0);
        value.clear();
        if (i != LB_ERR) {
            LRESULT n = ::SendMessageW(h, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
            // LB_GETTEXT also writes a terminating null, so the buffer holds one character more
            // than the length: 4 for a text of 3. The resize below takes it off again.
            std::wstring t(static_cast<size_t>(std::max<LRESULT>(n, 0)) + 1, L'\0');
            ::SendMessageW(h, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
            t.resize(static_cast<size_t>(std::max<LRESULT>(n, 0)));
            value = t;
        }
        return;
    }
    LRESULT i = exact ? ::SendMessageW(h, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.c_str()))
                      : ::SendMessageW(h, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.c_str()));
    ::SendMessageW(h, LB_SETCURSEL, static_cast<WPARAM>(i == LB_ERR ? -1 : i), 0);
}

void DDX_LBString(CDataExchange* pDX, int nIDC, std::wstring& value) { LBString(pDX, nIDC, value, false); }
void DDX_LBStringExact(CDataExchange* pDX, int nIDC, std::wstring& value) { LBString(pDX, nIDC, value, true); }

void DDX_Slider(CDataExchange* pDX, int nIDC, int& value) {
    if (pDX->m_bFailed) return;
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h) return;
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessageW(h, TBM_GETPOS, 0, 0));
    else
        ::SendMessageW(h, TBM_SETPOS, TRUE, value);
}

// Checks the length when saving; when loading it limits what can be typed, provided the last
// prepared control is an edit control. Complain then acts on that same control.
void DDV_MaxChars(CDataExchange* pDX, const std::wstring& value, int nChars) {
    if (pDX->m_bFailed) return;
    if (pDX->m_bSaveAndValidate) {
        if (static_cast<int>(value.size()) > nChars) Complain(pDX, Format(L"Please enter no more than %d characters.", nChars));
    } else if (pDX->m_hWndLastControl && pDX->m_bEditLastControl) {
        ::SendMessageW(pDX->m_hWndLastControl, EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
    }
}

namespace {
// Both ends belong to the range: with 1 to 10, 10 passes and 11 is refused. Loading is not
// checked, so a member outside the range is still shown. The casts to long long match %lld for
// every T.
template <class T> void RangeInt(CDataExchange* pDX, T value, T lo, T hi) {
    if (pDX->m_bFailed || !pDX->m_bSaveAndValidate) return;
    if (value < lo || value > hi)
        Complain(pDX, Format(L"Please enter an integer between %lld and %lld.", static_cast<long long>(lo), static_cast<long long>(hi)));
}
template <class T> void RangeReal(CDataExchange* pDX, T value, T lo, T hi) {
    if (pDX->m_bFailed || !pDX->m_bSaveAndValidate) return;
    if (value < lo || value > hi) Complain(pDX, Format(L"Please enter a number between %g and %g.", static_cast<double>(lo), static_cast<double>(hi)));
}
} // namespace

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) { RangeInt(pDX, value, minVal, maxVal); }
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal) { RangeInt(pDX, value, minVal, maxVal); }
void DDV_MinMaxLong(CDataExchange* pDX, long value, long minVal, long maxVal) { RangeInt(pDX, value, minVal, maxVal); }
void DDV_MinMaxDWord(CDataExchange* pDX, DWORD value, DWORD minVal, DWORD maxVal) { RangeInt(pDX, value, minVal, maxVal); }
void DDV_MinMaxShort(CDataExchange* pDX, short value, short minVal, short maxVal) { RangeInt(pDX, value, minVal, maxVal); }
void DDV_MinMaxByte(CDataExchange* pDX, BYTE value, BYTE minVal, BYTE maxVal) { RangeInt(pDX, value, minVal, maxVal); }
void DDV_MinMaxFloat(CDataExchange* pDX, float value, float minVal, float maxVal) { RangeReal(pDX, value, minVal, maxVal); }
void DDV_MinMaxDouble(CDataExchange* pDX, double value, double minVal, double maxVal) { RangeReal(pDX, value, minVal, maxVal); }
// Unlike the other range checks it also acts when loading, on the control that the preceding
// DDX_Slider prepared. Only the second message redraws, so the slider is painted once with both
// new ends.
void DDV_MinMaxSlider(CDataExchange* pDX, DWORD value, DWORD minVal, DWORD maxVal) {
    if (pDX->m_bFailed) return;
    if (!pDX->m_bSaveAndValidate) {
        // the slider's range follows
        if (pDX->m_hWndLastControl) {
            ::SendMessageW(pDX->m_hWndLastControl, TBM_SETRANGEMIN, FALSE, static_cast<LPARAM>(minVal));
            ::SendMessageW(pDX->m_hWndLastControl, TBM_SETRANGEMAX, TRUE, static_cast<LPARAM>(maxVal));
        }
        return;
    }
    RangeInt(pDX, value, minVal, maxVal);
}

// ---- message boxes ----
int AfxMessageBox(LPCWSTR lpszText, UINT nType, UINT) {
    if ((nType & MB_ICONMASK) == 0) {
        switch (nType & MB_TYPEMASK) {
        case MB_OK:
        case MB_OKCANCEL:
            nType |= MB_ICONEXCLAMATION;
            break;
        case MB_YESNO:
        case MB_YESNOCANCEL:
            nType |= MB_ICONQUESTION;
            break;
        default:
            break;
        }
    }
    CWnd* main = AfxGetMainWnd();
    // The active window comes first so that a box raised from a modal dialog belongs to that
    // dialog and not to the main window behind it.
    HWND owner = ::GetActiveWindow();
    if (!owner && main) owner = main->m_hWnd;
    CWinApp* app = AfxGetApp();
    LPCWSTR caption = app && app->m_pszAppName ? app->m_pszAppName : L"";
    return ::MessageBoxW(owner, lpszText, caption, nType);
}

// Returns 0, which is no button's id, when the string cannot be loaded or is empty, and shows
// nothing. Text beyond 1023 characters is cut. Without a help id of its own, the prompt's id is
// passed on as one.
int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
    wchar_t buf[1024];
    int n = ::LoadStringW(AfxGetResourceHandle(), nIDPrompt, buf, 1024);
    if (n <= 0) return 0;
    return AfxMessageBox(buf, nType, nIDHelp == static_cast<UINT>(-1) ? nIDPrompt : nIDHelp);
}
