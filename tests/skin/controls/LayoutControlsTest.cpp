// Splitters, the page container and the region control: drags, pane tables,
// hit parts, pages shown, and the window region built from region controls.

#include "tests/skin/SkinTestSupport.h"

#include "skin/YXConPage.h"
#include "skin/YXConSplitter.h"
#include "skin/YXManAlign.h"
#include "skin/YXSubBitmap.h"

#include "platform/gdi/LayeredWindows.h"

namespace layout_controls_test {

using namespace skintest;

// Shared base for the tests here: one helper that drives the mouse in client coordinates and one
// that declares the control names with fixed numbers.
class LayoutFixture : public SkinHarness {
protected:
    // Moves the cursor to the screen equivalent of the client point before the message goes out,
    // so code that reads the cursor position and code that reads the message coordinates see the
    // same place.
    void MouseAt(UINT msg, int x, int y) {
        POINT screen{x, y};
        ::ClientToScreen(window->m_hWnd, &screen);
        ::SetCursorPos(screen.x, screen.y);
        Mouse(window->m_hWnd, msg, x, y);
    }
    // Each value is 10 plus the position in the array: S is 10, A 11, the four panes LT, RT, LB
    // and RB 12 to 15, L 16, R 17, X 18, P1 19, P2 20, O 21 and PC 22. The tests look controls up
    // by these numbers, so a new name belongs at the end.
    static std::string Ids() {
        std::string ids;
        const char* names[] = {"S", "A", "LT", "RT", "LB", "RB", "L", "R", "X", "P1", "P2", "O", "PC"};
        // The bound is written out by hand and has to match the number of names above.
        for (int i = 0; i < 13; ++i)
            ids += "<DefineControlID ID=\"" + std::string(names[i]) + "\" Value=\"" + std::to_string(10 + i) +
                   "\"/>";
        return ids;
    }
};

TEST_F(LayoutFixture, SplitterDragResizesItsControl) {
    const std::string xml =
        Description("<StaticControl ID=\"A\" Align=\"left\" Width=\"100\" Height=\"30\"/>"
                    "<SplitterControl ID=\"S\" Align=\"left\" Width=\"6\" AssociateControl=\"A\"/>",
                    Ids());
    ASSERT_TRUE(Build(xml)) << ErrorText();
    auto* s = Control<YXConSplitter>(10);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->rect.left, 100);
    // The node holds the size the layout was asked for and the control's rectangle holds the
    // result. The test reads both, to see that a drag changes the request and also runs the
    // layout.
    YXManAlign* node = window->LayoutRoot()->FindDescendant(window->GetControl(11));
    ASSERT_NE(node, nullptr);
    // The press lands 2 pixels inside the bar. The move to 117 is therefore a shift of 15, which
    // takes the width from 100 to 115, and the 5 pixels upward take the height from 30 to 25.
    MouseAt(WM_LBUTTONDOWN, 102, 50);
    EXPECT_TRUE(s->dragging);
    MouseAt(WM_MOUSEMOVE, 117, 45);
    EXPECT_EQ(node->info.width, 115);
    EXPECT_EQ(node->info.height, 25);
    EXPECT_EQ(window->GetControl(11)->Width(), 115); // laid out again
    EXPECT_EQ(s->rect.left, 115);
    // A shift of -417 from the last position would make the width negative, so it has to stop at
    // 0.
    MouseAt(WM_MOUSEMOVE, -300, 45);
    EXPECT_EQ(node->info.width, 0);
    MouseAt(WM_LBUTTONUP, -300, 45);
    EXPECT_FALSE(s->dragging);
    // After the release a move must leave the width alone, even though it is well to the right of
    // the last one.
    MouseAt(WM_MOUSEMOVE, 50, 45);
    EXPECT_EQ(node->info.width, 0);

    // NOPE is not among the declared names, so the load must fail and the message must name the
    // control that could not be found.
    EXPECT_FALSE(Build(Description("<SplitterControl Align=\"left\" AssociateControl=\"NOPE\"/>", Ids())));
    EXPECT_NE(ErrorText().find("NOPE"), std::string::npos) << ErrorText();
}

