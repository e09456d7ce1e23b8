/*
 * Checks the lists kept beside the plain settings: recent media, favourites, subtitle folders,
 * presets, filters, helpers and codecs. Most tests fill a CGlobalSetting or a list object, save
 * it, look at the raw numbered registry values, and load them into a second object. The families
 * differ in how a load knows where to stop: at an incomplete record, at an empty text or at a
 * marker value. Saving does not clear higher indices, so those end rules decide which leftovers
 * come back. Limits, name comparison and the order of entries are pinned down at their edges.
 */
#include "AppTestSupport.h"

#include "app/GlobalSetting.h"
#include "app/MediaFiles.h"
#include "common/TextConversions.h"
#include "platform/text/TextConv.h"

#include <atomic>
#include <cstdlib>
#include <thread>

using namespace apptest;

// ------------------------------------------------------------ recent media

TEST(RecentMediaKey, IsTheMd5OfTheLowerCasedNameWithoutTumo) {
    // The key depends on the file name alone: the folder is dropped, case is folded and a leading
    // "tumo." is removed, so one film opened from two places shares one record.
    std::wstring key;
    ASSERT_TRUE(MakeRecentMediaKey(L"/films/Movie.AVI", key));
    EXPECT_EQ(key, L"79d8db98824e2cc57fb92ee3fa2c92c3"); // MD5 of "movie.avi" as UTF-16LE
    std::wstring other;
    ASSERT_TRUE(MakeRecentMediaKey(L"/elsewhere/tumo.movie.avi", other));
    EXPECT_EQ(other, key);
    // When nothing is left after the folder and the prefix are taken off, no key can be made and
    // the call fails.
    EXPECT_FALSE(MakeRecentMediaKey(L"/x/TUMO.", other));
    EXPECT_FALSE(MakeRecentMediaKey(L"/x/", other));
    EXPECT_FALSE(MakeRecentMediaKey(L"", other));
}

TEST_F(MemoryRegistryTest, RecentMediaKeepsOneRecordPerNameMostRecentFirst) {
    CGlobalSetting s;
    s.AddRecentMedia(SFile(L"/a/Show.mkv", 10, 1, 0));
    s.AddRecentMedia(SFile(L"/b/other.mkv", 20, 0, 0));
    // This has the same key as the first record, so it replaces that record and moves to the
    // front. The list stays at two entries, now with position 99.
    s.AddRecentMedia(SFile(L"/c/SHOW.MKV", 99, 2, 1));
    ASSERT_EQ(s.lstRecentMedia.size(), 2u);
    EXPECT_EQ(s.lstRecentMedia.front().nPosition, 99);
    EXPECT_EQ(s.lstRecentMedia.front().key, L"a1c247f661b64ff23cc6bc3c727c28aa");
    int position = -1;
    EXPECT_TRUE(s.GetRecentMediaPosition(L"/anywhere/show.mkv", position));
    EXPECT_EQ(position, 99);
    EXPECT_EQ(s.FindRecentMedia(L"/d/tumo.show.mkv").nAudioIndex, 2);
    EXPECT_EQ(s.FindRecentMediaByKey(L"a1c247f661b64ff23cc6bc3c727c28aa"), 0);
    // The lookup by key gives an index, or -1, and compares exactly, so the same hex digits in
    // capitals are not found.
    EXPECT_EQ(s.FindRecentMediaByKey(L"A1C247F661B64FF23CC6BC3C727C28AA"), -1);
    // The odd start value shows that a failed lookup leaves the caller's variable as it was.
    position = -7;
    EXPECT_FALSE(s.GetRecentMediaPosition(L"/x/unknown.avi", position));
    EXPECT_EQ(position, -7);
    const SFile none = s.FindRecentMedia(L"/x/unknown.avi");
    EXPECT_TRUE(none.key.empty() && none.path.empty() && none.nPosition == 0);
    // A name that yields no key is left out of the list without an error.
    s.AddRecentMedia(SFile(L"/x/tumo.", 5, 0, 0));
    EXPECT_EQ(s.lstRecentMedia.size(), 2u);
}

