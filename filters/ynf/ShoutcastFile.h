#pragma once
// SHOUTcast (ICY) radio over HTTP: the reader that asks for in-band metadata,
// reads the ICY answer header and takes the metadata blocks out of the audio,
// the metadata texts, and the MPEG audio frame finder of the filter.

#include "filters/ynf/YHttpAsyncFile.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vek::ynf {

// The current stream title and URL, parsed from "StreamTitle='...';StreamUrl='...';".
class CMetaData {
public:
    virtual ~CMetaData() = default;
    // At most `length` bytes of `text`, up to its first NUL.
    void Parse(const char* text, size_t length);
    void Clear();
    bool HasTitle() const;
    bool HasUrl() const;
    std::string Title() const;
    std::string Url() const;

private:
    mutable std::mutex m_lock;
    bool m_hasTitle = false, m_hasUrl = false;
    std::string m_title, m_url;
};

// Values of the ICY answer header; only the metadata interval is used further.
struct IcyResponse {
    std::string status;
    std::string name, genre, url, contentType;
    int32_t pub = 1;
    int32_t metaInterval = 0;
    int32_t bitrate = 0;
};

class CSHOUTcastFile : public YHttpAsyncFile {
public:
    // An interval beyond this (or below 0) is no interval: no metadata is taken out.
    static constexpr int32_t kMaxMetaInterval = 1 << 20;

    CSHOUTcastFile(DWORD timeoutMs, const char* agent);
    ~CSHOUTcastFile() override;

    // The base open (its first request asks for metadata), then the ICY header.
    BOOL Open(const char* url) override;
    // Audio bytes only: metadata blocks are parsed and left out.
    DWORD Read(void* buffer, DWORD count) override;
    BOOL Close() override;

    // Called on the reading thread after each metadata text.
    void SetMetadataCallback(std::function<void()> callback) { m_callback = std::move(callback); }
    const IcyResponse& Response() const { return m_icy; }
    CMetaData& Metadata() { return m_metadata; }

protected:
    std::string RequestHeader(uint64_t position) override;

private:
    bool ReadHeader();
    // The header from the HTTP answer itself (Icecast answers "HTTP/1.x 200").
    void TakeHttpHeaders();
    // Moves the unconsumed bytes to the front and reads more; false on a read of 0.
    bool Refill();
    DWORD ReadRaw(void* buffer, DWORD count);

    IcyResponse m_icy;
    CMetaData m_metadata;
    std::string m_url;
    // Grows past 1 KiB for a metadata block of up to 4081 bytes.
    std::vector<uint8_t> m_data;
    size_t m_fill = 0, m_pos = 0;
    int32_t m_toMetadata = 0;
    bool m_skipTerminator = false;
    std::function<void()> m_callback;
};

// One MPEG audio frame header, decoded.
struct MpegFrameInfo {
    bool valid = false;
    bool mpeg25 = false;
    bool lowSamplingFrequency = false;
    int layer = 0;
    int sampleRate = 0;
    int channelMode = 0;
    int channels = 0;
    int bitrate = 0; // bits per second
    int samplesPerFrame = 0;
    int padding = 0;
};

// Whether the word is a frame header, and its values; the frame's length in bytes.
bool DecodeMpegHeader(uint32_t header, MpegFrameInfo& info);
int MpegFrameLength(const MpegFrameInfo& info);

// Finds MPEG audio frames in the bytes of a file: a byte-wise scan until two
// headers in a row agree, then frame after frame. With reconnect, a read of 0
// bytes reopens the stream; a stream that keeps delivering nothing after
// reopening ends the search instead of reconnecting at once again and again.
class MpegFrameFinder {
public:
    static constexpr size_t kReadBufferSize = 0x2800;
    static constexpr int kMaxEmptyReconnects = 3;

    // `reconnect` reopens the source (false when it cannot); `pause` waits
    // the back-off between reconnects and returns false when the search
    // should end (a stop request).
    MpegFrameFinder(YFileBase& source, std::function<bool()> reconnect,
                    std::function<bool(DWORD ms)> pause = nullptr);

    // S_OK and the frame (in Frame()) or E_FAIL.
    HRESULT FindFrame(MpegFrameInfo& info, bool advance, bool reconnect);
    const std::vector<uint8_t>& Frame() const { return m_frame; }
    int FrameLength() const { return m_frameLength; }
    void Clear();

private:
    bool ReadMore(bool reconnect);

    YFileBase& m_source;
    std::function<bool()> m_reconnect;
    std::function<bool(DWORD)> m_pause;
    std::vector<uint8_t> m_buffer;
    size_t m_fill = 0, m_pos = 0;
    std::vector<uint8_t> m_frame;
    int m_frameLength = 0;
    bool m_inStep = false;
    int m_emptyReconnects = 0;
};

} // namespace vek::ynf
