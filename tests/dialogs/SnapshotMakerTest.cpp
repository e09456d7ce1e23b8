// The thumbnail-sheet maker on media made by ffmpeg whose frames show their
// second: the sheet's geometry, each thumbnail showing the frame of its
// position, the frame, shadow and border pixels, the size texts, the layout
// file, the existing-sheet question, cancel, and sheets with no room.

#include "dialogs/SnapshotMaker.h"

#include "app/GlobalSetting.h"
#include "common/MessageDlg.h"
#include "tests/dialogs/DialogsTestSupport.h"
#include "tests/dialogs/GalleryTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using gallerytest::Listener;

TEST(SnapshotTexts, SizeLines) {
    const std::pair<LONGLONG, const wchar_t*> rows[] = {
        {0, L"0.00Byte (0 Bytes)"},
        {500, L"500.00Byte (500 Bytes)"},
        {1000, L"1000.00Byte (1,000 Bytes)"},
        {1001, L"0.98KB (1,001 Bytes)"},
        {50000, L"48.8KB (50,000 Bytes)"},
        {1000000, L"977KB (1,000,000 Bytes)"},
        {12345678, L"11.8MB (12,345,678 Bytes)"},
        {5000000000LL, L"4.66GB (5,000,000,000 Bytes)"},
        {3000000000000LL, L"2.73TB (3,000,000,000,000 Bytes)"},
        {2000000000000000LL, L"Unknown"},
    };
    for (const auto& [bytes, text] : rows) EXPECT_EQ(FormatSnapshotSize(bytes), text) << bytes;
}

// The width is what remains after margins of 20 on both sides and gaps of 8 between columns,
// divided with truncation. For three columns, 1024 - 40 - 16 = 968, and 968 / 3 gives 322. The
// height follows the video's shape: 322 * 720 / 1280 gives 181. For four columns, 1024 - 40 - 24 =
// 960 gives 240.
TEST(SnapshotTexts, ThumbnailSize) {
    EXPECT_EQ(SnapshotThumbnailSize(1024, 3, SIZE{1280, 720}).cx, 322);
    EXPECT_EQ(SnapshotThumbnailSize(1024, 3, SIZE{1280, 720}).cy, 181);
    EXPECT_EQ(SnapshotThumbnailSize(1024, 4, SIZE{1920, 1080}).cx, 240);
    EXPECT_EQ(SnapshotThumbnailSize(1024, 4, SIZE{0, 1080}).cx, 0); // no video size: no thumbnail
    EXPECT_EQ(SnapshotThumbnailSize(40, 3, SIZE{1280, 720}).cx, 0);  // no room
    // Zero columns must give an empty size, not a division by zero.
    EXPECT_EQ(SnapshotThumbnailSize(1024, 0, SIZE{1280, 720}).cx, 0);
}

// Builds a standard job and a maker for each test. Start only begins the work, so a test has to
// call WaitFinish on the listener before it reads results or files.
class SheetJob : public gallerytest::MakerFixture {
protected:
    GalleryJobSettings Job(const gallerytest::Scratch& scratch) {
        GalleryJobSettings job;
        job.mode = 0;
        job.value = 6;
        // The format decides the file's extension: the tests below find .bmp for 0, .jpg for 1 and
        // .png for 2.
        job.format = 2;
        job.columns = 3;
        job.rows = 2;
        job.sheetWidth = 1024;
        job.information = 1;
        job.timeStamps = 1;
        job.fontFace = L"DejaVu Sans";
        job.fontSize = 25;
        job.destination = scratch.W() + L"/sheets";
        // Created here because one test puts a file into this folder before any maker runs.
        fs::create_directories(scratch.path / "sheets");
        return job;
    }
    // Takes the listener as a parameter, so that a test with several runs gets a fresh record for
    // each. The maker keeps a plain pointer to it, so the listener has to be declared before the
    // maker and thus be destroyed after it.
    std::unique_ptr<SnapshotMaker> Maker(Listener& l, const gallerytest::Scratch& scratch) {
        auto maker = std::make_unique<SnapshotMaker>(&l, NewWrapper());
        maker->SetSetting(settings.get());
        maker->SetLayoutFile(scratch.W() + L"/Snapshot.ini");
        return maker;
    }
};

