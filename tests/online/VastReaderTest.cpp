// The VAST reader: the linear ad's media and duration, tracking points and the
// pay time, the click-through, icons, the share panel with its plate picture,
// tickers, mandatory elements, and hostile documents.

#include "online/VastReader.h"

#include "common/PathFunctions.h"
#include "online/KezInfo.h"
#include "tests/common/FixtureTools.h"
#include "tests/online/OnlineTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <tuple>

namespace {

using onlinetest::U8;
using onlinetest::W;

// Checks ReadVastDocument by feeding it small XML documents and looking at what it leaves in a
// CKezEntry. Vast, Icon and SharePanel build the text, VastReader::Read writes it to a scratch
// file and parses it into a new entry, and the tests then walk the entry's banner list, whose
// order they rely on. This cast gives them the fields of a concrete banner kind, and null if the
// banner is of another kind. The last test calls the bitmap writer directly.
template <class T> T* BannerAs(const std::unique_ptr<CKezBanner>& banner) {
    return dynamic_cast<T*>(banner.get());
}

// A document whose Linear element holds `linear` after its Duration; the
// rest is the least a readable ad has.
std::string Vast(const std::string& linear, const std::string& duration = "<Duration>30</Duration>",
                 const std::string& events = "", const std::string& ad = "id=\"7\"") {
    // The TrackingEvents element is written even when `events` is empty, because the reader
    // refuses an ad that lacks it. The title, error address and media file are fixed, so tests can
    // compare against them.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><VAST version=\"2.0\"><Ad " + ad +
           "><InLine><AdTitle>Title</AdTitle><Error>http://127.0.0.1/err</Error><Creatives><Creative><Linear>" +
           duration + "<TrackingEvents>" + events +
           "</TrackingEvents><MediaFiles><MediaFile>http://127.0.0.1/ad.mp4</MediaFile></MediaFiles>" + linear +
           "</Linear></Creative></Creatives></InLine></Ad></VAST>";
}

// Holds one scratch folder and the entry of the latest Read. Since the entry owns its banners, a
// banner pointer or reference taken from one Read must not be used after the next.
class VastReader : public ::testing::Test {
protected:
    // Overwrites the same ad.xml and starts from a new entry each time, so nothing from an earlier
    // document can leak into the result. Returns the reader's own answer, 1 for a readable ad and
    // 0 for a refused one.
    int Read(const std::string& document) {
        const std::string path = dir / "ad.xml";
        fixture::WriteText(path, document);
        entry = std::make_unique<CKezEntry>();
        return ReadVastDocument(W(path), entry.get());
    }
    const std::vector<std::unique_ptr<CKezBanner>>& Banners() const { return entry->m_arrBanners; }
    fixture::ScratchDir dir;
    std::unique_ptr<CKezEntry> entry;
};

// The media address, title and error address go into the entry itself. Banners come only from the
// optional parts, so the bare document leaves the list empty.
TEST_F(VastReader, TheLinearAdBecomesTheEntrysMedia) {
    ASSERT_EQ(Read(Vast("")), 1);
    EXPECT_EQ(entry->m_strPath, L"http://127.0.0.1/ad.mp4");
    EXPECT_EQ(entry->m_strTitle, L"Title");
    EXPECT_EQ(entry->m_strErrorUrl, L"http://127.0.0.1/err");
    EXPECT_EQ(entry->m_bClientSkip, 0);
    EXPECT_TRUE(Banners().empty());
}

// The parsed duration is observed through an icon: one without ht ends when the ad does, so its
// stop time is the duration.
TEST_F(VastReader, DurationIsSecondsOrMilliseconds) {
    const std::string icon = "<Icons count=\"1\"><Icon program=\"x\"><Resource><StaticResource>i.png"
                             "</StaticResource></Resource></Icon></Icons>";
    // Times are in units of 100 ns, ten million to the second. 1500 ms gives 15,000,000 and 1500 s
    // gives 15,000,000,000. The unit is matched with case, so "MS" is read as seconds. 10^15 s
    // would need 10^22 units, far beyond what a LONGLONG holds.
    const std::pair<std::string, LONGLONG> cases[] = {
        {"<Duration time=\"ms\">1500</Duration>", 15000000},
        {"<Duration>1500</Duration>", 15000000000LL},
        {"<Duration time=\"MS\">1500</Duration>", 15000000000LL},
        {"<Duration>1000000000000000</Duration>", LLONG_MAX}, // saturates instead of wrapping
    };
    for (const auto& [duration, ticks] : cases) {
        ASSERT_EQ(Read(Vast(icon, duration)), 1) << duration;
        ASSERT_EQ(Banners().size(), 1u);
        EXPECT_EQ(Banners()[0]->m_llStop, ticks) << duration; // an icon without ht lasts the ad
    }
}

// Tracking points with a place in time become banners in document order. A negative or absent rt
// drops the point, which leaves four of the six.
TEST_F(VastReader, TrackingPointsCarryThePayQuery) {
    ASSERT_EQ(Read(Vast("", "<Duration>30</Duration>",
                        "<Tracking rt=\"10\" lp=\"1\" event=\"paytime\">http://127.0.0.1/not-the-pay</Tracking>"
                        "<Tracking rt=\"10\" event=\"paytime\">http://127.0.0.1/pay</Tracking>"
                        "<Tracking rt=\"5\" lq=\"3\" event=\"mid\">http://127.0.0.1/five</Tracking>"
                        "<Tracking rt=\"-1\" lq=\"9\">http://127.0.0.1/never</Tracking>"
                        "<Tracking event=\"noplace\">http://127.0.0.1/never</Tracking>"
                        "<Tracking rt=\"12\" lq=\"4\">http://127.0.0.1/twelve</Tracking>")),
              1);
    ASSERT_EQ(Banners().size(), 4u);
    const auto& five = *Banners()[2];
    // A point is a window one second long: rt 5 runs from 50,000,000 to 60,000,000.
    EXPECT_EQ(five.m_llStart, 50000000);
    EXPECT_EQ(five.m_llStop, 60000000);
    EXPECT_EQ(five.m_strImpression, L"http://127.0.0.1/five");
    // Both paytime events sit at 10 s, so the pay time is 10. The point at 5 s comes before it and
    // gets pay=0; the one at 12 s comes after it and gets pay=1.
    EXPECT_EQ(five.m_strTrackingParam, L"lq=3&pay=0");
    EXPECT_EQ(Banners()[3]->m_strTrackingParam, L"lq=4&pay=1");
    EXPECT_EQ(Banners()[1]->m_strTrackingParam, L""); // no lq

    // Without a pay-time event the pay time is 100,000 s.
    ASSERT_EQ(Read(Vast("", "<Duration>30</Duration>", "<Tracking rt=\"99999\" lq=\"1\">t</Tracking>")), 1);
    // 99,999 is just below that default, hence pay=0. The point also lies far past the 30 s
    // duration and still yields a banner.
    EXPECT_EQ(Banners()[0]->m_strTrackingParam, L"lq=1&pay=0");
}

// The click area is not tied to the ad's 30 s: it starts at 0 and has no end. ClickThrough becomes
// the link, and ClickTracking the address kept as the click trigger.
TEST_F(VastReader, ClickThroughBecomesASkipBanner) {
    ASSERT_EQ(Read(Vast("<VideoClicks><ClickThrough>http://127.0.0.1/go</ClickThrough>"
                        "<ClickTracking>http://127.0.0.1/count</ClickTracking></VideoClicks>")),
              1);
    ASSERT_EQ(Banners().size(), 1u);
    const auto* click = BannerAs<CKezImageBanner>(Banners()[0]);
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(click->m_strHref, L"http://127.0.0.1/go");
    EXPECT_EQ(click->m_strCommand, L"Skip");
    EXPECT_EQ(click->m_strClickTrigger, L"http://127.0.0.1/count");
    EXPECT_EQ(click->m_llStart, 0);
    EXPECT_EQ(click->m_llStop, LLONG_MAX);
}

// Passing an empty `image` makes an icon without a picture, and `more` is placed after the
// Resource element, where IconClicks belongs.
std::string Icon(const std::string& attributes, const std::string& image = "i.png", const std::string& more = "") {
    return "<Icon " + attributes + "><Resource><StaticResource>" + image + "</StaticResource></Resource>" + more +
           "</Icon>";
}

// The count attribute decides how many icons are read, not the number present. Without it none are
// read, and 150 rejects the whole list rather than being lowered to a limit, while 100 is still
// accepted.
TEST_F(VastReader, IconsAreReadUpToTheirCount) {
    const std::string three = Icon("program=\"a\"") + Icon("program=\"b\"") + Icon("program=\"c\"");
    const std::pair<std::string, size_t> cases[] = {
        {"<Icons count=\"2\">" + three + "</Icons>", 2},
        {"<Icons count=\"150\">" + three + "</Icons>", 0},
        {"<Icons>" + three + "</Icons>", 0},
        {"<Icons count=\"100\">" + three + "</Icons>", 3},
        {"<Icons count=\"3\">" + Icon("program=\"a\"", "") + "</Icons>", 0}, // no picture
    };
    for (const auto& [icons, count] : cases) {
        ASSERT_EQ(Read(Vast(icons)), 1);
        EXPECT_EQ(Banners().size(), count) << icons;
    }
}

// Neither skip event has an rt, so they add no banners and only the two icons are listed. They
// serve the skip icon instead, which finds its click address by matching its program name to the
// event name.
TEST_F(VastReader, IconPlacementTimesAndTheSkipButton) {
    ASSERT_EQ(Read(Vast("<Icons count=\"2\">" +
                            Icon("program=\"logo\" vt=\"2\" ht=\"6\" x_ratio=\"10\"", "logo.png",
                                 "<IconClicks><IconClickThrough>http://127.0.0.1/l</IconClickThrough>"
                                 "<IconClickTracking>http://127.0.0.1/lc</IconClickTracking></IconClicks>") +
                            Icon("program=\"skip\" vt=\"5\"", "skip.png") + "</Icons>",
                        "<Duration>30</Duration>",
                        "<Tracking event=\"skip\">http://127.0.0.1/skip1</Tracking>"
                        "<Tracking event=\"skip\">http://127.0.0.1/skip2</Tracking>")),
              1);
    ASSERT_EQ(Banners().size(), 2u);
    const auto* logo = BannerAs<CKezImageBanner>(Banners()[0]);
    EXPECT_EQ(logo->m_llStart, 20000000);
    // ht is an end time, not a length: with vt 2 and ht 6 the icon stops at 6 s, not at 8 s.
    EXPECT_EQ(logo->m_llStop, 60000000);
    EXPECT_EQ(logo->m_nPosX, 10);
    // A ratio that is not given falls back to 100, here for y only. The skip icon below gives
    // neither and gets 100 for both.
    EXPECT_EQ(logo->m_nPosY, 100);
    EXPECT_EQ(logo->m_strImage, L"logo.png");
    EXPECT_EQ(logo->m_strHref, L"http://127.0.0.1/l");
    EXPECT_EQ(logo->m_strClickTrigger, L"http://127.0.0.1/lc");
    EXPECT_EQ(logo->m_strCommand, L"Skip");
    EXPECT_EQ(logo->m_strProgram, L"logo");
    const auto* skip = BannerAs<CKezImageBanner>(Banners()[1]);
    EXPECT_EQ(skip->m_nPosX, 100);
    EXPECT_EQ(skip->m_nPosY, 100);
    // Without ht the icon lasts as long as the ad, 30 s or 300,000,000 units.
    EXPECT_EQ(skip->m_llStop, 300000000);
    EXPECT_EQ(skip->m_strHref, L"#");
    EXPECT_EQ(skip->m_strClickTrigger, L"http://127.0.0.1/skip2"); // the last tracking of its name
}

// Builds the two icons that open and close the panel, then the panel with `buttons` entries. The
// first is the "etc" button and the others are "sns", since the reader treats the two differently.
// `attributes` must carry the panel's count, and may set its size.
std::string SharePanel(const std::string& attributes, int buttons) {
    std::string icons;
    for (int i = 0; i < buttons; ++i)
        icons += "<SnsShareIcon program=\"" + std::string(i == 0 ? "etc" : "sns") +
                 "\" apiVer=\"1\" appName=\"app\" appVer=\"2\" appId=\"id" + std::to_string(i) +
                 "\"><Message>\xed\x95\x9c</Message><StaticResource>s" + std::to_string(i) +
                 ".png</StaticResource><SnsShareIconClicks><SnsShareIconClickTracking>http://127.0.0.1/c" +
                 std::to_string(i) + "</SnsShareIconClickTracking></SnsShareIconClicks></SnsShareIcon>";
    return "<Icons count=\"2\">" + Icon("program=\"snsshare\" vt=\"1\" x_ratio=\"80\" y_ratio=\"5\"", "share.png") +
           Icon("program=\"snssharecancel\"", "cancel.png") + "</Icons><SnsShareIcons " + attributes + ">" + icons +
           "</SnsShareIcons>";
}

TEST_F(VastReader, TheSharePanelWithItsPlateAndCancelIcon) {
    ASSERT_EQ(Read(Vast(SharePanel("count=\"3\"", 3))), 1);
    // share group, share icon, panel group, plate, three buttons, cancel icon
    ASSERT_EQ(Banners().size(), 8u);
    // The share group carries the placement on the screen, and its icon sits at 0 inside it. Both
    // have the id 32548, which ties them together.
    const auto* shareGroup = BannerAs<CKezGroupBanner>(Banners()[0]);
    ASSERT_NE(shareGroup, nullptr);
    EXPECT_EQ(shareGroup->m_nId, 32548);
    EXPECT_EQ(shareGroup->m_nPosX, 80);
    EXPECT_EQ(shareGroup->m_nWidth, 52);
    EXPECT_EQ(shareGroup->m_nScreenWidth, 720);
    EXPECT_EQ(shareGroup->m_nScreenHeight, 480);
    const auto* shareIcon = BannerAs<CKezImageBanner>(Banners()[1]);
    EXPECT_EQ(shareIcon->m_strTarget, L"PelmarShareShow");
    EXPECT_EQ(shareIcon->m_strHref, L" ");
    EXPECT_EQ(shareIcon->m_strCommand, L"");
    EXPECT_EQ(shareIcon->m_nPosX, 0);
    EXPECT_EQ(shareIcon->m_nId, 32548);
    // The panel group has its own id, 32549, and starts hidden. The cancel icon at the end of the
    // list shares both the id and the hidden state, so it belongs with the panel and not with the
    // share icon.
    const auto* panel = BannerAs<CKezGroupBanner>(Banners()[2]);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->m_nWidth, 219);
    EXPECT_EQ(panel->m_nHeight, 68);
    EXPECT_EQ(panel->m_nId, 32549);
    EXPECT_EQ(panel->m_bShown, 0);
    const auto* plate = BannerAs<CKezImageBanner>(Banners()[3]);
    ASSERT_NE(plate, nullptr);
    EXPECT_EQ(plate->m_nPosX, 100);
    EXPECT_EQ(plate->m_nPosY, 105);
    // The plate picture: a 216 x 65 BMP, 24-bit, every pixel byte 55, in the private temporary folder.
    const std::string platePath = U8(plate->m_strImage);
    // rfind with position 0 can match only at the start, so this asks whether the path begins with
    // the temporary folder.
    EXPECT_EQ(platePath.rfind(U8(Yul::GetTempFolder()), 0), 0u);
    const fixture::Bytes bmp = fixture::ReadBytes(platePath);
    // 216 pixels of 3 bytes are 648, already a multiple of four, so these rows need no padding.
    // The file is 54 + 648 * 65 = 42,174 bytes.
    const size_t rowSize = 648;
    ASSERT_EQ(bmp.size(), 54 + rowSize * 65);
    EXPECT_EQ(bmp[0], 'B');
    // Offsets 18 and 22 hold the width and height as little-endian integers, and 28 the bits per
    // pixel. These sizes are below 256, so the low byte alone is enough.
    EXPECT_EQ(bmp[18], 216);
    EXPECT_EQ(bmp[22], 65);
    EXPECT_EQ(bmp[28], 24);
    EXPECT_EQ(bmp[54], 55);
    EXPECT_EQ(bmp.back(), 55);
    const auto* etc = BannerAs<CKezImageBanner>(Banners()[4]);
    // The first button is 10 in from the plate's corner on both axes: 100 + 10 and 105 + 10. The
    // second follows 49 further right, at 159.
    EXPECT_EQ(etc->m_nPosX, 110);
    EXPECT_EQ(etc->m_nPosY, 115);
    EXPECT_EQ(etc->m_strHref, L"#");
    // The "etc" button copies to the clipboard and hides the panel, so its command and target
    // differ from the "sns" buttons, which use Skip.
    EXPECT_EQ(etc->m_strCommand, L"Hide");
    EXPECT_EQ(etc->m_strTarget, L"Clipboard");
    EXPECT_EQ(etc->m_strMessage, W("한"));
    EXPECT_EQ(etc->m_strAppId, L"id0");
    EXPECT_EQ(etc->m_strClickTrigger, L"http://127.0.0.1/c0");
    const auto* second = BannerAs<CKezImageBanner>(Banners()[5]);
    EXPECT_EQ(second->m_nPosX, 159);
    EXPECT_EQ(second->m_strCommand, L"Skip");
    const auto* cancel = BannerAs<CKezImageBanner>(Banners()[7]);
    EXPECT_EQ(cancel->m_nPosX, 265);
    EXPECT_EQ(cancel->m_nPosY, 118);
    EXPECT_EQ(cancel->m_strImage, L"cancel.png");
    EXPECT_EQ(cancel->m_strTarget, L"Hide");
    EXPECT_EQ(cancel->m_nId, 32549);
    EXPECT_EQ(cancel->m_bShown, 0);
}

