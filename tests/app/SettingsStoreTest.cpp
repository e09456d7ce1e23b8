#include "AppTestSupport.h"

#include "app/GlobalSetting.h"
#include "app/ProgramIdentity.h"
#include "app/SecretStore.h"
#include "app/SettingTable.h"
#include "common/PathFunctions.h"
#include "platform/core/Folders.h"
#include "platform/core/SystemInfo.h"
#include "platform/registry/RegistryControl.h"
#include "platform/user/WinUser.h"

#include <set>

using namespace apptest;

namespace {

// Every stored value gets a value of its own that differs from its default.
void FillDistinct(CGlobalSetting& s) {
    int n = 1000;
    for (const SettingStep& step : SettingSteps()) {
        if (step.kind == SettingKind::Dword) step.intField(s) = ++n;
        if (step.kind == SettingKind::Text) step.textField(s) = L"text-" + std::wstring(step.name) + L"-한글";
    }
    for (int i = 0; i < 10; ++i)
        s.sEQValues[i] = -50 + i * 11;
    s.bKeepSubLanguage = 1;
    s.nSubLanguage = 3;
    s.bKeepSubExLanguage = 1;
    s.nSubExLanguage = 4;
    s.bSavePwd = 1;
    s.bAuthorized = 1;
    s.sID = L"member";
    s.sMD5PW = L"0123456789abcdef0123456789abcdef";
    s.subFontStyle.SetFaceName(L"Noto Sans");
    s.subFontStyle.SetThemeFaceName(L"Theme Face");
    s.subFontStyle.Charset = 129;
    s.subFontStyle.Size = 31;
    s.subFontStyle.Weight = 700;
    s.subFontStyle.Italic = 1;
    s.subFontStyle.Blur = 3;
    s.subFontStyle.Color[0] = 0x123456;
    s.subFontStyle.Color[1] = 0x654321;
    s.subFontStyle.Color[2] = 0xABCDEF;
    s.subFontStyle.Alpha[0] = 1;
    s.subFontStyle.Alpha[1] = 2;
    s.subFontStyle.Alpha[2] = 250;
    s.subFontStyle.OutlineWidth = 2.3;
    s.subFontStyle.ShadowDepth = 0.7;
    s.msgFontStyle.SetFaceName(L"DejaVu Sans");
    s.msgFontStyle.Size = 17;
    s.msgFontStyle.OutlineWidth = 0.9;
    s.msgFontStyle.ShadowDepth = 4.6;
    // Values whose load has steps of its own keep meaningful settings.
    s.bOldSkinChanged = 1;
    s.bUpdateForcedChecked2 = 1;
    s.dwMainPriority = 1;
}

void FillLists(CGlobalSetting& s) {
    s.lstFavorites = {L"[F] a.avi||/m/a.avi", L"[D] m||/m"};
    s.lstSubFolders = {L"/subs/", L"/more subs/"};
    s.AddRecentMedia(SFile(L"/m/one.avi", 120, 2, 0));
    s.AddRecentMedia(SFile(L"/m/two.mkv", 33, 1, 3));
    s.lstEQPresets.clear();
    SEQPreset eq;
    SetPresetName(eq.name, L"Mine");
    for (int i = 0; i < 10; ++i)
        eq.band[i] = i - 5;
    InsertEqPresetSorted(s.lstEQPresets, eq);
    s.psPresets.DeleteAllRecords();
    SPSPreset ps;
    SetPresetName(ps.name, L"Wide");
    ps.x = 90;
    ps.y = 110;
    ps.cx = 120;
    ps.cy = 130;
    s.psPresets.Add(ps);
    SFilter f;
    f.bEnabled = 1;
    f.iSourceType = 1;
    f.name = L"Filter";
    f.dispname = L"@device:sw:{1}";
    f.path = L"/opt/f.so";
    f.clsid = GUID{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
    f.mediaTypes = {GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}};
    f.iLoadType = 2;
    f.dwMerit = 0x600000;
    s.filterList.Filters().push_back(f);
    s.supCodecList.FindVideo(L"H264")->nMode = 0;
    s.filterBlacklist.Entries().begin()->second->bUnused = 0;
    tDMB_EnsembleInfo e{};
    e.nBaseNumber = 7;
    e.nServiceCount = 1;
    e.nEnsembleKey = 0x1234;
    std::strcpy(e.szLabel, "KBS");
    e.services[0].nServiceId = 99;
    s.dmbEnsembles.Records().push_back(e);
    SDMB_TimerRecordInfo r{};
    r.nEnsembleKey = 0x1234;
    r.nServiceId = 99;
    r.llStart = 1700000000;
    r.llEnd = 1700003600;
    s.dmbTimerRecords.Records().push_back(r);
}

void ExpectSameValues(CGlobalSetting& a, CGlobalSetting& b) {
    for (const SettingStep& step : SettingSteps()) {
        if (step.flags & (kSettingNoSave | kSettingNoLoad)) continue;
        if (step.kind == SettingKind::Dword) {
            EXPECT_EQ(step.intField(a), step.intField(b)) << step.name;
        }
        if (step.kind == SettingKind::Text && !(step.flags & kSettingSaveEmpty)) {
            EXPECT_EQ(step.textField(a), step.textField(b)) << step.name;
        }
    }
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(a.sEQValues[i], b.sEQValues[i]);
    EXPECT_EQ(a.nSubLanguage, b.nSubLanguage);
    EXPECT_EQ(a.nSubExLanguage, b.nSubExLanguage);
    EXPECT_EQ(a.bAuthorized, b.bAuthorized);
    EXPECT_EQ(a.sID, b.sID);
    EXPECT_EQ(a.sMD5PW, b.sMD5PW);
    EXPECT_EQ(a.sSnapshotFont, b.sSnapshotFont);
    for (auto [x, y] :
         {std::pair{&a.subFontStyle, &b.subFontStyle}, std::pair{&a.msgFontStyle, &b.msgFontStyle}}) {
        EXPECT_EQ(std::wstring(x->szFont), std::wstring(y->szFont));
        EXPECT_EQ(x->Size, y->Size);
        EXPECT_EQ(x->Charset, y->Charset);
        EXPECT_EQ(x->Weight, y->Weight);
        EXPECT_EQ(x->Italic, y->Italic);
        EXPECT_EQ(x->Blur, y->Blur);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(x->Color[i], y->Color[i]);
            EXPECT_EQ(x->Alpha[i], y->Alpha[i]);
        }
        EXPECT_DOUBLE_EQ(x->OutlineWidth, y->OutlineWidth);
        EXPECT_DOUBLE_EQ(x->ShadowDepth, y->ShadowDepth);
    }
    EXPECT_EQ(std::wstring(a.subFontStyle.szThemeFont), std::wstring(b.subFontStyle.szThemeFont));
}

