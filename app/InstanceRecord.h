#pragma once
// What the running players of one user share: which of them takes hand-offs,
// the main window it takes them with, and when the last hand-off came.
//
// Everything lives in the per-user runtime folder and is kept by the kernel's
// file locks, so that a player that crashes or is killed leaves nothing stale
// behind. Each running player holds one numbered place: an exclusive flock on
// "instance-N.lock" (0600), held for the life of the process and dropped by the
// kernel when it dies. Place 1 is the first instance, the one that takes
// hand-offs. The record "instance.rec" holds the window that takes hand-offs
// (with the place of the process that owns it) and the tick of the last
// hand-off; it is read and written only under an exclusive flock of its own,
// so two hand-offs never both miss each other's tick. A window whose owner no
// longer holds its place reads as none.

#include "platform/core/WinTypes.h"

#include <string>

namespace vek::app {

// The number of places looked at; a player that finds them all taken counts
// as one more than that and holds none.
inline constexpr int kInstancePlaces = 64;

struct InstanceWindow {
    HWND window = nullptr; // null when no live player has published one
    DWORD processId = 0;   // the process that published it
    int place = 0;         // its place
};

struct HandOffStamp {
    InstanceWindow target; // the window to hand over to (null: none)
    bool add = false;      // within 500 ms of the previous hand-off
};

class InstanceRecord {
public:
    // `folder` empty: the window layer's per-user runtime folder.
    explicit InstanceRecord(std::string folder = {});
    ~InstanceRecord();
    InstanceRecord(const InstanceRecord&) = delete;
    InstanceRecord& operator=(const InstanceRecord&) = delete;

    // Takes the lowest free place. The result is this process's instance
    // number: 1 when it took the first place, else one more than the number of
    // places other players hold. Without a usable folder nothing is shared and
    // every player is the first. Joining twice gives the same number.
    int Join();
    // Gives the place up; when no other player holds a place, the window is
    // cleared. The number of players left.
    int Leave();
    int Place() const { return m_place; }
    // Whether the record can be shared at all.
    bool Usable() const;

    // Makes `window` (this process's) the one that takes hand-offs.
    void PublishWindow(HWND window);
    void SetLastHandOffTick(DWORD tick);
    // Clears the window when it is `window` (the window closes).
    void ForgetWindow(HWND window);

    // The window that takes hand-offs.
    InstanceWindow Window();
    DWORD LastHandOffTick();
    // Whether another process holds the first place.
    bool FirstPlaceHeldByOther();
    // The batching step of a hand-off that started at tick t0: reads the
    // window, decides whether it is an add and stamps the last hand-off tick
    // with `now`, all under one lock.
    HandOffStamp StampHandOff(DWORD t0, DWORD now);
    // Whether `target` is still the record's window and its owner still holds
    // its place.
    bool StillOwns(const InstanceWindow& target);

private:
    struct Data;
    template <class Fn> bool Locked(Fn&& fn);
    bool ReadData(int fd, Data& data);
    bool WriteData(int fd, const Data& data);
    bool PlaceHeld(int place);
    std::string PlacePath(int place) const;

    std::string m_folder;
    int m_recordFd = -1;
    int m_placeFd = -1;
    int m_place = 0;
    int m_number = 0;
};

// The process's record, in the runtime folder.
InstanceRecord& TheInstanceRecord();

} // namespace vek::app
