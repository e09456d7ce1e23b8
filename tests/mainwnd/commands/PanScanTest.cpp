// Pan and scan steps within the record's bounds, and the way back to the defaults.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "lang/ResourceIds.h"

namespace commandstest {
namespace {

class PanScanTest : public CommandsFixture {};

TEST_F(PanScanTest, StepsTable) {
    struct Row {
        int command;
        int repeat;
        // The record expected after all the repeats; a fresh record has 100 in each of these
        // fields.
        int x, y, w, h;
    };
    // A position moves by 1 per command and a size by 2. At the bounds, 150 steps left would give
    // -50 and stop at 0; 60 size steps down would give -20 and stop at 20; 150 width steps up
    // would give 400 and stop at 300.
    const Row rows[] = {
        {ID_PS_LEFT, 1, 99, 100, 100, 100},        {ID_PS_RIGHT, 3, 103, 100, 100, 100},
        {ID_PS_TOP, 2, 100, 98, 100, 100},         {ID_PS_BOTTOM, 1, 100, 101, 100, 100},
        {ID_PS_LEFTTOP, 1, 99, 99, 100, 100},      {ID_PS_RIGHTBOTTOM, 1, 101, 101, 100, 100},
        {ID_PS_RIGHTTOP, 1, 101, 99, 100, 100},    {ID_PS_LEFTBOTTOM, 1, 99, 101, 100, 100},
        {ID_PS_SIZE_UP, 1, 100, 100, 102, 102},    {ID_PS_SIZE_DN, 1, 100, 100, 98, 98},
        {ID_PS_WITH_UP, 1, 100, 100, 102, 100},    {ID_PS_HEIGHT_DN, 1, 100, 100, 100, 98},
        // bounds: positions 0..200, sizes 20..300
        {ID_PS_LEFT, 150, 0, 100, 100, 100},       {ID_PS_BOTTOM, 150, 100, 200, 100, 100},
        {ID_PS_SIZE_DN, 60, 100, 100, 20, 20},     {ID_PS_WITH_UP, 150, 100, 100, 300, 100},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.command << " x" << r.repeat);
        HandlerWnd& w = Create();
        for (int i = 0; i < r.repeat; ++i) w.SendMessage(WM_COMMAND, static_cast<WPARAM>(r.command), 0);
        EXPECT_EQ(w.panScan.posX, r.x);
        EXPECT_EQ(w.panScan.posY, r.y);
        EXPECT_EQ(w.panScan.sizeX, r.w);
        EXPECT_EQ(w.panScan.sizeY, r.h);
        wchar_t text[80];
        // The message shows the position relative to the neutral 100, so a stored 99 reads as -1,
        // while sizes are shown as stored.
        swprintf(text, 80, L"Position (%3d,%3d) , Size (%3d,%3d)", r.x - 100, r.y - 100, r.w, r.h);
        ASSERT_FALSE(w.osd.empty());
        EXPECT_EQ(w.osd.back(), text);
        // Each row needs a new window with a default record. The last SetUp pairs with the
        // TearDown the test framework runs itself.
        TearDown();
        SetUp();
    }
}

TEST_F(PanScanTest, DefaultRestoresTheWholeRecord) {
    HandlerWnd& w = Create();
    // None of the steps below changes this field, so its return to 0 shows that the reset covers
    // more than position and size.
    w.panScan.halfView = 2;
    w.SendMessage(WM_COMMAND, ID_PS_RIGHT, 0);
    w.SendMessage(WM_COMMAND, ID_PS_SIZE_UP, 0);
    w.SendMessage(WM_COMMAND, ID_PS_DEFAULT, 0);
    EXPECT_EQ(w.panScan.posX, 100);
    EXPECT_EQ(w.panScan.sizeX, 100);
    EXPECT_EQ(w.panScan.halfView, 0);
}

} // namespace
} // namespace commandstest
