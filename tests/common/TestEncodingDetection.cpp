// Byte-order marks and the detector on texts made with iconv in the code
// pages the subtitle browser meets.

#include "common/EncodingDetection.h"

#include "UtilityTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Yul::DetectBomCodePage;
using Yul::DetectTextCodePage;

const BYTE* B(const std::string& s) {
    return reinterpret_cast<const BYTE*>(s.data());
}

TEST(DetectBomCodePage, Marks) {
    const struct {
        std::string bytes;
        UINT page;
    } cases[] = {
        {"\xEF\xBB\xBF<SAMI>", 65001},
        {std::string("\xFE\xFF\x00<", 4), 1201},
        {std::string("\xFF\xFE\x00\x00", 4), 12000},
        {std::string("\xFF\xFE\x41\x00", 4), 1200},
        {std::string("\x00\x00\xFE\xFF", 4), 12001},
        {std::string("\x00\x41\x00\x42", 4), 0},
        {std::string("\xEF\xBB\x00\x00", 4), 0},
        {std::string("\xFE\x00\x00\x00", 4), 0},
    };
    for (const auto& c : cases) {
        BOOL used = 7;
        EXPECT_EQ(DetectBomCodePage(B(c.bytes), c.bytes.size(), &used), c.page);
        EXPECT_EQ(used, 0);
    }
    BOOL used = 7;
    EXPECT_EQ(DetectBomCodePage(B("\xEF\xBB\xBF"), 3, &used), 0u);
    EXPECT_EQ(used, 7); // too short: untouched
}

TEST(DetectBomCodePage, WithoutAMarkOnlyUtf8IsReported) {
    std::string korean;
    ASSERT_TRUE(
        utiltest::Iconv("<SAMI><BODY><SYNC Start=0><P>안녕하세요. 오늘은 날씨가 좋습니다. 자막 파일입니다."
                        "</SAMI>",
                        "CP949", korean));
    const std::string utf8 =
        "<SAMI><BODY><SYNC Start=0><P>안녕하세요. 오늘은 날씨가 좋습니다. 자막 파일입니다.</SAMI>";
    BOOL used = 0;
    EXPECT_EQ(DetectBomCodePage(B(utf8), utf8.size(), &used), 65001u);
    EXPECT_EQ(used, 1);
    used = 0;
    EXPECT_EQ(DetectBomCodePage(B(korean), korean.size(), &used), 0u);
    EXPECT_EQ(used, 1);
}

// Several lines of one language, repeated to give the detector enough text.
std::string Sample(const char* line, int times = 12) {
    std::string text = "<SAMI>\n<BODY>\n";
    for (int i = 0; i < times; ++i)
        text += std::string("<SYNC Start=") + std::to_string(i * 1000) + "><P>" + line + "\n";
    return text + "</BODY>\n</SAMI>\n";
}

TEST(DetectTextCodePage, EastAsianCodePages) {
    const struct {
        const char* utf8;
        const char* charset;
        UINT page;
    } cases[] = {
        {"안녕하세요. 오늘은 날씨가 정말 좋습니다. 우리는 공원에 갔습니다.", "CP949", 949},
        {"こんにちは。今日はとても良い天気です。私たちは公園に行きました。", "CP932", 932},
        {"你好。今天天气很好。我们去了公园，看了很多花。", "CP936", 936},
        {"你好。今天天氣很好。我們去了公園，看了很多花。", "CP950", 950},
        {"안녕하세요. こんにちは。 你好。 Ünïcödé text in UTF-8.", "UTF-8", 65001},
    };
    for (const auto& c : cases) {
        std::string bytes;
        ASSERT_TRUE(utiltest::Iconv(Sample(c.utf8), c.charset, bytes)) << c.charset;
        EXPECT_EQ(DetectTextCodePage(B(bytes), bytes.size()), c.page) << c.charset;
    }
}

TEST(DetectTextCodePage, OtherPagesAndUncertainAnswersGive949) {
    std::string latin;
    ASSERT_TRUE(utiltest::Iconv(Sample("Über die Brücke gehen wir täglich; très français, naïve café.", 20),
                                "CP1252", latin));
    EXPECT_EQ(DetectTextCodePage(B(latin), latin.size()), 949u);
    const std::string ascii = Sample("plain ascii only");
    EXPECT_EQ(DetectTextCodePage(B(ascii), ascii.size()), 949u);
    EXPECT_EQ(DetectTextCodePage(nullptr, 0), 0u);
}

TEST(DetectTextCodePage, SampleStartsAfterTheSamiHeader) {
    size_t start = 0, length = 0;
    // "<SYNC " after byte 500 in a short file: sampled from there to the end.
    std::string text = "<SAMI><HEAD>" + std::string(600, 'h') + "<SYNC Start=0>body";
    Yul::detail::SelectDetectionSample(B(text), text.size(), &start, &length);
    EXPECT_EQ(start, text.find("<SYNC "));
    EXPECT_EQ(start + length, text.size());
    // Lowercase markers count; "</STYLE>" starts the sample after itself.
    text = std::string(300, 'x') + "</style>" + std::string(300, 'y');
    Yul::detail::SelectDetectionSample(B(text), text.size(), &start, &length);
    EXPECT_EQ(start, 308u);
    // No marker: from a fifth of the text, moved back so that the sample
    // fits (a short text is then sampled whole).
    text = std::string(100000, 'z');
    Yul::detail::SelectDetectionSample(B(text), text.size(), &start, &length);
    EXPECT_EQ(start, 20000u);
    EXPECT_EQ(length, 10240u);
    text = std::string(1000, 'z');
    Yul::detail::SelectDetectionSample(B(text), text.size(), &start, &length);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(length, 1000u);
    // A long text: at most 10,240 bytes, never past the end.
    text = std::string(50000, 'z') + "<BODY>" + std::string(100, 'b');
    Yul::detail::SelectDetectionSample(B(text), text.size(), &start, &length);
    EXPECT_EQ(length, 10240u);
    EXPECT_LE(start + length, text.size());
    EXPECT_EQ(start, text.size() - 10240);
    // No terminating zero is needed: the search stays inside the length.
    const std::string unterminated = "<SYNC ";
    Yul::detail::SelectDetectionSample(B(unterminated), 3, &start, &length);
    EXPECT_EQ(start + length, 3u);
}

} // namespace
