// The text drawer in GDI mode (the control's build): markup translation,
// runs and lines, object and picture runs, drawing into a bitmap.

#include "common/DibImage.h"
#include "common/PathFunctions.h"
#include "common/YDrawText.h"
#include "common/YXmp.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

using Yul::STextDesc;
using Yul::YDrawText;

namespace {

constexpr Gdiplus::ARGB kGdiBlack = 0xFF000000u;
constexpr Gdiplus::ARGB kGdiRed = 0xFFFF0000u; // palette letter r
constexpr Gdiplus::ARGB kGdiBlue = YDrawText::kLinkColor;

// Pictures by name for the inline-picture runs, each a solid colour.
class GdiPictureShelf {
public:
    GdiPictureShelf() {
        // The source is set on the class, not on one drawer, so every drawer asks this shelf while
        // it lives. An unknown name answers null, which the layout shows as a picture of 0 by 0.
        YDrawText::SetPictureSource([this](const std::wstring& path) -> CDibImage* {
            asked.push_back(path);
            auto it = pictures_.find(path);
            return it == pictures_.end() ? nullptr : it->second.get();
        });
    }
    // The source holds a pointer to this shelf. Leaving it set would let a later test's drawer
    // call into a destroyed object; copying is deleted for the same reason.
    ~GdiPictureShelf() { YDrawText::SetPictureSource(nullptr); }
    GdiPictureShelf(const GdiPictureShelf&) = delete;
    GdiPictureShelf& operator=(const GdiPictureShelf&) = delete;

    // Returns nothing because the ASSERT macros need a void function. A failed one leaves this
    // function only, so the picture is then missing from the shelf while the test goes on.
    void Add(const std::wstring& path, int w, int h, COLORREF colour) {
        auto picture = std::make_unique<CDibImage>();
        ASSERT_TRUE(picture->Create24(w, h));
        ASSERT_TRUE(picture->Fill24(colour));
        pictures_[path] = std::move(picture);
    }

