// The image-output dialog: media it refuses, the sheet page's number rules,
// the gallery page's clamps, a sheet job run from the dialog on a borrowed
// graph (progress, "Complete", the settings stored), the close question
// during a job, and pictures of both pages for review.

#include "dialogs/DlgGalleryAndSnapshot.h"

#include "app/GlobalSetting.h"
#include "app/MediaFiles.h"
#include "app/RegisteredMessages.h"
#include "common/MessageDlg.h"
#include "engine/CheckMediaFormat.h"
#include "engine/GraphStandard.h"
#include "lang/ResourceIds.h"
#include "tests/common/StuckConverter.h"
#include "tests/common/TestWaitScale.h"
#include "tests/dialogs/DialogsTestSupport.h"
#include "tests/dialogs/SilentSite.h"
#include "tests/dialogs/GalleryTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"
#include "tests/prefs/FakeMainWnd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using dialogs_test::Press;
using dialogs_test::Steps;

// The buffer starts zeroed, so a missing control reads as an empty string; longer texts are cut at
// 511 characters.
std::wstring Text(HWND window, int id) {
    wchar_t buffer[512] = {};
    ::GetDlgItemTextW(window, id, buffer, 512);
    return buffer;
}

// Setting the text of an edit control sends EN_CHANGE before the call returns, so the page's
// number rules have already run when the next line reads a field.
void Type(HWND page, int id, const wchar_t* text) { ::SetDlgItemTextW(page, id, text); }

TEST(GalleryDialogRules, SupportedFormatsAndLabelShortening) {
    // The code is streamed into the message because a failure inside the loop would not tell which
    // one it was.
    for (int code : {0, 7, 22, 23, 50, 54, 58, 66}) EXPECT_FALSE(GalleryFormatSupported(code)) << code;
    for (int code : {1, 19, 53, 67}) EXPECT_TRUE(GalleryFormatSupported(code)) << code;
    // Stands in for measuring text in a label: a text fits when it has at most n characters, which
    // makes the results independent of fonts.
    auto fitsIn = [](size_t n) { return [n](const std::wstring& t) { return t.size() <= n; }; };
    EXPECT_EQ(ShortenForLabel(L"short.mp4", fitsIn(20)), L"short.mp4");
    // The name has 36 characters and the limit is 16, so the middle gives way to three dots while
    // the beginning and the extension survive.
    const std::wstring shown = ShortenForLabel(L"a-very-long-file-name-of-a-movie.mp4", fitsIn(16));
    EXPECT_LE(shown.size(), 16u);
    EXPECT_EQ(shown.substr(0, 3), L"a-v");
    EXPECT_EQ(shown.substr(shown.size() - 4), L".mp4");
    EXPECT_NE(shown.find(L"..."), std::wstring::npos);
    // When nothing fits, the bare dots come back although they exceed the limit. The shortening
    // has to stop there rather than go on looking for a fit.
    EXPECT_EQ(ShortenForLabel(L"abcdef", fitsIn(0)), L"...");
}

// Points the dialog's process-wide hooks at values the tests control. Tests set mediaPath before
// LoadMediaInfo, since the hook reads it when called.
class GalleryDialogTest : public dialogs_test::DialogHeadless {
protected:
    void SetUp() override {
        dialogs_test::DialogHeadless::SetUp();
        settings = enginetest::MakeSettings();
        // A consistent start for the sheet page: 4 per row times 4 rows is the total of 16. The
        // font size and row limit expected further down follow from the width of 1024.
        settings->nSnapshotImgSize = 1024;
        settings->nSnapshotPerLineImg = 4;
        settings->nSnapshotPerPostImg = 4;
        settings->nSnapshotTotalImg = 16;
        settings->nSnapshotFontMode = 1;
        settings->nSnapshotFontSize = 0;
        settings->nGalleryFormat = 2;
        settings->nGallerySavePath = 1;
        GalleryDialogHost& host = TheGalleryDialogHost();
        host.currentMediaPath = [this] { return mediaPath; };
        // Answers at once, inside the call, and returns a null work pointer because nothing is
        // left running. The subtitle test swaps this hook for the real one.
        host.currentSubtitlePath = [](std::function<void(const std::wstring&)> answer) {
            answer(L"");
            return std::shared_ptr<Yul::BackgroundWork>();
        };
        host.videoSize = [] { return SIZE{160, 90}; };
        host.openFolder = [this](const std::wstring& f) { opened.push_back(f); };
        host.browseForFolder = [](HWND, const std::wstring&, const std::wstring&) { return std::wstring(); };
    }
    // The hooks hold this fixture's address, so they must be gone before it is.
    void TearDown() override {
        ResetGalleryDialogHost();
        dialogs_test::DialogHeadless::TearDown();
    }
    std::unique_ptr<CGlobalSetting> settings;
    std::wstring mediaPath;
    std::vector<std::wstring> opened;
};

