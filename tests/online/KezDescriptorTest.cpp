// Online-content descriptors: entries, banners and their timing, groups and
// their ids, the version rule for text banners, the watermark, the switches,
// advertising entries whose VAST document comes from a loopback server, and
// hostile documents.

#include "online/KezInfo.h"

#include "common/PathFunctions.h"
#include "tests/common/FixtureTools.h"
#include "tests/online/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

namespace {

using onlinetest::U8;
using onlinetest::W;

class KezDescriptor : public ::testing::Test {
protected:
    std::unique_ptr<CKezInfo> Load(const std::string& xml, HRESULT expected = S_OK,
                                   const std::string& name = "d.kez") {
        // The file name matters: the loader accepts or refuses the same text depending on its
        // extension.
        const std::string path = dir / name;
        fixture::WriteText(path, xml);
        // A value the loader would not return, so a loader that forgets to set the result fails
        // the check below.
        HRESULT hr = 12345;
        auto info = LoadKezDescriptor(W(path), &hr);
        EXPECT_EQ(hr, expected);
        return info;
    }
    // One entry with these children, in a descriptor of this version.
    std::unique_ptr<CKezInfo> LoadEntry(const std::string& children, const std::string& version = "1.7",
                                        const std::string& entryAttributes = "") {
        // The reference comes first because an entry without one is dropped. The version attribute
        // is written even when empty, so a test that wants none has to call Load itself. Entry
        // attributes must bring their own leading space.
        return Load("<kez Version=\"" + version + "\"><Entry" + entryAttributes + "><Ref Href=\"/m/a.avi\"/>" +
                    children + "</Entry></kez>");
    }
    // GoogleTest builds a new fixture object for each test, so files written by one test are not
    // seen through another's folder.
    fixture::ScratchDir dir;
};

// Gives null when the banner is of another kind, which is how the tests tell image, text and group
// banners apart. The list keeps ownership.
template <class T> T* As(const std::unique_ptr<CKezBanner>& banner) {
    return dynamic_cast<T*>(banner.get());
}

TEST_F(KezDescriptor, ReadsTitleTriggerAndEntryFields) {
    auto info = Load(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<kez Version=\"1.7\">\n"
        " <Title>Channel One</Title>\n"
        " <Trigger Href=\"http://127.0.0.1/opened\"/>\n"
        " <Entry Lkez=\"on\" LkezHost=\"live.example\" ClientSkip=\"No\" StartMs=\"1500\">\n"
        "  <Ref Href=\"http://127.0.0.1/show.mp4\" Sub=\"/s/show.smi\" LiveKez=\"show-7\"/>\n"
        "  <Title>Show</Title><Author>Someone</Author><Copyright>(c) 2024</Copyright>\n"
        "  <Trigger Href=\"http://127.0.0.1/start\" EndHref=\"http://127.0.0.1/end\"/>\n"
        "  <WMark MarkStr=\"ID 42\" StartSec=\"10\" IntervalSec=\"300\" ShowSec=\"5\" ShowPos=\"-2,7\" Extra=\"x\"/>\n"
        "  <Unknown/>\n"
        " </Entry>\n"
        " <Entry><Title>no reference</Title></Entry>\n"
        "</kez>\n");
    EXPECT_EQ(info->m_strTitle, L"Channel One");
    // The descriptor's title fills its path as well; the file's real location does not appear
    // there.
    EXPECT_EQ(info->m_strPath, L"Channel One");
    // A Trigger directly under the root belongs to the descriptor, while one inside an Entry fills
    // that entry's start and end triggers.
    EXPECT_EQ(info->m_strTrigger, L"http://127.0.0.1/opened");
    // The document has two entries, but the second has no Ref and is dropped. The unknown element
    // in the first does not disturb its neighbours.
    ASSERT_EQ(info->m_arrEntries.size(), 1u);
    const CKezEntry& e = *info->m_arrEntries[0];
    EXPECT_EQ(e.m_bLiveCommand, 1);
    EXPECT_EQ(e.m_strLiveHost, L"live.example");
    EXPECT_EQ(e.m_bClientSkip, 0);
    EXPECT_EQ(e.m_nStartMs, 1500);
    EXPECT_EQ(e.m_strPath, L"http://127.0.0.1/show.mp4");
    EXPECT_EQ(e.m_strSubtitle, L"/s/show.smi");
    EXPECT_EQ(e.m_strLiveInfo, L"show-7");
    EXPECT_EQ(e.m_strTitle, L"Show");
    EXPECT_EQ(e.m_strAuthor, L"Someone");
    EXPECT_EQ(e.m_strCopyright, L"(c) 2024");
    EXPECT_EQ(e.m_strStartTrigger, L"http://127.0.0.1/start");
    EXPECT_EQ(e.m_strEndTrigger, L"http://127.0.0.1/end");
    EXPECT_EQ(e.m_bAdvert, 0);
    ASSERT_NE(e.m_pWaterMark, nullptr);
    EXPECT_EQ(e.m_pWaterMark->m_strText, L"ID 42");
    // Watermark times keep their value in seconds, unlike banner times, which are converted to a
    // finer unit.
    EXPECT_EQ(e.m_pWaterMark->m_nFirstDelay, 10);
    EXPECT_EQ(e.m_pWaterMark->m_nRepeat, 300);
    EXPECT_EQ(e.m_pWaterMark->m_nShowTime, 5);
    // ShowPos splits at the comma and keeps the sign, so "-2,7" gives -2 and 7.
    EXPECT_EQ(e.m_pWaterMark->m_nPosX, -2);
    EXPECT_EQ(e.m_pWaterMark->m_nPosY, 7);
    EXPECT_EQ(e.m_pWaterMark->m_strNotice, L"");
}

// Each row lists attributes and the three expected switches. "ON", "no" and "pelmar" differ from
// the recognised words only in case, so that row gives the same result as no attributes: 0, 1, 0.
// The advertising type itself is not in the table, because such an entry reads its reference as a
// VAST document and "/m/a.avi" is none.
TEST_F(KezDescriptor, SwitchesCompareExactly) {
    struct Case {
        const char* attributes;
        int live, skip, advert;
    } cases[] = {
        {"", 0, 1, 0},
        {" Lkez=\"ON\" ClientSkip=\"no\" Type=\"pelmar\"", 0, 1, 0},
        {" Lkez=\"on\" ClientSkip=\"No\"", 1, 0, 0},
        {" ClientSkip=\"Yes\"", 0, 1, 0},
    };
    for (const Case& c : cases) {
        auto info = LoadEntry("", "1.7", c.attributes);
        ASSERT_EQ(info->m_arrEntries.size(), 1u) << c.attributes;
        const CKezEntry& e = *info->m_arrEntries[0];
        EXPECT_EQ(e.m_bLiveCommand, c.live) << c.attributes;
        EXPECT_EQ(e.m_bClientSkip, c.skip) << c.attributes;
        EXPECT_EQ(e.m_bAdvert, c.advert) << c.attributes;
        // -1 stands for a missing StartMs, which keeps it apart from an explicit start at 0.
        EXPECT_EQ(e.m_nStartMs, -1);
    }
}

TEST_F(KezDescriptor, FailuresLeaveAnEmptyObject) {
    // Failure is reported through the result code while the returned object still exists, so
    // callers may look into it without a null check. Here the only entry is dropped for lack of a
    // reference, and a descriptor left with no entries counts as failed.
    EXPECT_TRUE(Load("<kez><Entry><Title>only</Title></Entry></kez>", E_FAIL)->m_arrEntries.empty());
    EXPECT_TRUE(Load("<kez><Entry><Ref Href=\"/m/a\"></kez>", E_FAIL)->m_arrEntries.empty()); // XML error
    // The document is well formed; the .xml extension alone makes it fail, as the .tmp case at the
    // end shows.
    EXPECT_TRUE(Load("<kez><Entry><Ref Href=\"/m/a\"/></Entry></kez>", E_FAIL, "d.xml")->m_arrEntries.empty());
    // Starts as success, so E_FAIL below has to come from the loader.
    HRESULT hr = S_OK;
    EXPECT_TRUE(LoadKezDescriptor(W(dir / "missing.kez"), &hr)->m_arrEntries.empty());
    EXPECT_EQ(hr, E_FAIL);
    // A folder with the right extension exists as a path but cannot be read as a descriptor.
    std::filesystem::create_directory(dir / "folder.kez");
    EXPECT_TRUE(LoadKezDescriptor(W(dir / "folder.kez"), &hr)->m_arrEntries.empty());
    EXPECT_EQ(hr, E_FAIL);
    // A downloaded descriptor is read under its temporary name.
    EXPECT_EQ(Load("<kez><Entry><Ref Href=\"/m/a\"/></Entry></kez>", S_OK, "t1.tmp")->m_arrEntries.size(), 1u);
}

// This is not an ordinary version comparison: 2.0 loses its text and group banners while 1.9 and
// 3.8 keep them. The table fits a rule that looks at the digit after the dot and wants at least 7.
// "1." has no such digit and is treated like a missing version.
TEST_F(KezDescriptor, TextAndGroupBannersNeedVersionOneSeven) {
    const std::string banners = "<Banner Href=\"i.png\"/><TBanner Value=\"t\"/><GBanner Size=\"10,20\"/>";
    struct Case {
        const char* version;
        size_t count; // the image banner, then the text and the group banner when kept
    } cases[] = {{"1.7", 3}, {"1.6", 1}, {"2.0", 1}, {"", 1}, {"1.", 1}, {"1.9", 3}, {"3.8", 3}};
    for (const Case& c : cases) {
        // The empty string stands for a descriptor with no Version attribute at all, which
        // LoadEntry cannot produce.
        auto info = c.version[0] ? LoadEntry(banners, c.version)
                                 : Load("<kez><Entry><Ref Href=\"/m/a\"/>" + banners + "</Entry></kez>");
        const auto& list = info->m_arrEntries[0]->m_arrBanners;
        ASSERT_EQ(list.size(), c.count) << c.version;
        // The image banner is outside the version rule, so it comes first in every row.
        EXPECT_NE(As<CKezImageBanner>(list[0]), nullptr);
        if (c.count == 3) {
            EXPECT_NE(As<CKezTextBanner>(list[1]), nullptr);
            EXPECT_NE(As<CKezGroupBanner>(list[2]), nullptr);
        }
    }
}

TEST_F(KezDescriptor, ImageBannerAttributesAndLinks) {
    auto info = LoadEntry(
        "<Banner Href=\"http://127.0.0.1/b.png\" Mask=\"m.png\" Alpha=\"30\" Fade=\"2\" Src=\"1,2,3,4\" Dest=\"5,6\" "
        "Fit=\"1\" StartMs=\"1000\" StopMs=\"5000\" DurationMS=\"250\" Pos=\"10,20\" Margin=\"3\" ScreenWidth=\"800\" "
        "ScreenHeight=\"600\">"
        "<Moreinfo Href=\"http://127.0.0.1/more\" Target=\"_blank\" Command=\"Skip\" Trigger=\"http://127.0.0.1/click\"/>"
        "<Trigger Href=\"http://127.0.0.1/seen\"/></Banner>"
        "<Banner Src=\"7,8\" Pos=\"x\"/>");
    const auto& list = info->m_arrEntries[0]->m_arrBanners;
    ASSERT_EQ(list.size(), 2u);
    const auto* b = As<CKezImageBanner>(list[0]);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_strImage, L"http://127.0.0.1/b.png");
    EXPECT_EQ(b->m_strMask, L"m.png");
    EXPECT_EQ(b->m_nAlpha, 30);
    EXPECT_EQ(b->m_nFade, 2);
    // Src is read as left, top, right, bottom, so "1,2,3,4" puts 1 on the left and 4 at the
    // bottom.
    EXPECT_EQ(b->m_rcSource.left, 1);
    EXPECT_EQ(b->m_rcSource.bottom, 4);
    EXPECT_EQ(b->m_nDestX, 5);
    EXPECT_EQ(b->m_nDestY, 6);
    EXPECT_EQ(b->m_nFit, 1);
    // Milliseconds become units of 100 nanoseconds, a factor of 10000: 1000 gives 10000000 and the
    // duration of 250 gives 2500000.
    EXPECT_EQ(b->m_llStart, 10000000);
    EXPECT_EQ(b->m_llStop, 50000000);
    EXPECT_EQ(b->m_llDuration, 2500000);
    EXPECT_EQ(b->m_nPosX, 10);
    EXPECT_EQ(b->m_nPosY, 20);
    EXPECT_EQ(b->m_nMargin, 3);
    EXPECT_EQ(b->m_nScreenWidth, 800);
    EXPECT_EQ(b->m_nScreenHeight, 0); // a positive width clears the height
    // The Moreinfo child supplies the link, target, command and click trigger. The separate
    // Trigger child supplies the impression address, so a click and a display are reported to
    // different places.
    EXPECT_EQ(b->m_strHref, L"http://127.0.0.1/more");
    EXPECT_EQ(b->m_strTarget, L"_blank");
    EXPECT_EQ(b->m_strCommand, L"Skip");
    EXPECT_EQ(b->m_strClickTrigger, L"http://127.0.0.1/click");
    EXPECT_EQ(b->m_strImpression, L"http://127.0.0.1/seen");
    // Partial lists fill what they give; the rest keeps its defaults.
    const auto* partial = As<CKezImageBanner>(list[1]);
    // Src="7,8" sets left and top, while right stays at -1. Pos="x" is no number and leaves 0.
    // Without StopMs the stop is the largest 64-bit value, so the banner has no end of its own.
    EXPECT_EQ(partial->m_rcSource.left, 7);
    EXPECT_EQ(partial->m_rcSource.top, 8);
    EXPECT_EQ(partial->m_rcSource.right, -1);
    EXPECT_EQ(partial->m_nPosX, 0);
    EXPECT_EQ(partial->m_llStop, LLONG_MAX);
}

