/*
 * Turns Win32 window messages into calls of member functions. A message enters through AfxWndProc,
 * goes to the permanent object of its handle and is looked up in static tables, which the macros
 * here build per class and chain to the base class; a default handler passes its message on to the
 * previous window procedure. Threads run the loop that feeds this path and offer a message to
 * PreTranslateMessage before dispatching it. Temporary objects for foreign handles are dropped at
 * idle time, so their pointers must not be stored. Dialogs add a two-way copy between controls and
 * members.
 */
#pragma once
// Class-library-shaped windows for the program's dialogs and windows:
// CObject with run-time classes, CCmdTarget and message maps (the
// BEGIN_MESSAGE_MAP / ON_* / END_MESSAGE_MAP tables), CWnd with its permanent
// and temporary handle maps and message reflection, CDialog with dialog data
// exchange (DDX_/DDV_), CWinThread and CWinApp with the pre-translating
// message loop.
//
// Differences from the class library: texts are std::wstring (there is no
// CString); data exchange reports a failure through CDataExchange instead of
// throwing (UpdateData answers FALSE, and the DDX_ calls after a failure do
// nothing); there is no document/view architecture and no command-UI update.

#include "platform/core/Geometry.h"
#include "platform/core/Thread.h"
#include "platform/ui/WinResources.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifndef afx_msg
#define afx_msg
#endif

class CCmdTarget;
class CWnd;
class CDC;
class CFont;
class CMenu;
class CDataExchange;
class CWinThread;
class CWinApp;
struct CCreateContext;

// ---- geometry ----
class CPoint : public POINT {
public:
    CPoint() : POINT{0, 0} {}
    CPoint(int x_, int y_) : POINT{x_, y_} {}
    CPoint(POINT p) : POINT(p) {}
    // Unpacks a mouse position with its sign, which matters left of or above the primary monitor:
    // a low word of 0xFFF6 becomes x = -10, not 65526. Explicit, so that a plain integer does not
    // turn into a point by accident.
    explicit CPoint(LPARAM l) : POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)} {}
    void Offset(int dx, int dy) {
        x += dx;
        y += dy;
    }
    bool operator==(const POINT& o) const { return x == o.x && y == o.y; }
    bool operator!=(const POINT& o) const { return !(*this == o); }
    CPoint operator+(const POINT& o) const { return CPoint(x + o.x, y + o.y); }
    CPoint operator-(const POINT& o) const { return CPoint(x - o.x, y - o.y); }
};

// Adds no data to SIZE, so its address works wherever the API wants a SIZE*. CPoint and CRect keep
// the same rule for POINT and RECT.
class CSize : public SIZE {
public:
    CSize() : SIZE{0, 0} {}
    CSize(int cx_, int cy_) : SIZE{cx_, cy_} {}
    CSize(SIZE s) : SIZE(s) {}
    bool operator==(const SIZE& o) const { return cx == o.cx && cy == o.cy; }
    bool operator!=(const SIZE& o) const { return !(*this == o); }
};

class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}
    // Right and bottom are position plus size: point (10,20) with size 30 by 40 gives
    // (10,20,40,60).
    CRect(POINT p, SIZE s) : RECT{p.x, p.y, p.x + s.cx, p.y + s.cy} {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // Integer division drops the fraction: edges 10 and 15 give 12.
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    // An inverted rectangle counts as empty too, such as (5,0,3,9). IsRectNull is narrower and
    // wants all four edges at zero, so (5,5,5,9) is empty but not null.
    BOOL IsRectEmpty() const { return left >= right || top >= bottom; }
    BOOL IsRectNull() const { return left == 0 && right == 0 && top == 0 && bottom == 0; }
    // The right and bottom edges lie outside, so two rectangles sharing an edge never both claim a
    // point: in (0,0,10,10) the point (9,9) is inside and (10,9) is not. An inverted rectangle
    // contains nothing until NormalizeRect is called.
    BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void SetRect(int l, int t, int r, int b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void OffsetRect(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
    // Shifts by the distance to the current corner, which keeps the size: (10,10,30,20) moved to
    // (0,5) becomes (0,5,20,15).
    void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
    // Both sides move, so the width grows by twice dx: (10,10,20,20) inflated by (2,3) becomes
    // (8,7,22,23).
    void InflateRect(int dx, int dy) {
        left -= dx;
        right += dx;
        top -= dy;
        bottom += dy;
    }
    // Nothing is clamped. A width of 4 deflated by 3 leaves the left edge 2 beyond the right one,
    // which IsRectEmpty reports as empty.
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    void NormalizeRect() {
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
    }
    // Without an overlap the API answers 0 and sets this rectangle to zeros, so the old contents
    // are lost either way.
    BOOL IntersectRect(const RECT* a, const RECT* b) { return ::IntersectRect(this, a, b); }
    BOOL UnionRect(const RECT* a, const RECT* b) { return ::UnionRect(this, a, b); }
    // Lets a CRect be passed straight to API calls; this non-const form also lets the call write
    // into it, as GetWindowRect does.
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
    bool operator==(const RECT& o) const { return ::EqualRect(this, &o) != 0; }
    bool operator!=(const RECT& o) const { return !(*this == o); }
};

// ---- run-time classes ----
class CObject;
// One static record per class. The records form a chain that is followed by calling
// m_pfnGetBaseClass, and it ends at CObject, whose function returns null.
struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    // Null for classes made with IMPLEMENT_DYNAMIC. CreateObject then answers null, and
    // AfxBeginThread given such a class starts nothing.
    CObject* (*m_pfnCreateObject)();
    CRuntimeClass* (*m_pfnGetBaseClass)();
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
    BOOL IsDerivedFrom(const CRuntimeClass* base) const;
};

// The virtual destructor is what allows deletion through a base pointer, as ThreadEntry does with
// a CWinThread*.
class CObject {
public:
    virtual ~CObject() = default;
    virtual CRuntimeClass* GetRuntimeClass() const;
    BOOL IsKindOf(const CRuntimeClass* cls) const;
    // The name has to fit RUNTIME_CLASS(CObject), which pastes the two parts into classCObject.
    static CRuntimeClass classCObject;
    static CRuntimeClass* _GetBaseClass() { return nullptr; }

protected:
    CObject() = default;
};

// RUNTIME_CLASS(CDialog) becomes &CDialog::classCDialog. It needs the bare class name, because a
// namespace prefix would break the pasted token.
#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)
// Leaves the access level at public, so members written after it are public until another label
// follows.
#define DECLARE_DYNAMIC(class_name)                                                                          \
public:                                                                                                      \
    static CRuntimeClass class##class_name;                                                                   \
    static CRuntimeClass* _GetBaseClass();                                                                   \
    CRuntimeClass* GetRuntimeClass() const override;
#define DECLARE_DYNCREATE(class_name)                                                                        \
    DECLARE_DYNAMIC(class_name)                                                                              \
    static CObject* CreateObject();
// Defines the static record, so it belongs in exactly one source file. The creation slot stays
// null here; IMPLEMENT_DYNCREATE fills it.
#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                                       \
    CRuntimeClass* class_name::_GetBaseClass() { return RUNTIME_CLASS(base_class_name); }                    \
    CRuntimeClass class_name::class##class_name = {#class_name, static_cast<int>(sizeof(class_name)), nullptr, \
                                                   &class_name::_GetBaseClass};                              \
    CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }
// The creation function calls new without arguments, so the class needs a default constructor,
// which may be private since the function is a member. The caller owns the new object.
#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                                     \
    CObject* class_name::CreateObject() { return new class_name; }                                           \
    CRuntimeClass* class_name::_GetBaseClass() { return RUNTIME_CLASS(base_class_name); }                    \
    CRuntimeClass class_name::class##class_name = {#class_name, static_cast<int>(sizeof(class_name)),          \
                                                   &class_name::CreateObject, &class_name::_GetBaseClass};   \
    CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }
