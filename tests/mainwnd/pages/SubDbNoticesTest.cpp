// The subtitle database's background check after an open, its notice pages
// and the upload command; the live-command client's window and stop report;
// the mini-app host's page state, favourites and seek range.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "common/BackgroundWork.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/PathFunctions.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"
#include "mainwnd/SkinControlIds.h"
#include "online/DlgLumo.h"
#include "online/LiveKezClient.h"
#include "online/MiniAppPlayer.h"
#include "online/TrayMessageWnd.h"
#include "platform/core/Folders.h"
#include "platform/text/TextConv.h"
#include "skin/YXConSlider.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/common/TestWaitScale.h"
#include "tests/common/StuckConverter.h"

#include <filesystem>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace subdb_notices_test {
namespace {

std::string Answer(const char* value) {
    return std::string("<r dupecheckresult=\"") + value + "\"/>";
}

class NoticeWnd : public commandstest::HandlerWnd {
public:
    std::wstring subtitlePath;
    std::wstring GetRequestSubtitlePath() override { return subtitlePath; }
    // The database: each request is recorded, its reply file gets `reply`.
    std::string reply = Answer("notexist");
    bool requestWorks = true;
    int nextJob = 41; // download jobs count up
    int lastJob = 0;
    std::vector<std::wstring> requests;
    std::wstring replyFileUsed;
    // Writes the answer at once, yet the window learns of it only when the test reports the job's
    // end. The time between a download's start and finish is therefore under the test's control.
    bool StartLumoCheck(const std::wstring& media, const std::wstring& subtitle, const std::wstring& replyFile,
                        int* jobId) override {
        // The entry has the form "async media|subtitle". A search for subtitles has no subtitle to
        // name, so its entry ends with the bar.
        requests.push_back(L"async " + media + L"|" + subtitle);
        replyFileUsed = replyFile;
        if (!requestWorks) return false;
        *jobId = lastJob = nextJob++;
        std::ofstream(vek::text::WideToUtf8(replyFile), std::ios::binary) << reply;
        return true;
    }
    // Held checks wait until let go (10 s at most).
    std::shared_ptr<std::atomic<bool>> held = std::make_shared<std::atomic<bool>>(false);
    // Made on the check's own thread; the test waits for its answer.
    LumoCheckCall LumoCheckNowCall() override {
        // The flag is captured as a shared pointer of its own, but the rest goes through this, so
        // the window object must outlive the call. Destroying only the window handle keeps the
        // object, which is what the tests rely on.
        return [this, held = held](const std::wstring& media, const std::wstring& subtitle,
                                   const std::wstring& replyFile) {
            for (int i = 0; i < 10000 && held->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // A check that was never let go ends as a failed request, so a broken test cannot keep
            // the thread waiting for good.
            if (held->load()) return false;
            requests.push_back(L"sync " + media + L"|" + subtitle);
            replyFileUsed = replyFile;
            if (!requestWorks) return false;
            std::ofstream(vek::text::WideToUtf8(replyFile), std::ios::binary) << reply;
            return true;
        };
    }
    std::vector<std::pair<std::wstring, int>> pages;
    // Keeps the page text and its showing time instead of opening a notice window. An empty list
    // afterwards means that no notice was due.
    bool ShowLumoNoticePage(const std::wstring& page, int showMs) override {
        pages.emplace_back(page, showMs);
        return true;
    }
    std::vector<bool> yesNoAnswers; // taken in turn; "no" when they run out
    // The question is recorded before the answer is looked up, so it appears in the calls even
    // when the answers have run out.
    bool AskYesNo(const std::wstring& text) override {
        Record(L"Ask " + text);
        if (yesNoAnswers.empty()) return false;
        const bool answer = yesNoAnswers.front();
        yesNoAnswers.erase(yesNoAnswers.begin());
        return answer;
    }
    // The terms and the upload dialog: what they were given and their answers.
    INT_PTR termsAnswer = IDOK, uploadAnswer = IDOK;
    struct UploadSeen {
        std::wstring mediaPath;
        int width = 0, height = 0, playSeconds = 0;
    } seen;
    // Tells the dialogs apart by their run-time type and answers without opening them. Any other
    // dialog is cancelled and leaves no record, so a test that expects one has to add a case here.
    INT_PTR RunModalDialog(CDialog& dialog) override {
        if (dynamic_cast<CDlgLUMOAccept*>(&dialog)) {
            Record(L"Terms");
            return termsAnswer;
        }
        if (auto* upload = dynamic_cast<CDlgLumoRegist*>(&dialog)) {
            Record(L"Upload");
            // The values are copied because the dialog belongs to the caller and may be gone by
            // the time the test compares them.
            seen.mediaPath = upload->mediaPath;
            seen.width = upload->width;
            seen.height = upload->height;
            seen.playSeconds = upload->playSeconds;
            return uploadAnswer;
        }
        return IDCANCEL;
    }
    SIZE videoSize{640, 360};
    SIZE CurrentVideoSize() override { return videoSize; }
};

class SubDbNotices : public commandstest::CommandsFixture {
protected:
    // The four files exist on disk, since the checks also look at whether the media is there. The
    // capital extension tests that case is ignored, and the .sub file is a type that neither check
    // accepts.
    void SetUp() override {
        commandstest::CommandsFixture::SetUp();
        media = scratch.File(L"movie.mkv");
        smi = scratch.File(L"movie.smi");
        srt = scratch.File(L"other.SRT");
        sub = scratch.File(L"movie.sub");
    }
    void TearDown() override {
        // The mirror lies outside the scratch folder, so it has to be removed here or its notice
        // pages would reach later tests. The name stays empty in tests that wrote no pages.
        if (!mirror.empty()) std::filesystem::remove(vek::text::WideToUtf8(mirror));
        commandstest::CommandsFixture::TearDown();
    }
    // Replaces the fixture's window, so a reference from an earlier call is no longer valid
    // afterwards.
    NoticeWnd& Make() {
        // The old window handle is destroyed while its object still exists, because the next line
        // deletes that object.
        if (wnd && wnd->m_hWnd) wnd->DestroyWindow();
        wnd = std::make_unique<NoticeWnd>();
        EXPECT_TRUE(wnd->CreateMainWindow());
        // Creating the window may record calls of its own. They are dropped so that a test
        // compares only what it caused.
        wnd->calls.clear();
        return static_cast<NoticeWnd&>(*wnd);
    }
    // The same window again, with nothing recorded and the stand-ins reset.
    NoticeWnd& Again() {
        // A destroyed window cannot be used again, so this case builds a new one. The cast below
        // holds because Make() creates a NoticeWnd, so a test that puts another type in wnd must
        // not call this.
        if (!wnd || !wnd->m_hWnd) return Make();
        auto& w = static_cast<NoticeWnd&>(*wnd);
        w.calls.clear();
        w.requests.clear();
        w.pages.clear();
        w.replyFileUsed.clear();
        w.m_strLumoReplyFile.clear();
        w.requestWorks = true;
        w.reply = Answer("notexist");
        w.yesNoAnswers.clear();
        // Job numbers, media and subtitle paths, the dialog answers and the hold flag are not
        // reset. Rows that depend on them must set them, while job numbers simply run on from row
        // to row.
        w.seen = {};
        return w;
    }
    // The notice pages in the user's mirror of the program's setting.ini.
    void WritePages() {
        const std::wstring programIni = Yul::GetProgramFolder() + L"setting.ini";
        mirror = vek::ProgramFileForWriting(programIni);
        std::string original;
        {
            std::ifstream in(vek::text::WideToUtf8(programIni), std::ios::binary);
            original.assign(std::istreambuf_iterator<char>(in), {});
        }
        std::ofstream out(vek::text::WideToUtf8(mirror), std::ios::binary);
        // The section is added after the original content, so the other settings stay readable.
        // The names between dollar signs are placeholders the window must replace; a literal
        // dollar sign in these pages would break the later check that none is left.
        out << original
            << "\n[HTML]\nHTMLHEADER=<html><meta charset=\"$IDS_HTML_CHARSET$\">\n"
               "REGISTSUB=<a id=\"HTML_NOTIFY_REGIST\">$IDS_LUMO_REGISTSUB$</a><img src=\"$LUMOHTML_PATH$/r.png\">\n"
               "SEARCHSUB=<a id=\"HTML_NOTIFY_SEARCHJAMAKPAGE\">search</a>\nHTMLTAIL=</html>\n";
    }

