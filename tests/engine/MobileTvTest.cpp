// Mobile-TV and DTV URLs, receiver detection over a test device folder, the
// receivers' ensemble block, scans without a receiver and recording names.

#include "engine/DmbReceivers.h"

#include "app/AppSeams.h"
#include "platform/text/TextConv.h"
#include "tests/platform/media/MediaTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace mobiletvtest {

using namespace vek::engine; // NOLINT: inside this file's namespace only
namespace fs = std::filesystem;

TEST(MobileTvUrls, MakeAndParse) {
    // The arguments are receiver, ensemble, service, type and title. Receiver 2 is written as
    // dvico and 1 as ott, type 1 as dmb and 0 as dab, and the two keys as hexadecimal without a
    // prefix. Receiver 4 and type 0xF000 have no URL form here.
    EXPECT_EQ(MakeYdmbUrl(2, 0x11, 0x2a, 1, L""), L"ydmb://dvico/dmb?eid=11&sid=2a");
    EXPECT_EQ(MakeYdmbUrl(2, 0x11, 0x2a, 1, L"News"), L"ydmb://dvico/dmb?eid=11&sid=2a&title=News");
    EXPECT_EQ(MakeYdmbUrl(1, 0xABC, 1, 0, L""), L"ydmb://ott/dab?eid=abc&sid=1");
    EXPECT_EQ(MakeYdmbUrl(4, 1, 1, 1, L""), L"");
    EXPECT_EQ(MakeYdmbUrl(2, 1, 1, 0xF000, L""), L"");
    // Rows hold a URL and the fields expected from it. They show that scheme, host and path ignore
    // case, that a value may itself contain an equals sign (A=B), and that a parameter without one
    // ends the parsing: after x, eid=5 is not read and the key stays 0. The file type 0xF000 is
    // compared as a signed 16-bit value, -4096.
    struct Case {
        const wchar_t* url;
        int result, receiver, eid, sid, type;
        const wchar_t* title;
        const wchar_t* path;
    } cases[] = {
        {L"YDMB://DVICO/DMB?eid=11&sid=2a", 1, 2, 0x11, 0x2a, 1, L"", L""},
        {L"ydmb://dvico/?eid=1", 0, 2, 0, 0, 0, L"", L""},
        {L"ydmb://dvico/file?path=a.dmb", 1, 2, 0, 0, int16_t(0xF000), L"", L"a.dmb"},
        {L"ydmb://ott/dab?title=A=B&eid=5", 1, 1, 5, 0, 0, L"A=B", L""},
        {L"ydmb://ott/dab?x&eid=5", 1, 1, 0, 0, 0, L"", L""},
        {L"ydmb://other/dab?eid=5", 0, 0, 0, 0, 0, L"", L""},
        {L"http://dvico/dab?eid=5", 0, 0, 0, 0, 0, L"", L""},
        {L"ydmb://ubibro", 1, 3, 0, 0, 0, L"", L""},
    };
    for (const Case& c : cases) {
        SDMB_ChannelInfo info;
        EXPECT_EQ(ParseYdmbUrl(c.url, info), c.result) << c.url;
        // For a refused URL only the result is compared; the other columns of such a row are not
        // checked.
        if (!c.result) continue;
        EXPECT_EQ(info.nReceiver, c.receiver) << c.url;
        EXPECT_EQ(info.nEnsembleKey, c.eid) << c.url;
        EXPECT_EQ(info.nServiceId, c.sid) << c.url;
        EXPECT_EQ(info.nServiceType, c.type) << c.url;
        EXPECT_EQ(info.sTitle, c.title) << c.url;
        EXPECT_EQ(info.sExtra, c.path) << c.url;
    }
    // The prefix test respects case, although ParseYdmbUrl accepts this same URL. Callers must not
    // treat the two as interchangeable.
    EXPECT_FALSE(IsYdmbUrl(L"YDMB://DVICO/DMB?eid=11&sid=2a"));
    EXPECT_TRUE(IsYdmbUrl(L"ydmb://dvico"));
    EXPECT_TRUE(IsYdmbRecordUrl(L"ydmbrec://x"));
    EXPECT_FALSE(IsYdmbUrl(L"ydmbrec://x"));
    EXPECT_TRUE(IsYdtvUrl(L"ydtv://dvico"));
}