TEST_F(MemoryRegistryTest, OnlyTheFiftyMostRecentAreSavedAndLoaded) {
    CGlobalSetting s;
    for (int i = 0; i < 60; ++i)
        s.AddRecentMedia(SFile(L"/m/file" + std::to_wstring(i) + L".avi", i, 0, 0));
    // The limit of fifty belongs to saving, not to adding: memory keeps all 60. With the newest
    // first, file59 goes to index 000 and file10 to index 049, the last one written.
    EXPECT_EQ(s.lstRecentMedia.size(), 60u);
    s.SaveRecentMedia();
    EXPECT_TRUE(ReadRaw(L"_RECENTMEDIAPOS049").exists);
    EXPECT_FALSE(ReadRaw(L"_RECENTMEDIAPOS050").exists);
    CGlobalSetting loaded;
    loaded.LoadRecentMedia();
    ASSERT_EQ(loaded.lstRecentMedia.size(), 50u);
    EXPECT_EQ(loaded.lstRecentMedia.front().nPosition, 59);
    // The path does not come back from a load; a loaded record is recognised by its key.
    EXPECT_TRUE(loaded.lstRecentMedia.front().path.empty());
}

TEST_F(MemoryRegistryTest, RecentMediaLoadStopsAtTheFirstIncompleteRecord) {
    CGlobalSetting s;
    for (int i = 0; i < 5; ++i)
        s.AddRecentMedia(SFile(L"/m/f" + std::to_wstring(i) + L".avi", i, 0, 0));
    s.SaveRecentMedia();
    // Records 000 to 002 are whole and 003 now lacks one of its values. The load stops there, so
    // record 004 is not reached although it is complete.
    DeleteRaw(L"_RECENTMEDIAAUDIOINDEX003");
    CGlobalSetting loaded;
    loaded.LoadRecentMedia();
    EXPECT_EQ(loaded.lstRecentMedia.size(), 3u);
}

TEST_F(MemoryRegistryTest, SavingFewerRecentRecordsLeavesHigherIndicesForTheNextLoad) {
    CGlobalSetting s;
    for (int i = 0; i < 5; ++i)
        s.AddRecentMedia(SFile(L"/m/f" + std::to_wstring(i) + L".avi", i, 0, 0));
    s.SaveRecentMedia();
    // This save writes only index 000. Indices 001 to 004 of the earlier five stay in the
    // registry, and since recent media have no end marker, the next load returns the new record
    // followed by four old ones.
    CGlobalSetting fewer;
    fewer.AddRecentMedia(SFile(L"/m/new.avi", 77, 0, 0));
    fewer.SaveRecentMedia();
    EXPECT_TRUE(ReadRaw(L"_RECENTMEDIANAME004").exists);
    CGlobalSetting loaded;
    loaded.LoadRecentMedia();
    ASSERT_EQ(loaded.lstRecentMedia.size(), 5u);
    EXPECT_EQ(loaded.lstRecentMedia.front().nPosition, 77);
}

// ------------------------------------------------------------ subtitle folders and favourites

TEST_F(MemoryRegistryTest, TextFamiliesEndWithAnEmptyValueAndKeepHigherIndices) {
    CGlobalSetting s;
    s.lstFavorites = {L"a", L"b", L"c", L"d", L"e"};
    s.SaveFavorites();
    // Saving three entries over five writes 000 to 002 and an empty text at 003. The old "e" at
    // 004 stays stored, but a load stops at the empty value and does not reach it.
    s.lstFavorites = {L"x", L"y", L"z"};
    s.SaveFavorites();
    EXPECT_EQ(ReadRaw(L"_FAVORITE002").Text(), L"z");
    EXPECT_TRUE(ReadRaw(L"_FAVORITE003").exists);
    EXPECT_EQ(ReadRaw(L"_FAVORITE003").Text(), L"");
    EXPECT_EQ(ReadRaw(L"_FAVORITE004").Text(), L"e");
    CGlobalSetting loaded;
    loaded.LoadFavorites();
    EXPECT_EQ(loaded.lstFavorites, (StringList{L"x", L"y", L"z"}));

    // Subtitle folders follow the same rule when loading: the empty value at 001 hides the folder
    // stored at 002.
    WriteText(L"_SUBFOLDER000", L"/one/");
    WriteText(L"_SUBFOLDER001", L"");
    WriteText(L"_SUBFOLDER002", L"/three/");
    loaded.LoadSubFolders();
    EXPECT_EQ(loaded.lstSubFolders, StringList{L"/one/"});
}

