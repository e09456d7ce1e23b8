// The web mini-app in real browsers (Qt WebEngine, offscreen) with pages made
// for the tests on loopback HTTP servers: the page object "VEKi" and its
// answers, the player's events, the database behind the bookmark calls, the
// origin rule, and the host's events (failed loads, clicks, extra headers,
// the user agent).

#include "online/MiniAppPlayer.h"

#include "platform/user/UserLayer.h"
#include "tests/common/FixtureTools.h"
#include "tests/online/OnlineTestSupport.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using onlinetest::WebPumpUntil;

// The main window as the mini-app sees it: every call written down.
class MiniAppFakeMainWindow : public IMiniAppPlayerCallback {
public:
    // Every entry is the method name with some of its arguments after a space, so SetVolume(30)
    // becomes "SetVolume 30", and tests must spell that text exactly.
    std::vector<std::wstring> calls;
    // The pages read this through getVolume(), so an answer of 55 shows that the number came from
    // the main window.
    int volume = 55;
    void Note(const std::wstring& s) { calls.push_back(s); }
    // Looks for an exact match anywhere in the log; it says nothing about order or about how often
    // the call came.
    bool Saw(const std::wstring& s) const { return std::find(calls.begin(), calls.end(), s) != calls.end(); }
    void ShowWebMovie(int) override { Note(L"ShowWebMovie"); }
    void Reserved1() override {}
    void Reserved2() override {}
    int IsMiniAppItemShown() override { return 1; }
    void SetWebMovieVisible(int v) override { Note(L"SetWebMovieVisible " + std::to_wstring(v)); }
    void ShowChannelWindow(int s) override { Note(L"ShowChannelWindow " + std::to_wstring(s)); }
    void EnqueueFile(const std::wstring& u, const std::wstring& t, int) override { Note(L"EnqueueFile " + u + L" " + t); }
    void PlayFile(const std::wstring& u, const std::wstring& t, int) override { Note(L"PlayFile " + u + L" " + t); }
    void ClearPlaylist() override { Note(L"ClearPlaylist"); }
    void PlayNext() override { Note(L"PlayNext"); }
    void PlayPrevious() override { Note(L"PlayPrevious"); }
    void PlayFirst() override { Note(L"PlayFirst"); }
    void Play() override { Note(L"Play"); }
    void Pause() override { Note(L"Pause"); }
    void Stop() override { Note(L"Stop"); }
    void Forward() override { Note(L"Forward"); }
    void Rewind() override { Note(L"Rewind"); }
    void ForwardEx() override { Note(L"ForwardEx"); }
    void RewindEx() override { Note(L"RewindEx"); }
    void ForwardFile() override { Note(L"ForwardFile"); }
    void RewindFile() override { Note(L"RewindFile"); }
    void SetVolume(int v) override { Note(L"SetVolume " + std::to_wstring(v)); }
    // Answers through the pointer and leaves no note, so a test checks the value the page got
    // instead of the log.
    void GetVolume(int* v) override { *v = volume; }
    void SetPosition(const LONGLONG*) override { Note(L"SetPosition"); }
    void SetRange(const LONGLONG*) override { Note(L"SetRange"); }
    void OnVideoEvent(int code) override { Note(L"OnVideoEvent " + std::to_wstring(code)); }
    void SetFavoriteState(int s) override { Note(L"SetFavoriteState " + std::to_wstring(s)); }
    void SetWebBackgroundColor(int c) override { Note(L"SetWebBackgroundColor " + std::to_wstring(c)); }
};

// What a host reported.
class MiniAppHostLog : public CWebBrowserEventReceiver {
public:
    std::wstring title;
    // Address and status of each failed load; the sign of the status tells whether the load was
    // cancelled.
    std::vector<std::pair<std::wstring, int>> errors;
    std::vector<std::wstring> clicks;
    void WBE_TitleChange(CWebBrowserWnd*, const std::wstring& t) override { title = t; }
    void WBE_NavigateError(CWebBrowserWnd*, const std::wstring& url, int status, bool* cancel) override {
        // A 404 with *cancel set is kept as 404, one without it as -404, so a single number checks
        // both facts. The flag is only read here, never changed.
        errors.emplace_back(url, *cancel ? status : -status);
    }
    // A std::wstring cannot be built from a null pointer, so a missing id is stored as the marker
    // text "<null>".
    void WBE_DocumentClick(CWebBrowserWnd*, const wchar_t* id) override { clicks.push_back(id ? id : L"<null>"); }
};

