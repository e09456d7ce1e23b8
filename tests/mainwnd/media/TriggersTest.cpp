// Triggers by type, on and offline; share addresses; the request's subtitle
// as SAMI; banners handed to the engine with their derived times.

#include "mainwnd/BannerShare.h"
#include "mainwnd/SkinControlIds.h"
#include "online/KezBanner.h"
#include "skin/YXConFlash.h"
#include "filters/yvf/IYvf.h"
#include "tests/mainwnd/media/OpenPathTestSupport.h"

#include <cstring>
#include <fstream>

namespace triggers_test {

using openpathtest::OpenPathFixture;

// Checks which triggers lead to a request, how share addresses are encoded, and how banners get
// their times and come back after a seek. TriggerWnd replaces the connection test with a flag and
// the request with a list, so DispatchTrigger runs its own decisions without a network. The first
// tests use such a window directly, while the banner tests open generated media through the
// OpenPathFixture window. Those keep raw pointers to the banners they put in the request and read
// the results from them after RequestOpen. Banner times are in units of 100 ns, so 10000000 is one
// second.
class TriggerWnd : public CBaseWnd {
public:
    // Modal dialogs are not run in tests: each answers Cancel at once.
    INT_PTR RunModalDialog(CDialog&) override { return IDCANCEL; }
    INT_PTR RunModalSheet(CPropertySheet&) override { return IDCANCEL; }
    bool online = true;
    std::vector<std::wstring> requested;
    bool IsOnlineForTriggers() override { return online; }
    void RequestTriggerUrl(const std::wstring& url) override { requested.push_back(url); }
};

TEST(Triggers, TypesDecideWhatIsRequested) {
    mainwndtest::UseEnglishTexts();
    // No main window is created here, so there is no logo screen and no Flash control for types 1
    // and 2 to find.
    TriggerWnd wnd;
    struct Case {
        bool online;
        const wchar_t* url;
        int type;
        bool requested;
    };
    const Case cases[] = {
        {true, L"http://t.example/a?x=1", 0, false},  // none: traced only
        {true, L"http://t.example/a", 1, false},      // main Flash: no logo screen, no Flash control
        {true, L"http://t.example/a", 2, false},      // no advertisement Flash control
        {true, L"http://t.example/a", 3, true},
        {true, L"https://t.example/a", 4, true},
        {true, L"http://t.example/a", 5, true},
        {true, L"http://t.example/a", 6, true},
        {true, L"http://t.example/a", 7, false},      // not defined
        {false, L"http://t.example/a", 4, false},     // offline
        {true, L"not a url", 4, false},
        {true, L"file:///etc/passwd", 4, false},      // only web addresses
        {true, L"ftp://t.example/a", 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.online);
        wnd.online = c.online;
        // Emptied for each case, so the size checked below counts this dispatch alone.
        wnd.requested.clear();
        wnd.DispatchTrigger(c.url, c.type);
        EXPECT_EQ(wnd.requested.size(), c.requested ? 1u : 0u);
        if (c.requested) { EXPECT_EQ(wnd.requested[0], c.url); }
    }
    // The unconditional form asks no connection and no Flash control.
    wnd.online = false;
    wnd.requested.clear();
    // Types 1 and 2 go out here although no Flash control exists, and type 6, which
    // DispatchTrigger requests when online, does not; 0, 6 and 7 add nothing, which leaves five.
    for (int type = 0; type <= 7; ++type) wnd.DispatchTriggerAlways(L"http://t.example/m", type);
    EXPECT_EQ(wnd.requested.size(), 5u); // types 1 to 5
}

TEST(Triggers, ShareAddressesKeepTheLinkAndMessageInsideTheirValues) {
    const std::wstring link = L"http://ad.example/p?a=1&b=2#top";
    const std::wstring facebook = mainwnd::MakeShareAddress(L"facebook", link, L"Hi & bye");
    // The link's own & becomes %26 and its # becomes %23. Left raw, the & would start another
    // parameter and the # would cut off the rest as a fragment, losing the message.
    EXPECT_EQ(facebook, L"https://www.facebook.com/sharer/sharer.php?u=http%3A%2F%2Fad%2Eexample%2Fp%3Fa%3D1%26b%3D2%23top"
                        L"&t=Hi%20%26%20bye");
    const std::wstring twitter = mainwnd::MakeShareAddress(L"twitter", link, L"\uD55C");
    EXPECT_EQ(twitter.find(L'#'), std::wstring::npos);
    // U+D55C is ED 95 9C in UTF-8, and each byte is escaped on its own. The %20 is the space that
    // joins the message to the link.
    EXPECT_NE(twitter.find(L"/intent/tweet?text=%ED%95%9C%20http%3A"), std::wstring::npos);
    const std::wstring kakao = mainwnd::MakeShareAddress(L"kakaoStory", link, L"m");
    EXPECT_NE(kakao.find(L"/s/login?continue="), std::wstring::npos);
    // One query key at the top level: everything after it is one encoded value.
    EXPECT_EQ(kakao.find(L'&'), std::wstring::npos);
    EXPECT_EQ(kakao.find(L'#'), std::wstring::npos);
    // A service name that is not known gives an empty address.
    EXPECT_EQ(mainwnd::MakeShareAddress(L"etc", link, L"m"), L"");
    // Letters and digits stay as they are; even - _ . ~, which a URL may carry unescaped, are
    // encoded.
    EXPECT_EQ(mainwnd::PercentEncodeQueryValue(L"aZ9-_.~ "), L"aZ9%2D%5F%2E%7E%20");
}

// The main Flash trigger counts the idle screen's Flash only: while the video
// window holds a picture of its own in its place, nothing is requested.
TEST(Triggers, TheMainFlashTriggerWaitsWhileTheVideoWindowHoldsAPictureOfItsOwn) {
    mainwndtest::UseEnglishTexts();
    // The headless backend is chosen before any window is created, so the test needs no display.
    ASSERT_TRUE(vek::user::SelectBackend(vek::user::Backend::Headless));
    g_setting.Reset(false);
    g_setting.bNoticeNoSoundCard = 0;
    g_setting.bRecentPlayList = 0;
    g_setting.bSkinRandom = 0;
    g_setting.bLogoRandom = 0;
    const std::string picture = mediatest::MakeMedia(
        "media-trigger-logo.bmp", {"-f", "lavfi", "-i", "color=c=red:size=16x16", "-frames:v", "1"});
    if (picture.empty()) GTEST_SKIP() << "ffmpeg cannot make the picture";
    TriggerWnd wnd;
    ASSERT_TRUE(wnd.CreateMainWindow());
    if (!wnd.GetVideoWnd()->m_hWnd) {
        ASSERT_TRUE(wnd.GetVideoWnd()->CreateVideoWindow(&wnd, RECT{0, 0, 320, 240}));
    }
    // The control lives on the stack and the window's map holds a bare pointer to it, so the entry
    // has to be taken out before this function ends.
    YXConFlash flash(nullptr);
    // Asked with count first, because operator[] would add a null entry for a missing control.
    YXConBase* saved =
        wnd.m_skinControls.count(mainwnd::kSkinFlash1) ? wnd.m_skinControls[mainwnd::kSkinFlash1] : nullptr;
    wnd.m_skinControls[mainwnd::kSkinFlash1] = &flash;
    wnd.m_bLogoScreen = 1;
    wnd.online = true;
    const std::wstring url = L"http://t.example/main";

    // An empty path leaves the video window without a picture. With the connection, the logo
    // screen and the Flash control in place, the picture is then the one condition that changes
    // between the dispatches.
    wnd.GetVideoWnd()->ShowImageFile(L"");
    wnd.DispatchTrigger(url, 1);
    EXPECT_EQ(wnd.requested, std::vector<std::wstring>{url});
    wnd.requested.clear();
    ASSERT_TRUE(wnd.GetVideoWnd()->ShowImageFile(vek::text::Utf8ToWide(picture)));
    wnd.DispatchTrigger(url, 1);
    EXPECT_TRUE(wnd.requested.empty()) << "sent while the video window shows its own picture";
    // Without a picture again it is sent.
    wnd.GetVideoWnd()->ShowImageFile(L"");
    wnd.DispatchTrigger(url, 1);
    EXPECT_EQ(wnd.requested.size(), 1u);

    // Put back before DestroyWindow, so that the closing window does not meet the test's local
    // control. A control that was not there before is erased rather than left as null.
    if (saved)
        wnd.m_skinControls[mainwnd::kSkinFlash1] = saved;
    else
        wnd.m_skinControls.erase(mainwnd::kSkinFlash1);
    wnd.DestroyWindow();
}

class BannerOverlays : public OpenPathFixture {};

TEST_F(BannerOverlays, SubtitleAsSamiByExtension) {
    const std::string folder = mediatest::TempDir();
    auto make = [&](const std::string& name) {
        const std::string path = folder + "/" + name;
        std::ofstream(path) << "<SAMI></SAMI>";
        return vek::text::Utf8ToWide(path);
    };
    const std::wstring smi = make("media-sub.smi"), smil = make("media-sub.smil"), upper = make("media-SUB.SMI"),
                       txt = make("media-sub.txt");
    wnd->m_pOpenMediaSrc = new COpenMediaSrc;
    struct Case {
        std::wstring subtitle;
        std::wstring expected;
    };
    // The extension is compared in lower case exactly, so an existing .SMI file gives nothing, and
    // a .smi path must name a file that exists.
    const Case cases[] = {
        {smi, smi}, {smil, smil}, {upper, L""}, {txt, L""}, {L"/nonexistent/media.smi", L""}, {L"", L""},
    };
    for (const Case& c : cases) {
        wnd->m_pOpenMediaSrc->m_strSubtitle = c.subtitle;
        EXPECT_EQ(wnd->GetSubtitlePathForMedia(0), c.expected) << vek::text::WideToUtf8(c.subtitle);
        EXPECT_EQ(wnd->GetSubtitlePathForMedia(1), c.expected) << vek::text::WideToUtf8(c.subtitle);
    }
    // The test made this request itself and frees it here; the pointer is cleared so that neither
    // the last check nor the fixture's window sees a deleted object.
    delete wnd->m_pOpenMediaSrc;
    wnd->m_pOpenMediaSrc = nullptr;
    EXPECT_EQ(wnd->GetSubtitlePathForMedia(0), L"");
}

TEST_F(BannerOverlays, BannersPlacedByPercentGetTheirTimesAndEveryRectangleIsAskedAgain) {
    const std::string path = mainwndtest::MakeBarsAndTone("media-banners.mp4", 20);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    auto* request = new COpenMediaSrc;
    request->m_strPath = vek::text::Utf8ToWide(path);
    request->m_bAutoPlay = 0;
    auto* text = new CKezTextBanner;
    text->m_strText = L"banner";
    // A stop of 0 together with a duration leaves the end to be derived: on a 20 s file, 10
    // percent starts the text at 2 s and its 5 s end it at 7 s.
    text->m_llStop = 0;
    text->m_llDuration = 50000000; // 5 s
    text->m_nStartPercent = 10;
    auto* group = new CKezGroupBanner;
    group->m_nId = 32549; // the share panel starts hidden
    group->m_llStop = 0;
    group->m_llDuration = 30000000; // 3 s
    group->m_nStartPercent = 20;
    auto* missing = new CKezImageBanner;
    missing->m_strImage = L"/nonexistent/media.bmp";
    missing->m_llStop = 0;
    missing->m_llDuration = 10;
    // The null entry checks that a gap in the list is passed over while still keeping its index.
    request->m_arrBanners = {text, nullptr, group, missing};
    ASSERT_EQ(wnd->RequestOpen(request), 1);
    ASSERT_EQ(wnd->State(), MLS_OPEN);
    const LONGLONG duration = wnd->Graph()->GetDuration();
    // Divides before multiplying, as the expected value must round the same way: a duration of
    // 200000050 gives 20000000 here, but 20000005 if multiplied first.
    EXPECT_EQ(text->m_llStart, duration / 100 * 10);
    EXPECT_EQ(text->m_llStop, text->m_llStart + 50000000);
    EXPECT_EQ(missing->m_llStop, 0); // an image without its picture keeps its times
    // The group's record in the video filter carries its time window.
    EXPECT_EQ(group->m_llStart, duration / 100 * 20);
    vek::ComPtr<IBaseFilter> filter = wnd->Graph()->GetVideoFilter();
    ASSERT_TRUE(filter);
    vek::ComPtr<IYvf> yvf;
    ASSERT_EQ(filter->QueryInterface(IID_IYvf, reinterpret_cast<void**>(yvf.GetAddressOf())), S_OK);
    GROUPOVERLAYINFO recorded{};
    ASSERT_EQ(yvf->getGroupOverlayInfo(32549, &recorded), S_OK);
    LONGLONG recordedStart = 0, recordedStop = 0;
    // Each time is a 64-bit value stored across the carried array, the start from element 0 and
    // the stop from element 2; memcpy reads them without alignment or aliasing trouble.
    std::memcpy(&recordedStart, &recorded.carried[0], sizeof recordedStart);
    std::memcpy(&recordedStop, &recorded.carried[2], sizeof recordedStop);
    EXPECT_EQ(recordedStart, group->m_llStart);
    EXPECT_EQ(recordedStop, group->m_llStart + 30000000);
    EXPECT_EQ(group->m_bShown, 0);
    ASSERT_EQ(request->m_arrBannerRects.size(), 4u);
    // There is one rectangle for each list entry, the null one included; index 1 is left out
    // because no banner stands behind it.
    for (size_t i : {0u, 2u, 3u}) {
        const RECT& r = request->m_arrBannerRects[i];
        EXPECT_EQ(r.left, -1);
        EXPECT_EQ(r.bottom, -1);
    }
    EXPECT_EQ(wnd->HasActiveBanner(0), 1);
    // At position 0 no banner's window is open yet (the group's starts at 0).
    EXPECT_EQ(wnd->HasActiveBanner(1), 1);
    // One unit past position 0 is enough to count as not started. The text banner's start was
    // already derived as about 2 s, so no banner's time has come and the answer turns to 0.
    group->m_llStart = 1;
    missing->m_llStart = 1;
    EXPECT_EQ(wnd->HasActiveBanner(1), 0);
}

} // namespace triggers_test