// Uses the language's own cast and not the CRuntimeClass records, so it also works for classes
// without DECLARE_DYNAMIC. A null or unrelated object gives null, while STATIC_DOWNCAST checks
// nothing and needs a caller that knows the type.
#define DYNAMIC_DOWNCAST(class_name, object) dynamic_cast<class_name*>(object)
#define STATIC_DOWNCAST(class_name, object) static_cast<class_name*>(object)

// ---- message maps ----
// An entry calls its handler with the message's parameters; the handler's
// result goes to *result. It answers FALSE when the message is not handled
// (an _EX handler declining), so that the search goes on.
using AFX_PMSG_INVOKE = BOOL (*)(CCmdTarget* target, UINT id, WPARAM wParam, LPARAM lParam, LRESULT* result);

// One row of a message map. The kind of row decides which fields count: commands and notifications
// fill the code and id range, a plain window message only nMessage, and a registered message
// relies on pnRegMsg.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;     // the window message (WM_COMMAND and WM_NOTIFY for commands and notifications)
    UINT nCode;        // the notification code, CN_COMMAND for commands
    UINT nID;          // the control or command id (first of a range)
    UINT nLastID;      // last id of a range
    const UINT* pnRegMsg; // a registered message's number, for ON_REGISTERED_MESSAGE
    // Null in the closing row that END_MESSAGE_MAP adds, which lets a search recognise the end of
    // the table.
    AFX_PMSG_INVOKE pfn;
};

// Ties a class's rows to the map of its base. The base is given as a function because each map is
// a local static that comes into being when its function first runs.
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Zero is also the value of BN_CLICKED, so ON_COMMAND and ON_BN_CLICKED for the same id build rows
// with the same key. With both in one map the earlier row wins.
#define CN_COMMAND 0
// Command-state updates (ON_UPDATE_COMMAND_UI): OnCmdMsg with this code and a CCmdUI as pExtra.
#define CN_UPDATE_COMMAND_UI (static_cast<UINT>(-1))
// CWinThread::OnIdle sends this with wParam TRUE, on the first idle call after a run of messages.
#define WM_IDLEUPDATECMDUI 0x0363
// These values equal the distance of each Win32 message from WM_CTLCOLORMSGBOX; WM_CTLCOLORSTATIC
// (0x0138) minus 0x0132 gives 6, which is CTLCOLOR_STATIC.
#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6

// What a WM_NOTIFY hands to OnCmdMsg (its pExtra).
struct AFX_NOTIFY {
    // A notification's answer travels through this pointer, because OnCmdMsg itself returns only
    // whether somebody handled it.
    LRESULT* pResult;
    NMHDR* pNMHDR;
};
// Added to a message number when a notification is handed back to the control that caused it:
// WM_COMMAND (0x0111) becomes 0xBD11. The shift keeps those rows apart from a window's rows for
// its own children.
#define WM_REFLECT_BASE 0xBC00
// Stands in nMessage for registered messages. Their real number is known only at run time, so the
// row holds the address of the variable that receives it.
#define WM_REGISTERED_MARKER 0xC000

// Ends in private, so put it last in a class or follow it with a new label. GetThisMessageMap is
// protected and static, which lets a derived class's table take its address as the base map.
#define DECLARE_MESSAGE_MAP()                                                                                \
protected:                                                                                                   \
    static const AFX_MSGMAP* GetThisMessageMap();                                                           \
    const AFX_MSGMAP* GetMessageMap() const override;                                                       \
                                                                                                             \
private:

// Opens a function and an array that END_MESSAGE_MAP closes, so only rows may stand in between.
// The aliases tell the row macros which class they serve. The rows' lambdas sit inside a member
// function and may therefore call private handlers.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                               \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }                        \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                                        \
        using ThisClass = theClass;                                                                          \
        using TheBaseClass = baseClass;                                                                      \
        static_assert(sizeof(ThisClass) > 0);                                                                \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

// Appends the closing row and then the record that links the array to the base class. Both are
// local statics, built once, so the returned address stays valid for the rest of the program.
#define END_MESSAGE_MAP()                                                                                    \
    {0, 0, 0, 0, nullptr, nullptr}                                                                           \
    }                                                                                                        \
    ;                                                                                                        \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};            \
    return &messageMap;                                                                                      \
    }

// The handler's object, inside an entry's invoker.
#define AFX_SELF static_cast<ThisClass*>(t_)
// Wraps statements in a lambda without captures, which converts to the plain function pointer a
// row needs. The body must return TRUE or FALSE itself. Commas inside parentheses are fine, but a
// bare one, as in a template with two arguments, would split the macro argument.
#define AFX_INVOKER(body)                                                                                    \
    [](CCmdTarget* t_, UINT id_, WPARAM w_, LPARAM l_, LRESULT* r_) -> BOOL {                                \
        (void)id_;                                                                                           \
        (void)w_;                                                                                            \
        (void)l_;                                                                                            \
        (void)r_;                                                                                            \
        body                                                                                                 \
    }
// Code and ids stay zero because the message number alone selects the row. The trailing comma
// belongs to the macro, so rows are written one after another without separators.
#define AFX_WM(msg, body) {msg, 0, 0, 0, nullptr, AFX_INVOKER(body)},

