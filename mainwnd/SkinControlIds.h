/*
 * Gives names to the numbers by which the main window addresses the parts of its skin, child
 * windows first and then controls. The values are all distinct, and a new one must stay so, or two
 * parts could not be told apart by identifier.
 */
#pragma once
// Identifiers of the skin controls and child windows the main window uses.

#include "platform/core/WinTypes.h"

namespace mainwnd {

// Child windows of the skin.
inline constexpr UINT kSkinControlPanel = 1000;
inline constexpr UINT kSkinPlaylistWindow = 1001;
inline constexpr UINT kSkinChannelWindow = 1002;
inline constexpr UINT kSkinMiniAppWindow = 1003;
inline constexpr UINT kSkinFloatingWindow = 1004;
// The numbering skips 1005 and 1006, so a loop from 1000 to 1007 would meet values without a name
// here.
inline constexpr UINT kSkinPopupPanel = 1007;

// Controls.
inline constexpr UINT kSkinSeekSlider = 200;
inline constexpr UINT kSkinVolumeSlider1 = 201;
inline constexpr UINT kSkinVolumeSlider2 = 202;
inline constexpr UINT kSkinMiniBrowser = 203;
inline constexpr UINT kSkinBrowser2 = 204;
inline constexpr UINT kSkinFlash1 = 205;
inline constexpr UINT kSkinDmb = 206;
inline constexpr UINT kSkinFlash2 = 207;
inline constexpr UINT kSkinVolumeSlider210 = 210;
inline constexpr UINT kSkinMessageLine = 303;
// Both ends belong to the range, which makes nine identifiers (312 - 304 + 1).
inline constexpr UINT kSkinTimeFirst = 304; // 304 ... 312
inline constexpr UINT kSkinTimeLast = 312;
inline constexpr UINT kSkinClock = 320;
inline constexpr UINT kSkinTransparencySlider = 321;
inline constexpr UINT kSkinPlaylistList = 400;
inline constexpr UINT kSkinVideoHost = 500;
inline constexpr UINT kSkinActiveImage = 501;
inline constexpr UINT kSkinBelowVideo = 505;
inline constexpr UINT kSkinTitle1 = 515;
inline constexpr UINT kSkinTitle2 = 516;
inline constexpr UINT kSkinChannelStatic = 523;
inline constexpr UINT kSkinAdFlash = 1287;
// From here on the values exceed 32767: they fit an unsigned 16-bit identifier, but a signed one
// would turn 32780 into -32756.
inline constexpr UINT kSkinPlayPause = 32780;
inline constexpr UINT kSkinWebMovie = 33430;
inline constexpr UINT kSkinWebMovieWrapper = 33431;
inline constexpr UINT kSkinSearchBox = 33468;
inline constexpr UINT kSkinWebHome = 33473;
inline constexpr UINT kSkinWebPrev = 33474;
inline constexpr UINT kSkinWebNext = 33475;
inline constexpr UINT kSkinWebReload = 33476;
inline constexpr UINT kSkinWebBackground = 33483;
inline constexpr UINT kSkinFavorOn = 33484;
inline constexpr UINT kSkinFavorOff = 33485;

} // namespace mainwnd