TEST_F(GalleryDialogTest, UnusableMediaEndsTheDialogAtOnce) {
    gallerytest::Scratch scratch;
    mediatest::WriteFile((scratch.path / "x.bin").string(), "garbage", 7);
    // One round has no media at all, the other a file of seven garbage bytes.
    for (const std::wstring& path : {std::wstring(), scratch.W() + L"/x.bin"}) {
        mediaPath = path;
        DlgGalleryAndSnapshot dialog(nullptr, *settings, nullptr);
        dialog.LoadMediaInfo();
        EXPECT_TRUE(dialog.items.empty());
        // No steps are queued here, so DoModal returns only if the dialog ends itself.
        EXPECT_EQ(dialog.DoModal(), 0);
    }
}

// Network media is probed (a download) once the dialog shows, on a thread of
// its own: a server that never answers holds neither the dialog's start nor
// any of its closes, a close ends the probe and stores none of the settings
// the dialog never showed; a served file fills the pages when the probe
// answers, with what the probe found.
TEST_F(GalleryDialogTest, NetworkMediaIsProbedWhileTheDialogAnswers) {
    // Each way out has its own row because each arrives differently: as WM_CLOSE, as the Close
    // button's command, or as the IDCANCEL command that Escape produces in a Win32 dialog.
    const struct {
        const char* how;
        std::function<void(HWND)> close;
    } closes[] = {
        {"title-bar close", [](HWND dialog) { ::SendMessageW(dialog, WM_CLOSE, 0, 0); }},
        {"Close button", [](HWND dialog) { Press(dialog, IDC_BT_CANCEL); }},
        {"Escape", [](HWND dialog) { Press(dialog, IDCANCEL); }},
    };
    for (const auto& c : closes) {
        SCOPED_TRACE(c.how);
        // A fresh site each round starts its request count at zero, so the wait in the step cannot
        // be satisfied by the round before.
        dialogs_test::SilentSite site;
        // Collects settings that a normal close may write. It reads them by reference, so calling
        // it before and after the dialog compares two moments.
        const auto stored = [&] {
            return std::make_tuple(settings->nGalleryFormat, settings->nGallerySavePath, settings->sGallerySavePath,
                                   settings->bGalleryAfterOpenFolder, settings->nSnapshotTotalImg);
        };
        const auto before = stored();
        {
            mediaPath = site.Url("/silent.mp4");
            DlgGalleryAndSnapshot dialog(nullptr, *settings, nullptr);
            // The clock starts before LoadMediaInfo, so shown covers both loading and opening the
            // window up to the first step.
            const auto start = std::chrono::steady_clock::now();
            dialog.LoadMediaInfo();
            EXPECT_TRUE(dialog.items.empty());
            // Both times are filled in by the step but read after DoModal, so they live outside
            // the lambda.
            std::chrono::milliseconds shown{};
            std::chrono::steady_clock::time_point closed{};
            Steps steps({[&] {
                shown = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
                // Waits until the server has been asked, so that the close meets a probe in
                // progress. Closing earlier could pass without testing that.
                EXPECT_TRUE(uitest::PumpUntil([&] { return site.Asked() > 0; }, vektest::ScaledWaitMs(10000)));
                EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog.m_hWnd, IDC_BT_START)));
                closed = std::chrono::steady_clock::now();
                c.close(dialog.m_hWnd);
            }});
            dialog.DoModal();
            // Measured from just before the close until DoModal has returned. The destructor runs
            // later, at the end of the inner block.
            const auto taken = std::chrono::steady_clock::now() - closed;
            EXPECT_TRUE(steps.AllRan());
            EXPECT_LE(shown, vektest::ScaledWait(std::chrono::seconds(1)));
            EXPECT_LE(taken, vektest::ScaledWait(std::chrono::seconds(1)));
        }
        // The dialog has been destroyed by now, and the probe must have dropped its connection
        // within the scaled second.
        EXPECT_TRUE(site.WaitLeft(vektest::ScaledWaitMs(1000))) << "the probe went on after the dialog closed";
        EXPECT_TRUE(stored() == before) << "settings stored from a dialog that showed none";
    }

    // A stream's playlist: the network answer names no format, the probe
    // copy does, and the dialog takes it.
    dialogs_test::SilentSite site;
    site.Serve("/live.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\npart0.ts\n");
    mediaPath = site.Url("/live.m3u8");
    DlgGalleryAndSnapshot dialog(nullptr, *settings, nullptr);
    dialog.LoadMediaInfo();
    EXPECT_TRUE(dialog.items.empty());
    Steps steps({[&] {
        // The step runs on the dialog's own thread, so it has to pump messages while it waits;
        // simply sleeping would keep the dialog from taking in the answer.
        ASSERT_TRUE(uitest::PumpUntil([&] { return !dialog.items.empty(); }, vektest::ScaledWaitMs(20000)));
        EXPECT_EQ(Text(dialog.m_hWnd, IDC_ST_FILENAME), L"live.m3u8");
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dialog.m_hWnd, IDC_BT_START)));
        EXPECT_TRUE(::IsWindow(dialog.m_gallery.m_hWnd));
        dialog.SendMessage(WM_CLOSE, 0, 0);
    }});
    // WM_CLOSE ends the dialog with IDCANCEL, whereas its Close button gives 0, as the sheet page
    // test shows.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(steps.AllRan());
    ASSERT_EQ(dialog.items.size(), 1u);
    EXPECT_EQ(dialog.items.front().formatCode, static_cast<int>(MediaFormat::ExtendedM3u));
}

