// Small files of our own, one table per reading rule, through the module's
// exports: every format in every encoding, MPL2 times and line prefixes, last
// lines without a line break, SAMI line breaks and two-class files, ASS/SSA
// fraction digits, signs and broken events. Whole cue lists are compared.

#include "TestSupport.h"

#include "platform/text/TextConv.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace reading_rules_test {

using namespace subtitle_test;

// Documents are composed as wide text, but cue lists are compared in UTF-8.
std::string U8(const std::wstring& text) {
    return vek::text::WideToUtf8(text);
}

// The cues of a file made from `document`, as the module reads it.
std::vector<ShownCue> Read(const SubtitleModuleFile& module, const TempDir& dir, const std::string& name,
                           const std::string& bytes, int forced, int fallback, int language = 0,
                           bool keepMarks = false, int* languages = nullptr) {
    const fs::path path = dir.Write(name, bytes);
    ISubtitle* subtitle = module.Open(path, forced, fallback);
    if (!subtitle) {
        // A file that does not load is a non-fatal failure with an empty list, so the caller's
        // remaining cases still run. ASSERT macros cannot be used here because the function
        // returns a value.
        ADD_FAILURE() << name << " does not load";
        return {};
    }
    // With a null array only the count is filled in. It is passed on only for a file that loaded,
    // so a caller's variable otherwise keeps its start value.
    int count = 0;
    subtitle->GetLanguages(&count, nullptr);
    if (languages) *languages = count;
    // Language 0 stands for the first one the file offers. Here the count passed in is the room in
    // the array, one entry. A file that lists no language keeps 0.
    if (language == 0 && count > 0) {
        SubtitleLanguageEntry first{};
        int one = 1;
        subtitle->GetLanguages(&one, &first);
        language = first.id;
    }
    // The language must be chosen before the cues are collected, since a file with two classes
    // gives a different list for each.
    subtitle->SelectLanguage(language);
    std::vector<ShownCue> cues = CueList(subtitle, keepMarks);
    // The instance goes back through the module's own export, and the list is compared after that.
    module.destroyInstance(subtitle);
    return cues;
}

// One subtitle format: document builds a whole file around two cue texts and adds "line two" to
// the second, using the format's own line break. The times are in milliseconds and kept per
// format, as not every format can express the same ones.
struct Format {
    const char* name;
    const char* extension;
    std::wstring (*document)(const std::wstring& first, const std::wstring& second);
    long times[4]; // start and end of the two cues
};

// A SYNC has only a start, so the &nbsp; entries at 2500 and 4500 end the cues before them and
// must not show up as cues themselves.
std::wstring Sami(const std::wstring& a, const std::wstring& b) {
    return L"<SAMI><HEAD><STYLE TYPE=\"text/css\"><!--\n.KRCC { Name: Korean; lang: ko-KR; }\n-->"
           L"</STYLE></HEAD><BODY>\n<SYNC Start=1000><P Class=KRCC>" +
           a + L"\n<SYNC Start=2500><P Class=KRCC>&nbsp;\n<SYNC Start=3000><P Class=KRCC>" + b +
           L"<br>line two\n<SYNC Start=4500><P Class=KRCC>&nbsp;\n</BODY></SAMI>\n";
}
// Uses CR LF throughout. No blank line follows the second cue, so the end of the file has to close
// it.
std::wstring SubRip(const std::wstring& a, const std::wstring& b) {
    return L"1\r\n00:00:01,000 --> 00:00:02,500\r\n" + a + L"\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,500\r\n" +
           b + L"\r\nline two\r\n";
}
// Shared by the ASS builder and the test of broken events, so both read their events under the
// same Default style.
const wchar_t kAssStyles[] =
    L"[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
    L"BackColour, "
    L"Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
    L"Alignment, MarginL, MarginR, MarginV, Encoding\n"
    L"Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,10,10,"
    L"10,1\n\n";
