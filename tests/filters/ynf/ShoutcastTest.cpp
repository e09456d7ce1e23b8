// SHOUTcast radio: the ICY header, metadata taken out of the audio, the
// metadata texts and the MPEG frame finder, against scripted ICY servers on
// loopback sending an MP3 made with the ffmpeg tool.

#include "filters/ynf/ShoutcastFile.h"

#include "tests/filters/ynf/YnfTestSupport.h"
#include "tests/platform/net/TestServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <sys/socket.h>
#include <string>
#include <vector>

namespace {

using vek::ynf::CSHOUTcastFile;
using vek::ynf::MpegFrameFinder;
using vek::ynf::MpegFrameInfo;

// Returns what the command writes to its standard output, or an empty string if it cannot be
// started. The exit code is not looked at, so callers notice a missing tool by the empty result.
// pclose waits for the command, so files it writes are complete on return.
std::string RunTool(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

struct Mp3Fixture {
    std::string bytes;
    std::vector<int> frameSizes; // ffprobe's packets, in order
};

// A 3 s MP3 at 44.1 kHz without ID3 tag and Xing frame, and ffprobe's view of it.
const Mp3Fixture& TestMp3() {
    // Built once, on first use, and then shared by the tests, so the tools run one time per
    // process and references to the fixture stay valid.
    static const Mp3Fixture fixture = [] {
        Mp3Fixture f;
        const std::string path = ynftest::TempDir() + "/radio.mp3";
        RunTool("ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=3 -ar 44100 -ac 2 "
                "-c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 " + path);
        std::ifstream in(path, std::ios::binary);
        f.bytes.assign(std::istreambuf_iterator<char>(in), {});
        std::istringstream sizes(RunTool("ffprobe -v error -show_entries packet=size -of csv=p=0 " + path));
        // With these options ffprobe prints one bare number per packet; reading stops at the first
        // text that is not a number.
        for (int size; sizes >> size;) f.frameSizes.push_back(size);
        return f;
    }();
    return fixture;
}

// Reads the HTTP request of a raw connection; its text.
std::string ReadRequestHead(int fd) {
    // Reading single bytes keeps the loop from taking anything beyond the blank line. It also ends
    // when the client closes, and then returns whatever came so far.
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) head += c;
    return head;
}

// The metadata block after the k-th interval: length bytes 0, 2 and 255 in turn.
std::string MetadataBlock(int k) {
    const int lengths[] = {0, 2, 255};
    // The length byte counts units of 16 bytes. Block 0 is a single zero byte without text; block
    // 1 is the byte 2 and 32 bytes, "StreamTitle='t1';" taking 17 and zeros the rest; block 2 is
    // the byte 255, the largest there is, and 4080 bytes.
    const int l = lengths[k % 3];
    std::string text;
    if (l == 2) text = "StreamTitle='t" + std::to_string(k) + "';"; // fits 32 bytes
    if (l == 255) text = "StreamTitle='long " + std::to_string(k) + "';StreamUrl='http://x/" + std::to_string(k) + "';";
    text.resize(size_t(l) * 16, '\0');
    return std::string(1, char(l)) + text;
}

// The audio with a block after every `interval` bytes.
std::string WithMetadata(const std::string& audio, size_t interval, int* blocks = nullptr) {
    std::string out;
    int k = 0;
    for (size_t at = 0; at < audio.size(); at += interval) {
        out += audio.substr(at, interval);
        // Only a full interval is followed by a block. 9000 bytes at 4000 give blocks after 4000
        // and 8000 and none after the last 1000; at 1500 the sixth block ends the body. `interval`
        // must not be 0, or the loop would not advance.
        if (at + interval <= audio.size()) out += MetadataBlock(k++);
    }
    if (blocks) *blocks = k;
    return out;
}

// A scripted ICY server; every connection gets `head` and then `body`.
class IcyServer {
public:
    // firstOnly: later connections get the head alone (the station went quiet).
    IcyServer(std::string head, std::string body, bool firstOnly = false)
        : head_(std::move(head)), body_(std::move(body)), firstOnly_(firstOnly), server_([this](int fd) {
              // The request is read to its end before anything is sent, so that the tests can
              // check its header lines.
              const std::string request = ReadRequestHead(fd);
              bool first;
              {
                  // The handler and the test's own calls to Requests can run on different threads.
                  // Storing the request and finding out whether it is the first happen under one
                  // lock, so two connections cannot both count as first.
                  std::lock_guard<std::mutex> guard(lock_);
                  requests_.push_back(request);
                  first = requests_.size() == 1;
              }
              // Sent in small pieces, so that header lines and blocks are split across reads.
              const std::string all = head_ + (first || !firstOnly_ ? body_ : std::string());
              for (size_t at = 0; at < all.size(); at += 700)
                  if (!nettest::WriteAll(fd, all.data() + at, std::min<size_t>(700, all.size() - at))) return;
          }) {}
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(server_.port()) + "/stream"; }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> guard(lock_);
        return requests_;
    }
    int Connections() const { return server_.Connections(); }

