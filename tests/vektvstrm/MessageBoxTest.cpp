// The helper's own message box: layout, texts, results, and the box itself
// driven by posted messages.

#include "vektvstrm/StrmMessageDlg.h"

#include "vektvstrm/StreamerRuntime.h"

#include "tests/platform/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace message_box_test {

using vektvstrm::LayOutStrmMessage;
using vektvstrm::StrmMessageMeasures;

// Works through the default layout (no flags) by hand: 3 lines of 13 give a text height of 39,
// which is more than the icon's 32 and so sets the content height.
TEST(StrmMessageLayout, ThreeLinesWithIcon) {
    StrmMessageMeasures m;
    m.lineHeight = 13;
    m.textWidth = 100;
    m.buttonTextWidth[0] = 20;
    m.buttonTextWidth[1] = 20;
    const std::wstring buttons[3] = {L"&Yes", L"&No", L""};
    const auto l = LayOutStrmMessage(L"a\nb\nc", m, 0, buttons, L"");
    EXPECT_EQ(l.textHeight, 39);
    EXPECT_EQ(l.contentHeight, 39);
    EXPECT_EQ(l.contentWidth, 230); // 32 + 100 + 38 = 170 < 230
    EXPECT_EQ(l.window.cx, 250);
    EXPECT_EQ(l.window.cy, 39 + 110);
    EXPECT_EQ(l.group.left, 7);
    EXPECT_EQ(l.group.bottom - l.group.top, 39 + 32);
    EXPECT_EQ(l.icon.left, 17);
    // Icon and text are each centred in a band that starts at 30 and is 40 higher than the
    // content: the icon at 30 + 47 / 2 = 53, the text at 30 + 20 = 50.
    EXPECT_EQ(l.icon.top, 30 + (39 + 40 - 32) / 2);
    EXPECT_EQ(l.text.left, 59);
    EXPECT_EQ(l.text.top, 30 + (39 + 40 - 39) / 2);
    // The text gets the room left by the minimum width, 168, not its measured 100.
    EXPECT_EQ(l.text.right - l.text.left, 230 - 32 - 30);
    // Right-aligned buttons: no third button, so the second ends at W + 2.
    EXPECT_EQ(l.buttonWidth[2], 0);
    // A text of 20 still gets the minimum button width of 70. The second button runs from 162 to
    // 232, the first starts 75 further left at 87.
    EXPECT_EQ(l.button[1].left, 230 + 7 - 70 - 5);
    EXPECT_EQ(l.button[0].left, l.button[1].left - 70 - 5);
    EXPECT_EQ(l.button[0].top, 39 + 75);
    EXPECT_EQ(l.bar.right - l.bar.left, 235);
}

TEST(StrmMessageLayout, FlagsChangeTheLayout) {
    StrmMessageMeasures m;
    m.lineHeight = 13;
    m.textWidth = 300;
    m.buttonTextWidth[0] = 100;
    m.checkTextWidth = 40;
    const std::wstring buttons[3] = {L"a long button", L"", L"third"};
    const auto noIcon = LayOutStrmMessage(L"one", m, vektvstrm::STRMDLG_NOICON, buttons, L"");
    EXPECT_EQ(noIcon.iconSize, 0);
    // Without the icon just its 32 go away: 59 - 32 = 27. The gap of 10 before the text stays.
    EXPECT_EQ(noIcon.text.left, 27);
    // One line of 13 sets the height here. With an icon the content can't be lower than 32, as the
    // next layout shows.
    EXPECT_EQ(noIcon.contentHeight, 13);
    EXPECT_EQ(noIcon.contentWidth, 300 + 38);
    const auto noButtons = LayOutStrmMessage(L"one", m, vektvstrm::STRMDLG_NOBUTTONS, buttons, L"");
    // Dropping the button row takes 25 off the window: content plus 85 instead of content plus
    // 110.
    EXPECT_EQ(noButtons.window.cy, 32 + 85);
    const auto iconTop = LayOutStrmMessage(L"one", m, vektvstrm::STRMDLG_ICONTOP, buttons, L"");
    EXPECT_EQ(iconTop.icon.top, 50);
    const auto check = LayOutStrmMessage(L"one", m, vektvstrm::STRMDLG_CHECKBOX, buttons, L"remember");
    // The check box takes its text width plus 20.
    EXPECT_EQ(check.checkWidth, 60);
    EXPECT_EQ(check.check.left, 10);
    // Button 2 has no text (width 0) but button 3 has: x2 = x3 - 0 - 5.
    EXPECT_EQ(check.button[2].left, check.contentWidth - 70 + 2);
    EXPECT_EQ(check.button[1].left, check.button[2].left - 5);
    // A text of 100 makes the button 110 wide. With a content width of 300 + 32 + 38 = 370 the
    // buttons start at 302, 297 and 182, from the third to the first.
    EXPECT_EQ(check.button[0].left, check.button[1].left - 110 - 5);
    // The flag alone adds no check box: with an empty text its width is 0, even though a text
    // width was measured.
    const auto emptyCheck = LayOutStrmMessage(L"one", m, vektvstrm::STRMDLG_CHECKBOX, buttons, L"");
    EXPECT_EQ(emptyCheck.checkWidth, 0);
}

