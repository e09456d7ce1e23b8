// Banner clicks by target and command, the share icons, the hand cursor,
// impressions while banners come into view, and the banners a stream's
// descriptor places while playing.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

#include "common/PathFunctions.h"
#include "online/KezBanner.h"
#include "platform/text/TextConv.h"

#include <filesystem>
#include <fstream>
#include <limits>

namespace services_test {
namespace {

// A main window whose outside effects are replaced by fields: the test sets what lies under the
// cursor, whether the machine is online and whether the clipboard accepts, and reads back the
// addresses, copies, notices and downloads. The click, impression and descriptor handling under
// test is still the window's own, so nothing here reaches the network or the clipboard.
class BannerWnd : public commandstest::HandlerWnd {
public:
    // Borrowed pointer to a banner that the open request lists; null stands for a cursor over no
    // banner.
    CKezBanner* underCursor = nullptr;
    CKezBanner* ClickableBannerAtCursor() override { return underCursor; }
    bool online = true;
    std::vector<std::wstring> requested;
    bool IsOnlineForTriggers() override { return online; }
    void RequestTriggerUrl(const std::wstring& url) override { requested.push_back(url); }
    bool clipboardTakes = true;
    std::vector<std::wstring> copied, notices;
    // The link is recorded before the answer is given, so a refused copy still shows up in
    // `copied`. Tests tell a refusal from a success by `notices`.
    bool CopyLinkToClipboard(const std::wstring& link) override {
        copied.push_back(link);
        return clipboardTakes;
    }
    void ShowShareNotice(const std::wstring& text) override { notices.push_back(text); }
    std::vector<std::pair<std::wstring, std::wstring>> downloads;
    // Fetches nothing. The fixed 7 is a job number that the last test expects to find again in
    // m_nAdIniJobId.
    int StartFileDownload(const std::wstring& url, const std::wstring& file) override {
        downloads.emplace_back(url, file);
        return 7;
    }
};

class BannerTest : public commandstest::CommandsFixture {
protected:
    // Each test calls this first. It gives the window an empty open request to hold banners and a
    // page state of 1, in which clicks and the hand cursor are accepted; the tests use 0 and 3 as
    // states that refuse.
    BannerWnd& Create() {
        wnd = std::make_unique<BannerWnd>();
        auto& w = static_cast<BannerWnd&>(*wnd);
        EXPECT_TRUE(w.CreateMainWindow());
        // Drops whatever window creation recorded, so a test sees only the calls it causes itself.
        w.calls.clear();
        w.m_pOpenMediaSrc = new COpenMediaSrc;
        w.m_nPagePlayState = 1;
        return w;
    }
    // The requests are freed and their pointers set to null before the base teardown, so nothing
    // run there can meet a dangling pointer. Deleting a null stream request is harmless, which
    // covers the tests that never make one, and a test that never called Create() has no window to
    // look at.
    void TearDown() override {
        if (wnd) {
            delete wnd->m_pOpenMediaSrc;
            wnd->m_pOpenMediaSrc = nullptr;
            delete wnd->m_pKezOpenSrc;
            wnd->m_pKezOpenSrc = nullptr;
        }
        CommandsFixture::TearDown();
    }
    // A banner of the open request, in group `group`.
    CKezImageBanner* Add(BannerWnd& w, int group, const std::wstring& target = L"", const std::wstring& link = L"") {
        auto* banner = new CKezImageBanner;
        banner->m_nId = group;
        banner->m_strTarget = target;
        banner->m_strHref = link;
        w.m_pOpenMediaSrc->m_arrBanners.push_back(banner);
        // One rectangle goes in for each banner, so both lists keep the same length and an index
        // means the same banner in either.
        w.m_pOpenMediaSrc->m_arrBannerRects.push_back(RECT{0, 0, 0, 0});
        return banner;
    }
};

// A target acts on a whole group, not on the clicked banner alone. That is why two groups have a
// second banner without a target: it must change together with the one that is clicked.
TEST_F(BannerTest, TargetsHideShowAndShareTheirGroups) {
    BannerWnd& w = Create();
    CKezImageBanner* button = Add(w, 32548, L"PelmarShareShow");
    CKezImageBanner* panelIcon = Add(w, 32549, L"Hide", L"http://t.example/cancel?a=1");
    CKezImageBanner* panelIcon2 = Add(w, 32549);
    CKezImageBanner* repeat = Add(w, 5, L"Hide_Repeat", L"http://t.example/r");
    CKezImageBanner* repeat2 = Add(w, 5);
    CKezImageBanner* other = Add(w, 6);

    // The share button shows the panel and hides itself.
    button->m_bShown = 1;
    // Starts the panel hidden and the button shown, the reverse of what the click must leave, so
    // every check below needs a real change.
    panelIcon->m_bShown = panelIcon2->m_bShown = 0;
    w.underCursor = button;
    EXPECT_EQ(w.OnBannerClick(), 1);
    EXPECT_EQ(panelIcon->m_bShown, 1);
    EXPECT_EQ(panelIcon2->m_bShown, 1);
    EXPECT_EQ(button->m_bShown, 0);
    EXPECT_TRUE(w.requested.empty()); // no link

    // The panel's cancel icon hides the panel, requests its tracking link and
    // brings the share button back.
    w.underCursor = panelIcon;
    EXPECT_EQ(w.OnBannerClick(), 1);
    EXPECT_EQ(panelIcon->m_bShown, 0);
    EXPECT_EQ(panelIcon2->m_bShown, 0);
    EXPECT_EQ(button->m_bShown, 1);
    EXPECT_EQ(w.requested, std::vector<std::wstring>{L"http://t.example/cancel?a=1"});

    // Closing for now clears the group's active flag, not its shown flag.
    w.requested.clear();
    w.underCursor = repeat;
    EXPECT_EQ(w.OnBannerClick(), 1);
    EXPECT_EQ(repeat->m_bActive, 0);
    EXPECT_EQ(repeat2->m_bActive, 0);
    EXPECT_EQ(repeat->m_bShown, 1);
    // Group 6 is in the same request but has another id, so closing group 5 must not touch it.
    // Nothing here sets the flag, so this also relies on a new banner starting active.
    EXPECT_EQ(other->m_bActive, 1);
    EXPECT_EQ(w.requested, std::vector<std::wstring>{L"http://t.example/r"});
}

TEST_F(BannerTest, ShareIconsByService) {
    BannerWnd& w = Create();
    // This button has no target, so a closing panel must find it by its group number, 32548.
    CKezImageBanner* button = Add(w, 32548);
    button->m_bShown = 0;
    struct Row {
        const char* name;
        std::wstring program, link, message;
        bool clipboardTakes;
        std::vector<std::wstring> copied, notices, opened;
        // True when the click must hide the icon's group, 32549, and bring the button back. The
        // two always go opposite ways, so one flag drives both checks at the end of the loop.
        bool groupHidden;
    };
    const std::wstring copiedText = L"The address you want to share is copied.";
    // In the share page row the link's own characters are escaped: & becomes %26 and # becomes
    // %23. Left as they are, "&b=2" would read as another parameter of the share page and "#x"
    // would cut off the message that follows as t=Hi.
    const Row rows[] = {
        {"copy: the link goes to the clipboard, the panel closes", L"etc", L"http://ad.example/p?a=1&b=2", L"", true,
         {L"http://ad.example/p?a=1&b=2"}, {copiedText}, {}, true},
        {"a refused copy shows nothing", L"etc", L"http://ad.example/p", L"", false, {L"http://ad.example/p"}, {}, {},
         true},
        {"\"#\" shares and copies nothing", L"etc", L"#", L"", true, {}, {}, {}, true},
        {"a share page keeps the link inside its value", L"facebook", L"http://ad.example/p?a=1&b=2#x", L"Hi", true,
         {}, {},
         {L"OpenUrlExternally https://www.facebook.com/sharer/sharer.php?u="
          L"http%3A%2F%2Fad%2Eexample%2Fp%3Fa%3D1%26b%3D2%23x&t=Hi"},
         false},
        {"an unknown service opens nothing", L"myspace", L"http://ad.example/p", L"m", true, {}, {}, {}, false},
        {"no service opens the link itself", L"", L"http://ad.example/p", L"", true, {}, {},
         {L"OpenUrlExternally http://ad.example/p"}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Icons of earlier rows stay in the request, so the group grows by one with each row. Only
        // the new icon is placed under the cursor and checked.
        CKezImageBanner* icon = Add(w, 32549, L"_blank", r.link);
        icon->m_strProgram = r.program;
        icon->m_strMessage = r.message;
        icon->m_bShown = 1;
        // A row that closes the panel leaves the button shown, so it has to be hidden again or the
        // next row would start from the wrong state.
        button->m_bShown = 0;
        w.clipboardTakes = r.clipboardTakes;
        w.copied.clear();
        w.notices.clear();
        w.calls.clear();
        w.underCursor = icon;
        // The click counts as taken in each row, even where the copy is refused or the service is
        // unknown.
        EXPECT_EQ(w.OnBannerClick(), 1);
        EXPECT_EQ(w.copied, r.copied);
        EXPECT_EQ(w.notices, r.notices);
        EXPECT_EQ(w.With(L"OpenUrlExternally"), r.opened);
        EXPECT_EQ(icon->m_bShown, r.groupHidden ? 0 : 1);
        EXPECT_EQ(button->m_bShown, r.groupHidden ? 1 : 0);
    }
}

TEST_F(BannerTest, ClickTriggersCommandsAndWhenAClickIsNotTaken) {
    BannerWnd& w = Create();
    CKezImageBanner* banner = Add(w, 3, L"", L"");
    banner->m_strClickTrigger = L"http://t.example/click";
    w.hasGraph = true;
    struct Row {
        const wchar_t* command;
        int state;
        std::vector<std::wstring> calls;
    };
    // Each command is paired with one state in which it runs and one in which it does nothing:
    // Play runs in 3 but not in 4, Pause the other way round, Stop in 4 but not in 2. The click
    // trigger is requested in all six rows, whether or not the command ran.
    const Row rows[] = {
        {L"Play", 3, {L"OnPlayPause"}}, {L"Play", 4, {}},  {L"Pause", 4, {L"Pause"}},
        {L"Pause", 3, {}},              {L"Stop", 4, {L"OnStop"}}, {L"Stop", 2, {}},
    };
    w.underCursor = banner;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << vek::text::WideToUtf8(r.command) << " " << r.state);
        banner->m_strCommand = r.command;
        w.playbackState = r.state;
        w.calls.clear();
        w.requested.clear();
        EXPECT_EQ(w.OnBannerClick(), 1);
        // The transport commands the click ran (the real stop records more of its own).
        std::vector<std::wstring> commands;
        for (const std::wstring& call : w.calls)
            if (call == L"OnPlayPause" || call == L"Pause" || call == L"OnStop") commands.push_back(call);
        EXPECT_EQ(commands, r.calls);
        EXPECT_EQ(w.requested, std::vector<std::wstring>{L"http://t.example/click"});
    }
    // Offline, or an address that is not a web address: no request.
    banner->m_strCommand.clear();
    w.requested.clear();
    w.online = false;
    EXPECT_EQ(w.OnBannerClick(), 1);
    banner->m_strClickTrigger = L"file:///etc/passwd";
    w.online = true;
    EXPECT_EQ(w.OnBannerClick(), 1);
    // One check covers both clicks, because the list is not cleared between them.
    EXPECT_TRUE(w.requested.empty());
    // Nothing playing or paused, or no banner under the cursor: not taken.
    w.m_nPagePlayState = 3;
    EXPECT_EQ(w.OnBannerClick(), 0);
    EXPECT_FALSE(w.TakeBannerClick(CPoint(1, 1)));
    // Moves off state 3, which refuses by itself, so that the missing banner is what the next
    // check tests.
    w.m_nPagePlayState = 2;
    w.underCursor = nullptr;
    EXPECT_EQ(w.OnBannerClick(), 0);
}

TEST_F(BannerTest, HandCursorOnlyOverABannerWhileMediaIsShown) {
    BannerWnd& w = Create();
    CKezImageBanner* banner = Add(w, 1);
    w.underCursor = banner;
    EXPECT_TRUE(w.SetBannerHandCursor());
    // The banner is still under the cursor, so the page state alone must refuse the hand. The last
    // check changes the state and takes the banner away instead.
    w.m_nPagePlayState = 0;
    EXPECT_FALSE(w.SetBannerHandCursor());
    w.m_nPagePlayState = 2;
    w.underCursor = nullptr;
    EXPECT_FALSE(w.SetBannerHandCursor());
}

// A request belongs to the step from outside to inside, not to each tick inside. Times are in
// units of 100 ns, so 10,000,000 make a second.
TEST_F(BannerTest, ImpressionsFireOnEachEntryIntoTheWindow) {
    BannerWnd& w = Create();
    w.hasGraph = true;
    CKezImageBanner* banner = Add(w, 1);
    banner->m_llStart = 100000000; // 10 s
    banner->m_llStop = 200000000;  // 20 s
    banner->m_strImpression = L"http://t.example/seen";
    // Starts at 0, so the first step is already past its start. Its address is not a web address,
    // so it must be marked seen without adding to the request counts, which therefore come from
    // the first banner alone.
    CKezImageBanner* local = Add(w, 2);
    local->m_strImpression = L"file:///tmp/x";
    local->m_llStart = 0;
    struct Step {
        LONGLONG position;
        bool online;
        size_t requests; // total so far
        int inWindow;
    };
    // The start is exclusive and the stop inclusive: 100000000 is outside, 100000001 inside,
    // 200000000 still inside and 200000001 outside. Staying inside at 150000000 adds no request,
    // while leaving and coming back at 120000000 adds the second.
    const Step steps[] = {
        {50000000, true, 0, 0},  {100000000, true, 0, 0}, // at the start itself: not yet inside
        {100000001, true, 1, 1}, {150000000, true, 1, 1}, {200000000, true, 1, 1},
        {200000001, true, 1, 0}, {50000000, true, 1, 0},  {120000000, true, 2, 1}, // seek back and play again
        {30000000, true, 2, 0},  {120000000, false, 2, 1},                         // offline: marked seen only
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.position);
        w.position = s.position;
        w.online = s.online;
        w.TickBannerImpressions();
        EXPECT_EQ(w.requested.size(), s.requests);
        EXPECT_EQ(banner->m_bInWindow, s.inWindow);
    }
    EXPECT_EQ(banner->m_bSeen, 1);
    EXPECT_EQ(local->m_bSeen, 1);
    for (const std::wstring& url : w.requested) EXPECT_EQ(url, L"http://t.example/seen");
}

