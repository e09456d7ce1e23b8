// DVD Navigator (see DvdNavigator.h).

#include "platform/dshow/DvdNavigator.h"

#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/core/SystemInfo.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Control.h"
#include "platform/dshow/DvdSubpictureMixer.h"
#include "platform/dshow/MediaTypeBuilder.h"
#include "platform/dshow/OutputQueue.h"
#include "platform/media/ByteSource.h"
#include "platform/media/Demuxer.h"
#include "platform/media/Packet.h"
#include "platform/text/TextConv.h"

#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/types.h>

extern "C" {
#include <libavcodec/codec_id.h>
}
// libdvdnav's own DVD_MENU_* and DVD_DOMAIN_* names would clash with the
// DirectShow ones: its declarations live in a namespace of their own.
namespace dvdlib {
extern "C" {
#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>
}
} // namespace dvdlib

#include <unicode/uloc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vek::dshow {

namespace dvdnavigator {

using namespace dvdlib; // NOLINT: the C library's names, inside this file's namespace only
using vek::media::MediaTime;

// Turns 100-nanosecond units, in which packets and samples are timed, into 90 kHz ticks, the clock
// of the disc. One second, 10000000 units, gives 10000000 * 9 / 1000 = 90000.
inline int64_t To90k(int64_t units) {
    return units * 9 / 1000;
}

// False also covers a path that does not exist or cannot be examined, so callers need no separate
// test.
bool IsDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of `folder` named `name` without regard to case; empty when none.
std::string FindEntryNoCase(const std::string& folder, const char* name) {
    // An empty folder name means the current directory. A folder that cannot be opened gives the
    // same empty answer as one without a match.
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return {};
    std::string found;
    while (dirent* entry = readdir(dir)) {
        // The first match in directory order wins, so of two names that differ only in case either
        // may be returned.
        if (strcasecmp(entry->d_name, name) == 0) {
            found = entry->d_name;
            break;
        }
    }
    closedir(dir);
    return found;
}

// 64-bit FNV-1a. The value becomes the disc id kept in saved states, so a change to the hash would
// make states saved earlier fail in SetState as belonging to another disc. The cast to unsigned
// char keeps bytes above 0x7F from being sign-extended.
uint64_t Fnv64(const std::vector<char>& bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001B3ull;
    }
    return h;
}

// Goes by milliseconds first. 945000 ticks are 10500 ms: 10 seconds, and the 500 ms left over give
// frame 500 * 25 / 1000 = 12 at 25 fps. Hours wrap at 256 to fit their byte.
DVD_HMSF_TIMECODE ToTimecode(int64_t ticks90k, double fps) {
    const int64_t ms = ticks90k / 90;
    const int64_t seconds = ms / 1000;
    DVD_HMSF_TIMECODE tc{};
    tc.bHours = static_cast<BYTE>((seconds / 3600) % 256);
    tc.bMinutes = static_cast<BYTE>((seconds / 60) % 60);
    tc.bSeconds = static_cast<BYTE>(seconds % 60);
    tc.bFrames = static_cast<BYTE>(static_cast<int64_t>((ms % 1000) * fps / 1000));
    return tc;
}

// Back to 90 kHz ticks in whole seconds; the frame number does not enter the sum. 0:01:30 gives 90
// * 90000 = 8100000.
int64_t FromTimecode(const DVD_HMSF_TIMECODE& tc) {
    return (int64_t(tc.bHours) * 3600 + tc.bMinutes * 60 + tc.bSeconds) * 90000;
}

// The casts come before the shifts so that a large frame number is not shifted into the sign bit
// of an int.
ULONG PackTimecode(const DVD_HMSF_TIMECODE& tc) {
    return ULONG(tc.bHours) | (ULONG(tc.bMinutes) << 8) | (ULONG(tc.bSeconds) << 16) | (ULONG(tc.bFrames) << 24);
}

// Disc-level facts read from the IFO files once per directory.
struct DiscInfo {
    std::string folder;     // the folder given to libdvdnav (holds VIDEO_TS, or a device)
    std::string videoTs;    // the VIDEO_TS folder, empty for a device
    uint64_t discId = 0;
    bool pal = true;
    int mpegVersion = 2;
    int width = 720, height = 576;
    bool wide = false;
    // The stream counts are capped at the sizes of the arrays, 8 for audio and 32 for subpictures,
    // so a stream number below its count also fits the array.
    int audioCount = 0;
    int audioFormat[8] = {}; // 0 AC-3, 2 MPEG-1, 3 MPEG-2 ext, 4 LPCM, 6 DTS
    int audioChannels[8] = {};
    int audioRate[8] = {};
    int audioBits[8] = {};
    int subpictureCount = 0;
    // The title set's stream records, for the attribute queries asked before
    // the disc plays (libdvdnav answers only once its machine runs).
    audio_attr_t audioAttr[8] = {};
    subp_attr_t subpictureAttr[32] = {};
    double Fps() const { return pal ? 25.0 : 29.97; }
    ULONG TimecodeFlags() const { return pal ? DVD_TC_FLAG_25fps : DVD_TC_FLAG_30fps; }
};

// Reads the facts of the first title set, which stands for the whole disc when the pins are built.
// Nothing is written to info before the checks have passed, and the handles opened so far are
// closed on each failing way out.
bool ReadDiscInfo(const std::string& folder, DiscInfo& info) {
    dvd_reader_t* dvd = DVDOpen(folder.c_str());
    if (!dvd) return false;
    ifo_handle_t* vmg = ifoOpen(dvd, 0);
    if (!vmg) {
        DVDClose(dvd);
        return false;
    }
    // File number 0 is the video manager, needed only for the number of title sets, so it is
    // closed before title set 1 is opened. A disc without title sets is refused.
    const int titleSets = vmg->vmgi_mat ? vmg->vmgi_mat->vmg_nr_of_title_sets : 0;
    ifoClose(vmg);
    ifo_handle_t* vts = titleSets > 0 ? ifoOpen(dvd, 1) : nullptr;
    if (!vts || !vts->vtsi_mat) {
        if (vts) ifoClose(vts);
        DVDClose(dvd);
        return false;
    }
    const video_attr_t& video = vts->vtsi_mat->vts_video_attr;
    // Value 1 is PAL with 576 lines; other values are taken as NTSC with 480.
    info.pal = video.video_format == 1;
    info.mpegVersion = video.mpeg_version == 0 ? 1 : 2;
    const int fullHeight = info.pal ? 576 : 480;
    switch (video.picture_size) {
    case 0:
        info.width = 720, info.height = fullHeight;
        break;
    case 1:
        info.width = 704, info.height = fullHeight;
        break;
    case 2:
        info.width = 352, info.height = fullHeight;
        break;
    // The quarter size: 352 by 288 for PAL, 352 by 240 for NTSC.
    default:
        info.width = 352, info.height = fullHeight / 2;
        break;
    }
    // Value 3 stands for 16:9; other values are taken as 4:3.
    info.wide = video.display_aspect_ratio == 3;
    info.audioCount = std::min<int>(vts->vtsi_mat->nr_of_vts_audio_streams, 8);
    for (int i = 0; i < info.audioCount; ++i) {
        const audio_attr_t& a = vts->vtsi_mat->vts_audio_attr[i];
        info.audioFormat[i] = a.audio_format;
        // The disc stores the channel count less one: 1 is stereo, 5 is six channels.
        info.audioChannels[i] = a.channels + 1;
        info.audioRate[i] = a.sample_frequency == 1 ? 96000 : 48000;
        // Codes 0, 1 and 2 are 16, 20 and 24 bits. For other formats the field does not hold a
        // sample size, but AudioStreamOf uses the result for linear PCM only.
        info.audioBits[i] = a.quantization == 1 ? 20 : a.quantization == 2 ? 24 : 16;
        info.audioAttr[i] = a;
    }
    // A title set has at most 32 subpicture streams; a damaged count must not
    // send the queries past the records.
    info.subpictureCount = std::min<int>(vts->vtsi_mat->nr_of_vts_subp_streams, 32);
    // The records are copied out while the title set is open, because ifoClose frees the memory
    // they lie in.
    for (int i = 0; i < info.subpictureCount; ++i) info.subpictureAttr[i] = vts->vtsi_mat->vts_subp_attr[i];
    ifoClose(vts);
    DVDClose(dvd);
    return true;
}

// The Windows language id of a disc's two-letter ISO 639 code: the language
// in its main country ("en" is English (United States)), as the language
// lists of the preferences name them; 0 when the code is none or unknown.
LCID LcidOfDvdLanguage(uint16_t code) {
    // The code holds two ASCII letters, the first in the high byte: 0x656E is "en". Upper case is
    // folded, and a code that is not two letters, such as 0 or 0xFFFF, gives 0 on the next line.
    const char letters[3] = {static_cast<char>(tolower((code >> 8) & 0xFF)), static_cast<char>(tolower(code & 0xFF)), 0};
    if (letters[0] < 'a' || letters[0] > 'z' || letters[1] < 'a' || letters[1] > 'z') return 0;
    char full[ULOC_FULLNAME_CAPACITY] = {}, language[ULOC_LANG_CAPACITY] = {}, country[ULOC_COUNTRY_CAPACITY] = {};
    UErrorCode err = U_ZERO_ERROR;
    // ICU fills in the likeliest script and country, so "sr" becomes "sr_Cyrl_RS", and the next
    // two calls take it apart. ICU functions do nothing once err holds a failure, so one test
    // after the three is enough.
    uloc_addLikelySubtags(letters, full, sizeof full, &err);
    uloc_getLanguage(full, language, sizeof language, &err);
    uloc_getCountry(full, country, sizeof country, &err);
    if (U_SUCCESS(err) && country[0]) {
        // The script would spoil the lookup ("sr_Cyrl_RS").
        const std::string locale = std::string(language) + "_" + country;
        if (const uint32_t lcid = uloc_getLCID(locale.c_str())) return lcid;
    }
    // Without a likely country, or without an id for the pair, the bare language is looked up,
    // which may itself give 0.
    return uloc_getLCID(letters);
}

// Translates the disc's packed audio record into the DirectShow one. Formats and extensions
// unknown to the target enums become Other and NotSpecified, and since out starts zeroed, what is
// not set below reads as 0.
DVD_AudioAttributes AudioAttributesOf(const audio_attr_t& a) {
    DVD_AudioAttributes out{};
    out.AppMode = static_cast<DVD_AUDIO_APPMODE>(a.application_mode); // the same four values
    // The record's last byte: karaoke or surround details, by the mode.
    out.AppModeData = reinterpret_cast<const BYTE*>(&a)[sizeof(audio_attr_t) - 1];
    const bool drc = a.quantization == 1; // MPEG streams mark dynamic range control there
    switch (a.audio_format) {
    case 0:
        out.AudioFormat = DVD_AudioFormat_AC3;
        break;
    case 2:
        out.AudioFormat = drc ? DVD_AudioFormat_MPEG1_DRC : DVD_AudioFormat_MPEG1;
        break;
    case 3:
        out.AudioFormat = drc ? DVD_AudioFormat_MPEG2_DRC : DVD_AudioFormat_MPEG2;
        break;
    case 4:
        out.AudioFormat = DVD_AudioFormat_LPCM;
        break;
    case 6:
        out.AudioFormat = DVD_AudioFormat_DTS;
        break;
    case 7:
        out.AudioFormat = DVD_AudioFormat_SDDS;
        break;
    default:
        out.AudioFormat = DVD_AudioFormat_Other;
        break;
    }
    // lang_type 1 says that a language code is present; with another value lang_code is not looked
    // at.
    out.Language = a.lang_type == 1 ? LcidOfDvdLanguage(a.lang_code) : 0;
    out.LanguageExtension = a.code_extension <= 4 ? static_cast<::DVD_AUDIO_LANG_EXT>(a.code_extension)
                                                  : DVD_AUD_EXT_NotSpecified;
    out.fHasMultichannelInfo = a.multichannel_extension ? TRUE : FALSE;
    out.dwFrequency = a.sample_frequency == 1 ? 96000 : 48000;
    // Only linear PCM has a sample size; the coded formats have none.
    if (a.audio_format == 4) out.bQuantization = a.quantization == 1 ? 20 : a.quantization == 2 ? 24 : 16;
    out.bNumberOfChannels = static_cast<BYTE>(a.channels + 1);
    return out;
}

// The subpicture counterpart of AudioAttributesOf. Types and coding modes 0 to 2 have the same
// numbers on both sides and are cast; larger ones become Other.
DVD_SubpictureAttributes SubpictureAttributesOf(const subp_attr_t& s) {
    DVD_SubpictureAttributes out{};
    out.Type = s.type <= 2 ? static_cast<DVD_SUBPICTURE_TYPE>(s.type) : DVD_SPType_Other;
    out.CodingMode = s.code_mode <= 2 ? static_cast<DVD_SUBPICTURE_CODING>(s.code_mode) : DVD_SPCoding_Other;
    out.Language = s.type == 1 ? LcidOfDvdLanguage(s.lang_code) : 0;
    switch (s.code_extension) {
    case 1: case 2: case 3: case 5: case 6: case 7: case 9: case 13: case 14: case 15:
        out.LanguageExtension = static_cast<::DVD_SUBPICTURE_LANG_EXT>(s.code_extension);
        break;
    default:
        out.LanguageExtension = DVD_SP_EXT_NotSpecified;
        break;
    }
    return out;
}

