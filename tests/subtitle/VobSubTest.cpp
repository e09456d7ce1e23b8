/*
 * Exercises VobSub support from index text up to rendered frames. The first tests hand index text
 * to CVobSubFile and single units to CVobSubImage; later ones write an index and its .sub into a
 * temporary folder and load the pair through CVobSubFile or FileSubtitle. Fixture units hold only
 * pixels of value 1, so palette entry 1 decides their colour, and decoding adds a transparent
 * frame one pixel wide. Index entries count milliseconds, while FileSubtitle takes and returns
 * times in units of 100 ns.
 */
#include "subtitle/FileSubtitle.h"
#include "subtitle/VobSub.h"

#include "TestSupport.h"
#include "VobSubFixture.h"

#include "platform/core/WinError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

using namespace vek::subtitle;
using namespace subtitle_test;
using namespace vobsub_fixture;

namespace {

const char kIndex[] = "# VobSub index file, v7 (do not modify this line!)\n";

} // namespace

// Loads one text with many keys and compares the parsed fields, then goes through texts that must
// be refused. The version line has no leading "#" here but has one in LoadQueryAndDraw, and both
// forms must load.
TEST(VobSubIndex, KeysAndErrors) {
    CVobSubFile f;
    ASSERT_TRUE(f.LoadIndexText(
        "VobSub index file, v7\nsize: 720x480\norg: 10, 20\nscale: 100%, 90%\nalpha: 100%\n"
        "smooth: OFF\nfadein/out: 50, 60\nalign: on at center bottom\ntime offset: -00:00:01:500\n"
        "forced subs: off\nlangidx: 0\n"
        "palette: 000000, ff0000, 00ff00, 0000ff, 111111, 222222, 333333, 444444, 555555, "
        "666666, 777777, 888888, 999999, aaaaaa, bbbbbb, cccccc\n"
        "custom colors: ON, tridx: 1000, colors: 000000, ffffff, 808080, 000000\n"
        "id: en, index: 0\nalt: English subs\ndelay: -00:00:02:000\n"
        "timestamp: 00:00:05:000, filepos: 000000000\ntimestamp: 00:00:04:000, filepos: 000000800\n"
        "timestamp: 00:00:09:000, filepos: 000001000\n"));
    EXPECT_EQ(f.version, 7);
    EXPECT_EQ(f.originX, 10);
    EXPECT_EQ(f.scaleY, 90);
    EXPECT_TRUE(f.aligned);
    EXPECT_EQ(f.alignH, 1);
    EXPECT_EQ(f.alignV, 2);
    // The offset is only stored at this stage. The starts checked below come from the delay alone,
    // as in 5000 − 2000 = 3000.
    EXPECT_EQ(f.timeOffset, -1500);
    EXPECT_EQ(f.palette[1], 0xFF0000u);
    EXPECT_TRUE(f.userColoursOn);
    // In "tridx: 1000" the first digit belongs to colour 0 and sets bit 0 of the mask. Colour 0
    // therefore gets alpha 0, while colour 1 stays opaque.
    EXPECT_EQ(f.transparencyMask, 1);
    EXPECT_EQ(f.userColours[0] >> 24, 0u);
    EXPECT_EQ(f.userColours[1], 0xFFFFFFFFu);
    EXPECT_EQ(f.languages[0].id, 0x409);
    EXPECT_EQ(f.languages[0].name, L"English");
    EXPECT_EQ(f.languages[0].altName, L"English subs");
    ASSERT_EQ(f.languages[0].entries.size(), 3u);
    // The delay of −2000 turns 5000 into 3000. It would turn 4000 into 2000, before the previous
    // entry, so the start is held at 3000 and the delay shrinks to 3000 − 4000 = −1000. The last
    // entry uses that smaller delay: 9000 − 1000 = 8000.
    EXPECT_EQ(f.languages[0].entries[0].start, 3000);
    EXPECT_EQ(f.languages[0].entries[1].start, 3000); // a negative delay never goes backwards
    EXPECT_EQ(f.languages[0].entries[2].start, 8000); // the delay became −1000 ms
    EXPECT_EQ(f.languages[0].entries[1].filePosition, 0x800);

    // Apart from the first two, these start with a good version line, so the refusal must come
    // from what follows: a space before the colon, a zero size, "alt" before any "id", index 32, a
    // timestamp without milliseconds, or a palette of three colours instead of sixteen.
    const char* bad[] = {
        "VobSub index file, v8\n",
        "not an index\n",
        "VobSub index file, v7\nsize : 720x480\n",
        "VobSub index file, v7\nsize: 0x0\n",
        "VobSub index file, v7\nalt: x\n",
        "VobSub index file, v7\nid: en, index: 32\n",
        "VobSub index file, v7\nsmooth: maybe\n",
        "VobSub index file, v7\nalign: on at middle\n",
        "VobSub index file, v7\nid: en, index: 0\ntimestamp: 00:00:01, filepos: 0\n",
        "VobSub index file, v7\npalette: 1, 2, 3\n",
        "VobSub index file, v7\nunknown: 1\n",
    };
    for (const char* text : bad) {
        // A fresh object for each text keeps one failed load from influencing the next.
        CVobSubFile g;
        EXPECT_FALSE(g.LoadIndexText(text)) << text;
    }
    // Switching alignment off clears only the flag; the horizontal choice from the earlier line is
    // kept. The first line also shows that the word "at" may be left out.
    CVobSubFile off;
    ASSERT_TRUE(off.LoadIndexText("VobSub index file, v7\nalign: on center bottom\nalign: off\n"));
    EXPECT_FALSE(off.aligned);
    EXPECT_EQ(off.alignH, 1);
    (void)kIndex;
}

