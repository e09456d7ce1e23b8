// The streaming service's download thread and its packet protocol.

#include "filters/ynf/NetStreamVek.h"

#include "platform/text/TextConv.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace vek::ynf {

namespace netstreamvek_detail {

// Downloads one movie from a streaming service over a socket, using packets that carry an id and a
// length. Run connects, makes the ring buffer, sends the opening request, fetches subtitles if the
// server flags them, walks the file's chunks to the movie data, loads the movie information and
// then keeps the ring filled. Each step needs what the one before it left behind, and the first
// failure ends the run. Start, Stop and RequestDownloadAt steer the thread through m_running,
// m_pending and the wake flag, while m_dataLock covers the results it shares.
constexpr uint32_t kRefillAbove = 0x10000;
constexpr uint32_t kReleaseStep = 0x80000;
constexpr int32_t kRangeLimit = 4096;

// Does no bounds check: the caller sizes b so that at + 4 lies within it.
void PutLE32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    WriteLE32(b.data() + at, v);
}

// Copies at most field - 1 bytes and writes no terminator, so b must be zeroed beforehand. A
// 70-byte text in a 64-byte field keeps its first 63 bytes, and the zero after them stays.
void PutField(std::vector<uint8_t>& b, size_t at, const std::string& text, size_t field) {
    std::memcpy(b.data() + at, text.data(), std::min(text.size(), field - 1));
}

// Gives 0 for a number that lies beyond the body. Where a missing value must not pass for a real
// 0, the caller also checks the body's size.
int32_t BodyInt(const std::vector<uint8_t>& body, size_t at) {
    return at + 4 <= body.size() ? int32_t(ReadLE32(body.data() + at)) : 0;
}

uint64_t NowMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

} // namespace netstreamvek_detail

YNetStreamVek::YNetStreamVek() = default;

YNetStreamVek::~YNetStreamVek() {
    StopAndWait();
    // Wiped only after the thread has been joined, as Run copies these settings when it starts.
    WipeSecret(m_proxy.password, sizeof m_proxy.password);
}

void YNetStreamVek::SetProxySettings(const ProxySettings& settings) {
    std::lock_guard<std::mutex> guard(m_settingsLock);
    m_proxy = settings;
}

ProxySettings YNetStreamVek::GetProxySettings() const {
    std::lock_guard<std::mutex> guard(m_settingsLock);
    return m_proxy;
}

void YNetStreamVek::SetBufferSettings(const BufferSettings& settings) {
    std::lock_guard<std::mutex> guard(m_settingsLock);
    m_buffers = settings;
}

// MakeMovieBuffer reads the settings once per run, so a change made after that counts from the
// next Start.
BufferSettings YNetStreamVek::GetBufferSettings() const {
    std::lock_guard<std::mutex> guard(m_settingsLock);
    return m_buffers;
}

std::vector<uint8_t> YNetStreamVek::GetSubtitleData() const {
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_subtitles;
}

std::string YNetStreamVek::GetMessageText() const {
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_message;
}

std::shared_ptr<YStreamBuffer> YNetStreamVek::HeaderBuffer() const {
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_header;
}

std::shared_ptr<YStreamBuffer> YNetStreamVek::MovieBuffer() const {
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_movie;
}

void YNetStreamVek::DeleteHeader() {
    std::lock_guard<std::mutex> guard(m_dataLock);
    m_header.reset();
}