TEST(MobileTvUrls, TitleCannotAddParameters) {
    // A title holding "&path=" or "&eid=" stays one title.
    for (const std::wstring title : {L"Talk &path=/etc/passwd", L"A&eid=99=x", L"50% off #1 + more"}) {
        // The title has to be escaped on the way out and restored by the parser. Left raw,
        // A&eid=99=x would end the title at A and replace ensemble 0x11 with 0x99.
        const std::wstring url = MakeYdmbUrl(2, 0x11, 0x2a, 1, title);
        SDMB_ChannelInfo info;
        ASSERT_EQ(ParseYdmbUrl(url, info), 1) << url;
        EXPECT_EQ(info.sTitle, title) << url;
        EXPECT_EQ(info.sExtra, L"") << url;
        EXPECT_EQ(info.nEnsembleKey, 0x11) << url;
    }
}

TEST(MobileTvUrls, RecordAndDtvUrls) {
    SDMB_TimerRecordInfo rec{};
    // Start and end are read as decimal, so 100 stays 100. The host x is accepted, but the path
    // must name a known service type, and the plain ydmb scheme is refused.
    ASSERT_EQ(ParseYdmbRecordUrl(L"ydmbrec://x/dmb?start=100&end=200&eid=1&sid=2", rec), 1);
    EXPECT_EQ(rec.nServiceType, 1);
    EXPECT_EQ(rec.llStart, 100);
    EXPECT_EQ(rec.llEnd, 200);
    EXPECT_EQ(rec.nEnsembleKey, 1);
    EXPECT_EQ(rec.nServiceId, 2);
    EXPECT_EQ(ParseYdmbRecordUrl(L"ydmbrec://x/tv?eid=1", rec), 0);
    EXPECT_EQ(ParseYdmbRecordUrl(L"ydmb://x/dmb?eid=1", rec), 0);
    DtvChannelInfo dtv;
    // The channel is decimal, unlike the hexadecimal keys of a ydmb URL: 27 gives 27, not 39.
    ASSERT_EQ(ParseYdtvUrl(L"ydtv://DVICO/?ch=27&title=KBS", dtv), 1);
    EXPECT_EQ(dtv.kind, 1);
    EXPECT_EQ(dtv.channel, 27);
    EXPECT_EQ(dtv.title, L"KBS");
    DtvChannelInfo other;
    EXPECT_EQ(ParseYdtvUrl(L"ydtv://ott/?ch=27", other), 0);
    EXPECT_EQ(other.kind, 0);
    std::vector<SDMB_ChannelInfo> channels(3);
    channels[1].nEnsembleKey = 5;
    channels[1].nServiceId = 6;
    channels[2] = channels[1];
    // Entries 1 and 2 are equal and the first one wins. Both keys must match, so service 7 in
    // ensemble 5 gives -1.
    EXPECT_EQ(FindDmbChannelIndex(channels, 5, 6), 1);
    EXPECT_EQ(FindDmbChannelIndex(channels, 5, 7), -1);
}

// A folder of USB devices as sysfs lays it out.
class UsbFolder {
public:
    // Each instance gets a new numbered folder, so devices added by an earlier one are not seen.
    // The device folder is a shared setting, so keep only one instance in use at a time.
    UsbFolder() : m_dir(mediatest::TempDir() + "/usb-" + std::to_string(++s_count)) {
        fs::create_directories(m_dir);
        SetUsbDeviceFolder(m_dir);
    }
    ~UsbFolder() { SetUsbDeviceFolder(""); }
    void Add(const std::string& name, const std::string& vendor, const std::string& product, const char* maker) {
        const std::string d = m_dir + "/" + name;
        fs::create_directories(d);
        // The identifiers are written with a closing newline, as sysfs does, so the reader has to
        // cope with it. The extra 1 in the size counts that newline.
        mediatest::WriteFile(d + "/idVendor", (vendor + "\n").data(), vendor.size() + 1);
        mediatest::WriteFile(d + "/idProduct", (product + "\n").data(), product.size() + 1);
        // A null maker leaves the file out, which stands for a device whose maker cannot be read.
        // Adding the same name again with null does not remove a maker file written before.
        if (maker) mediatest::WriteFile(d + "/manufacturer", maker, std::strlen(maker));
    }

private:
    static inline int s_count = 0;
    std::string m_dir;
};