// Decodes a complete unit and checks delay, colours and frame, then passes units whose control
// data is cut short or points outside.
TEST(VobSubUnits, ControlAndDecoding) {
    CVobSubImage img;
    uint32_t palette[16] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    uint32_t user[4] = {};
    // Twenty lines of 2 bytes follow the 4-byte header, so the control block starts at 44. It
    // takes 24 bytes, and the block with the stop command follows at 68, for 74 bytes in all.
    const auto unit = MakeUnit(100, 200, 100, 20, false, 900);
    ASSERT_TRUE(img.DecodeImage(unit.data(), static_cast<int>(unit.size()), (unit[2] << 8) | unit[3], false,
                                0, palette, user));
    // One tick is 1024/90 ms, so 900 ticks give 10,240 ms.
    EXPECT_EQ(img.delay, 900 * 1024 / 90);
    EXPECT_FALSE(img.forced);
    // The pixel map: value 0 is palette 0 with alpha 0, value 1 palette 1 opaque.
    EXPECT_EQ(img.pixelMap[0], 0x00);
    // The low nibble is the palette index from colour word 0x3210 and the high nibble the contrast
    // from 0xFFF0. Value 1 takes the second nibble from the right in both, 1 and F.
    EXPECT_EQ(img.pixelMap[1], 0xF1);
    // A 100 × 20 visible block becomes 102 × 22 with a transparent frame.
    EXPECT_EQ(img.area.left, 99);
    EXPECT_EQ(img.area.top, 199);
    EXPECT_EQ(img.area.right - img.area.left, 102);
    EXPECT_EQ(img.area.bottom - img.area.top, 22);
    EXPECT_EQ(img.pixels[0], 0u);
    // Index 102 + 1 is the second pixel of the second row, the first one inside the frame. It has
    // alpha FF and the red of palette entry 1.
    EXPECT_EQ(img.pixels[102 + 1], 0xFFFF0000u);

    // Broken control chains stop without reading past the unit.
    std::vector<uint8_t> broken = unit;
    // The low byte of "next" is 0x44, so the offset becomes 0xFF44, or 65,348, in a unit of 74
    // bytes. The call only has to return; its result is not checked.
    broken[(unit[2] << 8 | unit[3]) + 2] = 0xFF; // "next" beyond the unit
    CVobSubImage other;
    other.ParseControl(broken.data(), static_cast<int>(broken.size()), (unit[2] << 8) | unit[3]);
    // The header gives a length of 6 and a control offset of 4, which leaves two bytes where a
    // control block needs at least four for its delay and next offset.
    std::vector<uint8_t> tiny = {0, 6, 0, 4, 0, 4};
    CVobSubImage t;
    EXPECT_FALSE(t.DecodeImage(tiny.data(), 6, 4, false, 0, palette, user));
    CVobSubImage z;
    // Here the control offset passed in, 200, already lies beyond the 6 bytes.
    EXPECT_FALSE(z.DecodeImage(tiny.data(), 6, 200, false, 0, palette, user));
}

