// Subtitle, message and watermark layers, with a stand-in text renderer and a
// stand-in subtitle object.

#include "FakeMakers.h"
#include "TestPictures.h"

#include "filters/yvf/DibTypes.h"
#include "subtitle/ISubtitle.h"
#include "filters/yvf/YVimgFilters.h"
#include "filters/yvf/YvfSettings.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace yvf;
using yvf::test::FakeTextMaker;
using yvf::test::Yv12;

namespace {

// A subtitle object that shows one cue [start, stop) as a w x h picture.
class FakeSubtitle : public ISubtitle {
public:
    // The negative height marks the picture as top-down, so the first row in bits is the top one.
    // One value fills all w * h pixels, so 0xFFFFFFFF gives an opaque white block whose edges can
    // be checked to the pixel.
    FakeSubtitle(int w, int h, uint32_t bgra, int64_t start, int64_t stop) : start(start), stop(stop) {
        header = {};
        header.biSize = 40, header.biWidth = w, header.biHeight = -h, header.biPlanes = 1,
        header.biBitCount = 32;
        header.biSizeImage = uint32_t(w * h * 4);
        bits.resize(size_t(w) * h);
        for (auto& px : bits)
            px = bgra;
    }
    ISubtitle* DeletingDestructor(unsigned) override { return this; } // owned by the test
    bool SetSyncOffset(int64_t) override { return true; }
    int64_t GetSyncOffset() override { return 0; }
    bool GetLanguages(int*, SubtitleLanguageEntry*) override { return false; }
    bool GetTracks(int*, SubtitleTrackEntry*) override { return false; }
    bool SelectLanguage(int) override { return true; }
    SubtitleLanguageEntry* GetCurrentLanguage(SubtitleLanguageEntry* out) override { return out; }
    int GetKind() override { return 0; }
    bool GetText(int64_t, wchar_t**, int64_t*, int64_t*) override { return false; }
    // The cue interval is half-open: at time == start the picture is there, at time == stop it is
    // gone. The header and bits pointers are written without a check, while s and e may be null.
    // The pixels stay owned by this object, so a caller may use *b only while the object lives. A
    // cue asked for twice is reported as a new picture both times.
    int Render(int64_t time, BITMAPINFOHEADER* h, void** b, int64_t* s, int64_t* e, float) override {
        if (time < start || time >= stop) return RenderNothing;
        *h = header;
        *b = bits.data();
        if (s) *s = start;
        if (e) *e = stop;
        return RenderNewPicture;
    }
    // Keeps the size it is given so that a test can read back what the caller passed in; the
    // picture itself does not depend on it.
    bool SetFrameSize(int w, int hh) override {
        frameW = w, frameH = hh;
        return true;
    }
    bool SetStyle(const SubtitleRenderStyle*) override { return true; }
    bool SetCentered(const int*) override { return true; }
    int64_t GetAdjacentCueTime(int, int64_t, int) override { return INT64_MAX; }
    int frameW = 0, frameH = 0;

private:
    BITMAPINFOHEADER header;
    std::vector<uint32_t> bits;
    int64_t start, stop;
};

// Plane pointers and row steps of one frame, without ownership. The pointers are good only as long
// as the buffers they were taken from.
struct FrameLayers {
    uint8_t* planes[3] = {};
    int steps[3] = {};
    // The row is widened to ptrdiff_t before the multiplication, so the offset is computed at
    // pointer width and a negative step would work too. For planes 1 and 2 the coordinates are
    // chroma samples, half the luma coordinates in YV12.
    uint8_t At(int p, int x, int y) const { return planes[p][ptrdiff_t(y) * steps[p] + x]; }
};

} // namespace

