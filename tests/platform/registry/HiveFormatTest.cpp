// The hive text form: exact round trips and rejection of damaged text.

#include "platform/registry/HiveFormat.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vek::registry::detail;

namespace {

// Copies the characters as raw bytes, so the size counts wchar_t bytes and a terminator is stored
// only if units contains one.
StoredValue Units(DWORD type, std::wstring_view units) {
    StoredValue v;
    v.type = type;
    v.data.resize(units.size() * sizeof(wchar_t));
    std::memcpy(v.data.data(), units.data(), v.data.size());
    return v;
}

// A literal's characters including its explicit zeros, without the implicit one.
template <size_t N> std::wstring_view Lit(const wchar_t (&s)[N]) {
    // L"a\0b\0" has N = 5 and gives four characters. Built from the pointer alone, the view would
    // stop at the first zero and give one.
    return std::wstring_view(s, N - 1);
}

StoredValue Raw(DWORD type, std::vector<BYTE> bytes) {
    return StoredValue{type, std::move(bytes)};
}

DiskKey* AddKey(DiskKey& parent, const std::wstring& name) {
    auto child = std::make_unique<DiskKey>();
    child->name = name;
    // Taken before the move. The key itself stays where it is when its ownership passes to the
    // parent, so the pointer remains good for adding children.
    DiskKey* p = child.get();
    parent.children.emplace(FoldName(name), std::move(child));
    return p;
}

// Compares two trees exactly: spelling of names, order of values, types and bytes. Checking the
// sizes first lets the loops below walk both sides with one end test.
bool Equal(const DiskKey& a, const DiskKey& b) {
    if (a.name != b.name || a.values.size() != b.values.size() || a.children.size() != b.children.size())
        return false;
    for (size_t i = 0; i < a.values.size(); ++i)
        if (a.values[i].name != b.values[i].name || !(a.values[i].value == b.values[i].value)) return false;
    // Children are compared in the order of their folded names, and the folded name is checked
    // too, so a parser that folds differently from AddKey is noticed.
    for (auto ia = a.children.begin(), ib = b.children.begin(); ia != a.children.end(); ++ia, ++ib)
        if (ia->first != ib->first || !Equal(*ia->second, *ib->second)) return false;
    return true;
}

TEST(HiveFormat, TrickyNamesAndValuesRoundTripExactly) {
    DiskKey root;
    // The empty name is the key's default value, which the text form has to keep apart from named
    // ones.
    root.values.push_back({L"", Units(REG_SZ, Lit(L"root default\0"))});
    // Names that clash with the syntax of the text form or that can't be written as UTF-8: a lone
    // surrogate, a number above the Unicode range and -1. Each needs an escape that reads back to
    // the same wchar_t.
    const std::wstring keyNames[] = {L"Plain",
                                     L"[brackets]",
                                     L"quote\"d",
                                     L"new\nline",
                                     L"percent%{41}",
                                     L"emoji\U0001F600",
                                     L" spaces ",
                                     L"tab\there",
                                     L"\x7f\x85\u2028\ufeff",
                                     std::wstring(1, static_cast<wchar_t>(0xD800)),
                                     std::wstring(1, static_cast<wchar_t>(0x110000)),
                                     std::wstring(1, static_cast<wchar_t>(-1)),
                                     L"@",
                                     L";"};
    // The names are used twice: here each key lies below the one before, so the escapes must hold
    // inside a long path, and under Flat they are siblings.
    DiskKey* parent = &root;
    for (const std::wstring& name : keyNames)
        parent = AddKey(*parent, name); // one deep chain
    DiskKey* flat = AddKey(root, L"Flat");
    for (const std::wstring& name : keyNames)
        AddKey(*flat, name);

    std::vector<BYTE> all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<BYTE>(i));
    DiskKey* v = AddKey(root, L"Values");
    // Strings and numbers have readable forms only when their bytes fit. Those with a missing or
    // doubled terminator, an odd byte count or a wrong size are here to show that the exact bytes
    // still come back.
    v->values = {
        {L"sz", Units(REG_SZ, Lit(L"a \"b\" \\c\n\r\t\u00e9\U0001F600\0"))},
        {L"sz no terminator", Units(REG_SZ, L"abc")},
        {L"sz inner zero", Units(REG_SZ, Lit(L"a\0b\0"))},
        {L"sz two terminators", Units(REG_SZ, Lit(L"a\0\0"))},
        {L"sz odd bytes", Raw(REG_SZ, {1, 2, 3, 4, 5})},
        {L"sz empty", Raw(REG_SZ, {})},
        {L"sz surrogate", Units(REG_SZ, std::wstring(L"x") + static_cast<wchar_t>(0xDC00) + L'\0')},
        {L"expand", Units(REG_EXPAND_SZ, Lit(L"%PATH%\0"))},
        {L"multi", Units(REG_MULTI_SZ, Lit(L"one\0two words\0\0"))},
        {L"multi empty list", Units(REG_MULTI_SZ, Lit(L"\0"))},
        {L"multi empty item", Units(REG_MULTI_SZ, Lit(L"a\0\0\0"))},
        {L"multi no end", Units(REG_MULTI_SZ, Lit(L"a\0"))},
        {L"dword", Raw(REG_DWORD, {1, 2, 3, 4})},
        {L"dword short", Raw(REG_DWORD, {1, 2, 3})},
        {L"qword", Raw(REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 0xFF})},
        {L"big endian", Raw(REG_DWORD_BIG_ENDIAN, {0, 0, 0, 42})},
        {L"binary", Raw(REG_BINARY, all)},
        {L"binary empty", Raw(REG_BINARY, {})},
        {L"none", Raw(REG_NONE, {})},
        {L"odd type", Raw(0xFFFFFFFF, {9})},
        {L"name \"quoted\" \\ = [x] @", Raw(REG_DWORD, {0, 0, 0, 0})},
        {L"line\nbreak", Raw(REG_NONE, {1})},
        {std::wstring(1, static_cast<wchar_t>(0x10FFFF)), Raw(REG_NONE, {2})},
    };
    std::string text = SerializeHive(root, "00ff", "HKEY_CURRENT_USER");
    DiskKey back;
    std::string token, error;
    // On failure the message and the whole text are printed, since the text alone shows which
    // record went wrong.
    ASSERT_TRUE(ParseHive(text, back, token, error)) << error << "\n" << text;
    EXPECT_EQ(token, "00ff");
    EXPECT_TRUE(Equal(root, back)) << text;
    // The common forms stay readable.
    EXPECT_NE(text.find("[Values]"), std::string::npos);
    // The bytes 1, 2, 3, 4 are read as a little-endian number, hence 04030201.
    EXPECT_NE(text.find("\"dword\"=dword:04030201"), std::string::npos);
    EXPECT_NE(text.find("\"multi\"=multi:\"one\",\"two words\""), std::string::npos);
    // Brackets in a name are written as their code in %{...}, so the only plain ones are those
    // that enclose the path; the backslash separates keys.
    EXPECT_NE(text.find("[Flat\\%{5B}brackets%{5D}]"), std::string::npos);
    // Serialising what was read gives the same text.
    EXPECT_EQ(SerializeHive(back, "00ff", "HKEY_CURRENT_USER"), text);
}

