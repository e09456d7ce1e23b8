// The ASF header reader: metadata written by ffmpeg, hand-built script
// commands written out as SAMI, and damaged object sizes.

#include "engine/AsfFormat.h"

#include "common/PathFunctions.h"
#include "platform/core/Files.h"
#include "platform/text/TextConv.h"
#include "tests/engine/sources/SourcesTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace asf_format_test {

using sourcestest::GuidBytes;
using sourcestest::PutLe16;
using sourcestest::PutLe32;
using sourcestest::PutLe64;

// Builds small ASF files byte by byte and checks what the parser takes from them, how it turns
// script commands into SAMI text, and where its walk over the objects stops. The builders nest:
// each body is wrapped by Object, the objects are joined by AsfFile under one header, and a data
// object may follow outside that header. The tests write the bytes to a temporary file, parse it,
// and look at the parser's public fields. One test uses a file from ffmpeg instead, so that the
// parser is also held against bytes these builders did not produce.
const std::string kHeaderGuid =
    GuidBytes(0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
const std::string kFilePropertiesGuid =
    GuidBytes(0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
const std::string kScriptCommandGuid =
    GuidBytes(0x1EFB1A30, 0x0B62, 0x11D0, {0xA3, 0x9B, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6});
const std::string kContentDescriptionGuid =
    GuidBytes(0x75B22633, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
const std::string kDataGuid = GuidBytes(0x75B22636, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
const std::string kContentBrandingGuid =
    GuidBytes(0x2211B3FA, 0xBD23, 0x11D2, {0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E});

std::string Utf16(const std::wstring& text) {
    const std::vector<uint8_t> bytes = vek::text::WideToUtf16Le(text);
    return std::string(bytes.begin(), bytes.end());
}

// The size field counts the whole object, so the 16-byte GUID and the 8-byte size itself are added
// to the body: an empty body gives 24.
std::string Object(const std::string& guid, const std::string& body) {
    std::string out = guid;
    PutLe64(out, 24 + body.size());
    return out + body;
}

// The body is 16 + 6 * 8 + 4 * 4 = 80 bytes, which makes an object of 104. The preroll is in
// milliseconds, whereas the two durations count 100 ns units, so 50000000 is 5 seconds.
std::string FileProperties(uint64_t prerollMs) {
    std::string body(16, '\x01');
    PutLe64(body, 1000);      // file size
    PutLe64(body, 0);         // creation date
    PutLe64(body, 3);         // data packets
    PutLe64(body, 50000000);  // play duration
    PutLe64(body, 40000000);  // send duration
    PutLe64(body, prerollMs); // preroll
    PutLe32(body, 2);
    PutLe32(body, 512);
    PutLe32(body, 512);
    PutLe32(body, 128000);
    return Object(kFilePropertiesGuid, body);
}

// type is a zero-based index into the list of type names passed to ScriptCommands, not a code of
// its own.
struct Command {
    uint32_t timeMs;
    uint16_t type;
    std::wstring text;
};

// Writes the command count before the type count, though the types themselves come first. Name and
// text lengths are in characters, unlike the byte lengths in ContentDescription; both match the
// UTF-16 data as long as the text needs no surrogate pairs.
std::string ScriptCommands(const std::vector<std::wstring>& types, const std::vector<Command>& commands) {
    std::string body(16, '\0');
    PutLe16(body, static_cast<uint16_t>(commands.size()));
    PutLe16(body, static_cast<uint16_t>(types.size()));
    for (const std::wstring& type : types) {
        PutLe16(body, static_cast<uint16_t>(type.size()));
        body += Utf16(type);
    }
    for (const Command& c : commands) {
        PutLe32(body, c.timeMs);
        PutLe16(body, c.type);
        PutLe16(body, static_cast<uint16_t>(c.text.size()));
        body += Utf16(c.text);
    }
    return Object(kScriptCommandGuid, body);
}

// The five lengths stand together ahead of the strings and count bytes, so "Show" is written as 8.
// The last three fields are left empty.
std::string ContentDescription(const std::wstring& title, const std::wstring& author) {
    const std::string t = Utf16(title), a = Utf16(author);
    std::string body;
    PutLe16(body, static_cast<uint16_t>(t.size()));
    PutLe16(body, static_cast<uint16_t>(a.size()));
    PutLe16(body, 0);
    PutLe16(body, 0);
    PutLe16(body, 0);
    return Object(kContentDescriptionGuid, body + t + a);
}

// A header object holding the given objects.
std::string AsfFile(const std::vector<std::string>& objects, const std::string& after = {}) {
    // The header's own part is 16 + 8 + 4 + 2 = 30 bytes: GUID, size, object count and two
    // reserved bytes. The bytes in after are left out of both the size and the count, as they lie
    // behind the header.
    std::string inner;
    for (const std::string& o : objects)
        inner += o;
    std::string out = kHeaderGuid;
    PutLe64(out, 30 + inner.size());
    PutLe32(out, static_cast<uint32_t>(objects.size()));
    out += std::string("\x01\x02", 2);
    return out + inner + after;
}

// The object really written is 16 + 8 + 16 + 8 + 2 = 50 bytes, so 50 is the honest size and a
// smaller one claims less than the fixed part.
std::string DataObjectWithSize(uint64_t size) {
    std::string out = kDataGuid;
    PutLe64(out, size);
    out += std::string(16, '\x02');
    PutLe64(out, 0);
    PutLe16(out, 0x0101);
    return out;
}

std::string ReadText(const std::wstring& path) {
    const std::vector<uint8_t> bytes = sourcestest::ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace asf_format_test

TEST(AsfFormatTest, TitleAndAuthorWrittenByFfmpeg) {
    if (!sourcestest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::wstring path = sourcestest::MakeMedia(
        "tagged.wmv",
        {"-f", "lavfi", "-i", "testsrc=size=96x64:rate=10", "-t", "0.5", "-c:v", "wmv2", "-metadata",
         "title=Ünïcode Title 한글", "-metadata", "author=Some Author"},
        "asf");
    ASSERT_FALSE(path.empty());
    CAsfFormat asf;
    ASSERT_TRUE(asf.ParseFile(path));
    EXPECT_EQ(asf.contentDescription.title, L"Ünïcode Title 한글");
    EXPECT_EQ(asf.contentDescription.author, L"Some Author");
    EXPECT_GT(asf.fileProperties.dataPacketsCount, 0u);
    EXPECT_GT(asf.dataObject.totalDataPackets, 0u) << "the walk reached the data object";
    EXPECT_TRUE(asf.commandList.empty());
}

TEST(AsfFormatTest, CaptionCommandsBecomeSamiWithThePrerollTakenOff) {
    using namespace asf_format_test;
    // With a preroll of 3000 ms, 5000 becomes 2000 and 6500 becomes 3500, while 2000 becomes
    // -1000: the result is neither clamped nor dropped, and the commands keep their file order.
    const std::string file = AsfFile({FileProperties(3000), ContentDescription(L"Show", L""),
                                      ScriptCommands({L"URL", L"Text"}, {{5000, 1, L"first line"},
                                                                          {6500, 0, L"http://x/"},
                                                                          {2000, 1, L"before the preroll"}})},
                                     DataObjectWithSize(50));
    const std::wstring path = sourcestest::WriteTempFile("captions.asf", file);
    CAsfFormat asf;
    ASSERT_TRUE(asf.ParseFile(path));
    EXPECT_EQ(asf.fileProperties.preroll, 3000u);
    EXPECT_EQ(asf.contentDescription.title, L"Show");
    ASSERT_EQ(asf.commandList.size(), 3u) << "a TEXT type collects every command of the object";
    const std::wstring sami = sourcestest::TempPath(L"captions.smi");
    ASSERT_TRUE(asf.WriteSamiFile(sami));
    EXPECT_EQ(ReadText(sami), "<BODY>\r\n"
                              "<SYNC Start=2000><P Class=KRCC>first line\r\n"
                              "<SYNC Start=3500><P Class=KRCC>http://x/\r\n"
                              "<SYNC Start=-1000><P Class=KRCC>before the preroll\r\n"
                              "</BODY>\r\n");
    EXPECT_FALSE(asf.WriteSamiFile(L"/no/such/folder/x.smi"));
}

// Without a type named like a caption the commands are counted but not kept, and writing SAMI from
// an empty list fails. The second half shows that lower-case "caption" is accepted and that no
// file properties are needed.
TEST(AsfFormatTest, CommandsWithoutACaptionTypeAreNotCollected) {
    using namespace asf_format_test;
    const std::wstring path = sourcestest::WriteTempFile(
        "urls.asf", AsfFile({FileProperties(0), ScriptCommands({L"URL", L"FILENAME"}, {{1000, 0, L"http://a/"}})}));
    CAsfFormat asf;
    ASSERT_TRUE(asf.ParseFile(path));
    EXPECT_EQ(asf.scriptCommand.commandsCount, 1);
    EXPECT_TRUE(asf.commandList.empty());
    EXPECT_FALSE(asf.WriteSamiFile(sourcestest::TempPath(L"none.smi")));

    const std::wstring caption = sourcestest::WriteTempFile(
        "caption.asf", AsfFile({ScriptCommands({L"caption"}, {{1000, 0, L"hello"}})}));
    ASSERT_TRUE(asf.ParseFile(caption));
    EXPECT_EQ(asf.commandList.size(), 1u);
}

// ParseFile returns false when the file cannot be opened; for a file that is no ASF it still
// returns true and leaves the fields empty, so callers must look at the fields.
TEST(AsfFormatTest, WalkEndsAtUnknownObjectsAndOtherFiles) {
    using namespace asf_format_test;
    CAsfFormat asf;
    EXPECT_FALSE(asf.ParseFile(L"/no/such/file.asf"));
    const std::wstring notAsf = sourcestest::WriteTempFile("not.asf", std::string(100, 'x'));
    EXPECT_TRUE(asf.ParseFile(notAsf));
    EXPECT_TRUE(asf.codecList.empty());

    CAsfFormat branded;
    const std::wstring path = sourcestest::WriteTempFile(
        "branded.asf",
        AsfFile({FileProperties(10), Object(kContentBrandingGuid, std::string(40, '\0')), ContentDescription(L"T", L"A")}));
    ASSERT_TRUE(branded.ParseFile(path));
    EXPECT_EQ(branded.fileProperties.preroll, 10u);
    EXPECT_EQ(branded.contentDescription.title, L"") << "objects after an unknown one are not read";
}

TEST(AsfFormatTest, HostileSizesEndTheWalk) {
    using namespace asf_format_test;
    const std::string commands = ScriptCommands({L"TEXT"}, {{100, 0, L"x"}});
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"data object smaller than its fixed part", AsfFile({FileProperties(0)}, DataObjectWithSize(30) + commands)},
        {"object of size zero", AsfFile({FileProperties(0), Object(kFilePropertiesGuid, "").substr(0, 16) +
                                                               std::string(8, '\0') + commands})},
        {"huge object size", [] {
             // Added to the object's position of 30, this size wraps around 64 bits to 14, which
             // would send the walk backwards. The 80 zero bytes supply a full fixed part, so the
             // size is the one thing wrong.
             std::string o = kFilePropertiesGuid;
             PutLe64(o, 0xFFFFFFFFFFFFFFF0ull);
             return AsfFile({o + std::string(80, '\0')});
         }()},
        {"text length past the object", [&] {
             // Announces a title of 60000 bytes where 4 follow.
             std::string body;
             PutLe16(body, 60000);
             PutLe16(body, 0);
             PutLe16(body, 0);
             PutLe16(body, 0);
             PutLe16(body, 0);
             return AsfFile({Object(kContentDescriptionGuid, body + "abcd")});
         }()},
        {"command count past the object", [&] {
             // Announces 65535 commands but ends after its single type name. That name is a
             // caption type, so the list stays empty just because no command follows.
             std::string body(16, '\0');
             PutLe16(body, 65535);
             PutLe16(body, 1);
             PutLe16(body, 4);
             body += Utf16(L"TEXT");
             return AsfFile({Object(kScriptCommandGuid, body)});
         }()},
    };
    for (const Case& c : cases) {
        const std::wstring path = sourcestest::WriteTempFile("hostile.asf", c.file);
        CAsfFormat asf;
        EXPECT_TRUE(asf.ParseFile(path)) << c.name;
        EXPECT_TRUE(asf.commandList.empty()) << c.name;
    }
    // Every prefix of a good file: the walk ends at the first short read.
    const std::string good = AsfFile({FileProperties(3000), commands}, DataObjectWithSize(50));
    // The good file has 30 + 104 + 64 + 50 = 248 bytes, so the cuts run from an empty file to one
    // byte short of complete.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        const std::wstring path = sourcestest::WriteTempFile("prefix.asf", good.substr(0, cut));
        CAsfFormat asf;
        ASSERT_TRUE(asf.ParseFile(path));
    }
}

TEST(AsfFormatTest, CaptionFileLivesInThePrivateFolderAndGoesAway) {
    using namespace asf_format_test;
    const std::wstring path = sourcestest::WriteTempFile(
        "live.asf", AsfFile({FileProperties(1000), ScriptCommands({L"TEXT"}, {{1500, 0, L"caption"}})}));
    std::wstring written;
    {
        AsfCaptionFile captions;
        ASSERT_TRUE(captions.Create(path));
        written = captions.Path();
        EXPECT_EQ(written.rfind(Yul::GetTempFolder(), 0), 0u) << "inside the process's private folder";
        // 1500 ms less the preroll of 1000 gives 500.
        EXPECT_NE(ReadText(written).find("<SYNC Start=500>"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(vek::PathToNative(written)));
    AsfCaptionFile none;
    EXPECT_FALSE(none.Create(sourcestest::WriteTempFile("plain.asf", AsfFile({FileProperties(0)}))));
    EXPECT_TRUE(none.Path().empty());
}