BOOL YNetStreamVek::Start(const char* address) {
    if (!address) return FALSE;
    std::lock_guard<std::mutex> serial(m_threadLock);
    // A thread that has ended keeps the stream until Stop lets it go.
    if (m_thread.joinable()) return FALSE;
    ServiceUrlRecord url;
    ServiceParameterRecord parameters;
    // The URL form is tried first, then the parameter form; m_urlForm records which one matched
    // and so which request Open builds. If neither fits, nothing of the stream has been changed.
    if (ParseServiceUrl(address, url)) {
        m_urlForm = true;
        m_url = url;
        m_host = url.host.substr(0, 63);
        m_port = url.port;
    } else if (ParseServiceParameters(address, parameters)) {
        m_urlForm = false;
        m_parameters = parameters;
        m_host = parameters.host.substr(0, 63);
        m_port = parameters.port;
    } else {
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> guard(m_endLock);
        m_ended = false;
    }
    m_pending = -1;
    m_complete = false;
    m_running = true;
    m_started = true;
    // Clears a wake left by an earlier Stop, which sets the flag even without a thread.
    ResetWake();
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        m_running = false;
        m_started = false;
        m_host.clear();
        std::lock_guard<std::mutex> guard(m_endLock);
        m_ended = true;
        return FALSE;
    }
    return TRUE;
}

void YNetStreamVek::Stop() {
    std::lock_guard<std::mutex> serial(m_threadLock);
    // Must come before the socket is closed: ReceivePacket looks at m_running to tell a receive
    // cut by Stop from a failure of the server.
    m_running = false;
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        m_woken = true;
    }
    m_wakeSignal.notify_all();
    if (!m_thread.joinable()) return;
    // A receive blocked on the server ends when the socket closes.
    m_socket.Close();
    std::unique_lock<std::mutex> guard(m_endLock);
    // After a timeout the thread stays joinable, so Start refuses until a later Stop or
    // StopAndWait has joined it.
    if (m_endSignal.wait_for(guard, std::chrono::milliseconds(kStopWaitMs), [this] { return m_ended; })) {
        guard.unlock();
        m_thread.join();
    } else {
        std::fprintf(stderr, "vek: the service download thread did not stop in time; it is left running\n");
    }
}

void YNetStreamVek::StopAndWait() {
    Stop();
    std::lock_guard<std::mutex> serial(m_threadLock);
    if (m_thread.joinable()) m_thread.join();
}

// The position counts from the start of the movie data, not of the file; RangeDownload adds
// m_movieDataStart. A newer request replaces one the thread has not yet taken.
BOOL YNetStreamVek::RequestDownloadAt(int32_t position) {
    m_pending = int64_t(position);
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        m_woken = true;
    }
    m_wakeSignal.notify_all();
    return TRUE;
}

// Returns on a wake or when the time is up and clears the flag either way, so the caller has to
// check m_running and the pending request itself.
void YNetStreamVek::WaitForWake(int timeoutMs) {
    std::unique_lock<std::mutex> guard(m_wakeLock);
    if (timeoutMs < 0)
        m_wakeSignal.wait(guard, [this] { return m_woken; });
    else
        m_wakeSignal.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return m_woken; });
    m_woken = false;
}

void YNetStreamVek::ResetWake() {
    std::lock_guard<std::mutex> guard(m_wakeLock);
    m_woken = false;
}

// Sends the id, the body length and the body in one call, both numbers little-endian. The 16-byte
// body of a range request makes 24 bytes, and a shorter count sent is a failure.
bool YNetStreamVek::SendPacket(int32_t id, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> bytes(8 + body.size());
    WriteLE32(bytes.data(), uint32_t(id));
    WriteLE32(bytes.data() + 4, uint32_t(body.size()));
    if (!body.empty()) std::memcpy(bytes.data() + 8, body.data(), body.size());
    return m_socket.Send(bytes.data(), int(bytes.size())) == int(bytes.size());
}

