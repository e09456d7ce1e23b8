/*
 * Runs the shell's modal folder dialog and turns the chosen item into a path. While
 * SHBrowseForFolderW runs, it calls BrowseCallback, which preselects the initial folder once and
 * then sends the path of each newly selected item as status text.
 */
#include "common/BrowseForFolder.h"

#include "platform/com/ComRuntime.h"
#include "platform/ui/WinCommonDialogs.h"
#include "platform/user/WinUser.h"

namespace Yul {

namespace {

// The initial folder travels in the callback's data rather than in a
// process-wide text, so that browsers on two threads cannot see each other's.
int CALLBACK BrowseCallback(HWND hwnd, UINT message, LPARAM lParam, LPARAM data) {
    if (message == BFFM_INITIALIZED) {
        const auto* initial = reinterpret_cast<const std::wstring*>(data);
        if (initial && !initial->empty())
            SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(initial->c_str()));
    } else if (message == BFFM_SELCHANGED) {
        wchar_t path[MAX_PATH] = L"";
        if (SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path))
            SendMessageW(hwnd, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path));
    }
    return 0;
}

} // namespace

std::wstring BrowseForFolder(HWND owner, const std::wstring& initialFolder, const std::wstring& title) {
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.pidlRoot = nullptr;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_STATUSTEXT | BIF_RETURNONLYFSDIRS;
    info.lpfn = BrowseCallback;
    // Only the address travels: the text outlives its use because the dialog has closed before
    // SHBrowseForFolderW returns.
    info.lParam = reinterpret_cast<LPARAM>(&initialFolder);
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    if (!chosen) return {};
    wchar_t path[MAX_PATH] = L"";
    std::wstring result;
    if (SHGetPathFromIDListW(chosen, path)) result = path;
    // The item list belongs to the caller, so it is freed whether or not it gave a path.
    CoTaskMemFree(chosen);
    return result;
}

} // namespace Yul
