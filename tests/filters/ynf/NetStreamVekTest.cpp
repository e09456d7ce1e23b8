// The streaming service's net stream against a scripted service server on
// loopback: opening, subtitles, the chunk walk, the zlib movie information,
// the movie window with its moves, and hostile or failing servers.

#include "filters/ynf/NetStreamVek.h"

#include "tests/filters/ynf/YnfTestSupport.h"
#include "tests/platform/net/TestServer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sys/socket.h>

namespace netstreamvektest {

using vek::ynf::YNetStreamVek;

// Least significant byte first: 84 becomes the bytes 54 00 00 00 in hex. The initializer list
// makes a string of exactly four bytes, zeros included, which building it from a C string would
// cut at the first zero.
std::string VekLE32(uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
// Reads what VekLE32 writes. A field that does not fit wholly into the string reads as 0, so a
// short request body gives offset 0 and count 0 instead of reading past its end. Each byte goes
// through uint8_t because a signed char of 0x80 or more would otherwise spread its sign over the
// higher bytes.
uint32_t VekRead32(const std::string& s, size_t at) {
    return at + 4 <= s.size() ? uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 |
                                    uint32_t(uint8_t(s[at + 2])) << 16 | uint32_t(uint8_t(s[at + 3])) << 24
                              : 0;
}

// A file as the scripted server hands it out, kept together with the plain parts it was built from
// so a test can compare what arrives.
struct ServiceFile {
    std::string bytes;
    std::string information; // expanded
    std::string movie;
    // Offset in bytes of the first movie byte. The stream counts movie positions from 0, the
    // server's ranges count from the start of the file, and this is the difference between the
    // two.
    uint32_t movieDataStart = 0;
};

// 8 bytes, "vekh", "minf", "movi" with the compressed movie information, 8 bytes, the movie data.
ServiceFile MakeServiceFile(const std::string& information, const std::string& movie, bool compress,
                            int32_t minfSize = 4) {
    // A minfSize of zero or below goes into the size field as it stands, while four real payload
    // bytes are still written. With -20 the payload starts at 108, and a walk that adds the size
    // lands on 88, before the minf header at 100 and inside the vekh chunk.
    ServiceFile f;
    f.information = information;
    f.movie = movie;
    std::string sent = information;
    if (compress) {
        // compress2 needs room for the worst case and writes the real length back through the same
        // variable; the resize then drops the unused tail, so that sent.size() is right for all
        // the offsets below.
        uLongf length = compressBound(uLong(information.size()));
        sent.assign(length, '\0');
        compress2(reinterpret_cast<Bytef*>(sent.data()), &length, reinterpret_cast<const Bytef*>(information.data()),
                  uLong(information.size()), 9);
        sent.resize(length);
    }
    const std::string head = std::string(8, 'S');
    const std::string minf = "minf" + VekLE32(uint32_t(minfSize)) + std::string(minfSize > 0 ? size_t(minfSize) : 4, 'm');
    // Counts up to the first byte after the movi chunk's own header. With the default minf it is 8
    // + 8 + 84 + 12 + 8 = 120.
    const size_t movieOffset = head.size() + 8 + 84 + minf.size() + 8;
    const size_t total = movieOffset + sent.size() + 8 + movie.size();
    // Three fields of the vekh payload are filled: the size of the whole file at 12, the expanded
    // size of the movie information at 16 and its compressed size at 20. A 0 at 20 marks
    // information that is stored uncompressed. Each replacement swaps four bytes for four, so the
    // payload keeps its 84 bytes.
    std::string vekh(84, '\0');
    vekh.replace(12, 4, VekLE32(uint32_t(total)));
    vekh.replace(16, 4, VekLE32(uint32_t(information.size())));
    vekh.replace(20, 4, VekLE32(compress ? uint32_t(sent.size()) : 0));
    // The movi size covers the information as sent, the 8 bytes in between and the movie data.
    f.bytes = head + "vekh" + VekLE32(84) + vekh + minf + "movi" + VekLE32(uint32_t(sent.size() + 8 + movie.size())) +
              sent + std::string(8, 'x') + movie;
    f.movieDataStart = uint32_t(movieOffset + sent.size() + 8);
    return f;
}

// What the server is to do in a session. The defaults describe a server that behaves, so a test
// sets only the fields in which its case differs.
struct ServiceScript {
    ServiceFile file;
    bool refuse = false;
    std::string message;
    int32_t openError = 0;
    // Held in 64 bits so that -1 can mean unset while any 32-bit pattern can still be announced:
    // 0xFFFFFFFB stays positive here, yet is -5 to a client that reads the field as signed.
    int64_t openLengthField = -1; // a length to announce in place of the open answer's
    std::string subtitles;
    int32_t announceExtra = 0;    // announced beyond what was asked for
    bool stallInMovie = false;    // half a packet of movie data, then silence
};

// Speaks the service's side of the protocol on loopback. A request is an id, a body length and the
// body; an answer is an id, a body length, an error field and the body, with all numbers in
// little-endian order. Session serves the requests of a connection one after another and notes the
// ranges it is asked for.
class ServiceServer {
public:
    explicit ServiceServer(ServiceScript script)
        : script_(std::move(script)), server_([this](int fd) { Session(fd); }) {}
    int port() const { return server_.port(); }
    // Hands out a copy made under the lock, so a test can walk through it while a session is still
    // adding ranges.
    std::vector<std::pair<uint32_t, uint32_t>> Ranges() {
        std::lock_guard<std::mutex> guard(lock_);
        return ranges_;
    }

private:
    // Sends the 12-byte header and then the body. A lengthField of 0 or more replaces only the
    // announced length, while the bytes sent remain those of the body, which is how a lying server
    // is played.
    static bool Answer(int fd, int32_t id, const std::string& body, int32_t error = 0, int64_t lengthField = -1) {
        const std::string head = VekLE32(uint32_t(id)) +
                                 VekLE32(uint32_t(lengthField >= 0 ? lengthField : int64_t(body.size()))) +
                                 VekLE32(uint32_t(error));
        return nettest::WriteAll(fd, head.data(), head.size()) && nettest::WriteAll(fd, body.data(), body.size());
    }
    // Cuts the bytes into packets of at most 4096, each led by a zero field and the size of its
    // piece. 5000 bytes go out as 4096 and 904, with body lengths 4104 and 912. Empty input sends
    // no packet and counts as success.
    static bool Data(int fd, int32_t id, const std::string& bytes) {
        for (size_t at = 0; at < bytes.size(); at += 4096) {
            const std::string piece = bytes.substr(at, 4096);
            if (!Answer(fd, id, VekLE32(0) + VekLE32(uint32_t(piece.size())) + piece)) return false;
        }
        return true;
    }
    // Reads and drops whatever still comes until the client closes or the socket fails. The
    // connection stays open meanwhile, so the client meets silence and not an end of stream.
    static void WaitForClose(int fd) {
        char scratch[256];
        while (::recv(fd, scratch, sizeof scratch, 0) > 0) {
        }
    }
    // Request 0 opens the title, 3 fetches the subtitles and 1 fetches a range of the file. Any
    // other id is read with its body and left unanswered. The session ends when a read or write
    // fails or when a script has it fall silent.
    void Session(int fd) {
        for (;;) {
            char head[8];
            if (!nettest::ReadExactly(fd, head, 8, 30000)) return;
            const std::string h(head, 8);
            const uint32_t id = VekRead32(h, 0), length = VekRead32(h, 4);
            // Keeps a mistaken length from becoming a huge allocation; the connection is dropped
            // instead.
            if (length > 65536) return;
            std::string body(length, '\0');
            if (length && !nettest::ReadExactly(fd, body.data(), length, 30000)) return;
            if (id == 0) {
                // The answer is a block of 400 zero bytes with a subtitle flag at 4, a refusal
                // flag at 8 and the message from 12. At most 255 characters are copied, each over
                // an existing byte, so the size stays 400 and a zero always follows the text.
                std::string answer(400, '\0');
                answer.replace(4, 4, VekLE32(script_.subtitles.empty() ? 0 : 1));
                answer.replace(8, 4, VekLE32(script_.refuse ? 1 : 0));
                answer.replace(12, std::min<size_t>(script_.message.size(), 255), script_.message.substr(0, 255));
                if (script_.openLengthField >= 0) {
                    // Only 12 bytes of body follow the false length, and the connection is then
                    // held open. The client's failure therefore cannot come from the server
                    // hanging up.
                    Answer(fd, 0, answer.substr(0, 12), 0, script_.openLengthField);
                    WaitForClose(fd);
                    return;
                }
                if (!Answer(fd, 0, answer, script_.openError)) return;
            } else if (id == 3) {
                // The subtitles take two steps: the answer to 3 carries their total size, and the
                // bytes follow in packets with id 4.
                if (!Answer(fd, 3, VekLE32(uint32_t(script_.subtitles.size()))) || !Data(fd, 4, script_.subtitles)) return;
            } else if (id == 1) {
                // The offset and the count stand at 4 and 8 of the body; the first four bytes are
                // not looked at.
                const uint32_t offset = VekRead32(body, 4), count = VekRead32(body, 8);
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    ranges_.push_back({offset, count});
                }
                const std::string& file = script_.file.bytes;
                // substr throws for an offset beyond the end, hence the check before it. A count
                // that runs over the end is cut to the bytes that are there.
                const std::string part = offset < file.size() ? file.substr(offset, count) : "";
                // Only ranges that begin before the movie data and bring more than 8 bytes get the
                // scripted surplus. Reads as short as a chunk header keep their true count, so the
                // client can walk as far as the information first.
                const bool information = offset < script_.file.movieDataStart && part.size() > 8;
                const uint32_t announced = uint32_t(part.size()) + (information ? uint32_t(script_.announceExtra) : 0);
                if (!Answer(fd, 1, VekLE32(0) + VekLE32(0) + VekLE32(announced))) return;
                if (script_.stallInMovie && offset >= script_.file.movieDataStart) {
                    // The answer above has promised the whole range. Now come one packet header
                    // and only the first 4 of the 4104 body bytes it announces, which leaves the
                    // client blocked in the middle of a packet.
                    const std::string head2 = VekLE32(2) + VekLE32(4096 + 8) + VekLE32(0) + VekLE32(0);
                    nettest::WriteAll(fd, head2.data(), head2.size());
                    WaitForClose(fd);
                    return;
                }
                if (!Data(fd, 2, part)) return;
            }
        }
    }

    ServiceScript script_;
    std::mutex lock_;
    std::vector<std::pair<uint32_t, uint32_t>> ranges_;
    // Declared last because its callback runs Session on the members above: they are constructed
    // before it and destroyed after it.
    nettest::TcpServer server_;
};

// Gives the tests a record of the stream's events and errors in the order they were reported. The
// lock is needed because the overrides can run on the stream's thread while the test reads.
class RecordingStream final : public YNetStreamVek {
public:
    // The thread has to end here and not in the base destructor. By then the lock and the vectors
    // would be gone and the overrides no longer in force, while the thread could still report an
    // event. Tests that have already stopped the stream pass through here too, so stopping twice
    // must do no harm.
    ~RecordingStream() override { StopAndWait(); }
    std::vector<std::pair<int, int>> Events() {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }
    std::vector<std::pair<int, int>> Errors() {
        std::lock_guard<std::mutex> guard(lock_);
        return errors_;
    }
    // Until the event arrives (true) or a generous bound passes.
    bool WaitForEvent(int code) {
        std::unique_lock<std::mutex> guard(lock_);
        // The condition searches the whole record, so an event that arrived before this call
        // counts and cannot be missed. An error also wakes the wait, but only the wanted event
        // ends it early.
        return changed_.wait_for(guard, std::chrono::seconds(30), [&] {
            for (const auto& e : events_)
                if (e.first == code) return true;
            return false;
        });
    }

protected:
    void OnNetStreamEvent(int code, int value) override {
        std::lock_guard<std::mutex> guard(lock_);
        events_.push_back({code, value});
        changed_.notify_all();
    }
    void TranslateStreamEvent(int code, int value) override {
        std::lock_guard<std::mutex> guard(lock_);
        errors_.push_back({code, value});
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::pair<int, int>> events_, errors_;
};

std::string ServiceUrl(int port) {
    // The server reads and ignores the body of the opening request, so the path and the query have
    // no influence on its answers.
    return "veks://127.0.0.1:" + std::to_string(port) + "/title/7?k=v";
}

// Reads the movie window as a filter's reader does, letting go of what it read.
bool ReadWholeMovie(RecordingStream& stream, const std::string& movie) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    uint32_t position = 0;
    std::string chunk;
    while (position < movie.size() && std::chrono::steady_clock::now() < deadline) {
        // The buffer is fetched anew on each round. If the stream has none, the read fails at once
        // and does not sit out the deadline.
        const auto buffer = stream.MovieBuffer();
        if (!buffer) return false;
        const uint32_t end = buffer->End();
        if (end > position) {
            chunk.assign(end - position, '\0');
            if (buffer->Read(chunk.data(), position, uint32_t(chunk.size())) != chunk.size()) return false;
            if (chunk != movie.substr(position, chunk.size())) return false;
            position = end;
            // Without this a movie larger than the window would never arrive in full: the window
            // could not move on, End would stand still and the loop would run into its deadline.
            buffer->AllowRelease(position);
        } else {
            std::this_thread::yield();
        }
    }
    return position == movie.size();
}

TEST(ServiceStream, OpensFetchesItsHeaderAndStreamsTheMovieWindow) {
    const std::string information = nettest::Pattern(300000, 5);
    const std::string movie = nettest::Pattern(900000, 6);
    ServiceScript script;
    script.file = MakeServiceFile(information, movie, true);
    script.message = "Welcome";
    script.subtitles = nettest::Pattern(5000, 7);
    // The server works on its own copy of the script, so the original can still be compared with
    // below.
    ServiceServer server(script);
    RecordingStream stream;
    vek::ynf::BufferSettings buffers = vek::ynf::DefaultBufferSettings();
    // The movie takes up about 3.4 windows of 262144 bytes, so it can only be read to its end if
    // the window follows the reader.
    buffers.size = 256 * 1024; // smaller than the movie: the window moves
    stream.SetBufferSettings(buffers);
    ASSERT_TRUE(stream.Start(ServiceUrl(server.port()).c_str()));
    EXPECT_FALSE(stream.Start(ServiceUrl(server.port()).c_str())) << "one thread at a time";
    ASSERT_TRUE(stream.WaitForEvent(YNetStreamVek::event_Ready));
    const auto events = stream.Events();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events.front().first, YNetStreamVek::event_Start);
    EXPECT_EQ(events.back(), std::make_pair(int(YNetStreamVek::event_Ready), 0));
    EXPECT_EQ(events[events.size() - 2], std::make_pair(int(YNetStreamVek::event_GetHdr), 100));
    EXPECT_EQ(stream.GetMessageText(), "Welcome");
    EXPECT_EQ(stream.GetSubtitleFlag(), 1);
    const auto subtitles = stream.GetSubtitleData();
    EXPECT_EQ(std::string(subtitles.begin(), subtitles.end()), script.subtitles);
    // The movie information expanded into the header buffer.
    const auto header = stream.HeaderBuffer();
    ASSERT_TRUE(header);
    std::string read(information.size(), '\0');
    ASSERT_EQ(header->Read(read.data(), 0, uint32_t(read.size())), read.size());
    EXPECT_EQ(read, information);
    EXPECT_EQ(stream.MovieSize(), int32_t(movie.size()));
    ASSERT_TRUE(ReadWholeMovie(stream, movie));
    // All in: the thread waits; a request inside the movie restarts it there.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stream.IsComplete() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_TRUE(stream.IsComplete());
    stream.RequestDownloadAt(500000);
    const auto again = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::shared_ptr<vek::ynf::YStreamBuffer> buffer;
    while (std::chrono::steady_clock::now() < again) {
        buffer = stream.MovieBuffer();
        // Both conditions matter: the start shows that the window was set up anew at the requested
        // position, the end that the 1000 bytes compared below are in it.
        if (buffer && buffer->Start() == 500000 && buffer->End() >= 500000 + 1000) break;
        std::this_thread::yield();
    }
    ASSERT_TRUE(buffer);
    std::string piece(1000, '\0');
    ASSERT_EQ(buffer->Read(piece.data(), 500000, 1000), 1000u);
    EXPECT_EQ(piece, movie.substr(500000, 1000));
    bool asked = false;
    // The request was made in movie positions, but the server sees file offsets, so the start of
    // the movie data is added.
    for (const auto& r : server.Ranges()) asked |= r.first == script.file.movieDataStart + 500000;
    EXPECT_TRUE(asked) << "the range request of the new position";
    stream.Stop();
    // Stop has to return only after the end event was reported, since the record is read with no
    // further wait.
    EXPECT_EQ(stream.Events().back().first, YNetStreamVek::event_End);
    EXPECT_TRUE(stream.Errors().empty());
}