// Waits for a packet with the wanted id. Answers have a 12-byte header, one number longer than
// what SendPacket writes: id, body length and the server's error code.
bool YNetStreamVek::ReceivePacket(int32_t wanted, Packet& packet) {
    for (;;) {
        uint8_t header[12];
        // A receive cut by Stop closing the socket is no error of the server's.
        if (m_socket.Receive(header, 12) != 12) {
            if (m_running.load()) m_error = kErrReceive;
            return false;
        }
        const int32_t id = int32_t(ReadLE32(header));
        const int32_t length = int32_t(ReadLE32(header + 4));
        m_serverError = int32_t(ReadLE32(header + 8));
        // The body is left unread here, so the connection cannot be used for further packets; the
        // callers give up and Run closes it.
        if (m_serverError != 0) {
            m_error = kErrServerCode;
            return false;
        }
        // A length the protocol cannot carry is a broken answer, not a size to allocate.
        if (length < 0 || length > kMaxPacketBody) {
            m_error = kErrReceive;
            return false;
        }
        packet.id = id;
        // Sized to exactly what was announced, so the callers can check their fixed fields against
        // body.size().
        packet.body.assign(size_t(length), 0);
        if (length > 0 && m_socket.Receive(packet.body.data(), length) != length) {
            if (m_running.load()) m_error = kErrReceive;
            return false;
        }
        // Packets of another kind (the rest of an abandoned transfer) are passed over while running.
        if (id == wanted) return true;
        // Without this test a server that keeps sending other packets could hold the thread here
        // after Stop.
        if (!m_running.load()) return false;
    }
}

bool YNetStreamVek::MakeMovieBuffer() {
    const BufferSettings settings = GetBufferSettings();
    std::shared_ptr<YStreamBuffer> buffer;
    // A negative size becomes 0; cast directly, -1 would ask for 4294967295 bytes.
    const uint32_t size = settings.size > 0 ? uint32_t(settings.size) : 0;
    if (settings.mode == 0) {
        buffer = std::make_shared<YMStreamBuffer>(size);
        if (buffer->Capacity() == 0) {
            TranslateStreamEvent(kErrMemoryBuffer, 0);
            return false;
        }
    } else if (settings.mode == 1) {
        // The path may fill all 260 units without a terminator, so the count stops at whichever
        // comes first.
        size_t length = 0;
        while (length < 260 && settings.path[length]) ++length;
        const std::wstring wide = vek::text::Utf16ToWide(std::u16string_view(settings.path, length));
        const std::string path = WideToAnsi(wide.c_str());
        buffer = std::make_shared<YFStreamBuffer>(size, path);
        if (buffer->Capacity() == 0) {
            buffer = std::make_shared<YMStreamBuffer>(0x800000);
            if (buffer->Capacity() == 0) {
                TranslateStreamEvent(kErrFileAndMemoryBuffer, 0);
                return false;
            }
            // A notice, not a failure: the run goes on with 8 MiB of memory in place of the file.
            TranslateStreamEvent(kErrFileBufferFallback, 0);
        }
    } else {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_dataLock);
    m_movie = std::move(buffer);
    return true;
}

bool YNetStreamVek::Open() {
    using namespace netstreamvek_detail;
    std::vector<uint8_t> body;
    if (m_urlForm) {
        // A text of up to 2048 bytes follows the leading number, and 4 + 2048 fills the body
        // exactly.
        body.assign(2052, 0);
        PutLE32(body, 0, 1003);
        PutField(body, 4, m_url.pathQuery, 2049);
    } else {
        // The fields lie end to end: 4 + 64 = 68, 68 + 36 = 104, two numbers up to 112, then four
        // fields of 64 up to 368.
        body.assign(368, 0);
        PutLE32(body, 0, 1002);
        PutField(body, 4, m_parameters.parameter1, 64);
        PutField(body, 68, m_parameters.parameter2, 36);
        PutLE32(body, 104, uint32_t(m_parameters.number1));
        PutLE32(body, 108, uint32_t(m_parameters.number2));
        for (int i = 0; i < 4; ++i) PutField(body, 112 + 64 * size_t(i), m_parameters.parameters3to6[i], 64);
    }
    if (!SendPacket(0, body)) return false;
    Packet reply;
    if (!ReceivePacket(0, reply)) return false;
    // The answer must hold its fixed fields, and its data block within the body.
    if (reply.body.size() < 400) {
        m_error = kErrReceive;
        return false;
    }
    // The data block starts at byte 400, so a blockLength of 100 needs a body of at least 500
    // bytes.
    const int32_t blockLength = BodyInt(reply.body, 396);
    if (blockLength < 0 || blockLength > 2048 || 400 + size_t(blockLength) > reply.body.size()) {
        m_error = kErrReceive;
        return false;
    }
    {
        // Stored before the refusal is checked, so GetMessageText can give the server's text for a
        // refused request too.
        std::lock_guard<std::mutex> guard(m_dataLock);
        m_message = FieldText(reinterpret_cast<const char*>(reply.body.data() + 12), 256);
    }
    if (BodyInt(reply.body, 8) != 0) {
        m_error = kErrRefused;
        return false;
    }
    m_subtitleFlag = BodyInt(reply.body, 4) != 0 ? 1 : 0;
    // A Stop that came during the exchange ends the run here without an error.
    return m_running.load();
}

