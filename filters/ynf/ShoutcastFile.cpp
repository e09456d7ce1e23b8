// SHOUTcast radio: the ICY reader, its metadata texts and the MPEG frame finder.

#include "filters/ynf/ShoutcastFile.h"

#include "filters/ynf/YnfCommon.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace vek::ynf {

// --- Metadata ---------------------------------------------------------------

void CMetaData::Parse(const char* text, size_t length) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Each block replaces both values, so one that carries only a title also clears the URL of the
    // block before it.
    m_hasTitle = m_hasUrl = false;
    m_title.clear();
    m_url.clear();
    if (!text) return;
    // Blocks are padded with NULs to a multiple of 16 bytes; the copy ends at the first NUL or at
    // length, whichever comes first.
    const std::string copy(text, strnlen(text, length));
    static const char kTitle[] = "StreamTitle='";
    static const char kUrl[] = "StreamUrl='";
    size_t urlSearch = 0;
    const size_t title = copy.find(kTitle);
    if (title != std::string::npos) {
        const size_t from = title + sizeof kTitle - 1;
        // The end is the pair of quote and semicolon, so an apostrophe inside the title survives:
        // StreamTitle='Don't Stop'; gives Don't Stop. Without that pair the rest of the text is
        // the title.
        const size_t end = copy.find("';", from);
        m_title = copy.substr(from, end == std::string::npos ? std::string::npos : end - from);
        m_hasTitle = true;
        // The URL search starts behind the title, so title text that looks like a URL field is not
        // taken for one.
        if (end != std::string::npos) urlSearch = end + 2;
    }
    const size_t url = copy.find(kUrl, urlSearch);
    if (url != std::string::npos) {
        const size_t from = url + sizeof kUrl - 1;
        const size_t end = copy.find("';", from);
        m_url = copy.substr(from, end == std::string::npos ? std::string::npos : end - from);
        m_hasUrl = true;
    }
}

void CMetaData::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_hasTitle = m_hasUrl = false;
    m_title.clear();
    m_url.clear();
}

bool CMetaData::HasTitle() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_hasTitle;
}

bool CMetaData::HasUrl() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_hasUrl;
}

std::string CMetaData::Title() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_title;
}

std::string CMetaData::Url() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_url;
}

// --- The ICY reader -----------------------------------------------------------