TEST_F(KezDescriptor, StartTimeWithoutStartMsPlacesTheBannerByPercentage) {
    auto info = LoadEntry("<Banner StartTime=\"50\" DurationMS=\"3000\" StopMs=\"9000\"/>"
                          "<Banner StartTime=\"50\" StartMs=\"2000\" StopMs=\"9000\"/>");
    const auto& list = info->m_arrEntries[0]->m_arrBanners;
    // With StartTime and no StartMs the banner is placed by percentage: start and stop are both 0,
    // even though StopMs says 9000, and the duration of 3000 ms is kept as 30000000.
    EXPECT_EQ(list[0]->m_nStartPercent, 50);
    EXPECT_EQ(list[0]->m_llStart, 0);
    EXPECT_EQ(list[0]->m_llStop, 0);
    EXPECT_EQ(list[0]->m_llDuration, 30000000);
    // An explicit StartMs wins over StartTime, so the window is the written one, 2000 to 9000 ms.
    EXPECT_EQ(list[1]->m_llStart, 20000000);
    EXPECT_EQ(list[1]->m_llStop, 90000000);
}

TEST_F(KezDescriptor, TextBannerKeepsItsLinkApart) {
    auto info = LoadEntry(
        "<TBanner Value=\"Hello\" FontFace=\"Arial\" FontSize=\"14\" Bold=\"1\" Italic=\"1\" Align=\"2\" "
        "Size=\"320,40\" Color=\"FF8000\" ShadowColor=\"00ff00\" OutlineColor=\"zz\" OutlineWidth=\"1.5\" "
        "ShadowDepth=\"2.25\" SpaceChar=\"1\" SpaceLine=\"30\" Fade=\"4\" Alpha=\"10\">"
        "<Moreinfo Href=\"http://127.0.0.1/t\"/></TBanner><TBanner/>");
    const auto& list = info->m_arrEntries[0]->m_arrBanners;
    const auto* t = As<CKezTextBanner>(list[0]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->m_strText, L"Hello");
    EXPECT_EQ(t->m_strFontFace, L"Arial");
    EXPECT_EQ(t->m_nFontSize, 14);
    EXPECT_EQ(t->m_bBold, 1);
    EXPECT_EQ(t->m_bItalic, 1);
    EXPECT_EQ(t->m_nAlign, 2);
    EXPECT_EQ(t->m_nWidth, 320);
    EXPECT_EQ(t->m_nHeight, 40);
    // Colours are hexadecimal with red in the highest byte, in either letter case: "FF8000"
    // becomes 0xFF8000. Text that is not hexadecimal, such as "zz", gives 0.
    EXPECT_EQ(t->m_clrText, 0xFF8000u);
    EXPECT_EQ(t->m_clrShadow, 0x00FF00u);
    EXPECT_EQ(t->m_clrOutline, 0u);
    EXPECT_DOUBLE_EQ(t->m_dOutlineWidth, 1.5);
    EXPECT_DOUBLE_EQ(t->m_dShadowDepth, 2.25);
    EXPECT_EQ(t->m_nSpaceChar, 1);
    EXPECT_EQ(t->m_nSpaceLine, 30);
    // On a text banner the Moreinfo address goes to m_strLink, where an image banner would put it
    // in m_strHref.
    EXPECT_EQ(t->m_strLink, L"http://127.0.0.1/t");
    EXPECT_EQ(t->m_strHref, L""); // never a click area
    // A TBanner without attributes is still kept, with nonzero defaults for font size and spacing.
    const auto* defaults = As<CKezTextBanner>(list[1]);
    EXPECT_EQ(defaults->m_nSpaceChar, 5);
    EXPECT_EQ(defaults->m_nSpaceLine, 20);
    EXPECT_EQ(defaults->m_nFontSize, 10);
}

