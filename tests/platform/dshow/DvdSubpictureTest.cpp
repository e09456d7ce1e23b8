// DVD subpicture units made by hand: decoding (runs of every code length,
// fields, timing, forced units), refusal of damaged units, and the blend into
// pictures of each layout with colour tables, contrasts and highlights.

#include "platform/dshow/DvdSubpicture.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace dvdsubpicturetest {

using vek::dshow::BlendDvdSpu;
using vek::dshow::DecodeDvdSpu;
using vek::dshow::DvdPictureView;
using vek::dshow::DvdSpuHighlight;
using vek::dshow::DvdSpuImage;
using vek::dshow::DvdSpuPalette;
using vek::media::PictureFormat;

// Writes units the way an authoring tool does.
struct UnitMaker {
    int x = 0, y = 0;
    std::vector<std::vector<uint8_t>> rows; // pixel values 0..3
    // Indexed by pixel value. Each entry, like those of alpha, must fit in four bits, since Make
    // packs two to a byte.
    uint8_t color[4] = {0, 1, 2, 3};
    // Contrast from 0 (clear) to 15 (opaque); by default value 0 is the see-through background.
    uint8_t alpha[4] = {0, 15, 15, 15};
    int startDelay = 0; // in 1024-tick units
    // Any negative value leaves out the second control sequence, so the unit never states when it
    // ends.
    int stopDelay = -1;
    bool forced = false;
    bool endOfLineCode = true; // the last run of a line as "to the end"

