// The source-type check over local files made by ffmpeg and hand-built
// fixtures, the path tests and the predicates.

#include "engine/CheckMediaFormat.h"

#include "engine/FileWrapper.h"
#include "engine/FormatRecognisers.h"
#include "platform/core/Files.h"
#include "tests/engine/sources/SourcesTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace check_format_test {

using sourcestest::MakeMedia;

// Checks which source code the type check gives a path, by its content, its name or both. Fixture
// builders make media with ffmpeg or assemble minimal files by hand, some by cutting or
// re-wrapping an ffmpeg file, and return an empty path when a needed part is not there. The tests
// then compare codes, mostly in tables, and also cover the path predicates, files another
// descriptor holds open for writing, and a read error in a mapped file. Fixtures are named
// temporary files, so a builder and the prefetch list must agree on names and arguments.
const std::vector<std::string> kVideo = {"-f", "lavfi", "-i", "testsrc=size=96x64:rate=10", "-t", "0.5"};
const std::vector<std::string> kAudio = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050", "-t", "0.5"};

// Takes the first list by value, so the shared kVideo and kAudio stay unchanged.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Same bytes under another name, for cases where the name influences the result or where the
// original must not be touched.
std::wstring CopyAs(const std::wstring& source, const std::string& name) {
    return sourcestest::WriteTempFile(name, sourcestest::ReadWholeFile(source));
}

// The flag starts out true, so the expectation proves that the check wrote false and did not
// merely leave it alone. An empty path would fail here, since it leaves the flag as it was.
int Check(const std::wstring& path) {
    bool network = true;
    const int code = CheckMediaFormat(path, &network);
    EXPECT_FALSE(network) << "a local path";
    return code;
}

std::string Narrow(const std::wstring& text) {
    return vek::PathToNative(text);
}

// The AVI that ffmpeg writes, with its idx1 kept whole or cut short.
std::wstring Avi() {
    return MakeMedia("plain.avi", Join(kVideo, {"-c:v", "mpeg4"}), "avi");
}

std::wstring AviWithIdx1CutShort() {
    std::vector<uint8_t> bytes = sourcestest::ReadWholeFile(Avi());
    const std::string all(bytes.begin(), bytes.end());
    // Searches from the end because the index follows the media data, where the same four bytes
    // could turn up by chance.
    const size_t idx1 = all.rfind("idx1");
    if (idx1 == std::string::npos) return {};
    // Keeps the 8-byte chunk header and one 16-byte entry. The size in the header still announces
    // the full index, and that mismatch is what marks it as cut.
    bytes.resize(idx1 + 8 + 16); // the header and one entry of many
    return sourcestest::WriteTempFile("cut.avi", bytes);
}

// An OpenDML file: a first RIFF "AVI " whose movi list begins with an ix00
// index, then an AVIX part that ends the file.
std::wstring OpenDmlAvi(bool avixEndsFile) {
    using namespace sourcestest;
    // The movi list holds 4 + 4 + 4 + 8 = 20 bytes, its type included, so the first RIFF has size
    // 4 + 4 + 4 + 20 = 32 and ends at byte 40.
    std::string movi = "movi";
    movi += "ix00";
    PutLe32(movi, 8);
    movi += std::string(8, '\0');
    std::string first = "AVI ";
    first += "LIST";
    PutLe32(first, static_cast<uint32_t>(movi.size()));
    first += movi;
    std::string file = "RIFF";
    PutLe32(file, static_cast<uint32_t>(first.size()));
    file += first;
    std::string part = "AVIX";
    part += "LIST";
    // 12 covers "movi", the "00dc" tag and that chunk's size field; the chunk itself is empty.
    PutLe32(part, 12);
    part += "movi00dc";
    PutLe32(part, 0);
    file += "RIFF";
    PutLe32(file, static_cast<uint32_t>(part.size()));
    file += part;
    // The 16 extra bytes lie outside both RIFF parts, so the last part no longer ends where the
    // file does.
    if (!avixEndsFile) file += std::string(16, '\0');
    return WriteTempFile(avixEndsFile ? "opendml.avi" : "opendml-tail.avi", file);
}

