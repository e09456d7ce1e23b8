/*
 * Checks the .reg text that a registry export writes, from single value formatting up to whole key
 * trees. Most tests store values through the registry functions, export a key to a scratch file
 * and compare the decoded text; the formatting tests call FormatRegistryValue directly on raw
 * bytes. The exact layout matters, because the text is meant to be read back by an importer:
 * escaping, the hex type number, line continuations and block order are all part of it.
 */
#include "common/RegistryExport.h"
#include "common/RegistryFunctions.h"

#include "UtilityTestSupport.h"

#include "platform/registry/Registry.h"
#include "platform/text/TextConv.h"

#include <gtest/gtest.h>

namespace {

using namespace Yul;

class RegistryExport : public utiltest::MemoryRegistryTest {
protected:
    void SetUp() override {
        utiltest::MemoryRegistryTest::SetUp();
        ASSERT_TRUE(scratch_.Ok());
    }
    // The file's text after its FF FE mark; the mark is checked.
    std::wstring Export(const std::wstring& root, const std::wstring& subkey, bool expectedResult = true) {
        const std::wstring file = scratch_.Path(L"backup.reg");
        // The file is read even when failure is expected, because a failed export of a key still
        // leaves a file with the heading and an "Error" line.
        EXPECT_EQ(ExportRegistryKey(root, subkey, file), expectedResult);
        const utiltest::Bytes bytes = utiltest::ReadBytes(vek::PathToNative(file));
        if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE) {
            ADD_FAILURE() << "no UTF-16LE mark";
            return {};
        }
        // The two mark bytes are skipped before decoding, so the expected texts can start directly
        // with the heading.
        return vek::text::Utf16LeToWide(bytes.data() + 2, bytes.size() - 2);
    }
    static void SetRaw(const wchar_t* subkey, const wchar_t* name, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    utiltest::Scratch scratch_;
};

TEST_F(RegistryExport, OneKeyWithTwoValues) {
    RegWriteDword(HKEY_CURRENT_USER, L"Software\\Vek", L"A", 10);
    // The empty name is the key's default value, which the export writes as a bare @ instead of a
    // quoted name. The number 10 becomes eight hexadecimal digits, 0000000a.
    RegWriteString(HKEY_CURRENT_USER, L"Software\\Vek", L"", L"x");
    EXPECT_EQ(Export(L"HKEY_CURRENT_USER", L"Software\\Vek"), L"Windows Registry Editor Version 5.00\n\n"
                                                              L"[HKEY_CURRENT_USER\\Software\\Vek]\n"
                                                              L"\"A\"=dword:0000000a\n"
                                                              L"@=\"x\"\n");
}

TEST_F(RegistryExport, SubkeysFollowDepthFirst) {
    // Writing to Inner also creates B, which has no values of its own; it must still get a block
    // with just its heading.
    RegWriteString(HKEY_CURRENT_USER, L"Software\\Vek\\B\\Inner", L"v", L"1");
    RegWriteString(HKEY_CURRENT_USER, L"Software\\Vek\\A", L"v", L"2");
    const std::wstring text = Export(L"HKEY_CURRENT_USER", L"Software\\Vek");
    const size_t top = text.find(L"[HKEY_CURRENT_USER\\Software\\Vek]\n");
    const size_t inner = text.find(L"[HKEY_CURRENT_USER\\Software\\Vek\\B\\Inner]\n\"v\"=\"1\"\n");
    const size_t b = text.find(L"[HKEY_CURRENT_USER\\Software\\Vek\\B]\n");
    const size_t a = text.find(L"[HKEY_CURRENT_USER\\Software\\Vek\\A]\n\"v\"=\"2\"\n");
    ASSERT_NE(top, std::wstring::npos);
    ASSERT_NE(inner, std::wstring::npos);
    ASSERT_NE(b, std::wstring::npos);
    ASSERT_NE(a, std::wstring::npos);
    EXPECT_LT(top, b);
    EXPECT_LT(b, inner); // a key's block comes before its subkeys' blocks
    EXPECT_EQ(text.find(L"Error"), std::wstring::npos);
    // Lines end in a single line feed throughout, with no carriage return.
    EXPECT_EQ(text.find(L'\r'), std::wstring::npos);
}

TEST_F(RegistryExport, StringsAreEscapedSoThatTheyReadBack) {
    // Backslashes and quotes each get a backslash in front, in names as well as in data; otherwise
    // a quote would end the text early when read back.
    RegWriteString(HKEY_CURRENT_USER, L"Software\\Vek", L"Path", L"C:\\Films\\\"new\"");
    RegWriteString(HKEY_CURRENT_USER, L"Software\\Vek", L"Na\"me\\", L"v");
    RegWriteString(HKEY_CURRENT_USER, L"Software\\Vek", L"Lines", L"a\nb");
    const std::wstring text = Export(L"HKEY_CURRENT_USER", L"Software\\Vek");
    EXPECT_NE(text.find(L"\"Path\"=\"C:\\\\Films\\\\\\\"new\\\"\"\n"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"\"Na\\\"me\\\\\"=\"v\"\n"), std::wstring::npos) << text;
    // A line break inside a value goes in the hex form: 61 00 0a 00 62 00 00 00.
    EXPECT_NE(text.find(L"\"Lines\"=hex(1):61,00,0a,00,62,00,00,00,\n"), std::wstring::npos) << text;
}

TEST_F(RegistryExport, ByteListsBreakAfter22ThenEvery21Bytes) {
    std::vector<BYTE> bytes(23);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = BYTE(i);
    // Exactly 22 bytes still fit on the first line, so no break follows; the 23rd brings the
    // backslash and line feed and starts the next line. The comma after the last byte is always
    // there.
    EXPECT_EQ(FormatRegistryValue(REG_BINARY, bytes.data(), 22),
              L"hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,");
    EXPECT_EQ(FormatRegistryValue(REG_BINARY, bytes.data(), 23),
              L"hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n16,");
    // 44 bytes: breaks fall after byte 22 and after byte 43 (22 + 21), leaving one byte on the
    // third line, hence two line feeds.
    std::vector<BYTE> long_(22 + 21 + 1, 0xAB);
    const std::wstring text = FormatRegistryValue(REG_BINARY, long_.data(), DWORD(long_.size()));
    EXPECT_EQ(std::count(text.begin(), text.end(), L'\n'), 2);
    // Empty data gives the bare prefix, and the null pointer is allowed with size 0.
    EXPECT_EQ(FormatRegistryValue(REG_BINARY, nullptr, 0), L"hex:");
}

TEST_F(RegistryExport, StringTypesInHexAreUtf16) {
    // The literal adds its own null to the written one, which makes the double null that ends a
    // REG_MULTI_SZ. Its five characters come out as ten bytes, two for each, whatever the size of
    // wchar_t in memory.
    const wchar_t multi[] = L"a\0b\0";
    EXPECT_EQ(FormatRegistryValue(REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof multi),
              L"hex(7):61,00,00,00,62,00,00,00,00,00,");
    const wchar_t expand[] = L"%x%";
    EXPECT_EQ(FormatRegistryValue(REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expand), sizeof expand),
              L"hex(2):25,00,78,00,25,00,00,00,");
    const ULONGLONG q = 1;
    // Types past 9 are written in hexadecimal, as the importer reads them.
    EXPECT_EQ(FormatRegistryValue(REG_QWORD, reinterpret_cast<const BYTE*>(&q), sizeof q),
              L"hex(b):01,00,00,00,00,00,00,00,");
    const BYTE one = 1;
    // A REG_DWORD that is not four bytes long cannot be written as dword:, so it falls back to the
    // hex form with its type number and keeps the data as it is.
    EXPECT_EQ(FormatRegistryValue(REG_DWORD, &one, 1), L"hex(4):01,");
    EXPECT_EQ(FormatRegistryValue(REG_NONE, &one, 1), L"hex(0):01,");
}

