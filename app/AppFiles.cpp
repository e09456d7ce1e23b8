/*
 * Looks names up under two roots, the per-user mirror and then the program folder, through one
 * shared case-insensitive resolver; the functions differ only in what counts as a hit: anything
 * that resolves, a file, or a folder.
 */
#include "app/AppFiles.h"

#include "common/PathFunctions.h"
#include "platform/core/Files.h"
#include "platform/core/Folders.h"

#include <sys/stat.h>

namespace vek::app {

namespace {

bool ResolveIn(const std::wstring& base, const std::wstring& relative, std::wstring& out) {
    std::wstring path = base;
    if (!path.empty() && path.back() != L'/') path += L'/';
    path += relative;
    std::wstring resolved;
    if (!ResolvePathCase(path, resolved)) return false;
    out = resolved;
    return true;
}

bool IsFolder(const std::wstring& path) {
    struct stat st;
    return ::stat(PathToNative(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::wstring FindProgramFile(const std::wstring& relative) {
    std::wstring found;
    if (ResolveIn(UserMirrorFolder(), relative, found)) return found;
    if (ResolveIn(Yul::GetProgramFolder(), relative, found)) return found;
    return Yul::GetProgramFolder() + relative;
}

bool ProgramFileExists(const std::wstring& relative) {
    std::wstring found;
    // A folder of that name in the mirror does not end the search; the program folder is still
    // asked for a file.
    if (ResolveIn(UserMirrorFolder(), relative, found) && Yul::FileExistsAtPath(found)) return true;
    return ResolveIn(Yul::GetProgramFolder(), relative, found) && Yul::FileExistsAtPath(found);
}

std::vector<std::wstring> ProgramFolderCandidates(const std::wstring& relative) {
    std::vector<std::wstring> out;
    std::wstring found;
    if (ResolveIn(UserMirrorFolder(), relative, found) && IsFolder(found)) out.push_back(found);
    // When both roots resolve to the same path, it is listed once.
    if (ResolveIn(Yul::GetProgramFolder(), relative, found) && IsFolder(found) &&
        (out.empty() || out[0] != found))
        out.push_back(found);
    return out;
}

} // namespace vek::app
