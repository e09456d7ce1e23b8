// Streaming-service addresses: "veks" URLs and parameter texts.

#include "filters/ynf/ServiceAddress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Pads with zeros to at least `digits` upper-case digits but does not cut, so a value too large
// for its field would shift the fields after it.
std::string HexNumber(uint32_t value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

std::string HexText(const std::string& text) {
    // The count is of hex digits, not of characters: "p1" becomes "04" and then "7031". Two digits
    // hold the count up to 127 characters; 64 characters already give "80", the count the table
    // below treats specially.
    std::string out = HexNumber(uint32_t(text.size() * 2), 2);
    for (unsigned char c : text) out += HexNumber(c, 2);
    return out;
}

// The fields after the length, and the text with its length in front.
std::string WithLength(const std::string& rest) {
    // The length includes its own four digits: the default mandatory fields take 78 digits, so
    // their text starts with 0052, which is 82.
    return HexNumber(uint32_t(rest.size() + 4), 4) + rest;
}

std::string Mandatory(const std::string& host = "media.test", uint32_t port = 8000) {
    return HexText(host) + HexNumber(port, 8) + HexText("p1") + HexText("p2") + HexNumber(11, 8) + HexNumber(22, 8) +
           HexText("Title") + HexNumber(33, 8);
}

TEST(ServiceAddress, ParameterTextTable) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        std::vector<std::string> optional;
    };
    const std::string base = Mandatory();
    // The rows with a bad field still go through WithLength, so the length is right and the
    // refusal must come from the field itself. The wrong-length row is the reverse: good fields,
    // and a length one too high.
    const Case cases[] = {
        {"mandatory fields only", WithLength(base), true, {"", "", "", ""}},
        {"two optional", WithLength(base + HexText("three") + HexText("four")), true, {"three", "four", "", ""}},
        {"count 128 skips the value only", WithLength(base + "80" + HexText("four")), true, {"", "four", "", ""}},
        {"lower-case digits", WithLength(base + "0a6a6b6c6d6e"), true, {"jklmn", "", "", ""}},
        {"wrong length", HexNumber(uint32_t(base.size() + 5), 4) + base, false, {}},
        {"mandatory field missing", WithLength(base.substr(0, base.size() - 8)), false, {}},
        {"count past the end", WithLength(HexText("h").substr(0, 2) + "FF0102"), false, {}},
        {"not a digit", WithLength("zz" + base.substr(2)), false, {}},
        {"host too long", WithLength(Mandatory(std::string(64, 'h'))), false, {}},
        {"optional text too long", WithLength(base + HexText(std::string(64, 'x'))), false, {}},
        {"an empty text", "", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vek::ynf::ServiceParameterRecord r;
        ASSERT_EQ(vek::ynf::ParseServiceParameters(c.text, r), c.ok);
        // Refused rows carry an empty `optional` list, so going on would index past its end in the
        // loop over the four texts.
        if (!c.ok) continue;
        EXPECT_EQ(r.host, "media.test");
        EXPECT_EQ(r.port, 8000);
        EXPECT_EQ(r.parameter1, "p1");
        EXPECT_EQ(r.parameter2, "p2");
        EXPECT_EQ(r.number1, 11);
        EXPECT_EQ(r.number2, 22);
        EXPECT_EQ(r.title, "Title");
        EXPECT_EQ(r.number3, 33);
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(r.parameters3to6[i], c.optional[i]) << i;
    }
}

TEST(ServiceAddress, ServiceUrls) {
    vek::ynf::ServiceUrlRecord r;
    ASSERT_TRUE(vek::ynf::ParseServiceUrl("VEKS://media.test:7000/title/42?user=a&k=b", r));
    EXPECT_EQ(r.host, "media.test");
    EXPECT_EQ(r.port, 7000);
    EXPECT_EQ(r.path, "/title/42");
    EXPECT_EQ(r.pathQuery, "/title/42?user=a&k=b");
    EXPECT_FALSE(vek::ynf::ParseServiceUrl("http://media.test/x", r)) << "another scheme";
    EXPECT_FALSE(vek::ynf::ParseServiceUrl(WithLength(Mandatory()), r)) << "a parameter text";
    // A known scheme and host, but 2109 characters in all, so it is the length that gets this URL
    // refused.
    EXPECT_FALSE(vek::ynf::ParseServiceUrl("veks://h/" + std::string(2100, 'a'), r));
}

} // namespace