TEST_F(MemoryRegistryTest, FullListsStopAtAThousandEntries) {
    CGlobalSetting s;
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(StringListAddUnique(s.lstSubFolders, L"/f" + std::to_wstring(i) + L"/"));
    // The limit is enforced when an entry is added. A full list then fills indices 000 to 999, and
    // its end marker goes to 1000, where the index simply grows to four digits.
    EXPECT_FALSE(StringListAddUnique(s.lstSubFolders, L"/one-more/"));
    s.SaveSubFolders();
    EXPECT_EQ(ReadRaw(L"_SUBFOLDER999").Text(), L"/f999/");
    EXPECT_TRUE(ReadRaw(L"_SUBFOLDER1000").exists);
    EXPECT_EQ(ReadRaw(L"_SUBFOLDER1000").Text(), L"");
}

TEST(TextLists, AddUniqueAndRemoveCompareExactly) {
    StringList list;
    // Empty texts are refused. The comparison is case sensitive because folder names can differ by
    // case alone, so "/Subs/" and "/subs/" are two entries and "/SUBS/" removes neither.
    EXPECT_FALSE(StringListAddUnique(list, L""));
    EXPECT_TRUE(StringListAddUnique(list, L"/Subs/"));
    EXPECT_FALSE(StringListAddUnique(list, L"/Subs/"));
    EXPECT_TRUE(StringListAddUnique(list, L"/subs/"));
    EXPECT_FALSE(StringListRemove(list, L"/SUBS/"));
    EXPECT_TRUE(StringListRemove(list, L"/subs/"));
    EXPECT_EQ(list, StringList{L"/Subs/"});
}

TEST_F(MemoryRegistryTest, FavoritesAreNamedAndMarkedByWhatThePathIs) {
    Scratch dir;
    ASSERT_TRUE(WriteFile(dir.Native("clip.avi"), "x"));
    CGlobalSetting s;
    // The entry is a mark and a name, then "||", then the path. A folder gets [D] and uses its
    // whole path as the name; a file gets [F] and its bare file name.
    const std::wstring folder = dir.Path() + L"/";
    EXPECT_TRUE(s.AddFavorite(folder));
    EXPECT_TRUE(s.AddFavorite(dir.Path(L"clip.avi")));
    EXPECT_FALSE(s.AddFavorite(dir.Path(L"clip.avi")));
    EXPECT_FALSE(s.AddFavorite(L""));
    ASSERT_EQ(s.lstFavorites.size(), 2u);
    EXPECT_EQ(s.lstFavorites.front(), L"[D] " + folder + L"||" + folder);
    EXPECT_EQ(s.lstFavorites.back(), L"[F] clip.avi||" + dir.Path(L"clip.avi"));
    // With false as the last argument the entry carries neither mark.
    EXPECT_EQ(MakeFavoriteEntry(L"n", L"/p", false), L"n||/p");
}

TEST_F(MemoryRegistryTest, SubtitleFoldersAreJoinedWithoutASeparator) {
    Scratch dir;
    ::mkdir(dir.Native("subs").c_str(), 0700);
    ASSERT_TRUE(WriteFile(dir.Native("subs/Movie.smi"), "x"));
    CGlobalSetting s;
    // Folder and file name are put together as they are: without the final slash the search looks
    // for "subsMovie.smi" next to the folder and finds nothing. Stored folders therefore need
    // their trailing slash.
    s.lstSubFolders = {dir.Path(L"subs")};
    EXPECT_EQ(s.FindSubtitleInSubFolders(L"/media/Movie.avi"), L"");
    s.lstSubFolders.push_back(dir.Path(L"subs/"));
    EXPECT_EQ(s.FindSubtitleInSubFolders(L"/media/Movie.avi"), dir.Path(L"subs/Movie.smi"));
}