// Fractions are hundredths of a second, so 0:00:02.50 is 2500 ms. The break is written \N here and
// \n in the SSA builder; both must come out alike.
std::wstring Ass(const std::wstring& a, const std::wstring& b) {
    return std::wstring(L"[Script Info]\nScriptType: v4.00+\n\n") + kAssStyles +
           L"[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
           L"Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,," +
           a + L"\nDialogue: 0,0:00:03.00,0:00:04.50,Default,,0,0,0,," + b + L"\\Nline two\n";
}
// Differs from ASS in its style section, its decimal colours and the Marked field in place of
// Layer. A later test cuts this document at its first "Dialogue:" and adds its own events, so
// nothing before the events may contain that word.
std::wstring Ssa(const std::wstring& a, const std::wstring& b) {
    return L"[Script Info]\nScriptType: v4.00\n\n[V4 Styles]\nFormat: Name, Fontname, Fontsize, "
           L"PrimaryColour, "
           L"SecondaryColour, TertiaryColour, BackColour, Bold, Italic, BorderStyle, Outline, Shadow, "
           L"Alignment, "
           L"MarginL, MarginR, MarginV, AlphaLevel, Encoding\nStyle: "
           L"Default,Arial,20,16777215,65535,65535,0,0,0,1,"
           L"2,0,2,10,10,10,0,1\n\n[Events]\nFormat: Marked, Start, End, Style, Name, MarginL, MarginR, "
           L"MarginV, "
           L"Effect, Text\nDialogue: Marked=0,0:00:01.00,0:00:02.50,Default,,0,0,0,," +
           a + L"\nDialogue: Marked=0,0:00:03.00,0:00:04.50,Default,,0,0,0,," + b + L"\\nline two\n";
}
// The first line gives the frame rate, 25, and the other numbers are frames: 25 / 25 is 1000 ms,
// 75 / 25 is 3000 ms. The bar breaks the line.
std::wstring MicroDvd(const std::wstring& a, const std::wstring& b) {
    return L"{1}{1}25\n{25}{62}" + a + L"\n{75}{112}" + b + L"|line two\n";
}
// Times are tenths of a second: [25] is 2500 ms.
std::wstring Mpl2(const std::wstring& a, const std::wstring& b) {
    return L"[10][25]" + a + L"\n[30][45]" + b + L"|line two\n";
}

// One way to turn a document into bytes. The text must stay within what the encoding can hold, or
// the cue read back could not equal it.
struct Encoding {
    const char* name;
    std::wstring text; // what the encoding can hold
    std::string (*bytes)(const std::wstring&);
    int forced; // the caller's page; wrong on purpose for Unicode files
};

std::string AsUtf8(const std::wstring& t) {
    return Utf8(t);
}
std::string AsUtf8Bom(const std::wstring& t) {
    return "\xEF\xBB\xBF" + Utf8(t);
}
std::string AsUtf16Le(const std::wstring& t) {
    return Utf16Le(t, true);
}
std::string AsUtf16Be(const std::wstring& t) {
    return Utf16Be(t, true);
}
// The page is a template argument because Encoding holds a plain function pointer, which cannot
// carry a value along.
template <unsigned Page> std::string AsPage(const std::wstring& t) {
    return CodePageBytes(Page, t);
}

TEST(ReadingRules, EveryFormatInEveryEncoding) {
    RealConverters converters;
    SubtitleModuleFile module;
    ASSERT_TRUE(module.Loaded()) << dlerror();
    TempDir dir;
    // Accented Latin, Hangul, kana and Cyrillic in one line, so that reading a Unicode file
    // through the wrong page passed with it would change the text.
    const std::wstring mixed =
        L"fianc\u00E9e \uC548\uB155 \u3053\u3093\u306B\u3061\u306F \u041F\u0440\u0438\u0432\u0435\u0442";
    const Encoding encodings[] = {
        // Text that reads as UTF-8 is UTF-8, whatever page the caller passes.
        {"utf8", mixed, AsUtf8, 1252},
        {"utf8-bom", mixed, AsUtf8Bom, 949},
        {"utf16le", mixed, AsUtf16Le, 949},
        {"utf16be", mixed, AsUtf16Be, 949},
        // The caller's page reads text that is not UTF-8.
        {"cp949", L"\uC548\uB155\uD558\uC138\uC694 \uC5EC\uB7EC\uBD84", AsPage<949>, 949},
        {"cp932", L"\u3053\u3093\u306B\u3061\u306F\u4E16\u754C", AsPage<932>, 932},
        {"cp1251", L"\u041F\u0440\u0438\u0432\u0435\u0442 \u043C\u0438\u0440", AsPage<1251>, 1251},
        {"cp1252", L"fianc\u00E9e \u00E0 No\u00EBl", AsPage<1252>, 1252},
    };
    // MicroDVD has its own times because 2500 ms falls between two frames at 25 a second: 62 / 25
    // is 2480 ms, and 112 / 25 is 4480 ms.
    const Format formats[] = {
        {"SAMI", "smi", Sami, {1000, 2500, 3000, 4500}},
        {"SubRip", "srt", SubRip, {1000, 2500, 3000, 4500}},
        {"ASS", "ass", Ass, {1000, 2500, 3000, 4500}},
        {"SSA", "ssa", Ssa, {1000, 2500, 3000, 4500}},
        {"MicroDVD", "sub", MicroDvd, {1000, 2480, 3000, 4480}},
        {"MPL2", "txt", Mpl2, {1000, 2500, 3000, 4500}},
    };
    // Six formats in eight encodings make 48 files, each named in its failure message by format
    // and encoding.
    for (const Format& f : formats) {
        for (const Encoding& e : encodings) {
            const std::string what = std::string(f.name) + " in " + e.name;
            // The prefix makes the two cues differ, so swapped or repeated cues are noticed.
            const std::wstring second = L"two " + e.text;
            const std::string bytes = e.bytes(f.document(e.text, second));
            const auto cues =
                Read(module, dir, std::string(e.name) + "." + f.extension, bytes, e.forced, e.forced);
            // Read leaves out the marks here, and a line break then appears in the list as a
            // backslash and an n, whichever way the format wrote it.
            ExpectSameCues(
                cues,
                {{f.times[0], f.times[1], U8(e.text)}, {f.times[2], f.times[3], U8(second) + "\\nline two"}},
                what);
        }
    }
}

