// The streaming service's link recognisers and parsers.

#include "engine/ServiceLinks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace service_links_test {

// Hex encoding of a narrow text, two digits per byte.
std::string HexOf(const std::string& text) {
    std::string out;
    // Two digits and the terminator. The loop variable is unsigned, so a byte such as 0x80 prints
    // as two digits instead of being sign-extended to eight.
    char pair[3];
    for (unsigned char c : text) {
        std::snprintf(pair, sizeof pair, "%02X", c);
        out += pair;
    }
    return out;
}

// The prefix counts hex digits, not characters: "one" becomes "066F6E65". With two digits for the
// length, the text can have at most 127 bytes.
std::string TextField(const std::string& text) {
    const std::string hex = HexOf(text);
    char length[3];
    std::snprintf(length, sizeof length, "%02X", static_cast<unsigned>(hex.size()));
    return length + hex;
}

// Numbers have a fixed width of eight digits and no length prefix: 0x22 is "00000022".
std::string Number(uint32_t value) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", value);
    return digits;
}

// A complete parameter: the body with its four-digit total length in front.
std::wstring WithLength(const std::string& body) {
    char length[5];
    // The length includes its own four digits: a body of 22 gives 26, written "001A".
    std::snprintf(length, sizeof length, "%04X", static_cast<unsigned>(body.size() + 4));
    const std::string all = length + body;
    // Widens one character at a time, which is enough because the text is pure ASCII.
    return std::wstring(all.begin(), all.end());
}

std::string RequiredFields(const std::string& title = "Evening News") {
    // The order is the format: fields carry no tag and the decoder goes by position alone.
    // Optional texts are appended after the last number.
    return TextField("one") + Number(0x22) + TextField("three") + TextField("four") + Number(3) + Number(6) +
           TextField(title) + Number(0x88);
}

} // namespace service_links_test

