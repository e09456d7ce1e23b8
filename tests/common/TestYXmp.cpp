/*
 * Feeds documents to the XML reader YXmp as wide text, as bytes and as files, then compares the
 * resulting YXmpData tree, the return value and the error fields with exact expectations. Many
 * cases fix behaviour that differs from standard XML, such as unquoted attribute values, text
 * rebuilt from words, and loads that return 1 with an error code set. A reader carries state from
 * one load to the next (error detail, default code page, sometimes the old tree), so most cases
 * use a fresh one, and the tests about that state reuse theirs on purpose. The last two tests read
 * system files and skip when these are absent.
 */
#include "common/YXmp.h"

#include "UtilityTestSupport.h"

#include "platform/text/TextConv.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <dirent.h>

namespace {

using Yul::YXmp;
using Yul::YXmpData;

// Gives null for a null node or an index past the end, so a wrong child count fails the caller's
// ASSERT_TRUE instead of reading outside the vector. The pointer is borrowed: the tree keeps
// ownership.
const YXmpData* Child(const YXmpData* node, size_t index) {
    return node && index < node->children.size() ? node->children[index].get() : nullptr;
}

TEST(YXmp, ElementsAttributesAndTexts) {
    YXmp xml;
    ASSERT_EQ(xml.LoadText(L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                           L"<skin name='Basic' width=\"320\" neg=-5 odd=12px>\n"
                           L"  <button id=\"play\" />\n"
                           L"  <text>Hello   \t\n  world</text>\n"
                           L"</skin>\n"),
              1)
        << xml.GetErrorText();
    ASSERT_TRUE(xml.declaration);
    std::wstring value;
    EXPECT_EQ(xml.declaration->GetName(), L"xml");
    EXPECT_EQ(xml.declaration->GetAttribute(L"version", value), 1);
    EXPECT_EQ(value, L"1.0");
    const YXmpData* root = xml.root.get();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetName(), L"skin");
    EXPECT_EQ(root->GetAttributeOr(L"name", L""), L"Basic");
    int width = 0, neg = 0, odd = 0;
    EXPECT_EQ(root->GetAttributeInt(L"width", &width), 1);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(root->GetAttributeInt(L"neg", &neg), 1);
    EXPECT_EQ(neg, -5);
    // Scanning stops at the first character that does not fit a number, so "12px" gives 12.
    EXPECT_EQ(root->GetAttributeInt(L"odd", &odd), 1);
    EXPECT_EQ(odd, 12);
    // The 77 is a marker: an absent attribute returns 0 and must leave the caller's variable as it
    // was, which lets callers preset a default.
    int untouched = 77;
    EXPECT_EQ(root->GetAttributeInt(L"missing", &untouched), 0);
    EXPECT_EQ(untouched, 77);
    unsigned u = 5;
    // The result 1 reports that the attribute exists, not that its value was a number.
    EXPECT_EQ(root->GetAttributeUInt(L"name", &u), 1); // does not scan: left alone
    EXPECT_EQ(u, 5u);
    EXPECT_EQ(root->GetAttributeUInt(L"neg", &u), 1);
    // A negative value wraps to 32 bits: 4294967296 - 5 = 4294967291, which is 0xFFFFFFFB.
    EXPECT_EQ(u, 0xFFFFFFFBu);
    EXPECT_EQ(root->GetAttributeOr(L"Name", L"dflt"), L"dflt"); // names keep their case
    // The line breaks and indentation between the tags produce no text nodes, leaving just button
    // and text.
    ASSERT_EQ(root->children.size(), 2u);
    const YXmpData* button = root->FindChild(L"button");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->GetAttributeOr(L"id", L""), L"play");
    EXPECT_EQ(root->FindChild(L"BUTTON"), nullptr);
    // A second argument of 1 makes the name match regardless of case.
    EXPECT_EQ(root->FindChild(L"BUTTON", 1), button);
    const YXmpData* text = root->FindChild(L"text");
    ASSERT_TRUE(text && text->GetTextChild());
    EXPECT_EQ(text->GetTextChild()->GetText(), L"Hello world");
    EXPECT_EQ(text->GetTextChild()->GetName(), L"");
    // Positions: just after the first token, from 0.
    EXPECT_EQ(button->line, 2);
    // The line is "  <button id=...", and two spaces, '<' and six letters put the position after
    // the name at 9.
    EXPECT_EQ(button->column, 9);
    EXPECT_EQ(root->line, 0);
    // The caller holds the cursor: it starts at 0 and each successful call moves it on, so the
    // loop must pass the same variable every time.
    size_t position = 0;
    std::wstring name;
    int count = 0;
    while (root->GetNextAttribute(position, name, value))
        ++count;
    EXPECT_EQ(count, 4);
}