TEST(VobSubImage, DeclaredAreaBeyondTheDataAllocatesOnlyWhatTheRunsReach) {
    // 29 bytes declaring a 3,341 x 3,312 area (once 2 x 44 MB of buffers
    // zeroed and scanned per decode): every line takes at least a byte of runs.
    const std::vector<uint8_t> unit = {0x01, 0x02, 0x00, 0x00, 0x00, 0x05, 0x01, 0x01, 0x53, 0x02,
                                       0x00, 0x00, 0x05, 0x01, 0x3D, 0x1F, 0x01, 0x1D, 0x00, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x53, 0x02, 0x00};
    const uint32_t palette[16] = {0, 0xFFFFFF, 0x808080, 0xFF0000};
    const uint32_t user[4] = {0, 0xFFFFFFFF, 0xFF808080, 0};
    CVobSubImage image;
    image.ParseControl(unit.data(), static_cast<int>(unit.size()), 0);
    // The area command read last counts: x runs from 0x013 to 0xD1F, 3,341 columns, and y from
    // 0x011 to 0xD00, 3,312 lines.
    EXPECT_GT(image.area.bottom - image.area.top, 3000);
    // The result is ignored because only the memory used matters here, whether or not a picture
    // comes out.
    image.DecodeImage(unit.data(), static_cast<int>(unit.size()), 0, true, 2, palette, user);
    // For 29 bytes the limit is 58 lines, and 4096 × 58 = 237,568 buffer elements, against about
    // 11 million pixels in the declared area.
    EXPECT_LE(image.allocatedHeight, 2 * static_cast<int>(unit.size()));
    EXPECT_LE(image.decodeBuffer.size(), static_cast<size_t>(4096) * 2 * unit.size());

    // A real picture keeps every line it draws when its area is declared far taller.
    std::vector<uint8_t> tall = MakeUnit(100, 200, 100, 20, false, 900);
    CVobSubImage reference;
    ASSERT_TRUE(reference.DecodeImage(tall.data(), static_cast<int>(tall.size()), (tall[2] << 8) | tall[3], false,
                                      0, palette, user));
    const size_t control = (tall[2] << 8) | tall[3];
    // The search starts after the 4 bytes of delay and next offset. The commands ahead of the area
    // command contain no byte 0x05, so the first match is the command itself.
    for (size_t at = control + 4; at + 6 < tall.size(); ++at)
        if (tall[at] == 0x05) { // the area command: bottom becomes 4095
            // This byte is shared: its high nibble is the end of the top coordinate and must stay,
            // while its low nibble starts the bottom one. 0x80 becomes 0x8F, and with 0xFF after
            // it the bottom reads 0xFFF.
            tall[at + 5] = static_cast<uint8_t>((tall[at + 5] & 0xF0) | 0x0F);
            tall[at + 6] = 0xFF;
            break;
        }
    CVobSubImage declared;
    ASSERT_TRUE(declared.DecodeImage(tall.data(), static_cast<int>(tall.size()), (tall[2] << 8) | tall[3], false,
                                     0, palette, user));
    // The lines that were declared but not drawn must be trimmed away, leaving the same area as
    // the reference, 199 to 221 from top to bottom.
    EXPECT_EQ(declared.area.top, reference.area.top);
    EXPECT_EQ(declared.area.bottom, reference.area.bottom);
    EXPECT_EQ(declared.area.right, reference.area.right);
}