void ExpectSameLists(CGlobalSetting& a, CGlobalSetting& b) {
    EXPECT_EQ(a.lstFavorites, b.lstFavorites);
    EXPECT_EQ(a.lstSubFolders, b.lstSubFolders);
    ASSERT_EQ(a.lstRecentMedia.size(), b.lstRecentMedia.size());
    for (auto i = a.lstRecentMedia.begin(), j = b.lstRecentMedia.begin(); i != a.lstRecentMedia.end();
         ++i, ++j) {
        EXPECT_EQ(i->key, j->key);
        EXPECT_EQ(i->nPosition, j->nPosition);
        EXPECT_EQ(i->nAudioIndex, j->nAudioIndex);
        EXPECT_EQ(i->nDvdAudioIndex, j->nDvdAudioIndex);
    }
    ASSERT_EQ(a.lstEQPresets.size(), b.lstEQPresets.size());
    for (auto i = a.lstEQPresets.begin(), j = b.lstEQPresets.begin(); i != a.lstEQPresets.end(); ++i, ++j) {
        EXPECT_EQ(std::wstring(i->name), std::wstring(j->name));
        EXPECT_TRUE(std::equal(std::begin(i->band), std::end(i->band), std::begin(j->band)));
    }
    ASSERT_EQ(a.psPresets.Count(), b.psPresets.Count());
    EXPECT_EQ(std::wstring(a.psPresets.Records().front().name),
              std::wstring(b.psPresets.Records().front().name));
    EXPECT_EQ(a.psPresets.Records().front().cy, b.psPresets.Records().front().cy);
    ASSERT_EQ(a.filterList.Filters().size(), b.filterList.Filters().size());
    const SFilter& fa = a.filterList.Filters().front();
    const SFilter& fb = b.filterList.Filters().front();
    EXPECT_EQ(fa.dispname, fb.dispname);
    EXPECT_EQ(fa.clsid, fb.clsid);
    EXPECT_EQ(fa.mediaTypes, fb.mediaTypes);
    EXPECT_EQ(fa.dwMerit, fb.dwMerit);
    EXPECT_EQ(fa.iLoadType, fb.iLoadType);
    EXPECT_EQ(a.supCodecList.FindVideo(L"H264")->nMode, b.supCodecList.FindVideo(L"H264")->nMode);
    EXPECT_EQ(a.filterBlacklist.Entries().begin()->second->bUnused,
              b.filterBlacklist.Entries().begin()->second->bUnused);
    ASSERT_EQ(a.dmbEnsembles.Records().size(), b.dmbEnsembles.Records().size());
    EXPECT_EQ(0, std::memcmp(&a.dmbEnsembles.Records().front(), &b.dmbEnsembles.Records().front(), 352));
    ASSERT_EQ(a.dmbTimerRecords.Records().size(), b.dmbTimerRecords.Records().size());
    EXPECT_EQ(0, std::memcmp(&a.dmbTimerRecords.Records().front(), &b.dmbTimerRecords.Records().front(), 48));
}

} // namespace