namespace triggers_test {

TEST_F(BannerOverlays, SeekingBeforeAClosedGroupBringsItBackAndClosesTheSharePanel) {
    const std::string path = mainwndtest::MakeBarsAndTone("media-banner-seek.mp4", 20);
    if (path.empty()) GTEST_SKIP() << "ffmpeg cannot make the media";
    auto* request = new COpenMediaSrc;
    request->m_strPath = vek::text::Utf8ToWide(path);
    request->m_bAutoPlay = 0;
    auto* share = new CKezGroupBanner;
    share->m_nId = 32549;
    auto* early = new CKezGroupBanner; // closed for now, starts at 4 s
    early->m_nId = 700;
    auto* late = new CKezGroupBanner; // closed for now, starts at 12 s
    late->m_nId = 701;
    auto* gone = new CKezGroupBanner; // hidden for good
    gone->m_nId = 702;
    request->m_arrBanners = {share, early, late, gone};
    ASSERT_EQ(wnd->RequestOpen(request), 1);
    ASSERT_EQ(wnd->State(), MLS_OPEN);
    // The states are set by hand after the open, because opening hides the share panel and works
    // out start times, which would overwrite values set earlier.
    share->m_bShown = 1;
    early->m_llStart = 40000000;
    late->m_llStart = 120000000;
    gone->m_llStart = 10000000;
    // Shown but not active means closed for now, which a seek may undo; the last group has both
    // flags at 0 and must stay away.
    for (CKezGroupBanner* b : {early, late}) {
        b->m_bShown = 1;
        b->m_bActive = 0;
    }
    gone->m_bShown = 0;
    gone->m_bActive = 0;
    // At 8 s the group starting at 12 s is still ahead and becomes active again, while the one
    // starting at 4 s is already past and stays closed.
    ASSERT_TRUE(wnd->SeekTo(8, 0));
    EXPECT_EQ(share->m_bShown, 0);
    EXPECT_EQ(early->m_bActive, 0) << "its banners started before the new position";
    EXPECT_EQ(late->m_bActive, 1);
    EXPECT_EQ(gone->m_bActive, 0);
    // Going back to 1 s puts the 4 s start ahead again, so that group returns; the one hidden for
    // good does not.
    ASSERT_TRUE(wnd->SeekTo(1, 0));
    EXPECT_EQ(early->m_bActive, 1);
    EXPECT_EQ(gone->m_bActive, 0);
}

} // namespace triggers_test