// The group keeps the width the document declares, and only the picture is bounded: the width is
// cut to 2048 and the negative height raised to 1. Otherwise a few characters of XML could ask for
// a file of gigabytes.
TEST_F(VastReader, AHugeSharePanelMakesABoundedPlate) {
    ASSERT_EQ(Read(Vast(SharePanel("count=\"1\" width=\"1000000000\" height=\"-5\"", 1))), 1);
    const auto* panel = BannerAs<CKezGroupBanner>(Banners()[2]);
    EXPECT_EQ(panel->m_nWidth, 1000000000);
    const auto* plate = BannerAs<CKezImageBanner>(Banners()[3]);
    const fixture::Bytes bmp = fixture::ReadBytes(U8(plate->m_strImage));
    ASSERT_EQ(bmp.size(), 54u + 2048 * 3 * 1);
    // Two bytes are needed here, since the low byte of 2048 is 0 and the next one is 8.
    EXPECT_EQ(bmp[18] | (bmp[19] << 8), 2048);
    EXPECT_EQ(bmp[22], 1);
}

// The screen width is 36,000 divided by sizePercent: 50 gives 720, 100 gives 360 and 36,000 gives
// 1. A size of zero, below zero or missing makes no ticker. positionNumber picks the corner or
// side, a valid ratio replaces its own axis only, and a negative ratio is ignored.
TEST_F(VastReader, TickersArePlacedByTheirPositionNumber) {
    auto ticker = [](const std::string& attributes) {
        return "<Ticker " + attributes + "><StaticResource>t.png</StaticResource>"
               "<TickerClickThrough>http://127.0.0.1/t</TickerClickThrough></Ticker>";
    };
    std::string many;
    // Twelve tickers go in and ten are kept. They have no positionNumber, which places them at 0,
    // 0.
    for (int i = 0; i < 12; ++i) many += ticker("sizePercent=\"50\"");
    const struct {
        std::string tickers;
        size_t count;
        int x, y, screenWidth;
    } cases[] = {
        {ticker("positionNumber=\"9\" sizePercent=\"50\" startViewSec=\"3\" endViewSec=\"8\""), 1, 0, 0, 720},
        {ticker("positionNumber=\"9\" x_ratio=\"30\" sizePercent=\"50\""), 1, 30, 0, 720},
        {ticker("positionNumber=\"5\" sizePercent=\"100\""), 1, 50, 100, 360},
        {ticker("positionNumber=\"8\" y_ratio=\"-4\" sizePercent=\"36000\""), 1, 100, 100, 1},
        {ticker("sizePercent=\"0\""), 0, 0, 0, 0},
        {ticker("sizePercent=\"-3\""), 0, 0, 0, 0},
        {ticker(""), 0, 0, 0, 0},
        {many, 10, 0, 0, 720},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Read(Vast("<TickerAds>" + c.tickers + "</TickerAds>")), 1);
        ASSERT_EQ(Banners().size(), c.count) << c.tickers;
        // A refused ticker leaves the list empty, so there is no first banner to look at.
        if (c.count == 0) continue;
        EXPECT_EQ(Banners()[0]->m_nPosX, c.x) << c.tickers;
        EXPECT_EQ(Banners()[0]->m_nPosY, c.y) << c.tickers;
        EXPECT_EQ(Banners()[0]->m_nScreenWidth, c.screenWidth) << c.tickers;
        EXPECT_EQ(Banners()[0]->m_strCommand, L"Skip");
    }
    ASSERT_EQ(Read(Vast("<TickerAds>" + ticker("sizePercent=\"50\" startViewSec=\"3\" endViewSec=\"8\"") +
                        "</TickerAds>")),
              1);
    EXPECT_EQ(Banners()[0]->m_llStart, 30000000);
    // endViewSec is an end time too: 8 s gives 80,000,000, whatever the start.
    EXPECT_EQ(Banners()[0]->m_llStop, 80000000);
    EXPECT_EQ(Banners()[0]->m_strHref, L"http://127.0.0.1/t");
}