namespace shoutcast_detail {

constexpr size_t kDataBufferSize = 1024;

bool StartsWith(const std::string& line, const char* prefix) {
    return line.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string AfterColon(const std::string& line) {
    const size_t colon = line.find(':');
    // Cuts at the first colon only, so later colons stay in the value, as does a space after the
    // first one.
    return colon == std::string::npos ? std::string() : line.substr(colon + 1);
}

int32_t SaneInterval(long value) {
    // Zero stands for a stream without metadata blocks, which is how Read treats an interval
    // outside the accepted range.
    return value < 0 || value > CSHOUTcastFile::kMaxMetaInterval ? 0 : int32_t(value);
}

} // namespace shoutcast_detail

CSHOUTcastFile::CSHOUTcastFile(DWORD timeoutMs, const char* agent)
    : YHttpAsyncFile(timeoutMs, agent), m_data(shoutcast_detail::kDataBufferSize) {}

CSHOUTcastFile::~CSHOUTcastFile() {
    CSHOUTcastFile::Close();
}

std::string CSHOUTcastFile::RequestHeader(uint64_t /*position*/) {
    // No range: the server always starts with its current audio.
    return "Icy-MetaData: 1";
}

BOOL CSHOUTcastFile::Open(const char* url) {
    m_url.clear();
    m_fill = m_pos = 0;
    m_toMetadata = 0;
    m_skipTerminator = false;
    if (!YHttpAsyncFile::Open(url)) return FALSE;
    m_url = url;
    // Must run before the first Read: it takes the ICY head off the stream and sets the distance
    // to the first metadata block.
    if (!ReadHeader()) {
        CSHOUTcastFile::Close();
        return FALSE;
    }
    return TRUE;
}

BOOL CSHOUTcastFile::Close() {
    m_url.clear();
    m_fill = m_pos = 0;
    // Also brings the buffer back to 1 KiB after Read has enlarged it for a long metadata block.
    m_data.assign(shoutcast_detail::kDataBufferSize, 0);
    return YHttpAsyncFile::Close();
}

DWORD CSHOUTcastFile::ReadRaw(void* buffer, DWORD count) {
    // Names the base class on purpose: an unqualified Read would come back to this class's Read,
    // which calls Refill and so this method again.
    return YHttpAsyncFile::Read(buffer, count);
}

void CSHOUTcastFile::TakeHttpHeaders() {
    // The buffer carries the header's name in and its value out. A header that is absent or too
    // long for it makes the query fail, and the field keeps its default.
    auto custom = [this](const char* name, std::string& out) {
        char buffer[1024];
        std::strncpy(buffer, name, sizeof buffer - 1);
        buffer[sizeof buffer - 1] = 0;
        DWORD size = sizeof buffer;
        if (!HttpQueryInfoA(m_request, HTTP_QUERY_CUSTOM, buffer, &size, nullptr)) return false;
        out.assign(buffer, std::min<size_t>(size, sizeof buffer - 1));
        return true;
    };
    std::string value;
    m_icy.status = m_version + " 200";
    if (custom("icy-name", value)) m_icy.name = value;
    if (custom("icy-genre", value)) m_icy.genre = value;
    if (custom("icy-url", value)) m_icy.url = value;
    m_icy.contentType = ContentType();
    if (custom("icy-pub", value)) m_icy.pub = std::atoi(value.c_str());
    if (custom("icy-br", value)) m_icy.bitrate = std::atoi(value.c_str());
    if (custom("icy-metaint", value)) m_icy.metaInterval = shoutcast_detail::SaneInterval(std::atol(value.c_str()));
}

bool CSHOUTcastFile::ReadHeader() {
    using namespace shoutcast_detail;
    m_icy = IcyResponse{};
    m_metadata.Clear();
    m_data.assign(kDataBufferSize, 0);
    m_fill = m_pos = 0;
    // With version "HTTP/0.9" no HTTP head was split off, so the ICY lines still stand at the
    // front of the body and are parsed below.
    if (m_version != "HTTP/0.9") {
        // A real HTTP head came (Icecast): its lines are the ICY values and
        // the body is audio from its first byte.
        TakeHttpHeaders();
        m_toMetadata = m_icy.metaInterval;
        return true;
    }
    bool dropTerminator = false;
    for (;;) {
        // Read up to 1023 bytes in all, leaving room for a terminating NUL.
        const DWORD got = ReadRaw(m_data.data() + m_fill, DWORD(kDataBufferSize - 1 - m_fill));
        if (got == 0) return false;
        size_t start = m_fill;
        m_fill += got;
        // The previous read ended between the two halves of a line end. Without this skip, a "\n"
        // left over from "\r\n" would look like an empty line and end the header too early.
        if (dropTerminator && m_pos == start && (m_data[start] == '\r' || m_data[start] == '\n')) ++m_pos;
        dropTerminator = false;
        for (;;) {
            size_t end = m_pos;
            while (end < m_fill && m_data[end] != '\r' && m_data[end] != '\n') ++end;
            if (end == m_fill) break; // no terminator left
            const std::string line(reinterpret_cast<const char*>(m_data.data() + m_pos), end - m_pos);
            size_t next = end + 1;
            // Takes "\r\n" as one line end, so "a\r\n\r\n" gives the line "a" and then the empty
            // line that closes the header.
            if (next < m_fill && (m_data[next] == '\r' || m_data[next] == '\n'))
                ++next;
            else if (next == m_fill)
                dropTerminator = true;
            m_pos = next;
            if (line.empty()) {
                // The header ends; what follows is the first audio.
                std::memmove(m_data.data(), m_data.data() + m_pos, m_fill - m_pos);
                m_fill -= m_pos;
                m_pos = 0;
                // The header's last terminator ended the read: a second half
                // at the start of the next read is no audio (it would put the
                // metadata blocks one byte off).
                m_skipTerminator = dropTerminator;
                m_toMetadata = m_icy.metaInterval;
                return true;
            }
            if (StartsWith(line, "ICY ")) {
                m_icy.status = line;
                // Only a 2xx status is accepted: "ICY 200 OK" goes on, "ICY 401" fails and makes
                // Open close the connection.
                if (!StartsWith(line, "ICY 2")) return false;
            } else if (StartsWith(line, "icy-name")) {
                m_icy.name = AfterColon(line);
            } else if (StartsWith(line, "icy-genre")) {
                m_icy.genre = AfterColon(line);
            } else if (StartsWith(line, "icy-url")) {
                m_icy.url = AfterColon(line);
            } else if (StartsWith(line, "content-type")) {
                m_icy.contentType = AfterColon(line);
            } else if (StartsWith(line, "icy-pub")) {
                m_icy.pub = std::atoi(AfterColon(line).c_str());
            } else if (StartsWith(line, "icy-metaint")) {
                m_icy.metaInterval = SaneInterval(std::atol(AfterColon(line).c_str()));
            } else if (StartsWith(line, "icy-br")) {
                m_icy.bitrate = std::atoi(AfterColon(line).c_str());
            }
        }
        // Keep the unfinished line at the front and read on.
        std::memmove(m_data.data(), m_data.data() + m_pos, m_fill - m_pos);
        m_fill -= m_pos;
        m_pos = 0;
        if (m_fill >= kDataBufferSize - 1) return false; // one line of 1023 bytes
    }
}

// Moves the unread bytes to the front and appends one read behind them. This changes m_pos and
// m_fill, so a caller must not keep offsets into the buffer across the call.
bool CSHOUTcastFile::Refill() {
    std::memmove(m_data.data(), m_data.data() + m_pos, m_fill - m_pos);
    m_fill -= m_pos;
    m_pos = 0;
    if (m_fill >= m_data.size()) return false;
    const DWORD got = ReadRaw(m_data.data() + m_fill, DWORD(m_data.size() - m_fill));
    if (got == 0) return false;
    // If the read held nothing but the leftover terminator, kept becomes 0 and the result is still
    // true; Read then copies zero bytes and refills again.
    DWORD kept = got;
    if (m_skipTerminator && (m_data[m_fill] == '\r' || m_data[m_fill] == '\n')) {
        std::memmove(m_data.data() + m_fill, m_data.data() + m_fill + 1, got - 1);
        --kept;
    }
    m_skipTerminator = false;
    m_fill += kept;
    return true;
}

DWORD CSHOUTcastFile::Read(void* buffer, DWORD count) {
    if (!buffer || count == 0) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    DWORD written = 0;
    // Each pass either handles a metadata block or copies audio, so the caller receives audio
    // only. When the source ends, the count so far is returned, which may be short or 0.
    while (written < count) {
        if (m_pos >= m_fill && !Refill()) break;
        if (m_icy.metaInterval > 0 && m_toMetadata == 0) {
            // The length byte counts units of 16: a value of 3 means 48 bytes of text, 49 with the
            // length byte itself.
            const size_t length = size_t(m_data[m_pos]) * 16;
            // An empty block means nothing has changed, so the earlier title and URL stay and the
            // callback is not run.
            if (length == 0) {
                ++m_pos;
                m_toMetadata = m_icy.metaInterval;
                continue;
            }
            if (m_fill - m_pos < length + 1) {
                // A block of up to 4080 bytes does not fit 1 KiB: make room for it.
                if (m_data.size() < length + 1) m_data.resize(length + 1);
                // Refill moves the length byte to the front, and the next pass starts again from
                // it until the whole block is in. If the source ends first, the partial block is
                // never parsed.
                if (!Refill()) break;
                continue;
            }
            m_metadata.Parse(reinterpret_cast<const char*>(m_data.data() + m_pos + 1), length);
            m_pos += length + 1;
            m_toMetadata = m_icy.metaInterval;
            // Runs on the reading thread after Parse has released its lock, so the callback can
            // call Title and Url.
            if (m_callback) m_callback();
            continue;
        }
        // Copy the audio up to the next block in one piece.
        size_t n = std::min<size_t>(m_fill - m_pos, count - written);
        // Stops the copy at the next length byte: with 1024 bytes buffered, 4096 wanted and 300
        // left before the block, 300 are copied and the next pass reads the block.
        if (m_icy.metaInterval > 0) n = std::min<size_t>(n, size_t(m_toMetadata));
        std::memcpy(out + written, m_data.data() + m_pos, n);
        m_pos += n;
        written += DWORD(n);
        if (m_icy.metaInterval > 0) m_toMetadata -= int32_t(n);
    }
    return written;
}

// --- MPEG audio frames ------------------------------------------------------------

namespace mpegframe_detail {

// Kilobits per second, indexed by low sampling frequency, layer minus 1 and the header's bitrate
// index. There is no column for index 15, which DecodeMpegHeader rejects before the lookup.
const int kBitrates[2][3][15] = {
    // MPEG-1: layers I, II, III
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    // MPEG-2 and 2.5
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
const int kRates[3] = {44100, 48000, 32000};

// Bitrate and padding are left out because they may change from frame to frame. Channels are
// compared rather than the channel mode, so a switch between stereo and joint stereo still
// matches.
bool SameStream(const MpegFrameInfo& a, const MpegFrameInfo& b) {
    return a.mpeg25 == b.mpeg25 && a.lowSamplingFrequency == b.lowSamplingFrequency && a.layer == b.layer &&
           a.sampleRate == b.sampleRate && a.channels == b.channels;
}

} // namespace mpegframe_detail

// Expects the header's first byte in the top bits. 0xFFFB9064 decodes as MPEG-1 layer III with
// bitrate index 9 (128000), 44100 Hz, no padding and two channels.
bool DecodeMpegHeader(uint32_t h, MpegFrameInfo& info) {
    using namespace mpegframe_detail;
    // Reset first, so a rejected header leaves valid false and no values from an earlier frame.
    info = MpegFrameInfo{};
    if ((h & 0xFFE00000u) != 0xFFE00000u) return false;
    const int layerBits = int((h >> 17) & 3);
    const int rateIndex = int((h >> 10) & 3);
    const int bitrateIndex = int((h >> 12) & 15);
    // Layer 0 and rate 3 are reserved, and bitrate 15 is forbidden. Bitrate 0 means free format,
    // which gives no frame length to compute.
    if (layerBits == 0 || rateIndex == 3 || bitrateIndex == 0 || bitrateIndex == 15) return false;
    info.mpeg25 = !(h & (1u << 20));
    info.lowSamplingFrequency = info.mpeg25 || !(h & (1u << 19));
    info.layer = 4 - layerBits;
    // MPEG-2 halves the MPEG-1 rate and MPEG-2.5 quarters it: 44100 becomes 22050 or 11025.
    info.sampleRate = kRates[rateIndex] >> (info.mpeg25 ? 2 : info.lowSamplingFrequency ? 1 : 0);
    info.channelMode = int((h >> 6) & 3);
    info.channels = info.channelMode == 3 ? 1 : 2;
    info.bitrate = kBitrates[info.lowSamplingFrequency ? 1 : 0][info.layer - 1][bitrateIndex] * 1000;
    info.padding = int((h >> 9) & 1);
    info.samplesPerFrame = info.layer == 1 ? 384 : info.layer == 2 ? 1152 : info.lowSamplingFrequency ? 576 : 1152;
    info.valid = true;
    return true;
}

int MpegFrameLength(const MpegFrameInfo& info) {
    if (!info.valid || info.sampleRate <= 0) return 0;
    if (info.layer == 1) return (12 * info.bitrate / info.sampleRate + info.padding) * 4;
    if (info.layer == 2) return 144 * info.bitrate / info.sampleRate + info.padding;
    // A low-rate layer III frame has 576 samples instead of 1152, hence the doubled divisor: 64000
    // at 22050 Hz gives 208 bytes. At 128000 and 44100 Hz the length is 417, or 418 with padding.
    return 144 * info.bitrate / (info.lowSamplingFrequency ? info.sampleRate * 2 : info.sampleRate) + info.padding;
}

// The source is held by reference and must outlive the finder. The reconnect and pause functions
// may be empty.
MpegFrameFinder::MpegFrameFinder(YFileBase& source, std::function<bool()> reconnect,
                                 std::function<bool(DWORD)> pause)
    : m_source(source), m_reconnect(std::move(reconnect)), m_pause(std::move(pause)),
      m_buffer(kReadBufferSize), m_frame(1024) {}

void MpegFrameFinder::Clear() {
    m_fill = m_pos = 0;
    m_frameLength = 0;
    m_inStep = false;
    m_emptyReconnects = 0;
}

bool MpegFrameFinder::ReadMore(bool reconnect) {
    for (;;) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_pos, m_fill - m_pos);
        m_fill -= m_pos;
        m_pos = 0;
        if (m_fill < m_buffer.size()) {
            const DWORD got = m_source.Read(m_buffer.data() + m_fill, DWORD(m_buffer.size() - m_fill));
            if (got > 0) {
                m_fill += got;
                return true;
            }
        }
        if (!reconnect || !m_reconnect) return false;
        // A server that closes right after its header would be reconnected
        // to at once, forever: wait longer each time and give up after a few
        // reconnects that brought no frame.
        if (m_emptyReconnects >= kMaxEmptyReconnects) return false;
        // The first reconnect is made at once, the second after 250 ms, the third after 500 ms, as
        // far as the limit allows.
        if (m_emptyReconnects > 0) {
            const DWORD wait = 250u * DWORD(m_emptyReconnects);
            // A pause function that answers false ends the search. Without one the thread sleeps,
            // and the comma expression yields false so that the loop goes on.
            if (m_pause ? !m_pause(wait) : (std::this_thread::sleep_for(std::chrono::milliseconds(wait)), false))
                return false;
        }
        ++m_emptyReconnects;
        // Bytes of the old connection are dropped, so that half a frame is not joined to the start
        // of the new stream.
        m_fill = m_pos = 0;
        if (!m_reconnect()) return false;
    }
}

