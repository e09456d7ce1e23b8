// The helper's own INI reader.

#include "vektvstrm/StrmIniTable.h"

#include "platform/text/TextConv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ini_table_test {

// Parses the bytes straight from memory, so the lookup rules can be tested without a file.
vektvstrm::CStrmIniTable FromText(const std::string& utf8) {
    vektvstrm::CStrmIniTable table;
    table.LoadBuffer(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size());
    return table;
}

// Fixes the ANSI code page at 65001, UTF-8, for each test through VEK_ACP and puts the old value
// back afterwards. Tests that need another page change the variable themselves.
class IniTable : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("VEK_ACP");
        // Copied before setenv, which may make the pointer from getenv invalid.
        if (old) oldAcp_ = old;
        // Tells a variable that was not set from one that was set but empty, so that TearDown can
        // restore either state.
        hadAcp_ = old != nullptr;
        setenv("VEK_ACP", "65001", 1);
        dir_ = std::filesystem::temp_directory_path() / ("strm-ini-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        if (hadAcp_)
            setenv("VEK_ACP", oldAcp_.c_str(), 1);
        else
            unsetenv("VEK_ACP");
        std::filesystem::remove_all(dir_);
    }
    // Writes the bytes unchanged and returns the path in the form LoadFile takes. The stream
    // closes at the end of its statement, so the file is complete on return, and an existing file
    // of that name is replaced.
    std::wstring Write(const std::string& name, const std::vector<unsigned char>& bytes) {
        const auto path = dir_ / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return vek::text::Utf8ToWide(path.string());
    }
    std::filesystem::path dir_;
    std::string oldAcp_;
    bool hadAcp_ = false;
};

struct LookupCase {
    const char* text;
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* expected; // nullptr: not found (the default comes back)
};

// Does not use the IniTable fixture, so the code page is whatever the environment gives. The case
// texts are plain ASCII for that reason to stay valid.
class IniLookups : public ::testing::TestWithParam<LookupCase> {};

TEST_P(IniLookups, AnswerPerTheFileRules) {
    const LookupCase& c = GetParam();
    const auto table = FromText(c.text);
    // A marker value: a failed lookup must leave the caller's string as it was.
    std::wstring value = L"untouched";
    const bool found = table.TryGetString(c.section, c.key, value);
    if (!c.expected) {
        EXPECT_FALSE(found) << c.text;
        EXPECT_EQ(value, L"untouched");
        EXPECT_EQ(table.GetString(c.section, c.key, L"dflt"), L"dflt");
    } else {
        EXPECT_TRUE(found) << c.text;
        EXPECT_EQ(value, c.expected) << c.text;
    }
}

// The rules behind the cases: a semicolon starts a comment except inside quotes, and quotes keep
// spaces. A missing end quote takes the rest of the line. A line without an equals sign, with an
// empty key, or with text between the quoted key and the equals sign gives no pair. Pairs before
// the first section or under a blank one are dropped. Names match without case, and the first of
// two equal keys wins. A bracket that is not closed does not start a section.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniLookups,
    ::testing::Values(
        LookupCase{"[S]\nk = value ; comment\n", L"S", L"k", L"value"},
        LookupCase{"[S]\nk = \" a;b \" trailing\n", L"S", L"k", L" a;b "},
        LookupCase{"[S]\nk = \"open ; to the end\n", L"S", L"k", L"open ; to the end"},
        LookupCase{"[S]\n\"two words=x\" = v\n", L"S", L"two words=x", L"v"},
        LookupCase{"[S]\n\"only key\"\n", L"S", L"only key", nullptr},
        LookupCase{"[S]\n=v\n", L"S", L"", nullptr},
        LookupCase{"[S]\nk=\n", L"S", L"k", L""},
        LookupCase{"k=v\n[S]\n", L"S", L"k", nullptr},
        LookupCase{"[S]\n[ ]\nk=v\n", L"S", L"k", nullptr},
        LookupCase{"[A]\nx=1\n[B]\ny=2\n[a]\nz=3\n", L"a", L"X", L"1"},
        LookupCase{"[A]\nx=1\n[B]\ny=2\n[a]\nz=3\n", L"A", L"z", L"3"},
        LookupCase{"[S]\nk=first\nk=second\n", L"S", L"K", L"first"},
        LookupCase{"[S]\n[bracket=v\n", L"S", L"[bracket", L"v"},
        LookupCase{"[S]\n[bracket only\nk=v\n", L"S", L"k", L"v"},
        LookupCase{"[S]\r\n  k\t=\tv  \r\n", L"S", L"k", L"v"},
        LookupCase{"[S]\n;k=v\n", L"S", L";k", nullptr},
        LookupCase{"[S]\n\"k\"x=v\n", L"S", L"k", nullptr}));

