/*
 * Checks how the whole settings record gets its defaults, is saved to the registry and is read
 * back. SettingSteps() supplies one table of fields with kinds, names and flags, and the tests
 * walk it to fill and compare records, while separate tables of expected values keep it from being
 * checked against itself. Reset(false) gives defaults, Reset(true) also loads what is stored, and
 * Save() writes the record. A round trip therefore fills one record, saves it and loads a second
 * one. The remaining tests cover conditional reads, one-time migrations, the sealed account and
 * proxy password, login cookies and small helpers.
 */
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

#include <cwchar>
#include <set>

using namespace apptest;

namespace {

// Every stored value gets a value of its own that differs from its default.
void FillDistinct(CGlobalSetting& s) {
    // Counts up from 1000 so that no two numeric fields share a value; a load that mixes up two
    // names then shows as a mismatch. The texts carry their own step name for the same purpose,
    // with Korean letters to exercise characters outside ASCII.
    int n = 1000;
    for (const SettingStep& step : SettingSteps()) {
        if (step.kind == SettingKind::Dword) step.intField(s) = ++n;
        if (step.kind == SettingKind::Text) step.textField(s) = L"text-" + std::wstring(step.name) + L"-한글";
    }
    // Gives -50, -39, -28 and so on up to 49, a different gain for each band. The round trip test
    // compares the stored text with exactly these numbers.
    for (int i = 0; i < 10; ++i)
        s.sEQValues[i] = -50 + i * 11;
    // The language index is read back only while its keep flag is set; with a flag of 0 it would
    // load as 0 and the comparison would fail.
    s.bKeepSubLanguage = 1;
    s.nSubLanguage = 3;
    s.bKeepSubExLanguage = 1;
    s.nSubExLanguage = 4;
    // The account is read back only when this is exactly 1, so the number given by the loop above
    // would lose the id and the digest.
    s.bSavePwd = 1;
    s.bAuthorized = 1;
    s.sID = L"member";
    s.sMD5PW = L"0123456789abcdef0123456789abcdef";
    // A style is loaded only if a usable face name is stored with it, so the face decides whether
    // the other font fields survive.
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
    // Widths and depths are stored as whole tenths. Values with a single decimal place come back
    // exactly: 2.3 is stored as 23.
    s.subFontStyle.OutlineWidth = 2.3;
    s.subFontStyle.ShadowDepth = 0.7;
    s.msgFontStyle.SetFaceName(L"DejaVu Sans");
    s.msgFontStyle.Size = 17;
    s.msgFontStyle.OutlineWidth = 0.9;
    s.msgFontStyle.ShadowDepth = 4.6;
    // Values whose load has steps of its own keep meaningful settings.
    s.bOldSkinChanged = 1;
    s.bUpdateForcedChecked2 = 1;
    // The loop gave this field a number above 1000, which is no valid priority and would be turned
    // into 1 when applied.
    s.dwMainPriority = 1;
}

// Gives each stored list at least one record with recognisable contents. The record must have been
// reset first: the codec table and the blacklist are changed in place through unchecked lookups,
// so both have to be filled already.
void FillLists(CGlobalSetting& s) {
    s.lstFavorites = {L"[F] a.avi||/m/a.avi", L"[D] m||/m"};
    s.lstSubFolders = {L"/subs/", L"/more subs/"};
    // The later addition goes to the front, so two.mkv is the first record in the list and in the
    // registry.
    s.AddRecentMedia(SFile(L"/m/one.avi", 120, 2, 0));
    s.AddRecentMedia(SFile(L"/m/two.mkv", 33, 1, 3));
    // The built-in presets are removed so that "Mine" is the only one and is stored at index 000,
    // where the round trip test looks for it.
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
    // One media type is enough to show that the list inside a filter is stored and ends where it
    // should.
    f.mediaTypes = {GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}};
    f.iLoadType = 2;
    f.dwMerit = 0x600000;
    s.filterList.Filters().push_back(f);
    // A mode other than the default of 1, so that the comparison notices when the stored mode is
    // not read.
    s.supCodecList.FindVideo(L"H264")->nMode = 0;
    s.filterBlacklist.Entries().begin()->second->bUnused = 0;
    // Starts from zero because the comparison later runs over the bytes of the whole record,
    // including the members not set here.
    tDMB_EnsembleInfo e{};
    e.nBaseNumber = 7;
    e.nServiceCount = 1;
    e.nEnsembleKey = 0x1234;
    std::strcpy(e.szLabel, "KBS");
    e.services[0].nServiceId = 99;
    s.dmbEnsembles.Records().push_back(e);
    // Zeroed for the same reason; its key and service id match the ensemble above.
    SDMB_TimerRecordInfo r{};
    r.nEnsembleKey = 0x1234;
    r.nServiceId = 99;
    r.llStart = 1700000000;
    r.llEnd = 1700003600;
    s.dmbTimerRecords.Records().push_back(r);
}

// Compares the fields that can survive a save and a load. Expectations do not stop at the first
// mismatch, so one run names every field that went wrong.
void ExpectSameValues(CGlobalSetting& a, CGlobalSetting& b) {
    for (const SettingStep& step : SettingSteps()) {
        // A value that is not saved, or not loaded, cannot be the same in both records, so steps
        // with either flag are passed over.
        if (step.flags & (kSettingNoSave | kSettingNoLoad)) continue;
        if (step.kind == SettingKind::Dword) {
            EXPECT_EQ(step.intField(a), step.intField(b)) << step.name;
        }
        // Texts flagged as saved empty are left out as well, since the loaded record is not
        // expected to hold the original text.
        if (step.kind == SettingKind::Text && !(step.flags & kSettingSaveEmpty)) {
            EXPECT_EQ(step.textField(a), step.textField(b)) << step.name;
        }
    }
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(a.sEQValues[i], b.sEQValues[i]);
    // From here on come values compared by name, among them the ones that load only under a
    // condition, such as the languages and the account.
    EXPECT_EQ(a.nSubLanguage, b.nSubLanguage);
    EXPECT_EQ(a.nSubExLanguage, b.nSubExLanguage);
    EXPECT_EQ(a.bAuthorized, b.bAuthorized);
    EXPECT_EQ(a.sID, b.sID);
    EXPECT_EQ(a.sMD5PW, b.sMD5PW);
    EXPECT_EQ(a.sSnapshotFont, b.sSnapshotFont);
    // Runs the same checks on the subtitle style and the message style by pairing the addresses of
    // matching members from both records.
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
        // The widths come back from whole tenths divided again, so they are compared with the
        // small tolerance of the double check, not bit by bit.
        EXPECT_DOUBLE_EQ(x->OutlineWidth, y->OutlineWidth);
        EXPECT_DOUBLE_EQ(x->ShadowDepth, y->ShadowDepth);
    }
    EXPECT_EQ(std::wstring(a.subFontStyle.szThemeFont), std::wstring(b.subFontStyle.szThemeFont));
}

// Compares the lists record by record or by their first record. A size check that fails ends only
// this helper; the calling test goes on with its next statement.
void ExpectSameLists(CGlobalSetting& a, CGlobalSetting& b) {
    EXPECT_EQ(a.lstFavorites, b.lstFavorites);
    EXPECT_EQ(a.lstSubFolders, b.lstSubFolders);
    // The sizes must agree before the walk, because only the first list's end is tested while both
    // iterators advance. The path is not compared, since a load does not restore it.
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
    // Equal sizes make it valid to take the front of both lists, as the first record was given a
    // filter by FillLists.
    ASSERT_EQ(a.filterList.Filters().size(), b.filterList.Filters().size());
    const SFilter& fa = a.filterList.Filters().front();
    const SFilter& fb = b.filterList.Filters().front();
    EXPECT_EQ(fa.dispname, fb.dispname);
    EXPECT_EQ(fa.clsid, fb.clsid);
    EXPECT_EQ(fa.mediaTypes, fb.mediaTypes);
    EXPECT_EQ(fa.dwMerit, fb.dwMerit);
    EXPECT_EQ(fa.iLoadType, fb.iLoadType);
    EXPECT_EQ(a.supCodecList.FindVideo(L"H264")->nMode, b.supCodecList.FindVideo(L"H264")->nMode);
    // Both blacklists are filled in the same way, so the first entry of each refers to the same
    // item.
    EXPECT_EQ(a.filterBlacklist.Entries().begin()->second->bUnused,
              b.filterBlacklist.Entries().begin()->second->bUnused);
    ASSERT_EQ(a.dmbEnsembles.Records().size(), b.dmbEnsembles.Records().size());
    // Covers all 352 bytes, the size in which an ensemble is stored, so a shifted or shortened
    // record is noticed in any member.
    EXPECT_EQ(0, std::memcmp(&a.dmbEnsembles.Records().front(), &b.dmbEnsembles.Records().front(), 352));
    ASSERT_EQ(a.dmbTimerRecords.Records().size(), b.dmbTimerRecords.Records().size());
    // Timer records are compared the same way over their stored size of 48 bytes.
    EXPECT_EQ(0, std::memcmp(&a.dmbTimerRecords.Records().front(), &b.dmbTimerRecords.Records().front(), 48));
}

} // namespace

