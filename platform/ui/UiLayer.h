#pragma once
// What the control layer offers beyond the Windows functions: the scripted
// answers of modal user interface for tests, and access to the Qt objects
// behind the desktop pieces.
//
// Scripting. A test queues the answers that the next message boxes, file,
// folder and colour dialogs and popup menus give. A modal piece takes the
// oldest answer of its kind when there is one, records what it was shown with,
// and returns at once. With scripted-only mode on, a piece that has no answer
// queued fails (or cancels) instead of showing itself, so a test can never
// wait on a real dialog.

#include "platform/ui/WinCommonDialogs.h"
#include "platform/ui/WinMenus.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QSystemTrayIcon;

namespace vek::ui {

// Whether the calling thread runs a modal loop of this layer (a dialog, a
// message box, a common dialog, a popup menu): work that may show a box of
// its own waits until it has ended.
bool InModalLoop();

} // namespace vek::ui

namespace vek::ui::testing {

void SetScriptedOnly(bool on);
// Drops every queued answer and every record.
void ClearScript();

// ---- message boxes ----
struct MessageBoxShown {
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT type;
};
void QueueMessageBoxAnswer(int id);
std::vector<MessageBoxShown> MessageBoxesShown();

// ---- file and folder dialogs ----
struct FileDialogAnswer {
    bool ok = true;
    std::vector<std::wstring> paths; // full paths; several for a multiple selection
    DWORD filterIndex = 0;           // 1-based; 0 keeps the caller's
};
struct FileDialogShown {
    bool save;
    HWND owner;
    std::wstring title;
    std::wstring initialDir;
    std::wstring initialName;
    std::vector<std::pair<std::wstring, std::wstring>> filters; // description, patterns
    DWORD filterIndex;
    DWORD flags;
    std::wstring startFolder; // the folder the dialog opens in
};
void QueueFileDialogAnswer(FileDialogAnswer answer);
std::vector<FileDialogShown> FileDialogsShown();

struct FolderShown {
    HWND owner;
    std::wstring title;
    std::wstring selectedByCallback; // the folder the callback selected at BFFM_INITIALIZED
    std::wstring statusText;         // the last status text the callback set
    std::wstring startFolder;        // the folder the browser opens in
};
// A folder, or nothing for a cancel. The callback (when given) is told of the
// initialisation and of the selection of the answer before the dialog ends.
void QueueFolderAnswer(std::optional<std::wstring> path);
std::vector<FolderShown> FoldersShown();

struct ColorShown {
    HWND owner;
    COLORREF initial;
    DWORD flags;
};
void QueueColorAnswer(std::optional<COLORREF> color);
std::vector<ColorShown> ColorsShown();

// ---- popup menus ----
// A picture of a tracked menu: one line per item, depth-first, "text|id|state"
// with state letters C (checked), G (greyed), R (radio), D (default), S
// (separator), P (pop-up).
struct MenuShown {
    HWND owner;
    POINT pt;
    UINT flags;
    std::vector<std::wstring> items;
};
// The command the next tracked menu chooses; 0 dismisses it. A chooser, when
// set, is asked instead of the queue (with the tracked menu).
void QueueMenuChoice(UINT id);
void SetMenuChooser(std::function<UINT(HMENU)> chooser);
std::vector<MenuShown> MenusShown();
// How many menus exist: made and not yet destroyed.
size_t LiveMenuCount();

// ---- desktop objects ----
// The Qt tray icon of a notification-area icon (null when there is none).
QSystemTrayIcon* TrayIconObject(HWND hwnd, UINT id);

} // namespace vek::ui::testing
