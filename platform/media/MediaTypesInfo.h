#pragma once
// Plain descriptions of media shared by the demuxer, the decoders and the audio
// output. No FFmpeg or DirectShow type appears here: filters build their media
// types from these fields, and FFmpeg stays private to this library.
//
// Times are MediaTime: 100 ns units, the unit of REFERENCE_TIME.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vek::media {

using MediaTime = int64_t;
constexpr MediaTime kNoTime = INT64_MIN; // unknown time stamp or duration
constexpr MediaTime kUnitsPerSecond = 10'000'000;

// Results of every engine operation. Errors never arrive as exceptions.
enum class MediaResult {
    Ok,
    EndOfStream,     // no more data (a growing source may have more later)
    Again,           // decoder: feed more input / take output first
    Interrupted,     // the interrupt flag or callback stopped the operation
    InvalidData,     // corrupt or unrecognised input
    IoError,         // the byte source failed
    NotSupported,    // the format or codec cannot do it
    InvalidArgument, // bad index, format or parameter
    NotOpen,         // used before a successful Open
    OutOfMemory,
    DeviceError, // audio server refused or lost
};
const char* MediaResultName(MediaResult result);

enum class MediaKind { Unknown, Video, Audio, Subtitle, Data, Attachment };

struct Rational {
    int num = 0;
    int den = 1;
    bool Valid() const { return num > 0 && den > 0; }
    double ToDouble() const { return den ? static_cast<double>(num) / den : 0.0; }
    bool operator==(const Rational&) const = default;
};

// One elementary stream as the container and the codec describe it. The same
// struct is the input of the decoders, so a filter that receives a media type
// from upstream fills the fields it knows and hands it to VideoDecoder/AudioDecoder.
struct StreamInfo {
    int index = -1; // position in the demuxer's stream list
    int id = 0;     // the container's own id (MPEG-TS PID, Matroska track number)
    MediaKind kind = MediaKind::Unknown;
    int codecId = 0;       // FFmpeg codec id (0: none); see CodecIdFromName/CodecIdFromTag
    std::string codecName; // FFmpeg's short name: "h264", "aac", "ass", "subrip", ...
    int profile = -99;     // FFmpeg profile number, -99 unknown
    int level = -99;
    uint32_t codecTag = 0; // the tag stored in the container (AVI FOURCC, MP4 sample entry), 0 none
    // The tag a media subtype is made from. Video: the container's FOURCC when
    // it has one, else the usual RIFF FOURCC ('H264', 'FMP4'), else the MP4 one.
    // Audio: the WAVE format tag (0x00FF AAC, 0x0055 MP3, 0x0001 PCM). 0 unknown.
    uint32_t fourcc = 0;
    // Codec private data as the container keeps it: avcC/hvcC records (first
    // byte 1: length-prefixed NAL units) for H.264/HEVC in MP4 and Matroska, the AudioSpecificConfig for AAC,
    // the Xiph laced headers for Vorbis/Theora, the script header for ASS/SSA subtitles.
    std::vector<uint8_t> extradata;
    int64_t bitRate = 0; // bits per second, 0 unknown
    MediaTime duration = kNoTime;
    MediaTime startTime = kNoTime; // first time stamp, relative to the container's start
    int64_t frameCount = 0;        // frames (video) or packets the container announces, 0 unknown
    int bitsPerCodedSample = 0;    // biBitCount / wBitsPerSample as stored

    // video
    int width = 0;
    int height = 0;
    int pixelFormat = -1;        // FFmpeg pixel format of the decoded picture, -1 unknown
    std::string pixelFormatName; // "yuv420p", ...
    Rational sampleAspect;       // pixel aspect; invalid when unknown/square-by-default
    Rational frameRate;          // average frame rate, invalid when unknown
    MediaTime frameDuration = 0; // AvgTimePerFrame: 1/frameRate in 100 ns, 0 unknown
    bool interlaced = false;     // the container or codec says the video is interlaced
    double rotation = 0.0;       // clockwise degrees to turn the picture for display, [0, 360)

