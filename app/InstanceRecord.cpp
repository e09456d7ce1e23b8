#include "app/InstanceRecord.h"

#include "app/StartupSwitches.h"
#include "platform/user/RuntimeDir.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace instancerecord {

constexpr uint32_t kRecordMagic = 0x31524956; // "VIR1"

// Opens a file of the runtime folder that only this user may have made: a
// regular file of ours, never through a link.
int OpenOwnFile(const std::string& path, bool create) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int FlockRetrying(int fd, int operation) {
    int r;
    do {
        r = ::flock(fd, operation);
    } while (r != 0 && errno == EINTR);
    return r;
}

} // namespace instancerecord

namespace vek::app {

struct InstanceRecord::Data {
    uint32_t magic = instancerecord::kRecordMagic;
    uint32_t window = 0;
    uint32_t tick = 0;
    int32_t processId = 0;
    int32_t place = 0;
};

InstanceRecord::InstanceRecord(std::string folder) : m_folder(std::move(folder)) {
    if (m_folder.empty()) m_folder = vek::user::detail::RuntimeDir();
    if (!m_folder.empty()) m_recordFd = instancerecord::OpenOwnFile(m_folder + "/instance.rec", true);
}

InstanceRecord::~InstanceRecord() {
    if (m_placeFd >= 0) ::close(m_placeFd);
    if (m_recordFd >= 0) ::close(m_recordFd);
}

bool InstanceRecord::Usable() const {
    return m_recordFd >= 0;
}

std::string InstanceRecord::PlacePath(int place) const {
    return m_folder + "/instance-" + std::to_string(place) + ".lock";
}

template <class Fn> bool InstanceRecord::Locked(Fn&& fn) {
    if (m_recordFd < 0 || instancerecord::FlockRetrying(m_recordFd, LOCK_EX) != 0) return false;
    Data data;
    ReadData(m_recordFd, data);
    fn(data);
    instancerecord::FlockRetrying(m_recordFd, LOCK_UN);
    return true;
}

bool InstanceRecord::ReadData(int fd, Data& data) {
    Data read;
    const ssize_t n = ::pread(fd, &read, sizeof read, 0);
    if (n != static_cast<ssize_t>(sizeof read) || read.magic != instancerecord::kRecordMagic) {
        data = Data{};
        return false;
    }
    data = read;
    return true;
}

bool InstanceRecord::WriteData(int fd, const Data& data) {
    return ::pwrite(fd, &data, sizeof data, 0) == static_cast<ssize_t>(sizeof data);
}

bool InstanceRecord::PlaceHeld(int place) {
    if (place <= 0 || place > kInstancePlaces) return false;
    if (place == m_place) return true;
    const int fd = instancerecord::OpenOwnFile(PlacePath(place), false);
    if (fd < 0) return false; // never taken
    // A lock we can take is a lock nobody holds; it goes again with the descriptor.
    const bool held = instancerecord::FlockRetrying(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

int InstanceRecord::Join() {
    if (m_number) return m_number;
    if (m_recordFd < 0) return m_number = 1;
    int others = 0;
    Locked([&](Data& data) {
        for (int place = 1; place <= kInstancePlaces; ++place) {
            if (m_place == 0) {
                const int fd = instancerecord::OpenOwnFile(PlacePath(place), true);
                if (fd >= 0 && instancerecord::FlockRetrying(fd, LOCK_EX | LOCK_NB) == 0) {
                    m_placeFd = fd;
                    m_place = place;
                    continue;
                }
                if (fd >= 0) ::close(fd);
                ++others;
            } else if (PlaceHeld(place)) {
                ++others;
            }
        }
        // The place was free, so whoever published from it is gone.
        if (m_place != 0 && data.place == m_place) {
            data.window = 0;
            data.processId = 0;
            data.place = 0;
            WriteData(m_recordFd, data);
        }
    });
    m_number = m_place == 1 ? 1 : 1 + others;
    return m_number;
}

int InstanceRecord::Leave() {
    if (!m_number) return 0;
    m_number = 0;
    if (m_recordFd < 0) return 0;
    int others = 0;
    Locked([&](Data& data) {
        if (m_placeFd >= 0) {
            ::close(m_placeFd);
            m_placeFd = -1;
        }
        m_place = 0;
        for (int place = 1; place <= kInstancePlaces; ++place)
            if (PlaceHeld(place)) ++others;
        if (others == 0 && data.window != 0) {
            data.window = 0;
            data.processId = 0;
            data.place = 0;
            WriteData(m_recordFd, data);
        }
    });
    return others;
}

void InstanceRecord::PublishWindow(HWND window) {
    Locked([&](Data& data) {
        data.window = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
        data.processId = static_cast<int32_t>(::getpid());
        data.place = m_place;
        WriteData(m_recordFd, data);
    });
}

void InstanceRecord::SetLastHandOffTick(DWORD tick) {
    Locked([&](Data& data) {
        data.tick = tick;
        WriteData(m_recordFd, data);
    });
}

void InstanceRecord::ForgetWindow(HWND window) {
    Locked([&](Data& data) {
        if (data.window == 0 || data.window != static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)) ||
            data.processId != static_cast<int32_t>(::getpid()))
            return;
        data.window = 0;
        data.processId = 0;
        data.place = 0;
        WriteData(m_recordFd, data);
    });
}

InstanceWindow InstanceRecord::Window() {
    InstanceWindow result;
    Locked([&](Data& data) {
        if (data.window != 0 && PlaceHeld(data.place))
            result = {reinterpret_cast<HWND>(static_cast<uintptr_t>(data.window)),
                      static_cast<DWORD>(data.processId), data.place};
    });
    return result;
}

DWORD InstanceRecord::LastHandOffTick() {
    DWORD tick = 0;
    Locked([&](Data& data) { tick = data.tick; });
    return tick;
}

bool InstanceRecord::FirstPlaceHeldByOther() {
    return m_recordFd >= 0 && m_place != 1 && PlaceHeld(1);
}

HandOffStamp InstanceRecord::StampHandOff(DWORD t0, DWORD now) {
    HandOffStamp stamp;
    Locked([&](Data& data) {
        if (data.window != 0 && PlaceHeld(data.place))
            stamp.target = {reinterpret_cast<HWND>(static_cast<uintptr_t>(data.window)),
                            static_cast<DWORD>(data.processId), data.place};
        stamp.add = IsHandOffAdd(data.tick, t0);
        data.tick = now;
        WriteData(m_recordFd, data);
    });
    return stamp;
}

bool InstanceRecord::StillOwns(const InstanceWindow& target) {
    bool owns = false;
    Locked([&](Data& data) {
        owns = target.window != nullptr &&
               data.window == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(target.window)) &&
               data.processId == static_cast<int32_t>(target.processId) && data.place == target.place &&
               PlaceHeld(data.place);
    });
    return owns;
}

InstanceRecord& TheInstanceRecord() {
    static InstanceRecord record;
    return record;
}

} // namespace vek::app
