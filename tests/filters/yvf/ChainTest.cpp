// The image filter chain: stage order, activation, buffers, rebuilds and threads.

#include "TestPictures.h"

#include "filters/yvf/Copy.h"
#include "filters/yvf/FilterStages.h"
#include "filters/yvf/Flip.h"
#include "filters/yvf/ProcAmp.h"
#include "filters/yvf/Resizer.h"
#include "filters/yvf/YVimgFilters.h"
#include "filters/yvf/YvfSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <thread>

using namespace yvf;
using yvf::test::Yv12;

namespace {

// Holds plane pointers and strides only and owns no pixels, so a Frame stays usable only as long
// as the picture or the chain buffers it points into.
struct Frame {
    uint8_t* planes[3] = {};
    int steps[3] = {};
};

// The decoded picture as the filter hands it over.
Frame Decoded(Yv12& pic) {
    Frame f;
    for (int p = 0; p < 3; ++p)
        f.planes[p] = pic.data[p].data(), f.steps[p] = pic.steps[p];
    return f;
}

// Runs one picture through the chain. The output pointers start null and are set by ProcessFrame;
// no pixels are copied here, so the result may point at the decoder's own planes. Several tests
// tell the two cases apart by comparing pointers.
Frame RunFrame(YVimgFilters& chain, YvfSettings& s, Yv12& pic) {
    Frame in = Decoded(pic), out;
    chain.ProcessFrame(&s, in.planes, in.steps, out.planes, out.steps);
    return out;
}

// A subtitle picture: 32-bit top-down DIB of one opaque colour.
std::vector<uint8_t> SubtitleDib(int w, int h, uint32_t bgra) {
    // A 40-byte header followed directly by the pixels. Rows need no padding because 4-byte pixels
    // already end on a DWORD boundary: 8 x 4 gives 40 + 128 = 168 bytes.
    std::vector<uint8_t> dib(40 + size_t(w) * h * 4);
    BITMAPINFOHEADER hdr{};
    // The negative height is what marks the rows as top-down.
    hdr.biSize = 40, hdr.biWidth = w, hdr.biHeight = -h, hdr.biPlanes = 1, hdr.biBitCount = 32;
    hdr.biSizeImage = 1; // wrong on purpose: the chain sizes the copy itself
    std::memcpy(dib.data(), &hdr, 40);
    for (size_t i = 0; i < size_t(w) * h; ++i)
        std::memcpy(dib.data() + 40 + 4 * i, &bgra, 4);
    return dib;
}

// Reads the name of each thread of this process from /proc, so it works on Linux only, and gives
// -1 if the task list can't be opened. The kernel keeps at most 15 characters of a thread name,
// and "YVimgFilters th" is just that long. A thread that ends during the walk yields an empty line
// and isn't counted.
int CountThreadsNamed(const std::string& name) {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string line;
        std::getline(comm, line);
        n += line == name;
    }
    closedir(d);
    return n;
}

} // namespace

class ChainTest : public ::testing::Test {
protected:
    // Without a worker the outcome of a frame doesn't depend on timing. The two tests that need
    // the worker set ChainSingleThread back to 0 before they call Configure.
    void SetUp() override {
        settings.ChainSingleThread = 1;
        settings.PostProcSizeCx = 0; // small test pictures would otherwise be deblocked
    }
    YvfSettings settings;
};

TEST_F(ChainTest, WithNoActiveStageTheDecoderPlanesComeBack) {
    YVimgFilters chain;
    EXPECT_TRUE(chain.Configure(&settings, {64, 32}, {64, 32}, 1.0f));
    // Configure reports whether it built anything: a second call with the same sizes and settings
    // has nothing to do and returns false.
    EXPECT_FALSE(chain.Configure(&settings, {64, 32}, {64, 32}, 1.0f));
    EXPECT_EQ(chain.ActiveIds(), (std::vector<int>{StageSubtitles, StageMessage}));
    Yv12 pic(64, 32);
    Frame in = Decoded(pic);
    Frame out = RunFrame(chain, settings, pic);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(out.planes[p], in.planes[p]);
        EXPECT_EQ(out.steps[p], in.steps[p]);
    }
    EXPECT_TRUE(chain.ActiveIds().empty()) << "layers with nothing to show are switched off";
}