// The first argument is a Windows language id (1041 Japanese, 1042 Korean, 1033 US English), the
// second a standard dialog id such as IDOK = 1 or IDNO = 7. A language without texts of its own,
// here 2052, gets the English ones.
TEST(StrmMessageTexts, DefaultButtonTextsByLanguage) {
    EXPECT_EQ(vektvstrm::StrmButtonText(1041, 1), L"OK");
    EXPECT_EQ(vektvstrm::StrmButtonText(1041, 6), L"はい");
    EXPECT_EQ(vektvstrm::StrmButtonText(1042, 7), L"아니요(&N)");
    EXPECT_EQ(vektvstrm::StrmButtonText(1042, 2), L"취소");
    EXPECT_EQ(vektvstrm::StrmButtonText(1033, 6), L"&Yes");
    EXPECT_EQ(vektvstrm::StrmButtonText(2052, 2), L"&Cancel");
}

// A command id or a timed-out default button has to be turned into the answer that fits the button
// set. Set 4 has no Cancel, so IDCANCEL becomes IDNO there; set 0 answers IDOK to everything; set
// 6 hands back the control ids themselves.
TEST(StrmMessageResults, CommandsAndTimeOuts) {
    struct Row {
        int set;
        int command[4]; // ids 10, 20, 30, IDCANCEL
        int timeout[3];
    };
    const Row rows[] = {{0, {IDOK, IDOK, IDOK, IDOK}, {IDOK, IDOK, IDOK}},
                        {1, {IDOK, IDCANCEL, IDCANCEL, IDCANCEL}, {IDOK, IDCANCEL, IDCANCEL}},
                        {3, {IDYES, IDNO, IDCANCEL, IDCANCEL}, {IDYES, IDNO, IDCANCEL}},
                        {4, {IDYES, IDNO, IDNO, IDNO}, {IDYES, IDNO, IDNO}},
                        {6, {10, 20, 30, IDCANCEL}, {10, 20, 30}}};
    const int ids[4] = {10, 20, 30, IDCANCEL};
    for (const Row& row : rows) {
        for (int i = 0; i < 4; ++i) EXPECT_EQ(vektvstrm::StrmCommandResult(row.set, ids[i]), row.command[i]) << row.set;
        // The second argument is the zero-based index of the default button: index 1 of set 4 is
        // its second button and gives IDNO.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(vektvstrm::StrmTimeoutResult(row.set, i), row.timeout[i]) << row.set;
    }
}

// The box shown for real on this thread; `onShown` acts on it once it is up.
class StrmBoxFixture : public uitest::HeadlessFixture {
protected:
    void SetUp() override {
        uitest::HeadlessFixture::SetUp();
        // The seams are shared by the whole process, so leftovers of another test are cleared
        // before the hook goes in.
        vektvstrm::ResetSeams();
        // The hook captures this fixture, so TearDown has to reset it before the object is gone.
        // Other kinds than 0 are ignored.
        vektvstrm::Seams().shown = [this](HWND window, int kind) {
            if (kind == 0 && onShown) onShown(window);
        };
    }
    void TearDown() override {
        vektvstrm::ResetSeams();
        uitest::HeadlessFixture::TearDown();
    }
    std::function<void(HWND)> onShown;
};

// One box and the messages that answer it. The type holds the button set in its low digit; 0x104
// is set 4 with the second button as default.
struct AnswerCase {
    UINT type;
    UINT flags;
    std::vector<int> commands; // posted in order
    bool closeMessage;
    int result;
};

class StrmBoxAnswers : public StrmBoxFixture, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(StrmBoxAnswers, EndWithTheTableResult) {
    const AnswerCase& c = GetParam();
    onShown = [&c](HWND box) {
        // StrmMessageDlg returns only when the box has ended, so the answers are queued from
        // within the hook. Posting keeps their order and leaves them to the box's own message
        // loop.
        for (int id : c.commands) PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(id), 0);
        // Registering the same name gives the same message number across the system, so the box
        // recognises it without a shared constant.
        if (c.closeMessage) PostMessageW(box, RegisterWindowMessageW(L"WM_YMESSAGEBOX_CLOSE"), 0, 0);
    };
    EXPECT_EQ(vektvstrm::StrmMessageDlg(nullptr, L"Question?", L"Caption", c.type, c.flags), c.result);
}