// ---- commands and notifications ----
#define ON_UPDATE_COMMAND_UI(id, memberFxn) {WM_COMMAND, CN_UPDATE_COMMAND_UI, static_cast<UINT>(id), static_cast<UINT>(id), nullptr, AFX_INVOKER(AFX_SELF->memberFxn(reinterpret_cast<CCmdUI*>(l_)); return TRUE;)},
// In update rows l_ carries the CCmdUI and not a message parameter. The handler tells the items of
// the range apart by its m_nID.
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, memberFxn) {WM_COMMAND, CN_UPDATE_COMMAND_UI, static_cast<UINT>(id), static_cast<UINT>(idLast), nullptr, AFX_INVOKER(AFX_SELF->memberFxn(reinterpret_cast<CCmdUI*>(l_)); return TRUE;)},
// Counts as handled whatever the handler does. The _EX form passes on the handler's own BOOL
// instead, and a FALSE there lets the search go on.
#define ON_COMMAND(id, memberFxn) {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id), nullptr, AFX_INVOKER(AFX_SELF->memberFxn(); return TRUE;)},
#define ON_COMMAND_EX(id, memberFxn) {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id), nullptr, AFX_INVOKER(return AFX_SELF->memberFxn(id_);)},
// idLast is itself part of the range: ids 100 to 103 make four commands, and the handler receives
// the one that was chosen.
#define ON_COMMAND_RANGE(id, idLast, memberFxn) {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(idLast), nullptr, AFX_INVOKER(AFX_SELF->memberFxn(id_); return TRUE;)},
#define ON_COMMAND_EX_RANGE(id, idLast, memberFxn) {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(idLast), nullptr, AFX_INVOKER(return AFX_SELF->memberFxn(id_);)},
#define ON_CONTROL(code, id, memberFxn) {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), nullptr, AFX_INVOKER(AFX_SELF->memberFxn(); return TRUE;)},
#define ON_CONTROL_RANGE(code, id, idLast, memberFxn) {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(idLast), nullptr, AFX_INVOKER(AFX_SELF->memberFxn(id_); return TRUE;)},
// This and the shorthands after it only fix the notification code. Different kinds of control
// reuse numbers (LBN_SELCHANGE and CBN_SELCHANGE are both 1), so the id has to belong to a control
// of the right kind.
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_BN_SETFOCUS(id, memberFxn) ON_CONTROL(BN_SETFOCUS, id, memberFxn)
#define ON_BN_KILLFOCUS(id, memberFxn) ON_CONTROL(BN_KILLFOCUS, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_EN_MAXTEXT(id, memberFxn) ON_CONTROL(EN_MAXTEXT, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_DBLCLK(id, memberFxn) ON_CONTROL(CBN_DBLCLK, id, memberFxn)
#define ON_CBN_SETFOCUS(id, memberFxn) ON_CONTROL(CBN_SETFOCUS, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) ON_CONTROL(CBN_KILLFOCUS, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_CBN_EDITUPDATE(id, memberFxn) ON_CONTROL(CBN_EDITUPDATE, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
#define ON_CBN_SELENDCANCEL(id, memberFxn) ON_CONTROL(CBN_SELENDCANCEL, id, memberFxn)
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
#define ON_LBN_SELCANCEL(id, memberFxn) ON_CONTROL(LBN_SELCANCEL, id, memberFxn)
#define ON_LBN_SETFOCUS(id, memberFxn) ON_CONTROL(LBN_SETFOCUS, id, memberFxn)
#define ON_LBN_KILLFOCUS(id, memberFxn) ON_CONTROL(LBN_KILLFOCUS, id, memberFxn)
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)
#define ON_STN_DBLCLK(id, memberFxn) ON_CONTROL(STN_DBLCLK, id, memberFxn)
// The handler stores its answer through the second argument. Common control codes count down from
// zero, so NM_CLICK is kept as 0xFFFFFFFE; the WM_NOTIFY in the row separates such codes from
// CN_UPDATE_COMMAND_UI.
#define ON_NOTIFY(code, id, memberFxn) {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), nullptr, AFX_INVOKER(AFX_SELF->memberFxn(reinterpret_cast<NMHDR*>(l_), r_); return TRUE;)},
#define ON_NOTIFY_RANGE(code, id, idLast, memberFxn) {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(idLast), nullptr, AFX_INVOKER(AFX_SELF->memberFxn(id_, reinterpret_cast<NMHDR*>(l_), r_); return TRUE;)},
#define ON_NOTIFY_EX(code, id, memberFxn) {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), nullptr, AFX_INVOKER(return AFX_SELF->memberFxn(id_, reinterpret_cast<NMHDR*>(l_), r_);)},
#define ON_NOTIFY_EX_RANGE(code, id, idLast, memberFxn) {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(idLast), nullptr, AFX_INVOKER(return AFX_SELF->memberFxn(id_, reinterpret_cast<NMHDR*>(l_), r_);)},
// The handler's return value becomes the message's result, and the message counts as handled even
// when that value is 0.
#define ON_MESSAGE(message, memberFxn) {static_cast<UINT>(message), 0, 0, 0, nullptr, AFX_INVOKER(*r_ = AFX_SELF->memberFxn(w_, l_); return TRUE;)},
// Keeps the address of the variable, so it must be a UINT that outlives the table, and it must
// hold the registered number before the message can match.
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn) {WM_REGISTERED_MARKER, 0, 0, 0, &nMessageVariable, AFX_INVOKER(*r_ = AFX_SELF->memberFxn(w_, l_); return TRUE;)},
// Invoked by CWinThread::DispatchThreadMessageEx with id 0. A posted message has no sender
// waiting, so the handler's return value is dropped.
#define ON_THREAD_MESSAGE(message, memberFxn) {static_cast<UINT>(message), 0, 0, 0, nullptr, AFX_INVOKER(AFX_SELF->memberFxn(w_, l_); return TRUE;)},
#define ON_REGISTERED_THREAD_MESSAGE(nMessageVariable, memberFxn) {WM_REGISTERED_MARKER, 0, 0, 0, &nMessageVariable, AFX_INVOKER(AFX_SELF->memberFxn(w_, l_); return TRUE;)},

// ---- reflected notifications (handled by the control itself) ----
#define ON_CONTROL_REFLECT(code, memberFxn) {WM_REFLECT_BASE + WM_COMMAND, static_cast<UINT>(code), 0, 0, nullptr, AFX_INVOKER(AFX_SELF->memberFxn(); return TRUE;)},
// Lets the control decline its own notification by returning FALSE, where the plain form always
// claims it.
#define ON_CONTROL_REFLECT_EX(code, memberFxn) {WM_REFLECT_BASE + WM_COMMAND, static_cast<UINT>(code), 0, 0, nullptr, AFX_INVOKER(return AFX_SELF->memberFxn();)},
#define ON_NOTIFY_REFLECT(code, memberFxn) {WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(code), 0, 0, nullptr, AFX_INVOKER(AFX_SELF->memberFxn(reinterpret_cast<NMHDR*>(l_), r_); return TRUE;)},
#define ON_NOTIFY_REFLECT_EX(code, memberFxn) {WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(code), 0, 0, nullptr, AFX_INVOKER(return AFX_SELF->memberFxn(reinterpret_cast<NMHDR*>(l_), r_);)},
#define ON_BN_CLICKED_REFLECT(memberFxn) ON_CONTROL_REFLECT(BN_CLICKED, memberFxn)
// The brush the control returns becomes the message's result, and id_ brings the kind of control
// as a CTLCOLOR_ value.
#define ON_WM_CTLCOLOR_REFLECT() {WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, 0, nullptr, AFX_INVOKER(*r_ = reinterpret_cast<LRESULT>(AFX_SELF->CtlColor(CWnd::TempDC(reinterpret_cast<HDC>(w_)), static_cast<UINT>(id_))); return TRUE;)},
#define ON_WM_HSCROLL_REFLECT() {WM_REFLECT_BASE + WM_HSCROLL, 0, 0, 0, nullptr, AFX_INVOKER(AFX_SELF->HScroll(LOWORD(w_), static_cast<short>(HIWORD(w_))); return TRUE;)},
#define ON_WM_VSCROLL_REFLECT() {WM_REFLECT_BASE + WM_VSCROLL, 0, 0, 0, nullptr, AFX_INVOKER(AFX_SELF->VScroll(LOWORD(w_), static_cast<short>(HIWORD(w_))); return TRUE;)},