TEST(YXmp, TextsAreRejoinedFromWords) {
    // Text is rebuilt from words, so spacing is normalised rather than preserved. A run of blanks
    // becomes one space, while '=', "--" and '?' attach to the word before them: "x = y" gives "x=
    // y". Quotes vanish but the blanks inside them stay. A comment parts two words without
    // splitting the text node.
    const struct {
        const wchar_t* document;
        const wchar_t* text;
    } cases[] = {
        {L"<a>one  \t\r\n two</a>", L"one two"},
        {L"<a>x = y</a>", L"x= y"},
        {L"<a>http://host/path and/more</a>", L"http://host/path and/ more"},
        {L"<a>say \"quoted  words\" now</a>", L"say quoted  words now"},
        {L"<a>a<!-- note -->b</a>", L"a b"},
        {L"<a>1 -- 2 ? 3</a>", L"1-- 2? 3"},
        {L"<a>&amp;lt;tag&amp;gt;</a>", L"<tag>"},
        {L"<a>fish && chips</a>", L"fish & chips"},
        {L"<a>fish &amp;&amp; chips</a>", L"fish && chips"},
    };
    for (const auto& c : cases) {
        YXmp xml;
        ASSERT_EQ(xml.LoadText(c.document), 1) << xml.GetErrorText();
        ASSERT_TRUE(xml.root->GetTextChild()) << c.document;
        EXPECT_EQ(xml.root->GetTextChild()->GetText(), c.text) << c.document;
    }
    YXmp blank;
    ASSERT_EQ(blank.LoadText(L"<a>  \n\t </a>"), 1);
    EXPECT_TRUE(blank.root->children.empty());
    // An attribute value loses one level of escaping, "&amp;lt;" to "&lt;", whereas the same input
    // as element text in the table above goes on to "<". Sharing one path for both would break one
    // of the two.
    YXmp attribute;
    ASSERT_EQ(attribute.LoadText(L"<a v=\"&amp;lt;\"/>"), 1);
    EXPECT_EQ(attribute.root->GetAttributeOr(L"v", L""), L"&lt;");
}

// One row of the table below. The result and the code are separate expectations because neither
// implies the other: "hello" returns 0 with code 0, and "<a><? ></a>" returns 1 with code 5.
struct ErrorCase {
    const wchar_t* document;
    int result;
    int code;
    const wchar_t* detail;
};

