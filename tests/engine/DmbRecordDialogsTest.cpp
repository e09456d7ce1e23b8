// The mobile-TV recording dialogs, run modally on the headless window back
// end with scripted steps: the recording dialog's clock and time limit, the
// add dialog's checks, and the scheduled list with a handed-in record; a
// picture of each for review from the Qt back end.

#include "engine/DmbRecordDialogs.h"

#include "app/GlobalSetting.h"
#include "common/MessageDlg.h"
#include "common/UILanguage.h"
#include "engine/GraphDMB.h"
#include "platform/text/Format.h"
#include "platform/text/TextConv.h"
#include "platform/ui/WinControls.h"
#include "tests/dialogs/DialogsTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace dmbrecorddialogstest {

using dialogs_test::Press;
using dialogs_test::Steps;

// A graph whose recording calls are counted.
class RecordingGraph : public CGraphDMB_Ott {
public:
    // The dialog finds the station through the graph's media path, so the URL has to be set before
    // the dialog starts. Its eid and sid are hexadecimal and match the ensemble and service keys
    // in TestEnsemble.
    RecordingGraph(CGlobalSetting* settings, const std::wstring& url) : CGraphDMB_Ott(&host, settings) {
        SetMediaPath(url);
    }
    // The path is noted before the result is chosen, so a start that fails is listed as well.
    HRESULT StartRecording(const std::wstring& path) override {
        started.push_back(path);
        return startResult;
    }
    // The tests compare this count with 1, so a dialog that stops the recording twice is caught as
    // well as one that does not stop it.
    HRESULT StopRecording() override {
        ++stops;
        return S_OK;
    }
    enginetest::TestHost host;
    std::vector<std::wstring> started;
    HRESULT startResult = S_OK;
    int stops = 0;
};

// Two services of type 1 and one of type 0, which the add dialog sorts into its first and second
// group. The id 0x5678 is the one named by the recording tests' URL.
tDMB_EnsembleInfo TestEnsemble() {
    tDMB_EnsembleInfo e{};
    e.nBaseNumber = 181280000;
    e.nEnsembleKey = 0x1234;
    e.nServiceCount = 3;
    std::strcpy(e.szLabel, "Ens");
    // The trailing blanks are on purpose: the recording's file name must drop them, while the add
    // dialog's result must keep them.
    e.services[0] = {{}, 0x5678, 1, 3, "TV One  "};
    e.services[1] = {{}, 0x5679, 1, 4, "TV Two"};
    e.services[2] = {{}, 0x9A, 0, 7, "Radio"};
    return e;
}

// Month and day count from 1, as written in the tests. The dialogs show local time, so expected
// values are made in the machine's own time zone.
std::time_t LocalTime(int year, int month, int day, int hour, int minute) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    // A value of -1 lets mktime work out whether summer time applies on that day.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// The program settings these tests change, put back when destroyed.
class SavedDmbSettings {
public:
    // The settings are copied in the constructor, so an object must be made before a test changes
    // any of them. The lists are held by value and are not touched when the test empties the
    // originals.
    SavedDmbSettings()
        : folder(g_setting.sDmbCapFolder), receiver(g_setting.iCurDMB), ensembles(g_setting.dmbEnsembles.Records()),
          timers(g_setting.dmbTimerRecords.Records()), language(g_setting.nSettingLanguage) {}
    ~SavedDmbSettings() {
        g_setting.sDmbCapFolder = folder;
        g_setting.iCurDMB = receiver;
        g_setting.dmbEnsembles.Records() = ensembles;
        g_setting.dmbTimerRecords.Records() = timers;
        g_setting.nSettingLanguage = language;
    }

private:
    std::wstring folder;
    int receiver;
    std::list<tDMB_EnsembleInfo> ensembles;
    std::list<SDMB_TimerRecordInfo> timers;
    int language;
};

