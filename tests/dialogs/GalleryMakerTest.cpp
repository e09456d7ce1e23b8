// The gallery maker on media made by ffmpeg whose frames show their second
// (one colour per second), through a graph the wrapper owns: the timing
// table, the names, the existing-files question, PNG files never
// overwritten, a title holding wildcard characters, and the player state put
// back after a job.

#include "dialogs/GalleryMaker.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/DibImage.h"
#include "common/MessageDlg.h"
#include "common/PathFunctions.h"
#include "engine/CheckMediaFormat.h"
#include "engine/GraphMain.h"
#include "engine/GraphStandard.h"
#include "platform/text/TextConv.h"
#include "tests/dialogs/GalleryTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using gallerytest::Listener;

// Times are in units of 100 ns, 10000000 to the second. The expected values include rounding by
// float arithmetic and must not be tidied up.
TEST(GalleryTiming, OffsetsAndIntervals) {
    struct Row {
        // Mode 0 splits the running time into value parts, 1 takes value as seconds and 2 as a
        // number of frames; 3 ignores value and uses the length of one frame.
        int mode;
        float value;
        double seconds;
        double frameRate;
        LONGLONG interval;
        // Where the first image is taken. With no offset, mode 0 leaves out the last half second:
        // (40 - 0.5) / 4 is 9.875 s. With an offset only that is subtracted: (90 - 4.5) / 4 is
        // 21.375 s.
        LONGLONG offset;
    };
    const Row rows[] = {
        {0, 4, 40, 29.97, 98750000, 0},              // 39.5 s usable
        {0, 4, 90, 29.97, 213750000, 45000000},      // 5 % of 90 s is 4.5 s
        {0, 4, 600, 29.97, 1480000000, 80000000},    // 30 s clamped to 8 s
        {0, 4, 7200, 29.97, 17980000256, 80000000},  // 2 h: 8 s (the float division)
        {0, 4, 61, 29.97, 144875008, 30500000},      // 5 % inside the clamp; the float division
        {0, 4, 62, 29.97, 147250000, 31000000},
        {0, 4, 30, 29.97, 73750000, 0},
        {1, 10, 600, 29.97, 100000000, 80000000},
        {2, 30, 600, 30.0, 10000000, 0},             // every 30 frames at 30 fps: 1 s, from the start
        {3, 0, 600, 25.0, 399999, 0},                // 1 / r, truncated
        {3, 0, 600, 0.0, 333667, 0},                 // 0 fps counts as 29.97
        {3, 0, 600, 240.0, 333667, 0},               // and so do 240
        {7, 4, 600, 29.97, 0, 80000000},             // an unknown mode has no interval
    };
    for (const Row& r : rows) {
        GalleryJobSettings job;
        job.mode = r.mode;
        job.value = r.value;
        GalleryMediaItem item;
        item.frameRate = r.frameRate;
        // The offset does not depend on the interval: the row with unknown mode 7 gets no interval
        // and still starts at 8 s.
        const GalleryTiming t = ComputeGalleryTiming(job, item, static_cast<LONGLONG>(r.seconds * 10000000));
        EXPECT_EQ(t.interval, r.interval) << r.mode << " " << r.seconds;
        EXPECT_EQ(t.startOffset, r.offset) << r.mode << " " << r.seconds;
    }
    // A range is used whole, from its start.
    GalleryJobSettings job;
    job.value = 4;
    GalleryMediaItem item;
    // Range points count hundredths of a second, unlike the 100 ns units of the results: 1000 to
    // 3000 is 10 s to 30 s, and 20 s divided by 4 gives the 5 s expected below.
    item.rangeStart = 1000;
    item.rangeEnd = 3000;
    const GalleryTiming t = ComputeGalleryTiming(job, item, 600LL * 10000000);
    // Neither the opening offset nor the half second at the end is taken off a range.
    EXPECT_EQ(t.startOffset, 0);
    EXPECT_EQ(t.interval, 50000000);
}

