// The capture dialog: GIF names and capture pauses, the opening values, the
// size-limit guide, the low-disk refusal, and a GIF recorded from a real
// graph through the real encoder module (checked by ffprobe), with its frame
// folder gone afterwards.

#include "dialogs/DlgGrabBitmap.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/MessageDlg.h"
#include "dialogs/GalleryMaker.h"
#include "engine/GraphStandard.h"
#include "lang/ResourceIds.h"
#include "platform/text/TextConv.h"
#include "tests/dialogs/DialogsTestSupport.h"
#include "tests/dialogs/GalleryTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include "platform/user/QtBackend.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using dialogs_test::Press;

// Text beyond 255 characters is cut. The buffer starts zeroed, so a control that does not exist
// reads as an empty text.
std::wstring GrabText(HWND window, int id) {
    wchar_t buffer[256] = {};
    ::GetDlgItemTextW(window, id, buffer, 256);
    return buffer;
}

TEST(GifNames, PositionOrTimeAndThePause) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 124 and 0 stand for January 2024, the
    // 202401 of the expected names.
    t.tm_year = 124;
    t.tm_mon = 0;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 59;
    const LONGLONG position = 834560000; // 1 min 23.456 s
    // The position is in units of 100 ns: 834560000 / 10000 = 83456 ms, padded to nine digits. It
    // goes into the name when the rule is 0 and the flag is true; with rule 1, or with the flag
    // false, the date and time in t are used instead.
    EXPECT_EQ(GifFileName(L"/cap/", L"clip.avi", 0, true, position, t), L"/cap/clip.avi_000083456.gif");
    EXPECT_EQ(GifFileName(L"/cap/", L"clip.avi", 1, true, position, t), L"/cap/clip.avi_20240131.235959.gif");
    EXPECT_EQ(GifFileName(L"/cap/", L"clip.avi", 0, false, position, t), L"/cap/clip.avi_20240131.235959.gif");
    // The pause grows with the gap between the two frame periods. The values agree with 1.2 times
    // that gap, cut to whole milliseconds: 1000/15 - 1000/29.97 is 33.3, which gives 39.96 and so
    // 39; 100 - 41.67 is 58.33, which gives 70. Equal rates leave no gap and no pause.
    EXPECT_EQ(GifCaptureInterval(15, 29.97), 39u);
    EXPECT_EQ(GifCaptureInterval(23.976, 23.976), 0u);
    EXPECT_EQ(GifCaptureInterval(10, 24), 70u);
}