private:
    std::string head_, body_;
    bool firstOnly_;
    std::mutex lock_;
    std::vector<std::string> requests_;
    // Declared last so that it is built after, and destroyed before, the strings, the lock and the
    // list its handler uses. Moving it up would let a connection reach members that do not exist
    // yet or any more.
    nettest::TcpServer server_;
};

// Collects audio until Read returns 0. The 3000-byte buffer does not line up with an interval of
// 4000, so a request can span a metadata block and the reader has to take it out in the middle.
std::string ReadAudio(CSHOUTcastFile& file) {
    std::string out;
    char buffer[3000];
    for (DWORD n; (n = file.Read(buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    return out;
}

TEST(ShoutcastReader, TakesTheMetadataOutOfTheAudio) {
    const Mp3Fixture& mp3 = TestMp3();
    ASSERT_FALSE(mp3.bytes.empty()) << "ffmpeg could not make the MP3";
    int blocks = 0;
    const std::string body = WithMetadata(mp3.bytes, 4000, &blocks);
    IcyServer server("ICY 200 OK\r\nicy-name: Test Radio\r\nicy-metaint: 4000\r\nicy-br:128\r\ncontent-type:audio/mpeg\r\n\r\n",
                     body);
    CSHOUTcastFile file(10000, "SHOUTcast Reader");
    int texts = 0;
    // Set before Open, so that a text read while opening would be counted as well.
    file.SetMetadataCallback([&] { ++texts; });
    ASSERT_TRUE(file.Open(server.Url().c_str()));
    EXPECT_EQ(file.Response().status, "ICY 200 OK");
    EXPECT_EQ(file.Response().name, " Test Radio") << "stored after the colon, spaces included";
    EXPECT_EQ(file.Response().metaInterval, 4000);
    EXPECT_EQ(file.Response().bitrate, 128);
    EXPECT_EQ(file.Response().contentType, "audio/mpeg");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("Icy-MetaData: 1\r\n"), std::string::npos) << requests[0];
    EXPECT_EQ(requests[0].find("Range:"), std::string::npos);
    EXPECT_NE(requests[0].find("User-Agent: SHOUTcast Reader"), std::string::npos);

    EXPECT_EQ(ReadAudio(file), mp3.bytes);
    // One text per block with a length byte other than 0.
    EXPECT_EQ(texts, blocks - (blocks + 2) / 3);
    const int last = blocks - 1;
    // The text left at the end is that of the last block. If that block is one of the empty ones,
    // neither branch applies and the text is not checked.
    if (last % 3 == 2) {
        EXPECT_EQ(file.Metadata().Title(), "long " + std::to_string(last));
        EXPECT_EQ(file.Metadata().Url(), "http://x/" + std::to_string(last));
    } else if (last % 3 == 1) {
        EXPECT_EQ(file.Metadata().Title(), "t" + std::to_string(last));
        // The long text two blocks earlier had a URL, so this also shows that a new text drops the
        // URL of the one before.
        EXPECT_FALSE(file.Metadata().HasUrl());
    }
}

TEST(ShoutcastReader, HeaderForms) {
    const std::string audio = TestMp3().bytes.substr(0, 9000);
    struct Case {
        const char* name;
        std::string head;
        bool opens;
        int interval; // the interval the body is made with (0: none)
        int readInterval;
    };
    // Where `interval` is 0 the body holds plain audio, so a reader that took a bad icy-metaint at
    // its word would lose audio bytes or fail the interval check. The over-long header line of the
    // last row has 9 + 1100 = 1109 bytes before its line end.
    const Case cases[] = {
        {"no interval: everything is audio", "ICY 200 OK\r\n\r\n", true, 0, 0},
        {"newline only, split pairs", "ICY 200 OK\nicy-metaint:1000\n\r\n", true, 1000, 1000},
        {"negative interval", "ICY 200 OK\r\nicy-metaint:-16\r\n\r\n", true, 0, 0},
        {"absurd interval", "ICY 200 OK\r\nicy-metaint:2000000000\r\n\r\n", true, 0, 0},
        {"Icecast's HTTP answer", "HTTP/1.0 200 OK\r\nicy-metaint: 1500\r\nContent-Type: audio/mpeg\r\n\r\n", true,
         1500, 1500},
        {"refused", "ICY 401 Service Unavailable\r\n\r\n", false, 0, 0},
        {"a line of 1023 bytes", "ICY 200 OK\r\nicy-name:" + std::string(1100, 'n') + "\r\n\r\n", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IcyServer server(c.head, c.interval ? WithMetadata(audio, size_t(c.interval)) : audio);
        CSHOUTcastFile file(10000, "SHOUTcast Reader");
        ASSERT_EQ(bool(file.Open(server.Url().c_str())), c.opens);
        if (!c.opens) continue;
        EXPECT_EQ(file.Response().metaInterval, c.readInterval);
        EXPECT_EQ(ReadAudio(file), audio);
    }
    // A header cut short by the server's close.
    IcyServer cut("ICY 200 OK\r\nicy-metaint:", "");
    CSHOUTcastFile file(10000, "SHOUTcast Reader");
    EXPECT_FALSE(file.Open(cut.Url().c_str()));
}

TEST(ShoutcastMetadata, ParseTable) {
    struct Case {
        std::string text;
        bool hasTitle;
        std::string title;
        bool hasUrl;
        std::string url;
    };
    // A text without its closing quote runs to the end of the input. The last row gives its length
    // of 18 explicitly, since the string would otherwise stop at the zero byte and not contain
    // what follows it; the title must still end at that zero.
    const Case cases[] = {
        {"StreamTitle='Song';StreamUrl='x';", true, "Song", true, "x"},
        {"StreamTitle='Song without end", true, "Song without end", false, ""},
        {"StreamUrl='only';", false, "", true, "only"},
        {"StreamUrl='u';StreamTitle='t';", true, "t", false, ""}, // the URL is looked for after the title
        {"nothing here", false, "", false, ""},
        {std::string("StreamTitle='a\0b';", 18), true, "a", false, ""},
    };
    for (const Case& c : cases) {
        vek::ynf::CMetaData m;
        m.Parse(c.text.data(), c.text.size());
        EXPECT_EQ(m.HasTitle(), c.hasTitle) << c.text;
        EXPECT_EQ(m.Title(), c.title) << c.text;
        EXPECT_EQ(m.HasUrl(), c.hasUrl) << c.text;
        EXPECT_EQ(m.Url(), c.url) << c.text;
    }
    // Never beyond the length given.
    vek::ynf::CMetaData m;
    const char text[] = "StreamTitle='abcdef';";
    // "StreamTitle='" takes 13 of the 16 bytes, which leaves "abc" for the title, although the
    // array goes on.
    m.Parse(text, 16);
    EXPECT_EQ(m.Title(), "abc");
}

TEST(MpegFrames, HeaderTable) {
    struct Case {
        uint32_t header;
        bool valid;
        int layer, rate, bitrate, samples, channels, length;
    };
    const Case cases[] = {
        {0xFFFB9064, true, 3, 44100, 128000, 1152, 2, 417},  // MPEG-1 layer III 128k
        {0xFFFB9264, true, 3, 44100, 128000, 1152, 2, 418},  // padded
        {0xFFFBEAC4, true, 3, 32000, 320000, 1152, 1, 1441}, // 320k at 32 kHz, mono, padded
        {0xFFF38064, true, 3, 22050, 64000, 576, 2, 208},    // MPEG-2 layer III
        {0xFFE38064, true, 3, 11025, 64000, 576, 2, 417},    // MPEG-2.5
        {0xFFFD8004, true, 2, 44100, 128000, 1152, 2, 417},  // layer II
        {0xFFFF9004, true, 1, 44100, 288000, 384, 2, 312},   // layer I
        {0xFFF90004, false, 0, 0, 0, 0, 0, 0},               // free format bitrate
        {0xFFFBF064, false, 0, 0, 0, 0, 0, 0},               // bitrate index 15
        {0xFFFB9C64, false, 0, 0, 0, 0, 0, 0},               // rate index 3
        {0xFFF99064, false, 0, 0, 0, 0, 0, 0},               // layer bits 0
        {0xFFDB9064, false, 0, 0, 0, 0, 0, 0},               // no sync
    };
    for (const Case& c : cases) {
        MpegFrameInfo info;
        ASSERT_EQ(vek::ynf::DecodeMpegHeader(c.header, info), c.valid) << std::hex << c.header;
        // The zeros in the refused rows are only fillers; what `info` holds after a refusal is not
        // checked.
        if (!c.valid) continue;
        EXPECT_EQ(info.layer, c.layer) << std::hex << c.header;
        EXPECT_EQ(info.sampleRate, c.rate) << std::hex << c.header;
        EXPECT_EQ(info.bitrate, c.bitrate) << std::hex << c.header;
        EXPECT_EQ(info.samplesPerFrame, c.samples) << std::hex << c.header;
        EXPECT_EQ(info.channels, c.channels) << std::hex << c.header;
        EXPECT_EQ(vek::ynf::MpegFrameLength(info), c.length) << std::hex << c.header;
    }
}

TEST(MpegFrames, FramesOfARadioStreamMatchFfprobe) {
    const Mp3Fixture& mp3 = TestMp3();
    ASSERT_FALSE(mp3.frameSizes.empty());
    // Leading junk the scan must step over, then the stream with metadata.
    const std::string junk = "\xFF\xFB junk \xFF\xE0";
    // The junk opens with FF FB 20 6A, which has a full sync and usable bitrate and rate indexes,
    // so a scan that trusted a sync alone would report a frame there. It goes in before the blocks
    // are added, so its 10 bytes count towards the first interval.
    IcyServer server("ICY 200 OK\r\nicy-metaint:3000\r\n\r\n", WithMetadata(junk + mp3.bytes, 3000));
    CSHOUTcastFile file(10000, "SHOUTcast Reader");
    ASSERT_TRUE(file.Open(server.Url().c_str()));
    // No reconnect function is given, so the search has to end with this one connection.
    MpegFrameFinder finder(file, nullptr);
    std::vector<int> sizes;
    std::vector<int64_t> starts;
    int64_t clock = 0;
    std::string frames;
    MpegFrameInfo info;
    while (finder.FindFrame(info, true, false) == S_OK) {
        sizes.push_back(finder.FrameLength());
        // Only the first FrameLength() bytes belong to the frame, so the size of the buffer is not
        // used. They are copied here, before the next search can overwrite them.
        frames.append(reinterpret_cast<const char*>(finder.Frame().data()), size_t(finder.FrameLength()));
        starts.push_back(clock);
        // The cast comes first because 1152 * 10000000 does not fit 32 bits. Multiplying before
        // dividing keeps the precision: 261224 units of 100 ns for a frame at 44.1 kHz.
        clock += int64_t(info.samplesPerFrame) * 10000000 / info.sampleRate;
    }
    // The last frame has no header after it to confirm it.
    ASSERT_EQ(sizes.size() + 1, mp3.frameSizes.size());
    EXPECT_EQ(sizes, std::vector<int>(mp3.frameSizes.begin(), mp3.frameSizes.end() - 1));
    EXPECT_EQ(frames, mp3.bytes.substr(0, frames.size()));
    ASSERT_GE(starts.size(), 3u);
    EXPECT_EQ(starts[1], 261224);
    EXPECT_EQ(starts[2], 522448);
}

TEST(MpegFrames, NoFrameWithinTheFirstScanFails) {
    // Valid frames do follow, but only after 30000 bytes without a single FF, so the search must
    // give up before it reaches them.
    IcyServer server("ICY 200 OK\r\n\r\n", std::string(30000, 'x') + TestMp3().bytes);
    CSHOUTcastFile file(10000, "SHOUTcast Reader");
    ASSERT_TRUE(file.Open(server.Url().c_str()));
    MpegFrameFinder finder(file, nullptr);
    MpegFrameInfo info;
    EXPECT_EQ(finder.FindFrame(info, false, false), E_FAIL);
}

TEST(MpegFrames, ServerClosingAfterItsHeaderIsNotReconnectedToForever) {
    IcyServer server("ICY 200 OK\r\n\r\n", "");
    CSHOUTcastFile file(10000, "SHOUTcast Reader");
    const std::string url = server.Url();
    ASSERT_TRUE(file.Open(url.c_str()));
    std::vector<DWORD> waits;
    // The second function stands in for the wait: it notes the time and returns at once, so the
    // test does not sit through the back-off. Returning true means carry on, false means a stop
    // was requested. The reconnect closes the file before opening it again.
    MpegFrameFinder finder(
        file, [&] { return file.Close() && file.Open(url.c_str()); },
        [&](DWORD ms) {
            waits.push_back(ms);
            return true;
        });
    MpegFrameInfo info;
    // Reconnects that bring nothing wait longer each time and end the search.
    EXPECT_EQ(finder.FindFrame(info, true, true), E_FAIL);
    // One connection from the Open above and one for each reconnect allowed.
    EXPECT_EQ(server.Connections(), 1 + MpegFrameFinder::kMaxEmptyReconnects);
    // There is one wait fewer than there are reconnects, so one of them happens without a pause.
    ASSERT_EQ(waits.size(), size_t(MpegFrameFinder::kMaxEmptyReconnects - 1));
    for (size_t i = 1; i < waits.size(); ++i) EXPECT_GT(waits[i], waits[i - 1]);

    // A stop request during the back-off ends the search at once.
    IcyServer empty("ICY 200 OK\r\n\r\n", "");
    CSHOUTcastFile silent(10000, "SHOUTcast Reader");
    // `silent` was not opened beforehand, so any connection the server counts comes from this
    // finder. At most one is accepted, because the first wait already returns false.
    MpegFrameFinder stopped(
        silent, [&] { return bool(silent.Open(empty.Url().c_str())); }, [](DWORD) { return false; });
    EXPECT_EQ(stopped.FindFrame(info, true, true), E_FAIL);
    EXPECT_LE(empty.Connections(), 1);
}

} // namespace

namespace shoutcast_filter_test {

namespace {
// Keeps the station running between calls, one at a time: setting a new one destroys the old.
// IcyServer is local to this source file, so the filter tests can reach it only through the
// functions below.
std::unique_ptr<IcyServer> g_radio;
} // namespace

std::string RepeatingRadioUrl() {
    // `firstOnly` is false here, so a graph that is run again gets the MP3 from its start.
    g_radio = std::make_unique<IcyServer>("ICY 200 OK\r\n\r\n", TestMp3().bytes, false);
    return g_radio->Url();
}

std::string RadioUrl(bool withMetadata, int* textBlocks) {
    const std::string& audio = TestMp3().bytes;
    int blocks = 0;
    // `firstOnly` is true in both forms: once the MP3 has been sent, a client that reconnects gets
    // a header and no audio. That lets playback come to an end instead of starting over.
    g_radio = withMetadata ? std::make_unique<IcyServer>("ICY 200 OK\r\nicy-metaint:4000\r\n\r\n",
                                                         WithMetadata(audio, 4000, &blocks), true)
                           : std::make_unique<IcyServer>("ICY 200 OK\r\n\r\n", audio, true);
    // The count without the empty blocks, as in the reader test. Without metadata `blocks` stays 0
    // and the result is 0, since 2 / 3 is 0 in integers.
    if (textBlocks) *textBlocks = blocks - (blocks + 2) / 3;
    return g_radio->Url();
}

const std::vector<int>& RadioFrameSizes() {
    return TestMp3().frameSizes;
}

const std::string& RadioBytes() {
    return TestMp3().bytes;
}

// Does nothing if no station is running. The filter tests call it after stopping the graph, so
// that the server does not vanish under a running filter.
void StopRadio() {
    g_radio.reset();
}

} // namespace shoutcast_filter_test
