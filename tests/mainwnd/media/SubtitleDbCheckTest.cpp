// The subtitle database is asked once about every media that opens, also
// when one media opens over another within a single message.

#include "tests/mainwnd/media/OpenPathTestSupport.h"

#include "tests/common/TestWaitScale.h"

#include <algorithm>

namespace subtitle_db_check_test {

using openpathtest::OpenPathFixture;

class SubtitleDbCheck : public OpenPathFixture {
protected:
    size_t ChecksOf(const std::wstring& path) const {
        return static_cast<size_t>(std::count(wnd->databaseChecks.begin(), wnd->databaseChecks.end(), path));
    }
};

TEST_F(SubtitleDbCheck, EveryOpenedMediaIsCheckedOnce) {
    const std::string first = mainwndtest::MakeBarsAndTone("subdb-first.mp4", 4);
    const std::string second = mainwndtest::MakeBarsAndTone("subdb-second.mp4", 4);
    if (first.empty() || second.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    const std::wstring firstPath = vek::text::Utf8ToWide(first);
    const std::wstring secondPath = vek::text::Utf8ToWide(second);
    g_setting.bNotifyWhenJamakExist2 = 1;
    const DWORD limit = static_cast<DWORD>(vektest::ScaledWaitMs(10000));

    OpenAndWait(first);
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return ChecksOf(firstPath) == 1; }, limit))
        << "no check after the first open";

    // The second media replaces the first in one call, as a dropped file or
    // the next playlist entry does: closed and opened at once, complete with
    // the next message, before any timer message.
    wnd->OpenMediaItem(L"", secondPath, 1, L"");
    ASSERT_TRUE(mainwndtest::PumpUntilTrue(
        [&] { return wnd->State() == MLS_OPEN && wnd->GetCurrentMediaPath() == secondPath; }, 60000));
    EXPECT_TRUE(mainwndtest::PumpUntilTrue([&] { return ChecksOf(secondPath) == 1; }, limit))
        << "no check after the open over another media";

    // Further ticks ask nothing more about the same open.
    mainwndtest::PumpUntilTrue([] { return false; }, 1500);
    EXPECT_EQ(wnd->databaseChecks, (std::vector<std::wstring>{firstPath, secondPath}));
}

} // namespace subtitle_db_check_test