TEST(ServiceLinksTest, VeksSchemeRecognisedInAnyCaseAndOnlyWithFourLetters) {
    // The rows pin down both ends of the scheme: one letter too many is refused, as is a colon in
    // the wrong place, while "veks:" with nothing behind it is accepted.
    struct Case {
        const wchar_t* url;
        bool expected;
    } cases[] = {
        {L"veks://host/a.mp4", true},   {L"VEKS://host/a.mp4", true}, {L"VeKs://host", true},
        {L"vekss://host/a.mp4", false}, {L"veksx:host", false},       {L"http://veks/x", false},
        {L"vek", false},                {L"", false},                 {L"veks:", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsVeksUrl(c.url), c.expected) << std::string(c.url, c.url + std::wcslen(c.url));
}

TEST(ServiceLinksTest, VeksUrlFieldsAndDecodedQueryValues) {
    VeksUrlInfo info;
    ASSERT_TRUE(ParseVeksUrl(L"veks://media.example:8080/shows/ep01.mp4?TITLE=A%41B%00C&USER=me&KEY=k%2Fy&X=1",
                             &info));
    EXPECT_STREQ(info.host, "media.example");
    EXPECT_EQ(info.port, 8080);
    EXPECT_STREQ(info.path, "/shows/ep01.mp4");
    // The path with its query is kept as it came; only the separate fields are decoded.
    EXPECT_STREQ(info.pathWithQuery, "/shows/ep01.mp4?TITLE=A%41B%00C&USER=me&KEY=k%2Fy&X=1");
    // %41 becomes 'A'; an escape of value 0 stays as its three characters.
    EXPECT_STREQ(info.title, "AAB%00C");
    EXPECT_STREQ(info.user, "me");
    EXPECT_STREQ(info.key, "k/y");
}

TEST(ServiceLinksTest, VeksUrlWithoutTitleTakesTheFileNameWithoutExtension) {
    VeksUrlInfo info;
    ASSERT_TRUE(ParseVeksUrl(L"veks://h/dir/My.Clip.flv?USER=u", &info));
    // Only the part after the last dot is dropped, so the dot inside the name survives.
    EXPECT_STREQ(info.title, "My.Clip");
    EXPECT_FALSE(ParseVeksUrl(L"http://h/dir/a.flv?TITLE=x", &info));
    // The record still held "My.Clip" from the call before, so an empty title shows that a refusal
    // clears it.
    EXPECT_STREQ(info.title, "") << "a refused URL leaves the record zeroed";
}

TEST(ServiceLinksTest, OverlongQueryValuesAreCutToTheirSlotsAndTerminated) {
    const std::wstring longValue(300, L'x');
    VeksUrlInfo info;
    // Filled with a non-zero byte, so a missing terminator would show up as a wrong string length.
    std::memset(&info, 0x55, sizeof info);
    ASSERT_TRUE(ParseVeksUrl(L"veks://h/p?TITLE=" + longValue + L"&USER=" + longValue + L"&KEY=" + longValue, &info));
    // One byte of each slot is kept for the terminator.
    EXPECT_EQ(std::strlen(info.title), sizeof(info.title) - 1);
    EXPECT_EQ(std::strlen(info.user), sizeof(info.user) - 1);
    EXPECT_EQ(std::strlen(info.key), sizeof(info.key) - 1);
    // Percent-decoding that would grow past the slot is cut the same way.
    std::wstring escaped;
    for (int i = 0; i < 100; ++i)
        escaped += L"%41";
    ASSERT_TRUE(ParseVeksUrl(L"veks://h/p?KEY=" + escaped, &info));
    // 300 escaped characters decode to 100 letters, of which the 36-byte slot holds 35.
    EXPECT_EQ(std::string(info.key), std::string(35, 'A'));
}

TEST(ServiceLinksTest, LengthPrefixedHexRecognition) {
    // 0x1A is 26: four length digits and 22 hex digits in either case.
    const std::wstring good = L"001A0123456789abcdefABCDEF";
    ASSERT_EQ(good.size(), 26u);
    EXPECT_TRUE(IsLengthPrefixedHexParam(good));
    std::wstring tilde = good;
    tilde[10] = L'~';
    EXPECT_FALSE(IsLengthPrefixedHexParam(tilde));
    EXPECT_FALSE(IsLengthPrefixedHexParam(L"001B0123456789abcdefABCDEF")) << "length 27 claimed for 26";
    EXPECT_FALSE(IsLengthPrefixedHexParam(L"001A0123456789abcd efABCDEF")) << "a space is below '0'";
    // The shortest valid parameter: the length counts itself and the body is empty.
    EXPECT_TRUE(IsLengthPrefixedHexParam(L"0004"));
    EXPECT_FALSE(IsLengthPrefixedHexParam(L""));
}

TEST(ServiceLinksTest, HexLinkRequiredAndOptionalFields) {
    using namespace service_links_test;
    const std::string body = RequiredFields() + TextField("nine") + TextField("ten");
    HexLinkInfo info;
    ASSERT_TRUE(DecodeHexLinkParam(WithLength(body), &info));
    EXPECT_STREQ(info.text1, "one");
    EXPECT_EQ(info.number2, 0x22);
    EXPECT_STREQ(info.text3, "three");
    EXPECT_STREQ(info.text4, "four");
    EXPECT_EQ(info.quality5, 3);
    EXPECT_EQ(info.number6, 6);
    EXPECT_STREQ(info.title7, "Evening News");
    EXPECT_EQ(info.number8, 0x88);
    EXPECT_STREQ(info.text9, "nine");
    EXPECT_STREQ(info.text10, "ten");
    // Optional fields that the parameter does not reach are left empty and do not make it fail.
    EXPECT_STREQ(info.text11, "");
    EXPECT_STREQ(info.text12, "");
}

TEST(ServiceLinksTest, HexLinkMalformedRequiredFieldsAreRefused) {
    using namespace service_links_test;
    // WithLength is applied to the damaged body, so the outer length is right and the refusal has
    // to come from the fields. Taking 12 digits off the end removes the last number (8) and two
    // letters of the title (4). "7E41" promises 126 digits and has 2.
    struct Case {
        const char* name;
        std::string body;
    } cases[] = {
        {"first text of length 0x80", "80" + std::string(128, 'A') + RequiredFields().substr(TextField("one").size())},
        {"cut inside the title", RequiredFields().substr(0, RequiredFields().size() - 12)},
        {"number cut short", TextField("one") + "0000"},
        {"text runs past the end", TextField("one") + Number(1) + "7E41"},
    };
    for (const Case& c : cases) {
        HexLinkInfo info;
        // Filled with junk, so the comparison below shows that the decoder itself cleared the
        // record.
        std::memset(&info, 0x55, sizeof info);
        EXPECT_FALSE(DecodeHexLinkParam(WithLength(c.body), &info)) << c.name;
        HexLinkInfo zero{};
        EXPECT_EQ(std::memcmp(&info, &zero, sizeof info), 0) << c.name << ": the record stays zeroed";
    }
    HexLinkInfo info;
    std::wstring wrongLength = WithLength(RequiredFields());
    // Changes the last length digit to a different one, so the claimed length no longer matches an
    // otherwise valid parameter.
    wrongLength[3] = wrongLength[3] == L'0' ? L'1' : L'0';
    EXPECT_FALSE(DecodeHexLinkParam(wrongLength, &info));
}

TEST(ServiceLinksTest, HexLinkOversizedAndOverlongOptionalFields) {
    using namespace service_links_test;
    // An optional length of 128 or more leaves the field empty and consumes its two digits.
    HexLinkInfo info;
    // 0x90 is 144, over the limit. Because just the two digits are consumed, the text after them
    // is read as field 10.
    ASSERT_TRUE(DecodeHexLinkParam(WithLength(RequiredFields() + "90" + TextField("ten")), &info));
    EXPECT_STREQ(info.text9, "");
    EXPECT_STREQ(info.text10, "ten");
    // An optional field that runs past the end ends the optional part.
    ASSERT_TRUE(DecodeHexLinkParam(WithLength(RequiredFields() + TextField("nine") + "20414243"), &info));
    // "20" promises 32 digits and 6 follow. In a required field this would refuse the parameter;
    // here it ends the reading and keeps what came before.
    EXPECT_STREQ(info.text9, "nine");
    EXPECT_STREQ(info.text10, "");
    // Text 4 holds 35 bytes: a 63-byte value is cut, not copied past the slot.
    const std::string longText(63, 'q');
    const std::string body = TextField("one") + Number(2) + TextField("three") + TextField(longText) + Number(5) +
                             Number(6) + TextField(longText) + Number(8);
    // 63 bytes are 126 digits, "7E", the longest text still under the 0x80 limit.
    ASSERT_TRUE(DecodeHexLinkParam(WithLength(body), &info));
    EXPECT_EQ(std::string(info.text4), std::string(35, 'q'));
    EXPECT_EQ(std::string(info.title7), longText);
    // The position moves on by the claimed length and not by the bytes kept, so the fields behind
    // a cut text are still read correctly.
    EXPECT_EQ(info.quality5, 5);
}

TEST(ServiceLinksTest, DecodersSkipZeroBytesAndOddDigits) {
    char out[16];
    // The pairs are 41, 00, 42 and 43. The zero byte is dropped, since it would end the string
    // early, and the ninth digit has no partner and is ignored.
    HexDecodeText("41004243F", 9, out, sizeof out);
    EXPECT_STREQ(out, "ABC");
    PercentDecodeText("a%2", 3, out, sizeof out);
    EXPECT_STREQ(out, "a%2");
    // An escape with non-hex digits is copied as it stands, and decoding resumes behind it: %7e
    // becomes "~".
    PercentDecodeText("%zz%7e", 6, out, sizeof out);
    EXPECT_STREQ(out, "%zz~");
    // A buffer of 4 takes three characters and the terminator.
    PercentDecodeText("abcdef", 6, out, 4);
    EXPECT_STREQ(out, "abc");
}