// Guards g_miniAppPages, which the tests fill while the server's handler reads it.
std::mutex g_miniAppPagesLock;
std::map<std::string, std::string> g_miniAppPages; // path to HTML

// The handler captures nothing and looks pages up in the shared map, so two servers made from it
// offer the same pages on different ports. The origin test relies on this.
nettest::Handler MiniAppPageServer() {
    return [](const nettest::HttpRequest& request, nettest::Peer& peer) {
        std::string body;
        {
            std::lock_guard<std::mutex> lock(g_miniAppPagesLock);
            // The query is cut off before the lookup: "/list.html?a=1" finds "/list.html". Without
            // a "?" find() gives npos and substr() keeps the whole target.
            const auto it = g_miniAppPages.find(request.target.substr(0, request.target.find('?')));
            if (it == g_miniAppPages.end()) {
                peer.Respond(404, "");
                return;
            }
            // Copied so that the lock is released before the answer is sent.
            body = it->second;
        }
        peer.Respond(200, body, {{"Content-Type", "text/html; charset=utf-8"}});
    };
}

// Global because the hook is a plain function and cannot carry a pointer to the fixture. SetUp
// empties it, so counts start at zero in each test.
std::vector<std::wstring> g_miniAppOpenedLinks;
bool MiniAppRecordLink(const std::wstring& url) {
    g_miniAppOpenedLinks.push_back(url);
    return true;
}

class MiniAppBrowser : public ::testing::Test {
protected:
    // The order matters: the web application and the Qt backend come before the windows, the two
    // hosts before the player that is given their raw pointers, and the log receivers after
    // Initialize.
    void SetUp() override {
        onlinetest::EnsureWebApp();
        ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Qt));
        owner = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                                nullptr);
        ASSERT_NE(owner, nullptr);
        list = std::make_unique<CWebBrowserWnd>();
        view = std::make_unique<CWebBrowserWnd>();
        // A failed Create leaves player null and ends the setup early, so each test has to check
        // skip before it touches the player.
        if (!list->Create(owner) || !view->Create(owner)) {
            skip = true;
            return;
        }
        list->MoveTo(RECT{0, 0, 320, 240}, TRUE);
        view->MoveTo(RECT{320, 0, 640, 240}, TRUE);
        player = std::make_unique<MiniAppPlayer>(&historySwitch);
        // The scratch directory is new for each test, so the player always meets a first start
        // with no database.
        player->SetDatabasePath(onlinetest::W(dir / "vekplayer.db"));
        player->Initialize(view.get(), list.get(), &mainWindow);
        // The bridges are the hosts' first receivers (clicks go to the first only).
        list->AddEventReceiver(&listLog);
        view->AddEventReceiver(&viewLog);
        // From here on both bridges serve pages of this server's origin. Pages from another server
        // in a test stay outside unless they are allowed in the same way.
        player->m_list.AllowPageOrigin(server.WideUrl("/"));
        player->m_view.AllowPageOrigin(server.WideUrl("/"));
        g_miniAppOpenedLinks.clear();
        vek::online::SetOpenLinkHook(&MiniAppRecordLink);
    }
    // Takes things down in reverse: the player goes before the hosts it was given, and the hosts
    // before the window that owns them.
    void TearDown() override {
        vek::online::SetOpenLinkHook(nullptr);
        player.reset();
        list.reset();
        view.reset();
        if (owner) DestroyWindow(owner);
        WebPumpUntil([] { return true; });
        // Qt destroys objects passed to deleteLater() only when such events are delivered, so they
        // are flushed here, while the Qt backend is still selected.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        vek::user::SelectBackend(vek::user::Backend::Headless);
        std::lock_guard<std::mutex> lock(g_miniAppPagesLock);
        g_miniAppPages.clear();
    }
    // Stores a page under its path, replacing an earlier one. The script stands after the body, so
    // it can already find the body's elements. The first title, "start", can't be mistaken for a
    // result.
    static void Page(const std::string& path, const std::string& script, const std::string& body = "") {
        std::lock_guard<std::mutex> lock(g_miniAppPagesLock);
        g_miniAppPages[path] = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>start</title></head><body>" +
                               body + "<script>" + script + "</script></body></html>";
    }
    // Loads the page and waits for a title beginning with "done:"; its JSON after that.
    QJsonObject Run(CWebBrowserWnd& host, MiniAppHostLog& log, const std::wstring& url) {
        // Without this, the "done:" title of an earlier page would end the wait at once and its
        // old answers would be read.
        log.title.clear();
        host.Navigate(url, true);
        EXPECT_TRUE(WebPumpUntil([&] { return log.title.rfind(L"done:", 0) == 0; }, 30000))
            << onlinetest::U8(log.title);
        // "done:" has five characters, so "done:{\"a\":1}" gives {"a":1}. After a timeout at
        // "start", also five long, "{}" is used and the caller gets an empty object.
        const std::string json = onlinetest::U8(log.title.size() > 5 ? log.title.substr(5) : L"{}");
        return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    }

    fixture::ScratchDir dir;
    nettest::HttpServer server{MiniAppPageServer()};
    HWND owner = nullptr;
    MiniAppHostLog listLog, viewLog;
    // Held by pointer so that TearDown can destroy them at a chosen moment, before the window and
    // the backend go.
    std::unique_ptr<CWebBrowserWnd> list, view;
    MiniAppFakeMainWindow mainWindow;
    // The player gets the address of this switch, so it must outlive the player; 1 means that the
    // history is recorded.
    int historySwitch = 1;
    std::unique_ptr<MiniAppPlayer> player;
    bool skip = false;
};

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would only
// leave the helper. It has to come first in a test body, as player may be null.
#define MINIAPP_NEED_BROWSER()                                                                                         \
    if (skip) GTEST_SKIP() << "no web view here"