// Each test gets a fresh chain, settings and fake maker. A test changes the settings, calls
// Configure, hands over the content, and then looks at the stage's items, the blended pixels or
// the calls the fake recorded.
class LayersTest : public ::testing::Test {
protected:
    // The member initialisers have already run when SetUp is called, so maker exists here. It has
    // to be in the services before a frame is run, because that is how the text reaches the fake
    // and not a real renderer.
    void SetUp() override {
        settings.ChainSingleThread = 1;
        settings.PostProcSizeCx = 0;
        settings.services.textImageMaker = maker;
    }
    // Sends one picture through the whole chain. ProcessFrame sets the output pointers and steps
    // itself, so the result is a view and not a copy: read it while pic and the chain are alive
    // and before the next Run.
    FrameLayers Run(Yv12& pic) {
        FrameLayers in, out;
        for (int p = 0; p < 3; ++p)
            in.planes[p] = pic.data[p].data(), in.steps[p] = pic.steps[p];
        chain.ProcessFrame(&settings, in.planes, in.steps, out.planes, out.steps);
        return out;
    }
    // The cast gives null when the stage is of another type. The tests use the result unchecked,
    // so id has to name an overlay stage.
    ImageOverlay* Stage(int id) { return dynamic_cast<ImageOverlay*>(chain.Stage(id)); }
    // Answers every text with a 300 x 40 picture, which the position sums in the tests build on.
    // The test shares ownership with the settings, so it can change the size or read the calls
    // later.
    std::shared_ptr<FakeTextMaker> maker = std::make_shared<FakeTextMaker>(300, 40);
    // Declared before the chain, and so destroyed after it: Configure and ProcessFrame are handed
    // a pointer to this object.
    YvfSettings settings;
    YVimgFilters chain;
};

TEST_F(LayersTest, MessageIsPlacedByPercentOfTheFreeArea) {
    // Positions and margins are percentages of the frame, so on 1280 x 720 a margin of 2 means
    // 25.6 columns and a margin of 1 means 7.2 rows before rounding.
    settings.MsgPosX = 50, settings.MsgMarginX = 2, settings.MsgPosY = 4, settings.MsgMarginY = 1;
    chain.Configure(&settings, {1280, 720}, {1280, 720}, 1.0f);
    chain.SetMessageImage(L"[ hello ]");
    Yv12 pic(1280, 720);
    pic.FillAll(30, 128, 128);
    FrameLayers out = Run(pic);
    auto& items = Stage(StageMessage)->Items();
    // One message makes two items, the shadow set under the first key and the text set under the
    // next. The tests below rely on this order.
    ASSERT_EQ(items.size(), 2u);
    // mx = 26 (25.6 rounded), box 1228: x = 26 + 614 - 150 = 490; my = 7, y = 28 + 7 - 20 = 15.
    const OverlayItem& shadow = items.at(YVimgFilterSubtitles::firstKey);
    const OverlayItem& text = items.at(YVimgFilterSubtitles::firstKey + 1);
    EXPECT_EQ(text.x, 490);
    EXPECT_EQ(text.y, 15);
    EXPECT_EQ(shadow.x, 493) << "the shadow set is shifted by the shadow depth";
    EXPECT_EQ(shadow.y, 18);
    // The three samples tell the layers apart. (490, 15) is the text's own corner. (791, 57) lies
    // past the text, which ends at column 789 and row 54, but inside the shadow, which ends at 792
    // and 57. (489, 15) is one column left of both and keeps the picture's 30.
    EXPECT_EQ(out.At(0, 490, 15), 200);
    EXPECT_EQ(out.At(0, 791, 57), 10);
    EXPECT_EQ(out.At(0, 489, 15), 30);
    auto calls = maker->Calls();
    // Both sets come from a single request to the maker; the text is not drawn once more for its
    // shadow.
    ASSERT_EQ(calls.size(), 1u);
    // The box is the frame less the rounded margin on both sides: 1280 - 2 * 26 = 1228 and 720 - 2
    // * 7 = 706.
    EXPECT_EQ(calls[0].boxWidth, 1228);
    EXPECT_EQ(calls[0].boxHeight, 706);
    EXPECT_EQ(calls[0].style.centre, 0) << "message lines are not centred";
    EXPECT_EQ(calls[0].style.font.styleFlags, 1) << "weight 700 is bold";
    EXPECT_EQ(calls[0].style.font.shadowColour, 0x5F000000u) << "alpha = 255 - 160";
}

TEST_F(LayersTest, TextWiderThanTheBoxStartsLeftOfTheMargin) {
    // Wider than the box of 1228 columns, so the text cannot keep both margins.
    maker->w = 1300;
    settings.MsgPosX = 50, settings.MsgMarginX = 2;
    chain.Configure(&settings, {1280, 720}, {1280, 720}, 1.0f);
    chain.SetMessageImage(L"[ long ]");
    Yv12 pic(1280, 720);
    Run(pic);
    // Centring would put the text at 26 + 614 - 650 = -10, but its right edge must not pass the
    // right margin, which gives 1280 - 26 - 1300 = -46. The smaller value wins and is not pulled
    // back to the left margin, so the start of the text is cut off by the frame.
    EXPECT_EQ(Stage(StageMessage)->Items().at(YVimgFilterSubtitles::firstKey + 1).x, 1280 - 26 - 1300);
}