TEST_F(BannerTest, AStreamDescriptorPlacesItsBannersFromTheScheduledPosition) {
    BannerWnd& w = Create();
    Add(w, 1);
    w.m_pKezOpenSrc = new COpenMediaSrc; // the previous stream request goes
    const std::string folder = vek::text::WideToUtf8(Yul::GetTempFolder());
    const std::string path = folder + "services-stream.kez";
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before the descriptor is read.
    std::ofstream(path) << "<kez><Trigger Href=\"http://t.example/file\"/><Entry><Ref Href=\"/m/a\"/>"
                           "<Banner Href=\"ystm://pic.png\" Mask=\" ystm://../etc/passwd \" StartMs=\"1000\" "
                           "StopMs=\"2000\"/>"
                           "<Banner Href=\"/abs/pic.png\"/></Entry></kez>";
    const LONGLONG at = 50000000;
    ASSERT_EQ(w.ShowDescriptorBanners(vek::text::Utf8ToWide(path), at, 1, L"777"), S_OK);
    // The open request's own banners went with the previous stream request.
    EXPECT_TRUE(w.m_pOpenMediaSrc->m_arrBanners.empty());
    EXPECT_TRUE(w.m_pOpenMediaSrc->m_arrBannerRects.empty());
    ASSERT_NE(w.m_pKezOpenSrc, nullptr);
    ASSERT_EQ(w.m_pKezOpenSrc->m_arrBanners.size(), 2u);
    auto* first = dynamic_cast<CKezImageBanner*>(w.m_pKezOpenSrc->m_arrBanners[0]);
    auto* second = dynamic_cast<CKezImageBanner*>(w.m_pKezOpenSrc->m_arrBanners[1]);
    ASSERT_TRUE(first && second);
    // Descriptor times are milliseconds counted from the scheduled position: 1000 ms is 10,000,000
    // units, so with `at` at 5 s the banner starts at 60,000,000, or 6 s, and stops at 7 s.
    EXPECT_EQ(first->m_llStart, at + 10000000);
    EXPECT_EQ(first->m_llStop, at + 20000000);
    // A banner without an end stays open-ended (no wrap into the past).
    EXPECT_EQ(second->m_llStop, std::numeric_limits<LONGLONG>::max());
    EXPECT_EQ(second->m_llStart, at);
    EXPECT_EQ(first->m_strImage, Yul::GetTempFolder() + L"777pic.png");
    EXPECT_EQ(first->m_strMask, L""); // a stream name that is no plain file name names nothing
    EXPECT_EQ(second->m_strImage, L"/abs/pic.png");
    EXPECT_EQ(w.requested, std::vector<std::wstring>{L"http://t.example/file"});
    std::filesystem::remove(path);

    // A descriptor that cannot be read shows nothing and keeps what is there.
    COpenMediaSrc* kept = w.m_pKezOpenSrc;
    EXPECT_EQ(w.ShowDescriptorBanners(L"/nonexistent/services.kez", at, 1, L"1"), E_FAIL);
    // The pointer must be unchanged: the stream request may be replaced only once a new descriptor
    // has been read.
    EXPECT_EQ(w.m_pKezOpenSrc, kept);
    // A live "null" command removes every banner, the stream's too.
    w.RemoveOpenBanners();
    EXPECT_EQ(w.m_pKezOpenSrc, nullptr);
}

TEST_F(BannerTest, AdvertisementListDownloadsOnlyFromTheWeb) {
    BannerWnd& w = Create();
    w.DownloadAdIni(L"file:///etc/passwd", L"/tmp/ad.ini");
    EXPECT_TRUE(w.downloads.empty());
    // A refused address starts no job, so the number reads -1; the accepted one below stores what
    // StartFileDownload returned.
    EXPECT_EQ(w.m_nAdIniJobId, -1);
    w.DownloadAdIni(L"https://ads.example/ad.ini", L"/tmp/ad.ini");
    ASSERT_EQ(w.downloads.size(), 1u);
    EXPECT_EQ(w.downloads[0].first, L"https://ads.example/ad.ini");
    EXPECT_EQ(w.m_nAdIniJobId, 7);
}

} // namespace
} // namespace services_test