TEST(ServiceStream, FailuresEndTheThreadWithTheirCode) {
    const ServiceFile file = MakeServiceFile(nettest::Pattern(2000, 1), nettest::Pattern(5000, 2), false);
    struct Case {
        const char* name;
        ServiceScript script;
        int error;       // 0: none reported
        int value;       // -1: any nonzero
    };
    // Starts each case from the same good file and changes one thing, so a failure can only come
    // from what the case names.
    auto with = [&file](auto change) {
        ServiceScript s;
        s.file = file;
        change(s);
        return s;
    };
    // A refusal and an error field have codes of their own, and the field's 77 is passed on as the
    // value. Lengths that cannot be right, 0xFFFFFFFB being -5 when signed, 0x7FFFFFFF, or 100
    // bytes more than the range, are receive errors. The backward walk is expected to end without
    // any error.
    const Case cases[] = {
        {"refused with a message", with([](ServiceScript& s) { s.refuse = true; s.message = "Not in your region"; }),
         vek::ynf::kErrRefused, 0},
        {"error field in the answer", with([](ServiceScript& s) { s.openError = 77; }), vek::ynf::kErrServerCode, 77},
        {"negative body length", with([](ServiceScript& s) { s.openLengthField = 0xFFFFFFFB; }), vek::ynf::kErrReceive, 0},
        {"huge body length", with([](ServiceScript& s) { s.openLengthField = 0x7FFFFFFF; }), vek::ynf::kErrReceive, 0},
        {"more information than asked for", with([](ServiceScript& s) { s.announceExtra = 100; }), vek::ynf::kErrReceive, 0},
        {"a chunk walk that goes back", with([&](ServiceScript& s) { s.file = MakeServiceFile("i", "m", false, -20); }), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceServer server(c.script);
        RecordingStream stream;
        ASSERT_TRUE(stream.Start(ServiceUrl(server.port()).c_str()));
        ASSERT_TRUE(stream.WaitForEvent(YNetStreamVek::event_End));
        // The thread is finished before the record is read, so a second error reported late would
        // still be counted.
        stream.StopAndWait();
        const auto errors = stream.Errors();
        if (c.error == 0) {
            EXPECT_TRUE(errors.empty());
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].first, c.error);
            EXPECT_EQ(errors[0].second, c.value);
        }
        // None of these cases gets as far as the movie, so no window may be left behind.
        EXPECT_FALSE(stream.MovieBuffer());
        if (c.error == vek::ynf::kErrRefused) {
            // The server's explanation must outlast the failure, because it is what a user would
            // be shown.
            EXPECT_EQ(stream.GetMessageText(), c.script.message);
        }
    }
}

