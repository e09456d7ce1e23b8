/*
 * Exercises the cue tables behind text subtitles, then the code page and language helpers used
 * while reading them. Small SAMI files are loaded through FileSubtitle, a language is selected,
 * and text, neighbouring cue times and the end of rendering are queried. Reader times are
 * milliseconds while tables and queries use 100 ns units. Many expected times follow from one
 * rule: the last cue lasts 2 s and is followed by an empty closing cue.
 */
#include "subtitle/CodePages.h"
#include "subtitle/CueStore.h"
#include "subtitle/FileSubtitle.h"
#include "subtitle/SubtitleTypes.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vek::subtitle;
using namespace subtitle_test;

namespace {

constexpr int64_t S = 10000000; // one second

std::unique_ptr<FileSubtitle> LoadSami(const TempDir& dir, const std::string& body) {
    // The style block declares two classes, KRCC and ENCC, which the tests then find as languages
    // 1042 and 1033. The body supplies just the SYNC blocks.
    const auto path =
        dir.Write("cues.smi", "<SAMI><HEAD><STYLE><!--\n.KRCC { Name: Korean; }\n.ENCC { Name: English; }\n"
                              "-->\n</STYLE></HEAD><BODY>\n" +
                                  body + "</BODY></SAMI>\n");
    auto sub = std::make_unique<FileSubtitle>();
    const int codePages[2] = {65001, 949};
    // A failed load is reported but does not stop the test, and the returned pointer is still not
    // null.
    EXPECT_TRUE(sub->Load(path.wstring(), codePages, 0xFFFFFF));
    return sub;
}

} // namespace

TEST(CueStore, ClosingOpenCues) {
    LanguageTable langs;
    // The entry at 2000 without text makes no cue and does not cut "a" short, which runs on to 3
    // s. "c" has no successor, so it gets 2 s and an empty cue is added at 5 s with no end.
    InsertReaderCues(langs, 7,
                     {SSubText{1000, std::wstring(L"a")}, SSubText{3000, std::wstring(L"b")},
                      SSubText{2000, std::nullopt}, SSubText{3000, std::wstring(L"c")}});
    CloseOpenCues(langs, 7);
    const CueTable& t = langs[7];
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t.at(1 * S).stop, 3 * S);
    EXPECT_EQ(t.at(3 * S).text, L"c"); // the later cue with the same start replaces the earlier
    EXPECT_EQ(t.at(3 * S).stop, 5 * S);
    EXPECT_EQ(t.at(5 * S).text, L"");
    EXPECT_EQ(t.at(5 * S).stop, kNoTime);
}

TEST(CueStore, TextQueries) {
    TempDir dir;
    auto sub = LoadSami(dir, "<SYNC Start=1000><P Class=ENCC>one\n<SYNC Start=3000><P Class=ENCC>two\n");
    ASSERT_TRUE(sub->SelectLanguage(1033));
    wchar_t* text = nullptr;
    int64_t start = 0, stop = 0;
    // A cue begins exactly at its start, so 3 s already gives "two" and not the cue that ends
    // there.
    EXPECT_TRUE(sub->GetText(3 * S, &text, &start, &stop));
    EXPECT_EQ(std::wstring(text), L"two");
    EXPECT_EQ(start, 3 * S);
    EXPECT_EQ(stop, 5 * S);
    // Before the first cue: no text, but its times.
    EXPECT_FALSE(sub->GetText(0, &text, &start, &stop));
    EXPECT_EQ(start, 1 * S);
    EXPECT_EQ(stop, 3 * S);
    // A sync offset moves the time line.
    sub->SetSyncOffset(2 * S);
    EXPECT_EQ(sub->GetSyncOffset(), 2 * S);
    EXPECT_TRUE(sub->GetText(1 * S, &text, &start, &stop));
    EXPECT_EQ(std::wstring(text), L"two");
    EXPECT_EQ(start, 1 * S);
    EXPECT_EQ(stop, 3 * S);
    sub->SetSyncOffset(0);
    // Adjacent cues: previous at exactly a start gives the one before.
    EXPECT_EQ(sub->GetAdjacentCueTime(1, 3 * S, 1), 1 * S);
    // A first argument of 0 looks forward and 1 looks back. The next start after 3 s is that of
    // the empty closing cue, which counts as a neighbour too.
    EXPECT_EQ(sub->GetAdjacentCueTime(0, 3 * S, 1), 5 * S);
    EXPECT_EQ(sub->GetAdjacentCueTime(1, 1 * S, 1), kNoTime);
    EXPECT_EQ(sub->GetAdjacentCueTime(0, 2 * S, 2), 2 * S);
    // An unsupported last argument gives kNoTime, just as a missing neighbour does.
    EXPECT_EQ(sub->GetAdjacentCueTime(0, 2 * S, 7), kNoTime);
    // Extreme times saturate instead of overflowing.
    sub->SetSyncOffset(INT64_MAX);
    EXPECT_FALSE(sub->GetText(INT64_MAX, &text, &start, &stop));
    sub->SetSyncOffset(INT64_MIN);
    EXPECT_FALSE(sub->GetText(INT64_MIN, &text, &start, &stop));
}

