#pragma once
// The dialog manager and message boxes: dialogs built from templates written
// in code (dialog units turned into pixels with the dialog font's base units),
// modal and modeless, the dialog procedure protocol, keyboard navigation
// (IsDialogMessage) and the dialog-item helpers; MessageBox over Qt's message
// box, answerable by a script in tests (see UiLayer.h).

#include "platform/ui/WinControls.h"

#include <string>
#include <vector>

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

#ifndef MAKEINTRESOURCEW
#define MAKEINTRESOURCEW(i) reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i)))
#define MAKEINTRESOURCE(i) MAKEINTRESOURCEW(i)
#endif

// ---- dialog styles, messages and codes ----
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_3DLOOK 0x04L
#define DS_FIXEDSYS 0x08L
#define DS_NOFAILCREATE 0x10L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DM_REPOSITION (WM_USER + 2)
#define DC_HASDEFID 0x534B

#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// The dialog window's extra bytes: the message result, the dialog procedure and a user value.
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC (DWLP_MSGRESULT + static_cast<int>(sizeof(LRESULT)))
#define DWLP_USER (DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC)))
#define DLGWINDOWEXTRA 48

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDTRYAGAIN 10
#define IDCONTINUE 11
#define IDTIMEOUT 32000
#define IDC_STATIC (-1)

// ---- message boxes ----
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_CANCELTRYCONTINUE 0x00000006L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_USERICON 0x00000080L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONSTOP MB_ICONHAND
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFBUTTON4 0x00000300L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_HELP 0x00004000L
#define MB_NOFOCUS 0x00008000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_DEFAULT_DESKTOP_ONLY 0x00020000L
#define MB_TOPMOST 0x00040000L
#define MB_RIGHT 0x00080000L
#define MB_RTLREADING 0x00100000L
#define MB_SERVICE_NOTIFICATION 0x00200000L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L
#define MB_MODEMASK 0x00003000L
#define MB_MISCMASK 0x0000C000L

// ---- dialog templates ----
// A dialog layout written in code: the DLGTEMPLATEEX fields in their natural
// types. Coordinates are dialog units; the font is the dialog font (DS_SETFONT),
// "MS Shell Dlg" 8 when none is given. An item's class is a class name
// (WC_BUTTON, WC_EDIT, ...); its text may be empty.
struct DialogItemTemplate {
    std::wstring className;
    std::wstring text;
    int id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD helpId = 0;
};
struct DialogTemplate {
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::wstring caption;
    std::wstring className; // empty: the dialog class
    std::wstring fontFace = L"MS Shell Dlg";
    WORD pointSize = 8;
    WORD weight = 400;
    BOOL italic = FALSE;
    std::vector<DialogItemTemplate> items;
};
using LPCDLGTEMPLATEW = const DialogTemplate*;
using LPCDLGTEMPLATE = const DialogTemplate*;

// By template: an in-memory template. By name: a dialog resource (see
// WinResources.h), MAKEINTRESOURCE(id) or a name.
HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                LPARAM param);
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent, DLGPROC proc,
                                LPARAM param);
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);
inline HWND CreateDialogIndirectParam(HINSTANCE i, LPCDLGTEMPLATEW t, HWND p, DLGPROC d, LPARAM l) {
    return CreateDialogIndirectParamW(i, t, p, d, l);
}
inline HWND CreateDialogParam(HINSTANCE i, LPCWSTR n, HWND p, DLGPROC d, LPARAM l) {
    return CreateDialogParamW(i, n, p, d, l);
}
inline INT_PTR DialogBoxIndirectParam(HINSTANCE i, LPCDLGTEMPLATEW t, HWND p, DLGPROC d, LPARAM l) {
    return DialogBoxIndirectParamW(i, t, p, d, l);
}
inline INT_PTR DialogBoxParam(HINSTANCE i, LPCWSTR n, HWND p, DLGPROC d, LPARAM l) {
    return DialogBoxParamW(i, n, p, d, l);
}
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProcW(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
inline LRESULT DefDlgProc(HWND d, UINT m, WPARAM w, LPARAM l) {
    return DefDlgProcW(d, m, w, l);
}
BOOL IsDialogMessageW(HWND dialog, LPMSG msg);
inline BOOL IsDialogMessage(HWND d, LPMSG m) {
    return IsDialogMessageW(d, m);
}
BOOL MapDialogRect(HWND dialog, LPRECT rect);
// Base units of the system font (the default dialog font): width in the low word, height in the high word.
LONG GetDialogBaseUnits();
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maxCount);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
inline UINT GetDlgItemText(HWND d, int i, LPWSTR t, int m) {
    return GetDlgItemTextW(d, i, t, m);
}
inline BOOL SetDlgItemText(HWND d, int i, LPCWSTR t) {
    return SetDlgItemTextW(d, i, t);
}
inline LRESULT SendDlgItemMessage(HWND d, int i, UINT m, WPARAM w, LPARAM l) {
    return SendDlgItemMessageW(d, i, m, w, l);
}

// Shows a message box and runs its modal loop; the pressed button's id, or 0
// when no box can be shown here (no display and no scripted answer).
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
int MessageBoxExW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, WORD language);
inline int MessageBox(HWND o, LPCWSTR t, LPCWSTR c, UINT f) {
    return MessageBoxW(o, t, c, f);
}
BOOL MessageBeep(UINT type);
