/*
 * Checks the built-in list that pairs numeric resource ids with their names. The tests first pin
 * the rows themselves: order, uniqueness, name families and number ranges. They then check the two
 * ways to read them, a direct lookup by number and a fill into a ControlIdMap with decimal text
 * keys. Last, the constants of ResourceIds.h are compared with the same rows, as both sides must
 * change together.
 */
#include "lang/BuiltInControlIdMap.h"
#include "lang/ResourceIds.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <map>
#include <set>
#include <string>

namespace {

std::wstring Prefix(std::wstring_view name) {
    // Longest family prefix first: "IDC_" before "ID_", "TABID_" and "CONTROLID_" whole.
    static const wchar_t* const kFamilies[] = {L"CONTROLID_", L"TABID_", L"IDC_", L"IDD_", L"IDR_",
                                               L"IDI_",       L"IDS_",   L"IDB_", L"IDA_", L"CID_",
                                               L"ID_",        L"lang_",  L"Lang_"};
    for (const wchar_t* p : kFamilies)
        if (name.starts_with(p)) return p;
    // A name of no known family lands under "?", which then makes one family too many in the test
    // that counts them.
    return L"?";
}

// Strictly ascending ids already rule out a repeated id, but names need a set of their own to be
// proven unique.
TEST(BuiltInControlIdMap, RowsAreUniqueAscendingPlainNames) {
    const auto rows = BuiltInControlIdRows();
    ASSERT_EQ(rows.size(), 2232u);
    std::set<std::wstring_view> names;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(rows[i - 1].id, rows[i].id) << "row " << i;
        }
        EXPECT_TRUE(names.insert(rows[i].name).second) << "name repeated at row " << i;
        ASSERT_FALSE(rows[i].name.empty());
        for (wchar_t c : rows[i].name)
            EXPECT_TRUE(std::iswalnum(c) || c == L'_') << "row " << i; // never a comma list
    }
    EXPECT_EQ(rows.front().id, 101);
    EXPECT_EQ(rows.front().name, L"IDS_VERSION");
    EXPECT_EQ(rows.back().id, 33543);
    EXPECT_EQ(rows.back().name, L"ID_FFORSEARCH");
}

// Sorts the same 2232 rows in two ways, by name prefix and by number range, so a row that is
// misnamed or misnumbered is likely to upset one of the tables.
TEST(BuiltInControlIdMap, FamiliesAndBands) {
    struct Family {
        int count, lowest, highest;
    };
    const std::map<std::wstring, Family> expected = {
        {L"IDC_", {1252, 103, 33542}},  {L"ID_", {671, 102, 33543}},        {L"IDD_", {97, 104, 33540}},
        {L"IDR_", {67, 107, 33533}},    {L"IDI_", {41, 124, 2830}},         {L"CID_", {39, 4531, 33492}},
        {L"IDS_", {23, 101, 1352}},     {L"IDB_", {22, 117, 2849}},         {L"lang_", {9, 1322, 1333}},
        {L"TABID_", {7, 33217, 33223}}, {L"CONTROLID_", {2, 33430, 33431}}, {L"IDA_", {1, 106, 106}},
        {L"Lang_", {1, 1353, 1353}},
    };
    std::map<std::wstring, Family> found;
    for (const auto& row : BuiltInControlIdRows()) {
        // Only the first row of a family creates the entry and sets its lowest id; for later rows
        // try_emplace leaves it alone. As rows ascend, the first id is the lowest and the latest
        // one the highest.
        auto [it, fresh] = found.try_emplace(Prefix(row.name), Family{0, row.id, row.id});
        ++it->second.count;
        it->second.highest = row.id; // rows ascend
    }
    ASSERT_EQ(found.size(), expected.size());
    for (const auto& [prefix, want] : expected) {
        SCOPED_TRACE(std::string(prefix.begin(), prefix.end()));
        // Asserted first, because found[prefix] would otherwise insert an empty family and report
        // misleading zeros.
        ASSERT_TRUE(found.count(prefix));
        EXPECT_EQ(found[prefix].count, want.count);
        EXPECT_EQ(found[prefix].lowest, want.lowest);
        EXPECT_EQ(found[prefix].highest, want.highest);
    }

    struct Band {
        int from, to, count;
    };
    // Both ends are inclusive and the bands join without gaps from the first id, 101, to the last,
    // 33543. Each row therefore falls in exactly one band, and the counts add up to 2232.
    const Band bands[] = {{101, 999, 848},   {1000, 1999, 771}, {2000, 2999, 52},   {3000, 3999, 1},
                          {4000, 4999, 199}, {5000, 32443, 0},  {32444, 33543, 361}};
    for (const Band& band : bands) {
        int n = 0;
        for (const auto& row : BuiltInControlIdRows())
            n += row.id >= band.from && row.id <= band.to;
        EXPECT_EQ(n, band.count) << band.from << "-" << band.to;
    }
}

