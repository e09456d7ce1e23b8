// The host's picture and text overlay items: records, managers, layout, timing,
// groups and masks.

#include "FakeMakers.h"
#include "TestPictures.h"

#include "filters/yvf/YVimgFilters.h"
#include "filters/yvf/YvfSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

using namespace yvf;
using yvf::test::FakeDecoder;
using yvf::test::FakeTextMaker;
using yvf::test::Yv12;

namespace {

// A packed 24-bit bottom-up DIB of one colour.
std::vector<uint8_t> Dib24(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
    // Rows of a DIB are padded to a multiple of four bytes: 6 pixels take 18 bytes and the row 20.
    // The pixels are therefore addressed by row and not packed one after another.
    size_t row = DibRowBytes(w, 24);
    std::vector<uint8_t> dib(40 + row * h, 0);
    BITMAPINFOHEADER hdr{40, w, h, 1, 24, 0, 0, 0, 0, 0, 0};
    hdr.biSizeImage = 0x7FFFFFFF; // nonsense: copies must be sized from the geometry
    std::memcpy(dib.data(), &hdr, 40);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = dib.data() + 40 + y * row + 3 * x;
            p[0] = b, p[1] = g, p[2] = r;
        }
    return dib;
}

// An item that is shown at every time from 0 on, with the defaults for all else. The record only
// points to dib, so the caller's buffer must live until the item has been added.
IMGOVERLAYINFO2 PictureItem(int id, BITMAPINFOHEADER* dib) {
    IMGOVERLAYINFO2 r = DefaultImageOverlayInfo();
    r.id = id;
    r.pictureDib = dib;
    r.start = 0;
    r.end = INT64_MAX;
    return r;
}

} // namespace

class OverlayItemsTest : public ::testing::Test {
protected:
    // Both fakes go in before a test configures the chain, so texts and picture files are answered
    // without a real renderer or decoder.
    void SetUp() override {
        settings.ChainSingleThread = 1;
        settings.PostProcSizeCx = 0;
        settings.services.textImageMaker = maker;
        settings.services.pictureDecoder = decoder;
    }
    void Configure(int w, int h) { chain.Configure(&settings, {w, h}, {w, h}, 1.0f); }
    // Does only the overlay step for one frame time and sends no picture through the chain; the
    // tests look at the items it leaves behind.
    void Pass(int64_t time) {
        settings.frameTime = time;
        chain.PrepareOverlayImages();
    }
    ImageOverlay* Stage() { return dynamic_cast<ImageOverlay*>(chain.Stage(StageOverlay)); }
    // Every text comes out as 40 x 20, whatever it says.
    std::shared_ptr<FakeTextMaker> maker = std::make_shared<FakeTextMaker>(40, 20);
    // Serves pictures from its files map, keyed by path; a test puts in what it wants to be found.
    std::shared_ptr<FakeDecoder> decoder = std::make_shared<FakeDecoder>();
    YvfSettings settings;
    YVimgFilters chain;
};

TEST_F(OverlayItemsTest, ManagersCopyReplaceAndReadBack) {
    auto dib = Dib24(6, 4, 1, 2, 3);
    IMGOVERLAYINFO2 a = PictureItem(3, reinterpret_cast<BITMAPINFOHEADER*>(dib.data()));
    std::wcscpy(a.picturePath, L"/tmp/a.png");
    // Add returns the item's index, so the first one gets 0. Failure is -1.
    EXPECT_EQ(settings.imageOverlays.Add(&a), 0);
    // Byte 40 is the first one after the header, the blue of the first pixel. Get must still show
    // the old value 1 below.
    dib[40] = 99; // the manager holds its own copy
    IMGOVERLAYINFO2 back;
    // Get fills the record with copies that belong to the caller, so both DIB pointers are
    // released with free. There is no mask here; free accepts null.
    ASSERT_EQ(settings.imageOverlays.Get(3, &back), 0);
    EXPECT_STREQ(back.picturePath, L"/tmp/a.png");
    ASSERT_NE(back.pictureDib, nullptr);
    EXPECT_NE(reinterpret_cast<uint8_t*>(back.pictureDib), dib.data());
    EXPECT_EQ(reinterpret_cast<uint8_t*>(back.pictureDib)[40], 1);
    std::free(back.pictureDib);
    std::free(back.maskDib);

    IMGOVERLAYINFO2 b = PictureItem(4, nullptr);
    EXPECT_EQ(settings.imageOverlays.Add(&b), 1);
    // Item 3 leaves index 0, item 4 moves up to it, and item 3 is put in again at index 1. An
    // index is therefore good only until the next Add.
    EXPECT_EQ(settings.imageOverlays.Add(&a), 1) << "a replaced item moves to the end";
    EXPECT_EQ(settings.imageOverlays.FindIndex(4), 0);
    IMGOVERLAYINFO2 negative = PictureItem(-1, nullptr);
    // A negative id and a null record are both refused with -1, as are an unknown id and a null
    // target in Get.
    EXPECT_EQ(settings.imageOverlays.Add(&negative), -1);
    EXPECT_EQ(settings.imageOverlays.Add(nullptr), -1);
    EXPECT_EQ(settings.imageOverlays.Get(77, &back), -1);
    EXPECT_EQ(settings.imageOverlays.Get(3, nullptr), -1);

    GROUPOVERLAYINFO g{};
    g.id = 0x10005; // compared as 16 bits: 5
    g.active = 1;
    EXPECT_EQ(settings.groupOverlays.Add(&g), 0);
    // Finds the group by the low 16 bits of the id it was added with, and reports whether there
    // was such a group.
    EXPECT_TRUE(settings.groupOverlays.SetActive(5, 0));
    GROUPOVERLAYINFO gb{};
    EXPECT_EQ(settings.groupOverlays.Get(5, &gb), 0);
    EXPECT_EQ(gb.active, 0);
    EXPECT_FALSE(settings.groupOverlays.SetActive(6, 1));
}