class XSplitterFixture : public LayoutFixture {
protected:
    // Builds a cross splitter that fills the window, with extra spliced in as further attributes.
    // The three pictures have one plain colour each, so a pixel read back later tells which of
    // them was painted there. Failures are only expected, not asserted, because an ASSERT cannot
    // be used in a function that returns a value; callers check the pointer.
    YXConXSplitter* BuildCross(const std::string& extra) {
        folder.Write("h.png", SolidPng(8, 4, 0xFF00FF00u));
        folder.Write("v.png", SolidPng(4, 8, 0xFF0000FFu));
        folder.Write("c.png", SolidPng(4, 4, 0xFFFF0000u));
        const std::string xml = Description(
            "<XSplitterControl ID=\"X\" Align=\"client\" Type=\"+\" ControlLT=\"LT\" ControlRT=\"RT\" "
            "ControlLB=\"LB\" "
            "ControlRB=\"RB\" ImageHFrame=\"h.png\" ImageVFrame=\"v.png\" ImageCenter=\"c.png\" " +
                extra +
                "/>"
                "<StaticControl ID=\"LT\" Align=\"nomove\"/><StaticControl ID=\"RT\" Align=\"nomove\"/>"
                "<StaticControl ID=\"LB\" Align=\"nomove\"/><StaticControl ID=\"RB\" Align=\"nomove\"/>",
            Ids());
        EXPECT_TRUE(Build(xml)) << ErrorText();
        return Control<YXConXSplitter>(18);
    }
};

TEST_F(XSplitterFixture, PaneTable) {
    // The window is 200 x 100 and both bars are 4 thick, so the panes share 196 across and 96
    // down. With the align flags at 1 the given size belongs to the left and top panes, and with 0
    // to the right and bottom ones: 60 gives 60 and 136, or 136 and 60. A minimum overrides the
    // request: 180 would leave 16 on the right, so a minimum of 50 cuts the left pane to 146.
    struct Case {
        int paneWidth, paneHeight, alignLeft, alignTop;
        int minLeft, minTop, minRight, minBottom;
        YXConXSplitter::Panes expected;
    } cases[] = {
        {60, 30, 1, 1, 0, 0, 0, 0, {60, 30, 136, 66}},   {60, 30, 0, 0, 0, 0, 0, 0, {136, 66, 60, 30}},
        {20, 30, 1, 1, 50, 0, 50, 0, {50, 30, 146, 66}}, // the left pane's minimum
        {180, 30, 1, 1, 0, 0, 50, 0, {146, 30, 50, 66}}, // the right pane's minimum
        {500, -10, 1, 1, 0, 0, 0, 0, {196, 0, 0, 96}},   // clamped to the span
        {20, 90, 1, 1, 0, 0, 0, 20, {20, 76, 176, 20}},  // the bottom pane's minimum
    };
    YXConXSplitter* x = BuildCross("");
    ASSERT_NE(x, nullptr);
    // The expected numbers hold for this size only, so a different one ends the test before the
    // table is run.
    ASSERT_EQ(x->Width(), 200);
    ASSERT_EQ(x->Height(), 100);
    for (const Case& c : cases) {
        // All eight inputs are set in every round, so nothing carries over from the previous case
        // and one build serves the whole table.
        x->paneWidth = c.paneWidth;
        x->paneHeight = c.paneHeight;
        x->alignToLeft = c.alignLeft;
        x->alignToTop = c.alignTop;
        x->minLeft = c.minLeft;
        x->minTop = c.minTop;
        x->minRight = c.minRight;
        x->minBottom = c.minBottom;
        const YXConXSplitter::Panes p = x->ComputePanes();
        EXPECT_EQ(p.left, c.expected.left) << c.paneWidth;
        EXPECT_EQ(p.top, c.expected.top) << c.paneHeight;
        EXPECT_EQ(p.right, c.expected.right) << c.paneWidth;
        EXPECT_EQ(p.bottom, c.expected.bottom) << c.paneHeight;
    }
}