TEST(YXmp, ErrorCodes) {
    // Code 13 stands wherever input ends before the root element is complete, including blank
    // input and a lone declaration. For mismatched tags the detail is "start,end", and for a
    // repeated or valueless attribute it is the attribute's name. "<a></A>" fails because end tags
    // are compared with case by default.
    const ErrorCase cases[] = {
        {L"hello", 0, 0, L""},
        {L"", 0, 13, L""},
        {L"  \n ", 0, 13, L""},
        {L"<?xml version=\"1.0\"?>", 0, 13, L""},
        {L"<a><b></b>", 0, 13, L""},
        {L"<a>text runs on", 0, 13, L""},
        {L"<?xml?><?other?><a/>", 0, 8, L""},
        {L"<a>x > y</a>", 0, 2, L""},
        {L"<a></A>", 0, 3, L"a,A"},
        {L"<a><b></c></a>", 0, 3, L"b,c"},
        {L"<a bare x=\"1\"/>", 0, 9, L""},
        {L"<a x=\"1\" x=\"2\"/>", 0, 11, L"x"},
        {L"<a x=/>", 0, 10, L"x"},
        {L"<a / b>", 0, 12, L""},
        {L"<a><!-- c -- word --></a>", 0, 15, L""},
        {L"<a><!-- never closed </a>", 0, 16, L""},
        {L"<a><!DOCTYPE never closed", 0, 16, L""},
        {L"<a><? ></a>", 1, 5, L""},
        {L"<a><?pi x=?> y</a>", 0, 2, L""},
        {L"<?xml =<a/>", 1, 6, L""},
        {L"<a><?Script code without end</a>", 0, 13, L""},
    };
    for (const ErrorCase& c : cases) {
        YXmp xml;
        EXPECT_EQ(xml.LoadText(c.document), c.result) << c.document;
        EXPECT_EQ(xml.errorCode, c.code) << c.document;
        EXPECT_EQ(xml.errorDetail, c.detail) << c.document;
    }
}

TEST(YXmp, ErrorTexts) {
    YXmp xml;
    // The message is the code's text, a space, then the detail. The space is there even when the
    // detail is empty.
    EXPECT_EQ(xml.GetErrorText(), L"오류 없음 ");
    EXPECT_EQ(xml.LoadText(L"<a></b>"), 0);
    EXPECT_EQ(xml.GetErrorText(), L"태그의 시작과 끝이 일치하지 않음 a,b");
    // Clear keeps the detail of the earlier failure.
    EXPECT_EQ(xml.LoadText(L"<a/>"), 1);
    EXPECT_EQ(xml.GetErrorText(), L"오류 없음 a,b");
    // The lookup is static and needs no reader. A code without a text of its own falls back to
    // "Code:" and the number.
    EXPECT_EQ(YXmp::GetErrorCodeText(16), L"주석의 끝이 닫히지 않음");
    EXPECT_EQ(YXmp::GetErrorCodeText(99), L"Code:99");
}

TEST(YXmp, CommentsDeclarationsAndEndTags) {
    YXmp xml;
    ASSERT_EQ(xml.LoadText(L"<!-- lead --><!DOCTYPE x><a><![CDATA[ skipped ]]>kept<!-- tail --   ></a>"), 1)
        << xml.GetErrorText();
    // Neither the CDATA section nor the trailing comment leaves a node or any text behind. The
    // comment also shows that blanks may stand between its "--" and '>'.
    ASSERT_EQ(xml.root->children.size(), 1u);
    EXPECT_EQ(xml.root->GetTextChild()->GetText(), L"kept");
    // A CDATA section ends at its first '>', whatever follows.
    EXPECT_EQ(xml.LoadText(L"<a><![CDATA[ a > b ]]></a>"), 0);
    // After the section has ended at the '>' behind "a", the rest " b ]]>" is plain text, and its
    // '>' raises the same code 2 as "x > y".
    EXPECT_EQ(xml.errorCode, 2);

    YXmp relaxed;
    // Must be set before loading, since tags are matched while the document is being read.
    relaxed.endTagIgnoreCase = 1;
    EXPECT_EQ(relaxed.LoadText(L"<Item>x</ITEM>"), 1);

    // An end tag without its '>' inside a parent: error 4 is kept, the word is dropped.
    YXmp sloppy;
    EXPECT_EQ(sloppy.LoadText(L"<a><b></b x<c/></a>"), 1);
    EXPECT_EQ(sloppy.errorCode, 4);
    // Finding c beside b, not inside it, shows that the broken end tag still closed b.
    ASSERT_EQ(sloppy.root->children.size(), 2u);
    EXPECT_EQ(sloppy.root->children[1]->GetName(), L"c");
}