TEST(CueStore, AllLanguagesAtOnce) {
    TempDir dir;
    auto sub = LoadSami(dir, "<SYNC Start=2000><P Class=KRCC>k1\n<SYNC Start=3000><P Class=ENCC>e1\n"
                             "<SYNC Start=5000><P Class=KRCC>k2\n<SYNC Start=7000><P Class=ENCC>e2\n");
    // Language 0 selects all languages together, so neighbours come from both tables: around 4 s
    // they are e1 at 3 s and k2 at 5 s.
    ASSERT_TRUE(sub->SelectLanguage(0));
    EXPECT_EQ(sub->GetAdjacentCueTime(0, 4 * S, 1), 5 * S);
    EXPECT_EQ(sub->GetAdjacentCueTime(1, 4 * S, 1), 3 * S);
    wchar_t* text = nullptr;
    int64_t start = 0, stop = 0;
    // At 3.5 s k1 (2 s to 5 s) and e1 (3 s to 7 s) are both showing, so their texts are joined by
    // a line break.
    ASSERT_TRUE(sub->GetText(3500 * 10000LL, &text, &start, &stop));
    EXPECT_EQ(std::wstring(text), L"e1\nk1"); // ascending language id: 1033, then 1042
    EXPECT_FALSE(sub->SelectLanguage(1041));
    int count = 0;
    // Without an array the call just reports how many languages there are. With one, count is
    // first the room available and then the number filled in, so 1 gives 1 of 2.
    ASSERT_TRUE(sub->GetLanguages(&count, nullptr));
    EXPECT_EQ(count, 2);
    SubtitleLanguageEntry entries[2] = {};
    count = 1;
    ASSERT_TRUE(sub->GetLanguages(&count, entries));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(entries[0].id, 1033);
    EXPECT_FALSE(std::wstring(entries[0].name).empty());
    EXPECT_FALSE(sub->GetLanguages(nullptr, entries));
    SubtitleLanguageEntry current{};
    EXPECT_EQ(sub->GetCurrentLanguage(&current), &current);
    EXPECT_EQ(current.id, 0);
    EXPECT_EQ(std::wstring(current.name), L"Unknown");
}

TEST(CueStore, RenderEndsTenSecondsAfterTheLastCue) {
    TempDir dir;
    auto sub = LoadSami(dir, "<SYNC Start=1000><P Class=ENCC>x\n");
    ASSERT_TRUE(sub->SelectLanguage(1033));
    BITMAPINFOHEADER header{};
    void* bits = nullptr;
    // The closing empty cue starts at 3 s; the end test allows 10 s after it.
    EXPECT_EQ(sub->Render(13 * S, &header, &bits, nullptr, nullptr, 1.0f), RenderNothing);
    EXPECT_EQ(sub->Render(14 * S, &header, &bits, nullptr, nullptr, 1.0f), RenderFinished);
    int64_t start = 0, stop = 0;
    // Being finished is not final: an earlier time is answered normally again.
    EXPECT_EQ(sub->Render(10 * S, &header, &bits, &start, &stop, 1.0f), RenderNothing);
    EXPECT_EQ(start, 3 * S);
    EXPECT_TRUE(sub->SelectLanguage(0));
    EXPECT_EQ(sub->Render(14 * S, &header, &bits, nullptr, nullptr, 1.0f), RenderFinished);
}