// [a] joins [A] because names match without case, so three headings give two sections. The merged
// one keeps its first position and takes z after x.
TEST_F(IniTable, SectionsMergeInFileOrder) {
    const auto table = FromText("[A]\nx=1\n[B]\ny=2\n[a]\nz=3\n");
    ASSERT_EQ(table.Sections().size(), 2u);
    const auto& first = table.Sections().front();
    ASSERT_EQ(first.pairs.size(), 2u);
    EXPECT_EQ(first.pairs[0].key, L"x");
    EXPECT_EQ(first.pairs[1].key, L"z");
}

// The last argument is the number base, so ff in base 16 is 255. The default 7 is only for a
// missing key: a value that is no number, such as abc, gives 0.
TEST_F(IniTable, IntegersGoThroughTheUnsignedConversion) {
    const auto table = FromText("[S]\nd=42\nh=ff\nneg=-1\nnone=abc\n");
    EXPECT_EQ(table.GetInt(L"S", L"d", 7, 10), 42);
    EXPECT_EQ(table.GetInt(L"S", L"h", 7, 16), 255);
    EXPECT_EQ(table.GetInt(L"S", L"neg", 7, 10), -1);
    EXPECT_EQ(table.GetInt(L"S", L"none", 7, 10), 0);
    EXPECT_EQ(table.GetInt(L"S", L"missing", 7, 10), 7);
}

TEST_F(IniTable, Utf16AndAnsiFilesGiveTheSameTable) {
    const std::string text = "[TEXT]\nNAME = 벡TV ; note\n";
    // FF FE is the mark by which LoadFile recognises UTF-16.
    std::vector<unsigned char> utf16{0xFF, 0xFE};
    for (uint8_t b : vek::text::WideToUtf16Le(vek::text::Utf8ToWide(text))) utf16.push_back(b);
    for (const char* acp : {"65001", "949"}) {
        // Has to come before the conversion below, where code page 0 means the current ANSI page.
        // The Korean letters become different bytes under 65001 and 949, while the UTF-16 file is
        // the same in both rounds.
        setenv("VEK_ACP", acp, 1);
        const std::string ansi = vek::text::WideToCodePage(0, vek::text::Utf8ToWide(text));
        vektvstrm::CStrmIniTable fromAnsi, fromUtf16;
        ASSERT_TRUE(fromAnsi.LoadFile(Write("ansi.ini", std::vector<unsigned char>(ansi.begin(), ansi.end()))));
        ASSERT_TRUE(fromUtf16.LoadFile(Write("utf16.ini", utf16)));
        EXPECT_EQ(fromAnsi.GetString(L"text", L"name", L""), L"벡TV") << acp;
        EXPECT_EQ(fromUtf16.GetString(L"text", L"name", L""), L"벡TV") << acp;
    }
}

TEST_F(IniTable, UnmarkedUtf16IsReadAsEightBitText) {
    // Without FF FE the first zero byte ends the text: nothing usable.
    std::vector<unsigned char> bytes;
    for (uint8_t b : vek::text::WideToUtf16Le(L"[S]\nk=v\n")) bytes.push_back(b);
    vektvstrm::CStrmIniTable table;
    // Loading still succeeds. Only the opening bracket comes before the first zero byte, and that
    // alone makes no section.
    ASSERT_TRUE(table.LoadFile(Write("bare16.ini", bytes)));
    EXPECT_TRUE(table.Sections().empty());
}

TEST_F(IniTable, SizeLimitAndTinyFiles) {
    const std::string head = "[S]\nk=v\n;";
    // The head ends in a semicolon, so all the filler after it is one long comment and the file
    // holds a single pair at exactly the allowed size.
    std::vector<unsigned char> exact(vektvstrm::CStrmIniTable::kMaxFileBytes, 'x');
    std::copy(head.begin(), head.end(), exact.begin());
    vektvstrm::CStrmIniTable table;
    ASSERT_TRUE(table.LoadFile(Write("exact.ini", exact)));
    EXPECT_EQ(table.GetString(L"S", L"k", L""), L"v");

    exact.push_back('x');
    // One byte over the limit is refused, and the table from the load before is emptied, not kept.
    EXPECT_FALSE(table.LoadFile(Write("over.ini", exact)));
    EXPECT_TRUE(table.Sections().empty());

    // An empty file or a lone bracket is a successful load with no sections. Only the missing file
    // below is an error.
    EXPECT_TRUE(table.LoadFile(Write("empty.ini", {})));
    EXPECT_TRUE(table.Sections().empty());
    EXPECT_TRUE(table.LoadFile(Write("one.ini", {'['})));
    EXPECT_TRUE(table.Sections().empty());
    EXPECT_FALSE(table.LoadFile(vek::text::Utf8ToWide((dir_ / "missing.ini").string())));
}

} // namespace ini_table_test
