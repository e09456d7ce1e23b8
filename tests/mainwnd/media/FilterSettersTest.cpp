// The window's picture and sound setters, called as the preference pages
// call them, over what plays: each value lands in the filter property of its
// name (the pages' own tests answer for the window).

#include "tests/mainwnd/media/OpenPathTestSupport.h"

#include "filters/yvf/IYvf.h"
#include "platform/com/ComPtr.h"
#include "siblings/yaf/IYaf.h"

#include <functional>

namespace filter_setters_test {

using openpathtest::OpenPathFixture;

// Sets picture and sound values through the window while generated media plays, then checks that
// they arrived. The first test takes the IYvf and IYaf interfaces from the running graph's filters
// and runs a table of rows, each pairing a window setter with a direct read of the filter. The
// second goes through the window both ways, setting values and then reading them with
// GraphReadFilterValue. Both need the media open and playing before they set anything, and both
// skip when the media cannot be made.
class FilterSetters : public OpenPathFixture {};

TEST_F(FilterSetters, EachValueReachesItsFilterProperty) {
    const std::string media = mainwndtest::MakeBarsAndTone("setters-filters.mp4", 20, "320x240");
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    OpenAndWait(media);
    ASSERT_TRUE(WaitPlaying());
    vek::ComPtr<IYvf> yvf;
    vek::ComPtr<IYaf> yaf;
    // The filter pointer lives only for this if; the queried interface holds its own reference, so
    // it stays usable through the whole table.
    if (vek::ComPtr<IBaseFilter> filter = wnd->Graph()->GetVideoFilter())
        filter->QueryInterface(IID_IYvf, reinterpret_cast<void**>(yvf.GetAddressOf()));
    if (vek::ComPtr<IBaseFilter> filter = wnd->Graph()->GetAudioFilter())
        filter->QueryInterface(IID_IYaf, reinterpret_cast<void**>(yaf.GetAddressOf()));
    // The getters below dereference both pointers, so a missing interface has to end the test
    // here.
    ASSERT_TRUE(yvf) << "the video filter of what plays";
    ASSERT_TRUE(yaf) << "the audio filter of what plays";

    using Read = std::function<std::vector<int>()>;
    // Wraps a getter with a single out parameter as a Read. The getter is copied into the returned
    // lambda, which outlives this call.
    auto one = [](auto getter) -> Read {
        return [getter] {
            // No row expects this number, so a getter that writes nothing fails its row.
            int value = -12345;
            getter(&value);
            return std::vector<int>{value};
        };
    };
    // One case: set runs first, then read must return expected, element by element in the same
    // order.
    struct Row {
        const char* what;
        std::function<void()> set;
        Read read;
        std::vector<int> expected;
    };
    // The lambdas capture by reference, so the table must not outlive yvf and yaf.
    const Row rows[] = {
        {"hue", [&] { wnd->SetHue(20); }, one([&](int* v) { yvf->getHue(v); }), {20}},
        {"contrast",
         [&] { wnd->SetContrast(50, FALSE, FALSE); },
         one([&](int* v) { yvf->getContrast(v); }),
         {50}},
        {"deinterlace",
         [&] { wnd->SetDeinterlace(2); },
         one([&](int* v) { yvf->getDeinterlaceActive(v); }),
         {2}},
        {"soften",
         [&] { wnd->SetSoften(TRUE, 90); },
         [&] {
             int on = 0, value = 0;
             yvf->getSoftenActive(&on);
             yvf->getSoftenValue(&value);
             return std::vector<int>{on, value};
         },
         {1, 90}},
        {"sharpen",
         [&] { wnd->SetSharpen(TRUE, 64); },
         [&] {
             int on = 0, value = 0;
             yvf->getSharpenActive(&on);
             yvf->getSharpenValue(&value);
             return std::vector<int>{on, value};
         },
         {1, 64}},
        {"colour noise",
         [&] { wnd->SetNoise(TRUE, 32, TRUE); },
         [&] {
             // With the last argument TRUE the one level goes to both parts: 32 is read back as Y
             // 32 and UV 32.
             int on = 0, y = 0, uv = 0;
             yvf->getNoiseActive(&on);
             yvf->getNoiseValueY(&y);
             yvf->getNoiseValueUV(&uv);
             return std::vector<int>{on, y, uv};
         },
         {1, 32, 32}},
        {"plain noise",
         [&] { wnd->SetNoise(TRUE, 5, FALSE); },
         [&] {
             // UV starts at -1 because 0 is the expected result and must come from the filter. The
             // row before left UV at 32, so this also shows that FALSE clears it.
             int on = 0, y = 0, uv = -1;
             yvf->getNoiseActive(&on);
             yvf->getNoiseValueY(&y);
             yvf->getNoiseValueUV(&uv);
             return std::vector<int>{on, y, uv};
         },
         {1, 5, 0}},
        {"deblocking",
         [&] { wnd->SetDeblocking(320, 240, 10); },
         [&] {
             int cx = 0, cy = 0, quant = 0;
             yvf->getPostProcSize(&cx, &cy);
             yvf->getPostProcQuant(&quant);
             return std::vector<int>{cx, cy, quant};
         },
         {320, 240, 10}},
        {"voice filter", [&] { wnd->SetVoiceFilter(2); }, one([&](int* v) { yaf->GetVoiceFilter(v); }), {2}},
        {"surround level",
         [&] { wnd->SetSurroundLevel(120); },
         one([&](int* v) { yaf->Get3DSoundLevel(v); }),
         {120}},
        {"normaliser level",
         [&] { wnd->SetNormalizerLevel(33); },
         one([&](int* v) { yaf->GetNormalizerVolume(v); }),
         {33}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.set();
        // EXPECT rather than ASSERT, so one failing row does not hide the rows after it.
        EXPECT_EQ(row.read(), row.expected);
    }
}

// The command handlers read the picture and subtitle values back through the
// window (their tests answer from a table): the window reads what its
// setters gave the filter.
TEST_F(FilterSetters, TheWindowReadsBackWhatItsSettersGave) {
    const std::string media = mainwndtest::MakeBarsAndTone("setters-read.mp4", 20, "320x240");
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    using Value = CBaseWnd::FilterValue;
    int value = -1;
    // Has to come before OpenAndWait, while there is still no graph to read from.
    EXPECT_FALSE(wnd->GraphReadFilterValue(Value::Hue, value)) << "nothing is read without a graph";
    OpenAndWait(media);
    ASSERT_TRUE(WaitPlaying());
    // Everything is set before anything is read, and the eight values all differ, so a value
    // landing in another's property shows up as a mismatch.
    wnd->SetSubtitlePosition(30, 70, FALSE);
    wnd->SetSubtitleMargins(5, 7);
    wnd->SetBrightness(40, FALSE, FALSE);
    wnd->SetContrast(45, FALSE, FALSE);
    wnd->SetSaturation(60, FALSE, FALSE);
    wnd->SetHue(15);
    const std::pair<Value, int> rows[] = {
        {Value::SubPosX, 30}, {Value::SubPosY, 70},  {Value::SubMarginX, 5},  {Value::SubMarginY, 7},
        {Value::Bright, 40},  {Value::Contrast, 45}, {Value::Saturation, 60}, {Value::Hue, 15}};
    for (const auto& [which, expected] : rows) {
        SCOPED_TRACE(static_cast<int>(which));
        // Reset for each row so that a result left by the previous one cannot be taken for this
        // one's.
        value = -1;
        EXPECT_TRUE(wnd->GraphReadFilterValue(which, value));
        EXPECT_EQ(value, expected);
    }
}

} // namespace filter_setters_test