TEST(GalleryNames, SuffixFolderAndShortening) {
    EXPECT_EQ(GalleryImageSuffix(0, 0), L"_00_00_00_00_0");
    // 37231 s is 10 h 20 min 31 s. The fourth field holds tenths padded to two digits, so half a
    // second reads 05, and the last field is the image's index.
    EXPECT_EQ(GalleryImageSuffix(37231LL * 10000000 + 5000000, 12), L"_10_20_31_05_12");
    GalleryJobSettings job;
    job.destination = kGalleryOriginDir;
    GalleryMediaItem item;
    item.path = L"/v/clip.avi";
    item.folder = L"/v";
    item.fileName = L"clip.avi";
    // The origin setting puts a folder named after the media, without its extension, beside the
    // media file.
    EXPECT_EQ(GalleryFolder(job, item), L"/v/clip/");
    job.destination = L"/out//pics/";
    item.path = L"/v/trail  .avi";
    // The doubled slash is collapsed and the spaces at the end of the title are dropped. The title
    // comes from item.path, since fileName still says clip.avi here.
    EXPECT_EQ(GalleryFolder(job, item), L"/out/pics/trail/");
    // Longer than 260: the middle of the name goes, the folder stays.
    const std::wstring folder = L"/" + std::wstring(100, L'f') + L"/";
    // The folder has 102 characters and the name 218, 320 together, so at least 60 have to go.
    const std::wstring name = std::wstring(100, L'a') + std::wstring(100, L'b') + L"_00_00_01_00_0.jpg";
    const std::wstring shortened = ShortenGalleryPath(folder + name);
    EXPECT_EQ(shortened.substr(0, folder.size()), folder);
    EXPECT_LE(shortened.size(), 260u);
    // The time, index and extension take 18 characters and must survive, because they are what
    // tells the images of one title apart.
    EXPECT_EQ(shortened.substr(shortened.size() - 18), L"_00_00_01_00_0.jpg");
    EXPECT_EQ(shortened.substr(folder.size(), 10), std::wstring(10, L'a'));
    // A name of more than 255 bytes of UTF-8 is cut at a character boundary.
    const std::wstring korean = L"/k/" + std::wstring(120, L'\xAC00') + L".jpg";
    // This path has only 127 characters and passes the first limit, but each of these letters
    // takes 3 bytes in UTF-8: 120 * 3 + 4 is 364 bytes, over the 255 allowed for a name.
    const std::wstring cut = ShortenGalleryPath(korean);
    const std::string utf8 = vek::text::WideToUtf8(cut.substr(3));
    EXPECT_LE(utf8.size(), 255u);
    EXPECT_EQ(cut.substr(cut.size() - 4), L".jpg");
    // A letter cut in half would not survive the trip to UTF-8 and back unchanged.
    EXPECT_EQ(vek::text::Utf8ToWide(utf8), cut.substr(3)); // whole characters
}

TEST(GalleryFrames, HeaderMustLieInsideTheBuffer) {
    // The frame is a 4-byte number, a 40-byte header and 8 rows of 48 bytes, 428 bytes in all.
    std::vector<BYTE> frame = gallerytest::GrabbedFrame(16, 8, RGB(10, 20, 30));
    EXPECT_NE(CheckedFrameHeader(frame), nullptr);
    // One byte short of the last row is already enough to be refused.
    std::vector<BYTE> cut(frame.begin(), frame.end() - 1);
    EXPECT_EQ(CheckedFrameHeader(cut), nullptr);
    std::vector<BYTE> lying = frame;
    // The header starts after the 4-byte number. biSizeImage still gives the true 384 bytes, so
    // the check has to work from the dimensions: 4000 rows of 48 bytes need 192000.
    reinterpret_cast<BITMAPINFOHEADER*>(lying.data() + 4)->biHeight = 4000;
    EXPECT_EQ(CheckedFrameHeader(lying), nullptr);
    // The height is put right first, so that the header size is the only thing wrong in the next
    // check.
    reinterpret_cast<BITMAPINFOHEADER*>(lying.data() + 4)->biHeight = 8;
    reinterpret_cast<BITMAPINFOHEADER*>(lying.data() + 4)->biSize = 0x7fffffff;
    EXPECT_EQ(CheckedFrameHeader(lying), nullptr);
    EXPECT_EQ(CheckedFrameHeader(std::vector<BYTE>(10)), nullptr);
    gallerytest::Scratch scratch;
    // Format 1 writes JPEG and 2 writes PNG. A refused frame must not leave an empty file behind
    // either.
    EXPECT_FALSE(SaveGalleryFrame(cut, SIZE{16, 8}, 1, scratch.W() + L"/x.jpg"));
    EXPECT_FALSE(fs::exists(scratch.path / "x.jpg"));
    EXPECT_TRUE(SaveGalleryFrame(frame, SIZE{16, 8}, 2, scratch.W() + L"/x.png"));
    // PNG files are created, never overwritten.
    EXPECT_FALSE(SaveGalleryFrame(frame, SIZE{16, 8}, 2, scratch.W() + L"/x.png"));
}