// Each case breaks one thing in a document that is otherwise readable, so a 0 can be put down to
// that one change. An ad id of -1 counts as a missing part as well.
TEST_F(VastReader, MissingPartsMakeTheAdUnreadable) {
    const std::string good = Vast("");
    // `from` must occur in the good document exactly as written: if it is not found, replace
    // throws std::out_of_range and the test fails.
    auto without = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string cases[] = {
        without("<Duration>30</Duration>", ""),
        without("<TrackingEvents></TrackingEvents>", ""),
        without("<MediaFiles><MediaFile>http://127.0.0.1/ad.mp4</MediaFile></MediaFiles>", "<MediaFiles/>"),
        without("<InLine>", "<Wrapper>").substr(0),
        Vast("", "<Duration>30</Duration>", "", "id=\"-1\""),
        "<VAST><Ad><InLine>",
        "",
        "<notvast/>",
    };
    for (const std::string& document : cases) EXPECT_EQ(Read(document), 0) << document;
    // The entry passed here exists only because the loop above has called Read.
    EXPECT_EQ(ReadVastDocument(W(dir / "missing.xml"), entry.get()), 0);
    EXPECT_EQ(ReadVastDocument(L"", entry.get()), 0);
    EXPECT_EQ(ReadVastDocument(W(dir / "ad.xml"), nullptr), 0);
}