TEST_F(MiniAppBrowser, PagesCallThePlayerAndReadAnswersAtOnce) {
    MINIAPP_NEED_BROWSER();
    // Each call's answer is used in the next script line, so the calls must return their results
    // synchronously. onPlay can be registered before its definition because function declarations
    // are hoisted. The "done:" title is set last, so all the calls have been made when Run
    // returns.
    Page("/list.html", R"JS(
        var r = {};
        r.who = VEKi.whoAmI();
        r.vol = VEKi.getVolume();
        r.state = VEKi.getPlayerState();
        r.listen = VEKi.addEventListener('EV_UI_PLAY', 'onPlay');
        r.listenAgain = VEKi.addEventListener('EV_UI_PLAY', 'onOther');
        r.listenScript = VEKi.addEventListener('EV_UI_STOP', 'document.title="hacked";x');
        r.listenUnknown = VEKi.addEventListener('EV_UI_NOPE', 'onPlay');
        r.raise = VEKi.raiseEvent('EV_VIDEO_PLAYING');
        r.raiseLower = VEKi.raiseEvent('ev_video_playing');
        r.property = typeof VEKi.EV_VIDEO_PLAYING;
        r.version = VEKi.checkAppVer('nothing');
        r.history = VEKi.APIGetWatchHistoryState();
        VEKi.APIAddBookmark('video', 'Odd ]]> <b>title</b>', 'th.jpg', 'http://d.example/1', 'http://p.example/1', '7', '1:00');
        var doc = new DOMParser().parseFromString(VEKi.APIGetBookmarkList(), 'text/xml');
        r.parseError = doc.getElementsByTagName('parsererror').length;
        r.titles = Array.from(doc.getElementsByTagName('title')).map(function(e) { return e.textContent; });
        VEKi.APIDelBookmark('http://d.example/1');
        r.afterDelete = new DOMParser().parseFromString(VEKi.APIGetBookmarkList(), 'text/xml')
            .getElementsByTagName('item').length;
        VEKi.play(); VEKi.setVolume(30); VEKi.enqueueFile('http://x.example/a', 'A');
        VEKi.playFile('file:///etc/passwd', 'P');
        VEKi.APIPlayFile('video', 'Item', 't', 'http://d.example/2', 'http://p.example/2', '8', '2:00');
        VEKi.APISetGnbBackgroundColor('00FF00');
        VEKi.navigate('file:///etc/passwd');
        VEKi.navigate('javascript:document.title="hacked"');
        function onPlay() { document.title = 'played'; }
        document.title = 'done:' + JSON.stringify(r);
    )JS");
    const QJsonObject r = Run(*list, listLog, server.WideUrl("/list.html"));
    EXPECT_EQ(r.value("who").toString(), "WING");
    EXPECT_EQ(r.value("vol").toInt(), 55);
    EXPECT_EQ(r.value("state").toString(), "local");
    EXPECT_TRUE(r.value("listen").toBool());
    // The second registration for the same event also answers true, yet onPlay stays the listener,
    // as the "played" title further down shows.
    EXPECT_TRUE(r.value("listenAgain").toBool());
    // The listener name must be a function name; text with script in it is refused, and so is an
    // unknown event.
    EXPECT_FALSE(r.value("listenScript").toBool());
    EXPECT_FALSE(r.value("listenUnknown").toBool());
    EXPECT_TRUE(r.value("raise").toBool());
    // Event names are case-sensitive: the same name in lower case raises nothing.
    EXPECT_FALSE(r.value("raiseLower").toBool());
    EXPECT_EQ(r.value("property").toString(), "undefined");
    EXPECT_EQ(r.value("version").toString(), "Wrong Program Name");
    // The value of historySwitch, handed to the page as text and not as a number.
    EXPECT_EQ(r.value("history").toString(), "1");
    // The title holds "]]>" and markup, which would break the list's XML if written out unescaped;
    // it must parse and give back the same text.
    EXPECT_EQ(r.value("parseError").toInt(), 0);
    // First start: the page's bookmark (newest) before the four defaults.
    const QJsonArray titles = r.value("titles").toArray();
    ASSERT_EQ(titles.size(), 5);
    EXPECT_EQ(titles.at(0).toString(), "Odd ]]> <b>title</b>");
    EXPECT_EQ(r.value("afterDelete").toInt(), 4);

    // The main window receives the event as a number, 1003 for EV_VIDEO_PLAYING.
    EXPECT_TRUE(mainWindow.Saw(L"OnVideoEvent 1003"));
    EXPECT_TRUE(mainWindow.Saw(L"Play"));
    EXPECT_TRUE(mainWindow.Saw(L"SetVolume 30"));
    EXPECT_TRUE(mainWindow.Saw(L"EnqueueFile http://x.example/a A"));
    // The page passed two addresses; the main window is given the play address, p.example/2, and
    // not the detail link, d.example/2.
    EXPECT_TRUE(mainWindow.Saw(L"PlayFile http://p.example/2 Item"));
    // "00FF00" is read as hexadecimal: 0xFF00 is 255 * 256 = 65280.
    EXPECT_TRUE(mainWindow.Saw(L"SetWebBackgroundColor 65280"));
    EXPECT_TRUE(mainWindow.Saw(L"SetFavoriteState 3")); // the list page loaded
    EXPECT_FALSE(mainWindow.Saw(L"PlayFile file:///etc/passwd P"));
    // Both navigate() calls, to a file: and to a javascript: address, left the host on the page it
    // had.
    EXPECT_EQ(list->LocationURL(), server.WideUrl("/list.html"));
    // The played item is recorded when the main window shows it.
    player->AddWatchHistory(L"http://p.example/2");
    std::vector<MiniAppMediaItem> history;
    player->APIGetWatchHistoryList(history);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].title, L"Item");

    // Events reach the function the page registered first; a listener whose
    // name was script was never kept.
    player->FireUIEvent(EV_UI_STOP);
    player->FireUIEvent(EV_UI_PLAY);
    EXPECT_TRUE(WebPumpUntil([&] { return listLog.title == L"played"; }, 20000)) << onlinetest::U8(listLog.title);
    // Of the four registrations only the first was stored: the repeat added no entry and the other
    // two were refused.
    EXPECT_EQ(player->m_list.Listeners().size(), 1u);
}

