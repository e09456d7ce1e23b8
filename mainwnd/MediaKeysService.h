#pragma once
// The player's media-remote service on the desktop session bus: a media-player
// object ("org.mpris.MediaPlayer2.vek", path /org/mpris/MediaPlayer2) whose
// play, pause, stop, next, previous and seek requests reach the main window
// as the same commands its media keys give, and whose playback status tells
// what the player is doing. The bus calls are served on a thread of the
// service's own, so they need nothing of the window's message loop.

#include "platform/core/WinTypes.h"

#include <atomic>
#include <memory>
#include <string>

namespace mainwnd {

// The window command of a player request ("PlayPause", "Seek", ...; offset in
// microseconds for "Seek"); 0 for a request that gives none.
UINT MediaKeyCommand(const std::string& member, long long offset);

// "Playing", "Paused" or "Stopped" for the window's play state (0 closed,
// 1 playing, 2 paused, 3 stopped).
const char* MediaKeyPlaybackStatus(int playState);

class MediaKeysService {
public:
    // Commands are posted to `target` as WM_COMMAND. busAddress empty: the
    // desktop session bus; otherwise the bus at that address.
    explicit MediaKeysService(HWND target, std::string busAddress = {});
    ~MediaKeysService();
    MediaKeysService(const MediaKeysService&) = delete;
    MediaKeysService& operator=(const MediaKeysService&) = delete;

    // Joins the bus and takes the service name (the plain name, or with an
    // instance suffix when another player holds it); false without a bus.
    bool Start();
    bool IsRunning() const { return running_; }
    // The bus name taken; empty when not running.
    const std::string& ServiceName() const { return serviceName_; }
    // What the playback status reports from now on.
    void SetPlayState(int playState) { playState_.store(playState); }
    int PlayState() const { return playState_.load(); }
    HWND Target() const { return target_; }

    class Worker;

private:
    HWND target_;
    std::string busAddress_;
    std::string connectionName_;
    std::string serviceName_;
    std::atomic<int> playState_{0};
    bool running_ = false;
    std::unique_ptr<Worker> worker_;
};

} // namespace mainwnd