    // audio
    int channels = 0;
    uint64_t channelMask = 0;      // WAVEFORMATEXTENSIBLE speaker bits; 0 unspecified
    std::string channelLayoutName; // "stereo", "5.1(side)", ...
    int sampleRate = 0;
    int sampleFormat = -1; // FFmpeg sample format of the decoded audio, -1 unknown
    int bitsPerSample = 0; // of the decoded samples (16 for s16), 0 unknown
    int blockAlign = 0;
    int frameSize = 0; // samples per channel in one packet when constant, 0 unknown

    // subtitles: `extradata` holds the private header (ASS script info and styles)
    bool textSubtitle = false; // text based (ASS, SRT, WebVTT, mov_text) rather than bitmaps

    // metadata and disposition
    std::string language; // ISO 639-2 ("eng"), empty when unknown
    std::string title;
    bool isDefault = false;
    bool isForced = false;
    // An attached picture (album art, cover) delivered once as a still image:
    // its coded data is in attachedPicture; the stream yields no packets.
    bool isAttachedPicture = false;
    std::vector<uint8_t> attachedPicture;
    // A Matroska attachment (fonts for ASS): the file is in `extradata`.
    std::string attachmentFileName;
    std::string attachmentMimeType;
};

struct ContainerInfo {
    std::string formatName; // FFmpeg's demuxer name: "mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", ...
    std::string formatLongName;
    std::string mimeType; // when the demuxer declares one
    MediaTime duration = kNoTime;
    MediaTime startTime = kNoTime; // the container's first time stamp; packet times are relative to it
    int64_t bitRate = 0;
    std::map<std::string, std::string> metadata; // title, artist, album, comment, ... (keys in lower case)
};

// Seeking as this source and format allow it.
struct SeekInfo {
    bool canSeek = false;
    // Key frames are known from an index (or every packet is one at a computable
    // offset), so a seek lands on the last key frame at or before the target
    // rather than near it by bisection or bit-rate estimate.
    bool exact = false;
    // The demuxer indexes key frames as it reads and its index ends early:
    // RebuildIndex can scan the file so that later seeks need no reading ahead.
    bool canRebuildIndex = false;
    MediaTime indexedUntil = kNoTime; // last indexed key frame of the seek stream
};

// FFmpeg codec ids by other names, for filters that start from a media type.
int CodecIdFromName(const std::string& name);             // "h264" -> id; 0 unknown
std::string CodecNameFromId(int codecId);                 // "" for 0 / unknown
int CodecIdFromTag(uint32_t tag, MediaKind kind);         // RIFF, then MP4 tags; 0 unknown
uint32_t RiffTagFromCodecId(int codecId, MediaKind kind); // 0 unknown
uint32_t MakeFourcc(char a, char b, char c, char d);

// Output pictures the renderers take.
enum class PictureFormat { YV12, I420, NV12, YUY2, RGB32, RGB24 };
const char* PictureFormatName(PictureFormat format);
// Bytes per row when the caller gives none: the luma row for planar formats,
// rounded up to 4 bytes for RGB24 as in a DIB.
int DefaultStride(PictureFormat format, int width);
// Bytes of one picture with the given stride of the first plane. Chroma planes
// of YV12/I420 use stride/2, the NV12 chroma plane uses the full stride.
size_t PictureSize(PictureFormat format, int stride, int height);

// Decoded audio as the decoders deliver it: interleaved.
enum class SampleType { S16, F32 };
inline int BytesPerSample(SampleType type) {
    return type == SampleType::S16 ? 2 : 4;
}

struct AudioFormat {
    SampleType sampleType = SampleType::S16;
    int channels = 2;
    int sampleRate = 44100;
    uint64_t channelMask = 0; // WAVEFORMATEXTENSIBLE speaker bits; 0: the default layout for the count
    int BytesPerFrame() const { return channels * BytesPerSample(sampleType); }
    bool Valid() const { return channels > 0 && channels <= 32 && sampleRate > 0 && sampleRate <= 768000; }
};
// Duration of `bytes` of audio in the format, and the reverse (whole frames).
MediaTime BytesToTime(const AudioFormat& format, int64_t bytes);
int64_t TimeToBytes(const AudioFormat& format, MediaTime time);

} // namespace vek::media