// An AVI whose first RIFF holds no index, followed by an AVIX part ending the file.
std::wstring AvixOnlyAvi() {
    using namespace sourcestest;
    std::string file = "RIFF";
    // The sum is the "AVI " type, the JUNK chunk's header and its 4 bytes of content: 16 in all,
    // so the AVIX part starts at byte 24.
    PutLe32(file, 4 + 8 + 4);
    file += "AVI JUNK";
    PutLe32(file, 4);
    file += "abcd";
    std::string part = "AVIX";
    part += "JUNK";
    PutLe32(part, 4);
    part += "wxyz";
    file += "RIFF";
    PutLe32(file, static_cast<uint32_t>(part.size()));
    file += part;
    return WriteTempFile("avix.avi", file);
}

// The ASF that ffmpeg writes (with a simple index at its end), and the same
// file cut after its data object.
std::wstring IndexedAsf() {
    return MakeMedia("indexed.asf", Join(kVideo, {"-c:v", "wmv2"}), "asf");
}

// Steps over the first two top-level objects, the header and the data, by their own sizes and
// drops what follows, which is the index.
std::wstring UnindexedAsf() {
    std::vector<uint8_t> bytes = sourcestest::ReadWholeFile(IndexedAsf());
    uint64_t position = 0;
    for (int object = 0; object < 2 && position + 24 <= bytes.size(); ++object) {
        uint64_t size = 0;
        // The size is a little-endian 64-bit number 16 bytes into the object, so the bytes are
        // taken from the highest down: 2C 01 followed by zeros gives 0x012C = 300.
        for (int i = 7; i >= 0; --i)
            size = size << 8 | bytes[position + 16 + i];
        position += size;
    }
    // An empty source leaves the position at 0, and a file without anything after its data object
    // puts it at the end; neither gives a fixture, so the path is empty.
    if (position == 0 || position >= bytes.size()) return {};
    bytes.resize(position);
    return sourcestest::WriteTempFile("unindexed.asf", bytes);
}

// An MP3 behind 10 zero bytes and an ID3v2 tag of 4096 bytes.
std::wstring Mp3AfterZerosAndTag() {
    // ffmpeg is told to write neither its own ID3v2 tag nor a Xing frame, so the tag added below
    // is the only one in front of the audio.
    const std::wstring plain =
        MakeMedia("plain.mp3", Join(kAudio, {"-c:a", "libmp3lame", "-id3v2_version", "0", "-write_xing", "0"}), "mp3");
    if (plain.empty()) return {};
    std::string file(10, '\0');
    file += "ID3";
    file += std::string("\x03\x00\x00", 3);
    // The size in an ID3v2 tag leaves out its 10-byte header. It is stored as four groups of 7
    // bits: 4086 is 31 * 128 + 118, so the bytes are 00 00 1F 76. The audio then starts at 10 +
    // 4096 = 4106.
    const uint32_t size = 4096 - 10;
    file += static_cast<char>((size >> 21) & 0x7F);
    file += static_cast<char>((size >> 14) & 0x7F);
    file += static_cast<char>((size >> 7) & 0x7F);
    file += static_cast<char>(size & 0x7F);
    file += std::string(size, '\0');
    const std::vector<uint8_t> frames = sourcestest::ReadWholeFile(plain);
    file.append(frames.begin(), frames.end());
    return sourcestest::WriteTempFile("tagged.mp3", file);
}

