// The optical drives over the kernel's CD-ROM devices, or the stand-ins a
// test put in their place.

#include "common/OpticalDrive.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace Yul {
namespace {

// Owns the descriptor it is given and closes it when destroyed, so the caller must not close it as
// well.
class LinuxCdAudioDevice final : public CdAudioDevice {
public:
    explicit LinuxCdAudioDevice(int fd) : m_fd(fd) {}
    ~LinuxCdAudioDevice() override { close(m_fd); }

    // Asks the drive for the track range, then for each entry. After a failure partway `toc` may
    // hold only some of the entries, so it must not be used when the result is false.
    bool ReadToc(CdToc& toc) override {
        cdrom_tochdr header{};
        if (ioctl(m_fd, CDROMREADTOCHDR, &header) != 0) return false;
        toc.firstTrack = header.cdth_trk0;
        toc.lastTrack = header.cdth_trk1;
        toc.entries.clear();
        // The loop runs one step past the last track to fetch the lead-out: tracks 1 to 3 give
        // four entries, the fourth asked for as CDROM_LEADOUT.
        for (int t = header.cdth_trk0; t <= header.cdth_trk1 + 1; ++t) {
            cdrom_tocentry entry{};
            entry.cdte_track = t > header.cdth_trk1 ? CDROM_LEADOUT : static_cast<__u8>(t);
            entry.cdte_format = CDROM_MSF;
            if (ioctl(m_fd, CDROMREADTOCENTRY, &entry) != 0) return false;
            CdTocEntry e;
            e.control = entry.cdte_ctrl;
            e.track = entry.cdte_track;
            e.minute = entry.cdte_addr.msf.minute;
            e.second = entry.cdte_addr.msf.second;
            e.frame = entry.cdte_addr.msf.frame;
            toc.entries.push_back(e);
        }
        return true;
    }

    // Reads a single frame, so `sector` must have room for 2,352 bytes.
    bool ReadRawSector(LONGLONG lba, BYTE* sector) override {
        cdrom_read_audio request{};
        request.addr.lba = static_cast<int>(lba);
        request.addr_format = CDROM_LBA;
        request.nframes = 1;
        request.buf = sector;
        return ioctl(m_fd, CDROMREADAUDIO, &request) == 0;
    }

private:
    int m_fd;
};

std::string Canonical(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string result(real);
    free(real);
    return result;
}

// The drives a test stood in; none (null opener) means the machine's own.
struct StandIns {
    // Guards both the device list and the opener, which have to change together.
    std::mutex lock;
    std::vector<std::string> devices;
    CdAudioDeviceOpener opener;
};
StandIns& Drives() {
    static StandIns drives;
    return drives;
}

} // namespace

std::vector<std::string> OpticalDriveDevices() {
    {
        StandIns& drives = Drives();
        std::lock_guard guard(drives.lock);
        if (drives.opener) return drives.devices;
    }
    std::vector<std::string> devices;
    // Each number is tried, so a gap such as sr0 and sr2 without sr1 does not end the search.
    for (int n = 0; n < 24; ++n) {
        std::string device = "/dev/sr" + std::to_string(n);
        if (IsOpticalDriveDevice(device)) devices.push_back(std::move(device));
    }
    return devices;
}

bool IsOpticalDriveDevice(const std::string& device) {
    {
        StandIns& drives = Drives();
        std::lock_guard guard(drives.lock);
        if (drives.opener) {
            const std::string real = Canonical(device);
            return std::any_of(drives.devices.begin(), drives.devices.end(),
                               [&](const std::string& d) { return Canonical(d) == real; });
        }
    }
    // SCSI CD-ROM devices (/dev/sr*) have block major number 11.
    struct stat st;
    // stat follows symbolic links, so a link to the drive is accepted as well as the node itself.
    return stat(device.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && major(st.st_rdev) == 11;
}

std::unique_ptr<CdAudioDevice> OpenCdAudioDevice(const std::string& device) {
    CdAudioDeviceOpener opener;
    {
        StandIns& drives = Drives();
        std::lock_guard guard(drives.lock);
        // The opener is copied under the lock and called after it is released, so it may use the
        // functions here itself without deadlocking.
        opener = drives.opener;
    }
    if (opener) return opener(device);
    // O_NONBLOCK lets the drive be opened even with no disc in it; a missing disc then shows up
    // when the table of contents is read.
    const int fd = open(device.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<LinuxCdAudioDevice>(fd);
}

std::vector<int> AudioTrackNumbers(const CdToc& toc) {
    std::vector<int> tracks;
    for (const CdTocEntry& entry : toc.entries) {
        if (entry.track < toc.firstTrack || entry.track > toc.lastTrack) continue;
        // A control of 3 becomes 1 and is audio; a control of 4 stays 4, a data track, and is left
        // out.
        const BYTE control = entry.control & ~0x0A;
        if (control == 0 || control == 1) tracks.push_back(entry.track);
    }
    return tracks;
}

void SetCdDrives(std::vector<std::string> devices, CdAudioDeviceOpener opener) {
    StandIns& drives = Drives();
    std::lock_guard guard(drives.lock);
    // The opener is tested here before the next statement moves it away; the other order would
    // always find it empty.
    drives.devices = opener ? std::move(devices) : std::vector<std::string>();
    drives.opener = std::move(opener);
}

} // namespace Yul