// Before the first Configure, enabling a stage only records its id. Stage() already returns an
// object, but an inactive one. Enabling twice must not list the id twice, and disabling an id that
// was never enabled must leave the list alone.
TEST_F(ChainTest, StagesEnabledBeforeConfigureRunOnceBuilt) {
    YVimgFilters chain;
    settings.SoftenActive = 1;
    chain.EnableStage(StageSoften, true);
    chain.EnableStage(StageSoften, true);
    EXPECT_EQ(chain.ActiveIds(), std::vector<int>{StageSoften});
    EXPECT_FALSE(chain.Stage(StageSoften)->IsActive());
    EXPECT_FALSE(chain.SetNoiseStrength(0, 10)) << "no stage yet";
    chain.EnableStage(StageSharpen, false);
    EXPECT_EQ(chain.ActiveIds(), std::vector<int>{StageSoften});

    chain.Configure(&settings, {16, 8}, {16, 8}, 1.0f);
    EXPECT_NE(dynamic_cast<Blur*>(chain.Stage(StageSoften)), nullptr);
    Yv12 pic(16, 8);
    pic.Fill(0, [](int x, int y) { return x == 5 && y == 4 ? 190 : 100; });
    Frame out = RunFrame(chain, settings, pic);
    // The bright pixel and its eight neighbours sum to 990. Adding 5 and multiplying by 455 /
    // 4096, about 1 / 9, gives 995 * 455 = 452725, and the shift by 12 leaves 110.
    EXPECT_EQ(out.planes[0][4 * out.steps[0] + 5], ((8 * 100 + 190 + 5) * 455) >> 12);
    EXPECT_EQ(pic.At(0, 5, 4), 190);
}

// Index 0 goes with Bright and index 1 with Contrast, and 50 is neutral for both. The stage may
// stop only when no value is off neutral, so resetting brightness alone must not end it. The
// settings field is changed before each setter call so that both hold the same value.
TEST_F(ChainTest, ColourStageFollowsTheFourValues) {
    YVimgFilters chain;
    chain.Configure(&settings, {16, 8}, {16, 8}, 1.0f);
    auto colourActive = [&] {
        auto ids = chain.ActiveIds();
        return std::find(ids.begin(), ids.end(), StageProcAmp) != ids.end();
    };
    settings.Contrast = 70;
    chain.SetProcAmpValue(1, 70);
    settings.Bright = 80;
    chain.SetProcAmpValue(0, 80);
    settings.Bright = 50;
    chain.SetProcAmpValue(0, 50);
    EXPECT_TRUE(colourActive()) << "contrast 70 keeps it running";
    settings.Contrast = 50;
    chain.SetProcAmpValue(1, 50);
    EXPECT_FALSE(colourActive());
    // Switching the stage off leaves its object in place, and the neutral setting 50 has become an
    // offset of 0.
    auto* amp = dynamic_cast<ProcAmp*>(chain.Stage(StageProcAmp));
    ASSERT_NE(amp, nullptr);
    EXPECT_FLOAT_EQ(amp->Value(0), 0.0f);
}

TEST_F(ChainTest, StagesRunInAscendingIdOrderThroughThePingPongBuffers) {
    // Deinterlace (1), sharpen (5) and a resize (8): the chain's result equals the
    // stages applied one after the other.
    settings.DeinterlaceActive = 1;
    settings.SharpenActive = 1;
    settings.MethodLuma = 1;
    YVimgFilters chain;
    chain.Configure(&settings, {32, 16}, {48, 24}, 1.0f);
    EXPECT_EQ(chain.ActiveIds(), (std::vector<int>{1, 5, 8, 9, 11, 16}));
    Yv12 pic(32, 16);
    pic.Fill(0, [](int x, int y) { return (x * 7 + y * 13) % 256; });
    pic.Fill(1, [](int x, int y) { return 100 + x - y; });
    // Kept as the input for the direct calls below, and to show afterwards that the chain left the
    // decoder's luma alone.
    Yv12 original = pic;
    Frame out = RunFrame(chain, settings, pic);

    // One picture for the output of each stage: a is deinterlaced, b sharpened, c resized. No call
    // reads and writes the same picture.
    Yv12 a(32, 16), b(32, 16), c(48, 24);
    Deinterlacer d(32, 16, false);
    Sharpen s(32, 16, false);
    // The method has to be the one the chain picks for MethodLuma 1, or the exact comparison below
    // can't hold.
    Resizer r(ResizeLinear, 32, 16, 48, 24, false);
    Picture p0 = original.Pic(), p1 = a.Pic(), p2 = b.Pic(), p3 = c.Pic();
    d.Process(p0, p1, 0);
    // The chain's second buffer starts black: its border ring stays as the
    // sharpen stage leaves it (copied from its input).
    s.Process(p1, p2, 0);
    r.Process(p2, p3, 0);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < c.PlaneH(p); ++y)
            for (int x = 0; x < c.PlaneW(p); ++x)
                ASSERT_EQ(out.planes[p][ptrdiff_t(y) * out.steps[p] + x], c.At(p, x, y))
                    << p << " " << x << "," << y;
    EXPECT_EQ(pic.data[0], original.data[0]) << "the decoder's planes are only read";
}