TEST_F(LayersTest, TopBottom3DDrawsTheMessageInBothHalves) {
    // With mode3D on, sideBySide 0 selects the layout with one view above the other, so each view
    // has 1080 / 2 = 540 rows.
    settings.mode3D = 1, settings.sideBySide = 0;
    chain.Configure(&settings, {1920, 1080}, {1920, 1080}, 1.0f);
    chain.SetMessageImage(L"[ 3D ]");
    Yv12 pic(1920, 1080);
    Run(pic);
    auto& items = Stage(StageMessage)->Items();
    // Shadow and text for each half, in that order: keys 0 and 1 above the first key belong to the
    // upper half, 2 and 3 to the lower.
    ASSERT_EQ(items.size(), 4u);
    const OverlayItem& upper = items.at(YVimgFilterSubtitles::firstKey + 1);
    const OverlayItem& lower = items.at(YVimgFilterSubtitles::firstKey + 3);
    EXPECT_EQ(lower.x, upper.x);
    // Both views need the message at the same place within their half, so the lower copy differs
    // by exactly the height of one half.
    EXPECT_EQ(lower.y, upper.y + 540);
    auto calls = maker->Calls();
    ASSERT_EQ(calls.size(), 2u);
    // Each half is stretched to the full height when shown, so the text is drawn at half height to
    // look right afterwards. The width is untouched in this layout.
    EXPECT_FLOAT_EQ(calls[0].style.font.scaleY, 0.5f);
    EXPECT_FLOAT_EQ(calls[0].style.font.scaleX, 1.0f);
    // The box is measured within one half: 540 rows less 5 at the top and 5 at the bottom, 530 in
    // all.
    EXPECT_EQ(calls[0].boxHeight, 540 - 2 * 5);
}

TEST_F(LayersTest, MessageOffAndSubtitlesOffEmptyTheirStages) {
    chain.Configure(&settings, {320, 240}, {320, 240}, 1.0f);
    chain.SetMessageImage(L"[ on ]");
    Yv12 pic(320, 240);
    Run(pic);
    EXPECT_FALSE(Stage(StageMessage)->Items().empty());
    // The filter passes null while MsgActive is off.
    chain.SetMessageImage(nullptr);
    // Checked before another frame is run: a null message empties the stage at once. The second
    // check after Run makes sure that the old text does not come back with the next frame.
    EXPECT_TRUE(Stage(StageMessage)->Items().empty());
    Run(pic);
    EXPECT_TRUE(Stage(StageMessage)->Items().empty());

    // A 40 byte header directly followed by 16 * 8 pixels of 4 bytes, all 0xFF and so opaque
    // white. The header is copied over the first 40 bytes, and the pixel pointer passed below is
    // the start plus 40.
    std::vector<uint8_t> dib(40 + 16 * 8 * 4, 0xFF);
    BITMAPINFOHEADER h{40, 16, -8, 1, 32, 0, 0, 0, 0, 0, 0};
    std::memcpy(dib.data(), &h, 40);
    chain.SetSubtitleImage(reinterpret_cast<BITMAPINFOHEADER*>(dib.data()), dib.data() + 40);
    Run(pic);
    EXPECT_EQ(Stage(StageSubtitles)->Items().size(), 1u);
    // Here no null picture is passed; the setting alone has to clear the stage when the next frame
    // is run.
    settings.SubActive = 0;
    Run(pic);
    EXPECT_TRUE(Stage(StageSubtitles)->Items().empty());
    // An emptied stage must also drop out of the active list, not just hold no items.
    auto ids = chain.ActiveIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), StageSubtitles), 0);
}