TEST_F(KezDescriptor, GroupsTakeDescendingIdsAndClampTheirMembers) {
    auto info = LoadEntry(
        "<GBanner StartMs=\"1000\" StopMs=\"8000\" ScreenHeight=\"480\" Pos=\"1,2\" Size=\"100,50\" Margin=\"4\">"
        " <Banner Href=\"a.png\" StartMs=\"0\" StopMs=\"5000\" Margin=\"9\" ScreenWidth=\"720\"/>"
        " <TBanner Value=\"late\" StartMs=\"9000\" StopMs=\"12000\"/>"
        " <Other/>"
        "</GBanner>"
        "<GBanner StartTime=\"20\" DurationMS=\"4000\" ScreenWidth=\"720\">"
        " <Banner Href=\"b.png\" StartMs=\"100\" StopMs=\"300\"/>"
        " <TBanner Value=\"text\" StartMs=\"100\"/>"
        "</GBanner>");
    const auto& list = info->m_arrEntries[0]->m_arrBanners;
    ASSERT_EQ(list.size(), 6u); // members come before their group
    const auto* first = As<CKezImageBanner>(list[0]);
    ASSERT_NE(first, nullptr);
    // Group ids start at 32548 and go down by one for each group. Members carry the id of their
    // group, which is what ties them together in the flat list.
    EXPECT_EQ(first->m_nId, 32548);
    // The member's 0 to 5000 ms meets the group's 1000 to 8000 ms, which leaves 1000 to 5000 ms.
    EXPECT_EQ(first->m_llStart, 10000000); // the later of the two starts
    EXPECT_EQ(first->m_llStop, 50000000);  // the earlier of the two stops
    // The member's own margin of 9 and screen width of 720 are overridden; the margin of 4 stays
    // on the group itself.
    EXPECT_EQ(first->m_nMargin, 0);
    EXPECT_EQ(first->m_nScreenWidth, 0); // the group's screen height takes over
    const auto* late = As<CKezTextBanner>(list[1]);
    EXPECT_EQ(late->m_nId, 32548);
    // The member asks for 9000 to 12000 ms but the group stops at 8000, so nothing is left in
    // common. Both ends become 0 instead of a start that lies after the stop.
    EXPECT_EQ(late->m_llStart, 0); // after the group's end: no window
    EXPECT_EQ(late->m_llStop, 0);
    const auto* group = As<CKezGroupBanner>(list[2]);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->m_nId, 32548);
    EXPECT_EQ(group->m_nWidth, 100);
    EXPECT_EQ(group->m_nHeight, 50);
    EXPECT_EQ(group->m_nMargin, 4);

    const auto* byPercent = As<CKezImageBanner>(list[3]);
    // The second group takes the next id down.
    EXPECT_EQ(byPercent->m_nId, 32547);
    // An image in a group placed by percentage takes over the group's 20 percent and its duration
    // of 4000 ms, or 40000000. Its own 100 to 300 ms are discarded.
    EXPECT_EQ(byPercent->m_nStartPercent, 20);
    EXPECT_EQ(byPercent->m_llDuration, 40000000);
    EXPECT_EQ(byPercent->m_llStart, 0);
    EXPECT_EQ(byPercent->m_llStop, 0);
    const auto* textInPercentGroup = As<CKezTextBanner>(list[4]);
    EXPECT_EQ(textInPercentGroup->m_nId, 32547);
    EXPECT_EQ(textInPercentGroup->m_llStart, 0); // clamped into the group's empty window
    EXPECT_EQ(textInPercentGroup->m_llStop, 0);
    EXPECT_EQ(As<CKezGroupBanner>(list[5])->m_nId, 32547);
}

