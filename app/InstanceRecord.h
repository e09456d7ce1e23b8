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
// (with the place of the process that owns it), the tick of the last
// hand-off and, per place, when the start holding it began while it may still
// hand its command line over; it is read and written only under an exclusive
// flock of its own, so two hand-offs never both miss each other's tick. A
// window (or a waiting start) whose owner no longer holds its place reads as
// none.
//
// Hand-offs run one at a time, in the order their starts began: a start waits
// until no start that began before it still waits, then stamps and delivers
// its command line under the flock of "handoff.lock". A file manager opening
// ten files at once starts ten players; their files arrive in that order, and
// the first ("replace") one never arrives after an "add".

#include "platform/core/WinTypes.h"

#include <string>
#include <vector>

namespace vek::app {

// The number of places looked at; a player that finds them all taken counts
// as one more than that and holds none.
inline constexpr int kInstancePlaces = 64;

struct InstanceWindow {
    HWND window = nullptr; // null when no live player has published one
    DWORD processId = 0;   // the process that published it
    int place = 0;         // its place
};

// When this process began: the kernel's start time, then the process id. An
// earlier start has a smaller key; 0 when it cannot be read.
uint64_t ThisProcessStartKey();
// When this process began, on the tick clock (GetTickCount).
DWORD ThisProcessStartTick();
// The start keys of the processes of this program (the same file) of this
// user and runtime folder that began before `startKey`, less than
// `youngerThanMs` before it.
std::vector<uint64_t> EarlierStartsOfThisProgram(uint64_t startKey, DWORD youngerThanMs);
// Whether the process with that start key still runs.
bool StartStillRuns(uint64_t startKey);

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
    // every player is the first. Joining twice gives the same number. The
    // start counts as waiting to hand over (with `startKey`, see
    // ThisProcessStartKey) until EndHandOff.
    int Join(uint64_t startKey = ThisProcessStartKey());
    // Gives the place up; when no other player holds a place, the window is
    // cleared. The number of players left.
    int Leave();
    // This start hands nothing over (any more).
    void EndHandOff();
    // Whether a start that began before `startKey` still waits to hand over.
    bool EarlierHandOffWaiting(uint64_t startKey);
    // Whether the process with that start key holds a place (it has joined).
    bool HasJoined(uint64_t startKey);
    // Takes the lock under which one hand-off is stamped and delivered; false
    // when it could not be had within `timeoutMs` (the hand-off goes on
    // without it). UnlockHandOffs gives it back.
    bool LockHandOffs(DWORD timeoutMs);
    void UnlockHandOffs();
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
    int m_handOffFd = -1;
    int m_place = 0;
    int m_number = 0;
};

// The process's record, in the runtime folder.
InstanceRecord& TheInstanceRecord();

} // namespace vek::app