// ------------------------------------------------------------ defaults

TEST_F(MemoryRegistryTest, ResetGivesTheTableDefaults) {
    CGlobalSetting s;
    s.Reset(false);
    for (const SettingStep& step : SettingSteps()) {
        if (step.flags & kSettingComputed) continue;
        if (step.kind == SettingKind::Dword) {
            EXPECT_EQ(step.intField(s), step.intDefault) << step.name;
        }
        if (step.kind == SettingKind::Text && step.textDefault) {
            EXPECT_EQ(step.textField(s), step.textDefault) << step.name;
        }
    }
    const std::wstring documents = GetDocumentsVekFolder();
    EXPECT_EQ(s.sVCapFolder, documents + L"Capture/");
    EXPECT_EQ(s.sGallerySavePath, documents);
    EXPECT_EQ(s.iNavCoordi, NavCoordiForScreen(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
    EXPECT_EQ(s.idMenuLang, GetUserDefaultUILanguage());
    EXPECT_EQ(s.sLogoFileName, L"(Default Skin Logo)");
    EXPECT_EQ(s.sPreferSubCode, L"encc eng en english");
    EXPECT_EQ(s.sSkinXmlFileName, L"SKIN.XML");
    EXPECT_EQ(s.nSettingLanguage, 1);
    EXPECT_EQ(s.subFontStyle.Weight, 400);
    EXPECT_EQ(s.msgFontStyle.Size, 14);
    EXPECT_EQ(s.msgFontStyle.Color[0], 0x98D3FFu);
    EXPECT_DOUBLE_EQ(s.subFontStyle.OutlineWidth, 1.4);
    EXPECT_DOUBLE_EQ(s.msgFontStyle.ShadowDepth, 2.0);
    EXPECT_EQ(s.lstEQPresets.size(), 18u);
    EXPECT_EQ(s.filterBlacklist.Count(), 59);
    EXPECT_EQ(s.llRepeatStart, LLONG_MAX);
    EXPECT_EQ(s.llRepeatEnd, LLONG_MIN);
    EXPECT_EQ(s.sLayerClockFormat, L"%D(%W)\\n%h:%m:%s");
    EXPECT_NE(s.sCachePath.find(L"__ystream__.ys"), std::wstring::npos);
}

TEST(SettingDefaults, NavigatorSizeClassFollowsTheScreen) {
    const struct {
        int cx, cy, expected;
    } cases[] = {{1920, 1080, 4}, {1920, 1079, 3}, {1280, 1024, 3}, {1280, 1023, 2}, {1024, 768, 2},
                 {1023, 768, 1},  {800, 600, 1},   {799, 600, 0},   {0, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(NavCoordiForScreen(c.cx, c.cy), c.expected) << c.cx << "x" << c.cy;
    EXPECT_EQ(DefaultFaceNameForLanguage(0x0411), L"MS UI Gothic");
    EXPECT_EQ(DefaultFaceNameForLanguage(0x0412), L"굴림");
    EXPECT_EQ(DefaultFaceNameForLanguage(0x0409), L"Arial");
}

TEST_F(MemoryRegistryTest, FirstStartRunsBothMigrationsAndSavesTheirMarks) {
    CGlobalSetting s;
    s.Reset(true);
    EXPECT_EQ(s.bOldSkinChanged, 1);
    EXPECT_EQ(s.bUpdateForcedChecked2, 1);
    s.Save();
    EXPECT_EQ(ReadRaw(L"bOldSkinChanged").Dword(), 1u);
    EXPECT_EQ(ReadRaw(L"bUpdateForcedChecked2").Dword(), 1u);
    EXPECT_EQ(ReadRaw(L"bCheckUpdate").Dword(), 1u);
    EXPECT_EQ(ReadRaw(L"nBuiltLanguage").Dword(), 1u);
    EXPECT_EQ(ReadRaw(L"nSettingLanguage").Dword(), 1u);
    // Read-only values are never written.
    EXPECT_FALSE(ReadRaw(L"nVolumeRate").exists);
    EXPECT_FALSE(ReadRaw(L"bUseSubExPrefer").exists);
    EXPECT_FALSE(ReadRaw(L"sPreferSubExCode").exists);
    // A reset without load followed by a save stores the skin mark 0 again.
    s.Reset(false);
    s.Save();
    EXPECT_EQ(ReadRaw(L"bOldSkinChanged").Dword(), 0u);
}

// ------------------------------------------------------------ round trip through the hive files

TEST_F(FileRegistryTest, EveryValueAndListSurvivesSaveAndLoad) {
    CGlobalSetting saved;
    saved.Reset(false);
    FillDistinct(saved);
    FillLists(saved);
    saved.Save();

    Reopen();
    CGlobalSetting loaded;
    loaded.Reset(true);
    ExpectSameValues(saved, loaded);
    ExpectSameLists(saved, loaded);

    // Stored types, as the other readers of the key expect them.
    EXPECT_EQ(ReadRaw(L"dwMainPriority").type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(ReadRaw(L"sRecentFolder").type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(ReadRaw(L"sEQValues").Text(), L"-50 -39 -28 -17 -6 5 16 27 38 49");
    EXPECT_EQ(ReadRaw(L"_EQPRESET000").type, static_cast<DWORD>(REG_MULTI_SZ));
    EXPECT_EQ(ReadRaw(L"_EQPRESET000").Text(), L"Mine\n-5 -4 -3 -2 -1 0 1 2 3 4");
    EXPECT_EQ(ReadRaw(L"_PSPRESET000").Text(), L"Wide\n90 110 120 130");
    const RawValue ensemble = ReadRaw(L"_DMBENSEMBLE000");
    EXPECT_EQ(ensemble.type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(ensemble.data.size(), 352u);
    EXPECT_EQ(ReadRaw(L"_DMBTIMERREC000").data.size(), 48u);
    EXPECT_EQ(ReadRaw(L"subFontStyle.OutlineWidth").Dword(), 23u);
    EXPECT_EQ(ReadRaw(L"subFontStyle.ShadowDepth").Dword(), 7u);
    EXPECT_EQ(ReadRaw(L"subFontStyle.Alpha[2]").Dword(), 250u);
    EXPECT_EQ(ReadRaw(L"sSetOemSkin").Text(), L"");
}

TEST_F(FileRegistryTest, SecretsAreNotStoredAsPlainText) {
    CGlobalSetting s;
    s.Reset(false);
    s.sProxyPass = L"hunter2-proxy";
    s.bSavePwd = 1;
    s.bAuthorized = 1;
    s.sID = L"member";
    s.sMD5PW = L"5f4dcc3b5aa765d61d8327deb882cf99";
    s.Save();

    const std::string hive = ReadFile(vek::registry::HiveFile(HKEY_CURRENT_USER).string());
    ASSERT_FALSE(hive.empty());
    EXPECT_EQ(hive.find("hunter2"), std::string::npos);
    EXPECT_EQ(hive.find("5f4dcc3b"), std::string::npos);
    EXPECT_TRUE(vek::app::IsSealedSecretText(ReadRaw(L"sProxyPass").Text()));
    EXPECT_TRUE(vek::app::IsSealedSecretText(ReadRaw(L"sMD5PW").Text()));

    Reopen();
    CGlobalSetting loaded;
    loaded.Reset(true);
    EXPECT_EQ(loaded.sProxyPass, L"hunter2-proxy");
    EXPECT_EQ(loaded.sMD5PW, L"5f4dcc3b5aa765d61d8327deb882cf99");
    EXPECT_EQ(loaded.bAuthorized, 1);
}

// ------------------------------------------------------------ quirks of the stored form

TEST_F(MemoryRegistryTest, EqualiserGainsScanAsFarAsTheTextGoes) {
    CGlobalSetting s;
    s.Reset(false);
    for (int i = 0; i < 10; ++i)
        s.sEQValues[i] = 7;
    WriteText(L"sEQValues", L"1 -2 3");
    s.Load();
    const int expected[10] = {1, -2, 3, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_TRUE(std::equal(expected, expected + 10, s.sEQValues));
}

TEST_F(MemoryRegistryTest, FontStyleIsReadOnlyWhenItsFaceIsStored) {
    for (const wchar_t* face : {static_cast<const wchar_t*>(nullptr), L"VekFail", L"vEKfAIL"}) {
        vek::registry::UseMemoryBackend(true);
        CGlobalSetting s;
        s.Reset(false);
        WriteDword(L"subFontStyle.Size", 99);
        WriteDword(L"subFontStyle.OutlineWidth", 40);
        if (face) WriteText(L"subFontStyle.szFont", face);
        s.Load();
        EXPECT_EQ(s.subFontStyle.Size, 26) << (face ? "stored face" : "no face");
        EXPECT_DOUBLE_EQ(s.subFontStyle.OutlineWidth, 1.4);
    }
    CGlobalSetting s;
    s.Reset(false);
    WriteText(L"subFontStyle.szFont", L"Gulim");
    WriteDword(L"subFontStyle.OutlineWidth", 15);
    s.Load();
    EXPECT_EQ(s.subFontStyle.Size, 99);
    EXPECT_DOUBLE_EQ(s.subFontStyle.OutlineWidth, 1.5);
    // A missing tenths value falls back to the fixed defaults, not the field.
    DeleteRaw(L"subFontStyle.ShadowDepth");
    s.subFontStyle.ShadowDepth = 9.9;
    s.Load();
    EXPECT_DOUBLE_EQ(s.subFontStyle.ShadowDepth, 3.0);
}

TEST_F(MemoryRegistryTest, LongFaceNamesAreCutToTheRecord) {
    CGlobalSetting s;
    s.Reset(false);
    WriteText(L"msgFontStyle.szFont", std::wstring(300, L'x'));
    s.Load();
    EXPECT_EQ(std::wstring(s.msgFontStyle.szFont), std::wstring(255, L'x'));
}

TEST(SettingTenths, StoredTenthsDoNotDriftAcrossSaves) {
    EXPECT_EQ(TenthsFromDouble(1.49), 14);
    EXPECT_EQ(TenthsFromDouble(1.5), 15);
    EXPECT_EQ(TenthsFromDouble(-0.35), -3);
    for (int k = -100; k <= 1000; ++k)
        EXPECT_EQ(TenthsFromDouble(k / 10.0), k) << k;
}

TEST_F(MemoryRegistryTest, ConditionalAndFixedDefaultReads) {
    CGlobalSetting s;
    s.Reset(false);
    WriteDword(L"bKeepSubLanguage", 0);
    WriteDword(L"nSubLanguage", 5);
    WriteDword(L"bKeepSubExLanguage", 1);
    WriteDword(L"nSubExLanguage", 6);
    WriteText(L"sSkinXmlFileName", L"");
    s.nSkinColorThemeIndex = 4;
    s.Load();
    EXPECT_EQ(s.nSubLanguage, 0);
    EXPECT_EQ(s.nSubExLanguage, 6);
    EXPECT_EQ(s.nSkinColorThemeIndex, -1);
    EXPECT_EQ(s.sSkinXmlFileName, L"SKIN.XML");
}

TEST_F(MemoryRegistryTest, OldDefaultSkinIsRenamedOnce) {
    CGlobalSetting s;
    s.Reset(false);
    WriteText(L"sSkinFileName", L"DEFAULT");
    WriteText(L"sSkinXmlFileName", L"Skin.Xml");
    WriteDword(L"bOldSkinChanged", 0);
    s.Load();
    EXPECT_EQ(s.sSkinFileName, L"basic");
    EXPECT_EQ(s.bOldSkinChanged, 1);
    WriteDword(L"bOldSkinChanged", 1);
    s.Load();
    EXPECT_EQ(s.sSkinFileName, L"DEFAULT");
}

TEST_F(MemoryRegistryTest, ReadOnlyAndWriteRules) {
    CGlobalSetting s;
    s.Reset(false);
    WriteDword(L"nVolumeRate", 333);
    WriteDword(L"lLastFileAssocCheck", 4242);
    WriteDword(L"bUpdateForcedChecked", 1);
    WriteDword(L"dwMainPriority", 7);
    s.Load();
    EXPECT_EQ(s.nVolumeRate, 333);
    EXPECT_EQ(s.lLastFileAssocCheck, 4242);
    s.lLastFileAssocCheck = 0;
    s.sRecentURL = std::wstring(kMaxRecentUrlLength + 1, L'u');
    s.ApplyProcessPriority(s.dwMainPriority);
    s.Save();
    EXPECT_EQ(s.nVolumeRate, 200);
    EXPECT_EQ(ReadRaw(L"nVolumeRate").Dword(), 333u);
    EXPECT_EQ(ReadRaw(L"lLastFileAssocCheck").Dword(), 4242u);
    EXPECT_FALSE(ReadRaw(L"bUpdateForcedChecked").exists);
    EXPECT_EQ(ReadRaw(L"dwMainPriority").Dword(), 1u);
    EXPECT_EQ(s.sRecentURL.size(), kMaxRecentUrlLength);
    EXPECT_EQ(ReadRaw(L"sRecentURL").Text().size(), kMaxRecentUrlLength);
}

TEST_F(MemoryRegistryTest, PriorityOutsideTheRangeBecomesNormal) {
    CGlobalSetting s;
    for (int p : {-1, 5, 7, INT_MIN}) {
        s.ApplyProcessPriority(p);
        EXPECT_EQ(s.dwMainPriority, 1) << p;
    }
    s.ApplyProcessPriority(3);
    EXPECT_EQ(s.dwMainPriority, 3);
    s.ApplyProcessPriority(1);
}

TEST_F(MemoryRegistryTest, ChannelWindowIsHiddenWithoutNetwork) {
    CGlobalSetting s;
    s.Reset(false);
    WriteDword(L"bShowChannelWnd", 1);
    vek::app::Seams().isInternetConnected = [] { return false; };
    s.Load();
    EXPECT_EQ(s.bShowChannelWnd, 0);
    vek::app::Seams().isInternetConnected = [] { return true; };
    s.Load();
    EXPECT_EQ(s.bShowChannelWnd, 1);
}

// ------------------------------------------------------------ the account

// The account is written whenever bSavePwd is not 0, but read back only when
// it is exactly 1.
TEST_F(MemoryRegistryTest, AccountIsWrittenUnlessZeroAndReadOnlyForOne) {
    for (const int savePwd : {1, 2}) {
        SCOPED_TRACE(savePwd);
        CGlobalSetting s;
        s.Reset(false);
        s.bSavePwd = savePwd;
        s.bAuthorized = 1;
        s.sID = L"someone";
        s.sMD5PW = L"0123456789abcdef0123456789abcdef";
        s.Save();
        EXPECT_EQ(ReadRaw(L"sID").Text(), L"someone");
        CGlobalSetting loaded;
        loaded.Reset(true);
        EXPECT_EQ(loaded.bSavePwd, savePwd);
        const bool read = savePwd == 1;
        EXPECT_EQ(loaded.sID, read ? L"someone" : L"");
        EXPECT_EQ(loaded.sMD5PW, read ? s.sMD5PW : L"");
        EXPECT_EQ(loaded.bAuthorized, read ? 1 : 0);
    }
}

TEST_F(MemoryRegistryTest, WithoutSavePwdTheStoredAccountIsLeftAlone) {
    WriteText(L"sID", L"old");
    WriteDword(L"bAuthorized", 1);
    CGlobalSetting s;
    s.Reset(false);
    s.bSavePwd = 0;
    s.sID = L"new";
    s.Save();
    EXPECT_EQ(ReadRaw(L"sID").Text(), L"old");
    CGlobalSetting loaded;
    loaded.Reset(true);
    EXPECT_EQ(loaded.sID, L"");
    EXPECT_EQ(loaded.bAuthorized, 0); // no digest left
}

TEST_F(MemoryRegistryTest, DigestThatDoesNotOpenIsDroppedWithTheLogin) {
    CGlobalSetting s;
    s.Reset(false);
    s.bAuthorized = 1;
    s.sID = L"someone";
    s.sMD5PW = L"0123456789abcdef0123456789abcdef";
    s.Save();
    const std::wstring stored = ReadRaw(L"sMD5PW").Text();

    // Changed text: the check value no longer fits.
    std::wstring changed = stored;
    changed.back() = changed.back() == L'0' ? L'1' : L'0';
    WriteText(L"sMD5PW", changed);
    CGlobalSetting a;
    a.Reset(true);
    EXPECT_EQ(a.sMD5PW, L"");
    EXPECT_EQ(a.bAuthorized, 0);

    // Copied to another machine (another key): it does not open.
    WriteText(L"sMD5PW", stored);
    const std::string keyFile = Native(vek::app::SecretKeyFilePath());
    const std::string key = ReadFile(keyFile);
    ASSERT_EQ(::unlink(keyFile.c_str()), 0);
    CGlobalSetting b;
    b.Reset(true);
    EXPECT_EQ(b.sMD5PW, L"");
    EXPECT_EQ(b.bAuthorized, 0);
    ::unlink(keyFile.c_str());
    ASSERT_TRUE(WriteFile(keyFile, key));
    ::chmod(keyFile.c_str(), 0600);
    CGlobalSetting c;
    c.Reset(true);
    EXPECT_EQ(c.sMD5PW, L"0123456789abcdef0123456789abcdef");
}

TEST_F(MemoryRegistryTest, LoginCookiesGoOnlyToConfiguredSecureOrigins) {
    std::vector<std::wstring> calls;
    vek::app::Seams().setCookie = [&](const std::wstring& url, const std::wstring& name,
                                      const std::wstring& value) {
        calls.push_back(url + L" " + name + L"=" + value);
        return true;
    };
    const std::string ini = Native(vek::UserMirrorFolder()) + "setting.ini";
    MakeFolders(Native(vek::UserMirrorFolder()));
    ASSERT_TRUE(WriteFile(
        ini, "[URLENG]\nLOGIN_COOKIE_URL1=https://a.example\nLOGIN_COOKIE_URL2=http://plain.example\n"
             "LOGIN_COOKIE_URL4=https://d.example\n"));
    CGlobalSetting s;
    s.Reset(false);
    s.sID = L"me";
    s.sMD5PW = L"0123456789abcdef0123456789abcdef";
    s.bAuthorized = 0;
    s.SetLoginCookies();
    EXPECT_TRUE(calls.empty());
    s.bAuthorized = 1;
    s.SetLoginCookies();
    const std::vector<std::wstring> expected = {
        L"https://a.example id=me", L"https://a.example md5pw=0123456789abcdef0123456789abcdef",
        L"https://d.example id=me", L"https://d.example md5pw=0123456789abcdef0123456789abcdef"};
    EXPECT_EQ(calls, expected);
    ::unlink(ini.c_str());
}

TEST(SettingGuids, TextFormsRoundTripAndBadTextGivesZero) {
    const GUID g{0x0F40E1E5, 0x4F79, 0x4988, {0xB1, 0xA9, 0xCC, 0x98, 0x79, 0x4E, 0x6B, 0x55}};
    EXPECT_EQ(GuidToText(g), L"{0F40E1E5-4F79-4988-B1A9-CC98794E6B55}");
    EXPECT_EQ(GuidFromText(L"{0f40e1e5-4f79-4988-b1a9-cc98794e6b55}"), g);
    EXPECT_EQ(GuidFromText(L"not a guid"), GUID_NULL);
    EXPECT_EQ(GuidFromText(L""), GUID_NULL);
    EXPECT_EQ(Md5HexOfNarrowText("abc"), L"900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(MemoryRegistryTest, ThemeFontFolderIsEmptiedAndRemoved) {
    const std::wstring folder = Yul::GetMakerAppDataFolder(L"VekPlayer") + L"fonts";
    const std::string native = Native(folder);
    MakeFolders(native);
    ASSERT_TRUE(WriteFile(native + "/a.ttf", "x"));
    EXPECT_EQ(ClearThemeFontFolder(), 0);
    struct stat st;
    EXPECT_NE(::stat(native.c_str(), &st), 0);
    // With a subfolder inside, the files go but the folder stays.
    ::mkdir(native.c_str(), 0700);
    ::mkdir((native + "/sub").c_str(), 0700);
    ASSERT_TRUE(WriteFile(native + "/b.ttf", "x"));
    DeleteFolderFiles(folder);
    EXPECT_NE(::stat((native + "/b.ttf").c_str(), &st), 0);
    EXPECT_EQ(::stat((native + "/sub").c_str(), &st), 0);
    Scratch::RemoveTree(native);
}

TEST_F(MemoryRegistryTest, BookmarkStoreFollowsResetLoadAndSave) {
    std::vector<std::string> calls;
    auto& seams = vek::app::Seams();
    seams.removeAllBookmarks = [&] { calls.push_back("remove"); };
    seams.loadBookmarks = [&] { calls.push_back("load"); };
    seams.saveBookmarks = [&] { calls.push_back("save"); };
    CGlobalSetting s;
    s.Reset(true);
    s.Save();
    s.Reset(false);
    EXPECT_EQ(calls, (std::vector<std::string>{"remove", "load", "save", "remove"}));
}
