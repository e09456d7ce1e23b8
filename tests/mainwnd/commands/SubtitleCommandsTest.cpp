// Subtitle commands: position, margin, boldness and size steps within their
// bounds, the sync steps and their message, the language cycles of both
// subtitles, the show switches, 3D modes, speech switch and the sync save.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "lang/ResourceIds.h"
#include "mainwnd/OsdTexts.h"
#include "online/SubBrowserWnd.h"
#include "platform/text/TextConv.h"
#include "platform/ui/UiLayer.h"
#include "platform/ui/WinCommonDialogs.h"
#include "tests/common/StuckConverter.h"
#include "tests/common/TestWaitScale.h"
#include "tests/platform/ui/UiTestSupport.h"

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace commandstest {
namespace {

// A subtitle object with a fixed list of languages; it records what is selected.
class ListSubtitle : public ISubtitle {
public:
    std::vector<std::pair<int, std::wstring>> languages;
    int current = 0;
    int64_t offset = 0;
    std::vector<int> selected;

    bool SetSyncOffset(int64_t o) override {
        offset = o;
        return true;
    }
    int64_t GetSyncOffset() override { return offset; }
    bool GetLanguages(int* count, SubtitleLanguageEntry* entries) override {
        if (!entries) {
            *count = static_cast<int>(languages.size());
            return true;
        }
        for (int i = 0; i < *count && i < static_cast<int>(languages.size()); ++i) {
            entries[i].id = languages[i].first;
            const std::wstring& n = languages[i].second;
            // A name of 128 characters or more fills the record without its terminator.
            for (size_t c = 0; c < 128; ++c) entries[i].name[c] = c < n.size() ? n[c] : L'\0';
        }
        return true;
    }
    bool GetTracks(int*, SubtitleTrackEntry*) override { return false; }
    bool SelectLanguage(int id) override {
        selected.push_back(id);
        current = id;
        return true;
    }
    SubtitleLanguageEntry* GetCurrentLanguage(SubtitleLanguageEntry* out) override {
        out->id = current;
        out->name[0] = L'\0';
        return out;
    }
    int GetKind() override { return SubtitleKindText; }
    bool GetText(int64_t, wchar_t**, int64_t*, int64_t*) override { return false; }
    int Render(int64_t, BITMAPINFOHEADER*, void**, int64_t*, int64_t*, float) override { return RenderNothing; }
    bool SetFrameSize(int, int) override { return true; }
    bool SetStyle(const SubtitleRenderStyle*) override { return true; }
    bool SetCentered(const int*) override { return true; }
    int64_t GetAdjacentCueTime(int, int64_t, int) override { return INT64_MAX; }
    ISubtitle* DeletingDestructor(unsigned) override { return this; }
};

// One cue at one second whose text names the language chosen (0: all).
class CueSubtitle : public ListSubtitle {
public:
    std::wstring line;
    bool GetText(int64_t time, wchar_t** text, int64_t* start, int64_t* stop) override {
        if (time != 10000000) return false;
        line = L"line of " + std::to_wstring(current);
        *text = line.data();
        *start = 10000000;
        *stop = 20000000;
        return true;
    }
    int64_t GetAdjacentCueTime(int, int64_t time, int) override {
        return time < 10000000 ? 10000000 : INT64_MAX;
    }
};

class SubtitleCommandsTest : public CommandsFixture {
protected:
    void TearDown() override {
        // The subtitles are the test's own: the window must not end them.
        if (wnd) {
            wnd->m_pSubtitle = nullptr;
            wnd->secondSubtitle = nullptr;
        }
        CommandsFixture::TearDown();
    }
    void Command(int id) { wnd->SendMessage(WM_COMMAND, static_cast<WPARAM>(id), 0); }
    // A command whose end is a message on the screen, made after a
    // conversion on another thread.
    void CommandUntilOsd(int id) {
        const size_t before = wnd->osd.size();
        Command(id);
        EXPECT_TRUE(uitest::PumpUntil([&] { return wnd->osd.size() > before; }, 60000)) << "no message came";
    }
    std::wstring LastOsd() const { return wnd->osd.empty() ? L"<none>" : wnd->osd.back(); }
    ListSubtitle subtitle;
};

using FV = CBaseWnd::FilterValue;

TEST_F(SubtitleCommandsTest, PositionAndMarginStepsStayInBounds) {
    struct Row {
        int command;
        FV read;
        int current;
        int expectX, expectY;        // stored position afterwards
        int expectMarginX, expectMarginY;
        const wchar_t* osd;
    };
    const Row rows[] = {
        {ID_SUB_POS_UP, FV::SubPosY, 1, 50, 0, 2, 2, L"Subtitle: (50 , 0)"},
        {ID_SUB_POS_UP, FV::SubPosY, 0, 50, 0, 2, 2, L"Subtitle: (50 , 0)"},
        {ID_SUB_POS_DN, FV::SubPosY, 99, 50, 100, 2, 2, L"Subtitle: (50 , 100)"},
        {ID_SUB_POS_LEFT, FV::SubPosX, 30, 28, 90, 2, 2, L"Subtitle: (28 , 90)"},
        {ID_SUB_POS_RIGHT, FV::SubPosX, 100, 100, 90, 2, 2, L"Subtitle: (100 , 90)"},
        {ID_SUB_MARGIN_X_UP, FV::SubMarginX, 30, 50, 90, 30, 7, L"Subtitle side margin: 30%"},
        {ID_SUB_MARGIN_X_DN, FV::SubMarginX, 1, 50, 90, 0, 7, L"Subtitle side margin: 0%"},
        {ID_SUB_MARGIN_Y_UP, FV::SubMarginY, 12, 50, 90, 30, 14, L"Subtitle top/bottom margin: 14%"},
        {ID_SUB_MARGIN_Y_DN, FV::SubMarginY, 0, 50, 90, 30, 0, L"Subtitle top/bottom margin: 0%"},
    };
    HandlerWnd& w = Create();
    w.hasGraph = true;
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.command << " from " << r.current);
        g_setting.Reset(false);
        w.osd.clear();
        // The filter's margins: the other margin is passed on unchanged.
        w.filterValues = {{FV::SubMarginX, 30}, {FV::SubMarginY, 7}};
        w.filterValues[r.read] = r.current;
        Command(r.command);
        EXPECT_EQ(g_setting.subPosX, r.expectX);
        EXPECT_EQ(g_setting.subPosY, r.expectY);
        if (r.read == FV::SubMarginX || r.read == FV::SubMarginY) {
            EXPECT_EQ(g_setting.subMarginX, r.expectMarginX);
            EXPECT_EQ(g_setting.subMarginY, r.expectMarginY);
        }
        EXPECT_EQ(LastOsd(), r.osd);
    }
}