TEST_F(LayersTest, SubtitleBitmapLargerThanTheBoxIsCutNotScaled) {
    chain.Configure(&settings, {100, 60}, {100, 60}, 1.0f);
    std::vector<uint8_t> dib(40 + 200 * 50 * 4);
    BITMAPINFOHEADER h{40, 200, -50, 1, 32, 0, 0, 0, 0, 0, 0};
    std::memcpy(dib.data(), &h, 40);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 200; ++x) {
            // The black pixels are opaque as well, so no part of the bitmap counts as empty and
            // the item's size shows the cut alone.
            uint8_t* px = dib.data() + 40 + (size_t(y) * 200 + x) * 4;
            px[0] = px[1] = px[2] = x < 10 ? 255 : 0; // white left edge, black elsewhere
            px[3] = 255;
        }
    chain.SetSubtitleImage(reinterpret_cast<BITMAPINFOHEADER*>(dib.data()), dib.data() + 40);
    Yv12 pic(100, 60);
    pic.FillAll(128, 128, 128);
    FrameLayers out = Run(pic);
    auto& items = Stage(StageSubtitles)->Items();
    ASSERT_EQ(items.size(), 1u);
    const OverlayItem& item = items.begin()->second;
    // Box 96 x 56 (margins 2 % -> 2 and 1): the bitmap keeps its scale and is cut.
    EXPECT_EQ(item.width, 96);
    EXPECT_EQ(item.height, 50);
    EXPECT_EQ(item.x, 2);
    // If the 200 columns were squeezed into 96, the white edge would be only 4.8 columns wide and
    // column 5 would no longer be white. Opaque white gives (235 * 255 + 128) >> 8 = 234, not 235;
    // opaque black gives 16.
    EXPECT_EQ(out.At(0, item.x + 5, item.y + 5), 234) << "white columns stay 10 wide";
    EXPECT_EQ(out.At(0, item.x + 12, item.y + 5), 16);
}

// A subtitle picture is placed as a whole but made and blended only in the
// bands that hold anything: one item a band, each where its pixels lie in the
// placed picture, on even coordinates of it (so its chroma is the picture's).
TEST_F(LayersTest, SubtitlePictureIsBlendedOnlyWhereItHoldsAnything) {
    chain.Configure(&settings, {200, 100}, {200, 100}, 1.0f);
    constexpr int w = 100, h = 50;
    // All zero means fully transparent, so only the two blocks drawn below count as content.
    std::vector<uint8_t> dib(40 + w * h * 4, 0);
    BITMAPINFOHEADER header{40, w, -h, 1, 32, 0, 0, 0, 0, 0, 0};
    std::memcpy(dib.data(), &header, 40);
    // Fills columns l to r - 1 and rows t to b - 1 with opaque white; right and bottom are
    // exclusive.
    auto block = [&](int l, int t, int r, int b) {
        for (int y = t; y < b; ++y)
            std::memset(dib.data() + 40 + (size_t(y) * w + l) * 4, 0xFF, size_t(r - l) * 4);
    };
    block(10, 5, 30, 10);  // a caption near the top
    block(70, 40, 90, 45); // a line near the bottom
    chain.SetSubtitleImage(reinterpret_cast<BITMAPINFOHEADER*>(dib.data()), dib.data() + 40);
    Yv12 pic(200, 100);
    pic.FillAll(60, 128, 128);
    FrameLayers out = Run(pic);
    // The whole picture's place: box 192 x 96 at (4, 2); x = 4 + 96 - 50 = 50, y = 48 (clamped).
    auto& items = Stage(StageSubtitles)->Items();
    // The rows between the two blocks are empty, so the picture splits into two bands. Their keys
    // follow the order from top to bottom.
    ASSERT_EQ(items.size(), 2u);
    const OverlayItem& caption = items.at(YVimgFilterSubtitles::firstKey);
    const OverlayItem& line = items.at(YVimgFilterSubtitles::firstKey + 1);
    // The numbers fit a border of two pixels around the block, widened to even coordinates.
    // Columns 10 to 30 become 8 to 32, so the width is 24; rows 5 to 10 become 3 to 12 and then 2
    // to 12, so the height is 10.
    EXPECT_EQ(caption.x, 50 + 8);
    EXPECT_EQ(caption.y, 48 + 2);
    EXPECT_EQ(caption.width, 24);
    EXPECT_EQ(caption.height, 10);
    EXPECT_EQ(line.x, 50 + 68);
    EXPECT_EQ(line.y, 48 + 38);
    // Opaque white where the blocks lie, the picture elsewhere.
    EXPECT_EQ(out.At(0, 60, 53), 234);
    EXPECT_EQ(out.At(0, 79, 57), 234);
    // Columns 59 and 80 lie inside the item but just outside the block, which covers 60 to 79. The
    // transparent border must leave the video as it is.
    EXPECT_EQ(out.At(0, 59, 53), 60);
    EXPECT_EQ(out.At(0, 80, 57), 60);
    EXPECT_EQ(out.At(0, 120, 88), 234);
    EXPECT_EQ(out.At(0, 139, 92), 234);
    // Row 70 is row 22 of the subtitle picture, between the two bands.
    EXPECT_EQ(out.At(0, 100, 70), 60);
    // A picture with nothing in it shows nothing.
    std::vector<uint8_t> clear(40 + w * h * 4, 0);
    std::memcpy(clear.data(), &header, 40);
    chain.SetSubtitleImage(reinterpret_cast<BITMAPINFOHEADER*>(clear.data()), clear.data() + 40);
    out = Run(pic);
    EXPECT_TRUE(Stage(StageSubtitles)->Items().empty());
    // The same pic is passed again without a refill, so getting 60 here also shows that the first
    // run did not blend into the input planes.
    EXPECT_EQ(out.At(0, 60, 53), 60);
}

