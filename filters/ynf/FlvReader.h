#pragma once
// The FLV tag reader behind the FLV network source: the file header, the
// stream headers of the first tags (audio format, video size and the H.264
// configuration), the seek table of the script data's "keyframes" object,
// the duration from the file's last tag, and the walk from tag to tag.
//
// Sizes, counts and times in the file are checked against the tag, the
// payload and the resource before they are used.

#include "filters/ynf/YFileBase.h"
#include "filters/ynf/YHttpAsyncFile.h"

#include "platform/core/BitmapTypes.h"
#include "platform/dshow/DShowTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vek::ynf {

struct FlvSeekEntry {
    uint64_t position = 0;
    int64_t time = 0; // 100 ns
};

struct FlvAvcConfig {
    uint32_t nalLengthSize = 0;
    uint32_t profile = 0, level = 0;
    std::vector<uint8_t> sequenceHeader; // [SPS length][SPS][PPS length][PPS], lengths big-endian
};

// The picture size an H.264 sequence parameter set (NAL header byte first) gives; false when refused.
bool FlvParseSps(const uint8_t* sps, size_t length, uint32_t& width, uint32_t& height, uint32_t& profile,
                 uint32_t& level);

class FlvHandler {
public:
    static constexpr int kTagTypeAudio = 8;
    static constexpr int kTagTypeVideo = 9;
    static constexpr int kTagTypeScript = 18;

    FlvHandler() = default;
    ~FlvHandler() { Close(); }
    FlvHandler(const FlvHandler&) = delete;
    FlvHandler& operator=(const FlvHandler&) = delete;

    BOOL OpenFlvStream(const char* url);
    // Reads from an open file in place of a URL (tests, fuzzers); the handler owns it.
    BOOL OpenFlvFile(std::unique_ptr<YFileBase> file);
    void Close();

    BOOL FillFlvTag();
    BOOL GotoNextTag();
    BOOL IsAudioTag(uint32_t* size) const;
    BOOL IsVideoTag(uint32_t* size) const;
    BOOL GetTagTime(int64_t* time) const;
    BOOL ReadTagData(uint8_t* buffer);
    BOOL SeekFlvTag(int64_t time);
    // Reads the tag at the position (a tag's start) again from the file.
    BOOL ReadTagAt(uint64_t position);
    // From another thread: ends the HTTP reader's blocked read or request (see
    // YHttpAsyncFile::Interrupt); nothing for a local file.
    void Interrupt();
    // On the reading thread: true when an Interrupt came since the last call;
    // the reader is then inside a tag with no request until ReadTagAt or a seek.
    bool ResumeAfterInterrupt();

    const BITMAPINFOHEADER* VideoHeader() const { return m_hasVideoHeader ? &m_video : nullptr; }
    // WAVEFORMATEX and its extra data; empty without an audio header.
    const std::vector<uint8_t>& AudioHeader() const { return m_audio; }
    const FlvAvcConfig& AvcConfig() const { return m_avc; }
    int64_t Duration() const { return m_duration; }
    uint64_t FileSize() const { return m_fileSize; }
    bool VideoPresent() const { return m_videoPresent; }
    bool AudioPresent() const { return m_audioPresent; }
    int HeaderCount() const { return m_headerCount; }
    const std::vector<FlvSeekEntry>& SeekTable() const { return m_seekTable; }
    int TagType() const { return m_tagType; }
    uint8_t TagFlags() const { return m_tagFlags; }
    uint64_t TagPosition() const { return m_tagPosition; }
    uint64_t DataOffset() const { return m_dataOffset; }

private:
    BOOL OpenFile();
    bool SkipBytes(uint64_t n);
    bool ReadExact(void* buffer, uint32_t n);
    uint64_t Position();
    bool ParseAudioTagHeader(uint32_t dataSize);
    bool ParseVideoTagHeader(uint32_t dataSize);
    bool ReadKeyframeTable(uint32_t size);
    void EstimateDuration();

    std::unique_ptr<YFileBase> m_file;
    YHttpAsyncFile* m_http = nullptr; // m_file when it is the HTTP reader; set before any reading thread runs
    BITMAPINFOHEADER m_video{};
    bool m_hasVideoHeader = false;
    std::vector<uint8_t> m_audio;
    FlvAvcConfig m_avc;
    int64_t m_duration = 0;
    uint64_t m_fileSize = 0;
    int m_headerCount = 0;
    uint64_t m_tagPosition = 0, m_previousTagPosition = 0, m_nextTagPosition = 0;
    int m_tagType = 0;
    uint32_t m_remaining = 0;
    int64_t m_tagTime = 0;
    uint8_t m_tagFlags = 0;
    uint64_t m_dataOffset = 0;
    bool m_videoPresent = false, m_audioPresent = false;
    std::vector<FlvSeekEntry> m_seekTable;
};

} // namespace vek::ynf
