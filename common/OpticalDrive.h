#pragma once
// The machine's optical drives and the tables of contents of their discs, over
// the kernel's CD-ROM devices. Every look at a drive (which drives there are,
// whether a device is one, its table of contents and its audio sectors) goes
// through here, so that a test can stand a disc in a drive that is not there.

#include "platform/core/WinTypes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One entry of a CD's table of contents (track 0xAA is the lead-out).
struct CdTocEntry {
    BYTE control = 0; // the four control bits
    BYTE track = 0;
    BYTE minute = 0, second = 0, frame = 0;
};
struct CdToc {
    BYTE firstTrack = 0;
    BYTE lastTrack = 0;
    std::vector<CdTocEntry> entries; // tracks first to last, then the lead-out
};

// A CD drive opened for reading. The real one opens the device read-only and
// uses the kernel's CD-ROM ioctls; tests supply their own.
class CdAudioDevice {
public:
    virtual ~CdAudioDevice() = default;
    virtual bool ReadToc(CdToc& toc) = 0;
    // One raw 2,352-byte CD-DA sector at the logical block address.
    virtual bool ReadRawSector(LONGLONG lba, BYTE* sector) = 0;
};
using CdAudioDeviceOpener = std::function<std::unique_ptr<CdAudioDevice>(const std::string& devicePath)>;

namespace Yul {

// The optical drives' device nodes ("/dev/sr0" ...), in device order.
std::vector<std::string> OpticalDriveDevices();
// Whether the device node (any path naming it) is an optical drive.
bool IsOpticalDriveDevice(const std::string& device);
// The drive opened for reading; null when it cannot be opened.
std::unique_ptr<CdAudioDevice> OpenCdAudioDevice(const std::string& device);
// The numbers of the audio tracks of a table of contents, in disc order: the
// tracks whose control bits, with the copy and four-channel bits cleared, are
// 0 or 1 (audio with or without pre-emphasis).
std::vector<int> AudioTrackNumbers(const CdToc& toc);

// Stands drives in for the machine's own (tests): the `devices` count as the
// optical drives and every drive is opened by `opener`. A null opener gives
// the machine's drives back.
void SetCdDrives(std::vector<std::string> devices, CdAudioDeviceOpener opener);

} // namespace Yul