TEST_F(XSplitterFixture, PanesHitPartsAndDrag) {
    YXConXSplitter* x = BuildCross("PaneWidth=\"60\" PaneHeight=\"30\" PaneMinSize=\"10,10,10,10\"");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->barWidth, 4);
    EXPECT_EQ(x->barHeight, 4);
    // In the order of IDs 12 to 15: left top, right top, left bottom, right bottom. The right
    // panes start at 60 + 4 = 64 and the lower ones at 30 + 4 = 34, leaving the gap for the bars.
    const RECT expected[] = {{0, 0, 60, 30}, {64, 0, 200, 30}, {0, 34, 60, 100}, {64, 34, 200, 100}};
    for (int i = 0; i < 4; ++i) {
        const RECT& r = window->GetControl(12 + i)->rect;
        EXPECT_EQ(r.left, expected[i].left) << i;
        EXPECT_EQ(r.top, expected[i].top) << i;
        EXPECT_EQ(r.right, expected[i].right) << i;
        EXPECT_EQ(r.bottom, expected[i].bottom) << i;
    }
    // Part 1 is the horizontal bar, 2 the vertical one, 3 the place where they cross and 0 a pane.
    // The far edge counts as a hit: the bar covers 60 to 63, yet 64 still answers 2 and only 65 is
    // outside.
    struct Hit {
        int x, y, part;
    } hits[] = {{59, 10, 0}, {60, 10, 2}, {64, 10, 2}, {65, 10, 0},
                {10, 30, 1}, {10, 34, 1}, {62, 32, 3}, {64, 34, 3}};
    for (const Hit& h : hits) {
        EXPECT_EQ(x->HitPart(h.x, h.y), h.part) << h.x << "," << h.y;
        EXPECT_EQ(x->HitTest(h.x, h.y) != FALSE, h.part != 0);
    }
    // The bars are painted: the crossing picture at the crossing.
    window->PresentBuffer(nullptr, nullptr);
    // The first point lies in both bars (60 to 63 across, 30 to 33 down), the second only in the
    // vertical bar and the third only in the horizontal one.
    EXPECT_EQ(window->BackBuffer()->PixelAt(61, 31), 0xFFFF0000u);
    EXPECT_EQ(window->BackBuffer()->PixelAt(61, 80), 0xFF0000FFu);
    EXPECT_EQ(window->BackBuffer()->PixelAt(150, 32), 0xFF00FF00u);
    // Dragging the vertical bar moves the left panes' edge.
    MouseAt(WM_LBUTTONDOWN, 62, 80);
    // The shift of 40 is added to the pane width of 60. The press was on the vertical bar alone,
    // so the pane height has to stay at 30.
    MouseAt(WM_MOUSEMOVE, 102, 80);
    EXPECT_EQ(x->paneWidth, 100);
    EXPECT_EQ(window->GetControl(12)->rect.right, 100);
    EXPECT_EQ(x->paneHeight, 30);
    MouseAt(WM_LBUTTONUP, 102, 80);
    MouseAt(WM_MOUSEMOVE, 150, 80);
    EXPECT_EQ(x->paneWidth, 100);
}

TEST_F(XSplitterFixture, LoadErrors) {
    folder.Write("v.png", SolidPng(4, 8, 0xFF0000FFu));
    // Every row has a single fault, and detail is the attribute, control or picture the message
    // must name. The last row gives no Type and is told that ControlLT is missing, so the
    // four-pane form is the default.
    struct Case {
        const char* attributes;
        const char* detail;
    } cases[] = {
        {"Type=\"|\" ControlL=\"L\" ImageVFrame=\"v.png\"", "ControlR"},
        {"Type=\"|\" ControlL=\"L\" ControlR=\"NOPE\" ImageVFrame=\"v.png\"", "NOPE"},
        {"Type=\"|\" ControlL=\"L\" ControlR=\"R\"", "ImageVFrame"},
        {"Type=\"|\" ControlL=\"L\" ControlR=\"R\" ImageVFrame=\"gone.png\"", "gone.png"},
        {"ControlL=\"L\" ControlR=\"R\" ImageVFrame=\"v.png\"", "ControlLT"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Build(
            Description(std::string("<XSplitterControl Align=\"client\" ") + c.attributes + "/>", Ids())));
        EXPECT_NE(ErrorText().find(c.detail), std::string::npos) << ErrorText();
    }
    // A complete two-pane description must still load after the failures.
    const std::string ok = Description("<XSplitterControl ID=\"X\" Align=\"client\" Type=\"|\" "
                                       "ControlL=\"L\" ControlR=\"R\" ImageVFrame=\"v.png\" "
                                       "PaneWidth=\"50\"/><StaticControl ID=\"L\" "
                                       "Align=\"nomove\"/><StaticControl ID=\"R\" Align=\"nomove\"/>",
                                       Ids());
    ASSERT_TRUE(Build(ok)) << ErrorText();
    // The right pane starts behind the left pane and the bar, 50 + 4, and reaches the full height
    // because no horizontal bar divides it.
    EXPECT_EQ(window->GetControl(17)->rect.left, 54);
    EXPECT_EQ(window->GetControl(17)->rect.bottom, 100);
}

