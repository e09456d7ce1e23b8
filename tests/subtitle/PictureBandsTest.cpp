// The bands of a subtitle picture that hold anything, which the drawers copy
// and blend instead of the whole picture: rows with a pixel that is not all
// zero, the columns from the first to the last such pixel, runs of rows
// joined across short gaps.

#include "subtitle/PictureBands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using vek::subtitle::FindPictureBands;
using vek::subtitle::PictureBand;

namespace {

struct Dot {
    int x, y;
    uint32_t value;
};

struct BandCase {
    const char* name;
    int width, height;
    std::vector<Dot> dots;
    std::vector<PictureBand> expected;
};

class PictureBandsTest : public ::testing::TestWithParam<BandCase> {};

TEST_P(PictureBandsTest, BandsCoverEveryPixelThatIsNotClear) {
    const BandCase& c = GetParam();
    // A stride wider than the rows: the bytes past each row must be ignored.
    const int stride = c.width * 4 + 12;
    std::vector<uint8_t> picture(static_cast<size_t>(stride) * c.height, 0);
    for (int y = 0; y < c.height; ++y)
        std::memset(picture.data() + static_cast<size_t>(y) * stride + c.width * 4, 0xEE, 12);
    for (const Dot& d : c.dots)
        std::memcpy(picture.data() + static_cast<size_t>(d.y) * stride + d.x * 4, &d.value, 4);
    const std::vector<PictureBand> bands = FindPictureBands(picture.data(), c.width, c.height, stride);
    ASSERT_EQ(bands.size(), c.expected.size());
    for (size_t i = 0; i < bands.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bands[i].left, c.expected[i].left);
        EXPECT_EQ(bands[i].top, c.expected[i].top);
        EXPECT_EQ(bands[i].right, c.expected[i].right);
        EXPECT_EQ(bands[i].bottom, c.expected[i].bottom);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PictureBandsTest,
    ::testing::Values(
        BandCase{"clear", 9, 5, {}, {}}, BandCase{"first_pixel", 9, 5, {{0, 0, 0xFF000000u}}, {{0, 0, 1, 1}}},
        // an odd width: the last pixel has no partner in the two-pixel steps
        BandCase{"last_pixel_of_odd_row", 9, 5, {{8, 4, 0x01000000u}}, {{8, 4, 9, 5}}},
        BandCase{"second_of_a_pair", 8, 3, {{3, 1, 0x00000001u}}, {{3, 1, 4, 2}}},
        // colour without alpha still adds to the picture under it
        BandCase{"colour_without_alpha", 6, 2, {{2, 0, 0x00FF0000u}}, {{2, 0, 3, 1}}},
        BandCase{"one_line_widest_row_counts",
                 40,
                 10,
                 {{10, 2, 0xFF000000u}, {30, 3, 0xFF000000u}, {5, 4, 0xFF000000u}},
                 {{5, 2, 31, 5}}},
        // fewer than eight clear rows between two runs: one band
        BandCase{"short_gap_joined", 20, 30, {{4, 2, 0xFF000000u}, {12, 9, 0xFF000000u}}, {{4, 2, 13, 10}}},
        BandCase{"top_and_bottom_lines",
                 20,
                 40,
                 {{4, 2, 0xFF000000u}, {6, 3, 0xFF000000u}, {1, 30, 0xFF000000u}, {18, 35, 0x8080u}},
                 {{4, 2, 7, 4}, {1, 30, 19, 36}}}),
    [](const ::testing::TestParamInfo<BandCase>& info) { return std::string(info.param.name); });

TEST(PictureBands, NothingForNoPicture) {
    EXPECT_TRUE(FindPictureBands(nullptr, 10, 10, 40).empty());
    const uint32_t pixel = 0xFFFFFFFFu;
    EXPECT_TRUE(FindPictureBands(reinterpret_cast<const uint8_t*>(&pixel), 0, 1, 4).empty());
    EXPECT_TRUE(FindPictureBands(reinterpret_cast<const uint8_t*>(&pixel), 1, 0, 4).empty());
}

} // namespace
