// "vekcmd://" links of the skin's browser pages: run only from trusted pages.

#include "tests/mainwnd/commands/CommandsTestSupport.h"

namespace pagestest {
namespace {

// Checks two separate decisions made when a browser control is about to navigate: whether the
// navigation is cancelled, and whether the link's text runs as a command line. PageWnd supplies
// the inputs, namely each control's configured address and the list of named hosts, and records
// command lines instead of running them. Each row passes a control, a link and the page holding it
// to OnBrowserBeforeNavigate, then compares the return value and the recorded commands.
class PageWnd : public commandstest::HandlerWnd {
public:
    std::vector<std::wstring> commandLines;
    int OpenCmdLine(const std::wstring& text) override {
        commandLines.push_back(text);
        return 1;
    }
    std::map<UINT, std::wstring> addresses;
    // Looking up with count first keeps the map unchanged; a control with no address set, such as
    // 1295, yields an empty string.
    std::wstring BrowserControlAddress(UINT id) override { return addresses.count(id) ? addresses[id] : L""; }
    std::vector<std::wstring> hosts{L"apps.example.net"};
    std::vector<std::wstring> TrustedPageHosts() override { return hosts; }
};

class PageCommandsTest : public commandstest::CommandsFixture {
protected:
    PageWnd& Create() {
        wnd = std::make_unique<PageWnd>();
        auto& w = static_cast<PageWnd&>(*wnd);
        EXPECT_TRUE(w.CreateMainWindow());
        return w;
    }
};

TEST_F(PageCommandsTest, CommandLinksRunOnlyFromTrustedPages) {
    PageWnd& w = Create();
    // The capital S checks that hosts compare without regard to case, since the first row's page
    // writes the host in lower case and still runs its command.
    w.addresses[203] = L"https://Start.example.com/skin/index.html";
    w.addresses[204] = L"file:///opt/vek/Skins/default/page.html";
    struct Row {
        const char* name;
        UINT control;
        std::wstring url, page;
        bool cancelled;
        std::vector<std::wstring> run;
    };
    const Row rows[] = {
        {"the start page's origin",
         203,
         L"vekcmd:///open%20/media/a%20b.mkv",
         L"https://start.example.com/other?x=1",
         true,
         {L"/open /media/a b.mkv"}},
        {"a named maker host", 203, L"vekcmd:///play", L"https://apps.example.net:443x/", true, {}},
        {"a named maker host exactly",
         203,
         L"vekcmd:///play",
         L"http://APPS.example.net/list",
         true,
         {L"/play"}},
        {"a foreign page is cancelled, nothing runs",
         203,
         L"vekcmd:///add%20/etc/passwd",
         L"https://evil.example.org/",
         true,
         {}},
        {"a look-alike host with user information",
         203,
         L"vekcmd:///play",
         L"https://start.example.com@evil.example.org/",
         true,
         {}},
        {"another port is another origin",
         203,
         L"vekcmd:///play",
         L"https://start.example.com:8443/",
         true,
         {}},
        {"the skin's own local page",
         204,
         L"vekcmd:///play",
         L"file:///opt/vek/Skins/default/other.html",
         true,
         {L"/play"}},
        {"a local page elsewhere", 204, L"vekcmd:///play", L"file:///tmp/drop.html", true, {}},
        {"controls other than the two page controls never run links",
         1295,
         L"vekcmd:///play",
         L"https://start.example.com/",
         true,
         {}},
        {"the scheme in capitals is a command link too",
         203,
         L"VEKCMD:///play",
         L"https://start.example.com/",
         true,
         {L"/play"}},
        {"a foreign page's link in capitals is cancelled, nothing runs",
         203,
         L"VekCmd:///add%20/etc/passwd",
         L"https://evil.example.org/",
         true,
         {}},
        {"ordinary links navigate",
         203,
         L"https://evil.example.org/",
         L"https://start.example.com/",
         false,
         {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        w.commandLines.clear();
        // Cancelling follows from the link's scheme alone, so a command link is cancelled even
        // where its page may not run it.
        EXPECT_EQ(w.OnBrowserBeforeNavigate(r.control, r.url, r.page), r.cancelled);
        // Comparing the whole list also catches a command that runs twice.
        EXPECT_EQ(w.commandLines, r.run);
    }
}

} // namespace
} // namespace pagestest