// The demuxer's stream id of the n-th audio stream of the title set.
int AudioStreamId(const DiscInfo& info, int n) {
    // MPEG audio travels as streams of its own from 0x1C0 upward. The other formats are
    // sub-streams of private stream 1: AC-3 from 0x80, DTS from 0x88, linear PCM from 0xA0. The
    // third stream of a DTS disc (n = 2) is thus 0x8A. DeliverPacket compares these ids with the
    // demuxer's to pick the chosen audio.
    switch (info.audioFormat[n]) {
    case 2:
    case 3:
        return 0x1C0 + n;
    case 4:
        return 0xA0 + n;
    case 6:
        return 0x88 + n;
    default:
        return 0x80 + n;
    }
}

// Describes the video from the disc's tables, before a byte of it is read, so that the pin can
// offer media types and be connected while the filter is stopped.
vek::media::StreamInfo VideoStreamOf(const DiscInfo& info) {
    vek::media::StreamInfo s;
    s.kind = vek::media::MediaKind::Video;
    s.codecId = info.mpegVersion == 1 ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG2VIDEO;
    s.codecName = info.mpegVersion == 1 ? "mpeg1video" : "mpeg2video";
    s.width = info.width;
    s.height = info.height;
    s.frameRate = info.pal ? vek::media::Rational{25, 1} : vek::media::Rational{30000, 1001};
    // In 100-nanosecond units: 10000000 / 25 = 400000, and 1001 / 30000 of a second rounds to
    // 333667.
    s.frameDuration = info.pal ? 400000 : 333667;
    const int dx = info.wide ? 16 : 4, dy = info.wide ? 9 : 3;
    // The shape of one pixel: picture shape times height over width. A 16:9 picture of 720 by 576
    // gives 16 * 576 to 9 * 720, or 9216 to 6480, which is 64 to 45.
    s.sampleAspect = vek::media::Rational{dx * info.height, dy * info.width};
    s.interlaced = true;
    return s;
}

// The audio counterpart of VideoStreamOf. Formats not listed fall back to AC-3, as they do in
// AudioStreamId, so the media type and the stream id agree.
vek::media::StreamInfo AudioStreamOf(const DiscInfo& info, int n) {
    vek::media::StreamInfo s;
    s.kind = vek::media::MediaKind::Audio;
    switch (info.audioFormat[n]) {
    case 2:
    case 3:
        s.codecId = AV_CODEC_ID_MP2;
        s.codecName = "mp2";
        break;
    case 4:
        s.codecId = AV_CODEC_ID_PCM_DVD;
        s.codecName = "pcm_dvd";
        s.bitsPerCodedSample = info.audioBits[n];
        s.bitsPerSample = info.audioBits[n];
        break;
    case 6:
        s.codecId = AV_CODEC_ID_DTS;
        s.codecName = "dts";
        break;
    default:
        s.codecId = AV_CODEC_ID_AC3;
        s.codecName = "ac3";
        break;
    }
    s.channels = info.audioChannels[n];
    s.sampleRate = info.audioRate[n];
    return s;
}

// Calls `found` (sub-stream id, 90 kHz PTS or -1, payload, size) for every
// private-stream-1 packet of one program-stream pack. Every length is checked
// against the pack: a damaged pack yields what lies wholly inside it.
template <class F> void ForEachPrivateStream1(const uint8_t* p, size_t n, F&& found) {
    // An MPEG-2 pack header has at least 14 bytes, so p[13] can be read below. A block that does
    // not begin with the pack start code 00 00 01 BA is passed over.
    if (n < 14 || p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xBA) return;
    size_t i;
    if ((p[4] & 0xC0) == 0x40) i = 14 + (p[13] & 7); // MPEG-2 pack header and its stuffing
    else if ((p[4] & 0xF0) == 0x20) i = 12;          // MPEG-1
    else return;
    // Each turn needs six bytes: start code, stream id and 16-bit length. A missing start code or
    // the end code 0xB9 stops the walk, because the place of the next packet follows from the
    // length of this one.
    while (i + 6 <= n) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1 || p[i + 3] == 0xB9) return;
        const uint8_t id = p[i + 3];
        const size_t body = i + 6, end = body + ((size_t(p[i + 4]) << 8) | p[i + 5]);
        if (end > n) return;
        // 0xBD is private stream 1. The top bits 10 mark an MPEG-2 packet header of three fixed
        // bytes, the third giving the length of the optional part behind them.
        if (id == 0xBD && end - body >= 3 && (p[body] & 0xC0) == 0x80) {
            const size_t headerLength = p[body + 2];
            const size_t payload = body + 3 + headerLength;
            // At least one byte must be left, because the first payload byte is read as the
            // sub-stream id.
            if (payload < end) {
                int64_t pts = -1;
                if ((p[body + 1] & 0x80) && headerLength >= 5) {
                    const uint8_t* t = p + body + 3;
                    // The 33-bit time stamp is spread over five bytes with marker bits in between,
                    // as 3, 8, 7, 8 and 7 bits. The bytes 21 00 05 BF 21 give 2 * 32768 + 191 *
                    // 128 + 16 = 90000, one second. The header length tested above keeps these
                    // bytes inside the packet.
                    pts = (int64_t((t[0] >> 1) & 7) << 30) | (int64_t(t[1]) << 22) | (int64_t(t[2] >> 1) << 15) |
                          (int64_t(t[3]) << 7) | (t[4] >> 1);
                }
                found(p[payload], pts, p + payload + 1, end - payload - 1);
            }
        }
        i = end;
    }
}

// Joins the packets of one subpicture stream into whole units. A unit begins
// with a packet carrying a time stamp and states its own length.
struct SpuAssembler {
    // The unit gathered so far. Its first two bytes state its whole length, high byte first.
    std::vector<uint8_t> data;
    int64_t pts = -1;
    void Reset() {
        data.clear();
        pts = -1;
    }
    // True when a unit is complete (then in `data`, `pts`).
    bool Add(int64_t packetPts, const uint8_t* payload, size_t size) {
        // A time stamp begins a new unit and drops an unfinished one; a packet without a stamp
        // goes on with the unit already begun.
        if (packetPts >= 0) {
            data.clear();
            pts = packetPts;
        } else if (pts < 0) {
            return false; // the middle of a unit whose start was not seen
        }
        data.insert(data.end(), payload, payload + size);
        // The length itself may be split between two packets, so one byte is not enough to go on.
        if (data.size() < 2) return false;
        const size_t stated = (size_t(data[0]) << 8) | data[1];
        // The two 16-bit words at the head of a unit already take four bytes, so a smaller length
        // is damage. After the Reset, packets are ignored until the next time stamp.
        if (stated < 4) {
            Reset();
            return false;
        }
        if (data.size() < stated) return false;
        // With a stated length of 1000, a first packet of 600 bytes gives false and a second of
        // 410 makes 1010, cut here to 1000. The caller takes the data and must call Reset before
        // the next Add.
        data.resize(stated);
        return true;
    }
};

// A whole subpicture unit, read from the disc and waiting for the demuxer to get as far. The
// segment says which run of the time stamps pts belongs to, as the same stamp can come back in
// another title.
struct PendingSpu {
    uint64_t segment;
    int64_t pts; // 90 kHz, the stream's own clock
    std::vector<uint8_t> data;
};

class CDvdNavigatorFilter;

// One output of the navigator. Connection is answered from a fixed list of types, and delivery
// goes through a COutputQueue that exists between Pause and Stop. The worker thread calls
// DeliverData, Flush, Segment and EndOfStreamNow without a lock on m_queue, so StartQueue and
// StopQueue may run only while that thread does not.
class CDvdOutputPin final : public CBaseOutputPin {
public:
    CDvdOutputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, const wchar_t* name,
                  std::vector<CMediaType> types, LONG bufferSize, LONG bufferCount = 16)
        : CBaseOutputPin(L"DVD output", filter, lock, phr, name), m_types(std::move(types)),
          m_bufferSize(bufferSize), m_bufferCount(bufferCount) {}

    HRESULT CheckMediaType(const CMediaType* pmt) override {
        // Only major type and subtype are compared, so a peer may come with another format block
        // for the same kind of data.
        for (const CMediaType& t : m_types)
            if (*pmt->Type() == t.majortype && *pmt->Subtype() == t.subtype) return S_OK;
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int i, CMediaType* pmt) override {
        if (i < 0) return E_INVALIDARG;
        if (i >= static_cast<int>(m_types.size())) return VFW_S_NO_MORE_ITEMS;
        *pmt = m_types[i];
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override {
        ALLOCATOR_PROPERTIES wanted = *request, actual{};
        // The pin's own figures are lower bounds; a peer that wants more or larger buffers has its
        // wish passed on.
        wanted.cBuffers = std::max<LONG>(wanted.cBuffers, m_bufferCount);
        wanted.cbBuffer = std::max<LONG>(wanted.cbBuffer, m_bufferSize);
        if (wanted.cbAlign <= 0) wanted.cbAlign = 1;
        HRESULT hr = alloc->SetProperties(&wanted, &actual);
        if (FAILED(hr)) return hr;
        // Fewer buffers than wanted are accepted, smaller ones are not, because DeliverData cuts
        // off what does not fit into a buffer.
        return actual.cbBuffer >= m_bufferSize ? S_OK : E_FAIL;
    }
    STDMETHODIMP Notify(IBaseFilter*, Quality) override { return E_NOTIMPL; }

    // Streaming thread control, called by the filter.
    void StartQueue() {
        // An unconnected pin gets no queue, and neither does one whose queue failed to build.
        // DeliverData then answers S_FALSE and the other calls do nothing, so the worker need not
        // know which pins are in use.
        if (!IsConnected() || m_queue) return;
        HRESULT hr = S_OK;
        m_queue = std::make_unique<COutputQueue>(GetConnected(), &hr, FALSE, TRUE, 1, FALSE, 32);
        if (FAILED(hr)) m_queue.reset();
    }
    void StopQueue() { m_queue.reset(); }
    HRESULT DeliverData(const uint8_t* data, size_t size, REFERENCE_TIME start, REFERENCE_TIME stop, bool sync,
                        bool discontinuity) {
        if (!m_queue) return S_FALSE;
        IMediaSample* sample = nullptr;
        // With no flags set this waits for a free buffer, and that wait holds the whole reader
        // back when a renderer still has its samples.
        HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr) || !sample) return hr;
        BYTE* out = nullptr;
        sample->GetPointer(&out);
        const LONG room = sample->GetSize();
        if (static_cast<LONG>(size) > room) size = static_cast<size_t>(room);
        std::memcpy(out, data, size);
        sample->SetActualDataLength(static_cast<LONG>(size));
        // A stop that is not later than the start means that the end is unknown, and then only the
        // start time is set.
        sample->SetTime(&start, stop > start ? &stop : nullptr);
        sample->SetSyncPoint(sync);
        sample->SetDiscontinuity(discontinuity);
        return m_queue->Receive(sample); // takes the reference
    }
    void Flush() {
        if (!m_queue) return;
        // Begin and end follow each other at once: what the queue and the peer hold is thrown out,
        // and the same thread then goes on to deliver.
        m_queue->BeginFlush();
        m_queue->EndFlush();
    }
    void Segment(REFERENCE_TIME start, double rate) {
        // The stop is left open, as it is not known here how long playback will go on.
        if (m_queue) m_queue->NewSegment(start, MAX_TIME, rate);
    }
    void EndOfStreamNow() {
        if (m_queue) m_queue->EOS();
    }

private:
    std::vector<CMediaType> m_types;
    LONG m_bufferSize;
    LONG m_bufferCount;
    std::unique_ptr<COutputQueue> m_queue;
};

