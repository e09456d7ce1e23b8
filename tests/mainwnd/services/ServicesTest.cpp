// Sound capture into a file named after the media, the capture dialog, the
// position percentage, the seek bar after indexing, a descriptor's entries
// played in turn, streaming-service item texts, the DVD resume question and
// pop-ups, the launcher's answers and the update notice.

#include "tests/mainwnd/commands/CommandsTestSupport.h"
#include "tests/mainwnd/services/FakeDvdInfo.h"

#include "app/AppSeams.h"
#include "app/RegisteredMessages.h"
#include "app/UpdateCheck.h"
#include "common/MessageDlg.h"
#include "dialogs/DlgCapAudio.h"
#include "dialogs/DlgGrabBitmap.h"
#include "dialogs/DlgPlayInfo.h"
#include "dialogs/DlgWiDi.h"
#include "dialogs/SmallDialogs.h"
#include "lang/ResourceIds.h"
#include "mainwnd/SkinControlIds.h"
#include "mainwnd/UpdateNotice.h"
#include "online/KezInfo.h"
#include "platform/text/TextConv.h"
#include "skin/YXConSlider.h"

#include <filesystem>

namespace services_test {
namespace {

// A main window whose outside effects are replaced by recorders. Each hook notes its arguments and
// returns an answer the test set beforehand, so the window's own decisions can be read from the
// order and content of the records.
class ServiceWnd : public commandstest::HandlerWnd {
public:
    std::vector<std::pair<std::wstring, int>> captures;
    bool captureStarts = true;
    // Records the attempt before deciding, so a refused start still leaves an entry. Formats 0 and
    // 1 are accepted while captureStarts is set; any other format is refused whatever the flag
    // says.
    bool GraphStartAudioCapture(const std::wstring& target, int format) override {
        captures.emplace_back(target, format);
        return captureStarts && (format == 0 || format == 1);
    }
    // The qualified call goes straight to CBaseWnd and skips any override in between, so the test
    // sees the real calculation.
    std::wstring GetPositionPercentText(double seconds) override { return CBaseWnd::GetPositionPercentText(seconds); }
    // Borrowed, not owned: tests point it at local objects. Null means that there is no current
    // entry.
    CMediaInfo* currentEntry = nullptr;
    CMediaInfo* CurrentPlaylistEntryObject() override { return currentEntry; }
    std::vector<std::pair<CMediaInfo*, int>> opened;
    // Reports success without opening anything, so the caller's own bookkeeping moves on as after
    // a real open.
    int OpenPlaylistEntry(CMediaInfo* entry, int index) override {
        opened.emplace_back(entry, index);
        return 1;
    }
    bool canResume = false;
    int question = IDNO;
    // One log shared by the resume, question and play hooks, because the tests check their order
    // relative to each other and not just their counts.
    std::vector<std::wstring> dvd;
    // With apply false the call asks whether a resume is possible, with true it carries it out.
    // Both return canResume, and the log tells them apart.
    bool GraphDvdResume(bool apply) override {
        dvd.push_back(apply ? L"resume" : L"can-resume");
        return canResume;
    }
    int AskDvdResumeQuestion() override {
        dvd.push_back(L"ask");
        return question;
    }
    bool GraphPlay(bool run) override {
        dvd.push_back(run ? L"play" : L"pause");
        return true;
    }
    IDvdInfo2* dvdInfo = nullptr;
    // The caller gets a reference of its own and has to release it. The pop-up test checks that
    // balance through the fake's count.
    IDvdInfo2* QueryDvdInfo2() override {
        if (dvdInfo) dvdInfo->AddRef();
        return dvdInfo;
    }
    std::vector<bool> subpictureStates;
    bool DvdSetSubpictureState(bool on) override {
        subpictureStates.push_back(on);
        return true;
    }
    std::vector<std::string> modal; // the kind of every modal dialog run
    INT_PTR modalAnswer = IDCANCEL;
    // Never runs the dialog, which would block the test. The cast tells the update notice from
    // other dialogs by its runtime type, and the answer is the one the test chose.
    INT_PTR RunModalDialog(CDialog& dialog) override {
        modal.push_back(dynamic_cast<CDlgNotifyUpdate*>(&dialog) ? "update notice" : "other");
        return modalAnswer;
    }
};

// Puts a ServiceWnd where the base fixture keeps its window, so the fixture owns it and it
// outlives the locals of a test body.
class ServicesTest : public commandstest::CommandsFixture {
protected:
    ServiceWnd& Create() {
        wnd = std::make_unique<ServiceWnd>();
        // The downcast holds because wnd was given a ServiceWnd on the line before.
        auto& w = static_cast<ServiceWnd&>(*wnd);
        EXPECT_TRUE(w.CreateMainWindow());
        // Calls recorded while the window was being created are dropped, so a test sees just the
        // ones it causes.
        w.calls.clear();
        return w;
    }
};

// Runs the capture once per row and compares the target handed to the graph, the format and the
// on-screen message.
TEST_F(ServicesTest, SoundCaptureIsNamedAfterTheMediaInsideTheCaptureFolder) {
    ServiceWnd& w = Create();
    mainwndtest::ScratchFolder scratch;
    // The trailing slash matters: the expected targets are the folder and the name joined as they
    // are.
    const std::wstring folder = scratch.Path() + L"/capture/sound/";
    g_setting.sACapFolder = folder;
    w.hasGraph = true;
    struct Row {
        const char* name;
        std::wstring title, entry, mediaTitle;
        bool hasEntry;
        int format;
        std::wstring target;
        bool started;
    };
    // Joined to the folder, 240 characters are more than the capture accepts. The name is then
    // dropped and the target is the folder with its trailing slash.
    const std::wstring longTitle(240, L'x');
    const Row rows[] = {
        {"the display title", L"Clip One", L"", L"", false, 1, folder + L"Clip One", true},
        {"the entry's title when the media title begins with it", L"Clip One", L"Entry", L"Entry - 1/3", true, 0,
         folder + L"Entry", true},
        {"else the media title, without leading blanks", L"Clip One", L"Entry", L"  Other", true, 1, folder + L"Other",
         true},
        {"a title holding a slash stays inside the folder", L"http://a/b.mp3", L"", L"", false, 1,
         folder + L"http:__a_b.mp3", true},
        {"too long: the folder alone", longTitle, L"", L"", false, 1, folder, true},
        {"another format starts nothing", L"Clip", L"", L"", false, 2, folder + L"Clip", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        w.captureTitle = r.title;
        w.entryTitle = r.entry;
        w.hasEntry = r.hasEntry;
        w.mediaTitle = r.mediaTitle;
        g_setting.iACapFormat = r.format;
        // Both records grow with each call, so they are emptied for every row.
        w.captures.clear();
        w.osd.clear();
        w.CaptureAudioToFile();
        // Stops the test before captures[0] is read from an empty list.
        ASSERT_EQ(w.captures.size(), 1u);
        EXPECT_EQ(w.captures[0].first, r.target);
        EXPECT_EQ(w.captures[0].second, r.format);
        // The refused format 2 still reaches the graph, so its row has a capture record but must
        // have no message.
        EXPECT_EQ(w.osd, r.started ? std::vector<std::wstring>{L"Audio capture - Start"} : std::vector<std::wstring>{});
    }
    // The test itself never makes this folder, so finding it shows that the capture created it.
    EXPECT_TRUE(std::filesystem::is_directory(vek::text::WideToUtf8(folder)));
    // A start the graph refuses shows nothing; without a graph nothing is tried.
    g_setting.iACapFormat = 1;
    // The format is back at 1, which the hook accepts, so the refusal comes from this flag alone.
    w.captureStarts = false;
    w.osd.clear();
    w.CaptureAudioToFile();
    EXPECT_TRUE(w.osd.empty());
    w.hasGraph = false;
    w.captures.clear();
    w.CaptureAudioToFile();
    EXPECT_TRUE(w.captures.empty());
}

TEST_F(ServicesTest, OneCaptureDialogAtATimeGoneWithItsCloseNotice) {
    ServiceWnd& w = Create();
    w.SendMessage(WM_COMMAND, ID_ACAP_EXPERT, 0);
    CDlgCapAudio* dialog = w.m_pCapAudioDlg;
    ASSERT_NE(dialog, nullptr);
    // A second command must keep the existing dialog: the same pointer shows that it was neither
    // replaced nor made twice.
    w.SendMessage(WM_COMMAND, ID_ACAP_EXPERT, 0);
    EXPECT_EQ(w.m_pCapAudioDlg, dialog);
    // The window forgets its pointer on this notice; otherwise the next command would find a
    // dialog that is gone.
    w.SendMessage(WM_CAPAUDIO_CLOSE, 0, 0);
    EXPECT_EQ(w.m_pCapAudioDlg, nullptr);
    // The automatic start on open opens it and captures.
    g_setting.bACapAutoStart = 1;
    w.hasGraph = true;
    w.captureTitle = L"Clip";
    w.StartAudioCaptureOnOpen();
    EXPECT_NE(w.m_pCapAudioDlg, nullptr);
    // The list was not cleared earlier, so a count of one also shows that opening the dialog by
    // command started no capture.
    EXPECT_EQ(w.captures.size(), 1u);
    w.DestroyCapAudioDialog();
    EXPECT_EQ(w.m_pCapAudioDlg, nullptr);
}

// Closing the player takes down every modeless dialog it still has open.
TEST_F(ServicesTest, ClosingThePlayerTakesDownItsOpenDialogs) {
    ServiceWnd& w = Create();
    w.SendMessage(WM_COMMAND, ID_ACAP_EXPERT, 0);
    w.SendMessage(WM_COMMAND, ID_VCAP_EXPERT, 0);
    w.SendMessage(WM_COMMAND, ID_WIDI_TOGGLESHOW, 0);
    w.SendMessage(WM_COMMAND, ID_PLAYINFO, 0);
    // All four must exist before their handles are read below.
    ASSERT_TRUE(w.m_pCapAudioDlg && w.m_pGrabBitmapDlg && w.m_pWiDiDlg && w.m_pPlayInfoDlg);
    // The handles are copied first because the window's pointers are null after the close and
    // could no longer lead to them.
    const HWND windows[] = {w.m_pCapAudioDlg->m_hWnd, w.m_pGrabBitmapDlg->m_hWnd, w.m_pWiDiDlg->m_hWnd,
                            w.m_pPlayInfoDlg->m_hWnd};
    w.SendMessage(WM_CLOSE, 0, 0);
    for (HWND window : windows) EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(w.m_pCapAudioDlg, nullptr);
    EXPECT_EQ(w.m_pGrabBitmapDlg, nullptr);
    EXPECT_EQ(w.m_pWiDiDlg, nullptr);
    EXPECT_EQ(w.m_pPlayInfoDlg, nullptr);
}

// The advanced picture-capture dialog and the wireless-display dialog: one
// of each, gone with their close notices; the display dialog's toggle hides
// and shows the one it made.
TEST_F(ServicesTest, PictureCaptureAndDisplayDialogsOneAtATime) {
    ServiceWnd& w = Create();
    w.SendMessage(WM_COMMAND, ID_VCAP_EXPERT, 0);
    CDlgGrabBitmap* grab = w.m_pGrabBitmapDlg;
    ASSERT_NE(grab, nullptr);
    EXPECT_TRUE(grab->IsWindowVisible());
    w.SendMessage(WM_COMMAND, ID_VCAP_EXPERT, 0);
    EXPECT_EQ(w.m_pGrabBitmapDlg, grab);
    // Sent with the dialog open, so the message has a receiver; the unchanged pointer shows that
    // it is not mistaken for a close.
    w.SendMessage(WM_NOTIFY_GIF_PAUSE, 1, 0); // reaches the dialog; nothing is destroyed
    EXPECT_EQ(w.m_pGrabBitmapDlg, grab);
    w.SendMessage(WM_GRABBITMAP_CLOSE, 0, 0);
    EXPECT_EQ(w.m_pGrabBitmapDlg, nullptr);
    // The close notice also raises the stop flag, besides dropping the dialog.
    EXPECT_EQ(w.m_bStopCapture, 1);

    w.SendMessage(WM_COMMAND, ID_WIDI_TOGGLESHOW, 0);
    CDlgWiDi* display = w.m_pWiDiDlg;
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(display->IsWindowVisible());
    // The toggle goes from shown to hidden to shown again. The dialog is kept while hidden, so the
    // pointer stays the same and only the visibility changes.
    w.SendMessage(WM_COMMAND, ID_WIDI_TOGGLESHOW, 0);
    EXPECT_EQ(w.m_pWiDiDlg, display);
    EXPECT_FALSE(display->IsWindowVisible());
    w.SendMessage(WM_COMMAND, ID_WIDI_TOGGLESHOW, 0);
    EXPECT_TRUE(display->IsWindowVisible());
    w.SendMessage(WM_WIDI_CLOSE, 0, 0);
    EXPECT_EQ(w.m_pWiDiDlg, nullptr);
    // The snapshot dialog runs modally over the window's graph (its format
    // unknown here), not without one.
    w.modal.clear();
    // Whether the window has a graph here depends on its setup, so the expected number of dialogs
    // follows the pointer: one with a graph, none without.
    CGraphMain* graph = w.m_pGraph;
    w.SendMessage(WM_COMMAND, ID_VCAP_SNAPSHOT, 0);
    EXPECT_EQ(w.modal.size(), graph ? 1u : 0u);
    // The flag has to be down again once the modal run returns.
    EXPECT_EQ(w.m_bSnapshotDialogModal, 0);
    w.m_pGraph = nullptr;
    w.modal.clear();
    w.SendMessage(WM_COMMAND, ID_VCAP_SNAPSHOT, 0);
    EXPECT_TRUE(w.modal.empty());
    // Put back so the window ends with the pointer it began with.
    w.m_pGraph = graph;
}

TEST_F(ServicesTest, PositionPercentText) {
    ServiceWnd& w = Create();
    // Asked before hasGraph is set: without a graph the text is empty, not "(0.0%)".
    EXPECT_EQ(w.GetPositionPercentText(-1), L"");
    w.hasGraph = true;
    struct Row {
        // Both are in units of 100 nanoseconds, so 10000000 is one second, whereas the argument is
        // in seconds. A negative argument selects the window's current position.
        LONGLONG position, duration;
        double argument;
        const wchar_t* text;
    };
    // The first row is 30 s of 120 s, 25.0%. The second ignores its position of 0 and takes 40 s
    // of 120 s, 33.3%. A duration of 0.9 s or 0 gives 0.0% instead of a huge value or a division
    // by zero, and a position of -1 s gives 0.0% too.
    const Row rows[] = {
        {300000000, 1200000000, -1, L"(25.0%)"},  // the current position
        {0, 1200000000, 40, L"(33.3%)"},            // the given seconds
        {300000000, 9000000, -1, L"(0.0%)"},       // under a second long
        {300000000, 0, 10, L"(0.0%)"},             // no duration
        {-10000000, 1200000000, -1, L"(0.0%)"},    // before the start
    };
    for (const Row& r : rows) {
        w.position = r.position;
        w.duration = r.duration;
        EXPECT_EQ(w.GetPositionPercentText(r.argument), r.text) << r.position << " " << r.argument;
    }
}

// The index-built message may replace the slider's range with 0 to the duration in seconds, but it
// leaves some ranges alone.
TEST_F(ServicesTest, SeekBarRangeSetOnceTheIndexIsBuilt) {
    ServiceWnd& w = Create();
    YXConSlider seekBar(nullptr);
    auto* bar = &seekBar;
    // The window finds the slider through this map, which here points at a local object.
    w.m_skinControls[mainwnd::kSkinSeekSlider] = bar;
    w.hasGraph = true;
    w.duration = 900000000; // 90 s
    struct Row {
        int minimum, maximum;
        int expectedMaximum;
    };
    // The ranges -1 to -1 and 0 to 120 are kept, the latter although the media lasts 90 s. The
    // empty range 0 to 0 and the range 5 to 80, which does not start at 0, both become 0 to 90.
    const Row rows[] = {{-1, -1, -1}, {0, 120, 120}, {0, 0, 90}, {5, 80, 90}};
    for (const Row& r : rows) {
        bar->minimum = r.minimum;
        bar->maximum = r.maximum;
        // Position, direction and marks start at values a reset would change, so a reset and an
        // untouched slider look different.
        bar->position = 7;
        bar->reverse = 1;
        bar->selectionStart = 20; // a mark left from before the index
        bar->selectionEnd = 40;
        w.SendMessage(WM_YSF_INDEXBUILT, 0, 0);
        EXPECT_EQ(bar->maximum, r.expectedMaximum) << r.minimum << " " << r.maximum;
        // No kept row has a maximum of 90, so this value marks the rows whose range was replaced.
        // Those must also lose their position, direction and marks.
        if (r.expectedMaximum == 90) {
            EXPECT_EQ(bar->minimum, 0);
            EXPECT_EQ(bar->position, 0);
            EXPECT_EQ(bar->reverse, 0);
            EXPECT_EQ(bar->selectionStart, -1);
            EXPECT_EQ(bar->selectionEnd, -1);
        } else {
            EXPECT_EQ(bar->selectionStart, 20) << "a valid range keeps its marks";
        }
    }
    // Without a graph nothing changes.
    w.hasGraph = false;
    // With a graph this range would become 0 to 90, as in the third row, so a maximum of 0 shows
    // that the missing graph stopped it.
    bar->minimum = bar->maximum = 0;
    w.SendMessage(WM_YSF_INDEXBUILT, 0, 0);
    EXPECT_EQ(bar->maximum, 0);
    // The slider is a local and dies before the window does, so its address must leave the map
    // first.
    w.m_skinControls.erase(mainwnd::kSkinSeekSlider);
}

TEST_F(ServicesTest, DescriptorEntriesPlayInTurnThenThePlaylistMovesOn) {
    ServiceWnd& w = Create();
    // The path names no file; the entries are added by hand below.
    CKezInfo descriptor(L"/nonexistent/services.kez");
    for (int i = 0; i < 3; ++i) descriptor.m_arrEntries.push_back(std::make_unique<CKezEntry>());
    // Starting at entry 0 of three, the calls open 1 and then 2. The third finds nothing left,
    // returns false and sets the index to -1.
    descriptor.m_nCurrentEntry = 0;
    w.currentEntry = &descriptor;
    EXPECT_TRUE(w.PlayNextDescriptorEntry());
    EXPECT_TRUE(w.PlayNextDescriptorEntry());
    EXPECT_FALSE(w.PlayNextDescriptorEntry());
    EXPECT_EQ(w.opened, (std::vector<std::pair<CMediaInfo*, int>>{{&descriptor, 1}, {&descriptor, 2}}));
    EXPECT_EQ(descriptor.m_nCurrentEntry, -1);
    // A plain entry, or none, has no next entry.
    CMediaInfo plain;
    // A CMediaInfo that is not a CKezInfo has no list to step through.
    w.currentEntry = &plain;
    EXPECT_FALSE(w.PlayNextDescriptorEntry());
    w.currentEntry = nullptr;
    EXPECT_FALSE(w.PlayNextDescriptorEntry());
    // The count is still two, so none of the calls that returned false opened anything.
    EXPECT_EQ(w.opened.size(), 2u);
}

TEST_F(ServicesTest, StreamingServiceItemTextsComeFromTheLink) {
    ServiceWnd& w = Create();
    mainwnd::StreamItemInfo item;
    // The title and the viewer come from the query part of the link, with %20 decoded to a blank.
    ASSERT_TRUE(w.ParseStreamItemInfo(L"veks://host:8080/vod/file.mp4?TITLE=Big%20Match&USER=kim", item));
    EXPECT_EQ(item.title, L"Big Match");
    EXPECT_EQ(item.viewer, L"kim");
    EXPECT_EQ(item.n1 + item.n2 + item.n3, 0);
    // The item still holds "Big Match" when the first bad text is parsed, so an empty title shows
    // that a failed parse clears it.
    for (const wchar_t* bad : {L"", L"/media/a.mkv", L"zz", L"0010zz"}) {
        EXPECT_FALSE(w.ParseStreamItemInfo(bad, item)) << vek::text::WideToUtf8(bad);
        EXPECT_EQ(item.title, L"");
    }
}

TEST_F(ServicesTest, DvdResumeByThePreference) {
    ServiceWnd& w = Create();
    struct Row {
        const char* name;
        int kind, preference;
        bool canResume;
        int answer;
        std::vector<std::wstring> steps;
    };
    // Kind 3 is the one treated as a DVD. Preference 1 resumes without a question, 2 asks and 0
    // does nothing. Rows that must not ask carry an answer opposite to their outcome, so using it
    // would show. When asking, playback is paused first and started again after either answer;
    // with nothing to resume it is not even paused.
    const Row rows[] = {
        {"always", 3, 1, true, IDNO, {L"resume"}},
        {"ask, yes", 3, 2, true, IDYES, {L"can-resume", L"pause", L"ask", L"resume", L"play"}},
        {"ask, no", 3, 2, true, IDNO, {L"can-resume", L"pause", L"ask", L"play"}},
        {"ask, nothing to resume", 3, 2, false, IDYES, {L"can-resume"}},
        {"never", 3, 0, true, IDYES, {}},
        {"not a DVD", 1, 1, true, IDYES, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        w.graphKind = r.kind;
        g_setting.dwOpenDVD = r.preference;
        w.canResume = r.canResume;
        w.question = r.answer;
        w.dvd.clear();
        w.AskDvdResume();
        EXPECT_EQ(w.dvd, r.steps);
    }
}

TEST_F(ServicesTest, DvdResumeQuestionRemembersTheAnswerWhenTicked) {
    ServiceWnd& w = Create();
    struct Row {
        int answer, check, preference;
    };
    // A ticked box stores the answer, Yes as 1 and No as 0. Without the tick the preference stays
    // at 2 and the question comes up again next time.
    for (const Row& r : {Row{IDYES, 1, 1}, Row{IDNO, 1, 0}, Row{IDYES, 0, 2}}) {
        g_setting.dwOpenDVD = 2;
        QueueMessageDlgAnswer(r.answer, r.check);
        // The qualified call passes over ServiceWnd's scripted answer, so the real question runs
        // and takes the queued reply.
        EXPECT_EQ(w.CBaseWnd::AskDvdResumeQuestion(), r.answer);
        EXPECT_EQ(g_setting.dwOpenDVD, r.preference);
    }
    const auto shown = MessageDlgsShown();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].text, L"Starting DVD\nDo you want to watch from the last stopped position?");
}

// A navigator that answers from public fields, which a test may change between two menu builds.
// GetSubpictureLanguage is not overridden, so it fails as in the base class.
class FakeDvd : public DvdInfoBase {
public:
    ULONG titles = 3, chapters = 4, uops = 0, title = 2, chapter = 3;
    ULONG angles = 1, angle = 1;
    ULONG audio = 0, currentAudio = 0;
    // Indexed by stream number, counted from 0.
    std::vector<LCID> audioLanguages; // 0xFFFFFFFF: the language cannot be read
    LCID defaultAudio = 0;
    ULONG subpictures = 0;
    BOOL subpicturesOff = FALSE;
    STDMETHODIMP GetDVDVolumeInfo(ULONG* volumes, ULONG* volume, DVD_DISC_SIDE* side, ULONG* count) override {
        *volumes = *volume = 1;
        *side = DVD_SIDE_A;
        *count = titles;
        return S_OK;
    }
    STDMETHODIMP GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) override {
        *location = {};
        location->TitleNum = title;
        location->ChapterNum = chapter;
        return S_OK;
    }
    // Every title has the same number of chapters, so the title argument is ignored.
    STDMETHODIMP GetNumberOfChapters(ULONG, ULONG* count) override {
        *count = chapters;
        return S_OK;
    }
    STDMETHODIMP GetCurrentUOPS(ULONG* value) override {
        *value = uops;
        return S_OK;
    }
    STDMETHODIMP GetCurrentAngle(ULONG* count, ULONG* current) override {
        *count = angles;
        *current = angle;
        return S_OK;
    }
    STDMETHODIMP GetCurrentAudio(ULONG* count, ULONG* current) override {
        *count = audio;
        *current = currentAudio;
        return S_OK;
    }
    STDMETHODIMP GetAudioLanguage(ULONG stream, LCID* language) override {
        // A stream past the end of the list fails like one marked unreadable, so a short list
        // needs no padding.
        if (stream >= audioLanguages.size() || audioLanguages[stream] == 0xFFFFFFFF) return E_FAIL;
        *language = audioLanguages[stream];
        return S_OK;
    }
    STDMETHODIMP GetDefaultAudioLanguage(LCID* language, DVD_AUDIO_LANG_EXT* extension) override {
        *language = defaultAudio;
        *extension = DVD_AUD_EXT_NotSpecified;
        return S_OK;
    }
    STDMETHODIMP GetCurrentSubpicture(ULONG* count, ULONG* current, BOOL* off) override {
        *count = subpictures;
        *current = 0;
        *off = subpicturesOff;
        return S_OK;
    }
};

struct MenuItem {
    UINT id;
    std::wstring text;
    UINT state;
};

// Copies the items out by position, so a test can compare them by index and the copy stays valid
// when the menu is rebuilt.
std::vector<MenuItem> ItemsOf(CMenu& menu) {
    std::vector<MenuItem> items;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        MenuItem item{menu.GetMenuItemID(i), {}, menu.GetMenuState(static_cast<UINT>(i), MF_BYPOSITION)};
        menu.GetMenuString(static_cast<UINT>(i), item.text, MF_BYPOSITION);
        items.push_back(item);
    }
    return items;
}