// ---- window messages ----
#define ON_WM_CREATE() AFX_WM(WM_CREATE, *r_ = AFX_SELF->OnCreate(reinterpret_cast<LPCREATESTRUCT>(l_)); return TRUE;)
// The ON_WM_ rows all answer TRUE, so the search ends at the first class that lists the message. A
// handler that also wants the usual behaviour has to call its base class's handler itself.
#define ON_WM_DESTROY() AFX_WM(WM_DESTROY, AFX_SELF->OnDestroy(); return TRUE;)
#define ON_WM_NCDESTROY() AFX_WM(WM_NCDESTROY, AFX_SELF->OnNcDestroy(); return TRUE;)
#define ON_WM_CLOSE() AFX_WM(WM_CLOSE, AFX_SELF->OnClose(); return TRUE;)
// Sizes are read as unsigned words, while ON_WM_MOVE reads signed ones, since a window can lie
// left of or above the primary monitor.
#define ON_WM_SIZE() AFX_WM(WM_SIZE, AFX_SELF->OnSize(static_cast<UINT>(w_), LOWORD(l_), HIWORD(l_)); return TRUE;)
#define ON_WM_MOVE() AFX_WM(WM_MOVE, AFX_SELF->OnMove(GET_X_LPARAM(l_), GET_Y_LPARAM(l_)); return TRUE;)
#define ON_WM_PAINT() AFX_WM(WM_PAINT, AFX_SELF->OnPaint(); return TRUE;)
#define ON_WM_ERASEBKGND() AFX_WM(WM_ERASEBKGND, *r_ = AFX_SELF->OnEraseBkgnd(CWnd::TempDC(reinterpret_cast<HDC>(w_))); return TRUE;)
#define ON_WM_TIMER() AFX_WM(WM_TIMER, AFX_SELF->OnTimer(static_cast<UINT_PTR>(w_)); return TRUE;)
#define ON_WM_SHOWWINDOW() AFX_WM(WM_SHOWWINDOW, AFX_SELF->OnShowWindow(static_cast<BOOL>(w_), static_cast<UINT>(l_)); return TRUE;)
#define ON_WM_ENABLE() AFX_WM(WM_ENABLE, AFX_SELF->OnEnable(static_cast<BOOL>(w_)); return TRUE;)
// Win32 sends a separate message for each kind of control; this row expects them folded into
// WM_CTLCOLOR with the kind in id_.
#define ON_WM_CTLCOLOR() AFX_WM(WM_CTLCOLOR, *r_ = reinterpret_cast<LRESULT>(AFX_SELF->OnCtlColor(CWnd::TempDC(reinterpret_cast<HDC>(w_)), CWnd::FromHandle(reinterpret_cast<HWND>(l_)), static_cast<UINT>(id_))); return TRUE;)
// The position is sign-extended from 16 bits: 0xFFFE becomes -2 and reads as -2 again once the
// UINT parameter is cast to int. The reinterpret_cast lets the row compile where CScrollBar is
// only declared.
#define ON_WM_HSCROLL() AFX_WM(WM_HSCROLL, AFX_SELF->OnHScroll(LOWORD(w_), static_cast<short>(HIWORD(w_)), reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(l_)))); return TRUE;)
#define ON_WM_VSCROLL() AFX_WM(WM_VSCROLL, AFX_SELF->OnVScroll(LOWORD(w_), static_cast<short>(HIWORD(w_)), reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(l_)))); return TRUE;)
#define ON_WM_LBUTTONDOWN() AFX_WM(WM_LBUTTONDOWN, AFX_SELF->OnLButtonDown(static_cast<UINT>(w_), CPoint(l_)); return TRUE;)
#define ON_WM_LBUTTONUP() AFX_WM(WM_LBUTTONUP, AFX_SELF->OnLButtonUp(static_cast<UINT>(w_), CPoint(l_)); return TRUE;)
#define ON_WM_LBUTTONDBLCLK() AFX_WM(WM_LBUTTONDBLCLK, AFX_SELF->OnLButtonDblClk(static_cast<UINT>(w_), CPoint(l_)); return TRUE;)
#define ON_WM_RBUTTONDOWN() AFX_WM(WM_RBUTTONDOWN, AFX_SELF->OnRButtonDown(static_cast<UINT>(w_), CPoint(l_)); return TRUE;)
#define ON_WM_RBUTTONUP() AFX_WM(WM_RBUTTONUP, AFX_SELF->OnRButtonUp(static_cast<UINT>(w_), CPoint(l_)); return TRUE;)
#define ON_WM_RBUTTONDBLCLK() AFX_WM(WM_RBUTTONDBLCLK, AFX_SELF->OnRButtonDblClk(static_cast<UINT>(w_), CPoint(l_)); return TRUE;)
#define ON_WM_MBUTTONDOWN() AFX_WM(WM_MBUTTONDOWN, AFX_SELF->OnMButtonDown(static_cast<UINT>(w_), CPoint(l_)); return TRUE;)
#define ON_WM_MBUTTONUP() AFX_WM(WM_MBUTTONUP, AFX_SELF->OnMButtonUp(static_cast<UINT>(w_), CPoint(l_)); return TRUE;)
#define ON_WM_MBUTTONDBLCLK() AFX_WM(WM_MBUTTONDBLCLK, AFX_SELF->OnMButtonDblClk(static_cast<UINT>(w_), CPoint(l_)); return TRUE;)
// Stores TRUE because Win32 expects that from a handled X button message, unlike the left, right
// and middle buttons, where the result stays as it was.
#define ON_WM_XBUTTONUP() AFX_WM(WM_XBUTTONUP, AFX_SELF->OnXButtonUp(GET_KEYSTATE_WPARAM(w_), GET_XBUTTON_WPARAM(w_), CPoint(l_)); *r_ = TRUE; return TRUE;)
#define ON_WM_MOUSEMOVE() AFX_WM(WM_MOUSEMOVE, AFX_SELF->OnMouseMove(static_cast<UINT>(w_), CPoint(l_)); return TRUE;)
// The delta is signed, with 120 for one notch away from the user and -120 towards the user. The
// position is in screen coordinates, unlike that of the button messages.
#define ON_WM_MOUSEWHEEL() AFX_WM(WM_MOUSEWHEEL, *r_ = AFX_SELF->OnMouseWheel(GET_KEYSTATE_WPARAM(w_), GET_WHEEL_DELTA_WPARAM(w_), CPoint(l_)); return TRUE;)
#define ON_WM_MOUSELEAVE() AFX_WM(WM_MOUSELEAVE, AFX_SELF->OnMouseLeave(); return TRUE;)
#define ON_WM_MOUSEHOVER() AFX_WM(WM_MOUSEHOVER, AFX_SELF->OnMouseHover(static_cast<UINT>(w_), CPoint(l_)); return TRUE;)
#define ON_WM_MOUSEACTIVATE() AFX_WM(WM_MOUSEACTIVATE, *r_ = AFX_SELF->OnMouseActivate(CWnd::FromHandle(reinterpret_cast<HWND>(w_)), LOWORD(l_), HIWORD(l_)); return TRUE;)
#define ON_WM_SETCURSOR() AFX_WM(WM_SETCURSOR, *r_ = AFX_SELF->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(w_)), LOWORD(l_), HIWORD(l_)); return TRUE;)
// The flags are the high word of lParam, so a test for a key that was already down uses 0x4000,
// not bit 30.
#define ON_WM_KEYDOWN() AFX_WM(WM_KEYDOWN, AFX_SELF->OnKeyDown(static_cast<UINT>(w_), LOWORD(l_), HIWORD(l_)); return TRUE;)
#define ON_WM_KEYUP() AFX_WM(WM_KEYUP, AFX_SELF->OnKeyUp(static_cast<UINT>(w_), LOWORD(l_), HIWORD(l_)); return TRUE;)
#define ON_WM_SYSKEYDOWN() AFX_WM(WM_SYSKEYDOWN, AFX_SELF->OnSysKeyDown(static_cast<UINT>(w_), LOWORD(l_), HIWORD(l_)); return TRUE;)
#define ON_WM_CHAR() AFX_WM(WM_CHAR, AFX_SELF->OnChar(static_cast<UINT>(w_), LOWORD(l_), HIWORD(l_)); return TRUE;)
#define ON_WM_SETFOCUS() AFX_WM(WM_SETFOCUS, AFX_SELF->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(w_))); return TRUE;)
#define ON_WM_KILLFOCUS() AFX_WM(WM_KILLFOCUS, AFX_SELF->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(w_))); return TRUE;)
#define ON_WM_ACTIVATE() AFX_WM(WM_ACTIVATE, AFX_SELF->OnActivate(LOWORD(w_), CWnd::FromHandle(reinterpret_cast<HWND>(l_)), HIWORD(w_) != 0); return TRUE;)
#define ON_WM_ACTIVATEAPP() AFX_WM(WM_ACTIVATEAPP, AFX_SELF->OnActivateApp(static_cast<BOOL>(w_), static_cast<DWORD>(l_)); return TRUE;)
// A menu asked for from the keyboard arrives as (-1,-1), which the signed unpacking in CPoint
// keeps recognisable.
#define ON_WM_CONTEXTMENU() AFX_WM(WM_CONTEXTMENU, AFX_SELF->OnContextMenu(CWnd::FromHandle(reinterpret_cast<HWND>(w_)), CPoint(l_)); return TRUE;)
#define ON_WM_DRAWITEM() AFX_WM(WM_DRAWITEM, AFX_SELF->OnDrawItem(static_cast<int>(w_), reinterpret_cast<LPDRAWITEMSTRUCT>(l_)); *r_ = TRUE; return TRUE;)
#define ON_WM_MEASUREITEM() AFX_WM(WM_MEASUREITEM, AFX_SELF->OnMeasureItem(static_cast<int>(w_), reinterpret_cast<LPMEASUREITEMSTRUCT>(l_)); *r_ = TRUE; return TRUE;)
#define ON_WM_DROPFILES() AFX_WM(WM_DROPFILES, AFX_SELF->OnDropFiles(reinterpret_cast<HDROP>(w_)); return TRUE;)
#define ON_WM_GETMINMAXINFO() AFX_WM(WM_GETMINMAXINFO, AFX_SELF->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(l_)); return TRUE;)
#define ON_WM_WINDOWPOSCHANGING() AFX_WM(WM_WINDOWPOSCHANGING, AFX_SELF->OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(l_)); return TRUE;)
#define ON_WM_WINDOWPOSCHANGED() AFX_WM(WM_WINDOWPOSCHANGED, AFX_SELF->OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(l_)); return TRUE;)
#define ON_WM_NCHITTEST() AFX_WM(WM_NCHITTEST, *r_ = AFX_SELF->OnNcHitTest(CPoint(l_)); return TRUE;)
#define ON_WM_NCLBUTTONDOWN() AFX_WM(WM_NCLBUTTONDOWN, AFX_SELF->OnNcLButtonDown(static_cast<UINT>(w_), CPoint(l_)); return TRUE;)
#define ON_WM_NCLBUTTONUP() AFX_WM(WM_NCLBUTTONUP, AFX_SELF->OnNcLButtonUp(static_cast<UINT>(w_), CPoint(l_)); return TRUE;)
#define ON_WM_NCRBUTTONDOWN() AFX_WM(WM_NCRBUTTONDOWN, AFX_SELF->OnNcRButtonDown(static_cast<UINT>(w_), CPoint(l_)); return TRUE;)
#define ON_WM_NCRBUTTONUP() AFX_WM(WM_NCRBUTTONUP, AFX_SELF->OnNcRButtonUp(static_cast<UINT>(w_), CPoint(l_)); return TRUE;)
// The system uses the low four bits of the id, so compare after masking: 0xF012 & 0xFFF0 is
// 0xF010, SC_MOVE.
#define ON_WM_SYSCOMMAND() AFX_WM(WM_SYSCOMMAND, AFX_SELF->OnSysCommand(static_cast<UINT>(w_), l_); return TRUE;)
// The data belongs to the sender and is valid only during the call, so a handler copies what it
// wants to keep.
#define ON_WM_COPYDATA() AFX_WM(WM_COPYDATA, *r_ = AFX_SELF->OnCopyData(CWnd::FromHandle(reinterpret_cast<HWND>(w_)), reinterpret_cast<COPYDATASTRUCT*>(l_)); return TRUE;)
#define ON_WM_GETDLGCODE() AFX_WM(WM_GETDLGCODE, *r_ = AFX_SELF->OnGetDlgCode(); return TRUE;)
#define ON_WM_QUERYENDSESSION() AFX_WM(WM_QUERYENDSESSION, *r_ = AFX_SELF->OnQueryEndSession(); return TRUE;)
#define ON_WM_CAPTURECHANGED() AFX_WM(WM_CAPTURECHANGED, AFX_SELF->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(l_))); return TRUE;)
#define ON_WM_INITMENUPOPUP() AFX_WM(WM_INITMENUPOPUP, AFX_SELF->OnInitMenuPopup(CMenu::FromHandle(reinterpret_cast<HMENU>(w_)), LOWORD(l_), HIWORD(l_) != 0); return TRUE;)
#define ON_WM_MENUSELECT() AFX_WM(WM_MENUSELECT, AFX_SELF->OnMenuSelect(LOWORD(w_), HIWORD(w_), reinterpret_cast<HMENU>(l_)); return TRUE;)
// Reports the command as handled whatever OnAppCommand does, since that handler returns nothing.
#define ON_WM_APPCOMMAND() AFX_WM(WM_APPCOMMAND, AFX_SELF->OnAppCommand(CWnd::FromHandle(reinterpret_cast<HWND>(w_)), GET_APPCOMMAND_LPARAM(l_), GET_DEVICE_LPARAM(l_), GET_KEYSTATE_LPARAM(l_)); *r_ = TRUE; return TRUE;)
#define ON_WM_SETTINGCHANGE() AFX_WM(WM_SETTINGCHANGE, AFX_SELF->OnSettingChange(static_cast<UINT>(w_), reinterpret_cast<LPCWSTR>(l_)); return TRUE;)
#define ON_WM_PARENTNOTIFY() AFX_WM(WM_PARENTNOTIFY, AFX_SELF->OnParentNotify(static_cast<UINT>(w_), l_); return TRUE;)