    // The high half of a byte is filled first. While half is true, the last byte still has its low
    // four bits free, and the next nibble goes there.
    static void PutNibble(std::vector<uint8_t>& out, bool& half, unsigned nibble) {
        if (!half) out.push_back(static_cast<uint8_t>(nibble << 4));
        else out.back() |= static_cast<uint8_t>(nibble);
        half = !half;
    }
    // A code is the run length followed by two bits of value. Run 3 of value 1 gives 13, the
    // single nibble D; run 5 of value 2 gives 22, the nibbles 1 6; run 255 of value 3 gives 0 3 F
    // F. Run 0 stands for the rest of the line.
    void PutRun(std::vector<uint8_t>& out, bool& half, int run, uint8_t value) const {
        const unsigned code = (unsigned(run) << 2) | value;
        // Leading zero bits tell a reader how long the code is, so each run must use the length of
        // its range: 1-3, 4-15, 16-63 or 64-255. Run 0 takes all four nibbles, since a shorter
        // form would look like the start of a longer code.
        const int nibbles = run == 0 ? 4 : run < 4 ? 1 : run < 16 ? 2 : run < 64 ? 3 : 4;
        for (int i = nibbles - 1; i >= 0; --i) PutNibble(out, half, (code >> (4 * i)) & 0xF);
    }
    // Writes every second row from the given one: 0 gives the top field, 1 the bottom field. With
    // a single row the bottom field is empty.
    void PutField(std::vector<uint8_t>& out, int first) const {
        for (size_t r = first; r < rows.size(); r += 2) {
            // Starting afresh for each row puts every line on a byte boundary; a spare low nibble
            // at the end of the previous line stays zero.
            bool half = false;
            const auto& row = rows[r];
            for (size_t i = 0; i < row.size();) {
                size_t j = i;
                while (j < row.size() && row[j] == row[i] && j - i < 255) ++j;
                // Runs are capped at 255, the most that eight bits hold. A line of 720 equal
                // pixels becomes 255, 255 and 210, and with endOfLineCode the last of these is
                // written as run 0.
                PutRun(out, half, j == row.size() && endOfLineCode ? 0 : int(j - i), row[i]);
                i = j;
            }
        }
    }
    // Lays out a four-byte header, the top field, the bottom field and then one or two control
    // sequences. The offsets are taken as the vector grows, so the order of the steps is the order
    // of the bytes.
    std::vector<uint8_t> Make() const {
        std::vector<uint8_t> unit(4, 0);
        const size_t top = unit.size();
        PutField(unit, 0);
        const size_t bottom = unit.size();
        PutField(unit, 1);
        const size_t control = unit.size();
        // Numbers of two bytes are stored high byte first throughout the unit.
        auto put16 = [&](size_t v) {
            unit.push_back(static_cast<uint8_t>(v >> 8));
            unit.push_back(static_cast<uint8_t>(v));
        };
        const int width = int(rows.empty() ? 0 : rows[0].size()), height = int(rows.size());
        // The size of the first control sequence: delay and next offset, start command, colours,
        // contrasts, area, field offsets and end mark, 24 bytes in all. It must be kept in step
        // with the bytes pushed below, because the link to the second sequence is computed from
        // it.
        const size_t firstLength = 4 + 1 + 3 + 3 + 7 + 5 + 1;
        put16(startDelay);
        // A sequence that names its own offset as the next one is the last of the chain.
        put16(stopDelay >= 0 ? control + firstLength : control);
        // Command 0x00 starts the display even when subtitles are off; 0x01 is the ordinary start.
        unit.push_back(forced ? 0x00 : 0x01);
        unit.push_back(0x03);
        // The nibbles run from value 3 down to value 0, so the default colours give the bytes 0x32
        // and 0x10.
        unit.push_back(static_cast<uint8_t>(color[3] << 4 | color[2]));
        unit.push_back(static_cast<uint8_t>(color[1] << 4 | color[0]));
        unit.push_back(0x04);
        unit.push_back(static_cast<uint8_t>(alpha[3] << 4 | alpha[2]));
        unit.push_back(static_cast<uint8_t>(alpha[1] << 4 | alpha[0]));
        // The right and bottom edges are inclusive: a single pixel has x2 equal to x.
        const int x2 = x + width - 1, y2 = y + height - 1;
        unit.push_back(0x05);
        // Two 12-bit coordinates share three bytes. For x = 100 and a width of 720, x2 is 819, and
        // 0x064 and 0x333 become 06 43 33.
        unit.push_back(static_cast<uint8_t>(x >> 4));
        unit.push_back(static_cast<uint8_t>((x & 0xF) << 4 | x2 >> 8));
        unit.push_back(static_cast<uint8_t>(x2));
        unit.push_back(static_cast<uint8_t>(y >> 4));
        unit.push_back(static_cast<uint8_t>((y & 0xF) << 4 | y2 >> 8));
        unit.push_back(static_cast<uint8_t>(y2));
        unit.push_back(0x06);
        put16(top);
        put16(bottom);
        unit.push_back(0xFF);
        // The second sequence only carries the stop command. It also points at itself, which ends
        // the chain.
        if (stopDelay >= 0) {
            const size_t second = unit.size();
            put16(stopDelay);
            put16(second);
            unit.push_back(0x02);
            unit.push_back(0xFF);
        }
        // The header can be filled in only now that the total length and the control offset are
        // known. Both must fit in 16 bits.
        unit[0] = static_cast<uint8_t>(unit.size() >> 8);
        unit[1] = static_cast<uint8_t>(unit.size());
        unit[2] = static_cast<uint8_t>(control >> 8);
        unit[3] = static_cast<uint8_t>(control);
        return unit;
    }
};

// The same seed gives the same rows on every run. Neighbouring runs may draw the same value and
// merge, so a line can hold runs longer than maxRun.
std::vector<std::vector<uint8_t>> Pattern(int width, int height, uint32_t seed, int maxRun) {
    std::mt19937 random(seed);
    std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(width));
    for (auto& row : rows)
        for (int x = 0; x < width;) {
            const int run = 1 + int(random() % maxRun);
            const uint8_t value = static_cast<uint8_t>(random() % 4);
            for (int i = 0; i < run && x < width; ++i) row[x++] = value;
        }
    return rows;
}

