// Reading profile files: lookups, lists, truncation and return values.

#include "ProfileTestUtil.h"

#include <cstring>

using namespace proftest;

namespace {

// Checks the reading calls of the profile API on small files, comparing the returned count as well
// as the text. The fixture writes this content afresh for each test and Get looks single values up
// in it; other tests call the API directly, several on files of their own. List results are
// strings that each end in a zero, with one more zero after the last, and Split turns them into
// vectors.
const std::string kContent = "; leading comment\r\n"
                             "orphan=before any section\r\n"
                             "[section1]\r\n"
                             "name1=val1\r\n"
                             "name2=\"val2\"\r\n"
                             "name3\r\n"
                             "name4=a\r\n"
                             "  Spaced Key  =   spaced value   \r\n"
                             "single='quoted'\r\n"
                             "half=\"open\r\n"
                             "lone=\"\r\n"
                             "inner=a \"b\" c\r\n"
                             "; comment=not a key\r\n"
                             "=no name\r\n"
                             "[ section2 ]\r\n"
                             "[]\r\n"
                             "key=in empty section\r\n"
                             "[Section1]\r\n"
                             "name1=second section of the same name\r\n"
                             "[section3]\r\n"
                             "x=1";

class ProfileRead : public ProfileFolder {
protected:
    void SetUp() override {
        ProfileFolder::SetUp();
        file_ = File("test.ini", kContent);
    }
    // Returns the call's count beside the text up to the first zero, so callers can check that the
    // two agree. The buffer is 4 characters longer than the size passed on, and the text is capped
    // at that size.
    std::pair<DWORD, std::wstring> Get(LPCWSTR app, LPCWSTR key, LPCWSTR def, DWORD size = 100) {
        std::vector<wchar_t> buf(size + 4, L'#');
        DWORD n = GetPrivateProfileStringW(app, key, def, buf.data(), size, file_.c_str());
        return {n, std::wstring(buf.data(), std::min<size_t>(std::wcslen(buf.data()), size))};
    }
    std::wstring file_;
};

// Section names match without case, so [section1] and [Section1] both answer to section1. The
// first one wins: name1 gives val1, not the value of the later section.
TEST_F(ProfileRead, Lookups) {
    struct Case {
        const wchar_t* app;
        const wchar_t* key;
        const wchar_t* def;
        const wchar_t* expected;
    } cases[] = {
        {L"section1", L"name1", L"d", L"val1"},
        {L"SECTION1", L"NaMe1", L"d", L"val1"},       // names without case
        {L"  section1 ", L" name1  ", L"d", L"val1"}, // blanks around names
        {L"section1", L"name2", L"d", L"val2"},       // double quotes stripped
        {L"section1", L"single", L"d", L"quoted"},    // single quotes too
        {L"section1", L"half", L"d", L"\"open"},      // unmatched quote kept
        {L"section1", L"lone", L"d", L"\""},
        {L"section1", L"inner", L"d", L"a \"b\" c"},
        {L"section1", L"spaced key", L"d", L"spaced value"}, // blanks around values trimmed
        {L"section1", L"name3", L"d", L"d"},                 // a line without '=' has no value
        {L"section1", L"name4", L"d", L"a"},
        {L"section1", L"", L"d", L"no name"},                // the empty key name
        {L"section1", L"; comment", L"d", L"d"},             // comments are no keys
        {L"section1", L"missing", L"default  ", L"default"}, // trailing blanks of the default go
        {L"section1", L"missing", L"  two words  ", L"  two words"},
        {L"section1", L"missing", nullptr, L""},
        {L"section2", L"name1", L"d", L"d"},
        {L"", L"key", L"d", L"in empty section"}, // "[]" is the empty name
        {L"nosuch", L"name1", L"d", L"d"},
        {L"section3", L"x", L"d", L"1"}, // last line without a line end
    };
    for (const Case& c : cases) {
        auto [n, text] = Get(c.app, c.key, c.def);
        EXPECT_EQ(text, c.expected) << vek::text::WideToUtf8(c.app) << "/" << vek::text::WideToUtf8(c.key);
        EXPECT_EQ(n, text.size());
    }
    // Keys before the first section belong to none.
    EXPECT_EQ(Get(L"", L"orphan", L"d").second, L"d");
}

TEST_F(ProfileRead, SingleValueTruncation) {
    // The size includes the terminator, so at most size - 1 characters come back: size 4 cuts val1
    // to val, and size 5 is the first that holds it whole.
    struct Case {
        DWORD size;
        DWORD expected;
        const wchar_t* text;
    } cases[] = {{1, 0, L""}, {2, 1, L"v"}, {4, 3, L"val"}, {5, 4, L"val1"}, {6, 4, L"val1"}};
    for (const Case& c : cases) {
        auto [n, text] = Get(L"section1", L"name1", L"d", c.size);
        EXPECT_EQ(n, c.expected) << c.size;
        EXPECT_EQ(text, c.text) << c.size;
    }
    wchar_t buf[4] = L"abc";
    EXPECT_EQ(GetPrivateProfileStringW(L"section1", L"name1", L"d", buf, 0, file_.c_str()), 0u);
    EXPECT_EQ(std::wstring(buf), L"abc"); // untouched
    // The default is cut the same way.
    auto [n, text] = Get(L"section1", L"missing", L"default", 4);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(text, L"def");
}

TEST_F(ProfileRead, SectionAndKeyLists) {
    wchar_t buf[200];
    // A null section asks for the section names, and the key is then ignored. The count includes
    // the zero after each name but not the closing one: four names of 8 characters give 4 * 9 =
    // 36.
    DWORD n = GetPrivateProfileStringW(nullptr, L"ignored", L"d", buf, 200, file_.c_str());
    // Every header in file order; the empty name cannot be listed.
    std::vector<std::wstring> sections{L"section1", L"section2", L"Section1", L"section3"};
    EXPECT_EQ(Split(buf, n + 1), sections);
    EXPECT_EQ(n, 9u + 9u + 9u + 9u);
    EXPECT_EQ(buf[n], 0);
    EXPECT_EQ(buf[n - 1], 0);
    EXPECT_EQ(GetPrivateProfileSectionNamesW(buf, 200, file_.c_str()), n);

    // A null key lists the keys of the first matching section only, spelled as in the file, so
    // name1 of the later [Section1] does not appear.
    n = GetPrivateProfileStringW(L"section1", nullptr, L"d", buf, 200, file_.c_str());
    // Only lines with '=' and a name; comments and bare lines are left out.
    std::vector<std::wstring> keys{L"name1",  L"name2", L"name4", L"Spaced Key",
                                   L"single", L"half",  L"lone",  L"inner"};
    EXPECT_EQ(Split(buf, n + 1), keys);
    size_t total = 0;
    for (auto& k : keys)
        total += k.size() + 1;
    EXPECT_EQ(n, total);

    // A section without keys, or none at all, gives the default.
    n = GetPrivateProfileStringW(L"section2", nullptr, L"dflt ", buf, 200, file_.c_str());
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::wstring(buf), L"dflt");
}