TEST(YXmp, BareAttributesCanBeDropped) {
    YXmp xml;
    // Without this flag a bare attribute fails the load with code 9. The document has one in the
    // middle and one at the end of the tag.
    xml.dropBareAttributes = 1;
    ASSERT_EQ(xml.LoadText(L"<a checked value=\"1\" selected/>"), 1) << xml.GetErrorText();
    EXPECT_EQ(xml.root->attributes.size(), 1u);
    EXPECT_EQ(xml.root->GetAttributeOr(L"value", L""), L"1");
}

TEST(YXmp, InstructionsInsideElements) {
    YXmp xml;
    ASSERT_EQ(
        xml.LoadText(L"<skin><?Script if (a < b) { play(); } ?><?pi flag name=\"v\" name=\"w\"?></skin>"), 1)
        << xml.GetErrorText();
    const YXmpData* script = xml.root->FindScriptChild();
    ASSERT_TRUE(script);
    // The script body is taken raw: its '<' opens no tag, and the blanks at both ends are kept.
    EXPECT_EQ(script->scriptText, L" if (a < b) { play(); } ");
    const YXmpData* pi = Child(xml.root.get(), 1);
    ASSERT_TRUE(pi);
    EXPECT_EQ(pi->kind, Yul::XmpInstruction);
    std::wstring value;
    EXPECT_EQ(pi->GetAttribute(L"name", value), 0); // instructions are no elements
    size_t position = 0;
    std::wstring name;
    // Instructions follow looser rules than elements: a bare name is listed with an empty value,
    // and a repeated name keeps its place with the later value, where an element would fail with
    // code 11.
    std::vector<std::pair<std::wstring, std::wstring>> seen;
    while (pi->GetNextAttribute(position, name, value))
        seen.emplace_back(name, value);
    EXPECT_EQ(seen, (std::vector<std::pair<std::wstring, std::wstring>>{{L"flag", L""}, {L"name", L"w"}}));
}

TEST(YXmp, BufferDecoding) {
    // Code page 1252 makes a missed UTF-8 detection visible: the bytes EA B0 80 then decode to
    // three Latin characters instead of one Korean syllable.
    utiltest::AnsiCodePage page("1252");
    const std::string utf8Body = "<a>\xEA\xB0\x80</a>"; // "가" in UTF-8
    const struct {
        std::string bytes;
        const wchar_t* text;
    } cases[] = {
        {"\xEF\xBB\xBF" + utf8Body, L"가"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + utf8Body, L"가"},
        {"<?xml version=\"1.0\" encoding=\"uTf-8\"?>" + utf8Body, L"가"},
        {"<?xml version='1.0' encoding='utf-8'?>" + utf8Body, L"\u00EA\u00B0\u20AC"},      // read as 1252
        {"<?xml version=\"1.0\"\nencoding=\"utf-8\"?>" + utf8Body, L"\u00EA\u00B0\u20AC"}, // first line only
    };
    for (const auto& c : cases) {
        YXmp xml;
        ASSERT_EQ(xml.LoadBuffer(reinterpret_cast<const BYTE*>(c.bytes.data()), int(c.bytes.size())), 1)
            << xml.GetErrorText();
        ASSERT_TRUE(xml.root->GetTextChild());
        EXPECT_EQ(xml.root->GetTextChild()->GetText(), c.text) << c.bytes;
    }
    std::string utf16;
    ASSERT_TRUE(utiltest::Iconv("<a>텍스트</a>", "UTF-16LE", utf16));
    // iconv writes no byte order mark for "UTF-16LE", so FF FE is put in front by hand for the
    // reader to recognise the encoding.
    utf16 = "\xFF\xFE" + utf16;
    YXmp wide;
    ASSERT_EQ(wide.LoadBuffer(reinterpret_cast<const BYTE*>(utf16.data()), int(utf16.size())), 1);
    EXPECT_EQ(wide.root->GetTextChild()->GetText(), L"텍스트");
}