TEST(DvdSubpicture, UnitsDecodeWithEveryRunLength) {
    struct Case {
        const char* name;
        int width, height, maxRun;
        bool endOfLineCode;
    } cases[] = {
        {"short runs", 13, 5, 3, false},  // one-nibble codes, odd width
        {"medium runs", 40, 6, 15, true}, // two nibbles
        {"long runs", 200, 4, 63, true},  // three nibbles
        {"longest runs", 720, 3, 255, false}, // four nibbles, a line as wide as the picture
        {"one pixel", 1, 1, 1, true},
    };
    for (const Case& c : cases) {
        UnitMaker maker;
        maker.x = 100;
        maker.y = 400;
        // The seed is built from the case's size, so each case has its own pattern and a failure
        // can be repeated.
        maker.rows = Pattern(c.width, c.height, c.width * 31 + c.height, c.maxRun);
        maker.endOfLineCode = c.endOfLineCode;
        maker.startDelay = 3;
        maker.stopDelay = 200;
        const std::vector<uint8_t> unit = maker.Make();
        DvdSpuImage image;
        ASSERT_TRUE(DecodeDvdSpu(unit.data(), unit.size(), image)) << c.name;
        EXPECT_EQ(image.x, 100) << c.name;
        EXPECT_EQ(image.y, 400) << c.name;
        ASSERT_EQ(image.width, c.width) << c.name;
        ASSERT_EQ(image.height, c.height) << c.name;
        // Comparing every pixel by row also proves that the two fields were woven back together in
        // the right order.
        for (int r = 0; r < c.height; ++r)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(image.pixels[size_t(r) * c.width + x], maker.rows[r][x]) << c.name << " " << x << "," << r;
        // The unit counts delays in steps of 1024 ticks, the image in single ticks: 3 becomes
        // 3072.
        EXPECT_EQ(image.startDelay90k, 3 * 1024) << c.name;
        EXPECT_EQ(image.stopDelay90k, 200 * 1024) << c.name;
        EXPECT_FALSE(image.forced) << c.name;
        EXPECT_EQ(image.color[3], 3);
        EXPECT_EQ(image.color[0], 0);
        EXPECT_EQ(image.alpha[0], 0);
        EXPECT_EQ(image.alpha[1], 15);
    }
}

TEST(DvdSubpicture, ForcedUnitsAndUnitsWithoutStop) {
    UnitMaker maker;
    maker.rows = Pattern(8, 2, 7, 4);
    maker.forced = true;
    const std::vector<uint8_t> unit = maker.Make();
    DvdSpuImage image;
    ASSERT_TRUE(DecodeDvdSpu(unit.data(), unit.size(), image));
    EXPECT_TRUE(image.forced);
    EXPECT_EQ(image.startDelay90k, 0);
    // No sequence held a stop command, so the stop delay stays at -1, distinct from a stop at time
    // 0.
    EXPECT_EQ(image.stopDelay90k, -1);
}

// A valid unit of a few lines; the damaged ones below are made from it.
std::vector<uint8_t> GoodUnit() {
    UnitMaker maker;
    maker.x = 10;
    maker.y = 20;
    maker.rows = Pattern(30, 6, 3, 20);
    // The stop delay is what gives the unit a second control sequence, which the looping chain
    // test needs.
    maker.stopDelay = 50;
    return maker.Make();
}