TEST_F(SheetJob, GridOfFramesAtTheirPositionsWithFramesAndShadows) {
    const std::string media = gallerytest::SecondsMedia(12, 1280, 720);
    if (media.empty()) GTEST_SKIP() << "no ffmpeg";
    gallerytest::Scratch scratch;
    auto maker = Maker(listener, scratch);
    maker->SetItems({gallerytest::Item(scratch.CopyMedia(media, "clip.mp4"))});
    ASSERT_TRUE(maker->Start(Job(scratch)));
    ASSERT_TRUE(listener.WaitFinish());
    EXPECT_EQ(listener.finish, 0);
    // The first report is -1, the second the number of thumbnails.
    EXPECT_EQ(listener.prepares, (std::vector<int>{-1, 6}));
    EXPECT_EQ(listener.progress, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    const fs::path file = scratch.path / "sheets" / "clip_Snapshot.png";
    CDibImage sheet;
    ASSERT_TRUE(sheet.LoadPngFromFile(file.c_str()));
    const SIZE thumb = maker->LastThumbnail();
    ASSERT_EQ(thumb.cx, 322);
    ASSERT_EQ(thumb.cy, 181);
    const int header = maker->LastHeaderHeight();
    ASSERT_GT(header, 20);
    EXPECT_EQ(sheet.width, 1024u);
    // Two rows of 181, each followed by a gap of 8, plus the header and fixed margins. The last
    // thumbnail ends at header + 410 and the sheet at header + 430, which leaves 20 pixels below
    // the grid.
    EXPECT_EQ(static_cast<int>(sheet.height), 181 * 2 + 2 * 8 + 32 + header + 20);
    // A copy is kept for viewing, because the scratch folder is deleted at the end of the test.
    // copy_file does not create folders, so that is done first.
    fs::create_directories(fs::path(dialogs_test::ReviewPath("sheet-3x2.png")).parent_path());
    fs::copy_file(file, dialogs_test::ReviewPath("sheet-3x2.png"), fs::copy_options::overwrite_existing);
    // 11.5 s usable in six steps: 0, 1.92, 3.83, 5.75, 7.67 and 9.58 s; the
    // frame shown is the one at the position or the next (0.1 s later).
    for (int i = 0; i < 6; ++i) {
        // Cells repeat every 330 pixels across and 189 down. Thumbnail 4 is in column 1 of row 1,
        // so its corner is at 350 and header + 229.
        const int left = 20 + (i % 3) * (322 + 8);
        const int top = header + 40 + (i / 3) * (181 + 8);
        SCOPED_TRACE(i);
        const double position = i * 11.5 / 6;
        // This point lies well inside the picture, clear of the frame lines and of the time stamp
        // in the bottom right corner.
        const COLORREF shown = sheet.GetPixel(left + 100, top + 60);
        // Both candidates are needed where the next frame falls into a new second: thumbnail 1 is
        // at 1.92 s, and 0.1 s later it is already second 2. The tolerance allows for colours
        // shifted by video encoding and scaling.
        EXPECT_TRUE(gallerytest::Near(shown, gallerytest::SecondColour(static_cast<int>(position)), 24) ||
                    gallerytest::Near(shown, gallerytest::SecondColour(static_cast<int>(position + 0.1)), 24))
            << std::hex << shown;
        // The frame: black on the cell's edges; the shadow in three greys.
        const int right = left + 322, bottom = top + 181;
        EXPECT_EQ(sheet.GetPixel(left, top), 0u);
        EXPECT_EQ(sheet.GetPixel(right, top + 50), 0u);
        EXPECT_EQ(sheet.GetPixel(left + 50, bottom), 0u);
        // The shadow takes the three pixels after the frame line, from dark to light, and the
        // fourth is white again. The next cell starts at right + 8, so the shadow does not reach
        // it.
        EXPECT_EQ(sheet.GetPixel(right + 1, bottom + 1), 0xAEAEAEu);
        EXPECT_EQ(sheet.GetPixel(left + 50, bottom + 2), 0xCDCDCDu);
        EXPECT_EQ(sheet.GetPixel(right + 3, top + 50), 0xE8E8E8u);
        EXPECT_EQ(sheet.GetPixel(right + 4, top + 50), 0xFFFFFFu);
        // The time stamp lightens the bottom right corner.
        int lighter = 0;
        const COLORREF plain = sheet.GetPixel(left + 100, top + 60);
        for (int y = bottom - 25; y < bottom - 4; ++y)
            for (int x = right - 120; x < right - 4; ++x) {
                const COLORREF c = sheet.GetPixel(x, y);
                // The stamp is white but partly transparent, so its pixels are compared with the
                // plain picture instead of with white. A pixel counts when its three channels
                // together are more than 90 brighter.
                if (GetRValue(c) + GetGValue(c) + GetBValue(c) > GetRValue(plain) + GetGValue(plain) + GetBValue(plain) + 90)
                    ++lighter;
            }
        EXPECT_GT(lighter, 20);
    }
    // The border and the header text.
    EXPECT_EQ(sheet.GetPixel(0, 0), 0xAEAEAEu);
    EXPECT_EQ(sheet.GetPixel(1023, 5), 0xAEAEAEu);
    EXPECT_EQ(sheet.GetPixel(500, static_cast<int>(sheet.height) - 1), 0xAEAEAEu);
    // The header text is looked for as a number of dark pixels, not as an exact picture, since
    // glyph shapes depend on the installed font.
    int dark = 0;
    for (int y = 20; y < header; ++y)
        for (int x = 20; x < 300; ++x)
            if (GetRValue(sheet.GetPixel(x, y)) < 100) ++dark;
    EXPECT_GT(dark, 50);
    // Styles without a layout file.
    EXPECT_EQ(maker->TimeStyle().Weight, 700);
    EXPECT_EQ(maker->TimeStyle().Color[0], 0xFFFFFFu);
    EXPECT_EQ(maker->TimeStyle().Alpha[0], 130);
    EXPECT_EQ(maker->TimeStyle().OutlineWidth, 1.0);
    // The stamp's size follows the thumbnail's width: 322 / 15 is 21 in whole numbers.
    EXPECT_EQ(maker->TimeStyle().Size, 322 / 15);
    EXPECT_EQ(maker->HeaderStyle().Color[0], 0u);
}

TEST_F(SheetJob, ExistingSheetIsAskedAboutAndALayoutFileStylesTheTexts) {
    const std::string media = gallerytest::SecondsMedia(6);
    if (media.empty()) GTEST_SKIP() << "no ffmpeg";
    gallerytest::Scratch scratch;
    const std::wstring copy = scratch.CopyMedia(media, "s.mp4");
    GalleryJobSettings job = Job(scratch);
    const fs::path file = scratch.path / "sheets" / "s_Snapshot.png";
    // Three bytes of an old sheet, so that the file's size tells later whether it was replaced.
    mediatest::WriteFile(file.string(), "old", 3);
    ClearMessageDlgScript();
    {
        Listener no;
        auto maker = Maker(no, scratch);
        maker->SetItems({gallerytest::Item(copy)});
        // Queued before Start, because the question can come at any moment after it.
        QueueMessageDlgAnswer(IDNO);
        ASSERT_TRUE(maker->Start(job));
        ASSERT_TRUE(no.WaitFinish());
        // A refused sheet ends with 2, the same result as a sheet with no room.
        EXPECT_EQ(no.finish, 2);
        ASSERT_EQ(MessageDlgsShown().size(), 1u);
        EXPECT_NE(MessageDlgsShown()[0].text.find(L" - " + scratch.W() + L"/sheets/s_Snapshot.png"),
                  std::wstring::npos);
        EXPECT_EQ(fs::file_size(file), 3u);
    }
    // Empties the record of the first run, so that the second one starts without old answers or
    // messages.
    ClearMessageDlgScript();
    // Weight=1 comes out as 700, the bold weight of Windows fonts. ColorMain1=255 is pure red,
    // because a COLORREF keeps red in its lowest byte. The two outline keys together give the
    // single width 2.5.
    const char layout[] = "[TIMEINFO]\nWeight=1\nColorMain1=255\nAlpha1=0\nOutlineWidth1=2\nOutlineWidth2=5\n";
    // The size leaves out the terminating zero, which must not end up in the text file.
    mediatest::WriteFile((scratch.path / "Snapshot.ini").string(), layout, sizeof layout - 1);
    {
        Listener yes;
        auto maker = Maker(yes, scratch);
        maker->SetItems({gallerytest::Item(copy)});
        QueueMessageDlgAnswer(IDYES);
        ASSERT_TRUE(maker->Start(job));
        ASSERT_TRUE(yes.WaitFinish());
        EXPECT_EQ(yes.finish, 0);
        EXPECT_GT(fs::file_size(file), 3u);
        // The old sheet is moved to the trash, not overwritten; Scratch has pointed the trash into
        // its own folder.
        EXPECT_TRUE(gallerytest::InTrash(scratch, "s_Snapshot.png"));
        // Every FILEINFO key reads 0: black, no outline; TIMEINFO as the file says.
        EXPECT_EQ(maker->HeaderStyle().Color[0], 0u);
        EXPECT_EQ(maker->HeaderStyle().OutlineWidth, 0.0);
        EXPECT_EQ(maker->TimeStyle().Color[0], RGB(255, 0, 0));
        EXPECT_EQ(maker->TimeStyle().OutlineWidth, 2.5);
        EXPECT_EQ(maker->TimeStyle().Weight, 700);
        EXPECT_EQ(maker->TimeStyle().Alpha[0], 0);
    }
    ClearMessageDlgScript();
}

TEST_F(SheetJob, CancelSavesWhatItHasAndNoRoomFails) {
    const std::string media = gallerytest::SecondsMedia(6);
    if (media.empty()) GTEST_SKIP() << "no ffmpeg";
    gallerytest::Scratch scratch;
    const std::wstring copy = scratch.CopyMedia(media, "c.mp4");
    {
        Listener cancelling;
        auto maker = Maker(cancelling, scratch);
        SnapshotMaker* raw = maker.get();
        // Has to be set before Start. Cancel is called from inside the progress report for the
        // second thumbnail, so no third one is reported, yet the unfinished sheet is still saved
        // and the result is 0.
        cancelling.onProgress = [&](int count) {
            if (count == 2) raw->Cancel();
        };
        maker->SetItems({gallerytest::Item(copy)});
        GalleryJobSettings job = Job(scratch);
        job.format = 1;
        ASSERT_TRUE(maker->Start(job));
        ASSERT_TRUE(cancelling.WaitFinish());
        EXPECT_EQ(cancelling.finish, 0);
        EXPECT_EQ(cancelling.progress, (std::vector<int>{1, 2}));
        EXPECT_TRUE(fs::exists(scratch.path / "sheets" / "c_Snapshot.jpg"));
    }
    {
        Listener narrow;
        auto maker = Maker(narrow, scratch);
        maker->SetItems({gallerytest::Item(copy)});
        GalleryJobSettings job = Job(scratch);
        // The margins alone use up 40 pixels, so no thumbnail fits: the run starts, ends with 2
        // and writes no file.
        job.sheetWidth = 40;
        job.format = 0;
        ASSERT_TRUE(maker->Start(job));
        ASSERT_TRUE(narrow.WaitFinish());
        EXPECT_EQ(narrow.finish, 2);
        EXPECT_FALSE(fs::exists(scratch.path / "sheets" / "c_Snapshot.bmp"));
    }
}

} // namespace