TEST_F(LayoutFixture, PageContainerShowsItsFirstPage) {
    const std::string xml = Description(
        "<PageContainerControl ID=\"PC\" Align=\"none\" Left=\"10\" Top=\"10\" Width=\"120\" Height=\"60\">"
        "<StaticControl ID=\"O\" Align=\"top\" Height=\"10\"/>"
        "<PageControl ID=\"P1\"/><PageControl ID=\"P2\"/>"
        "</PageContainerControl>",
        Ids());
    ASSERT_TRUE(Build(xml)) << ErrorText();
    auto* pc = Control<YXConPageContainer>(22);
    ASSERT_NE(pc, nullptr);
    // Only the two page controls count as pages; the static control O is a child but not a page,
    // and it is expected to be hidden as well.
    ASSERT_EQ(pc->pages.size(), 2u);
    EXPECT_EQ(pc->currentPage, pc->pages[0]);
    EXPECT_EQ(window->GetControl(21)->visible, 0);
    EXPECT_EQ(window->GetControl(19)->visible, 1);
    EXPECT_EQ(window->GetControl(20)->visible, 0);
    EXPECT_EQ(pc->kind, YXConStatic::kKindTransparent);
    // The description sets no transition attributes, so these are the defaults.
    EXPECT_EQ(pc->transition.Duration(), 500u);
    EXPECT_EQ(pc->transition.Step(), 30u);
    // The shown page fills the container.
    const RECT& page = window->GetControl(19)->rect;
    // The rectangle is in window coordinates: 10 + 120 = 130 and 10 + 60 = 70.
    EXPECT_EQ(page.left, 10);
    EXPECT_EQ(page.top, 10);
    EXPECT_EQ(page.right, 130);
    EXPECT_EQ(page.bottom, 70);
    // Another page by the generic show and hide.
    window->GetControl(19)->visible = 0;
    window->GetControl(20)->visible = 1;
    // The flags were written straight into the fields, so the layout has to run before the
    // rectangles follow. The hidden page then shrinks to zero width and the shown one takes the
    // container's area.
    window->LayoutControls(0);
    EXPECT_EQ(window->GetControl(20)->rect.right, 130);
    EXPECT_EQ(window->GetControl(19)->Width(), 0);
}

class RegionFixture : public LayoutFixture {
protected:
    // Writes a 200 x 100 skin with an empty control section, so the shapes are all it contains,
    // and returns whether it loaded. Each call overwrites the files, which lets one test try
    // several descriptions.
    bool BuildRegions(const std::string& regions) {
        folder.Write("skin.xml", "<?xml version=\"1.0\"?>\n<YXSkin><SkinWindow Width=\"200\" Height=\"100\" "
                                 "BkgndColor=\"#000000\"><PreDefine>" +
                                     Ids() + "</PreDefine><ControlDefine/><RegionDefine>" + regions +
                                     "</RegionDefine></SkinWindow></YXSkin>");
        folder.Write("ids.ini", std::string("[CONTROL_ID]\n"));
        return LoadSkin(*window, folder.Path(), L"skin.xml", folder.Path() + L"ids.ini");
    }
    // Returns a copy of the region set on the owner window, or null when it has none. The caller
    // must delete the handle.
    HRGN Applied() {
        // GetWindowRgn copies into an existing region, so an empty one has to be made first.
        HRGN r = CreateRectRgn(0, 0, 0, 0);
        if (GetWindowRgn(owner->hwnd, r) == ERROR) {
            DeleteObject(r);
            return nullptr;
        }
        return r;
    }
};