TEST(ServiceStream, AddressesAndConnectionFailures) {
    RecordingStream stream;
    // Unsuitable addresses are turned down by Start itself. The same stream is then started with a
    // good one, so a refused Start must leave nothing behind that blocks the next.
    EXPECT_FALSE(stream.Start("http://127.0.0.1/not-a-service"));
    EXPECT_FALSE(stream.Start(nullptr));
    const int port = nettest::FreePort(); // nobody listens
    ASSERT_TRUE(stream.Start(ServiceUrl(port).c_str()));
    ASSERT_TRUE(stream.WaitForEvent(YNetStreamVek::event_End));
    stream.StopAndWait();
    const auto errors = stream.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, vek::ynf::kErrConnect);
    EXPECT_NE(errors[0].second, 0) << "the socket's code";
}

TEST(ServiceStream, StopEndsAThreadWaitingOnAStalledServer) {
    ServiceScript script;
    script.file = MakeServiceFile(nettest::Pattern(2000, 1), nettest::Pattern(50000, 2), false);
    script.stallInMovie = true;
    ServiceServer server(script);
    RecordingStream stream;
    ASSERT_TRUE(stream.Start(ServiceUrl(server.port()).c_str()));
    // Ready comes although the movie data never does: the stream reports it once the movie
    // information is in, without waiting for the window to fill.
    ASSERT_TRUE(stream.WaitForEvent(YNetStreamVek::event_Ready));
    EXPECT_FALSE(stream.IsComplete());
    stream.Stop(); // closes the socket under the blocked receive
    EXPECT_FALSE(stream.IsRunning());
    EXPECT_EQ(stream.Events().back().first, YNetStreamVek::event_End);
}

} // namespace netstreamvektest

