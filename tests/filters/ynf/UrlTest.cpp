// URL preparation of the HTTP readers, the answer check and the small readers.

#include "filters/ynf/HttpUrl.h"
#include "filters/ynf/YnfCommon.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// Bytes up to 0x20 and from 0x7F upwards become a percent sign and two uppercase hex digits. The
// percent sign itself passes through, so a URL that is already escaped is not escaped twice.
TEST(UrlPreparation, EscapesControlSpaceAndHighBytes) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"http://h/a b.mp4", "http://h/a%20b.mp4"},
        {"http://h/%41~", "http://h/%41~"}, // "%" and 126 are copied
        {"http://h/\x7f\x80\xff", "http://h/%7F%80%FF"},
        {"http://h/\t\x01"s, "http://h/%09%01"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(vek::ynf::EscapeUrl(c.in), c.out) << c.in;
}

TEST(UrlPreparation, CracksSchemeHostPortAndObject) {
    struct Case {
        std::string url;
        bool ok;
        std::string host, object;
        int port;
        bool secure;
    };
    const Case cases[] = {
        {"http://example.test/a%20b.mp4", true, "example.test", "a%20b.mp4", 80, false},
        {"https://example.test:8443/v.flv?x=1", true, "example.test", "v.flv?x=1", 8443, true},
        {"HTTPS://example.test/v", true, "example.test", "v", 443, true},
        {"http://127.0.0.1:8080", true, "127.0.0.1", "", 8080, false},
        {"http://h/" + std::string(2038, 'a'), true, "h", std::string(2038, 'a'), 80, false}, // 2047 characters
        {"http://h/" + std::string(2039, 'a'), false, "", "", 0, false},                      // 2048
        {"not a url", false, "", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 60));
        vek::ynf::HttpTarget target;
        ASSERT_EQ(vek::ynf::CrackHttpUrl(c.url, target), c.ok);
        // Rows that must fail carry filler in the remaining columns; the target's contents after a
        // refusal are left unchecked.
        if (!c.ok) continue;
        EXPECT_EQ(target.host, c.host);
        EXPECT_EQ(target.objectName, c.object);
        EXPECT_EQ(target.port, c.port);
        EXPECT_EQ(target.secure, c.secure);
    }
}

// The URL is cut before the "&&" that precedes the marker, and the semicolon-separated pairs after
// it go into the WinINet cookie store, so they are read back through that store with the shortened
// URL.
TEST(UrlPreparation, CookieMarkerCutsTheUrlAndSetsItsPairs) {
    std::string url = "http://cookies.test/clip.mp4&&QUINDLECKsid=abc;lang=en";
    vek::ynf::ApplyUrlCookies(url);
    EXPECT_EQ(url, "http://cookies.test/clip.mp4");
    char value[256];
    DWORD size = sizeof value;
    ASSERT_TRUE(InternetGetCookieA(url.c_str(), nullptr, value, &size));
    const std::string cookies(value);
    EXPECT_NE(cookies.find("sid=abc"), std::string::npos) << cookies;
    EXPECT_NE(cookies.find("lang=en"), std::string::npos) << cookies;

    // A pair without "=" ends the list; the marker at the very start is no marker.
    std::string second = "http://cookies2.test/x&&QUINDLECKa=1;broken;b=2";
    // A different host from the first URL keeps the cookies stored above out of this lookup.
    vek::ynf::ApplyUrlCookies(second);
    // The previous call overwrote size with the length it returned, so the full capacity has to be
    // set again.
    size = sizeof value;
    ASSERT_TRUE(InternetGetCookieA(second.c_str(), nullptr, value, &size));
    EXPECT_EQ(std::string(value).find("b=2"), std::string::npos) << value;
    // Just one character stands before the marker here, and the string must come back whole.
    std::string early = "xQUINDLECKa=1";
    vek::ynf::ApplyUrlCookies(early);
    EXPECT_EQ(early, "xQUINDLECKa=1");
}

