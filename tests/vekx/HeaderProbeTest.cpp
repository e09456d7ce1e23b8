/*
 * Checks the integer answers of the AVI, ASF, Ogg and MP4 header probes, and the code that a probe
 * number and its answer are turned into. Small builders nest byte strings into container
 * structures, which the tests write to a temporary folder and probe by path. Other inputs are
 * files made by ffmpeg, files a child process holds open for writing, and names served by a local
 * HTTP server whose replies depend on the path and the User-Agent.
 */
#include "vekx/HeaderProbes.h"

#include "VekxTestSupport.h"
#include "tests/platform/net/TestServer.h"

#include "platform/core/Folders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace {

using vekx_test::TempDir;
using namespace vek::vekx;
namespace fs = std::filesystem;

std::string ProbeLe32(uint32_t v) {
    std::string s(4, '\0');
    // Low byte first: 1000, which is 0x3E8, becomes E8 03 00 00.
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

std::string ProbeLe64(uint64_t v) {
    // The low half goes first, so the eight bytes together are little-endian too.
    return ProbeLe32(static_cast<uint32_t>(v)) + ProbeLe32(static_cast<uint32_t>(v >> 32));
}

// A RIFF chunk, padded to an even length.
std::string Chunk(const char* id, const std::string& data) {
    // The size field counts the data without the padding byte: "frame" is stored with size 5 but
    // takes 8 + 5 + 1 = 14 bytes in the file.
    std::string c = std::string(id, 4) + ProbeLe32(static_cast<uint32_t>(data.size())) + data;
    if (data.size() & 1) c += '\0';
    return c;
}

std::string List(const char* type, const std::string& chunks, const char* id = "LIST") {
    // The type code is part of the data and so of the size: a "movi" list around the 14-byte
    // "frame" chunk declares 4 + 14 = 18 and takes 26 bytes.
    return Chunk(id, std::string(type, 4) + chunks);
}

std::string Riff(const char* form, const std::string& chunks) {
    return List(form, chunks, "RIFF");
}

// ASF object identifiers in their binary (little-endian) form.
const char kAsfHeaderId[] = "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C";
const char kAsfDataId[] = "\x36\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C";
const char kAsfSimpleIndexId[] = "\x90\x08\x00\x33\xB1\xE5\xCF\x11\x89\xF4\x00\xA0\xC9\x03\x49\xCB";

std::string AsfObject(const char* id, size_t bodySize, uint64_t declared = 0) {
    // The 24 bytes are the 16 of the identifier and the 8 of the size, so a body of 30 declares
    // 54. A declared size of 0 means "use the true size", so a zero size field cannot be asked for
    // here.
    const uint64_t size = declared ? declared : 24 + bodySize;
    // The identifiers contain zero bytes, so the length of 16 is given instead of stopping at the
    // first zero.
    return std::string(id, 16) + ProbeLe64(size) + std::string(bodySize, 'x');
}

// A child process holding the file open for writing until the holder ends.
class WritingChild {
public:
    explicit WritingChild(const std::string& path) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The open runs in the child, on descriptor 3, and sleep inherits it. The test process
        // itself never opens the file here, so the writer the probe meets is another process.
        posix_spawn_file_actions_addopen(&actions, 3, path.c_str(), O_WRONLY | O_APPEND, 0);
        char sleepName[] = "sleep", seconds[] = "120";
        char* argv[] = {sleepName, seconds, nullptr};
        if (posix_spawnp(&pid_, "sleep", &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The child holds the file once its open ran: wait until /proc shows fd 3.
        for (int i = 0; pid_ > 0 && i < 2000; ++i) {
            std::error_code ec;
            if (fs::exists("/proc/" + std::to_string(pid_) + "/fd/3", ec)) break;
            usleep(1000);
        }
    }
    ~WritingChild() {
        if (pid_ > 0) {
            // SIGKILL ends the sleep long before its 120 seconds are over. Waiting for the child
            // then reaps it, and by that time its descriptors are closed, so code after the
            // holder's scope finds the file released.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Tells that the spawn succeeded; it does not ask whether the child is still alive.
    bool Running() const { return pid_ > 0; }

private:
    // Stays -1 when there is no child. The checks for a positive value matter, because kill with
    // -1 would signal all processes the user may signal.
    pid_t pid_ = -1;
};

// The files of the private temporary folder.
std::set<std::string> ProbeTempFiles() {
    std::set<std::string> names;
    // With an error code the iterator does not throw when the folder cannot be opened; the loop
    // then has nothing to visit and the set is empty.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(vekx_test::Utf8(vek::PrivateTempFolder()), ec))
        names.insert(e.path().filename().string());
    return names;
}

bool MakeWithFfmpeg(const std::string& out, const std::vector<std::string>& args) {
    if (!vekx_test::HaveProgram("ffmpeg")) return false;
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The output name comes last because ffmpeg applies the options before a name to that file.
    argv.push_back(out);
    return vekx_test::RunProgram(argv) == 0;
}

} // namespace

TEST(HeaderProbes, AviHandMadeStructures) {
    TempDir dir;
    const std::string hdrl = List("hdrl", Chunk("avih", std::string(56, '\0')));
    const std::string movi = List("movi", Chunk("00dc", "frame"));
    const std::string idx1 = Chunk("idx1", std::string(16, 'i'));
    const std::string indexed = Riff("AVI ", hdrl + movi + idx1);
    // The idx1 chunk is 8 + 16 = 24 bytes at the very end. Cutting 6 leaves 10 of its 16 data
    // bytes, while the size fields still declare the full length.
    std::string cutIndex = indexed.substr(0, indexed.size() - 6);
    // Here the index is an ix00 chunk inside the movi list instead of an idx1 after it; the
    // expected answer is 0 as well.
    const std::string ix00 = Riff("AVI ", hdrl + List("movi", Chunk("ix00", std::string(24, 'x'))));
    const std::string first = Riff("AVI ", hdrl + movi);
    const std::string avix = Riff("AVIX", List("movi", Chunk("01wb", "audio!")));
    const std::string openDml = first + avix;
    // The last chunk holds the 6 bytes "audio!", so the cut leaves 3 of them. The uncut pair of
    // RIFF segments answers 0, the cut one 1.
    const std::string openDmlCut = openDml.substr(0, openDml.size() - 3);
    // A chunk size that would wrap a 32-bit walk back to the start.
    const std::string wrapping = Riff("AVI ", hdrl).substr(0, 12) + Chunk("JUNK", "").substr(0, 4) +
                                 ProbeLe32(0xFFFFFFF7u) + std::string(32, 'j');
    // The RIFF size claims almost 4 GB while the file has 12 + 64 * 8 = 524 bytes. Each empty
    // chunk moves a walk on by just its 8-byte header.
    std::string zeroSizes = "RIFF" + ProbeLe32(0xFFFFFFF0u) + "AVI ";
    for (int i = 0; i < 64; ++i)
        zeroSizes += "JUNK" + ProbeLe32(0);
    struct Case {
        const char* name;
        std::string bytes;
        int answer;
    };
    // 0 stands for a file with its index or second segment whole, 1 for an AVI where that is
    // absent or cut, and -1 for bytes that are not an AVI header. In wrap.avi the size 0xFFFFFFF7
    // is padded to 0xFFFFFFF8, and adding the 8-byte chunk header gives exactly 0 in 32 bits.
    const Case cases[] = {
        {"indexed.avi", indexed, 0},   {"cut.avi", cutIndex, 1},
        {"ix00.avi", ix00, 0},         {"noindex.avi", first, 1},
        {"opendml.avi", openDml, 0},   {"opendmlcut.avi", openDmlCut, 1},
        {"wrap.avi", wrapping, 1},     {"zeros.avi", zeroSizes, 1},
        {"short.avi", "RIFF\x04", -1}, {"wave.avi", Riff("WAVE", Chunk("fmt ", "x")), -1},
    };
    for (const Case& c : cases) {
        dir.Write(c.name, c.bytes);
        EXPECT_EQ(ProbeAviHeader(dir.Path(c.name).c_str()), c.answer) << c.name;
    }
    EXPECT_EQ(ProbeAviHeader(dir.Path("missing.avi").c_str()), -1);
    EXPECT_EQ(ProbeAviHeader(nullptr), -1);
}

TEST(HeaderProbes, AsfLocalFiles) {
    TempDir dir;
    const std::string head = AsfObject(kAsfHeaderId, 30) + AsfObject(kAsfDataId, 50);
    const std::string indexed = head + AsfObject(kAsfSimpleIndexId, 40);
    // The index object is 24 + 40 = 64 bytes, so 54 of them remain; the header and data objects
    // before it are whole.
    const std::string cutIndex = indexed.substr(0, indexed.size() - 10);
    // Sizes from the file: one that wraps 64-bit offsets, and a zero size.
    const std::string wrapping = AsfObject(kAsfHeaderId, 8, 0xFFFFFFFFFFFFFFF0ull) + AsfObject(kAsfDataId, 8);
    // AsfObject replaces a declared 0 by the true size, so the identifier is cut out and the zero
    // size appended by hand.
    const std::string zero =
        AsfObject(kAsfHeaderId, 8, 0).substr(0, 16) + ProbeLe64(0) + std::string(40, 'z');
    // The low 32 bits of this size are zero. Expecting 1 here and -1 for zero.asf tells a size
    // read in full from one cut to its low half.
    const std::string lowWrap = AsfObject(kAsfHeaderId, 8, 0x100000000ull) + AsfObject(kAsfDataId, 8);
    struct Case {
        const char* name;
        std::string bytes;
        int answer;
    };
    // The same indexed bytes appear under three names: the extension .dvr-ms in lower case turns
    // the answer into -1, while .DVR-MS in capitals leaves it at 0.
    const Case cases[] = {
        {"indexed.asf", indexed, 0}, {"indexed.dvr-ms", indexed, -1}, {"indexed.DVR-MS", indexed, 0},
        {"cut.asf", cutIndex, 1},    {"head.wmv", head, 1},           {"wrap.asf", wrapping, 1},
        {"zero.asf", zero, -1},      {"lowwrap.asf", lowWrap, 1},     {"other.asf", std::string(48, 'q'), -1},
    };
    for (const Case& c : cases) {
        dir.Write(c.name, c.bytes);
        EXPECT_EQ(ProbeAsfHeader(dir.Path(c.name).c_str()), c.answer) << c.name;
    }
    // Capturing has to start before the probe runs, since the message goes to standard output;
    // fetching the text ends the capture.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ProbeAsfHeader(dir.Path("missing.asf").c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR, Can't Open File\n");

    // Still being written by another program: 3; once it lets go, 1 again.
    dir.Write("growing.asf", head);
    {
        WritingChild child(dir.Path("growing.asf"));
        ASSERT_TRUE(child.Running());
        EXPECT_EQ(ProbeAsfHeader(dir.Path("growing.asf").c_str()), 3);
        // An indexed file is complete whoever holds it.
        dir.Write("held-indexed.asf", indexed);
        WritingChild other(dir.Path("held-indexed.asf"));
        EXPECT_EQ(ProbeAsfHeader(dir.Path("held-indexed.asf").c_str()), 0);
    }
    // Both children were killed and reaped at the end of the block above, so the same bytes that
    // gave 3 are now judged by their content alone.
    EXPECT_EQ(ProbeAsfHeader(dir.Path("growing.asf").c_str()), 1);

    // A host under .invalid never resolves, so the 2 cannot come from a server's reply. The prefix
    // is matched by case: in capitals it gives -1.
    EXPECT_EQ(ProbeAsfHeader("mms://example.invalid/a"), 2);
    EXPECT_EQ(ProbeAsfHeader("MMS://example.invalid/a"), -1);
}

TEST(HeaderProbes, OggAndIsoMediaLocalFiles) {
    TempDir dir;
    // An Ogg page whose body is a Theora identification header, and one with Vorbis.
    auto page = [](const std::string& body) {
        std::string p = "OggS";
        p += std::string(22, '\0');
        // One segment, whose length is the next byte. That byte can describe a whole body of at
        // most 254 bytes, as 255 means that the packet goes on; the bodies here have 7 + 20 = 27.
        p += static_cast<char>(1);
        p += static_cast<char>(body.size());
        return p + body;
    };
    const std::string theora = page(std::string("\x80theora", 7) + std::string(20, '\0'));
    const std::string vorbis = page(std::string("\x01vorbis", 7) + std::string(20, '\0'));
    const std::string lateTheora = vorbis + theora;
    // The table promises 255 segments of 255 bytes, 65025 in all, but the file ends right after
    // the table. The page start still counts as Ogg, so 0 is expected.
    std::string lyingLacing =
        "OggS" + std::string(22, '\0') + static_cast<char>(255) + std::string(255, '\xFF');
    struct Case {
        const char* name;
        std::string bytes;
        int (*probe)(const char*);
        int answer;
    };
    // For Ogg, 2 means a Theora header was found, also on a later page, and 0 that none was. The
    // MP4 rows pass an explicit length of 4 to keep the leading zero bytes; the type after them is
    // matched by case, so "ftyp" gives 0 but "FTYP" and the cut "ft" give -1.
    const Case cases[] = {
        {"t.ogg", theora, ProbeOggHeader, 2},
        {"v.ogg", vorbis, ProbeOggHeader, 0},
        {"late.ogv", lateTheora, ProbeOggHeader, 2},
        {"lying.ogg", lyingLacing, ProbeOggHeader, 0},
        {"short.ogg", "Ogg", ProbeOggHeader, -1},
        {"not.ogg", "RIFFxxxx", ProbeOggHeader, -1},
        {"a.mp4", std::string("\0\0\0\x18", 4) + "ftypisom", ProbeMp4Header, 0},
        {"a.MOV", std::string("\0\0\0\x18", 4) + "moov", ProbeMp4Header, 2},
        {"b.mov", std::string("\0\0\0\x18", 4) + "wide", ProbeMp4Header, 2},
        {"c.m4a", std::string("\0\0\0\x18", 4) + "M1.5", ProbeMp4Header, 0},
        {"d.mp4", std::string("\0\0\0\x18", 4) + "FTYP", ProbeMp4Header, -1},
        {"e.mp4", std::string("\0\0\0\x18", 4) + "ft", ProbeMp4Header, -1},
    };
    for (const Case& c : cases) {
        dir.Write(c.name, c.bytes);
        EXPECT_EQ(c.probe(dir.Path(c.name).c_str()), c.answer) << c.name;
    }
    dir.Write("held.ogg", vorbis);
    {
        WritingChild child(dir.Path("held.ogg"));
        // The same bytes gave 0 as v.ogg; being held for writing changes the answer to 3.
        EXPECT_EQ(ProbeOggHeader(dir.Path("held.ogg").c_str()), 3);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(ProbeMp4Header(dir.Path("missing.mp4").c_str()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR, Can't Open File\n");
    EXPECT_EQ(ProbeOggHeader(dir.Path("missing.ogg").c_str()), -1);
}

TEST(HeaderProbes, FilesMadeByFfmpeg) {
    TempDir dir;
    const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5", "-t", "1"};
    const std::vector<std::string> audio = {"-f", "lavfi", "-i", "sine=frequency=440:duration=1"};
    // The argument list is taken by value, so the shared video and audio lists stay unchanged
    // between calls.
    auto with = [](std::vector<std::string> a, std::initializer_list<const char*> more) {
        for (const char* m : more)
            a.emplace_back(m);
        return a;
    };
    // A failure of this first file skips the test; after it, a file that cannot be made is a test
    // failure.
    if (!MakeWithFfmpeg(dir.Path("a.avi"), with(video, {"-c:v", "mjpeg"}))) GTEST_SKIP() << "no ffmpeg";
    ASSERT_TRUE(MakeWithFfmpeg(dir.Path("a.asf"), with(video, {"-c:v", "wmv2", "-f", "asf"})));
    ASSERT_TRUE(MakeWithFfmpeg(dir.Path("a.mp4"), with(video, {"-c:v", "mjpeg"})));
    ASSERT_TRUE(MakeWithFfmpeg(dir.Path("a.mov"), with(video, {"-c:v", "mjpeg"})));
    ASSERT_TRUE(MakeWithFfmpeg(dir.Path("a.ogg"), with(audio, {"-c:a", "libvorbis"})));
    ASSERT_TRUE(MakeWithFfmpeg(dir.Path("a.ogv"), with(video, {"-c:v", "libtheora"})));
    EXPECT_EQ(ProbeAviHeader(dir.Path("a.avi").c_str()), 0);
    EXPECT_EQ(ProbeAsfHeader(dir.Path("a.asf").c_str()), 0);
    EXPECT_EQ(ProbeMp4Header(dir.Path("a.mp4").c_str()), 0);
    EXPECT_EQ(ProbeMp4Header(dir.Path("a.mov").c_str()), 2);
    EXPECT_EQ(ProbeOggHeader(dir.Path("a.ogg").c_str()), 0);
    EXPECT_EQ(ProbeOggHeader(dir.Path("a.ogv").c_str()), 2);
    // Not their container.
    EXPECT_EQ(ProbeAviHeader(dir.Path("a.asf").c_str()), -1);
    EXPECT_EQ(ProbeAsfHeader(dir.Path("a.avi").c_str()), -1);
    EXPECT_EQ(ProbeOggHeader(dir.Path("a.mp4").c_str()), -1);
    EXPECT_EQ(ProbeMp4Header(dir.Path("a.ogg").c_str()), -1);

    // An unfinished download: the index at the end is cut short.
    const std::string avi = vekx_test::ReadAll(dir.path() / "a.avi");
    dir.Write("cut.avi", avi.substr(0, avi.size() - 8));
    EXPECT_EQ(ProbeAviHeader(dir.Path("cut.avi").c_str()), 1);
    const std::string asf = vekx_test::ReadAll(dir.path() / "a.asf");
    dir.Write("cut.asf", asf.substr(0, asf.size() - 8));
    EXPECT_EQ(ProbeAsfHeader(dir.Path("cut.asf").c_str()), 1);
    // These are the uncut bytes that gave 0 as a.asf, so the -1 comes from the extension.
    dir.Write("a.dvr-ms", asf);
    EXPECT_EQ(ProbeAsfHeader(dir.Path("a.dvr-ms").c_str()), -1);
}

TEST(HeaderProbes, NetworkNames) {
    const std::string aviHead = "RIFF" + ProbeLe32(1000) + "AVI LIST";
    const std::string asfHead = AsfObject(kAsfHeaderId, 40);
    // The handler captures the two bodies by reference. They are declared before the server and so
    // outlive it.
    nettest::HttpServer server([&](const nettest::HttpRequest& request, nettest::Peer& peer) {
        const std::string agent = request.Header("User-Agent");
        const std::string& t = request.target;
        if (t == "/a.avi") return peer.Respond(200, aviHead);
        if (t == "/forbidden") return peer.Respond(403, "no");
        if (t == "/gone") return peer.Respond(404, "no");
        if (t == "/a.asf") return peer.Respond(200, asfHead);
        if (t == "/page") return peer.Respond(200, "<html>not media</html>");
        // 200 with a body that is not ASF for the fetch, 404 for the status query.
        if (t == "/liar") return peer.Respond(agent == "CheckFormat" ? 200 : 404, "<html></html>");
        // The fetch as "CheckFormat" gets 400 here, and a request as "NSPlayer" gets 200. The
        // expected 1 therefore rests on the second one.
        if (t == "/nsonly") return peer.Respond(agent == "NSPlayer" ? 200 : 400, "asf");
        if (t == "/a.ogg") return peer.Respond(200, "OggS\0\0\0\0anything");
        if (t == "/a.mp4") return peer.Respond(200, std::string("\0\0\0\x18", 4) + "ftypmp42");
        peer.Respond(500, "?");
    });
    auto url = [&](const std::string& path) { return server.Url(path); };
    // Taken before the first probe, so that a file a probe leaves behind shows up as a difference
    // at the end.
    const auto before = ProbeTempFiles();
    struct Case {
        std::string name;
        int (*probe)(const char*);
        int answer;
    };
    const std::string hostPart = url("/").substr(7); // "127.0.0.1:port/"
    // /liar sends a page that is no media, and the 404 of the later status query becomes the
    // answer. /page answers 200 to both requests and ends as -1. For /gone and /forbidden the ASF
    // probe hands back the HTTP status, where the AVI probe gives -1.
    const Case cases[] = {
        {url("/a.avi"), ProbeAviHeader, 2},        {"AVIS://" + hostPart + "a.avi", ProbeAviHeader, 2},
        {url("/forbidden"), ProbeAviHeader, -1},   {url("/liar"), ProbeAviHeader, 404},
        {url("/gone"), ProbeAviHeader, -1}, // the fetch fails before any status query
        {url("/page"), ProbeAviHeader, -1},        {url("/a.asf"), ProbeAsfHeader, 2},
        {url("/page"), ProbeAsfHeader, -1},        {url("/liar"), ProbeAsfHeader, 404},
        {url("/nsonly"), ProbeAsfHeader, 1},       {url("/gone"), ProbeAsfHeader, 404},
        {url("/forbidden"), ProbeAsfHeader, 403},  {url("/a.ogg"), ProbeOggHeader, 1},
        {url("/a.asf"), ProbeOggHeader, -1},       {url("/gone"), ProbeOggHeader, -1},
        {url("/a.mp4"), ProbeMp4Header, 1},        {url("/a.ogg"), ProbeMp4Header, -1},
        {" " + url("/a.avi"), ProbeAviHeader, -1}, // the escaped blank hides the prefix: a local name
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.probe(c.name.c_str()), c.answer) << c.name;
    // Probe files are gone on every path.
    EXPECT_EQ(ProbeTempFiles(), before);
    // The avis:// name went out with "http" in place of its first four characters.
    bool sawAvis = false;
    for (const auto& r : server.Requests())
        sawAvis = sawAvis || r.target == "/a.avi";
    EXPECT_TRUE(sawAvis);
}

TEST(HeaderProbes, ChainCodes) {
    struct Case {
        int probe, answer;
        unsigned code;
    };
    // The code depends on the pair, not on the answer alone: answer 3 gives 0 for probe 0 but
    // 0x204 for probe 1, and 404 gives 0 for probe 3 but 0xF0000002 for probe 2. An answer of -1
    // and the probe number 4 are expected to give 0.
    const Case cases[] = {{0, 0, 0x101},        {0, 2, 0x103},        {0, 3, 0},     {1, 3, 0x204},
                          {2, 2, 0x404},        {2, 3, 0x405},        {3, 2, 0x313}, {3, 404, 0},
                          {1, 403, 0xF0000003}, {2, 404, 0xF0000002}, {0, -1, 0},    {4, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ProbeAnswerFormatCode(c.probe, c.answer), c.code) << c.probe << " " << c.answer;
}
