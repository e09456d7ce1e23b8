/*
 * Checks a blacklist of media filters keyed by CLSID: its built-in table, its storage as numbered
 * registry rows and the way stored rows are laid over the defaults. Loading changes flags of
 * entries already present, so the tests call DefaultFilterBlacklist before LoadFilterBlacklist. A
 * row belongs to an entry by its position in the map's order, which saving and loading share. The
 * helpers read and write single values directly, so a test can damage one row and watch the effect
 * on the others.
 */
#include "app/FilterBlacklist.h"

#include "common/TextConversions.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryControl.h"

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr GUID kFfdshowVideo = {0x04FE9017, 0xF873, 0x410E, {0x87, 0x1E, 0xAB, 0x91, 0x66, 0x1A, 0x4E, 0xF7}};
constexpr GUID kFfdshowAudio = {0x0F40E1E5, 0x4F79, 0x4988, {0xB1, 0xA9, 0xCC, 0x98, 0x79, 0x4E, 0x6B, 0x55}};

std::wstring Row(int row, const wchar_t* name) {
    // The row number is padded to three digits: row 5 and "clsid" give "005_clsid".
    return Yul::FormatText(L"%03d_%s", row, name);
}

void WriteRowDword(const std::wstring& name, DWORD v) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kFilterBlacklistKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(key);
}

void WriteRowText(const std::wstring& name, const std::wstring& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kFilterBlacklistKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

std::wstring ReadText(const std::wstring& name) {
    std::wstring out;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kFilterBlacklistKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
    wchar_t buffer[128] = {};
    DWORD size = sizeof buffer;
    // A missing value, or one too long for the buffer, leaves the result empty.
    if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) ==
        ERROR_SUCCESS)
        out = buffer;
    RegCloseKey(key);
    return out;
}

class BlacklistTest : public ::testing::Test {
protected:
    void SetUp() override { vek::registry::UseMemoryBackend(true); }
    void TearDown() override { vek::registry::UseMemoryBackend(true); }
};

} // namespace

TEST_F(BlacklistTest, DefaultTable) {
    CFilterBlacklist list;
    DefaultFilterBlacklist(list);
    EXPECT_EQ(list.Count(), 59);
    EXPECT_EQ(list.InsertionCounter(), 59);
    std::set<std::wstring> names;
    int allowed = 0;
    for (const auto& [clsid, e] : list.Entries()) {
        names.insert(e->sFriendlyName);
        EXPECT_EQ(e->bActive, 1);
        allowed += e->bUnused == 0;
        EXPECT_EQ(IsFilterBlacklisted(list, clsid), e->bUnused != 0);
    }
    // With 59 entries but 54 distinct names, some filters share a name, so the CLSID and not the
    // name identifies an entry.
    EXPECT_EQ(names.size(), 54u);
    EXPECT_EQ(allowed, 6);
    // nOrder records the order of insertion. It is independent of the map's order, in which a
    // different filter comes first and gets row 0.
    EXPECT_EQ(list.Find(kFfdshowAudio)->nOrder, 0);
    EXPECT_EQ(list.Find(kFfdshowVideo)->nOrder, 1);
    EXPECT_FALSE(IsFilterBlacklisted(list, GUID{1, 2, 3, {}}));
    EXPECT_STREQ(FilterBlacklistCommentKey(list.Entries().begin()->first), L"IDS_SETTING_FILTER_BL_COMM_1");
    EXPECT_STREQ(FilterBlacklistCommentKey(
                     GUID{0x44239A46, 0xA152, 0x4382, {0x83, 0xD2, 0x2E, 0x31, 0x8D, 0x7C, 0xF7, 0x39}}),
                 L"IDS_SETTING_FILTER_BL_COMM_2");
    // Clearing bActive alone takes an entry out of the check; the entry itself stays in the list.
    list.Find(kFfdshowVideo)->bActive = 0;
    EXPECT_FALSE(IsFilterBlacklisted(list, kFfdshowVideo));
    ClearFilterBlacklist(list);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.InsertionCounter(), 0);
}

TEST_F(BlacklistTest, RowsAreNumberedInClsidByteOrder) {
    CFilterBlacklist list;
    DefaultFilterBlacklist(list);
    SaveFilterBlacklist(list);
    // The first field of a GUID is stored low byte first, so 970FAC04 begins with byte 04,
    // FBEB8A05 with 05 and 93509808 with 08. That gives rows 0, 1 and 2, whereas sorting by the
    // text would put 93509808 ahead of 970FAC04.
    EXPECT_EQ(ReadText(Row(0, L"clsid")), L"{970FAC04-359B-409D-9CA3-6486714AFFD6}");
    EXPECT_EQ(ReadText(Row(0, L"sFriendlyName")), L"CyberLink Audio Decoder (PDVD9)");
    EXPECT_EQ(ReadText(Row(1, L"clsid")), L"{FBEB8A05-BEEE-4442-804E-409D6C4515E9}");
    EXPECT_EQ(ReadText(Row(2, L"clsid")), L"{93509808-E912-46EF-BB97-0BFFE8655E60}");
    // A CLSID text has 32 hex digits, 4 dashes and 2 braces, 38 characters. The 59 entries fill
    // rows 0 to 58, so row 59 is absent.
    EXPECT_EQ(ReadText(Row(58, L"clsid")).size(), 38u);
    EXPECT_EQ(ReadText(Row(59, L"clsid")), L"");
}