// The answer to packet 3 gives the total size; packets with id 4 then bring the data, each with
// its byte count at 4 and the bytes from 8 on.
bool YNetStreamVek::FetchSubtitles() {
    using namespace netstreamvek_detail;
    std::vector<uint8_t> request(4, 0);
    PutLE32(request, 0, 4096);
    if (!SendPacket(3, request)) return false;
    Packet packet;
    if (!ReceivePacket(3, packet)) return false;
    const int32_t total = BodyInt(packet.body, 0);
    // The size test catches an empty body, which BodyInt would read as a total of 0. The upper
    // limit holds before memory is reserved.
    if (packet.body.size() < 4 || total < 0 || total > kMaxSubtitleData) {
        m_error = kErrReceive;
        return false;
    }
    std::vector<uint8_t> data;
    data.reserve(size_t(total));
    OnNetStreamEvent(event_GetSub, 0);
    while (m_running.load() && data.size() < size_t(total)) {
        if (!ReceivePacket(4, packet)) return false;
        const int32_t n = BodyInt(packet.body, 4);
        if (packet.body.size() < 8 || n < 0 || 8 + size_t(n) > packet.body.size()) {
            m_error = kErrReceive;
            return false;
        }
        // Data beyond the announced total are not kept.
        const size_t take = std::min(size_t(n), size_t(total) - data.size());
        data.insert(data.end(), packet.body.begin() + 8, packet.body.begin() + 8 + ptrdiff_t(take));
        if (n == 0) {
            m_error = kErrReceive; // no progress: the total cannot be reached
            return false;
        }
    }
    std::lock_guard<std::mutex> guard(m_dataLock);
    m_subtitles = std::move(data);
    return m_running.load();
}

// Reads up to 4096 bytes at a file offset into out, which must have room for count bytes. It takes
// a single data packet, so fewer bytes may come back, and 0 means failure; callers compare the
// result with what they asked for.
int32_t YNetStreamVek::RangeRead(int32_t offset, int32_t count, uint8_t* out) {
    using namespace netstreamvek_detail;
    if (count < 1 || count > kRangeLimit || offset < 0) return 0;
    std::vector<uint8_t> request(16, 0);
    PutLE32(request, 4, uint32_t(offset));
    PutLE32(request, 8, uint32_t(count));
    PutLE32(request, 12, 4096);
    if (!SendPacket(1, request)) return 0;
    Packet packet;
    // The order matters: the answer with id 1 comes first, then the data with id 2, and both use
    // the same packet object.
    if (!ReceivePacket(1, packet) || !ReceivePacket(2, packet)) return 0;
    const int32_t n = BodyInt(packet.body, 4);
    if (packet.body.size() < 8 || n < 0 || 8 + size_t(n) > packet.body.size()) return 0;
    // No more than was asked for.
    const int32_t take = std::min(n, count);
    std::memcpy(out, packet.body.data() + 8, size_t(take));
    return take;
}