// An open on the graph thread looks for the media's subtitle in the folders
// while the preferences on the window's thread add and remove folders.
TEST_F(MemoryRegistryTest, SubtitleFoldersAreLookedThroughFromAnotherThreadWhileTheyChange) {
    Scratch dir;
    ::mkdir(dir.Native("subs").c_str(), 0700);
    ASSERT_TRUE(WriteFile(dir.Native("subs/Movie.smi"), "x"));
    CGlobalSetting s;
    ASSERT_TRUE(s.AddSubtitleFolder(dir.Path(L"subs/")));
    std::atomic<bool> done{false};
    // Counted in the thread and checked only after the join. The folder "subs/" is never removed,
    // so all 200 lookups must succeed however the list changes around it.
    std::atomic<int> found{0};
    std::thread open([&] {
        for (int i = 0; i < 200; ++i)
            if (s.FindSubtitleInSubFolders(L"/media/Movie.avi") == dir.Path(L"subs/Movie.smi")) ++found;
        done = true;
    });
    // Keeps changing the list until the other thread has finished, so that the changes can overlap
    // the lookups. Each extra folder is removed again at once, which keeps the list short.
    for (int i = 0; !done.load(); ++i) {
        const std::wstring extra = dir.Path(L"other" + std::to_wstring(i % 50) + L"/");
        s.AddSubtitleFolder(extra);
        s.RemoveSubtitleFolder(extra);
    }
    open.join();
    EXPECT_EQ(found.load(), 200);
}

// ------------------------------------------------------------ presets

TEST_F(MemoryRegistryTest, EmptyRegistryGivesTheBuiltInEqualiserPresetsInNameOrder) {
    ::setenv("LC_ALL", "en_US.UTF-8", 1);
    // The locale has to be set before the presets are loaded, because the built-in names follow
    // its language.
    CGlobalSetting s;
    s.LoadEqPresets();
    ASSERT_EQ(s.lstEQPresets.size(), 18u);
    std::vector<std::wstring> names;
    for (const SEQPreset& p : s.lstEQPresets)
        names.push_back(p.name);
    const std::vector<std::wstring> expected = {L"(Default)",   L"Classical",
                                                L"Club",        L"Dance",
                                                L"Full Bass",   L"Full Bass & Treble",
                                                L"Full Treble", L"Laptop speakers",
                                                L"Large hall",  L"Live",
                                                L"Party",       L"Pop",
                                                L"Reggae",      L"Rock",
                                                L"Ska",         L"Soft",
                                                L"Soft Rock",   L"Techno"};
    EXPECT_EQ(names, expected);
    // A preset can also be found by its ten gains, without knowing the name in the current
    // language.
    const int rock[10] = {47, 24, -26, -44, -24, 15, 42, 55, 55, 55};
    SEQPreset* found = FindEqPresetByValues(s.lstEQPresets, rock);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::wstring(found->name), L"Rock");

    ::setenv("LC_ALL", "ko_KR.UTF-8", 1);
    // Resetting takes the language in force at the time of the call, so the Korean names replace
    // the English ones.
    s.ResetEqPresets();
    EXPECT_NE(FindPresetByName(s.lstEQPresets, L"테크노"), nullptr);
    EXPECT_EQ(FindPresetByName(s.lstEQPresets, L"Techno"), nullptr);
    ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
    s.ResetEqPresets();
    EXPECT_NE(FindPresetByName(s.lstEQPresets, L"中域減衰"), nullptr);
    ::unsetenv("LC_ALL");
}

TEST(EqualiserPresets, StoredTextRules) {
    // The part before the line break is the name and the rest holds the ten gains. Both parts have
    // length limits, and a text without a line break is all gains with an empty name. A null name
    // in a row means that only acceptance is checked.
    const struct {
        std::wstring text;
        bool accepted;
        const wchar_t* name;
    } cases[] = {
        {L"Mine\n1 2 3 4 5 6 7 8 9 0", true, L"Mine"},                       // 19 characters of numbers
        {L"Mine\n1 2 3 4 5 6 7 8 9", false, nullptr},                        // 17
        {std::wstring(20, L'n') + L"\n1 2 3 4 5 6 7 8 9 0", true, nullptr},  // 20-character name
        {std::wstring(21, L'n') + L"\n1 2 3 4 5 6 7 8 9 0", false, nullptr}, // 21-character name
        {L"1 2 3 4 5 6 7 8 9 0", true, L""},                                 // no name
        {L"Mine\n" + std::wstring(51, L'1'), false, nullptr},
    };
    for (const auto& c : cases) {
        SEQPreset p;
        EXPECT_EQ(ParseEqPresetText(c.text, p), c.accepted) << vek::text::WideToUtf8(c.text);
        if (c.accepted && c.name) {
            EXPECT_EQ(std::wstring(p.name), c.name);
        }
    }
    SEQPreset p;
    ASSERT_TRUE(ParseEqPresetText(L"Neg\n-10 20 -30 40 -50 60 -70 80 -90 100", p));
    EXPECT_EQ(p.band[0], -10);
    EXPECT_EQ(p.band[9], 100);
    EXPECT_EQ(FormatEqPresetText(p), L"Neg\n-10 20 -30 40 -50 60 -70 80 -90 100");
}

