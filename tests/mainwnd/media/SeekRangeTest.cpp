// The window's seek with real media: user control, the play range's clamp,
// exact targets, no duration; the section-skip play range; the A-B range.

#include "tests/mainwnd/media/OpenPathTestSupport.h"

#include <climits>
#include <cmath>

namespace seek_range_test {

using openpathtest::OpenPathFixture;

class SeekRange : public OpenPathFixture {
protected:
    void SetUp() override {
        OpenPathFixture::SetUp();
        if (HasFatalFailure()) return;
        path = mainwndtest::MakeBarsAndTone("media-seek.mp4", 20);
        if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    }
    void OpenPaused() {
        auto* request = new COpenMediaSrc;
        request->m_strPath = vek::text::Utf8ToWide(path);
        request->m_bAutoPlay = 0;
        ASSERT_EQ(wnd->RequestOpen(request), 1);
        ASSERT_EQ(wnd->State(), MLS_OPEN);
    }
    std::string path;
};

TEST_F(SeekRange, SeeksGoWhereAskedInsideThePlayRange) {
    OpenPaused();
    struct Case {
        int rangeStart, rangeEnd;
        double target;
        double expected;
    };
    const Case cases[] = {
        {-1, -1, 12.5, 12.5}, // 125,000,000 units
        {-1, -1, 0.0, 0.0},
        {2, 6, 10.0, 6.0},    // clamped to the range end
        {2, 6, 1.0, 2.0},     // ... and start
        {2, 6, 4.25, 4.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        wnd->m_nPlayRangeStart = c.rangeStart;
        wnd->m_nPlayRangeEnd = c.rangeEnd;
        ASSERT_TRUE(wnd->SeekTo(c.target, 0));
        EXPECT_NEAR(wnd->GetPositionSeconds(), c.expected, 0.05);
    }
}

TEST_F(SeekRange, AnEntryWithoutUserControlRefusesSeeks) {
    OpenPaused();
    wnd->m_pOpenMediaSrc->m_bUserControl = 0;
    EXPECT_FALSE(wnd->SeekTo(5, 0));
    EXPECT_NEAR(wnd->GetPositionSeconds(), 0.0, 0.05);
}

TEST_F(SeekRange, NothingIsSoughtWithoutADuration) {
    // The graph object exists but holds no media.
    EXPECT_FALSE(wnd->SeekTo(5, 0));
    EXPECT_FALSE(wnd->SeekTo(std::nan(""), 0));
}

TEST_F(SeekRange, SectionSkipRange) {
    OpenPaused();
    struct Case {
        int section, sectionStart, sectionEnd;
        int skip, intro, introSec, outro, outroSec;
        int start, end;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 1, 3, 1, 3, -9, -9},    // skip off, no section: unchanged
        {0, 0, 0, 1, 1, 3, 1, 4, 3, 16},     // 20 s: from 3 to 16
        {0, 0, 0, 1, 0, 3, 1, 4, 0, 16},
        {0, 0, 0, 1, 1, 12, 1, 10, -1, -1},  // nothing left
        {1, 2, 30, 0, 1, 3, 1, 3, 2, 20},    // section end past the media
        {1, 2, 10, 1, 1, 1, 1, 2, 3, 8},
        {1, 5, 5, 0, 0, 0, 0, 0, -1, -1},
        // A section at the int limit (from a list's saturated times), skips added.
        {1, INT_MAX, INT_MAX, 1, 1, 3, 1, 4, -1, -1},
        {1, 2, INT_MAX, 1, 1, 3, 1, 4, 5, 16},
        {1, INT_MAX - 1, INT_MAX, 1, 1, INT_MAX, 1, 0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << " " << c.skip << " " << c.introSec << " " << c.outroSec);
        wnd->m_nPlayRangeStart = wnd->m_nPlayRangeEnd = -9;
        wnd->m_bPlaySection = c.section;
        wnd->m_nPlaySectionStart = c.sectionStart;
        wnd->m_nPlaySectionEnd = c.sectionEnd;
        wnd->SetSectionSkipEnabled(c.skip);
        wnd->SetSkipStart(c.intro, c.introSec);
        wnd->SetSkipEnd(c.outro, c.outroSec);
        wnd->UpdateSectionSkipRange(0);
        EXPECT_EQ(wnd->m_nPlayRangeStart, c.start);
        EXPECT_EQ(wnd->m_nPlayRangeEnd, c.end);
        if (c.start >= 0) { EXPECT_NEAR(wnd->GetPositionSeconds(), c.start, 0.05); } // moved into the range
    }
}

TEST_F(SeekRange, RepeatRange) {
    LONGLONG a = 1, b = 1;
    EXPECT_FALSE(wnd->GetRepeatRange(a, b)); // no media: the graph has no duration, nothing set
    OpenPaused();
    const LONGLONG length = wnd->Graph()->GetDuration();
    ASSERT_GT(length, 0);
    const LONGLONG s = 10000000;
    struct Case {
        LONGLONG setA, setB;
        bool found;
        LONGLONG a, b;
    };
    const Case cases[] = {
        {LLONG_MAX, LLONG_MIN, false, 0, 0},
        {3 * s, LLONG_MIN, true, 3 * s, length},
        {LLONG_MAX, 7 * s, true, 0, 7 * s},
        {3 * s, 7 * s, true, 3 * s, 7 * s},
        {8 * s, 7 * s, true, 8 * s, length}, // B before A
    };
    for (const Case& c : cases) {
        g_setting.llRepeatStart = c.setA;
        g_setting.llRepeatEnd = c.setB;
        EXPECT_EQ(wnd->GetRepeatRange(a, b), c.found);
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
        int sa = -1, sb = -1;
        EXPECT_EQ(wnd->GetRepeatRangeSeconds(sa, sb), c.found);
        EXPECT_EQ(sa, static_cast<int>(c.a / s));
        EXPECT_EQ(sb, static_cast<int>(c.b / s));
    }
    // The close forgets the points.
    wnd->RequestCloseMedia(TRUE);
    EXPECT_EQ(g_setting.llRepeatStart, LLONG_MAX);
    EXPECT_EQ(g_setting.llRepeatEnd, LLONG_MIN);
}

} // namespace seek_range_test
