#include "mainwnd/CommandTable.h"

namespace mainwnd {

// The skin, layout, side-panel, equaliser, theme and mobile-TV rows.
std::span<const CommandRow> SkinLayoutCommandRows();
// The web pages, subtitle-database upload and file-navigator rows.
std::span<const CommandRow> WebPageCommandRows();
// The YouTube quality menu's stream choices.
std::span<const CommandRow> YouTubeCommandRows();

std::vector<std::span<const CommandRow>> ExtraCommandRows() {
    return {SkinLayoutCommandRows(),       HandlerCommandRows(),    RepeatCommandRows(),
            TransportCommandRows(),   PlayPauseCommandRows(),  SizeCommandRows(),
            StateCommandRows(),       PanScanCommandRows(),    SubtitleCommandRows(),
            PictureCommandRows(),     AudioEffectCommandRows(), MenuItemCommandRows(),
            OpenDialogCommandRows(),  CaptureCommandRows(),    FrameStepCommandRows(),
            FitCommandRows(),         WindowStepCommandRows(), FurtherCommandRows(),
            WindowStateCommandRows(), ScreenCommandRows(),     SubtitleDbCommandRows(),
            PlaylistCommandRows(),     BookmarkCommandRows(),   SectionSkipCommandRows(),
            VideoAreaCommandRows(),    InfoDialogCommandRows(),  DialogHookCommandRows(),
            WebPageCommandRows(),      LooksCommandRows(),      CaptureAndDvdCommandRows(),
            ImageCaptureCommandRows(), YouTubeCommandRows()};
}

} // namespace mainwnd