TEST(EqualiserPresets, SortedInsertIgnoresCaseAndKeepsOrderOfEqualNames) {
    ::setenv("LC_ALL", "en_US.UTF-8", 1);
    EqPresetList list;
    for (const wchar_t* n : {L"Rock", L"Ska", L"Pop"}) {
        SEQPreset p;
        SetPresetName(p.name, n);
        InsertEqPresetSorted(list, p);
    }
    SEQPreset lower;
    SetPresetName(lower.name, L"rock");
    lower.band[0] = 1;
    // "rock" equals "Rock" when case is ignored, so it goes behind the entry that was there first.
    // Removal compares exactly instead: "ROCK" removes nothing and "rock" leaves "Rock" in place.
    InsertEqPresetSorted(list, lower);
    std::vector<std::wstring> names;
    for (const SEQPreset& p : list)
        names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Pop", L"Rock", L"rock", L"Ska"}));
    RemovePresetByName(list, L"ROCK");
    EXPECT_EQ(list.size(), 4u);
    RemovePresetByName(list, L"rock");
    EXPECT_EQ(list.size(), 3u);
    ::unsetenv("LC_ALL");
}

TEST_F(MemoryRegistryTest, EqualiserLoadSkipsBadValuesAndSaveEndsTheFamily) {
    std::wstring good = L"Good\n1 2 3 4 5 6 7 8 9 0";
    WriteRaw(L"_EQPRESET000", REG_MULTI_SZ, good.c_str(),
             static_cast<DWORD>((good.size() + 1) * sizeof(wchar_t)));
    // Nine gains make this text invalid. It is skipped and does not end the family, so the preset
    // at 002 is still loaded.
    WriteText(L"_EQPRESET001", L"Bad\n1 2 3 4 5 6 7 8 9");
    WriteText(L"_EQPRESET002", L"Also\n0 0 0 0 0 0 0 0 0 0");
    CGlobalSetting s;
    s.LoadEqPresets();
    ASSERT_EQ(s.lstEQPresets.size(), 2u);
    s.lstEQPresets.pop_back();
    s.SaveEqPresets();
    const RawValue first = ReadRaw(L"_EQPRESET000");
    EXPECT_EQ(first.type, static_cast<DWORD>(REG_MULTI_SZ));
    // Name, line break, 19 characters of gains and one terminator. Both presets have four-letter
    // names, so either one gives 4 + 1 + 19 + 1 = 25 characters.
    EXPECT_EQ(first.data.size(), (std::wcslen(s.lstEQPresets.front().name) + 1 + 19 + 1) * sizeof(wchar_t));
    const RawValue end = ReadRaw(L"_EQPRESET001");
    EXPECT_TRUE(end.exists);
    EXPECT_EQ(end.type, static_cast<DWORD>(REG_MULTI_SZ));
    EXPECT_EQ(end.Text(), L"");
    EXPECT_EQ(ReadRaw(L"_EQPRESET002").Text(), L"Also\n0 0 0 0 0 0 0 0 0 0");
}

TEST_F(MemoryRegistryTest, PanScanPresetsFallBackToTheBuiltInSet) {
    CPSPresetManager list;
    // With nothing stored, the load supplies seven built-in presets. Searching them by name is
    // case sensitive.
    list.Load();
    ASSERT_EQ(list.Count(), 7u);
    EXPECT_EQ(std::wstring(list.Records().front().name), L"Default");
    EXPECT_EQ(list.Records().back().cx, 174);
    EXPECT_EQ(std::wstring(FindPresetByName(list, L"Stretch 2")->name), L"Stretch 2");
    EXPECT_EQ(FindPresetByName(list, L"stretch 2"), nullptr);
}

