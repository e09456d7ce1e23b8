// The anchoring tree: placement by kind, sizes against the free rectangle,
// percentages, gaps, nesting, invisible controls and skipped nodes.

#include "tests/skin/SkinTestSupport.h"

#include "skin/YXManAlign.h"

namespace layout_test {

// A control that remembers where the layout put it.
class Placed : public YXConBase {
public:
    // No window is behind the control: these tests use just the rectangle, the visible flag and
    // the count of SetRect calls.
    Placed() : YXConBase(nullptr) {}
    // Passes the rectangle on to the base, so rect holds what the tests compare, and counts the
    // call. The count tells a control left alone from one put back in the same place.
    void SetRect(int x, int y, int w, int h, int repaint) override {
        YXConBase::SetRect(x, y, w, h, repaint);
        ++placements;
    }
    int placements = 0;
};

// The empty braces zero the remaining fields, so gaps, percent flags and edges are off until a
// test sets them.
SAlignInfo Align(int mode, int w = 0, int h = 0) {
    SAlignInfo a{};
    a.mode = mode;
    a.width = w;
    a.height = h;
    return a;
}

// Takes edges, not a size: R(50, 0, 80, 100) is a strip 30 wide.
RECT R(int l, int t, int r, int b) {
    return RECT{l, t, r, b};
}

::testing::AssertionResult IsRect(const RECT& got, const RECT& want) {
    if (got.left == want.left && got.top == want.top && got.right == want.right && got.bottom == want.bottom)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << got.left << "," << got.top << "," << got.right << "," << got.bottom
                                         << ") instead of (" << want.left << "," << want.top << "," << want.right
                                         << "," << want.bottom << ")";
}

// Owns the controls on the heap, so the pointers Add() returns stay good while the vector grows.
struct Tree {
    YXManAlign root;
    std::vector<std::unique_ptr<Placed>> controls;
    Tree() { root.root = true; }
    Placed* Add(const SAlignInfo& a, YXManAlign* parent = nullptr, YXManAlign** node = nullptr) {
        controls.push_back(std::make_unique<Placed>());
        // Without a parent the node hangs directly under the root. Children are laid out in the
        // order they are added, which decides who gets the free room first.
        YXManAlign* n = (parent ? parent : &root)->AddChild(controls.back().get(), a);
        if (node) *node = n;
        return controls.back().get();
    }
};

// Strips cut the free rectangle for those after them: top 20 and bottom 10 leave the right strip
// 20 to 90. Corners cut nothing, so the last one still starts at x 0. An 11-pixel control centred
// in 100 starts at 45, which is 50 - 5, where (100 - 11) / 2 would truncate to 44.
TEST(SkinLayout, PlacesEachKindInTheFreeRectangle) {
    struct Case {
        const char* name;
        std::vector<SAlignInfo> children;
        int width, height;
        // One rectangle for each child, in the same order; the loop below indexes both lists
        // together.
        std::vector<RECT> expected;
    } cases[] = {
        {"two lefts then client", {Align(kAlignLeft, 50), Align(kAlignLeft, 30), Align(kAlignClient)}, 200, 100,
         {R(0, 0, 50, 100), R(50, 0, 80, 100), R(80, 0, 200, 100)}},
        {"top, bottom, right", {Align(kAlignTop, 0, 20), Align(kAlignBottom, 0, 10), Align(kAlignRight, 40)}, 200, 100,
         {R(0, 0, 200, 20), R(0, 90, 200, 100), R(160, 20, 200, 90)}},
        {"fixed width larger than the free width", {Align(kAlignLeft, 300)}, 200, 100, {R(0, 0, 200, 100)}},
        {"center of odd width", {Align(kAlignCenter, 11, 11)}, 100, 100, {R(45, 45, 56, 56)}},
        {"corners", {Align(kAlignLeftTop, 10, 5), Align(kAlignRightTop, 10, 5), Align(kAlignRightBottom, 10, 5),
                     Align(kAlignLeftBottom, 10, 5)}, 100, 50,
         {R(0, 0, 10, 5), R(90, 0, 100, 5), R(90, 45, 100, 50), R(0, 45, 10, 50)}},
    };
    for (Case& c : cases) {
        Tree tree;
        std::vector<Placed*> placed;
        for (const SAlignInfo& a : c.children) placed.push_back(tree.Add(a));
        tree.root.Layout(c.width, c.height);
        for (size_t i = 0; i < placed.size(); ++i) EXPECT_TRUE(IsRect(placed[i]->rect, c.expected[i])) << c.name << " #" << i;
    }
}

TEST(SkinLayout, PercentagesTruncateAndNegativeSpansGiveZero) {
    Tree tree;
    SAlignInfo quarter = Align(kAlignLeft, 25);
    // Makes the 25 a percentage: a quarter of 203 is 50.75, which is cut to 50.
    quarter.widthPercent = 1;
    Placed* p = tree.Add(quarter);
    tree.root.Layout(203, 10);
    EXPECT_EQ(p->Width(), 50);
    // F crossed over: a left strip after a wider one gets nothing.
    Tree crossed;
    // The first two strips ask for far more than the 200 pixels there are, so the third must come
    // out with width 0, not a negative one.
    crossed.Add(Align(kAlignRight, 300));
    crossed.Add(Align(kAlignLeft, 500));
    Placed* last = crossed.Add(Align(kAlignLeft, 40));
    crossed.root.Layout(200, 10);
    EXPECT_EQ(last->Width(), 0);
}

TEST(SkinLayout, InvisibleStripsTakeNoRoom) {
    Tree tree;
    Placed* hidden = tree.Add(Align(kAlignTop, 0, 40));
    hidden->visible = 0;
    Placed* client = tree.Add(Align(kAlignClient));
    tree.root.Layout(100, 100);
    // A hidden strip keeps its full width and loses its height, so the client control still gets
    // the whole area. A hidden centred control collapses to the origin instead.
    EXPECT_TRUE(IsRect(hidden->rect, R(0, 0, 100, 0)));
    EXPECT_TRUE(IsRect(client->rect, R(0, 0, 100, 100)));
    Tree centred;
    Placed* gone = centred.Add(Align(kAlignCenter, 20, 20));
    gone->visible = 0;
    centred.root.Layout(100, 100);
    EXPECT_TRUE(IsRect(gone->rect, R(0, 0, 0, 0)));
}

TEST(SkinLayout, NoneIsClippedAndGapsShrinkTheRectangle) {
    Tree tree;
    SAlignInfo none = Align(kAlignNone);
    // For this kind the fields are edges, so right and bottom at 500 are cut to 100. The control
    // takes no room either: the client control after it is inset from the full area, to 100 - 4 =
    // 96 and 100 - 5 = 95.
    none.left = none.top = 10;
    none.right = none.bottom = 500;
    Placed* clipped = tree.Add(none);
    SAlignInfo gaps = Align(kAlignClient);
    gaps.gapLeft = 2;
    gaps.gapTop = 3;
    gaps.gapRight = 4;
    gaps.gapBottom = 5;
    Placed* inset = tree.Add(gaps);
    tree.root.Layout(100, 100);
    EXPECT_TRUE(IsRect(clipped->rect, R(10, 10, 100, 100)));
    EXPECT_TRUE(IsRect(inset->rect, R(2, 3, 96, 95)));
}

TEST(SkinLayout, NestedControlsMoveWithTheirParentAndSkippedNodesStay) {
    Tree tree;
    SAlignInfo outer = Align(kAlignNone);
    outer.left = 10;
    outer.top = 20;
    outer.right = 60;
    outer.bottom = 70;
    YXManAlign* outerNode = nullptr;
    tree.Add(outer, nullptr, &outerNode);
    SAlignInfo inner = Align(kAlignNone);
    inner.left = inner.top = 5;
    inner.right = inner.bottom = 15;
    YXManAlign* innerNode = nullptr;
    Placed* nested = tree.Add(inner, outerNode, &innerNode);
    tree.root.Layout(100, 100);
    // The inner edges count from the parent's corner: 5 + 10 = 15 across and 5 + 20 = 25 down.
    EXPECT_TRUE(IsRect(nested->rect, R(15, 25, 25, 35)));
    EXPECT_TRUE(tree.root.FindDescendant(nested) == innerNode);
    // FindChild looks at direct children, so a grandchild is not found from the root.
    EXPECT_EQ(tree.root.FindChild(nested), nullptr);
    EXPECT_EQ(outerNode->NextChildControl(nullptr), nested);
    // A skipped node keeps its rectangle through later layouts.
    outerNode->skip = 1;
    // The rectangle alone would prove nothing, as these fixed edges give the same result in a
    // 300-pixel area. The skip is set on the parent, and the count shows that it holds for the
    // nested control too.
    const int before = nested->placements;
    tree.root.Layout(300, 300);
    EXPECT_EQ(nested->placements, before);
    EXPECT_TRUE(IsRect(nested->rect, R(15, 25, 25, 35)));
}

TEST(SkinLayout, PopupAndNoMoveAreNotPlaced) {
    Tree tree;
    Placed* popup = tree.Add(Align(kAlignPopup, 10, 10));
    Placed* fixed = tree.Add(Align(kAlignNoMove, 10, 10));
    tree.root.Layout(100, 100);
    // A count of 0 means that SetRect was not called at all, though both controls were given a
    // size.
    EXPECT_EQ(popup->placements, 0);
    EXPECT_EQ(fixed->placements, 0);
}

} // namespace layout_test