// --- The service filter end to end -------------------------------------------------------

#include "filters/ynf/VekFilter.h"
#include "filters/ynf/YnfCommon.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/dshow/MediaFilters.h"
#include "platform/dshow/testing/Harness.h"
#include "tests/filters/ynf/Mp4TestSupport.h"

namespace netstreamvektest {

using vek::ComPtr;
using vek::dshow::testing::RecordingSink;

// An ffmpeg-made AVI as the service keeps it: the movie information is the
// header part with the index moved in front of the movie list, the movie data
// are the movie list's body (its type first, so the index offsets count from
// it), and the 8 bytes between are the list's own header.
ServiceFile ServiceFileFromAvi(const std::string& avi) {
    // The type follows the list's id and size, so the list begins 8 bytes before it. Its size
    // counts from the type on, and an odd size is followed by a padding byte: a list at 1000 with
    // size 5001 puts the index at 1000 + 8 + 5001 + 1 = 6010.
    const size_t type = avi.find("movi");
    const size_t list = type - 8;
    const uint32_t listSize = VekRead32(avi, list + 4);
    const size_t index = list + 8 + listSize + (listSize & 1);
    const uint32_t indexSize = VekRead32(avi, index + 4);
    std::string information = avi.substr(0, list) + avi.substr(index, 8 + indexSize);
    // The RIFF size at offset 4 described the complete file. It is set to the length of the
    // shortened one, less the 8 bytes of the RIFF id and size.
    information.replace(4, 4, VekLE32(uint32_t(information.size() - 8)));
    return MakeServiceFile(information, avi.substr(list + 8, listSize), true);
}

// Collects the output pins in the order the filter lists them; the ComPtr copies keep them alive
// after the enumerator is gone. If no enumerator is given, the result is empty.
std::vector<ComPtr<IPin>> VekPins(IBaseFilter* filter) {
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> e;
    filter->EnumPins(e.GetAddressOf());
    for (;;) {
        ComPtr<IPin> pin;
        ULONG fetched = 0;
        if (!e || e->Next(1, pin.GetAddressOf(), &fetched) != S_OK) break;
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d == PINDIR_OUTPUT) pins.push_back(pin);
    }
    return pins;
}