// Leaves the file header in m_fileHeader and the start of the movi contents in m_movieOffset, both
// of which FetchInformation needs. A chunk with an id not tested here is not skipped by its size:
// the walk goes on directly after its 8-byte head.
bool YNetStreamVek::WalkChunks() {
    uint8_t head[8];
    if (RangeRead(0, 8, head) != 8) return false;
    int64_t position = 8;
    while (m_running.load()) {
        // Keeps the cast below within 32 bits, also after the 8 bytes of the head are added.
        if (position > 0x7FFFFFF0) return false;
        if (RangeRead(int32_t(position), 8, head) != 8) return false;
        position += 8;
        const uint32_t id = ReadLE32(head);
        const int32_t size = int32_t(ReadLE32(head + 4));
        if (id == Fourcc("vekh")) {
            if (RangeRead(int32_t(position), 84, m_fileHeader) != 84) return false;
            // A chunk size must be positive and move the walk on.
            if (size < 0) return false;
            // A size of 0 is accepted, as the head has already moved the walk on by 8. A vekh
            // chunk with its head at 8 and a size of 84 puts the next head at 16 + 84 = 100.
            position += size;
        } else if (id == Fourcc("minf")) {
            if (size < 0) return false;
            position += size;
        } else if (id == Fourcc("movi")) {
            m_movieOffset = int32_t(position);
            return true;
        }
    }
    return false;
}

bool YNetStreamVek::FetchInformation() {
    using namespace netstreamvek_detail;
    const int32_t total = int32_t(ReadLE32(m_fileHeader + 12));
    const int32_t size = int32_t(ReadLE32(m_fileHeader + 16));
    const int32_t compressed = int32_t(ReadLE32(m_fileHeader + 20));
    // A compressed size of 0 means the data are sent as they are. With size 50000 and compressed
    // 12000, 12000 bytes are fetched and expanded to 50000.
    const int32_t transfer = compressed != 0 ? compressed : size;
    // Both sizes come from the file and are limited before they decide how much memory is taken.
    if (size <= 0 || size > kMaxMovieInformation || transfer <= 0 || transfer > kMaxMovieInformation) {
        m_error = kErrReceive;
        return false;
    }
    std::vector<uint8_t> request(16, 0);
    PutLE32(request, 4, uint32_t(m_movieOffset));
    PutLE32(request, 8, uint32_t(transfer));
    PutLE32(request, 12, 4096);
    if (!SendPacket(1, request)) return false;
    Packet packet;
    if (!ReceivePacket(1, packet)) return false;
    const int32_t announced = BodyInt(packet.body, 8);
    // The server sends what was asked for, no more.
    if (packet.body.size() < 12 || announced < 0 || announced > transfer) {
        m_error = kErrReceive;
        return false;
    }
    std::vector<uint8_t> received;
    received.reserve(size_t(announced));
    uint64_t lastReport = NowMs();
    while (received.size() < size_t(announced)) {
        if (!m_running.load()) return false;
        if (!ReceivePacket(2, packet)) return false;
        const int32_t n = BodyInt(packet.body, 4);
        // A count of 0 is refused as well, since the loop would make no progress on it.
        if (packet.body.size() < 8 || n <= 0 || 8 + size_t(n) > packet.body.size()) {
            m_error = kErrReceive;
            return false;
        }
        const size_t take = std::min(size_t(n), size_t(announced) - received.size());
        received.insert(received.end(), packet.body.begin() + 8, packet.body.begin() + 8 + ptrdiff_t(take));
        if (NowMs() - lastReport > 1000) {
            lastReport = NowMs();
            // Widened to 64 bits before the multiplication. The divisor cannot be 0, because the
            // loop is entered only while fewer than announced bytes are in.
            OnNetStreamEvent(event_GetHdr, int(uint64_t(received.size()) * 100 / uint64_t(announced)));
        }
    }
    OnNetStreamEvent(event_GetHdr, 100);
    auto header = std::make_shared<YMStreamBuffer>(uint32_t(size));
    if (header->Capacity() == uint32_t(size)) {
        header->Reset(0);
        if (compressed == 0) {
            if (!received.empty()) header->Write(received.data(), uint32_t(received.size()));
        } else {
            std::vector<uint8_t> expanded(static_cast<size_t>(size), 0);
            // Goes into uncompress as the room available and comes back as the bytes produced; the
            // result is written only when it is exactly size.
            uLongf length = uLongf(size);
            if (uncompress(expanded.data(), &length, received.data(), uLong(received.size())) == Z_OK &&
                length == uLongf(size))
                header->Write(expanded.data(), uint32_t(size));
        }
        std::lock_guard<std::mutex> guard(m_dataLock);
        m_header = std::move(header);
    }
    m_transferSize = transfer;
    // Worked out in 64 bits and clamped. With total 1000000, m_movieOffset 2048 and transfer
    // 12000, the movie data start at 14056 and are 985944 bytes long. A total that is too small
    // gives 0, and DownloadMovie then has nothing to fetch.
    const int64_t movie = int64_t(total) - m_movieOffset - transfer - 8;
    m_movieDataStart = int32_t(std::min<int64_t>(int64_t(m_movieOffset) + transfer + 8, 0x7FFFFFFF));
    m_movieSize = int32_t(std::clamp<int64_t>(movie, 0, 0x7FFFFFFF));
    return true;
}