TEST(ReadingRules, Mpl2TenthsPrefixesAndTheLastLine) {
    SubtitleModuleFile module;
    ASSERT_TRUE(module.Loaded()) << dlerror();
    TempDir dir;
    // The third line has negative times and must sort first, at -2000 ms; 486 tenths become 48600
    // ms. The last line ends with the file and no line break.
    const std::string mpl2 =
        "[0][10]/slanted|plain\n[486][526]\\bold|/slanted\n[-20][-10]sign\n[600][620]last line";
    // Marks are kept here, so line breaks are real ones. A leading slash becomes @@/ and a leading
    // backslash @@<. Each prefix holds for its own line only: the style is closed before the
    // break, and "plain" has none. A style still open at the end of the cue is not closed.
    ExpectSameCues(Read(module, dir, "a.txt", mpl2, -1, 949, 0, true),
                   {{-2000, -1000, "sign"},
                    {0, 1000, "@@/slanted@@\\\nplain"},
                    {48600, 52600, "@@<bold@@>\n@@/slanted"},
                    {60000, 62000, "last line"}},
                   "MPL2");
    // MicroDVD reads its last line too.
    ExpectSameCues(Read(module, dir, "b.sub", "{1}{1}25\n{25}{50}a\n{75}{100}last", -1, 949),
                   {{1000, 2000, "a"}, {3000, 4000, "last"}}, "MicroDVD");
}

TEST(ReadingRules, SamiBreaksAndClasses) {
    SubtitleModuleFile module;
    ASSERT_TRUE(module.Loaded()) << dlerror();
    TempDir dir;
    // Both <br/> and <br /> break the line, and the source's line end and tabs after them vanish.
    // Elsewhere a line end with its indentation is a single blank: "Two words" and "on two lines"
    // become one line. The P rule in the style block is not a language. Only English has text at
    // 4000, so the Korean list holds one cue.
    const std::string document =
        "<SAMI>\n<HEAD>\n<STYLE TYPE=\"text/css\">\n<!--\nP {\n    font-family: Arial;\n}\n"
        ".ENCC {\n    name: English;\n    lang: en-US;\n}\n"
        ".KRCC {\n\tname: Korean;\n\tlang: ko-KR;\n}\n-->\n</STYLE>\n</HEAD>\n<BODY>\n"
        "\t<SYNC Start=1000>\n"
        "\t\t<P Class=ENCC>I can't say<br/>\n\t\tanything at the moment\n"
        "\t\t<P Class=KRCC>\xEC\xA7\x80\xEA\xB8\x88\xEC\x9D\x80<br />\n"
        "\t\t\xEC\x95\x84\xEB\xAC\xB4 \xEB\xA7\x90\xEB\x8F\x84\n"
        "\t<SYNC Start=3000>\n\t\t<P Class=ENCC>&nbsp;\n\t\t<P Class=KRCC>&nbsp;\n"
        "\t<SYNC Start=4000>\n\t\t<P Class=ENCC>Two words\n\t\ton two lines\n"
        "\t<SYNC Start=6000>\n\t\t<P Class=ENCC>&nbsp;\n"
        "</BODY>\n</SAMI>\n";
    for (const bool crlf : {false, true}) {
        std::string bytes = document;
        // Inserting the CR moves the LF to p + 1, so the search goes on from p + 2; from p + 1 it
        // would find the same LF again without end.
        if (crlf)
            for (size_t p = bytes.find('\n'); p != std::string::npos; p = bytes.find('\n', p + 2))
                bytes.insert(p, 1, '\r');
        const std::string what = crlf ? "CR LF" : "LF";
        // Starts at 0, so a file that fails to load also fails the count check below.
        int languages = 0;
        // Two classes, two languages to choose from.
        ExpectSameCues(
            Read(module, dir, "two.smi", bytes, -1, 1252, 1033, false, &languages),
            {{1000, 3000, "I can't say\\nanything at the moment"}, {4000, 6000, "Two words on two lines"}},
            what + " English");
        EXPECT_EQ(languages, 2) << what;
        // 1033 and 1042 are the Windows ids for en-US and ko-KR, the languages declared in the
        // style block.
        ExpectSameCues(Read(module, dir, "two.smi", bytes, -1, 1252, 1042),
                       {{1000, 3000,
                         "\xEC\xA7\x80\xEA\xB8\x88\xEC\x9D\x80\\n\xEC\x95\x84\xEB\xAC\xB4 "
                         "\xEB\xA7\x90\xEB\x8F\x84"}},
                       what + " Korean");
    }
}

