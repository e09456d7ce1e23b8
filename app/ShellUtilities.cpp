/*
 * Collects shell, file and text helpers for the application. The folder chooser passes a dialog
 * object through the browser's callback data, and the callback builds the option's window inside
 * the browser while it runs. The codec page calls share one path: read the format from the ini
 * file, fill it, and keep the result only as a web address. The association object is shared
 * state, replaced by releasing the old one.
 */
#include "app/ShellUtilities.h"

#include "app/AppSeams.h"
#include "app/DlgOpenDir.h"
#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "common/IniFunctions.h"
#include "common/ShellHelpers.h"
#include "common/TextConversions.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/Unknown.h"
#include "platform/core/Files.h"
#include "platform/text/Format.h"
#include "platform/text/TextConv.h"
#include "platform/ui/WinCommonDialogs.h"
#include "platform/ui/WinDialogs.h"

#include <climits>
#include <cwctype>
#include <string>
#include <vector>

IUnknown* g_pElevatedAssocObject = nullptr;

namespace shellutilities {

constexpr const wchar_t* kTreeClass = L"SHBrowseForFolder ShellNameSpace Control";

std::wstring ClassOf(HWND hwnd) {
    wchar_t name[128] = L"";
    GetClassNameW(hwnd, name, 128);
    return name;
}

BOOL CALLBACK HideStaticChild(HWND child, LPARAM) {
    if (ClassOf(child) == L"Static") ShowWindow(child, SW_HIDE);
    return TRUE;
}

// The rectangle of a child in its parent's client coordinates.
RECT ChildRect(HWND parent, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    // A RECT is two points in a row, so a count of 2 converts both corners at once; null as the
    // source means screen coordinates.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Lays the option dialog into the browser when it starts: the initial folder
// selected, the browser's own labels hidden, its folder tree moved down to
// make room, and the option's check box placed above it in the browser's font.
int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM, LPARAM data) {
    if (message != BFFM_INITIALIZED) return 0;
    auto* option = reinterpret_cast<CDlgOpenDir*>(data);
    if (!option) return 0;
    // With TRUE the message takes its data as a path text, not as an item list.
    if (!option->InitialFolder().empty())
        SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(option->InitialFolder().c_str()));
    // Must run before the option's window is created: the enumeration also reaches nested children
    // and would hide that window's own static controls.
    EnumChildWindows(browser, HideStaticChild, 0);
    int left = 18;
    if (HWND tree = FindWindowExW(browser, nullptr, kTreeClass, nullptr)) {
        RECT r = ChildRect(browser, tree);
        left = r.left;
        // The bottom edge stays in place: a tree from 60 to 260 gets top 35 and height 260 - 35 =
        // 225, which ends at 260 again.
        MoveWindow(tree, r.left, 35, r.right - r.left, r.bottom - 35, TRUE);
    }
    if (!option->Create(CDlgOpenDir::IDD, CWnd::FromHandle(browser))) return 0;
    option->ShowWindow(SW_SHOW);
    int height = 20;
    if (HWND cancel = GetDlgItem(browser, IDCANCEL)) {
        RECT client{};
        GetClientRect(cancel, &client);
        height = client.bottom - client.top;
    }
    option->MoveWindow(left, 5, 200, height, TRUE);
    if (auto font = SendMessageW(browser, WM_GETFONT, 0, 0))
        option->SendMessageToDescendants(WM_SETFONT, static_cast<WPARAM>(font), TRUE);
    return 0;
}

} // namespace shellutilities

bool BrowseForFolderWithOption(HWND owner, const std::wstring& title, std::wstring& folder, int& option) {
    // Must outlive the browser call, since the callback receives its bare address in lParam.
    CDlgOpenDir dialog(folder, option);
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.pidlRoot = nullptr;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNONLYFSDIRS;
    info.lpfn = shellutilities::BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(&dialog);
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
    // The browser is gone, and with it the option's window, which read its
    // check box into the dialog's own flag.
    if (dialog.m_hWnd) dialog.DestroyWindow();
    if (!chosen) return false;
    wchar_t path[MAX_PATH] = L"";
    const bool ok = SHGetPathFromIDListW(chosen, path) != FALSE;
    // The item list belongs to this function; it is freed before the result is tested, so both
    // outcomes release it.
    CoTaskMemFree(chosen);
    if (!ok) return false;
    folder = path;
    option = dialog.Option();
    return true;
}