TEST_F(SubtitleCommandsTest, StepsNeedTheGraphAndAnAnsweringFilter) {
    HandlerWnd& w = Create();
    const int weight = g_setting.subFontStyle.Weight;
    const int commands[] = {ID_SUB_POS_UP, ID_SUB_POS_RIGHT, ID_SUB_MARGIN_X_UP, ID_SUB_MARGIN_Y_DN, ID_SUB_BOLD,
                            ID_SUB_SIZE_UP};
    for (int id : commands) Command(id); // no graph
    w.hasGraph = true;
    w.filterValues = {{FV::SubMarginX, 10}}; // the top/bottom margin cannot be read
    for (int id : {ID_SUB_POS_UP, ID_SUB_POS_LEFT, ID_SUB_MARGIN_X_UP}) Command(id);
    EXPECT_TRUE(w.osd.empty());
    EXPECT_EQ(g_setting.subPosX, 50);
    EXPECT_EQ(g_setting.subPosY, 90);
    EXPECT_EQ(g_setting.subMarginX, 2);
    EXPECT_EQ(g_setting.subFontStyle.Weight, weight);
    EXPECT_EQ(g_setting.nCharsInSubLine, 44);
    // The default position needs nothing.
    g_setting.subPosX = 10;
    w.hasGraph = false;
    Command(ID_SUB_POS_DEF);
    EXPECT_EQ(g_setting.subPosX, 50);
    EXPECT_EQ(g_setting.subPosY, 90);
    EXPECT_EQ(LastOsd(), L"Subtitle: Default Position");
}