TEST_F(MiniAppBrowser, TheViewPageRunsScriptInTheListPage) {
    MINIAPP_NEED_BROWSER();
    Page("/l.html", "document.title = 'done:{}';");
    Page("/v.html", R"JS(
        var r = {who: VEKi.whoAmI(), evaluated: VEKi.eval('1', 'document.title = "from view: " + VEKi.whoAmI()')};
        document.title = 'done:' + JSON.stringify(r);
    )JS");
    // The list page has to be loaded first, since the view page's eval() runs its script there
    // while the view loads.
    Run(*list, listLog, server.WideUrl("/l.html"));
    const QJsonObject r = Run(*view, viewLog, server.WideUrl("/v.html"));
    EXPECT_EQ(r.value("who").toString(), "MAIN");
    EXPECT_TRUE(r.value("evaluated").toBool());
    // The script asks whoAmI() in the page where it runs, so the answer is the list's WING
    // although the view, MAIN, sent it.
    EXPECT_TRUE(WebPumpUntil([&] { return listLog.title == L"from view: WING"; }, 20000))
        << onlinetest::U8(listLog.title);
    EXPECT_FALSE(mainWindow.Saw(L"ShowWebMovie")); // only target 2 shows the panel
}

TEST_F(MiniAppBrowser, PagesOfOtherOriginsGetNothing) {
    MINIAPP_NEED_BROWSER();
    // Serves the same page map on its own port, and its origin is never passed to AllowPageOrigin.
    nettest::HttpServer other{MiniAppPageServer()};
    // Another port of the same host is another origin. Its page has no
    // "VEKi", and a call forged the way the object calls is not served.
    Page("/foreign.html", R"JS(
        var r = {type: typeof window.VEKi};
        r.forged = window.prompt('\x01VEK\x01', JSON.stringify({o: 'VEKi', m: 'play', a: []}));
        document.title = 'done:' + JSON.stringify(r);
    )JS");
    const QJsonObject r = Run(*list, listLog, other.WideUrl("/foreign.html"));
    EXPECT_EQ(r.value("type").toString(), "undefined");
    EXPECT_FALSE(mainWindow.Saw(L"Play"));
    // Nor do the player's events or another page's script reach it.
    EXPECT_TRUE(player->m_list.AddEventListener(L"EV_UI_PLAY", L"onPlay"));
    // RunScript on the host itself reaches any loaded page; the origin rule belongs to the bridge,
    // player->m_list. That is how the test can place a function in the foreign page.
    list->RunScript(L"window.onPlay = function() { document.title = 'reached'; };");
    player->FireUIEvent(EV_UI_PLAY);
    player->m_list.RunScript(L"document.title = 'evaluated'");
    list->RunScript(L"document.title = 'last';");
    ASSERT_TRUE(WebPumpUntil([&] { return listLog.title == L"last"; }, 20000));
}