// A main window whose subtitle is a file of the test's, made SAMI the
// window's way.
class SubtitleMainWnd : public prefs_test::FakeMainWnd {
public:
    std::wstring subtitle;
    // The blocking form: the path is the return value, so the caller waits for the conversion.
    std::wstring GetSubtitlePathForMedia(int mode) override { return SamiFileForSubtitle(subtitle, mode, 0); }
    // The form that does not wait: the path goes to the callback, and the returned work object is
    // the caller's hold on the conversion.
    std::shared_ptr<Yul::BackgroundWork>
    GetSubtitlePathForMediaLater(int mode, std::function<void(const std::wstring&)> answer) override {
        return StartSamiFileForSubtitle(subtitle, mode, 0, std::move(answer));
    }
};

// The media's SubRip subtitle is made SAMI on a thread of its own: a
// converter that never ends holds up neither the dialog's start nor its
// close; Start waits for the subtitle, and the close ends the converter.
TEST_F(GalleryDialogTest, ASubtitleConverterThatNeverEndsHoldsUpNothing) {
    // An empty path means no media could be made; the test is then skipped rather than failed.
    const std::string media = gallerytest::SecondsMedia(6);
    if (media.empty()) GTEST_SKIP() << "no ffmpeg";
    gallerytest::Scratch scratch;
    mediaPath = scratch.CopyMedia(media, "film.mp4");
    testconverter::StuckConverter converter((scratch.path / "converter").string());
    SubtitleMainWnd main;
    main.subtitle = scratch.W() + L"/film.srt";
    // A single cue is enough to make the file a SubRip subtitle that needs converting.
    std::ofstream(vek::text::WideToUtf8(main.subtitle)) << "1\n00:00:01,000 --> 00:00:02,000\nline\n";
    // The window's own way to the subtitle, the test's for the rest.
    GalleryDialogHost& host = TheGalleryDialogHost();
    // Copied by value, because the reset changes the very object that host refers to. The reset
    // brings back the default subtitle hook, which is saved before the fixture's hooks are
    // restored around it.
    const GalleryDialogHost mine = host;
    ResetGalleryDialogHost();
    const auto subtitleOfTheWindow = host.currentSubtitlePath;
    host = mine;
    host.currentSubtitlePath = subtitleOfTheWindow;
    // The default subtitle hook goes through this global window, so it has to be set before
    // LoadMediaInfo runs.
    g_pBaseWnd = &main;
    {
        DlgGalleryAndSnapshot dialog(nullptr, *settings, nullptr);
        const auto start = std::chrono::steady_clock::now();
        dialog.LoadMediaInfo();
        EXPECT_LE(std::chrono::steady_clock::now() - start, vektest::ScaledWait(std::chrono::seconds(1)))
            << "the dialog waited for the converter";
        // Local media is listed at once, even though its subtitle is still pending.
        ASSERT_EQ(dialog.items.size(), 1u);
        std::chrono::steady_clock::time_point closed{};
        Steps steps({[&] {
            // The converter must really be running before the close, or the test would prove
            // nothing about ending it.
            EXPECT_TRUE(
                uitest::PumpUntil([&] { return !converter.Runs().empty(); }, vektest::ScaledWaitMs(10000)));
            EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog.m_hWnd, IDC_BT_START)));
            // Called directly because the disabled button would swallow a press; the handler has
            // to refuse on its own.
            dialog.OnOK(); // Enter: nothing starts without the subtitle
            EXPECT_FALSE(dialog.Running());
            closed = std::chrono::steady_clock::now();
            Press(dialog.m_hWnd, IDC_BT_CANCEL);
        }});
        dialog.DoModal();
        EXPECT_TRUE(steps.AllRan());
        EXPECT_LE(std::chrono::steady_clock::now() - closed, vektest::ScaledWait(std::chrono::seconds(1)));
        // The conversion never delivered a path, so none may have been recorded for the item.
        EXPECT_TRUE(dialog.items.front().subtitlePath.empty());
    }
    // The global points at a local object and must be cleared before that object goes out of
    // scope.
    g_pBaseWnd = nullptr;
    EXPECT_TRUE(uitest::PumpUntil([&] { return converter.AllGone(); }, vektest::ScaledWaitMs(1000)))
        << "the converter went on after the dialog closed";
    // One run in total: neither the refused start nor the close launched another converter.
    EXPECT_EQ(converter.Runs().size(), 1u);
}

