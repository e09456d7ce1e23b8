// The value syntax of skin descriptions and the control base: attributes every
// control reads, the anchoring record, texts, hit-testing, cursors and the
// debug frame.

#include "tests/skin/SkinTestSupport.h"

#include "skin/YXSubBitmap.h"

#include "common/YXmp.h"
#include "platform/gdi/Cursors.h"
#include "platform/text/TextConv.h"
#include "platform/user/UserLayer.h"

#include <QColor>

namespace control_base_test {

using namespace skintest;

// Checks the functions that turn skin attribute texts into numbers and flags, then the control
// base that uses such values. The SkinValues cases are plain calls and need no window. The
// BaseFixture cases go through Load, which parses one XML element, makes a control on the
// fixture's window and runs LoadAttributes and then LoadAlign on it; the case compares the
// resulting fields or the anchoring record with the text. The last case paints into the window's
// back buffer and reads the pixels back.
TEST(SkinValues, ColoursByHexAndByName) {
    const struct {
        const wchar_t* text;
        // COLORREF keeps red in the lowest byte, so #102030 becomes 0x00302010. The short forms
        // fit digits read in pairs from the left: #0F0 gives red 0x0F and nothing else, unlike the
        // CSS shorthand for green.
        COLORREF colour;
    } cases[] = {
        {L"#0F0", 0x0000000F},       {L"#00ff00", 0x0000FF00}, {L"lime", 0x0000FF00}, {L"LIME", 0x0000FF00},
        {L"#102030", 0x00302010},    {L"#1", 0x00000001},      {L"#", 0},              {L"transparent", 0xFFFFFFFF},
        {L"no-such-colour", 0},      {L"grey", 0x00808080},    {L"gray", 0x00808080},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseSkinColor(c.text), c.colour) << vek::text::WideToUtf8(c.text);
    // Every CSS colour name Qt knows gives Qt's value.
    for (const QString& name : QColor::colorNames()) {
        // Qt's red, green and blue for this name are all 0, while the parser answers 0xFFFFFFFF,
        // so the comparison below cannot hold for it.
        if (name == QLatin1String("transparent")) continue;
        const QColor q(name);
        EXPECT_EQ(ParseSkinColor(name.toStdWString()), RGB(q.red(), q.green(), q.blue())) << name.toStdString();
    }
}

TEST(SkinValues, TextAlignmentWordsAndTheDrawingFlags) {
    EXPECT_EQ(ParseTextAlign(L"noprefix wordbreak"), 0x810u);
    EXPECT_EQ(ParseTextAlign(L"tabstop"), 0x80u); // also matches "top", whose flag is 0
    // The words are found inside the text without separators: DT_CENTER 1, DT_VCENTER 4 and
    // DT_SINGLELINE 0x20 add up to 0x25.
    EXPECT_EQ(ParseTextAlign(L"hcentervcentersingleline"), 0x25u);
    EXPECT_EQ(ParseTextAlign(L"HCENTER"), 0u); // compared with case
    // Three flags go in and four bits come out, so the result is a bit set of its own and must not
    // be mixed with DT_ values.
    EXPECT_EQ(TextAlignToFormatFlags(DT_CENTER | DT_VCENTER | DT_SINGLELINE), 0x04u | 0x08u | 0x40u | 0x100u);
    EXPECT_EQ(TextAlignToFormatFlags(DT_RIGHT | DT_END_ELLIPSIS | DT_NOPREFIX | DT_WORDBREAK), 0x10u | 0x20u);
}

TEST(SkinValues, HitTestAndCursorNamesAndErrorTexts) {
    EXPECT_EQ(ParseHitTestName(L"HTCAPTION"), 2);
    // -1 is a genuine hit code, which is why an unknown name is reported as -2 below.
    EXPECT_EQ(ParseHitTestName(L"HTTRANSPARENT"), -1);
    EXPECT_EQ(ParseHitTestName(L"HTSIZE"), 4);
    EXPECT_EQ(ParseHitTestName(L"htcaption"), -2);
    EXPECT_EQ(GetPredefinedCursorId(L"IDC_HAND"), 32649);
    EXPECT_EQ(GetPredefinedCursorId(L"IDC_WAIT"), 32514);
    EXPECT_EQ(GetPredefinedCursorId(L"IDC_FINGER"), 0);
    EXPECT_EQ(GetLoadErrorCodeText(52), L"Code:52");
    EXPECT_EQ(GetLoadErrorCodeText(-3), L"Code:-3");
    // Each caller gets its own text: two calls do not share a buffer.
    const std::wstring first = GetLoadErrorCodeText(100), second = GetLoadErrorCodeText(200);
    EXPECT_EQ(first, L"Code:100");
    EXPECT_EQ(second, L"Code:200");
}

TEST(SkinValues, NumbersAndListsReadAsTheSystemReadsThem) {
    EXPECT_EQ(SkinAtoi(L"  -42px"), -42);
    EXPECT_EQ(SkinAtoi(L"x1"), 0);
    EXPECT_EQ(SkinAtoi(L"99999999999"), INT_MAX);
    int v[4] = {7, 7, 7, 7};
    // The scan stops at the first item that is no number: 1 and -2 are stored, x ends it, and v[2]
    // keeps its 7.
    EXPECT_EQ(SkinScanInts(L"1, -2,x,4", v, 4), 2);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], -2);
    EXPECT_EQ(v[2], 7);
    EXPECT_TRUE(SkinFlagValue(L"true"));
    EXPECT_TRUE(SkinFlagValue(L"1"));
    EXPECT_FALSE(SkinFlagValue(L"TRUE"));
}