// Copies one range of the movie data into the ring buffer. True means that the caller may go on,
// whether the range is complete or was cut short by a new request; false ends the download.
bool YNetStreamVek::RangeDownload(int32_t offset, int32_t count) {
    using namespace netstreamvek_detail;
    const std::shared_ptr<YStreamBuffer> movie = MovieBuffer();
    std::vector<uint8_t> request(16, 0);
    PutLE32(request, 4, uint32_t(int64_t(m_movieDataStart) + offset));
    PutLE32(request, 8, uint32_t(count));
    PutLE32(request, 12, 4096);
    if (!SendPacket(1, request)) return false;
    Packet packet;
    // Data packets left over from a transfer cut short have id 2 and are dropped while this waits
    // for id 1.
    if (!ReceivePacket(1, packet)) return false;
    const int32_t announced = BodyInt(packet.body, 8);
    // DownloadMovie limits count to the free space, so an answer longer than count could overrun
    // the ring.
    if (packet.body.size() < 12 || announced > count) {
        m_error = kErrReceive;
        return false;
    }
    if (announced <= 0) return true;
    int64_t arrived = 0;
    // Looked at between packets, so a seek does not wait for the rest of a long range. What has
    // already been written stays in the ring.
    while (!IsRequestPending()) {
        if (!m_running.load()) return false;
        if (!ReceivePacket(2, packet)) return false;
        const int32_t n = BodyInt(packet.body, 4);
        if (packet.body.size() < 8 || n <= 0 || 8 + size_t(n) > packet.body.size()) {
            m_error = kErrReceive;
            return false;
        }
        const int32_t take = int32_t(std::min<int64_t>(n, announced - arrived));
        if (take > 0 && !movie->Write(packet.body.data() + 8, uint32_t(take))) {
            m_error = kErrReceive;
            return false;
        }
        arrived += take;
        if (arrived >= announced) return true;
    }
    return true; // a new request ends this transfer early
}