TEST_F(ChainTest, RotatedSourceEndsAtTheOutputSize) {
    // Input 640 x 480, output 480 x 640: the resizer has nothing to do, the
    // rotate stage turns the picture.
    settings.RotateSrc = 1;
    YVimgFilters chain;
    chain.Configure(&settings, {64, 48}, {48, 64}, 1.0f);
    Yv12 pic(64, 48);
    pic.Fill(0, [](int x, int y) { return x + 2 * y; });
    Frame out = RunFrame(chain, settings, pic);
    // A quarter turn clockwise: the source's left edge becomes the top row.
    EXPECT_EQ(out.planes[0][0], pic.At(0, 0, 47));
    // Output (x, y) comes from source (y, 47 - x), so column 47 of the top row is source (0, 0)
    // and the first sample of row 63 is source (63, 47). The fill x + 2 * y gives these corners 0
    // and 157 and the top left one 94, so a turn the other way would show.
    EXPECT_EQ(out.planes[0][47], pic.At(0, 0, 0));
    EXPECT_EQ(out.planes[0][63 * out.steps[0]], pic.At(0, 63, 47));
    // With RotateDst equal to RotateSrc the resizer targets the output size
    // itself; the turned picture is cut to what fits.
    settings.RotateDst = 1;
    YVimgFilters other;
    other.Configure(&settings, {32, 24}, {48, 64}, 1.0f);
    auto* resizer = dynamic_cast<Resizer*>(other.Stage(StageResize));
    ASSERT_NE(resizer, nullptr);
    // The target is 48 x 64 as given to Configure, not the swapped 64 x 48 that would suit a turn
    // afterwards.
    EXPECT_EQ(resizer->Plane(0).dw, 48);
    EXPECT_EQ(resizer->Plane(0).dh, 64);
    Yv12 small(32, 24);
    // A flat picture, so the check at (10, 10) holds wherever the cut falls as long as that point
    // is covered.
    small.FillAll(90, 100, 110);
    Frame o2 = RunFrame(other, settings, small);
    EXPECT_EQ(o2.planes[0][10 * o2.steps[0] + 10], 90);
}

TEST_F(ChainTest, OutputSizeChangeRebuildsAndKeepsOverlayItems) {
    YVimgFilters chain;
    chain.Configure(&settings, {32, 16}, {32, 16}, 1.0f);
    auto* overlay = dynamic_cast<ImageOverlay*>(chain.Stage(StageOverlay));
    ASSERT_NE(overlay, nullptr);
    OverlayItem item;
    // The item is 4 x 2, so luma needs 8 samples and each chroma plane 2 x 1 = 2, with weights of
    // the same shape. The end time is the largest value possible so that the item doesn't run out
    // during the test.
    item.width = 4, item.height = 2, item.end = INT64_MAX;
    item.planes = {std::vector<uint8_t>(8, 1), std::vector<uint8_t>(2, 1), std::vector<uint8_t>(2, 1)};
    item.weights = item.planes;
    overlay->SetItem(7, item);
    VideoProcessor* oldBlur = chain.Stage(StageSoften);
    EXPECT_TRUE(chain.Configure(&settings, {32, 16}, {64, 32}, 1.0f));
    EXPECT_NE(chain.Stage(StageSoften), oldBlur);
    // The stage has to be looked up again: a rebuild makes new stage objects for the new size, and
    // only the items are carried over.
    auto* rebuilt = dynamic_cast<ImageOverlay*>(chain.Stage(StageOverlay));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->picture.width, 64);
    EXPECT_EQ(rebuilt->Items().count(7), 1u);
    RECT r;
    EXPECT_TRUE(chain.GetOverlayItemRect(7, r));
    // The id -1 names no single item, yet item 7 goes with it.
    EXPECT_TRUE(chain.RemoveOverlay(-1));
    EXPECT_FALSE(chain.GetOverlayItemRect(7, r));
}