TEST(DvdSubpicture, DamagedUnitsAreRefused) {
    const std::vector<uint8_t> good = GoodUnit();
    DvdSpuImage image;
    ASSERT_TRUE(DecodeDvdSpu(good.data(), good.size(), image));
    const size_t control = (size_t(good[2]) << 8) | good[3];
    // Offsets of the first control sequence's commands in the good unit.
    const size_t area = control + 4 + 1 + 3 + 3, offsets = area + 7;
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"stated length past the data", [](auto& u) { u[1] += 1; }},
        {"stated length below the header", [](auto& u) { u[0] = 0, u[1] = 3; }},
        {"control offset past the end", [](auto& u) { u[2] = 0xFF; }},
        {"control offset inside the header", [](auto& u) { u[2] = 0, u[3] = 2; }},
        {"top field past the end", [&](auto& u) { u[offsets + 1] = 0xFF, u[offsets + 2] = 0xF0; }},
        {"bottom field inside the header", [&](auto& u) { u[offsets + 3] = 0, u[offsets + 4] = 1; }},
        {"field data ends early", [&](auto& u) {
             // The top field now starts at the unit's last byte, the end mark 0xFF. It reads as
             // two runs of three pixels, six of the 30 that the first row needs.
             u[offsets + 1] = static_cast<uint8_t>((u.size() - 1) >> 8);
             u[offsets + 2] = static_cast<uint8_t>(u.size() - 1);
         }},
        {"area with its right before its left", [&](auto& u) { u[area + 1] = 0xFF; }},
        {"unknown command", [&](auto& u) { u[control + 4] = 0x09; }},
        {"next sequence past the end", [&](auto& u) { u[control + 2] = 0xFF; }},
        {"sequence without its end", [&](auto& u) { u.back() = 0x01; }},
        {"colour change longer than the unit", [&](auto& u) {
             // The start command turns into a colour change, and the byte after it into the high
             // half of its length: at least 0x7F00 bytes, far more than the unit has.
             u[control + 4] = 0x07;
             u[control + 5] = 0x7F;
         }},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so the faults do not add up.
        std::vector<uint8_t> unit = good;
        c.damage(unit);
        EXPECT_FALSE(DecodeDvdSpu(unit.data(), unit.size(), image)) << c.name;
        // Before the first case the image still holds the good unit's 30 columns, so a width of 0
        // shows that a refusal clears an earlier result.
        EXPECT_EQ(image.width, 0) << c.name;
    }
    // Every cut of the unit is refused; the data beyond a cut is not read.
    for (size_t length = 0; length < good.size(); ++length) {
        // The header of the cut copy still states the full length, which no longer matches the
        // data. Lengths below 4 do not even hold a whole header.
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(length));
        EXPECT_FALSE(DecodeDvdSpu(cut.data(), cut.size(), image)) << length;
    }
    // Cut and stating the cut length: the offsets inside then point past it.
    for (size_t length = 4; length < good.size(); ++length) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(length));
        cut[0] = static_cast<uint8_t>(length >> 8);
        cut[1] = static_cast<uint8_t>(length);
        EXPECT_FALSE(DecodeDvdSpu(cut.data(), cut.size(), image)) << length;
    }
    EXPECT_FALSE(DecodeDvdSpu(nullptr, 100, image));
}

TEST(DvdSubpicture, ControlChainsThatLoopEnd) {
    std::vector<uint8_t> unit = GoodUnit();
    const size_t control = (size_t(unit[2]) << 8) | unit[3];
    // Follows the first sequence's next offset to find where the second one begins.
    const size_t second = (size_t(unit[control + 2]) << 8) | unit[control + 3];
    // The second sequence points back at the first: decoding ends there.
    unit[second + 2] = unit[2];
    // The link led to the second sequence itself; now the chain goes first, second, first, and a
    // decoder that simply followed it would never return.
    unit[second + 3] = unit[3];
    DvdSpuImage image;
    EXPECT_TRUE(DecodeDvdSpu(unit.data(), unit.size(), image));
    // The second sequence was still carried out before decoding stopped, so its delay of 50 steps
    // counts.
    EXPECT_EQ(image.stopDelay90k, 50 * 1024);
}

TEST(DvdSubpicture, RandomDamageNeverReadsOutside) {
    const std::vector<uint8_t> good = GoodUnit();
    std::mt19937 random(1234);
    // The generator has a fixed seed, so a round that fails will fail again in the same way.
    for (int round = 0; round < 3000; ++round) {
        // Copied into a buffer of its own size so that the sanitizer sees any overrun.
        std::vector<uint8_t> unit = good;
        // Overwrites one to four bytes at random places; the next line then drops up to seven
        // bytes from the end, often leaving a unit shorter than it states.
        for (int flips = 1 + int(random() % 4); flips > 0; --flips) unit[random() % unit.size()] = uint8_t(random());
        unit.resize(unit.size() - random() % 8);
        DvdSpuImage image;
        // Some damage still leaves a unit that decodes, so either answer is accepted. A decoded
        // image must have one pixel value from 0 to 3 for each position.
        if (DecodeDvdSpu(unit.data(), unit.size(), image)) {
            EXPECT_EQ(image.pixels.size(), size_t(image.width) * image.height);
            for (uint8_t v : image.pixels) ASSERT_LT(v, 4);
        }
    }
}