TEST_F(KezDescriptor, GroupMembersStayWhenTheGroupIsDroppedByVersion) {
    // Version 1.6 drops the group banner but not the image inside it. The member still carries the
    // group's id, so an id may be present in the list without any group banner that owns it.
    auto info = LoadEntry("<GBanner><Banner Href=\"a.png\"/></GBanner>", "1.6");
    const auto& list = info->m_arrEntries[0]->m_arrBanners;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->m_nId, 32548);
}

TEST_F(KezDescriptor, HostileValuesStayBounded) {
    // Times beyond the 64-bit range saturate; ids run out instead of wrapping.
    std::string groups;
    // More groups than there are ids: counting down from 32548 to 0 serves 32549 groups, and the
    // rest have to share one value.
    for (int i = 0; i < 33000; ++i) groups += "<GBanner/>";
    auto info = LoadEntry("<Banner StartMs=\"1000000000000000\" StopMs=\"-99999999999999999999\" "
                          "DurationMS=\"99999999999999999999\" Pos=\"9999999999,-9999999999\"/>" +
                          groups + "<GBanner><Banner Href=\"last.png\"/></GBanner>" + "<TBanner Value=\"" +
                          std::string(1 << 20, 'v') + "\"/>");
    const auto& list = info->m_arrEntries[0]->m_arrBanners;
    // 1000000000000000 ms times 10000 is 10 to the power of 19, above the largest 64-bit value of
    // about 9.22 times 10 to the power of 18, so the conversion has to clamp. The stop and
    // duration are already out of range as written numbers.
    EXPECT_EQ(list[0]->m_llStart, LLONG_MAX);
    EXPECT_EQ(list[0]->m_llStop, LLONG_MIN);
    EXPECT_EQ(list[0]->m_llDuration, LLONG_MAX);
    // Positions clamp to the 32-bit range in the same way, in both directions.
    EXPECT_EQ(list[0]->m_nPosX, INT_MAX);
    EXPECT_EQ(list[0]->m_nPosY, INT_MIN);
    // Index 0 is the plain banner, so the group at index k has id 32549 - k. Index 32549 gets the
    // last id, 0, and from index 32550 on the id stays at -1.
    EXPECT_EQ(list[1]->m_nId, 32548);
    EXPECT_EQ(list[32549]->m_nId, 0);
    EXPECT_EQ(list[32550]->m_nId, -1);
    // The list ends with the image, then its group, then the text banner, because members come
    // before their group. That puts the image third from the end.
    const auto* last = As<CKezImageBanner>(list[list.size() - 3]);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->m_strImage, L"last.png");
    EXPECT_EQ(last->m_nId, -1);
    const auto* big = As<CKezTextBanner>(list.back());
    ASSERT_NE(big, nullptr);
    // The reader keeps a bounded prefix of an oversized attribute.
    EXPECT_FALSE(big->m_strText.empty());
    EXPECT_LT(big->m_strText.size(), 1u << 20);
    // No character other than "v" appears, so cutting the value adds nothing to it, such as a
    // marker or part of the following markup.
    EXPECT_EQ(big->m_strText.find_first_not_of(L'v'), std::wstring::npos);
}