class CScrollBar;

// ---- data exchange ----
class CDataExchange {
public:
    // One object serves one pass over one dialog. The DDX_ and DDV_ calls of that pass share it,
    // and with it the direction and the failure state.
    CDataExchange(CWnd* dlgWnd, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlgWnd) {}
    // TRUE copies from the controls into the members, FALSE fills the controls from the members.
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    // The control for an exchange (remembered so that a failure can focus it); null when missing.
    HWND PrepareCtrl(int nIDC);
    HWND PrepareEditCtrl(int nIDC);
    // Marks the exchange failed: the control in question gets the focus, the rest of the exchange does nothing.
    void Fail();
    // Takes the place of an exception. Nothing unwinds, so other statements in DoDataExchange
    // still run after a failed call and must test this flag before relying on the values.
    BOOL m_bFailed = FALSE;
    // The DDV_ functions take no control id, so a check must directly follow the DDX_ call for its
    // value. Otherwise a failure would focus whichever control was prepared last.
    HWND m_hWndLastControl = nullptr;
    BOOL m_bEditLastControl = FALSE;
};

// ---- CCmdTarget ----
// The state of one command's user-interface item (a menu item or a toolbar
// button) handed to ON_UPDATE_COMMAND_UI handlers.
class CCmdUI {
public:
    virtual ~CCmdUI() = default;
    UINT m_nID = 0;
    UINT m_nIndex = 0;
    UINT m_nIndexMax = 0;
    HMENU m_hMenu = nullptr; // the popup of a menu item
    CWnd* m_pOther = nullptr; // the bar of a toolbar button
    BOOL m_bEnableChanged = FALSE;
    // Rows for update handlers always answer TRUE, so setting this through ContinueRouting is how
    // such a handler says that others should be asked too.
    BOOL m_bContinueRouting = FALSE;
    // The setters are virtual so that each kind of item can show the state in its own way while
    // handlers deal only with CCmdUI.
    virtual void Enable(BOOL on = TRUE);
    virtual void SetCheck(int check = 1);
    virtual void SetRadio(BOOL on = TRUE);
    virtual void SetText(LPCWSTR text);
    void ContinueRouting() { m_bContinueRouting = TRUE; }
    // Asks the target's handlers; without one (and disableIfNoHandler) the item is disabled
    // unless the target has a command handler for it. TRUE when a handler answered.
    BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);
};

class CCmdTarget : public CObject {
public:
    // Routes a command or notification through the message maps; TRUE when handled.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo);
    // Written out instead of using DECLARE_MESSAGE_MAP, because this class starts the chain and
    // has no base map to name. It is public, and the tables of direct subclasses take its address.
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

protected:
    // The first entry of the maps for a message (and for commands, a code and id).
    static const AFX_MSGMAP_ENTRY* FindEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id);

    DECLARE_DYNAMIC(CCmdTarget)
};

// ---- CWnd ----
class CWnd : public CCmdTarget {
public:
    CWnd();
    explicit CWnd(HWND hwnd);
    ~CWnd() override;

    // Null while no window is attached. The inline wrappers below hand it to the API without a
    // check, so they expect a live window.
    HWND m_hWnd = nullptr;
    operator HWND() const { return m_hWnd; }
    // Reads the member, so the object itself must exist; test a CWnd* that may be null before
    // calling.
    HWND GetSafeHwnd() const { return m_hWnd; }
    // Compares windows, not objects: a temporary and a permanent object for one handle are equal,
    // and so are two objects without a window.
    bool operator==(const CWnd& o) const { return m_hWnd == o.m_hWnd; }