    std::vector<std::wstring> asked;

private:
    // The shelf owns the pictures and lends out plain pointers, so it has to outlive the drawing
    // that uses them.
    std::map<std::wstring, std::unique_ptr<CDibImage>> pictures_;
};

// Helpers for drawers in GDI mode. Unlike the fixture for the default mode it does not start GDI+,
// so a test that needs a Graphics object has to do that itself.
class YDrawTextGdiTest : public ::testing::Test {
protected:
    // The default width is large enough that short texts do not wrap, so a test that wants line
    // breaks passes its own. The mode is set before Layout because measuring depends on it.
    int Lay(YDrawText& d, const std::wstring& text, int width = 100000, UINT flags = 0,
            int spacing = YDrawText::kAutoSpacing, int indent = 0, BOOL keep = FALSE) {
        d.gdiMode = TRUE;
        return d.Layout(text, width, spacing, flags, keep, indent, TRUE);
    }
    // The width of a plain text laid out alone on one line.
    int WidthOf(const std::wstring& text, int size = 10) {
        YDrawText d;
        d.baseSize = size;
        Lay(d, text, 100000, YDrawText::kSingleLine);
        return d.Runs().empty() ? 0 : d.Runs()[0].width;
    }
    static std::vector<std::wstring> Texts(const YDrawText& d) {
        std::vector<std::wstring> texts;
        for (const auto& r : d.Runs())
            texts.push_back(r.text);
        return texts;
    }
    // A white 24-bit canvas.
    static std::unique_ptr<CDibImage> Canvas(int w, int h) {
        // EXPECT is used because ASSERT cannot return from a function with a result.
        auto image = std::make_unique<CDibImage>();
        EXPECT_TRUE(image->Create24(w, h));
        EXPECT_TRUE(image->Fill24(RGB(255, 255, 255)));
        return image;
    }
    // The leftmost column holding a pixel that is not white; -1 when none.
    static int LeftmostInk(const CDibImage& image) {
        // Columns form the outer loop, so the first hit is the leftmost one whatever its row.
        for (int x = 0; x < static_cast<int>(image.width); ++x)
            for (int y = 0; y < static_cast<int>(image.height); ++y)
                if (image.GetPixel(x, y) != RGB(255, 255, 255)) return x;
        return -1;
    }
    static int CountPixels(const CDibImage& image, COLORREF colour) {
        int n = 0;
        for (int y = 0; y < static_cast<int>(image.height); ++y)
            for (int x = 0; x < static_cast<int>(image.width); ++x)
                n += image.GetPixel(x, y) == colour;
        return n;
    }
    // Writes a picture for a person to look at, and only when VEK_SCREENSHOT_DIR is set. No check
    // depends on it.
    static void Save(CDibImage& image, const char* name) {
        const char* folder = std::getenv("VEK_SCREENSHOT_DIR");
        if (!folder) return;
        const std::string path = std::string(folder) + "/" + name;
        image.SavePngToFile(std::wstring(path.begin(), path.end()).c_str());
    }
};

TEST_F(YDrawTextGdiTest, TranslationTakesOnlyCompleteMarks) {
    struct Case {
        std::wstring in, out;
    } cases[] = {
        {L"@@", L"@@"},
        {L"##", L"##"},
        {L"plain text", L"plain text"},
        {L"@@Rx@@rx", L"\arx\arx"},
        {L"@@3@@*@@_@@-@@<@@>@@/@@\\", L"\a3\a*\a_\a-\a<\a>\a/\a\\"},
        {L"@@0x@@!y", L"@@0x@@!y"},        // outside the tables: written text
        {L"@@$0cz", L"\a$0cz"},             // "$" takes two characters
        {L"a@@$0", L"a@@$0"},               // ... and only with both there
        {L"@@^00ff00z", L"\a^00ff00z"},     // "^" takes six
        {L"@@^00ff0", L"@@^00ff0"},         // ... only with all six
        {L"##Bx##^123456##<L/>", L"\bbx\b^123456\b<L/>"},
        {L"##1##*##^12", L"##1##*##^12"},
        {L"@@@r", L"@\ar"}, // the scan goes on at the second mark character
        {L"###b", L"#\bb"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(YDrawText::TranslateMarkup(c.in), c.out) << std::string(c.in.begin(), c.in.end());
}

TEST_F(YDrawTextGdiTest, MarkupSetsColourSizeAndStylePerRun) {
    YDrawText d;
    // The three marks before "e" stand side by side and make no empty runs, so nine letters give
    // nine runs. Each mark changes one property and the others carry over: "e" still has the 12
    // points that "$0c" set for "d".
    Lay(d, L"a@@rb@@3c@@$0cd@@<@@/@@_e@@*f@@Rg##bh@@^123456i");
    const auto& r = d.Runs();
    ASSERT_EQ(Texts(d), (std::vector<std::wstring>{L"a", L"b", L"c", L"d", L"e", L"f", L"g", L"h", L"i"}));
    EXPECT_EQ(r[0].color, kGdiBlack);
    EXPECT_EQ(r[1].color, kGdiRed);
    EXPECT_EQ(r[2].size, 16) << "digit 3 on base size 10";
    EXPECT_EQ(r[3].size, 12) << "hex size 0c";
    EXPECT_EQ(r[4].style, 0x07);
    EXPECT_EQ(r[4].size, 12);
    // The reset returns to the base size and no style, and keeps the colour.
    EXPECT_EQ(r[5].style, 0);
    EXPECT_EQ(r[5].size, 10);
    // This differs from the default mode, where the same reset goes back to textColor. Here the
    // red set before "b" lasts until "i" names another colour.
    EXPECT_EQ(r[5].color, kGdiRed);
    EXPECT_EQ(r[6].color, kGdiRed) << "upper-case letter, same colour";
    EXPECT_EQ(r[7].backColor, 0xFF0000FFu);
    EXPECT_EQ(r[6].backColor, 0xFFFFFFFFu) << "runs start on white";
    EXPECT_EQ(r[8].color, 0xFF123456u);
    for (const auto& run : r) {
        // Without a selection both bounds are -1, since 0 would be a valid character position.
        EXPECT_EQ(run.selStart, -1);
        EXPECT_EQ(run.selEnd, -1);
    }
    // A bigger size makes a wider glyph: each run is measured in its own font.
    YDrawText big;
    // Both letters are the same, so only the size can account for the difference: 10 points
    // against the 34 that digit 9 stands for.
    Lay(big, L"W@@9W");
    ASSERT_EQ(big.Runs().size(), 2u);
    EXPECT_GT(big.Runs()[1].width, big.Runs()[0].width);
    EXPECT_EQ(big.Runs()[1].size, 34);
}

TEST_F(YDrawTextGdiTest, CodesWithoutTheirDigitsAndUnknownCodes) {
    struct Case {
        std::wstring in;
        std::vector<std::wstring> texts;
        Gdiplus::ARGB lastColour;
        int lastSize;
    } cases[] = {
        {L"a\a^zz1234b", {L"a", L"b"}, kGdiBlack, 10},    // non-hex colour: digits consumed, colour kept
        {L"a\a^12", {L"a", L"12"}, kGdiBlack, 10},         // too few: only "^" skipped
        {L"a\a$x1b", {L"a", L"b"}, kGdiBlack, 10},         // non-hex size: size kept
        {L"a\a$1", {L"a", L"1"}, kGdiBlack, 10},           // one digit only
        {L"a\a0b\a!c", {L"a", L"b", L"c"}, kGdiBlack, 10}, // other characters after BEL are dropped
        {L"a\aRb", {L"a", L"b"}, kGdiBlack, 10},           // the layout reads lower-case letters only
        {L"a\a", {L"a"}, kGdiBlack, 10},
        {L"a\b", {L"a"}, kGdiBlack, 10},
        {L"a\b^1", {L"a", L"1"}, kGdiBlack, 10},
    };
    // Each case gets a fresh drawer, so a colour or size cannot leak from one input into the next.
    for (const auto& c : cases) {
        YDrawText d;
        d.gdiMode = TRUE;
        // The last argument is FALSE: these inputs already hold command characters, and
        // translation would keep some incomplete marks from reaching the layout as commands.
        d.Layout(c.in, 100000, YDrawText::kAutoSpacing, 0, FALSE, 0, FALSE);
        ASSERT_EQ(Texts(d), c.texts) << c.in.size();
        EXPECT_EQ(d.Runs().back().color, c.lastColour);
        EXPECT_EQ(d.Runs().back().size, c.lastSize);
    }
}

TEST_F(YDrawTextGdiTest, LinkMarks) {
    YDrawText d;
    // Translation rewrites only the @@ and ## marks, so the BEL codes typed here pass through it
    // unchanged. The red set at the start is the colour each closed link has to restore.
    Lay(d, L"@@ra\a[http://x/|shown\a]b\a[bare\a]c\a[open");
    const auto& r = d.Runs();
    ASSERT_EQ(Texts(d), (std::vector<std::wstring>{L"a", L"shown", L"b", L"bare", L"c", L"open"}));
    EXPECT_EQ(r[1].link, L"http://x/");
    EXPECT_EQ(r[1].color, kGdiBlue);
    // Equality, not a bit test: a link made with the command form carries no object bit, unlike
    // one made from a tag.
    EXPECT_EQ(r[1].style, YDrawText::kStyleLink);
    EXPECT_EQ(r[2].link, L"");
    EXPECT_EQ(r[2].color, kGdiRed) << "the colour before the link returns";
    EXPECT_EQ(r[2].style, 0);
    EXPECT_EQ(r[3].link, L"") << "no '|': the shown text only";
    EXPECT_EQ(r[3].color, kGdiBlue);
    EXPECT_EQ(r[5].color, kGdiBlue) << "an unterminated link runs to the end";
}

TEST_F(YDrawTextGdiTest, ObjectRuns) {
    YDrawText d;
    Lay(d, L"@@ra##<Link Text=\"Go\" Url=\"http://u/\">b");
    const auto& r = d.Runs();
    ASSERT_EQ(Texts(d), (std::vector<std::wstring>{L"a", L" Go ", L"b"}));
    EXPECT_EQ(r[1].link, L"http://u/");
    EXPECT_EQ(r[1].color, kGdiBlue);
    EXPECT_EQ(r[1].style, YDrawText::kStyleLink | YDrawText::kStyleObject);
    // Asserted, not expected, because the next line goes through the pointer.
    ASSERT_TRUE(r[1].object);
    EXPECT_EQ(r[1].object->GetName(), L"Link");
    // The width includes the blanks added around "Go", so the following run starts after the
    // trailing one.
    EXPECT_EQ(r[1].width, WidthOf(L" Go "));
    EXPECT_EQ(r[2].x, r[0].width + r[1].width);
    EXPECT_EQ(r[2].color, kGdiRed);
    EXPECT_EQ(r[2].style, 0);
    EXPECT_EQ(r[2].link, L"");
    EXPECT_EQ(d.LineWidths()[0], r[0].width + r[1].width + r[2].width);

    // Parsed but not a complete link: the run keeps the element, takes no room.
    struct Case {
        std::wstring tag, text, name;
    } partial[] = {
        {L"##<Link Text=\"Go\"/>", L"Go", L"Link"},
        {L"##<Img Src=\"x\"/>", L"", L"Img"},
        {L"##<Link Url=\"http://u/\">", L"", L"Link"},
    };
    // A tag becomes a link only with both Text and Url. Otherwise the run has the object bit alone
    // and no width, so "b" starts right where "a" ends.
    for (const auto& c : partial) {
        YDrawText p;
        Lay(p, L"a" + c.tag + L"b");
        ASSERT_EQ(p.Runs().size(), 3u) << c.name;
        const STextDesc& o = p.Runs()[1];
        EXPECT_EQ(o.text, c.text);
        EXPECT_EQ(o.width, 0);
        EXPECT_EQ(o.style, YDrawText::kStyleObject);
        EXPECT_EQ(o.link, L"");
        ASSERT_TRUE(o.object);
        EXPECT_EQ(o.object->GetName(), c.name);
        EXPECT_EQ(p.Runs()[2].x, p.Runs()[0].width);
    }
    // A tag that does not parse is dropped; one without '>' ends the walk.
    YDrawText bad;
    // The tag reaches up to the first ">", fails to parse and disappears, and the walk goes on
    // with "b". In the next text there is no ">", so everything after "a" is lost.
    Lay(bad, L"a##<<<>b");
    EXPECT_EQ(Texts(bad), (std::vector<std::wstring>{L"a", L"b"}));
    Lay(bad, L"a##<Link Text=\"Go\" b c");
    EXPECT_EQ(Texts(bad), (std::vector<std::wstring>{L"a"}));
}

TEST_F(YDrawTextGdiTest, LinesBreakBetweenCharactersAtTheWidth) {
    const std::wstring text = L"aaa bbb ccc ddd";
    const int full = WidthOf(text);
    // At a third of its full width the text needs at least three lines, which gives the loop a
    // first, a middle and a last one to check.
    const int wrap = full / 3;
    YDrawText d;
    // The 7 is the indent for continuation lines.
    Lay(d, text, wrap, 0, YDrawText::kAutoSpacing, 7);
    ASSERT_GE(d.LineHeights().size(), 3u);
    std::wstring joined;
    int top = 0;
    size_t runIndex = 0;
    // Walks lines and runs together. The index is not reset for each line, so this relies on runs
    // being stored in line order; the check after the loop fails if one was left over.
    for (size_t line = 0; line < d.LineHeights().size(); ++line) {
        // Starting at INT_MAX lets the first run set the minimum. A line without runs would keep
        // that value and fail the check on the start position.
        int sum = 0, first = INT_MAX;
        for (; runIndex < d.Runs().size() && d.Runs()[runIndex].line == static_cast<int>(line); ++runIndex) {
            const auto& r = d.Runs()[runIndex];
            EXPECT_EQ(r.y, top);
            sum += r.width;
            first = std::min(first, r.x);
            joined += r.text;
        }
        EXPECT_EQ(sum, d.LineWidths()[line]);
        // A continuation line starts at -7 and may still reach the wrap width, so it can hold 7
        // pixels more than the first line.
        EXPECT_LE(d.LineWidths()[line] - (line ? 7 : 0), wrap) << line;
        EXPECT_EQ(first, line ? -7 : 0) << "continuation lines start at minus the indent";
        top += d.LineHeights()[line];
    }
    EXPECT_EQ(runIndex, d.Runs().size());
    EXPECT_EQ(joined, text) << "every character placed once, blanks included";
    EXPECT_EQ(d.GetHeight(), top);
    // Not at blanks: the first line is filled up to the width.
    EXPECT_GT(d.LineWidths()[0] + WidthOf(L"c"), wrap);
    EXPECT_EQ(d.GetMaxLineWidth(), *std::max_element(d.LineWidths().begin(), d.LineWidths().end()));

    // Single line: no wrapping and line feeds take no place.
    YDrawText one;
    // In this mode a line feed on a single line is dropped, so the width is that of the six
    // letters. The width of 5 has no effect.
    EXPECT_EQ(Lay(one, L"aaa\nbbb", 5, YDrawText::kSingleLine), WidthOf(L"aaabbb"));
    EXPECT_EQ(one.LineHeights().size(), 1u);
    EXPECT_EQ(Texts(one), (std::vector<std::wstring>{L"aaabbb"}));
    // A line feed breaks the line otherwise.
    YDrawText two;
    Lay(two, L"aaa\nbbb");
    ASSERT_EQ(Texts(two), (std::vector<std::wstring>{L"aaa", L"bbb"}));
    EXPECT_EQ(two.Runs()[1].line, 1);
    EXPECT_EQ(two.Runs()[1].x, 0);
    // Nothing fits: one character a line, no empty lines.
    YDrawText narrow;
    // A line takes at least one character even if that passes the width; otherwise a width of 0
    // could not be laid out.
    Lay(narrow, L"abc", 0);
    EXPECT_EQ(narrow.LineHeights().size(), 3u);
}

TEST_F(YDrawTextGdiTest, LineHeightsFollowSizeSpacingAndPictures) {
    GdiPictureShelf shelf;
    shelf.Add(L"tall", 6, 40, RGB(0, 200, 0));
    YDrawText d;
    // Spacing 0 gives the bare glyph height, from which the two spaced cases below are worked out.
    Lay(d, L"a", 1000, 0, 0);
    const int glyph = d.LineHeights()[0];
    EXPECT_GE(glyph, 13) << "at least the 10-point line";
    YDrawText spaced;
    Lay(spaced, L"a", 1000, 0, 5);
    // Fixed spacing is added to the glyph height, and automatic spacing adds a quarter of it. With
    // a glyph height of 16 that is 21 here and 20 below; neither may fall under 13, the pixel size
    // of 10 points.
    EXPECT_EQ(spaced.LineHeights()[0], std::max(13, glyph + 5));
    YDrawText autoSpaced;
    Lay(autoSpaced, L"a", 1000, 0, YDrawText::kAutoSpacing);
    EXPECT_EQ(autoSpaced.LineHeights()[0], std::max(13, glyph + glyph / 4));
    YDrawText picture;
    Lay(picture, L"a\v{tall}", 1000, 0, 0);
    // The 40-pixel picture is taller than the letter and sets the line's height by itself.
    EXPECT_EQ(picture.LineHeights()[0], 40);
    EXPECT_EQ(picture.GetHeight(), 40);
}

TEST_F(YDrawTextGdiTest, PictureRuns) {
    GdiPictureShelf shelf;
    shelf.Add(L"pic", 12, 9, RGB(255, 0, 0));
    // Stored under its full path, because the layout replaces <thispath> with the program folder
    // before it asks for the picture. The run's text is the replaced path too.
    shelf.Add(Yul::GetProgramFolder() + L"here.bmp", 3, 3, RGB(0, 0, 255));
    YDrawText d;
    // The last "\v" has no "{" after it and is dropped without a run for it, so "f" simply follows
    // the third picture.
    const int total = Lay(d, L"ab\v{pic}cd\v{missing}e\v{<thispath>here.bmp}\vf");
    const auto& r = d.Runs();
    ASSERT_EQ(Texts(d), (std::vector<std::wstring>{L"ab", L"pic", L"cd", L"missing", L"e",
                                                   Yul::GetProgramFolder() + L"here.bmp", L"f"}));
    EXPECT_EQ(r[1].style, YDrawText::kStyleImage);
    EXPECT_EQ(r[1].width, 12);
    EXPECT_EQ(r[1].height, 9);
    EXPECT_EQ(r[1].x, r[0].width);
    EXPECT_EQ(r[2].x, r[0].width + 12);
    EXPECT_EQ(r[3].width, 0) << "no picture: 0 by 0";
    EXPECT_EQ(r[3].height, 0);
    EXPECT_EQ(r[5].width, 3);
    // Six letters plus pictures of 12 and 3 pixels; the missing one adds 0, hence 15.
    EXPECT_EQ(total, WidthOf(L"abcdef") + 15);
    // An unterminated name ends the walk.
    Lay(d, L"ab\v{pic");
    EXPECT_EQ(Texts(d), (std::vector<std::wstring>{L"ab"}));
    // Keep: a single run and a wider width change nothing.
    Lay(d, L"abc", 1000);
    const int width = d.Runs()[0].width;
    // In this mode a kept layout returns 0, where the default mode returns the width. A caller can
    // therefore not take the result of a kept layout as its size.
    EXPECT_EQ(Lay(d, L"something else", 2000, 0, YDrawText::kAutoSpacing, 0, TRUE), 0);
    EXPECT_EQ(Texts(d), (std::vector<std::wstring>{L"abc"}));
    EXPECT_EQ(d.WrapWidth(), 2000);
    // The test is against the run's width, not the earlier wrap width: exactly as wide still
    // counts as fitting.
    EXPECT_EQ(Lay(d, L"x", width, 0, YDrawText::kAutoSpacing, 0, TRUE), 0) << "narrower, but the run still fits";
    EXPECT_EQ(Texts(d), (std::vector<std::wstring>{L"abc"}));
    // One pixel less than the run forces a new layout. It leaves two runs, which is what the last
    // check below needs.
    EXPECT_NE(Lay(d, L"xy@@rz", width - 1, 0, YDrawText::kAutoSpacing, 0, TRUE), 0);
    EXPECT_EQ(Texts(d), (std::vector<std::wstring>{L"xy", L"z"}));
    EXPECT_EQ(Lay(d, L"q", 10, 0, YDrawText::kAutoSpacing, 0, TRUE), WidthOf(L"q")) << "two runs: laid out again";
}

TEST_F(YDrawTextGdiTest, PrefixFlagMakesAmpersandsTakeNoWidth) {
    YDrawText d;
    // The ampersand is left out of the measured width only with the flag; without it the character
    // counts like any other.
    EXPECT_EQ(Lay(d, L"a&b", 1000, YDrawText::kHotkeyPrefix), WidthOf(L"ab"));
    EXPECT_EQ(Lay(d, L"a&b", 1000, 0), WidthOf(L"a&b"));
    EXPECT_GT(WidthOf(L"a&b"), WidthOf(L"ab"));
}

TEST_F(YDrawTextGdiTest, HostileTextsLayOutAndDraw) {
    GdiPictureShelf shelf;
    shelf.Add(L"p", 4, 4, RGB(1, 2, 3));
    const std::wstring texts[] = {
        L"", L"\a", L"\b", L"\v", L"\v{", L"\v{}", L"\a$", L"\a^", L"\b^", L"\b<", L"\b<>", L"\b<<>>",
        L"@@", L"##", L"##<", L"@@$ff@@$00x@@9", L"\a[|\a]\a]\a]", L"\a[\a[\a[x|y", std::wstring(3, L'\0'),
        L"\r\n\t\x7f\xffff\x10ffff", L"a\v{p}b##<Link Text=\"t\" Url=\"u\">c",
    };
    const int sizes[] = {10, 0, -5, INT_MAX, INT_MIN};
    const int spacings[] = {YDrawText::kAutoSpacing, 0, INT_MAX - 1, INT_MIN};
    auto canvas = Canvas(40, 20);
    // Checks what holds for any input: one width for each height, and runs that point at an
    // existing line. The cast turns a negative line into a huge number, so that fails as well.
    auto check = [&](YDrawText& d) {
        EXPECT_EQ(d.LineHeights().size(), d.LineWidths().size());
        for (const auto& r : d.Runs())
            EXPECT_LT(static_cast<size_t>(r.line), d.LineHeights().size());
        d.Draw(canvas->GetDC(), 0, 0, -1);
        canvas->ReleaseDC();
    };
    for (const auto& text : texts) {
        for (int size : sizes) {
            for (int spacing : spacings) {
                YDrawText d;
                d.baseSize = size;
                // Sets the low nine flag bits except the single-line one, which would switch off
                // the wrapping at 30 pixels.
                Lay(d, text, 30, 0x1FF & ~YDrawText::kSingleLine, spacing);
                check(d);
            }
        }
    }
    // Long runs of marks without their ends: each lays out in one pass.
    std::wstring manyLinks, manyTags, manyPictures;
    // These texts make a walk that rescans the rest at each mark take quadratic time. Nothing here
    // measures time; a slow walk would only show as a long run.
    for (int k = 0; k < 3000; ++k) {
        manyLinks += L"\a[";
        manyTags += L"\b<a/>";
        manyPictures += L"\v{p}";
    }
    YDrawText d;
    // The same drawer is used for all three texts, so each Layout must also discard the runs and
    // lines of the one before.
    Lay(d, manyLinks, 30);
    // Each link opens inside the last and no shown text follows, so there is nothing to make a run
    // of.
    EXPECT_TRUE(d.Runs().empty());
    check(d);
    Lay(d, manyTags, 30);
    EXPECT_EQ(d.Runs().size(), 3000u) << "one object run a tag";
    check(d);
    Lay(d, manyPictures, 30);
    EXPECT_EQ(d.Runs().size(), 3000u);
    // 30 / 4 lets seven pictures fit a line. 3000 / 7 is 428 with 4 left over, and those need one
    // line more, so 429.
    EXPECT_EQ(d.LineHeights().size(), 3000u / 7 + 1) << "seven 4-pixel pictures a 30-pixel line";
    check(d);
}

TEST_F(YDrawTextGdiTest, PictureLandsWhereTheLayoutPutsIt) {
    GdiPictureShelf shelf;
    shelf.Add(L"red", 10, 8, RGB(255, 0, 0));
    YDrawText d;
    d.textColor = kGdiBlack;
    Lay(d, L"Ab\v{red}c\nsecond line", 200, YDrawText::kTransparent | YDrawText::kFillBackground, 0);
    // Points into the drawer's own list of runs, so d must not be laid out again while it is in
    // use.
    const STextDesc* picture = nullptr;
    for (const auto& r : d.Runs())
        if (r.style & YDrawText::kStyleImage) picture = &r;
    ASSERT_NE(picture, nullptr);
    // The extra 20 rows leave room for the offset of 7 and for a picture drawn too low to show up.
    auto canvas = Canvas(220, d.GetHeight() + 20);
    const int ox = 5, oy = 7;
    d.Draw(canvas->GetDC(), ox, oy, -1);
    canvas->ReleaseDC();
    Save(*canvas, "richtext-picture.png");
    const int left = ox + picture->x;
    // y is the top of the line, and the picture stands on the line's bottom. With a line of 16
    // pixels the 8-pixel picture starts at 7 + 0 + 16 - 8 = 15.
    const int top = oy + picture->y + d.LineHeights()[0] - 8;
    // 10 by 8 pixels make 80. The exact count shows that nothing was cut off, scaled or painted
    // twice.
    EXPECT_EQ(CountPixels(*canvas, RGB(255, 0, 0)), 80) << "the whole picture, once";
    EXPECT_EQ(canvas->GetPixel(left, top), RGB(255, 0, 0));
    EXPECT_EQ(canvas->GetPixel(left + 9, top + 7), RGB(255, 0, 0));
    // The pixels just outside the corners must differ, which fixes the position to the pixel.
    EXPECT_NE(canvas->GetPixel(left - 1, top), RGB(255, 0, 0));
    EXPECT_NE(canvas->GetPixel(left + 10, top + 7), RGB(255, 0, 0));
    EXPECT_NE(canvas->GetPixel(left, top + 8), RGB(255, 0, 0)) << "it sits on the line's bottom";
}

TEST_F(YDrawTextGdiTest, AlignmentShiftsEachLineByItsOwnWidth) {
    const int width = 150;
    // Returns where the ink starts and how wide the first line is, each time from a new layout on
    // a clean canvas.
    auto inkAt = [&](const std::wstring& text, UINT flags) {
        YDrawText d;
        Lay(d, text, width, flags | YDrawText::kTransparent);
        auto canvas = Canvas(400, 60);
        d.Draw(canvas->GetDC(), 0, 0, -1);
        canvas->ReleaseDC();
        return std::make_pair(LeftmostInk(*canvas), d.LineWidths()[0]);
    };
    // A glyph's ink need not start at its run's left edge. Measuring the unaligned text first
    // takes that gap out of the comparison, so only the shift remains.
    const auto [plain, lineWidth] = inkAt(L"Hello", 0);
    ASSERT_GE(plain, 0);
    // A line of 30 pixels in the width of 150 moves by 60 when centred and by 120 when aligned
    // right.
    EXPECT_EQ(inkAt(L"Hello", YDrawText::kCenter).first, plain + (width - lineWidth) / 2);
    EXPECT_EQ(inkAt(L"Hello", YDrawText::kRight).first, plain + (width - lineWidth));
    // A line wider than the layout is not moved by centring.
    const std::wstring wide = L"HHHHHHHHHHHHHHHHHHHHHHHHHHHHHH";
    // Single line is needed here, because the text would otherwise wrap at 150 and no line could
    // be too wide.
    const auto [widePlain, wideWidth] = inkAt(wide, YDrawText::kSingleLine);
    ASSERT_GT(wideWidth, width);
    EXPECT_EQ(inkAt(wide, YDrawText::kSingleLine | YDrawText::kCenter).first, widePlain);
}

TEST_F(YDrawTextGdiTest, BackgroundsAndFill) {
    // The layout is 100 wide and drawn 30 high on a canvas of 120 by 40, so a fill that runs over
    // its rectangle changes the pixel count.
    auto draw = [&](const std::wstring& text, UINT flags, Gdiplus::ARGB fill) {
        YDrawText d;
        d.backColor = fill;
        Lay(d, text, 100, flags);
        auto canvas = Canvas(120, 40);
        d.Draw(canvas->GetDC(), 0, 0, 30);
        canvas->ReleaseDC();
        return canvas;
    };
    // Opaque: the run's background colour is painted behind its text.
    EXPECT_GT(CountPixels(*draw(L"##rXX", 0, 0xFFFFFFFF), RGB(255, 0, 0)), 20);
    // With the transparent flag the red background given by "##r" must not be painted at all.
    EXPECT_EQ(CountPixels(*draw(L"##rXX", YDrawText::kTransparent, 0xFFFFFFFF), RGB(255, 0, 0)), 0);
    // The fill covers the layout rectangle (width by the given height).
    EXPECT_EQ(CountPixels(*draw(L"", YDrawText::kFillBackground, 0xFF00FF00), RGB(0, 255, 0)), 100 * 30);
}

TEST_F(YDrawTextGdiTest, MixedSizesShareTheLineBottomAndLinesDoNotOverlap) {
    GdiPictureShelf shelf;
    shelf.Add(L"logo", 24, 18, RGB(0, 160, 0));
    YDrawText d;
    const std::wstring sample = L"@@5Big@@* small @@rred@@* @@<bold@@> @@/italic@@\\ @@_under@@-\v{logo}\n"
                                L"##y@@^ffff00 on navy ##w@@* ##<Link Text=\"a link\" Url=\"http://x/\"> and more text "
                                L"that wraps onto a third line";
    Lay(d, sample, 300, YDrawText::kCenter | YDrawText::kFillBackground, YDrawText::kAutoSpacing);
    ASSERT_GE(d.LineHeights().size(), 3u);
    auto canvas = Canvas(320, d.GetHeight() + 20);
    d.Draw(canvas->GetDC(), 10, 10, -1);
    canvas->ReleaseDC();
    Save(*canvas, "richtext-sample.png");
    // Ink of each line stays inside its band (the first band starts at the top).
    int top = 10;
    // Each band begins where the one before ended, so the line heights alone must account for
    // where the ink is.
    for (size_t line = 0; line < d.LineHeights().size(); ++line) {
        const int bottom = top + d.LineHeights()[line];
        int inkRows = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < 320; ++x)
                if (canvas->GetPixel(x, y) != RGB(255, 255, 255)) {
                    // Counts rows, not pixels: one inked pixel is enough and the rest of the row
                    // is skipped.
                    ++inkRows;
                    break;
                }
        EXPECT_GT(inkRows, 4) << "line " << line;
        top = bottom;
    }
    for (int y = top; y < static_cast<int>(canvas->height); ++y)
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(canvas->GetPixel(x, y), RGB(255, 255, 255)) << "nothing below the last line, row " << y;
    // Runs of one line sit on its bottom: the small text's lowest ink row is
    // near the big text's, not at the line's top.
    auto lowestInk = [&](const STextDesc& r) {
        const int left = 10 + r.x + (300 - d.LineWidths()[0]) / 2;
        // Goes upward from the line's bottom row, so the first ink met is the lowest.
        for (int y = 10 + d.LineHeights()[0] - 1; y >= 10; --y)
            for (int x = left; x < left + r.width; ++x)
                if (canvas->GetPixel(x, y) != RGB(255, 255, 255)) return y;
        return -1;
    };
    ASSERT_EQ(d.Runs()[0].text, L"Big");
    ASSERT_EQ(d.Runs()[1].text, L" small ");
    // An exact match cannot be asked for: the "g" of "Big" reaches below the baseline, while no
    // letter of "small" does.
    EXPECT_NEAR(lowestInk(d.Runs()[0]), lowestInk(d.Runs()[1]), 4);
}

TEST_F(YDrawTextGdiTest, OneShotDrawing) {
    GdiPictureShelf shelf;
    shelf.Add(L"dot", 4, 4, RGB(0, 0, 255));
    auto canvas = Canvas(200, 60);
    // Lays out and draws in one call, in the rectangle's width of 190. A height of -1 gives no
    // fixed height, and a colour of -1 means that none was chosen.
    Yul::DrawRichText(canvas->GetDC(), L"@@<Bold@@> @@rred##<Link Text=\"link\" Url=\"u\"> \v{dot}", 4, 4, 190, -1,
                      0x001 | 0x020, YDrawText::kAutoSpacing, static_cast<COLORREF>(-1));
    canvas->ReleaseDC();
    Save(*canvas, "richtext-oneshot.png");
    // The 4 by 4 picture accounts for 16 pixels; purely blue pixels of the link come on top.
    EXPECT_EQ(CountPixels(*canvas, RGB(0, 0, 255)) >= 16, true) << "picture and blue link";
    EXPECT_GT(CountPixels(*canvas, RGB(255, 0, 0)), 0);
    EXPECT_GT(CountPixels(*canvas, RGB(0, 0, 0)), 0) << "-1 draws black";
    // A colour given as COLORREF: red in the low byte.
    auto other = Canvas(100, 30);
    Yul::DrawRichText(other->GetDC(), L"HHH", 0, 0, 100, -1, 0x001, 0, RGB(0, 128, 0));
    other->ReleaseDC();
    EXPECT_GT(CountPixels(*other, RGB(0, 128, 0)), 0);
    // No black at all shows that the given colour replaced the default one instead of being drawn
    // beside it.
    EXPECT_EQ(CountPixels(*other, RGB(0, 0, 0)), 0);
}

TEST_F(YDrawTextGdiTest, ModuleModeTurnsTheOneShotSkinDrawingIntoGdiRuns) {
    // DrawFormattedText takes a GDI+ Graphics, and this fixture does not start GDI+.
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    GdiPictureShelf shelf;
    shelf.Add(L"dot", 5, 5, RGB(0, 0, 255));
    // What a skin control with "UseYDT" draws: its rectangle, its alignment
    // flags and 0x21, no colour.
    auto drawSkinText = [&] {
        auto canvas = Canvas(120, 30);
        {
            // The inner block ends the Graphics before its DC is released, and well before the
            // shutdown at the end of the test.
            Gdiplus::Graphics graphics(canvas->GetDC());
            Yul::DrawFormattedText(&graphics, L"##rXX\v{dot}", 2, 2, 110, 26, 0x08 | 0x04 | 0x21, CLR_INVALID);
        }
        canvas->ReleaseDC();
        return canvas;
    };
    auto program = drawSkinText();
    // The shelf already holds the picture at this point, so the missing blue comes from the mode
    // and not from an unknown name.
    EXPECT_EQ(CountPixels(*program, RGB(0, 0, 255)), 0) << "the program's build has no pictures";
    EXPECT_FALSE(YDrawText().gdiMode);

    // The setting belongs to the class and gives new drawers their starting gdiMode. It is
    // switched back right after the drawing, as it would otherwise carry over into tests that
    // expect the default.
    YDrawText::SetModuleGdiMode(TRUE);
    EXPECT_TRUE(YDrawText().gdiMode);
    auto control = drawSkinText();
    YDrawText::SetModuleGdiMode(FALSE);
    Save(*control, "richtext-skin.png");
    // 5 by 5 pixels, so the picture is neither clipped nor scaled.
    EXPECT_EQ(CountPixels(*control, RGB(0, 0, 255)), 25) << "the inline picture, drawn whole";
    EXPECT_EQ(CountPixels(*control, RGB(255, 0, 0)), 0) << "0x01: transparent, no run backgrounds";
    EXPECT_GT(CountPixels(*control, RGB(0, 0, 0)), 0);
    // Comes last, once the Graphics objects made in the lambda are gone, as GDI+ requires.
    Gdiplus::GdiplusShutdown(token);
}

} // namespace