TEST(MobileTvReceivers, DetectionOverTheDeviceFolder) {
    {
        UsbFolder usb;
        usb.Add("1-1", "1d6b", "0002", "Linux Foundation");
        // The direct checks return 0 for a usable receiver, 1 for none and 2 for one whose maker
        // cannot be read. An unrelated device counts as none.
        EXPECT_EQ(CheckUsbDmbReceiver(), 1);
        EXPECT_EQ(CheckOttDmbReceiver(), 1);
        EXPECT_EQ(DetectDmbReceiver(), DmbReceiverNone);
        usb.Add("1-2", "0FE9", "DA00", nullptr);
        EXPECT_EQ(CheckUsbDmbReceiver(), 2) << "found, maker unreadable";
        // Same folder name, so this overwrites the identifiers and adds the missing maker. Upper
        // and lower case identifiers both match.
        usb.Add("1-2", "0fe9", "da00", "Vendor");
        EXPECT_EQ(CheckUsbDmbReceiver(), 0);
        EXPECT_EQ(DetectDmbReceiver(), DmbReceiverDvico);
        EXPECT_EQ(CheckDmbReceiver(2), 0);
        EXPECT_EQ(CheckDmbReceiver(3), 1);
        // The "ott" device is there but its source filter is not: not present.
        usb.Add("2-1", "17a3", "05b0", "Maker");
        EXPECT_EQ(CheckOttDmbReceiver(), 1);
        usb.Add("2-2", "17a3", "05b0", nullptr);
    }
    // The seams map: present 0, not found 2.
    UsbFolder empty;
    InstallMobileTvSeams();
    // Through the seam, 2 means not found, whereas CheckUsbDmbReceiver itself returns 1 for that.
    EXPECT_EQ(vek::app::Seams().checkUsbDmbReceiver(), 2);
    EXPECT_EQ(vek::app::Seams().checkNetDmbReceiver(), 2);
    CDMBEnsembleList list;
    EXPECT_FALSE(vek::app::Seams().scanNetDmbEnsembles({174928000}, list));
    EXPECT_EQ(vek::app::Seams().getEnsembleInfo({174928000}, list), 0);
    // The installed functions would otherwise stay in place for later tests. The checks above are
    // all non-fatal, so this line is reached even when one fails.
    vek::app::ResetSeams();
}

TEST(MobileTvReceivers, ScansWithoutFrequenciesOrReceiver) {
    // Starts with one entry so that a scan clearing or extending the list would be noticed.
    std::list<tDMB_EnsembleInfo> list(1);
    const DWORD frequencies[] = {174928000, 181936000};
    EXPECT_EQ(GetEnsembleInfo(nullptr, 2, list), 0);
    EXPECT_EQ(ScanOttDmbEnsembles(frequencies, 0, list), 0);
    EXPECT_EQ(ScanOttDmbEnsembles(frequencies, 2, list), 0);
    EXPECT_EQ(list.size(), 1u) << "the list is left alone";
}

TEST(MobileTvReceivers, DvicoEnsembleBlockIsReadWithinItsFields) {
    // A 37-byte header and ten services of 48 bytes take 517 bytes, so all ten fit in the block.
    std::vector<BYTE> block(528, 0);
    block[6] = 1;
    block[12] = 12; // twelve services claimed: ten fit the record
    // The ensemble key is stored low byte first: 0x34, 0x12 reads as 0x1234.
    block[14] = 0x34;
    block[15] = 0x12;
    std::memset(block.data() + 16, 'E', 21); // label without a terminator up to the first service
    for (int i = 0; i < 10; ++i) {
        BYTE* s = block.data() + 37 + 48 * i;
        s[0] = 0xA0;
        std::memset(s + 1, 'S', 18);           // a label filling its field
        std::memcpy(s + 1, "Radio  ", 7);      // trailing blanks are cut when the label ends there
        // Ends the label right after the seven bytes copied to s[1] through s[7]. The S bytes
        // still lying behind it must not appear in the result.
        s[8] = 0;
        s[19] = 1;
        s[31] = static_cast<BYTE>(i);
        s[43] = static_cast<BYTE>(0x10 + i);
        s[46] = 0x80;
    }
    tDMB_EnsembleInfo info{};
    ASSERT_TRUE(ParseDvicoEnsembleBlock(block.data(), block.size(), 174928000, info));
    EXPECT_EQ(info.nServiceCount, 10);
    EXPECT_EQ(info.nEnsembleKey, 0x1234);
    EXPECT_EQ(info.nBaseNumber, 174928000);
    // Of the 21 label bytes only 19 are kept, and the text still ends properly.
    EXPECT_EQ(std::string(info.szLabel), std::string(19, 'E'));
    EXPECT_EQ(std::string(info.services[0].szLabel), "Radio");
    EXPECT_EQ(info.services[9].nSubChannel, 9);
    // The identifier is also low byte first, from s[43] to s[46]: 0x19 for service 9 and 0x80 on
    // top. The cast keeps the comparison unsigned.
    EXPECT_EQ(uint32_t(info.services[9].nServiceId), 0x80000019u);
    // A short block keeps the services that fit.
    tDMB_EnsembleInfo cut{};
    // These 181 bytes end exactly after the third service; a fourth would need 229. The count
    // follows the data present, not the twelve claimed.
    ASSERT_TRUE(ParseDvicoEnsembleBlock(block.data(), 37 + 48 * 3, 1, cut));
    EXPECT_EQ(cut.nServiceCount, 3);
    // A zero here makes the parser refuse the whole block, though the rest is unchanged.
    block[6] = 0;
    EXPECT_FALSE(ParseDvicoEnsembleBlock(block.data(), block.size(), 1, info));
}