TEST(ReadingRules, AssTimesAndBrokenEvents) {
    SubtitleModuleFile module;
    ASSERT_TRUE(module.Loaded()) << dlerror();
    TempDir dir;
    // Each entry starts with the value 0 for its first field, which serves as Layer in ASS and,
    // after "Marked=", in SSA. Fractions count by their digits: .5 is 500 ms and .766 is 766 ms. A
    // cue from -2 s to 0.5 s is cut to 0 to 500 ms. Events that end before zero, end before they
    // start or last no time are dropped, so eight events give five cues.
    const std::wstring events[] = {
        L"0,0:00:01.5,0:00:02.25,Default,,0,0,0,,one digit",
        L"0,0:00:03.766,0:00:04.1,Default,,0,0,0,,three digits",
        L"0,-0:00:02.00,0:00:00.50,Default,,0,0,0,,before the start",
        L"0,-0:00:05.00,-0:00:01.00,Default,,0,0,0,,all before",
        L"0,0:00:10.00,0:00:20.00,Default,,0,0,0,,long one",
        L"0,0:00:12.00,0:00:11.00,Default,,0,0,0,,ends before it starts",
        L"0,0:00:30.00,0:00:30.00,Default,,0,0,0,,never on screen",
        L"0,1:00:00.000,1:00:01.000,Default,,0,0,0,,an hour in",
    };
    std::wstring document =
        std::wstring(L"[Script Info]\nScriptType: v4.00+\n\n") + kAssStyles +
        L"[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, "
        L"Text\n";
    for (const std::wstring& e : events)
        document += L"Dialogue: " + e + L"\n";
    // The broken event neither shows nor hides the long one.
    ExpectSameCues(Read(module, dir, "t.ass", U8(document), -1, 949),
                   {{0, 500, "before the start"},
                    {1500, 2250, "one digit"},
                    {3766, 4100, "three digits"},
                    {10000, 20000, "long one"},
                    {3600000, 3601000, "an hour in"}},
                   "ASS");
    // The same events in SSA, with its Marked field.
    std::wstring ssa = Ssa(L"x", L"y");
    // The builder is called for its header alone: cutting at the first event removes both of its
    // cues, whatever their text. The word must be found, since resizing to npos would throw.
    ssa.resize(ssa.find(L"Dialogue:"));
    for (const std::wstring& e : events)
        ssa += L"Dialogue: Marked=" + e + L"\n";
    // The expected list is the same as for ASS, as both formats must follow the same rules for
    // times and broken events.
    ExpectSameCues(Read(module, dir, "t.ssa", U8(ssa), -1, 949),
                   {{0, 500, "before the start"},
                    {1500, 2250, "one digit"},
                    {3766, 4100, "three digits"},
                    {10000, 20000, "long one"},
                    {3600000, 3601000, "an hour in"}},
                   "SSA");
}

} // namespace reading_rules_test