// The navigator's saved place: what GetState gives and SetState takes.
class CDvdState final : public CUnknown, public IDvdState, public IPersistStream {
public:
    CDvdState() : CUnknown(L"DVD state", nullptr) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IDvdState) return GetInterface(static_cast<IDvdState*>(this), ppv);
        // IPersist is the base of IPersistStream, so one pointer serves both.
        if (riid == IID_IPersistStream || riid == IID_IPersist)
            return GetInterface(static_cast<IPersistStream*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP GetDiscID(ULONGLONG_DVD* id) override {
        if (!id) return E_POINTER;
        *id = record.discId;
        return S_OK;
    }
    STDMETHODIMP GetParentalLevel(ULONG* level) override {
        if (!level) return E_POINTER;
        *level = 0xFFFFFFFF;
        return S_OK;
    }
    STDMETHODIMP GetClassID(CLSID* clsid) override {
        if (!clsid) return E_POINTER;
        *clsid = CLSID_DvdNavigatorState;
        return S_OK;
    }
    // S_OK means changed, so a caller that saves only changed objects will save this one.
    STDMETHODIMP IsDirty() override { return S_OK; }
    STDMETHODIMP Load(IStream* stream) override {
        if (!stream) return E_POINTER;
        // Read into a record of its own and checked first, so that a short or unfit stream leaves
        // the present place as it was.
        Record in{};
        ULONG read = 0;
        if (FAILED(stream->Read(&in, sizeof in, &read)) || read != sizeof in) return VFW_E_DVD_STATE_CORRUPT;
        // Titles count from 1 to at most 99 and chapters from 1 to at most 999 on a DVD.
        if (in.version != kVersion || in.title < 1 || in.title > 99 || in.chapter < 1 || in.chapter > 999)
            return VFW_E_DVD_STATE_CORRUPT;
        record = in;
        return S_OK;
    }
    STDMETHODIMP Save(IStream* stream, BOOL) override {
        if (!stream) return E_POINTER;
        ULONG written = 0;
        HRESULT hr = stream->Write(&record, sizeof record, &written);
        // A short write that reports no error is turned into one, since Load would refuse a
        // partial record.
        return FAILED(hr) ? hr : written == sizeof record ? S_OK : STG_E_MEDIUMFULL;
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override {
        if (!size) return E_POINTER;
        size->QuadPart = sizeof(Record);
        return S_OK;
    }

    // To be raised whenever Record changes: Save writes the struct's memory as it stands, and Load
    // accepts this version alone.
    static constexpr uint32_t kVersion = 1;
    struct Record {
        uint32_t version = kVersion;
        uint64_t discId = 0;
        int32_t title = 1;
        int32_t chapter = 1;
        // Title time in 90 kHz ticks, as m_shownTime90k holds it.
        int64_t time90k = 0;
        int32_t audio = 0;
        int32_t subpicture = 0;
        int32_t subpictureOn = 0;
    } record;
};

// Commands arrive on callers' threads, run their libdvdnav call under m_navLock, set m_jump and
// wake the worker. The worker runs demuxers whose bytes come from PullBlock and sends the packets
// to the pins. As reading runs ahead of the picture, time marks and subpicture units carry a
// segment number that ties them to their demuxer run. m_navLock is not recursive: methods with
// Locked in their name need it held, while EnsureOpen, Command and SendDisplayState take it
// themselves and must be called without it.
class CDvdNavigatorFilter final : public CBaseFilter, public IDvdControl2, public IDvdInfo2 {
public:
    explicit CDvdNavigatorFilter(LPUNKNOWN outer) : CBaseFilter(L"DVD Navigator", outer, &m_filterLock, CLSID_DVDNavigator) {}
    ~CDvdNavigatorFilter() override {
        // The worker uses both m_nav and the pins, so it is joined before either goes away.
        StopWorker();
        CloseNav();
        for (CDvdOutputPin* pin : m_pins) delete pin;
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IDvdControl2) return GetInterface(static_cast<IDvdControl2*>(this), ppv);
        if (riid == IID_IDvdInfo2) return GetInterface(static_cast<IDvdInfo2*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }

    int GetPinCount() override {
        // The pins are built from the disc's streams, so merely asking for them opens the default
        // disc when none was set.
        EnsureOpen();
        return static_cast<int>(m_pins.size());
    }
    CBasePin* GetPin(int n) override {
        EnsureOpen();
        return n >= 0 && n < static_cast<int>(m_pins.size()) ? m_pins[n] : nullptr;
    }

    STDMETHODIMP Stop() override {
        // First of all, because the worker delivers through the queues that are dropped further
        // down.
        StopWorker();
        HRESULT hr;
        {
            CAutoLock lock(&m_filterLock);
            hr = CBaseFilter::Stop();
        }
        for (CDvdOutputPin* pin : m_pins) pin->StopQueue();
        // With this option on, as it is from the start, libdvdnav begins anew at the next Pause.
        // With it off, reading goes on from where the reader was, which is a little ahead of the
        // last picture.
        if (m_resetOnStop) {
            std::lock_guard nav(m_navLock);
            if (m_nav) dvdnav_reset(m_nav);
        }
        return hr;
    }
    STDMETHODIMP Pause() override {
        bool start = false;
        HRESULT hr;
        {
            CAutoLock lock(&m_filterLock);
            // Only the step out of Stopped needs queues and a worker; when the filter was running,
            // both are there already.
            start = m_State == State_Stopped;
            if (start)
                for (CDvdOutputPin* pin : m_pins) pin->StartQueue();
            hr = CBaseFilter::Pause();
        }
        // Last, since the worker delivers at once and needs pins that the base class has made
        // active.
        if (SUCCEEDED(hr) && start) StartWorker();
        return hr;
    }

    // ---- IDvdControl2 ----
    STDMETHODIMP PlayTitle(ULONG title, DWORD, IDvdCmd** cmd) override {
        // No command object is handed out, so the caller's pointer is cleared before the first way
        // to fail.
        ClearCmd(cmd);
        return Command([&] { return dvdnav_title_play(m_nav, static_cast<int>(title)); });
    }
    STDMETHODIMP PlayChapterInTitle(ULONG title, ULONG chapter, DWORD, IDvdCmd** cmd) override {
        ClearCmd(cmd);
        return Command([&] { return dvdnav_part_play(m_nav, static_cast<int>(title), static_cast<int>(chapter)); });
    }
    STDMETHODIMP PlayAtTimeInTitle(ULONG title, DVD_HMSF_TIMECODE* time, DWORD, IDvdCmd** cmd) override {
        ClearCmd(cmd);
        if (!time) return E_POINTER;
        return Command([&] {
            // Both steps run inside one Command and so under one hold of m_navLock; the worker
            // cannot read blocks between the title's start and the time search.
            if (dvdnav_title_play(m_nav, static_cast<int>(title)) != DVDNAV_STATUS_OK) return DVDNAV_STATUS_ERR;
            SettleIntoTitle();
            return dvdnav_time_search(m_nav, static_cast<uint64_t>(FromTimecode(*time)));
        });
    }
    STDMETHODIMP ReturnFromSubmenu(DWORD, IDvdCmd** cmd) override {
        ClearCmd(cmd);
        return Command([&] { return dvdnav_go_up(m_nav); });
    }
    STDMETHODIMP PlayAtTime(DVD_HMSF_TIMECODE* time, DWORD, IDvdCmd** cmd) override {
        ClearCmd(cmd);
        if (!time) return E_POINTER;
        const int64_t ticks = FromTimecode(*time);
        return Command([&] {
            // A time has a meaning only inside a title. In a menu the command fails as inhibited
            // and playback goes on undisturbed.
            if (!dvdnav_is_domain_vts(m_nav)) return DVDNAV_STATUS_ERR;
            return dvdnav_time_search(m_nav, static_cast<uint64_t>(ticks));
        }, ticks);
    }
    STDMETHODIMP PlayChapter(ULONG chapter, DWORD, IDvdCmd** cmd) override {
        ClearCmd(cmd);
        return Command([&] {
            // The chapter number alone names no title, so the one that libdvdnav is in is looked
            // up; where there is none, as in a menu, the command is refused.
            int32_t title = 0, part = 0;
            if (dvdnav_current_title_info(m_nav, &title, &part) != DVDNAV_STATUS_OK || title < 1)
                return DVDNAV_STATUS_ERR;
            return dvdnav_part_play(m_nav, title, static_cast<int>(chapter));
        });
    }
    STDMETHODIMP PlayPrevChapter(DWORD, IDvdCmd** cmd) override {
        ClearCmd(cmd);
        return Command([&] { return dvdnav_prev_pg_search(m_nav); });
    }
    STDMETHODIMP ReplayChapter(DWORD, IDvdCmd** cmd) override {
        ClearCmd(cmd);
        return Command([&] { return dvdnav_top_pg_search(m_nav); });
    }
    STDMETHODIMP PlayNextChapter(DWORD, IDvdCmd** cmd) override {
        ClearCmd(cmd);
        return Command([&] { return dvdnav_next_pg_search(m_nav); });
    }
    STDMETHODIMP PlayForwards(double speed, DWORD, IDvdCmd** cmd) override {
        ClearCmd(cmd);
        if (speed <= 0) return E_INVALIDARG;
        return SetRateAndReposition(speed);
    }
    STDMETHODIMP PlayBackwards(double speed, DWORD, IDvdCmd** cmd) override {
        ClearCmd(cmd);
        if (speed <= 0) return E_INVALIDARG;
        // The caller gives a positive speed. It is kept as a negative m_rate, which is how the
        // worker tells a backward scan.
        return SetRateAndReposition(-speed);
    }
    STDMETHODIMP ShowMenu(DVD_MENU_ID menu, DWORD, IDvdCmd** cmd) override {
        ClearCmd(cmd);
        HRESULT hr = Command([&] { return dvdnav_menu_call(m_nav, static_cast<DVDMenuID_t>(menu)); });
        // A refused menu call is reported as a missing menu; other failures, such as having no
        // disc, pass unchanged.
        return hr == VFW_E_DVD_OPERATION_INHIBITED ? VFW_E_DVD_MENU_DOES_NOT_EXIST : hr;
    }
    STDMETHODIMP Resume(DWORD, IDvdCmd** cmd) override {
        ClearCmd(cmd);
        // Escape is no menu of the disc: it is libdvdnav's way of leaving a menu for the place
        // where the title was left.
        return Command([&] { return dvdnav_menu_call(m_nav, DVD_MENU_Escape); });
    }
    STDMETHODIMP SelectRelativeButton(DVD_RELATIVE_BUTTON direction) override {
        // With false, moving the selection changes the highlight only: nothing is flushed and the
        // worker reads on.
        return ButtonCommand(false, [&](pci_t* pci) {
            switch (direction) {
            case DVD_Relative_Upper:
                return dvdnav_upper_button_select(m_nav, pci);
            case DVD_Relative_Lower:
                return dvdnav_lower_button_select(m_nav, pci);
            case DVD_Relative_Left:
                return dvdnav_left_button_select(m_nav, pci);
            case DVD_Relative_Right:
                return dvdnav_right_button_select(m_nav, pci);
            }
            // Reached for a direction outside the enum; ButtonCommand turns it into
            // VFW_E_DVD_NO_BUTTON.
            return DVDNAV_STATUS_ERR;
        });
    }
    STDMETHODIMP ActivateButton() override {
        // With true, because a button's command may lead elsewhere, so data read ahead is dropped
        // as after a jump.
        return ButtonCommand(true, [&](pci_t* pci) { return dvdnav_button_activate(m_nav, pci); });
    }
    STDMETHODIMP SelectButton(ULONG button) override {
        return ButtonCommand(false, [&](pci_t* pci) { return dvdnav_button_select(m_nav, pci, static_cast<int>(button)); });
    }
    STDMETHODIMP SelectAndActivateButton(ULONG button) override {
        return ButtonCommand(true, [&](pci_t* pci) {
            return dvdnav_button_select_and_activate(m_nav, pci, static_cast<int>(button));
        });
    }
    STDMETHODIMP StillOff() override {
        {
            std::lock_guard nav(m_navLock);
            if (!m_nav) return VFW_E_DVD_INVALIDDOMAIN;
            // The worker tests m_stillWaiting under the same lock before it sleeps, so the change
            // cannot fall between its test and its wait and go unnoticed.
            dvdnav_still_skip(m_nav);
            m_stillWaiting = false;
        }
        m_wake.notify_all();
        return S_OK;
    }
    STDMETHODIMP Pause(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP SelectAudioStream(ULONG stream, DWORD, IDvdCmd** cmd) override {
        ClearCmd(cmd);
        if (!EnsureOpen()) return VFW_E_DVD_INVALIDDOMAIN;
        if (static_cast<int>(stream) >= m_disc.audioCount) return E_INVALIDARG;
        // The audio pin's media type was made from stream 0. A stream of another coding, say DTS
        // beside AC-3, could not pass through that connection.
        if (m_disc.audioFormat[stream] != m_disc.audioFormat[0]) return VFW_E_DVD_OPERATION_INHIBITED;
        // Nothing is flushed: DeliverPacket picks packets by the new stream's id from the next one
        // on, and what is already queued plays out.
        m_audio = static_cast<int>(stream);
        NotifyEvent(EC_DVD_AUDIO_STREAM_CHANGE, static_cast<LONG_PTR>(stream), 0);
        return S_OK;
    }
    STDMETHODIMP SelectSubpictureStream(ULONG stream, DWORD, IDvdCmd** cmd) override {
        ClearCmd(cmd);
        if (!EnsureOpen()) return VFW_E_DVD_INVALIDDOMAIN;
        // Stream 0 is accepted even when the title set lists no subpictures. The ids on the disc
        // have room for the numbers 0 to 31.
        if (static_cast<int>(stream) >= std::max(m_disc.subpictureCount, 1) || stream > 31) return E_INVALIDARG;
        {
            // Units of the old stream read ahead are not shown.
            std::lock_guard nav(m_navLock);
            m_subpicture = static_cast<int>(stream);
            m_spuAssembler.Reset();
            m_pendingSpus.clear();
        }
        // The mixer may already hold units of the old stream, beyond the reach of the lists
        // cleared above.
        if (auto control = SubpictureControl()) control->ClearSubpictures();
        NotifyEvent(EC_DVD_SUBPICTURE_STREAM_CHANGE, static_cast<LONG_PTR>(stream), m_subpictureOn ? 1 : 0);
        return S_OK;
    }
    STDMETHODIMP SetSubpictureState(BOOL on, DWORD, IDvdCmd** cmd) override {
        ClearCmd(cmd);
        if (!EnsureOpen()) return VFW_E_DVD_INVALIDDOMAIN;
        m_subpictureOn = on != FALSE;
        // The flag is not passed on as it is, because a menu shows its subpictures whatever the
        // viewer chose for subtitles.
        SendDisplayState();
        return S_OK;
    }
    STDMETHODIMP SelectAngle(ULONG angle, DWORD, IDvdCmd** cmd) override {
        ClearCmd(cmd);
        std::lock_guard nav(m_navLock);
        if (!m_nav) return VFW_E_DVD_INVALIDDOMAIN;
        // No jump is requested, so what was read ahead still plays in the old angle before the new
        // one appears.
        return dvdnav_angle_change(m_nav, static_cast<int>(angle)) == DVDNAV_STATUS_OK ? S_OK
                                                                                      : VFW_E_DVD_OPERATION_INHIBITED;
    }
    STDMETHODIMP SelectParentalLevel(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP SelectParentalCountry(BYTE[2]) override { return E_NOTIMPL; }
    STDMETHODIMP SelectKaraokeAudioPresentationMode(ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP SelectVideoModePreference(ULONG) override { return S_OK; }
    STDMETHODIMP SetDVDDirectory(LPCWSTR path) override {
        if (!path) return E_POINTER;
        // The path must name the VIDEO_TS folder itself. Its parent is what libdvdnav gets:
        // /media/disc/VIDEO_TS is opened as /media/disc.
        const std::string videoTs = ResolveVideoTsFolder(vek::text::WideToUtf8(path));
        if (videoTs.empty()) return E_INVALIDARG;
        return OpenDisc(videoTs.substr(0, videoTs.rfind('/') == std::string::npos ? 0 : videoTs.rfind('/')), videoTs);
    }
    STDMETHODIMP ActivateAtPosition(POINT point) override {
        const POINT p = PicturePoint(point);
        return ButtonCommand(true, [&](pci_t* pci) { return dvdnav_mouse_activate(m_nav, pci, p.x, p.y); });
    }
    STDMETHODIMP SelectAtPosition(POINT point) override {
        const POINT p = PicturePoint(point);
        return ButtonCommand(false, [&](pci_t* pci) { return dvdnav_mouse_select(m_nav, pci, p.x, p.y); });
    }
    // The buttons lie on the picture's own grid. A renderer with a window of
    // its own (it answers IBasicVideo through the graph) draws the picture's
    // source rectangle into its destination rectangle: a point in its window
    // is carried back onto the picture. A windowless renderer's owner hands
    // over the picture point itself.
    POINT PicturePoint(POINT point) {
        IFilterGraph* graph = GetFilterGraph();
        vek::ComPtr<IBasicVideo> basic;
        if (!graph || FAILED(graph->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(basic.GetAddressOf()))) ||
            !basic)
            return point;
        LONG dl = 0, dt = 0, dw = 0, dh = 0, sl = 0, st = 0, sw = 0, sh = 0;
        if (FAILED(basic->GetDestinationPosition(&dl, &dt, &dw, &dh)) ||
            FAILED(basic->GetSourcePosition(&sl, &st, &sw, &sh)) || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
            return point;
        // With a 720 by 576 source drawn at 1440 by 1152 from (10, 20), the window point (110,
        // 120) becomes (100 * 720 / 1440, 100 * 576 / 1152) = (50, 50). The products are formed in
        // long long so that they do not overflow a LONG.
        return POINT{static_cast<LONG>(sl + static_cast<long long>(point.x - dl) * sw / dw),
                     static_cast<LONG>(st + static_cast<long long>(point.y - dt) * sh / dh)};
    }
    STDMETHODIMP PlayChaptersAutoStop(ULONG, ULONG, ULONG, DWORD, IDvdCmd**) override { return E_NOTIMPL; }
    STDMETHODIMP AcceptParentalLevelChange(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP SetOption(DVD_OPTION_FLAG flag, BOOL on) override {
        switch (flag) {
        case DVD_ResetOnStop:
            m_resetOnStop = on != FALSE;
            return S_OK;
        case DVD_HMSF_TimeCodeEvents:
            m_hmsfEvents = on != FALSE;
            return S_OK;
        case DVD_NotifyParentalLevelChange:
        case DVD_AudioDuringFFwdRew:
        case DVD_EnableNonblockingAPIs:
        case DVD_EnableTitleLength:
            return S_OK;
        default:
            return E_INVALIDARG;
        }
    }
    STDMETHODIMP SetState(IDvdState* state, DWORD, IDvdCmd** cmd) override {
        ClearCmd(cmd);
        if (!state) return E_POINTER;
        ULONGLONG_DVD id = 0;
        if (FAILED(state->GetDiscID(&id))) return VFW_E_DVD_STATE_CORRUPT;
        ComPtr<IPersistStream> persist;
        state->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(persist.GetAddressOf()));
        CLSID clsid{};
        // The class id decides whether the object is taken for a CDvdState, whose record is then
        // read directly and not through an interface.
        if (!persist || FAILED(persist->GetClassID(&clsid)) || clsid != CLSID_DvdNavigatorState)
            return VFW_E_DVD_STATE_CORRUPT;
        const CDvdState::Record record = static_cast<CDvdState*>(persist.Get())->record;
        if (!EnsureOpen()) return VFW_E_DVD_INVALIDDOMAIN;
        // Title, chapter and time mean nothing on another disc, so the state is refused before
        // anything changes.
        if (record.discId != m_disc.discId) return VFW_E_DVD_STATE_WRONG_DISC;
        HRESULT hr = Command([&] {
            // Chapter first, time second: the chapter jump brings libdvdnav into the title in
            // which the time is then searched.
            if (dvdnav_part_play(m_nav, record.title, record.chapter) != DVDNAV_STATUS_OK) return DVDNAV_STATUS_ERR;
            SettleIntoTitle();
            return dvdnav_time_search(m_nav, static_cast<uint64_t>(std::max<int64_t>(0, record.time90k)));
        }, record.time90k);
        if (FAILED(hr)) return hr;
        if (record.audio >= 0 && record.audio < m_disc.audioCount) m_audio = record.audio;
        m_subpicture = record.subpicture;
        m_subpictureOn = record.subpictureOn != 0;
        return S_OK;
    }
    STDMETHODIMP PlayPeriodInTitleAutoStop(ULONG, DVD_HMSF_TIMECODE*, DVD_HMSF_TIMECODE*, DWORD, IDvdCmd**) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP SetGPRM(ULONG, WORD, DWORD, IDvdCmd**) override { return E_NOTIMPL; }
    STDMETHODIMP SelectDefaultMenuLanguage(LCID language) override {
        return LanguageSelect(language, dvdnav_menu_language_select);
    }
    STDMETHODIMP SelectDefaultAudioLanguage(LCID language, DVD_AUDIO_LANG_EXT extension) override {
        const HRESULT hr = LanguageSelect(language, dvdnav_audio_language_select);
        // Remembered only once libdvdnav has taken it, so GetDefaultAudioLanguage does not report
        // a refused choice.
        if (SUCCEEDED(hr)) {
            m_defaultAudioLanguage = language;
            m_defaultAudioExtension = extension;
        }
        return hr;
    }
    STDMETHODIMP SelectDefaultSubpictureLanguage(LCID language, DVD_SUBPICTURE_LANG_EXT extension) override {
        const HRESULT hr = LanguageSelect(language, dvdnav_spu_language_select);
        if (SUCCEEDED(hr)) {
            m_defaultSubpictureLanguage = language;
            m_defaultSubpictureExtension = extension;
        }
        return hr;
    }

    // ---- IDvdInfo2 ----
    STDMETHODIMP GetCurrentDomain(::DVD_DOMAIN* domain) override {
        if (!domain) return E_POINTER;
        std::lock_guard nav(m_navLock);
        if (!m_nav) return VFW_E_DVD_INVALIDDOMAIN;
        *domain = DomainLocked();
        return S_OK;
    }
    STDMETHODIMP GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) override {
        if (!location) return E_POINTER;
        std::lock_guard nav(m_navLock);
        if (!m_nav) return VFW_E_DVD_INVALIDDOMAIN;
        // The picture shown counts, not the reader. After a jump there is none until the first new
        // picture, and libdvdnav's own position stands in.
        int32_t title = m_shownTitle, part = m_shownChapter;
        if (title < 1) dvdnav_current_title_info(m_nav, &title, &part);
        location->TitleNum = static_cast<ULONG>(std::max(title, 0));
        location->ChapterNum = static_cast<ULONG>(std::max(part, 0));
        location->TimeCode = ToTimecode(m_shownTime90k.load(), m_disc.Fps());
        location->TimeCodeFlags = m_disc.TimecodeFlags();
        return S_OK;
    }
    STDMETHODIMP GetTotalTitleTime(DVD_HMSF_TIMECODE* total, ULONG* flags) override {
        if (!total) return E_POINTER;
        std::lock_guard nav(m_navLock);
        if (!m_nav || !dvdnav_is_domain_vts(m_nav)) return VFW_E_DVD_INVALIDDOMAIN;
        int32_t title = 0, part = 0;
        if (dvdnav_current_title_info(m_nav, &title, &part) != DVDNAV_STATUS_OK || title < 1)
            return VFW_E_DVD_INVALIDDOMAIN;
        // libdvdnav allocates the list of chapter times and leaves it to the caller to free. Only
        // the total is wanted here, and free accepts the null that remains when there is no list.
        uint64_t* times = nullptr;
        uint64_t duration = 0;
        const uint32_t chapters = dvdnav_describe_title_chapters(m_nav, title, &times, &duration);
        free(times);
        if (chapters == 0) return E_FAIL;
        *total = ToTimecode(static_cast<int64_t>(duration), m_disc.Fps());
        if (flags) *flags = m_disc.TimecodeFlags();
        return S_OK;
    }
    STDMETHODIMP GetCurrentButton(ULONG* available, ULONG* current) override {
        if (!available || !current) return E_POINTER;
        std::lock_guard nav(m_navLock);
        if (!m_nav) return VFW_E_DVD_INVALIDDOMAIN;
        pci_t* pci = dvdnav_get_current_nav_pci(m_nav);
        int32_t button = 0;
        dvdnav_get_current_highlight(m_nav, &button);
        *available = pci ? pci->hli.hl_gi.btn_ns : 0;
        *current = static_cast<ULONG>(button);
        return S_OK;
    }
    STDMETHODIMP GetCurrentAngle(ULONG* available, ULONG* current) override {
        if (!available || !current) return E_POINTER;
        std::lock_guard nav(m_navLock);
        if (!m_nav) return VFW_E_DVD_INVALIDDOMAIN;
        int32_t cur = 1, count = 1;
        // Both numbers start at 1, so when the query fails the answer is still one angle, the
        // first.
        dvdnav_get_angle_info(m_nav, &cur, &count);
        *available = static_cast<ULONG>(std::max(count, 1));
        *current = static_cast<ULONG>(std::max(cur, 1));
        return S_OK;
    }
    STDMETHODIMP GetCurrentAudio(ULONG* available, ULONG* current) override {
        if (!available || !current) return E_POINTER;
        if (!EnsureOpen()) return VFW_E_DVD_INVALIDDOMAIN;
        *available = static_cast<ULONG>(m_disc.audioCount);
        *current = static_cast<ULONG>(m_audio.load());
        return S_OK;
    }
    STDMETHODIMP GetCurrentSubpicture(ULONG* available, ULONG* current, BOOL* disabled) override {
        if (!available || !current || !disabled) return E_POINTER;
        if (!EnsureOpen()) return VFW_E_DVD_INVALIDDOMAIN;
        *available = static_cast<ULONG>(m_disc.subpictureCount);
        *current = static_cast<ULONG>(m_subpicture.load());
        *disabled = m_subpictureOn ? FALSE : TRUE;
        return S_OK;
    }
    STDMETHODIMP GetCurrentUOPS(ULONG* uops) override {
        if (!uops) return E_POINTER;
        *uops = 0;
        return S_OK;
    }
    STDMETHODIMP GetAllSPRMs(SPRMARRAY*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAllGPRMs(GPRMARRAY*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAudioLanguage(ULONG stream, LCID* language) override {
        if (!language) return E_POINTER;
        if (!EnsureOpen()) return VFW_E_DVD_INVALIDDOMAIN;
        audio_attr_t attr{};
        if (!AudioAttr(stream, attr)) return E_INVALIDARG;
        *language = attr.lang_type == 1 ? LcidOfDvdLanguage(attr.lang_code) : 0;
        return S_OK;
    }
    STDMETHODIMP GetSubpictureLanguage(ULONG stream, LCID* language) override {
        if (!language) return E_POINTER;
        if (!EnsureOpen()) return VFW_E_DVD_INVALIDDOMAIN;
        subp_attr_t attr{};
        if (!SubpictureAttr(stream, attr)) return E_INVALIDARG;
        *language = attr.type == 1 ? LcidOfDvdLanguage(attr.lang_code) : 0;
        return S_OK;
    }
    STDMETHODIMP GetTitleAttributes(ULONG, DVD_MenuAttributes*, DVD_TitleAttributes*) override { return E_NOTIMPL; }
    STDMETHODIMP GetVMGAttributes(DVD_MenuAttributes*) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentVideoAttributes(DVD_VideoAttributes* attributes) override {
        if (!attributes) return E_POINTER;
        if (!EnsureOpen()) return VFW_E_DVD_INVALIDDOMAIN;
        *attributes = {};
        attributes->ulAspectX = m_disc.wide ? 16 : 4;
        attributes->ulAspectY = m_disc.wide ? 9 : 3;
        attributes->ulFrameRate = m_disc.pal ? 50 : 60;
        attributes->ulFrameHeight = m_disc.pal ? 576 : 480;
        attributes->Compression = m_disc.mpegVersion == 1 ? DVD_VideoCompression_MPEG1 : DVD_VideoCompression_MPEG2;
        attributes->ulSourceResolutionX = static_cast<ULONG>(m_disc.width);
        attributes->ulSourceResolutionY = static_cast<ULONG>(m_disc.height);
        return S_OK;
    }
    STDMETHODIMP GetAudioAttributes(ULONG stream, DVD_AudioAttributes* attributes) override {
        if (!attributes) return E_POINTER;
        if (!EnsureOpen()) return VFW_E_DVD_INVALIDDOMAIN;
        audio_attr_t attr{};
        if (!AudioAttr(stream, attr)) return E_INVALIDARG;
        *attributes = AudioAttributesOf(attr);
        return S_OK;
    }
    STDMETHODIMP GetKaraokeAttributes(ULONG, DVD_KaraokeAttributes*) override { return E_NOTIMPL; }
    STDMETHODIMP GetSubpictureAttributes(ULONG stream, DVD_SubpictureAttributes* attributes) override {
        if (!attributes) return E_POINTER;
        if (!EnsureOpen()) return VFW_E_DVD_INVALIDDOMAIN;
        subp_attr_t attr{};
        if (!SubpictureAttr(stream, attr)) return E_INVALIDARG;
        *attributes = SubpictureAttributesOf(attr);
        return S_OK;
    }
    STDMETHODIMP GetDVDVolumeInfo(ULONG* volumes, ULONG* volume, DVD_DISC_SIDE* side, ULONG* titles) override {
        if (!volumes || !volume || !side || !titles) return E_POINTER;
        std::lock_guard nav(m_navLock);
        if (!m_nav) return VFW_E_DVD_INVALIDDOMAIN;
        int32_t count = 0;
        dvdnav_get_number_of_titles(m_nav, &count);
        *volumes = 1;
        *volume = 1;
        *side = DVD_SIDE_A;
        *titles = static_cast<ULONG>(count);
        return S_OK;
    }
    STDMETHODIMP GetDVDTextNumberOfLanguages(ULONG* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetDVDTextLanguageInfo(ULONG, ULONG*, LCID*, DVD_TextCharSet*) override { return E_INVALIDARG; }
    STDMETHODIMP GetDVDTextStringAsNative(ULONG, ULONG, BYTE*, ULONG, ULONG*, DVD_TextStringType*) override {
        return E_INVALIDARG;
    }
    STDMETHODIMP GetDVDTextStringAsUnicode(ULONG, ULONG, WCHAR*, ULONG, ULONG*, DVD_TextStringType*) override {
        return E_INVALIDARG;
    }
    STDMETHODIMP GetDVDTextStringType(ULONG, ULONG, DVD_TextStringType*) override { return E_INVALIDARG; }
    STDMETHODIMP GetPlayerParentalLevel(ULONG*, BYTE[2]) override { return E_NOTIMPL; }
    STDMETHODIMP GetNumberOfChapters(ULONG title, ULONG* chapters) override {
        if (!chapters) return E_POINTER;
        std::lock_guard nav(m_navLock);
        if (!m_nav) return VFW_E_DVD_INVALIDDOMAIN;
        int32_t parts = 0;
        if (dvdnav_get_number_of_parts(m_nav, static_cast<int32_t>(title), &parts) != DVDNAV_STATUS_OK)
            return E_INVALIDARG;
        *chapters = static_cast<ULONG>(parts);
        return S_OK;
    }
    STDMETHODIMP GetTitleParentalLevels(ULONG, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetDVDDirectory(LPWSTR path, ULONG maxSize, ULONG* actual) override {
        if (!path || !actual) return E_POINTER;
        if (!EnsureOpen()) return E_FAIL;
        const std::wstring text = vek::text::Utf8ToWide(m_disc.videoTs.empty() ? m_disc.folder : m_disc.videoTs);
        *actual = static_cast<ULONG>(text.size() + 1);
        if (maxSize < text.size() + 1) return E_INVALIDARG;
        std::copy(text.begin(), text.end(), path);
        path[text.size()] = 0;
        return S_OK;
    }
    STDMETHODIMP IsAudioStreamEnabled(ULONG stream, BOOL* enabled) override {
        if (!enabled) return E_POINTER;
        if (!EnsureOpen()) return VFW_E_DVD_INVALIDDOMAIN;
        *enabled = static_cast<int>(stream) < m_disc.audioCount;
        return S_OK;
    }
    STDMETHODIMP GetDiscID(LPCWSTR path, ULONGLONG_DVD* id) override {
        if (!id) return E_POINTER;
        if (path) {
            const std::string folder = ResolveVideoTsFolder(vek::text::WideToUtf8(path));
            if (folder.empty()) return E_INVALIDARG;
            uint64_t value = 0;
            if (!DiscIdOf(folder, value)) return E_FAIL;
            *id = value;
            return S_OK;
        }
        if (!EnsureOpen()) return VFW_E_DVD_INVALIDDOMAIN;
        *id = m_disc.discId;
        return S_OK;
    }
    STDMETHODIMP GetState(IDvdState** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        std::lock_guard nav(m_navLock);
        if (!m_nav) return VFW_E_DVD_INVALIDDOMAIN;
        // Where the picture is: the reader may already be past the title's end.
        int32_t title = m_shownTitle, part = m_shownChapter;
        // No picture has come since the last jump, so the reader's place is taken if it lies in a
        // title. In a menu there is no place to save.
        if (title < 1) {
            if (!dvdnav_is_domain_vts(m_nav) || dvdnav_current_title_info(m_nav, &title, &part) != DVDNAV_STATUS_OK ||
                title < 1)
                return VFW_E_DVD_INVALIDDOMAIN;
        }
        auto* state = new CDvdState;
        state->record.discId = m_disc.discId;
        state->record.title = title;
        state->record.chapter = std::max(part, 1);
        // The chapter is where the picture is; the time is the title time shown.
        state->record.time90k = m_shownTime90k.load();
        state->record.audio = m_audio;
        state->record.subpicture = m_subpicture;
        state->record.subpictureOn = m_subpictureOn ? 1 : 0;
        // The object starts with a count of 0; this is the reference that the caller receives.
        state->NonDelegatingAddRef();
        *out = static_cast<IDvdState*>(state);
        return S_OK;
    }
    STDMETHODIMP GetMenuLanguages(LCID*, ULONG, ULONG* actual) override {
        if (!actual) return E_POINTER;
        *actual = 0;
        return S_OK;
    }
    STDMETHODIMP GetButtonAtPosition(POINT, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetCmdFromEvent(LONG_PTR, IDvdCmd**) override { return E_NOTIMPL; }
    STDMETHODIMP GetDefaultMenuLanguage(LCID*) override { return E_NOTIMPL; }
    // The languages last chosen; until a choice, the user's own.
    STDMETHODIMP GetDefaultAudioLanguage(LCID* language, DVD_AUDIO_LANG_EXT* extension) override {
        if (!language || !extension) return E_POINTER;
        // Read once, so that the two lines below decide alike even if another thread makes a
        // choice in between.
        const LCID chosen = m_defaultAudioLanguage;
        *language = chosen ? chosen : GetUserDefaultLCID();
        *extension = chosen ? m_defaultAudioExtension.load() : DVD_AUD_EXT_NotSpecified;
        return S_OK;
    }
    STDMETHODIMP GetDefaultSubpictureLanguage(LCID* language, DVD_SUBPICTURE_LANG_EXT* extension) override {
        if (!language || !extension) return E_POINTER;
        const LCID chosen = m_defaultSubpictureLanguage;
        *language = chosen ? chosen : GetUserDefaultLCID();
        *extension = chosen ? m_defaultSubpictureExtension.load() : DVD_SP_EXT_NotSpecified;
        return S_OK;
    }
    STDMETHODIMP GetDecoderCaps(DVD_DECODER_CAPS*) override { return E_NOTIMPL; }
    STDMETHODIMP GetButtonRect(ULONG, RECT*) override { return E_NOTIMPL; }
    STDMETHODIMP IsSubpictureStreamEnabled(ULONG stream, BOOL* enabled) override {
        if (!enabled) return E_POINTER;
        if (!EnsureOpen()) return VFW_E_DVD_INVALIDDOMAIN;
        *enabled = static_cast<int>(stream) < m_disc.subpictureCount;
        return S_OK;
    }

    // The byte source's pull, on the worker thread: the next program-stream
    // data of libdvdnav. 1: data in block; 0: the end (or a time-stamp jump,
    // m_restart set); -1: a command or stop cut the read short.
    int PullBlock(std::vector<uint8_t>& block);

private:
    static void ClearCmd(IDvdCmd** cmd) {
        if (cmd) *cmd = nullptr;
    }
    // The id is the hash of VIDEO_TS.IFO, the table that describes the whole disc, so a copy of a
    // disc has the id of the original.
    static bool DiscIdOf(const std::string& videoTs, uint64_t& id) {
        const std::string name = FindEntryNoCase(videoTs, "VIDEO_TS.IFO");
        if (name.empty()) return false;
        std::ifstream in(videoTs + "/" + name, std::ios::binary);
        if (!in) return false;
        // The extra parentheses around the first iterator keep this line from being read as a
        // function declaration.
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        id = Fnv64(bytes);
        return true;
    }

    // The new disc is read and opened completely before the old one is closed, so a failure on the
    // way leaves the earlier disc and its pins in place.
    HRESULT OpenDisc(const std::string& folder, const std::string& videoTs) {
        {
            CAutoLock lock(&m_filterLock);
            // MakePins deletes the pins further down, so neither a running worker nor a connected
            // peer may still be using them.
            if (m_State != State_Stopped) return VFW_E_WRONG_STATE;
            for (CDvdOutputPin* pin : m_pins)
                if (pin->IsConnected()) return VFW_E_WRONG_STATE;
        }
        DiscInfo disc;
        disc.folder = folder.empty() ? "/" : folder;
        disc.videoTs = videoTs;
        if (!videoTs.empty() && !DiscIdOf(videoTs, disc.discId)) return VFW_E_DVD_INVALID_DISC;
        if (!ReadDiscInfo(disc.folder, disc)) return VFW_E_DVD_INVALID_DISC;
        dvdnav_t* nav = nullptr;
        if (dvdnav_open(&nav, disc.folder.c_str()) != DVDNAV_STATUS_OK || !nav) return VFW_E_DVD_INVALID_DISC;
        dvdnav_set_readahead_flag(nav, 1);
        // Positions and time searches then count over the whole program chain and not within the
        // current chapter.
        dvdnav_set_PGC_positioning_flag(nav, 1);
        CloseNav();
        {
            std::lock_guard lock(m_navLock);
            m_nav = nav;
            m_disc = disc;
            m_audio = 0;
            m_subpicture = 0;
            // Together with title 0 this matches no place in a title, so the first cell of the new
            // disc is reported as a change.
            m_lastDomain = ::DVD_DOMAIN_Stop;
            m_lastTitle = 0;
        }
        MakePins();
        m_opened = true;
        return S_OK;
    }

    // A stream's record: libdvdnav's for the title set playing while a title
    // plays, the first title set's (read at opening) before that and in the
    // menus, whose own records describe only the menu streams.
    bool AudioAttr(ULONG stream, audio_attr_t& out) {
        if (stream >= static_cast<ULONG>(m_disc.audioCount)) return false;
        std::lock_guard nav(m_navLock);
        if (m_nav && dvdnav_is_domain_vts(m_nav) == 1 &&
            dvdnav_get_audio_attr(m_nav, static_cast<uint8_t>(stream), &out) == DVDNAV_STATUS_OK) {
            // The language as libdvdnav reads it for the logical stream.
            const uint16_t lang = dvdnav_audio_stream_to_lang(m_nav, static_cast<uint8_t>(stream));
            // 0xFFFF is libdvdnav's answer for no language; the code in the record is then left
            // alone.
            if (lang != 0xFFFF) out.lang_code = lang;
            return true;
        }
        out = m_disc.audioAttr[stream];
        return true;
    }
    bool SubpictureAttr(ULONG stream, subp_attr_t& out) {
        if (stream >= static_cast<ULONG>(m_disc.subpictureCount)) return false;
        std::lock_guard nav(m_navLock);
        if (m_nav && dvdnav_is_domain_vts(m_nav) == 1 &&
            dvdnav_get_spu_attr(m_nav, static_cast<uint8_t>(stream), &out) == DVDNAV_STATUS_OK) {
            const uint16_t lang = dvdnav_spu_stream_to_lang(m_nav, static_cast<uint8_t>(stream));
            if (lang != 0xFFFF) out.lang_code = lang;
            return true;
        }
        out = m_disc.subpictureAttr[stream];
        return true;
    }

    // Without a directory, the first optical drive is the disc.
    bool EnsureOpen() {
        if (m_opened) return true;
        // The drive is tried once, so that a missing disc does not cost a new attempt with each
        // query. SetDVDDirectory can still open one later and set m_opened.
        if (m_triedDefault) return false;
        m_triedDefault = true;
        const std::string device = DefaultDvdDevice();
        if (device.empty()) return false;
        return SUCCEEDED(OpenDisc(device, {}));
    }

    void MakePins() {
        for (CDvdOutputPin* pin : m_pins) delete pin;
        m_pins.clear();
        HRESULT hr = S_OK;
        // A disc's audio runs up to a second or two behind its video in the
        // stream: the video pin holds that much (a picture never exceeds the
        // 224 KiB decoder buffer), or the audio, read only as the picture lets
        // the reader on, runs dry and a clock that follows it stops.
        m_pins.push_back(new CDvdOutputPin(this, &m_filterLock, &hr, L"Video",
                                           MediaTypesForStream(VideoStreamOf(m_disc)), 1 << 18, 64));
        m_videoPin = m_pins.back();
        m_audioPin = nullptr;
        if (m_disc.audioCount > 0) {
            m_pins.push_back(new CDvdOutputPin(this, &m_filterLock, &hr, L"Audio",
                                               MediaTypesForStream(AudioStreamOf(m_disc, 0)), 1 << 16));
            m_audioPin = m_pins.back();
        }
        // Menus draw their buttons with subpictures even on discs without subtitles.
        CMediaType subpicture;
        subpicture.InitMediaType();
        subpicture.SetType(&MEDIATYPE_DVD_ENCRYPTED_PACK);
        subpicture.SetSubtype(&MEDIASUBTYPE_DVD_SUBPICTURE);
        m_pins.push_back(new CDvdOutputPin(this, &m_filterLock, &hr, L"SubPicture", {subpicture}, 1 << 16));
        m_subpicturePin = m_pins.back();
    }

    void CloseNav() {
        // Closed and cleared under one hold of the lock, so that a later call finds null and
        // answers that there is no disc.
        std::lock_guard lock(m_navLock);
        if (m_nav) dvdnav_close(m_nav);
        m_nav = nullptr;
    }

    ::DVD_DOMAIN DomainLocked() {
        // Needs a non-null m_nav. When none of libdvdnav's four domains applies, nothing is
        // playing and Stop is the answer.
        if (dvdnav_is_domain_vts(m_nav)) return ::DVD_DOMAIN_Title;
        if (dvdnav_is_domain_vtsm(m_nav)) return ::DVD_DOMAIN_VideoTitleSetMenu;
        if (dvdnav_is_domain_vmgm(m_nav)) return ::DVD_DOMAIN_VideoManagerMenu;
        if (dvdnav_is_domain_fp(m_nav)) return ::DVD_DOMAIN_FirstPlay;
        return ::DVD_DOMAIN_Stop;
    }

    // After a jump libdvdnav has only queued the new place; reading up to the
    // first NAV packet makes the title's time search possible. The blocks read
    // are dropped: the jump flushes anyway.
    void SettleIntoTitle() {
        uint8_t buffer[DVD_VIDEO_LB_LEN];
        // A bound on the reading, so that a disc without NAV packets cannot hold the caller for
        // long: 4096 blocks of 2048 bytes are 8 MiB at most.
        for (int i = 0; i < 4096; ++i) {
            int event = 0, length = 0;
            if (dvdnav_get_next_block(m_nav, buffer, &event, &length) != DVDNAV_STATUS_OK) return;
            if (event == DVDNAV_NAV_PACKET) return;
            // libdvdnav repeats a still or a wait until it is skipped, which would use up the loop
            // without moving on.
            if (event == DVDNAV_STILL_FRAME) dvdnav_still_skip(m_nav);
            if (event == DVDNAV_WAIT) dvdnav_wait_skip(m_nav);
            if (event == DVDNAV_STOP) return;
        }
    }

    // The common path of commands that change the place. The flags are set under the same lock
    // hold as the action, so the worker cannot read from the new place and take the data for the
    // old one. A refused action returns before that, and playback goes on. shownTime is the title
    // time to report until the first new picture.
    template <class F> HRESULT Command(F&& action, int64_t shownTime = 0) {
        if (!EnsureOpen()) return VFW_E_DVD_INVALIDDOMAIN;
        {
            std::lock_guard lock(m_navLock);
            if (!m_nav) return VFW_E_DVD_INVALIDDOMAIN;
            if (action() != DVDNAV_STATUS_OK) return VFW_E_DVD_OPERATION_INHIBITED;
            // The old place is forgotten together with the jump; otherwise a query made before the
            // next picture would still name it.
            m_shownTime90k = shownTime;
            m_shownTitle = m_shownChapter = 0;
            m_jump = true;
            m_stillWaiting = false;
        }
        // Called after the unlock, because it takes m_workerLock, and these two locks are not held
        // together.
        RequestJump();
        return S_OK;
    }

    // Works on the NAV data that libdvdnav holds at the moment, which lists the buttons on screen;
    // without buttons the command fails. With jumps false it ends once the highlight is updated.
    // With true it ends as Command does, except that the shown place is kept, since it is not
    // known where the button leads.
    template <class F> HRESULT ButtonCommand(bool jumps, F&& action) {
        if (!EnsureOpen()) return VFW_E_DVD_INVALIDDOMAIN;
        {
            std::lock_guard lock(m_navLock);
            if (!m_nav) return VFW_E_DVD_INVALIDDOMAIN;
            pci_t* pci = dvdnav_get_current_nav_pci(m_nav);
            if (!pci || pci->hli.hl_gi.btn_ns == 0) return VFW_E_DVD_NO_BUTTON;
            if (action(pci) != DVDNAV_STATUS_OK) return VFW_E_DVD_NO_BUTTON;
            // A menu waiting on its still picture shows the new button at once.
            UpdateHighlightLocked();
            if (!jumps) return S_OK;
            m_jump = true;
            m_stillWaiting = false;
        }
        RequestJump();
        return S_OK;
    }

    HRESULT LanguageSelect(LCID language, dvdnav_status_t (*select)(dvdnav_t*, char*)) {
        // The two-letter code of the primary language, from the few a disc menu offers most.
        static const struct {
            WORD primary;
            const char* code;
        } kCodes[] = {{0x09, "en"}, {0x12, "ko"}, {0x11, "ja"}, {0x04, "zh"}, {0x19, "ru"}, {0x0A, "es"},
                      {0x1E, "th"}, {0x07, "de"}, {0x0C, "fr"}, {0x10, "it"}};
        // The low ten bits of a language id are the primary language: 0x0409 gives 0x09, "en", and
        // 0x0C0A gives 0x0A, "es".
        const WORD primary = static_cast<WORD>(language & 0x3FF);
        for (const auto& entry : kCodes) {
            if (entry.primary != primary) continue;
            std::lock_guard lock(m_navLock);
            if (!m_nav) return VFW_E_DVD_INVALIDDOMAIN;
            // libdvdnav wants a writable char pointer, so the literal is copied.
            char code[3] = {entry.code[0], entry.code[1], 0};
            return select(m_nav, code) == DVDNAV_STATUS_OK ? S_OK : E_INVALIDARG;
        }
        return E_INVALIDARG;
    }

    // A change of speed is a jump to the same place: what was read ahead for the old speed is
    // dropped and read again. The speed stays in m_rate until the next call, or until a backward
    // scan arrives at the start of the title and the worker puts it back to 1.0.
    HRESULT SetRateAndReposition(double rate) {
        if (!EnsureOpen()) return VFW_E_DVD_INVALIDDOMAIN;
        {
            std::lock_guard lock(m_navLock);
            if (!m_nav || !dvdnav_is_domain_vts(m_nav)) return VFW_E_DVD_INVALIDDOMAIN;
            m_rate = rate;
            // Go on from the place shown, at the new speed.
            dvdnav_time_search(m_nav, static_cast<uint64_t>(std::max<int64_t>(0, m_shownTime90k.load())));
            m_jump = true;
            m_stillWaiting = false;
        }
        NotifyEvent(EC_DVD_PLAYBACK_RATE_CHANGE, static_cast<LONG_PTR>(rate * 10000), 0);
        RequestJump();
        return S_OK;
    }

    void RequestJump() {
        {
            std::lock_guard lock(m_workerLock);
            // Ends a read in which the demuxer may be waiting. The pointer leads to an object on
            // the worker's stack, and the worker clears it under this lock before that object is
            // gone.
            if (m_demuxer) m_demuxer->Interrupt();
        }
        // Reaches the waits outside the demuxer's control: at an endless still and after the end
        // of playback.
        m_wake.notify_all();
    }

    void StartWorker() {
        // A std::thread that is still joinable may not be assigned to, so an earlier worker must
        // be finished first.
        StopWorker();
        SendDisplayState();
        {
            std::lock_guard nav(m_navLock);
            // The copy here and the mixer's own highlight are cleared together.
            // UpdateHighlightLocked sends differences only, and a stale copy would make it keep
            // back a highlight that the mixer lacks.
            m_sentHighlight = DvdSpuHighlight{};
            if (auto control = SubpictureControl()) control->SetHighlight(nullptr);
        }
        // Must come after StopWorker, which sets the flag, and before the thread starts, which
        // would otherwise leave at once.
        m_stopWorker = false;
        m_jump = true; // a fresh segment
        m_worker = std::thread([this] { WorkerLoop(); });
    }
    void StopWorker() {
        {
            // Set under the lock the worker's waits check it under: set
            // between the check and the wait, the wake-up was lost and the
            // join below never returned.
            std::lock_guard nav(m_navLock);
            m_stopWorker = true;
        }
        RequestJump();
        // Waits until WorkerLoop has returned. The worker needs m_navLock on its way out, so a
        // caller that held it would wait for ever.
        if (m_worker.joinable()) m_worker.join();
    }

    void WorkerLoop();
    void DeliverPacket(const vek::media::Packet& packet, int streamId, MediaTime containerStart);
    void TitleTimeOfVideo(int64_t raw90k);

    // Subpictures: the units of the stream shown, the colours, the button
    // highlight and whether subtitles show, for the mixer behind the pin.
    void ReadSubpictures(const uint8_t* block, size_t size);                  // under m_navLock
    void UpdateHighlightLocked();                                             // under m_navLock
    void SendDisplayState();
    void DeliverSubpictures(MediaTime containerStart);
    ComPtr<IDvdSubpictureControl> SubpictureControl() {
        ComPtr<IDvdSubpictureControl> control;
        // The control belongs to the subpicture pin's peer, so null is a normal answer: no pin, no
        // connection, or a peer without the interface. It is asked for anew each time and not
        // kept, since the connection can change between runs.
        IPin* peer = m_subpicturePin ? m_subpicturePin->GetConnected() : nullptr;
        if (peer) peer->QueryInterface(IID_IDvdSubpictureControl, reinterpret_cast<void**>(control.GetAddressOf()));
        return control;
    }
    int PhysicalSubpictureStreamLocked();

    CCritSec m_filterLock;
    std::vector<CDvdOutputPin*> m_pins; // owned
    CDvdOutputPin* m_videoPin = nullptr;
    CDvdOutputPin* m_audioPin = nullptr;
    CDvdOutputPin* m_subpicturePin = nullptr;
    bool m_opened = false;
    bool m_triedDefault = false;

    std::mutex m_navLock; // guards m_nav and the state below it
    dvdnav_t* m_nav = nullptr;
    DiscInfo m_disc;
    ::DVD_DOMAIN m_lastDomain = ::DVD_DOMAIN_Stop;
    int m_lastTitle = 0;
    int m_lastChapter = 0;
    bool m_stillWaiting = false;
    bool m_restart = false; // a jump in the time stamps: the demuxer ends and a new one follows
    bool m_pendingNav = false;
    bool m_stopped = false; // libdvdnav reached the end of playback
    // End stamp of the last video unit read, -1 when there is none to compare with, as after a
    // flush.
    int64_t m_lastVobuEnd = -1;
    // Ties a time stamp of the video to a title time, title and chapter, as found at one NAV
    // packet. PullBlock adds marks while reading, and TitleTimeOfVideo uses them up as the
    // pictures go out.
    struct TimeMark {
        uint64_t segment;
        int64_t vobuStart; // 90 kHz, the stream's own clock
        int64_t titleTime; // 90 kHz
        int32_t title;     // title and chapter the reader was in
        int32_t chapter;
    };
    std::deque<TimeMark> m_marks;
    // The run of time stamps being read. m_deliverSegment is the run being delivered and catches
    // up when the worker starts its next demuxer.
    uint64_t m_readSegment = 0;
    SpuAssembler m_spuAssembler;
    int m_spuAssemblerStream = -1;
    int m_menuSpuStream = 0; // the physical stream menus show, as libdvdnav says
    std::deque<PendingSpu> m_pendingSpus;
    DvdSpuHighlight m_sentHighlight;
    std::mutex m_displayLock; // orders the display states sent to the mixer

    // Set by commands and taken back by the worker. While it is set, reads are cut short and no
    // further packet is delivered from the old place.
    std::atomic<bool> m_jump{false};
    std::atomic<bool> m_stopWorker{false};
    std::atomic<int> m_audio{0};
    std::atomic<int> m_subpicture{0};
    std::atomic<bool> m_subpictureOn{true};
    // The default languages chosen through IDvdControl2 (0: none yet).
    std::atomic<LCID> m_defaultAudioLanguage{0};
    std::atomic<::DVD_AUDIO_LANG_EXT> m_defaultAudioExtension{DVD_AUD_EXT_NotSpecified};
    std::atomic<LCID> m_defaultSubpictureLanguage{0};
    std::atomic<::DVD_SUBPICTURE_LANG_EXT> m_defaultSubpictureExtension{DVD_SP_EXT_NotSpecified};
    std::atomic<bool> m_resetOnStop{true};
    std::atomic<bool> m_hmsfEvents{false};
    std::atomic<double> m_rate{1.0};
    std::atomic<int64_t> m_shownTime90k{0};
    // The title and chapter of the picture shown (0: none yet). The reader runs
    // ahead of the picture and may already have left the title.
    int32_t m_shownTitle = 0;   // under m_navLock
    int32_t m_shownChapter = 0; // under m_navLock
    // The title second last reported, so that one event goes out for each change; -1 after a jump
    // makes the next picture report at once.
    int64_t m_lastEventSecond = -1;

    std::mutex m_workerLock; // guards m_demuxer for Interrupt
    std::condition_variable_any m_wake;
    vek::media::Demuxer* m_demuxer = nullptr;
    std::thread m_worker;

    // Worker-thread state.
    uint64_t m_deliverSegment = 0;
    // Where time 0 of the present demuxer lies on the time line of the samples.
    REFERENCE_TIME m_base = 0;
    // The latest end of the samples delivered since the last flush. It becomes m_base when the
    // disc's clock restarts, so sample times go on without falling back.
    REFERENCE_TIME m_lastEnd = 0;
    bool m_discontinuity = true;
    bool m_backStepDone = false;
};

// Reads the program stream from libdvdnav for the demuxer, one block at a time.
class DvdByteSource final : public vek::media::ByteSource {
public:
    explicit DvdByteSource(CDvdNavigatorFilter* filter) : m_filter(filter) {}
    // The offset is not used, as the stream runs forward only. A read gives what is left of the
    // last block and may return less than was asked: a request for 5000 bytes with 2048 at hand
    // returns 2048. The answers 0 and -1 come from PullBlock, for the end of the stream and for a
    // cut.
    int64_t ReadAt(int64_t, void* buffer, size_t size) override {
        size_t filled = 0;
        auto* out = static_cast<uint8_t*>(buffer);
        while (filled < size) {
            if (m_pos < m_block.size()) {
                const size_t n = std::min(size - filled, m_block.size() - m_pos);
                std::memcpy(out + filled, m_block.data() + m_pos, n);
                m_pos += n;
                filled += n;
                continue;
            }
            // Bytes already copied are returned before the next pull, because a pull can wait at a
            // still and would hold them back.
            if (filled > 0) break;
            const int r = m_filter->PullBlock(m_block);
            m_pos = 0;
            if (r < 0) return -1;
            if (r == 0) {
                m_block.clear();
                return 0;
            }
        }
        return static_cast<int64_t>(filled);
    }
    int64_t Length() override { return -1; }
    bool Seekable() override { return false; }
    std::string NameHint() override { return "dvd.vob"; }

private:
    // Not owned. The source lives within one turn of the worker's loop, and the filter joins the
    // worker before it is destroyed.
    CDvdNavigatorFilter* m_filter;
    std::vector<uint8_t> m_block;
    size_t m_pos = 0;
};

int CDvdNavigatorFilter::PullBlock(std::vector<uint8_t>& block) {
    uint8_t buffer[DVD_VIDEO_LB_LEN];
    std::unique_lock lock(m_navLock);
    for (;;) {
        // Tested at the head of each turn, and so again after the lock was given up for an event
        // below: a command given in that gap still cuts the read.
        if (m_stopWorker || m_jump) return -1;
        // Comes before the still on purpose. At an endless still both flags are set, and the
        // present demuxer must first see its stream end. The worker then clears m_restart, and the
        // next demuxer's first read waits below.
        if (m_restart) return 0;
        if (m_stopped) return 0;
        if (m_stillWaiting) {
            // The wait releases m_navLock, so the command that ends it can get in.
            m_wake.wait(lock, [&] { return m_stopWorker || m_jump || !m_stillWaiting; });
            continue;
        }
        if (!m_nav) return 0;
        int event = 0, length = 0;
        if (dvdnav_get_next_block(m_nav, buffer, &event, &length) != DVDNAV_STATUS_OK) {
            // Events go out without the lock: a listener that answers with a call into the
            // navigator needs m_navLock itself.
            lock.unlock();
            NotifyEvent(EC_DVD_ERROR, DVD_ERROR_Unexpected, 0);
            return 0;
        }
        switch (event) {
        case DVDNAV_BLOCK_OK:
            block.assign(buffer, buffer + length);
            // Subpictures are picked from the raw block here, beside the demuxer, which gets the
            // same bytes for video and audio.
            ReadSubpictures(buffer, static_cast<size_t>(std::clamp(length, 0, int(DVD_VIDEO_LB_LEN))));
            return 1;
        case DVDNAV_NAV_PACKET: {
            pci_t* pci = dvdnav_get_current_nav_pci(m_nav);
            const int64_t start = pci ? pci->pci_gi.vobu_s_ptm : 0;
            const int64_t end = pci ? pci->pci_gi.vobu_e_ptm : 0;
            // A time-stamp jump (a new title or a cell of its own clock): the
            // demuxer ends here and a new one takes the stream on.
            const bool jump = m_lastVobuEnd >= 0 && std::llabs(start - m_lastVobuEnd) > 2 * 3600;
            // The test above lets 7200 ticks, or 80 ms, pass in both directions: after an end at
            // 900000 a start at 903600 goes on, while a start at 0 is a jump.
            m_lastVobuEnd = end;
            if (jump) {
                m_restart = true;
                // Raised before the mark is stored, so the mark already belongs to the new run.
                ++m_readSegment;
            }
            int64_t titleTime = dvdnav_get_current_time(m_nav);
            if (titleTime < 0) titleTime = 0;
            int32_t title = 0, chapter = 0;
            if (!dvdnav_is_domain_vts(m_nav) || dvdnav_current_title_info(m_nav, &title, &chapter) != DVDNAV_STATUS_OK)
                title = chapter = 0;
            m_marks.push_back({m_readSegment, start, titleTime, title, chapter});
            // Bounds the list for the case that no pictures arrive to use the marks up.
            if (m_marks.size() > 4096) m_marks.pop_front();
            UpdateHighlightLocked();
            // Nothing is lost by ending here, since NAV packets are not passed to the demuxer and
            // the mark is already stored.
            if (jump) return 0;
            break;
        }
        case DVDNAV_STILL_FRAME: {
            const auto* still = reinterpret_cast<dvdnav_still_event_t*>(buffer);
            if (still->length == 0xFF) {
                // A menu waits for the viewer; the picture stays. The demuxer is
                // told its stream ends here, so that the pictures it still holds
                // (a short menu may not fill its probe) go out; a new demuxer
                // then waits for the viewer's command.
                m_stillWaiting = true;
                m_restart = true;
                ++m_readSegment;
                lock.unlock();
                NotifyEvent(EC_DVD_STILL_ON, 0, -1);
                lock.lock();
            } else {
                dvdnav_still_skip(m_nav);
            }
            break;
        }
        case DVDNAV_WAIT:
            dvdnav_wait_skip(m_nav);
            break;
        case DVDNAV_VTS_CHANGE:
        case DVDNAV_CELL_CHANGE: {
            const ::DVD_DOMAIN domain = DomainLocked();
            int32_t title = 0, part = 0;
            dvdnav_current_title_info(m_nav, &title, &part);
            const bool domainChanged = domain != m_lastDomain;
            // Title and chapter are compared inside the title domain alone and keep their last
            // values through a menu. Going from title 2 to a menu and back gives two domain events
            // but no title event.
            const bool titleChanged = domain == ::DVD_DOMAIN_Title && title != m_lastTitle;
            const bool chapterChanged = domain == ::DVD_DOMAIN_Title && part != m_lastChapter;
            m_lastDomain = domain;
            if (domain == ::DVD_DOMAIN_Title) {
                m_lastTitle = title;
                m_lastChapter = part;
            }
            // What the events need has been copied to locals. SendDisplayState takes the lock
            // itself and would block if it were still held.
            lock.unlock();
            if (domainChanged) {
                SendDisplayState();
                NotifyEvent(EC_DVD_DOMAIN_CHANGE, domain, 0);
            }
            if (titleChanged) NotifyEvent(EC_DVD_TITLE_CHANGE, title, 0);
            if (chapterChanged) NotifyEvent(EC_DVD_CHAPTER_START, part, 0);
            lock.lock();
            break;
        }
        case DVDNAV_STOP:
            m_stopped = true;
            return 0;
        case DVDNAV_SPU_CLUT_CHANGE: {
            // The event's data is the colour table for subpictures, copied out here because the
            // next read overwrites the buffer.
            DvdSpuPalette palette;
            std::memcpy(palette.ycrcb, buffer, sizeof palette.ycrcb);
            lock.unlock();
            if (auto control = SubpictureControl()) control->SetPalette(&palette);
            lock.lock();
            break;
        }
        case DVDNAV_SPU_STREAM_CHANGE: {
            const auto* change = reinterpret_cast<dvdnav_spu_stream_change_event_t*>(buffer);
            // Five bits cover the 32 possible streams; the bits above them do not belong to the
            // number. A negative value names no stream, and the last one stays.
            if (change->physical_wide >= 0) m_menuSpuStream = change->physical_wide & 0x1F;
            break;
        }
        case DVDNAV_HIGHLIGHT:
            UpdateHighlightLocked();
            break;
        default: // hops, no-ops
            break;
        }
    }
}

// Finds the title time of a picture from the marks. A mark at 180000 with title time 900000 and a
// picture at 225000 give 900000 + 45000 = 945000 ticks, or 10.5 seconds, reported as second 10.
// The shown title and chapter come from the same mark.
void CDvdNavigatorFilter::TitleTimeOfVideo(int64_t raw90k) {
    int64_t titleTime = -1;
    {
        std::lock_guard lock(m_navLock);
        while (!m_marks.empty() && m_marks.front().segment < m_deliverSegment) m_marks.pop_front();
        // Goes on to the last mark that is not later than the picture. Marks of another segment
        // end the search, because their stamps count on a different clock.
        for (size_t i = 0; i < m_marks.size() && m_marks[i].segment == m_deliverSegment; ++i) {
            if (m_marks[i].vobuStart > raw90k) break;
            titleTime = m_marks[i].titleTime + (raw90k - m_marks[i].vobuStart);
            m_shownTitle = m_marks[i].title;
            m_shownChapter = m_marks[i].chapter;
            // Marks before the last one at or before this picture are done with.
            if (i > 0) {
                m_marks.erase(m_marks.begin(), m_marks.begin() + static_cast<long>(i));
                // The mark just used is now the first, and the loop's increment moves on to the
                // one behind it.
                i = 0;
            }
        }
    }
    // No mark covers the picture, for instance one stamped earlier than its first video unit, so
    // the time shown stays as it was.
    if (titleTime < 0) return;
    m_shownTime90k = titleTime;
    const int64_t second = titleTime / 90000;
    if (second == m_lastEventSecond) return;
    m_lastEventSecond = second;
    if (!m_hmsfEvents) {
        NotifyEvent(EC_DVD_CURRENT_TIME, static_cast<LONG_PTR>(second), 0);
        return;
    }
    const DVD_HMSF_TIMECODE tc = ToTimecode(titleTime, m_disc.Fps());
    NotifyEvent(EC_DVD_CURRENT_HMSF_TIME, static_cast<LONG_PTR>(PackTimecode(tc)),
                static_cast<LONG_PTR>(m_disc.TimecodeFlags()));
}

// Sends one demuxed packet to its pin or drops it. Packet times count from the container's start:
// m_base + pts is the sample's time, and pts + containerStart leads back to the disc's own clock,
// in which the marks are kept.
void CDvdNavigatorFilter::DeliverPacket(const vek::media::Packet& packet, int streamId, MediaTime containerStart) {
    const bool video = streamId == 0x1E0;
    const double rate = m_rate.load();
    CDvdOutputPin* pin = nullptr;
    if (video) {
        pin = m_videoPin;
    } else if (m_audioPin && rate == 1.0 && streamId == AudioStreamId(m_disc, m_audio)) {
        // Sound goes out at normal speed only, and only from the chosen stream; packets of the
        // other audio streams end at the test below.
        pin = m_audioPin;
    }
    if (!pin) return;
    const MediaTime pts = packet.pts != vek::media::kNoTime ? packet.pts : packet.dts;
    if (video && pts != vek::media::kNoTime && containerStart != vek::media::kNoTime)
        TitleTimeOfVideo(To90k(pts + containerStart));
    // The title time was followed above, before this test, so it also moves with pictures that a
    // scan leaves out.
    if (rate != 1.0 && (!video || !packet.keyFrame)) return; // scans show key frames only
    REFERENCE_TIME start = pts == vek::media::kNoTime ? m_lastEnd : m_base + pts;
    // At speed 4 a picture 8 seconds further on is due after 2 seconds.
    if (rate > 1.0) start = static_cast<REFERENCE_TIME>(start / rate);
    // Backwards the picture's own time is not used, as it would fall from one to the next. Each is
    // due at once, at the end of the last sample, which is 0 after the flush that each step
    // brings.
    if (rate < 0) start = m_lastEnd;
    REFERENCE_TIME stop = start + (packet.duration > 0 ? packet.duration : 0);
    // In a scan a picture lasts 40 ms (400000 units); the packet's own duration counts for little
    // when its neighbours are left out.
    if (rate < 0 || rate > 1.0) stop = start + 400000;
    // The maximum is taken because packets come in decoding order, and a later one can end earlier
    // on the clock.
    m_lastEnd = std::max(m_lastEnd, stop > start ? stop : start);
    pin->DeliverData(packet.Data(), packet.Size(), start, stop, packet.keyFrame || !video, m_discontinuity);
    if (video) m_discontinuity = false;
    // Tells WorkerLoop that the picture of this backward step is out and the next step may begin.
    if (rate < 0 && video) m_backStepDone = true;
}

int CDvdNavigatorFilter::PhysicalSubpictureStreamLocked() {
    if (!m_nav) return -1;
    // In menus the stream comes from libdvdnav's stream-change event and not from the viewer's
    // choice of subtitles.
    if (!dvdnav_is_domain_vts(m_nav)) return m_menuSpuStream;
    const int logical = m_subpicture;
    // The title's table maps the chosen stream to the one in the program stream.
    for (int physical = 0; physical < 32; ++physical)
        if (dvdnav_get_spu_logical_stream(m_nav, static_cast<uint8_t>(physical)) == logical) return physical;
    // The table does not name the stream, so the logical and the physical number are taken to be
    // the same.
    return logical;
}

void CDvdNavigatorFilter::ReadSubpictures(const uint8_t* block, size_t size) {
    // Without a peer nothing would take the units, so none are gathered.
    if (!m_subpicturePin || !m_subpicturePin->IsConnected()) return;
    const int wanted = PhysicalSubpictureStreamLocked();
    // Half a unit of one stream must not be completed with packets of another, so a change of
    // stream starts afresh.
    if (wanted != m_spuAssemblerStream) {
        m_spuAssembler.Reset();
        m_spuAssemblerStream = wanted;
    }
    if (wanted < 0) return;
    ForEachPrivateStream1(block, size, [&](uint8_t subStream, int64_t pts, const uint8_t* payload, size_t length) {
        // Subpicture sub-streams are numbered from 0x20, so stream 3 has the id 0x23.
        if (subStream != 0x20 + wanted) return;
        if (!m_spuAssembler.Add(pts, payload, length)) return;
        // The unit carries the reader's segment; DeliverSubpictures holds it until the demuxer of
        // that run is at work.
        m_pendingSpus.push_back({m_readSegment, m_spuAssembler.pts, std::move(m_spuAssembler.data)});
        m_spuAssembler.Reset();
        // The reader runs ahead of the picture by far fewer units than this.
        if (m_pendingSpus.size() > 256) m_pendingSpus.pop_front();
    });
}

// Builds the highlight from the buttons libdvdnav has at the moment and sends it when it differs
// from the last one sent. It stays off when there are no buttons, none is chosen, the number
// exceeds the count or the area is turned inside out. m_navLock must be held.
void CDvdNavigatorFilter::UpdateHighlightLocked() {
    DvdSpuHighlight highlight;
    pci_t* pci = m_nav ? dvdnav_get_current_nav_pci(m_nav) : nullptr;
    int32_t button = 0;
    if (pci && pci->hli.hl_gi.hli_ss != 0 && pci->hli.hl_gi.btn_ns > 0 &&
        dvdnav_get_current_highlight(m_nav, &button) == DVDNAV_STATUS_OK && button > 0 &&
        button <= pci->hli.hl_gi.btn_ns) {
        dvdnav_highlight_area_t area{};
        // Mode 0 asks for the colours of a selected button; mode 1 would give those of an
        // activated one.
        if (dvdnav_get_highlight_area(pci, button, 0, &area) == DVDNAV_STATUS_OK && area.ex >= area.sx &&
            area.ey >= area.sy) {
            highlight.on = true;
            highlight.x1 = area.sx;
            highlight.y1 = area.sy;
            highlight.x2 = area.ex;
            highlight.y2 = area.ey;
            // Colours in the upper half, contrasts in the lower, pixel value 3 first.
            for (int v = 0; v < 4; ++v) {
                // With a palette of 0x3210FA50, pixel values 0 to 3 get the colours 0, 1, 2, 3 and
                // the contrasts 0, 5, 10, 15.
                highlight.color[v] = static_cast<uint8_t>((area.palette >> (16 + 4 * v)) & 0x0F);
                highlight.alpha[v] = static_cast<uint8_t>((area.palette >> (4 * v)) & 0x0F);
            }
        }
    }
    // Two highlights that are off count as the same, whatever is left in their rectangles.
    const bool same = highlight.on == m_sentHighlight.on &&
                      (!highlight.on || (highlight.x1 == m_sentHighlight.x1 && highlight.y1 == m_sentHighlight.y1 &&
                                         highlight.x2 == m_sentHighlight.x2 && highlight.y2 == m_sentHighlight.y2 &&
                                         std::memcmp(highlight.color, m_sentHighlight.color, 4) == 0 &&
                                         std::memcmp(highlight.alpha, m_sentHighlight.alpha, 4) == 0));
    if (same) return;
    m_sentHighlight = highlight;
    // The mixer takes its own lock only; it never calls back. A menu standing
    // still shows the new button at once.
    if (auto control = SubpictureControl()) {
        control->SetHighlight(&highlight);
        if (m_stillWaiting) control->Redraw();
    }
}

void CDvdNavigatorFilter::SendDisplayState() {
    // Both are copied under m_navLock, which is let go before the mixer is called. The worker and
    // a caller's thread can meet here, hence the second lock.
    bool menu, still;
    {
        std::lock_guard nav(m_navLock);
        menu = m_nav && !dvdnav_is_domain_vts(m_nav);
        still = m_stillWaiting;
    }
    std::lock_guard lock(m_displayLock);
    // Menus draw their buttons whatever the subtitle state.
    if (auto control = SubpictureControl()) {
        control->SetDisplay(menu || m_subpictureOn ? TRUE : FALSE);
        // At a still no new picture comes along to carry the change onto the screen.
        if (still) control->Redraw();
    }
}

// Sends the units that belong to the present demuxer run. Those of earlier runs are dropped and
// those of later ones stay in the list, because their stamps count on another clock.
void CDvdNavigatorFilter::DeliverSubpictures(MediaTime containerStart) {
    std::vector<PendingSpu> ready;
    {
        std::lock_guard lock(m_navLock);
        while (!m_pendingSpus.empty() && m_pendingSpus.front().segment <= m_deliverSegment) {
            if (m_pendingSpus.front().segment == m_deliverSegment) ready.push_back(std::move(m_pendingSpus.front()));
            m_pendingSpus.pop_front();
        }
    }
    // In a scan, units already taken from the list are dropped here, since the samples' times no
    // longer run as the disc's do.
    if (ready.empty() || !m_subpicturePin || m_rate.load() != 1.0) return;
    const MediaTime origin = containerStart != vek::media::kNoTime ? containerStart : 0;
    for (const PendingSpu& unit : ready) {
        // From 90 kHz to 100-nanosecond units: 90000 * 1000 / 9 = 10000000, one second. Taking off
        // the container's start puts the unit on the line of the video packets, whose times the
        // demuxer already counts from there. The stop of 0 leaves the end open.
        const REFERENCE_TIME start = m_base + unit.pts * 1000 / 9 - origin;
        m_subpicturePin->DeliverData(unit.data.data(), unit.data.size(), start, 0, true, false);
    }
}

// Each turn of the loop is the life of one demuxer. A jump flushes the pins and lets sample times
// begin at 0; a restart of the disc's clock keeps the samples already sent and goes on from their
// end. A turn is over on a stop, on a jump, on a restart, or at the end of playback, where the
// worker waits for the next command.
void CDvdNavigatorFilter::WorkerLoop() {
    m_base = 0;
    m_lastEnd = 0;
    while (!m_stopWorker) {
        bool flush = false;
        {
            std::lock_guard lock(m_navLock);
            // The flag is taken back under the same lock hold that clears the old reading state. A
            // command that comes later sets it again and gets a turn of its own.
            if (m_jump.exchange(false)) {
                flush = true;
                m_restart = false;
                m_stopped = false;
                m_lastVobuEnd = -1;
                m_marks.clear();
                m_pendingSpus.clear();
                m_spuAssembler.Reset();
                ++m_readSegment;
            } else if (m_restart) {
                m_restart = false;
            }
            // A copy is needed because the reader raises m_readSegment at a clock restart while
            // this demuxer still has packets of the old run to give out.
            m_deliverSegment = m_readSegment;
        }
        if (flush) {
            for (CDvdOutputPin* pin : m_pins) pin->Flush();
            m_base = 0;
            m_lastEnd = 0;
            m_lastEventSecond = -1;
            m_discontinuity = true;
            const double rate = m_rate.load();
            // Sample times run forward even in a backward scan, so that is announced with rate
            // 1.0.
            for (CDvdOutputPin* pin : m_pins) pin->Segment(0, rate > 0 ? rate : 1.0);
        } else {
            m_base = m_lastEnd; // the stream's clock restarted; the samples' times go on
        }
        vek::media::Demuxer demuxer;
        vek::media::DemuxerOptions options;
        // The blocks are an MPEG program stream by the nature of a DVD, so the format is named and
        // not guessed.
        options.formatName = "mpeg";
        options.probeSizeBytes = 1024 * 1024;
        options.analyzeDuration = 20'000'000;
        options.interrupt = [this] { return m_stopWorker.load() || m_jump.load(); };
        {
            std::lock_guard lock(m_workerLock);
            // Made known before Open, which already reads and can wait at a still; a command must
            // be able to interrupt it there.
            m_demuxer = &demuxer;
        }
        const vek::media::MediaResult opened = demuxer.Open(std::make_shared<DvdByteSource>(this), options);
        if (opened == vek::media::MediaResult::Ok) {
            const MediaTime containerStart = demuxer.Container().startTime;
            const auto& streams = demuxer.Streams();
            m_backStepDone = false;
            vek::media::Packet packet;
            while (!m_stopWorker && !m_jump) {
                const vek::media::MediaResult r = demuxer.ReadPacket(packet);
                // Damaged data costs one packet and not the whole playback.
                if (r == vek::media::MediaResult::InvalidData) continue;
                if (r != vek::media::MediaResult::Ok) break;
                // Sent ahead of the packet in hand, so that the mixer has the units before the
                // pictures that follow.
                DeliverSubpictures(containerStart);
                if (packet.stream < 0 || packet.stream >= static_cast<int>(streams.size())) continue;
                DeliverPacket(packet, streams[packet.stream].id, containerStart);
                if (m_backStepDone) {
                    // A backward scan: one picture, then back by the speed's share of a second.
                    m_backStepDone = false;
                    std::lock_guard lock(m_navLock);
                    // 45000 ticks are half a second. At speed -2 the step is 90000 ticks, so a
                    // scan standing at 10 seconds goes on at 9.
                    const int64_t step = static_cast<int64_t>(-m_rate.load() * 45000);
                    const int64_t target = m_shownTime90k.load() - step;
                    if (target <= 0) {
                        // The scan has arrived at the start of the title, and normal playback goes
                        // on from there.
                        m_rate = 1.0;
                        dvdnav_time_search(m_nav, 0);
                    } else {
                        dvdnav_time_search(m_nav, static_cast<uint64_t>(target));
                    }
                    m_jump = true;
                }
            }
        }
        // Units read with this demuxer's stream that no later packet carried out.
        if (opened == vek::media::MediaResult::Ok && !m_stopWorker && !m_jump)
            DeliverSubpictures(demuxer.Container().startTime);
        {
            std::lock_guard lock(m_workerLock);
            // Withdrawn while the demuxer still exists; it is destroyed at the end of this turn.
            m_demuxer = nullptr;
        }
        if (m_stopWorker) break;
        // A waiting command goes before the end of the stream: the pins get a flush in the next
        // turn and no end.
        if (m_jump) continue;
        bool restart, stopped;
        {
            std::lock_guard lock(m_navLock);
            restart = m_restart;
            stopped = m_stopped || !m_nav;
        }
        // m_restart stays set here, for the next turn to clear it and go on from the same place in
        // the stream.
        if (restart) continue;
        // The end of playback (or a stream that cannot be read): every pin ends
        // its stream, and the worker waits for a command.
        for (CDvdOutputPin* pin : m_pins) pin->EndOfStreamNow();
        if (stopped) NotifyEvent(EC_DVD_PLAYBACK_STOPPED, 0, 0);
        std::unique_lock lock(m_navLock);
        // Commands and StopWorker set their flags under this lock, so none can slip in between the
        // test and the sleep.
        m_wake.wait(lock, [&] { return m_stopWorker.load() || m_jump.load(); });
    }
}

} // namespace dvdnavigator

// Gives the path of the VIDEO_TS folder as it is spelled on disk, or empty when there is none.
// Only the last part is matched without case: /media/disc/video_ts is found as
// /media/disc/VIDEO_TS, but the folders above it must be spelled exactly.
std::string ResolveVideoTsFolder(const std::string& given) {
    std::string path = given;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) return {};
    if (!dvdnavigator::IsDirectory(path)) {
        // The last part of the path may differ in case from the entry.
        const size_t slash = path.rfind('/');
        // The folder to search: "." when the path has no slash, "/" when its one slash leads it,
        // otherwise what stands before the last slash.
        const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
        const std::string entry = dvdnavigator::FindEntryNoCase(parent, leaf.c_str());
        if (entry.empty()) return {};
        path = (slash == std::string::npos ? std::string() : (parent == "/" ? "/" : parent + "/")) + entry;
        if (!dvdnavigator::IsDirectory(path)) return {};
    }
    // A folder counts as a disc only when VIDEO_TS.IFO lies in it, in whatever case.
    if (dvdnavigator::FindEntryNoCase(path, "VIDEO_TS.IFO").empty()) return {};
    return path;
}

// Takes the first of these names that exists as a block device. Whether a disc lies in the drive
// shows only when it is opened.
std::string DefaultDvdDevice() {
    for (const char* device : {"/dev/sr0", "/dev/sr1", "/dev/cdrom", "/dev/dvd"}) {
        struct stat st {};
        if (stat(device, &st) == 0 && S_ISBLK(st.st_mode)) return device;
    }
    return {};
}

HRESULT CreateDvdNavigator(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // COM's rule for aggregation: the outer object must ask for IUnknown first, to get the inner
    // object's own one.
    if (outer && riid != IID_IUnknown) return E_NOINTERFACE;
    auto* filter = new dvdnavigator::CDvdNavigatorFilter(outer);
    // Holds the filter during the query. After success the caller's reference keeps it alive past
    // the release; after a failure the release gives up the last reference and the filter is
    // deleted.
    filter->NonDelegatingAddRef();
    HRESULT hr = filter->NonDelegatingQueryInterface(riid, ppv);
    filter->NonDelegatingRelease();
    return hr;
}

HRESULT CreateDvdNavigatorState(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // CDvdState hands its base a null outer object, so it cannot be part of another one.
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* state = new dvdnavigator::CDvdState;
    state->NonDelegatingAddRef();
    HRESULT hr = state->NonDelegatingQueryInterface(riid, ppv);
    state->NonDelegatingRelease();
    return hr;
}

namespace {
// Registers both classes when the program's static objects are built, so they can be created by
// class id without a call to set them up.
const struct DvdNavigatorRegistrar {
    DvdNavigatorRegistrar() {
        vek::com::RegisterClass(CLSID_DVDNavigator, CreateDvdNavigator);
        vek::com::RegisterClass(CLSID_DvdNavigatorState, CreateDvdNavigatorState);
    }
} g_dvdNavigatorRegistrar;
} // namespace

} // namespace vek::dshow