TEST_F(OverlayItemsTest, PictureIsPlacedInsideTheMargins) {
    Configure(1280, 720);
    auto dib = Dib24(200, 100, 255, 255, 255);
    IMGOVERLAYINFO2 r = PictureItem(1, reinterpret_cast<BITMAPINFOHEADER*>(dib.data()));
    // The margin is 5 % of 1280 = 64, leaving a box of 1152 columns. At 100 % the centre would be
    // on the box's right edge and the picture would start at 1116, so it is pushed back until its
    // right edge meets the margin at 1216.
    r.posX = 100, r.marginX = 5, r.posY = 50;
    settings.imageOverlays.Add(&r);
    Pass(0);
    RECT rect;
    ASSERT_TRUE(chain.GetOverlayItemRect(1, rect));
    EXPECT_EQ(rect.left, 1016); // min(1280 - 64 - 200, 1152 + 64 - 100)
    EXPECT_EQ(rect.right, 1216);
    // At 50 % the centre is the middle of the frame whatever the margin: 360 - 50 = 310.
    EXPECT_EQ(rect.top, 310);
    auto ids = chain.ActiveIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), StageOverlay), 1);
}

TEST_F(OverlayItemsTest, FadeRedrawsWithRisingOpacityAndEndsOnTime) {
    Configure(320, 240);
    auto dib = Dib24(40, 20, 255, 255, 255);
    IMGOVERLAYINFO2 r = PictureItem(2, reinterpret_cast<BITMAPINFOHEADER*>(dib.data()));
    // Times are in units of 100 ns: shown from second 10 to second 20, with one second of fading
    // at each end.
    r.start = 100000000, r.end = 200000000, r.fade = 1;
    settings.imageOverlays.Add(&r);
    Pass(50000000);
    EXPECT_TRUE(Stage()->Items().empty()) << "before its start";
    Pass(102500000); // a quarter into the fade-in: opacity 16383
    ASSERT_EQ(Stage()->Items().count(2), 1u);
    EXPECT_EQ(Stage()->Items().at(2).weights[0][0], 255 - 63) << "alpha 255 x (int)(0.25 x 255) / 255";
    Pass(107500000);
    // Three quarters into the fade: 0.75 * 255 = 191.25, cut to 191. The weight is the video's
    // share, so it falls as the picture appears.
    EXPECT_EQ(Stage()->Items().at(2).weights[0][0], 255 - 191);
    Pass(150000000);
    // Between the two fades the opaque picture hides the video completely.
    EXPECT_EQ(Stage()->Items().at(2).weights[0][0], 0);
    Pass(199000000); // last second: fading out
    // One tenth of the last second is left, so about a tenth of the opacity remains.
    EXPECT_GT(Stage()->Items().at(2).weights[0][0], 200);
    Pass(200000000);
    // The end time itself no longer belongs to the item, and the stage leaves the active list
    // together with its last item.
    EXPECT_TRUE(Stage()->Items().empty()) << "gone at its end";
    auto ids = chain.ActiveIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), StageOverlay), 0);
}