// ------------------------------------------------------------ defaults

TEST_F(MemoryRegistryTest, ResetGivesTheTableDefaults) {
    CGlobalSetting s;
    s.Reset(false);
    for (const SettingStep& step : SettingSteps()) {
        // Computed defaults depend on the machine, the screen or the language and have no fixed
        // value in the table; a number of them are checked one by one after the loop.
        if (step.flags & kSettingComputed) continue;
        if (step.kind == SettingKind::Dword) {
            EXPECT_EQ(step.intField(s), step.intDefault) << step.name;
        }
        // A text step may have no default in the table; a null there is skipped and not compared
        // as an empty text.
        if (step.kind == SettingKind::Text && step.textDefault) {
            EXPECT_EQ(step.textField(s), step.textDefault) << step.name;
        }
    }
    // The folder already ends with a slash, so "Capture/" can be appended directly, and the
    // gallery path is the folder itself.
    const std::wstring documents = GetDocumentsVekFolder();
    EXPECT_EQ(s.sVCapFolder, documents + L"Capture/");
    EXPECT_EQ(s.sGallerySavePath, documents);
    // Uses the same function as the expectation for whatever screen the test runs on. Its limits
    // are checked with fixed sizes in NavigatorSizeClassFollowsTheScreen.
    EXPECT_EQ(s.iNavCoordi, NavCoordiForScreen(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
    EXPECT_EQ(s.idMenuLang, GetUserDefaultUILanguage());
    EXPECT_EQ(s.sLogoFileName, L"(Default Skin Logo)");
    EXPECT_EQ(s.sPreferSubCode, L"encc eng en english");
    EXPECT_EQ(s.sSkinXmlFileName, L"SKIN.XML");
    EXPECT_EQ(s.nSettingLanguage, 1);
    EXPECT_EQ(s.subFontStyle.Weight, 400);
    EXPECT_EQ(s.msgFontStyle.Size, 14);
    EXPECT_EQ(s.msgFontStyle.Color[0], 0x98D3FFu);
    // The record holds real widths, while the registry and the documented table hold tenths: 1.4
    // here is 14 there.
    EXPECT_DOUBLE_EQ(s.subFontStyle.OutlineWidth, 1.4);
    EXPECT_DOUBLE_EQ(s.msgFontStyle.ShadowDepth, 2.0);
    EXPECT_EQ(s.lstEQPresets.size(), 18u);
    EXPECT_EQ(s.filterBlacklist.Count(), 59);
    // The start is the largest possible value and the end the smallest. The range is inverted, so
    // no position lies inside it until both ends are set.
    EXPECT_EQ(s.llRepeatStart, LLONG_MAX);
    EXPECT_EQ(s.llRepeatEnd, LLONG_MIN);
    EXPECT_EQ(s.sLayerClockFormat, L"%D(%W)\\n%h:%m:%s");
    EXPECT_NE(s.sCachePath.find(L"__ystream__.ys"), std::wstring::npos);
}

// The documented first-start values, written down here on their own so that a
// wrong default in the settings table cannot pass by being compared with itself.
// Values computed from the machine or the UI texts are checked above.
struct DocumentedDword {
    const wchar_t* name;
    // Held in the unsigned 32-bit form the registry uses. Negative defaults are cast to it, so -1
    // is expected as 0xFFFFFFFF.
    DWORD value;
};
// Names are the stored value names. A row need not have a step in the settings table; without one,
// only the stored value is checked. Width and depth rows are in tenths, so the subtitle
// ShadowDepth of 30 stands for 3.0. A new or changed default has to be entered here by hand as
// well, which is the point of the table.
constexpr DocumentedDword kDocumentedDwords[] = {
    {L"dwMainPriority", static_cast<DWORD>(2)},
    {L"bCheckNetMeeting", static_cast<DWORD>(1)},
    {L"bNoticeNoSoundCard", static_cast<DWORD>(1)},
    {L"bBorderlessMode", static_cast<DWORD>(0)},
    {L"bHideCursorAlways", static_cast<DWORD>(1)},
    {L"nDefaultOpen", static_cast<DWORD>(1)},
    {L"bRecursiveFolder", static_cast<DWORD>(0)},
    {L"nKeepRatio", static_cast<DWORD>(1)},
    {L"sizeRatio.cx", static_cast<DWORD>(0)},
    {L"sizeRatio.cy", static_cast<DWORD>(0)},
    {L"nRatioOutputType", static_cast<DWORD>(0)},
    {L"bChangeWindowSize2", static_cast<DWORD>(1)},
    {L"bChangeWindowSize2Opt", static_cast<DWORD>(0)},
    {L"nOpenWindowSize2", static_cast<DWORD>(0)},
    {L"bBeginFullScreen", static_cast<DWORD>(0)},
    {L"nOnTopMode", static_cast<DWORD>(0)},
    {L"nWDPMainWnd", static_cast<DWORD>(0)},
    {L"posMainWnd2.x", static_cast<DWORD>(-128)},
    {L"posMainWnd2.y", static_cast<DWORD>(-128)},
    {L"sizeMainWnd.cx", static_cast<DWORD>(320)},
    {L"sizeMainWnd.cy", static_cast<DWORD>(240)},
    {L"posChildControlWnd.x", static_cast<DWORD>(-1)},
    {L"posChildControlWnd.y", static_cast<DWORD>(-1)},
    {L"rPlayList.left", static_cast<DWORD>(-1)},
    {L"rPlayList.top", static_cast<DWORD>(-1)},
    {L"rPlayList.right", static_cast<DWORD>(400)},
    {L"rPlayList.bottom", static_cast<DWORD>(300)},
    {L"rChannelWnd.left", static_cast<DWORD>(-1)},
    {L"rChannelWnd.top", static_cast<DWORD>(-1)},
    {L"rChannelWnd.right", static_cast<DWORD>(500)},
    {L"rChannelWnd.bottom", static_cast<DWORD>(300)},
    {L"bShowTrayIcon", static_cast<DWORD>(0)},
    {L"bShowControlWnd", static_cast<DWORD>(0)},
    {L"bShowPlayListWnd", static_cast<DWORD>(0)},
    {L"bShowChannelWnd", static_cast<DWORD>(1)},
    {L"bAutoOpenVekTV", static_cast<DWORD>(1)},
    {L"bPopupControlBarWhenControlAtFullScreen", static_cast<DWORD>(0)},
    {L"bAc3Support", static_cast<DWORD>(0)},
    {L"iNavColor", static_cast<DWORD>(0)},
    {L"bNavTopFullPath", static_cast<DWORD>(0)},
    {L"bNavUserStartPath", static_cast<DWORD>(0)},
    {L"dwSupACodecs", static_cast<DWORD>(-2)},
    {L"dwSupCodecs", static_cast<DWORD>(-1)},
    {L"bYVFSingleThread", static_cast<DWORD>(0)},
    {L"bPlayRatePitch", static_cast<DWORD>(1)},
    {L"dwOpenDVD", static_cast<DWORD>(2)},
    {L"dwDmbRecFormat", static_cast<DWORD>(0)},
    {L"iCurDMB", static_cast<DWORD>(0)},
    {L"dwDmbScanFlag", static_cast<DWORD>(0x1FFFFFu)},
    {L"bDmbTSActvie", static_cast<DWORD>(1)},
    {L"dwDmbTSDuration", static_cast<DWORD>(300)},
    {L"bTTSActive", static_cast<DWORD>(0)},
    {L"nTTSSpeed", static_cast<DWORD>(0)},
    {L"nTTSVolume", static_cast<DWORD>(100)},
    {L"bTTSActiveNotify", static_cast<DWORD>(0)},
    {L"bTTSReadContinue", static_cast<DWORD>(0)},
    {L"bEnableThreadForOpening", static_cast<DWORD>(0)},
    {L"dwSeekValue1", static_cast<DWORD>(10)},
    {L"dwSeekValue2", static_cast<DWORD>(60)},
    {L"dwSeekValue3", static_cast<DWORD>(300)},
    {L"bSeekKeyframe", static_cast<DWORD>(1)},
    {L"bCloseWhenStop", static_cast<DWORD>(0)},
    {L"bIntroSkip", static_cast<DWORD>(1)},
    {L"bOutroSkip", static_cast<DWORD>(1)},
    {L"nIntroSec", static_cast<DWORD>(60)},
    {L"nOutroSec", static_cast<DWORD>(60)},
    {L"bSupportBluetooth", static_cast<DWORD>(1)},
    {L"bRepeat", static_cast<DWORD>(0)},
    {L"bShuffle", static_cast<DWORD>(0)},
    {L"bEnableSaveAudioIndex", static_cast<DWORD>(1)},
    {L"bUseAeroSnap", static_cast<DWORD>(1)},
    {L"bShowTaskbarProgress", static_cast<DWORD>(1)},
    {L"bSeekbarThumbnailImg", static_cast<DWORD>(0)},
    {L"bShowBookmarkThumbnail", static_cast<DWORD>(1)},
    {L"bShowBM2Slider", static_cast<DWORD>(1)},
    {L"bAddBookmarkThumbnail", static_cast<DWORD>(1)},
    {L"bAutoBookmarkName", static_cast<DWORD>(1)},
    {L"bOpenAllAudioFile", static_cast<DWORD>(0)},
    {L"bMute", static_cast<DWORD>(0)},
    {L"nVolume", static_cast<DWORD>(50)},
    {L"iCurDSPMod", static_cast<DWORD>(0)},
    {L"bActiveEQ", static_cast<DWORD>(0)},
    {L"bActiveNM", static_cast<DWORD>(0)},
    {L"nNMVolume", static_cast<DWORD>(70)},
    {L"bNMBoost", static_cast<DWORD>(1)},
    {L"bMaxVolLimit", static_cast<DWORD>(0)},
    {L"nVoiceFilter", static_cast<DWORD>(0)},
    {L"bActiveRB", static_cast<DWORD>(0)},
    {L"nRBLevel", static_cast<DWORD>(24)},
    {L"nRBFreq", static_cast<DWORD>(6000)},
    {L"nRBDelay", static_cast<DWORD>(500)},
    {L"bActive3D", static_cast<DWORD>(0)},
    {L"n3DLevel", static_cast<DWORD>(300)},
    {L"nVolumeRate", static_cast<DWORD>(200)},
    {L"nAudioOutCh", static_cast<DWORD>(0)},
    {L"iACapFormat", static_cast<DWORD>(0)},
    {L"dwACapQuality", static_cast<DWORD>(128)},
    {L"bACapAutoStart", static_cast<DWORD>(0)},
    {L"iFilterRenderer", static_cast<DWORD>(0)},
    {L"bNotUseYVF", static_cast<DWORD>(0)},
    {L"bNotUseYAF", static_cast<DWORD>(0)},
    {L"bUseBuiltInFilter_OGG", static_cast<DWORD>(1)},
    {L"bUseBuiltInFilter_MKV", static_cast<DWORD>(1)},
    {L"bUseBuiltInFilter_FLV", static_cast<DWORD>(1)},
    {L"bUseBuiltInFilter_MP4", static_cast<DWORD>(1)},
    {L"bUseBuiltInFilter_MOV", static_cast<DWORD>(1)},
    {L"bUseBuiltInFilter_ASF", static_cast<DWORD>(0)},
    {L"bUseBuiltInFilter_MPEG", static_cast<DWORD>(1)},
    {L"bUseBuiltInFilter_AVI", static_cast<DWORD>(1)},
    {L"bUseBuiltInFilter_ETC", static_cast<DWORD>(1)},
    {L"bNotifyFastPlayMode", static_cast<DWORD>(0)},
    {L"bUseIntelHardwareDecoder", static_cast<DWORD>(0)},
    {L"bUseIntelHEVCDecoder", static_cast<DWORD>(0)},
    {L"bUseFrameSkip", static_cast<DWORD>(1)},
    {L"bEnableCachedIndexRebuilding", static_cast<DWORD>(1)},
    {L"bDisableAlbumArtImage", static_cast<DWORD>(0)},
    {L"bUseHwDecoding", static_cast<DWORD>(0)},
    {L"hwDecodingMode", static_cast<DWORD>(0)},
    {L"iDxvaMode", static_cast<DWORD>(0)},
    {L"HWDecoders", static_cast<DWORD>(-1)},
    {L"hwDecoderSupportedCodecs[H264]", static_cast<DWORD>(0)},
    {L"hwDecoderSupportedCodecs[HEVC]", static_cast<DWORD>(0)},
    {L"hwDecoderSupportedCodecs[MPEG2]", static_cast<DWORD>(0)},
    {L"hwDecoderSupportedCodecs[MPEG4]", static_cast<DWORD>(0)},
    {L"hwDecoderSupportedCodecs[VC1]", static_cast<DWORD>(0)},
    {L"hwDecoderSupportedCodecs[DIVX]", static_cast<DWORD>(0)},
    {L"hwDecoderSupportedCodecs[XVID]", static_cast<DWORD>(0)},
    {L"hwDecoderSupportedCodecs[MPEG1]", static_cast<DWORD>(0)},
    {L"iCropMethod", static_cast<DWORD>(0)},
    {L"cropRatio.r1", static_cast<DWORD>(4)},
    {L"cropRatio.r2", static_cast<DWORD>(3)},
    {L"cropPos", static_cast<DWORD>(50)},
    {L"cropPixel.left", static_cast<DWORD>(0)},
    {L"cropPixel.right", static_cast<DWORD>(0)},
    {L"cropPixel.top", static_cast<DWORD>(0)},
    {L"cropPixel.bottom", static_cast<DWORD>(0)},
    {L"cropSpcColor", static_cast<DWORD>(0)},
    {L"bActiveSub", static_cast<DWORD>(1)},
    {L"posSubBrowser.x", static_cast<DWORD>(-1)},
    {L"posSubBrowser.y", static_cast<DWORD>(-1)},
    {L"sizeSubBrowser.cx", static_cast<DWORD>(400)},
    {L"sizeSubBrowser.cy", static_cast<DWORD>(480)},
    {L"subDrawType", static_cast<DWORD>(1)},
    {L"subPosX", static_cast<DWORD>(50)},
    {L"subPosY", static_cast<DWORD>(90)},
    {L"subExPosY", static_cast<DWORD>(0)},
    {L"subMarginX", static_cast<DWORD>(2)},
    {L"subMarginY", static_cast<DWORD>(2)},
    {L"subSpaceChar", static_cast<DWORD>(0)},
    {L"subSpaceLine", static_cast<DWORD>(0)},
    {L"subLeftAlign", static_cast<DWORD>(0)},
    {L"bUseThemeFont", static_cast<DWORD>(0)},
    {L"nThemeFontCbIndex", static_cast<DWORD>(0)},
    {L"subFontStyle.Charset", static_cast<DWORD>(1)},
    {L"subFontStyle.Size", static_cast<DWORD>(26)},
    {L"subFontStyle.Weight", static_cast<DWORD>(400)},
    {L"subFontStyle.Italic", static_cast<DWORD>(0)},
    {L"subFontStyle.Blur", static_cast<DWORD>(0)},
    {L"subFontStyle.Color[0]", static_cast<DWORD>(0xFFFFFFu)},
    {L"subFontStyle.Color[1]", static_cast<DWORD>(0)},
    {L"subFontStyle.Color[2]", static_cast<DWORD>(0)},
    {L"subFontStyle.Alpha[0]", static_cast<DWORD>(0)},
    {L"subFontStyle.Alpha[1]", static_cast<DWORD>(0)},
    {L"subFontStyle.Alpha[2]", static_cast<DWORD>(160)},
    {L"subFontStyle.OutlineWidth", static_cast<DWORD>(14)},
    {L"subFontStyle.ShadowDepth", static_cast<DWORD>(30)},
    {L"bSubAutoSize", static_cast<DWORD>(1)},
    {L"nCharsInSubLine", static_cast<DWORD>(44)},
    {L"bsubFolder_Priority", static_cast<DWORD>(0)},
    {L"bKeepSubLanguage", static_cast<DWORD>(0)},
    {L"nSubLanguage", static_cast<DWORD>(0)},
    {L"bKeepSubExLanguage", static_cast<DWORD>(0)},
    {L"nSubExLanguage", static_cast<DWORD>(0)},
    {L"bSmiAutoBR", static_cast<DWORD>(0)},
    {L"nForceSubCodePage", static_cast<DWORD>(-1)},
    {L"nSubSyncBaseTime", static_cast<DWORD>(5)},
    {L"bSubSyncSave", static_cast<DWORD>(1)},
    {L"bActiveMsg", static_cast<DWORD>(1)},
    {L"msgDrawType", static_cast<DWORD>(1)},
    {L"msgPosX", static_cast<DWORD>(0)},
    {L"msgPosY", static_cast<DWORD>(4)},
    {L"msgMarginX", static_cast<DWORD>(1)},
    {L"msgMarginY", static_cast<DWORD>(1)},
    {L"msgSpaceChar", static_cast<DWORD>(0)},
    {L"msgSpaceLine", static_cast<DWORD>(0)},
    {L"msgKeepTime", static_cast<DWORD>(2000)},
    {L"msgFontStyle.Charset", static_cast<DWORD>(1)},
    {L"msgFontStyle.Size", static_cast<DWORD>(14)},
    {L"msgFontStyle.Weight", static_cast<DWORD>(400)},
    {L"msgFontStyle.Italic", static_cast<DWORD>(0)},
    {L"msgFontStyle.Blur", static_cast<DWORD>(1)},
    {L"msgFontStyle.Color[0]", static_cast<DWORD>(0x98D3FFu)},
    {L"msgFontStyle.Color[1]", static_cast<DWORD>(0)},
    {L"msgFontStyle.Color[2]", static_cast<DWORD>(0)},
    {L"msgFontStyle.Alpha[0]", static_cast<DWORD>(0)},
    {L"msgFontStyle.Alpha[1]", static_cast<DWORD>(0)},
    {L"msgFontStyle.Alpha[2]", static_cast<DWORD>(160)},
    {L"msgFontStyle.OutlineWidth", static_cast<DWORD>(14)},
    {L"msgFontStyle.ShadowDepth", static_cast<DWORD>(20)},
    {L"bMsgAutoSize", static_cast<DWORD>(1)},
    {L"nCharsInMsgLine", static_cast<DWORD>(92)},
    {L"iVCapFormat", static_cast<DWORD>(1)},
    {L"dwVCapQuality", static_cast<DWORD>(204)},
    {L"dwVCapFrames", static_cast<DWORD>(10)},
    {L"dwVCapInterval", static_cast<DWORD>(0)},
    {L"dwVCapFps", static_cast<DWORD>(24)},
    {L"dwVCapLimitMbyte", static_cast<DWORD>(15)},
    {L"bCaptureUsingExactRatio", static_cast<DWORD>(1)},
    {L"bGalleryUsingExactRatio", static_cast<DWORD>(1)},
    {L"bCreateCapFolder", static_cast<DWORD>(1)},
    {L"iVCapFileNameRule", static_cast<DWORD>(0)},
    {L"nGalleryImgInterval", static_cast<DWORD>(0)},
    {L"nGalleryImgIntervalCnt", static_cast<DWORD>(30)},
    {L"nGalleryImgIntervalTime", static_cast<DWORD>(30)},
    {L"nGalleryImgIntervalFrame", static_cast<DWORD>(30)},
    {L"nGallerySavePath", static_cast<DWORD>(1)},
    {L"bGalleryIncludeSub", static_cast<DWORD>(0)},
    {L"bGalleryAfterOpenFolder", static_cast<DWORD>(0)},
    {L"nGalleryFormat", static_cast<DWORD>(1)},
    {L"nSnapshotTotalImg", static_cast<DWORD>(16)},
    {L"nSnapshotPerLineImg", static_cast<DWORD>(4)},
    {L"nSnapshotPerPostImg", static_cast<DWORD>(4)},
    {L"nSnapshotFormat", static_cast<DWORD>(1)},
    {L"nSnapshotImgSize", static_cast<DWORD>(1024)},
    {L"nSnapshotFont", static_cast<DWORD>(0)},
    {L"nSnapshotFontSize", static_cast<DWORD>(0)},
    {L"nSnapshotFontMode", static_cast<DWORD>(1)},
    {L"bSnapshotFileInfo", static_cast<DWORD>(1)},
    {L"bSnapshotPlayTime", static_cast<DWORD>(1)},
    {L"iVideoRenderer", static_cast<DWORD>(7)},
    {L"dwFullWidth", static_cast<DWORD>(0)},
    {L"dwFullHeight", static_cast<DWORD>(0)},
    {L"dwFullBpp", static_cast<DWORD>(0)},
    {L"dwFullFrequency", static_cast<DWORD>(0)},
    {L"dwColorKey", static_cast<DWORD>(0x100010u)},
    {L"bUseLimitedRange", static_cast<DWORD>(0)},
    {L"sizeDeblock.cx", static_cast<DWORD>(320)},
    {L"sizeDeblock.cy", static_cast<DWORD>(240)},
    {L"nDeblockValue", static_cast<DWORD>(10)},
    {L"bActiveSoften", static_cast<DWORD>(0)},
    {L"nSoftenValue", static_cast<DWORD>(64)},
    {L"bActiveSharpen", static_cast<DWORD>(0)},
    {L"nSharpenValue", static_cast<DWORD>(64)},
    {L"bActiveNoise", static_cast<DWORD>(0)},
    {L"nNoiseValue", static_cast<DWORD>(32)},
    {L"bNoiseColor", static_cast<DWORD>(0)},
    {L"nDeintMode", static_cast<DWORD>(2)},
    {L"adjustBright", static_cast<DWORD>(50)},
    {L"adjustContrast", static_cast<DWORD>(50)},
    {L"adjustSaturation", static_cast<DWORD>(50)},
    {L"adjustHue", static_cast<DWORD>(50)},
    {L"bActiveResize", static_cast<DWORD>(0)},
    {L"bActiveRatio", static_cast<DWORD>(0)},
    {L"resizeIfMethord", static_cast<DWORD>(0)},
    {L"resizeIfCX", static_cast<DWORD>(384)},
    {L"resizeIfCY", static_cast<DWORD>(288)},
    {L"resizeNewMethord", static_cast<DWORD>(0)},
    {L"resizeNewRate", static_cast<DWORD>(200)},
    {L"resizeNewCX", static_cast<DWORD>(640)},
    {L"resizeNewCY", static_cast<DWORD>(480)},
    {L"resizeKeepRate", static_cast<DWORD>(0)},
    {L"bActiveOffet", static_cast<DWORD>(0)},
    {L"offsetY_X", static_cast<DWORD>(0)},
    {L"offsetY_Y", static_cast<DWORD>(0)},
    {L"offsetU_X", static_cast<DWORD>(0)},
    {L"offsetU_Y", static_cast<DWORD>(0)},
    {L"offsetV_X", static_cast<DWORD>(0)},
    {L"offsetV_Y", static_cast<DWORD>(0)},
    {L"iOutputMode", static_cast<DWORD>(0)},
    {L"iOutputFOURCC", static_cast<DWORD>(0)},
    {L"nSkinColorThemeIndex", static_cast<DWORD>(-1)},
    {L"bSkinRandom", static_cast<DWORD>(0)},
    {L"bOldSkinChanged", static_cast<DWORD>(0)},
    {L"iLogoType", static_cast<DWORD>(1)},
    {L"bLogoImageIP", static_cast<DWORD>(1)},
    {L"bLogoAutoBkColor", static_cast<DWORD>(1)},
    {L"bLogoInReady2", static_cast<DWORD>(1)},
    {L"bLogoDefaultWRS", static_cast<DWORD>(1)},
    {L"dwLogoBkColor", static_cast<DWORD>(0)},
    {L"bLogoRandom", static_cast<DWORD>(0)},
    {L"bUseRecentFilePosition", static_cast<DWORD>(0)},
    {L"bRecentPlayList", static_cast<DWORD>(0)},
    {L"bOpenNeighborFile", static_cast<DWORD>(0)},
    {L"bAutoSort", static_cast<DWORD>(0)},
    {L"bOpenSimilarFile", static_cast<DWORD>(1)},
    {L"bNotifySimilarFile", static_cast<DWORD>(1)},
    {L"bHideRecentFolder", static_cast<DWORD>(0)},
    {L"bSortWithFolder", static_cast<DWORD>(0)},
    {L"bCheckUpdate", static_cast<DWORD>(1)},
    {L"bNotifyUpdate", static_cast<DWORD>(1)},
    {L"bNotifyMinorUpdate", static_cast<DWORD>(1)},
    {L"bUpdateForcedChecked2", static_cast<DWORD>(0)},
    {L"nAdPos", static_cast<DWORD>(0)},
    {L"nCacheType", static_cast<DWORD>(1)},
    {L"nCacheSize", static_cast<DWORD>(0x8000000u)},
    {L"nProxyType", static_cast<DWORD>(0)},
    {L"nProxyPort", static_cast<DWORD>(1080)},
    {L"bUseSocks5Logon", static_cast<DWORD>(0)},
    {L"nMCLDblClk", static_cast<DWORD>(0)},
    {L"nMCMClk", static_cast<DWORD>(0)},
    {L"nMCRClk", static_cast<DWORD>(0)},
    {L"nLCMClk", static_cast<DWORD>(0)},
    {L"nMCWheelUp", static_cast<DWORD>(0)},
    {L"nMCWheelDn", static_cast<DWORD>(0)},
    {L"nMCBtnX1", static_cast<DWORD>(0)},
    {L"nMCBtnX2", static_cast<DWORD>(0)},
    {L"bLBtnNoDblClk", static_cast<DWORD>(0)},
    {L"nTGOneVert", static_cast<DWORD>(0)},
    {L"nTGOneHorz", static_cast<DWORD>(0)},
    {L"nTGTwoVert", static_cast<DWORD>(2)},
    {L"nTGTwoHorz", static_cast<DWORD>(2)},
    {L"nTGTwoTab", static_cast<DWORD>(0)},
    {L"bUseTouchGesture", static_cast<DWORD>(0)},
    {L"bSupportMMKeyboard", static_cast<DWORD>(1)},
    {L"bSupportMMKeyboardVolume", static_cast<DWORD>(0)},
    {L"bDisableScreenSaver", static_cast<DWORD>(1)},
    {L"bEnableMultipleInstance", static_cast<DWORD>(0)},
    {L"bEnableTooltipHelp", static_cast<DWORD>(1)},
    {L"bEnableMinimizePause", static_cast<DWORD>(0)},
    {L"bSavePwd", static_cast<DWORD>(1)},
    {L"bAuthorized", static_cast<DWORD>(0)},
    {L"dwMD5PWCRC", static_cast<DWORD>(0)},
    {L"bNotifyWhenNewJamak2", static_cast<DWORD>(1)},
    {L"bNotifyWhenJamakExist2", static_cast<DWORD>(0)},
    {L"bCreateJamak", static_cast<DWORD>(1)},
    {L"bAcceptLUMOLicense", static_cast<DWORD>(0)},
    {L"nLUMOLang", static_cast<DWORD>(-1)},
    {L"bNoVektvNoticeInPlaying", static_cast<DWORD>(0)},
    {L"bNoVektvNoticeInPlaying2", static_cast<DWORD>(0)},
    {L"nChannelShowMode", static_cast<DWORD>(0)},
    {L"bMakeLog", static_cast<DWORD>(0)},
    {L"bDelAllLog", static_cast<DWORD>(0)},
    {L"bFlashInstallNoAsk", static_cast<DWORD>(0)},
    {L"bFileAssocCheck", static_cast<DWORD>(1)},
    {L"lLastFileAssocCheck", static_cast<DWORD>(0)},
    {L"bNotUseJumpingList", static_cast<DWORD>(0)},
    {L"bUseMiniappsWatchHistory", static_cast<DWORD>(1)},
    {L"bWiDiAutoConnect", static_cast<DWORD>(0)},
    {L"bUseSubPrefer", static_cast<DWORD>(1)},
    {L"bUseSubExPrefer", static_cast<DWORD>(1)},
    {L"iSubType", static_cast<DWORD>(0)},
    {L"nCheckHideTodayMainAdCHTTime", static_cast<DWORD>(0)},
};
// Counterpart of DocumentedDword for texts. An empty value means that an empty text must be
// stored, which is not the same as a missing value.
struct DocumentedText {
    const wchar_t* name;
    const wchar_t* value;
};
// Mostly texts that start out empty. A few of them, such as sID, sMD5PW and sProxyPass, are
// checked in the record only and not in the registry.
constexpr DocumentedText kDocumentedTexts[] = {
    {L"sRecentFolder", L""},
    {L"sRecentPLFolder", L""},
    {L"sNavUserPath", L""},
    {L"sNavLastPath", L""},
    {L"sCurPsPreset", L""},
    {L"dmbLastURL", L""},
    {L"sTTSEngine", L""},
    {L"sCurDSPPath", L""},
    {L"sAudioDevFriendlyName", L""},
    {L"sAudioDevDisplayName", L""},
    {L"subFontStyle.szThemeFont", L""},
    {L"sForceSubCodePage", L""},
    {L"sSkinXmlFileName", L"SKIN.XML"},
    {L"sSetOemSkin", L""},
    {L"sRecentFile", L""},
    {L"sRecentURL", L""},
    {L"sProxyHost", L""},
    {L"sProxyUser", L""},
    {L"sProxyPass", L""},
    {L"sURLFileName", L"default.asx"},
    {L"sID", L""},
    {L"sMD5PW", L""},
    {L"sLUMOLicense", L""},
    {L"sLUMOMessage", L""},
    {L"sWiDiLastDevice", L""},
};

TEST_F(MemoryRegistryTest, ResetStoresTheDocumentedDefaults) {
    // One reset and one save serve both tables: each row is compared with the record's field where
    // a step exists, and then with what the save wrote.
    CGlobalSetting s;
    s.Reset(false);
    s.Save();
    // Never written, written only when not zero, or stored sealed: these are
    // checked in the record alone.
    const std::set<std::wstring> notStoredPlain = {L"bAuthorized",     L"dwMD5PWCRC",         L"sID",
                                                   L"sMD5PW",          L"sProxyPass",         L"nVolumeRate",
                                                   L"bUseSubExPrefer", L"lLastFileAssocCheck"};
    // Finds the step for a stored name, or null when the table has none. Steps without a name are
    // possible, and wcscmp must not be given a null pointer, so the name is tested first.
    const auto step = [](const wchar_t* name) -> const SettingStep* {
        for (const SettingStep& row : SettingSteps())
            if (row.name && std::wcscmp(row.name, name) == 0) return &row;
        return nullptr;
    };
    for (const DocumentedDword& row : kDocumentedDwords) {
        const std::string name = vek::PathToNative(row.name);
        if (const SettingStep* field = step(row.name)) {
            // The field is a signed int; the cast brings it to the same unsigned form as the
            // table, so that -128 matches its stored pattern.
            EXPECT_EQ(static_cast<DWORD>(field->intField(s)), row.value) << name;
        }
        if (notStoredPlain.count(row.name)) continue;
        const RawValue raw = ReadRaw(row.name);
        // Checks presence and type on their own, so a value that was never written is reported as
        // missing and not just as a wrong number. The loop then continues with the next row.
        EXPECT_TRUE(raw.exists && raw.type == REG_DWORD) << "not stored: " << name;
        EXPECT_EQ(raw.Dword(), row.value) << name;
    }
    for (const DocumentedText& row : kDocumentedTexts) {
        const std::string name = vek::PathToNative(row.name);
        if (const SettingStep* field = step(row.name)) {
            EXPECT_EQ(field->textField(s), row.value) << name;
        }
        // The sealed texts and the account must not be looked for in plain form; their storage has
        // tests of its own.
        if (notStoredPlain.count(row.name)) continue;
        const RawValue raw = ReadRaw(row.name);
        EXPECT_TRUE(raw.exists && raw.type == REG_SZ) << "not stored: " << name;
        EXPECT_EQ(raw.Text(), row.value) << name;
    }
}

TEST(SettingDefaults, NavigatorSizeClassFollowsTheScreen) {
    // Width and height must both reach a class. 1920x1079 misses the height for class 4 but passes
    // 1280x1024, so it gives 3; 799x600 misses the lowest limit of 800x600 by one column and gives
    // 0. Each limit is tried exactly and one pixel short.
    const struct {
        int cx, cy, expected;
    } cases[] = {{1920, 1080, 4}, {1920, 1079, 3}, {1280, 1024, 3}, {1280, 1023, 2}, {1024, 768, 2},
                 {1023, 768, 1},  {800, 600, 1},   {799, 600, 0},   {0, 0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(NavCoordiForScreen(c.cx, c.cy), c.expected) << c.cx << "x" << c.cy;
    // The Windows language identifiers for Japanese, Korean and US English, each with its own
    // default face.
    EXPECT_EQ(DefaultFaceNameForLanguage(0x0411), L"MS UI Gothic");
    EXPECT_EQ(DefaultFaceNameForLanguage(0x0412), L"굴림");
    EXPECT_EQ(DefaultFaceNameForLanguage(0x0409), L"Arial");
}

TEST_F(MemoryRegistryTest, FirstStartRunsBothMigrationsAndSavesTheirMarks) {
    CGlobalSetting s;
    // Loads from an empty registry, as on a first start. Both marks have a default of 0, so
    // finding 1 in the record shows that each migration ran during the load.
    s.Reset(true);
    EXPECT_EQ(s.bOldSkinChanged, 1);
    EXPECT_EQ(s.bUpdateForcedChecked2, 1);
    s.Save();
    EXPECT_EQ(ReadRaw(L"bOldSkinChanged").Dword(), 1u);
    EXPECT_EQ(ReadRaw(L"bUpdateForcedChecked2").Dword(), 1u);
    // The migrations leave the update check switched on, and the languages are stored next to the
    // marks.
    EXPECT_EQ(ReadRaw(L"bCheckUpdate").Dword(), 1u);
    EXPECT_EQ(ReadRaw(L"nBuiltLanguage").Dword(), 1u);
    EXPECT_EQ(ReadRaw(L"nSettingLanguage").Dword(), 1u);
    // Read-only values are never written.
    EXPECT_FALSE(ReadRaw(L"nVolumeRate").exists);
    EXPECT_FALSE(ReadRaw(L"bUseSubExPrefer").exists);
    EXPECT_FALSE(ReadRaw(L"sPreferSubExCode").exists);
    // A reset without load followed by a save stores the skin mark 0 again.
    s.Reset(false);
    // Loading is what sets the skin mark; a record that was only reset still carries the default 0
    // and writes that over the stored 1.
    s.Save();
    EXPECT_EQ(ReadRaw(L"bOldSkinChanged").Dword(), 0u);
}

// ------------------------------------------------------------ round trip through the hive files

TEST_F(FileRegistryTest, EveryValueAndListSurvivesSaveAndLoad) {
    CGlobalSetting saved;
    // The reset comes first because the fill functions change the codec table and the blacklist in
    // place and expect them to be filled.
    saved.Reset(false);
    FillDistinct(saved);
    FillLists(saved);
    saved.Save();

    // The load goes into a second record after reopening the registry, so nothing still held by
    // the first record can stand in for a value that was not stored.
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
    // The bands were filled with i - 5, which gives -5 to 4 for i from 0 to 9.
    EXPECT_EQ(ReadRaw(L"_EQPRESET000").Text(), L"Mine\n-5 -4 -3 -2 -1 0 1 2 3 4");
    EXPECT_EQ(ReadRaw(L"_PSPRESET000").Text(), L"Wide\n90 110 120 130");
    const RawValue ensemble = ReadRaw(L"_DMBENSEMBLE000");
    EXPECT_EQ(ensemble.type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(ensemble.data.size(), 352u);
    EXPECT_EQ(ReadRaw(L"_DMBTIMERREC000").data.size(), 48u);
    // Tenths of the filled values: 2.3 becomes 23 and 0.7 becomes 7.
    EXPECT_EQ(ReadRaw(L"subFontStyle.OutlineWidth").Dword(), 23u);
    EXPECT_EQ(ReadRaw(L"subFontStyle.ShadowDepth").Dword(), 7u);
    EXPECT_EQ(ReadRaw(L"subFontStyle.Alpha[2]").Dword(), 250u);
    EXPECT_EQ(ReadRaw(L"sSetOemSkin").Text(), L"");
}

TEST_F(FileRegistryTest, SecretsAreNotStoredAsPlainText) {
    CGlobalSetting s;
    s.Reset(false);
    // A recognisable text, so that a fragment of it can be searched for in the raw bytes of the
    // hive file.
    s.sProxyPass = L"hunter2-proxy";
    s.bSavePwd = 1;
    s.bAuthorized = 1;
    s.sID = L"member";
    s.sMD5PW = L"5f4dcc3b5aa765d61d8327deb882cf99";
    s.Save();

    const std::string hive = ReadFile(vek::registry::HiveFile(HKEY_CURRENT_USER).string());
    // Without this check a missing or unreadable hive would satisfy both searches below and prove
    // nothing.
    ASSERT_FALSE(hive.empty());
    EXPECT_EQ(hive.find("hunter2"), std::string::npos);
    EXPECT_EQ(hive.find("5f4dcc3b"), std::string::npos);
    EXPECT_TRUE(vek::app::IsSealedSecretText(ReadRaw(L"sProxyPass").Text()));
    EXPECT_TRUE(vek::app::IsSealedSecretText(ReadRaw(L"sMD5PW").Text()));

    Reopen();
    CGlobalSetting loaded;
    loaded.Reset(true);
    // Sealing must not be noticed by the rest of the program: after a load the fields hold the
    // original texts again and the login is still valid.
    EXPECT_EQ(loaded.sProxyPass, L"hunter2-proxy");
    EXPECT_EQ(loaded.sMD5PW, L"5f4dcc3b5aa765d61d8327deb882cf99");
    EXPECT_EQ(loaded.bAuthorized, 1);
}

// ------------------------------------------------------------ quirks of the stored form

TEST_F(MemoryRegistryTest, EqualiserGainsScanAsFarAsTheTextGoes) {
    CGlobalSetting s;
    s.Reset(false);
    // Sets every band to 7, a value the stored text does not contain, to show which bands the load
    // leaves alone.
    for (int i = 0; i < 10; ++i)
        s.sEQValues[i] = 7;
    // Three numbers for ten bands. The scan stops when the text ends, so bands 0 to 2 take 1, -2
    // and 3 and the other seven keep what the record held.
    WriteText(L"sEQValues", L"1 -2 3");
    s.Load();
    const int expected[10] = {1, -2, 3, 7, 7, 7, 7, 7, 7, 7};
    EXPECT_TRUE(std::equal(expected, expected + 10, s.sEQValues));
}

TEST_F(MemoryRegistryTest, FontStyleIsReadOnlyWhenItsFaceIsStored) {
    // Three ways of having no usable face: none stored, or the word VekFail in either mix of case.
    // In each the whole style is skipped, so the stored size of 99 is ignored and the default of
    // 26 stays.
    for (const wchar_t* face : {static_cast<const wchar_t*>(nullptr), L"VekFail", L"vEKfAIL"}) {
        vek::registry::UseMemoryBackend(true);
        CGlobalSetting s;
        s.Reset(false);
        WriteDword(L"subFontStyle.Size", 99);
        WriteDword(L"subFontStyle.OutlineWidth", 40);
        // A null face means that no face value is written at all, which is a different case from
        // storing an empty one.
        if (face) WriteText(L"subFontStyle.szFont", face);
        s.Load();
        EXPECT_EQ(s.subFontStyle.Size, 26) << (face ? "stored face" : "no face");
        EXPECT_DOUBLE_EQ(s.subFontStyle.OutlineWidth, 1.4);
    }
    CGlobalSetting s;
    s.Reset(false);
    // A real face name makes the style count. The size of 99 expected below was not written here:
    // it is still stored from the last pass of the loop.
    WriteText(L"subFontStyle.szFont", L"Gulim");
    WriteDword(L"subFontStyle.OutlineWidth", 15);
    s.Load();
    EXPECT_EQ(s.subFontStyle.Size, 99);
    EXPECT_DOUBLE_EQ(s.subFontStyle.OutlineWidth, 1.5);
    // A missing tenths value falls back to the fixed defaults, not the field.
    DeleteRaw(L"subFontStyle.ShadowDepth");
    // A value that is neither stored nor a default. Getting 3.0 after the load shows that the
    // missing number was replaced by the fixed default of 30 tenths and that the field was not
    // simply kept.
    s.subFontStyle.ShadowDepth = 9.9;
    s.Load();
    EXPECT_DOUBLE_EQ(s.subFontStyle.ShadowDepth, 3.0);
}

TEST_F(MemoryRegistryTest, LongFaceNamesAreCutToTheRecord) {
    CGlobalSetting s;
    s.Reset(false);
    // The face has a fixed length in the record. Of 300 characters the first 255 are kept, and the
    // rest is dropped without the style being refused.
    WriteText(L"msgFontStyle.szFont", std::wstring(300, L'x'));
    s.Load();
    EXPECT_EQ(std::wstring(s.msgFontStyle.szFont), std::wstring(255, L'x'));
}

TEST(SettingTenths, StoredTenthsDoNotDriftAcrossSaves) {
    // The conversion cuts toward zero and does not round: 1.49 gives 14 and not 15, and -0.35
    // gives -3 and not -4.
    EXPECT_EQ(TenthsFromDouble(1.49), 14);
    EXPECT_EQ(TenthsFromDouble(1.5), 15);
    EXPECT_EQ(TenthsFromDouble(-0.35), -3);
    // Runs through every tenth from -10.0 to 100.0. Most of these have no exact binary form, yet
    // each must return the same whole number; otherwise a width would shrink a little each time
    // the settings are loaded and saved.
    for (int k = -100; k <= 1000; ++k)
        EXPECT_EQ(TenthsFromDouble(k / 10.0), k) << k;
}

TEST_F(MemoryRegistryTest, ConditionalAndFixedDefaultReads) {
    CGlobalSetting s;
    s.Reset(false);
    // The two languages are given opposite flags. With 0 the stored 5 is ignored and the field
    // becomes 0, while with 1 the stored 6 is taken.
    WriteDword(L"bKeepSubLanguage", 0);
    WriteDword(L"nSubLanguage", 5);
    WriteDword(L"bKeepSubExLanguage", 1);
    WriteDword(L"nSubExLanguage", 6);
    WriteText(L"sSkinXmlFileName", L"");
    // Nothing is stored for this field. The load must set it to the fixed default of -1 and not
    // keep the 4 that the record happens to hold.
    s.nSkinColorThemeIndex = 4;
    s.Load();
    EXPECT_EQ(s.nSubLanguage, 0);
    EXPECT_EQ(s.nSubExLanguage, 6);
    EXPECT_EQ(s.nSkinColorThemeIndex, -1);
    // An empty stored name is treated like a missing one, so there is always a skin description
    // file to look for.
    EXPECT_EQ(s.sSkinXmlFileName, L"SKIN.XML");
}

TEST_F(MemoryRegistryTest, OldDefaultSkinIsRenamedOnce) {
    CGlobalSetting s;
    s.Reset(false);
    // Both names are written in unusual case on purpose: the old default skin has to be recognised
    // whatever its case.
    WriteText(L"sSkinFileName", L"DEFAULT");
    WriteText(L"sSkinXmlFileName", L"Skin.Xml");
    WriteDword(L"bOldSkinChanged", 0);
    s.Load();
    EXPECT_EQ(s.sSkinFileName, L"basic");
    EXPECT_EQ(s.bOldSkinChanged, 1);
    // The registry still holds DEFAULT, since nothing was saved in between. With the mark at 1 the
    // same text is taken as the user's choice and is not renamed again.
    WriteDword(L"bOldSkinChanged", 1);
    s.Load();
    EXPECT_EQ(s.sSkinFileName, L"DEFAULT");
}

TEST_F(MemoryRegistryTest, ReadOnlyAndWriteRules) {
    CGlobalSetting s;
    s.Reset(false);
    // Values outside the defaults are planted first, to tell apart what a load reads, what a save
    // writes and what a save leaves as it is.
    WriteDword(L"nVolumeRate", 333);
    WriteDword(L"lLastFileAssocCheck", 4242);
    WriteDword(L"bUpdateForcedChecked", 1);
    WriteDword(L"dwMainPriority", 7);
    s.Load();
    EXPECT_EQ(s.nVolumeRate, 333);
    EXPECT_EQ(s.lLastFileAssocCheck, 4242);
    // A zero is not written for this field, so the 4242 in the registry has to survive the save.
    s.lLastFileAssocCheck = 0;
    // One character over the limit. The save cuts the text in the record as well as in the
    // registry, so the two agree afterwards.
    s.sRecentURL = std::wstring(kMaxRecentUrlLength + 1, L'u');
    // The stored 7 is no valid priority. Applying it sets the field to 1, and it is this corrected
    // value that gets saved.
    s.ApplyProcessPriority(s.dwMainPriority);
    s.Save();
    // The save puts the field of a read-only value back to its default of 200 but does not touch
    // the stored 333.
    EXPECT_EQ(s.nVolumeRate, 200);
    EXPECT_EQ(ReadRaw(L"nVolumeRate").Dword(), 333u);
    EXPECT_EQ(ReadRaw(L"lLastFileAssocCheck").Dword(), 4242u);
    // The mark under its older name, without the 2 at the end, is gone after the load and the
    // save.
    EXPECT_FALSE(ReadRaw(L"bUpdateForcedChecked").exists);
    EXPECT_EQ(ReadRaw(L"dwMainPriority").Dword(), 1u);
    EXPECT_EQ(s.sRecentURL.size(), kMaxRecentUrlLength);
    EXPECT_EQ(ReadRaw(L"sRecentURL").Text().size(), kMaxRecentUrlLength);
}

TEST_F(MemoryRegistryTest, PriorityOutsideTheRangeBecomesNormal) {
    CGlobalSetting s;
    // Values below and above the valid range, down to the smallest int, all end as 1. They are not
    // clamped to the nearest valid priority: 5 does not become the highest one.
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
    // The stored flag stays 1 throughout; only the answer about the network changes. Loading
    // without a connection hides the window in the record, and the next load with a connection
    // shows it again, so the user's choice is not lost.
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
    // Both values cause the account to be written, but only 1 lets it be read. The pass with 2
    // therefore finds a stored account and still expects empty fields.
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
        // Starts from defaults and then loads, so an empty id here means that it was not read, not
        // that it was left over from before.
        loaded.Reset(true);
        EXPECT_EQ(loaded.bSavePwd, savePwd);
        const bool read = savePwd == 1;
        EXPECT_EQ(loaded.sID, read ? L"someone" : L"");
        EXPECT_EQ(loaded.sMD5PW, read ? s.sMD5PW : L"");
        // The login flag follows the digest: without one, the record must not count as logged in.
        EXPECT_EQ(loaded.bAuthorized, read ? 1 : 0);
    }
}

TEST_F(MemoryRegistryTest, WithoutSavePwdTheStoredAccountIsLeftAlone) {
    // Planted to stand for an account saved earlier, with a login flag but no digest.
    WriteText(L"sID", L"old");
    WriteDword(L"bAuthorized", 1);
    CGlobalSetting s;
    s.Reset(false);
    s.bSavePwd = 0;
    s.sID = L"new";
    // With bSavePwd at 0 the save neither writes the new id nor deletes the old one, and the
    // stored 0 also keeps the next load from reading it.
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
    // Keeps the sealed form, because the second half of the test needs the undamaged text again.
    const std::wstring stored = ReadRaw(L"sMD5PW").Text();

    // Changed text: the check value no longer fits.
    std::wstring changed = stored;
    // Exchanges the last character for 1 or 0, whichever differs, so the text is certain to change
    // while keeping its length.
    changed.back() = changed.back() == L'0' ? L'1' : L'0';
    WriteText(L"sMD5PW", changed);
    CGlobalSetting a;
    a.Reset(true);
    // A digest that cannot be opened is not an error for the load: the field is left empty and the
    // login flag is cleared with it.
    EXPECT_EQ(a.sMD5PW, L"");
    EXPECT_EQ(a.bAuthorized, 0);

    // Copied to another machine (another key): it does not open.
    WriteText(L"sMD5PW", stored);
    const std::string keyFile = Native(vek::app::SecretKeyFilePath());
    // The key bytes are kept so that the same key can be put back after the test has removed it.
    const std::string key = ReadFile(keyFile);
    ASSERT_EQ(::unlink(keyFile.c_str()), 0);
    CGlobalSetting b;
    // The sealed text is intact this time and only the key is missing, which must lead to the same
    // result as a damaged text.
    b.Reset(true);
    EXPECT_EQ(b.sMD5PW, L"");
    EXPECT_EQ(b.bAuthorized, 0);
    ::unlink(keyFile.c_str());
    // The old key is written back after any key file made in the meantime has been removed. Its
    // mode must be 0600, as a key that others can read is refused.
    ASSERT_TRUE(WriteFile(keyFile, key));
    ::chmod(keyFile.c_str(), 0600);
    CGlobalSetting c;
    c.Reset(true);
    // The digest opens again, so the failed loads before did not overwrite or delete the stored
    // text.
    EXPECT_EQ(c.sMD5PW, L"0123456789abcdef0123456789abcdef");
}

TEST_F(MemoryRegistryTest, LoginCookiesGoOnlyToConfiguredSecureOrigins) {
    std::vector<std::wstring> calls;
    // Records each cookie in place of setting it, as one line with address, name and value, so
    // that order and content can be compared together.
    vek::app::Seams().setCookie = [&](const std::wstring& url, const std::wstring& name,
                                      const std::wstring& value) {
        calls.push_back(url + L" " + name + L"=" + value);
        return true;
    };
    const std::string ini = Native(vek::UserMirrorFolder()) + "setting.ini";
    MakeFolders(Native(vek::UserMirrorFolder()));
    // Address 2 uses plain http and must be passed over. Number 3 is missing, which must not end
    // the list, as number 4 is still expected to receive its cookies.
    ASSERT_TRUE(WriteFile(
        ini, "[URLENG]\nLOGIN_COOKIE_URL1=https://a.example\nLOGIN_COOKIE_URL2=http://plain.example\n"
             "LOGIN_COOKIE_URL4=https://d.example\n"));
    CGlobalSetting s;
    s.Reset(false);
    s.sID = L"me";
    s.sMD5PW = L"0123456789abcdef0123456789abcdef";
    // An id and a digest alone are not enough; without the login flag no cookie is set at all.
    s.bAuthorized = 0;
    s.SetLoginCookies();
    EXPECT_TRUE(calls.empty());
    s.bAuthorized = 1;
    s.SetLoginCookies();
    // Each accepted address gets two cookies, first the id and then the digest, before the next
    // address follows.
    const std::vector<std::wstring> expected = {
        L"https://a.example id=me", L"https://a.example md5pw=0123456789abcdef0123456789abcdef",
        L"https://d.example id=me", L"https://d.example md5pw=0123456789abcdef0123456789abcdef"};
    EXPECT_EQ(calls, expected);
    ::unlink(ini.c_str());
}

TEST(SettingGuids, TextFormsRoundTripAndBadTextGivesZero) {
    const GUID g{0x0F40E1E5, 0x4F79, 0x4988, {0xB1, 0xA9, 0xCC, 0x98, 0x79, 0x4E, 0x6B, 0x55}};
    // Texts are written in capitals and in braces, while reading accepts small letters as well.
    EXPECT_EQ(GuidToText(g), L"{0F40E1E5-4F79-4988-B1A9-CC98794E6B55}");
    EXPECT_EQ(GuidFromText(L"{0f40e1e5-4f79-4988-b1a9-cc98794e6b55}"), g);
    // Unreadable text gives the null GUID and no error, so a caller cannot tell it from a stored
    // null GUID.
    EXPECT_EQ(GuidFromText(L"not a guid"), GUID_NULL);
    EXPECT_EQ(GuidFromText(L""), GUID_NULL);
    // The well-known MD5 of the three bytes "abc". The input is hashed as narrow text here, unlike
    // the recent media keys, which hash UTF-16LE.
    EXPECT_EQ(Md5HexOfNarrowText("abc"), L"900150983cd24fb0d6963f7d28e17f72");
}

TEST_F(MemoryRegistryTest, ThemeFontFolderIsEmptiedAndRemoved) {
    const std::wstring folder = Yul::GetMakerAppDataFolder(L"VekPlayer") + L"fonts";
    const std::string native = Native(folder);
    MakeFolders(native);
    ASSERT_TRUE(WriteFile(native + "/a.ttf", "x"));
    // The return value 0 goes with complete success: the file is gone and the folder itself has
    // been removed too.
    EXPECT_EQ(ClearThemeFontFolder(), 0);
    struct stat st;
    EXPECT_NE(::stat(native.c_str(), &st), 0);
    // With a subfolder inside, the files go but the folder stays.
    ::mkdir(native.c_str(), 0700);
    ::mkdir((native + "/sub").c_str(), 0700);
    ASSERT_TRUE(WriteFile(native + "/b.ttf", "x"));
    // Only the files directly inside are deleted; the subfolder is not entered, and because it
    // remains the folder is not empty and cannot be removed.
    DeleteFolderFiles(folder);
    EXPECT_NE(::stat((native + "/b.ttf").c_str(), &st), 0);
    EXPECT_EQ(::stat((native + "/sub").c_str(), &st), 0);
    // The folder and its subfolder are still there after the checks and have to be cleared away by
    // the test itself.
    Scratch::RemoveTree(native);
}

TEST_F(MemoryRegistryTest, BookmarkStoreFollowsResetLoadAndSave) {
    std::vector<std::string> calls;
    auto& seams = vek::app::Seams();
    // Each of the three bookmark operations is replaced by one that notes its name, so the list
    // shows the calls in the order they were made.
    seams.removeAllBookmarks = [&] { calls.push_back("remove"); };
    seams.loadBookmarks = [&] { calls.push_back("load"); };
    seams.saveBookmarks = [&] { calls.push_back("save"); };
    CGlobalSetting s;
    s.Reset(true);
    s.Save();
    s.Reset(false);
    // Reset(true) clears the bookmarks before loading them, so old ones cannot mix with those
    // read. Save adds one call, and Reset(false) clears without loading.
    EXPECT_EQ(calls, (std::vector<std::string>{"remove", "load", "save", "remove"}));
}
