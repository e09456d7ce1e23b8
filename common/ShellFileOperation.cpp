/*
 * Moves, copies, renames and deletes paths with std::filesystem and the trash, behind the shell's
 * interface of double-NUL-terminated lists. Execute checks the request, packs its path lists into
 * buffers and calls SHFileOperationW, which unpacks them and handles the items in order. The first
 * failure ends the run, and items already handled stay as they are. Results run opposite ways: 0
 * is success in SHFileOperationW, 1 in Execute and MoveToRecycleBin.
 */
#include "common/ShellFileOperation.h"

#include "platform/core/Files.h"
#include "platform/core/Trash.h"
#include "platform/core/WinError.h"

#include <filesystem>
#include <vector>

namespace Yul {

namespace {

// An empty string ends the list, so "a\0b\0\0" gives two paths. The caller must supply that second
// NUL, since nothing else bounds the reading.
std::vector<std::wstring> SplitList(LPCWSTR list) {
    std::vector<std::wstring> paths;
    if (!list) return paths;
    while (*list) {
        paths.emplace_back(list);
        list += paths.back().size() + 1;
    }
    return paths;
}

// The reverse of SplitList. An empty path inside the list would read back as its end and hide the
// paths after it.
std::vector<wchar_t> JoinList(const std::list<std::wstring>& paths) {
    std::vector<wchar_t> list;
    for (const auto& p : paths) {
        list.insert(list.end(), p.begin(), p.end());
        list.push_back(0);
    }
    list.push_back(0);
    return list;
}

// Call it only with an error set: a clear code would also come out as ERROR_GEN_FAILURE.
int ErrorOf(const std::error_code& error) {
    if (error == std::errc::no_such_file_or_directory) return ERROR_FILE_NOT_FOUND;
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return ERROR_ACCESS_DENIED;
    if (error == std::errc::file_exists) return ERROR_ALREADY_EXISTS;
    return ERROR_GEN_FAILURE;
}

int TransferOne(UINT function, const std::filesystem::path& from, std::filesystem::path to) {
    namespace fs = std::filesystem;
    std::error_code error;
    // symlink_status does not follow the link, so a dangling link still counts as an item that can
    // be moved.
    if (!fs::exists(fs::symlink_status(from, error))) return ERROR_FILE_NOT_FOUND;
    // Into an existing folder, the item keeps its name.
    if (function != FO_RENAME && fs::is_directory(to, error)) to /= from.filename();
    if (function == FO_COPY) {
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
        return error ? ErrorOf(error) : 0;
    }
    fs::rename(from, to, error);
    // A rename cannot cross file systems. A move then copies and removes the source, but only
    // after the whole copy succeeded; FO_RENAME reports the error instead.
    if (error == std::errc::cross_device_link && function == FO_MOVE) {
        error.clear();
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
        if (!error) fs::remove_all(from, error);
    }
    return error ? ErrorOf(error) : 0;
}

} // namespace

int SHFileOperationW(SHFILEOPSTRUCTW* op) {
    if (!op) return ERROR_INVALID_PARAMETER;
    op->fAnyOperationsAborted = FALSE;
    const auto sources = SplitList(op->pFrom);
    if (sources.empty()) return ERROR_INVALID_PARAMETER;
    if (op->wFunc == FO_DELETE) {
        for (const auto& source : sources) {
            if (op->fFlags & FOF_ALLOWUNDO) {
                if (!vek::MoveToTrash(source)) return static_cast<int>(GetLastError());
            } else {
                std::error_code error;
                const std::filesystem::path native(vek::PathToNative(source));
                // remove_all does not treat a missing path as an error, so existence is tested
                // first.
                if (!std::filesystem::exists(std::filesystem::symlink_status(native, error)))
                    return ERROR_FILE_NOT_FOUND;
                std::filesystem::remove_all(native, error);
                if (error) return ErrorOf(error);
            }
        }
        return 0;
    }
    if (op->wFunc != FO_MOVE && op->wFunc != FO_COPY && op->wFunc != FO_RENAME)
        return ERROR_INVALID_PARAMETER;
    const auto destinations = SplitList(op->pTo);
    // Paired, source i goes to destination i and the counts must match; otherwise all sources go
    // to the first destination.
    const bool paired = op->fFlags & FOF_MULTIDESTFILES;
    if (destinations.empty() || (paired && destinations.size() != sources.size()))
        return ERROR_INVALID_PARAMETER;
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::wstring& to = paired ? destinations[i] : destinations[0];
        const int result = TransferOne(op->wFunc, vek::PathToNative(sources[i]), vek::PathToNative(to));
        if (result) return result;
    }
    return 0;
}

int ShellFileOperation::Execute() {
    m_bDone = FALSE;
    const UINT function = m_op.wFunc;
    // The range test relies on the four FO_ codes being consecutive, 1 to 4.
    if (!m_bReady || function < FO_MOVE || function > FO_RENAME) return 0;
    if (m_sources.empty()) return 0;
    if (function != FO_DELETE &&
        (m_destinations.empty() || (m_destinations.size() != 1 && m_destinations.size() != m_sources.size())))
        return 0;
    const std::vector<wchar_t> from = JoinList(m_sources);
    std::vector<wchar_t> to;
    if (function != FO_DELETE) to = JoinList(m_destinations);
    // These point into the local buffers, so they are cleared again before the buffers go out of
    // scope.
    m_op.pFrom = from.data();
    m_op.pTo = to.empty() ? nullptr : to.data();
    m_op.lpszProgressTitle = m_title.c_str();
    if (m_destinations.size() > 1) m_op.fFlags |= FOF_MULTIDESTFILES;
    // Set before the call: it tells that the operation was attempted, not that it succeeded.
    m_bDone = TRUE;
    const int result = SHFileOperationW(&m_op);
    m_op.pFrom = nullptr;
    m_op.pTo = nullptr;
    return result == 0 ? 1 : 0;
}

// FOF_ALLOWUNDO is the flag that selects the trash; without it SHFileOperationW would delete for
// good.
int MoveToRecycleBin(HWND owner, const std::wstring& path) {
    ShellFileOperation operation;
    operation.m_sources.push_back(path);
    operation.m_op.hwnd = owner;
    operation.m_op.wFunc = FO_DELETE;
    operation.m_op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOCONFIRMMKDIR;
    operation.m_bReady = TRUE;
    return operation.Execute();
}

} // namespace Yul