TEST_F(LayersTest, RedrawFlagDrawsTheLastContentAgain) {
    chain.Configure(&settings, {320, 240}, {320, 240}, 1.0f);
    chain.SetWaterMarkImage(L"mark");
    Yv12 pic(320, 240);
    Run(pic);
    EXPECT_EQ(maker->Calls().size(), 1u);
    chain.SetWaterMarkImage(L"");
    Run(pic);
    EXPECT_EQ(maker->Calls().size(), 1u) << "nothing new to draw";
    // The flag asks for a new drawing without any new text, as after a change of style. The layer
    // has to remember its last text for that, and no setter is called in between.
    settings.redraw[TextLayerWatermark] = 1;
    Run(pic);
    auto calls = maker->Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].style.text, L"mark");
    // Were the flag left set, the text would be made again for each following frame.
    EXPECT_EQ(settings.redraw[TextLayerWatermark], 0) << "building the record clears the flag";
}

TEST_F(LayersTest, SubtitleObjectPicturesReachTheVideo) {
    // The filter's part: render the cue at the frame time and hand it to the chain.
    FakeSubtitle subtitle(20, 10, 0xFFFFFFFF, 10000000, 20000000);
    chain.Configure(&settings, {200, 100}, {200, 100}, 1.0f);
    ISubtitle* sub = &subtitle;
    // The subtitle object gets the area inside the margins, 4 columns and 2 rows on each side, so
    // 192 x 96.
    sub->SetFrameSize(200 - 2 * 4, 100 - 2 * 2);
    Yv12 pic(200, 100);
    pic.FillAll(60, 128, 128);
    // Follows one frame in order: set the frame time, ask for the cue, hand the result to the
    // chain, then run the picture. The null bits in the second branch take away the cue of an
    // earlier frame; any other result leaves the chain's picture as it is.
    auto frameAt = [&](int64_t t) {
        settings.frameTime = t;
        BITMAPINFOHEADER header{};
        void* bits = nullptr;
        int64_t start = 0, stop = 0;
        int result = sub->Render(t, &header, &bits, &start, &stop, 1.0f);
        if (result == RenderNewPicture)
            chain.SetSubtitleImage(&header, bits);
        else if (result == RenderNothing || result == RenderFinished)
            chain.SetSubtitleImage(&header, nullptr);
        return Run(pic);
    };
    FrameLayers before = frameAt(5000000);
    // (100, 85) is a point that the cue will cover later, as its 20 x 10 picture spans columns 90
    // to 109 and rows 83 to 92.
    EXPECT_EQ(before.At(0, 100, 85), 60);
    FrameLayers during = frameAt(15000000);
    // posX 50, posY 90 on 200 x 100 with margins 4 and 2: x = 4 + 96 - 10 = 90, y = 2 + 86 - 5 = 83.
    EXPECT_EQ(during.At(0, 90, 83), 234);
    EXPECT_EQ(during.At(0, 89, 83), 60);
    EXPECT_EQ(subtitle.frameW, 192);
    FrameLayers after = frameAt(25000000);
    // The time is past the stop of 20000000. The corner that was white one frame earlier is the
    // video again, so the chain does not hold on to the old cue.
    EXPECT_EQ(after.At(0, 90, 83), 60);
}
