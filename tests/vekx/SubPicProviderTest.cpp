/*
 * Drives the subtitle providers through the ISubPicProvider interface, with small files written to
 * a temporary folder, shared sample files, or a filter queue filled by hand. A factory hands out a
 * provider without a reference, a holder takes one, and the test then turns a time into a position
 * with FindEntryAt and reads text, start, duration or picture at that position. Languages and
 * streams are chosen through a second interface queried from the same object, so a selection made
 * there changes what the provider answers next. Times are passed in 100 ns units, and position 0
 * means no entry. The last tests of the VobSub and text stream groups run these calls against a
 * second thread that changes the stream or adds samples.
 */
#include "vekx/SubPicProviders.h"

#include "VekxTestSupport.h"
#include "tests/subtitle/VobSubFixture.h"

#include "filters/captionmixer/TextPassThruFilter.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/core/Guid.h"
#include "platform/core/WinError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using vekx_test::TempDir;
using namespace vek::vekx;

// The entry text without its markup marks ("@@^rrggbb" and the 3-character ones).
std::wstring ProviderPlain(const wchar_t* text) {
    if (!text) return L"<blank>";
    std::wstring s = text, out;
    for (size_t i = 0; i < s.size();) {
        // The colour mark has to be tested first: it also begins with @@, and the shorter branch
        // would skip three characters and leave the six colour digits in the text. Its length is 3
        // + 6 = 9; a mark cut off by the end of the string just ends the loop.
        if (s.compare(i, 3, L"@@^") == 0) {
            i += 9;
        } else if (s.compare(i, 2, L"@@") == 0 && i + 2 < s.size()) {
            // The length check in the condition keeps a trailing @@ with no third character as
            // plain text.
            i += 3;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// Holds a provider the way the control does: one reference.
struct HeldProvider {
    // A null provider is accepted, so a failed factory call can be stored first and then caught by
    // ASSERT_TRUE on the holder.
    explicit HeldProvider(ISubPicProvider* p) : provider(p) {
        if (provider) {
            EXPECT_EQ(provider->AddRef(), 1u); // factories hand out count 0
        }
    }
    // Gives back the reference taken in the constructor. Interface pointers declared after the
    // holder in a test are destroyed before it, so they let go of the object first.
    ~HeldProvider() {
        if (provider) provider->Release();
    }
    ISubPicProvider* operator->() const { return provider; }
    explicit operator bool() const { return provider != nullptr; }
    ISubPicProvider* provider;
};

// Folds three outcomes into one comparable string: no position at that time, a position whose text
// call did not return S_OK, and the text itself. A hint of 0 means the search has no starting
// point.
std::wstring TextAt(ISubPicProvider* p, int64_t time, SUBPOSITION hint = 0) {
    const SUBPOSITION pos = p->FindEntryAt(hint, time);
    if (!pos) return L"<none>";
    wchar_t* text = nullptr;
    if (p->GetEntryText(pos, &text) != S_OK) return L"<no record>";
    return ProviderPlain(text);
}

// One millisecond in 100 ns units, so a SAMI Start=2000 is expected back as 2000 * 10000 =
// 20000000.
constexpr int64_t kMs = 10000;

// Korean runs from 1000 to 3000 ms and English from 2000 to 4000 ms, so both are visible from 2000
// to 3000. The &nbsp; entries end a text by replacing it with a blank one. The SYNC blocks are out
// of time order in the file, which makes the merged track depend on sorting.
const char kTwoLanguageSami[] =
    "<SAMI><HEAD><STYLE TYPE=\"text/css\"><!--\n"
    ".KRCC { Name: Korean; lang: ko-KR; }\n.ENCC { Name: English; lang: en-US; }\n--></STYLE></HEAD><BODY>\n"
    "<SYNC Start=1000><P Class=KRCC>hana\n<SYNC Start=3000><P Class=KRCC>&nbsp;\n"
    "<SYNC Start=2000><P Class=ENCC>one\n<SYNC Start=4000><P Class=ENCC>&nbsp;\n"
    "</BODY></SAMI>\n";

// Line break mode 1 turns a break in the subtitle into a newline, which the expected texts below
// rely on; mode 0 would give a space.
SubtitleLoadOptions DefaultOptions() {
    SubtitleLoadOptions o;
    o.lineBreakMode = 1;
    return o;
}

} // namespace

// Clients ask for interfaces by these exact values. The four differ in their first group alone, so
// one wrong digit could make a query name another interface.
TEST(ProviderInterfaces, IdentifiersAndTextForm) {
    EXPECT_EQ(GuidToString(IID_ISubPicProvider), L"{53AEDFEB-8213-4EB0-8DE3-28282BC5A42C}");
    EXPECT_EQ(GuidToString(IID_ISubStream), L"{53AEDFCB-8213-4EB0-8DE3-28282BC5A42C}");
    EXPECT_EQ(GuidToString(IID_ISamiLanguage), L"{53AEDFDB-8213-4EB0-8DE3-28282BC5A42C}");
    EXPECT_EQ(GuidToString(IID_ISubTextStream), L"{63AEDFEB-8213-4EB0-8DE3-28282BC5A42C}");
}

TEST(SamiProvider, LanguagesMergedTrackAndFallbacks) {
    TempDir dir;
    dir.Write("two.smi", kTwoLanguageSami);
    const SubtitleLoadOptions options = DefaultOptions();
    // The options are required: a null pointer yields no provider even though the file is
    // readable.
    EXPECT_EQ(CreateSamiProvider(dir.Path("two.smi").c_str(), nullptr), nullptr);
    HeldProvider p(CreateSamiProvider(dir.Path("two.smi").c_str(), &options));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetKind(), 0);
    vek::ComPtr<ISamiLanguage> lang;
    ASSERT_EQ(p->QueryInterface(IID_ISamiLanguage, reinterpret_cast<void**>(lang.GetAddressOf())), S_OK);
    ASSERT_EQ(lang->GetLanguageCount(), 2);
    // Comparing the sum, 1042 for Korean plus 1033 for English, leaves the order of the two
    // languages open.
    EXPECT_EQ(lang->GetLanguageId(0) + lang->GetLanguageId(1), 1042 + 1033);
    // Id 0 stands for the automatic choice, the merged track, and counts as present besides the
    // two real languages.
    EXPECT_TRUE(lang->HasLanguage(0));
    EXPECT_TRUE(lang->HasLanguage(1033));
    EXPECT_FALSE(lang->HasLanguage(1041));
    ISubStream* none = reinterpret_cast<ISubStream*>(1);
    EXPECT_EQ(p->QueryInterface(IID_ISubStream, reinterpret_cast<void**>(&none)), E_NOINTERFACE);

    // Automatic: the merged track shows both languages while they overlap.
    struct Case {
        int select;
        int current;
        int64_t ms;
        const wchar_t* text;
    };
    const Case cases[] = {
        {0, 0, 500, L"<none>"},         {0, 0, 1500, L"hana"},         {0, 0, 2500, L"hana\none"},
        {0, 0, 3500, L"one"},           {0, 0, 4500, L"<blank>"},      {1033, 1033, 2500, L"one"},
        {1033, 1033, 1500, L"<none>"},  {1041, 0, 2500, L"hana\none"}, {1042, 1042, 2500, L"hana"},
        {1042, 1042, 3500, L"<blank>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lang->SelectLanguage(c.select), S_OK);
        EXPECT_EQ(lang->GetCurrentLanguage(), c.current) << c.select;
        EXPECT_EQ(TextAt(p.provider, c.ms * kMs), c.text) << c.select << " at " << c.ms;
    }

    // Right after a language change, the walk starts over on the new track.
    lang->SelectLanguage(1033);
    // The first positions of both tracks are taken while their own track is selected, because a
    // position belongs to the track it came from.
    const SUBPOSITION englishFirst = p->GetFirstEntry();
    lang->SelectLanguage(1042);
    const SUBPOSITION koreanFirst = p->GetFirstEntry();
    lang->SelectLanguage(1033);
    // The old Korean position leads to the head of the English track instead of ending the walk,
    // so a caller in the middle of a walk picks up the new language. The next call, made with an
    // English position, moves on normally.
    EXPECT_EQ(p->GetNextEntry(koreanFirst), englishFirst);
    EXPECT_NE(p->GetNextEntry(englishFirst), englishFirst);
    // A Korean position read on the English track has no record.
    wchar_t* text = reinterpret_cast<wchar_t*>(1);
    // The pointer starts as a non-null value to show that a failed lookup overwrites it. An
    // unknown position gives S_FALSE with null text or a start of -1, whereas position 0 is an
    // argument error.
    EXPECT_EQ(p->GetEntryText(koreanFirst, &text), S_FALSE);
    EXPECT_EQ(text, nullptr);
    int64_t start = 0;
    EXPECT_EQ(p->GetEntryStart(koreanFirst, &start), S_FALSE);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(p->GetEntryStart(0, &start), E_INVALIDARG);
    EXPECT_EQ(p->GetEntryText(0, &text), E_INVALIDARG);
    EXPECT_EQ(p->GetEntryStart(englishFirst, &start), S_OK);
    EXPECT_EQ(start, 2000 * kMs);
    // SAMI entries have no duration of their own; a text lasts until the next entry, often a blank
    // one, replaces it.
    EXPECT_EQ(p->GetEntryDuration(englishFirst, &start), E_NOTIMPL);
    SubPicDesc desc;
    RECT bounds;
    EXPECT_EQ(p->RenderEntry(englishFirst, &desc, &bounds), E_NOTIMPL);
    EXPECT_EQ(p->GetEntryText(0xFFFFFFFFu, &text), S_FALSE);
}

TEST(SamiProvider, OneLanguageDelayHintsAndLongTexts) {
    TempDir dir;
    // At 1000 characters the text is well over the 400 that the provider keeps, which the end of
    // this test checks.
    const std::string longText(1000, 'x');
    dir.Write("one.smi", "<SAMI><BODY>\n<SYNC Start=2000><P Class=KRCC>two\n<SYNC Start=5000><P Class=KRCC>" +
                             longText + "\n<SYNC Start=8000><P Class=KRCC>eight\n</BODY></SAMI>\n");
    const SubtitleLoadOptions options = DefaultOptions();
    HeldProvider p(CreateSamiProvider(dir.Path("one.smi").c_str(), &options));
    ASSERT_TRUE(p);
    vek::ComPtr<ISamiLanguage> lang;
    ASSERT_EQ(p->QueryInterface(IID_ISamiLanguage, reinterpret_cast<void**>(lang.GetAddressOf())), S_OK);
    // With a single language there is nothing to choose: automatic, an absent language and a
    // meaningless id all leave Korean, 1042, as current.
    for (int id : {0, 1033, 77}) {
        lang->SelectLanguage(id);
        EXPECT_EQ(lang->GetCurrentLanguage(), 1042) << id;
    }
    // The delay moves every subtitle earlier; a time that turns negative is time 0.
    EXPECT_EQ(p->SetDelay(2000 * kMs), S_OK);
    EXPECT_EQ(p->GetDelay(), 2000 * kMs);
    // The delay is added to the time asked for: 0 + 2000 ms reaches the entry that starts at 2000.
    EXPECT_EQ(TextAt(p.provider, 0), L"two");
    p->SetDelay(-5000 * kMs);
    // Here 1000 - 5000 gives -4000 ms, which is treated as 0 and lies before the first entry at
    // 2000.
    EXPECT_EQ(TextAt(p.provider, 1000 * kMs), L"<none>");
    p->SetDelay(INT64_MIN);
    // Adding -1 to INT64_MIN would overflow; a wrapped sum would be a huge positive time and would
    // find the last entry instead of none.
    EXPECT_EQ(TextAt(p.provider, -1), L"<none>");
    p->SetDelay(INT64_MAX);
    EXPECT_EQ(TextAt(p.provider, INT64_MAX), L"eight"); // saturates instead of wrapping
    // The delay is provider state and would shift the hint lookups below, so it goes back to 0.
    p->SetDelay(0);

    // Hints: later than the time (walks back), earlier (walks on), stale (from the head).
    const SUBPOSITION first = p->GetFirstEntry(), last = p->GetLastEntry();
    EXPECT_EQ(p->GetPrevEntry(first), 0u);
    EXPECT_EQ(p->GetNextEntry(last), 0u);
    struct Hint {
        SUBPOSITION hint;
        int64_t ms;
        SUBPOSITION expected;
    };
    // The hint may change where the search starts but not its result. A start time belongs to its
    // entry, so 2000 finds the first one and 1999 finds none, even when the walk back from the
    // last entry runs past the head. Case {0, 5000, first + 1} also relies on neighbouring entries
    // having consecutive positions.
    const Hint hints[] = {{last, 2500, first}, {last, 1000, 0},      {first, 9000, last},
                          {first, 1999, 0},    {0, 5000, first + 1}, {12345, 8000, last},
                          {last, 8000, last},  {first, 2000, first}};
    for (const Hint& h : hints)
        EXPECT_EQ(p->FindEntryAt(h.hint, h.ms * kMs), h.expected) << h.hint << " " << h.ms;

    // A text over 400 characters is cut for good.
    const SUBPOSITION longPos = p->FindEntryAt(0, 6000 * kMs);
    // The second round shows that reading again neither brings back the 600 characters that were
    // cut nor shortens the text further.
    for (int round = 0; round < 2; ++round) {
        wchar_t* text = nullptr;
        ASSERT_EQ(p->GetEntryText(longPos, &text), S_OK);
        EXPECT_EQ(std::wstring(text), std::wstring(400, L'x'));
    }
}

TEST(SamiProvider, LineBreakModeAndBrokenFiles) {
    TempDir dir;
    dir.Write("br.smi", "<SAMI><BODY><SYNC Start=10><P Class=KRCC>up<br>down</BODY></SAMI>");
    dir.Write("empty.smi", "<SAMI><BODY></BODY></SAMI>");
    SubtitleLoadOptions options = DefaultOptions();
    // The file is loaded anew for each mode, because the break is checked against the options
    // given at creation.
    for (int mode : {1, 0}) {
        options.lineBreakMode = mode;
        HeldProvider p(CreateSamiProvider(dir.Path("br.smi").c_str(), &options));
        ASSERT_TRUE(p);
        EXPECT_EQ(TextAt(p.provider, 20 * kMs), mode ? L"up\ndown" : L"up down");
    }
    // A well-formed file without a single entry is refused just like a missing one, so a provider
    // returned here has something to show.
    EXPECT_EQ(CreateSamiProvider(dir.Path("empty.smi").c_str(), &options), nullptr);
    EXPECT_EQ(CreateSamiProvider(dir.Path("missing.smi").c_str(), &options), nullptr);
}

TEST(TextSubProvider, MicroDvdFrameRatesAndLookups) {
    TempDir dir;
    dir.Write("a.sub", "{100}{200}first\n{300}{400}second|line\n");
    struct Rate {
        int num, den;
        int64_t firstMs, blankMs;
    };
    // At 25 frames a second, frame 100 is 100 / 25 = 4000 ms and frame 200 is 8000 ms. A zero
    // numerator or denominator selects a default of about 23.976, where frame 100 falls at 4170.8
    // ms and frame 200 at 8341.7 ms, both cut to whole milliseconds.
    const Rate rates[] = {{25, 1, 4000, 8000}, {0, 0, 4170, 8341}, {25, 0, 4170, 8341}};
    for (const Rate& r : rates) {
        SubtitleLoadOptions options = DefaultOptions();
        options.frameRateNum = r.num;
        options.frameRateDen = r.den;
        HeldProvider p(CreateTextSubProvider(dir.Path("a.sub").c_str(), &options, 1));
        ASSERT_TRUE(p);
        const SUBPOSITION first = p->GetFirstEntry();
        int64_t start = 0;
        ASSERT_EQ(p->GetEntryStart(first, &start), S_OK);
        EXPECT_EQ(start, r.firstMs * kMs) << r.num;
        // One cue makes two entries, its text at the start frame and a blank at the end frame. The
        // entry after the first is therefore the blank at frame 200, not the second cue.
        ASSERT_EQ(p->GetEntryStart(p->GetNextEntry(first), &start), S_OK);
        EXPECT_EQ(start, r.blankMs * kMs) << r.num;
    }
    SubtitleLoadOptions options = DefaultOptions();
    options.frameRateNum = 25;
    options.frameRateDen = 1;
    // Kind -1 leaves the format to be detected from the file, while 1 above names MicroDVD
    // directly.
    HeldProvider p(CreateTextSubProvider(dir.Path("a.sub").c_str(), &options, -1));
    ASSERT_TRUE(p);
    EXPECT_EQ(TextAt(p.provider, 5000 * kMs), L"first");
    EXPECT_EQ(TextAt(p.provider, 9000 * kMs), L"<blank>");
    // The second cue starts at 300 / 25 = 12000 ms, and the bar in its text is the format's line
    // break.
    EXPECT_EQ(TextAt(p.provider, 13000 * kMs), L"second\nline");
    EXPECT_EQ(TextAt(p.provider, 3999 * kMs), L"<none>");
    EXPECT_EQ(TextAt(p.provider, 5000 * kMs, p->GetLastEntry()), L"first"); // backward from the hint
    // The walk forward from the first entry ends on the blank that closes the second cue at 400 /
    // 25 = 16000 ms, and that entry stays in force with nothing after it.
    EXPECT_EQ(TextAt(p.provider, 17000 * kMs, p->GetFirstEntry()), L"<blank>");
    EXPECT_EQ(p->GetPrevEntry(p->GetFirstEntry()), 0u);
    EXPECT_EQ(p->GetNextEntry(p->GetLastEntry()), 0u);
    wchar_t* text = nullptr;
    EXPECT_EQ(p->GetEntryText(p->GetLastEntry() + 1, &text), S_FALSE);
    int64_t d = 0;
    EXPECT_EQ(p->GetEntryDuration(1, &d), E_NOTIMPL);
    // A kind that names no known format is refused rather than falling back to detection.
    EXPECT_EQ(CreateTextSubProvider(dir.Path("a.sub").c_str(), &options, 7), nullptr);
}

TEST(TextSubProvider, SubRipAndSsaReaders) {
    TempDir dir;
    // The first two cues overlap from 2500 to 3000 ms, so they have to be split into a stretch
    // with both texts and one with the second alone. The third uses a dot before the milliseconds
    // instead of a comma, which must be read the same way.
    dir.Write("a.srt",
              "1\n00:00:01,000 --> 00:00:03,000\n<i>one</i>\nmore\n\n2\n00:00:02,500 --> 00:00:04,000\n"
              "two\n\n3\n00:00:10.000 --> 00:00:11,000\nlast\n");
    // The first line has a comma inside its text, so splitting has to stop once the Text field is
    // reached. The last line has an unreadable start time and is to be dropped without losing the
    // lines before it.
    dir.Write("a.ass", "[Script Info]\nScriptType: v4.00+\n\n[Events]\n"
                       "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                       "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,{\\b1}bold, with comma\\Nnext\n"
                       "Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,five\n"
                       "Dialogue: 0,bad,0:00:06.00,Default,,0,0,0,,skipped\n");
    const SubtitleLoadOptions options = DefaultOptions();
    struct Case {
        const char* file;
        int kind;
        int64_t ms;
        const wchar_t* text;
    };
    // Kinds 2 and 3 name SubRip and SSA, and -1 repeats a lookup with detection. At 2600 ms both
    // SubRip cues show, joined by a newline in order of their start; at 3500 the first has ended
    // and the second stands alone.
    const Case cases[] = {
        {"a.srt", 2, 500, L"<none>"},
        {"a.srt", 2, 1000, L"one\nmore"},
        {"a.srt", 2, 2600, L"one\nmore\ntwo"},
        {"a.srt", 2, 3500, L"two"},
        {"a.srt", 2, 5000, L"<blank>"},
        {"a.srt", -1, 10500, L"last"},
        {"a.ass", 3, 1500, L"bold, with comma\nnext"},
        {"a.ass", 3, 3000, L"<blank>"},
        {"a.ass", 3, 5500, L"five"},
        {"a.ass", -1, 6500, L"<blank>"},
    };
    for (const Case& c : cases) {
        HeldProvider p(CreateTextSubProvider(dir.Path(c.file).c_str(), &options, c.kind));
        ASSERT_TRUE(p) << c.file;
        EXPECT_EQ(TextAt(p.provider, c.ms * kMs), c.text) << c.file << " at " << c.ms;
    }
}

TEST(TextSubProvider, RealWorldFiles) {
    const SubtitleLoadOptions options = DefaultOptions();
    struct Case {
        const char* file;
        int kind;
    };
    const Case cases[] = {{"subtitles/srt/utf8_lf.srt", 2},       {"subtitles/srt/utf16le_bom.srt", 2},
                          {"subtitles/srt/cp1252_crlf.srt", 2},   {"subtitles/ass/subsrt_sample.ass", 3},
                          {"subtitles/ass/evangelion_es.ass", 3}, {"subtitles/sami/ko_en_friends.smi", 0}};
    int seen = 0;
    for (const Case& c : cases) {
        const auto path = vekx_test::TestData(c.file);
        // The sample files are optional: one that is not there is passed over, and only those
        // found are counted.
        if (path.empty()) continue;
        ++seen;
        HeldProvider p(c.kind == 0 ? CreateSamiProvider(path.c_str(), &options)
                                   : CreateTextSubProvider(path.c_str(), &options, c.kind));
        ASSERT_TRUE(p) << c.file;
        // Walking the whole list finds starts in order, each found again by its own time.
        int64_t previous = -1;
        size_t count = 0;
        for (SUBPOSITION pos = p->GetFirstEntry(); pos; pos = p->GetNextEntry(pos), ++count) {
            int64_t start = 0;
            ASSERT_EQ(p->GetEntryStart(pos, &start), S_OK);
            // Equal starts are allowed, since two entries may begin at the same moment.
            EXPECT_GE(start, previous) << c.file;
            previous = start;
            // Looking up an entry's own start may land on another entry with that same start, so
            // the times are compared and not the positions.
            const SUBPOSITION found = p->FindEntryAt(0, start);
            int64_t foundStart = 0;
            ASSERT_EQ(p->GetEntryStart(found, &foundStart), S_OK);
            EXPECT_EQ(foundStart, start) << c.file;
        }
        EXPECT_GE(count, 2u) << c.file; // at least a cue and its end
    }
    // Without any sample file nothing was checked, so the test reports itself as skipped instead
    // of passed.
    if (seen == 0) GTEST_SKIP() << "no shared test data";
}

namespace {
// The stand-in converters beside the test program (where the providers look
// for them): the real ones, a failing one, or none.
void PlaceConverter(const char* name, const std::string& target) {
    const auto link = vekx_test::ProgramFolder() / name;
    std::error_code ec;
    // The old link has to go first, because creating a link fails when the name is taken. Errors
    // go into ec, as there is often nothing to remove, and an empty target stops after the
    // removal, leaving no converter.
    vekx_test::fs::remove(link, ec);
    if (!target.empty()) vekx_test::fs::create_symlink(target, link, ec);
}
} // namespace

TEST(ProviderFactory, OrderAndConverterFallbacks) {
    TempDir dir;
    const SubtitleLoadOptions options = DefaultOptions();
    // A SAMI file whose first lines look like nothing known still reaches the SAMI reader.
    std::string late;
    for (int i = 0; i < 120; ++i)
        late += "filler line\n";
    late += "<SAMI><BODY><SYNC Start=100><P Class=KRCC>late\n</BODY></SAMI>\n";
    dir.Write("late.smi", late);
    dir.Write("a.srt", "1\n00:00:01,000 --> 00:00:02,000\nsrt text\n\n");
    dir.Write("a.rt", "<window><time begin=\"1\"/>real text</window>");
    dir.Write("a.sub", "{10}{20}micro\n");
    dir.Write("junk.txt", "nothing here\n");
    // The index and pics.sub share a base name and form one set, and the cases below open it under
    // either name. The text file a.sub has the same extension, so the extension alone cannot
    // settle the reader.
    dir.Write("pics.idx", "# VobSub index file, v7 (do not modify this line!)\nsize: 720x480\n"
                          "palette: 000000, ff0000, 00ff00, 0000ff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0\n"
                          "langidx: 0\nid: en, index: 0\ntimestamp: 00:00:01:000, filepos: 000000000\n");
    dir.Write("pics.sub", vobsub_fixture::Pack(vobsub_fixture::MakeUnit(100, 400, 100, 20, false, 90), 0));

    struct Case {
        const char* file;
        const char* converter; // "", "real", "false"
        HRESULT hr;
        int kind;
        bool sami; // answers ISamiLanguage
        const wchar_t* textAt1500;
    };
    // Opened through this factory, text formats report kind 0 whichever reader took them, and
    // VobSub reports 2. Whether the object answers ISamiLanguage is what tells a converted SubRip
    // file from one read by the built-in reader. RealText has no such reader to fall back on, so a
    // failing converter makes the whole call fail.
    const Case cases[] = {
        {"late.smi", "", S_OK, 0, true, L"late"},        {"pics.idx", "", S_OK, 2, false, nullptr},
        {"pics.sub", "", S_OK, 2, false, nullptr},       {"a.sub", "", S_OK, 0, false, L"<blank>"},
        {"a.srt", "", S_OK, 0, false, L"srt text"},      // converter missing: built-in reader
        {"a.srt", "false", S_OK, 0, false, L"srt text"}, // converter failing: the same
        {"a.srt", "real", S_OK, 0, true, L"srt text"},   // converted to SAMI
        {"a.rt", "false", E_FAIL, 0, false, nullptr},    // offered to the SAMI reader under its own name
        {"junk.txt", "", E_FAIL, 0, false, nullptr},     {"missing.smi", "", E_FAIL, 0, false, nullptr},
    };
    for (const Case& c : cases) {
        std::string target;
        if (std::string(c.converter) == "false") target = "/bin/false";
#ifdef VEK_HAVE_quillconv
        // The case with the real converter runs only in builds that define its path; others leave
        // it out and still run the rest.
        if (std::string(c.converter) == "real") target = VEK_HAVE_quillconv;
#else
        if (std::string(c.converter) == "real") continue;
#endif
        // Both converter names get the same target, so whichever one a format asks for behaves as
        // the case says.
        PlaceConverter("quillconv", target);
        PlaceConverter("tesselink", target);
        // Starting from a non-null value proves that a failing call clears the output. This also
        // matters for the holder, which is built before the result is checked and would call
        // AddRef on whatever is left there.
        ISubPicProvider* raw = reinterpret_cast<ISubPicProvider*>(1);
        EXPECT_EQ(CreateSubPicProviderFromFile(&raw, dir.Path(c.file).c_str(), &options), c.hr) << c.file;
        HeldProvider p(raw);
        if (c.hr != S_OK) {
            EXPECT_EQ(raw, nullptr) << c.file;
            continue;
        }
        ASSERT_TRUE(p) << c.file;
        EXPECT_EQ(p->GetKind(), c.kind) << c.file;
        void* lang = nullptr;
        EXPECT_EQ(p->QueryInterface(IID_ISamiLanguage, &lang) == S_OK, c.sami)
            << c.file << " " << c.converter;
        // A successful query added a reference, which has to be returned while the provider is
        // still held.
        if (lang) static_cast<IUnknown*>(lang)->Release();
        if (c.textAt1500) {
            EXPECT_EQ(TextAt(p.provider, 1500 * kMs), c.textAt1500) << c.file;
        }
    }
    // The links lie beside the test program and outlast this test, so they are removed to keep
    // later tests from finding a converter.
    PlaceConverter("quillconv", "");
    PlaceConverter("tesselink", "");
    // Nothing the converters wrote stays behind in the temporary folder of the process.
}

namespace {
// A VobSub set with pictures in slots 0 and 3 (slot 0: three pictures with a
// gap; slot 3: one), a full-frame picture in slot 0, and slot 1 named without pictures.
struct VobSubSet {
    TempDir dir;
    std::string path;
    VobSubSet() {
        using vobsub_fixture::MakeUnit;
        using vobsub_fixture::Pack;
        // The filepos values in the index are hexadecimal offsets into this string. Each pack
        // takes 0x800 bytes, so adding, removing or reordering one here means changing the index
        // text as well.
        std::string sub;
        sub += Pack(MakeUnit(100, 400, 100, 20, false, 90), 0); // 0x000
        sub += Pack(MakeUnit(200, 400, 50, 10, false, 90), 0);  // 0x800
        sub += Pack(MakeUnit(0, 0, 720, 480, false, 90), 0);    // 0x1000: the whole frame
        sub += Pack(MakeUnit(300, 300, 40, 10, false, 90), 3);  // 0x1800
        dir.Write("set.sub", sub);
        // The index selects slot 1, which has no timestamps, so a fresh provider starts on an
        // empty stream. Streams are counted over slots with pictures: slot 0 becomes stream 0 and
        // slot 3 becomes stream 1.
        dir.Write("set.idx", "# VobSub index file, v7 (do not modify this line!)\nsize: 720x480\n"
                             "palette: 000000, ff0000, 00ff00, 0000ff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0\n"
                             "langidx: 1\n"
                             "id: en, index: 0\n"
                             "timestamp: 00:00:01:000, filepos: 000000000\n"
                             "timestamp: 00:00:05:000, filepos: 000000800\n"
                             "timestamp: 00:00:09:000, filepos: 000001000\n"
                             "id: fr, index: 1\n"
                             "id: de, index: 3\nalt: German subs\n"
                             "timestamp: 00:00:02:000, filepos: 000001800\n");
        path = dir.Path("set.idx");
    }
};
} // namespace

TEST(VobSubProvider, PositionsLookupsAndStreams) {
    VobSubSet set;
    HeldProvider p(CreateVobSubProvider(set.path.c_str()));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetKind(), 2);
    // "langidx: 1" names a slot without pictures.
    EXPECT_EQ(p->GetFirstEntry(), 1u);
    // A last position of 0 below a first position of 1 marks an empty list. The range check that
    // follows from it rejects position 1 and, unlike the SAMI provider, leaves the output as it
    // was.
    EXPECT_EQ(p->GetLastEntry(), 0u);
    int64_t start = 77;
    EXPECT_EQ(p->GetEntryStart(1, &start), E_INVALIDARG);
    EXPECT_EQ(start, 77);
    EXPECT_EQ(p->GetNextEntry(1), 0u);
    wchar_t* text = nullptr;
    EXPECT_EQ(p->GetEntryText(1, &text), E_NOTIMPL);

    vek::ComPtr<ISubStream> streams;
    ASSERT_EQ(p->QueryInterface(IID_ISubStream, reinterpret_cast<void**>(streams.GetAddressOf())), S_OK);
    ASSERT_EQ(streams->GetStreamCount(), 2);
    wchar_t* name = nullptr;
    LCID lcid = 5;
    ASSERT_EQ(streams->GetStreamInfo(1, &name, &lcid), S_OK);
    EXPECT_EQ(std::wstring(name), L"German subs");
    EXPECT_EQ(lcid, 0u);
    // The name is allocated for the caller, who frees it with CoTaskMemFree.
    CoTaskMemFree(name);
    EXPECT_EQ(streams->GetStreamInfo(2, &name, &lcid), E_FAIL);
    EXPECT_EQ(streams->GetStreamInfo(-1, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(streams->SetStream(1), S_OK);
    EXPECT_EQ(streams->GetStream(), 1);
    EXPECT_EQ(p->GetLastEntry(), 1u);
    // A rejected index leaves the current stream in place, as the next line confirms.
    EXPECT_EQ(streams->SetStream(2), E_FAIL);
    EXPECT_EQ(streams->GetStream(), 1);
    EXPECT_EQ(streams->SetStream(-4), S_OK); // a negative index selects the first stream
    EXPECT_EQ(streams->GetStream(), 0);
    ASSERT_EQ(p->GetLastEntry(), 3u);

    int64_t duration = 0;
    ASSERT_EQ(p->GetEntryStart(2, &start), S_OK);
    EXPECT_EQ(start, 5000 * kMs);
    ASSERT_EQ(p->GetEntryDuration(2, &duration), S_OK);
    // The index gives start times only, so the duration comes from the picture data: 1024 ms, not
    // the 4000 ms up to the next picture.
    EXPECT_EQ(duration, 1024 * kMs);
    // The two ends of the range answer differently: position 0 is E_FAIL, while one past the last
    // picture is E_INVALIDARG.
    EXPECT_EQ(p->GetEntryStart(0, &start), E_FAIL);
    EXPECT_EQ(p->GetEntryDuration(4, &duration), E_INVALIDARG);

    struct Find {
        SUBPOSITION hint;
        int64_t ms;
        SUBPOSITION expected;
    };
    // The first picture covers 1000 up to but not including 1000 + 1024 = 2024 ms. After that
    // there is no entry until 5000, since pictures are not followed by blank entries. A hint of 5
    // lies outside the list and must not spoil the search.
    const Find finds[] = {
        {0, 999, 0},  {0, 1000, 1}, {0, 2023, 1}, {0, 2024, 0}, // a picture stops at its stop
        {0, 3000, 0}, {5, 1500, 1}, {3, 1500, 1}, {2, 5500, 2}, {0, 9500, 3}, {3, 5500, 2},
    };
    for (const Find& f : finds)
        EXPECT_EQ(p->FindEntryAt(f.hint, f.ms * kMs), f.expected) << f.hint << " " << f.ms;
    p->SetDelay(-1000 * kMs);
    // With the delay, 2500 becomes 1500 ms and hits the first picture; without it, 2500 would fall
    // into the gap.
    EXPECT_EQ(p->FindEntryAt(0, 2500 * kMs), 1u);
    p->SetDelay(INT64_MAX);
    EXPECT_EQ(p->FindEntryAt(0, INT64_MAX), 0u);
}

TEST(VobSubProvider, RenderTargets) {
    VobSubSet set;
    HeldProvider p(CreateVobSubProvider(set.path.c_str()));
    ASSERT_TRUE(p);
    vek::ComPtr<ISubStream> streams;
    ASSERT_EQ(p->QueryInterface(IID_ISubStream, reinterpret_cast<void**>(streams.GetAddressOf())), S_OK);
    // The set opens on the slot without pictures, so a stream has to be selected before there is
    // anything to draw.
    streams->SetStream(0);
    // The fill value marks untouched pixels, which lets the checks below tell drawn places from
    // those left alone.
    std::vector<uint32_t> pixels(720 * 480, 0xDEADBEEF);
    SubPicDesc desc;
    desc.w = 720;
    desc.h = 480;
    desc.pitch = 720 * 4;
    desc.bpp = 32;
    desc.bits = pixels.data();
    RECT bounds{1, 1, 1, 1};
    // Position 0 draws nothing and is not an error, but the bounds are reset so that a caller does
    // not use an old rectangle.
    EXPECT_EQ(p->RenderEntry(0, &desc, &bounds), S_FALSE);
    EXPECT_EQ(bounds.right, 0);
    EXPECT_EQ(p->RenderEntry(4, &desc, &bounds), E_INVALIDARG);
    ASSERT_EQ(p->RenderEntry(1, &desc, &bounds), S_OK);
    // The picture spans x 100 to 200; the check leaves a margin of 5 pixels on either side.
    EXPECT_GE(bounds.left, 95);
    EXPECT_LE(bounds.right, 205);
    EXPECT_GT(bounds.bottom, bounds.top);
    // Drawn rows are bottom-up: the picture at y 400..420 lands near the start of the buffer.
    const uint32_t drawn = pixels[static_cast<size_t>(480 - 1 - 410) * 720 + 150];
    EXPECT_NE(drawn, 0xDEADBEEFu);
    EXPECT_EQ(pixels[0], 0xDEADBEEFu);

    // The full-frame picture is not drawn.
    EXPECT_EQ(p->RenderEntry(3, &desc, &bounds), E_FAIL);
    // Targets that do not hold together.
    struct Bad {
        int w, h, pitch;
        uint16_t bpp;
        bool bits;
    };
    // A 32-bit row of 720 pixels needs 2880 bytes, so a pitch of 2876 is too short by one pixel.
    // The other targets have the wrong depth, an empty width, a negative height or pitch, or no
    // buffer.
    const Bad bad[] = {{720, 480, 720 * 3, 24, true},  {720, 480, 720 * 4 - 4, 32, true},
                       {0, 480, 0, 32, true},          {720, -480, 720 * 4, 32, true},
                       {720, 480, 720 * 4, 32, false}, {720, 480, -2880, 32, true}};
    for (const Bad& b : bad) {
        SubPicDesc d = desc;
        d.w = b.w;
        d.h = b.h;
        d.pitch = b.pitch;
        d.bpp = b.bpp;
        d.bits = b.bits ? pixels.data() : nullptr;
        // Entry 1 was drawn with S_OK above, so a failure here comes from the target and not from
        // the picture.
        EXPECT_EQ(p->RenderEntry(1, &d, &bounds), E_FAIL) << b.w << " " << b.pitch << " " << b.bpp;
    }
    // A smaller target scales the placement.
    std::vector<uint32_t> half(360 * 240, 0);
    desc.w = 360;
    desc.h = 240;
    desc.pitch = 360 * 4;
    desc.bits = half.data();
    ASSERT_EQ(p->RenderEntry(2, &desc, &bounds), S_OK);
    // Both sides are half of 720 by 480, so the picture at x 200 to 250 lands at 100 to 125, again
    // checked with a small margin.
    EXPECT_GE(bounds.left, 98);
    EXPECT_LE(bounds.right, 128);
}

TEST(VobSubProvider, StreamChangesWhileRendering) {
    VobSubSet set;
    HeldProvider p(CreateVobSubProvider(set.path.c_str()));
    ASSERT_TRUE(p);
    vek::ComPtr<ISubStream> streams;
    ASSERT_EQ(p->QueryInterface(IID_ISubStream, reinterpret_cast<void**>(streams.GetAddressOf())), S_OK);
    std::atomic<bool> stop{false};
    std::thread selector([&] {
        // Switches between stream 0 with three pictures and stream 1 with one, so the valid range
        // of positions changes under the rendering loop.
        for (int i = 0; !stop; ++i)
            streams->SetStream(i & 1);
    });
    std::vector<uint32_t> pixels(720 * 480);
    SubPicDesc desc;
    desc.w = 720;
    desc.h = 480;
    desc.pitch = 720 * 4;
    desc.bits = pixels.data();
    for (int i = 0; i < 300; ++i) {
        RECT bounds;
        const HRESULT hr = p->RenderEntry(1 + (i % 3), &desc, &bounds);
        // Any of these results may be right, depending on the stream at that instant: positions 2
        // and 3 are out of range on stream 1, and position 3 on stream 0 is the full frame that is
        // not drawn. EXPECT is used because leaving the test before the join would destroy a
        // running thread and end the program.
        EXPECT_TRUE(hr == S_OK || hr == E_FAIL || hr == E_INVALIDARG) << hr;
    }
    stop = true;
    selector.join();
}

namespace {
// A pass-through filter whose queue the test fills directly, as its input pin would.
struct PassThru {
    // The filter is created without an outer object and starts with no references. One is taken
    // for the filter pointer, and the query adds another for the stream pointer; the destructor
    // gives both back.
    PassThru() {
        HRESULT hr = S_OK;
        CUnknown* object = CTextPassThruFilter::CreateInstance(nullptr, &hr);
        filter = static_cast<CTextPassThruFilter*>(object);
        filter->NonDelegatingAddRef();
        filter->NonDelegatingQueryInterface(IID_ISubTextStream, reinterpret_cast<void**>(&stream));
    }
    ~PassThru() {
        stream->Release();
        filter->NonDelegatingRelease();
    }
    // Takes times in milliseconds and passes the text as raw bytes with its length, so no
    // terminator is queued.
    void Add(const std::string& text, int64_t startMs, int64_t stopMs) const {
        filter->QueueText(vek::captionmixer::PayloadKind::Text, reinterpret_cast<const uint8_t*>(text.data()),
                          text.size(), startMs * kMs, stopMs * kMs);
    }
    CTextPassThruFilter* filter = nullptr;
    ISubTextStream* stream = nullptr;
};
} // namespace

TEST(SubTextStreamProvider, ForwardsTrimsAndSelects) {
    HeldProvider p(CreateSubTextStream());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->GetKind(), 1);
    // No stream yet: nothing, and outputs untouched.
    EXPECT_EQ(p->GetFirstEntry(), 0u);
    int64_t start = 42;
    EXPECT_EQ(p->GetEntryStart(1, &start), S_OK);
    EXPECT_EQ(start, 42);

    // Adding streams is offered by the class and not by the provider interface, hence the cast.
    auto* provider = dynamic_cast<CSubTextStream*>(p.provider);
    ASSERT_NE(provider, nullptr);
    // Both are declared after the provider and so destroyed before it, which means the provider
    // outlives the test's own references to their streams.
    PassThru a, b;
    EXPECT_FALSE(provider->AddTextStream(nullptr));
    ASSERT_TRUE(provider->AddTextStream(a.stream));
    ASSERT_TRUE(provider->AddTextStream(b.stream));
    a.Add("first", 1000, 2000);
    a.Add("second", 3000, 4000);
    a.Add("third", 5000, 6000);
    b.Add("other", 0, 10000);

    EXPECT_EQ(TextAt(p.provider, 1500 * kMs), L"first");
    EXPECT_EQ(TextAt(p.provider, 2500 * kMs), L"<none>"); // the gap clears the screen
    // Taken while the first sample is still queued, to show later that a position whose sample is
    // gone yields S_FALSE instead of another sample's text.
    const SUBPOSITION first = p->GetFirstEntry();
    const SUBPOSITION third = p->FindEntryAt(0, 5500 * kMs);
    ASSERT_NE(third, 0u);
    wchar_t* text = nullptr;
    ASSERT_EQ(p->GetEntryText(third, &text), S_OK);
    EXPECT_EQ(std::wstring(text), L"third");
    EXPECT_EQ(p->GetFirstEntry(), third); // reading the third freed the first two
    EXPECT_EQ(p->GetEntryText(first, &text), S_FALSE);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(p->GetEntryStart(first, &start), S_FALSE);
    EXPECT_EQ(start, -1);
    EXPECT_EQ(p->GetEntryText(0, &text), E_INVALIDARG);
    int64_t duration = 0;
    ASSERT_EQ(p->GetEntryDuration(third, &duration), S_OK);
    // Samples carry their own stop time, so a duration is available here: 6000 - 5000 = 1000 ms.
    EXPECT_EQ(duration, 1000 * kMs);
    ASSERT_EQ(p->GetEntryStart(third, &start), S_OK);
    EXPECT_EQ(start, 5000 * kMs);

    // A delay of -1 s shows each sample one second after its own start.
    p->SetDelay(-1000 * kMs);
    // The time looked up is 5500 - 1000 = 4500 ms, before the third sample; 6500 becomes 5500 and
    // falls inside it.
    EXPECT_EQ(TextAt(p.provider, 5500 * kMs), L"<none>");
    EXPECT_EQ(TextAt(p.provider, 6500 * kMs), L"third");
    ASSERT_EQ(p->GetEntryStart(third, &start), S_OK);
    EXPECT_EQ(start, 5000 * kMs); // starts come without the delay
    p->SetDelay(0);

    vek::ComPtr<ISubStream> streams;
    ASSERT_EQ(p->QueryInterface(IID_ISubStream, reinterpret_cast<void**>(streams.GetAddressOf())), S_OK);
    EXPECT_EQ(streams->GetStreamCount(), 2);
    EXPECT_EQ(streams->SetStream(2), E_FAIL);
    EXPECT_EQ(streams->GetStream(), 0);
    EXPECT_EQ(streams->SetStream(1), S_OK);
    // Reading from the first stream trimmed that stream's queue alone; the second still has its
    // sample from 0 to 10000 ms.
    EXPECT_EQ(TextAt(p.provider, 1500 * kMs), L"other");
    wchar_t* name = nullptr;
    LCID lcid = 9;
    EXPECT_EQ(streams->GetStreamInfo(0, &name, &lcid), S_OK);
    EXPECT_EQ(lcid, 0u);
    CoTaskMemFree(name);
    EXPECT_EQ(streams->GetStreamInfo(-1, &name, &lcid), E_FAIL);
    // Both outputs are optional when the index is valid.
    EXPECT_EQ(streams->GetStreamInfo(0, nullptr, nullptr), S_OK);
}

TEST(SubTextStreamProvider, ReadersAndWriterOnThreads) {
    HeldProvider p(CreateSubTextStream());
    auto* provider = dynamic_cast<CSubTextStream*>(p.provider);
    ASSERT_NE(provider, nullptr);
    PassThru a;
    provider->AddTextStream(a.stream);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // The samples follow one another without gaps, sample i covering i * 10 to i * 10 + 10 ms,
        // so a start time names the text that belongs to it.
        for (int i = 0; i < 2000; ++i)
            a.Add("sample " + std::to_string(i), i * 10, i * 10 + 10);
        done = true;
    });
    // Mismatches are counted atomically by both readers and checked once after all threads have
    // joined.
    std::atomic<int> mismatches{0};
    auto reader = [&](int offset) {
        // Reading goes on until the writer is done, and for at least 50 rounds even if the writer
        // finishes first.
        for (int round = 0; !done || round < 50; ++round) {
            // Round 3 with offset 3 asks for (21 + 3) * 10 = 240 ms and should get sample 24,
            // whose start divided by 10 ms gives 24 again. The different offsets send the readers
            // to different samples, so one may trim what the other has just found.
            const SUBPOSITION pos = p->FindEntryAt(0, (round * 7 + offset) * 10 * kMs);
            int64_t start = 0;
            wchar_t* text = nullptr;
            // The other reader may drop the sample in between: then there is no record.
            if (!pos || p->GetEntryStart(pos, &start) != S_OK || p->GetEntryText(pos, &text) != S_OK)
                continue;
            // The text stays readable while the other reader goes on trimming.
            if (std::wstring(text) != L"sample " + std::to_wstring(start / (10 * kMs))) ++mismatches;
            // Walks the list while the other reader trims it; a position that loses its record on
            // the way ends the walk and is not counted as a mismatch.
            for (SUBPOSITION q = p->GetFirstEntry(); q; q = p->GetNextEntry(q))
                if (p->GetEntryStart(q, &start) != S_OK) break;
        }
    };
    std::thread r1([&] { reader(0); });
    std::thread r2([&] { reader(3); });
    writer.join();
    r1.join();
    r2.join();
    EXPECT_EQ(mismatches, 0);
    // Whatever the readers trimmed, the newest sample is still there.
    const SUBPOSITION last = p->FindEntryAt(0, 19995 * kMs);
    wchar_t* text = nullptr;
    ASSERT_EQ(p->GetEntryText(last, &text), S_OK);
    // The time 19995 ms lies in the middle of the last sample, which runs from 1999 * 10 = 19990
    // to 20000 ms. Reading a text frees older samples, not the one read, so this one must remain.
    EXPECT_EQ(std::wstring(text), L"sample 1999");
}