// The first document nests 100,000 elements, enough to exhaust the stack of a parser that recurses
// once per level. The second is well formed, but its padding alone is kMaxVastDownload bytes, so
// the whole is over that size and is refused.
TEST_F(VastReader, DeepOrLargeDocumentsAreRefusedSafely) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    EXPECT_EQ(Read(deep), 0);
    EXPECT_EQ(Read(Vast(std::string(kMaxVastDownload, ' '))), 0);
    // A big attribute is only text.
    ASSERT_EQ(Read(Vast("<Icons count=\"1\">" + Icon("program=\"" + std::string(1 << 20, 'p') + "\"") + "</Icons>")),
              1);
    // All 1,048,576 characters of the attribute arrive, so long values are not cut.
    EXPECT_EQ(Banners()[0]->m_strProgram.size(), 1u << 20);
}

// A row is three bytes per pixel, rounded up to a multiple of four: widths 1, 4 and 5 need 3, 12
// and 15 bytes and take 4, 12 and 16.
TEST(VastSolidBitmap, RowsArePaddedToFourBytes) {
    for (const auto& [width, height, rowSize] : {std::tuple{1, 1, 4}, std::tuple{4, 2, 12}, std::tuple{5, 3, 16}}) {
        const std::wstring path = MakeSolidBitmapFile(width, height);
        const fixture::Bytes bmp = fixture::ReadBytes(U8(path));
        ASSERT_EQ(bmp.size(), 54u + rowSize * height);
        // The size field in the header has to agree with the real length. For 5 x 3 that is 54 +
        // 16 * 3 = 102.
        EXPECT_EQ(bmp[2] | (bmp[3] << 8), 54 + rowSize * height);
        // Pixels start after the 14-byte file header and the 40-byte info header.
        EXPECT_EQ(bmp[10], 54);
        EXPECT_EQ(bmp[14], 40);
        EXPECT_EQ(bmp[26], 1);
        EXPECT_EQ(bmp[34] | (bmp[35] << 8), rowSize * height);
        EXPECT_EQ(bmp[38] | (bmp[39] << 8), 2834);
        // The padding bytes are filled with 55 as well, so everything after the headers can be
        // compared without skipping row ends.
        for (size_t i = 54; i < bmp.size(); ++i) ASSERT_EQ(bmp[i], 55);
        // MakeSolidBitmapFile leaves its file on disk, so the test removes each one itself.
        std::remove(U8(path).c_str());
    }
}

} // namespace