TEST_F(MiniAppBrowser, HostReportsFailuresClicksAndSendsItsHeaders) {
    MINIAPP_NEED_BROWSER();
    // Lines are split by CRLF. The second has no colon and so is no header field; it must not keep
    // the first from being sent. Set before Navigate so that the page request carries it.
    list->SetExtraHeaders(L"X-Vek-Test: yes\r\nBad Header\r\n");
    // Three cases for the clicks below: an id on the parent only, an id with a file: address on
    // the element itself, and no id on the element or its parent.
    Page("/click.html", "document.title = 'done:{}';",
         "<div id=\"LINK_BROWSER_http://link.example/\"><span>in</span></div>"
         "<a id=\"LINK_BROWSER_file:///etc/passwd\">f</a><p>none</p>");
    Run(*list, listLog, server.WideUrl("/click.html"));
    bool headerSeen = false, agentSeen = false;
    for (const nettest::HttpRequest& request : server.Requests()) {
        // The browser may ask for other things as well, such as an icon; only the page's own
        // request counts.
        if (request.target != "/click.html") continue;
        headerSeen = request.Header("X-Vek-Test") == "yes";
        agentSeen = request.Header("User-Agent").find("VEKPLAYER_") != std::string::npos;
    }
    EXPECT_TRUE(headerSeen);
    EXPECT_TRUE(agentSeen);

    // Through the bridge a click on a "LINK_BROWSER_" element (or inside
    // one) opens its web address.
    auto click = [](CWebBrowserWnd& host, const std::string& selector) {
        // The selector is placed between single quotes unescaped, so it must not contain one.
        host.RunScript(onlinetest::W("document.querySelector('" + selector + "').click();"));
    };
    // A click is reported once per mouse movement, and a scripted click() moves no mouse, so the
    // tests send a mousemove before each click that should count.
    auto move = [](CWebBrowserWnd& host) {
        host.RunScript(L"document.dispatchEvent(new MouseEvent('mousemove'));");
    };
    move(*list);
    click(*list, "span");
    ASSERT_TRUE(WebPumpUntil([&] { return g_miniAppOpenedLinks.size() == 1; }, 20000));
    EXPECT_EQ(g_miniAppOpenedLinks, std::vector<std::wstring>{L"http://link.example/"});

    // A host with its own first receiver: a child reports its parent's id, an
    // element without either a null id, and a second click before the mouse
    // moves nothing.
    MiniAppHostLog plainLog;
    // Given to the constructor, this log is the first receiver and so gets the clicks; on list
    // that place belongs to the bridge.
    CWebBrowserWnd plain(&plainLog);
    ASSERT_TRUE(plain.Create(owner));
    plain.Navigate(server.WideUrl("/click.html"), true);
    move(plain);
    click(plain, "span");
    // No mousemove since the click on the span, so this one is dropped. Of the four clicks the
    // first, third and fourth are reported, which makes the three expected entries.
    click(plain, "p");
    move(plain);
    click(plain, "a");
    move(plain);
    click(plain, "p");
    ASSERT_TRUE(WebPumpUntil([&] { return plainLog.clicks.size() == 3; }, 20000)) << plainLog.clicks.size();
    EXPECT_EQ(plainLog.clicks, (std::vector<std::wstring>{L"LINK_BROWSER_http://link.example/",
                                                          L"LINK_BROWSER_file:///etc/passwd", L"<null>"}));
    // This host has no bridge, so its "LINK_BROWSER_" clicks are only reported and the one link
    // opened through list remains the only one.
    EXPECT_EQ(g_miniAppOpenedLinks.size(), 1u);

    // An empty 404: reported as cancelled, no page of the engine's own.
    list->Navigate(server.WideUrl("/missing.html"), true);
    // Checked without pumping events: Navigate with true must have finished, and reported the
    // failure, by the time it returns.
    EXPECT_EQ(list->m_nLastNavigateError, 404);
    ASSERT_FALSE(listLog.errors.empty());
    EXPECT_EQ(listLog.errors.back().second, 404);
}

TEST(MiniAppLinks, OnlyWebAddressesOpenInTheBrowser) {
    struct Case {
        const wchar_t* id;
        const wchar_t* url;
    };
    const Case cases[] = {
        {L"LINK_BROWSER_http://a.example/x?y=1", L"http://a.example/x?y=1"},
        {L"LINK_BROWSER_https://a.example/", L"https://a.example/"},
        {L"LINK_BROWSER_", L""},
        {L"LINK_BROWSER_file:///etc/passwd", L""},
        {L"LINK_BROWSER_javascript:alert(1)", L""},
        {L"LINK_BROWSER_/usr/bin/xterm", L""},
        {L"link_browser_http://a.example/", L""},
        {L"http://a.example/", L""},
        {nullptr, L""},
    };
    for (const Case& c : cases) EXPECT_EQ(vek::online::LinkBrowserTarget(c.id), c.url) << (c.id ? c.id : L"null");
}

} // namespace
