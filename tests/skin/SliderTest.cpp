// The skin slider: knob placement by MulDiv, clicks at the ends, tags, the
// restricted range, reversal, listeners and the messages a drag sends.

#include "tests/skin/SkinTestSupport.h"

#include "skin/YXConSlider.h"
#include "skin/YXSubBitmap.h"

#include "app/RegisteredMessages.h"
#include "platform/core/Geometry.h"

namespace slider_test {

using namespace skintest;

class SliderFixture : public SkinHarness {
protected:
    YXConSlider* BuildSlider(const std::string& attributes, int width = 200) {
        folder.Write("knob.png", SolidPng(20, 10, 0xFFFF0000));
        folder.Write("tag.png", SolidPng(10, 10, 0xFF00FF00));
        folder.Write("tagon.png", SolidPng(10, 10, 0xFF0000FF));
        const std::string xml = Description("<SliderControl ID=\"S\" Align=\"lefttop\" Width=\"" +
                                                std::to_string(width) + "\" Height=\"10\" " + attributes + "/>",
                                            "<DefineControlID ID=\"S\" Value=\"50\"/>");
        EXPECT_TRUE(Build(xml, 400, 100)) << ErrorText();
        auto* s = Control<YXConSlider>(50);
        if (s) {
            s->minimum = 0;
            s->maximum = 100;
            s->Update();
        }
        return s;
    }
    // The first column of the composed layer that shows the knob colour.
    int KnobLeft(YXConSlider* s) {
        for (int x = 0; x < s->composed->width; ++x)
            if (s->composed->PixelAt(x, 5) == 0xFFFF0000u) return x;
        return -1;
    }
};

TEST_F(SliderFixture, KnobSitsAtMulDivOfTheTrack) {
    YXConSlider* s = BuildSlider("ImageKnob=\"knob.png\" ImageEdge=\"10,10\"");
    ASSERT_NE(s, nullptr);
    for (int position : {0, 37, 50, 99, 100}) {
        s->SetPos(position);
        EXPECT_EQ(KnobLeft(s), 10 + MulDiv(180, position, 100) - 10) << position;
    }
    // A value that does not move the knob by a whole pixel leaves the layer alone.
    s->SetPos(50);
    s->composed->Fill(0, 0, 1, 1, 0xFF123456);
    s->maximum = 1000;
    s->position = 500;
    s->UpdateLayout(0);
    EXPECT_EQ(s->composed->PixelAt(0, 0), 0xFF123456u);
}

TEST_F(SliderFixture, ClicksBeyondTheEdgesGiveTheEndsAndDragsReport) {
    YXConSlider* s = BuildSlider("ImageKnob=\"knob.png\" ImageEdge=\"10,10\"");
    EXPECT_EQ(s->PosFromPoint(3, 5), 0);
    EXPECT_EQ(s->PosFromPoint(199, 5), 100);
    int capture = 0, out = 0;
    ASSERT_EQ(s->OnButtonDown(1, 100, 5, &capture), 1);
    EXPECT_EQ(capture, 1);
    EXPECT_EQ(s->position, 50);
    s->OnMouseMove(190, 5, 1, &out);
    s->OnButtonUp(1, 190, 5, 1, &out);
    PumpAll();
    std::vector<int> changes;
    for (const OwnerNote& n : owner->notes)
        if (n.msg == WM_YXCONSLIDER_POSCHANGE) changes.push_back(static_cast<int>(n.wParam));
    EXPECT_EQ(changes, (std::vector<int>{50, 100}));
    const OwnerNote* end = owner->Last(WM_YXCONSLIDER_POSCHANGE_END);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->wParam, 100u);
    EXPECT_EQ(end->lParam, 50); // the control id
    // An empty range takes no clicks.
    s->maximum = s->minimum = 0;
    EXPECT_EQ(s->OnButtonDown(1, 100, 5, &capture), 0);
}

