#pragma once
// The user's recycle bin: the freedesktop.org Trash. A trashed item is renamed
// into files/ of the trash on its own file system (the home trash under
// $XDG_DATA_HOME/Trash, or $topdir/.Trash/$uid or $topdir/.Trash-$uid on
// another one) next to an info/<name>.trashinfo file that records where it
// came from and when, so that file managers can restore it.

#include "platform/core/WinTypes.h"

#include <string>

namespace vek {

// Moves a file or a folder (a symbolic link itself, not what it points to) to
// the trash. A name already in the trash gets a number ("clip.2.avi"). False
// with the Win32 error set: ERROR_FILE_NOT_FOUND / ERROR_PATH_NOT_FOUND for a
// missing item, ERROR_ACCESS_DENIED for the root, the trash itself or a folder
// holding it, or the error of the file system. `trashedAs` receives the item's
// new path.
bool MoveToTrash(const std::wstring& path, std::wstring* trashedAs = nullptr);

// The home trash folder ($XDG_DATA_HOME/Trash), without a trailing '/'.
std::wstring HomeTrashFolder();

} // namespace vek