// Replaces the services the dialog takes from its host with ones the test controls. The host is
// shared state reached through TheGrabBitmapHost, so SetUp fills it and TearDown resets it around
// each test. Requests from the dialog are logged in calls; the other members are the inputs a test
// sets.
class GrabBitmapTest : public dialogs_test::DialogHeadless {
protected:
    void SetUp() override {
        dialogs_test::DialogHeadless::SetUp();
        settings = enginetest::MakeSettings();
        main = CreateWindowExW(0, L"STATIC", L"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        GrabBitmapHost& host = TheGrabBitmapHost();
        // The lambdas capture this and read the members when they are called, so a test may set
        // graph, mediaPath, freeMb or onCapture after SetUp, even between two button presses.
        host.mainWindow = [this] { return main; };
        host.graph = [this] { return graph; };
        host.currentMediaPath = [this] { return mediaPath; };
        host.showOsd = [this](const std::wstring& t) { calls.push_back(L"osd " + t); };
        // No thread is started: onCapture runs inside the call, so the frames it writes exist
        // before the call returns to the dialog.
        host.startCaptureThread = [this](int kind) {
            calls.push_back(L"capture " + std::to_wstring(kind));
            if (onCapture) onCapture();
        };
        host.freeMegabytes = [this](const std::wstring&) { return freeMb; };
    }
    void TearDown() override {
        // The host's lambdas point into this fixture, so they must go before the fixture does, and
        // mainWindow must not hand out a destroyed window.
        ResetGrabBitmapHost();
        DestroyWindow(main);
        dialogs_test::DialogHeadless::TearDown();
    }
    std::unique_ptr<CGlobalSetting> settings;
    HWND main = nullptr;
    // Not owned. It points to a graph on the test's stack, and stays null in tests that need no
    // graph.
    CGraphMain* graph = nullptr;
    std::wstring mediaPath;
    std::vector<std::wstring> calls;
    std::function<void()> onCapture;
    uint64_t freeMb = 100000;
};

TEST_F(GrabBitmapTest, OpeningValuesAndTheSizeGuide) {
    // A stored rate of 0 or 30 opens as 15, while 1 and 24 are kept.
    const struct {
        int fps;
        const wchar_t* shown;
    } rows[] = {{0, L"15"}, {30, L"15"}, {24, L"24"}, {1, L"1"}};
    for (const auto& r : rows) {
        settings->dwVCapFps = r.fps;
        settings->dwVCapInterval = 1500;
        settings->iVCapFormat = 2;
        CDlgGrabBitmap dialog(*settings, nullptr);
        ASSERT_TRUE(dialog.Create(nullptr));
        EXPECT_EQ(GrabText(dialog.m_hWnd, IDC_ED_FPS), r.shown) << r.fps;
        // The setting is in milliseconds and the spin box in seconds: 1500 shows as 1.5.
        EXPECT_FLOAT_EQ(dialog.m_spinInterval.GetPos(), 1.5f);
        EXPECT_EQ(GrabText(dialog.m_hWnd, IDC_BTN_GRAB), L"Animation GIF Starts");
        EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(dialog.m_hWnd, IDC_ED_FRAME)));
        dialog.DestroyWindow();
    }
    // 15 raised to 16 shows the guide once; raised again, nothing.
    ClearMessageDlgScript();
    settings->dwVCapLimitMbyte = 15;
    {
        CDlgGrabBitmap dialog(*settings, nullptr);
        ASSERT_TRUE(dialog.Create(nullptr));
        QueueMessageDlgAnswer(IDOK);
        dialog.m_spinLimit.SetPos(16);
        dialog.m_spinLimit.SetPos(20);
        EXPECT_EQ(MessageDlgsShown().size(), 1u);
        // Spin changes go straight into the settings, without an OK. The next dialog therefore
        // opens at 20.
        EXPECT_EQ(settings->dwVCapLimitMbyte, 20);
        dialog.DestroyWindow();
    }
    ClearMessageDlgScript();
    {
        CDlgGrabBitmap dialog(*settings, nullptr); // a stored 20 raised to 30: no guide
        ASSERT_TRUE(dialog.Create(nullptr));
        dialog.m_spinLimit.SetPos(30);
        EXPECT_TRUE(MessageDlgsShown().empty());
        // Leaving GIF shows the burst controls again.
        dialog.m_format.SetCurSel(0);
        // SetCurSel sends no CBN_SELCHANGE, so the handler that stores the format and switches the
        // controls is called by hand.
        dialog.OnFormatChanged();
        EXPECT_EQ(settings->iVCapFormat, 0);
        EXPECT_EQ(GrabText(dialog.m_hWnd, IDC_BTN_GRAB), L"Burst Capture");
        Press(dialog.m_hWnd, IDC_BTN_GRAB);
        EXPECT_EQ(calls, std::vector<std::wstring>{L"capture 0"});
        dialog.DestroyWindow();
    }
}

