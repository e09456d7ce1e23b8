// YouTube links (opened directly and resolved by the open), the file
// navigator's two opens, and the player's web-page hooks: the maker's page
// addresses, new-window requests, the intro link, the subtitle browser, the
// playlist search and the hidden control page's address rule.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "app/GlobalSetting.h"
#include "app/RegisteredMessages.h"
#include "common/PathFunctions.h"
#include "common/ShellHelpers.h"
#include "lang/ResourceIds.h"
#include "mainwnd/OpenMediaSrc.h"
#include "mainwnd/SkinMenuNotify.h"
#include "online/MediaInfo.h"
#include "online/PlayListMain.h"
#include "online/YoutubeMovieParser.h"
#include "platform/core/Folders.h"
#include "platform/text/TextConv.h"
#include "prefs/DlgNavigator.h"
#include "skin/YXConListBox.h"

#include <filesystem>
#include <fstream>
#include <thread>

namespace weblinks_test {
namespace {

// What the fake parser finds for any link.
struct ParserScript {
    // With no streams the outcome depends on the reason below: a text there is a refusal shown to
    // the user, while an empty one lets the link go on as a plain address.
    std::vector<YoutubeStreamInfo> streams;
    // Index into streams, deliberately not checked here: a test may set it past the end to see the
    // window fall back to the page address.
    uint32_t chosen = 0;
    std::wstring title;
    std::wstring reason;
    // The tests queue these only when there are at least two; a single related video adds no
    // entry.
    std::vector<YoutubeListItem> related;
};

// Stands in for the real parser without any network: Parse notes the link, then copies the script
// into the result fields of the base class, where the window reads them.
class FakeParser : public YoutubeMovieParser {
public:
    // The script is taken as a copy but the log as a reference, so the window's log has to be
    // alive whenever Parse runs.
    FakeParser(const ParserScript& script, std::vector<std::wstring>& parsed) : script_(script), parsed_(parsed) {}
    void Parse(const std::wstring& link) override {
        // Noted before any result is filled in, so a refused link still counts as parsed once.
        parsed_.push_back(link);
        streams = script_.streams;
        defaultStream = script_.chosen;
        title = script_.title;
        reason = script_.reason;
        listItems = script_.related;
    }

private:
    ParserScript script_;
    std::vector<std::wstring>& parsed_;
};

// The adaptive fields keep their defaults, so a stream made here gets the short menu text built
// from quality and container, such as "medium(mp4)".
YoutubeStreamInfo Stream(const char* url, const char* quality) {
    YoutubeStreamInfo s;
    s.url = url;
    s.quality = quality;
    s.container = "mp4";
    return s;
}

// Replaces the points where the window would reach the network or wait for a user. What it was
// asked to do lands in calls, parsed and navigators for the tests to compare.
class LinkWnd : public commandstest::HandlerWnd {
public:
    ParserScript script;
    std::vector<std::wstring> parsed;
    std::unique_ptr<YoutubeMovieParser> MakeYoutubeParser() override {
        // The script is copied when the window asks for its parser, so a test has to set it before
        // the open; a later change does not reach a parser already made.
        return std::make_unique<FakeParser>(script, parsed);
    }
    // The navigator: what it was given, and the path "chosen".
    INT_PTR answer = IDOK;
    // Handed to the dialog whatever the answer is, so a cancelled navigator also carries a path,
    // which the window must then ignore.
    std::wstring chosen;
    struct NavigatorSeen {
        std::wstring start;
        int fileRequired, subtitleMode;
    };
    std::vector<NavigatorSeen> navigators;
    INT_PTR RunModalDialog(CDialog& dialog) override {
        // Any other dialog is answered the same way but leaves no record, so the size of
        // navigators counts navigator openings alone.
        if (auto* nav = dynamic_cast<CDlgNavigator*>(&dialog)) {
            // The start path and the two modes are copied out now, because the dialog belongs to
            // the caller and the tests look at them only after the command has returned.
            navigators.push_back({nav->m_startPath, nav->m_fileRequired, nav->m_fileList.m_subtitleMode});
            nav->m_chosenPath = chosen;
        }
        return answer;
    }
    // Goes into the same list as the playlist calls, so one comparison proves both that the
    // message came and that the playlist was left alone.
    void ShowErrorBox(const std::wstring& text) override { Record(L"ErrorBox " + text); }
};

class WebLinks : public commandstest::CommandsFixture {
protected:
    // Gives a test a fresh window with default fakes. An earlier window is destroyed first, and
    // calls made during creation are dropped so that they don't count as results of the test.
    LinkWnd& Make() {
        if (wnd && wnd->m_hWnd) wnd->DestroyWindow();
        wnd = std::make_unique<LinkWnd>();
        EXPECT_TRUE(wnd->CreateMainWindow());
        wnd->calls.clear();
        return static_cast<LinkWnd&>(*wnd);
    }
    // The same window again, with nothing recorded and no parser kept.
    LinkWnd& Again() {
        // On first use there is no window yet, so this makes one. Otherwise the script, answer,
        // chosen path, playback state and other fakes survive from the last row, and each row has
        // to set those it depends on.
        if (!wnd || !wnd->m_hWnd) return Make();
        auto& w = static_cast<LinkWnd&>(*wnd);
        w.calls.clear();
        w.parsed.clear();
        w.navigators.clear();
        // The owner and the plain pointer must be cleared together: the pointer would otherwise
        // dangle, and a row expecting no parser would see the one kept by the row before.
        w.m_youtubeParserOwner.reset();
        w.m_pYoutubeParser = nullptr;
        return w;
    }
};

TEST_F(WebLinks, YouTubeLinksAreKnownByTheirHostsWhateverTheCase) {
    LinkWnd& w = Make();
    const std::pair<const wchar_t*, bool> rows[] = {
        {L"https://www.youtube.com/watch?v=abc", true},
        {L"HTTP://WWW.YOUTUBE.COM/watch?v=abc", true},
        {L"https://youtu.be/abc", true},
        {L"https://youtube.com/watch?v=abc", false}, // without "www."
        {L"https://m.youtube.com/watch?v=abc", false},
        {L"https://example.com/video.mp4", false},
        {L"", false},
    };
    for (const auto& [url, expected] : rows) EXPECT_EQ(w.IsYouTubeUrl(url), expected) << vek::text::WideToUtf8(url);
}

TEST_F(WebLinks, OpeningALinkFillsThePlaylistWithTheStreamAndItsRelatedVideos) {
    const std::wstring page = L"https://www.youtube.com/watch?v=abc";
    // The address is 20 + 3000 = 3020 characters long, well over the 2084 that the last part of
    // its row expects to remain.
    const std::wstring longPage = L"https://example.com/" + std::wstring(3000, L'p');
    struct Row {
        const char* name;
        std::wstring url, title;
        ParserScript script;
        int notUseJumpingList;
        std::vector<std::wstring> calls;
        std::wstring recent;
        bool parserKept;
    };
    ParserScript good;
    good.streams = {Stream("http://cdn.example/720.mp4", "hd720"), Stream("http://cdn.example/360.mp4", "medium")};
    // Picks the second stream, so the expected 360.mp4 shows that the index is obeyed and not
    // simply the first entry taken.
    good.chosen = 1;
    good.title = L"The video";
    good.related = {{L"First", "https://www.youtube.com/watch?v=r1"}, {L"Second", "https://www.youtube.com/watch?v=r2"}};
    ParserScript oneRelated = good;
    oneRelated.related.resize(1);
    ParserScript chosenOutside = good;
    // Only indexes 0 and 1 exist, so no stream can be taken. The entry then keeps the page address
    // and the typed title, while the related videos are still queued.
    chosenOutside.chosen = 7;
    ParserScript refused;
    refused.reason = L"This video is private.";
    ParserScript nothing;
    // The number ending each AddToPlaylist text differs by origin: 0 for the parsed link's own
    // entry, 1 for a related video still to be resolved, 2 for an address opened as it stands.
    // Related videos come after PlayFirstPlaylistItem, so the opened link is the first item when
    // playback starts.
    const Row rows[] = {
        {"stream chosen, two related", page, L"typed", good, 0,
         {L"ClearPlaylist", L"AddToPlaylist The video|http://cdn.example/360.mp4|||||0", L"PlayFirstPlaylistItem",
          L"AddToPlaylist First|https://www.youtube.com/watch?v=r1|||||1",
          L"AddToPlaylist Second|https://www.youtube.com/watch?v=r2|||||1"},
         L"http://cdn.example/360.mp4", true},
        {"one related video adds none", page, L"typed", oneRelated, 0,
         {L"ClearPlaylist", L"AddToPlaylist The video|http://cdn.example/360.mp4|||||0", L"PlayFirstPlaylistItem"},
         L"http://cdn.example/360.mp4", true},
        {"chosen index outside the list keeps the page", page, L"typed", chosenOutside, 0,
         {L"ClearPlaylist", L"AddToPlaylist typed|" + page + L"|||||0", L"PlayFirstPlaylistItem",
          L"AddToPlaylist First|https://www.youtube.com/watch?v=r1|||||1",
          L"AddToPlaylist Second|https://www.youtube.com/watch?v=r2|||||1"},
         page, true},
        {"the parser's refusal is shown, the list stays", page, L"typed", refused, 0,
         {L"ErrorBox This video is private."}, L"old", true},
        {"no stream and no reason: a plain address", page, L"typed", nothing, 0,
         {L"ClearPlaylist", L"AddToPlaylist typed|" + page + L"|||||2", L"PlayFirstPlaylistItem"}, page, false},
        {"another address is not parsed and is cut", longPage, L"t", good, 0,
         {L"ClearPlaylist", L"AddToPlaylist t|" + longPage.substr(0, 2084) + L"|||||2", L"PlayFirstPlaylistItem"},
         longPage.substr(0, 2084), false},
        {"without the jumping list nothing is remembered", page, L"typed", good, 1,
         {L"ClearPlaylist", L"AddToPlaylist The video|http://cdn.example/360.mp4|||||0", L"PlayFirstPlaylistItem",
          L"AddToPlaylist First|https://www.youtube.com/watch?v=r1|||||1",
          L"AddToPlaylist Second|https://www.youtube.com/watch?v=r2|||||1"},
         L"", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LinkWnd& w = Again();
        w.script = r.script;
        // A marker for three outcomes: it stays "old" after a refusal, becomes the opened address
        // after a normal open, and is emptied when the jumping list is not used.
        g_setting.sRecentURL = L"old";
        g_setting.bNotUseJumpingList = r.notUseJumpingList;
        // Any value but zero would do; it makes the reset to 0 visible, which is expected for each
        // parsed link, even a refused one.
        w.m_llYouTubeResumePos = 1234;
        w.OpenYouTubeLink(r.url, r.title);
        EXPECT_EQ(w.calls, r.calls);
        EXPECT_EQ(g_setting.sRecentURL, r.recent);
        EXPECT_EQ(w.m_pYoutubeParser != nullptr, r.parserKept);
        const bool isPage = r.url == page;
        EXPECT_EQ(w.parsed.size(), isPage ? 1u : 0u);
        if (isPage) {
            EXPECT_EQ(w.m_llYouTubeResumePos.load(), 0);
        }
        // With an index outside the list there is no valid stream number to compare, so that row
        // and the ones without streams are left out.
        if (isPage && !r.script.streams.empty() && r.script.chosen < r.script.streams.size())
            EXPECT_EQ(w.m_nYouTubeStream, static_cast<int>(r.script.chosen));
    }
    // The settings are global and the last row switched this on, so it is put back for whatever
    // runs next.
    g_setting.bNotUseJumpingList = 0;
}

// The request is changed in place on success: path and title become those of the stream and the
// link kind drops from 1 to 0. On failure all three stay as they were, and only a refusal shows a
// message.
TEST_F(WebLinks, AnOpenResolvesALinkEntryIntoItsStream) {
    const std::wstring page = L"https://youtu.be/xyz";
    ParserScript good;
    good.streams = {Stream("https://cdn.example/a.mp4", "medium")};
    good.title = L"Resolved";
    good.related = {{L"R1", "https://www.youtube.com/watch?v=1"}, {L"R2", "https://www.youtube.com/watch?v=2"}};
    ParserScript refused;
    refused.reason = L"Removed by the uploader.";
    struct Row {
        const char* name;
        std::wstring path;
        ParserScript script;
        bool result;
        std::wstring pathAfter, titleAfter;
        int kindAfter;
        std::vector<std::wstring> calls;
    };
    const Row rows[] = {
        {"resolved, related videos queued", page, good, true, L"https://cdn.example/a.mp4", L"Resolved", 0,
         {L"AddToPlaylist R1|https://www.youtube.com/watch?v=1|||||1",
          L"AddToPlaylist R2|https://www.youtube.com/watch?v=2|||||1"}},
        {"refused: the request stays", page, refused, false, page, L"entry", 1, {L"ErrorBox Removed by the uploader."}},
        {"not a link", L"https://example.com/a.mp4", good, false, L"https://example.com/a.mp4", L"entry", 1, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LinkWnd& w = Again();
        w.script = r.script;
        COpenMediaSrc request;
        request.m_strPath = r.path;
        request.m_strTitle = L"entry";
        request.m_nLinkKind = 1;
        EXPECT_EQ(w.ResolveYouTubeRequest(&request), r.result);
        EXPECT_EQ(request.m_strPath, r.pathAfter);
        EXPECT_EQ(request.m_strTitle, r.titleAfter);
        EXPECT_EQ(request.m_nLinkKind, r.kindAfter);
        EXPECT_EQ(w.calls, r.calls);
    }
    // The null case goes to the window left by the last row and must report failure without
    // touching a request.
    EXPECT_FALSE(wnd->ResolveYouTubeRequest(nullptr));
}

// The skin's quality menu lists the streams of the open link before its item
// 0, the chosen one checked; choosing one through the menu's command keeps it.
TEST_F(WebLinks, TheQualityMenuListsTheLinksStreamsAndKeepsTheChoice) {
    LinkWnd& w = Again();
    // Its menu text is put together from the fields set below: "*Video 2M, 1280x720(mp4, avc1)"
    // has a star, kind, bitrate, resolution, container and codecs. The quality "hd720" does not
    // appear in it.
    YoutubeStreamInfo adaptive = Stream("https://cdn.example/v.mp4", "hd720");
    adaptive.adaptive = true;
    adaptive.kind = "Video";
    adaptive.bitrate = "2M";
    adaptive.resolution = "1280x720";
    adaptive.codecs = "avc1";
    w.script.streams = {Stream("https://cdn.example/a.mp4", "medium"), adaptive};
    w.script.chosen = 0;
    COpenMediaSrc request;
    request.m_strPath = L"https://youtu.be/xyz";
    request.m_nLinkKind = 1;
    // This has to come before the menu is opened, as it is what gives the window a parser whose
    // streams can be listed.
    ASSERT_TRUE(w.ResolveYouTubeRequest(&request));

    // Plays the skin's part: it offers a popup holding one item, lets the window add to it, and
    // returns what the menu then contains. Each call starts from a new popup, so items cannot pile
    // up between openings.
    auto open = [&] {
        CMenu popup;
        popup.CreatePopupMenu();
        popup.AppendMenu(MF_STRING, 0, L"last");
        mainwnd::SSkinMenuOpening record;
        record.popup = popup.m_hMenu;
        record.menuId = 2856;
        // SendMessage returns only after the window has handled the notice, so the popup and the
        // record can live on this stack frame.
        w.SendMessage(WM_YXSKIN_NOTIFY, mainwnd::kSkinNotifyMenuOpening, reinterpret_cast<LPARAM>(&record));
        std::vector<std::pair<UINT, std::wstring>> items;
        std::vector<bool> checked;
        for (int i = 0; i < popup.GetMenuItemCount(); ++i) {
            wchar_t text[128] = {};
            popup.GetMenuString(i, text, 128, MF_BYPOSITION);
            items.emplace_back(popup.GetMenuItemID(i), text);
            checked.push_back((popup.GetMenuState(i, MF_BYPOSITION) & MF_CHECKED) != 0);
        }
        popup.DestroyMenu();
        return std::make_pair(items, checked);
    };
    auto [items, checked] = open();
    const std::vector<std::pair<UINT, std::wstring>> expected = {
        {55000, L"medium(mp4)"}, {55001, L"*Video 2M, 1280x720(mp4, avc1)"}, {0, L"last"}};
    // The command numbers are 55000 plus the stream's index, which is why 55001 below chooses
    // stream 1 and 55002 points past a list of two.
    EXPECT_EQ(items, expected);
    EXPECT_EQ(checked, (std::vector<bool>{true, false, false}));

    // Without media open the choice is only kept; a number past the list is ignored.
    w.SendMessage(WM_COMMAND, 55001, 0);
    EXPECT_EQ(w.m_nYouTubeStream, 1);
    w.SendMessage(WM_COMMAND, 55002, 0);
    EXPECT_EQ(w.m_nYouTubeStream, 1);
    std::tie(items, checked) = open();
    EXPECT_EQ(checked, (std::vector<bool>{false, true, false}));
}

// The stream address has to be in the request as soon as the resolve returns, but the playlist
// additions have to wait until the window's own thread serves its messages.
TEST_F(WebLinks, AResolveOffTheUiThreadLeavesTheWindowsToTheUiThread) {
    LinkWnd& w = Make();
    w.script.streams = {Stream("https://cdn.example/b.mp4", "hd720")};
    w.script.title = L"Posted";
    w.script.related = {{L"R1", "https://www.youtube.com/watch?v=1"}, {L"R2", "https://www.youtube.com/watch?v=2"}};
    COpenMediaSrc request;
    request.m_strPath = L"https://www.youtube.com/watch?v=q";
    request.m_nLinkKind = 1;
    bool result = false;
    std::thread graph([&] { result = w.ResolveYouTubeRequest(&request); });
    // While joining, this thread serves no messages. A resolve that waited for the UI thread would
    // therefore hang here, so the related videos can only be posted.
    graph.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(request.m_strPath, L"https://cdn.example/b.mp4");
    // Nothing touched the playlist from the other thread.
    EXPECT_TRUE(w.calls.empty());
    // Serves the posted work; only now may the two related videos reach the playlist, in their
    // original order.
    Pump();
    EXPECT_EQ(w.calls, (std::vector<std::wstring>{L"AddToPlaylist R1|https://www.youtube.com/watch?v=1|||||1",
                                                  L"AddToPlaylist R2|https://www.youtube.com/watch?v=2|||||1"}));
}

TEST_F(WebLinks, ThePlaylistEntryOfAResolvedLinkTakesTheVideosTitle) {
    LinkWnd& w = Make();
    ASSERT_NE(w.m_pPlayList, nullptr);
    PlaylistAddRequest add;
    add.strTitle = L"https://www.youtube.com/watch?v=t";
    add.strPath = L"https://www.youtube.com/watch?v=t";
    add.nLinkKind = 1;
    w.m_pPlayList->AddPlaylistFile(add);
    // Set by hand because nothing has been played: the new title goes to the current entry, and
    // the open being resolved here is meant to be that entry's.
    w.m_pPlayList->m_nCurrent = 0;
    w.script.streams = {Stream("https://cdn.example/t.mp4", "small")};
    w.script.title = L"Its real title";
    COpenMediaSrc request;
    request.m_strPath = add.strPath;
    request.m_nLinkKind = 1;
    ASSERT_TRUE(w.ResolveYouTubeRequest(&request));
    ASSERT_NE(w.m_pPlayList->GetCurrentItem(), nullptr);
    EXPECT_EQ(w.m_pPlayList->GetCurrentItem()->m_strTitle, L"Its real title");
}

TEST_F(WebLinks, TheNavigatorOpensAFolderAsAListAndAFileByItsKind) {
    mainwndtest::ScratchFolder scratch;
    const std::wstring folder = scratch.Path() + L"/films";
    // Creating the two files also brings the folder into being, so the navigator can be given a
    // real folder as well as real files.
    const std::wstring file = scratch.File(L"films/a.mkv");
    const std::wstring subtitle = scratch.File(L"films/a.smi");
    struct Row {
        const char* name;
        int state;
        std::wstring chosen;
        INT_PTR answer;
        std::list<std::wstring> folderFiles;
        std::vector<std::wstring> calls;
    };
    // The folder's files come from the window's fake collector, not from the disk. An empty result
    // must leave the old playlist, so ClearPlaylist may appear only after something was found.
    const Row rows[] = {
        {"a folder with media", 0, folder, IDOK, {L"/x/1.mkv", L"/x/2.mkv"},
         {L"CollectFolderMediaFiles " + folder + L" 0", L"ClearPlaylist", L"AddFileToPlaylist /x/1.mkv /x/2.mkv",
          L"PlayFirstPlaylistItem"}},
        {"an empty folder changes nothing", 0, folder, IDOK, {}, {L"CollectFolderMediaFiles " + folder + L" 0"}},
        {"cancelled", 0, folder, IDCANCEL, {L"/x/1.mkv"}, {}},
        {"while an open runs", 1, folder, IDOK, {L"/x/1.mkv"}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LinkWnd& w = Again();
        w.playbackState = r.state;
        w.chosen = r.chosen;
        w.answer = r.answer;
        w.folderFiles = r.folderFiles;
        g_setting.bRecursiveFolder = 0;
        g_setting.bAutoSort = 0;
        w.SendMessage(WM_COMMAND, ID_OPEN_EASY, 0);
        EXPECT_EQ(w.calls, r.calls);
        // A cancelled navigator was still shown and counts as one; with an open running it must
        // not be shown at all.
        EXPECT_EQ(w.navigators.size(), r.state == 1 ? 0u : 1u);
    }
    // A chosen file is opened, not collected.
    LinkWnd& w = Make();
    // A new window is used because the last row left the playback state at 1, which would keep the
    // navigator from coming up.
    w.chosen = file;
    w.SendMessage(WM_COMMAND, ID_OPEN_EASY, 0);
    EXPECT_EQ(w.Count(L"CollectFolderMediaFiles"), 0u);
    EXPECT_FALSE(w.calls.empty());
    ASSERT_EQ(w.navigators.size(), 1u);
    EXPECT_EQ(w.navigators[0].fileRequired, 0);
    EXPECT_EQ(w.navigators[0].subtitleMode, 0);
    // The subtitle navigator loads an existing file only.
    for (const auto& [chosen, calls] :
         std::vector<std::pair<std::wstring, std::vector<std::wstring>>>{
             {subtitle, {L"LoadSubtitleFile " + subtitle}}, {folder, {}}, {scratch.Path() + L"/gone.smi", {}}}) {
        // A new window per case keeps calls and navigators apart. The folder and the missing file
        // must both end without a call, although the dialog answered OK.
        LinkWnd& s = Make();
        s.chosen = chosen;
        s.SendMessage(WM_COMMAND, ID_OPEN_SUB_EASY, 0);
        EXPECT_EQ(s.calls, calls);
        ASSERT_EQ(s.navigators.size(), 1u);
        // The subtitle command asks the navigator for a file and turns on its subtitle mode; the
        // media command above leaves both at 0 because a folder is a valid choice there.
        EXPECT_EQ(s.navigators[0].fileRequired, 1);
        EXPECT_EQ(s.navigators[0].subtitleMode, 1);
    }
    // Nor does it come up while an open runs.
    LinkWnd& busy = Make();
    busy.chosen = subtitle;
    busy.playbackState = 1;
    busy.SendMessage(WM_COMMAND, ID_OPEN_SUB_EASY, 0);
    EXPECT_TRUE(busy.navigators.empty());
    EXPECT_TRUE(busy.calls.empty());
}

TEST_F(WebLinks, TheNavigatorStartsWhereTheSettingsSay) {
    const std::wstring documents = Yul::GetDocumentsSubfolder(L"", FALSE);
    struct Row {
        const char* name;
        int hideRecent;
        std::wstring media, recent;
        int userStart;
        std::wstring userPath, expected;
    };
    // The rows fix the order of precedence: the user's start path first, even when it is empty and
    // so means documents, then the hiding of recent folders, then the open media, and last the
    // recent folder. In the third row hiding beats even the open film's path.
    const Row rows[] = {
        {"the open media", 0, L"/m/film.mkv", L"/recent/", 0, L"", L"/m/film.mkv"},
        {"the recent folder", 0, L"", L"/recent/", 0, L"", L"/recent/"},
        {"documents when recent folders are hidden", 1, L"/m/film.mkv", L"/recent/", 0, L"", documents},
        {"the user's start path wins", 1, L"/m/film.mkv", L"/recent/", 1, L"/start/", L"/start/"},
        {"an empty user path means documents", 0, L"/m/film.mkv", L"/recent/", 1, L"", documents},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        LinkWnd& w = Again();
        g_setting.bHideRecentFolder = r.hideRecent;
        w.mediaPath = r.media;
        g_setting.sRecentFolder = r.recent;
        g_setting.bNavUserStartPath = r.userStart;
        g_setting.sNavUserPath = r.userPath;
        // Cancelling ends the command right after the dialog, so nothing is loaded and only the
        // start path is under test.
        w.answer = IDCANCEL;
        w.SendMessage(WM_COMMAND, ID_OPEN_SUB_EASY, 0);
        ASSERT_EQ(w.navigators.size(), 1u);
        EXPECT_EQ(w.navigators[0].start, r.expected);
    }
    // Puts back the two switches; the paths left behind matter only while a switch or an empty
    // media path brings them into use.
    g_setting.bHideRecentFolder = 0;
    g_setting.bNavUserStartPath = 0;
}

TEST_F(WebLinks, PageHooksOfTheWindow) {
    LinkWnd& w = Make();
    // New windows of a page take the window off the top.
    for (const auto& [mode, calls] : std::vector<std::pair<int, std::vector<std::wstring>>>{
             {0, {}}, {1, {L"SetOnTopMode 0"}}, {2, {L"SetOnTopMode 0"}}}) {
        w.calls.clear();
        g_setting.nOnTopMode = mode;
        w.OnBrowserNewWindow(L"https://example.com/");
        EXPECT_EQ(w.calls, calls);
    }
    // The graph objects' calls are served by the window's own thread.
    EXPECT_EQ(w.GetHostWindow(), w.m_hWnd);
    // A paused graph plays again; otherwise the start-up step runs once.
    w.calls.clear();
    // A graph in state 3 takes the first branch of the intro link, which plays and does nothing
    // else; the change to state 4 below leads to the start-up step instead.
    w.hasGraph = true;
    w.playbackState = 3;
    w.HandleIntroLink(0);
    EXPECT_EQ(w.calls, std::vector<std::wstring>{L"GraphPlay 1"});
    w.playbackState = 4;
    w.commandLine = L"/introlnk";
    w.calls.clear();
    w.HandleIntroLink(0);
    w.HandleIntroLink(0);
    EXPECT_TRUE(w.calls.empty());
    EXPECT_TRUE(w.m_bIntroLinkHandled);
    // The hidden control page takes web pages only.
    w.NavigateControlPage(L"file:///etc/passwd", 0);
    w.NavigateControlPage(L"javascript:alert(1)", 0);
    // Checked after both refused addresses: neither may create the page's window nor leave its
    // address behind for a later refresh.
    EXPECT_EQ(w.m_pControlPageWnd, nullptr);
    EXPECT_TRUE(w.m_strControlPageUrl.empty());
    w.RefreshControlPage(); // without a page: nothing
}

TEST_F(WebLinks, MakerPagesNeedAConfiguredHost) {
    // The program folder's setting.ini, as the user's mirror of it, with a host.
    const std::wstring programIni = Yul::GetProgramFolder() + L"setting.ini";
    const std::wstring mirror = vek::ProgramFileForWriting(programIni);
    const std::string mirrorPath = vek::text::WideToUtf8(mirror);
    // The test writes this file and removes it at the end, so it must stop here if one already
    // exists rather than destroy it.
    ASSERT_FALSE(std::filesystem::exists(mirrorPath));
    LinkWnd& w = Make();
    // Without a configured host the answer is an empty address, not a built-in one.
    EXPECT_EQ(w.MakerPageAddress(L"eng.html"), L"");
    std::string original;
    {
        std::ifstream in(vek::text::WideToUtf8(programIni), std::ios::binary);
        original.assign(std::istreambuf_iterator<char>(in), {});
    }
    {
        std::ofstream out(mirrorPath, std::ios::binary);
        // The original text is kept in front, so other settings still read the same. The leading
        // newline puts the section header on a line of its own even if the original ends without
        // one.
        out << original << "\n[URLENG]\nMINIAPP_HOST=pages.example:8443\n";
    }
    // The host may carry a port, and exactly one slash joins it to the page: "/rd?link_id=4" and
    // "rd?link_id=200" both come out with a single one.
    const std::pair<const wchar_t*, const wchar_t*> rows[] = {
        {L"eng.html", L"https://pages.example:8443/eng.html"},
        {L"/rd?link_id=4", L"https://pages.example:8443/rd?link_id=4"},
        {L"rd?link_id=200", L"https://pages.example:8443/rd?link_id=200"},
    };
    // The same window gave an empty address before the file was written, so the host has to be
    // looked up again on a call and not kept from the first one.
    for (const auto& [page, expected] : rows) EXPECT_EQ(w.MakerPageAddress(page), expected);
    {
        // Opening for output empties the file first, so this host replaces the earlier one instead
        // of standing beside it.
        std::ofstream out(mirrorPath, std::ios::binary);
        out << original << "\n[URLENG]\nMINIAPP_HOST=evil.example/path?x=\n";
    }
    // A host value containing a path or query is refused as a whole; it is not cut down to its
    // host part.
    EXPECT_EQ(w.MakerPageAddress(L"eng.html"), L"");
    std::filesystem::remove(mirrorPath);
}

// One command serves as a switch: the first send creates the browser window, the second destroys
// it and clears the window's handle to it.
TEST_F(WebLinks, TheSubtitleBrowserOpensAndClosesAgain) {
    LinkWnd& w = Make();
    g_setting.posSubBrowser = POINT{-1, -1};
    g_setting.sizeSubBrowser = SIZE{400, 300};
    EXPECT_EQ(w.SubtitleBrowserWindow(), nullptr);
    w.SendMessage(WM_COMMAND, ID_SUB_BROWSER, 0);
    HWND browser = w.SubtitleBrowserWindow();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(::IsWindow(browser));
    w.SendMessage(WM_COMMAND, ID_SUB_BROWSER, 0);
    EXPECT_EQ(w.SubtitleBrowserWindow(), nullptr);
    // The old handle is tested as well, since a cleared member alone would not show that the
    // window itself is gone.
    EXPECT_FALSE(::IsWindow(browser));
    // Its place and size were kept when it went.
    EXPECT_EQ(g_setting.sizeSubBrowser.cx, 400);
}

TEST_F(WebLinks, ThePlaylistSearchFindsTitlesInTurnAndWrapsAround) {
    LinkWnd& w = Make();
    ASSERT_NE(w.m_pPlayList, nullptr);
    for (const wchar_t* title : {L"Alpha film", L"beta", L"Another ALPHA", L"gamma"}) {
        PlaylistAddRequest add;
        add.strTitle = title;
        add.strPath = std::wstring(L"https://media.example/") + title;
            w.m_pPlayList->AddPlaylistFile(add);
    }
    ASSERT_EQ(w.m_pPlayList->GetCount(), 4);
    struct Step {
        std::wstring text;
        BOOL restart;
        int indexAfter;
    };
    // The index is the match's row plus one, and 0 means no match. It is also where the next
    // search goes on: after 1 the search starts at "beta" and finds row 2, giving 3; after 3 only
    // "gamma" is left, so it wraps to 1. Case is ignored and part of a title is enough, as "GAM"
    // shows.
    const Step steps[] = {
        {L"alpha", TRUE, 1},  // "Alpha film"
        {L"alpha", FALSE, 3}, // "Another ALPHA"
        {L"alpha", FALSE, 1}, // past the end: from the top again
        {L"GAM", FALSE, 4},
        {L"nothing", FALSE, 0},
        {L"beta", TRUE, 2},
        {L"", FALSE, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(vek::text::WideToUtf8(s.text));
        w.OnSearch(s.text, s.restart);
        EXPECT_EQ(w.m_nSearchIndex, s.indexAfter);
        // The default skin's playlist rows: the match alone is selected.
        ASSERT_NE(w.m_pPlaylistBox, nullptr);
        // With no match there is no row to compare, so the selection is checked only for an index
        // of 1 or more.
        if (s.indexAfter > 0) {
            for (int row = 0; row < 4; ++row)
                EXPECT_EQ(w.m_pPlaylistBox->IsSelected(row), row == s.indexAfter - 1) << row;
        }
    }
}

} // namespace
} // namespace weblinks_test
