#pragma once
// The module's own pictures, drawn in code: the message-box icon and the
// picture at the left of the install and update dialogs. They are the
// module's, not the player's resources, so no id of one answers for the other.

#include "platform/core/WinTypes.h"

namespace vektvstrm {

inline constexpr int kStrmDialogPicture = 104;

// The icon of that id (only the message-box icon exists); null otherwise.
// Made once and kept for the module's life.
HICON StrmModuleIcon(int iconId);
// A new bitmap of the dialogs' picture at that size in pixels; the caller
// deletes it.
HBITMAP CreateStrmDialogPicture(int width, int height);

} // namespace vektvstrm