TEST_F(GalleryDialogTest, SheetPageKeepsItsNumbersInStep) {
    const std::string media = gallerytest::SecondsMedia(6);
    if (media.empty()) GTEST_SKIP() << "no ffmpeg";
    gallerytest::Scratch scratch;
    mediaPath = scratch.CopyMedia(media, "m.mp4");
    DlgGalleryAndSnapshot dialog(nullptr, *settings, nullptr);
    dialog.LoadMediaInfo();
    ASSERT_EQ(dialog.items.size(), 1u);
    // The item's folder is kept without a trailing slash.
    EXPECT_EQ(dialog.items.front().folder, scratch.W());
    // Has to be set before DoModal, since it decides which page the dialog opens on.
    dialog.initialTab = 1;
    Steps steps({[&] {
        HWND sheet = dialog.m_snapshot.m_hWnd;
        EXPECT_EQ(dialog.m_tab.GetCurSel(), 1); // the sheet page first
        // The current maker follows the selected tab. The cast lets both sides be compared as
        // pointers to the shared base.
        EXPECT_EQ(dialog.CurrentMaker(), static_cast<GalleryBase*>(dialog.m_sheetMaker.get()));
        EXPECT_EQ(Text(dialog.m_hWnd, IDC_ST_FILENAME), L"m.mp4");
        // The limit of images per row depends on the sheet width: this test meets 15 at 1024, 60
        // at 4096 and 7 at 480.
        EXPECT_EQ(dialog.m_snapshot.m_maxPerRow, 15);
        // The exact result is 25.6; the fraction is dropped, not rounded.
        EXPECT_EQ(Text(sheet, IDC_EDIT_FONTSIZE), L"25"); // 1024 x 2 / 80
        // Font sizes of the three steps.
        const std::pair<int, const wchar_t*> steps[] = {
            {IDC_RD_CHAR_BIG, L"29"}, {IDC_RD_CHAR_SMALL, L"22"}, {IDC_RD_CHAR_NORMAL, L"25"}};
        // CheckDlgButton changes the marks without notifying the page, so Press must follow to
        // make it recompute. The normal size comes last and brings the field back to 25.
        for (const auto& [radio, size] : steps) {
            for (int r : {IDC_RD_CHAR_BIG, IDC_RD_CHAR_NORMAL, IDC_RD_CHAR_SMALL})
                ::CheckDlgButton(sheet, r, r == radio ? BST_CHECKED : BST_UNCHECKED);
            Press(sheet, radio);
            EXPECT_EQ(Text(sheet, IDC_EDIT_FONTSIZE), size);
        }
        // Per row 5 and rows 4: total 20; a total of 21 gives 5 rows and 25.
        Type(sheet, IDC_EDIT_PERLINE_IMG_CNT, L"5");
        EXPECT_EQ(Text(sheet, IDC_EDIT_TOTAL_IMG_CNT), L"20");
        // 21 images at 5 per row need a fifth row, and the total is then raised to fill it: 5 x 5
        // = 25.
        Type(sheet, IDC_EDIT_TOTAL_IMG_CNT, L"21");
        EXPECT_EQ(Text(sheet, IDC_EDIT_PERPOST_IMG_CNT), L"5");
        EXPECT_EQ(Text(sheet, IDC_EDIT_TOTAL_IMG_CNT), L"25");
        // Cut to 15, the limit for the current width of 1024.
        Type(sheet, IDC_EDIT_PERLINE_IMG_CNT, L"40");
        EXPECT_EQ(Text(sheet, IDC_EDIT_PERLINE_IMG_CNT), L"15");
        // Rows have a fixed upper limit of 50.
        Type(sheet, IDC_EDIT_PERPOST_IMG_CNT, L"99");
        EXPECT_EQ(Text(sheet, IDC_EDIT_PERPOST_IMG_CNT), L"50");
        // Width: 5000 becomes 4096; 479 stays while typed and becomes 480 on leaving.
        Type(sheet, IDC_EDIT_IMG_SIZE, L"5000");
        EXPECT_EQ(Text(sheet, IDC_EDIT_IMG_SIZE), L"4096");
        // The row limit is recomputed from the corrected width of 4096, not from the 5000 that was
        // typed.
        EXPECT_EQ(dialog.m_snapshot.m_maxPerRow, 60);
        // The lower limit cannot apply on each keystroke: typing 1024 passes through 1, 10 and
        // 102, and each would be turned into 480.
        Type(sheet, IDC_EDIT_IMG_SIZE, L"479");
        EXPECT_EQ(Text(sheet, IDC_EDIT_IMG_SIZE), L"479");
        // Called directly in place of the focus leaving the field.
        dialog.m_snapshot.OnWidthLeft();
        EXPECT_EQ(Text(sheet, IDC_EDIT_IMG_SIZE), L"480");
        EXPECT_EQ(dialog.m_snapshot.m_maxPerRow, 7);
        // Narrowing the sheet lowers the limit to 7, so the 15 entered before is pulled down with
        // it.
        EXPECT_EQ(Text(sheet, IDC_EDIT_PERLINE_IMG_CNT), L"7");
        Type(sheet, IDC_EDIT_FONTSIZE, L"99");
        EXPECT_EQ(Text(sheet, IDC_EDIT_FONTSIZE), L"50");
        // The gallery page's numbers.
        HWND gallery = dialog.m_gallery.m_hWnd;
        // Unlike the sheet width, this count is raised to its minimum while it is being typed.
        Type(gallery, IDC_EDIT_IMGCNT, L"0");
        EXPECT_EQ(Text(gallery, IDC_EDIT_IMGCNT), L"1");
        Type(gallery, IDC_EDIT_TIME, L"20000");
        EXPECT_EQ(Text(gallery, IDC_EDIT_TIME), L"10000");
        Press(dialog.m_hWnd, IDC_BT_CANCEL);
    }});
    EXPECT_EQ(dialog.DoModal(), 0);
    EXPECT_TRUE(steps.AllRan());
    // Close stores the settings.
    EXPECT_EQ(settings->nSnapshotImgSize, 480);
    EXPECT_EQ(settings->nSnapshotPerLineImg, 7);
    EXPECT_EQ(settings->nSnapshotFontSize, 50);
    EXPECT_EQ(settings->nGalleryImgIntervalCnt, 1);
}

