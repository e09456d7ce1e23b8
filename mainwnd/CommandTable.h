#pragma once
// The command rows of the main window's message map: a single identifier or
// an identifier range, with the handler that the row calls (without arguments,
// or with the identifier for a range).

#include "platform/core/WinTypes.h"

#include <span>
#include <vector>

class CBaseWnd;

namespace mainwnd {

struct CommandRow {
    UINT first;
    UINT last;
    void (CBaseWnd::*single)();
    void (CBaseWnd::*range)(UINT id);
};

// Every row, the window's own first, then those of the handler groups.
const std::vector<CommandRow>& CommandRows();
// The row that takes an identifier; null when none does.
const CommandRow* FindCommandRow(UINT id);
// The rows of the handler groups that keep their own tables.
std::vector<std::span<const CommandRow>> ExtraCommandRows();
// The rows of the command handlers (volume, mute and the further handler files).
std::span<const CommandRow> HandlerCommandRows();
std::span<const CommandRow> RepeatCommandRows();
std::span<const CommandRow> TransportCommandRows();
std::span<const CommandRow> PlayPauseCommandRows();
std::span<const CommandRow> SizeCommandRows();
std::span<const CommandRow> StateCommandRows();
std::span<const CommandRow> PanScanCommandRows();
std::span<const CommandRow> SubtitleCommandRows();
std::span<const CommandRow> PictureCommandRows();
std::span<const CommandRow> AudioEffectCommandRows();
std::span<const CommandRow> MenuItemCommandRows();
std::span<const CommandRow> OpenDialogCommandRows();
std::span<const CommandRow> CaptureCommandRows();
std::span<const CommandRow> FrameStepCommandRows();
std::span<const CommandRow> FitCommandRows();
std::span<const CommandRow> WindowStepCommandRows();
std::span<const CommandRow> FurtherCommandRows();
std::span<const CommandRow> WindowStateCommandRows();

std::span<const CommandRow> ScreenCommandRows();
std::span<const CommandRow> SubtitleDbCommandRows();

std::span<const CommandRow> PlaylistCommandRows();

std::span<const CommandRow> BookmarkCommandRows();
std::span<const CommandRow> SectionSkipCommandRows();
std::span<const CommandRow> VideoAreaCommandRows();
std::span<const CommandRow> LooksCommandRows();
std::span<const CommandRow> InfoDialogCommandRows();
std::span<const CommandRow> DialogHookCommandRows();
// The audio-capture dialog and the DVD title, stream and angle items.
std::span<const CommandRow> CaptureAndDvdCommandRows();
// The advanced capture dialog's row.
std::span<const CommandRow> ImageCaptureCommandRows();

} // namespace mainwnd