TEST_F(SubtitleCommandsTest, BoldAndSizeSteps) {
    struct Row {
        int command;
        int autoSize, chars, size, weight;
        int expectChars, expectSize, expectWeight; // size -1: derived from the video by automatic sizing
        const wchar_t* osd;
    };
    const Row rows[] = {
        {ID_SUB_BOLD, 0, 44, 26, 400, 44, 26, 700, L"Subtitle: Thicker"},
        {ID_SUB_BOLD, 0, 44, 26, 700, 44, 26, 400, L"Subtitle: Normal thickness"},
        {ID_SUB_BOLD, 0, 44, 26, 401, 44, 26, 400, L"Subtitle: Normal thickness"},
        {ID_SUB_SIZE_UP, 1, 44, 26, 700, 43, -1, 700, L"Character per a line: 43 characters"},
        {ID_SUB_SIZE_UP, 1, 20, 26, 700, 20, -1, 700, L"Character per a line: 20 characters"},
        {ID_SUB_SIZE_DN, 1, 100, 26, 700, 100, -1, 700, L"Character per a line: 100 characters"},
        {ID_SUB_SIZE_UP, 0, 44, 99, 700, 44, 100, 700, L"Subtitle size: 100 pixels"},
        {ID_SUB_SIZE_UP, 0, 44, 100, 700, 44, 100, 700, L"Subtitle size: 100 pixels"},
        {ID_SUB_SIZE_DN, 0, 44, 11, 700, 44, 10, 700, L"Subtitle size: 10 pixels"},
        {ID_SUB_SIZE_DN, 0, 44, 10, 700, 44, 10, 700, L"Subtitle size: 10 pixels"},
    };
    HandlerWnd& w = Create();
    w.hasGraph = true;
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.command << " auto " << r.autoSize << " " << r.chars << "/" << r.size
                                          << "/" << r.weight);
        w.osd.clear();
        g_setting.bSubAutoSize = r.autoSize;
        g_setting.nCharsInSubLine = r.chars;
        g_setting.subFontStyle.Size = r.size;
        g_setting.subFontStyle.Weight = r.weight;
        Command(r.command);
        EXPECT_EQ(g_setting.nCharsInSubLine, r.expectChars);
        if (r.expectSize >= 0) { EXPECT_EQ(g_setting.subFontStyle.Size, r.expectSize); }
        EXPECT_EQ(g_setting.subFontStyle.Weight, r.expectWeight);
        EXPECT_EQ(LastOsd(), r.osd);
    }
}

TEST_F(SubtitleCommandsTest, SyncStepsAndReset) {
    HandlerWnd& w = Create();
    Command(ID_SUB_SYNC_05F); // no subtitle: nothing
    Command(ID_SUB_SYNC_DEF);
    EXPECT_TRUE(w.osd.empty());

    w.m_pSubtitle = &subtitle;
    g_setting.nSubSyncBaseTime = 5;
    Command(ID_SUB_SYNC_05F);
    Command(ID_SUB_SYNC_05F);
    EXPECT_EQ(subtitle.offset, 10000000);
    EXPECT_EQ(LastOsd(), L"Subtitle Sync Adjustment: -1.0sec");
    Command(ID_SUB_SYNC_DEF);
    EXPECT_EQ(subtitle.offset, 0);
    EXPECT_EQ(LastOsd(), L"Subtitle Default Sync: 0.0 sec");
    w.SetSubtitleSyncStep(3);
    EXPECT_EQ(g_setting.nSubSyncBaseTime, 3);
    Command(ID_SUB_SYNC_05B);
    EXPECT_EQ(subtitle.offset, -3000000);
    EXPECT_EQ(LastOsd(), L"Subtitle Sync Adjustment: +0.3sec");
}

// The subtitle file the open request named, its sync answered by the test.
class SyncSaveWnd : public HandlerWnd {
public:
    std::wstring sami;
    std::wstring GetRequestSubtitlePath() override { return sami; }
    std::wstring GetSubtitlePathForMedia(int) override { return sami; }
    std::shared_ptr<Yul::BackgroundWork>
    GetSubtitlePathForMediaLater(int, std::function<void(const std::wstring&)> answer) override {
        answer(sami);
        return nullptr;
    }
};