TEST_F(RegistryExport, MissingKeysAndUnknownRootsAreFailures) {
    EXPECT_EQ(Export(L"HKEY_CURRENT_USER", L"Software\\Missing", false),
              L"Windows Registry Editor Version 5.00\n\nError\n");
    // Roots are known by their full names only; the short form HKCU fails just like a missing key.
    EXPECT_EQ(Export(L"HKCU", L"Software", false), L"Windows Registry Editor Version 5.00\n\nError\n");
    // Called directly and not through Export, since here no file can be created and there is
    // nothing to read back.
    EXPECT_FALSE(
        ExportRegistryKey(L"HKEY_CURRENT_USER", L"Software", scratch_.Path(L"no/such/folder/x.reg")));
}

TEST_F(RegistryExport, AWholeRootWithoutSubkeyPath) {
    RegWriteString(HKEY_CURRENT_USER, L"Top", L"v", L"1");
    const std::wstring text = Export(L"HKEY_CURRENT_USER", L"");
    // With an empty subkey the heading is the root's name alone, without a trailing backslash. The
    // next check wants a blank line before the subkey's block.
    EXPECT_EQ(text.rfind(L"Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER]\n", 0), 0u) << text;
    EXPECT_NE(text.find(L"\n\n[HKEY_CURRENT_USER\\Top]\n\"v\"=\"1\"\n"), std::wstring::npos);
}

} // namespace