// The reader's face over a movie window smaller than the movie: a fifth of
// the buffer behind the read position stays, and only a position outside the
// window asks the server for a new range.
TEST(ServiceFilter, BufferFaceKeepsAFifthBehindAndAsksOnlyOutsideTheWindow) {
    const std::string movie = nettest::Pattern(900000, 6);
    ServiceScript script;
    script.file = MakeServiceFile(nettest::Pattern(3000, 5), movie, true);
    ServiceServer server(script);
    RecordingStream stream;
    vek::ynf::BufferSettings buffers = vek::ynf::DefaultBufferSettings();
    buffers.size = 256 * 1024;
    stream.SetBufferSettings(buffers);
    ASSERT_TRUE(stream.Start(ServiceUrl(server.port()).c_str()));
    ASSERT_TRUE(stream.WaitForEvent(YNetStreamVek::event_Ready));
    stream.DeleteHeader();
    const auto window = stream.MovieBuffer();
    ASSERT_TRUE(window);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // 200000 bytes fit into the 262144 of the window without anything being released, and they put
    // the positions 150000 and 160000 used below inside it.
    while (window->End() < 200000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_GE(window->End(), 200000u);
    vek::ynf::VekBufferFace face(stream);
    EXPECT_EQ(face.Seek(1000), 1000u);
    std::string bytes(500, '\0');
    ASSERT_EQ(face.Read(bytes.data(), 500), 500u);
    EXPECT_EQ(bytes, movie.substr(1000, 500));
    EXPECT_EQ(face.Tell(), 1500u);
    const uint32_t fifth = window->Capacity() / 5;
    EXPECT_EQ(face.Seek(fifth), fifth);
    // A fifth of the way in is the edge: position minus fifth is exactly 0. The earlier seek to
    // 1000 lies below it, where an unsigned subtraction would wrap round to a huge limit and
    // release everything.
    EXPECT_EQ(window->ReleaseLimit(), 0u);
    EXPECT_EQ(face.Seek(150000), 150000u);
    // With a capacity of 262144, for instance, a fifth is 52428 and the limit 97572.
    EXPECT_EQ(window->ReleaseLimit(), 150000u - fifth);
    // Inside the window: the position moves, nothing is asked for.
    EXPECT_FALSE(face.Prefetch(160000));
    EXPECT_FALSE(stream.IsRequestPending());
    EXPECT_EQ(face.Tell(), 160000u);
    EXPECT_FALSE(face.Prefetch(160000));
    // Outside it: a download from there.
    EXPECT_TRUE(face.Prefetch(800000));
    EXPECT_EQ(face.Tell(), 800000u);
    const auto asked = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool requested = false;
    while (!requested && std::chrono::steady_clock::now() < asked) {
        for (const auto& r : server.Ranges())
            requested |= r.first == script.file.movieDataStart + 800000;
        if (!requested) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(requested) << "the range request of the prefetched position";
    size_t fromStart = 0;
    // Counts requests for position 160000. It is done after the request for 800000 has been seen,
    // which gives a wrong earlier one time to show up.
    for (const auto& r : server.Ranges())
        fromStart += r.first == script.file.movieDataStart + 160000;
    EXPECT_EQ(fromStart, 0u) << "a prefetch inside the window asked for a range";
    stream.Stop();
}

TEST(ServiceFilter, PlaysATitleOfTheServiceToTheEnd) {
    // The title is made by ffmpeg and its packets are listed by ffprobe, so without both there is
    // nothing to play or to compare with.
    if (!mp4test::HaveTool("/usr/bin/ffmpeg") || !mp4test::HaveTool("/usr/bin/ffprobe"))
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    const std::string dir = ynftest::TempDir();
    mp4test::RunOutput("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=sample_rate=44100 "
                       "-t 2 -c:v mpeg4 -vtag XVID -g 10 -c:a libmp3lame '" + dir + "/title.avi'");
    ServiceScript script;
    script.file = ServiceFileFromAvi(mp4test::ReadAll(dir + "/title.avi"));
    script.message = "Enjoy";
    script.subtitles = "1\n00:00:00,000 --> 00:00:01,000\nHello\n";
    ServiceServer server(script);

    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(graph.GetAddressOf()));
    HRESULT hr = S_OK;
    // A new CUnknown object has no reference yet. The NonDelegatingQueryInterface below takes the
    // first one, and from then on source keeps the filter alive.
    CUnknown* object = vek::ynf::CVEK_Filter::CreateInstance(nullptr, &hr);
    ASSERT_TRUE(object);
    ComPtr<IBaseFilter> source;
    object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(source.GetAddressOf()));
    graph->AddFilter(source.Get(), L"Quindle Network(VEK) Filter");
    ComPtr<IYnf> ynf;
    ASSERT_EQ(source->QueryInterface(IID_IYnf, reinterpret_cast<void**>(ynf.GetAddressOf())), S_OK);
    vek::ynf::BufferSettings buffers = vek::ynf::DefaultBufferSettings();
    ASSERT_EQ(ynf->SetConnectionBlock(&buffers), S_OK);
    vek::ynf::ProxySettings proxy{};
    ASSERT_EQ(ynf->SetRequestBlock(&proxy), S_OK);
    LONGLONG first = 0, last = 0;
    // Nothing is loaded yet, so there are no times to give; the same call has to succeed after
    // playback.
    EXPECT_EQ(ynf->GetAvailableTimes(&first, &last), E_FAIL);
    ComPtr<IFileSourceFilter> file;
    source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(file.GetAddressOf()));
    // Load returns while the title is still being opened, so the outcome has to be polled. The
    // buffer and proxy settings are therefore given before it.
    ASSERT_EQ(file->Load(vek::ynf::AnsiToWide(ServiceUrl(server.port()).c_str()).c_str(), nullptr), S_OK);
    int32_t state = vek::ynf::kAviReaderOpening;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((state == vek::ynf::kAviReaderOpening || state == 0) && std::chrono::steady_clock::now() < deadline) {
        ynf->GetReaderState(&state);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(state, vek::ynf::kAviReaderReady);
    // The server's message, and one byte too small a buffer for it.
    char text[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    // The text needs 6 bytes, five letters and the terminator. A buffer of 5 is refused as a
    // whole, and its first byte must still be the x: no shortened text is written.
    EXPECT_EQ(ynf->GetStreamText(text, 5), E_FAIL);
    EXPECT_EQ(text[0], 'x');
    ASSERT_EQ(ynf->GetStreamText(text, 6), S_OK);
    EXPECT_STREQ(text, "Enjoy");
    int32_t subtitles = 0;
    ASSERT_EQ(ynf->GetSubtitleState(&subtitles), S_OK);
    EXPECT_EQ(subtitles, 1);
    const std::string saved = dir + "/subtitles.srt";
    // What this call writes is the subtitle text and not the movie, as the comparison below shows.
    ASSERT_EQ(ynf->SaveDownloadToFile(vek::ynf::AnsiToWide(saved.c_str()).c_str()), S_OK);
    EXPECT_EQ(mp4test::ReadAll(saved), script.subtitles);

    const auto pins = VekPins(source.Get());
    ASSERT_EQ(pins.size(), 2u);
    std::vector<RecordingSink*> sinks;
    // The sinks vector holds bare pointers, so these references are what keeps the sinks valid
    // until the samples are compared.
    std::vector<ComPtr<IBaseFilter>> keep;
    for (const auto& pin : pins) {
        RecordingSink* sink = nullptr;
        ComPtr<IBaseFilter> sinkFilter = RecordingSink::Create(nullptr, false, &sink);
        graph->AddFilter(sinkFilter.Get(), L"Sink");
        keep.push_back(sinkFilter);
        sinks.push_back(sink);
        ASSERT_EQ(graph->ConnectDirect(pin.Get(), sink->InputPin(), nullptr), S_OK);
    }
    ComPtr<IMediaFilter> mediaFilter;
    graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(mediaFilter.GetAddressOf()));
    // Without a reference clock the graph does not pace the samples, so the test need not last as
    // long as the title.
    mediaFilter->SetSyncSource(nullptr);
    ComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.GetAddressOf()));
    control->Run();
    // A pin that held the graph for buffering gets it run again on 100.
    ComPtr<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf()));
    LONG code = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (code != EC_COMPLETE && code != EC_ERRORABORT && std::chrono::steady_clock::now() < end) {
        LONG_PTR a = 0, b = 0;
        if (events->GetEvent(&code, &a, &b, 20) != S_OK) {
            // Clears the code when no event came, so that the loop condition never judges a
            // leftover value.
            code = 0;
            continue;
        }
        events->FreeEventParams(code, a, b);
        // The parameter is still usable after FreeEventParams: it is a plain number held in a
        // local variable.
        if (code == vek::ynf::EC_YNF_BUFFERING && a == 100) control->Run();
    }
    ASSERT_EQ(code, EC_COMPLETE);
    for (int stream = 0; stream < 2; ++stream) {
        SCOPED_TRACE(stream);
        const auto samples = sinks[size_t(stream)]->Samples();
        // Sink 0 is compared with stream 0 of the file and sink 1 with stream 1, so the filter
        // must list its pins in stream order. Equal counts and sizes show that no packet was lost,
        // split or joined on the way.
        const auto probe = mp4test::ProbePackets(dir + "/title.avi", stream);
        ASSERT_EQ(samples.size(), probe.size());
        for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i].length, int(probe[i].size)) << i;
    }
    ASSERT_EQ(ynf->GetAvailableTimes(&first, &last), S_OK);
    EXPECT_EQ(first, 0);
    // In DirectShow's 100 ns units this is 1.5 s, which leaves some room below the 2 s the title
    // was made with.
    EXPECT_GT(last, 15000000);
    control->Stop();
}

} // namespace netstreamvektest