class DmbDialogs : public dialogs_test::DialogHeadless {
protected:
    void SetUp() override {
        dialogs_test::DialogHeadless::SetUp();
        // The settings are saved before the lines below change them.
        saved = std::make_unique<SavedDmbSettings>();
        // The closing slash counts as part of the folder: the tests cut the folder's length off a
        // path and expect the bare file name.
        folder = mediatest::TempDir() + "/dmb-records/";
        std::filesystem::create_directories(folder);
        g_setting.sDmbCapFolder = vek::text::Utf8ToWide(folder);
        g_setting.iCurDMB = 1;
        g_setting.dmbEnsembles.DeleteAllRecords();
        g_setting.dmbEnsembles.Records().push_back(TestEnsemble());
        g_setting.dmbTimerRecords.DeleteAllRecords();
    }
    void TearDown() override {
        // The settings are put back while the base fixture is still set up, the reverse of the
        // order in SetUp.
        saved.reset();
        dialogs_test::DialogHeadless::TearDown();
    }
    static std::wstring Text(HWND dialog, int id) { return uitest::TextOf(GetDlgItem(dialog, id)); }
    // Expected messages come from the same string table that the dialogs use, so the tests do not
    // depend on the wording.
    static std::wstring Error(const wchar_t* key) {
        return CUILanguage::GetInstance().GetText(key, L"STRINGTABLE");
    }
    std::unique_ptr<SavedDmbSettings> saved;
    std::string folder;
};