TEST_F(ServicesTest, DvdPopUpsFromTheNavigator) {
    ServiceWnd& w = Create();
    FakeDvd dvd;
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    // Left in the menu on purpose: a builder that appended without emptying would keep it.
    menu.AppendMenu(MF_STRING, 1, L"stale");
    // Not a DVD: emptied, nothing asked.
    w.BuildDvdTitleMenu(&menu);
    EXPECT_EQ(menu.GetMenuItemCount(), 0);

    w.dvdInfo = &dvd;
    dvd.uops = 2; // playing a chapter is prohibited
    w.BuildDvdTitleMenu(&menu);
    std::vector<MenuItem> items = ItemsOf(menu);
    // Three titles followed by the four chapters of the current title.
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].id, 50700u);
    EXPECT_EQ(items[0].text, L"Title 1");
    EXPECT_TRUE(items[1].state & MF_CHECKED);
    // The prohibition greys the chapters alone; title 3 stays available.
    EXPECT_FALSE(items[2].state & (MF_GRAYED | MF_CHECKED));
    EXPECT_EQ(items[3].text, L"Chapter 1");
    // The ids run on from the titles: 50700 to 50702 are titles, so the first chapter gets 50703.
    EXPECT_EQ(items[3].id, 50703u);
    // The break puts the chapters in a column of their own; only the first chapter carries it.
    EXPECT_TRUE(items[3].state & MF_MENUBARBREAK);
    EXPECT_TRUE(items[3].state & MF_GRAYED);
    EXPECT_TRUE(items[5].state & MF_CHECKED); // chapter 3
    EXPECT_FALSE(items[4].state & MF_MENUBARBREAK);

    // Angles: none listed for a single angle; ids follow the angle number.
    w.BuildDvdAngleMenu(&menu);
    EXPECT_EQ(menu.GetMenuItemCount(), 0);
    dvd.angles = 3;
    dvd.angle = 2;
    w.BuildDvdAngleMenu(&menu);
    items = ItemsOf(menu);
    ASSERT_EQ(items.size(), 3u);
    // Angles count from 1 and ids from 51100, so angle 3 gets 51102.
    EXPECT_EQ(items[2].id, 51102u);
    EXPECT_EQ(items[2].text, L"Angle 3");
    EXPECT_TRUE(items[1].state & MF_CHECKED);

    // Audio: a stream whose language cannot be read takes no id.
    dvd.audio = 3;
    // Counted from 0, this is the third stream. The second is skipped, so the third becomes item 1
    // with id 50901: ids follow the listed items, not the stream numbers.
    dvd.currentAudio = 2;
    dvd.audioLanguages = {0x0409, 0xFFFFFFFF, 0};
    dvd.defaultAudio = 0x0409;
    w.BuildDvdAudioMenu(&menu);
    items = ItemsOf(menu);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, 50900u);
    EXPECT_EQ(items[0].text, L"English");
    EXPECT_EQ(items[1].id, 50901u);
    // Language 0 was read successfully, so the stream is listed, but it has no name to show.
    EXPECT_EQ(items[1].text, L"Unknown");
    EXPECT_TRUE(items[1].state & MF_CHECKED);
    // The default item is the stream whose language equals the disc's default audio language,
    // 0x0409 here.
    EXPECT_EQ(menu.GetDefaultItem(0), 50900u);

    // Subpictures: without streams even the switch goes.
    CMenu sub;
    ASSERT_TRUE(sub.CreatePopupMenu());
    sub.AppendMenu(MF_STRING, ID_DVD_ENABLESUBPIC, L"On");
    sub.AppendMenu(MF_SEPARATOR);
    sub.AppendMenu(MF_STRING, 51000, L"stale");
    w.BuildDvdSubtitleMenu(&sub);
    EXPECT_EQ(sub.GetMenuItemCount(), 0);
    // The switch and separator are added again because the build without streams removed them.
    sub.AppendMenu(MF_STRING, ID_DVD_ENABLESUBPIC, L"On");
    sub.AppendMenu(MF_SEPARATOR);
    dvd.subpictures = 2;
    w.BuildDvdSubtitleMenu(&sub);
    ASSERT_EQ(sub.GetMenuItemCount(), 2); // languages are not readable: only the switch and separator
    EXPECT_TRUE(sub.GetMenuState(ID_DVD_ENABLESUBPIC, MF_BYCOMMAND) & MF_CHECKED);

    // The switch turns them off when on and on when off; without streams it does nothing.
    w.SendMessage(WM_COMMAND, ID_DVD_ENABLESUBPIC, 0);
    dvd.subpicturesOff = TRUE;
    w.SendMessage(WM_COMMAND, ID_DVD_ENABLESUBPIC, 0);
    dvd.subpictures = 0;
    w.SendMessage(WM_COMMAND, ID_DVD_ENABLESUBPIC, 0);
    // Two entries for three commands: subpictures on gave a request for off, off gave a request
    // for on, and the last command, without streams, gave none.
    EXPECT_EQ(w.subpictureStates, (std::vector<bool>{false, true}));
    // The fake is a local, so the window must let go of its address before the test body ends.
    w.dvdInfo = nullptr;
    EXPECT_EQ(dvd.refs, 1u); // every reference taken was given back
}