TEST(CodePages, DetectionWindow) {
    std::vector<uint8_t> data(100000, 'a');
    const std::string marker = "<SYNC ";
    std::copy(marker.begin(), marker.end(), data.begin() + 12000);
    DetectWindow w = ChooseDetectWindow(data.data(), data.size(), false);
    // The marker lies past the first 10,240 bytes, so a full window of that size is placed to
    // begin at it.
    EXPECT_EQ(w.offset, 12000u);
    EXPECT_EQ(w.size, 10240u);
    std::vector<uint8_t> small(4000, 'b');
    w = ChooseDetectWindow(small.data(), small.size(), false);
    EXPECT_EQ(w.offset, 0u);
    EXPECT_EQ(w.size, 4000u);
    // A candidate near the end keeps its window inside the data.
    std::vector<uint8_t> tail(20000, 'c');
    std::copy(marker.begin(), marker.end(), tail.begin() + 19000);
    w = ChooseDetectWindow(tail.data(), tail.size(), false);
    EXPECT_EQ(w.offset, 19000u);
    EXPECT_EQ(w.size, 1000u);
    std::vector<uint8_t> inside(30000, 'd');
    // A marker within the first 10,240 bytes moves the start but not the end of the window: 10,240
    // - 100 = 10,140 bytes.
    std::copy(marker.begin(), marker.end(), inside.begin() + 100);
    w = ChooseDetectWindow(inside.data(), inside.size(), false);
    EXPECT_EQ(w.offset, 100u);
    EXPECT_EQ(w.size, 10140u);
}

TEST(CodePages, DetectsKoreanAndFallsBack) {
    std::wstring korean;
    for (int i = 0; i < 40; ++i)
        korean += L"\uC548\uB155\uD558\uC138\uC694 \uC5EC\uB7EC\uBD84 \uBC18\uAC11\uC2B5\uB2C8\uB2E4. ";
    const std::string cp949 = Cp949(korean);
    bool ok = false;
    // The fallback here is 1252, so 949 must have been detected from the bytes.
    EXPECT_EQ(DetectCodePage(cp949.data(), cp949.size(), 1252, &ok, false), 949u);
    EXPECT_TRUE(ok);
    const std::string latin = CodePageBytes(
        1252, L"Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e, d\u00e9j\u00e0 vu, na\u00efve fa\u00e7ade. "
              L"Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e, d\u00e9j\u00e0 vu.");
    EXPECT_EQ(DetectCodePage(latin.data(), latin.size(), 949, &ok, false), 949u); // not an East Asian page
    // Empty input gives 0 and not the fallback page.
    EXPECT_EQ(DetectCodePage(nullptr, 0, 949, &ok, false), 0u);
}

TEST(CodePages, LanguageNames) {
    // The key packs two ASCII letters with the first in the high byte, so "iw" is 0x6977.
    EXPECT_STREQ(LanguageNameByCode(('i' << 8) | 'w'), "Hebrew");
    EXPECT_STREQ(LanguageNameByCode(('e' << 8) | 'n'), "English");
    EXPECT_STREQ(LanguageNameByCode(('x' << 8) | 'x'), "(Not detected)");
    std::wstring name = L"Unknown";
    // A failed lookup leaves the name as it was, so a caller can set its default beforehand.
    EXPECT_FALSE(LanguageNameByLcid(99999, name));
    EXPECT_EQ(name, L"Unknown");
    EXPECT_TRUE(LanguageNameByLcid(1042, name));
    EXPECT_NE(name.find(L"Korean"), std::wstring::npos);
    EXPECT_EQ(LcidFromRfc1766("en").value_or(0), 0x409u);
    EXPECT_FALSE(LcidFromRfc1766("--").has_value());
}