TEST_F(GrabBitmapTest, GifRecordedFromARealGraph) {
    const std::string media = gallerytest::SecondsMedia(6);
    if (media.empty() || !mediatest::HaveProgram("ffprobe")) GTEST_SKIP() << "no ffmpeg";
    gallerytest::Scratch scratch;
    mediaPath = scratch.CopyMedia(media, "clip.mp4");
    enginetest::TestHost testHost;
    enginetest::MessageWindow messages;
    CGraphStandard standard(&testHost, settings.get());
    ASSERT_TRUE(standard.CreateGraph(19, nullptr, messages.Wnd()));
    ASSERT_EQ(standard.OpenMedia(mediaPath.c_str(), 0), 0);
    graph = &standard;
    settings->iVCapFormat = 2;
    settings->sVCapFolder = scratch.W() + L"/cap/";
    settings->iVCapFileNameRule = 0;
    settings->bCaptureUsingExactRatio = 0;
    fs::create_directories(scratch.path / "cap");
    CDlgGrabBitmap dialog(*settings, nullptr);
    ASSERT_TRUE(dialog.Create(nullptr));
    // A stopped graph: the GIF button does nothing.
    Press(dialog.m_hWnd, IDC_BTN_GRAB);
    EXPECT_FALSE(dialog.recording);
    standard.Play(false);
    // Too little space: refused with the notice.
    ClearMessageDlgScript();
    freeMb = 200;
    QueueMessageDlgAnswer(IDOK);
    Press(dialog.m_hWnd, IDC_BTN_GRAB);
    EXPECT_FALSE(dialog.recording);
    ASSERT_EQ(MessageDlgsShown().size(), 1u);
    EXPECT_NE(MessageDlgsShown()[0].text.find(L"disk space"), std::wstring::npos);
    ClearMessageDlgScript();
    freeMb = 5000;
    // The capture thread, as the main window runs it: BMP frames of the
    // graph into the folder the settings name while it starts.
    std::wstring folderSeen;
    int formatSeen = -1;
    // Runs within the button press. It notes what the settings hold at that moment, because the
    // dialog swaps in its own folder and format 0 for the capture and puts the user's values back
    // before the press returns.
    onCapture = [&] {
        folderSeen = settings->sVCapFolder;
        formatSeen = settings->iVCapFormat;
        for (int i = 0; i < 4; ++i) {
            // One frame per second: 10000000 units of 100 ns are 1 s, so i = 2 seeks to 2 s and
            // its name carries 000002000, the position in milliseconds.
            standard.SetPosition(static_cast<LONGLONG>(i) * 10000000, false, 0);
            const std::vector<BYTE> frame = standard.GrabCurrentFrame(nullptr);
            // A failed ASSERT inside a lambda leaves the lambda, not the test, which then goes on
            // with the frames written so far.
            ASSERT_FALSE(frame.empty());
            // Named by play position, as the capture thread names them.
            const std::wstring name = L"clip.mp4_00000" + std::to_wstring(i) + L"000.bmp";
            ASSERT_TRUE(SaveGalleryFrame(frame, SIZE{160, 90}, 0, folderSeen + name));
        }
    };
    Press(dialog.m_hWnd, IDC_BTN_GRAB);
    ASSERT_TRUE(dialog.recording);
    ASSERT_NE(dialog.encoderModule, nullptr) << vek::text::WideToUtf8(TheGrabBitmapHost().encoderModule());
    EXPECT_EQ(formatSeen, 0);
    EXPECT_EQ(settings->iVCapFormat, 2); // put back
    EXPECT_EQ(settings->sVCapFolder, scratch.W() + L"/cap/");
    // Copied while recording, because the path is still needed after the second press to check
    // that the folder is gone.
    const std::wstring frames = dialog.frameFolder;
    EXPECT_EQ(folderSeen, frames);
    EXPECT_NE(frames.find(L"vekgif-"), std::wstring::npos);
    // Just the start of the name is compared, as the graph is playing and the position in the rest
    // is not fixed.
    EXPECT_EQ(dialog.gifPath.substr(0, (scratch.W() + L"/cap/clip.mp4_").size()), scratch.W() + L"/cap/clip.mp4_");
    // The encoder takes the frames (and deletes each); then the recording ends.
    EXPECT_TRUE(uitest::PumpUntil([&] { return gallerytest::Names(vek::text::WideToUtf8(frames)).empty(); }, 30000));
    // The same button stops the recording. Waiting for the empty folder first makes sure the
    // encoder has taken all four frames, which the frame count below relies on.
    Press(dialog.m_hWnd, IDC_BTN_GRAB);
    EXPECT_FALSE(dialog.recording);
    EXPECT_FALSE(fs::exists(vek::text::WideToUtf8(frames)));
    const std::string gif = vek::text::WideToUtf8(dialog.gifPath);
    ASSERT_TRUE(fs::exists(gif));
    // ffprobe decodes the file to count its frames, and csv=p=0 drops the section name, so the
    // output is one line: codec, width, height, frames read.
    const auto probe = mediatest::Run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                       "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of",
                                       "csv=p=0", gif});
    // Cuts the line end. With no output, find_last_not_of gives npos, npos + 1 wraps to 0, and the
    // comparison fails on an empty text rather than throwing.
    EXPECT_EQ(probe.out.substr(0, probe.out.find_last_not_of("\r\n") + 1), "gif,160,90,4");
    dialog.OnCancel();
    dialog.DestroyWindow();
    standard.CloseGraph();
}

