/*
 * Checks how the code page of a byte buffer is found from byte order marks, from the content and
 * from charset names. Many samples start as wide text and are encoded with WideToCodePage before
 * detection, so the right answer is known. Detect wraps DetectCodePages for the tests, while
 * DetectInputCodepage is tested separately for its Windows-style in and out parameters. The last
 * test reads files from disk and is skipped when their manifest is absent.
 */
#include "platform/text/Detect.h"

#include "platform/core/WinError.h"
#include "platform/text/TextConv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace vek::text;

namespace {

const wchar_t kKorean[] =
    L"<SAMI><BODY><SYNC Start=1000><P Class=KRCC>안녕하세요. 오늘은 날씨가 정말 좋네요.\r\n"
    L"<SYNC Start=3000><P Class=KRCC>우리는 함께 영화를 보러 극장에 갔습니다. 사람들이 많았어요.\r\n"
    L"<SYNC Start=6000><P Class=KRCC>그는 아무 말도 하지 않고 창밖을 바라보았다. 비가 내리기 시작했다.\r\n"
    L"<SYNC Start=9000><P Class=KRCC>내일 아침에 다시 만나자. 늦지 마라. 똑똑히 기억해 둬.\r\n"
    L"<SYNC Start=12000><P Class=KRCC>이것은 한국어 자막 파일의 예입니다. 똠방각하 쐐기 뷁 햏\r\n";
const wchar_t kJapanese[] =
    L"こんにちは。今日はとても良い天気ですね。私たちは一緒に映画を見に行きました。\r\n"
    L"彼は何も言わずに窓の外を見ていた。雨が降り始めた。明日の朝、また会いましょう。\r\n"
    L"これは日本語の字幕ファイルの例です。カタカナとひらがなと漢字が混ざっています。\r\n";
const wchar_t kSimplified[] =
    L"你好。今天天气很好。我们一起去电影院看电影了。他什么也没说，只是看着窗外。开始下雨了。\r\n"
    L"明天早上再见吧。这是一个中文字幕文件的例子。我们正在测试字符集的检测功能是否正常工作。\r\n";
const wchar_t kTraditional[] =
    L"你好。今天天氣很好。我們一起去電影院看電影了。他什麼也沒說，只是看著窗外。開始下雨了。\r\n"
    L"明天早上再見吧。這是一個中文字幕檔案的例子。我們正在測試字元集的檢測功能是否正常運作。\r\n";
const wchar_t kRussian[] =
    L"Привет. Сегодня очень хорошая погода. Мы вместе ходили в кино смотреть новый фильм.\r\n"
    L"Он ничего не сказал и просто смотрел в окно. Начался дождь, и на улице стало темно.\r\n"
    L"Это пример файла субтитров на русском языке. Мы проверяем определение кодировки текста.\r\n";

// Korean made mostly of the syllables that only the extended 949 table has.
std::wstring ExtendedKorean() {
    const std::wstring common = L"안녕하세요오늘은날씨가정말좋네요우리는함께영화를";
    const std::wstring rare = L"똠뷁햏똡쌰궯뙇쏐";
    std::wstring s;
    unsigned seed = 7;
    for (int i = 0; i < 400; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The upper bits are used because the low bits of such a generator repeat in short cycles.
        // About three draws in ten fall below 30 and pick a rare syllable: r = 17 gives rare[17 %
        // 8], which is rare[1].
        const unsigned r = (seed >> 16) % 100;
        s += r < 30 ? rare[r % rare.size()] : common[r % common.size()];
        if (i % 10 == 9) s += L' ';
    }
    return s;
}

Detection Detect(const std::string& bytes, UINT preferred = 0, bool markup = false) {
    return DetectCodePages(bytes.data(), bytes.size(), preferred, markup);
}

} // namespace

