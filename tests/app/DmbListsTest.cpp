/*
 * Checks how ensemble and timer lists move between fixed-size binary registry values and records
 * in memory, and what is worked out from them: tuning numbers, channel titles and time searches.
 * The storage tests plant raw bytes with Store and let Load parse them, which tests the layout by
 * offset and not through the struct itself. The lookup tests fill Records() directly and need no
 * registry. The scan test replaces the receivers with seams.
 */
#include "AppTestSupport.h"

#include "app/DmbLists.h"

#include <cstring>

using namespace apptest;

namespace {

// An ensemble record built byte by byte at the documented offsets.
std::vector<BYTE> EnsembleBytes(int32_t base, uint16_t count, int32_t key, const char* label) {
    // A record is 352 bytes: a 32-byte header and ten services of 32 bytes each, 32 + 10 * 32.
    std::vector<BYTE> b(352, 0);
    std::memcpy(&b[0], &base, 4);
    std::memcpy(&b[4], &count, 2);
    std::memcpy(&b[8], &key, 4);
    // strncpy pads a short label with zeros up to 20 bytes; a label of 20 characters would have no
    // terminator.
    std::strncpy(reinterpret_cast<char*>(&b[12]), label, 20);
    return b;
}

void PutService(std::vector<BYTE>& b, int k, int32_t id, int16_t type, int16_t sub, const char* label) {
    // Service 1 starts at 32 + 32 = 64, which puts its id at 68, type at 72, sub at 74 and label
    // at 76. k must stay within 0 to 9 to remain inside the record.
    const size_t at = 32 + 32 * static_cast<size_t>(k);
    std::memcpy(&b[at + 4], &id, 4);
    std::memcpy(&b[at + 8], &type, 2);
    std::memcpy(&b[at + 10], &sub, 2);
    std::memcpy(&b[at + 12], label, std::min<size_t>(std::strlen(label), 20));
}

void Store(const std::wstring& name, const std::vector<BYTE>& bytes) {
    WriteRaw(name, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
}

} // namespace

TEST_F(MemoryRegistryTest, EnsembleRecordsAreReadAtTheirOffsets) {
    auto e = EnsembleBytes(180000, 2, 0x4321, "MBC");
    PutService(e, 0, 101, 1, 3, "TV One");
    PutService(e, 1, 102, 0, 5, "Radio");
    Store(L"_DMBENSEMBLE000", e);
    CDMBEnsembleList list;
    list.Load();
    ASSERT_EQ(list.Records().size(), 1u);
    const tDMB_EnsembleInfo& r = list.Records().front();
    EXPECT_EQ(r.nBaseNumber, 180000);
    EXPECT_EQ(r.nEnsembleKey, 0x4321);
    EXPECT_EQ(r.services[1].nServiceId, 102);
    // Here the number is the base plus sub, with 500 more for the type 0 service: 180000 + 3 for
    // 101 and 180000 + 500 + 5 for 102. An unknown service or ensemble gives 0.
    EXPECT_EQ(list.GetTuningNumber(0x4321, 101), 180003);
    EXPECT_EQ(list.GetTuningNumber(0x4321, 102), 180505);
    EXPECT_EQ(list.GetTuningNumber(0x4321, 999), 0);
    EXPECT_EQ(list.GetTuningNumber(0x9999, 101), 0);
    const tDMB_ServiceInfo* service = nullptr;
    // Both results point into the list's own records, not at copies.
    EXPECT_EQ(list.FindEnsemble(0x4321, 102, &service), &r);
    EXPECT_EQ(service, &r.services[1]);
    list.Save();
    const RawValue saved = ReadRaw(L"_DMBENSEMBLE000");
    EXPECT_EQ(saved.data, e);
}

TEST_F(MemoryRegistryTest, EnsembleLoadSkipsMissingIndicesAndEndsAtAWrongSize) {
    Store(L"_DMBENSEMBLE000", EnsembleBytes(1, 0, 1, "A"));
    Store(L"_DMBENSEMBLE002", EnsembleBytes(2, 0, 2, "B"));
    Store(L"_DMBENSEMBLE003", EnsembleBytes(3, 0, 3, "C"));
    CDMBEnsembleList list;
    list.Load();
    EXPECT_EQ(list.Records().size(), 3u);
    std::vector<BYTE> shortRecord(351, 1);
    // This fills the gap at index 1 with a record one byte short. Unlike a missing index it ends
    // the load, so just record 0 remains; the count of 1 also shows that Load replaces the earlier
    // three records.
    Store(L"_DMBENSEMBLE001", shortRecord);
    list.Load();
    EXPECT_EQ(list.Records().size(), 1u);
}

TEST_F(MemoryRegistryTest, TimerRecordsSaveAHundredThenAZeroRecord) {
    CDMBTimerRecordList list;
    // Of 120 records, those at indices 0 to 99 are saved. Index 100 holds 48 zero bytes, which
    // Load does not return as a record.
    for (int i = 0; i < 120; ++i) {
        SDMB_TimerRecordInfo r{};
        r.nEnsembleKey = i + 1;
        r.llStart = 1000 * i;
        r.llEnd = 1000 * i + 500;
        list.Records().push_back(r);
    }
    list.Save();
    EXPECT_EQ(ReadRaw(L"_DMBTIMERREC099").data.size(), 48u);
    const RawValue end = ReadRaw(L"_DMBTIMERREC100");
    ASSERT_EQ(end.data.size(), 48u);
    EXPECT_EQ(end.data, std::vector<BYTE>(48, 0));
    CDMBTimerRecordList loaded;
    loaded.Load();
    EXPECT_EQ(loaded.Records().size(), 100u);
    const RawValue first = ReadRaw(L"_DMBTIMERREC001");
    int64_t start = 0;
    std::memcpy(&start, first.data.data() + 32, 8);
    EXPECT_EQ(start, 1000);
}

TEST(DmbTimerRecords, TimeLookupsUseInclusiveAndStrictBounds) {
    CDMBTimerRecordList list;
    SDMB_TimerRecordInfo r{};
    r.nEnsembleKey = 1;
    r.llStart = 100;
    r.llEnd = 200;
    list.Records().push_back(r);
    EXPECT_NE(list.FindAt(200), nullptr);
    EXPECT_NE(list.FindAt(100), nullptr);
    EXPECT_EQ(list.FindAt(201), nullptr);
    // FindAt includes both ends, but ranges that merely touch do not overlap: 50 to 100 ends just
    // as the recording starts, so back-to-back recordings do not collide.
    EXPECT_EQ(list.FindOverlap(50, 100), nullptr);
    EXPECT_EQ(list.FindOverlap(200, 300), nullptr);
    EXPECT_NE(list.FindOverlap(199, 300), nullptr);
    EXPECT_NE(list.FindOverlap(0, 1000), nullptr);
}

TEST(DmbChannels, ListsByTypeTrimsLabelsAndSkipsTheTestService) {
    CDMBEnsembleList list;
    tDMB_EnsembleInfo e{};
    e.nEnsembleKey = 7;
    e.nServiceCount = 4;
    std::strcpy(e.szLabel, "KBS   ");
    const struct {
        int16_t type;
        const char* label;
    } services[] = {{1, "KBS1 TV  "}, {0, "Music"}, {1, "NBEEN TTI ETRI   "}, {2, "Data"}};
    for (int k = 0; k < 4; ++k) {
        e.services[k].nServiceId = 10 + k;
        e.services[k].nServiceType = services[k].type;
        std::strcpy(e.services[k].szLabel, services[k].label);
    }
    list.Records().push_back(e);
    std::vector<SDMB_ChannelInfo> rows;
    // Two services have type 1, but the third entry is the test service and is left out.
    EXPECT_EQ(list.BuildChannelList(rows, 2, 1), 1);
    EXPECT_EQ(rows[0].sTitle, L" [KBS] KBS1 TV");
    EXPECT_EQ(rows[0].nReceiver, 2);
    EXPECT_EQ(rows[0].nServiceId, 10);
    // Type -1 lists the TV and radio services but not the type 2 one, which has to be asked for by
    // number. Finding Music in rows[1] also shows that rows is refilled, not appended to.
    EXPECT_EQ(list.BuildChannelList(rows, 1, -1), 2);
    EXPECT_EQ(rows[1].sTitle, L" [KBS] Music");
    EXPECT_EQ(list.BuildChannelList(rows, 1, 2), 1);
}

TEST(DmbChannels, ServiceCountAndLabelsStayInsideTheRecord) {
    CDMBEnsembleList list;
    tDMB_EnsembleInfo e{};
    e.nEnsembleKey = 7;
    e.nServiceCount = 60000;                       // more than the record holds
    std::memset(e.szLabel, 'E', sizeof e.szLabel); // no terminator
    for (int k = 0; k < 10; ++k) {
        e.services[k].nServiceId = k;
        e.services[k].nServiceType = 1;
        std::memset(e.services[k].szLabel, 'S', sizeof e.services[k].szLabel);
    }
    list.Records().push_back(e);
    std::vector<SDMB_ChannelInfo> rows;
    // The stored count of 60000 is cut to the ten services a record has, and each label ends at
    // its 20 bytes although no terminator follows.
    EXPECT_EQ(list.BuildChannelList(rows, 1, 1), 10);
    EXPECT_EQ(rows[0].sTitle, L" [" + std::wstring(20, L'E') + L"] " + std::wstring(20, L'S'));
    EXPECT_EQ(list.GetTuningNumber(7, 11), 0);
}

TEST_F(MemoryRegistryTest, ScanPicksTheReadyReceiverAndTheMaskedFrequencies) {
    std::vector<DWORD> scanned;
    int netChecks = 0;
    auto& seams = vek::app::Seams();
    // A check result of 0 means ready and 2 not ready, so the scan must settle on the network
    // receiver and change kind from 2 to 1.
    seams.checkNetDmbReceiver = [&] {
        ++netChecks;
        return 0;
    };
    seams.checkUsbDmbReceiver = [] { return 2; };
    seams.scanNetDmbEnsembles = [&](const std::vector<DWORD>& f, CDMBEnsembleList& list) {
        scanned = f;
        tDMB_EnsembleInfo e{};
        e.nBaseNumber = 1;
        e.nEnsembleKey = 5;
        list.Records().push_back(e);
        return true;
    };
    CDMBEnsembleList list;
    list.Records().push_back(tDMB_EnsembleInfo{});
    int kind = 2;
    // Bits 0 and 20 of the mask each select one frequency, so exactly two reach the scan seam.
    EXPECT_EQ(list.Scan(kind, (1u << 0) | (1u << 20)), 1);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(scanned, (std::vector<DWORD>{175280000, 214736000}));

    scanned.clear();
    // An empty mask returns 0 without calling the scan seam, and kind keeps its value.
    EXPECT_EQ(list.Scan(kind, 0), 0);
    EXPECT_TRUE(scanned.empty());
    EXPECT_EQ(kind, 1);

    seams.checkNetDmbReceiver = [] { return 2; };
    kind = 1;
    // With neither receiver ready, kind becomes 0 even though the mask selects frequencies.
    EXPECT_EQ(list.Scan(kind, 0x1FFFFF), 0);
    EXPECT_EQ(kind, 0);
}
