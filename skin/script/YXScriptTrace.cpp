/*
 * Looks for the viewer window before formatting anything, so a missing viewer costs one lookup;
 * the blocking SendMessageW keeps the local byte buffer alive until the line has been handled.
 */
#include "skin/script/YXScriptTrace.h"

#include "platform/text/TextConv.h"
#include "platform/user/WinUser.h"

#include <string>

void YXScriptTrace(std::wstring_view format, std::initializer_list<vek::text::FormatArg> args) {
    HWND viewer = FindWindowW(L"RECV_CLASS", L"RECV");
    if (!viewer) return;
    std::string bytes = vek::text::WideToCodePage(CP_THREAD_ACP, vek::text::FormatPrintf(format, args));
    COPYDATASTRUCT data{};
    data.dwData = 0;
    data.cbData = static_cast<DWORD>(bytes.size() + 1);
    data.lpData = bytes.data();
    SendMessageW(viewer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}