// Pictures of every layout, black, with the unit's colours drawn in.
struct Picture {
    DvdPictureView view;
    std::vector<uint8_t> bytes;
    Picture(PictureFormat format, int width, int height, int stride, bool bottomUp = false) {
        view.format = format;
        view.width = width;
        view.height = height;
        view.stride = stride;
        view.bottomUp = bottomUp;
        // All zeros is already black for the RGB layouts; the YUV ones need the fills below.
        bytes.assign(vek::media::PictureSize(format, stride, height), 0);
        const size_t luma = size_t(stride) * height;
        if (format == PictureFormat::YV12 || format == PictureFormat::I420 || format == PictureFormat::NV12) {
            // Black in video range is luma 16 with both chroma parts at their neutral 128.
            std::fill(bytes.begin(), bytes.begin() + static_cast<long>(luma), 16);
            std::fill(bytes.begin() + static_cast<long>(luma), bytes.end(), 128);
        } else if (format == PictureFormat::YUY2) {
            for (size_t i = 0; i < bytes.size(); i += 2) bytes[i] = 16, bytes[i + 1] = 128;
        }
        // The view points into bytes, so the vector is filled first and must not be resized while
        // the view is in use.
        view.data = bytes.data();
        view.size = bytes.size();
    }
    uint8_t Luma(int x, int y) const { return bytes[size_t(y) * view.stride + x]; }
    // Cb and Cr of the chroma sample covering (x, y) in the 4:2:0 layouts.
    std::pair<int, int> Chroma(int x, int y) const {
        // Odd heights round up: seven luma rows have four chroma rows.
        const size_t luma = size_t(view.stride) * view.height, rows = (view.height + 1) / 2;
        const size_t half = view.stride / 2;
        if (view.format == PictureFormat::NV12) {
            // NV12 keeps Cb and Cr side by side in rows as long as the luma rows. With stride 20
            // and height 8, (4, 2) is at 160 + 20 + 4 = 184, with Cr at 185.
            const size_t at = luma + size_t(y / 2) * view.stride + (x / 2) * 2;
            return {bytes[at], bytes[at + 1]};
        }
        // Both planar layouts have two half-size planes; I420 stores Cb first and YV12 Cr first.
        // With stride 20 and height 8, (4, 2) is at 172 in the first plane and 40 bytes later, at
        // 212, in the second.
        const size_t first = luma + size_t(y / 2) * half + x / 2, second = first + half * rows;
        return view.format == PictureFormat::I420 ? std::pair<int, int>{bytes[first], bytes[second]}
                                                  : std::pair<int, int>{bytes[second], bytes[first]};
    }
    const uint8_t* Rgb(int x, int y) const {
        // Callers count rows from the top in both cases; a bottom-up picture stores row 0 last.
        const int row = view.bottomUp ? view.height - 1 - y : y;
        return &bytes[size_t(row) * view.stride + x * (view.format == PictureFormat::RGB32 ? 4 : 3)];
    }
};

DvdSpuPalette TestPalette() {
    DvdSpuPalette palette;
    // An entry is packed as Y, Cr, Cb from the high byte down. Entry 0 is left alone because
    // BlockImage has no pixels of value 0.
    palette.ycrcb[1] = 0x00EB8080; // white
    palette.ycrcb[2] = 0x005A3CDC; // Y 90, Cr 60, Cb 220 (a blue)
    palette.ycrcb[3] = 0x00515AF0; // Y 81, Cr 90, Cb 240
    return palette;
}

// A 4x4 block of value 1 at (4, 2) with a 2x2 block of value 2 in its top left.
DvdSpuImage BlockImage(uint8_t alphaOne) {
    DvdSpuImage image;
    image.x = 4;
    image.y = 2;
    image.width = image.height = 4;
    image.pixels.assign(16, 1);
    image.pixels[0] = image.pixels[1] = image.pixels[4] = image.pixels[5] = 2;
    image.color[1] = 1;
    image.color[2] = 2;
    // Only value 1 takes the caller's contrast; value 2 stays opaque, so each blend has a part
    // that must show.
    image.alpha[1] = alphaOne;
    image.alpha[2] = 15;
    image.startDelay90k = 0;
    return image;
}