TEST_F(DmbDialogs, ElapsedTimeText) {
    // Part seconds are cut off, not rounded: 999 ms is still zero and 3,599,999 ms is 59:59. Hours
    // do not turn over into days, and from 100 on they take three digits.
    const struct {
        DWORD ms;
        const wchar_t* text;
    } cases[] = {{0, L"00:00:00"},        {999, L"00:00:00"},          {61'000, L"00:01:01"},
                 {3'599'999, L"00:59:59"}, {25 * 3'600'000, L"25:00:00"}, {100 * 3'600'000 + 5000, L"100:00:05"}};
    for (const auto& c : cases) EXPECT_EQ(CDlgDmbRecording::FormatElapsed(c.ms), c.text) << c.ms;
}

TEST_F(DmbDialogs, RecordingStopsAtItsLimit) {
    auto settings = enginetest::MakeSettings();
    RecordingGraph graph(settings.get(), L"ydmb://ott/dmb?eid=1234&sid=5678");
    // The dialog reads this variable through the tick source, so time moves only when a step
    // changes it. Starting at 1000 shows that the elapsed time is a difference and not the clock
    // itself.
    DWORD clock = 1000;
    CDlgDmbRecording d(&graph, 3600, nullptr);
    d.SetTickSource([&] { return clock; });
    // The steps run inside DoModal, one after the other. An ASSERT that fails in a step leaves
    // that step and not the test.
    Steps steps({[&] {
                     ASSERT_EQ(graph.started.size(), 1u);
                     const std::wstring path = graph.started[0];
                     // Searching backwards from position 0 can match only at the start, so this
                     // checks that the path begins with the folder.
                     EXPECT_EQ(path.rfind(g_setting.sDmbCapFolder, 0), 0u);
                     // Only the last ten characters are compared; what stands between the folder
                     // and the channel name is left open.
                     EXPECT_EQ(path.substr(path.size() - 10), L"TV One.dmb");
                     EXPECT_EQ(Text(d.m_hWnd, IDC_ED_DMB_FILENAME), path.substr(g_setting.sDmbCapFolder.size()));
                     EXPECT_EQ(Text(d.m_hWnd, IDC_ED_DMB_FILETIME), L"00:00:00");
                     // The limit is 3600 seconds, so this is one millisecond short of it, and the
                     // dialog must stay open.
                     clock += 3'599'999;
                     d.OnTimer(CDlgDmbRecording::kTimerId);
                 },
                 [&] {
                     EXPECT_EQ(Text(d.m_hWnd, IDC_ED_DMB_FILETIME), L"00:59:59");
                     EXPECT_EQ(graph.stops, 0);
                     // Elapsed time is now exactly 3,600,000 ms. Reaching the limit is enough; it
                     // need not be passed.
                     clock += 1;
                     d.OnTimer(CDlgDmbRecording::kTimerId);
                 }});
    // No step presses a button, so DoModal returns here because the timer closed the dialog.
    EXPECT_EQ(d.DoModal(), IDCANCEL);
    EXPECT_EQ(graph.stops, 1);
}

TEST_F(DmbDialogs, RecordingWithoutLimitRunsUntilStopped) {
    auto settings = enginetest::MakeSettings();
    RecordingGraph graph(settings.get(), L"ydmb://ott/dmb?eid=1234&sid=5678");
    DWORD clock = 0xFFFF0000u; // the tick count wraps during the recording
    // A limit of 0 means that there is none.
    CDlgDmbRecording d(&graph, 0, nullptr);
    d.SetTickSource([&] { return clock; });
    Steps steps({[&] {
                     // The clock starts 65,536 ms before its 32-bit turnover and moves on by
                     // 90,000,000 ms. Unsigned subtraction still gives the full 25 hours, whereas
                     // comparing the two tick values directly would go wrong.
                     clock += 25u * 3'600'000u;
                     d.OnTimer(CDlgDmbRecording::kTimerId);
                 },
                 [&] {
                     EXPECT_EQ(Text(d.m_hWnd, IDC_ED_DMB_FILETIME), L"25:00:00");
                     EXPECT_EQ(graph.stops, 0);
                     Press(d.m_hWnd, IDCANCEL);
                 }});
    EXPECT_EQ(d.DoModal(), IDCANCEL);
    EXPECT_EQ(graph.stops, 1);
}

TEST_F(DmbDialogs, RecordingThatFailsToStartStillStopsOnClose) {
    auto settings = enginetest::MakeSettings();
    RecordingGraph graph(settings.get(), L"ydmb://ott/dmb?eid=1234&sid=5678");
    // This must be set before DoModal, since the dialog starts the recording as it opens.
    graph.startResult = E_FAIL;
    DWORD clock = 0;
    CDlgDmbRecording d(&graph, 1, nullptr);
    d.SetTickSource([&] { return clock; });
    Steps steps({[&] {
                     EXPECT_EQ(Text(d.m_hWnd, IDC_ED_DMB_FILENAME), L"");
                     // Five seconds against a limit of one would close a dialog that is recording;
                     // this one has to stay open for the next step.
                     clock += 5000;
                     d.OnTimer(CDlgDmbRecording::kTimerId);
                 },
                 [&] {
                     // No start: no time shown and the limit does not apply.
                     EXPECT_EQ(Text(d.m_hWnd, IDC_ED_DMB_FILETIME), L"");
                     // Closing the window by message must end in the same result, and the same
                     // single stop, as the Cancel button.
                     SendMessageW(d.m_hWnd, WM_CLOSE, 0, 0);
                 }});
    EXPECT_EQ(d.DoModal(), IDCANCEL);
    EXPECT_EQ(graph.stops, 1);

    // Without a graph nothing is recorded.
    CDlgDmbRecording empty(nullptr, 0, nullptr);
    Steps close({[&] { Press(empty.m_hWnd, IDCANCEL); }});
    EXPECT_EQ(empty.DoModal(), IDCANCEL);
}

// Fills the add dialog's times and presses OK; the error shown, if any.
struct Times {
    std::time_t start, end;
};
// The reverse of LocalTime: a time is split into the date control and the hour and minute fields.
// Seconds have no field and are lost, so the times given here must be whole minutes for the
// dialog's result to equal them.
void EnterTimes(HWND d, const Times& t) {
    const struct {
        std::time_t value;
        int date, hour, minute;
    } rows[] = {{t.start, IDC_DP_REC_START, IDC_ED_REC_START_H, IDC_ED_REC_START_M},
                {t.end, IDC_DP_REC_END, IDC_ED_REC_END_H, IDC_ED_REC_END_M}};
    for (const auto& row : rows) {
        std::tm local{};
        localtime_r(&row.value, &local);
        SYSTEMTIME st{};
        // The tm structure counts years from 1900 and months from 0, while SYSTEMTIME has the full
        // year and months from 1.
        st.wYear = static_cast<WORD>(local.tm_year + 1900);
        st.wMonth = static_cast<WORD>(local.tm_mon + 1);
        st.wDay = static_cast<WORD>(local.tm_mday);
        SendMessageW(GetDlgItem(d, row.date), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
        SetDlgItemInt(d, row.hour, static_cast<UINT>(local.tm_hour), FALSE);
        SetDlgItemInt(d, row.minute, static_cast<UINT>(local.tm_min), FALSE);
    }
}

TEST_F(DmbDialogs, AddDialogChecksTheTimes) {
    // The record already in the list runs from 20:00 to 21:00 on 2 March; the overlap cases are
    // measured against it.
    SDMB_TimerRecordInfo saved{};
    saved.nEnsembleKey = 0x1234;
    saved.nServiceId = 0x5679;
    saved.nServiceType = 1;
    std::strcpy(saved.szLabel, "Saved  ");
    saved.llStart = LocalTime(2026, 3, 2, 20, 0);
    saved.llEnd = LocalTime(2026, 3, 2, 21, 0);
    g_setting.dmbTimerRecords.Records().push_back(saved);
    // The message names the saved record with its label trimmed: the two blanks after the name
    // become the one that separates it from the time.
    const std::wstring overlap = vek::text::FormatPrintf(
        Error(L"IDS_DMB_ERROR_RECTIME2"), {L"Saved " + FormatDmbRecordTime(saved.llStart) + L" - " +
                                           FormatDmbRecordTime(saved.llEnd)});
    // Exactly five hours are accepted and one minute more is refused, with the limit as a number
    // in the message. An end equal to the start is refused like an earlier one. An overlap of a
    // single minute is enough on either side of the saved record.
    const struct {
        Times times;
        std::wstring error; // empty: accepted
    } cases[] = {
        {{LocalTime(2026, 3, 1, 10, 0), LocalTime(2026, 3, 1, 15, 0)}, L""},
        {{LocalTime(2026, 3, 1, 10, 0), LocalTime(2026, 3, 1, 15, 1)},
         vek::text::FormatPrintf(Error(L"IDS_DMB_ERROR_RECTIME3"), {5})},
        {{LocalTime(2026, 3, 1, 10, 0), LocalTime(2026, 3, 1, 10, 0)}, Error(L"IDS_DMB_ERROR_RECTIME")},
        {{LocalTime(2026, 3, 1, 10, 0), LocalTime(2026, 3, 1, 9, 0)}, Error(L"IDS_DMB_ERROR_RECTIME")},
        {{LocalTime(2026, 3, 2, 19, 0), LocalTime(2026, 3, 2, 20, 1)}, overlap},
        {{LocalTime(2026, 3, 2, 20, 59), LocalTime(2026, 3, 2, 22, 0)}, overlap},
        // Ending exactly when the saved one starts, or starting when it ends.
        {{LocalTime(2026, 3, 2, 19, 0), LocalTime(2026, 3, 2, 20, 0)}, L""},
        {{LocalTime(2026, 3, 2, 21, 0), LocalTime(2026, 3, 2, 22, 0)}, L""},
    };
    int language = 0;
    // The language changes with every case, and the five refused cases stand in a row, so the
    // message box's caption is checked in both languages.
    for (const auto& c : cases) {
        // The box's caption is the player's name in the user-interface language.
        g_setting.nSettingLanguage = language;
        language = 1 - language;
        // An accepted case shows no box and leaves its queued answer unused, so the script is
        // emptied before the next case.
        ClearMessageDlgScript();
        QueueMessageDlgAnswer(IDOK);
        CDlgDmbTimerRecordAdd d;
        INT_PTR result = 0;
        Steps steps({[&] {
                         // The first channel is TV One, whose id and label the accepted cases
                         // expect in the result.
                         d.m_channel.SetCurSel(0);
                         EnterTimes(d.m_hWnd, c.times);
                         Press(d.m_hWnd, IDOK);
                     },
                     [&] {
                         // An accepted OK has already closed the dialog. After a refusal it is
                         // still open and has to be cancelled, or DoModal would not return.
                         if (IsWindow(d.m_hWnd)) Press(d.m_hWnd, IDCANCEL);
                     }});
        result = d.DoModal();
        const auto shown = MessageDlgsShown();
        if (c.error.empty()) {
            EXPECT_EQ(result, IDOK);
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(d.Result().nEnsembleKey, 0x1234);
            EXPECT_EQ(d.Result().nServiceId, 0x5678);
            EXPECT_EQ(d.Result().nServiceType, 1);
            // The label is passed on with its blanks, unlike in the messages.
            EXPECT_STREQ(d.Result().szLabel, "TV One  ");
            EXPECT_EQ(d.Result().llStart, c.times.start);
            EXPECT_EQ(d.Result().llEnd, c.times.end);
        } else {
            EXPECT_EQ(result, IDCANCEL);
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, c.error);
            EXPECT_EQ(shown[0].caption, g_setting.nSettingLanguage == 0 ? L"벡플레이어" : L"VEK Player");
        }
    }
}

TEST_F(DmbDialogs, AddDialogNeedsAChannel) {
    // No radio service in the saved ensembles of this receiver kind.
    g_setting.dmbEnsembles.Records().front().nServiceCount = 2;
    QueueMessageDlgAnswer(IDOK);
    CDlgDmbTimerRecordAdd d;
    Steps steps({[&] {
                     EXPECT_EQ(d.m_channel.GetCount(), 2);
                     d.m_group.SetCurSel(1);
                     // Setting a combo box's selection from code sends no CBN_SELCHANGE, so the
                     // test sends it itself; the dialog refills the channel list in response.
                     SendMessageW(d.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_CB_REC_CHANNEL_GROUP, CBN_SELCHANGE),
                                  reinterpret_cast<LPARAM>(d.m_group.m_hWnd));
                     EXPECT_EQ(d.m_channel.GetCount(), 0);
                     // With no channel to choose, OK brings up the error and leaves the dialog
                     // open for the next step to cancel.
                     Press(d.m_hWnd, IDOK);
                 },
                 [&] { Press(d.m_hWnd, IDCANCEL); }});
    EXPECT_EQ(d.DoModal(), IDCANCEL);
    const auto shown = MessageDlgsShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, Error(L"IDS_DMB_ERROR_RECCHANNEL"));
}