// A recording the encoder cannot complete (the GIF's folder is a file, or a
// captured frame never becomes a readable picture) ends in the dialog, with its
// frames gone and a message that says so.
TEST_F(GrabBitmapTest, AFailedGifRecordingEndsAndSaysSo) {
    const std::string media = gallerytest::SecondsMedia(6);
    if (media.empty()) GTEST_SKIP() << "no ffmpeg";
    gallerytest::Scratch scratch;
    mediaPath = scratch.CopyMedia(media, "clip.mp4");
    enginetest::TestHost testHost;
    enginetest::MessageWindow messages;
    CGraphStandard standard(&testHost, settings.get());
    ASSERT_TRUE(standard.CreateGraph(19, nullptr, messages.Wnd()));
    ASSERT_EQ(standard.OpenMedia(mediaPath.c_str(), 0), 0);
    graph = &standard;
    standard.Play(false);
    settings->iVCapFormat = 2;
    settings->iVCapFileNameRule = 0;
    settings->bCaptureUsingExactRatio = 0;
    fs::create_directories(scratch.path / "cap");
    { std::ofstream(scratch.path / "not-a-folder") << "x"; }
    // The first folder runs through a regular file, so no GIF can be created in it; the second is
    // a real folder, and there the fault lies in the frame.
    struct Case {
        const char* name;
        std::wstring folder;
        bool damagedFrame;
    } cases[] = {
        {"unwritable", scratch.W() + L"/not-a-folder/", false},
        {"undecodable frame", scratch.W() + L"/cap/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->sVCapFolder = c.folder;
        CDlgGrabBitmap dialog(*settings, nullptr);
        ASSERT_TRUE(dialog.Create(nullptr));
        onCapture = [&] {
            // During the press this is the dialog's frame folder, not c.folder, so the frame can
            // be written even in the unwritable case.
            const std::wstring folder = settings->sVCapFolder;
            if (c.damagedFrame) {
                // The file carries the BM mark of a bitmap but nothing that can be decoded after
                // it.
                std::ofstream(vek::text::WideToUtf8(folder + L"clip.mp4_000000000.bmp")) << "BM not a picture";
                return;
            }
            const std::vector<BYTE> frame = standard.GrabCurrentFrame(nullptr);
            ASSERT_FALSE(frame.empty());
            ASSERT_TRUE(SaveGalleryFrame(frame, SIZE{160, 90}, 0, folder + L"clip.mp4_000000000.bmp"));
        };
        ClearMessageDlgScript();
        QueueMessageDlgAnswer(IDOK);
        Press(dialog.m_hWnd, IDC_BTN_GRAB);
        ASSERT_TRUE(dialog.recording);
        const std::string frames = vek::text::WideToUtf8(dialog.frameFolder);
        ASSERT_FALSE(frames.empty());
        // The button is not pressed again here: the dialog has to notice the failure while
        // messages are pumped and stop by itself.
        EXPECT_TRUE(uitest::PumpUntil([&] { return !dialog.recording; }, 30000)) << "the dialog still records";
        EXPECT_FALSE(fs::exists(frames)) << "the frames are gone";
        EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(dialog.m_hWnd, IDC_STATIC_GIF_STATUS)));
        EXPECT_EQ(GrabText(dialog.m_hWnd, IDC_BTN_GRAB), L"Animation GIF Starts");
        ASSERT_EQ(MessageDlgsShown().size(), 1u);
        EXPECT_NE(MessageDlgsShown()[0].text.find(L"GIF animation failed"), std::wstring::npos);
        EXPECT_FALSE(fs::exists(vek::text::WideToUtf8(dialog.gifPath))) << "no GIF of nothing";
        dialog.OnCancel();
        dialog.DestroyWindow();
    }
    standard.CloseGraph();
}

class GrabBitmapScreenshot : public dialogs_test::DialogQt {};

TEST_F(GrabBitmapScreenshot, BurstAndGifLayouts) {
    auto settings = enginetest::MakeSettings();
    settings->sVCapFolder = L"/home/user/Documents/VekPlayer/Capture/";
    settings->iVCapFormat = 1;
    CDlgGrabBitmap dialog(*settings, nullptr);
    ASSERT_TRUE(dialog.Create(nullptr));
    dialog.ShowWindow(SW_SHOW);
    EXPECT_TRUE(uitest::SaveScreenshot(dialog.m_hWnd, dialogs_test::ReviewPath("dialogs-capture-burst.png")));
    // The long texts of the storage group show whole: each control is at least
    // as wide as its widget wants for its text (a check box: box, gap and
    // text; a list: its longest item and the arrow).
    for (int id : {IDC_BTN_OPEN_CAPFOLDER, IDC_CB_FILENAME, IDC_CK_CREATEFOLDER, IDC_CB_RATIO}) {
        HWND control = GetDlgItem(dialog.m_hWnd, id);
        QWidget* host = vek::user::WidgetForWindow(control);
        ASSERT_NE(host, nullptr) << id;
        // The window's widget hosts the Qt control that draws it.
        int need = 0;
        if (auto* combo = host->findChild<QComboBox*>()) {
            // Measured on a copy, so the shown list keeps its own sizing.
            QComboBox copy;
            copy.setFont(combo->font());
            copy.setStyle(combo->style());
            copy.setSizeAdjustPolicy(QComboBox::AdjustToContents);
            for (int i = 0; i < combo->count(); ++i) copy.addItem(combo->itemText(i));
            EXPECT_GE(copy.count(), 2) << id;
            need = copy.sizeHint().width();
        } else if (auto* button = host->findChild<QAbstractButton*>()) {
            need = button->sizeHint().width();
        }
        // need is still 0 if neither a combo box nor a button was found, so a missing Qt control
        // fails here instead of passing as one that fits.
        EXPECT_GT(need, 0) << id;
        RECT r{};
        GetClientRect(control, &r);
        EXPECT_LE(need, r.right) << "control " << id << " cuts its text";
    }
    dialog.m_format.SetCurSel(2);
    dialog.OnFormatChanged();
    EXPECT_TRUE(uitest::SaveScreenshot(dialog.m_hWnd, dialogs_test::ReviewPath("dialogs-capture-gif.png")));
    dialog.DestroyWindow();
}

} // namespace