TEST(YXmp, EucKrDeclarationSwitchesLaterDocuments) {
    utiltest::AnsiCodePage page("1252");
    std::string korean;
    ASSERT_TRUE(utiltest::Iconv("<a>한글</a>", "CP949", korean));
    YXmp xml;
    const std::string declared = "<?xml version=\"1.0\" encoding=\"euc-kr\"?><x/>";
    ASSERT_EQ(xml.LoadBuffer(reinterpret_cast<const BYTE*>(declared.data()), int(declared.size())), 1);
    // The declaration changes the reader itself, not just the current load.
    EXPECT_EQ(xml.defaultCodePage, 949u);
    // Clear does not reset defaultCodePage, so the next document, which declares nothing, is still
    // decoded as 949 although the ANSI page is 1252.
    xml.Clear();
    ASSERT_EQ(xml.LoadBuffer(reinterpret_cast<const BYTE*>(korean.data()), int(korean.size())), 1);
    EXPECT_EQ(xml.root->GetTextChild()->GetText(), L"한글");
    // The override wins over the default for 8-bit input.
    YXmp other;
    other.codePageOverride = 949;
    ASSERT_EQ(other.LoadBuffer(reinterpret_cast<const BYTE*>(korean.data()), int(korean.size())), 1);
    EXPECT_EQ(other.root->GetTextChild()->GetText(), L"한글");
}

TEST(YXmp, ShortBuffersLeaveTheReaderAlone) {
    YXmp xml;
    ASSERT_EQ(xml.LoadText(L"<kept/>"), 1);
    const BYTE one[] = {'<'};
    EXPECT_EQ(xml.LoadBuffer(one, 1), 0);
    EXPECT_EQ(xml.LoadBuffer(nullptr, 0), 0);
    // Input this short returns 0 with the earlier tree still in place, so a 0 from LoadBuffer does
    // not mean that root is null.
    ASSERT_TRUE(xml.root);
    EXPECT_EQ(xml.root->GetName(), L"kept");
    // The buffer is only read, even with the writable flag.
    const std::string bytes = "<a/>";
    // Unlike a std::string, the vector holds no terminator after its four bytes, so a reader
    // relying on one would run past the allocation.
    std::vector<BYTE> exact(bytes.begin(), bytes.end());
    EXPECT_EQ(xml.LoadBuffer(exact.data(), int(exact.size()), 1), 1);
}

TEST(YXmp, DeepNestingFailsInsteadOfExhaustingTheStack) {
    std::wstring deep;
    for (int i = 0; i < 100000; ++i)
        deep += L"<a>";
    YXmp xml;
    EXPECT_EQ(xml.LoadText(deep), 0);
    // These tags are never closed, so getting this code rather than 13 shows that the depth limit
    // stops the load before the end of input is reached.
    EXPECT_EQ(xml.errorCode, YXmp::kErrorTooDeep);
    std::wstring comments = L"<a>";
    // No comment here gets its '>', and each is followed at once by another. What matters is that
    // the load returns 0, so the error code is left unchecked.
    for (int i = 0; i < 100000; ++i)
        comments += L"<!-- x --";
    EXPECT_EQ(xml.LoadText(comments), 0);
    std::wstring fine;
    // Exactly kMaxDepth open elements must still load: the limit is inclusive.
    for (int i = 0; i < YXmp::kMaxDepth; ++i)
        fine += L"<a>";
    for (int i = 0; i < YXmp::kMaxDepth; ++i)
        fine += L"</a>";
    EXPECT_EQ(xml.LoadText(fine), 1) << xml.GetErrorText();
}

TEST(YXmp, LongWordsAreCut) {
    YXmp xml;
    const std::wstring word(70000, L'w');
    ASSERT_EQ(xml.LoadText(L"<a v=\"" + word + L"\">" + word + L" more</a>"), 1);
    EXPECT_EQ(xml.root->GetAttributeOr(L"v", L"").size(), 65535u);
    // The cap holds for the joined text too: a cut word of 65535 characters plus " more" would
    // make 65540, so the later word is lost without an error.
    EXPECT_EQ(xml.root->GetTextChild()->GetText().size(), 65535u);
}

