// The own message box: standard button texts by the user's language, result
// codes, layout arithmetic, the strip gradient, the count-down and the check box.

#include "common/MessageDlg.h"

#include "platform/core/Thread.h"
#include "platform/core/Time.h"
#include "platform/gdi/WinGdi.h"
#include "lang/ResourceIds.h"
#include "platform/ui/WinDialogs.h"
#include "platform/ui/WinResources.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The values that the Windows message box uses for IDOK, IDCANCEL, IDYES and IDNO. IdCancel has
// two roles below: it is a result, and it is also the command that a dialog gets for Escape.
constexpr int IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7;

// Writes a rectangle as left,top and then width x height, so the edges 162, 107, 232, 132 read
// 162,107 70x25. A slot without a button shows up with width 0, as in 237,107 0x25.
std::wstring RectText(const RECT& r) {
    return std::to_wstring(r.left) + L"," + std::to_wstring(r.top) + L" " +
           std::to_wstring(r.right - r.left) + L"x" + std::to_wstring(r.bottom - r.top);
}

TEST(MessageDlgButtons, TextsFollowTheUsersLanguage) {
    // The index counts as the Windows button ids do: 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6
    // Yes, 7 No. The values 0 and 8 lie just outside and give an empty text. Regional languages
    // find the texts of their main language, as 21514 and 3082 do for Spanish, and a language
    // without texts of its own, such as 1036, gets the English ones.
    const struct {
        LANGID language;
        int index;
        std::wstring expected;
    } cases[] = {
        {1042, 6, L"예(&Y)"},     {1042, 7, L"아니요(&N)"},   {1042, 1, L"확인"},
        {1041, 2, L"キャンセル"}, {1041, 4, L"リトライ(&R)"}, {4, 1, L"确认"},
        {2052, 7, L"否（＆N）"},  {4100, 3, L"&停止"},        {1028, 4, L"重試（＆R）"},
        {31748, 1, L"確認"},      {1034, 1, L"&Confirmar"},   {21514, 5, L"&Ignorar"},
        {3082, 6, L"&Si"},        {1049, 5, L"Пропускать"},   {1049, 1, L"Ок"},
        {1033, 1, L"&OK"},        {1033, 2, L"&Cancel"},      {2057, 6, L"&Yes"},
        {0, 7, L"&No"},           {1036, 4, L"&Retry"},       {1042, 0, L""},
        {1042, 8, L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageDlgButtonText(c.language, c.index), c.expected) << c.language << " " << c.index;
}

TEST(MessageDlgButtons, ResultsBySetAndCommand) {
    // Commands 10, 20 and 30 stand for the first, second and third button. In a known set, a
    // command without a button of its own falls to the last column: 30 and even 99 in set 4 give
    // 7, which is No. Sets 2 and 9 have no results of their own, so the command comes back as it
    // went in.
    const struct {
        int set, command, expected;
    } cases[] = {
        {0, 10, IdOk},  {0, 20, IdOk},     {0, 30, IdOk},     {0, IdCancel, IdOk},
        {1, 10, IdOk},  {1, 20, IdCancel}, {1, 30, IdCancel}, {1, IdCancel, IdCancel},
        {3, 10, IdYes}, {3, 20, IdNo},     {3, 30, IdCancel}, {3, IdCancel, IdCancel},
        {4, 10, IdYes}, {4, 20, IdNo},     {4, 30, IdNo},     {4, IdCancel, IdNo},
        {2, 10, 10},    {2, 20, 20},       {2, 30, 30},       {2, IdCancel, IdCancel},
        {9, 99, 99},    {4, 99, IdNo},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageDlgResult(c.set, c.command), c.expected) << c.set << " " << c.command;
}

// Builds the box object without showing a window, so texts, results and the count-down can be
// checked by calling its methods directly. The extra argument has two uses: a number of seconds
// with MESSAGEDLG_TIMEOUT, or the label of the check box. The texts argument is a comma-separated
// list of button texts and is not the message, which is text.
CMessageDlgBox Box(UINT type, UINT flags, const MessageDlgExtra& extra = {}, const wchar_t* texts = nullptr,
                   int32_t* check = nullptr, const wchar_t* text = L"text", LANGID language = 1033) {
    return CMessageDlgBox(nullptr, text, L"Caption", type, flags, extra, texts, check, language);
}

TEST(MessageDlgBox, ButtonTextsPerSet) {
    // The three texts belong to slots 0 to 2, and an empty one means that the set has no such
    // button. Type 0x104 gives the same texts as 4, because the bits above the low four don't
    // choose the set.
    const struct {
        UINT type;
        std::wstring b1, b2, b3;
    } cases[] = {
        {0, L"&OK", L"", L""},     {1, L"&OK", L"&Cancel", L""}, {3, L"&Yes", L"&No", L"&Cancel"},
        {4, L"&Yes", L"&No", L""}, {2, L"", L"", L""},           {0x104, L"&Yes", L"&No", L""},
    };
    for (const auto& c : cases) {
        const CMessageDlgBox box = Box(c.type, 0);
        EXPECT_EQ(box.ButtonText(0), c.b1) << c.type;
        EXPECT_EQ(box.ButtonText(1), c.b2) << c.type;
        EXPECT_EQ(box.ButtonText(2), c.b3) << c.type;
    }
    EXPECT_EQ(Box(4, 0, {}, nullptr, nullptr, L"t", 1042).ButtonText(1), L"아니요(&N)");
}

TEST(MessageDlgBox, CustomTextsReplaceAllThree) {
    // Empty pieces of the list are skipped, so Save and Discard move up to slots 0 and 1. Slot 2
    // stays empty and doesn't fall back to the Cancel of set 3.
    const CMessageDlgBox two = Box(3, MESSAGEDLG_CUSTOMTEXTS, {}, L",,Save,,,Discard,");
    EXPECT_EQ(two.ButtonText(0), L"Save");
    EXPECT_EQ(two.ButtonText(1), L"Discard");
    EXPECT_EQ(two.ButtonText(2), L"");
    // With the flag but without a list the buttons stay empty; the standard texts of set 3 don't
    // come back.
    const CMessageDlgBox none = Box(3, MESSAGEDLG_CUSTOMTEXTS, {}, nullptr);
    EXPECT_EQ(none.ButtonText(0), L"");
    EXPECT_EQ(none.ButtonText(2), L"");
}

TEST(MessageDlgBox, DefaultButtonComesFromBitsEightToEleven) {
    // Slots count from zero, so the four bits are the slot itself: 0x203 holds 2 there, which is
    // the third button of set 3. A value of 3 has no slot and gives 0.
    EXPECT_EQ(Box(4, 0).DefaultButton(), 0);
    EXPECT_EQ(Box(0x104, 0).DefaultButton(), 1);
    EXPECT_EQ(Box(0x203, 0).DefaultButton(), 2);
    EXPECT_EQ(Box(0x10204, 0).DefaultButton(), 2); // other bits are ignored
    EXPECT_EQ(Box(0x303, 0).DefaultButton(), 0);   // names no button
}

TEST(MessageDlgBox, CheckBoxStateIsSetAtOnceAndOnEveryClick) {
    // Starts at 7, a value the box doesn't store, so the 0 after construction shows that the
    // constructor wrote it.
    int32_t state = 7;
    CMessageDlgBox box = Box(4, MESSAGEDLG_CHECKBOX, L"Don't ask again", nullptr, &state);
    EXPECT_EQ(state, 0);
    EXPECT_TRUE(box.HasCheckBox());
    EXPECT_FALSE(box.CheckInitiallySet());
    // The new check state is passed in with the command. It goes straight to the caller's integer,
    // so the answer is known even while the box is still up.
    CMessageDlgBox::Outcome outcome = box.OnCommand(MESSAGEDLG_ID_CHECKBOX, true);
    EXPECT_FALSE(outcome.ends);
    EXPECT_EQ(state, 1);
    box.OnCommand(MESSAGEDLG_ID_CHECKBOX, false);
    EXPECT_EQ(state, 0);
    outcome = box.OnCommand(MESSAGEDLG_ID_BUTTON1);
    EXPECT_TRUE(outcome.ends);
    EXPECT_EQ(outcome.result, IdYes);

    // MESSAGEDLG_CHECKBOXSET stores 1 at construction, so a user who leaves the check box alone
    // answers with 1.
    CMessageDlgBox set = Box(0, MESSAGEDLG_CHECKBOXSET, L"Remember", nullptr, &state);
    EXPECT_EQ(state, 1);
    EXPECT_TRUE(set.CheckInitiallySet());
    // No pointer, no text: nothing is stored and no box is shown.
    CMessageDlgBox noPointer = Box(0, MESSAGEDLG_CHECKBOX, L"Remember");
    EXPECT_FALSE(noPointer.OnCommand(MESSAGEDLG_ID_CHECKBOX, true).ends);
    EXPECT_FALSE(Box(0, MESSAGEDLG_CHECKBOX, L"", nullptr, &state).HasCheckBox());
}

TEST(MessageDlgBox, EscapeAndCloseGiveTheLastColumn) {
    // Command 2 is looked up in the result table like a button. Set 0 turns it into OK and set 4
    // into No, while sets 5 and 8 hand it back as 2, which is Cancel.
    const struct {
        UINT type;
        int expected;
    } cases[] = {{0, IdOk}, {1, IdCancel}, {3, IdCancel}, {4, IdNo}, {5, IdCancel}, {8, IdCancel}};
    for (const auto& c : cases) {
        CMessageDlgBox box = Box(c.type, 0);
        const CMessageDlgBox::Outcome outcome = box.OnCommand(IdCancel);
        EXPECT_TRUE(outcome.ends);
        EXPECT_EQ(outcome.result, c.expected) << c.type;
    }
}

TEST(MessageDlgBox, NoticeIgnoresCommandsUnlessClosable) {
    // A plain notice drops the commands of the user's buttons and of Escape. The close request
    // takes another path, OnCloseRequest, and that is how a program can still end the box.
    CMessageDlgBox notice = Box(0, MESSAGEDLG_NOTICE);
    EXPECT_FALSE(notice.OnCommand(IdCancel).ends);
    EXPECT_FALSE(notice.OnCommand(MESSAGEDLG_ID_BUTTON1).ends);
    EXPECT_FALSE(notice.ShowsButton(0));
    const CMessageDlgBox::Outcome closed = notice.OnCloseRequest();
    EXPECT_TRUE(closed.ends);
    EXPECT_EQ(closed.result, IdOk);

    // Set 1 has OK and Cancel, but a closable notice shows button 1 alone.
    CMessageDlgBox closable =
        Box(1, MESSAGEDLG_NOTICE | MESSAGEDLG_CLOSABLE, {}, nullptr, nullptr, L"t", 1042);
    EXPECT_TRUE(closable.ShowsButton(0));
    EXPECT_FALSE(closable.ShowsButton(1));
    EXPECT_EQ(closable.ShownButtonText(0), L"확인");
    // The result still comes from set 1, so Escape gives Cancel although no Cancel button is
    // shown.
    const CMessageDlgBox::Outcome escape = closable.OnCommand(IdCancel);
    EXPECT_TRUE(escape.ends);
    EXPECT_EQ(escape.result, IdCancel);

    // The close message presses button 1 of whatever set the box has.
    EXPECT_EQ(Box(4, 0).OnCloseRequest().result, IdYes);
    // Set 7 has no results of its own, so the id of button 1 itself comes back.
    EXPECT_EQ(Box(7, 0).OnCloseRequest().result, MESSAGEDLG_ID_BUTTON1);
}

TEST(MessageDlgBox, CountDownShowsTheSecondsAndPressesTheDefaultButton) {
    // Type 0x104 makes No the default button. The text shows 5 before the first tick, ticks one to
    // four bring it down to 1, and the fifth tick ends the box with the default button's result
    // and asks for the timer to be stopped.
    CMessageDlgBox box = Box(0x104, MESSAGEDLG_TIMEOUT, 5, nullptr, nullptr, L"Closing in %d seconds");
    EXPECT_EQ(box.DisplayText(), L"Closing in 5 seconds");
    for (int left = 4; left >= 1; --left) {
        const CMessageDlgBox::Outcome outcome = box.OnTimerTick();
        EXPECT_FALSE(outcome.ends);
        EXPECT_TRUE(outcome.refresh);
        EXPECT_EQ(box.DisplayText(), L"Closing in " + std::to_wstring(left) + L" seconds");
    }
    const CMessageDlgBox::Outcome last = box.OnTimerTick();
    EXPECT_TRUE(last.ends);
    EXPECT_TRUE(last.stopTimer);
    EXPECT_EQ(last.result, IdNo);

    // Without "%d" the text is shown once and not refreshed.
    CMessageDlgBox plain = Box(0, MESSAGEDLG_TIMEOUT, 2, nullptr, nullptr, L"Please wait");
    // This call and the next are two separate ticks of a two-second count-down: the first changes
    // nothing on screen, the second presses OK.
    EXPECT_FALSE(plain.OnTimerTick().refresh);
    EXPECT_EQ(plain.OnTimerTick().result, IdOk);

    // A notice ends by its count-down although it takes no command.
    CMessageDlgBox notice = Box(0, MESSAGEDLG_NOTICE | MESSAGEDLG_TIMEOUT, 1, nullptr, nullptr, L"%d");
    EXPECT_EQ(notice.OnTimerTick().result, IdOk);

    // Without a time-out the text is no format and ticks do nothing.
    CMessageDlgBox none = Box(0, 0, 5, nullptr, nullptr, L"100% sure %d");
    EXPECT_EQ(none.DisplayText(), L"100% sure %d");
    EXPECT_FALSE(none.OnTimerTick().ends);
}

TEST(MessageDlgBox, StripCaptionStartsWithABlank) {
    EXPECT_EQ(Box(0, 0).StripCaption(), L" Caption");
    // An empty caption is replaced by APP, which gets the same leading blank.
    EXPECT_EQ(CMessageDlgBox(nullptr, L"t", L"", 0, 0, {}, nullptr, nullptr, 1033).StripCaption(), L" APP");
}

// ---- layout ----

struct LayoutCase {
    const char* name;
    UINT flags;
    // The pixel sizes the layout starts from, in the order of the rows below: text height, text
    // width, the widths of the three button texts, the width of the check box text and, where
    // given, the width that the check box control needs when it draws itself.
    MessageDlgMeasures measures;
    std::wstring texts[3];
    std::wstring check;
    // Most positions follow from these two. The window is inner + 20 wide and band + 70 high, less
    // 25 for a notice that can't be closed: 230 and 72 give 250 x 142, or 250 x 117 for the
    // notice.
    int inner, band;
    SIZE window;
    // Rectangles in the form that RectText writes, so a failing check prints readable numbers.
    std::wstring icon, text, button[3], checkRect;
};

TEST(MessageDlgLayout, Boxes) {
    // Inner width is the largest of 230, text width + 70, and check box + shown buttons + 25. A
    // button is at least 70 wide, or its text + 10 from 60 up; a check box takes its text + 20 or
    // what the control needs, if that is more. In "three and check" this gives 120 + 90 + 70 + 75
    // + 25 = 380. The band is the text height, at least the icon's 32, plus 40: 48 gives 88.
    // Button tops stand at band + 35.
    const LayoutCase cases[] = {
        // One short line and OK: the minimum inner width and a 72-pixel band.
        {"ok",
         0,
         {16, 100, {20, 0, 0}, 0},
         {L"&OK", L"", L""},
         L"",
         230,
         72,
         {250, 142},
         L"17,50 32x32",
         L"59,58 168x16",
         {L"162,107 70x25", L"237,107 0x25", L"237,107 0x25"},
         L"0,0 0x0"},
        // A long line: text width + 70.
        {"long text",
         0,
         {16, 400, {20, 0, 0}, 0},
         {L"&OK", L"", L""},
         L"",
         470,
         72,
         {490, 142},
         L"17,50 32x32",
         L"59,58 408x16",
         {L"402,107 70x25", L"477,107 0x25", L"477,107 0x25"},
         L"0,0 0x0"},
        // Three buttons (one text 60 or wider gets 10 more) and a check box.
        {"three and check",
         MESSAGEDLG_CHECKBOX,
         {16, 60, {80, 50, 65}, 100},
         {L"a", L"b", L"c"},
         L"check",
         380,
         72,
         {400, 142},
         L"17,50 32x32",
         L"59,58 318x16",
         {L"137,107 90x25", L"232,107 70x25", L"307,107 75x25"},
         L"10,107 120x25"},
        // Two custom texts on Yes/No/Cancel: button 3 has no width.
        {"two of three",
         0,
         {16, 60, {30, 30, 0}, 0},
         {L"Save", L"Discard", L""},
         L"",
         230,
         72,
         {250, 142},
         L"17,50 32x32",
         L"59,58 168x16",
         {L"87,107 70x25", L"162,107 70x25", L"237,107 0x25"},
         L"0,0 0x0"},
        // Three lines: the band grows, the icon is centred on it unless pinned.
        {"three lines",
         0,
         {48, 10, {20, 20, 0}, 0},
         {L"&Yes", L"&No", L""},
         L"",
         230,
         88,
         {250, 158},
         L"17,58 32x32",
         L"59,50 168x48",
         {L"87,123 70x25", L"162,123 70x25", L"237,123 0x25"},
         L"0,0 0x0"},
        {"icon on top",
         MESSAGEDLG_ICONTOP,
         {48, 10, {20, 0, 0}, 0},
         {L"&OK", L"", L""},
         L"",
         230,
         88,
         {250, 158},
         L"17,50 32x32",
         L"59,50 168x48",
         {L"162,123 70x25", L"237,123 0x25", L"237,123 0x25"},
         L"0,0 0x0"},
        // A notice is 25 pixels shorter unless it can be closed.
        {"notice",
         MESSAGEDLG_NOTICE,
         {16, 10, {20, 0, 0}, 0},
         {L"&OK", L"", L""},
         L"",
         230,
         72,
         {250, 117},
         L"17,50 32x32",
         L"59,58 168x16",
         {L"162,107 70x25", L"237,107 0x25", L"237,107 0x25"},
         L"0,0 0x0"},
        {"closable notice",
         MESSAGEDLG_NOTICE | MESSAGEDLG_CLOSABLE,
         {16, 10, {20, 0, 0}, 0},
         {L"&OK", L"", L""},
         L"",
         230,
         72,
         {250, 142},
         L"17,50 32x32",
         L"59,58 168x16",
         {L"162,107 70x25", L"237,107 0x25", L"237,107 0x25"},
         L"0,0 0x0"},
        // A check box flag without a text makes no check box.
        {"check without text",
         MESSAGEDLG_CHECKBOXSET,
         {16, 10, {20, 0, 0}, 90},
         {L"&OK", L"", L""},
         L"",
         230,
         72,
         {250, 142},
         L"17,50 32x32",
         L"59,58 168x16",
         {L"162,107 70x25", L"237,107 0x25", L"237,107 0x25"},
         L"0,0 0x0"},
        // Wide buttons decide the width.
        {"wide buttons",
         MESSAGEDLG_CHECKBOX,
         {16, 10, {150, 150, 150}, 60},
         {L"a", L"b", L"c"},
         L"x",
         585,
         72,
         {605, 142},
         L"17,50 32x32",
         L"59,58 523x16",
         {L"97,107 160x25", L"262,107 160x25", L"427,107 160x25"},
         L"10,107 80x25"},
        // A check box control that draws wider than text + 20 (its indicator and
        // gap in a larger style) gets the room it needs, and the box grows with it.
        {"check drawn wider",
         MESSAGEDLG_CHECKBOX,
         {16, 10, {20, 0, 0}, 100, 140},
         {L"&OK", L"", L""},
         L"Do not ask me again",
         235,
         72,
         {255, 142},
         L"17,50 32x32",
         L"59,58 173x16",
         {L"167,107 70x25", L"242,107 0x25", L"242,107 0x25"},
         L"10,107 140x25"},
        // One that needs less keeps text + 20.
        {"check drawn narrower",
         MESSAGEDLG_CHECKBOX,
         {16, 10, {20, 0, 0}, 100, 90},
         {L"&OK", L"", L""},
         L"Do not ask me again",
         230,
         72,
         {250, 142},
         L"17,50 32x32",
         L"59,58 168x16",
         {L"162,107 70x25", L"237,107 0x25", L"237,107 0x25"},
         L"10,107 120x25"},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // LayOutMessageDlg works on numbers and strings alone, so the expected values don't depend
        // on the fonts of the machine that runs the test.
        const MessageDlgLayout l = LayOutMessageDlg(c.measures, c.flags, c.texts, c.check);
        EXPECT_EQ(l.inner, c.inner);
        EXPECT_EQ(l.band, c.band);
        EXPECT_EQ(l.window.cx, c.window.cx);
        EXPECT_EQ(l.window.cy, c.window.cy);
        // Group frame and strip depend on inner and band alone, so they are worked out here and
        // not listed in the rows. For the first case they are 230x64 and 235x20.
        EXPECT_EQ(RectText(l.group),
                  L"7,30 " + std::to_wstring(c.inner) + L"x" + std::to_wstring(c.band - 8));
        EXPECT_EQ(RectText(l.strip), L"5,5 " + std::to_wstring(c.inner + 5) + L"x20");
        EXPECT_EQ(RectText(l.icon), c.icon);
        EXPECT_EQ(RectText(l.text), c.text);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(RectText(l.button[i]), c.button[i]) << i;
        EXPECT_EQ(RectText(l.check), c.checkRect);
        // The rightmost shown button ends at D + 2.
        const int right = l.buttonWidth[2]   ? l.button[2].right
                          : l.buttonWidth[1] ? l.button[1].right
                                             : l.button[0].right;
        EXPECT_EQ(right, c.inner + 2);
    }
}

TEST(MessageDlgLayout, StripGradientTruncatesTowardZero) {
    // Each channel is worked out apart as from + (to - from) * column / width in whole numbers. At
    // the last column, 234 of 235, red is 140 * 234 / 235 = 139, so the strip stops just short of
    // the end colour.
    const COLORREF from = RGB(0, 0, 100), to = RGB(140, 160, 255);
    EXPECT_EQ(MessageDlgStripColor(from, to, 0, 235), from);
    // 140 / 235 truncates to 0, 280 / 235 to 1.
    EXPECT_EQ(MessageDlgStripColor(from, to, 1, 235), RGB(0, 0, 100));
    EXPECT_EQ(MessageDlgStripColor(from, to, 2, 235), RGB(1, 1, 101));
    EXPECT_EQ(MessageDlgStripColor(from, to, 234, 235), RGB(139, 159, 254));
    // Falling channels move toward the end colour too: 200 - 100 / 3.
    EXPECT_EQ(MessageDlgStripColor(RGB(200, 10, 0), RGB(100, 10, 0), 1, 3), RGB(167, 10, 0));
}

// ---- scripted answers ----

TEST(MessageDlgScript, QueuedAnswersStandInForTheBox) {
    // Answers and records live outside the fixture, so what an earlier test left there has to go
    // before the first answer is queued.
    ClearMessageDlgScript();
    QueueMessageDlgAnswer(IdNo);
    // The second argument is the check box state to report along with the button, here 1 for
    // checked.
    QueueMessageDlgAnswer(IdYes, 1);
    QueueMessageDlgAnswer(IdYes);
    EXPECT_EQ(MessageDlg(nullptr, L"Delete the bookmark?", L"Vek", 4, 0), IdNo);
    // Starts at 7, so the 1 below must have come from the queued answer.
    int32_t check = 7;
    EXPECT_EQ(MessageDlg(nullptr, L"Again?", L"Vek", 0x104, MESSAGEDLG_CHECKBOX, L"Don't ask again", nullptr,
                         &check),
              IdYes);
    EXPECT_EQ(check, 1);
    EXPECT_EQ(MessageDlgFramed(L"Associate files?", L"Vek", L"Files"), IdYes);
    // The boxes that were answered from the queue left a record in the order of the calls, so a
    // test can check what the user would have seen.
    const std::vector<MessageDlgShown> shown = MessageDlgsShown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, L"Delete the bookmark?");
    EXPECT_EQ(shown[0].buttonSet, 4);
    EXPECT_EQ(shown[1].flags, MESSAGEDLG_CHECKBOX);
    EXPECT_EQ(shown[2].groupText, L"Files");
    // MessageDlgFramed takes no parent, so the record holds a null one.
    EXPECT_EQ(shown[2].parent, nullptr);
    // Clearing removes the records as well as the queued answers.
    ClearMessageDlgScript();
    EXPECT_TRUE(MessageDlgsShown().empty());
}

