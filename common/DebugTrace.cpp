#include "common/DebugTrace.h"

#include "platform/text/TextConv.h"
#include "platform/user/WinUser.h"

#include <string>

namespace Yul {
namespace {

constexpr size_t kMaxUnits = 4095; // a 4,096-unit buffer with its terminator

void SendLine(HWND viewer, std::string line) {
    COPYDATASTRUCT data{};
    data.dwData = 0;
    data.cbData = static_cast<DWORD>(line.size() + 1);
    data.lpData = line.data();
    SendMessageW(viewer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

} // namespace

void TraceToReceiverArgs(const wchar_t* format, std::span<const vek::text::FormatArg> args) {
    HWND viewer = FindWindowW(L"RECV_CLASS", L"RECV");
    if (!viewer || !format) return;
    std::wstring line = vek::text::FormatPrintf(format, args);
    // Cut to what 4,095 UTF-16 units hold, never inside a surrogate pair.
    size_t units = 0, keep = 0;
    for (; keep < line.size(); ++keep) {
        const size_t width = static_cast<uint32_t>(line[keep]) > 0xFFFF ? 2 : 1;
        if (units + width > kMaxUnits) break;
        units += width;
    }
    line.resize(keep);
    // An empty line converts to nothing, which counts as a failed conversion.
    if (line.empty()) return;
    std::string ansi = vek::text::WideToCodePage(CP_ACP, line);
    if (ansi.empty()) return;
    SendLine(viewer, std::move(ansi));
}

bool TraceReceiverPresent() {
    return FindWindowW(L"RECV_CLASS", L"RECV") != nullptr;
}

void TraceToReceiverArgsA(const char* format, std::span<const vek::text::FormatArg> args) {
    HWND viewer = FindWindowA("RECV_CLASS", "RECV");
    if (!viewer || !format) return;
    std::string line = vek::text::FormatPrintfUtf8(format, args);
    if (line.size() > kMaxUnits) line.resize(kMaxUnits);
    SendLine(viewer, std::move(line));
}

} // namespace Yul