TEST(YXmp, SetAttributeAndAddChild) {
    YXmp xml;
    ASSERT_EQ(xml.LoadText(L"<a x=\"1\"/>"), 1);
    // A 1 means an existing value was replaced and a 0 that the attribute was added. A node that
    // is no element also gives 0 and stores nothing, so 0 alone does not tell the two apart.
    EXPECT_EQ(xml.root->SetAttribute(L"x", L"2"), 1);
    EXPECT_EQ(xml.root->SetAttribute(L"y", L"3"), 0);
    EXPECT_EQ(xml.root->GetAttributeOr(L"x", L""), L"2");
    EXPECT_EQ(xml.root->GetAttributeOr(L"y", L""), L"3");
    auto text = std::make_unique<YXmpData>(Yul::XmpText);
    // A text node keeps its characters in the name field: GetText returns it, while GetName on a
    // text node gives an empty string.
    text->name = L"t";
    EXPECT_EQ(text->SetAttribute(L"z", L"1"), 0);
    EXPECT_TRUE(text->attributes.empty());
    // Ownership passes to the parent, and the local pointer is null from here on.
    xml.root->AddChild(std::move(text));
    EXPECT_EQ(xml.root->GetTextChild()->GetText(), L"t");
}

TEST(YXmp, EscapeAndUnescape) {
    // A second argument of 0 wraps the result in double quotes, ready to be used as an attribute
    // value; 1 returns the escaped text alone.
    EXPECT_EQ(Yul::XmlEscape(L"a<b", 0), L"\"a&lt;b\"");
    EXPECT_EQ(Yul::XmlEscape(L"&<>\"'", 1), L"&amp;&lt;&gt;&quot;&apos;");
    EXPECT_EQ(Yul::XmlUnescape(L"&&more"), L"&more");
    // Entities outside the known lower-case names pass through untouched, numeric ones included.
    EXPECT_EQ(Yul::XmlUnescape(L"&nbsp;&amp;&AMP;&#65;"), L"&nbsp;&&AMP;&#65;");
    EXPECT_EQ(Yul::XmlUnescape(Yul::XmlEscape(L"x&y<z>\"'", 1)), L"x&y<z>\"'");
    EXPECT_EQ(Yul::XmlUnescape(L"trailing&"), L"trailing&");
}

TEST(YXmp, LoadFile) {
    utiltest::Scratch scratch;
    ASSERT_TRUE(scratch.Ok());
    ASSERT_TRUE(utiltest::WriteBytes(scratch.Native("doc.xml"),
                                     "<?xml version=\"1.0\" encoding=\"utf-8\"?><r a=\"\xC3\xA9\"/>"));
    YXmp xml;
    ASSERT_EQ(xml.LoadFile(scratch.Path(L"doc.xml")), 1);
    EXPECT_EQ(xml.root->GetAttributeOr(L"a", L""), L"\u00E9");
    EXPECT_EQ(xml.LoadFile(scratch.Path(L"missing.xml")), 0);
    // A file that cannot be opened drops the earlier tree, in contrast to a buffer that is too
    // short.
    EXPECT_EQ(xml.root, nullptr);
}