// ---- the box window ----

// Serves this thread's messages (a box disables its owner across threads)
// until `done` holds; false when it never does (a bound against hangs).
bool PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 4000; ++i) {
        if (done()) return true;
        MSG msg;
        // The null window means the messages of all windows of this thread. PeekMessageW also lets
        // in messages that another thread has sent, which a box on its own thread waits for when
        // it disables or enables an owner made here.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Gives the box's thread time to run. With 4000 rounds of at least 2 milliseconds the wait
        // lasts 8 seconds or more before it gives up.
        Sleep(2);
    }
    // One more look after the last sleep, so a condition that came true during it still counts.
    return done();
}

// A modal box on a thread of its own, found by its caption.
class RunningBox {
public:
    // The thread keeps its own copy of show, because it runs on after the constructor. What show
    // refers to has to outlive this object, so the tests declare such variables before the box.
    // The caption is needed during the constructor only; it must be unique among the open windows,
    // or FindWindowW may find another one.
    RunningBox(const std::wstring& caption, std::function<int()> show) {
        // Started in the constructor's body, when done_ and result_ already have their initial
        // values, so the thread can write to them at once.
        thread_ = std::thread([this, show] {
            // result_ needs no lock: it is written before done_ is set, and Result reads it after
            // joining the thread.
            result_ = show();
            done_ = true;
        });
        // The window exists (and is found) before its initialisation has
        // laid it out; the modal loop shows it once that is done.
        PumpUntil([&] {
            window_ = FindWindowW(nullptr, caption.c_str());
            return (window_ != nullptr && IsWindowVisible(window_)) || done_;
        });
    }
    // Mainly for tests that leave early through a failed ASSERT while the box is still up. The
    // registered close message is used because a notice obeys it too, where it would ignore
    // WM_CLOSE. The thread must be joined before thread_ goes away, since destroying a joinable
    // std::thread ends the program. After Result there is nothing left to do.
    ~RunningBox() {
        if (!thread_.joinable()) return;
        if (IsWindow(window_)) PostMessageW(window_, CloseRequest(), 0, 0);
        PumpUntil([&] { return done_.load(); });
        thread_.join();
    }
    HWND Window() const { return window_; }
    HWND Item(int id) const { return GetDlgItem(window_, id); }
    std::wstring ItemText(int id) const {
        // Texts are cut at 255 characters, so a test with a longer one has to read the control
        // itself.
        wchar_t text[256] = {};
        GetDlgItemTextW(window_, id, text, 256);
        return text;
    }
    RECT ItemRect(int id) const {
        RECT r{};
        GetWindowRect(Item(id), &r);
        // Turns screen into client coordinates of the box, the ones that the layout uses. The
        // count of 2 treats the rectangle as its two corner points.
        MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
    // Serves messages until the box has ended and joins only then. Joining first could lock up:
    // the box may be waiting for this thread to answer a message to its owner. A second call skips
    // the join and returns the same value.
    int Result() {
        EXPECT_TRUE(PumpUntil([&] { return done_.load(); }));
        if (thread_.joinable()) thread_.join();
        return result_;
    }
    bool Done() const { return done_; }
    // Windows gives the same number for the same string to whoever asks, so test and box agree on
    // the message through its name.
    static UINT CloseRequest() { return RegisterWindowMessageW(L"WM_YMESSAGEBOX_CLOSE"); }

private:
    std::thread thread_;
    // Keeps the old handle after the box has ended, so that a test can check with IsWindow that
    // the window is gone.
    HWND window_ = nullptr;
    std::atomic<bool> done_{false};
    int result_ = 0;
};

// Fixture for tests with real windows on the headless desktop. It sets an English locale, so
// button texts don't depend on the machine, and empties the script, because a queued answer would
// take the place of the window the test waits for.
class MessageDlgWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The locale variables are the process's: the tests after these must see them unchanged
        // (tools they start read them).
        for (const char* name : {"LANG", "LC_ALL"}) {
            const char* value = getenv(name);
            // The value is copied, since the pointer from getenv may not survive the setenv below.
            // An empty optional remembers that the variable wasn't set, so TearDown removes it
            // again and doesn't leave it empty.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        ClearMessageDlgScript();
        setenv("LANG", "en_US.UTF-8", 1);
        // LC_ALL overrides LANG, so it has to go for the line above to count.
        unsetenv("LC_ALL");
    }
    void TearDown() override {
        // Done here and not in the tests that use the manual clock, so real time also comes back
        // when one of them stops early.
        vek::user::UseManualClock(false);
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

SIZE WindowSize(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

TEST_F(MessageDlgWindow, OkBoxIsLaidOutCentredAndEndsWithItsButton) {
    RunningBox box(L"Vek OK box", [] { return MessageDlg(nullptr, L"Short text", L"Vek OK box", 0, 0); });
    ASSERT_NE(box.Window(), nullptr);
    // The text is short, so the window has the minimum size known from the first layout case.
    EXPECT_EQ(WindowSize(box.Window()).cx, 250);
    EXPECT_EQ(WindowSize(box.Window()).cy, 142);
    // No parent: centred in the work area (1920 x 1040 on the headless desktop).
    RECT r{};
    GetWindowRect(box.Window(), &r);
    // That is 835, and 449 for the top.
    EXPECT_EQ(r.left, (1920 - 250) / 2);
    EXPECT_EQ(r.top, (1040 - 142) / 2);
    EXPECT_EQ(RectText(box.ItemRect(MESSAGEDLG_ID_BUTTON1)), L"162,107 70x25");
    EXPECT_EQ(RectText(box.ItemRect(MESSAGEDLG_ID_GROUP)), L"7,30 230x64");
    EXPECT_EQ(RectText(box.ItemRect(MESSAGEDLG_ID_ICON)), L"17,50 32x32");
    EXPECT_EQ(box.ItemText(MESSAGEDLG_ID_BUTTON1), L"&OK");
    EXPECT_EQ(box.ItemText(MESSAGEDLG_ID_TEXT), L"Short text");
    EXPECT_TRUE(IsWindowVisible(box.Item(MESSAGEDLG_ID_BUTTON1)));
    for (int hidden :
         {MESSAGEDLG_ID_BUTTON2, MESSAGEDLG_ID_BUTTON3, MESSAGEDLG_ID_CHECKBOX, MESSAGEDLG_ID_STRIP})
        EXPECT_FALSE(IsWindowVisible(box.Item(hidden))) << hidden;
    // Set 0 has no text for the second button, so the hidden control still carries BTN2.
    EXPECT_EQ(box.ItemText(MESSAGEDLG_ID_BUTTON2), L"BTN2");
    // Any point of the box that no control covers drags it.
    EXPECT_EQ(SendMessageW(box.Window(), WM_NCHITTEST, 0, MAKELPARAM(r.left + 100, r.top + 110)), HTCAPTION);
    // The button's handler has run when this returns, but the box's thread still has to leave its
    // modal loop; Result waits for that.
    SendMessageW(box.Item(MESSAGEDLG_ID_BUTTON1), BM_CLICK, 0, 0);
    EXPECT_EQ(box.Result(), IdOk);
    EXPECT_FALSE(IsWindow(box.Window()));
}

TEST_F(MessageDlgWindow, LongTextWidensTheBox) {
    // The width of 120 letters depends on the font, so this test checks how the positions relate
    // to each other and not fixed numbers.
    const std::wstring text(120, L'W');
    RunningBox box(L"Vek wide box", [&] { return MessageDlg(nullptr, text, L"Vek wide box", 4, 0); });
    ASSERT_NE(box.Window(), nullptr);
    const RECT textRect = box.ItemRect(MESSAGEDLG_ID_TEXT);
    // The window is 20 pixels wider than the inner width, so this recovers the number the layout
    // worked with.
    const int inner = WindowSize(box.Window()).cx - 20;
    EXPECT_GT(inner, 230);
    EXPECT_EQ(textRect.right - textRect.left, inner - 62);
    // The rightmost button ends at D + 2, with 5 pixels between the buttons.
    EXPECT_EQ(box.ItemRect(MESSAGEDLG_ID_BUTTON2).right, inner + 2);
    EXPECT_EQ(box.ItemRect(MESSAGEDLG_ID_BUTTON1).right + 5, box.ItemRect(MESSAGEDLG_ID_BUTTON2).left);
    EXPECT_EQ(box.ItemText(MESSAGEDLG_ID_BUTTON1), L"&Yes");
    EXPECT_EQ(box.ItemText(MESSAGEDLG_ID_BUTTON2), L"&No");
    SendMessageW(box.Item(MESSAGEDLG_ID_BUTTON2), BM_CLICK, 0, 0);
    EXPECT_EQ(box.Result(), IdNo);
}

TEST_F(MessageDlgWindow, EscapeAndCloseGiveTheSetsLastColumn) {
    RunningBox yesNo(L"Vek escape", [] { return MessageDlg(nullptr, L"Sure?", L"Vek escape", 0x104, 0); });
    ASSERT_NE(yesNo.Window(), nullptr);
    // The answer to DM_GETDEFID holds the button's id in the low word and a flag in the high word,
    // hence LOWORD. Type 0x104 names the second button.
    EXPECT_EQ(LOWORD(SendMessageW(yesNo.Window(), DM_GETDEFID, 0, 0)), MESSAGEDLG_ID_BUTTON2);
    // Keys are posted, not sent: the modal loop turns queued key messages into dialog commands,
    // and a sent one would go past it. Escape becomes the Cancel command, which set 4 answers with
    // No.
    PostMessageW(yesNo.Item(MESSAGEDLG_ID_BUTTON2), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(yesNo.Result(), IdNo);

    RunningBox ok(L"Vek close", [] { return MessageDlg(nullptr, L"Done", L"Vek close", 0, 0); });
    ASSERT_NE(ok.Window(), nullptr);
    PostMessageW(ok.Window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(ok.Result(), IdOk);
}

// A box of a set without buttons (the no-sound notice uses set 8 with a check
// box) can still be left: Escape and closing the window end it with IDCANCEL.
TEST_F(MessageDlgWindow, BoxWithoutButtonsEndsByEscapeAndClose) {
    int32_t check = 9;
    // Makes the callable for a RunningBox. It refers to check, which is declared before both boxes
    // and so outlives their threads, and it copies the caption pointer, which points to a literal.
    const auto show = [&check](const wchar_t* caption) {
        return [&check, caption] {
            return MessageDlg(nullptr, L"No sound devices", caption, 8, MESSAGEDLG_CHECKBOX, L"Do not ask me again",
                              nullptr, &check);
        };
    };
    RunningBox escape(L"Vek no buttons", show(L"Vek no buttons"));
    ASSERT_NE(escape.Window(), nullptr);
    for (int id : {MESSAGEDLG_ID_BUTTON1, MESSAGEDLG_ID_BUTTON2, MESSAGEDLG_ID_BUTTON3})
        EXPECT_FALSE(IsWindowVisible(escape.Item(id))) << id;
    EXPECT_TRUE(IsWindowVisible(escape.Item(MESSAGEDLG_ID_CHECKBOX)));
    // The send waits for the box's thread to handle the click, so check can be read right after
    // it.
    SendMessageW(escape.Item(MESSAGEDLG_ID_CHECKBOX), BM_CLICK, 0, 0);
    EXPECT_FALSE(escape.Done());
    EXPECT_EQ(check, 1);
    // No button takes the key here, so it goes to the box window itself.
    PostMessageW(escape.Window(), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(escape.Result(), IdCancel);
    EXPECT_EQ(check, 1);

    RunningBox close(L"Vek no buttons close", show(L"Vek no buttons close"));
    ASSERT_NE(close.Window(), nullptr);
    // The command that the system menu's Close entry sends, a second way for the user to leave the
    // box.
    PostMessageW(close.Window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(close.Result(), IdCancel);
}

TEST_F(MessageDlgWindow, KoreanUserGetsKoreanButtonsWhateverTheUILanguage) {
    // Replaces the English locale from SetUp. It has to happen before the box starts, because the
    // button texts are chosen while the box is being built; TearDown puts the old value back.
    setenv("LANG", "ko_KR.UTF-8", 1);
    RunningBox box(L"Vek korean", [] { return MessageDlg(nullptr, L"?", L"Vek korean", 3, 0); });
    ASSERT_NE(box.Window(), nullptr);
    EXPECT_EQ(box.ItemText(MESSAGEDLG_ID_BUTTON1), L"예(&Y)");
    EXPECT_EQ(box.ItemText(MESSAGEDLG_ID_BUTTON2), L"아니요(&N)");
    EXPECT_EQ(box.ItemText(MESSAGEDLG_ID_BUTTON3), L"취소");
    SendMessageW(box.Item(MESSAGEDLG_ID_BUTTON3), BM_CLICK, 0, 0);
    EXPECT_EQ(box.Result(), IdCancel);
}

TEST_F(MessageDlgWindow, CountDownRefreshesTheTextAndPressesTheDefault) {
    // Switched on before the box exists, so its timer starts on the manual clock. From then on
    // time moves by AdvanceClock alone, and the count-down can't run ahead of the checks.
    vek::user::UseManualClock(true, 1000);
    RunningBox box(L"Vek count-down", [] {
        return MessageDlg(nullptr, L"Closing in %d", L"Vek count-down", 0x104, MESSAGEDLG_TIMEOUT, 5);
    });
    ASSERT_NE(box.Window(), nullptr);
    EXPECT_EQ(box.ItemText(MESSAGEDLG_ID_TEXT), L"Closing in 5");
    for (int left = 4; left >= 1; --left) {
        // One second at a time, with a wait for the new text in between, so that ticks can't fall
        // together and skip a number.
        vek::user::AdvanceClock(1000);
        const std::wstring expected = L"Closing in " + std::to_wstring(left);
        EXPECT_TRUE(PumpUntil([&] { return box.ItemText(MESSAGEDLG_ID_TEXT) == expected; })) << left;
    }
    // With 1 on show the box is still up; the fifth second ends it through the default button,
    // which is No for 0x104.
    EXPECT_FALSE(box.Done());
    vek::user::AdvanceClock(1000);
    EXPECT_EQ(box.Result(), IdNo);
}

TEST_F(MessageDlgWindow, CheckBoxReportsEveryClick) {
    int32_t check = 9;
    RunningBox box(L"Vek check", [&] {
        return MessageDlg(nullptr, L"Play on?", L"Vek check", 4, MESSAGEDLG_CHECKBOX, L"Don't ask again",
                          nullptr, &check);
    });
    ASSERT_NE(box.Window(), nullptr);
    // The 9 has become 0 before the first click, because the state is stored when the box is built
    // and the constructor above waits until it is visible.
    EXPECT_EQ(check, 0);
    HWND checkBox = box.Item(MESSAGEDLG_ID_CHECKBOX);
    EXPECT_TRUE(IsWindowVisible(checkBox));
    EXPECT_EQ(box.ItemText(MESSAGEDLG_ID_CHECKBOX), L"Don't ask again");
    const RECT r = box.ItemRect(MESSAGEDLG_ID_CHECKBOX);
    EXPECT_EQ(r.left, 10);
    // The band of 72 for a single line, plus 35.
    EXPECT_EQ(r.top, 107);
    SendMessageW(checkBox, BM_CLICK, 0, 0);
    EXPECT_EQ(check, 1);
    EXPECT_FALSE(box.Done());
    SendMessageW(checkBox, BM_CLICK, 0, 0);
    EXPECT_EQ(check, 0);
    SendMessageW(box.Item(MESSAGEDLG_ID_BUTTON1), BM_CLICK, 0, 0);
    EXPECT_EQ(box.Result(), IdYes);

    // The first box has been joined by Result, so its thread can't touch check any more and the
    // variable can be used again.
    RunningBox set(L"Vek check set", [&] {
        return MessageDlg(nullptr, L"Play on?", L"Vek check set", 0, MESSAGEDLG_CHECKBOXSET, L"Remember",
                          nullptr, &check);
    });
    ASSERT_NE(set.Window(), nullptr);
    EXPECT_EQ(check, 1);
    EXPECT_EQ(SendMessageW(set.Item(MESSAGEDLG_ID_CHECKBOX), BM_GETCHECK, 0, 0), BST_CHECKED);
    SendMessageW(set.Item(MESSAGEDLG_ID_CHECKBOX), BM_CLICK, 0, 0);
    EXPECT_EQ(check, 0);
    PostMessageW(set.Window(), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(set.Result(), IdOk);
    // Leaving by Escape doesn't take the click back: the state stays as the user last set it.
    EXPECT_EQ(check, 0);
}

TEST_F(MessageDlgWindow, NoticeIgnoresTheUserAndEndsByTheCloseMessage) {
    // Set 4 tells the ways out apart. Escape, closing or button 2 would give No, while the
    // program's own close message presses button 1 and gives Yes.
    RunningBox box(L"Vek notice",
                   [] { return MessageDlg(nullptr, L"Working", L"Vek notice", 4, MESSAGEDLG_NOTICE); });
    ASSERT_NE(box.Window(), nullptr);
    // 25 less than the usual 142, as there is no row of buttons.
    EXPECT_EQ(WindowSize(box.Window()).cy, 117);
    for (int id : {MESSAGEDLG_ID_BUTTON1, MESSAGEDLG_ID_BUTTON2, MESSAGEDLG_ID_BUTTON3}) {
        EXPECT_FALSE(IsWindowVisible(box.Item(id)));
        // Hiding alone isn't enough: a hidden button that is still enabled could be pressed
        // through the keyboard.
        EXPECT_FALSE(IsWindowEnabled(box.Item(id)));
    }
    // Posted in order: had any of the first three ended the box, it would have said IDNO.
    PostMessageW(box.Window(), WM_CLOSE, 0, 0);
    PostMessageW(box.Window(), WM_COMMAND, IdCancel, 0);
    PostMessageW(box.Window(), WM_COMMAND, MESSAGEDLG_ID_BUTTON2, 0);
    PostMessageW(box.Window(), RunningBox::CloseRequest(), 0, 0);
    EXPECT_EQ(box.Result(), IdYes);
}

TEST_F(MessageDlgWindow, FramedBoxTitlesItsGroup) {
    // The framed box is a Yes/No question, so its second button answers No.
    RunningBox box(L"Vek framed",
                   [] { return MessageDlgFramed(L"Use Vek for videos?", L"Vek framed", L"Files"); });
    ASSERT_NE(box.Window(), nullptr);
    EXPECT_EQ(box.ItemText(MESSAGEDLG_ID_GROUP), L"Files");
    SendMessageW(box.Item(MESSAGEDLG_ID_BUTTON2), BM_CLICK, 0, 0);
    EXPECT_EQ(box.Result(), IdNo);
}

// The default-player question's text breaks its sentences in the middle
// (line feeds after blanks, written for one box width): the box keeps the
// width its lines ask for and the text wraps within it, every word shown,
// while line feeds after a full stop and blank lines stay breaks.
TEST_F(MessageDlgWindow, LineFeedsAfterBlanksFlowAndTheTextWrapsToTheBox) {
    const std::wstring question = L"VEK Player can be set as the default playback software for common video "
                                  L"\nfile types \n(MP4, FLV, AVI, "
                                  L"MKV, WMV, MOV (QuickTime), MPG, etc). Setting \nVEK as the default "
                                  L"player will cause such files to play "
                                  L"in VEK Player \nautomatically when you open them. Would you like to set "
                                  L"VEK Player as your \ndefault "
                                  L"player?";
    RunningBox box(L"Vek question",
                   [&] { return MessageDlgFramed(question, L"Vek question", L"Default Player"); });
    ASSERT_NE(box.Window(), nullptr);
    // Read into a larger buffer than ItemText has, because the question is longer than 255
    // characters.
    wchar_t shown[1024] = {};
    GetDlgItemTextW(box.Window(), MESSAGEDLG_ID_TEXT, shown, 1024);
    std::wstring text = shown;
    // A line feed after a blank is taken out and the blank stays, so the words on both sides don't
    // run together.
    EXPECT_EQ(text.find(L'\n'), std::wstring::npos) << "no hard breaks inside the sentences";
    EXPECT_NE(text.find(L"common video file types (MP4"), std::wstring::npos);
    EXPECT_NE(text.find(L"as your default player?"), std::wstring::npos);
    // The text wraps to the control and every line fits in it.
    HWND control = box.Item(MESSAGEDLG_ID_TEXT);
    RECT r{};
    GetClientRect(control, &r);
    HDC dc = GetDC(control);
    // A fresh device context has the system font, so the control's own font has to be selected or
    // the measured sizes would not be those on screen. The old font goes back before the context
    // is released.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // The right edge is the control's width. With DT_CALCRECT nothing is drawn: DrawTextW wraps
    // the text to that width and stores the height it needs in bottom.
    RECT need{0, 0, r.right, 0};
    DrawTextW(dc, text.data(), static_cast<int>(text.size()), &need, DT_CALCRECT | DT_WORDBREAK);
    // the box is as wide as the widest of the original lines asks for
    SIZE widest{};
    const std::wstring longLine = L"VEK as the default player will cause such files to play in VEK Player ";
    GetTextExtentPoint32W(dc, longLine.c_str(), static_cast<int>(longLine.size()), &widest);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    EXPECT_LE(need.bottom, r.bottom) << "the wrapped text fits the text control";
    EXPECT_GE(need.bottom, 3 * metrics.tmHeight) << "the text wraps onto several lines";
    // The layout makes the text control 8 pixels wider than the text (70 added, 62 taken off); the
    // check allows 8 pixels on the other side as well.
    EXPECT_GE(r.right + 8, widest.cx) << "the box keeps the width of the text's widest line";
    SendMessageW(box.Item(MESSAGEDLG_ID_BUTTON2), BM_CLICK, 0, 0);
    EXPECT_EQ(box.Result(), IdNo);

    // The opposite case: these line feeds follow a full stop, stand on a blank line or come after
    // a colon, so the control must show the text unchanged.
    RunningBox hard(L"Vek breaks", [] {
        return MessageDlg(nullptr, L"Cannot open skin file. \n\nError message:\n  broken", L"Vek breaks", 0,
                          0);
    });
    ASSERT_NE(hard.Window(), nullptr);
    EXPECT_EQ(hard.ItemText(MESSAGEDLG_ID_TEXT), L"Cannot open skin file. \n\nError message:\n  broken");
    SendMessageW(hard.Item(MESSAGEDLG_ID_BUTTON1), BM_CLICK, 0, 0);
    EXPECT_EQ(hard.Result(), IdOk);
}

TEST_F(MessageDlgWindow, BoxIsCentredOverAVisibleParentAndKeptInTheWorkArea) {
    // Static, so the class is registered once per process; registering the same name again would
    // fail and give 0.
    static const ATOM registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"VekMessageDlgParent";
        return RegisterClassW(&wc);
    }();
    ASSERT_NE(registered, 0);
    // The headless desktop's work area is 1920 x 1040; the box is 250 x 142.
    const struct {
        const char* name;
        DWORD style;
        RECT parent;
        // The expected top left corner of the box. Over the visible parent it is 275, 229. For the
        // parent at the corner, centring would give 1875, 1029, so the box is pulled back to 1670,
        // 898, where its right and bottom edges touch those of the work area.
        POINT expected;
    } cases[] = {
        {"visible parent", WS_VISIBLE, {100, 100, 700, 500}, {100 + (600 - 250) / 2, 100 + (400 - 142) / 2}},
        {"parent at the corner", WS_VISIBLE, {1700, 900, 2300, 1300}, {1920 - 250, 1040 - 142}},
        // Centred at (-525, -11): both axes move into the work area.
        {"parent off the top left", WS_VISIBLE, {-700, 10, -100, 110}, {0, 0}},
        {"hidden parent", 0, {100, 100, 700, 500}, {(1920 - 250) / 2, (1040 - 142) / 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND parent = CreateWindowExW(0, L"VekMessageDlgParent", L"parent", WS_POPUP | c.style, c.parent.left,
                                      c.parent.top, c.parent.right - c.parent.left,
                                      c.parent.bottom - c.parent.top, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
        {
            // The braces end the box, and with it its thread, before the parent it was opened for
            // is destroyed.
            RunningBox box(L"Vek owned",
                           [parent] { return MessageDlg(parent, L"Owned", L"Vek owned", 0, 0); });
            ASSERT_NE(box.Window(), nullptr);
            RECT r{};
            GetWindowRect(box.Window(), &r);
            EXPECT_EQ(r.left, c.expected.x);
            EXPECT_EQ(r.top, c.expected.y);
            EXPECT_EQ(r.right - r.left, 250);      // moved, never resized
            EXPECT_FALSE(IsWindowEnabled(parent)); // a modal box disables its owner
            SendMessageW(box.Item(MESSAGEDLG_ID_BUTTON1), BM_CLICK, 0, 0);
            EXPECT_EQ(box.Result(), IdOk);
            // The parent belongs to this thread, so its messages are served here while the test
            // waits for it to be enabled again.
            EXPECT_TRUE(PumpUntil([&] { return IsWindowEnabled(parent) != FALSE; }));
        }
        DestroyWindow(parent);
    }
}

TEST_F(MessageDlgWindow, StripFollowsActivation) {
    RunningBox box(L"Vek strip", [] { return MessageDlg(nullptr, L"Look", L"Vek strip", 0, 0); });
    ASSERT_NE(box.Window(), nullptr);
    // The strip's first and last columns on its bottom row, below the caption text.
    const auto pixelAt = [&](int x, int y) -> COLORREF {
        std::shared_ptr<vek::user::WindowSurface> surface = vek::user::GetWindowSurface(box.Window());
        if (!surface || x >= surface->width || y >= surface->height) return CLR_INVALID;
        const uint32_t bgra = surface->pixels[static_cast<size_t>(y) * surface->width + x];
        // The surface keeps red in bits 16 to 23 and blue in the lowest byte, while RGB puts red
        // lowest, so the channels are taken out one by one.
        return RGB((bgra >> 16) & 0xFF, (bgra >> 8) & 0xFF, bgra & 0xFF);
    };
    // The box paints on its own thread, so the colours are polled. The strip starts at x 5 and is
    // 235 wide, which puts its last column at 239.
    const auto stripShows = [&](COLORREF from, COLORREF to) {
        return PumpUntil([&] {
            return pixelAt(5, 24) == from && pixelAt(5 + 234, 24) == MessageDlgStripColor(from, to, 234, 235);
        });
    };
    SendMessageW(box.Window(), WM_NCACTIVATE, TRUE, 0);
    EXPECT_TRUE(stripShows(RGB(0, 0, 100), RGB(140, 160, 255)));
    SendMessageW(box.Window(), WM_NCACTIVATE, FALSE, 0);
    EXPECT_TRUE(stripShows(GetSysColor(COLOR_INACTIVECAPTION), GetSysColor(COLOR_GRADIENTINACTIVECAPTION)));
    // WM_ACTIVATE without a WM_NCACTIVATE before it must bring the active colours back too.
    SendMessageW(box.Window(), WM_ACTIVATE, WA_CLICKACTIVE, 0);
    EXPECT_TRUE(stripShows(RGB(0, 0, 100), RGB(140, 160, 255)));
}

// A 32 x 32 picture as a BMP file.
std::vector<uint8_t> IconPicture() {
    // Writes the lowest byte first, as BMP fields need, whatever the byte order of the machine.
    const auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    // 14 bytes of file header and 40 of picture header make 54, then come 32 rows of 32 pixels
    // with 3 bytes each. A row has 96 bytes, a multiple of four, so it needs no padding. The fill
    // value makes the pixels grey.
    std::vector<uint8_t> bytes(54 + 32 * 32 * 3, 0x80);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(bytes, 2, static_cast<uint32_t>(bytes.size()));
    put32(bytes, 6, 0);
    put32(bytes, 10, 54);
    put32(bytes, 14, 40);
    put32(bytes, 18, 32);
    put32(bytes, 22, 32);
    // One write covers two 16-bit fields: 1 colour plane in the low half and 24 bits per pixel in
    // the high half.
    put32(bytes, 26, 1 | (24 << 16));
    // The rest of the header, bytes 30 to 53, is zero, which among other things means that the
    // pixels are not compressed.
    for (size_t at = 30; at < 54; at += 4)
        put32(bytes, at, 0);
    return bytes;
}

TEST_F(MessageDlgWindow, ShowsTheApplicationIcon) {
    // Registered before the box is opened, so the icon is there when the box looks for it.
    vek::ui::RegisterIconResource(MAKEINTRESOURCEW(IDR_MAINFRAME), IconPicture());
    RunningBox box(L"Vek icon", [] { return MessageDlg(nullptr, L"Icon", L"Vek icon", 0, 0); });
    ASSERT_NE(box.Window(), nullptr);
    EXPECT_NE(SendMessageW(box.Item(MESSAGEDLG_ID_ICON), STM_GETICON, 0, 0), 0);
    // No button is pressed here; the destructor of RunningBox closes the box.
    EXPECT_TRUE(IsWindowVisible(box.Item(MESSAGEDLG_ID_ICON)));
}

TEST_F(MessageDlgWindow, EnterPressesTheDefaultButton) {
    const struct {
        UINT type;
        int expected;
    } cases[] = {{0x004, IdYes}, {0x104, IdNo}, {0x203, IdCancel}, {0x101, IdCancel}, {0x000, IdOk}};
    for (const auto& c : cases) {
        // A caption of its own for each turn, because RunningBox finds the window by it; type
        // 0x104 gives "Vek enter 260".
        const std::wstring caption = L"Vek enter " + std::to_wstring(c.type);
        RunningBox box(caption, [&] { return MessageDlg(nullptr, L"Go on?", caption, c.type, 0); });
        ASSERT_NE(box.Window(), nullptr);
        PostMessageW(box.Window(), WM_KEYDOWN, VK_RETURN, 0);
        EXPECT_EQ(box.Result(), c.expected) << c.type;
    }
}

// ---- the modeless form ----

TEST_F(MessageDlgWindow, ModelessNoticeRunsOnItsOwnThreadUntilClosed) {
    // The last two arguments are the time-out in seconds, 0 for none, and whether the user can
    // close the box. The call returns the window while the box goes on running on another thread.
    HWND box = ShowModelessMessageDlg(nullptr, L"Scanning", L"Vek modeless", 0, 0);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(IsWindow(box));
    EXPECT_NE(GetWindowThreadProcessId(box, nullptr), GetCurrentThreadId());
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(box, MESSAGEDLG_ID_BUTTON1)));
    // Callers change the text through control 27.
    SetDlgItemTextW(box, MESSAGEDLG_ID_TEXT, L"Half done");
    wchar_t text[64] = {};
    GetDlgItemTextW(box, MESSAGEDLG_ID_TEXT, text, 64);
    EXPECT_STREQ(text, L"Half done");
    // The user can't close a notice.
    PostMessageW(box, WM_CLOSE, 0, 0);
    PostMessageW(box, WM_COMMAND, IdCancel, 0);
    // Sent messages overtake posted ones, so the return shows only that the box's thread is
    // serving messages. The sleep after it gives the two posted ones time to be handled.
    SendMessageW(box, WM_NULL, 0, 0);
    Sleep(20);
    EXPECT_TRUE(IsWindow(box));
    CloseModelessMessageDlg(box);
    // The window goes away on the other thread, so its end has to be waited for.
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(box); }));
    CloseModelessMessageDlg(box); // gone: nothing happens
}

// A program that ends while a notice is up closes the box and waits for its
// thread before the rest of the program goes away under it.
HWND g_boxAtExit = nullptr;

TEST_F(MessageDlgWindow, ModelessNoticeIsClosedAndJoinedAtExit) {
    // The threadsafe style starts the test program anew for the statement below, so the child
    // doesn't inherit a process whose other threads are missing after a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells what happened: 0 when the box was gone in time, 3 when it was still
    // there at the end, 4 when it could not be made. The handler calls std::_Exit, so its code
    // replaces the one given to std::exit.
    EXPECT_EXIT(
        {
            // Registered before the box: runs after the boxes were wound up.
            std::atexit([] { std::_Exit(IsWindow(g_boxAtExit) ? 3 : 0); });
            g_boxAtExit = ShowModelessMessageDlg(nullptr, L"Saving", L"Vek exit notice", 0, 0);
            std::exit(g_boxAtExit ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(MessageDlgWindow, ModelessNoticeOwnedByAWindowOfTheCaller) {
    static const ATOM registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"VekModelessOwner";
        return RegisterClassW(&wc);
    }();
    ASSERT_NE(registered, 0);
    HWND owner = CreateWindowExW(0, L"VekModelessOwner", L"owner", WS_POPUP | WS_VISIBLE, 200, 200, 400, 300,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    HWND box = ShowModelessMessageDlg(owner, L"Loading", L"Vek owned notice", 0, 0);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(GetWindow(box, GW_OWNER), owner);
    // The caller's thread keeps working with the box while it runs on its own thread.
    SetDlgItemTextW(box, MESSAGEDLG_ID_TEXT, L"Loaded half");
    wchar_t text[64] = {};
    GetDlgItemTextW(box, MESSAGEDLG_ID_TEXT, text, 64);
    EXPECT_STREQ(text, L"Loaded half");
    RECT r{};
    GetWindowRect(box, &r);
    // Centred over the owner, which starts at 200 and is 400 wide: 275.
    EXPECT_EQ(r.left, 200 + (400 - 250) / 2);
    CloseModelessMessageDlg(box);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(box); }));
    // The owner must be usable again once the notice is gone. It is destroyed after that, because
    // destroying an owner takes its owned windows along.
    EXPECT_TRUE(PumpUntil([&] { return IsWindowEnabled(owner) != FALSE; }));
    DestroyWindow(owner);
}

// A notice of the player's window, on its own thread, answered while the
// start-up question (no owner) still waits: the question comes to the front
// and takes the keys, not the player's window, which would cover it.
TEST_F(MessageDlgWindow, ANoticeAnsweredOverAWaitingQuestionHandsTheFrontToTheQuestion) {
    static const ATOM registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = L"VekQuestionOwner";
        return RegisterClassW(&wc);
    }();
    ASSERT_NE(registered, 0);
    HWND player = CreateWindowExW(0, L"VekQuestionOwner", L"player", WS_POPUP | WS_VISIBLE, 100, 100, 600, 400,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(player, nullptr);
    // Opened without an owner, so nothing ties it to the player's window when the notice closes.
    RunningBox question(L"Vek waiting question",
                        [] { return MessageDlgFramed(L"Use Vek for videos?", L"Vek waiting question", L"Files"); });
    ASSERT_NE(question.Window(), nullptr);
    // Closable, so it has an OK button that the test can click while the question waits on its own
    // thread.
    HWND notice = ShowModelessMessageDlg(player, L"Cannot play", L"Vek notice over", 0, 1);
    ASSERT_NE(notice, nullptr);
    HWND ok = GetDlgItem(notice, MESSAGEDLG_ID_BUTTON1);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(ok) != FALSE; }));
    // Puts the notice in front, so that its end really leaves the front to be handed on.
    SetForegroundWindow(notice);
    SendMessageW(ok, BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(notice); }));
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == question.Window(); }))
        << "the player's window took the front from the question";
    // Coming to the front must not answer the question; it still waits for its button.
    EXPECT_FALSE(question.Done());
    SendMessageW(question.Item(MESSAGEDLG_ID_BUTTON2), BM_CLICK, 0, 0);
    EXPECT_EQ(question.Result(), IdNo);
    DestroyWindow(player);
}