    // The permanent object of a window of this thread, or a temporary one (kept until the thread's next idle time).
    static CWnd* FromHandle(HWND hwnd);
    static CWnd* FromHandlePermanent(HWND hwnd);
    // Runs from OnIdle outside modal loops and at the end of ThreadEntry. Pointers from
    // FromHandle, GetParent, GetDlgItem and similar calls may be dead afterwards, so keep the HWND
    // instead.
    static void DeleteTempMap();
    // A temporary device-context object for a handler's parameter.
    static CDC* TempDC(HDC dc);
    BOOL Attach(HWND hwnd);
    HWND Detach();
    // Routes the window's messages through this object's message map.
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* parent);
    HWND UnsubclassWindow();

    virtual BOOL Create(LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                        CWnd* pParentWnd, UINT nID, CCreateContext* pContext = nullptr);
    // Declaring either CreateEx in a derived class hides the other one there, unless a using
    // declaration brings it back.
    virtual BOOL CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle,
                          const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
    // The HMENU argument follows the Win32 convention: the id of a child window cast to HMENU, or
    // a real menu for other windows.
    BOOL CreateEx(DWORD dwExStyle, LPCWSTR lpszClassName, LPCWSTR lpszWindowName, DWORD dwStyle, int x, int y,
                  int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam = nullptr);
    virtual BOOL DestroyWindow();

    // ---- overridables ----
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    virtual void PreSubclassWindow();
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual void PostNcDestroy();
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Answers whether the message was handled and puts the result in *pResult, so that a handled
    // message can still yield 0.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual BOOL ContinueModal();
    virtual void EndModalLoop(int nResult);
    // The message being handled, passed on to the previous window procedure.
    LRESULT Default();
    BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    static BOOL ReflectLastMsg(HWND hWndChild, LRESULT* pResult = nullptr);
    BOOL SendChildNotifyLastMsg(LRESULT* pResult = nullptr);
    // TRUE means the message is used up and must not be dispatched. AfxPreTranslateMessage passes
    // the main window as the stop, or null when there is none.
    static BOOL WalkPreTranslateTree(HWND hWndStop, MSG* pMsg);

    // One DoDataExchange override serves both directions, and the flag decides which way the
    // values travel. After a save, test the result before using the members.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // ---- window operations ----
    LRESULT SendMessage(UINT m, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessageW(m_hWnd, m, w, l); }
    // With a null m_hWnd, Win32 posts to the calling thread instead, and the message then shows up
    // as a thread message in PreTranslateMessage.
    BOOL PostMessage(UINT m, WPARAM w = 0, LPARAM l = 0) const { return ::PostMessageW(m_hWnd, m, w, l); }
    BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    // The answer is the earlier state, nonzero if the window was disabled before, and not a sign
    // of success.
    BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
    void MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE) { ::MoveWindow(m_hWnd, x, y, w, h, repaint); }
    void MoveWindow(LPCRECT r, BOOL repaint = TRUE) {
        ::MoveWindow(m_hWnd, r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
    }
    // A null after becomes HWND_TOP, so a call that only moves or sizes needs SWP_NOZORDER to keep
    // the window's place in the order.
    BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
        return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
    }
    void GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
    void GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
    void ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
    void ClientToScreen(LPRECT r) const;
    void ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
    void ScreenToClient(LPRECT r) const;
    // A RECT is laid out as two points, hence the cast and the count of 2. A null target means the
    // screen: with the client area at (100,50), (10,10,20,20) becomes (110,60,120,70).
    void MapWindowPoints(CWnd* to, LPRECT r) const { ::MapWindowPoints(m_hWnd, to ? to->m_hWnd : nullptr, reinterpret_cast<POINT*>(r), 2); }
    void MapWindowPoints(CWnd* to, LPPOINT p, UINT n) const { ::MapWindowPoints(m_hWnd, to ? to->m_hWnd : nullptr, p, n); }
    void SetWindowText(LPCWSTR text) { ::SetWindowTextW(m_hWnd, text); }
    void SetWindowText(const std::wstring& text) { ::SetWindowTextW(m_hWnd, text.c_str()); }
    // The limit includes the terminating null, so a buffer of 10 receives at most 9 characters.
    int GetWindowText(LPWSTR text, int max) const { return ::GetWindowTextW(m_hWnd, text, max); }
    void GetWindowText(std::wstring& text) const;
    std::wstring GetWindowText() const;
    int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
    void SetFont(CFont* font, BOOL redraw = TRUE);
    CFont* GetFont() const;
    // For a popup window Win32 answers with the owner instead of a parent. The object may be a
    // temporary one.
    CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    CWnd* GetOwner() const;
    CWnd* GetTopLevelParent() const;
    CWnd* GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
    // Gives the bare handle without making a temporary object, which suits a handle that is to be
    // kept.
    void GetDlgItem(int id, HWND* out) const { *out = ::GetDlgItem(m_hWnd, id); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    int SetDlgCtrlID(int id) { return static_cast<int>(::SetWindowLongPtrW(m_hWnd, GWLP_ID, id)); }
    void SetDlgItemText(int id, LPCWSTR text) { ::SetDlgItemTextW(m_hWnd, id, text); }
    void SetDlgItemText(int id, const std::wstring& text) { ::SetDlgItemTextW(m_hWnd, id, text.c_str()); }
    int GetDlgItemText(int id, LPWSTR text, int max) const { return static_cast<int>(::GetDlgItemTextW(m_hWnd, id, text, max)); }
    int GetDlgItemText(int id, std::wstring& text) const;
    // The value is unsigned but is shown as signed by default: 0xFFFFFFFF appears as -1 unless
    // isSigned is FALSE.
    void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE) { ::SetDlgItemInt(m_hWnd, id, value, isSigned); }
    // Zero can mean the number 0 or text that is no number, and only translated tells them apart.
    // The text -5 arrives as 4294967291 and becomes -5 again when cast to int.
    UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const {
        return ::GetDlgItemInt(m_hWnd, id, translated, isSigned);
    }
    void CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
    UINT IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
    void CheckRadioButton(int first, int last, int check) { ::CheckRadioButton(m_hWnd, first, last, check); }
    int GetCheckedRadioButton(int first, int last) const;
    LRESULT SendDlgItemMessage(int id, UINT m, WPARAM w = 0, LPARAM l = 0) const {
        return ::SendDlgItemMessageW(m_hWnd, id, m, w, l);
    }
    CWnd* GetNextDlgTabItem(CWnd* ctl, BOOL previous = FALSE) const {
        return FromHandle(::GetNextDlgTabItem(m_hWnd, ctl ? ctl->m_hWnd : nullptr, previous));
    }
    CWnd* GetNextDlgGroupItem(CWnd* ctl, BOOL previous = FALSE) const {
        return FromHandle(::GetNextDlgGroupItem(m_hWnd, ctl ? ctl->m_hWnd : nullptr, previous));
    }
    // Returns the window that had the focus before, not this one.
    CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
    static CWnd* GetFocus() { return FromHandle(::GetFocus()); }
    static CWnd* GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
    static CWnd* GetForegroundWindow() { return FromHandle(::GetForegroundWindow()); }
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    CWnd* SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
    CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
    static CWnd* GetCapture() { return FromHandle(::GetCapture()); }
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0);
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
    void InvalidateRect(LPCRECT r, BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, r, erase); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    // The default flags include RDW_UPDATENOW, so painting happens before the call returns,
    // whereas Invalidate only marks the area for a later WM_PAINT.
    BOOL RedrawWindow(LPCRECT r = nullptr, HRGN rgn = nullptr, UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
        return ::RedrawWindow(m_hWnd, r, rgn, flags);
    }
    // Without a callback the ticks arrive as WM_TIMER and reach the class through ON_WM_TIMER.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) { return ::SetTimer(m_hWnd, id, elapse, proc); }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    void CenterWindow(CWnd* alternateOwner = nullptr);
    BOOL IsChild(const CWnd* w) const { return w && ::IsChild(m_hWnd, w->m_hWnd); }
    CWnd* GetWindow(UINT cmd) const { return FromHandle(::GetWindow(m_hWnd, cmd)); }
    CWnd* ChildWindowFromPoint(POINT p) const { return FromHandle(::ChildWindowFromPoint(m_hWnd, p)); }
    CMenu* GetMenu() const;
    BOOL SetMenu(CMenu* menu);
    int MessageBox(LPCWSTR text, LPCWSTR caption = nullptr, UINT type = MB_OK) {
        return ::MessageBoxW(m_hWnd, text, caption, type);
    }
    void DragAcceptFiles(BOOL accept = TRUE);
    // Switching redraw back on does not repaint what changed in the meantime; follow it with
    // Invalidate.
    void SetRedraw(BOOL redraw = TRUE) { SendMessage(WM_SETREDRAW, redraw, 0); }
    LONG_PTR GetWindowLongPtr(int index) const { return ::GetWindowLongPtrW(m_hWnd, index); }
    void SendMessageToDescendants(UINT m, WPARAM w = 0, LPARAM l = 0, BOOL deep = TRUE);

    // ---- default handlers (each passes its message on) ----
    afx_msg int OnCreate(LPCREATESTRUCT cs);
    // These handlers are not virtual. A derived class lists the message in its map and declares a
    // function of the same name, and the row's cast to that class picks it at compile time. With a
    // row but no function of its own, the inherited default runs.
    afx_msg void OnDestroy();
    afx_msg void OnNcDestroy();
    afx_msg void OnClose();
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnEnable(BOOL enable);
    // The system uses the brush after the handler has returned, so it has to outlive the call, for
    // instance as a member.
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    afx_msg void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    afx_msg void OnLButtonDown(UINT flags, CPoint pt);
    afx_msg void OnLButtonUp(UINT flags, CPoint pt);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint pt);
    afx_msg void OnRButtonDown(UINT flags, CPoint pt);
    afx_msg void OnRButtonUp(UINT flags, CPoint pt);
    afx_msg void OnRButtonDblClk(UINT flags, CPoint pt);
    afx_msg void OnMButtonDown(UINT flags, CPoint pt);
    afx_msg void OnMButtonUp(UINT flags, CPoint pt);
    afx_msg void OnMButtonDblClk(UINT flags, CPoint pt);
    afx_msg void OnXButtonUp(UINT flags, UINT button, CPoint pt);
    afx_msg void OnMouseMove(UINT flags, CPoint pt);
    afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint pt);
    afx_msg void OnMouseLeave();
    afx_msg void OnMouseHover(UINT flags, CPoint pt);
    afx_msg int OnMouseActivate(CWnd* top, UINT hit, UINT message);
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hit, UINT message);
    afx_msg void OnKeyDown(UINT ch, UINT rep, UINT flags);
    afx_msg void OnKeyUp(UINT ch, UINT rep, UINT flags);
    afx_msg void OnSysKeyDown(UINT ch, UINT rep, UINT flags);
    afx_msg void OnChar(UINT ch, UINT rep, UINT flags);
    afx_msg void OnSetFocus(CWnd* old);
    afx_msg void OnKillFocus(CWnd* next);
    afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized);
    afx_msg void OnActivateApp(BOOL active, DWORD thread);
    afx_msg void OnContextMenu(CWnd* wnd, CPoint pt);
    afx_msg void OnDrawItem(int id, LPDRAWITEMSTRUCT dis);
    afx_msg void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis);
    afx_msg void OnDropFiles(HDROP drop);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* mmi);
    afx_msg void OnWindowPosChanging(WINDOWPOS* wp);
    afx_msg void OnWindowPosChanged(WINDOWPOS* wp);
    afx_msg LRESULT OnNcHitTest(CPoint pt);
    afx_msg void OnNcLButtonDown(UINT hit, CPoint pt);
    afx_msg void OnNcLButtonUp(UINT hit, CPoint pt);
    afx_msg void OnNcRButtonDown(UINT hit, CPoint pt);
    afx_msg void OnNcRButtonUp(UINT hit, CPoint pt);
    afx_msg void OnSysCommand(UINT id, LPARAM lParam);
    afx_msg BOOL OnCopyData(CWnd* wnd, COPYDATASTRUCT* data);
    afx_msg UINT OnGetDlgCode();
    afx_msg BOOL OnQueryEndSession();
    afx_msg void OnCaptureChanged(CWnd* wnd);
    afx_msg void OnInitMenuPopup(CMenu* menu, UINT index, BOOL sysMenu);
    afx_msg void OnMenuSelect(UINT item, UINT flags, HMENU menu);
    afx_msg void OnAppCommand(CWnd* wnd, UINT cmd, UINT device, UINT keys);
    afx_msg void OnSettingChange(UINT flags, LPCWSTR section);
    afx_msg void OnParentNotify(UINT message, LPARAM lParam);

    // ---- for the layer ----
    WNDPROC m_pfnSuper = nullptr; // the window procedure this object's messages pass on to
    UINT m_nFlags = 0;
    int m_nModalResult = 0;
    // Whether the object is deleted when its window goes (windows made by FromHandle's temporary map).
    BOOL m_bAutoDeleteObject = FALSE;

    DECLARE_DYNAMIC(CWnd)
    DECLARE_MESSAGE_MAP()
};

