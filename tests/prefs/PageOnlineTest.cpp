// The VOD page: cache type, size and place, and the SOCKS proxy, all stored
// when the page goes; the proxy fields enabled by the proxy type.

#include "tests/prefs/PrefsTestSupport.h"

#include "app/GlobalSetting.h"
#include "lang/ResourceIds.h"
#include "platform/ui/UiLayer.h"

namespace page_online_test {

using namespace prefs_test;

// Opens the VOD page in a settings frame for tests that all work alike. They fill g_setting, act
// on the page inside WithPage and compare g_setting again once it returns, because the page stores
// its fields on closing. What is checked inside the body is the state of the controls while the
// page is still open.
class OnlinePage : public PrefsFixture {
protected:
    // Category 6 and page 1 are requested from the frame and used again to look up the window and
    // the page object, so these places must change together. IDOK is sent after the body, even if
    // the body returns early, and that is what makes the page store its fields.
    void WithPage(const std::function<void(HWND, CPageSetOnline&)>& body) {
        CSettingDlgMain frame(nullptr);
        frame.m_nRequestCategory = 6;
        frame.m_nRequestPage = 1;
        RunFrame(frame, {[&] {
            HWND page = PageWindow(frame, 6, 1);
            ASSERT_NE(page, nullptr);
            auto* object = dynamic_cast<CPageSetOnline*>(frame.Sheet(6)->Pages()[1]);
            ASSERT_NE(object, nullptr);
            body(page, *object);
            frame.SendMessage(WM_COMMAND, IDOK, 0);
        }});
    }
    // IsWindowVisible also takes the parents into account, so a true result means the page itself
    // is showing too.
    static bool Shown(HWND page, int id) { return IsWindowVisible(GetDlgItem(page, id)) != FALSE; }
};

TEST_F(OnlinePage, CacheTypeSizeAndPlace) {
    // The setting and the list count in opposite directions: type 1 is row 0 here, and choosing
    // row 1 below stores type 0.
    g_setting.nCacheType = 1;
    g_setting.nCacheSize = 134217728;
    g_setting.sCachePath = DefaultStreamCachePath();
    WithPage([&](HWND page, CPageSetOnline& object) {
        ASSERT_FALSE(object.Drives().empty()) << "the cache folder is always offered";
        // A drive entry has no slash at its end here; the slash comes with the file name.
        EXPECT_EQ(object.Drives()[0].drive + L"/__ystream__.ys", DefaultStreamCachePath());
        EXPECT_EQ(Selection(page, IDC_CB_CACHETYPE), 0);
        EXPECT_EQ(ItemText(page, IDC_CB_CACHETYPE, 0), L"Large file cache");
        EXPECT_TRUE(Shown(page, IDC_CB_FCACHESIZE));
        EXPECT_FALSE(Shown(page, IDC_CB_MCACHESIZE));
        EXPECT_EQ(ItemText(page, IDC_CB_FCACHESIZE, Selection(page, IDC_CB_FCACHESIZE)), L"128MB");
        EXPECT_EQ(Selection(page, IDC_CB_CACHEPATH), 0);
        EXPECT_TRUE(Enabled(page, IDC_CB_CACHEPATH));
        // rfind with position 0 can match at the start alone, so this is a prefix test; the text
        // after the dash differs by machine and is left open.
        EXPECT_EQ(ItemText(page, IDC_CB_CACHEPATH, 0).rfind(L"Drive(" + object.Drives()[0].drive + L") - ", 0), 0u);
        ChooseRow(page, IDC_CB_CACHETYPE, 1);
        EXPECT_TRUE(Shown(page, IDC_CB_MCACHESIZE));
        EXPECT_FALSE(Shown(page, IDC_CB_FCACHESIZE));
        EXPECT_EQ(ItemText(page, IDC_CB_MCACHESIZE, Selection(page, IDC_CB_MCACHESIZE)), L"8MB")
            << "128 MiB is no memory size: its first row";
        EXPECT_FALSE(Enabled(page, IDC_CB_CACHEPATH));
        EXPECT_EQ(g_setting.nCacheType, 1) << "stored when the page goes";
    });
    // The stored type was still 1 inside the body; closing the page turned row 1 into 0.
    EXPECT_EQ(g_setting.nCacheType, 0);
    // 8 * 1048576 = 8388608, the first memory size, taken because 128MB is not in that list.
    EXPECT_EQ(g_setting.nCacheSize, 8388608);
    EXPECT_EQ(g_setting.sCachePath, DefaultStreamCachePath());
    // Another place, when this machine has one the user can write.
    g_setting.nCacheType = 1;
    WithPage([&](HWND page, CPageSetOnline& object) {
        // Chosen before the early return below, so the size check after the page has closed holds
        // on a machine with a single drive too.
        ChooseRow(page, IDC_CB_FCACHESIZE, 4);
        if (object.Drives().size() < 2) return;
        ChooseRow(page, IDC_CB_CACHEPATH, 1);
        const std::wstring folder = object.Drives()[1].drive;
        // Emptied first, so that the comparison below can succeed only if Apply wrote the path.
        g_setting.sCachePath.clear();
        object.Apply();
        // The root already ends in a slash: "/" gives "/__ystream__.ys", while "/data" would give
        // "/data/__ystream__.ys".
        EXPECT_EQ(g_setting.sCachePath, folder + (folder == L"/" ? L"" : L"/") + L"__ystream__.ys");
    });
    // Row 4 of the file sizes is 1024 MiB, that is 1024 * 1048576 bytes.
    EXPECT_EQ(g_setting.nCacheSize, 1073741824);
}

TEST_F(OnlinePage, ProxyFieldsFollowTheTypeAndLogonNeedsBoth) {
    struct Case {
        int type;
        const wchar_t* user;
        const wchar_t* pass;
        bool serverOn, userOn;
        // Expected bUseSocks5Logon: 1 when both user and password have text, whatever the proxy
        // type, as the first row shows with type 0.
        int logon;
    };
    const Case cases[] = {
        {0, L"me", L"secret", false, false, 1}, // texts kept and stored even when unused
        {1, L"me", L"", true, false, 0},
        {2, L"me", L"", true, true, 0},
        {2, L"me", L"secret", true, true, 1},
    };
    for (const Case& c : cases) {
        g_setting.nProxyType = c.type;
        g_setting.sProxyHost = L"proxy.example";
        g_setting.nProxyPort = 1080;
        g_setting.sProxyUser = c.user;
        g_setting.sProxyPass = c.pass;
        // Neither 0 nor 1, so a page that left the field unwritten would fail the logon check.
        g_setting.bUseSocks5Logon = -1;
        WithPage([&](HWND page, CPageSetOnline&) {
            EXPECT_EQ(Selection(page, IDC_CB_PROXYTYPE), c.type);
            EXPECT_EQ(Enabled(page, IDC_ED_SERVER), c.serverOn);
            EXPECT_EQ(Enabled(page, IDC_ED_PORT), c.serverOn);
            EXPECT_EQ(Enabled(page, IDC_ED_USER), c.userOn);
            EXPECT_EQ(Enabled(page, IDC_ED_PASS), c.userOn);
            EXPECT_TRUE(GetWindowLongW(GetDlgItem(page, IDC_ED_PASS), GWL_STYLE) & ES_PASSWORD);
        });
        EXPECT_EQ(g_setting.nProxyType, c.type);
        EXPECT_EQ(g_setting.sProxyHost, L"proxy.example");
        EXPECT_EQ(g_setting.nProxyPort, 1080);
        EXPECT_EQ(g_setting.sProxyPass, c.pass);
        EXPECT_EQ(g_setting.bUseSocks5Logon, c.logon);
    }
    // Starts from what the last case left, type 2 and port 1080. Row 0 disables the server field
    // at once, yet text put into the disabled field is still stored on closing.
    WithPage([&](HWND page, CPageSetOnline&) {
        ChooseRow(page, IDC_CB_PROXYTYPE, 0);
        EXPECT_FALSE(Enabled(page, IDC_ED_SERVER));
        SetDlgItemTextW(page, IDC_ED_SERVER, L"other.example");
    });
    EXPECT_EQ(g_setting.nProxyType, 0);
    EXPECT_EQ(g_setting.nProxyPort, 1080);
    EXPECT_EQ(g_setting.sProxyHost, L"other.example");
    EXPECT_TRUE(vek::ui::testing::MessageBoxesShown().empty());
}

TEST_F(OnlinePage, APortThatIsNoNumberIsRefusedWithTheStandardMessageAndTheRestIsStored) {
    g_setting.nProxyType = 1;
    g_setting.sProxyHost = L"proxy.example";
    g_setting.nProxyPort = 1080;
    vek::ui::testing::ClearScript();
    WithPage([&](HWND page, CPageSetOnline&) {
        // Setting the texts raises no message; the change of type does, as it reads the fields.
        // Hence one message after three actions.
        SetDlgItemTextW(page, IDC_ED_PORT, L"10x80");
        SetDlgItemTextW(page, IDC_ED_SERVER, L"other.example");
        ChooseRow(page, IDC_CB_PROXYTYPE, 2);
        const auto shown = vek::ui::testing::MessageBoxesShown();
        ASSERT_EQ(shown.size(), 1u) << "the selection change exchanges the fields";
        EXPECT_EQ(shown[0].text, L"Please enter an integer.");
        // Blanks around the number are accepted: this is stored as 8080, and closing the page adds
        // no second message.
        SetDlgItemTextW(page, IDC_ED_PORT, L" 8080 ");
    });
    EXPECT_EQ(vek::ui::testing::MessageBoxesShown().size(), 1u);
    EXPECT_EQ(g_setting.nProxyType, 2);
    EXPECT_EQ(g_setting.nProxyPort, 8080);
    EXPECT_EQ(g_setting.sProxyHost, L"other.example");
    // Left as no number when the page goes: the message once more, the stored port kept.
    vek::ui::testing::ClearScript();
    WithPage([&](HWND page, CPageSetOnline&) {
        // An empty port counts as no integer. The port stays 8080 from the pass before, while the
        // user name entered beside it is stored.
        SetDlgItemTextW(page, IDC_ED_PORT, L"");
        SetDlgItemTextW(page, IDC_ED_USER, L"me");
    });
    ASSERT_EQ(vek::ui::testing::MessageBoxesShown().size(), 1u);
    EXPECT_EQ(vek::ui::testing::MessageBoxesShown()[0].text, L"Please enter an integer.");
    EXPECT_EQ(g_setting.nProxyPort, 8080);
    EXPECT_EQ(g_setting.sProxyUser, L"me");
}

} // namespace page_online_test