// Follows two packs and a three-entry index through loading, time queries and drawing at a larger
// frame size.
TEST(VobSubFiles, LoadQueryAndDraw) {
    TempDir dir;
    std::string sub;
    sub += Pack(MakeUnit(100, 400, 100, 20, false), 0);   // entry 1: no stop, gap to the next
    sub += Pack(MakeUnit(200, 400, 50, 10, true, 90), 0); // entry 2: forced, stops after 1024 ms
    // Each pack is 2048 bytes, so the second unit sits at filepos 0x800, which the index writes in
    // hexadecimal. The third entry points to 0x100000, far past the 4096 bytes written.
    dir.Write("movie.sub", sub);
    dir.Write("movie.idx", "# VobSub index file, v7 (do not modify this line!)\nsize: 720x480\n"
                           "palette: 000000, ff0000, 00ff00, 0000ff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0\n"
                           "langidx: 0\nid: en, index: 0\ntimestamp: 00:00:01:000, filepos: 000000000\n"
                           "timestamp: 00:00:05:000, filepos: 000000800\n"
                           "timestamp: 00:00:20:000, filepos: 000100000\n");
    // The name given serves to find movie.idx and movie.sub, so an upper-case extension or none at
    // all must work too.
    for (const char* name : {"movie.SUB", "movie.idx", "movie", "movie.avi"}) {
        CVobSubFile f;
        EXPECT_EQ(f.LoadVobSub(dir.WPath(name)), std::string(name) != "movie.avi") << name; // "movie.avi.idx"
    }
    // The .smi extension is refused even though movie.idx and movie.sub lie beside it.
    CVobSubFile smi;
    EXPECT_FALSE(smi.LoadVobSub(dir.WPath("movie.smi")));

    FileSubtitle subtitle;
    const int codePages[2] = {-1, 949};
    ASSERT_TRUE(subtitle.Load(dir.WPath("movie.idx"), codePages, 0xFFFFFF));
    EXPECT_EQ(subtitle.GetKind(), 0);
    ASSERT_TRUE(subtitle.vobSub);
    const auto& entries = subtitle.vobSub->languages[0].entries;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].stop, 5000); // no stop command: lasts until the next entry
    EXPECT_EQ(entries[1].stop, 5000 + 1024);
    EXPECT_TRUE(entries[1].forced);
    EXPECT_EQ(entries[2].stop, 20000); // its unit cannot be read: never shown
    int count = 0;
    subtitle.GetTracks(&count, nullptr);
    EXPECT_EQ(count, 1);
    wchar_t* text = nullptr;
    // Two seconds lies inside entry 0, which runs from 1000 to 5000 ms, so the refusal comes from
    // the entry being a picture without text and not from a gap.
    EXPECT_FALSE(subtitle.GetText(2 * 10000000LL, &text, nullptr, nullptr));

    subtitle.SetFrameSize(1280, 720);
    BITMAPINFOHEADER header{};
    void* bits = nullptr;
    int64_t start = 0, stop = 0;
    // Half a second is before the first entry, so there is nothing to draw.
    EXPECT_EQ(subtitle.Render(5000000, &header, &bits, &start, &stop, 1.0f), RenderNothing);
    ASSERT_EQ(subtitle.Render(2 * 10000000LL, &header, &bits, &start, &stop, 1.0f), RenderNewPicture);
    EXPECT_EQ(header.biWidth, 1280);
    // A negative height marks a top-down bitmap, with row 0 at the top. The pixel lookup below
    // relies on that order.
    EXPECT_EQ(header.biHeight, -720);
    EXPECT_EQ(start, 1 * 10000000LL);
    EXPECT_EQ(stop, 5 * 10000000LL);
    // The block lands scaled by 1280/720 and 720/480, upright, red over transparency.
    const uint8_t* p = static_cast<uint8_t*>(bits);
    // Pixels are 4 bytes in the order blue, green, red, alpha, so index 3 is alpha, 2 red and 0
    // blue.
    auto at = [&](int x, int y) { return p + (static_cast<size_t>(y) * 1280 + x) * 4; };
    EXPECT_EQ(at(0, 0)[3], 0);
    EXPECT_EQ(at(5, 710)[3], 0);
    // The source point (150, 410) lies within the block of x 100 to 199 and y 400 to 419. It maps
    // to (266, 615) in the 1280 x 720 frame.
    const uint8_t* inside = at(150 * 1280 / 720, 410 * 720 / 480);
    EXPECT_GT(inside[3], 200);
    EXPECT_GT(inside[2], 150);
    EXPECT_LT(inside[0], 30);
    // Adjacent entries by time.
    EXPECT_EQ(subtitle.GetAdjacentCueTime(0, 2 * 10000000LL, 0), 5 * 10000000LL);
    // A first argument of 0 asks for the next start and 1 for the previous one. At 2 s entry 0 is
    // showing, so nothing comes before it; at 5.5 s entry 1 is showing and the previous start is 1
    // s.
    EXPECT_EQ(subtitle.GetAdjacentCueTime(1, 2 * 10000000LL, 0), kNoTime); // entry 0 does not exist
    EXPECT_EQ(subtitle.GetAdjacentCueTime(1, 55000000, 0), 1 * 10000000LL);
    EXPECT_EQ(subtitle.GetAdjacentCueTime(0, 3 * 10000000LL, 0), 5 * 10000000LL);
    // Only forced subpictures when the index says so.
    subtitle.vobSub->onlyForced = true;
    // Entry 0 is not forced and disappears, while entry 1 is forced and still shows at 5.5 s,
    // before its stop at 6.024 s. Null start and stop pointers are accepted.
    EXPECT_EQ(subtitle.Render(2 * 10000000LL, &header, &bits, nullptr, nullptr, 1.0f), RenderNothing);
    EXPECT_EQ(subtitle.Render(55000000, &header, &bits, nullptr, nullptr, 1.0f), RenderNewPicture);
}