// A JPEG whose Exif segment follows an APP13 segment.
std::wstring ExifJpegAfterApp13() {
    const std::wstring jfif = MakeMedia("jfif.jpg", {"-f", "lavfi", "-i", "testsrc=size=32x24", "-frames:v", "1"},
                                        "jpeg_pipe");
    if (jfif.empty()) return {};
    const std::vector<uint8_t> bytes = sourcestest::ReadWholeFile(jfif);
    // The splice below relies on the APP0 segment coming directly after the two-byte start marker;
    // any other layout gives no fixture.
    if (bytes.size() < 6 || bytes[2] != 0xFF || bytes[3] != 0xE0) return {};
    // A JPEG segment length counts its own two bytes but not the marker, so the segment ends at 4
    // plus the length: with a length of 16, at byte 20.
    const size_t app0End = 4 + (size_t(bytes[4]) << 8 | bytes[5]);
    std::string file("\xFF\xD8", 2);
    // 14 + 20 = 34 bytes, so the length field written above it says 36. The explicit 14 keeps the
    // closing zero in the string.
    const std::string photoshop = std::string("Photoshop 3.0\0", 14) + std::string(20, '\x11');
    file += std::string("\xFF\xED", 2);
    file += static_cast<char>((photoshop.size() + 2) >> 8);
    file += static_cast<char>((photoshop.size() + 2) & 0xFF);
    file += photoshop;
    // After the Exif signature comes a minimal little-endian TIFF header that points to offset 8,
    // where a directory with zero entries stands.
    const std::string exif = std::string("Exif\0\0", 6) + std::string("II*\0\x08\0\0\0\0\0", 10);
    file += std::string("\xFF\xE1", 2);
    file += static_cast<char>((exif.size() + 2) >> 8);
    file += static_cast<char>((exif.size() + 2) & 0xFF);
    file += exif;
    // Continues with the original behind its APP0, so the result has no JFIF segment and must be
    // recognised by the Exif one.
    file.append(bytes.begin() + static_cast<long>(app0End), bytes.end());
    return sourcestest::WriteTempFile("exif.jpg", file);
}

// A byte order mark and then each ASCII character followed by a zero byte, which is UTF-16
// little-endian. The mixed case checks that the tag is matched without regard to case.
std::wstring Utf16Kez() {
    std::string file("\xFF\xFE", 2);
    for (char c : std::string("<KeZ version=\"1\">"))
        file += std::string{c, '\0'};
    return sourcestest::WriteTempFile("content.xml", file);
}

std::wstring PeExecutable() {
    // The signature goes to offset 256, stored little-endian at byte 60 as 00 01, with zeros
    // filling the remaining 248 bytes from there on.
    std::string file(256 + 248, '\0');
    file[0] = 'M';
    file[1] = 'Z';
    file[60] = '\x00';
    file[61] = '\x01'; // e_lfanew = 256
    std::memcpy(&file[256], "PE\0\0", 4);
    return sourcestest::WriteTempFile("tool.bin", file);
}

std::wstring AmrFile() {
    std::string file = "#!AMR\n";
    for (int i = 0; i < 50; ++i)
        file += '\x7C'; // NO_DATA frames
    return sourcestest::WriteTempFile("voice.amr", file);
}

} // namespace check_format_test

