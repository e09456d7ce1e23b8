// The open path's rules that need no window: the user-number watermark of a
// stream, the server and file errors, the borderless candidates, the path the
// graph gets, the resume position and the bookmark file beside a media.

#include "mainwnd/OpenPath.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace openpath_rules_test {

struct UserNumberCase {
    const wchar_t* path;
    std::optional<int64_t> number;
};

TEST(OpenPathRules, UserNumberIsReadAfterItsMarker) {
    const UserNumberCase cases[] = {
        {L"http://h/live?uno=123457&x=1", 123457},
        {L"http://h/live?uno=12340", 12340},
        {L"http://h/a?uno%3d12305", 12305},      // encoded form at position 2 or later
        {L"uno%3d55", std::nullopt},              // encoded form at position 0 is ignored
        {L"xuno%3d55", std::nullopt},             // ... and at position 1
        {L"ab?uno%3d77&uno=88", 88},              // the plain form wins
        {L"http://h/live?user=5", std::nullopt},  // no marker
        {L"http://h/live?uno=", std::nullopt},    // no digit
        {L"http://h/live?uno=-5", std::nullopt},  // a sign is no digit
        {L"?uno=9223372036854775807", INT64_MAX}, // the largest 64-bit number
        // Twenty digits do not wrap round: the number reads as the largest one.
        {L"?uno=12345678901234567890", INT64_MAX},
        {L"?uno=99999999999999999999123", INT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::wstring(c.path).size() << " chars");
        EXPECT_EQ(mainwnd::ParseUserNumber(c.path), c.number);
    }
}

TEST(OpenPathRules, UserNumberWatermarkTimesFollowItsLastDigits) {
    struct Case {
        int64_t number;
        bool mark;
        int showTime;
        int repeat;
    };
    const Case cases[] = {
        {123457, true, 35, 1500},
        {12340, false, 0, 0},
        {12305, true, 25, 3000}, // tens digit 0 counts as 10
        {1, true, 5, 3000},
        {99, true, 45, 2700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const auto mark = mainwnd::MakeUserNumberWatermark(c.number, 1700000000);
        ASSERT_EQ(mark.has_value(), c.mark);
        if (!mark) continue;
        EXPECT_EQ(mark->m_nFirstDelay, 10);
        EXPECT_EQ(mark->m_nShowTime, c.showTime);
        EXPECT_EQ(mark->m_nRepeat, c.repeat);
        EXPECT_EQ(mark->m_nPosX, -2);
        EXPECT_EQ(mark->m_nPosY, -2);
        EXPECT_TRUE(mark->m_strNotice.empty());
    }
}

TEST(OpenPathRules, UserNumberWatermarkTextHidesTheNumberInTheTime) {
    // t = 0x00000001_6553F100: low half 0x6553F100, high half 1.
    const int64_t t = 0x16553F100LL;
    struct Case {
        int64_t number;
        uint32_t marked; // c after its bits above the highest set bit are set
    };
    const Case cases[] = {
        {7, 0xFFFFFFFEu},             // c = 0
        {507, 0xFFFFFFF5u},           // c = 5: bits from 4 up
        {0x80000000LL * 100 + 7, 0x80000000u}, // bit 31 set: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const auto mark = mainwnd::MakeUserNumberWatermark(c.number, t);
        ASSERT_TRUE(mark);
        const uint64_t value = std::stoull(mark->m_strText, nullptr, 16);
        EXPECT_EQ(static_cast<uint32_t>(value), 0x6553F100u);
        EXPECT_EQ(static_cast<uint32_t>(value >> 32), (c.marked ^ 0x6553F100u) | 1u);
        // Upper-case hexadecimal without leading zeros.
        EXPECT_EQ(mark->m_strText.find_first_of(L"abcdef"), std::wstring::npos);
        EXPECT_NE(mark->m_strText.front(), L'0');
    }
}

TEST(OpenPathRules, ServerAndFileErrorsHaveTheirTexts) {
    const struct {
        int format;
        const wchar_t* key;
    } cases[] = {
        {59, L"lang_NullFile"},        {60, L"IDS_ERROR_NOTEXISTURL"}, {61, L"IDS_ERROR_FORBIDDENURL"},
        {62, L"IDS_ERROR_HTTP401"},    {63, L"IDS_ERROR_HTTP403"},     {64, L"IDS_ERROR_HTTP404"},
        {65, L"IDS_ERROR_HTTP406"},    {66, L"IDS_ERROR_HTTP503"},
    };
    for (const auto& c : cases) {
        const mainwnd::ServerErrorText* error = mainwnd::FindServerError(c.format);
        ASSERT_NE(error, nullptr) << c.format;
        EXPECT_STREQ(error->key, c.key);
        EXPECT_GT(std::wcslen(error->text), 10u);
    }
    EXPECT_EQ(mainwnd::FindServerError(58), nullptr);
    EXPECT_EQ(mainwnd::FindServerError(67), nullptr);
    EXPECT_NE(std::wstring(mainwnd::FindServerError(62)->text).find(L"401"), std::wstring::npos);
}

TEST(OpenPathRules, BorderlessCandidates) {
    EXPECT_TRUE(mainwnd::IsBorderlessCandidate(0, 32));
    EXPECT_FALSE(mainwnd::IsBorderlessCandidate(-1, 32));
    EXPECT_FALSE(mainwnd::IsBorderlessCandidate(-2, 32));
    for (int format : {22, 23, 42}) EXPECT_FALSE(mainwnd::IsBorderlessCandidate(0, format)) << format;
    EXPECT_TRUE(mainwnd::IsBorderlessCandidate(1, 21));
}

TEST(OpenPathRules, GraphGetsThePathBeforeItsMarker) {
    EXPECT_EQ(mainwnd::GraphPathOf(L"http://h/a.mp4QUINDLECKabc"), L"http://h/a.mp4");
    EXPECT_EQ(mainwnd::GraphPathOf(L"QUINDLECKhttp://h/a.mp4"), L"QUINDLECKhttp://h/a.mp4");
    EXPECT_EQ(mainwnd::GraphPathOf(L"/media/a.mkv"), L"/media/a.mkv");
}

TEST(OpenPathRules, ResumePositionNeedsThirtySecondsLeft) {
    EXPECT_EQ(mainwnd::ResumePosition(100, 70), 70); // exactly 30 left
    EXPECT_EQ(mainwnd::ResumePosition(100, 71), 0);
    EXPECT_EQ(mainwnd::ResumePosition(100, 0), 0);
    EXPECT_EQ(mainwnd::ResumePosition(0, 0), 0);
    EXPECT_EQ(mainwnd::ResumePosition(3600, 1200), 1200);
}

TEST(OpenPathRules, BookmarkFileLiesBesideTheMedia) {
    EXPECT_EQ(mainwnd::BookmarkFileFor(L"/m/film.mkv"), L"/m/film.vbm");
    EXPECT_EQ(mainwnd::BookmarkFileFor(L"/m/film.part1.mkv"), L"/m/film.part1.vbm");
    EXPECT_EQ(mainwnd::BookmarkFileFor(L"/m.d/film"), L"/m.d/film.vbm");
}

} // namespace openpath_rules_test