// Cue areas that change shape from one unit to the next, as on DVDs: a
// 400 x 25 area after a 100 x 100 one has no more pixels but a larger
// transparent frame, and each is drawn whole where it belongs.
TEST(VobSubFiles, UnitsOfChangingShapeDrawnInTurn) {
    TempDir dir;
    struct Unit {
        int x, y, w, h;
    };
    // With the frame, 100 x 100 becomes 102 x 102 = 10,404 pixels, but 400 x 25 becomes 402 x 27 =
    // 10,854. A buffer sized for the first unit is therefore too small for the second, although
    // both blocks hold 10,000 pixels.
    const Unit units[] = {{300, 100, 100, 100}, {100, 400, 400, 25}, {200, 300, 30, 150}, {20, 20, 680, 12}};
    std::string sub, idx = "VobSub index file, v7\nsize: 720x480\n"
                           "palette: 000000, ff0000, 00ff00, 0000ff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0\n"
                           "langidx: 0\nid: en, index: 0\n";
    for (size_t i = 0; i < std::size(units); ++i) {
        // A pack has room for 2019 bytes after its 29 bytes of headers, and Pack does not split
        // units. The largest one here, 150 lines high, takes 328 bytes.
        sub += Pack(MakeUnit(units[i].x, units[i].y, units[i].w, units[i].h, false), 0);
        char line[80];
        // Entries start at 1, 3, 5 and 7 s, with file positions 0, 800, 1000 and 1800 in
        // hexadecimal, one pack apart.
        std::snprintf(line, sizeof line, "timestamp: 00:00:%02zu:000, filepos: %09zx\n", 1 + 2 * i, i * 2048);
        idx += line;
    }
    dir.Write("shapes.sub", sub);
    dir.Write("shapes.idx", idx);
    FileSubtitle subtitle;
    const int codePages[2] = {-1, 949};
    ASSERT_TRUE(subtitle.Load(dir.WPath("shapes.idx"), codePages, 0xFFFFFF));
    // The frame matches the index size, so nothing is scaled and the probes below can use the
    // unit's own coordinates.
    subtitle.SetFrameSize(720, 480);
    for (size_t i = 0; i < std::size(units); ++i) {
        SCOPED_TRACE(i);
        const Unit& u = units[i];
        BITMAPINFOHEADER header{};
        void* bits = nullptr;
        // Each query falls half a second after its entry starts: 1.5, 3.5, 5.5 and 7.5 s.
        ASSERT_EQ(subtitle.Render((1 + 2 * static_cast<int64_t>(i)) * 10000000LL + 5000000, &header, &bits,
                                  nullptr, nullptr, 1.0f),
                  RenderNewPicture);
        ASSERT_EQ(subtitle.vobSub->image.area.right - subtitle.vobSub->image.area.left, u.w + 2);
        ASSERT_EQ(subtitle.vobSub->image.area.bottom - subtitle.vobSub->image.area.top, u.h + 2);
        const uint8_t* p = static_cast<uint8_t*>(bits);
        auto alpha = [&](int x, int y) { return p[(static_cast<size_t>(y) * 720 + x) * 4 + 3]; };
        // Opaque red at the corners of the block, transparent just outside it.
        for (const auto& [x, y] : {std::pair{u.x + 1, u.y + 1}, std::pair{u.x + u.w - 2, u.y + u.h - 2}})
            EXPECT_GT(alpha(x, y), 200) << x << "," << y;
        // The probes lie beyond the one-pixel frame, to the left, right and below. They stay
        // inside 720 x 480 for every unit: the widest one ends at 699 and is probed at 702.
        for (const auto& [x, y] : {std::pair{u.x - 3, u.y}, std::pair{u.x + u.w + 2, u.y + u.h - 1},
                                   std::pair{u.x, u.y + u.h + 2}})
            EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
    }
}