TEST(HttpAnswerCheck, OnlyTheBodyFromTheAskedPositionCounts) {
    struct Case {
        const char* name;
        DWORD status;
        // Signed so that -1 can stand for an answer without Content-Range; a 206 with -1 is
        // refused because nothing shows where its body begins.
        int64_t rangeStart;
        uint64_t position;
        bool ok;
    };
    const Case cases[] = {
        {"whole body from 0", 200, -1, 0, true},
        {"range from 0", 206, 0, 0, true},
        {"range honoured", 206, 500000, 500000, true},
        {"range ignored (200)", 200, -1, 500000, false},
        {"range elsewhere", 206, 0, 500000, false},
        {"range without Content-Range", 206, -1, 500000, false},
        {"not found", 404, -1, 0, false},
        {"range not satisfiable", 416, -1, 500000, false},
        {"server error", 500, -1, 0, false},
        {"no status", 0, -1, 0, false},
    };
    // A 200 counts only at position 0, and a 206 only when its range starts exactly at the asked
    // position. Otherwise bytes from offset 0 could be taken for those at 500000.
    for (const Case& c : cases) {
        vek::ynf::HttpAnswer answer;
        answer.status = c.status;
        answer.rangeStart = c.rangeStart;
        EXPECT_EQ(vek::ynf::AnswerStartsAt(answer, c.position), c.ok) << c.name;
    }
}

// Each byte gives seven bits, highest group first, and a set top bit means another byte follows:
// 0x81 0x00 is (1 << 7) + 0 = 128.
TEST(SmallReaders, DescriptorLength) {
    struct Case {
        std::vector<uint8_t> bytes;
        // May be larger than the array, as with one byte and 10 left, because reading ends at a
        // clear top bit or after four bytes. A new row needs one of these, or a count within its
        // array.
        uint32_t remaining;
        uint32_t value;
        size_t consumed;
    };
    const Case cases[] = {
        {{0x81, 0x00}, 10, 128, 2},
        {{0x05}, 10, 5, 1},
        {{0x80, 0x80, 0x80, 0x22}, 10, 0x22, 4},
        {{0xFF, 0xFF, 0xFF, 0x7F}, 10, 0x0FFFFFFF, 4},
        {{0x81, 0x81, 0x81, 0x81, 0x01}, 10, (1u << 21) | (1u << 14) | (1u << 7) | 1u, 4}, // at most four bytes
        {{0x81, 0x00}, 1, 1, 1}, // never past the bytes left
        {{0x12}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const uint8_t* p = c.bytes.data();
        uint32_t remaining = c.remaining;
        EXPECT_EQ(vek::ynf::ReadDescriptorLength(p, remaining), c.value);
        // The pointer and the remaining count are both passed by reference and must move by the
        // same amount, or a caller would lose track of where its data ends.
        EXPECT_EQ(size_t(p - c.bytes.data()), c.consumed);
        EXPECT_EQ(remaining, c.remaining - c.consumed);
    }
}

TEST(SmallReaders, ByteOrderAndFields) {
    const uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(vek::ynf::ReadBE16(b), 0x0102u);
    EXPECT_EQ(vek::ynf::ReadBE24(b), 0x010203u);
    EXPECT_EQ(vek::ynf::ReadBE32(b), 0x01020304u);
    EXPECT_EQ(vek::ynf::ReadBE64(b), 0x0102030405060708ull);
    // The first character lands in the lowest byte, so a tag read from a file with ReadLE32
    // compares directly with a Fourcc value.
    EXPECT_EQ(vek::ynf::Fourcc("RIFF"), vek::ynf::ReadLE32(reinterpret_cast<const uint8_t*>("RIFF")));
    EXPECT_EQ(vek::ynf::FourccText(vek::ynf::Fourcc("movi")), "movi");

    char field[8];
    EXPECT_TRUE(vek::ynf::CopyField(field, sizeof field, "1234567"));
    EXPECT_EQ(vek::ynf::FieldText(field, sizeof field), "1234567");
    EXPECT_FALSE(vek::ynf::CopyField(field, sizeof field, "12345678")) << "no room for the terminator";
    // A refused copy leaves the field empty, neither a cut-off text nor the earlier "1234567".
    EXPECT_EQ(vek::ynf::FieldText(field, sizeof field), "");
    // FieldText stops at the field's size when there is no terminator, so a completely filled
    // field is read in full and not beyond.
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(vek::ynf::FieldText(unterminated, sizeof unterminated), "abcd");
}

} // namespace
