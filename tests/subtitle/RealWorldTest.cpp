// Subtitle files written by independent tools (the shared corpus), read through
// the module's exports alone: every file gives its whole cue list as the
// writers put it in. The expected lists come from other readers; where such a
// list is itself wrong, the test holds the module to the right reading and the
// table says why.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <set>

namespace realworld_test {

using namespace subtitle_test;

std::vector<ShownCue> ExpectedCues(const fs::path& tsv) {
    std::vector<ShownCue> cues;
    for (const ExpectedCue& e : ReadExpected(tsv))
        cues.push_back(ShownCue{e.start, e.end, PlainExpectedText(e.text)});
    return cues;
}

// A cue that starts where it ends is never on screen.
std::vector<ShownCue> WithoutZeroLength(std::vector<ShownCue> cues) {
    cues.erase(std::remove_if(cues.begin(), cues.end(), [](const ShownCue& c) { return c.start == c.end; }),
               cues.end());
    return cues;
}

// Overlapping cues as a viewer sees them: one cue per stretch of time with the
// texts in force, oldest first.
std::vector<ShownCue> AsScreenStates(const std::vector<ShownCue>& cues) {
    std::set<long> points;
    for (const ShownCue& c : cues) {
        points.insert(c.start);
        points.insert(c.end);
    }
    std::vector<ShownCue> states;
    for (auto it = points.begin(); it != points.end() && std::next(it) != points.end(); ++it) {
        const long a = *it, b = *std::next(it);
        std::string text;
        for (const ShownCue& c : cues)
            if (c.start <= a && c.end >= b) text += (text.empty() ? "" : "\\n") + c.text;
        if (text.empty()) continue;
        if (!states.empty() && states.back().end == a && states.back().text == text)
            states.back().end = b;
        else
            states.push_back(ShownCue{a, b, text});
    }
    return states;
}

// Entities as the SAMI reader decodes them (the other readers keep them as written).
std::vector<ShownCue> WithEntitiesDecoded(std::vector<ShownCue> cues) {
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&nbsp;", " "},        {"&amp;", "&"},         {"&lt;", "<"},
        {"&quot;", "\""},       {"&#201;", "\xC3\x89"}, {"&#224;", "\xC3\xA0"},
        {"&#226;", "\xC3\xA2"}, {"&#228;", "\xC3\xA4"}, {"&#249;", "\xC3\xB9"},
    };
    for (ShownCue& c : cues) {
        std::string t = c.text;
        for (const auto& [from, to] : kEntities)
            for (size_t p = t.find(from); p != std::string::npos; p = t.find(from, p + std::strlen(to)))
                t.replace(p, std::strlen(from), to);
        c.text = PlainExpectedText(t);
    }
    return cues;
}

// SubRip fractions of two digits ("00:02:04,08") are hundredths; the other reader
// took them as milliseconds.
std::vector<ShownCue> WithHundredths(std::vector<ShownCue> cues) {
    for (ShownCue& c : cues)
        for (long* t : {&c.start, &c.end})
            if (*t % 1000 < 100) *t = *t / 1000 * 1000 + (*t % 1000) * 10;
    return cues;
}

std::vector<ShownCue> Replacing(std::vector<ShownCue> cues, const std::vector<std::pair<long, long>>& wrong,
                                const std::vector<ShownCue>& right) {
    cues.erase(std::remove_if(cues.begin(), cues.end(),
                              [&](const ShownCue& c) {
                                  return std::find(wrong.begin(), wrong.end(),
                                                   std::make_pair(c.start, c.end)) != wrong.end();
                              }),
               cues.end());
    cues.insert(cues.end(), right.begin(), right.end());
    std::sort(cues.begin(), cues.end(),
              [](const ShownCue& a, const ShownCue& b) { return a.start < b.start; });
    return cues;
}