TEST_F(MemoryRegistryTest, PanScanSaveStopsAtFiveHundredAndDropsLanguageErrorsAlone) {
    CPSPresetManager list;
    for (int i = 0; i < 600; ++i) {
        SPSPreset p;
        // Record 1 gets the error text as its name. Saving leaves it out and closes the gap, so P2
        // lands at 001 and P500 at 499; the limit of 500 counts written records, and the end
        // marker follows at 500.
        SetPresetName(p.name, i == 1 ? std::wstring(L"Can't load language file") : L"P" + std::to_wstring(i));
        p.x = i;
        list.Add(p);
    }
    list.Save();
    EXPECT_EQ(ReadRaw(L"_PSPRESET000").Text(), L"P0\n0 0 0 0");
    EXPECT_EQ(ReadRaw(L"_PSPRESET001").Text(), L"P2\n2 0 0 0");
    EXPECT_EQ(ReadRaw(L"_PSPRESET499").Text(), L"P500\n500 0 0 0");
    EXPECT_EQ(ReadRaw(L"_PSPRESET500").Text(), L"");
    CPSPresetManager loaded;
    loaded.Load();
    EXPECT_EQ(loaded.Count(), 500u);

    // Loading drops a name that begins with the error text, whatever follows it. Only that record
    // is lost and reading goes on behind it: 499 of 500 remain.
    WriteText(L"_PSPRESET001", L"Can't load language file (2)\n1 1 1 1");
    loaded.Load();
    EXPECT_EQ(loaded.Count(), 499u);
}

TEST(PanScanPresets, StoredTextAndLongNames) {
    SPSPreset p;
    ParsePsPresetText(L"Zoom\n100 90 -5 140", p);
    EXPECT_EQ(std::wstring(p.name), L"Zoom");
    EXPECT_EQ(p.y, 90);
    EXPECT_EQ(p.cx, -5);
    ParsePsPresetText(L"1 2 3 4", p);
    EXPECT_EQ(std::wstring(p.name), L"");
    EXPECT_EQ(p.cy, 4);
    // Pan and scan texts are read leniently: a long name is cut to 259 characters and numbers
    // missing at the end become 0. An equaliser text with such faults is refused.
    ParsePsPresetText(std::wstring(300, L'n') + L"\n1 2", p);
    EXPECT_EQ(std::wstring(p.name), std::wstring(259, L'n'));
    EXPECT_EQ(p.cx, 0);
}

// ------------------------------------------------------------ filters, helpers, codecs

TEST_F(MemoryRegistryTest, FilterListEndsAtTheMarkerOrAMissingValue) {
    CFilterList list;
    for (int i = 0; i < 2; ++i) {
        SFilter f;
        f.bEnabled = 1;
        f.name = L"F" + std::to_wstring(i);
        f.clsid = GUID{static_cast<DWORD>(i + 1), 0, 0, {}};
        list.Filters().push_back(f);
    }
    list.Save();
    // The end marker is bEnabled with all bits set in the subkey behind the last filter. The media
    // types inside a filter end with an empty text instead, here at once since the filter has
    // none.
    EXPECT_EQ(ReadRaw(L"bEnabled", FilterSubkey(2)).Dword(), 0xFFFFFFFFu);
    EXPECT_EQ(ReadRaw(L"_GUID000", FilterSubkey(0)).Text(), L"");
    // A later subkey beyond the marker is not read.
    WriteDword(L"bEnabled", 1, FilterSubkey(3));
    CFilterList loaded;
    loaded.Load();
    EXPECT_EQ(loaded.Filters().size(), 2u);
    // A record with a missing value ends the list before it.
    DeleteRaw(L"dwMerit", FilterSubkey(1));
    loaded.Load();
    EXPECT_EQ(loaded.Filters().size(), 1u);
}

