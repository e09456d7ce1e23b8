// The files behind the skin and logo pages. The program folder is read-only
// for the user: added skins and logos go to the per-user mirror, and only
// the copies found there can be deleted.

#include "prefs/SettingPages.h"

#include "app/ProgramIdentity.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "platform/core/AtomicFiles.h"
#include "platform/core/Files.h"
#include "platform/core/Folders.h"

#include <fstream>
#include <iterator>

#include <sys/stat.h>
#include <unistd.h>

namespace prefs_skin_logo {

namespace {

// Larger files are no skin or picture the player would load.
constexpr std::streamoff kMaxCopyBytes = 512LL * 1024 * 1024;

std::wstring ResolvedFolder(const std::wstring& base, const std::wstring& name) {
    std::wstring resolved;
    if (!vek::ResolvePathCase(base + name, resolved)) resolved = base + name;
    if (resolved.empty() || resolved.back() != L'/') resolved += L'/';
    return resolved;
}

bool IsRegularFile(const std::wstring& path) {
    struct stat st {};
    return ::lstat(vek::PathToNative(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::wstring ProgramFolderOf(const std::wstring& name) {
    return ResolvedFolder(Yul::GetProgramFolder(), name);
}

std::wstring UserFolderOf(const std::wstring& name) {
    return ResolvedFolder(vek::UserMirrorFolder(), name);
}

bool IsPlainName(const std::wstring& name) {
    return !name.empty() && name != L"." && name != L".." && name.find(L'/') == std::wstring::npos &&
           name.find(L'\0') == std::wstring::npos;
}

std::wstring ReadPathOf(const std::wstring& folderName, const std::wstring& fileName) {
    if (!IsPlainName(fileName)) return ProgramFolderOf(folderName) + fileName;
    std::wstring resolved;
    if (vek::ResolvePathCase(UserFolderOf(folderName) + fileName, resolved)) return resolved;
    if (vek::ResolvePathCase(ProgramFolderOf(folderName) + fileName, resolved)) return resolved;
    return ProgramFolderOf(folderName) + fileName;
}

bool CopyIntoUserFolder(const std::wstring& source, const std::wstring& folderName, const std::wstring& name) {
    if (!IsPlainName(name)) return false;
    const std::wstring folder = UserFolderOf(folderName);
    // The user's own pictures and skins stay theirs.
    if (!vek::MakePrivateFolder(folder, vek::UserMirrorFolder())) return false;
    std::ifstream in(vek::PathToNative(source), std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxCopyBytes) return false;
    in.seekg(0, std::ios::beg);
    std::vector<char> bytes(static_cast<size_t>(size));
    if (size > 0 && !in.read(bytes.data(), size)) return false;
    // An existing copy of the name in another letter case is the one replaced.
    std::wstring target;
    if (!vek::ResolvePathCase(folder + name, target)) target = folder + name;
    return vek::WritePrivateFileAtomically(target, bytes.data(), bytes.size());
}

bool DeleteUserFile(const std::wstring& folderName, const std::wstring& name) {
    if (!IsPlainName(name)) return false;
    std::wstring path;
    if (!vek::ResolvePathCase(UserFolderOf(folderName) + name, path) || !IsRegularFile(path)) return false;
    return ::unlink(vek::PathToNative(path).c_str()) == 0;
}

void ShowCannotDelete(HWND owner) {
    MessageDlg(owner, prefs_page::Text(L"IDS_CANTDEL"), GetProductDisplayName(), 0,
               MESSAGEDLG_TIMEOUT | MESSAGEDLG_NOTICE, MessageDlgExtra(1));
}

void SelectRowAtOrLast(CListCtrl& list, int row) {
    const int count = list.GetItemCount();
    if (count <= 0) return;
    if (row >= count) row = count - 1;
    if (row < 0) row = 0;
    list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list.EnsureVisible(row, FALSE);
}

} // namespace prefs_skin_logo