TEST_F(DmbDialogs, HandedInRecordOpensTheAddDialogAtOnce) {
    // The label is left empty: the name shown in the list later has to come from the ensemble's
    // service 0x9A.
    SDMB_TimerRecordInfo fromUrl{};
    fromUrl.nEnsembleKey = 0x1234;
    fromUrl.nServiceId = 0x9A;
    fromUrl.nServiceType = 0;
    fromUrl.llStart = LocalTime(2026, 5, 4, 7, 30);
    fromUrl.llEnd = LocalTime(2026, 5, 4, 8, 15);
    CDlgDmbTimerRecord list(&fromUrl);
    int addsRun = 0;
    CDlgDmbTimerRecordAdd* shownAdd = nullptr;
    // The hook stands in for the list dialog's own way of running the add dialog. It keeps a
    // pointer to that dialog while it is up, so the steps can reach it, and clears the pointer
    // afterwards because the object belongs to the caller.
    list.runAdd = [&](CDlgDmbTimerRecordAdd& add) {
        ++addsRun;
        shownAdd = &add;
        const INT_PTR result = add.DoModal();
        shownAdd = nullptr;
        return result;
    };
    // The first step runs inside the add dialog's own modal loop, nested in the list's; the second
    // runs once OK has closed the inner one.
    Steps steps({[&] {
                     // The add dialog is up, with the record's group, channel and times.
                     ASSERT_NE(shownAdd, nullptr);
                     CDlgDmbTimerRecordAdd& add = *shownAdd;
                     // Service type 0 selects the second group, where the radio service is the
                     // sole entry and so has index 0.
                     EXPECT_EQ(add.m_group.GetCurSel(), 1);
                     EXPECT_EQ(add.m_channel.GetCurSel(), 0);
                     // Hours are shown without a leading zero here, but with one in the list's
                     // time text.
                     EXPECT_EQ(Text(add.m_hWnd, IDC_ED_REC_START_H), L"7");
                     EXPECT_EQ(Text(add.m_hWnd, IDC_ED_REC_START_M), L"30");
                     EXPECT_EQ(Text(add.m_hWnd, IDC_ED_REC_END_H), L"8");
                     EXPECT_EQ(Text(add.m_hWnd, IDC_ED_REC_END_M), L"15");
                     Press(add.m_hWnd, IDOK);
                 },
                 [&] {
                     EXPECT_EQ(addsRun, 1);
                     ASSERT_EQ(list.m_list.GetItemCount(), 1);
                     EXPECT_EQ(list.m_list.GetItemText(0, 0), L"Radio");
                     EXPECT_EQ(list.m_list.GetItemText(0, 1), FormatDmbRecordTime(fromUrl.llStart));
                     EXPECT_EQ(list.m_list.GetItemText(0, 2), L"2026/05/04 08:15");
                     // Delete without a selection does nothing; with one removes that record.
                     Press(list.m_hWnd, IDC_BTN_DEL);
                     EXPECT_EQ(list.m_list.GetItemCount(), 1);
                     list.m_list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
                     Press(list.m_hWnd, IDC_BTN_DEL);
                     EXPECT_EQ(list.m_list.GetItemCount(), 0);
                     // A later add runs without the record; cancelling saves nothing.
                     list.runAdd = [&](CDlgDmbTimerRecordAdd&) {
                         ++addsRun;
                         return static_cast<INT_PTR>(IDCANCEL);
                     };
                     Press(list.m_hWnd, IDC_BTN_ADD);
                     EXPECT_EQ(addsRun, 2);
                     Press(list.m_hWnd, IDCANCEL);
                 }});
    EXPECT_EQ(list.DoModal(), IDCANCEL);
    // The one saved record was deleted and the cancelled add stored none, so the settings must be
    // empty again.
    EXPECT_TRUE(g_setting.dmbTimerRecords.Records().empty());
}