namespace netstreamvektest {

// Failures reach the graph as the filter's events; the attempt ends (state 1) without pins.
TEST(ServiceFilter, FailuresBecomeTheirEvents) {
    const ServiceFile file = MakeServiceFile(nettest::Pattern(2000, 1), nettest::Pattern(5000, 2), false);
    struct Case {
        const char* name;
        bool serve;
        ServiceScript script;
        LONG event;
        LONG_PTR param; // -1: any nonzero
    };
    ServiceScript refused;
    refused.file = file;
    refused.refuse = true;
    refused.message = "Closed for today";
    ServiceScript failing;
    failing.file = file;
    failing.openError = 77;
    // Three different events: a refusal comes as the general error with the refusal code as
    // parameter, an error field as its own event with the server's 77, and a failed connection as
    // a socket event whose code depends on the system.
    const Case cases[] = {
        {"refused", true, refused, vek::ynf::EC_YNF_ERROR, vek::ynf::kErrRefused},
        {"error field", true, failing, vek::ynf::EC_YNF_ERROR_RESPONSE, 77},
        {"nobody listens", false, ServiceScript{}, vek::ynf::EC_YNF_ERROR_SOCKET, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the graph and the filter, so it is destroyed after them and still stands
        // while the filter shuts down.
        std::unique_ptr<ServiceServer> server;
        int port = nettest::FreePort();
        if (c.serve) {
            server = std::make_unique<ServiceServer>(c.script);
            port = server->port();
        }
        ComPtr<IGraphBuilder> graph;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                         reinterpret_cast<void**>(graph.GetAddressOf()));
        HRESULT hr = S_OK;
        CUnknown* object = vek::ynf::CVEK_Filter::CreateInstance(nullptr, &hr);
        ASSERT_TRUE(object);
        ComPtr<IBaseFilter> source;
        object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(source.GetAddressOf()));
        graph->AddFilter(source.Get(), L"Service");
        ComPtr<IYnf> ynf;
        source->QueryInterface(IID_IYnf, reinterpret_cast<void**>(ynf.GetAddressOf()));
        ComPtr<IFileSourceFilter> fileSource;
        source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(fileSource.GetAddressOf()));
        ASSERT_EQ(fileSource->Load(vek::ynf::AnsiToWide(ServiceUrl(port).c_str()).c_str(), nullptr), S_OK);
        // A filter takes one address only. The second Load must fail whether the first attempt is
        // still running or has already ended.
        EXPECT_EQ(fileSource->Load(L"veks://127.0.0.1:1/again", nullptr), E_FAIL);
        ComPtr<IMediaEvent> events;
        graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf()));
        bool seen = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!seen && std::chrono::steady_clock::now() < deadline) {
            LONG code = 0;
            LONG_PTR a = 0, b = 0;
            if (events->GetEvent(&code, &a, &b, 20) != S_OK) continue;
            events->FreeEventParams(code, a, b);
            // Other events may come first and are passed over; only the code together with its
            // parameter ends the search.
            seen = code == c.event && (c.param == -1 ? a != 0 : a == c.param);
        }
        EXPECT_TRUE(seen);
        int32_t state = 0;
        // Read right after the event with no polling, so the filter has to settle its state before
        // the event reaches the graph.
        ynf->GetReaderState(&state);
        EXPECT_EQ(state, vek::ynf::kAviReaderIdle);
        EXPECT_TRUE(VekPins(source.Get()).empty());
        if (c.script.refuse) {
            char text[64] = {};
            ASSERT_EQ(ynf->GetStreamText(text, sizeof text), S_OK);
            EXPECT_STREQ(text, "Closed for today");
        }
        // Starts at -1 so that a 0 proves the call wrote its result.
        int32_t subtitles = -1;
        ynf->GetSubtitleState(&subtitles);
        EXPECT_EQ(subtitles, 0);
        const std::string path = ynftest::TempDir() + "/none.srt";
        // With no subtitles fetched the save has to fail before it creates anything, so not even
        // an empty file is left.
        EXPECT_EQ(ynf->SaveDownloadToFile(vek::ynf::AnsiToWide(path.c_str()).c_str()), E_FAIL);
        EXPECT_FALSE(nettest::FileExists(path));
    }
}

} // namespace netstreamvektest
