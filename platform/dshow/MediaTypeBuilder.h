#pragma once
// DirectShow media types from the media engines' stream descriptions, and
// back: the one place where a StreamInfo becomes an AM_MEDIA_TYPE (the stock
// splitter and the built-in source module both offer these), and where a
// decoder filter reads a codec description out of the type it is offered.
//
// Video: subtype from the stream's FOURCC (container tag, else the usual RIFF
// one); a FOURCC outside FFmpeg's RIFF and MP4 tables (RealVideo's RV10, RV20,
// RV30) adds the codec-id subtype below as an alternative, and one that reads
// back as another codec is replaced by it. H.264/HEVC with an avcC/hvcC record become AVC1/HVC1 with
// MPEG2VIDEOINFO, whose sequence header holds the parameter sets, each with a
// two-byte big-endian length, and whose dwFlags is the NAL length size;
// everything else gets VIDEOINFOHEADER2 (and a VIDEOINFOHEADER alternative)
// with the codec private data after the structure (biSize counting it).
// Audio: subtype from the WAVE format tag, WAVEFORMATEX with the private data
// after it (cbSize), WAVEFORMATEXTENSIBLE for PCM and float with more than two
// channels or more than 16 bits. Text subtitles: MEDIATYPE_Subtitle with
// UTF8, SSA or ASS and a SUBTITLEINFO block (520 bytes) followed by the
// codec private data (the script header). Codecs without a FOURCC or format
// tag get a subtype of this layer's own that carries the FFmpeg codec id
// (only the decoders of this layer take it).

#include "platform/dshow/MediaType.h"
#include "platform/media/MediaTypesInfo.h"

#include <string>
#include <vector>

// The format type of MEDIATYPE_Subtitle with a SUBTITLEINFO block.
VEK_GUID(FORMAT_SubtitleInfo, 0xA33D2F7D, 0x96BC, 0x4337, 0xB2, 0x3B, 0xA8, 0xB9, 0xFB, 0xC2, 0x95, 0xE9);

namespace vek::dshow {

// The format block of MEDIATYPE_Subtitle: offset of the private data (520),
// ISO 639-2 language code, track name in UTF-16.
#pragma pack(push, 1)
struct SUBTITLEINFO {
    DWORD dwOffset;
    CHAR IsoLang[4];
    uint16_t TrackName[256];
};
#pragma pack(pop)
static_assert(sizeof(SUBTITLEINFO) == 520, "SUBTITLEINFO is 520 bytes");

// The media types a pin of this stream offers, preferred first; empty for
// streams nothing could take (attachments).
std::vector<CMediaType> MediaTypesForStream(const vek::media::StreamInfo& stream);

// The name of the output pin of a stream: "Video", "Audio", "Subtitle"
// (numbered from the second stream of a kind, "Audio 2"), followed by the
// title and the language when the container gives them ("Audio 2 - Commentary
// [eng]"). `ordinal` counts the streams of the same kind from 1.
std::wstring PinNameForStream(const vek::media::StreamInfo& stream, int ordinal);

// The codec description a decoder needs, read from a media type: kind,
// codec id, size or channels and rate, private data as the FFmpeg decoders
// want it (avcC/hvcC rebuilt from an MPEG2VIDEOINFO sequence header). False
// for a type whose codec is unknown.
bool StreamInfoFromMediaType(const AM_MEDIA_TYPE& type, vek::media::StreamInfo& stream);

// The subtype carrying an FFmpeg codec id, and back (false for other GUIDs).
GUID FfmpegCodecSubtype(int codecId);
bool CodecIdFromFfmpegSubtype(const GUID& subtype, int& codecId);

// Uncompressed pictures: the layout of a subtype, the subtype of a layout.
bool PictureFormatFromSubtype(const GUID& subtype, vek::media::PictureFormat& format);
GUID SubtypeForPictureFormat(vek::media::PictureFormat format);
WORD BitCountForPictureFormat(vek::media::PictureFormat format);

// The BITMAPINFOHEADER of a video type's format block (VIDEOINFOHEADER,
// VIDEOINFOHEADER2, MPEG1VIDEOINFO or MPEG2VIDEOINFO); null for others or a
// block too short.
const BITMAPINFOHEADER* BitmapHeaderOf(const AM_MEDIA_TYPE& type);
// The WAVEFORMATEX of an audio type; null when there is none.
const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE& type);

} // namespace vek::dshow