// The control base on its own element, in a window without a skin.
class BaseFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
        owner = std::make_unique<Owner>(100, 100);
        window = MakeWindow(*owner, 100, 100);
    }
    void TearDown() override {
        window.reset();
        owner.reset();
        // The level is global, and a 2 left behind would add debug frames to what later cases
        // paint.
        g_nYXDebugLevel = 0;
    }
    // A base control loaded from the attributes of one element.
    std::unique_ptr<YXConBase> Load(const std::wstring& attributes, SAlignInfo* align = nullptr, int* error = nullptr,
                                    bool* aligned = nullptr) {
        doc = std::make_unique<Yul::YXmp>();
        // An ASSERT cannot stand here, because it returns without a value and Load returns a
        // control.
        EXPECT_TRUE(doc->LoadText(L"<StaticControl " + attributes + L"/>"));
        auto c = std::make_unique<YXConBase>(window.get());
        c->LoadAttributes(window->m_hWnd, window->BackBuffer(), doc->root.get());
        SAlignInfo local{};
        int localError = 0;
        // A failed anchoring does not stop Load; the control is still returned and the failure
        // shows through aligned and error.
        const bool ok = c->LoadAlign(doc->root.get(), align ? align : &local, error ? error : &localError);
        if (aligned) *aligned = ok;
        return c;
    }
    std::unique_ptr<Owner> owner;
    std::unique_ptr<YXWindowMain> window;
    std::unique_ptr<Yul::YXmp> doc;
};

TEST_F(BaseFixture, AlphaShowEnableAndGaps) {
    const struct {
        const wchar_t* alpha;
        double opacity;
    } alphas[] = {{L"150%", 1.0}, {L"-3", 0.0}, {L"40%", 0.4}, {L"0.25", 0.25}, {L"1", 1.0}, {L"100%", 1.0}};
    for (const auto& a : alphas)
        EXPECT_DOUBLE_EQ(Load(std::wstring(L"Align=\"client\" Alpha=\"") + a.alpha + L"\"")->opacity, a.opacity)
            << vek::text::WideToUtf8(a.alpha);
    EXPECT_EQ(Load(L"Align=\"client\" Show=\"0\"")->visible, 0);
    // Upper-case FALSE does not count as off here, although SkinFlagValue reads the equally
    // unmatched TRUE as false.
    EXPECT_EQ(Load(L"Align=\"client\" Show=\"FALSE\"")->visible, 1);
    EXPECT_EQ(Load(L"Align=\"client\" Enable=\"false\"")->enabled, 0);
    auto gapped = Load(L"Align=\"client\" InnerGaps=\"1,2,3,4\" MinSize=\"20,10\" NcHitTest=\"HTNOWHERE\"");
    EXPECT_EQ(gapped->innerGaps.bottom, 4);
    EXPECT_EQ(gapped->minWidth, 20);
    EXPECT_EQ(gapped->ncHitTest, 0);
    EXPECT_EQ(Load(L"Align=\"client\" NcHitTest=\"HTMIDDLE\"")->ncHitTest, -2);
}