class GalleryJob : public gallerytest::MakerFixture {};

// The interval is 39.5 s / 4 = 9.875 s, which puts images at 0, 9.875, 19.75, 29.625 and 39.5 s.
// The last position still lies inside the 40 s, hence five images for a value of 4.
TEST_F(GalleryJob, FortySecondsFourImagesGiveFiveAtTheirPositions) {
    const std::string media = gallerytest::SecondsMedia(40);
    if (media.empty()) GTEST_SKIP() << "no ffmpeg";
    gallerytest::Scratch scratch;
    const std::wstring copy = scratch.CopyMedia(media, "clip.mp4");
    GalleryMaker maker(&listener, NewWrapper());
    maker.SetSetting(settings.get());
    maker.SetItems({gallerytest::Item(copy)});
    GalleryJobSettings job;
    job.mode = 0;
    job.value = 4;
    job.format = 1;
    job.destination = kGalleryOriginDir;
    ASSERT_TRUE(maker.Start(job));
    // Start returns before the job is done. The listener's results are read after this wait, when
    // no more callbacks are expected.
    ASSERT_TRUE(listener.WaitFinish());
    EXPECT_EQ(listener.finish, 0);
    ASSERT_GE(listener.prepares.size(), 2u);
    // A first call with -1 comes before the number of images is known.
    EXPECT_EQ(listener.prepares[0], -1);
    EXPECT_EQ(listener.prepares[1], 4); // the count: 40 s / 10 s
    const fs::path folder = scratch.path / "clip";
    const std::vector<std::string> names = gallerytest::Names(folder);
    const std::vector<std::string> expected = {"clip_00_00_00_00_0.jpg", "clip_00_00_09_08_1.jpg",
                                               "clip_00_00_19_07_2.jpg", "clip_00_00_29_06_3.jpg",
                                               "clip_00_00_39_05_4.jpg"};
    // The tenths in the names are truncated, not rounded: 9.875 s becomes 09_08 and 29.625 s
    // becomes 29_06.
    EXPECT_EQ(names, expected);
    // Each picture shows the second it was taken at.
    const int seconds[] = {0, 9, 19, 29, 39};
    for (size_t i = 0; i < names.size() && i < 5; ++i) {
        CDibImage image;
        ASSERT_TRUE(image.LoadJpegFromFile((folder / names[i]).c_str()));
        EXPECT_EQ(image.width, 160u);
        EXPECT_EQ(image.height, 90u);
        // Video and JPEG compression both shift colours, hence the tolerance of 40. Neighbouring
        // seconds differ by at least 67 in red, so a picture taken one second off would still
        // fail.
        EXPECT_TRUE(gallerytest::Near(image.GetPixel(80, 45), gallerytest::SecondColour(seconds[i]), 40))
            << names[i] << " " << std::hex << image.GetPixel(80, 45);
    }
    ASSERT_EQ(maker.OutputFolders().size(), 1u);
    EXPECT_EQ(maker.OutputFolders().front(), scratch.W() + L"/clip/");
}

// The temporary SAMI copies that a SubRip subtitle is converted into.
size_t ConvertedSubtitleCopies() {
    // Counts instead of expecting none, because the temporary folder is shared and may hold copies
    // from elsewhere; the test compares the numbers before and after its job.
    size_t count = 0;
    std::error_code error;
    // With the error code a folder that cannot be opened gives an empty loop, and so a count of 0,
    // instead of an exception.
    for (const auto& entry : fs::directory_iterator(vek::text::WideToUtf8(Yul::GetTempFolder()), error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("vektemp-", 0) == 0 && entry.path().extension() == ".smi") ++count;
    }
    return count;
}

