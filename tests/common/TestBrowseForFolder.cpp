// The folder browser over the dialog layer's scripted folder answers.

#include "common/BrowseForFolder.h"

#include "platform/ui/UiLayer.h"
#include "platform/user/UserLayer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using vek::ui::testing::FoldersShown;
using vek::ui::testing::QueueFolderAnswer;

// Runs the dialogs without a display and answers them from a script. The script is shared state
// outside the fixture, so it is cleared before and after each test.
class BrowseForFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Selecting a backend may fail when one is already in use, which is fine as long as that
        // one is Headless.
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless) ||
                    vek::user::ActiveBackend() == vek::user::Backend::Headless);
        vek::ui::testing::SetScriptedOnly(true);
        vek::ui::testing::ClearScript();
    }
    void TearDown() override { vek::ui::testing::ClearScript(); }
    // An invented handle that is only passed on and compared.
    HWND owner = reinterpret_cast<HWND>(0x1234);
};

TEST_F(BrowseForFolderTest, OpensAtTheInitialFolderAndShowsTheSelection) {
    const struct {
        std::optional<std::wstring> answer;
        std::wstring initial;
        std::wstring result;
        std::wstring status;
    } cases[] = {
        {L"/home/u/Subtitles", L"/media/films/", L"/home/u/Subtitles", L"/home/u/Subtitles"},
        {L"/home/u/자막", L"", L"/home/u/자막", L"/home/u/자막"},
        {std::nullopt, L"/media/films/", L"", L""},
    };
    for (const auto& c : cases) {
        // Forgets the dialog of the previous case, so exactly one is recorded below.
        vek::ui::testing::ClearScript();
        QueueFolderAnswer(c.answer);
        EXPECT_EQ(Yul::BrowseForFolder(owner, c.initial, L"Select your subtitle directory."), c.result);
        auto shown = FoldersShown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].owner, owner);
        EXPECT_EQ(shown[0].title, L"Select your subtitle directory.");
        EXPECT_EQ(shown[0].selectedByCallback, c.initial) << "selected when the dialog starts";
        EXPECT_EQ(shown[0].statusText, c.status) << "the status text follows the selection";
    }
}

// No answer is queued here, and with scripted dialogs only, the call returns an empty text.
TEST_F(BrowseForFolderTest, NoDialogGivesAnEmptyText) {
    EXPECT_EQ(Yul::BrowseForFolder(owner, L"/media", L"Pick"), L"");
}

TEST_F(BrowseForFolderTest, BrowsersOnTwoThreadsKeepTheirOwnInitialFolder) {
    // Queues all 40 answers, 20 per thread, before either thread starts.
    for (int round = 0; round < 20; ++round) {
        QueueFolderAnswer(std::wstring(L"/a"));
        QueueFolderAnswer(std::wstring(L"/b"));
    }
    auto run = [](HWND who, const wchar_t* initial) {
        for (int round = 0; round < 20; ++round)
            Yul::BrowseForFolder(who, initial, L"t");
    };
    HWND one = reinterpret_cast<HWND>(0x10), two = reinterpret_cast<HWND>(0x20);
    std::thread a(run, one, L"/from/one"), b(run, two, L"/from/two");
    a.join();
    b.join();
    // Either thread may take either answer, so the returned folders aren't checked. The owner
    // handle tells which thread showed a dialog, and its initial folder must belong to that
    // thread.
    auto shown = FoldersShown();
    ASSERT_EQ(shown.size(), 40u);
    for (const auto& s : shown)
        EXPECT_EQ(s.selectedByCallback, s.owner == one ? L"/from/one" : L"/from/two");
}

} // namespace