// The origin is the bottom centre of the picture. Horizontally 360 − 51 = 309 and 360 + 51 = 411
// scale by 1280/720 to 549.33 and 730.67, giving 549 and 731. Vertically 460 − 22 = 438 and 460
// scale by 1.5 to 657 and 690.
TEST(VobSubFiles, PlacementAlignedAtCentreBottom) {
    CVobSubSettings s;
    s.aligned = true;
    s.alignH = 1;
    s.alignV = 2;
    s.originX = 360;
    s.originY = 460;
    const RECT area{0, 0, 102, 22};
    const RECT r = s.PlaceRect(area, 1280, 720);
    EXPECT_EQ(r.left, 549);
    EXPECT_EQ(r.top, 657);
    EXPECT_EQ(r.right, 731);
    EXPECT_EQ(r.bottom, 690);
}

// A v5 index has no palette here, so loading depends on old.ifo: it fails without the file,
// succeeds with a well-formed one and fails again when the offsets in it lead outside.
TEST(VobSubFiles, OldIndexNeedsTheDiscPalette) {
    TempDir dir;
    dir.Write("old.idx", "VobSub index file, v5\nsize: 720x480\n");
    dir.Write("old.sub", "");
    CVobSubFile f;
    EXPECT_FALSE(f.LoadVobSub(dir.WPath("old.idx")));
    std::string ifo(3 * 2048, '\0');
    // Numbers in the file are big-endian, so a small value goes into the last byte of its four.
    // Sector 1 starts at byte 2048, and the offset 16 is counted from there.
    ifo[0xCC + 3] = 1;         // sector 1
    ifo[2048 + 12 + 3] = 0x10; // offset 16
    // The palette starts at 2048 + 16 + 164 = 2228 with 4 bytes per colour, so entry 1 is at 2232.
    const size_t at = 2048 + 16 + 0xA4;
    // Luma 235 is white in video range and chroma 128 is neutral, so the colour converts to
    // 0xFFFFFF.
    const uint8_t entry[4] = {0, 235, 128, 128}; // white
    std::memcpy(ifo.data() + at + 4, entry, 4);
    dir.Write("old.ifo", ifo);
    ASSERT_TRUE(f.LoadVobSub(dir.WPath("old.idx")));
    EXPECT_EQ(f.palette[1], 0xFFFFFFu);
    // The 300 bytes still cover the sector field at 0xCC, which now reads as all ones. The load
    // must fail even though the same object has just loaded successfully.
    dir.Write("old.ifo", std::string(300, '\xFF')); // offsets outside the file
    EXPECT_FALSE(f.LoadVobSub(dir.WPath("old.idx")));
}