TEST_F(ProfileRead, ListTruncation) {
    // "s1\0s22\0s333\0\0": 12 characters and the final zero.
    std::wstring file = File("lists.ini", "[s1]\n[s22]\n[s333]\n");
    // A cut list returns size - 2, as two zeros must follow the cut text. Size 6 leaves 4
    // characters, "s1", a zero and "s"; size 13 leaves 11 though all names fit, and only from 14
    // on is the count the full 12.
    struct Case {
        DWORD size;
        DWORD expected;
        std::vector<std::wstring> items;
    } cases[] = {
        {1, 0, {}},
        {2, 0, {}}, // two zeros
        {3, 1, {L"s"}},
        {5, 3, {L"s1"}}, // "s1", then an empty cut name: three zeros
        {6, 4, {L"s1", L"s"}},
        {12, 10, {L"s1", L"s22", L"s33"}},
        {13, 11, {L"s1", L"s22", L"s333"}}, // an exact fit counts as cut
        {14, 12, {L"s1", L"s22", L"s333"}},
        {40, 12, {L"s1", L"s22", L"s333"}},
    };
    for (const Case& c : cases) {
        std::vector<wchar_t> buf(c.size + 4, L'#');
        DWORD n = GetPrivateProfileSectionNamesW(buf.data(), c.size, file.c_str());
        EXPECT_EQ(n, c.expected) << c.size;
        // Covers the whole buffer, so for size 40 Split must stop at the double zero and not run
        // into the '#' filling.
        EXPECT_EQ(Split(buf.data(), c.size), c.items) << c.size;
        EXPECT_EQ(buf[c.size], L'#') << "written past nSize " << c.size;
        EXPECT_EQ(buf[n], 0) << c.size;
        const bool cut = c.size >= 2 && c.size <= 13; // the whole list takes 13
        if (cut) {
            EXPECT_EQ(buf[n + 1], 0) << "a cut list ends with two zeros " << c.size;
        } else if (n > 0) {
            EXPECT_EQ(buf[n - 1], 0) << c.size;
        }
    }
    wchar_t untouched[2] = {L'#', L'#'};
    EXPECT_EQ(GetPrivateProfileSectionNamesW(untouched, 0, file.c_str()), 0u);
    EXPECT_EQ(untouched[0], L'#');
}