// Separate bits, so that one flags word can hold both at once.
#define WF_CONTINUEMODAL 0x0001
#define WF_MODALLOOP 0x0002

// The window procedure of the class library's windows: routes to the permanent object.
LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A window class of the class library (registered once per style, cursor, brush and icon).
LPCWSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr, HICON icon = nullptr);
BOOL AfxRegisterClass(WNDCLASSW* wc);
// Pre-translation by the thread's objects (the walk from the message's window up, then the main window's).
BOOL AfxPreTranslateMessage(MSG* pMsg);
void AfxHookWindowCreate(CWnd* wnd);
BOOL AfxUnhookWindowCreate();

// ---- dialogs ----
class CDialog : public CWnd {
public:
    CDialog();
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    explicit CDialog(LPCWSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // A dialog from a template in memory instead of a resource.
    BOOL InitModalIndirect(const DialogTemplate* tmpl, CWnd* pParentWnd = nullptr);
    BOOL CreateIndirect(const DialogTemplate* tmpl, CWnd* pParentWnd = nullptr);
    virtual INT_PTR DoModal();
    // The two Create overloads hide CWnd::Create, so a dialog is created from a template and not
    // from a window class name.
    virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    virtual BOOL Create(LPCWSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnSetFont(CFont* font);
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;
    virtual BOOL CheckAutoCenter();
    void EndDialog(int nResult);
    void NextDlgCtrl() const;
    void PrevDlgCtrl() const;
    void GotoDlgCtrl(CWnd* ctl);
    void SetDefID(UINT id);
    DWORD GetDefID() const;
    // Converts dialog units to pixels in place. The result depends on the dialog's font, so the
    // window has to exist.
    void MapDialogRect(LPRECT r) const { ::MapDialogRect(m_hWnd, r); }

    // Takes the raw parameters and returns an LRESULT, the shape an ON_MESSAGE row calls for.
    afx_msg LRESULT HandleInitDialog(WPARAM, LPARAM);
    afx_msg LRESULT HandleSetFont(WPARAM, LPARAM);
    // Hides CWnd::OnClose without overriding it, so it takes effect through a row in the message
    // map.
    afx_msg void OnClose();

    // A bare pointer, and the class has no member that owns the text, so a name given as a string
    // must stay alive as long as the dialog uses it.
    LPCWSTR m_lpszTemplateName = nullptr;
    UINT m_nIDHelp = 0;
    CWnd* m_pParentWnd = nullptr;

protected:
    // Does not own what it points to. Only a template held in m_ownTemplate is released together
    // with the dialog.
    const DialogTemplate* m_lpDialogTemplate = nullptr;
    std::unique_ptr<DialogTemplate> m_ownTemplate;
    BOOL CreateDlgIndirect(const DialogTemplate* tmpl, CWnd* parent);

public:
    // The dialog's template: the one given in memory, else the registered resource.
    const DialogTemplate* Template() const;

    DECLARE_DYNAMIC(CDialog)
    DECLARE_MESSAGE_MAP()
};

// The class library's extended dialog: the same here.
class CDialogEx : public CDialog {
public:
    using CDialog::CDialog;
    // May be called before the window exists: the colour is kept and only the repaint is skipped.
    void SetBackgroundColor(COLORREF color, BOOL repaint = TRUE) {
        m_backColor = color;
        if (repaint && m_hWnd) Invalidate();
    }
    COLORREF m_backColor = 0xFFFFFFFF;
};

// ---- data exchange functions ----
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// The type of the member picks the overload. Since the value is a non-const reference the type
// must match exactly, so a DWORD or an enum member does not compile and needs a local of a listed
// type.
void DDX_Text(CDataExchange* pDX, int nIDC, std::wstring& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value);
void DDX_Text(CDataExchange* pDX, int nIDC, long& value);
void DDX_Text(CDataExchange* pDX, int nIDC, short& value);
void DDX_Text(CDataExchange* pDX, int nIDC, BYTE& value);
void DDX_Text(CDataExchange* pDX, int nIDC, float& value);
void DDX_Text(CDataExchange* pDX, int nIDC, double& value);
// BOOL is an int, so a BOOL member binds here directly.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_CBString(CDataExchange* pDX, int nIDC, std::wstring& value);
void DDX_CBStringExact(CDataExchange* pDX, int nIDC, std::wstring& value);
void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index);
void DDX_LBString(CDataExchange* pDX, int nIDC, std::wstring& value);
void DDX_LBStringExact(CDataExchange* pDX, int nIDC, std::wstring& value);
void DDX_Slider(CDataExchange* pDX, int nIDC, int& value);

void DDV_MaxChars(CDataExchange* pDX, const std::wstring& value, int nChars);
// The number comes in by value, so a range check can report a bad value but not correct it.
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal);
void DDV_MinMaxLong(CDataExchange* pDX, long value, long minVal, long maxVal);
void DDV_MinMaxDWord(CDataExchange* pDX, DWORD value, DWORD minVal, DWORD maxVal);
void DDV_MinMaxShort(CDataExchange* pDX, short value, short minVal, short maxVal);
void DDV_MinMaxByte(CDataExchange* pDX, BYTE value, BYTE minVal, BYTE maxVal);
void DDV_MinMaxFloat(CDataExchange* pDX, float value, float minVal, float maxVal);
void DDV_MinMaxDouble(CDataExchange* pDX, double value, double minVal, double maxVal);
void DDV_MinMaxSlider(CDataExchange* pDX, DWORD value, DWORD minVal, DWORD maxVal);

