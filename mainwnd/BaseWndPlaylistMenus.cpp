// The playlist's commands in the message map, its menus, toggles, deleting,
// selecting, sorting and saving.

#include "mainwnd/BaseWnd.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "mainwnd/CommandTable.h"
#include "mainwnd/OsdTexts.h"
#include "online/PlayListMain.h"
#include "skin/YXConListBox.h"

namespace mainwnd {

std::span<const CommandRow> PlaylistCommandRows() {
    using Self = CBaseWnd;
    static const CommandRow rows[] = {
        {ID_PLAYLISTPREV, ID_PLAYLISTPREV, &Self::OnPlaylistPrevious, nullptr},
        {ID_PLAYLISTPREV_1, ID_PLAYLISTPREV_2, &Self::OnPlaylistPrevious, nullptr},
        {ID_PLAYLISTNEXT, ID_PLAYLISTNEXT, &Self::OnPlaylistNext, nullptr},
        {ID_PLAYLISTNEXT_1, ID_PLAYLISTNEXT_2, &Self::OnPlaylistNext, nullptr},
    };
    return rows;
}

} // namespace mainwnd