TEST_F(GalleryDialogTest, SheetJobFromTheDialogOnTheBorrowedGraph) {
    const std::string media = gallerytest::SecondsMedia(6);
    if (media.empty()) GTEST_SKIP() << "no ffmpeg";
    gallerytest::Scratch scratch;
    mediaPath = scratch.CopyMedia(media, "job.mp4");
    // Neither new nor out exists yet, so the job has to create two levels of folders.
    settings->sGallerySavePath = scratch.W() + L"/new/out/";
    // Two by two gives four images, which keeps the job short.
    settings->nSnapshotPerLineImg = 2;
    settings->nSnapshotPerPostImg = 2;
    settings->nSnapshotTotalImg = 4;
    enginetest::TestHost host;
    enginetest::MessageWindow messages;
    CGraphStandard graph(&host, settings.get());
    ASSERT_TRUE(graph.CreateGraph(19, nullptr, messages.Wnd()));
    // The media must be open in the graph before the dialog borrows it. The graph stays the test's
    // own: it is declared before the dialog, so it outlives it, and is closed here at the end.
    ASSERT_EQ(graph.OpenMedia(mediaPath.c_str(), 0), 0);
    DlgGalleryAndSnapshot dialog(&graph, *settings, nullptr);
    dialog.LoadMediaInfo();
    dialog.initialTab = 1;
    // Texts are copied out during the step because the controls no longer exist once DoModal has
    // returned.
    std::wstring caption, status;
    Steps steps({[&] {
                     Press(dialog.m_hWnd, IDC_BT_START);
                     // The Start button doubles as the cancel button while a job runs, so its
                     // caption is read right after the press.
                     caption = Text(dialog.m_hWnd, IDC_BT_START);
                     EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog.m_hWnd, IDC_BT_CANCEL)));
                     // The pumping keeps the dialog responsive while the job works, for up to two
                     // minutes.
                     EXPECT_TRUE(uitest::PumpUntil([&] { return !dialog.Running(); }, 120000));
                     status = Text(dialog.m_hWnd, IDC_ST_STATS);
                     EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dialog.m_hWnd, IDC_BT_CANCEL)));
                     Press(dialog.m_hWnd, IDC_BT_CANCEL);
                 }});
    dialog.DoModal();
    EXPECT_TRUE(steps.AllRan());
    EXPECT_EQ(caption, L"Cancel");
    EXPECT_EQ(status, L"Complete");
    // The missing folder was made; the sheet is there as a PNG.
    EXPECT_TRUE(fs::exists(scratch.path / "new" / "out" / "job_Snapshot.png"));
    EXPECT_EQ(settings->nGallerySavePath, 1);
    graph.CloseGraph();
}