// Each text should fail for the one defect its label names. The rest of it is well formed, so a
// parser that skips one check is caught by one case.
TEST(HiveFormat, DamagedTextIsRejected) {
    const std::string head = "VEK-REGISTRY-HIVE 1 abcd\n";
    // The name of 256 letters is one over the limit of 255 that the registry API tests also use
    // for key names.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no header", "[A]\nEND\n"},
        {"bad token", "VEK-REGISTRY-HIVE 1 xyz\nEND\n"},
        {"cut short", head + "[A]\n\"v\"=dword:00000001\n"},
        {"text after END", head + "END\n[A]\n"},
        {"value before key", head + "\"v\"=dword:00000001\nEND\n"},
        {"unterminated quote", head + "[A]\n\"v=dword:00000001\nEND\n"},
        {"bad escape", head + "[A]\n\"v\\q\"=dword:00000001\nEND\n"},
        {"bad hex", head + "[A]\n\"v\"=hex:0g\nEND\n"},
        {"odd hex", head + "[A]\n\"v\"=hex:012\nEND\n"},
        {"trailing comma", head + "[A]\n\"v\"=hex:01,\nEND\n"},
        {"short dword", head + "[A]\n\"v\"=dword:001\nEND\n"},
        {"long dword", head + "[A]\n\"v\"=dword:000000001\nEND\n"},
        {"unknown form", head + "[A]\n\"v\"=word:1\nEND\n"},
        {"missing =", head + "[A]\n\"v\"dword:00000001\nEND\n"},
        {"empty key name", head + "[A\\\\B]\nEND\n"},
        {"trailing separator", head + "[A\\]\nEND\n"},
        {"unclosed key", head + "[A\nEND\n"},
        {"bracket in key", head + "[A[B]\nEND\n"},
        {"bad key escape", head + "[A%{zz}]\nEND\n"},
        {"invalid utf-8", head + "[A\xC3]\nEND\n"},
        {"overlong utf-8", head + "[A\xC0\x81]\nEND\n"},
        {"encoded surrogate", head + "[A\xED\xA0\x80]\nEND\n"},
        {"raw control", head + "[A]\n\"a\x01\"=dword:00000001\nEND\n"},
        {"empty quoted name", head + "[A]\n\"\"=dword:00000001\nEND\n"},
        {"escape too long", head + "[A]\n\"\\u{123456789}\"=dword:00000001\nEND\n"},
        {"empty multi item", head + "[A]\n\"v\"=multi:\"\"\nEND\n"},
        {"key name too long", head + "[" + std::string(256, 'k') + "]\nEND\n"},
    };
    for (const Case& c : cases) {
        DiskKey root;
        std::string token, error;
        EXPECT_FALSE(ParseHive(c.text, root, token, error)) << c.what;
        // A refusal must also say why.
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // Comments, blank lines, CR LF line ends and repeated sections are fine.
    DiskKey root;
    std::string token, error;
    ASSERT_TRUE(ParseHive(head + "; note\r\n\r\n[A]\r\n\"v\"=dword:00000001\r\n[a]\r\n\"w\"=hex:\r\nEND\r\n",
                          root, token, error))
        << error;
    // [A] and [a] are the same key, so the second section adds its value "w" to the first.
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children.begin()->second->values.size(), 2u);
    // A value named again, in another case, replaces the one before.
    ASSERT_TRUE(ParseHive(head + "[A]\n\"\xC3\xA9t\xC3\xA9\"=dword:00000001\n\"v\"=dword:00000001\n"
                                 "\"\xC3\x89T\xC3\x89\"=dword:00000002\nEND\n",
                          root, token, error))
        << error;
    const auto& values = root.children.begin()->second->values;
    // root still held "v" and "w" from the parse before. Two values here, and not three, mean that
    // ParseHive starts from an empty tree.
    ASSERT_EQ(values.size(), 2u);
    // The later record brings its own spelling and data but keeps the place of the first, ahead of
    // "v". Setting a value through the API differs: there the first spelling stays.
    EXPECT_EQ(values[0].name, L"\u00c9T\u00c9");
    EXPECT_EQ(values[0].value.data, (std::vector<BYTE>{2, 0, 0, 0}));
    EXPECT_EQ(values[1].name, L"v");
}