TEST_F(BlacklistTest, LoadAppliesStoredFlagsRowByRow) {
    CFilterBlacklist list;
    DefaultFilterBlacklist(list);
    // Most defaults are 1, so storing 0 everywhere makes it visible whether a flag came from the
    // registry or from the default table.
    for (auto& [clsid, e] : list.Entries())
        e->bUnused = 0;
    SaveFilterBlacklist(list);

    CFilterBlacklist loaded;
    DefaultFilterBlacklist(loaded);
    // Row 5 names another filter: that entry keeps its default; row 6 still applies.
    auto it = loaded.Entries().begin();
    // Iteration order equals row order, so the entry five steps on is the one that row 5 would
    // set.
    std::advance(it, 5);
    const GUID fifth = it->first;
    const GUID sixth = std::next(it)->first;
    WriteRowText(Row(5, L"clsid"), L"{00000000-0000-0000-0000-000000000001}");
    LoadFilterBlacklist(loaded);
    EXPECT_EQ(loaded.Find(fifth)->bUnused, 1);
    EXPECT_EQ(loaded.Find(sixth)->bUnused, 0);
    // A missing value ends the load: later rows keep their defaults.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kFilterBlacklistKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    RegDeleteValueW(key, Row(10, L"bActive").c_str());
    RegCloseKey(key);
    CFilterBlacklist partial;
    DefaultFilterBlacklist(partial);
    LoadFilterBlacklist(partial);
    CFilterBlacklist defaults;
    DefaultFilterBlacklist(defaults);
    int row = 0;
    for (const auto& [clsid, e] : partial.Entries()) {
        // Rows 0 to 9 were applied and read 0, except row 5 with its foreign CLSID. From row 10,
        // where bActive is missing, the defaults remain.
        const int expected = row < 10 && row != 5 ? 0 : defaults.Find(clsid)->bUnused;
        EXPECT_EQ(e->bUnused, expected) << "row " << row;
        ++row;
    }
    // Neither the stored name nor bActive changes an entry.
    WriteRowText(Row(0, L"sFriendlyName"), L"Renamed");
    // The bActive value has to be present for the load to go on, yet its content is ignored: a
    // stored 0 leaves the entry at 1.
    WriteRowDword(Row(0, L"bActive"), 0);
    LoadFilterBlacklist(partial);
    EXPECT_EQ(partial.Entries().begin()->second->sFriendlyName, L"CyberLink Audio Decoder (PDVD9)");
    EXPECT_EQ(partial.Entries().begin()->second->bActive, 1);
}

TEST_F(BlacklistTest, SaveNeverDeletesHigherRows) {
    WriteRowText(Row(70, L"clsid"), L"{00000000-0000-0000-0000-000000000070}");
    CFilterBlacklist list;
    DefaultFilterBlacklist(list);
    // Saving writes rows 0 to 58, so the value planted at row 70 lies beyond its reach.
    SaveFilterBlacklist(list);
    EXPECT_EQ(ReadText(Row(70, L"clsid")), L"{00000000-0000-0000-0000-000000000070}");
}

TEST(BlacklistFiles, RoundTripThroughTheHiveFile) {
    // This test uses no fixture, so it selects the hive files itself, clears the key before and
    // after, and returns to the memory backend at the end.
    vek::registry::UseMemoryBackend(false);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\QUINDLE");
    CFilterBlacklist list;
    DefaultFilterBlacklist(list);
    list.Find(kFfdshowVideo)->bUnused = 0;
    list.Find(kFfdshowAudio)->bUnused = 1;
    SaveFilterBlacklist(list);
    // Selecting the file backend again discards what the process holds, so the load below has to
    // read what the save put on disk.
    vek::registry::UseMemoryBackend(false);
    CFilterBlacklist loaded;
    DefaultFilterBlacklist(loaded);
    LoadFilterBlacklist(loaded);
    EXPECT_FALSE(IsFilterBlacklisted(loaded, kFfdshowVideo));
    EXPECT_TRUE(IsFilterBlacklisted(loaded, kFfdshowAudio));
    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\QUINDLE");
    vek::registry::UseMemoryBackend(true);
}