TEST(DvdSubpicture, PlanarPicturesTakeLumaAndChromaByContrast) {
    for (PictureFormat format : {PictureFormat::YV12, PictureFormat::I420, PictureFormat::NV12}) {
        // The stride of 20 is wider than the 16 pixels, so code that steps by width instead of
        // stride lands in the wrong place.
        Picture picture(format, 16, 8, 20);
        ASSERT_TRUE(BlendDvdSpu(BlockImage(15), TestPalette(), nullptr, picture.view));
        EXPECT_EQ(picture.Luma(4, 2), 90) << int(format);     // value 2, opaque
        EXPECT_EQ(picture.Luma(7, 5), 235) << int(format);    // value 1, opaque
        EXPECT_EQ(picture.Luma(3, 2), 16) << int(format);     // left of the image
        EXPECT_EQ(picture.Luma(8, 2), 16) << int(format);     // right of it
        // This chroma sample covers x 4-5 and y 2-3, exactly the four pixels of value 2, so it
        // takes that colour in full.
        EXPECT_EQ(picture.Chroma(4, 2), std::make_pair(220, 60)) << int(format);
        // Covered by value 1, but white has neutral chroma, so the result equals the background.
        EXPECT_EQ(picture.Chroma(6, 4), std::make_pair(128, 128)) << int(format);
        EXPECT_EQ(picture.Chroma(2, 2), std::make_pair(128, 128)) << int(format);
    }
    // Half contrast: halfway between the picture and the colour.
    Picture picture(PictureFormat::I420, 16, 8, 16);
    ASSERT_TRUE(BlendDvdSpu(BlockImage(8), TestPalette(), nullptr, picture.view));
    // Contrast counts in fifteenths: 16 + 219 * 8 / 15 is 132, with one step allowed for rounding.
    EXPECT_NEAR(picture.Luma(7, 5), 16 + (235 - 16) * 8 / 15, 1);
    // Clear pixels leave the picture as it was.
    Picture clear(PictureFormat::I420, 16, 8, 16);
    ASSERT_TRUE(BlendDvdSpu(BlockImage(0), TestPalette(), nullptr, clear.view));
    EXPECT_EQ(clear.Luma(7, 5), 16);
}

TEST(DvdSubpicture, HighlightRecoloursItsRectangleOnly) {
    DvdSpuHighlight highlight;
    highlight.on = true;
    // The corners are inclusive, so the highlight covers columns 6-7 of rows 2-3, where the image
    // has only value 1.
    highlight.x1 = 6, highlight.y1 = 2, highlight.x2 = 7, highlight.y2 = 3;
    highlight.color[1] = 3;
    highlight.alpha[1] = 15;
    Picture picture(PictureFormat::YV12, 16, 8, 16);
    // Value 1 is clear in the image itself, so anything it draws must come from the highlight's
    // contrast and colour.
    ASSERT_TRUE(BlendDvdSpu(BlockImage(0), TestPalette(), &highlight, picture.view));
    EXPECT_EQ(picture.Luma(6, 2), 81);  // value 1 inside the highlight: its colour
    EXPECT_EQ(picture.Luma(7, 3), 81);
    EXPECT_EQ(picture.Luma(6, 4), 16);  // value 1 outside: clear
    EXPECT_EQ(picture.Luma(4, 2), 90);  // value 2 outside: the image's own colour
    // Passing a highlight that is switched off has to give the same picture as passing none.
    highlight.on = false;
    Picture off(PictureFormat::YV12, 16, 8, 16);
    ASSERT_TRUE(BlendDvdSpu(BlockImage(0), TestPalette(), &highlight, off.view));
    EXPECT_EQ(off.Luma(6, 2), 16);
}