struct Case {
    const char* file;
    int defaultCodePage; // the caller's page; the forced one is none (−1)
    int language;        // 0: the file's first (only) language
    const char* expected;
    // The right reading from the expected list (whose zero-length cues are gone).
    std::function<std::vector<ShownCue>(std::vector<ShownCue>)> right = [](std::vector<ShownCue> c) {
        return c;
    };
    long tolerance = 0;
};

TEST(RealWorldFiles, GiveTheirWholeCueLists) {
    RealConverters converters;
    SubtitleModuleFile module;
    ASSERT_TRUE(module.Loaded()) << dlerror();
    const std::string enCo = "I always wanted to come to France.";
    const std::vector<Case> cases = {
        // SAMI: one track per class, also when the P tags are indented by tabs and the
        // class rules are written over several lines.
        {"sami/ko_en_friends.smi", 1252, 1042, "ko_en_friends.smi.KRCC.tsv"},
        {"sami/ko_en_friends.smi", 1252, 1033, "ko_en_friends.smi.ENCC.tsv"},
        {"sami/en_ko_blocks.smi", 1252, 1042, "en_ko_blocks.smi.KRCC.tsv"},
        {"sami/en_ko_blocks.smi", 1252, 1033, "en_ko_blocks.smi.ENCC.tsv"},
        {"sami/ko_subsrt.smi", 1252, 0, "ko_subsrt.smi.tsv"},
        {"sami/en_pycaption.smi", 949, 0, "en_pycaption.smi.tsv", WithEntitiesDecoded},
        // SubRip, through the converter.
        {"srt/cp1252_crlf.srt", 1252, 0, "cp1252_crlf.srt.tsv"},
        {"srt/utf8_lf.srt", 1252, 0, "utf8_lf.srt.tsv"},
        // Overlapping cues show together; the zero-length ones never show.
        {"srt/capability_tester.srt", 949, 0, "capability_tester.srt.tsv", AsScreenStates},
        {"srt/no_indexes.srt", 949, 0, "no_indexes.srt.tsv"},
        {"srt/utf16le_bom.srt", 949, 0, "utf16le_bom.srt.tsv"},
        {"srt/utf16be_bom.srt", 949, 0, "utf16be_bom.srt.tsv"},
        {"srt/styled_tags.srt", 949, 0, "styled_tags.srt.tsv"},
        // The other reader skips the first cue (its start has no fraction) and takes
        // ",08" for 8 ms: it is 80 ms.
        {"srt/utf16le_coords.srt", 949, 0, "utf16le_coords.srt.tsv",
         [](std::vector<ShownCue> c) {
             return Replacing(WithHundredths(std::move(c)), {}, {{99000, 101040, "(deep rumbling)"}});
         }},
        {"srt/missing_sequence.srt", 949, 0, "missing_sequence.srt.tsv",
         [](std::vector<ShownCue> c) {
             return Replacing(WithHundredths(std::move(c)), {}, {{99000, 101040, "(deep rumbling)"}});
         }},
        {"srt/cr_newlines.srt", 949, 0, "cr_newlines.srt.tsv"},
        // Entities in SubRip are decoded (the other reader keeps them).
        {"srt/html_entities.srt", 949, 0, "html_entities.srt.tsv", WithEntitiesDecoded},
        {"srt/cp1250_serbian.srt", 1250, 0, "cp1250_serbian.srt.tsv"},
        {"srt/cp1251_russian.srt", 1251, 0, "cp1251_russian.srt.tsv"},
        {"srt/mayer_8bit_nel.srt", 1252, 0, "mayer_8bit_nel.srt.tsv"},
        {"srt/romeo_bom_indent.srt", 949, 0, "romeo_bom_indent.srt.tsv"},
        // The other reader drops the minus sign: -6.843..-2.850 is before the film and
        // not shown, -1.471..0.946 starts at 0.
        {"srt/extended_negative.srt", 949, 0, "extended_negative.srt.tsv",
         [&](std::vector<ShownCue> c) {
             return Replacing(std::move(c), {{6843, 9606}, {1471, 4635}}, {{0, 946, enCo}});
         }},
        // ASS/SSA.
        {"ass/astisub_marked.ssa", 949, 0, "astisub_marked.ssa.tsv"},
        // Lines that end in CR alone: the other readers find no events. The same cues as
        // the SubRip file they came from, with their millisecond fractions.
        {"ass/astisub_cr.ssa", 949, 0, "cr_newlines.srt.tsv"},
        // Every line starts with a space: the other readers find no events.
        {"ass/subsrt_sample.ssa", 949, 0, "subsrt_sample.ssa.tsv",
         [](std::vector<ShownCue>) {
             return std::vector<ShownCue>{{1180, 6850, "Like an angel with pity on nobody"}};
         }},
        {"ass/subsrt_sample.ass", 949, 0, "subsrt_sample.ass.tsv",
         [](std::vector<ShownCue>) {
             return std::vector<ShownCue>{
                 {1180, 6850, "Like an Angel with pity on nobody\\nThe second line in subtitle"}};
         }},
        {"ass/evangelion_es.ass", 949, 0, "evangelion_es.ass.tsv"},
        {"ass/attached_images.ass", 949, 0, "attached_images.ass.tsv"},
        {"ass/seconv_bom.ssa", 949, 0, "seconv_bom.ssa.tsv"},
        // The other reader drops the minus sign, as for the SubRip twin above.
        {"ass/gaupol_negative.ass", 949, 0, "gaupol_negative.ass.tsv",
         [&](std::vector<ShownCue> c) {
             return Replacing(std::move(c), {{6840, 9610}, {1470, 4640}}, {{0, 950, enCo}});
         }},
        // MicroDVD at 23.976 frames per second: times within a millisecond of the other reader's.
        {"microdvd/pycaption.sub", 949, 0, "pycaption.sub.tsv", {}, 1},
        {"microdvd/gnome_bom_ytags.sub", 949, 0, "gnome_bom_ytags.sub.tsv", {}, 1},
        {"microdvd/subconvert_tags.sub", 949, 0, "subconvert_tags.sub.tsv", {}, 1},
        {"microdvd/pulpfiction.sub", 949, 0, "pulpfiction.sub.tsv", {}, 1},
        {"microdvd/subsrt_bigframes.sub", 949, 0, "subsrt_bigframes.sub.tsv", {}, 1},
        {"microdvd/gaupol_negative.sub", 949, 0, "gaupol_negative.sub.tsv", {}, 1},
        // MPL2 counts tenths of a second.
        {"mpl2/pulpfiction.mpl", 949, 0, "pulpfiction.mpl.tsv"},
        {"mpl2/subconvert_mpl2.txt", 949, 0, "subconvert_mpl2.txt.tsv"},
        {"mpl2/gaupol_negative.txt", 949, 0, "gaupol_negative.txt.tsv"},
    };
    bool any = false;
    for (const Case& c : cases) {
        const auto file = TestData(std::string("subtitles/") + c.file);
        const auto expectedFile = TestData(std::string("subtitles/expected/") + c.expected);
        if (file.empty() || expectedFile.empty()) continue;
        any = true;
        ISubtitle* subtitle = module.Open(file, -1, c.defaultCodePage);
        if (!subtitle) {
            ADD_FAILURE() << c.file << " does not load";
            continue;
        }
        int language = c.language;
        if (language == 0) {
            int count = 1;
            SubtitleLanguageEntry first{};
            subtitle->GetLanguages(&count, &first);
            language = first.id;
        }
        EXPECT_TRUE(subtitle->SelectLanguage(language)) << c.file;
        const auto right = c.right ? c.right : [](std::vector<ShownCue> v) { return v; };
        ExpectSameCues(CueList(subtitle), right(WithoutZeroLength(ExpectedCues(expectedFile))), c.file,
                       c.tolerance);
        module.destroyInstance(subtitle);
    }
    if (!any) GTEST_SKIP() << "shared test data absent";
}

} // namespace realworld_test