// The last row shows that the close message answers with the first button (IDYES), even though the
// second is the default. The time-out test below, with the same type, ends with IDNO.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrmBoxAnswers,
    ::testing::Values(AnswerCase{4, 0, {10}, false, IDYES}, AnswerCase{4, 0, {20}, false, IDNO},
                      AnswerCase{4, 0, {IDCANCEL}, false, IDNO}, AnswerCase{1, 0, {30}, false, IDCANCEL},
                      AnswerCase{6, 0, {20}, false, 20}, AnswerCase{0, vektvstrm::STRMDLG_NOBUTTONS, {10}, true, IDOK},
                      // without buttons commands are ignored: the close message ends it
                      AnswerCase{4, vektvstrm::STRMDLG_NOBUTTONS, {20, IDCANCEL}, true, IDYES},
                      AnswerCase{0x104, 0, {}, true, IDYES}));

TEST_F(StrmBoxFixture, CountDownShowsTheSecondsLeftAndPressesTheDefault) {
    std::vector<std::wstring> texts;
    HWND box = nullptr;
    // The text is read after each tick from a window of this thread.
    uitest::Host reader;
    reader.handler = [&](UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // Each read request is queued behind one tick on the same thread, so the text is seen
        // between two ticks. The IsWindow check covers the request that arrives after the box is
        // gone.
        if (msg == WM_APP && box && IsWindow(box)) texts.push_back(uitest::TextOf(GetDlgItem(box, 27)));
        return std::nullopt;
    };
    onShown = [&](HWND window) {
        box = window;
        // The starting text is taken before any tick, which accounts for "5 seconds".
        texts.push_back(uitest::TextOf(GetDlgItem(window, 27)));
        // Four ticks count down to 1. The fifth ends the box, so its read finds no window and "0
        // seconds" is never recorded.
        for (int i = 0; i < 5; ++i) {
            PostMessageW(window, WM_TIMER, 1, 0);
            PostMessageW(reader.hwnd, WM_APP, 0, 0);
        }
    };
    EXPECT_EQ(vektvstrm::StrmMessageDlg(nullptr, L"%d seconds", L"", 0x104, vektvstrm::STRMDLG_TIMEOUT, 5), IDNO);
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"5 seconds", L"4 seconds", L"3 seconds", L"2 seconds", L"1 seconds"}));
}

TEST_F(StrmBoxFixture, PlacesItsControlsAndTakesButtonTexts) {
    // The marker -1 must be replaced. The flag starts the box ticked and nobody clicks it, so 1
    // comes back.
    int checked = -1;
    std::wstring first, second, third;
    RECT text{};
    // Starts as true so that the check below also fails if the hook never ran.
    bool iconShown = true;
    // The controls exist only while the box is up, so all values are copied out here and compared
    // after it has closed.
    onShown = [&](HWND box) {
        first = uitest::TextOf(GetDlgItem(box, 10));
        second = uitest::TextOf(GetDlgItem(box, 20));
        third = uitest::TextOf(GetDlgItem(box, 30));
        GetWindowRect(GetDlgItem(box, 27), &text);
        // GetWindowRect gives screen coordinates. Mapping the two corners into the box makes them
        // comparable with the layout, where a text without icon starts at 27.
        MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&text), 2);
        iconShown = SendMessageW(GetDlgItem(box, 26), STM_GETICON, 0, 0) != 0;
        // Without this command the box would wait for a user and the test would hang.
        PostMessageW(box, WM_COMMAND, 10, 0);
    };
    EXPECT_EQ(vektvstrm::StrmMessageDlg(nullptr, L"Text", L"", 0,
                                        vektvstrm::STRMDLG_BUTTONTEXTS | vektvstrm::STRMDLG_NOICON |
                                            vektvstrm::STRMDLG_CHECKBOXSET,
                                        L"Remember", L"One,,Two", &checked),
              IDOK);
    EXPECT_EQ(first, L"One");
    EXPECT_EQ(second, L"");  // set 0 shows only the first button
    EXPECT_EQ(third, L"");
    EXPECT_EQ(text.left, 27);
    EXPECT_FALSE(iconShown);
    EXPECT_EQ(checked, 1);
}

} // namespace message_box_test