TEST(MobileTvRecordings, NamesStayInTheFolder) {
    CDMBEnsembleList ensembles;
    tDMB_EnsembleInfo e{};
    e.nBaseNumber = 1;
    e.nEnsembleKey = 0x11;
    e.nServiceCount = 3;
    const char* labels[] = {"Radio 1  ", "../x", "a/b\\c"};
    for (int i = 0; i < 3; ++i) {
        e.services[i].nServiceId = 0x20 + i;
        e.services[i].nServiceType = i == 0 ? 0 : 1;
        // The record was zeroed, so copying at most size minus one bytes leaves the label
        // terminated.
        std::strncpy(e.services[i].szLabel, labels[i], sizeof e.services[i].szLabel - 1);
    }
    ensembles.Records().push_back(e);
    std::tm when{};
    when.tm_year = 114;
    when.tm_mon = 11;
    when.tm_mday = 31;
    when.tm_hour = 23;
    when.tm_min = 59;
    when.tm_sec = 59;
    // Lets the C library decide on daylight saving. The time is built as local time and the
    // expected names show local time, so the test does not depend on the time zone.
    when.tm_isdst = -1;
    const std::time_t t = std::mktime(&when);
    const std::wstring folder = vek::text::Utf8ToWide(mediatest::TempDir() + "/rec/");
    // The URL's sid=20 is hexadecimal and finds service 0x20, whose label loses its trailing
    // blanks. A dab service gets the extension mp2, a dmb service dmb.
    EXPECT_EQ(MakeDmbRecordFileName(L"ydmb://dvico/dab?eid=11&sid=20", folder, ensembles, t),
              folder + L"20141231_235959_Radio 1.mp2");
    EXPECT_TRUE(fs::is_directory(vek::text::WideToUtf8(folder)));
    const std::wstring noSeparator = folder.substr(0, folder.size() - 1);
    // The folder is used as a plain prefix and no separator is added, so the file lands beside rec
    // with a name starting rec20141231. Callers must supply the separator.
    EXPECT_EQ(MakeDmbRecordFileName(L"ydmb://dvico/dab?eid=11&sid=20", noSeparator, ensembles, t),
              noSeparator + L"20141231_235959_Radio 1.mp2");
    // Dots and slashes from the label are dropped, so ../x becomes x and cannot lead out of the
    // folder.
    const std::wstring climbing = MakeDmbRecordFileName(L"ydmb://dvico/dmb?eid=11&sid=21", folder, ensembles, t);
    EXPECT_EQ(climbing, folder + L"20141231_235959_x.dmb");
    EXPECT_EQ(MakeDmbRecordFileName(L"ydmb://dvico/dmb?eid=11&sid=22", folder, ensembles, t),
              folder + L"20141231_235959_abc.dmb");
    // Service 0x99 is not in the ensemble list, so there is no label to use and no name is
    // returned.
    EXPECT_EQ(MakeDmbRecordFileName(L"ydmb://dvico/dmb?eid=11&sid=99", folder, ensembles, t), L"");
    EXPECT_EQ(MakeDmbRecordFileName(L"not a url", folder, ensembles, t), L"");
}

} // namespace mobiletvtest