// ---- threads and the application ----
using AFX_THREADPROC = UINT (*)(LPVOID);

// Wraps a Win32 thread in one of two shapes. With a worker function the thread runs just that;
// without one, a derived class overrides InitInstance and returns TRUE to enter the message loop.
// Objects started with m_bAutoDelete set must come from new, because the finishing thread deletes
// them.
class CWinThread : public CCmdTarget {
public:
    CWinThread();
    CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam);
    ~CWinThread() override;

    // Meant for one start per object, since handle and id are single members. With
    // CREATE_SUSPENDED in the flags the thread waits for ResumeThread.
    BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // The message loop: pre-translation, dispatch, idle time; ends on WM_QUIT with its code.
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual BOOL PumpMessage();
    // lCount starts at 0 and rises while the queue stays empty. The call runs on the thread that
    // handles input, so longer work is best split over several calls by returning TRUE.
    virtual BOOL OnIdle(LONG lCount);
    virtual BOOL IsIdleMessage(MSG* pMsg);
    // AfxGetMainWnd reads m_pMainWnd directly, so an override changes the answer only for callers
    // that ask the object.
    virtual CWnd* GetMainWnd();
    // Fails while the target thread has no message queue yet, so a message posted right after the
    // start can be lost; test the result.
    BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
        return ::PostThreadMessageW(m_nThreadID, message, wParam, lParam);
    }
    // Needs the handle that CreateThread stores. A CWinApp adopts a thread that is already running
    // and leaves the handle null.
    BOOL SetThreadPriority(int priority) { return ::SetThreadPriority(m_hThread, priority); }
    DWORD ResumeThread() { return ::ResumeThread(m_hThread); }
    // Handles a thread message through the message map (ON_THREAD_MESSAGE); TRUE when handled.
    BOOL DispatchThreadMessageEx(MSG* pMsg);

    // Not deleted by this class. Assign it before Run starts, because pre-translation looks up the
    // main window through it.
    CWnd* m_pMainWnd = nullptr;
    CWnd* m_pActiveWnd = nullptr;
    // To wait for the thread or read the object afterwards, clear this before the thread runs.
    // Whoever clears it then has to delete the object.
    BOOL m_bAutoDelete = TRUE;
    // Owned by the object and closed in its destructor, so a copy of the value must not be used
    // after the object is gone.
    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    MSG m_msgCur{};
    AFX_THREADPROC m_pfnThreadProc = nullptr;
    LPVOID m_pThreadParams = nullptr;

    DECLARE_DYNAMIC(CWinThread)
    DECLARE_MESSAGE_MAP()
};

// Stands for the thread that constructs it, so it needs no CreateThread and is not auto-deleted.
// One object is registered at a time, and constructing a second replaces the first in AfxGetApp.
class CWinApp : public CWinThread {
public:
    explicit CWinApp(LPCWSTR lpszAppName = nullptr);
    ~CWinApp() override;
    virtual BOOL InitApplication();
    int ExitInstance() override;
    // Startup code has to fill this before resources are loaded, since LoadCursor, LoadIcon and
    // AfxGetInstanceHandle use it as it stands.
    HINSTANCE m_hInstance = nullptr;
    // The constructor stores the pointer and not the text, so the string must outlive the object,
    // as a literal does.
    LPCWSTR m_pszAppName = nullptr;
    // An empty text and not null by default, so it can be read before startup has assigned a
    // command line.
    LPCWSTR m_lpCmdLine = L"";
    int m_nCmdShow = SW_SHOWNORMAL;
    // Standard cursors such as IDC_ARROW belong to the system, hence the null instance, while
    // LoadCursor looks in the module of m_hInstance.
    HCURSOR LoadStandardCursor(LPCWSTR id) const { return ::LoadCursorW(nullptr, id); }
    HCURSOR LoadCursor(UINT id) const { return ::LoadCursorW(m_hInstance, MAKEINTRESOURCEW(id)); }
    HICON LoadIcon(UINT id) const { return ::LoadIconW(m_hInstance, MAKEINTRESOURCEW(id)); }
    HICON LoadStandardIcon(LPCWSTR id) const { return ::LoadIconW(nullptr, id); }

    DECLARE_DYNAMIC(CWinApp)
};

CWinApp* AfxGetApp();
CWinThread* AfxGetThread();
// A thread without a main window of its own gets the application's, which may belong to another
// thread; SendMessage to it then blocks until that thread answers.
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
// Gives the same handle as AfxGetInstanceHandle, so there is no separate module for resources.
HINSTANCE AfxGetResourceHandle();
// Starts a thread object of a run-time class (made with its creation function) or a worker function.
CWinThread* AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0,
                           DWORD dwCreateFlags = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
// pParam reaches the worker untouched, so what it points to must stay alive until the worker is
// done with it.
CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority = THREAD_PRIORITY_NORMAL,
                           UINT nStackSize = 0, DWORD dwCreateFlags = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
// Runs the application object: InitInstance, then its message loop (or ExitInstance when it fails).
int AfxRunApplication(CWinApp* app);
// A literal 0 as the first argument fits this overload and the next equally well and does not
// compile.
int AfxMessageBox(LPCWSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));