TEST_F(BaseFixture, AlignRecordErrorsAndSizes) {
    int error = 0;
    bool ok = true;
    Load(L"Left=\"3\"", nullptr, &error, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, 1);
    Load(L"Align=\"Left\"", nullptr, &error, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, 2);
    SAlignInfo a{};
    Load(L"Align=\"none\" Left=\"7\" Width=\"50%\" Height=\"12\" Gaps=\"1,2,3,4\"", &a, &error, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(a.mode, kAlignNone);
    EXPECT_EQ(a.width, 50);
    EXPECT_EQ(a.widthPercent, 1);
    // The edge is left plus the raw number, 7 + 50 = 57, even though the width is a percentage.
    EXPECT_EQ(a.right, 57);
    EXPECT_EQ(a.bottom, 12);
    EXPECT_EQ(a.gapBottom, 4);
    a = SAlignInfo{};
    // Rect wins over Left: the left edge becomes 1, not 7.
    Load(L"Align=\"none\" Left=\"7\" Rect=\"1,2,30,40\"", &a, &error, &ok);
    EXPECT_EQ(a.left, 1);
    EXPECT_EQ(a.bottom, 40);
}

TEST_F(BaseFixture, TextsHitTestAndCursor) {
    auto c = Load(L"Align=\"client\" CursorName=\"none\"");
    c->SetText(L"a", 6);
    for (const auto& t : c->texts) EXPECT_TRUE(t.empty());
    c->SetRect(0, 0, 0, 0, 0);
    EXPECT_FALSE(c->HitTest(0, 0));
    c->SetRect(5, 5, 10, 4, 0);
    // Points are relative to the control's own corner, so (9, 3) is the last pixel of a 10 by 4
    // control placed at (5, 5).
    EXPECT_TRUE(c->HitTest(9, 3));
    EXPECT_FALSE(c->HitTest(10, 0));
    EXPECT_FALSE(c->HitTest(-1, 0));
    c->cursor = LoadCursorW(nullptr, IDC_HAND);
    EXPECT_EQ(c->GetCursor(POINT{1, 1}), c->cursor);
    c->enabled = 0;
    EXPECT_EQ(c->GetCursor(POINT{1, 1}), nullptr);
    c->minWidth = 12;
    EXPECT_TRUE(c->IsTooSmall());
}

TEST_F(BaseFixture, DebugLevelTwoDrawsAFrameWithDiagonalsOnTop) {
    YXSubBitmap* buffer = window->BackBuffer();
    buffer->Create(20, 20);
    buffer->FillAll(0xFF000000);
    auto c = Load(L"Align=\"client\"");
    c->SetRect(2, 2, 10, 10, 0);
    g_nYXDebugLevel = 2;
    c->Paint();
    auto red = [&](int x, int y) { return (buffer->PixelAt(x, y) & 0x00FFFFFF) == 0x00FF0000; };
    EXPECT_TRUE(red(2, 2));   // frame corner
    // The control covers columns 2 to 11, so 11 is its last column and 12 is already outside.
    EXPECT_TRUE(red(11, 6));  // right edge
    EXPECT_TRUE(red(6, 6));   // diagonal
    EXPECT_FALSE(red(4, 6));  // inside, off the diagonals
    EXPECT_FALSE(red(12, 6)); // outside
}

} // namespace control_base_test
