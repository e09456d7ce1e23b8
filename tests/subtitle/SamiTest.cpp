/*
 * Runs SAMI text through CSamPa2 directly, and through FileSubtitle as a caller would load a file.
 * The small cases build a document from a common header, parse it and compare tracks, start times
 * and the internal markup, in which "@@" introduces a style mark. CSamPa2 gives times in
 * milliseconds, while FileSubtitle keys and times its cues in units of 10000 per millisecond. The
 * last test reads real files and compares them with lists from another reader, after both texts
 * have been reduced to bare characters.
 */
#include "subtitle/FileSubtitle.h"
#include "subtitle/SamPa2.h"

#include "TestSupport.h"

#include "platform/text/TextConv.h"

#include <gtest/gtest.h>

using namespace vek::subtitle;
using namespace subtitle_test;

namespace {

// Loads and parses a document held in memory. The code page is set before LoadBytes and the
// default colour before Parse, so both are in place when the reader runs. 65001 is UTF-8. A failed
// load is reported with EXPECT, since ASSERT cannot be used in a function that returns a value,
// and the caller then gets whatever was parsed.
CSamPa2 Parse(const std::string& bytes, int forced = 65001) {
    CSamPa2 r;
    r.forcedCodePage = forced;
    r.defaultColour = 0xFFFFFF;
    EXPECT_TRUE(r.LoadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    r.Parse();
    return r;
}

// The pointer belongs to the reader passed in, so it must not outlive it. The class name is
// compared exactly, case included, and null means no such track; callers assert on the result
// before they use it.
const CSamPa2::SSubtitle* Track(const CSamPa2& r, const std::wstring& klass) {
    for (const auto& t : r.tracks)
        if (t->className == klass) return t.get();
    return nullptr;
}

// The header leaves BODY open, so each test appends its own SYNC blocks and the closing tags. KRCC
// is declared before ENCC.
const std::string kHeader = "<SAMI>\n<HEAD>\n<STYLE TYPE=\"text/css\">\n<!--\nP { margin-left: 8pt; }\n"
                            ".KRCC { Name: Korean; lang: ko-KR; }\n.ENCC { Name: English; lang: en-US; "
                            "}\n-->\n</STYLE>\n</HEAD>\n<BODY>\n";

} // namespace

TEST(SamiReader, StyleClassesAndLanguageIds) {
    CSamPa2 r = Parse(kHeader + "<SYNC Start=1000><P Class=KRCC>a\n<P Class=ENCC>b\n</BODY></SAMI>\n");
    ASSERT_EQ(r.tracks.size(), 2u);
    EXPECT_EQ(r.tracks[0]->className, L"KRCC");
    // The Name from the style rule comes back in upper case; the ids are the Windows language ids
    // of ko-KR and en-US.
    EXPECT_EQ(r.tracks[0]->languageName, L"KOREAN");
    EXPECT_EQ(r.tracks[0]->languageId, 1042);
    EXPECT_EQ(r.tracks[1]->languageId, 1033);
    // A P of another class in the same SYNC block closes the cue and opens one with the same start.
    ASSERT_EQ(r.tracks[1]->cues.size(), 1u);
    EXPECT_EQ(r.tracks[1]->cues[0].start, 1000);
    EXPECT_EQ(*r.tracks[1]->cues[0].text, L"b");
}

// Covers ids worked out from the class name alone. KO, EN or JA inside a longer name is enough, so
// xKOx gives 1042, and lower-case names such as jpcc are recognised as well.
TEST(SamiReader, LanguageIdFromClassRules) {
    struct Case {
        const wchar_t* klass;
        int id;
    } cases[] = {{L"egcc", 1033},      {L"KRCC", 1042},  {L"jpcc", 1041},   {L"xKOx", 1042},
                 {L"xENx", 1033},      {L"xJAx", 1041},  {L"SUBTTL", 1042}, {L"kncc", 1042},
                 {L"UnknownCC", 1042}, {L"Unkx", 99999}, {L"FRCC", 99999}};
    for (const Case& c : cases)
        EXPECT_EQ(LanguageIdFromClass(c.klass), c.id) << testing::PrintToString(std::wstring(c.klass));
}

TEST(SamiReader, LineEndsAndTags) {
    // A line break of the source between two words is a space, with CR LF and with LF line ends
    // alike (also before a tag that starts the next line); only BR and P break a cue's line, and
    // every line is trimmed.
    struct Case {
        // In the expected texts "@@<" opens bold and "@@>" closes it. A BR at the very start keeps
        // its empty first line, and a run of &nbsp; shrinks to one space or disappears at the end
        // of a line.
        const char* body;
        const wchar_t* text;
    } cases[] = {
        {"one\r\ntwo<br>three\r\n<b>four</b>\r\n", L"one two\nthree @@<four@@>"},
        {"one\ntwo\n", L"one two"},
        {"  one  \n\t two<br/>\n   three<br />four<BR/>five\n", L"one two\nthree\nfour\nfive"},
        {"anything<br/>\nat the moment\n", L"anything\nat the moment"},
        {"<br>lead\n", L"\nlead"},
        {"a&nbsp;&nbsp;b&nbsp;\n", L"a b"},
        // A tag of no known form breaks nothing and shows nothing.
        {"x<br/ x>y\n", L"x y"},
    };
    for (const Case& c : cases) {
        CSamPa2 r = Parse(kHeader + "<SYNC Start=10><P Class=ENCC>" + c.body + "</BODY>\n");
        const auto* en = Track(r, L"ENCC");
        ASSERT_TRUE(en) << c.body;
        // However many lines the body has, it stays one cue, because it contains a single SYNC and
        // a single P.
        ASSERT_EQ(en->cues.size(), 1u) << c.body;
        EXPECT_EQ(*en->cues[0].text, c.text) << c.body;
    }
}

TEST(SamiReader, FontColoursAndEntities) {
    CSamPa2 r =
        Parse(kHeader + "<SYNC Start=10><P Class=ENCC><font color=red>a</font>b<font face=x>c</font>d\n"
                        "<SYNC Start=20><P Class=ENCC>&amp;&gt;&lt;x&#65;&#x41;&nbsp;z\n</BODY>\n");
    const auto* en = Track(r, L"ENCC");
    ASSERT_TRUE(en);
    ASSERT_EQ(en->cues.size(), 2u);
    // A colour mark is "@@^" and six hex digits, red first. Each closing font tag writes the
    // default colour again, even the one whose opening tag named only a face and wrote no mark:
    // hence the mark before d but none before c.
    EXPECT_EQ(*en->cues[0].text, L"@@^ff0000a@@^ffffffbc@@^ffffffd");
    EXPECT_EQ(*en->cues[1].text, L"&;>;<xAx41; z");
}

TEST(SamiReader, ClasslessTextAndSorting) {
    // Text right after a SYNC goes to the only track; a blank before a classed P (the indentation
    // of many files) opens no cue of its own.
    const std::string body =
        "<SAMI><BODY>\n<SYNC Start=3000>late\n<SYNC Start=1000>early\n<SYNC Start=1000>again\n</BODY>\n";
    CSamPa2 r = Parse(body);
    ASSERT_EQ(r.tracks.size(), 1u);
    // Text without a class still needs a track, and that track is named EGCC with the English id.
    EXPECT_EQ(r.tracks[0]->className, L"EGCC");
    EXPECT_EQ(r.tracks[0]->languageId, 1033);
    ASSERT_EQ(r.tracks[0]->cues.size(), 2u);
    EXPECT_EQ(r.tracks[0]->cues[0].start, 1000);
    EXPECT_EQ(*r.tracks[0]->cues[0].text, L"early\nagain"); // equal starts are joined
    EXPECT_EQ(r.tracks[0]->cues[1].start, 3000);
    CSamPa2 blank = Parse(kHeader + "<SYNC Start=5> <P Class=KRCC>x\n\t\t<P Class=ENCC>y\n</BODY>\n");
    // If the blank after SYNC or the indentation before the second P counted as text, an EGCC
    // track would appear here.
    EXPECT_FALSE(Track(blank, L"EGCC"));
    ASSERT_TRUE(Track(blank, L"KRCC"));
    EXPECT_EQ(*Track(blank, L"KRCC")->cues[0].text, L"x");
    ASSERT_TRUE(Track(blank, L"ENCC"));
    EXPECT_EQ(*Track(blank, L"ENCC")->cues[0].text, L"y");
}

TEST(SamiReader, ColourValues) {
    uint32_t c = 0;
    EXPECT_TRUE(ParseColourValue(L"red", c));
    EXPECT_EQ(c, 0x0000FFu);
    EXPECT_TRUE(ParseColourValue(L"\"#00FF80\"", c));
    // Colours are held with red in the low byte: #00FF80 has red 00, green FF and blue 80, which
    // gives 0x80FF00. Quotes around the value are accepted.
    EXPECT_EQ(c, 0x80FF00u);
    EXPECT_TRUE(ParseColourValue(L"Aqua", c));
    EXPECT_EQ(c, 0x80FF00u);
    EXPECT_TRUE(ParseColourValue(L"fuchsia", c));
    EXPECT_EQ(c, 0xEE00FFu);
    // The 7 is a marker: a refused value, here one with five digits, must leave the output
    // variable untouched.
    c = 7;
    EXPECT_FALSE(ParseColourValue(L"#12345", c));
    EXPECT_EQ(c, 7u);
}

TEST(SamiReader, EncodingsDecodeToTheSameCues) {
    const std::wstring text =
        L"<SAMI><HEAD><STYLE><!--\n.KRCC { Name: Korean; lang: ko-KR; }\n"
        L".ENCC { Name: English; lang: en-US; }\n-->\n</STYLE></HEAD><BODY>\n"
        L"<SYNC Start=1000><P Class=KRCC>\uC548\uB155\uD558\uC138\uC694 \uC5EC\uB7EC\uBD84<br>"
        L"\uBC18\uAC11\uC2B5\uB2C8\uB2E4 \uC624\uB298\uC740 \uB0A0\uC528\uAC00 \uC88B\uC2B5\uB2C8\uB2E4\n"
        L"<P Class=ENCC><FONT color=\"#00ff00\">Hello</FONT> &amp; bye\n"
        L"<SYNC Start=3000><P Class=KRCC>\uB2E4\uC2DC \uB9CC\uB098\uC694 \uCE5C\uAD6C\uB4E4\n"
        L"<SYNC Start=5000><P Class=KRCC>&nbsp;\n</BODY></SAMI>\n";
    const std::pair<const char*, std::string> encodings[] = {
        {"cp949", Cp949(text)},
        {"utf8", Utf8(text)},
        {"utf8-bom", "\xEF\xBB\xBF" + Utf8(text)},
        {"utf16le", Utf16Le(text, true)},
        {"utf16be", Utf16Be(text, true)},
    };
    TempDir dir;
    for (const auto& [name, bytes] : encodings) {
        const auto path = dir.Write(std::string(name) + ".smi", bytes);
        // No page is forced (-1) and 949 is the default. UTF-8 without a byte order mark must
        // therefore be recognised from its bytes, not read as 949.
        const int codePages[2] = {-1, 949};
        FileSubtitle sub;
        ASSERT_TRUE(sub.Load(path.wstring(), codePages, 0xFFFFFF)) << name;
        EXPECT_EQ(sub.GetKind(), 1) << name;
        // The ids are checked with count first, because operator[] below would quietly create an
        // empty language.
        ASSERT_EQ(sub.languages.count(1042), 1u) << name;
        ASSERT_EQ(sub.languages.count(1033), 1u) << name;
        const auto& kr = sub.languages[1042];
        // The key is the start time: 1000 ms times 10000 is 10000000.
        ASSERT_EQ(kr.count(10000000), 1u) << name;
        EXPECT_EQ(kr.at(10000000).text,
                  L"\uC548\uB155\uD558\uC138\uC694 \uC5EC\uB7EC\uBD84\n\uBC18\uAC11\uC2B5\uB2C8\uB2E4 "
                  L"\uC624\uB298\uC740 \uB0A0\uC528\uAC00 \uC88B\uC2B5\uB2C8\uB2E4")
            << name;
        // A cue lasts until the next SYNC that has text for its class, so the Korean one from 1000
        // stops at 3000 ms.
        EXPECT_EQ(kr.at(10000000).stop, 30000000) << name;
        EXPECT_EQ(sub.languages[1033].at(10000000).text, L"@@^00ff00Hello@@^ffffff &; bye") << name;
        int count = 0;
        // The first call passes no array and only asks for the count; the second passes the same
        // count along with room for two entries.
        EXPECT_TRUE(sub.GetTracks(&count, nullptr));
        EXPECT_EQ(count, 2);
        SubtitleTrackEntry entries[2] = {};
        EXPECT_TRUE(sub.GetTracks(&count, entries));
        // English is listed first although the file declares Korean first, so the order of
        // declaration does not decide the order here.
        EXPECT_EQ(entries[0].id, 1033);
        EXPECT_EQ(std::wstring(entries[0].name), L"ENCC");
        EXPECT_EQ(std::wstring(entries[0].language), L"ENGLISH");
    }
}

TEST(SamiReader, RefusesFilesOverTheLimit) {
    TempDir dir;
    std::string big = "<SAMI><BODY><SYNC Start=1>x\n";
    // Padding with spaces keeps the beginning a normal SAMI document, so its size of 10000000
    // bytes is what gets it refused.
    big.resize(10000000, ' ');
    const auto path = dir.Write("big.smi", big);
    CSamPa2 r;
    EXPECT_FALSE(r.LoadText(path.wstring()));
}

namespace {

// Texts compared without marks and white space: line breaks differ between the
// readers (this one gives none for "<br/>"), and the other reader keeps entities.
std::string Plain(const std::wstring& markup) {
    std::wstring out;
    for (size_t i = 0; i < markup.size(); ++i) {
        if (markup.compare(i, 2, L"@@") == 0 && i + 2 < markup.size()) {
            // A mark is three characters long, or nine for a colour. The loop adds one more step,
            // so 8 and 2 are enough: in "@@^ff0000a" the index goes to 8 and then to the a at 9.
            // An "@@" at the very end has nothing after it and is kept as text.
            i += markup[i + 2] == L'^' ? 8 : 2;
            continue;
        }
        const wchar_t c = markup[i];
        if (c != L' ' && c != L'\n' && c != L'\t' && c != L'\r' && c != 0xA0) out.push_back(c);
    }
    return Utf8(out);
}

std::string PlainExpected(const std::string& text) {
    std::string joined;
    for (size_t i = 0; i < text.size(); ++i) {
        // The lists write a line break as a backslash and an n. Both characters must go, or the n
        // would remain as a letter of the text.
        if (text.compare(i, 2, "\\n") == 0) {
            joined += ' ';
            ++i;
        } else {
            joined += text[i];
        }
    }
    // Entities are decoded before Plain runs, so white space that comes from an entity is dropped
    // like any other.
    return Plain(DecodeHtmlEntities(vek::text::Utf8ToWide(joined)));
}

} // namespace

// Cue lists of real files written by others, against another reader's lists.
TEST(SamiReader, RealWorldFilesMatchAnIndependentReader) {
    struct Case {
        const char* file;
        int language;
        const char* expected;
    } cases[] = {
        {"subtitles/sami/ko_en_friends.smi", 1042, "subtitles/expected/ko_en_friends.smi.KRCC.tsv"},
        {"subtitles/sami/ko_en_friends.smi", 1033, "subtitles/expected/ko_en_friends.smi.ENCC.tsv"},
        // Indented P tags: one track per class.
        {"subtitles/sami/en_ko_blocks.smi", 1033, "subtitles/expected/en_ko_blocks.smi.ENCC.tsv"},
        {"subtitles/sami/en_ko_blocks.smi", 1042, "subtitles/expected/en_ko_blocks.smi.KRCC.tsv"},
        {"subtitles/sami/ko_subsrt.smi", 1042, "subtitles/expected/ko_subsrt.smi.tsv"},
        {"subtitles/sami/en_pycaption.smi", 1033, "subtitles/expected/en_pycaption.smi.tsv"},
    };
    bool any = false;
    for (const Case& c : cases) {
        const auto file = TestData(c.file), expectedFile = TestData(c.expected);
        // A missing pair is passed over, and the test counts as skipped only when no pair was
        // found at all.
        if (file.empty() || expectedFile.empty()) continue;
        any = true;
        const int codePages[2] = {-1, 949};
        FileSubtitle sub;
        ASSERT_TRUE(sub.Load(file.wstring(), codePages, 0xFFFFFF)) << c.file;
        ASSERT_EQ(sub.languages.count(c.language), 1u) << c.file;
        std::vector<std::pair<long, std::string>> ours;
        std::vector<long> stops;
        for (const auto& [key, cue] : sub.languages[c.language]) {
            const std::string plain = Plain(cue.text);
            // Cues with nothing left after the reduction are ignored, so ours and stops hold
            // visible text only and share their indexes.
            if (plain.empty()) continue;
            ours.emplace_back(static_cast<long>(cue.start / 10000), plain);
            stops.push_back(static_cast<long>(cue.stop / 10000));
        }
        std::vector<ExpectedCue> expected;
        for (const ExpectedCue& e : ReadExpected(expectedFile)) {
            // FileSubtitle keeps one cue per start time, so neighbouring rows with the same start
            // are merged before comparing. Rows 1000 to 2000 "a" and 1000 to 3000 "b" become 1000
            // to 3000 "a b". A negative end means the list gives none, and it makes the merged end
            // -1 too.
            if (!expected.empty() && expected.back().start == e.start) {
                expected.back().text += " " + e.text;
                expected.back().end =
                    (e.end < 0 || expected.back().end < 0) ? -1 : std::max(expected.back().end, e.end);
            } else {
                expected.push_back(e);
            }
        }
        // This has to be an ASSERT, since the loop below uses one index for ours, stops and
        // expected.
        ASSERT_EQ(ours.size(), expected.size()) << c.file;
        int textDiffs = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(ours[i].first, expected[i].start) << c.file << " cue " << i;
            // Rows without an end time are checked for start and text only.
            if (expected[i].end >= 0) {
                EXPECT_EQ(stops[i], expected[i].end) << c.file << " cue " << i;
            }
            if (ours[i].second != PlainExpected(expected[i].text)) {
                ++textDiffs;
                ADD_FAILURE() << c.file << " cue " << i << ": " << ours[i].second << " | "
                              << expected[i].text;
            }
        }
    }
    if (!any) GTEST_SKIP() << "shared test data absent";
}