TEST_F(GalleryJob, ConvertedSubtitlesLeaveNoTemporaryFiles) {
    const std::string media = gallerytest::SecondsMedia(40);
    if (media.empty()) GTEST_SKIP() << "no ffmpeg";
    gallerytest::Scratch scratch;
    GalleryMediaItem item = gallerytest::Item(scratch.CopyMedia(media, "talk.mp4"));
    item.subtitlePath = scratch.W() + L"/talk.srt";
    {
        // The stream is a temporary and closes at the end of the statement, so the subtitle is
        // complete on disk before the job reads it.
        std::ofstream(vek::text::WideToUtf8(item.subtitlePath))
            << "1\n00:00:01,000 --> 00:00:30,000\nHello\n\n2\n00:00:31,000 --> 00:00:39,000\nBye\n";
    }
    const size_t before = ConvertedSubtitleCopies();
    GalleryMaker maker(&listener, NewWrapper());
    maker.SetSetting(settings.get());
    maker.SetItems({item});
    GalleryJobSettings job;
    job.mode = 0;
    job.value = 2;
    job.format = 1;
    job.withSubtitles = 1;
    job.destination = kGalleryOriginDir;
    ASSERT_TRUE(maker.Start(job));
    ASSERT_TRUE(listener.WaitFinish());
    EXPECT_EQ(listener.finish, 0);
    // Shows that the job really produced images, without which an unchanged number of copies would
    // prove nothing.
    EXPECT_FALSE(gallerytest::Names(scratch.path / "talk").empty());
    EXPECT_EQ(ConvertedSubtitleCopies(), before) << "the converted SAMI copy was left behind";
}

TEST_F(GalleryJob, ExistingImagesAreAskedAboutAndATitleWithWildcardsMatchesOnlyItself) {
    const std::string media = gallerytest::SecondsMedia(6);
    if (media.empty()) GTEST_SKIP() << "no ffmpeg";
    gallerytest::Scratch scratch;
    const std::wstring star = scratch.CopyMedia(media, "*.mp4");
    fs::create_directories(scratch.path / "*");
    // Other files in the folder of the title "*": never listed nor removed.
    for (const char* other : {"a_00_00_01_00_0.png", "*x_Snapshot.png", "b.png"})
        mediatest::WriteFile((scratch.path / "*" / other).string(), "x", 1);
    // The old image is just 3 bytes long, so its size later tells whether it was kept or replaced.
    mediatest::WriteFile((scratch.path / "*" / "*_00_00_00_00_0.png").string(), "old", 3);
    // Answers and shown messages are kept outside the test, so leftovers from earlier ones have to
    // go first.
    ClearMessageDlgScript();
    GalleryJobSettings job;
    // One image every 2 s of a 6 s file gives positions 0, 2 and 4.
    job.mode = 1;
    job.value = 2;
    job.format = 2;
    job.destination = kGalleryOriginDir;
    {
        // No: the item fails and nothing is written.
        Listener no;
        GalleryMaker maker(&no, NewWrapper());
        maker.SetSetting(settings.get());
        maker.SetItems({gallerytest::Item(star)});
        // Queued before Start, because the question comes up while the job is running.
        QueueMessageDlgAnswer(IDNO);
        ASSERT_TRUE(maker.Start(job));
        ASSERT_TRUE(no.WaitFinish());
        // A result of 2 reports a job in which no item succeeded; 0 is success.
        EXPECT_EQ(no.finish, 2);
        const auto shown = MessageDlgsShown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].text.find(L"already exists"), std::wstring::npos);
        // The question names the files by a pattern, with xx standing for the digits, and not one
        // by one.
        EXPECT_NE(shown[0].text.find(L" - " + scratch.W() + L"/*/*_xx_xx_xx_xx.png"), std::wstring::npos)
            << vek::text::WideToUtf8(shown[0].text);
        EXPECT_EQ(mediatest::ReadFile((scratch.path / "*" / "*_00_00_00_00_0.png").string()).size(), 3u);
    }
    // Resets the count of messages shown as well, so the check for exactly one below concerns this
    // job alone.
    ClearMessageDlgScript();
    {
        // Yes: the old image goes to the trash, the new ones are written.
        Listener yes;
        GalleryMaker maker(&yes, NewWrapper());
        maker.SetSetting(settings.get());
        maker.SetItems({gallerytest::Item(star)});
        QueueMessageDlgAnswer(IDYES);
        ASSERT_TRUE(maker.Start(job));
        ASSERT_TRUE(yes.WaitFinish());
        EXPECT_EQ(yes.finish, 0);
        EXPECT_EQ(MessageDlgsShown().size(), 1u);
    }
    ClearMessageDlgScript();
    const std::vector<std::string> names = gallerytest::Names(scratch.path / "*");
    const std::vector<std::string> expected = {"*_00_00_00_00_0.png", "*_00_00_02_00_1.png", "*_00_00_04_00_2.png",
                                               "*x_Snapshot.png", "a_00_00_01_00_0.png", "b.png"};
    // The list is sorted by character code, which puts the names beginning with an asterisk first.
    // The three unrelated files are all still there.
    EXPECT_EQ(names, expected);
    EXPECT_GT(mediatest::ReadFile((scratch.path / "*" / "*_00_00_00_00_0.png").string()).size(), 3u);
    // Scratch redirects the user's data folder, so the trash looked into here is the one inside
    // the scratch folder.
    EXPECT_TRUE(gallerytest::InTrash(scratch, "*_00_00_00_00_0.png"));
}