// ---- advertising entries ----

std::string VastDocument(const std::string& media) {
    // The media address is inserted as it is, so it has to be valid XML text already. The title
    // holds UTF-8 bytes and the document declares no encoding, which XML then reads as UTF-8.
    return "<VAST version=\"2.0\"><Ad id=\"1\"><InLine><AdTitle>Ad \xec\x95\x88\xeb\x85\x95</AdTitle>"
           "<Creatives><Creative><Linear><Duration>15</Duration><TrackingEvents>"
           "<Tracking rt=\"0\" event=\"start\">http://127.0.0.1/t0</Tracking></TrackingEvents>"
           "<MediaFiles><MediaFile>" +
           media + "</MediaFile></MediaFiles></Linear></Creative></Creatives></InLine></Ad></VAST>";
}

TEST_F(KezDescriptor, AnAdvertisingEntryReadsItsVastDocumentFromTheServer) {
    // One address serves a complete document, one serves markup that breaks off, and others answer
    // 404, so a single descriptor covers success, a parse error and a failed download.
    nettest::HttpServer server([](const nettest::HttpRequest& request, nettest::Peer& peer) {
        if (request.target == "/ad.xml")
            peer.Respond(200, VastDocument("http://127.0.0.1/ad.mp4"));
        else if (request.target == "/broken.xml")
            peer.Respond(200, "<VAST><Ad>");
        else
            peer.Respond(404, "");
    });
    // Taken before loading, so the comparison below also catches files left behind by the two
    // advertising entries that fail.
    const auto before = onlinetest::TempFolderFiles();
    auto info = Load("<kez Version=\"1.7\">"
                     "<Entry Type=\"Pelmar\"><Ref Href=\"" + server.Url("/ad.xml") + "\"/></Entry>"
                     "<Entry Type=\"Pelmar\"><Ref Href=\"" + server.Url("/broken.xml") + "\"/></Entry>"
                     "<Entry Type=\"Pelmar\"><Ref Href=\"" + server.Url("/missing.xml") + "\"/></Entry>"
                     "<Entry><Ref Href=\"/m/after.avi\"/></Entry></kez>");
    // The two failing advertising entries are dropped on their own. The good one and the plain
    // entry after them stay, and the descriptor as a whole succeeds.
    ASSERT_EQ(info->m_arrEntries.size(), 2u);
    const CKezEntry& ad = *info->m_arrEntries[0];
    // The address from MediaFile replaces the Ref address, which only led to the VAST document.
    EXPECT_EQ(ad.m_strPath, L"http://127.0.0.1/ad.mp4");
    EXPECT_EQ(ad.m_strTitle, W("Ad 안녕"));
    // Client skipping is off here although the entry has no ClientSkip attribute; an ordinary
    // entry would default to 1.
    EXPECT_EQ(ad.m_bClientSkip, 0);
    // The start tracking address arrives as the impression of one added banner, although the
    // descriptor itself lists no banner.
    ASSERT_EQ(ad.m_arrBanners.size(), 1u);
    EXPECT_EQ(ad.m_arrBanners[0]->m_strImpression, L"http://127.0.0.1/t0");
    EXPECT_EQ(info->m_arrEntries[1]->m_strPath, L"/m/after.avi");
    // The downloads are gone once read.
    EXPECT_EQ(onlinetest::TempFolderFiles(), before);
    // rfind with position 0 can match only at the beginning, so this checks that the header starts
    // with the player's name.
    for (const auto& request : server.Requests()) EXPECT_EQ(request.Header("User-Agent").rfind("VekPlayer", 0), 0u);
}

TEST_F(KezDescriptor, AnAdvertisingEntryMayNameALocalVastDocument) {
    fixture::WriteText(dir / "ad.xml", VastDocument("/m/local-ad.mp4"));
    // The only entry is dropped, so the load fails as a whole, just as for a descriptor without
    // references.
    auto info = Load("<kez><Entry Type=\"Pelmar\"><Ref Href=\"/m/a.avi\"/></Entry></kez>", E_FAIL);
    ASSERT_EQ(info->m_arrEntries.size(), 0u); // "/m/a.avi" is no VAST document
    // The slash binds tighter than the plus signs, so the path is joined before it is placed in
    // the markup.
    auto local = Load("<kez><Entry Type=\"Pelmar\"><Ref Href=\"" + dir / "ad.xml" + "\"/></Entry></kez>");
    ASSERT_EQ(local->m_arrEntries.size(), 1u);
    EXPECT_EQ(local->m_arrEntries[0]->m_strPath, L"/m/local-ad.mp4");
    EXPECT_TRUE(fixture::Exists(dir / "ad.xml")); // a local document is the user's and stays
}

} // namespace