TEST_F(OverlayItemsTest, GroupsPlaceScaleAndHideTheirItems) {
    Configure(640, 360);
    GROUPOVERLAYINFO g{};
    // refWidth is the frame width the group was laid out for. This frame is 640 wide and the
    // reference 320, so sizes and offsets in the group count double.
    g.id = 9, g.active = 1, g.posX = 0, g.posY = 0, g.width = 200, g.height = 100, g.refWidth = 320;
    settings.groupOverlays.Add(&g);
    RECT gr;
    ASSERT_TRUE(chain.GetGroupRect(9, gr));
    EXPECT_EQ(gr.left, 0);
    EXPECT_EQ(gr.right, 400) << "scale 640 / 320";
    EXPECT_FALSE(chain.GetGroupRect(10, gr));

    auto dib = Dib24(20, 10, 0, 0, 255);
    IMGOVERLAYINFO2 r = PictureItem(5, reinterpret_cast<BITMAPINFOHEADER*>(dib.data()));
    // Within a group a position is counted from 100: 130 is 30 right of the group's left edge and
    // 110 is 10 below its top. Doubled, that is 60 and 20, the values checked below.
    r.groupId = 9, r.posX = 100 + 30, r.posY = 100 + 10;
    settings.imageOverlays.Add(&r);
    TXTOVERLAYINFO t = DefaultTextOverlayInfo();
    t.id = 5, t.groupId = 9, t.posX = 100, t.posY = 100, t.boxWidth = 100, t.end = INT64_MAX;
    std::wcscpy(t.text, L"caption");
    settings.textOverlays.Add(&t);
    Pass(0);
    RECT pr;
    ASSERT_TRUE(chain.GetOverlayItemRect(5, pr));
    EXPECT_EQ(pr.left, 60);
    EXPECT_EQ(pr.top, 20);
    // The picture is scaled with its group as well, from 20 columns to 40.
    EXPECT_EQ(pr.right - pr.left, 40);
    // The text's sets live under keys of their own: the picture with the same id stays.
    EXPECT_EQ(Stage()->Items().count(YVimgFilterOverlay::TextKey(5, 0)), 1u);
    EXPECT_EQ(Stage()->Items().count(YVimgFilterOverlay::TextKey(5, 1)), 1u);
    auto calls = maker->Calls();
    ASSERT_EQ(calls.size(), 1u);
    // The box width is the text's own 100 doubled. The height of 200 is the group's 100 doubled.
    EXPECT_EQ(calls[0].boxWidth, 200);
    EXPECT_EQ(calls[0].boxHeight, 200);

    settings.groupOverlays.SetActive(9, 0);
    Pass(1);
    // One switch on the group has to take out the picture and both sets of the text, while the
    // items themselves stay in their managers.
    EXPECT_TRUE(Stage()->Items().empty()) << "picture and text hidden with their group";
    settings.groupOverlays.SetActive(9, 1);
    Pass(2);
    // The picture plus the two sets of the text. The text is requested from the maker a second
    // time, as its sets were dropped while the group was hidden.
    EXPECT_EQ(Stage()->Items().size(), 3u) << "drawn again";
    EXPECT_EQ(maker->Calls().size(), 2u);
    // Takes effect at once, without another Pass. Both text sets go and the picture with the same
    // id stays.
    EXPECT_TRUE(chain.RemoveOverlayText(5));
    EXPECT_EQ(Stage()->Items().size(), 1u);
}

TEST_F(OverlayItemsTest, PictureFilesWithMasks) {
    Configure(320, 240);
    // A picture file whose lower half is its mask: top white, mask left half white.
    PixelBlock file;
    // Twice as high as the picture it stands for: rows 0 to 7 are the picture, rows 8 to 15 its
    // mask.
    file.width = 8, file.height = 16;
    file.pixels.assign(8 * 16 * 4, 255);
    for (int y = 8; y < 16; ++y)
        for (int x = 4; x < 8; ++x)
            std::memset(file.pixels.data() + (y * 8 + x) * 4, 0, 3);
    // The only path the decoder knows. The mask name set below has no entry, so the mask has to
    // come out of this file's own lower half.
    decoder->files[L"/pics/logo.png"] = file;
    IMGOVERLAYINFO2 r = PictureItem(1, nullptr);
    std::wcscpy(r.picturePath, L"/pics/logo.png");
    std::wcscpy(r.mask, L"m");
    // Without margins the small picture is placed in the full frame, so the margins have no part
    // in the result.
    r.marginX = r.marginY = 0;
    settings.imageOverlays.Add(&r);
    Pass(0);
    ASSERT_EQ(Stage()->Items().count(1), 1u);
    const OverlayItem& item = Stage()->Items().at(1);
    EXPECT_EQ(item.width, 8);
    EXPECT_EQ(item.height, 8) << "the picture is the upper half";
    // White mask: luma 255 premultiplied by 255/256 = 254, times the picture's
    // alpha 255/256 = 253, so the picture covers all but 2/256.
    EXPECT_EQ(item.weights[0][0], 2);
    // The black half of the mask was written with three bytes a pixel, which leaves its alpha at
    // 255. That it hides the picture shows that the mask is read from the colour and not from the
    // alpha.
    EXPECT_EQ(item.weights[0][7], 255) << "black mask: the video shows through";
    EXPECT_EQ(item.weights[1][0], 2);
    // Chroma has half the width, so its column 3 covers luma columns 6 and 7, in the black half.
    EXPECT_EQ(item.weights[1][3], 255);

    // A picture file that cannot be read draws nothing visible.
    IMGOVERLAYINFO2 missing = PictureItem(2, nullptr);
    std::wcscpy(missing.picturePath, L"/pics/missing.png");
    // With no picture to take a size from, the item gets its size from the record.
    missing.width = 16, missing.height = 16;
    settings.imageOverlays.Add(&missing);
    Pass(1);
    ASSERT_EQ(Stage()->Items().count(2), 1u);
    // The item is there, but its weight of 255 leaves the video unchanged, so a bad path costs no
    // picture and stops no other item.
    EXPECT_EQ(Stage()->Items().at(2).weights[0][0], 255);
}