// Documents shipped by Debian, read by the reader's own rules.
size_t CountOccurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    // Moving on by one character would also count overlapping matches, but the tags searched for
    // here cannot overlap, as each has its single '<' at the front.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST(YXmp, SharedMimeInfoDatabase) {
    const char* path = "/usr/share/mime/packages/freedesktop.org.xml";
    if (access(path, R_OK) != 0) GTEST_SKIP() << path << " is not installed";
    const utiltest::Bytes file = utiltest::ReadBytes(path);
    const std::string bytes(file.begin(), file.end());

    // As shipped: the internal DTD subset ends the "<!DOCTYPE" declaration at
    // its first '>', and the subset's closing "]>" is then no element.
    YXmp shipped;
    EXPECT_EQ(shipped.LoadFile(vek::PathFromNative(path)), 0);
    EXPECT_EQ(shipped.errorCode, 1);
    const size_t closing = bytes.find("\n]>");
    ASSERT_NE(closing, std::string::npos);
    // The reader counts lines from 0, so the number of line breaks before "]>" is its line. The +
    // 1 takes in the break that the search string starts with.
    EXPECT_EQ(shipped.line, static_cast<int>(std::count(bytes.begin(), bytes.begin() + closing + 1, '\n')));

    // Without the subset the whole database reads.
    const size_t doctype = bytes.find("<!DOCTYPE");
    ASSERT_NE(doctype, std::string::npos);
    // The cut runs from "<!DOCTYPE" through the three characters of "\n]>".
    const std::string withoutSubset = bytes.substr(0, doctype) + bytes.substr(closing + 3);
    YXmp xml;
    ASSERT_EQ(xml.LoadBuffer(reinterpret_cast<const BYTE*>(withoutSubset.data()), int(withoutSubset.size())),
              1)
        << xml.GetErrorText() << " line " << xml.line + 1;
    ASSERT_TRUE(xml.root);
    EXPECT_EQ(xml.root->GetName(), L"mime-info");
    size_t types = 0, comments = 0;
    // Set by a character above 0x7F other than U+FFFD, the replacement character that would point
    // to failed decoding.
    bool sawNonAscii = false;
    for (const auto& child : xml.root->children) {
        // Other kinds must be passed over, because a text node has an empty name and would fail
        // the check below.
        if (child->kind != Yul::XmpElement) continue;
        EXPECT_EQ(child->GetName(), L"mime-type");
        std::wstring type;
        EXPECT_EQ(child->GetAttribute(L"type", type), 1);
        EXPECT_NE(type.find(L'/'), std::wstring::npos) << type;
        ++types;
        for (const auto& grandChild : child->children) {
            if (grandChild->GetName() != L"comment") continue;
            ++comments;
            // Comments come through as UTF-8 (the file declares it in double quotes).
            if (const YXmpData* text = grandChild->GetTextChild())
                for (wchar_t c : text->GetText())
                    sawNonAscii |= c > 0x7F && c != 0xFFFD;
        }
    }
    EXPECT_EQ(types, CountOccurrences(bytes, "<mime-type "));
    // A start tag has '>' after its name when it carries no attributes and a blank when it does,
    // so the two counts share no match.
    EXPECT_EQ(comments, CountOccurrences(bytes, "<comment>") + CountOccurrences(bytes, "<comment "));
    EXPECT_TRUE(sawNonAscii);
}

TEST(YXmp, FontconfigConfiguration) {
    std::vector<std::string> files;
    if (access("/etc/fonts/fonts.conf", R_OK) == 0) files.push_back("/etc/fonts/fonts.conf");
    if (DIR* dir = opendir("/etc/fonts/conf.d")) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            // The length test must come first: for a name shorter than five characters, size() - 5
            // wraps round and substr throws.
            if (name.size() > 5 && name.substr(name.size() - 5) == ".conf")
                files.push_back("/etc/fonts/conf.d/" + name);
        }
        closedir(dir);
    }
    if (files.empty()) GTEST_SKIP() << "no fontconfig files";
    for (const std::string& file : files) {
        // A new reader for each file keeps a code page declared in one from affecting the next.
        YXmp xml;
        ASSERT_EQ(xml.LoadFile(vek::PathFromNative(file)), 1) << file << ": " << xml.errorCode;
        ASSERT_TRUE(xml.root) << file;
        EXPECT_EQ(xml.root->GetName(), L"fontconfig") << file;
        if (file == "/etc/fonts/fonts.conf") {
            const YXmpData* dir = xml.root->FindChild(L"dir");
            ASSERT_TRUE(dir);
            ASSERT_TRUE(dir->GetTextChild());
            EXPECT_FALSE(dir->GetTextChild()->GetText().empty());
        }
    }
}

} // namespace
