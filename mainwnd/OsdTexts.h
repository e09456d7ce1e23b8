#pragma once
// Timer identifiers of the main window and the pure pieces of its on-screen
// texts (play information, watermark placement).

#include "platform/core/WinTypes.h"
#include "common/FontStyle.h"

#include <string>

namespace mainwnd {

// Timers of the main window.
inline constexpr UINT_PTR kTimerMain = 1;               // 500 ms
inline constexpr UINT_PTR kTimerCursorHide = 2;         // 2000 ms
inline constexpr UINT_PTR kTimerClearMessageLine = 3;   // msgKeepTime
inline constexpr UINT_PTR kTimerClearVideoMessage = 4;  // msgKeepTime
inline constexpr UINT_PTR kTimerKeepAwake = 5;          // 30000 ms
inline constexpr UINT_PTR kTimerDelayedMessage = 6;     // the caller's delay
inline constexpr UINT_PTR kTimerSingleClick = 7;        // double-click time + 20 ms
inline constexpr UINT_PTR kTimerRepeatWatch = 8;        // 100 ms
inline constexpr UINT_PTR kTimerAfterOpen = 10;         // 5000 ms, no action
inline constexpr UINT_PTR kTimerDmb = 11;               // 5000 ms
inline constexpr UINT_PTR kTimerIntroLink = 21;         // 1000 ms
inline constexpr UINT_PTR kTimerJumpList = 24;          // 100 ms
inline constexpr UINT_PTR kTimerVolumeHold = 25;        // 500 ms
inline constexpr UINT_PTR kTimerShowMiniBrowser = 26;   // 2000 ms
inline constexpr UINT_PTR kTimerTaskbarButtons = 28;    // 100 ms
inline constexpr UINT_PTR kTimerHidePanels = 54;        // 3000 ms
inline constexpr UINT_PTR kTimerSecond = 55;            // 1000 ms, no action
inline constexpr UINT_PTR kTimerWatermarkShow = 56;
inline constexpr UINT_PTR kTimerWatermarkOff = 57;
inline constexpr UINT_PTR kTimerNoticeShow = 58;        // 60000 ms
inline constexpr UINT_PTR kTimerNoticeOff = 59;         // 30000 ms
inline constexpr UINT_PTR kTimerPanelHide = 62;         // 700 ms
inline constexpr UINT_PTR kTimerLogoScreen = 63;        // 1500 ms
inline constexpr UINT_PTR kTimerFullScreenReturn = 64;  // 1000 ms
inline constexpr UINT_PTR kTimerPanelLeave = 66;        // 300 ms
inline constexpr UINT_PTR kTimerTimeText = 67;          // once, at the next whole second
inline constexpr UINT_PTR kTimerHandOffs = 68;          // 100 ms, while handed-over lines wait
inline constexpr UINT_PTR kTimerBookmarkPicture = 69;   // 50 ms, while a bookmark's picture is awaited
inline constexpr UINT_PTR kTimerSnapshotPicture = 70;   // 50 ms, while a snapshot's frame is awaited
inline constexpr UINT_PTR kTimerHeldOpenStall = 71;     // once, at the stall limit of a held open

// How long the window waits for the graph thread to quit.
inline constexpr DWORD kGraphThreadQuitMs = 5000;

// Times from one second short of 120 hours on are not shown as a total.
inline constexpr int kMaxShownSeconds = 431999;

// The "STRINGTABLE" text of a language key.
std::wstring StringTable(const wchar_t* key);
// Hours, minutes and seconds of a whole-second time (negative counts as 0).
void SplitSeconds(int seconds, int& h, int& m, int& s);
// The play-information text: position, the duration when the playable length
// allows a total, the percent text and (when not empty) the title.
std::wstring PlayInfoText(int position, int duration, int playable, const std::wstring& percent,
                          const std::wstring& title);

// The skin clock: "AM"/"PM", the hour of the half day (0 and 12 kept) and minutes.
std::wstring ClockText(int hour, int minute);
// The media-format codes whose playable part can run out while playing.
bool IsBufferingFormat(int formatCode);

struct WatermarkPlacement {
    int x;
    int y;
};
// x or y below -1: one of six positions; -1: one of the four corners; else
// the position as given. `random` is the runtime's generator.
WatermarkPlacement PlaceWatermark(int x, int y, int (*random)());
// A watermark percentage of one axis moved into the visible part of a cropped picture.
int WatermarkAxisInCrop(int percent, int visibleOffset, int visibleExtent, int wholeExtent);

// Where the real picture lies in the decoder filter's output on one axis
// after its crop step: method 1 pads to the ratio (the picture sits at the
// image position's share of the padding), method 3 adds the positive margins
// as borders and cuts the negative ones. Other methods leave it whole.
struct CropAxis {
    int offset = 0;
    int visible = 0;
    int whole = 0;
};
struct CropGeometry {
    int method = 0;
    double ratio = 4.0 / 3.0;
    int imagePos = 50;
    int left = 0, right = 0, top = 0, bottom = 0;
};
void CropAxes(int width, int height, const CropGeometry& crop, CropAxis& x, CropAxis& y);

// The watermark's look: style 1 is the small one, any other the large one.
SFontStyle WatermarkFontStyle(int style);

} // namespace mainwnd
