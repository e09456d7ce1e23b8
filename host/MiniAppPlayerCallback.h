#pragma once
// The player operations that the web mini-app host offers to its pages. The
// host turns each script call into one of these calls, on the UI thread; the
// main window implements them.

#include "platform/core/WinTypes.h"

#include <string>

class IMiniAppPlayerCallback {
public:
    virtual ~IMiniAppPlayerCallback() = default;

    virtual void ShowWebMovie(int unused) = 0;
    virtual void Reserved1() = 0; // no action
    virtual void Reserved2() = 0; // no action
    virtual int IsMiniAppItemShown() = 0;
    virtual void SetWebMovieVisible(int visible) = 0;
    virtual void ShowChannelWindow(int show) = 0;
    virtual void EnqueueFile(const std::wstring& url, const std::wstring& title, int unused) = 0;
    virtual void PlayFile(const std::wstring& url, const std::wstring& title, int unused) = 0;
    virtual void ClearPlaylist() = 0;
    virtual void PlayNext() = 0;
    virtual void PlayPrevious() = 0;
    virtual void PlayFirst() = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    virtual void Forward() = 0;
    virtual void Rewind() = 0;
    virtual void ForwardEx() = 0;
    virtual void RewindEx() = 0;
    virtual void ForwardFile() = 0;
    virtual void RewindFile() = 0;
    virtual void SetVolume(int volume) = 0;
    // The volume as the skin shows it, -1 without a volume slider.
    virtual void GetVolume(int* volume) = 0;
    virtual void SetPosition(const LONGLONG* unused) = 0;
    virtual void SetRange(const LONGLONG* unused) = 0;
    // 1001 not started, 1002 ended, 1003 playing, 1004 paused.
    virtual void OnVideoEvent(int code) = 0;
    // 1 not a favourite, 2 a favourite, 3 not available.
    virtual void SetFavoriteState(int state) = 0;
    // -1 when the page gave no valid colour.
    virtual void SetWebBackgroundColor(int colour) = 0;
};