TEST_F(GalleryDialogTest, ClosingDuringAJobAsksAndClosesWhenTheJobEnds) {
    const std::string media = gallerytest::SecondsMedia(40);
    // A long film together with the every-frame setting keeps the job running through both close
    // questions.
    if (media.empty()) GTEST_SKIP() << "no ffmpeg";
    gallerytest::Scratch scratch;
    mediaPath = scratch.CopyMedia(media, "long.mp4");
    settings->nGallerySavePath = 0;
    settings->nGalleryImgInterval = 3; // every frame: a long job
    enginetest::TestHost host;
    enginetest::MessageWindow messages;
    CGraphStandard graph(&host, settings.get());
    ASSERT_TRUE(graph.CreateGraph(19, nullptr, messages.Wnd()));
    ASSERT_EQ(graph.OpenMedia(mediaPath.c_str(), 0), 0);
    DlgGalleryAndSnapshot dialog(&graph, *settings, nullptr);
    dialog.LoadMediaInfo();
    dialog.initialTab = 0;
    // Drops answers and records left by earlier tests, so that exactly two boxes can be counted
    // below.
    ClearMessageDlgScript();
    Steps steps({[&] {
        Press(dialog.m_hWnd, IDC_BT_START);
        // Without a running job the first WM_CLOSE would ask nothing and close the dialog, so
        // there is no point in going on.
        ASSERT_TRUE(dialog.Running());
        // No: the job goes on. Yes: cancelled, and the dialog closes at the end.
        QueueMessageDlgAnswer(IDNO);
        dialog.SendMessage(WM_CLOSE);
        EXPECT_TRUE(dialog.Running());
        EXPECT_FALSE(dialog.closeWhenFinished);
        QueueMessageDlgAnswer(IDYES);
        dialog.SendMessage(WM_CLOSE);
        // Yes does not close the window at once. DoModal returns when the cancelled job has ended,
        // without a further step.
        EXPECT_TRUE(dialog.closeWhenFinished);
    }});
    dialog.DoModal();
    EXPECT_TRUE(steps.AllRan());
    const auto shown = MessageDlgsShown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[0].text.find(L"not"), std::wstring::npos);
    ClearMessageDlgScript();
    // The maker has to be idle before the graph it works on is closed.
    EXPECT_FALSE(dialog.CurrentMaker()->Running());
    graph.CloseGraph();
}

