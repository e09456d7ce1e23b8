#pragma once
// What an open running off the UI thread hands to the UI thread: one window
// message whose first parameter says which call to make there.

#include "platform/core/WinTypes.h"

namespace mainwnd {

// The window message (in the application range, apart from the graph thread's
// thread messages) and its calls.
inline constexpr UINT WM_VEK_OPENPATH_CALL = 0x8000 + 0x3A1;
inline constexpr WPARAM kOpenCallErrorBox = 1;        // lParam: a new std::wstring, taken by the handler
inline constexpr WPARAM kOpenCallCloseFinal = 2;      // RequestCloseMedia(TRUE)
inline constexpr WPARAM kOpenCallCloseMiniApp = 3;    // CloseMiniAppPage
inline constexpr WPARAM kOpenCallRefreshPlayInfo = 4; // RefreshPlayInfoDialog
inline constexpr WPARAM kOpenCallHideSkin = 5;        // SetHideSkinWhilePlaying(lParam)
inline constexpr WPARAM kOpenCallYouTubeResolved = 6; // lParam: a new CBaseWnd::YouTubeUiWork, taken by the handler
inline constexpr WPARAM kOpenCallLiveConnect = 7;     // lParam: a new std::pair<host, video info>, taken by the handler
inline constexpr WPARAM kOpenCallGraphCloseDone = 8;  // a close left to the graph thread is done

// Entries read by the playlist's own thread wait to be added (both parameters 0).
inline constexpr UINT WM_VEK_PLAYLIST_FETCHED = 0x8000 + 0x3A2;

// The first parameter of WM_POST_OPENMEDIA from the graph thread: the
// completion is still to find and load the subtitles.
inline constexpr WPARAM kPostOpenSubtitlesPending = 2;

} // namespace mainwnd