    mainwndtest::ScratchFolder scratch;
    std::wstring media, smi, srt, sub, mirror;
};

// The close link of a tray notice page closes the notice through the notice
// window's own module, which then forgets it as the current notice.
TEST_F(SubDbNotices, ThePagesCloseLinkClosesTheTrayNotice) {
    // Uses the plain handler window, because NoticeWnd replaces ShowLumoNoticePage with a recorder
    // and no real notice would open.
    wnd = std::make_unique<commandstest::HandlerWnd>();
    ASSERT_TRUE(wnd->CreateMainWindow());
    ASSERT_TRUE(wnd->ShowLumoNoticePage(L"<html><a id=\"HTML_NOTIFY_LUMO_CLOSE\">close</a></html>", 0));
    const HWND notice = vek::online::CurrentTrayMessageWindow();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(wnd->m_hTrayMessageWnd, notice);
    wnd->OnTrayPageNotify(L"HTML_NOTIFY_LUMO_CLOSE");
    EXPECT_EQ(vek::online::CurrentTrayMessageWindow(), nullptr);
    EXPECT_EQ(wnd->m_hTrayMessageWnd, nullptr);
    // The notice is forgotten at once, but its window may need messages to go away, so its end is
    // waited for separately.
    EXPECT_TRUE(uitest::PumpUntil([&] { return !::IsWindow(notice); }));
}

TEST_F(SubDbNotices, TheCheckAfterAnOpenAsksTheRightQuestion) {
    // One situation and the questions it should cause. An empty list means that the window must
    // not ask at all.
    struct Row {
        const char* name;
        std::wstring mediaPath, subtitle;
        int notifyNew, notifyExist, authorized;
        std::vector<std::wstring> requests;
    };
    const std::wstring noMedia = scratch.Path() + L"/gone.mkv";
    // A subtitle leads to the register question, which needs the login and the notice for new
    // subtitles. Without a subtitle the search question is asked, governed by the other notice
    // setting. The second row turns that other setting off and still expects its register
    // question, which shows that the two are independent.
    const Row rows[] = {
        {"a new subtitle, logged in", media, smi, 1, 1, 1, {L"async " + media + L"|" + smi}},
        {"an srt in capitals", media, srt, 1, 0, 1, {L"async " + media + L"|" + srt}},
        {"not logged in: no register check", media, smi, 1, 1, 0, {}},
        {"a .sub subtitle: neither check", media, sub, 1, 1, 1, {}},
        {"no subtitle: the search check", media, L"", 1, 1, 1, {L"async " + media + L"|"}},
        {"no subtitle, search notices off", media, L"", 1, 0, 1, {}},
        {"register notices off, a subtitle set", media, smi, 0, 1, 1, {}},
        {"no media file", noMedia, L"", 1, 1, 1, {}},
        {"a folder", scratch.Path(), L"", 1, 1, 1, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        NoticeWnd& w = Again();
        w.mediaPath = r.mediaPath;
        w.subtitlePath = r.subtitle;
        g_setting.bNotifyWhenNewJamak2 = r.notifyNew;
        g_setting.bNotifyWhenJamakExist2 = r.notifyExist;
        g_setting.bAuthorized = r.authorized;
        w.CheckSubtitleDatabase();
        EXPECT_EQ(w.requests, r.requests);
        if (!r.requests.empty()) {
            // The window must remember the same path it handed to the request, as it needs it to
            // find the answer when the download ends.
            EXPECT_EQ(w.m_strLumoReplyFile, w.replyFileUsed);
            EXPECT_TRUE(Yul::FileExistsAtPath(w.replyFileUsed));
            // No download end is reported in this test, so the window has no occasion to remove
            // the file and the test does it.
            std::filesystem::remove(vek::text::WideToUtf8(w.replyFileUsed));
        }
    }
    // A request that cannot start leaves no reply file behind.
    NoticeWnd& w = Make();
    w.mediaPath = media;
    w.subtitlePath = L"";
    g_setting.bNotifyWhenJamakExist2 = 1;
    w.requestWorks = false;
    w.CheckSubtitleDatabase();
    ASSERT_EQ(w.requests.size(), 1u);
    EXPECT_FALSE(Yul::FileExistsAtPath(w.replyFileUsed));
    EXPECT_TRUE(w.m_strLumoReplyFile.empty());
}

// A check started while an earlier one is still downloading: the earlier
// answer is dropped when it arrives, and its reply file goes with it.
TEST_F(SubDbNotices, ASupersededCheckLeavesNoReplyFile) {
    // The second answer is expected to show a page, so the pages have to be in place.
    WritePages();
    NoticeWnd& w = Make();
    w.mediaPath = media;
    g_setting.bNotifyWhenJamakExist2 = 1;
    w.reply = Answer("exist");
    w.CheckSubtitleDatabase();
    // The next check overwrites both values, so they are saved first. With a new window the two
    // jobs are 41 and 42.
    const int firstJob = w.lastJob;
    const std::wstring firstReply = w.replyFileUsed;
    w.CheckSubtitleDatabase();
    const int secondJob = w.lastJob;
    const std::wstring secondReply = w.replyFileUsed;
    ASSERT_EQ(w.requests.size(), 2u);
    ASSERT_NE(firstReply, secondReply);
    EXPECT_TRUE(Yul::FileExistsAtPath(firstReply)) << "its download may still be writing it";

    const UINT complete = WM_HTTPGETFILE_COMPLETE;
    // The message names the finished job in its first parameter. The window has to match that
    // number to the right reply file, since a newer check is already under way.
    w.SendMessage(complete, static_cast<WPARAM>(firstJob), 1);
    EXPECT_FALSE(Yul::FileExistsAtPath(firstReply));
    EXPECT_TRUE(w.pages.empty()) << "the superseded answer shows nothing";
    // Dropping the old answer must not touch the file of the check that still counts.
    EXPECT_TRUE(Yul::FileExistsAtPath(secondReply));

    w.SendMessage(complete, static_cast<WPARAM>(secondJob), 1);
    EXPECT_FALSE(Yul::FileExistsAtPath(secondReply));
    ASSERT_EQ(w.pages.size(), 1u);
    EXPECT_EQ(w.pages[0].second, 8000);
}

TEST_F(SubDbNotices, TheAnswerDecidesWhichNoticeShows) {
    WritePages();
    struct Row {
        const char* name;
        std::wstring subtitle;
        const char* answer;
        bool succeeded;
        int showMs; // 0: no notice
    };
    const Row rows[] = {
        {"register: not yet known", smi, "notexist", true, 5000},
        {"register: already known", smi, "exist", true, 0},
        {"register: an error", smi, "err", true, 0},
        {"search: the database has one", L"", "exist", true, 8000},
        {"search: nothing there", L"", "notexist", true, 0},
        {"search: unreadable answer", L"", "", true, 0},
        {"a failed download", L"", "exist", false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        NoticeWnd& w = Again();
        w.mediaPath = media;
        w.subtitlePath = r.subtitle;
        g_setting.bNotifyWhenNewJamak2 = 1;
        g_setting.bNotifyWhenJamakExist2 = 1;
        g_setting.bAuthorized = 1;
        // An answer with no characters is replaced by text that is not XML, so that reading the
        // reply fails outright instead of giving an unknown value.
        w.reply = *r.answer ? Answer(r.answer) : std::string("not xml");
        w.CheckSubtitleDatabase();
        ASSERT_EQ(w.requests.size(), 1u);
        // Another job's end is not ours.
        EXPECT_FALSE(w.TakeLumoDownloadDone(w.lastJob + 1000, true));
        // The end of its own job is taken even when the download failed or no notice follows. The
        // result says whose job it was, not whether a page was shown.
        EXPECT_TRUE(w.TakeLumoDownloadDone(w.lastJob, r.succeeded));
        // The reply file goes either way.
        EXPECT_FALSE(Yul::FileExistsAtPath(w.replyFileUsed));
        if (r.showMs == 0) {
            EXPECT_TRUE(w.pages.empty());
            continue;
        }
        ASSERT_EQ(w.pages.size(), 1u);
        EXPECT_EQ(w.pages[0].second, r.showMs);
        const std::wstring& page = w.pages[0].first;
        // A dollar sign left in the page would mean that a placeholder was not replaced.
        EXPECT_EQ(page.find(L'$'), std::wstring::npos) << vek::text::WideToUtf8(page);
        EXPECT_NE(page.find(L"charset=\"ISO-8859-1\""), std::wstring::npos);
        // The showing time tells the two notices apart: 5000 ms belongs to the register notice,
        // 8000 ms to the search notice.
        if (r.showMs == 5000) {
            EXPECT_NE(page.find(L">Register Subtitles<"), std::wstring::npos);
            std::wstring folder = Yul::GetProgramFolder() + L"lumohtml/r.png";
            EXPECT_NE(page.find(folder), std::wstring::npos);
        } else {
            EXPECT_NE(page.find(L"HTML_NOTIFY_SEARCHJAMAKPAGE"), std::wstring::npos);
        }
        // Done once: a second end of the same job is not taken again.
        EXPECT_FALSE(w.TakeLumoDownloadDone(w.lastJob, true));
    }
}

TEST_F(SubDbNotices, TheUploadChecksFilesLoginAndTermsFirst) {
    // One run of the upload command. The calls are compared as a whole list, so order and number
    // count, and an unexpected dialog or message box fails the row.
    struct Row {
        const char* name;
        std::wstring subtitle;
        int authorized, accepted;
        bool requestWorks;
        const char* answer;
        std::vector<bool> yesNo;
        INT_PTR terms, upload;
        std::vector<std::wstring> calls;
        int acceptedAfter;
    };
    const std::wstring notOpened = L"ErrorBox " + mainwnd::StringTable(L"IDS_CANTREGISTSUBTITLE_WHEN_NOT_OPENED_FILE");
    const std::wstring ask = L"Ask " + mainwnd::StringTable(L"IDS_CANTREGISTSUBTITLE_WHEN_NOT_AUTHORIZED");
    // The rows stop the command at one stage after another: the subtitle type, the login, the
    // check's result, the terms and the upload dialog. In the last row the dialog returns 3, which
    // brings up the same login question as a command given without a login.
    const Row rows[] = {
        {"no registrable subtitle", sub, 1, 1, true, "notexist", {}, IDOK, IDOK, {notOpened}, 1},
        {"not logged in, declined", smi, 0, 1, true, "notexist", {false}, IDOK, IDOK, {ask}, 1},
        {"not logged in, to the login page", smi, 0, 1, true, "notexist", {true}, IDOK, IDOK,
         {ask, L"ShowPreferences 0 8"}, 1},
        {"the check cannot run", smi, 1, 1, false, "notexist", {}, IDOK, IDOK,
         {L"ErrorBox Failed to load movie/subtitle file information."}, 1},
        {"already registered", smi, 1, 1, true, "exist", {}, IDOK, IDOK,
         {L"ErrorBox " + mainwnd::StringTable(L"IDS_LUMO_REGIST_DUPE_ERR")}, 1},
        {"terms refused", smi, 1, 0, true, "notexist", {}, IDCANCEL, IDOK, {L"Terms"}, 0},
        {"terms accepted, uploaded", smi, 1, 0, true, "notexist", {}, IDOK, IDOK, {L"Terms", L"Upload"}, 1},
        {"an error answer still uploads", srt, 1, 1, true, "err", {}, IDOK, IDOK, {L"Upload"}, 1},
        {"refused for login during the upload", smi, 1, 1, true, "notexist", {true}, IDOK, 3,
         {L"Upload", ask, L"ShowPreferences 0 8"}, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        NoticeWnd& w = Again();
        w.mediaPath = media;
        w.subtitlePath = r.subtitle;
        w.hasGraph = true;
        // Durations are in units of 100 ns, so 957000000 is 95.7 s. The dialog takes whole seconds
        // and the fraction is cut off, hence the 95 expected below.
        w.duration = 957000000; // 95.7 s
        g_setting.bAuthorized = r.authorized;
        g_setting.bAcceptLUMOLicense = r.accepted;
        w.requestWorks = r.requestWorks;
        w.reply = Answer(r.answer);
        w.yesNoAnswers = r.yesNo;
        // Again() leaves these two answers alone, so each row sets them or it would inherit those
        // of the row before.
        w.termsAnswer = r.terms;
        w.uploadAnswer = r.upload;
        w.SendMessage(WM_COMMAND, ID_REGIST_SUBTITLE, 0);
        // The check answers from the window's queue.
        EXPECT_TRUE(uitest::PumpUntil([&] { return !w.m_lumoRegistCheck; }));
        EXPECT_EQ(w.calls, r.calls);
        // Accepting the terms is remembered, so 0 becomes 1. Refusing them leaves 0, and the
        // question would come again.
        EXPECT_EQ(g_setting.bAcceptLUMOLicense, r.acceptedAfter);
        // The path is empty in rows that end before the database is asked. Otherwise the reply
        // file must be gone, whatever the outcome.
        if (!w.replyFileUsed.empty()) { EXPECT_FALSE(Yul::FileExistsAtPath(w.replyFileUsed)); }
        if (w.Has(L"Upload")) {
            EXPECT_EQ(w.seen.mediaPath, media);
            EXPECT_EQ(w.seen.width, 640);
            EXPECT_EQ(w.seen.height, 360);
            EXPECT_EQ(w.seen.playSeconds, 95);
        }
    }
}

// The check before an upload waits off the window's thread: the command
// returns while it is under way, a newer media drops its answer, and the
// window's end drops it too.
TEST_F(SubDbNotices, TheUploadsCheckLeavesTheWindowAnswering) {
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "the window ends" : "other media meanwhile");
        NoticeWnd& w = Again();
        w.mediaPath = media;
        w.subtitlePath = smi;
        w.hasGraph = true;
        g_setting.bAuthorized = 1;
        g_setting.bAcceptLUMOLicense = 1;
        auto held = w.held;
        // The hold has to be in place before the command is sent, or the check could finish before
        // the test looks at the waiting state.
        held->store(true);
        w.SendMessage(WM_COMMAND, ID_REGIST_SUBTITLE, 0);
        // The command has returned while this pointer is still set, which marks a check under way.
        // No dialog or message box may have appeared yet.
        EXPECT_TRUE(w.m_lumoRegistCheck != nullptr);
        EXPECT_TRUE(w.calls.empty());
        if (destroyed) {
            w.DestroyWindow();
        } else {
            // The answer belongs to the media the command was given for. With another path in
            // place when it arrives, it must not lead to an upload.
            w.mediaPath = srt;
        }
        held->store(false);
        if (destroyed) {
            // Cancelled: its thread ends and no answer comes.
            EXPECT_TRUE(uitest::PumpUntil([] { return Yul::BackgroundWorkThreadsRunning() == 0; }));
            // The condition cannot come true, so this just pumps messages for 50 ms and gives a
            // stray answer the chance to show itself.
            uitest::PumpUntil([] { return false; }, 50);
        } else {
            // The answer came (and was dropped).
            EXPECT_TRUE(uitest::PumpUntil([&] { return !w.m_lumoRegistCheck; }));
        }
        EXPECT_FALSE(w.Has(L"Upload"));
        // A dropped check must stay silent as well: it is not to be reported as a failed one.
        EXPECT_FALSE(w.Has(L"ErrorBox Failed to load movie/subtitle file information."));
    }
}

// The subtitle to upload goes through the converter off the window's
// thread: the upload dialog waits for it, the window does not, and the
// window's end stops the converter with no dialog after it.
TEST_F(SubDbNotices, TheUploadsConversionLeavesTheWindowAnswering) {
    NoticeWnd& w = Again();
    mainwndtest::ScratchFolder folder;
    // Stands in for a converter that does not finish by itself, so the command stays in its
    // conversion stage until the window ends.
    testconverter::StuckConverter converter(vek::text::WideToUtf8(folder.Path()) + "/converter");
    const std::wstring film = folder.File(L"film.srt", "1\r\n00:00:02,000 --> 00:00:03,000\r\nline\r\n\r\n");
    COpenMediaSrc request;
    request.m_strSubtitle = film;
    // The window is lent an object from this function's stack. The pointer is taken back before
    // the window is destroyed, so nothing can reach the object after the test returns.
    w.m_pOpenMediaSrc = &request;
    w.mediaPath = media;
    w.subtitlePath = smi;
    w.hasGraph = true;
    g_setting.bAuthorized = 1;
    g_setting.bAcceptLUMOLicense = 1;
    w.SendMessage(WM_COMMAND, ID_REGIST_SUBTITLE, 0);
    // A recorded run shows that the database check is over and the conversion has begun. The long
    // limit is for slow machines; the wait ends as soon as a run appears.
    ASSERT_TRUE(uitest::PumpUntil([&] { return !converter.Runs().empty(); }, 20000)) << "no conversion started";
    // The same pointer stays set through the conversion, so it covers the whole preparation of an
    // upload and not just the database check.
    EXPECT_TRUE(w.m_lumoRegistCheck != nullptr);
    EXPECT_FALSE(w.Has(L"Upload")) << "the upload did not wait for the converter";
    w.m_pOpenMediaSrc = nullptr;
    w.DestroyWindow();
    EXPECT_TRUE(uitest::PumpUntil([&] { return converter.AllGone(); }, vektest::ScaledWaitMs(1000)))
        << "the converter still runs";
    // Keeps pumping for 200 ms after the converter is gone, since a dialog wrongly queued by its
    // end would appear only now.
    uitest::PumpUntil([] { return false; }, 200);
    EXPECT_FALSE(w.Has(L"Upload"));
}

TEST_F(SubDbNotices, TheLiveClientBelongsToTheWindowAndReportsTheStop) {
    NoticeWnd& w = Make();
    ASSERT_NE(w.m_liveKezClient, nullptr);
    EXPECT_EQ(w.m_liveKezClient->m_hWnd, w.m_hWnd);
    // Every tick of the main timer keeps the play time for the stop report;
    // without a connection no report is made.
    w.hasGraph = true;
    // Positions are in units of 100 ns: 125000000 is 12.5 s, kept as 12 whole seconds.
    w.position = 125000000;
    w.SendMessage(WM_TIMER, mainwnd::kTimerMain, 0);
    EXPECT_EQ(w.m_liveKezClient->m_nPlayTime, 12);
    // The new position is 13.5 s. The play time staying at 12 shows that the stop report did not
    // take it up without a connection.
    w.position = 135000000;
    w.SendLiveStopReport();
    EXPECT_EQ(w.m_liveKezClient->m_nPlayTime, 12);
    EXPECT_NE(w.m_liveKezClient->m_nReportState, LiveKezReportStopped);
    // An entry with live commands starts a report cycle on the entry's server.
    w.ConnectLiveClient(L"127.0.0.1", L"<video id=\"7\"/>");
    EXPECT_EQ(w.m_liveKezClient->m_host, "127.0.0.1");
    EXPECT_EQ(w.m_liveKezClient->m_videoInfo, L"<video id=\"7\"/>");
    EXPECT_EQ(w.m_liveKezClient->m_nReportState, LiveKezReportStarted);
    // The cycle started above is ended here, so it does not run on into the window's teardown.
    w.m_liveKezClient->Close();
}

TEST_F(SubDbNotices, TheMiniAppHostKeepsThePageStateAndFavourites) {
    NoticeWnd& w = Make();
    ASSERT_TRUE(w.m_spMiniAppPlayer);
    ASSERT_TRUE(w.m_spMiniAppPlayer->m_spDatabase);
    EXPECT_EQ(w.MiniAppPageState(), 0);
    IMiniAppPlayerCallback& page = *w.MiniAppCallback();
    page.OnVideoEvent(1003);
    EXPECT_EQ(w.MiniAppPageState(), 1);
    page.OnVideoEvent(1004);
    EXPECT_EQ(w.MiniAppPageState(), 2);
    // Going back to 0 from 2 proves that this event sets the state, which the value 0 at the start
    // could not show.
    page.OnVideoEvent(1001);
    EXPECT_EQ(w.MiniAppPageState(), 0);
    // The favourite bookmark of the current page, stored and deleted again.
    MiniAppMediaItem item{};
    item.detaillink = L"https://apps.example/detail/7";
    item.title = L"Seven";
    item.playurl = L"https://apps.example/play/7";
    // The bookmark commands take no argument and work on the player's current item, so it has to
    // be set first.
    w.m_spMiniAppPlayer->m_current = item;
    // Reads the database rows afresh at each call and compares the detail link, so it sees what
    // was stored and not what the player holds in memory.
    auto bookmarked = [&] {
        for (const auto& row : w.m_spMiniAppPlayer->m_spDatabase->Bookmarks().rows())
            if (vek::online::FromRecord(row).detaillink == item.detaillink) return true;
        return false;
    };
    w.AddMiniAppBookmark();
    EXPECT_TRUE(bookmarked());
    w.DeleteMiniAppBookmark();
    EXPECT_FALSE(bookmarked());
    // The watch history records the item waiting under its play address.
    w.m_spMiniAppPlayer->m_pending[item.playurl] = item;
    g_setting.bUseMiniappsWatchHistory = 1;
    w.RecordMiniAppWatchHistory(item.title, item.playurl);
    EXPECT_TRUE(w.m_spMiniAppPlayer->m_pending.empty());
    // The default skin's seek bar takes the page's fixed range.
    auto* bar = w.SkinControlAs<YXConSlider>(mainwnd::kSkinSeekSlider);
    ASSERT_NE(bar, nullptr);
    {
        // Both values are set away from 0 first, so the zeros expected below prove a reset and not
        // an untouched bar.
        bar->reverse = 1;
        bar->position = 77;
        // The range is fixed and does not come from the argument, so a null pointer must be
        // accepted here.
        page.SetRange(nullptr);
        EXPECT_EQ(bar->minimum, 0);
        EXPECT_EQ(bar->maximum, 1022320);
        EXPECT_EQ(bar->reverse, 0);
        EXPECT_EQ(bar->position, 0);
        EXPECT_EQ(bar->restrictOn, 1);
    }
}

} // namespace
} // namespace subdb_notices_test