TEST_F(ChainTest, SubtitleIsBlendedIntoACopyOfTheDecoderPlanes) {
    YVimgFilters chain;
    chain.Configure(&settings, {64, 32}, {64, 32}, 1.0f);
    auto dib = SubtitleDib(8, 4, 0xFFFFFFFF);
    chain.SetSubtitleImage(reinterpret_cast<BITMAPINFOHEADER*>(dib.data()), dib.data() + 40);
    Yv12 pic(64, 32);
    pic.FillAll(50, 128, 128);
    Yv12 original = pic;
    Frame in = Decoded(pic);
    Frame out = RunFrame(chain, settings, pic);
    // As soon as a layer has something to draw, the output is a buffer of the chain instead of the
    // decoder's planes.
    EXPECT_NE(out.planes[0], in.planes[0]);
    EXPECT_EQ(pic.data[0], original.data[0]) << "the decoder's planes are never written";
    // posX 50, posY 90, margins 2 %: mx = 1, my = 1; box 62 x 30; x = 1 + 31 - 4 = 28, y = 1 + 27 - 2 = 26.
    EXPECT_EQ(out.planes[0][27 * out.steps[0] + 30], 234); // white (235) x 255 / 256
    // Column 27 is just left of the subtitle, which starts at 28, and row 25 is just above its
    // first row 26. Both samples must keep the background value 50.
    EXPECT_EQ(out.planes[0][27 * out.steps[0] + 27], 50);
    EXPECT_EQ(out.planes[0][25 * out.steps[0] + 30], 50);
    // Clearing the subtitle empties stage 11 at once.
    chain.SetSubtitleImage(nullptr, nullptr);
    // With the layer gone no stage is left to run, so the decoder's pointers come back as in the
    // first test.
    Frame cleared = RunFrame(chain, settings, pic);
    EXPECT_EQ(cleared.planes[0], in.planes[0]);
}

TEST_F(ChainTest, SingleThreadedChainHasNoWorkerThread) {
    // Compared with the count taken beforehand rather than with zero, so that other threads of
    // that name don't matter.
    int before = CountThreadsNamed("YVimgFilters th");
    YVimgFilters chain;
    chain.Configure(&settings, {32, 16}, {32, 16}, 1.0f);
    EXPECT_FALSE(chain.HasWorker());
    EXPECT_EQ(CountThreadsNamed("YVimgFilters th"), before);
}