TEST(BuiltInControlIdMap, NumberedStaticsFollowTheirOffsets) {
    int count = 0;
    for (const auto& row : BuiltInControlIdRows()) {
        const std::wstring_view name = row.name;
        // The prefix is 11 characters long, so name[11] is the first one after it. Statics with a
        // word there, such as IDC_STATIC_WINCTRLPANELDESC, are skipped, and stoi below always
        // starts on a digit.
        if (!name.starts_with(L"IDC_STATIC_") || !std::iswdigit(name[11])) continue;
        const int suffix = std::stoi(std::wstring(name.substr(11)));
        ++count;
        // The offset grows by two after suffix 173: 173 gives 1526, but 174 gives 1529. Ids 1527
        // and 1528 in between belong to the two names checked below.
        EXPECT_EQ(row.id, suffix + (suffix <= 173 ? 1353 : 1355)) << "suffix " << suffix;
    }
    EXPECT_EQ(count, 390);
    // Suffix 91 would fall on 1444 (91 + 1353), but that id is taken by this name, so the numbered
    // statics have a hole there.
    EXPECT_EQ(BuiltInControlIdName(1444), L"IDC_ST_KEYFRAMEINTERVAL");
    EXPECT_EQ(BuiltInControlIdName(1527), L"IDC_ST_LANG");
    EXPECT_EQ(BuiltInControlIdName(1528), L"IDC_ST_SELLANG");
}

