// The streaming path over real files: late frames, the stream-change grace,
// the frame-rate message, subtitles from a real SRT file and a script's cue
// across seeks, texts and subtitle objects swapped from another thread while
// frames flow, and the rectangles of the overlays drawn into the pictures.

#include "YvfTestSupport.h"

#include "tests/platform/media/MediaTestSupport.h"

#include "filters/yvf/OverlayRecords.h"
#include "subtitle/ISubtitle.h"

#include "platform/dshow/MediaTypeBuilder.h"
#include "platform/user/UserLayer.h"
#include "platform/user/WinUser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

namespace streamingtest {

using namespace yvftest;

constexpr REFERENCE_TIME kSecond = 10000000;

class Streaming : public ::testing::Test {
protected:
    void SetUp() override {
        if (!mediatest::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    }
    // 2 s at 25 fps, a key frame every 10 frames, no B frames.
    std::string Gop10() {
        return mediatest::MakeMedia("gop10.mkv", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2",
                                                  "-c:v", "libx264", "-g", "10", "-keyint_min", "10", "-bf", "0",
                                                  "-sc_threshold", "0"});
    }
};

TEST_F(Streaming, LateFramesAreDroppedUntilAKeyFrame) {
    const std::string path = Gop10();
    ASSERT_FALSE(path.empty());
    DecodeOptions options;
    options.configure = [](IYvf* yvf) {
        yvf->setFrameSkip(1);
        yvf->setCurrentStreamTime(15 * kSecond / 10); // 1.5 s ahead of the first frame
    };
    const DecodeResult late = DecodeFile(path, options);
    ASSERT_EQ(late.outputConnect, S_OK);
    ASSERT_FALSE(late.samples.empty());
    // Frames before 0.5 s are late; the next ones wait for the key frame at 0.8 s.
    EXPECT_EQ(late.samples.front().start, 8 * kSecond / 10);
    EXPECT_EQ(late.samples.size(), 30u);

    // After a stream change the check rests for 300 frames.
    options.configure = [](IYvf* yvf) {
        yvf->setFrameSkip(1);
        yvf->setCurrentStreamTime(15 * kSecond / 10);
        yvf->markStreamChange();
    };
    const DecodeResult rested = DecodeFile(path, options);
    EXPECT_EQ(rested.samples.size(), 50u);
    // Without frame skipping nothing is dropped either.
    options.configure = [](IYvf* yvf) { yvf->setCurrentStreamTime(15 * kSecond / 10); };
    EXPECT_EQ(DecodeFile(path, options).samples.size(), 50u);
}

// A capture request that the host stops ends there: late frames are dropped
// again (a stopped grab into the host's buffer left them all coming, and the
// video behind), and a burst stopped part way writes nothing more when the
// chain is set up again (a reconnect turned the stage back on).
TEST_F(Streaming, AStoppedCaptureLeavesNothingBehind) {
    const std::string path = Gop10();
    ASSERT_FALSE(path.empty());
    const std::filesystem::path folder = std::filesystem::path(mediatest::TempDir()) / "stopped-capture";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::vector<uint8_t> buffer(4 + 40 + 160 * 120 * 3);
    const std::wstring base = Wide((folder / "burst").string());
    const struct {
        const char* name;
        std::function<void(IYvf*)> arm;
    } cases[] = {
        {"host's buffer", [&](IYvf* yvf) { yvf->captureToBuffer(buffer.data(), buffer.size()); }},
        {"burst of files", [&](IYvf* yvf) { yvf->captureBitmapFiles(base.c_str(), 100, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeOptions options;
        options.configure = [&](IYvf* yvf) {
            yvf->setFrameSkip(1);
            yvf->setCurrentStreamTime(15 * kSecond / 10);
            c.arm(yvf);
            yvf->stopCapture();
        };
        const DecodeResult result = DecodeFile(path, options);
        ASSERT_EQ(result.outputConnect, S_OK);
        // As without a request: the frames before the key frame at 0.8 s are dropped.
        ASSERT_FALSE(result.samples.empty());
        EXPECT_EQ(result.samples.front().start, 8 * kSecond / 10);
        EXPECT_EQ(result.samples.size(), 30u);
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        EXPECT_EQ(buffer[0] | buffer[1] | buffer[2] | buffer[3], 0) << "a frame landed after the stop";
    }
    std::filesystem::remove_all(folder);
}

// An exact seek decodes from the key frame before the target: the pictures
// before it are dropped (not copied, and those nothing refers to not even
// decoded), and what comes out from the target on is exactly what playing the
// file from its start gives there.
TEST_F(Streaming, ExactSeekStartsAtTheTargetPictureWithBFrames) {
    // A key frame every 25 frames and B frames, some of them references.
    const std::string path = mediatest::MakeMedia(
        "bframes.mkv", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=3", "-c:v", "libx264", "-g",
                        "25", "-keyint_min", "25", "-sc_threshold", "0", "-bf", "3", "-b_strategy", "0",
                        "-x264-params", "b-pyramid=normal", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(path.empty());
    for (const bool direct : {false, true}) {
        DecodeOptions options;
        options.singleThreadChain = !direct; // false: decoded straight into the delivery buffer
        const DecodeResult whole = DecodeFile(path, options);
        ASSERT_EQ(whole.outputConnect, S_OK);
        ASSERT_EQ(whole.samples.size(), 75u);
        for (const int frame : {37, 49, 25, 1}) {
            SCOPED_TRACE(testing::Message() << "frame " << frame << (direct ? " direct" : " copied"));
            options.seekTo = REFERENCE_TIME(frame) * kSecond / 25;
            const DecodeResult result = DecodeFile(path, options);
            ASSERT_EQ(result.outputConnect, S_OK);
            EXPECT_TRUE(result.completed);
            ASSERT_EQ(result.samples.size(), whole.samples.size() - size_t(frame));
            // Times count from the target.
            EXPECT_EQ(result.samples.front().start, 0);
            for (size_t i = 0; i < result.samples.size(); ++i)
                ASSERT_TRUE(result.samples[i].data == whole.samples[size_t(frame) + i].data)
                    << "picture " << frame + int(i);
        }
    }
}

// With frame skipping on and the host's stream time at the target (where a
// seek leaves the player's position), the pictures decoded only to reach an
// exact seek's target are not late: the target's own picture comes, not the
// next key frame's.
TEST_F(Streaming, AnExactSeekIsNotTakenForLateFrames) {
    // A key frame every 2 s, no B frames.
    const std::string path =
        mediatest::MakeMedia("gop50.mkv", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=3",
                                           "-c:v", "libx264", "-g", "50", "-keyint_min", "50", "-bf", "0",
                                           "-sc_threshold", "0", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(path.empty());
    const DecodeResult whole = DecodeFile(path);
    ASSERT_EQ(whole.samples.size(), 75u);
    constexpr int kTarget = 45; // 1.8 s: 1.8 s of pictures to decode before it
    DecodeOptions options;
    options.seekTo = REFERENCE_TIME(kTarget) * kSecond / 25;
    options.configure = [&](IYvf* yvf) {
        yvf->setFrameSkip(1);
        yvf->setCurrentStreamTime(options.seekTo);
    };
    const DecodeResult result = DecodeFile(path, options);
    ASSERT_EQ(result.outputConnect, S_OK);
    ASSERT_EQ(result.samples.size(), whole.samples.size() - size_t(kTarget));
    EXPECT_EQ(result.samples.front().start, 0);
    EXPECT_TRUE(result.samples.front().data == whole.samples[kTarget].data);
}

// Seeks ahead in a paused graph, as the thumbnail makers do: the decoder goes
// on where it was instead of starting afresh whenever the target lies ahead of
// every picture it has given out. Each seek's first picture is still exactly
// the target's, as playing the file from its start gives it; seeks back, and
// ahead into later key-frame intervals, among them.
TEST_F(Streaming, PausedSeeksAheadGiveTheTargetPictures) {
    const std::string path = mediatest::MakeMedia(
        "bframes.mkv", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=3", "-c:v", "libx264", "-g",
                        "25", "-keyint_min", "25", "-sc_threshold", "0", "-bf", "3", "-b_strategy", "0",
                        "-x264-params", "b-pyramid=normal", "-pix_fmt", "yuv420p"});
    ASSERT_FALSE(path.empty());
    const std::vector<int> frames = {3, 4, 19, 31, 33, 47, 52, 70, 10, 12, 26, 74};
    std::vector<REFERENCE_TIME> targets;
    for (const int frame : frames)
        targets.push_back(REFERENCE_TIME(frame) * kSecond / 25);
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct" : "copied");
        DecodeOptions options;
        options.singleThreadChain = !direct;
        const DecodeResult whole = DecodeFile(path, options);
        ASSERT_EQ(whole.samples.size(), 75u);
        const auto pictures = PausedSeekPictures(path, targets, options);
        ASSERT_EQ(pictures.size(), frames.size() + 1);
        EXPECT_TRUE(pictures[0].data == whole.samples[0].data);
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "frame " << frames[i]);
            EXPECT_EQ(pictures[i + 1].start, 0); // times count from the target
            EXPECT_TRUE(pictures[i + 1].data == whole.samples[size_t(frames[i])].data);
        }
    }
}

TEST_F(Streaming, FrameRateMessagesAndVideoInformation) {
    vek::user::SelectBackend(vek::user::Backend::Headless);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"YvfNotifyTest";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, L"YvfNotifyTest", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window);
    const std::string path = Gop10();
    ASSERT_FALSE(path.empty());
    DecodeOptions options;
    options.configure = [window](IYvf* yvf) { yvf->setNotifyInfoWnd(window); };
    const DecodeResult result = DecodeFile(path, options);
    ASSERT_EQ(result.samples.size(), 50u);

    std::vector<MSG> messages;
    MSG msg{};
    while (PeekMessageW(&msg, window, 0x8015, 0x8017, PM_REMOVE))
        messages.push_back(msg);
    ASSERT_GE(messages.size(), 52u);
    EXPECT_EQ(messages[0].message, WM_YVF_VIDEOSIZE);
    EXPECT_EQ(messages[0].wParam, 160u);
    EXPECT_EQ(messages[0].lParam, 120);
    EXPECT_EQ(messages[1].message, WM_YVF_VIDEOINFO);
    std::vector<MSG> rates;
    for (const MSG& m : messages)
        if (m.message == WM_YVF_FRAMERATE) rates.push_back(m);
    ASSERT_EQ(rates.size(), 50u);
    for (size_t i = 0; i < rates.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rates[i].lParam, LPARAM(i)); // the frame number from the time and the 25 fps rate
        if (i < 9) { EXPECT_EQ(rates[i].wParam, 0u); }
    }
    EXPECT_GT(rates[9].wParam, 0u);
    EXPECT_STREQ(result.info.outputSubtype, "YV12");
    EXPECT_STREQ(result.info.inputSubtype, "AVC1"); // the splitter carries avcC streams so
    EXPECT_EQ(result.info.inputFrameRate, 25000);
    EXPECT_EQ(result.info.frameNumber, 49);
    DestroyWindow(window);
}