TEST_F(ChainTest, WorkerPreparesTheLayersInTheBackground) {
    settings.ChainSingleThread = 0;
    YVimgFilters chain;
    chain.Configure(&settings, {64, 32}, {64, 32}, 1.0f);
    EXPECT_TRUE(chain.HasWorker());
    // The worker names itself once it runs, which may be after Configure returns.
    bool named = false;
    // Waits up to 1000 x 10 ms, about ten seconds, and stops at the first sighting.
    for (int i = 0; i < 1000 && !named; ++i) {
        named = CountThreadsNamed("YVimgFilters th") >= 1;
        if (!named) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(named);
    auto dib = SubtitleDib(8, 4, 0xFFFFFFFF);
    chain.SetSubtitleImage(reinterpret_cast<BITMAPINFOHEADER*>(dib.data()), dib.data() + 40);
    Yv12 pic(64, 32);
    pic.FillAll(50, 128, 128);
    bool shown = false;
    // Frames keep flowing while the worker prepares the subtitle, and early ones may still lack
    // it. The test therefore allows 300 tries with 10 ms pauses and watches (30, 27), a point
    // inside the subtitle, until it leaves 50.
    for (int i = 0; i < 300 && !shown; ++i) {
        Frame out = RunFrame(chain, settings, pic);
        shown = out.planes[0][27 * out.steps[0] + 30] != 50;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(shown);
    // A rebuild restarts the worker.
    chain.Configure(&settings, {64, 32}, {32, 16}, 1.0f);
    EXPECT_TRUE(chain.HasWorker());
}

// A resizer can't be set up for a 1 x 1 source. The chain must not let that failure out of
// Configure: it puts a DummyFilter in the stage's place, and the frame comes back unscaled through
// the decoder's own pointers although 64 x 32 was asked for.
TEST_F(ChainTest, StageThatCannotBeSetUpPassesFramesOn) {
    YVimgFilters chain;
    EXPECT_NO_THROW(chain.Configure(&settings, {1, 1}, {64, 32}, 1.0f));
    EXPECT_NE(dynamic_cast<DummyFilter*>(chain.Stage(StageResize)), nullptr);
    Yv12 pic(2, 2);
    Frame in = Decoded(pic);
    Frame out = RunFrame(chain, settings, pic);
    EXPECT_EQ(out.planes[0], in.planes[0]);
}

// Mode 2 deinterlaces only while the source is flagged as interlaced, and mode 0 is off. The flag
// may change during playback, so UpdateDeinterlace applies it without another Configure.
TEST_F(ChainTest, DeinterlaceFollowsTheSourceFlagInMode2) {
    settings.DeinterlaceActive = 2;
    YVimgFilters chain;
    chain.Configure(&settings, {16, 8}, {16, 8}, 1.0f);
    EXPECT_FALSE(chain.DeinterlaceEnabled());
    settings.SourceInterlaced = 1;
    chain.UpdateDeinterlace(&settings);
    EXPECT_TRUE(chain.DeinterlaceEnabled());
    settings.SourceInterlaced = 0;
    chain.UpdateDeinterlace(&settings);
    EXPECT_FALSE(chain.DeinterlaceEnabled());
    settings.DeinterlaceActive = 0;
    chain.UpdateDeinterlace(&settings);
    EXPECT_FALSE(chain.DeinterlaceEnabled());
}

TEST_F(ChainTest, CropFlipAndDeblockSettings) {
    YVimgFilters chain;
    settings.cropNeeded = 1;
    // The first two values are the source corner (4, 2) and the fifth is the copy width 8. The
    // corner lands at (0, 0) of the output.
    int geometry[6] = {4, 2, 0, 0, 8, 4};
    for (int i = 0; i < 6; ++i)
        settings.cropGeometry[i] = geometry[i];
    settings.CropSpcColor = 0; // black, as the host stores it
    chain.Configure(&settings, {64, 32}, {64, 32}, 1.0f);
    auto* copy = dynamic_cast<Copy*>(chain.Stage(StageCrop));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->srcX, 4);
    EXPECT_EQ(copy->copyWidth, 8);
    Yv12 pic(64, 32);
    pic.Fill(0, [](int x, int y) { return x + y; });
    Frame out = RunFrame(chain, settings, pic);
    EXPECT_EQ(out.planes[0][0], pic.At(0, 4, 2));
    // Column 20 lies right of the 8 copied columns and must be video black, 16. Chroma column 10
    // belongs to the same place and must be the neutral 128.
    EXPECT_EQ(out.planes[0][20], 16);
    EXPECT_EQ(out.planes[1][10], 128);
    EXPECT_EQ(out.planes[2][10], 128);

    EXPECT_TRUE(chain.SetSourceFlip(true, false));
    ASSERT_NE(dynamic_cast<Flip*>(chain.Stage(StageSourceFlip)), nullptr);
    Frame flipped = RunFrame(chain, settings, pic);
    // Mirrored left to right, column 0 moves to 63. It still shows source (4, 2), value 6, so the
    // flip works on the cropped picture; flipping before the crop would leave black there.
    EXPECT_EQ(flipped.planes[0][63], pic.At(0, 4, 2));
    // With both directions off the stage is removed altogether, not just made inactive, so Stage()
    // gives null.
    EXPECT_TRUE(chain.SetSourceFlip(false, false));
    EXPECT_EQ(chain.Stage(StageSourceFlip), nullptr);
    auto ids = chain.ActiveIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), StageSourceFlip), 0);

    // Deblocking: pictures below PostProcSize whose width is a multiple of 32.
    settings.PostProcSizeCx = 320;
    // ApplySettings alone turns deblocking on in a chain that is already built: 64 is below 320
    // and a multiple of 32.
    chain.ApplySettings(&settings);
    ids = chain.ActiveIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), StageDeblock), 1);
    // A width of 320 equals the limit and so isn't below it.
    YVimgFilters big;
    big.Configure(&settings, {320, 240}, {320, 240}, 1.0f);
    ids = big.ActiveIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), StageDeblock), 0);
    // 288 is 9 x 32 and below 320, so this picture is deblocked.
    YVimgFilters odd;
    odd.Configure(&settings, {288, 224}, {288, 224}, 1.0f);
    ids = odd.ActiveIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), StageDeblock), 1);
}