// The UTF-32 little-endian mark FF FE 00 00 begins with the UTF-16 mark FF FE, so the longer one
// has to take precedence; FF FE 41 00 must still give 1200. The samples with a length argument
// need it because a plain literal ends at its first zero byte.
TEST(Detect, MarksComeFirst) {
    struct Case {
        std::string bytes;
        UINT cp;
        size_t length;
    } cases[] = {
        {"\xEF\xBB\xBFtext", 65001, 3},
        {std::string("\xFF\xFE\0\0", 4), 12000, 4},
        {std::string("\xFF\xFE\x41\0", 4), 1200, 2},
        {"\xFF\xFE", 1200, 2},
        {"\xFE\xFF\0A", 1201, 2},
        {std::string("\0\0\xFE\xFF", 4), 12001, 4},
        {"\xEF\xBB", 0, 0},
        {std::string("\0\0\xFE", 3), 0, 0},
        {"plain", 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        // The odd start value shows that length is written even when no mark is found, where it
        // must become 0.
        size_t length = 99;
        EXPECT_EQ(CodePageFromBom(c.bytes.data(), c.bytes.size(), &length), c.cp) << c.bytes.size();
        EXPECT_EQ(length, c.length);
        if (c.cp) {
            const Detection d = Detect(c.bytes);
            EXPECT_EQ(d.status, DetectStatus::Sure);
            ASSERT_FALSE(d.guesses.empty());
            EXPECT_EQ(d.guesses[0].codePage, c.cp);
        }
    }
    EXPECT_EQ(CodePageFromBom(nullptr, 4), 0u);
}

TEST(Detect, RecognisesTheEastAsianPagesAndUtf8) {
    struct Case {
        std::wstring text;
        UINT encodeAs, expected;
    } cases[] = {
        {kKorean, 949, 949},       {ExtendedKorean(), 949, 949}, {kJapanese, 932, 932},
        {kSimplified, 936, 936},   {kTraditional, 950, 950},     {kKorean, 65001, 65001},
        {kJapanese, 65001, 65001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.encodeAs << " " << c.text.substr(0, 10));
        const std::string bytes = WideToCodePage(c.encodeAs, c.text);
        ASSERT_EQ(CodePageToWide(c.encodeAs, bytes), c.text); // the sample itself is sound
        // A hint must not beat clear evidence: 949 is wrong for the Japanese and Chinese samples,
        // and 1252 for the whole table.
        for (UINT preferred : {0u, 949u, 1252u}) {
            const Detection d = Detect(bytes, preferred, true);
            EXPECT_EQ(d.status, DetectStatus::Sure);
            ASSERT_FALSE(d.guesses.empty());
            EXPECT_EQ(d.guesses[0].codePage, c.expected) << "preferred " << preferred;
            EXPECT_GE(d.guesses[0].confidence, 50);
        }
    }
}

TEST(Detect, SingleBytePagesAndWeakAnswers) {
    const std::string russian = WideToCodePage(1251, kRussian);
    const Detection d = Detect(russian);
    ASSERT_FALSE(d.guesses.empty());
    EXPECT_EQ(d.guesses[0].codePage, 1251u);
    EXPECT_EQ(d.guesses[0].language, 0x0419);

    // Seven-bit text reads the same in many code pages, yet it counts as sure, with 20127 as the
    // sole guess.
    const Detection ascii = Detect("Just seven-bit text, nothing to decide.");
    EXPECT_EQ(ascii.status, DetectStatus::Sure);
    ASSERT_EQ(ascii.guesses.size(), 1u);
    EXPECT_EQ(ascii.guesses[0].codePage, 20127u);

    EXPECT_EQ(Detect("").status, DetectStatus::Failed);
    EXPECT_EQ(DetectCodePages(nullptr, 10).status, DetectStatus::Failed);

    // Guesses stay in order of confidence unless the preferred page is close.
    for (const Detection& r : {Detect(russian), Detect(WideToCodePage(949, kKorean))})
        for (size_t i = 1; i < r.guesses.size(); ++i)
            EXPECT_GE(r.guesses[i - 1].confidence, r.guesses[i].confidence);
    // The literal is split after the E7 escape because a hex escape takes in all following hex
    // digits, and a, d and e are hex digits.
    const std::string latin = "Caf\xE9 cr\xE8me, na\xEFve fa\xE7"
                              "ade; \xE0 la carte. R\xE9sum\xE9 d\xE9j\xE0 vu.";
    const Detection plain = Detect(latin);
    ASSERT_GE(plain.guesses.size(), 2u);
    EXPECT_EQ(plain.status, DetectStatus::NotSure); // a short text: the Latin pages are close
    const CodePageGuess second = plain.guesses[1];
    // The preferred page moves to the front only when its confidence is near the best, so the
    // checks below depend on this gap of at most 10.
    ASSERT_LE(plain.guesses[0].confidence, second.confidence + 10);
    const Detection preferred = Detect(latin, second.codePage);
    EXPECT_EQ(preferred.guesses[0].codePage, second.codePage);
    EXPECT_EQ(preferred.guesses[1].codePage, plain.guesses[0].codePage);
}

TEST(Detect, MLangShapedCall) {
    const std::string korean = WideToCodePage(949, kKorean);
    DetectEncodingInfo info[4] = {};
    INT size = static_cast<INT>(korean.size());
    // scores goes in as the number of entries info can take and comes out as the number filled, so
    // it is set again before calls that need another capacity.
    INT scores = 1;
    EXPECT_EQ(DetectInputCodepage(MLDETECTCP_HTML, 949, korean.data(), &size, info, &scores), S_OK);
    EXPECT_EQ(scores, 1);
    EXPECT_EQ(info[0].nCodePage, 949u);
    EXPECT_EQ(info[0].nLangID, 0x0412u);
    EXPECT_EQ(info[0].nDocPercent, 100);
    EXPECT_EQ(info[1].nCodePage, 0u); // room for one answer: one answer

    scores = 4;
    EXPECT_EQ(DetectInputCodepage(0, 0, korean.data(), &size, info, &scores), S_OK);
    EXPECT_GE(scores, 2);

    // A weak answer: not sure, and the preferred page comes first.
    const std::string shortLatin = "Na\xEFve.";
    size = static_cast<INT>(shortLatin.size());
    scores = 1;
    // S_FALSE is a success code, so a SUCCEEDED check would not tell this answer from S_OK.
    EXPECT_EQ(DetectInputCodepage(0, 949, shortLatin.data(), &size, info, &scores), S_FALSE);
    EXPECT_EQ(scores, 1);
    EXPECT_EQ(info[0].nCodePage, 949u);

    size = 0;
    scores = 1;
    EXPECT_EQ(DetectInputCodepage(0, 949, korean.data(), &size, info, &scores), E_FAIL);
    // The size is valid again, so that the null pointer alone causes the error; an empty input
    // gives E_FAIL instead.
    size = 4;
    EXPECT_EQ(DetectInputCodepage(0, 949, nullptr, &size, info, &scores), E_INVALIDARG);
    EXPECT_EQ(DetectInputCodepage(0, 949, korean.data(), &size, nullptr, &scores), E_INVALIDARG);
    scores = 0;
    EXPECT_EQ(DetectInputCodepage(0, 949, korean.data(), &size, info, &scores), E_INVALIDARG);
}

// Names match without regard to case. Some map to the wider Windows page, as ISO-8859-1 to 1252
// and EUC-KR to 949, and an unknown name gives 0.
TEST(Detect, CharsetNames) {
    struct Case {
        const char* name;
        UINT cp;
    } cases[] = {
        {"EUC-KR", 949},      {"euc-kr", 949},        {"Shift_JIS", 932}, {"GB18030", 936},  {"Big5", 950},
        {"ISO-8859-1", 1252}, {"windows-1251", 1251}, {"UTF-16LE", 1200}, {"IBM420_ltr", 0}, {"", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CodePageFromCharsetName(c.name), c.cp) << c.name;
}

// Real subtitle files in several encodings, read as the subtitle readers do.
TEST(Detect, RealSubtitleFiles) {
    const char* root = std::getenv("VEK_TESTDATA_DIR");
    const std::filesystem::path dir =
        std::filesystem::path(root ? root : "/work/shared/testdata") / "subtitles";
    if (!std::filesystem::exists(dir / "MANIFEST.tsv")) GTEST_SKIP() << "no test data at " << dir;
    struct Case {
        const char* file;
        UINT cp;
    } cases[] = {
        {"sami/ko_en_friends.smi", 65001},    {"sami/ko_subsrt.smi", 65001}, {"srt/utf8_lf.srt", 65001},
        {"srt/capability_tester.srt", 65001}, {"srt/utf16le_bom.srt", 1200}, {"srt/utf16be_bom.srt", 1201},
        {"srt/cp1251_russian.srt", 1251},     {"srt/cp1252_crlf.srt", 1252}, {"srt/mayer_8bit_nel.srt", 1252},
    };
    for (const Case& c : cases) {
        std::ifstream in(dir / c.file, std::ios::binary);
        // A file that cannot be opened is passed over, so a partial data set still tests the rest.
        if (!in) continue;
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Page 949 is the hint for each file here, so the 1251 and 1252 samples also show that it
        // yields to the content.
        const Detection d = Detect(bytes, 949, true);
        ASSERT_FALSE(d.guesses.empty()) << c.file;
        EXPECT_EQ(d.guesses[0].codePage, c.cp) << c.file;
    }
}