// What reads right of a damaged text is kept: every good record, whatever
// lines around it do not read; a key line that does not read takes the values
// below it along (they have no key to go to).
TEST(HiveFormat, DamagedTextKeepsWhatReadsRight) {
    const std::string head = "VEK-REGISTRY-HIVE 1 abcd\n";
    struct Case {
        const char* what;
        // The garbage text starts with a zero byte, so it is built with an explicit length; from
        // the plain literal it would be empty.
        std::string text;
        // In "cut short" the half-written "w" has four digits where a dword needs eight, so it is
        // dropped and only "v" is kept.
        std::vector<std::string> kept; // "key/value" of every value kept
    } cases[] = {
        {"cut short", head + "[A]\n\"v\"=dword:00000001\n\"w\"=dword:0000", {"A/v"}},
        {"cut in a key line", head + "[A]\n\"v\"=dword:00000001\n[B", {"A/v"}},
        {"bad value", head + "[A]\n\"v\"=dword:00000001\n\"x\"=word:1\n\"w\"=hex:01\nEND\n", {"A/v", "A/w"}},
        {"bad key line",
         head + "[A]\n\"v\"=dword:00000001\n[B\n\"b\"=dword:00000002\n[C]\n\"c\"=hex:\nEND\n",
         {"A/v", "C/c"}},
        {"no header", "[A]\n\"v\"=dword:00000001\nEND\n", {"A/v"}},
        {"damaged header", "VEK-REGISTRY-HIVE 1 ab\x01\n[A]\n\"v\"=dword:00000001\nEND\n", {"A/v"}},
        {"text after END",
         head + "[A]\n\"v\"=dword:00000001\nEND\n[B]\n\"b\"=dword:00000002\n",
         {"A/v", "B/b"}},
        {"garbage", std::string("\x00\x01\xFF garbage\n\xFE\n", 15), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiskKey root;
        std::string token, error;
        // The result is still false: the caller learns that the text was damaged and finds in root
        // what could be saved.
        EXPECT_FALSE(ParseHive(c.text, root, token, error));
        EXPECT_FALSE(error.empty());
        std::vector<std::string> kept;
        // Only the first level is walked, which is enough for these texts. The keys come in the
        // order of their folded names, so the expected lists are written in that order.
        for (const auto& [folded, key] : root.children)
            for (const DiskValue& v : key->values)
                kept.push_back(std::string(key->name.begin(), key->name.end()) + "/" +
                               std::string(v.name.begin(), v.name.end()));
        EXPECT_EQ(kept, c.kept);
    }
}

// The token is read from the header line alone. A CR left from a CR LF line end is not part of it,
// and another format version or any other text gives an empty token.
TEST(HiveFormat, HeaderToken) {
    EXPECT_EQ(ParseHiveToken("VEK-REGISTRY-HIVE 1 0123abcd"), "0123abcd");
    EXPECT_EQ(ParseHiveToken("VEK-REGISTRY-HIVE 1 0123abcd\r"), "0123abcd");
    EXPECT_EQ(ParseHiveToken("VEK-REGISTRY-HIVE 2 0123abcd"), "");
    EXPECT_EQ(ParseHiveToken("garbage"), "");
}

} // namespace