bool ShowTextFileInDlgItem(HWND dialog, int controlId, const std::wstring& path, UINT codePage) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &read, nullptr) || read == 0) break;
        bytes.append(buffer, read);
    }
    CloseHandle(file);
    std::wstring text;
    // char may be signed, so the bytes are made unsigned before they are compared. After a mark
    // codePage is not used; 7 bytes leave 5, rounded down to 4.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE)
        text = vek::text::Utf16LeToWide(bytes.data() + 2, (bytes.size() - 2) & ~size_t(1));
    else
        text = Yul::WideFromCodePage(bytes, codePage);
    return SetDlgItemTextW(dialog, controlId, text.c_str()) != FALSE;
}

std::wstring FormatThousands(int value) {
    // The digits of the magnitude are grouped, then the sign goes in front:
    // grouping the signed text would give "-,123,456".
    const long long v = value;
    // In 64 bits the magnitude of the smallest int, 2147483648, still fits.
    std::wstring text = std::to_wstring(v < 0 ? -v : v);
    // Working from the right keeps the smaller positions valid: 1234567 gets a comma at 4, then at
    // 1, giving 1,234,567; 123456 stops at 0 and gets no leading comma.
    for (int n = static_cast<int>(text.size()) - 3; n > 0; n -= 3) InsertText(text, n, L",");
    if (v < 0) text.insert(text.begin(), L'-');
    return text;
}

std::wstring FormatHms(int seconds) {
    // 3725 gives 1, 62 % 60 = 2 and 5, so 01:02:05.
    return vek::text::FormatPrintf(L"%02d:%02d:%02d", {seconds / 3600, seconds / 60 % 60, seconds % 60});
}

int InsertText(std::wstring& text, int position, const std::wstring& insert) {
    if (!insert.empty()) {
        const int length = static_cast<int>(text.size());
        // Without the clamp, insert would throw for a position past the end.
        position = position < 0 ? 0 : position > length ? length : position;
        text.insert(static_cast<size_t>(position), insert);
    }
    return static_cast<int>(text.size());
}

namespace vek::app {

std::wstring MakeCodecPageUrl(const std::wstring& format, int value, const std::wstring& text) {
    const std::wstring url = vek::text::FormatPrintf(format, {value, text});
    // The filled text is tested rather than the format, so what is checked is exactly what would
    // be opened.
    return Yul::IsWebUrl(url) ? url : std::wstring();
}

} // namespace vek::app

namespace {

std::wstring CodecPageFormat() {
    const std::wstring section = std::wstring(L"URL") + LanguageCodeOf(g_setting.nSettingLanguage);
    return Yul::AppIniReadString(section, L"CODEC_PAGE", L"setting.ini");
}

} // namespace

int OpenCodecPage(int value, const std::wstring& text) {
    const std::wstring url = vek::app::MakeCodecPageUrl(CodecPageFormat(), value, text);
    return url.empty() ? 0 : Yul::OpenUrlInBrowser(url);
}

bool HasCodecPage() {
    return !vek::app::MakeCodecPageUrl(CodecPageFormat(), 0, L"{00000000-0000-0000-0000-000000000000}")
                .empty();
}

bool ClearJumpList() {
    return false;
}

HRESULT CreateElevatedAssocObject(HWND owner) {
    const vek::app::AppSeams& s = vek::app::Seams();
    IUnknown* object = nullptr;
    const HRESULT hr = s.createAssociationObject ? s.createAssociationObject(owner, &object) : REGDB_E_CLASSNOTREG;
    if (SUCCEEDED(hr) && object) {
        // The old object goes only after the new one exists, so a failed creation keeps the former
        // one in use.
        ReleaseElevatedAssocObject();
        g_pElevatedAssocObject = object;
    } else if (object) {
        object->Release();
    }
    return hr;
}

void ReleaseElevatedAssocObject() {
    if (!g_pElevatedAssocObject) return;
    g_pElevatedAssocObject->Release();
    g_pElevatedAssocObject = nullptr;
}