// This fixture installs no dialog hooks, so the test sets them and resets them itself.
class GalleryDialogScreenshot : public dialogs_test::DialogQt {};

TEST_F(GalleryDialogScreenshot, BothPages) {
    const std::string media = gallerytest::SecondsMedia(6);
    if (media.empty()) GTEST_SKIP() << "no ffmpeg";
    gallerytest::Scratch scratch;
    // The long name lets the picture show how the label copes with a file name that does not fit.
    // The hook below captures this variable by reference.
    const std::wstring path = scratch.CopyMedia(media, "a rather long name of a holiday film, part one.mp4");
    auto settings = enginetest::MakeSettings();
    settings->sGallerySavePath = L"/home/user/Pictures/VekPlayer/";
    settings->nGallerySavePath = 1;
    GalleryDialogHost& host = TheGalleryDialogHost();
    host.currentMediaPath = [&] { return path; };
    host.currentSubtitlePath = [](std::function<void(const std::wstring&)> answer) {
        answer(L"");
        return std::shared_ptr<Yul::BackgroundWork>();
    };
    host.videoSize = [] { return SIZE{160, 90}; };
    DlgGalleryAndSnapshot dialog(nullptr, *settings, nullptr);
    dialog.LoadMediaInfo();
    dialog.initialTab = 1;
    bool sheetSaved = false, gallerySaved = false;
    // One step: taking a picture pumps messages, which would run the next step early.
    Steps steps({[&] {
        EXPECT_EQ(dialog.m_tab.GetCurSel(), 1);
        EXPECT_TRUE(::IsWindowVisible(dialog.m_snapshot.m_hWnd));
        EXPECT_FALSE(::IsWindowVisible(dialog.m_gallery.m_hWnd));
        sheetSaved = uitest::SaveScreenshot(dialog.m_hWnd, dialogs_test::ReviewPath("dialogs-image-output-sheet.png"));
        // Selecting a tab from code sends no change notification in Win32, so the test places and
        // swaps the pages itself.
        dialog.m_tab.SetCurSel(0);
        dialog.m_tab.PlaceCurrentPage();
        dialog.m_gallery.ShowWindow(SW_SHOW);
        dialog.m_snapshot.ShowWindow(SW_HIDE);
        gallerySaved = uitest::SaveScreenshot(dialog.m_hWnd, dialogs_test::ReviewPath("dialogs-image-output-gallery.png"));
        Press(dialog.m_hWnd, IDC_BT_CANCEL);
    }});
    dialog.DoModal();
    // Must happen before path goes out of scope, since a hook still refers to it.
    ResetGalleryDialogHost();
    EXPECT_TRUE(steps.AllRan());
    // Only the saving is checked; nothing compares the content of the pictures.
    EXPECT_TRUE(sheetSaved);
    EXPECT_TRUE(gallerySaved);
}

} // namespace