// Each row pairs an ffmpeg recipe with the code its file must get. The Ogg rows show that the code
// depends on the streams inside, and the two transport stream rows that both packet sizes give one
// code.
TEST(CheckMediaFormatTest, LocalFilesMadeByFfmpeg) {
    using namespace check_format_test;
    if (!sourcestest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::vector<std::string> still = {"-f", "lavfi", "-i", "testsrc=size=32x24", "-frames:v", "1"};
    struct Made {
        const char* label;
        sourcestest::MediaSpec spec;
        int expected;
    };
    const std::vector<Made> made = {
        {"MP4", {"clip.mp4", Join(kVideo, {"-c:v", "libx264"}), "mp4"}, MediaFormat::Mp4},
        {".mov", {"clip.mov", Join(kVideo, {"-c:v", "libx264"}), "mov"}, MediaFormat::QuickTimeMov},
        {"Ogg with Theora", {"theora.ogg", Join(kVideo, {"-c:v", "libtheora"}), "ogg"}, MediaFormat::OggTheora},
        {"Ogg without Theora", {"vorbis.ogg", Join(kAudio, {"-c:a", "libvorbis"}), "ogg"}, MediaFormat::Ogg},
        {"TS (188)", {"clip.ts", Join(kVideo, {"-c:v", "mpeg2video", "-f", "mpegts"}), "mpegts"},
         MediaFormat::MpegTransport},
        {"M2TS (192)",
         {"clip.m2ts", Join(kVideo, {"-c:v", "mpeg2video", "-f", "mpegts", "-mpegts_m2ts_mode", "1"}), "mpegts"},
         MediaFormat::MpegTransport},
        {"MKV", {"clip.mkv", Join(kVideo, {"-c:v", "mpeg4"}), "matroska"}, MediaFormat::Matroska},
        {"WebM", {"clip.webm", Join(kVideo, {"-c:v", "libvpx", "-deadline", "realtime"}), "webm"},
         MediaFormat::Matroska},
        {"MPEG-PS",
         {"clip.mpg", {"-f", "lavfi", "-i", "testsrc=size=96x64:rate=25", "-t", "0.2", "-c:v", "mpeg1video", "-f", "mpeg"},
          "mpeg"},
         MediaFormat::MpegProgram},
        {"FLV", {"clip.flv", Join(kVideo, {"-c:v", "flv"}), "flv"}, MediaFormat::Flv},
        {"SWF", {"clip.swf", Join(kVideo, {"-c:v", "flv", "-f", "swf"}), "swf"}, MediaFormat::ShockwaveFlash},
        {"RealMedia", {"clip.rm", Join(kVideo, {"-c:v", "rv10", "-f", "rm"}), "rm"}, MediaFormat::RealMedia},
        {"MXF",
         {"clip.mxf",
          {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-t", "0.12", "-c:v", "mpeg2video", "-pix_fmt",
           "yuv422p", "-f", "mxf"},
          "mxf"},
         MediaFormat::Mxf},
        {"FLAC", {"tone.flac", kAudio, "flac"}, MediaFormat::Flac},
        {"GIF", {"still.gif", still, "gif"}, MediaFormat::Gif},
        {"JFIF JPEG", {"jfif.jpg", still, "jpeg_pipe"}, MediaFormat::Jpeg},
        {"PNG", {"still.png", still, "png_pipe"}, MediaFormat::Png},
        {"BMP", {"still.bmp", still, "bmp_pipe"}, MediaFormat::Bmp},
    };
    // The sources of the derived fixtures in the cases below. They must repeat the names and
    // arguments used in Avi, IndexedAsf and Mp3AfterZerosAndTag, which ask for these files again.
    std::vector<sourcestest::MediaSpec> specs = {
        {"plain.avi", Join(kVideo, {"-c:v", "mpeg4"}), "avi"},
        {"indexed.asf", Join(kVideo, {"-c:v", "wmv2"}), "asf"},
        {"plain.mp3", Join(kAudio, {"-c:a", "libmp3lame", "-id3v2_version", "0", "-write_xing", "0"}), "mp3"},
    };
    for (const Made& m : made)
        specs.push_back(m.spec);
    sourcestest::PrefetchMedia(specs);

    struct Case {
        const char* name;
        std::wstring path;
        int expected;
    };
    std::vector<Case> cases = {
        {"AVI with idx1", Avi(), MediaFormat::AviIndexed},
        {"AVI with idx1 cut short", AviWithIdx1CutShort(), MediaFormat::AviUnindexed},
        {"ASF with index", IndexedAsf(), MediaFormat::AsfIndexed},
        {"ASF without index", UnindexedAsf(), MediaFormat::AsfUnindexed},
        {"MP3 after zeros and an ID3v2 tag", Mp3AfterZerosAndTag(), MediaFormat::MpegAudio},
        {"Exif JPEG after APP13", ExifJpegAfterApp13(), MediaFormat::Jpeg},
    };
    for (const Made& m : made)
        cases.push_back({m.label, MakeMedia(m.spec.name, m.spec.args, m.spec.formatName), m.expected});
    for (const Case& c : cases) {
        // Stops with a clear message when a fixture is not there; otherwise the check would run on
        // an empty path and report a wrong code.
        ASSERT_FALSE(c.path.empty()) << c.name << ": the fixture could not be made";
        EXPECT_EQ(Check(c.path), c.expected) << c.name;
    }
    // The same transport stream named ".dmb" is a mobile-TV recording.
    EXPECT_EQ(Check(CopyAs(MakeMedia("clip.ts", {}), "recording.dmb")), MediaFormat::DmbRecording);
    // A ".dvr-ms" file with a complete index is not decided by the ASF test.
    const int dvr = Check(CopyAs(MakeMedia("indexed.asf", {}), "show.dvr-ms"));
    // The code that it does get is left open; what matters is that neither ASF code is given.
    EXPECT_NE(dvr, MediaFormat::AsfIndexed);
    EXPECT_NE(dvr, MediaFormat::AsfUnindexed);
}

TEST(CheckMediaFormatTest, HandBuiltFixtures) {
    using namespace check_format_test;
    // 4098 is the lowest value accepted and 4097 the highest refused, so the two files pin down
    // both sides of the limit.
    std::string vek3 = "VEK3";
    sourcestest::PutLe32(vek3, 4098);
    std::string vek3Small = "VEK3";
    sourcestest::PutLe32(vek3Small, 4097);
    std::string cdxa = "RIFF";
    sourcestest::PutLe32(cdxa, 4);
    cdxa += "CDXAfmt ";
    std::string cdda = "RIFF";
    sourcestest::PutLe32(cdda, 4);
    cdda += "CDDAfmt ";
    struct Case {
        const char* name;
        std::wstring path;
        int expected;
    } cases[] = {
        {"AVI 2.0 with ix00 and an AVIX part", OpenDmlAvi(true), MediaFormat::AviOpenDml},
        {"AVI 2.0 with ix00, longer than its first RIFF", OpenDmlAvi(false), MediaFormat::AviOpenDml},
        {"AVIX part ending the file", AvixOnlyAvi(), MediaFormat::AviOpenDml},
        {"VEK3 with a word above 4097", sourcestest::WriteTempFile("a.vek", vek3 + "pad"), MediaFormat::ProductContainer},
        {"VEK3 with 4097", sourcestest::WriteTempFile("b.vek", vek3Small), MediaFormat::NotRecognised},
        {"VGM2", sourcestest::WriteTempFile("c.vgm", std::string("VGM2....")), MediaFormat::Vgm2},
        {"PE executable", PeExecutable(), MediaFormat::Executable},
        {"UTF-16 <kez", Utf16Kez(), MediaFormat::OnlineDescriptor},
        {"<kez after a few bytes", sourcestest::WriteTempFile("k.xml", std::string("\r\n  <kez>")), MediaFormat::OnlineDescriptor},
        {"DVD .IFO", sourcestest::WriteTempFile("VIDEO_TS.IFO", std::string("DVDVIDEO-VMG\0\0", 14)), MediaFormat::Dvd},
        {".IFO without DVD", sourcestest::WriteTempFile("OTHER.IFO", std::string("XVDVIDEO")), MediaFormat::NotRecognised},
        {"CDXA", sourcestest::WriteTempFile("track.dat", cdxa), MediaFormat::VideoCdTrack},
        {"CDDA", sourcestest::WriteTempFile("track.cda", cdda), MediaFormat::AudioCdTrack},
        {"AMR", AmrFile(), MediaFormat::Amr},
        {"#EXTM3U", sourcestest::WriteTempFile("list.txt", std::string("#EXTM3U\n#EXTINF:1,a\na.mp3\n")),
         MediaFormat::ExtendedM3u},
        {"0 bytes", sourcestest::WriteTempFile("nothing.avi", std::string()), MediaFormat::EmptyFile},
        {"zeros", sourcestest::WriteTempFile("zeros.bin", std::string(20000, '\0')), MediaFormat::NotRecognised},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Check(c.path), c.expected) << c.name;
}

// Holds just enough bytes for each signature. Some rows come in pairs that differ in one respect,
// such as an .IFO name with and without the DVD signature, to show that the name alone does not
// decide.
TEST(CheckMediaFormatTest, PathTestsAndPredicates) {
    struct Case {
        std::wstring path;
        int expected;
    } cases[] = {
        {L"(Default DVD Device)", MediaFormat::Dvd},
        {L"ydmb://channel/7", MediaFormat::DmbUrl},
        {L"ydtv://channel/9", MediaFormat::DtvUrl},
        {L"/no/such/folder/ARCHIVE.ZIP", MediaFormat::Archive},
        {L"/no/such/folder/pack.7z", MediaFormat::Archive},
        {L"RTMP://live.example/app", MediaFormat::StreamingProtocol},
        {L"ffrtmphttp://x/y", MediaFormat::StreamingProtocol},
        {L"rtmps://x/y", MediaFormat::NotRecognised},
        {L"001A0123456789abcdefABCDEF", MediaFormat::ServiceLink},
        {L"/no/such/file.avi", MediaFormat::NotRecognised},
    };
    // These paths name no existing file, so the code comes from the text of the path alone. The
    // streaming schemes match in any case, and "rtmps" is not taken for "rtmp".
    for (const Case& c : cases) {
        bool network = true;
        EXPECT_EQ(CheckMediaFormat(c.path, &network), c.expected) << vek::PathToNative(c.path);
        EXPECT_FALSE(network);
    }
    // An empty path leaves the caller's flag alone.
    bool flag = true;
    EXPECT_EQ(CheckMediaFormat(L"", &flag), MediaFormat::NotRecognised);
    EXPECT_TRUE(flag);
    // A long path is classified by its first 2084 characters.
    std::wstring longPath = L"/no/such/" + std::wstring(2071, L'a') + L".zip";
    ASSERT_EQ(longPath.size(), 2084u);
    EXPECT_EQ(CheckMediaFormat(longPath + std::wstring(900, L'b'), &flag), MediaFormat::Archive);

    EXPECT_TRUE(IsNetworkUrl(L"HTTP://x"));
    EXPECT_TRUE(IsNetworkUrl(L"www.example.com/a"));
    EXPECT_TRUE(IsNetworkUrl(L"MMSU://x"));
    EXPECT_TRUE(IsNetworkUrl(L"HTTPS://x"));
    // A question mark is a wildcard in a local path but starts the query in a URL, so URLs are
    // excluded first.
    EXPECT_FALSE(IsWildcardPath(L"https://x/a?b=1"));
    EXPECT_FALSE(IsNetworkUrl(L"/www.file"));
    EXPECT_TRUE(IsWildcardPath(L"/films/*.avi"));
    EXPECT_FALSE(IsWildcardPath(L"http://x/a?b=1"));
    EXPECT_FALSE(IsWildcardPath(L"/films/a.avi"));
    // Goes beyond the listed codes on both sides, so a code that is wrongly added to the set fails
    // as well as one that is lost.
    for (int code = -1; code < 80; ++code)
        EXPECT_EQ(IsStreamSourceCode(code), code == 0 || code == 7 || code == 26 || code == 27 || code == 46) << code;
    EXPECT_TRUE(IsDvdSource(L"(Default DVD Device)"));
    // The signature is the same in both files; the extension makes the difference, as the .vob
    // must not count as a DVD source.
    EXPECT_TRUE(IsDvdSource(sourcestest::WriteTempFile("VTS_01_0.ifo", std::string("DVDVIDEO-VTS"))));
    EXPECT_FALSE(IsDvdSource(sourcestest::WriteTempFile("VTS_01_0.vob", std::string("DVDVIDEO-VTS"))));
}

// An audio CD track is named below the drive's device node; no file holds it.
TEST(CheckMediaFormatTest, AudioCdTrackBelowADeviceNode) {
    // A regular file takes the place of the device node: what the test needs is a path that exists
    // and is not a folder, with a track name below it.
    const std::wstring device = sourcestest::WriteTempFile("sr-standin", std::string("device"));
    // Everything before the last slash, which is the folder that holds the device file.
    const std::wstring folder = device.substr(0, device.rfind(L'/'));
    const std::wstring inFolder = sourcestest::WriteTempFile("track09.cda", std::string("RIFF....CDDAfmt "));
    struct Case {
        std::wstring path;
        int expected;
    } cases[] = {
        {device + L"/track01.cda", MediaFormat::AudioCdTrack},
        {device + L"/Track12.CDA", MediaFormat::AudioCdTrack},
        {device + L"/track01.wav", MediaFormat::NotRecognised},
        {folder + L"/track01.cda", MediaFormat::NotRecognised}, // a folder is no drive
        {L"/no/such/sr0/track01.cda", MediaFormat::NotRecognised},
        {inFolder, MediaFormat::AudioCdTrack}, // a file of the track's own
    };
    for (const Case& c : cases) {
        // Passes no flag, so the network pointer is optional.
        EXPECT_EQ(CheckMediaFormat(c.path, nullptr), c.expected) << vek::PathToNative(c.path);
        // The expected answer is worked out from the row: true for a recognised track below the
        // device. The real .cda file in the folder gets the same code from its content, yet is not
        // such a path.
        EXPECT_EQ(IsAudioCdTrackPath(c.path),
                  c.path.rfind(device, 0) == 0 && c.expected != MediaFormat::NotRecognised)
            << vek::PathToNative(c.path);
    }
}

TEST(CheckMediaFormatTest, FilesHeldOpenForWriting) {
    using namespace check_format_test;
    if (!sourcestest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // Works on copies, so that the shared fixtures are never the files held open for writing.
    const std::wstring asf = CopyAs(UnindexedAsf(), "recording.asf");
    const std::wstring vorbis = CopyAs(MakeMedia("vorbis.ogg", Join(kAudio, {"-c:a", "libvorbis"}), "ogg"),
                                       "recording.ogg");
    const std::wstring theora = CopyAs(MakeMedia("theora.ogg", Join(kVideo, {"-c:v", "libtheora"}), "ogg"),
                                       "recording-theora.ogg");
    ASSERT_FALSE(asf.empty() || vorbis.empty() || theora.empty());
    std::vector<int> writers;
    // Opened for appending without truncation: the content stays as it was, and the open
    // descriptor is the one thing that changes the result.
    for (const std::wstring& path : {asf, vorbis, theora})
        writers.push_back(::open(Narrow(path).c_str(), O_WRONLY | O_APPEND));
    for (int fd : writers)
        ASSERT_GE(fd, 0);
    // The files are known to be open for writing here, so a "no" means that the file system cannot
    // answer the question. The descriptors are closed before skipping, since the skip returns from
    // the test.
    if (!IsHeldOpenForWriting(asf)) {
        for (int fd : writers)
            ::close(fd);
        GTEST_SKIP() << "this file system grants no leases";
    }
    EXPECT_EQ(Check(asf), MediaFormat::AsfBeingWritten);
    EXPECT_EQ(Check(vorbis), MediaFormat::OggBeingWritten);
    EXPECT_EQ(Check(theora), MediaFormat::OggTheora) << "Theora wins over the sharing test";
    // With the writers gone the same unchanged files must fall back to their ordinary codes, which
    // shows that the state is looked up afresh on each check.
    for (int fd : writers)
        ::close(fd);
    EXPECT_FALSE(IsHeldOpenForWriting(asf));
    EXPECT_EQ(Check(asf), MediaFormat::AsfUnindexed);
    EXPECT_EQ(Check(vorbis), MediaFormat::Ogg);
}

// A mapped read that fails in the middle of the scan must not end in a wrong code: the probe
// closes the mapping and runs the tests again with plain reads.
TEST(CheckMediaFormatTest, InPageErrorRepeatsTheChainOverPlainReads) {
    using namespace check_format_test;
    if (!sourcestest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::wstring mp3 = Mp3AfterZerosAndTag();
    ASSERT_FALSE(mp3.empty());
    // The failure below is set for a file name, so the copy has a name of its own and other
    // fixtures are unaffected.
    const std::wstring failing = CopyAs(mp3, "failing-medium.mp3");
    // The first window fill works; the medium fails when the scan moves on.
    FileWrapperTesting::FailWindowFills(L"failing-medium.mp3", EIO, 1);
    FileWrapperMemoryMap mapped;
    // The audio starts at byte 4106, well past a window of 1024, so the scan must ask for another
    // window and meets the failure. A window that held the whole file would never trigger it.
    mapped.SetWindow(1024);
    ASSERT_TRUE(mapped.Open(failing, 1));
    int code = MediaFormat::NotRecognised;
    // Starts from NotRecognised, so the expected code can only come from the probe itself.
    EXPECT_TRUE(ProbeSourceType(&mapped, failing, false, &code));
    EXPECT_EQ(code, MediaFormat::MpegAudio) << "decided over plain reads";
    EXPECT_FALSE(mapped.IsOpen()) << "the mapped wrapper is closed for the rerun";
    // Takes the failure back; it was set through a static call, belongs to no wrapper object and
    // would otherwise outlast this test.
    FileWrapperTesting::FailWindowFills(L"", 0);
}