// Accepts a frame only when a matching header follows directly behind it, as sync bits also occur
// by chance inside audio data. Without advance the frame stays in the buffer, and the next call
// finds it again.
HRESULT MpegFrameFinder::FindFrame(MpegFrameInfo& out, bool advance, bool reconnect) {
    using namespace mpegframe_detail;
    m_frameLength = 0;
    bool needMore = false;
    size_t scanned = 0;
    for (;;) {
        if (needMore || m_fill - m_pos <= 4) {
            if (!ReadMore(reconnect)) return E_FAIL;
            needMore = false;
        }
        while (m_fill - m_pos > 4) {
            // Until a first frame is found, one call skips only a limited number of bytes, so a
            // source without MPEG audio is not read endlessly. After that the limit no longer
            // applies until Clear.
            if (!m_inStep && scanned > kReadBufferSize) return E_FAIL;
            MpegFrameInfo info;
            if (!DecodeMpegHeader(ReadBE32(m_buffer.data() + m_pos), info)) {
                ++m_pos;
                ++scanned;
                continue;
            }
            const size_t length = size_t(MpegFrameLength(info));
            if (length < 4) {
                ++m_pos;
                ++scanned;
                continue;
            }
            // The 4 extra bytes are the next frame's header: a 417-byte frame needs 421 bytes
            // buffered. A frame with nothing behind it when the source ends is therefore not
            // returned.
            if (m_fill - m_pos < length + 4) {
                needMore = true;
                break;
            }
            MpegFrameInfo next;
            if (!DecodeMpegHeader(ReadBE32(m_buffer.data() + m_pos + length), next) || !SameStream(info, next)) {
                // Moves on by one byte and not by length, because the real header may lie inside
                // the supposed frame.
                ++m_pos;
                ++scanned;
                continue;
            }
            if (m_frame.size() < length) m_frame.resize(length);
            std::memcpy(m_frame.data(), m_buffer.data() + m_pos, length);
            m_frameLength = int(length);
            if (advance) m_pos += length;
            m_inStep = true;
            // Only a found frame resets the count; bytes alone do not, so a server that sends no
            // frames still runs into the reconnect limit.
            m_emptyReconnects = 0;
            out = info;
            return S_OK;
        }
    }
}

} // namespace vek::ynf