// A subpicture made by spumux, read through an index written for its packs.
TEST(VobSubFiles, SpumuxSubpicture) {
    if (!HaveTool("spumux") || !HaveTool("ffmpeg")) GTEST_SKIP() << "spumux or ffmpeg absent";
    TempDir dir;
    std::string log;
    const auto png = dir.path() / "sub.png";
    ASSERT_EQ(
        RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                 "color=c=black:s=720x480,format=rgb24,drawbox=x=200:y=400:w=300:h=40:color=white:t=fill",
                 "-frames:v", "1", "-pix_fmt", "rgb24", png.string()},
                &log),
        0)
        << log;
    // Two colours: the black background is the transparent one.
    dir.Write("spu.xml", "<subpictures><stream><spu start=\"00:00:01.00\" end=\"00:00:03.00\" image=\"" +
                             png.string() +
                             "\" transparent=\"000000\" force=\"yes\"/></stream></subpictures>\n");
    // spumux needs a program stream to multiplex into. This one lasts 4 s, long enough for the
    // subpicture shown from 1 to 3 s.
    const auto mpg = dir.path() / "in.mpg";
    ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=720x480:d=4",
                       "-target", "ntsc-dvd", "-an", mpg.string()},
                      &log),
              0)
        << log;
    const std::string cmd = "spumux -s 0 " + (dir.path() / "spu.xml").string() + " < " + mpg.string() +
                            " > " + (dir.path() / "out.mpg").string() + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "spumux could not run";
    // The subpicture packs of the program stream, with their offsets, make the .sub.
    const std::string ps = ReadAll(dir.path() / "out.mpg");
    std::string packs;
    for (size_t i = 0; i + 2048 <= ps.size(); i += 2048) {
        const auto* b = reinterpret_cast<const uint8_t*>(ps.data() + i);
        // A 14-byte pack header comes first, then the start code of private stream 1. Byte 22 is
        // the length of the optional header, so the substream number is at 23 plus that length,
        // and 0x20 to 0x3F are subpictures.
        if (b[14] == 0 && b[15] == 0 && b[16] == 1 && b[17] == 0xBD && (b[23 + b[22]] & 0xE0) == 0x20)
            packs.append(ps, i, 2048);
    }
    if (packs.empty()) GTEST_SKIP() << "no subpicture packs in spumux output";
    dir.Write("spu.sub", packs);
    dir.Write("spu.idx", "VobSub index file, v7\nsize: 720x480\n"
                         "palette: 000000, ffffff, 808080, 000000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0\n"
                         "langidx: 0\nid: en, index: 0\ntimestamp: 00:00:01:000, filepos: 000000000\n");
    CVobSubFile f;
    ASSERT_TRUE(f.LoadVobSub(dir.WPath("spu.idx")));
    ASSERT_EQ(f.languages[0].entries.size(), 1u);
    // Shown from 1 s to 3 s gives 2000 ms; the stop is stored in ticks of about 11.4 ms, so it
    // cannot match exactly.
    EXPECT_NEAR(static_cast<double>(f.languages[0].entries[0].stop - f.languages[0].entries[0].start), 2000,
                50);
    ASSERT_TRUE(f.DecodeEntry(0));
    // The box drawn at x 200, 300 x 40, gains the one-pixel frame: left 199, width 302, height 42.
    EXPECT_NEAR(f.image.area.left, 199, 2);
    EXPECT_NEAR(f.image.area.right - f.image.area.left, 302, 3);
    EXPECT_NEAR(f.image.area.bottom - f.image.area.top, 42, 3);
}