// Saving the sync writes the shift since the last save into the SAMI file,
// tells the user and loads the file again; a second save with no change in
// between leaves the times as they are.
TEST_F(SubtitleCommandsTest, SyncSaveWritesTheShiftIntoTheFile) {
    wnd = std::make_unique<SyncSaveWnd>();
    auto& w = static_cast<SyncSaveWnd&>(*wnd);
    ASSERT_TRUE(w.CreateMainWindow());
    mainwndtest::ScratchFolder folder;
    w.sami =
        folder.File(L"movie.smi", "<SAMI><BODY>\r\n<SYNC Start=1000><P>one\r\n<SYNC Start=5000><P>two\r\n"
                                  "</BODY></SAMI>\r\n");
    const auto read = [&] {
        std::ifstream in(vek::text::WideToUtf8(w.sami));
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    Command(ID_SUB_SYNC_SAVE); // no subtitle: nothing
    EXPECT_TRUE(w.osd.empty());
    w.m_pSubtitle = &subtitle;
    subtitle.offset = 10000000; // one second
    Command(ID_SUB_SYNC_SAVE);
    std::string text = read();
    EXPECT_NE(text.find("Start=0>"), std::string::npos) << text;
    EXPECT_NE(text.find("Start=4000>"), std::string::npos) << text;
    EXPECT_EQ(LastOsd(), L"Save subtitle sync - " + w.sami);
    EXPECT_TRUE(w.Has(L"LoadSubtitleFile " + w.sami));
    EXPECT_EQ(w.m_nSavedSubtitleSync, 1000);
    Command(ID_SUB_SYNC_SAVE);
    EXPECT_EQ(read(), text);
    // A file that is not SAMI cannot be rewritten.
    w.sami = folder.File(L"movie.srt", "1\n00:00:01,000 --> 00:00:02,000\nx\n");
    Command(ID_SUB_SYNC_SAVE);
    EXPECT_EQ(LastOsd(), L"Failed to save subtitle sync");
}

// A SubRip subtitle's sync goes into a SAMI file beside it only when that
// name is free: a file already there (here the user's own) is never
// replaced. The user names the file instead; a cancel saves nothing and says
// so, and the file that took the shift is the one loaded again.
TEST_F(SubtitleCommandsTest, SyncSaveOfASubRipSubtitleNeverReplacesTheFileBesideIt) {
    HandlerWnd& w = Create();
    mainwndtest::ScratchFolder folder;
    const std::wstring srt = folder.File(L"film.srt", "1\r\n00:00:02,000 --> 00:00:03,000\r\nfrom the srt\r\n\r\n");
    const std::string mine = "<SAMI><BODY>\r\n<SYNC Start=7><P>the user's own\r\n</BODY></SAMI>\r\n";
    const std::wstring beside = folder.File(L"film.smi", mine);
    const auto read = [](const std::wstring& path) {
        std::ifstream in(vek::text::WideToUtf8(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    COpenMediaSrc request;
    request.m_strSubtitle = srt;
    w.m_pOpenMediaSrc = &request;
    w.m_pSubtitle = &subtitle;
    subtitle.offset = 5000000; // half a second: the cues come 500 ms earlier

    vek::ui::testing::QueueFileDialogAnswer({false, {}});
    CommandUntilOsd(ID_SUB_SYNC_SAVE);
    EXPECT_EQ(read(beside), mine);
    EXPECT_EQ(LastOsd(), L"Failed to save subtitle sync");
    EXPECT_EQ(w.Count(L"LoadSubtitleFile"), 0u);
    auto shown = vek::ui::testing::FileDialogsShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].save);
    EXPECT_EQ(shown[0].initialName, srt + L".smi");
    EXPECT_TRUE(shown[0].flags & OFN_OVERWRITEPROMPT);

    const std::wstring chosen = folder.Path() + L"/film.srt.smi";
    vek::ui::testing::QueueFileDialogAnswer({true, {chosen}});
    CommandUntilOsd(ID_SUB_SYNC_SAVE);
    EXPECT_EQ(read(beside), mine);
    const std::string saved = read(chosen);
    EXPECT_NE(saved.find("Start=1500>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("from the srt"), std::string::npos) << saved;
    EXPECT_EQ(LastOsd(), L"Save subtitle sync - " + chosen);
    EXPECT_TRUE(w.Has(L"LoadSubtitleFile " + chosen));

    // With the name free the conversion goes beside the subtitle, unasked.
    std::filesystem::remove(vek::text::WideToUtf8(beside));
    w.calls.clear();
    subtitle.offset = 10000000;
    CommandUntilOsd(ID_SUB_SYNC_SAVE);
    EXPECT_EQ(vek::ui::testing::FileDialogsShown().size(), 2u);
    EXPECT_NE(read(beside).find("Start=1500>"), std::string::npos) << read(beside);
    EXPECT_TRUE(w.Has(L"LoadSubtitleFile " + beside));
    w.m_pOpenMediaSrc = nullptr;
}

// A SubRip subtitle's save waits for its converter on a thread of its own:
// with a converter that never ends the command returns at once and the
// window takes the next one; its close ends the converter, and the save that
// waited for it comes to nothing (before, the window waited for the
// converter's time-out twice over).
TEST_F(SubtitleCommandsTest, SyncSaveDoesNotWaitForTheConverter) {
    HandlerWnd& w = Create();
    mainwndtest::ScratchFolder folder;
    testconverter::StuckConverter converter(vek::text::WideToUtf8(folder.Path()) + "/converter");
    const std::wstring srt = folder.File(L"film.srt", "1\r\n00:00:02,000 --> 00:00:03,000\r\nline\r\n\r\n");
    COpenMediaSrc request;
    request.m_strSubtitle = srt;
    w.m_pOpenMediaSrc = &request;
    w.m_pSubtitle = &subtitle;
    subtitle.offset = 5000000;
    g_setting.nSubSyncBaseTime = 5;

    const auto asked = std::chrono::steady_clock::now();
    Command(ID_SUB_SYNC_SAVE);
    EXPECT_LE(std::chrono::steady_clock::now() - asked, vektest::ScaledWait(std::chrono::seconds(1)))
        << "the save waited for the converter";
    ASSERT_TRUE(uitest::PumpUntil([&] { return !converter.Runs().empty(); }, 20000))
        << "no conversion started";
    Command(ID_SUB_SYNC_05F);
    EXPECT_EQ(LastOsd(), L"Subtitle Sync Adjustment: -1.0sec");

    w.m_pOpenMediaSrc = nullptr;
    w.m_pSubtitle = nullptr;
    w.DestroyWindow();
    EXPECT_TRUE(uitest::PumpUntil([&] { return converter.AllGone(); }, vektest::ScaledWaitMs(1000)))
        << "the converter still runs";
    uitest::PumpFor(200);
    EXPECT_EQ(converter.Runs().size(), 1u);
    EXPECT_EQ(LastOsd(), L"Subtitle Sync Adjustment: -1.0sec") << "the save went on after the close";
}

TEST_F(SubtitleCommandsTest, LanguageCyclesOfTheMainSubtitle) {
    HandlerWnd& w = Create();
    Command(ID_SUB_LANG_NEXT);
    EXPECT_EQ(LastOsd(), L"Cannot find subtitles.");
    w.m_pSubtitle = &subtitle;
    subtitle.languages = {{10, L"Korean"}, {20, L"English"}, {30, L"Japanese"}};

    struct Step {
        int command;
        int selectedId; // -1: nothing selected
        int stored;     // nSubLanguage afterwards
        const wchar_t* osd;
    };
    subtitle.current = 30;
    g_setting.nSubLanguage = 30;
    const Step steps[] = {
        {ID_SUB_LANG_NEXT, 0, 0, L"Subtitle Language: All"},       // past the last: all
        {ID_CMD_SUBLANG_NEXT, 10, 10, L"Subtitle Language:Korean"}, // all: the first
        {ID_CMD_SUBLANG_NEXT, 20, 20, L"Subtitle Language:English"},
        {ID_CMD_SUBLANG_PREV, 10, 10, L"Subtitle Language:Korean"},
        {ID_CMD_SUBLANG_PREV, 0, 0, L"Subtitle Language: All"}, // before the first: all
        {ID_CMD_SUBLANG_PREV, 30, 30, L"Subtitle Language:Japanese"}, // all: the last
        {ID_SUB_LANG_00 + 1, 20, 20, L"Subtitle Language:English"},
        {ID_SUB_LANG_ALL, 0, 0, L"Subtitle Language: All"},
        {51202, 30, 0, L"Subtitle language: Japanese"}, // the run-time menu item keeps the stored choice
        {51203, -1, 0, L"Subtitle language: Japanese"}, // past the list: ignored
        {ID_SUB_LANG_00 + 3, -1, 0, L"Subtitle language: Japanese"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << s.command);
        subtitle.selected.clear();
        Command(s.command);
        if (s.selectedId < 0)
            EXPECT_TRUE(subtitle.selected.empty());
        else
            EXPECT_EQ(subtitle.selected, std::vector<int>{s.selectedId});
        EXPECT_EQ(g_setting.nSubLanguage, s.stored);
        EXPECT_EQ(LastOsd(), s.osd);
    }

    // One language: no cycle, but all languages can still be chosen.
    subtitle.languages = {{10, L"Korean"}};
    Command(ID_SUB_LANG_NEXT);
    EXPECT_EQ(LastOsd(), L"Cannot change subtitle language.");
    Command(ID_CMD_SUBLANG_PREV);
    EXPECT_EQ(LastOsd(), L"Cannot change subtitle language.");
    Command(ID_SUB_LANG_ALL);
    EXPECT_EQ(LastOsd(), L"Subtitle Language: All");
    subtitle.languages.clear();
    Command(ID_SUB_LANG_ALL);
    EXPECT_EQ(LastOsd(), L"Cannot change subtitle language.");
}

// An open subtitle browser lists the lines of each language chosen, by any
// of the language commands, and its sync items follow the sync step.
TEST_F(SubtitleCommandsTest, TheSubtitleBrowserFollowsTheLanguageAndTheSyncStep) {
    HandlerWnd& w = Create();
    CueSubtitle cues;
    cues.languages = {{10, L"Korean"}, {20, L"English"}};
    cues.current = 10;
    w.m_pSubtitle = &cues;
    Command(ID_SUB_BROWSER);
    auto* browser = dynamic_cast<CSubBrowserWnd*>(CWnd::FromHandlePermanent(w.SubtitleBrowserWindow()));
    ASSERT_NE(browser, nullptr);
    ASSERT_EQ(browser->m_wndView.GetItemCount(), 1);
    EXPECT_EQ(browser->m_wndView.GetItemText(0, 1), L"line of 10");
    const std::pair<int, const wchar_t*> steps[] = {
        {ID_SUB_LANG_00 + 1, L"line of 20"}, {51200, L"line of 10"}, {ID_SUB_LANG_ALL, L"line of 0"}};
    for (const auto& [command, text] : steps) {
        Command(command);
        ASSERT_EQ(browser->m_wndView.GetItemCount(), 1) << command;
        EXPECT_EQ(browser->m_wndView.GetItemText(0, 1), text) << command;
    }

    w.SetSubtitleSyncStep(10);
    CMenu* menu = browser->GetMenu();
    ASSERT_NE(menu, nullptr);
    std::wstring faster, slower;
    menu->GetMenuString(ID_SB_FW05, faster, MF_BYCOMMAND);
    menu->GetMenuString(ID_SB_BW05, slower, MF_BYCOMMAND);
    EXPECT_EQ(faster, L"1.0second(s) faster\t.");
    EXPECT_EQ(slower, L"1.0second(s) slower\t,");
    g_setting.nSubSyncBaseTime = 5;
    Command(ID_SUB_BROWSER);
    EXPECT_EQ(w.SubtitleBrowserWindow(), nullptr);
}

TEST_F(SubtitleCommandsTest, LanguageNamesAreCutAtTheirRecord) {
    HandlerWnd& w = Create();
    EXPECT_TRUE(w.CollectSubtitleLanguageNames(nullptr).empty());
    subtitle.languages = {{1, std::wstring(200, L'x')}, {2, L"Deutsch"}};
    const auto names = w.CollectSubtitleLanguageNames(&subtitle);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].second, std::wstring(128, L'x'));
    EXPECT_EQ(names[1], (std::pair<int, std::wstring>{2, L"Deutsch"}));
}

TEST_F(SubtitleCommandsTest, SecondSubtitleLanguages) {
    HandlerWnd& w = Create();
    Command(ID_SUB_EX_LANG_ALL); // no second subtitle: nothing
    EXPECT_TRUE(w.osd.empty());
    ListSubtitle second;
    second.languages = {{7, L"French"}, {8, L"Italian"}};
    w.secondSubtitle = &second;
    Command(ID_SUB_EX_LANG_00 + 1);
    EXPECT_EQ(g_setting.nSubExLanguage, 8);
    EXPECT_EQ(second.current, 8);
    EXPECT_EQ(LastOsd(), L"Subtitle Language:Italian");
    Command(ID_SUB_EX_LANG_00 + 2); // not in the list
    EXPECT_EQ(g_setting.nSubExLanguage, 8);
    Command(ID_SUB_EX_LANG_ALL);
    EXPECT_EQ(g_setting.nSubExLanguage, 0);
    EXPECT_EQ(second.current, 0);
    EXPECT_EQ(LastOsd(), L"Subtitle Language: All");
    EXPECT_EQ(g_setting.nSubLanguage, 0); // the main subtitle's choice is not touched
}

TEST_F(SubtitleCommandsTest, SwitchesTable) {
    struct Row {
        int command;
        int* setting;
        int before, after;
        const wchar_t* osd; // null: no message
    };
    const Row rows[] = {
        {ID_SUB_SHOW, &g_setting.bActiveSub, 1, 0, L"Hide Subtitles"},
        {ID_SUB_SHOW, &g_setting.bActiveSub, 0, 1, L"Show Subtitles"},
        {ID_CMD_SUBTITLE_SHOW, &g_setting.bActiveSub, 0, 1, L"Show Subtitles"},
        {ID_CMD_SUBTITLE_HIDE, &g_setting.bActiveSub, 1, 0, L"Hide Subtitles"},
        {ID_SUB_EX_SHOW, &g_setting.bShowSubEx, 1, 0, L"Hide the Second Subtitle."},
        {ID_SUB_EX_SHOW, &g_setting.bShowSubEx, 0, 1, L"Show the Second Subtitle."},
        {ID_SUB_LANG_KEEP, &g_setting.bKeepSubLanguage, 0, 1, nullptr},
        {ID_SUB_EX_LANG_KEEP, &g_setting.bKeepSubExLanguage, 1, 0, nullptr},
        {ID_SUB_AUTOSIZE, &g_setting.bSubAutoSize, 1, 0, nullptr},
        {ID_SUB_3D_LEFT_RIGHT, &g_setting.n3DSubMode, 0, 1, L"3D Subtitle Left/Right Mode"},
        {ID_SUB_3D_DISABLE, &g_setting.n3DSubMode, 1, 0, L"3D Subtitle OFF"},
        {ID_SUB_3D_TOP_BOTTOM, &g_setting.b3DSubSideBySide, 1, 0, L"3D Subtitle Top/Bottom Mode"},
    };
    HandlerWnd& w = Create();
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.command << " from " << r.before);
        g_setting.Reset(false);
        w.osd.clear();
        *r.setting = r.before;
        Command(r.command);
        EXPECT_EQ(*r.setting, r.after);
        if (r.osd)
            EXPECT_EQ(LastOsd(), r.osd);
        else
            EXPECT_TRUE(w.osd.empty());
    }
}

TEST_F(SubtitleCommandsTest, ShortcutsReachTheirDialogs) {
    HandlerWnd& w = Create();
    Command(ID_TTS_SETTING);
    Command(ID_SELECT_SUBTITLE);
    EXPECT_TRUE(w.Has(L"ShowPreferences 6 3"));
    EXPECT_TRUE(w.Has(L"ShowContextMenu -1 -1 9 0 0"));
    // Without a speech object the switch still turns on, and the message says it is off.
    w.osd.clear();
    Command(ID_TTS_ACTIVE);
    EXPECT_EQ(g_setting.bTTSActive, 1);
    EXPECT_TRUE(w.Has(L"ApplyTtsSettings"));
    EXPECT_EQ(LastOsd(), mainwnd::StringTable(L"lang_TTSOff"));
}

} // namespace
} // namespace commandstest