TEST_F(RegionFixture, ShapesCombineIntoTheWindowRegion) {
    ASSERT_TRUE(BuildRegions(
        "<Rgn Align=\"client\" Type=\"rect\"/>"
        "<Rgn ID=\"A\" Align=\"center\" Width=\"40\" Height=\"40\" Type=\"ellipse\" Mode=\"diff\"/>"))
        << ErrorText();
    ASSERT_TRUE(window->UpdateRegionFromControls(SIZE_RESTORED, 200, 100));
    HRGN region = Applied();
    ASSERT_NE(region, nullptr);
    // The ellipse is centred in 200 x 100, so its box is 80 to 120 across and 30 to 70 down. Its
    // middle is cut out, while (81, 31) lies in the box but outside the curve, which tells an
    // ellipse from a rectangle.
    EXPECT_TRUE(PtInRegion(region, 5, 5));
    EXPECT_TRUE(PtInRegion(region, 195, 95));
    EXPECT_FALSE(PtInRegion(region, 100, 50)); // the elliptic hole
    EXPECT_TRUE(PtInRegion(region, 81, 31));   // the hole's bounding corner is still in
    DeleteObject(region);
    // A new size rebuilds the shapes where the layout puts them.
    ASSERT_TRUE(window->UpdateRegionFromControls(SIZE_RESTORED, 300, 100));
    region = Applied();
    // At a width of 300 the hole's box moves to 130 to 170. The old centre at x = 100 must be
    // covered again, which shows that the region was rebuilt and not cut a second time.
    EXPECT_FALSE(PtInRegion(region, 150, 50));
    EXPECT_TRUE(PtInRegion(region, 100, 50));
    DeleteObject(region);
    auto* hole = Control<YXConRgn>(11);
    ASSERT_NE(hole, nullptr);
    EXPECT_EQ(hole->mode, RGN_DIFF);
    EXPECT_EQ(hole->ShapeOrigin().x, 130);
}

TEST_F(RegionFixture, BitmapShapeSizesAndLoadErrors) {
    // The key colour marks the outside of a skin folder's opaque picture.
    folder.Write("shape.png", PatternPng(10, 6, [](int x, int) { return x < 5 ? 0xFFFFFFFFu : 0xFFFF00FFu; }));
    // No width or height is given, so the shape takes its size from the picture.
    ASSERT_TRUE(BuildRegions(
        "<Rgn ID=\"A\" Align=\"none\" Left=\"20\" Top=\"10\" Type=\"bitmap\" Param=\"shape.png\"/>"))
        << ErrorText();
    ASSERT_TRUE(window->UpdateRegionFromControls(SIZE_RESTORED, 200, 100));
    auto* r = Control<YXConRgn>(11);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->pictureWidth, 10);
    HRGN region = Applied();
    ASSERT_NE(region, nullptr);
    // The picture starts at (20, 10), so its white half covers x 20 to 24 and the key colour 25 to
    // 29. The point (2, 2) would be inside if the offset were ignored.
    EXPECT_TRUE(PtInRegion(region, 22, 12));
    EXPECT_FALSE(PtInRegion(region, 27, 12)); // transparent pixels are outside
    EXPECT_FALSE(PtInRegion(region, 2, 2));
    DeleteObject(region);

    // The rows are an unknown shape type, a round rectangle without a Param and a picture that
    // does not exist; each has its own load error code.
    struct Case {
        const char* rgn;
        int code;
    } cases[] = {
        {"<Rgn Align=\"client\" Type=\"star\"/>", 12},
        {"<Rgn Align=\"client\" Type=\"roundrect\"/>", 4},
        {"<Rgn Align=\"client\" Type=\"bitmap\" Param=\"gone.png\"/>", 5},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(BuildRegions(c.rgn)) << c.rgn;
        EXPECT_EQ(window->loadError, c.code) << c.rgn;
    }
}

} // namespace layout_controls_test