void YNetStreamVek::DownloadMovie() {
    using namespace netstreamvek_detail;
    const std::shared_ptr<YStreamBuffer> movie = MovieBuffer();
    // Positions here run from 0 at the start of the movie data, as they do in the ring buffer.
    const int64_t end = m_movieSize.load();
    int64_t p = 0;
    ResetWake();
    movie->Reset(0);
    while (m_running.load() && p >= 0 && p < end) {
        // Asks for all the free space in one transfer: with 0x800000 bytes free and 985944 left,
        // the whole rest is requested at once.
        const int64_t count = std::min<int64_t>(movie->FreeSpace(), end - p);
        if (count > 0 && !RangeDownload(int32_t(p), int32_t(count))) return;
        // Taken from the ring rather than from count, because a transfer ended by a request has
        // written less.
        p = movie->End();
        bool moved = false;
        if (p < end) {
            bool refill = false;
            while (m_running.load()) {
                if (IsRequestPending()) {
                    moved = true;
                    break;
                }
                // The next range is requested only once more than 65536 bytes are free, which
                // avoids many tiny transfers while the reader slowly makes room.
                if (movie->FreeSpace() > kRefillAbove) {
                    refill = true;
                    break;
                }
                movie->ReleaseBytes(kReleaseStep);
                WaitForWake(10);
            }
            if (refill) continue;
            if (!moved) return;
        } else if (m_running.load()) {
            m_complete = true;
            WaitForWake(-1);
            if (!m_running.load() || !IsRequestPending()) return;
            // Cleared before the download restarts, so the movie no longer counts as fully loaded.
            m_complete = false;
            moved = true;
        }
        if (!moved) return;
        // Comes before the exchange, so a request that arrives between the two keeps its wake.
        ResetWake();
        const int64_t request = m_pending.exchange(-1);
        if (request >= 0 && request < end) movie->Reset(uint32_t(request));
        // A request outside the movie data fails the loop's condition and ends the download.
        p = request;
    }
}

void YNetStreamVek::Run() {
    // Both codes belong to one run; an error from an earlier one would otherwise be reported again
    // at the end.
    m_error = 0;
    m_serverError = 0;
    for (;;) {
        {
            const ProxySettings proxy = GetProxySettings();
            const std::string host = FieldText(proxy.host, sizeof proxy.host);
            const std::string user = FieldText(proxy.user, sizeof proxy.user);
            std::string password = FieldText(proxy.password, sizeof proxy.password);
            m_socket.SetProxy(proxy.type, host.c_str(), proxy.port, user.c_str(), password.c_str(), proxy.authenticate);
            WipeSecret(password.data(), password.size());
        }
        if (!m_socket.Connect(m_host.c_str(), m_port)) {
            if (m_running.load()) m_error = kErrConnect;
            break;
        }
        OnNetStreamEvent(event_Start, 0);
        // Made before the opening request, so a buffer that cannot be had costs no exchange with
        // the server. MakeMovieBuffer reports its own failures and leaves m_error at 0.
        if (!MakeMovieBuffer()) break;
        if (!Open()) break;
        if (GetSubtitleFlag() && !FetchSubtitles()) break;
        if (!WalkChunks()) break;
        if (!FetchInformation()) break;
        // Drops a position asked for before the movie data were located; requests count from
        // event_Ready on.
        m_pending = -1;
        OnNetStreamEvent(event_Ready, 0);
        DownloadMovie();
        break;
    }
    m_socket.Close();
    // Cleared before event_End, so its handler already sees the stream as no longer running.
    m_running = false;
    OnNetStreamEvent(event_End, 0);
    // The value sent along depends on the code: the socket's error for a failed connection, the
    // server's number for a server error, otherwise 0.
    if (m_error == kErrConnect)
        TranslateStreamEvent(m_error, m_socket.SocketError());
    else if (m_error == kErrServerCode)
        TranslateStreamEvent(m_error, m_serverError);
    else if (m_error)
        TranslateStreamEvent(m_error, 0);
    {
        std::lock_guard<std::mutex> guard(m_dataLock);
        // Only the ring buffer is dropped here. The header, subtitles and message outlive the
        // thread, and the header stays until DeleteHeader or a later run replaces it.
        m_movie.reset();
    }
    std::lock_guard<std::mutex> guard(m_endLock);
    // The last state the thread changes, because Stop goes on to join it once this is true.
    m_ended = true;
    m_endSignal.notify_all();
}

} // namespace vek::ynf