TEST_F(ServicesTest, TheUpdateCheckShowsTheUpdateNotice) {
    ServiceWnd& w = Create();
    auto& seams = vek::app::Seams();
    // A full copy, taken before the notice is installed, because the seams are shared by the whole
    // process.
    const vek::app::AppSeams previous = seams;
    mainwnd::InstallUpdateNotice();
    w.modalAnswer = IDNO;
    // A newer version (also when asked automatically): the notice; cancelled, nothing else.
    EXPECT_EQ(w.HandleLauncherResult(41), 0);
    EXPECT_EQ(w.modal, std::vector<std::string>{"update notice"});
    // The latest version, asked automatically: nothing shown.
    w.modal.clear();
    EXPECT_EQ(w.HandleLauncherResult(0), 0);
    EXPECT_TRUE(w.modal.empty());
    // The notice's update-settings answer opens the preferences at the update
    // settings while no preferences window is open.
    w.modalAnswer = IDCANCEL;
    // Emptied so that the list below holds just what this last result caused.
    w.calls.clear();
    EXPECT_EQ(w.HandleLauncherResult(42), 0);
    // The preferences are asked for exactly once, with the arguments 0 and 7.
    EXPECT_EQ(w.With(L"ShowPreferences"), std::vector<std::wstring>{L"ShowPreferences 0 7"});
    // Restores the shared seams, so later tests do not run with this test's notice installed.
    seams = previous;
}

} // namespace
} // namespace services_test
