#pragma once
// Reads the headers of a RIFF AVI file and, on request, the key-frame times of
// its idx1 index, without decoding anything. The parsed values are public
// fields; the file is open only inside Open. Positions and sizes are 32-bit:
// files of 4 GiB and more are outside the reader's range.

#include "platform/core/WinTypes.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

class CAviReader {
public:
    // The stored headers keep the file's bytes, in the file's layout.
    struct MainHeader { // the whole avih chunk: FOURCC, size, then 56 data bytes
        DWORD fcc;
        DWORD cb;
        DWORD microSecPerFrame;
        DWORD maxBytesPerSec;
        DWORD paddingGranularity;
        DWORD flags;
        DWORD totalFrames;
        DWORD initialFrames;
        DWORD streams;
        DWORD suggestedBufferSize;
        DWORD width;
        DWORD height;
        DWORD reserved[4];
    };
    struct StreamHeader { // strh data, at most 64 bytes kept
        DWORD fccType;
        DWORD fccHandler;
        DWORD flags;
        WORD priority;
        WORD language;
        DWORD initialFrames;
        DWORD scale;
        DWORD rate;
        DWORD start;
        DWORD length;
        DWORD suggestedBufferSize;
        DWORD quality;
        DWORD sampleSize;
        SHORT frame[4];
        BYTE rest[8];
    };
#pragma pack(push, 1)
    struct AudioFormat { // WAVEFORMATEX without extra bytes
        WORD formatTag;
        WORD channels;
        DWORD samplesPerSec;
        DWORD avgBytesPerSec;
        WORD blockAlign;
        WORD bitsPerSample;
        WORD extraSize;
    };
#pragma pack(pop)
    struct VideoFormat { // BITMAPINFOHEADER and 4 more bytes
        DWORD size;
        LONG width;
        LONG height;
        WORD planes;
        WORD bitCount;
        DWORD compression;
        DWORD sizeImage;
        LONG xPelsPerMeter;
        LONG yPelsPerMeter;
        DWORD clrUsed;
        DWORD clrImportant;
        DWORD extra;
    };
    struct SKeyFrame {
        double time;  // seconds
        DWORD offset; // the idx1 entry's offset field as stored
    };

    enum Error : DWORD {
        kErrorNone = 0,
        kErrorNotAvi = 1,     // no "RIFF", size, "AVI "
        kErrorOpen = 2,       // the file cannot be opened
        kErrorMainHeader = 3, // hdrl does not begin with a 64-byte avih chunk
        kErrorStreamList = 4, // a strl list cannot be read
        kErrorIndex = 6,      // the idx1 index cannot be read, or the time limit ran out
    };

    CAviReader();
    virtual ~CAviReader();

    // 1 on success, 0 on failure with `error` set. A time limit of 0 means none.
    int Open(const std::wstring& path, DWORD timeLimit, DWORD skipIndex);

    MainHeader mainHeader;
    StreamHeader audioHeader;
    StreamHeader videoHeader;
    StreamHeader textHeader;
    AudioFormat audioFormat;
    VideoFormat videoFormat;
    std::wstring path;
    std::wstring fileName;
    DWORD riffSize; // 0xFFFFFFFF before a file is read
    DWORD fileSize;
    DWORD moviOffset, moviLength;
    DWORD odmlOffset, odmlLength;
    DWORD idx1Offset, idx1Length;
    DWORD hasText;
    std::vector<double> keyFrameTimes; // the first keyFrameCount entries are valid
    std::list<SKeyFrame> keyFrames;
    DWORD keyFrameCount;
    DWORD indexComplete;
    DWORD error;
    // From the INFO list: "JUNK", "ISFT", "IENG", "ICMT", "INAM".
    std::wstring infoJunk, infoSoftware, infoEngineer, infoComment, infoName;
    DWORD timeLimit;
    DWORD skipIndex;

private:
    void Reset();
    int ParseRiff();
    int ParseList(DWORD size);
    int ParseStreamList(int64_t remaining);
    int ReadKeyFrames(DWORD size);
    int ReadIndex(DWORD size);
    bool Read(void* buffer, DWORD count);
    bool Skip(uint64_t count);
    bool ReadChunkHeader(DWORD& fcc, DWORD& size);

    HANDLE file_;
    DWORD position_; // the reader's own count of the file position
};

static_assert(sizeof(CAviReader::MainHeader) == 64 && sizeof(CAviReader::StreamHeader) == 64);
static_assert(sizeof(CAviReader::AudioFormat) == 18 && sizeof(CAviReader::VideoFormat) == 44);
