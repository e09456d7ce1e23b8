/*
 * Checks how CIniTextTable turns the bytes of an INI file into values that are looked up by
 * section and key. The tests write bytes into a scratch folder, load them from there and read them
 * back through GetString or GetInt. For files without a UTF-16 mark the result depends on the ANSI
 * code page, so an AnsiCodePage object has to be alive while the file is loaded; lookups work
 * after it is gone. The default text <missing> tells an absent key from a key with an empty value.
 */
#include "common/IniTextTable.h"

#include "UtilityTestSupport.h"

#include "platform/text/TextConv.h"

#include <gtest/gtest.h>

namespace {

class IniTextTable : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch_.Ok()); }
    // The name defaults to table.ini, so a later call in the same test reuses the same path with
    // new bytes.
    std::wstring Write(const std::string& bytes, const char* name = "table.ini") {
        EXPECT_TRUE(utiltest::WriteBytes(scratch_.Native(name), bytes));
        return vek::PathFromNative(scratch_.Native(name));
    }
    // Loads UTF-8 text (as the ANSI code page under VEK_ACP=65001).
    void Load(CIniTextTable& table, const std::string& text) {
        utiltest::AnsiCodePage page("65001");
        ASSERT_EQ(table.LoadFile(Write(text)), 1);
    }
    std::wstring Get(const CIniTextTable& table, const wchar_t* section, const wchar_t* key) {
        return table.GetString(section, key, L"<missing>");
    }
    utiltest::Scratch scratch_;
};

TEST_F(IniTextTable, SectionsMergeByNameWithoutCase) {
    CIniTextTable table;
    Load(table, "[  Main ]\nA=1\n[OTHER]\nB=2\n[MAIN]\nC=3\n");
    EXPECT_TRUE(table.IsLoaded());
    EXPECT_EQ(Get(table, L"main", L"A"), L"1");
    EXPECT_EQ(Get(table, L"Main", L"C"), L"3");
    EXPECT_EQ(Get(table, L"other", L"b"), L"2");
    // B stands under OTHER, so merging the two Main parts must not make it visible there.
    EXPECT_EQ(Get(table, L"Main", L"B"), L"<missing>");
}

TEST_F(IniTextTable, ValueRules) {
    CIniTextTable table;
    Load(table, "[S]\n"
                "plain =  value with blanks   ; a note\n"
                "inner = ab\"c;d\" ; e\n"
                "quoted = \"word\"\n"
                "quotedBlanks = \"  spaced  \"\n"
                "\"key with blanks\" = x\n"
                "\"lonely key\"\n"
                "\"only\"\n"
                "dup = first\n"
                "dup = second\n"
                "[no closing = bracket\n"
                "empty =\n"
                " = nokey\n"
                "; comment = ignored\n"
                "noequals\n");
    EXPECT_EQ(Get(table, L"S", L"plain"), L"value with blanks");
    // The quote inside the value keeps both semicolons from starting a comment, unlike the one in
    // plain.
    EXPECT_EQ(Get(table, L"S", L"inner"), L"ab\"c;d\" ; e");
    // Only the opening quote is removed; the closing one stays in the value.
    EXPECT_EQ(Get(table, L"S", L"quoted"), L"word\"");
    EXPECT_EQ(Get(table, L"S", L"quotedBlanks"), L"  spaced  \"");
    EXPECT_EQ(Get(table, L"S", L"key with blanks"), L"x");
    EXPECT_EQ(Get(table, L"S", L"DUP"), L"first");
    // A bracket without its partner makes an ordinary entry, split at the equals sign.
    EXPECT_EQ(Get(table, L"S", L"[no closing"), L"bracket");
    EXPECT_EQ(Get(table, L"S", L"empty"), L"");
    EXPECT_EQ(Get(table, L"S", L""), L"<missing>");
    EXPECT_EQ(Get(table, L"S", L"; comment"), L"<missing>");
    EXPECT_EQ(Get(table, L"S", L"lonely key"), L"<missing>");
}

TEST_F(IniTextTable, EntriesOutsideSectionsAreIgnored) {
    CIniTextTable table;
    // Both [] and [ ] end the current section without opening another, so afterEmpty and lost
    // belong to none.
    Load(table, "before=1\n[]\nafterEmpty=2\n[S]\nkept=3\n[ ]\nlost=4");
    EXPECT_EQ(Get(table, L"", L"before"), L"<missing>");
    EXPECT_EQ(Get(table, L"S", L"afterEmpty"), L"<missing>");
    EXPECT_EQ(Get(table, L"S", L"kept"), L"3");
    EXPECT_EQ(Get(table, L"S", L"lost"), L"<missing>");
}

TEST_F(IniTextTable, LinesCarriageReturnsAndTheLastLine) {
    CIniTextTable table;
    Load(table, "[S]\r\na=1\rx\r\n\r\n\tb = 2\t\r\nlast=end");
    // A carriage return is dropped wherever it stands: 1, CR, x joins to 1x and the line goes on.
    EXPECT_EQ(Get(table, L"S", L"a"), L"1x");
    EXPECT_EQ(Get(table, L"S", L"b"), L"2");
    EXPECT_EQ(Get(table, L"S", L"last"), L"end");
}