// Setters called from another thread while frames stream: every frame shows
// one combination of the values set so far - never half of a change.
TEST_F(ChainTest, SettersRacingTheStreamingThreadStayConsistent) {
    settings.ChainSingleThread = 0;
    settings.Bright = 45; // the colour stage stays in the chain
    Yv12 pic(64, 32);
    pic.Fill(0, [](int x, int y) { return x * y + 3 * x; });
    const int widths[3] = {96, 48, 48}, heights[3] = {48, 24, 24};
    // Copies the visible bytes and leaves out row padding, so frames with different strides still
    // compare equal. The copy also outlives the chain's buffers. For 96 x 48 it holds 4608 + 2 *
    // 1152 = 6912 bytes.
    auto picture = [&](const Frame& f) {
        std::vector<uint8_t> bytes;
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < heights[p]; ++y)
                bytes.insert(bytes.end(), f.planes[p] + size_t(y) * f.steps[p],
                             f.planes[p] + size_t(y) * f.steps[p] + widths[p]);
        return bytes;
    };
    // Three setters, two values each: eight pictures a frame may show.
    auto set = [](YVimgFilters& chain, int which, bool on) {
        if (which == 0) chain.SetSourceFlip(on, false);
        if (which == 1) chain.EnableStage(StageSoften, on);
        if (which == 2) chain.SetProcAmpValue(0, on ? 70 : 30);
    };
    std::vector<std::vector<uint8_t>> allowed;
    // Each bit stands for one setter. Combination 5, binary 101, has the flip on, softening off
    // and brightness at 70. A new chain for each keeps earlier calls from influencing the result.
    for (int combination = 0; combination < 8; ++combination) {
        YVimgFilters reference;
        reference.Configure(&settings, {64, 32}, {96, 48}, 1.0f);
        for (int which = 0; which < 3; ++which)
            set(reference, which, combination >> which & 1);
        allowed.push_back(picture(RunFrame(reference, settings, pic)));
    }
    // Sorting serves twice: unique finds equal pictures only when they are neighbours, and
    // binary_search below needs the order.
    std::sort(allowed.begin(), allowed.end());
    ASSERT_EQ(std::unique(allowed.begin(), allowed.end()), allowed.end()) << "each setter must show";

    YVimgFilters chain;
    chain.Configure(&settings, {64, 32}, {96, 48}, 1.0f);
    // Brings the chain to one of the eight states before the thread starts. Right after Configure
    // brightness is 45, which is neither of the two values the setters use.
    for (int which = 0; which < 3; ++which)
        set(chain, which, false);
    std::atomic<bool> done{false};
    // The setters take turns and the value changes after each round of three: calls 0 to 2 switch
    // off, 3 to 5 switch on, 6 to 8 off again. The states in between are combinations too, so they
    // are in the allowed list.
    std::thread control([&] {
        for (int i = 0; !done; ++i)
            set(chain, i % 3, (i / 3) & 1);
    });
    // Mismatches are counted and checked after the join. A fatal assertion inside the loop would
    // leave the test with the thread still joinable, and its destructor would end the process.
    int mismatches = 0;
    for (int i = 0; i < 200; ++i) {
        const std::vector<uint8_t> shown = picture(RunFrame(chain, settings, pic));
        if (!std::binary_search(allowed.begin(), allowed.end(), shown)) ++mismatches;
    }
    done = true;
    control.join();
    EXPECT_EQ(mismatches, 0) << "frames mixed a change half made";
}
