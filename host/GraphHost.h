#pragma once
// What a graph object asks of the main window that owns it. The main window
// implements this interface and hands itself to the graph objects it makes;
// tests and the gallery maker's player pass their own.
//
// Thread: every call here belongs to the host window's thread. A graph object
// working on another thread (the graph thread) reaches it by a send to the
// host window (GetHostWindow), which the host serves in its message waits, so
// the host's waits for a close or refresh on the graph thread must let sent
// messages in (MsgWaitForMultipleObjects, not a plain wait).

#include "platform/core/WinTypes.h"

#include <string>

class CGlobalSetting;
struct ISubtitle;
struct SFontStyle;

class IGraphHost {
public:
    virtual ~IGraphHost() = default;

    // The window whose thread serves the calls below; null: the caller's thread.
    virtual HWND GetHostWindow() = 0;
    // Re-applies the subtitle text style of the settings and refreshes the
    // current graph's subtitle (CGraphMain::RefreshSubtitle).
    virtual void ApplySubtitleStyle(CGlobalSetting* setting) = 0;
    // True when the main window draws the subtitles scaled to the video.
    virtual bool CanScaleSubtitleToVideo() = 0;
    // The current subtitle object, or null; not owned by the caller.
    virtual ISubtitle* GetSubtitle() = 0;
    // The open path or URL; empty when nothing is open.
    virtual std::wstring GetCurrentMediaPath() = 0;
    // Applies the on-screen message font after the engine changed its size.
    virtual void SetMessageFont(const SFontStyle& font) = 0;
    // The playback-information dialog's window, or null when it does not exist.
    virtual HWND GetPlayInfoWindow() = 0;
};
