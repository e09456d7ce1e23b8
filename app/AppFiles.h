#pragma once
// Files the program looks up in its own folder. What the program would have
// written there lives in the per-user mirror, which is searched first; names
// are matched without regard to case, as on the file system the program was
// made for.

#include <string>
#include <vector>

namespace vek::app {

// The existing file or folder for a path relative to the program folder
// ("lang/english.ini"), spelled as on disk; the program folder's path when
// neither place has it.
std::wstring FindProgramFile(const std::wstring& relative);
// True when FindProgramFile names an existing file (not a folder).
bool ProgramFileExists(const std::wstring& relative);
// The existing folders of that relative name: the mirror's first, then the
// program folder's (without a trailing '/').
std::vector<std::wstring> ProgramFolderCandidates(const std::wstring& relative);

} // namespace vek::app
