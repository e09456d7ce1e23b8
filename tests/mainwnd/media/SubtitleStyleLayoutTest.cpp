// The subtitle's size over the video follows the width of the picture on the
// screen: a new video layout hands the subtitle a style made from the new
// picture rectangle, not from the one before.

#include "tests/mainwnd/media/OpenPathTestSupport.h"

#include "tests/mainwnd/ForwardingSubtitle.h"

#include <chrono>
#include <fstream>

namespace subtitle_style_layout_test {

using openpathtest::OpenPathFixture;
namespace fs = std::filesystem;

// Hands everything to the window's subtitle and notes the sizes of the styles.
class StyleRecorder : public mainwndtest::ForwardingSubtitle {
public:
    using ForwardingSubtitle::ForwardingSubtitle;
    std::vector<int> sizes;

    bool SetStyle(const SubtitleRenderStyle* style) override {
        if (style) sizes.push_back(style->size);
        return inner_->SetStyle(style);
    }
};

class SubtitleStyleLayout : public OpenPathFixture {};

TEST_F(SubtitleStyleLayout, ALayoutHandsTheSubtitleTheSizeOfItsOwnPictureRectangle) {
    const std::string media = mediatest::MakeMedia(
        "media-style-layout.mkv", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=4", "-c:v",
                                   "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    fs::last_write_time(media, fs::file_time_type::clock::now() - std::chrono::hours(1));
    std::ofstream(media.substr(0, media.size() - 3) + "srt", std::ios::binary)
        << "1\r\n00:00:00,000 --> 00:00:06,000\r\nstyled cue\r\n\r\n";
    g_setting.subDrawType = 1;
    g_setting.bSubAutoSize = 0; // the size of the setting, scaled by the picture's width alone
    g_setting.subFontStyle.Size = 40;
    OpenAndWait(media);
    ASSERT_EQ(g_setting.subFontStyle.Size, 40);
    ASSERT_TRUE(WaitPlaying());
    // The SubRip file is converted on a thread of its own and set when that ends.
    ASSERT_TRUE(mainwndtest::PumpUntilTrue([&] { return wnd->GetSubtitle() != nullptr; }, 30000));
    ASSERT_TRUE(wnd->CanScaleSubtitleToVideo()) << "the subtitle is not drawn over the video";
    CVideoWnd* video = wnd->GetVideoWnd();
    ASSERT_EQ(video->GetVideoSize().cx, 320);

    ISubtitle* own = wnd->m_pSubtitle;
    StyleRecorder recorder(own);
    wnd->m_pSubtitle = &recorder;
    const struct {
        int width, height, size; // the layout's area and the size the subtitle gets
    } layouts[] = {{640, 480, 80}, {320, 240, 40}, {960, 720, 120}};
    for (const auto& l : layouts) {
        SCOPED_TRACE(std::to_string(l.width) + " x " + std::to_string(l.height));
        recorder.sizes.clear();
        video->LayoutVideo(l.width, l.height, 1);
        const RECT picture = video->GetVideoRect();
        EXPECT_EQ(picture.right - picture.left, l.width);
        ASSERT_FALSE(recorder.sizes.empty()) << "the layout handed no style over";
        EXPECT_EQ(recorder.sizes.back(), l.size);
    }
    wnd->m_pSubtitle = own;
}

} // namespace subtitle_style_layout_test