class DmbDialogsScreenshot : public dialogs_test::DialogQt {};

TEST_F(DmbDialogsScreenshot, DialogsForReview) {
    // This fixture does not derive from DmbDialogs, so the test has to save the settings and fill
    // in the ensemble itself.
    SavedDmbSettings saved;
    g_setting.iCurDMB = 1;
    g_setting.dmbEnsembles.DeleteAllRecords();
    g_setting.dmbEnsembles.Records().push_back(TestEnsemble());
    g_setting.dmbTimerRecords.DeleteAllRecords();
    SDMB_TimerRecordInfo record{};
    record.nEnsembleKey = 0x1234;
    record.nServiceId = 0x5678;
    record.nServiceType = 1;
    std::strcpy(record.szLabel, "TV One");
    record.llStart = LocalTime(2026, 3, 2, 20, 0);
    record.llEnd = LocalTime(2026, 3, 2, 21, 30);
    g_setting.dmbTimerRecords.Records().push_back(record);

    CDlgDmbTimerRecord list;
    // The dialogs are created without a modal loop here, so the test can take the picture
    // directly, but it must also destroy each window itself.
    ASSERT_TRUE(list.Create(CDlgDmbTimerRecord::IDD, nullptr));
    list.ShowWindow(SW_SHOW);
    EXPECT_TRUE(uitest::SaveScreenshot(list.m_hWnd, dialogs_test::ReviewPath("engine-dmb-timer-list.png")));
    list.DestroyWindow();

    CDlgDmbTimerRecordAdd add;
    // A fixed current time keeps the picture the same whatever day the test runs.
    add.SetNow(LocalTime(2026, 3, 2, 20, 0));
    ASSERT_TRUE(add.Create(CDlgDmbTimerRecordAdd::IDD, nullptr));
    add.ShowWindow(SW_SHOW);
    EXPECT_TRUE(uitest::SaveScreenshot(add.m_hWnd, dialogs_test::ReviewPath("engine-dmb-timer-add.png")));
    add.DestroyWindow();

    auto settings = enginetest::MakeSettings();
    RecordingGraph graph(settings.get(), L"ydmb://ott/dmb?eid=1234&sid=5678");
    // The folder is set before the recording dialog is created, because the dialog builds its file
    // path from it when it starts.
    g_setting.sDmbCapFolder = vek::text::Utf8ToWide(mediatest::TempDir() + "/");
    CDlgDmbRecording recording(&graph, 0, nullptr);
    DWORD clock = 0;
    recording.SetTickSource([&] { return clock; });
    ASSERT_TRUE(recording.Create(CDlgDmbRecording::IDD, nullptr));
    recording.ShowWindow(SW_SHOW);
    // The recording began at tick 0, so 3,723,000 ms is 3600 + 120 + 3 seconds. The timer is
    // called by hand to bring the text up to date before the picture is taken.
    clock = 3'723'000;
    recording.OnTimer(CDlgDmbRecording::kTimerId);
    EXPECT_EQ(uitest::TextOf(GetDlgItem(recording.m_hWnd, IDC_ED_DMB_FILETIME)), L"01:02:03");
    EXPECT_TRUE(uitest::SaveScreenshot(recording.m_hWnd, dialogs_test::ReviewPath("engine-dmb-recording.png")));
    recording.DestroyWindow();
}

} // namespace dmbrecorddialogstest