// Lines come back whole here, so the bare name3 and the empty name2= are kept, unlike in the key
// list.
TEST_F(ProfileRead, SectionContents) {
    std::wstring file = File("sections.ini", "[section1]\r\nname1=val1\r\nname2=\r\nname3\r\nname4=val4\r\n"
                                             "[section2]\r\n[section3]\r\n=val5\r\n");
    wchar_t buf[100];
    DWORD n = GetPrivateProfileSectionW(L"section1", buf, 100, file.c_str());
    EXPECT_EQ(n, 35u);
    EXPECT_EQ(Split(buf, n + 1),
              (std::vector<std::wstring>{L"name1=val1", L"name2=", L"name3", L"name4=val4"}));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    n = GetPrivateProfileSectionW(L"section1", buf, 24, file.c_str());
    // Size 24 leaves 22 characters: 11 + 7 for the first two lines with their zeros and 4 for the
    // start of name3. Split takes two more to reach both closing zeros.
    EXPECT_EQ(n, 22u);
    EXPECT_EQ(Split(buf, n + 2), (std::vector<std::wstring>{L"name1=val1", L"name2=", L"name"}));
    EXPECT_EQ(GetPrivateProfileSectionW(L"section2", buf, 100, file.c_str()), 0u);
    EXPECT_EQ(GetPrivateProfileSectionW(L"section3", buf, 100, file.c_str()), 6u);
    EXPECT_EQ(std::wstring(buf), L"=val5");
    SetLastError(0);
    EXPECT_EQ(GetPrivateProfileSectionW(nullptr, buf, 100, file.c_str()), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ProfileRead, LineEndsOfEveryKind) {
    // A lone carriage return ends a line too, so a reader that splits at line feeds alone would
    // see one long line in the third pass.
    for (const char* eol : {"\r\n", "\n", "\r"}) {
        std::string content =
            std::string("[section1]") + eol + "name1=val1" + eol + "name2=\"val2\"" + eol + "[s2]" + eol;
        std::wstring file = File("eol.ini", content);
        wchar_t buf[32];
        EXPECT_EQ(GetPrivateProfileStringW(L"section1", L"name2", L"", buf, 32, file.c_str()), 4u);
        EXPECT_EQ(std::wstring(buf), L"val2");
        DWORD n = GetPrivateProfileSectionNamesW(buf, 32, file.c_str());
        EXPECT_EQ(Split(buf, n + 1), (std::vector<std::wstring>{L"section1", L"s2"}));
    }
}

TEST_F(ProfileRead, MissingFileGivesDefault) {
    std::wstring missing = PathOf("nope.ini");
    wchar_t buf[16];
    SetLastError(0);
    // A file that cannot be found still gives the caller a usable result: the default is returned,
    // and the last error tells why.
    EXPECT_EQ(GetPrivateProfileStringW(L"a", L"b", L"dflt", buf, 16, missing.c_str()), 4u);
    EXPECT_EQ(std::wstring(buf), L"dflt");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    wmemset(buf, L'#', 16);
    EXPECT_EQ(GetPrivateProfileSectionNamesW(buf, 10, missing.c_str()), 0u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(GetPrivateProfileIntW(L"a", L"b", 77, missing.c_str()), 77u);
    EXPECT_EQ(GetPrivateProfileStringW(L"a", L"b", L"dflt", buf, 16, L""), 4u);
}

TEST_F(ProfileRead, Integers) {
    // Numbers wrap at 2^32: 4294967297 gives 1 and -0x10 gives 4294967296 - 16 = 4294967280.
    // Parsing stops at the first character that does not fit, so 42A94967297 gives 42 and
    // B4294967297 gives 0. The default serves for a missing key or an empty value, not for text
    // without digits such as 0x. A leading zero alone does not mean octal, so 09 is 9.
    struct Case {
        const char* value; // null: no key
        INT def;
        UINT expected;
    } cases[] = {
        {nullptr, -1, 4294967295u},
        {nullptr, 1, 1},
        {"-1", 1, 4294967295u},
        {"1", -1, 1},
        {"+1", -1, 1},
        {"4294967296", -1, 0},
        {"4294967297", 1, 1},
        {"-4294967297", 1, 4294967295u},
        {"42A94967297", -1, 42},
        {"B4294967297", -1, 0},
        {"0x1F", 0, 31},
        {"0X1f", 0, 31},
        {"0o17", 0, 15},
        {"0b101", 0, 5},
        {"-0x10", 0, 4294967280u},
        {"  12  ", 0, 12},
        {"\"7\"", 0, 7},
        {"", 5, 5},
        {"0x", 5, 0},
        {"09", 5, 9},
    };
    std::wstring file = PathOf("int.ini");
    for (const Case& c : cases) {
        // Each case starts without a file, so no earlier value can answer. With a null value
        // nothing is written and the file stays missing. The result is ignored because the first
        // pass may find nothing to remove.
        std::remove(vek::text::WideToUtf8(file).c_str());
        if (c.value) {
            std::wstring v = vek::text::Utf8ToWide(c.value);
            ASSERT_TRUE(WritePrivateProfileStringW(L"Test", L"ProfileInt", v.c_str(), file.c_str()));
        }
        EXPECT_EQ(GetPrivateProfileIntW(L"Test", L"ProfileInt", c.def, file.c_str()), c.expected)
            << (c.value ? c.value : "(none)");
    }
    // The file still holds 09 from the last case, so 3 shows that a null name falls back to the
    // default.
    EXPECT_EQ(GetPrivateProfileIntW(nullptr, L"ProfileInt", 3, file.c_str()), 3u);
    EXPECT_EQ(GetPrivateProfileIntW(L"Test", nullptr, 3, file.c_str()), 3u);
}

TEST_F(ProfileRead, AnsiListsAreCutAtWholeCharacters) {
    setenv("VEK_ACP", "949", 1);
    // Section names "가나" (4 bytes in CP949) and "다" (2 bytes).
    std::wstring file = File("ansi.ini", "[\xB0\xA1\xB3\xAA]\r\nk=\xB4\xD9\xB6\xF3\r\n[\xB4\xD9]\r\n");
    std::string path = vek::text::WideToUtf8(file);
    char buf[32];
    std::memset(buf, '#', sizeof(buf));
    // The A calls count bytes, not characters: 4 + 1 + 2 + 1 = 8.
    DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", buf, sizeof(buf), path.c_str());
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(std::string(buf, n + 1), std::string("\xB0\xA1\xB3\xAA\0\xB4\xD9\0", 8) + '\0');
    // Room for "가" and half of "나": the half character is dropped.
    std::memset(buf, '#', sizeof(buf));
    // A list cut at size 5 leaves 3 bytes, which would be B0 A1 and the lead byte B3. B3 gives way
    // to a zero, yet the count stays 3.
    n = GetPrivateProfileStringA(nullptr, nullptr, "", buf, 5, path.c_str());
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(std::string(buf, 4), std::string("\xB0\xA1\0\0", 4));
    EXPECT_EQ(GetPrivateProfileStringA("\xB0\xA1\xB3\xAA", "K", "", buf, sizeof(buf), path.c_str()), 4u);
    EXPECT_EQ(std::string(buf), "\xB4\xD9\xB6\xF3");
    // Size 4 leaves 3 bytes for a single value, and the half character is dropped here as well.
    // This time the count is 2, as it stops at the text.
    EXPECT_EQ(GetPrivateProfileStringA("\xB0\xA1\xB3\xAA", "K", "", buf, 4, path.c_str()), 2u);
    EXPECT_EQ(std::string(buf), "\xB4\xD9");
    // The same file read as wide text.
    wchar_t wbuf[8];
    // Wide text is counted in characters, so the value that took 4 bytes above counts 2.
    EXPECT_EQ(GetPrivateProfileStringW(L"\uAC00\uB098", L"k", L"", wbuf, 8, file.c_str()), 2u);
    EXPECT_EQ(std::wstring(wbuf), L"\uB2E4\uB77C");
}

} // namespace