TEST_F(GalleryJob, SkippedAndUnopenableItemsFailAndCancelKeepsImages) {
    const std::string media = gallerytest::SecondsMedia(6);
    if (media.empty()) GTEST_SKIP() << "no ffmpeg";
    gallerytest::Scratch scratch;
    {
        // Only skipped or broken items: the job fails.
        GalleryMaker maker(&listener, NewWrapper());
        maker.SetSetting(settings.get());
        GalleryMediaItem flash = gallerytest::Item(scratch.CopyMedia(media, "a.mp4"));
        // The file is good media; the code set here is what makes the maker skip it.
        flash.formatCode = 22;
        // Nothing exists at this path, so this item gets as far as opening and fails there.
        GalleryMediaItem missing = gallerytest::Item(scratch.W() + L"/missing.mp4");
        missing.formatCode = 19;
        maker.SetItems({flash, missing});
        GalleryJobSettings job;
        job.value = 2;
        job.destination = scratch.W() + L"/out";
        // A separate maker that was given no items refuses to start at all, which is different
        // from starting and then failing.
        EXPECT_FALSE(GalleryMaker(&listener, NewWrapper()).Start(job)); // no items
        ASSERT_TRUE(maker.Start(job));
        ASSERT_TRUE(listener.WaitFinish());
        EXPECT_EQ(listener.finish, 2);
        // No folder is created for an item that was skipped.
        EXPECT_FALSE(fs::exists(scratch.path / "out" / "a"));
    }
    {
        // Cancelled after the first image: what was made stays; the job reports success.
        Listener cancelling;
        GalleryMaker maker(&cancelling, NewWrapper());
        // Assigned after the maker exists, since it refers to it, and before Start, so the first
        // image cannot be missed.
        cancelling.onProgress = [&](int count) {
            if (count == 1) maker.Cancel();
        };
        maker.SetSetting(settings.get());
        maker.SetItems({gallerytest::Item(scratch.CopyMedia(media, "b.mp4"))});
        GalleryJobSettings job;
        // One image per frame would give far more than one from 6 s, so finding exactly one proves
        // that the cancel took effect.
        job.mode = 3;
        job.destination = scratch.W() + L"/out";
        ASSERT_TRUE(maker.Start(job));
        ASSERT_TRUE(cancelling.WaitFinish());
        EXPECT_EQ(cancelling.finish, 0);
        EXPECT_EQ(gallerytest::Names(scratch.path / "out" / "b").size(), 1u);
    }
}