// The digits in a name need not be its id: ID_33424 has the id 1302.
TEST(BuiltInControlIdMap, LookupByIdentifier) {
    const struct {
        int id;
        const wchar_t* name;
    } cases[] = {
        {101, L"IDS_VERSION"},
        {344, L"IDC_BTN_LUMAX"},
        {32834, L"ID_OPEN_SUB"},
        {32771, L"ID_OPEN"},
        {1015, L"ID_PL_ADDURL"},
        {1322, L"lang_OpenFileFilter"},
        {1353, L"Lang_MouseCustomMsg16"},
        {106, L"IDA_PLAYLIST"},
        {234, L"IDR_FileOpen"},
        {236, L"IDR_FileAdd"},
        {3000, L"IDC_CB_TITLE"},
        {1354, L"IDC_STATIC_1"},
        {1794, L"IDC_STATIC_439"},
        {33543, L"ID_FFORSEARCH"},
        {1302, L"ID_33424"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuiltInControlIdName(c.id), c.name) << c.id;
    // An id without a row gives an empty name. The values lie just outside both ends (100 and
    // 33544), in gaps between rows (3001 and 5000), and at or below the small standard button ids.
    for (int missing : {-1, 0, 1, 2, 100, 3001, 33544, 5000})
        EXPECT_TRUE(BuiltInControlIdName(missing).empty()) << missing;
}

TEST(BuiltInControlIdMap, FillUsesPlainDecimalKeys) {
    ControlIdMap map;
    FillBuiltInControlIdMap(map);
    ASSERT_EQ(map.size(), 2232u);
    EXPECT_EQ(map.at(L"344"), L"IDC_BTN_LUMAX");
    EXPECT_EQ(map.at(L"101"), L"IDS_VERSION");
    EXPECT_EQ(map.at(L"33543"), L"ID_FFORSEARCH");
    // Keys are compared as text, so a leading zero, a sign or a space makes a different key even
    // though the number is the same.
    for (const wchar_t* key :
         {L"0344", L"+344", L" 344", L"344 ", L"-1", L"1", L"2", L"100", L"3001", L"33544"})
        EXPECT_EQ(map.count(key), 0u) << std::wstring(key).size();
}

// Filling a map that already has entries overwrites the keys that have a row and leaves the others
// alone.
TEST(BuiltInControlIdMap, FillReplacesRowKeysAndKeepsOthers) {
    ControlIdMap map;
    map[L"1"] = L"IDOK";
    map[L"344"] = L"SOMETHING_ELSE";
    map[L"99999"] = L"KEPT_A,KEPT_B";
    FillBuiltInControlIdMap(map);
    // Keys 1 and 99999 have no row and stay, while 344 is replaced in place: 2232 + 2 = 2234.
    EXPECT_EQ(map.size(), 2234u);
    EXPECT_EQ(map.at(L"344"), L"IDC_BTN_LUMAX");
    EXPECT_EQ(map.at(L"1"), L"IDOK");
    EXPECT_EQ(map.at(L"99999"), L"KEPT_A,KEPT_B");

    // A second fill must change nothing, so filling the same map again does no harm.
    const ControlIdMap once = map;
    FillBuiltInControlIdMap(map);
    EXPECT_EQ(map, once);
}

// The header is what dialogs and menus use; the map is what translation uses. Both must
// give a name the same number.
static_assert(IDC_BTN_LUMAX == 344);
// Checked while compiling, so a renumbered constant stops the build before any test runs.
static_assert(ID_OPEN == 32771);
static_assert(IDD_PAGE_GEN == 109);
static_assert(IDD_TAB_FILEINFO == 33540);
static_assert(IDR_JPG_FONT_PREV_31 == 33533);
static_assert(CONTROLID_WEB_MOVIE_WRAPPER == 33431);

// Each case pairs a header constant with its own name as text. IDC_STATIC_174 is the first
// numbered static after the offset change, so it must be 174 + 1355 = 1529.
TEST(BuiltInControlIdMap, HeaderAgreesWithMap) {
    const struct {
        int value;
        const wchar_t* name;
    } cases[] = {
        {IDC_BTN_LUMAX, L"IDC_BTN_LUMAX"},
        {ID_OPEN_SUB, L"ID_OPEN_SUB"},
        {IDD_SETTING_MAIN, L"IDD_SETTING_MAIN"},
        {IDS_VERSION, L"IDS_VERSION"},
        {lang_OP_DVDDEVICE, L"lang_OP_DVDDEVICE"},
        {TABID_SUB_6, L"TABID_SUB_6"},
        {CID_SLIDER_EQ_9, L"CID_SLIDER_EQ_9"},
        {IDI_TASKBAR_OVERLAY_PAUSE, L"IDI_TASKBAR_OVERLAY_PAUSE"},
        {IDB_CODECFIND_HORIZLINE, L"IDB_CODECFIND_HORIZLINE"},
        {IDC_STATIC_174, L"IDC_STATIC_174"},
    };
    ControlIdMap map;
    FillBuiltInControlIdMap(map);
    for (const auto& c : cases) {
        EXPECT_EQ(BuiltInControlIdName(c.value), c.name);
        // Repeats the check through the filled map, whose key is the constant written in decimal.
        EXPECT_EQ(map.at(std::to_wstring(c.value)), c.name);
    }
}

} // namespace