TEST(DvdSubpicture, PackedAndRgbPictures) {
    Picture yuy2(PictureFormat::YUY2, 16, 8, 32);
    ASSERT_TRUE(BlendDvdSpu(BlockImage(15), TestPalette(), nullptr, yuy2.view));
    // A YUY2 pair is stored as Y, Cb, Y, Cr. Pixel 4 of row 2 starts its pair at byte 72, so its
    // Cb is at 73 and the shared Cr at 75.
    EXPECT_EQ(yuy2.bytes[2 * 32 + 4 * 2], 90);
    EXPECT_EQ(yuy2.bytes[2 * 32 + 4 * 2 + 1], 220); // Cb of the pair
    EXPECT_EQ(yuy2.bytes[2 * 32 + 4 * 2 + 3], 60);  // Cr
    EXPECT_EQ(yuy2.bytes[2 * 32 + 3 * 2], 16);
    for (PictureFormat format : {PictureFormat::RGB32, PictureFormat::RGB24}) {
        for (bool bottomUp : {false, true}) {
            Picture rgb(format, 16, 8, format == PictureFormat::RGB32 ? 64 : 48, bottomUp);
            ASSERT_TRUE(BlendDvdSpu(BlockImage(15), TestPalette(), nullptr, rgb.view));
            const uint8_t* white = rgb.Rgb(7, 5);
            // Luma 235 should reach full white; the margin of five allows for rounding in the
            // colour conversion.
            EXPECT_GE(white[0], 250);
            EXPECT_GE(white[1], 250);
            EXPECT_GE(white[2], 250);
            // RGB bytes are stored blue, green, red. The image fills rows 2 to 5 of 8, the same
            // rows when turned over, so this corner is what reveals a wrong row order: white would
            // be found here.
            const uint8_t* blue = rgb.Rgb(4, 2); // blue well above red
            EXPECT_GT(blue[0], blue[2] + 100) << bottomUp;
            const uint8_t* outside = rgb.Rgb(4, 1);
            EXPECT_EQ(outside[0] + outside[1] + outside[2], 0) << bottomUp;
        }
    }
}

TEST(DvdSubpicture, ImagesPastThePictureAreCutAndShortBuffersRefused) {
    DvdSpuImage image = BlockImage(15);
    // The three positions leave one pixel, a strip of two pixels and nothing at all inside the
    // picture. Each still counts as success, even the image wholly outside.
    for (auto [x, y] : {std::pair{14, 6}, std::pair{-2, -3}, std::pair{100, 100}}) {
        image.x = x, image.y = y;
        for (PictureFormat format : {PictureFormat::YV12, PictureFormat::NV12, PictureFormat::YUY2,
                                     PictureFormat::RGB32}) {
            // The tightest stride for 15 pixels in each layout. In YUY2 the last pair of a row is
            // cut in half, with no room for its Cr.
            const int stride = format == PictureFormat::YUY2 ? 30 : format == PictureFormat::RGB32 ? 60 : 15;
            Picture picture(format, 15, 7, stride); // odd sizes
            EXPECT_TRUE(BlendDvdSpu(image, TestPalette(), nullptr, picture.view)) << x << "," << y;
        }
    }
    image.x = 14, image.y = 6;
    Picture edge(PictureFormat::I420, 15, 7, 15);
    ASSERT_TRUE(BlendDvdSpu(image, TestPalette(), nullptr, edge.view));
    // Only the image's top left pixel, of value 2, falls on the picture's last pixel.
    EXPECT_EQ(edge.Luma(14, 6), 90);
    Picture shortOne(PictureFormat::YV12, 16, 8, 16);
    // The buffer itself is whole; only the stated size is one byte short, and that alone must
    // bring the refusal.
    shortOne.view.size -= 1;
    EXPECT_FALSE(BlendDvdSpu(BlockImage(15), TestPalette(), nullptr, shortOne.view));
    // Sixteen pixels of four bytes need 64 bytes a row, four more than the stride gives.
    Picture narrow(PictureFormat::RGB32, 16, 8, 60); // a stride below the row
    EXPECT_FALSE(BlendDvdSpu(BlockImage(15), TestPalette(), nullptr, narrow.view));
}

} // namespace dvdsubpicturetest