TEST_F(SliderFixture, TagsSnapAndShowTheirHotPicture) {
    YXConSlider* s = BuildSlider("ImageKnob=\"knob.png\" ImageTag=\"tag.png\" ImageTagOn=\"tagon.png\"");
    s->tags = {30, 60};
    s->UpdateLayout(1);
    // Track 0..200 without edges: tag 30 is centred at x 60.
    EXPECT_EQ(s->PosFromPoint(64, 5), 30);
    EXPECT_EQ(s->hotTag, 0);
    EXPECT_EQ(s->PosFromPoint(70, 5), 35);
    EXPECT_EQ(s->hotTag, -1);
    int track = 0;
    s->OnMouseMove(118, 5, 0, &track);
    EXPECT_EQ(s->hotTag, 1);
    EXPECT_EQ(s->composed->PixelAt(120, 2), 0xFF0000FFu); // the hot tag's picture
    EXPECT_TRUE(s->HasTag(60));
    EXPECT_FALSE(s->HasTag(61));
}

TEST_F(SliderFixture, RestrictedRangeReversalAndListener) {
    YXConSlider* s = BuildSlider("ImageKnob=\"knob.png\"");
    s->SetRestrictRange(1, 60, 20, 1); // ordered to 20..60
    EXPECT_EQ(s->rangeStart, 20);
    s->SetPos(90);
    EXPECT_EQ(s->position, 60);
    s->SetRestrictRange(1, 20, 60, 0);
    s->SetPos(90);
    EXPECT_EQ(s->position, 90);
    s->SetRestrictRange(1, -50, 500, 1); // limited to the slider's range
    EXPECT_EQ(s->rangeStart, 0);
    EXPECT_EQ(s->rangeEnd, 100);
    s->reverse = 1;
    s->position = 10;
    EXPECT_EQ(s->GetPos(), 90);
    // With a listener the host hears nothing.
    struct Listener : YXConSliderParent {
        std::vector<int> values;
        void OnSliderPosChange(int value, int) override { values.push_back(value); }
    } listener;
    s->listener = &listener;
    s->reverse = 0;
    s->SetRestrictRange(0, 0, 0, 1);
    owner->notes.clear();
    int capture = 0;
    s->OnButtonDown(1, 100, 5, &capture);
    PumpAll();
    EXPECT_EQ(listener.values, (std::vector<int>{50}));
    EXPECT_EQ(owner->Count(WM_YXCONSLIDER_POSCHANGE), 0u);
}

TEST_F(SliderFixture, RangeEndDragThatWouldCrossTheStartIsIgnored) {
    folder.Write("left.png", SolidPng(10, 10, 0xFF00FFFF));
    folder.Write("right.png", SolidPng(10, 10, 0xFFFFFF00));
    YXConSlider* s = BuildSlider("ImageKnob=\"knob.png\" ImageLeftKnob=\"left.png\" ImageRightKnob=\"right.png\"");
    s->SetRestrictRange(1, 40, 50, 0);
    // The range knobs' widths are margins at both ends of the track.
    const int L = s->layerWidth - s->marginStart - s->marginEnd;
    const int endX = MulDiv(L, 50, 100) + s->marginStart + 2;
    int capture = 0, out = 0;
    ASSERT_EQ(s->OnButtonDown(1, endX, 5, &capture), 1);
    ASSERT_EQ(s->draggingEnd, 1);
    // Dragging the end 30 values to the left would pass the start (40): nothing changes.
    EXPECT_EQ(s->OnMouseMove(endX - MulDiv(30, L, 100), 5, 1, &out), 0);
    EXPECT_EQ(s->rangeEnd, 50);
    EXPECT_EQ(s->OnMouseMove(endX + MulDiv(20, L, 100), 5, 1, &out), 1);
    EXPECT_EQ(s->rangeEnd, 70);
    s->OnButtonUp(1, 0, 0, 1, &out);
    EXPECT_EQ(s->draggingEnd, 0);
}

} // namespace slider_test
