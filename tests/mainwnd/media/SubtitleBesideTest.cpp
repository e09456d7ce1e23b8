// A subtitle file beside the media, opened through the window's open path with
// the real engine: it is found, read (SubRip through its converter), offers its
// language, and the layer that draws it is switched on and kept moving.

#include "tests/mainwnd/media/OpenPathTestSupport.h"

#include "subtitle/ISubtitle.h"

#include <chrono>
#include <fstream>

namespace subtitle_beside_test {

using openpathtest::OpenPathFixture;
namespace fs = std::filesystem;

class SubtitleBeside : public OpenPathFixture {};

struct BesideCase {
    const char* extension;
    const char* content;
};

const BesideCase kBesideCases[] = {
    {"srt", "1\r\n00:00:00,000 --> 00:00:06,000\r\nbeside cue\r\n\r\n"
            "2\r\n00:00:07,000 --> 00:00:13,000\r\nsecond cue\r\n\r\n"},
    {"smi", "<SAMI><HEAD><STYLE TYPE=\"text/css\"><!--\n.ENCC { Name:English; lang:en-US; SAMIType:CC; }\n"
            "--></STYLE></HEAD><BODY>\n<SYNC Start=0><P Class=ENCC>beside cue\n"
            "<SYNC Start=6000><P Class=ENCC>&nbsp;\n</BODY></SAMI>\n"},
    {"ass", "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n[V4+ Styles]\n"
            "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
            "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
            "Alignment, MarginL, MarginR, MarginV, Encoding\n"
            "Style: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0\n\n"
            "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
            "Dialogue: 0,0:00:00.00,0:00:06.00,Default,,0,0,0,,beside cue\n"},
};

TEST_F(SubtitleBeside, TheFileBesideTheMediaIsLoadedAndItsLayerDrawsWhilePlaying) {
    for (const BesideCase& c : kBesideCases) {
        SCOPED_TRACE(c.extension);
        const std::string media = mediatest::MakeMedia(
            std::string("media-beside-") + c.extension + ".mkv",
            {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=4", "-c:v", "libx264", "-preset",
             "ultrafast", "-pix_fmt", "yuv420p"});
        if (media.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
        fs::last_write_time(media, fs::file_time_type::clock::now() - std::chrono::hours(1));
        const std::string beside = media.substr(0, media.size() - 3) + c.extension;
        std::ofstream(beside, std::ios::binary) << c.content;

        OpenAndWait(media);
        // A SubRip file is converted on a thread of its own and set when that ends.
        mainwndtest::PumpUntilTrue([&] { return wnd->GetSubtitle() != nullptr; }, 30000);
        ISubtitle* subtitle = wnd->GetSubtitle();
        ASSERT_NE(subtitle, nullptr) << "the subtitle beside the media was not read";
        EXPECT_EQ(wnd->GetRequestSubtitlePath(), vek::text::Utf8ToWide(beside));
        // The language menu lists what the file holds.
        EXPECT_FALSE(wnd->CollectSubtitleLanguageNames(subtitle).empty());
        if (subtitle->GetKind() == SubtitleKindText) {
            wchar_t* text = nullptr;
            int64_t start = 0, stop = 0;
            ASSERT_TRUE(subtitle->GetText(30000000, &text, &start, &stop));
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::wstring(text), L"beside cue");
        }

        // Shown subtitles are drawn by exactly one layer: the decoder filter's,
        // or the one over the video, whose clock the video window's timer moves.
        ASSERT_TRUE(WaitPlaying());
        CGraphMain* graph = wnd->Graph();
        ASSERT_NE(graph, nullptr);
        const bool overVideo = wnd->CanScaleSubtitleToVideo();
        EXPECT_EQ(wnd->GetVideoWnd()->IsSubtitleActive() != FALSE, overVideo);
        if (PresenterPtr presenter = graph->GetPresenter()) {
            BOOL active = FALSE;
            ASSERT_EQ(presenter->getSubActive(&active), S_OK);
            EXPECT_EQ(active != FALSE, overVideo);
        }

        // Hiding the subtitles switches the layer off, showing them again back on.
        wnd->ToggleSubtitles();
        EXPECT_FALSE(wnd->GetVideoWnd()->IsSubtitleActive());
        wnd->ToggleSubtitles();
        EXPECT_EQ(wnd->GetVideoWnd()->IsSubtitleActive() != FALSE, overVideo);

        wnd->RequestCloseMedia(TRUE);
        EXPECT_EQ(wnd->GetSubtitle(), nullptr);
        fs::remove(beside);
    }
}

} // namespace subtitle_beside_test