TEST_F(MessageDlgWindow, ClosableModelessNoticeHasAnOkButton) {
    HWND box = ShowModelessMessageDlg(nullptr, L"Ready", L"Vek closable", 0, 1);
    ASSERT_NE(box, nullptr);
    HWND ok = GetDlgItem(box, MESSAGEDLG_ID_BUTTON1);
    // The box is handed back once built; its own thread's modal loop shows it.
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(ok) != FALSE; }));
    EXPECT_TRUE(IsWindowEnabled(ok));
    // The full height, not the 117 of a plain notice, because the button row is there.
    EXPECT_EQ(WindowSize(box).cy, 142);
    SendMessageW(ok, BM_CLICK, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(box); }));
}

TEST_F(MessageDlgWindow, ModelessNoticeEndsByItsTimeOut) {
    // Comes before the box is made, so the two-second count-down runs on the manual clock.
    vek::user::UseManualClock(true, 1000);
    HWND box = ShowModelessMessageDlg(nullptr, L"Gone in %d", L"Vek timed", 2, 0);
    ASSERT_NE(box, nullptr);
    wchar_t text[64] = {};
    GetDlgItemTextW(box, MESSAGEDLG_ID_TEXT, text, 64);
    EXPECT_STREQ(text, L"Gone in 2");
    // Ticks that fall due together come as one: wait for each before the next.
    vek::user::AdvanceClock(1000);
    EXPECT_TRUE(PumpUntil([&] {
        GetDlgItemTextW(box, MESSAGEDLG_ID_TEXT, text, 64);
        return std::wstring(text) == L"Gone in 1";
    }));
    // One second is left, so the box must still be there; the next second ends it without help
    // from the user.
    EXPECT_TRUE(IsWindow(box));
    vek::user::AdvanceClock(1000);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(box); }));
}

} // namespace