// The subtitle module, loaded from the program folder.
struct SubtitleModule {
    SubtitleModule() {
        const char* bin = std::getenv("VEK_BIN_DIR");
        handle = dlopen((std::string(bin ? bin : ".") + "/subtitle.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        create = reinterpret_cast<CreateFromFileFn>(dlsym(handle, "CreateFromFile"));
        destroy = reinterpret_cast<DestroyInstanceFn>(dlsym(handle, "DestroyInstance"));
    }
    ISubtitle* Load(const std::string& path) {
        ISubtitle* out = nullptr;
        const int pages[2] = {65001, 65001};
        if (create && create(Wide(path).c_str(), pages, 0xFFFFFF, &out)) return out;
        return nullptr;
    }
    void* handle = nullptr;
    CreateFromFileFn create = nullptr;
    DestroyInstanceFn destroy = nullptr;
};

std::string WriteSrt() {
    const std::string path = mediatest::TempDir() + "/cue.srt";
    const std::string text = "1\n00:00:00,000 --> 00:00:05,000\nHELLO WORLD\n\n";
    mediatest::WriteFile(path, text.data(), text.size());
    return path;
}

// Bright luma pixels in the lower third of a YV12 sample.
int BrightPixelsBelow(const std::vector<uint8_t>& data, int width, int height, int stride) {
    int count = 0;
    for (int y = height * 2 / 3; y < height; ++y)
        for (int x = 0; x < width; ++x)
            count += data[size_t(y) * stride + x] > 128;
    return count;
}

TEST_F(Streaming, SubtitlesFromAnSrtFileAreDrawnIntoThePicture) {
    SubtitleModule module;
    ASSERT_TRUE(module.create && module.destroy);
    ISubtitle* subtitle = module.Load(WriteSrt());
    ASSERT_TRUE(subtitle);
    // The host gives text subtitles their look.
    SubtitleRenderStyle style{};
    std::wcscpy(style.face, L"DejaVu Sans");
    style.size = 28;
    style.flags = 1;
    style.outlineWidth = 1.5f;
    style.colours[0] = 0xFFFFFFFF;
    style.colours[1] = 0xFF000000;
    style.colours[2] = 0x80000000;
    subtitle->SetStyle(&style);
    const std::string path = mediatest::MakeMedia(
        "black.mkv", {"-f", "lavfi", "-i", "color=black:size=320x240:rate=25:duration=0.4", "-c:v", "libx264"});
    ASSERT_FALSE(path.empty());
    DecodeOptions options;
    const DecodeResult plain = DecodeFile(path, options);
    ASSERT_EQ(plain.samples.size(), 10u);
    EXPECT_EQ(BrightPixelsBelow(plain.samples[5].data, 320, 240, 320), 0);

    options.configure = [subtitle](IYvf* yvf) { yvf->setSubtitleInstance(subtitle); };
    const DecodeResult titled = DecodeFile(path, options);
    ASSERT_EQ(titled.samples.size(), 10u);
    // The cue from 0 s is on every picture, the first (at 0) among them.
    EXPECT_GT(BrightPixelsBelow(titled.samples[0].data, 320, 240, 320), 50);
    EXPECT_GT(BrightPixelsBelow(titled.samples[5].data, 320, 240, 320), 50);
    module.destroy(subtitle);
}

// A script's cue on the paused picture after each seek: the picture a seek
// gives first (its time is the segment's start) carries it, and so does the
// one after a seek back within the cue, where the script's picture is the one
// it drew last, at a later time.
TEST_F(Streaming, AScriptCueIsOnThePictureAfterEachSeek) {
    SubtitleModule module;
    ASSERT_TRUE(module.create && module.destroy);
    const std::string script = mediatest::TempDir() + "/cue.ass";
    const std::string text =
        "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n[V4+ Styles]\n"
        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
        "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
        "Alignment, MarginL, MarginR, MarginV, Encoding\n"
        "Style: Default,DejaVu Sans,32,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,1,0,0,0,100,100,0,0,1,2,1,"
        "2,10,10,10,1\n\n[Events]\n"
        "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
        "Dialogue: 0,0:00:00.80,0:00:05.00,Default,,0,0,0,,HELLO WORLD\n";
    mediatest::WriteFile(script, text.data(), text.size());
    ISubtitle* subtitle = module.Load(script);
    ASSERT_TRUE(subtitle);
    const std::string path = mediatest::MakeMedia(
        "black2s.mkv", {"-f", "lavfi", "-i", "color=black:size=320x240:rate=25:duration=2", "-c:v", "libx264"});
    ASSERT_FALSE(path.empty());
    DecodeOptions options;
    options.configure = [subtitle](IYvf* yvf) { yvf->setSubtitleInstance(subtitle); };
    const auto pictures = PausedSeekPictures(path, {16 * kSecond / 10, 10 * kSecond / 10}, options);
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_EQ(BrightPixelsBelow(pictures[0].data, 320, 240, 320), 0) << "the first picture, before the cue";
    EXPECT_GT(BrightPixelsBelow(pictures[1].data, 320, 240, 320), 50) << "after the seek to 1.6 s";
    EXPECT_GT(BrightPixelsBelow(pictures[2].data, 320, 240, 320), 50) << "after the seek back to 1.0 s";
    module.destroy(subtitle);
}

// Padding a 16:9 clip to 4:3 puts bars above and below the picture; they take
// the colour the host stores, an RGB colour, whatever the picture holds.
TEST_F(Streaming, CropBarsTakeTheHostsRgbColour) {
    const std::string path = mediatest::MakeMedia(
        "wide.mkv", {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=0.2", "-c:v", "libx264"});
    ASSERT_FALSE(path.empty());
    struct Case {
        const char* name;
        COLORREF colour;
        int y, u, v; // BT.601 studio range
    };
    const Case cases[] = {
        {"black", RGB(0, 0, 0), 16, 128, 128},
        {"red", RGB(255, 0, 0), 82, 90, 240},
        {"white", RGB(255, 255, 255), 235, 128, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeOptions options;
        options.configure = [&c](IYvf* yvf) {
            yvf->setCropMethod(1); // zoom out to the ratio: bars
            yvf->setCropRatio(4.0 / 3);
            yvf->setCropSpcColor(static_cast<int>(c.colour));
        };
        const DecodeResult result = DecodeFile(path, options);
        ASSERT_EQ(result.outputConnect, S_OK);
        ASSERT_FALSE(result.samples.empty());
        ASSERT_EQ(*result.outputType.Subtype(), MEDIASUBTYPE_YV12);
        const BITMAPINFOHEADER* bmi = vek::dshow::BitmapHeaderOf(result.outputType);
        ASSERT_TRUE(bmi);
        ASSERT_EQ(bmi->biWidth, 320);
        ASSERT_EQ(std::abs(bmi->biHeight), 240);
        const std::vector<uint8_t> i420 =
            Yv12SampleToI420(result.samples.back().data, 320, 240, bmi->biWidth);
        ASSERT_EQ(i420.size(), 320u * 240 * 3 / 2);
        const uint8_t* luma = i420.data();
        const uint8_t* cb = luma + 320 * 240;
        const uint8_t* cr = cb + 160 * 120;
        // Bars: rows 0-29 and 210-239 (chroma 0-14 and 105-119); the picture between.
        for (int row : {0, 29, 210, 239}) {
            EXPECT_NEAR(luma[row * 320 + 5], c.y, 1) << row;
            EXPECT_NEAR(luma[row * 320 + 300], c.y, 1) << row;
        }
        for (int row : {0, 14, 105, 119}) {
            EXPECT_NEAR(cb[row * 160 + 80], c.u, 1) << row;
            EXPECT_NEAR(cr[row * 160 + 80], c.v, 1) << row;
        }
    }
}

TEST_F(Streaming, TextsAndSubtitlesSwappedWhileFramesFlow) {
    SubtitleModule module;
    ASSERT_TRUE(module.create && module.destroy);
    const std::string srt = WriteSrt();
    ISubtitle* a = module.Load(srt);
    ISubtitle* b = module.Load(srt);
    ASSERT_TRUE(a && b);
    const std::string path = Gop10();
    ASSERT_FALSE(path.empty());
    std::atomic<bool> stop{false};
    std::thread swapper;
    DecodeOptions options;
    options.configure = [&](IYvf* yvf) {
        yvf->AddRef();
        swapper = std::thread([yvf, a, b, &stop] {
            for (int i = 0; !stop; ++i) {
                const std::wstring text = L"message " + std::to_wstring(i);
                yvf->setMsgText(i % 3 ? text.c_str() : nullptr);
                yvf->setWaterMarkText(i % 2 ? L"mark" : L"");
                yvf->setSubtitleInstance(i % 3 == 0 ? a : (i % 3 == 1 ? b : nullptr));
                wchar_t* read = nullptr;
                yvf->getMsgText(&read);
            }
            yvf->setSubtitleInstance(nullptr);
            yvf->Release();
        });
    };
    const DecodeResult result = DecodeFile(path, options);
    stop = true;
    if (swapper.joinable()) swapper.join();
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.samples.size(), 50u);
    module.destroy(a);
    module.destroy(b);
}

// The host asks where each overlay was drawn, by the id it gave it: a text's
// answer is its own rectangle, never the picture's whose id happens to share
// the low 32 bits of the text's item key (twice the text's id).
TEST_F(Streaming, EachOverlayAnswersWithItsOwnRectangle) {
    const std::string path = Gop10();
    ASSERT_FALSE(path.empty());
    // A 20 x 10 picture, 24 bits, bottom-up.
    std::vector<uint8_t> dib(40 + 60 * 10, 0x80);
    const BITMAPINFOHEADER header{40, 20, 10, 1, 24, 0, 0, 0, 0, 0, 0};
    std::memcpy(dib.data(), &header, sizeof header);
    ComPtr<IYvf> control;
    DecodeOptions options;
    options.configure = [&](IYvf* filter) {
        control = filter;
        IMGOVERLAYINFO2 picture = yvf::DefaultImageOverlayInfo();
        picture.pictureDib = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
        picture.posX = picture.posY = 0; // top left
        picture.end = INT64_MAX;
        ASSERT_EQ(filter->setImgOverlayInfo(6, &picture), S_OK);
        for (int id : {3, 5}) {
            TXTOVERLAYINFO text = yvf::DefaultTextOverlayInfo();
            std::wcscpy(text.text, L"linked");
            text.id = id; // the record names itself, as the host's do
            text.posX = text.posY = 100; // bottom right, in a box of 60 x 30
            text.boxWidth = 60;
            text.boxHeight = 30;
            text.end = INT64_MAX;
            ASSERT_EQ(filter->setTxtOverlayInfo(id, &text), S_OK);
        }
    };
    const DecodeResult result = DecodeFile(path, options);
    ASSERT_TRUE(result.completed);
    ASSERT_TRUE(control);
    RECT picture{}, text3{}, text5{};
    ASSERT_EQ(control->getOverlayRect(6, &picture), S_OK);
    EXPECT_EQ(picture.left, 0) << "top left";
    EXPECT_EQ(picture.top, 0);
    EXPECT_EQ(picture.right - picture.left, 20);
    // Text 3 (whose key's low word is 6) and text 5 (whose key's low word
    // names no picture) both answer with where they were drawn.
    ASSERT_EQ(control->getOverlayRect(3, &text3), S_OK);
    ASSERT_EQ(control->getOverlayRect(5, &text5), S_OK);
    for (const RECT& r : {text3, text5}) {
        EXPECT_GT(r.left, 80) << "the right half";
        EXPECT_GT(r.top, 60) << "the lower half";
        EXPECT_LT(r.left, r.right);
        EXPECT_LT(r.top, r.bottom);
    }
    RECT none{};
    EXPECT_EQ(control->getOverlayRect(4, &none), E_INVALIDARG) << "no overlay has the id";
}

} // namespace streamingtest