// A wrapper around a graph that someone else opened must leave that graph open and put back its
// position and the settings that the job changes.
TEST_F(GalleryJob, BorrowedGraphStateIsPutBack) {
    const std::string media = gallerytest::SecondsMedia(6);
    if (media.empty()) GTEST_SKIP() << "no ffmpeg";
    gallerytest::Scratch scratch;
    const std::wstring copy = scratch.CopyMedia(media, "p.mp4");
    enginetest::TestHost host;
    enginetest::MessageWindow messages;
    CGraphStandard graph(&host, settings.get());
    ASSERT_TRUE(graph.CreateGraph(19, nullptr, messages.Wnd()));
    ASSERT_EQ(graph.OpenMedia(copy.c_str(), 0), 0);
    // Three seconds in: the position that has to be found again after the job.
    graph.SetPosition(30000000, false, 0);
    settings->nVolume = 70;
    settings->bActiveSub = 1;
    settings->llRepeatStart = 10000000;
    settings->llRepeatEnd = 20000000;
    // Passing a graph makes the wrapper a borrower, while the tests that pass null get a wrapper
    // with its own.
    auto* wrapper = new GraphWrapperPlayer(nullptr, &graph);
    wrapper->SetNoticeWindow(messages.Handle());
    // Borrowed: opening, closing and the state questions do nothing.
    EXPECT_FALSE(wrapper->IsOpen());
    EXPECT_FALSE(wrapper->IsPlaying());
    EXPECT_EQ(wrapper->CreateGraph(19, 0, nullptr), 1);
    // The file does not exist, yet the answer is success: a borrowing wrapper does not try to open
    // anything.
    EXPECT_EQ(wrapper->OpenMedia(L"/nowhere.mp4", 0), 0);
    wrapper->Close();
    EXPECT_GE(graph.GetPlaybackState(), 2);
    int volumeDuringJob = -1;
    LONGLONG repeatStartDuringJob = 0;
    // The changed settings can only be seen from inside the job, since they are restored by the
    // time it is over.
    listener.onProgress = [&](int) {
        volumeDuringJob = settings->nVolume;
        repeatStartDuringJob = settings->llRepeatStart;
    };
    {
        GalleryMaker maker(&listener, wrapper);
        maker.SetSetting(settings.get());
        maker.SetItems({gallerytest::Item(copy)});
        GalleryJobSettings job;
        job.mode = 1;
        job.value = 2;
        job.destination = scratch.W() + L"/out";
        ASSERT_TRUE(maker.Start(job));
        ASSERT_TRUE(listener.WaitFinish());
        EXPECT_EQ(listener.finish, 0);
    }
    EXPECT_EQ(volumeDuringJob, 0);
    // LLONG_MAX marks a repeat point that is not set, so the player's range from 1 s to 2 s cannot
    // catch the job.
    EXPECT_EQ(repeatStartDuringJob, LLONG_MAX);
    EXPECT_EQ(settings->nVolume, 70);
    EXPECT_EQ(settings->bActiveSub, 1);
    EXPECT_EQ(settings->llRepeatStart, 10000000);
    EXPECT_EQ(settings->llRepeatEnd, 20000000);
    // Seeking back is allowed to miss by a tenth of a second.
    EXPECT_NEAR(static_cast<double>(graph.GetCurrentPosition()), 30000000.0, 1000000.0);
    // The borrowed graph stays open.
    EXPECT_GE(graph.GetPlaybackState(), 2);
    const auto posted = messages.Drain();
    // One notice when the range is cleared for the job and one when it is restored, so the window
    // can follow both changes.
    EXPECT_EQ(enginetest::MessageWindow::Count(posted, WM_USER_ONREPEATOFF), 1);
    EXPECT_EQ(enginetest::MessageWindow::Count(posted, WM_USER_ONREPEAT), 1);
    EXPECT_GT(gallerytest::Names(scratch.path / "out" / "p").size(), 1u);
    graph.CloseGraph();
}

// Covers the wrapper with its own graph: creating the graph works, opening a missing file answers
// -1, and grabbing without media gives an empty frame instead of failing.
TEST(GalleryWrapper, OwnedGraphThatCannotOpenAnswersFailure) {
    auto settings = enginetest::MakeSettings();
    GraphWrapperPlayer wrapper(nullptr, nullptr, settings.get());
    EXPECT_EQ(wrapper.OwnsGraph(), 1);
    EXPECT_FALSE(wrapper.IsOpen());
    ASSERT_EQ(wrapper.CreateGraph(19, 0, nullptr), 1);
    EXPECT_EQ(wrapper.OpenMedia(L"/no/such/file.mp4", 0), -1);
    EXPECT_TRUE(wrapper.GrabCurrentFrame().empty());
    // With only one point set, no repeat notices and the range comes back as it was.
    settings->llRepeatStart = 5;
    // LLONG_MIN marks an end point that is not set, so this is a range with a start only.
    settings->llRepeatEnd = LLONG_MIN;
    wrapper.SaveState();
    wrapper.ClearRepeatRange();
    // Clearing overwrites the single start point too, so SaveState has to come first or the 5
    // would be lost.
    EXPECT_EQ(settings->llRepeatStart, LLONG_MAX);
    wrapper.RestoreState();
    EXPECT_EQ(settings->llRepeatStart, 5);
}

} // namespace