TEST_F(IniTextTable, GetStringAndGetInt) {
    CIniTextTable table;
    Load(table, "[FILEINFO]\nColor=12abc\nNeg= -34\nWord=abc\nBig=99999999999\n");
    std::wstring out = L"untouched";
    EXPECT_EQ(table.GetString(L"FILEINFO", L"missing", out), 0);
    EXPECT_EQ(out, L"untouched");
    EXPECT_EQ(table.GetString(L"FILEINFO", L"color", out), 1);
    EXPECT_EQ(out, L"12abc");
    // Reading stops at the first character that is no digit, so 12abc gives 12. Word gives 0, the
    // same answer as a missing key or section.
    EXPECT_EQ(table.GetInt(L"FILEINFO", L"Color"), 12);
    EXPECT_EQ(table.GetInt(L"FILEINFO", L"Neg"), -34);
    EXPECT_EQ(table.GetInt(L"FILEINFO", L"Word"), 0);
    EXPECT_EQ(table.GetInt(L"FILEINFO", L"Missing"), 0);
    EXPECT_EQ(table.GetInt(L"NoSection", L"Color"), 0);
    // The value doesn't fit in 32 bits and is held at the largest int instead of wrapping.
    EXPECT_EQ(table.GetInt(L"FILEINFO", L"Big"), 2147483647);
}

TEST_F(IniTextTable, Utf16WithMarkIsReadAsItIs) {
    std::string utf16;
    ASSERT_TRUE(utiltest::Iconv("[언어]\n키=값 ; 주석\n", "UTF-16LE", utf16));
    CIniTextTable table(Write("\xFF\xFE" + utf16));
    EXPECT_TRUE(table.IsLoaded());
    EXPECT_EQ(Get(table, L"언어", L"키"), L"값");
}

TEST_F(IniTextTable, EightBitFilesUseTheAnsiCodePage) {
    std::string cp949;
    ASSERT_TRUE(utiltest::Iconv("[Lang]\nIDS_OK=확인\n", "CP949", cp949));
    {
        utiltest::AnsiCodePage page("949");
        CIniTextTable table(Write(cp949));
        EXPECT_EQ(Get(table, L"Lang", L"IDS_OK"), L"확인");
    }
    for (const char* charset : {"CP932", "CP936", "CP950"}) {
        std::string bytes;
        ASSERT_TRUE(utiltest::Iconv("[Lang]\nIDS_OK=中文\n", charset, bytes)) << charset;
        // Skips the letters CP, so CP932 selects code page 932.
        const std::string page = charset + 2;
        utiltest::AnsiCodePage acp(page.c_str());
        CIniTextTable table(Write(bytes));
        EXPECT_EQ(Get(table, L"Lang", L"IDS_OK"), L"中文") << charset;
    }
    // A UTF-8 mark is no sign: the bytes are read in the ANSI code page, so
    // the mark becomes part of the first line.
    {
        utiltest::AnsiCodePage page("65001");
        CIniTextTable table(Write("\xEF\xBB\xBF[Lang]\nA=b\n[Next]\nC=d\n"));
        // The mark stands before the bracket, so the first line is no header and A=b falls outside
        // a section.
        EXPECT_EQ(Get(table, L"Lang", L"A"), L"<missing>");
        EXPECT_EQ(Get(table, L"Next", L"C"), L"d");
    }
}

TEST_F(IniTextTable, SizesAndFailures) {
    CIniTextTable table;
    // Return value and IsLoaded differ here: reading an empty file succeeds, but there is nothing
    // to look up.
    EXPECT_EQ(table.LoadFile(Write("")), 1);
    EXPECT_FALSE(table.IsLoaded());
    EXPECT_EQ(table.LoadFile(Write("x")), 1);
    EXPECT_FALSE(table.IsLoaded());
    EXPECT_EQ(table.LoadFile(scratch_.Path(L"missing.ini")), 0);

    std::string exact = "[S]\nk=v\n";
    // Blanks fill the file to the exact limit, which is accepted. One byte more is refused, and
    // the refusal also drops the entries of the load before.
    exact.resize(CIniTextTable::kMaxFileSize, ' ');
    EXPECT_EQ(table.LoadFile(Write(exact)), 1);
    EXPECT_EQ(Get(table, L"S", L"k"), L"v");
    exact.push_back(' ');
    EXPECT_EQ(table.LoadFile(Write(exact)), 0);
    EXPECT_FALSE(table.IsLoaded());
    EXPECT_EQ(Get(table, L"S", L"k"), L"<missing>");

    // Text after a zero byte is not read.
    Load(table, std::string("[S]\na=1\n\0b=2\n", 13));
    // The 13 bytes are 8 before the zero, the zero itself and 4 after it; the explicit length
    // carries the zero into the string.
    EXPECT_EQ(Get(table, L"S", L"a"), L"1");
    EXPECT_EQ(Get(table, L"S", L"b"), L"<missing>");
    table.Clear();
    EXPECT_FALSE(table.IsLoaded());
    EXPECT_EQ(Get(table, L"S", L"a"), L"<missing>");
}

} // namespace