TEST_F(MemoryRegistryTest, HelperSubkeysAreListedOnlyWithTheirCheckValue) {
    const std::wstring base = std::wstring(kOptionKey) + L"\\HELPER\\";
    const std::wstring good = L"{11111111-2222-3333-4444-555555555555}";
    const std::wstring bad = L"{AAAAAAAA-2222-3333-4444-555555555555}";
    // The default value of a helper's subkey must match a check value made from the subkey's own
    // name. The second key carries the value of the first and the third an empty text, so both are
    // ignored.
    WriteText(L"", MakeHelperCheckValue(good), base + good);
    WriteText(L"", MakeHelperCheckValue(good), base + bad);
    WriteText(L"", L"", base + L"{EMPTY}");
    CGlobalSetting s;
    s.LoadHelpers();
    EXPECT_EQ(s.lstHelpers, StringList{good});
    // A second load replaces the list and does not append to it.
    s.LoadHelpers();
    EXPECT_EQ(s.lstHelpers.size(), 1u);
    EXPECT_EQ(MakeHelperCheckValue(L"{ABC}"), MakeHelperCheckValue(L"{abc}"));
}

TEST_F(MemoryRegistryTest, CodecTableDefaultsAndStoredModes) {
    SupCodecList codecs;
    codecs.Load();
    EXPECT_EQ(codecs.Audio().size(), 6u);
    ASSERT_EQ(codecs.Video().size(), 51u);
    for (const auto& e : codecs.Video())
        EXPECT_EQ(e.nMode, e.sName == L"DXTORY" ? 0 : 1) << vek::text::WideToUtf8(e.sName);
    EXPECT_EQ(codecs.Video().back().nCode, 56);
    EXPECT_EQ(codecs.Audio()[5].nCode, 256);

    const std::wstring h264 = std::wstring(kOptionKey) + L"\\SupCodecs\\VCodecs\\H264";
    const std::wstring vp9 = std::wstring(kOptionKey) + L"\\SupCodecs\\VCodecs\\VP9";
    // Mode 5 is not accepted and falls back to 1. Mode 2 relies on a chosen decoder; with a
    // candidate count of 0 the choice cannot be confirmed, so the mode returns to 1 and the choice
    // is cleared.
    WriteDword(L"nMode", 5, h264);
    WriteDword(L"nMode", 2, vp9);
    WriteText(L"Sel_sGUID", L"{11111111-2222-3333-4444-555555555555}", vp9);
    WriteDword(L"nCodecCount", 0, vp9);
    codecs.Load();
    EXPECT_EQ(codecs.FindVideo(L"H264")->nMode, 1);
    EXPECT_EQ(codecs.FindVideo(L"VP9")->nMode, 1);
    EXPECT_EQ(codecs.FindVideo(L"VP9")->selGuid, GUID_NULL);

    // Mode 2 stays when its decoder is among the candidates.
    WriteDword(L"nCodecCount", 1, vp9);
    WriteText(L"000_sGUID", L"{11111111-2222-3333-4444-555555555555}", vp9);
    codecs.Load();
    EXPECT_EQ(codecs.FindVideo(L"VP9")->nMode, 2);

    // At most 101 candidates are read; at most 100 are written.
    WriteDword(L"nCodecCount", 120, vp9);
    for (int i = 0; i < 120; ++i)
        WriteText(Yul::FormatText(L"%03d_sGUID", i),
                  Yul::FormatText(L"{%08X-2222-3333-4444-555555555555}", i + 1), vp9);
    codecs.Load();
    EXPECT_EQ(codecs.FindVideo(L"VP9")->candidates.size(), 101u);
    auto* xvid = codecs.FindVideo(L"XVID");
    // Memory may hold more candidates than are stored: of 150, the save writes 000 to 099 and a
    // count of 100.
    for (int i = 0; i < 150; ++i)
        xvid->candidates.push_back(GUID{static_cast<DWORD>(i + 1), 0, 0, {}});
    const std::wstring xvidKey = std::wstring(kOptionKey) + L"\\SupCodecs\\VCodecs\\XVID";
    WriteText(L"Sel_sGUID", L"{11111111-2222-3333-4444-555555555555}", h264);
    codecs.Save();
    EXPECT_EQ(ReadRaw(L"nCodecCount", xvidKey).Dword(), 100u);
    EXPECT_TRUE(ReadRaw(L"099_sGUID", xvidKey).exists);
    EXPECT_FALSE(ReadRaw(L"100_sGUID", xvidKey).exists);
    // An element without candidates loses its stored choice.
    EXPECT_FALSE(ReadRaw(L"Sel_sGUID", h264).exists);
}
