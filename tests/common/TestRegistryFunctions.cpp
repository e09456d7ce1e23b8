/*
 * Exercises the registry string, dword, binary and option helpers, then the file-association
 * functions built on the same store. Tests seed values through the helpers under test or through a
 * raw writer, which can store types and sizes the helpers would not produce, and then check return
 * code, output and stored bytes. Success is 1 and failure 0 for most calls, and what happens to
 * the output on failure differs between helpers, so both are checked. The association tests follow
 * one extension through claim and undo, with the previous owner's ProgID parked in a backup value
 * beside the default.
 */
#include "common/AssociationFunctions.h"
#include "common/RegistryFunctions.h"

#include "UtilityTestSupport.h"

#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using namespace Yul;

class RegistryFunctions : public utiltest::MemoryRegistryTest {
protected:
    // Stores the bytes exactly as given, without adding a terminator, so a test can create empty,
    // unterminated or oddly typed values. The asserts return only from this helper; the calling
    // test carries on after a failure here.
    static void SetRaw(HKEY root, const wchar_t* subkey, const wchar_t* name, DWORD type, const void* data,
                       DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(root, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Queries with no data buffer, so only type and size come back and a value holding zero bytes
    // still counts as present. When the key itself cannot be opened the function returns before
    // touching the two outputs.
    static bool ValueExists(HKEY root, const wchar_t* subkey, const wchar_t* name, DWORD* type = nullptr,
                            DWORD* size = nullptr) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        DWORD t = 0, s = 0;
        const bool found = RegQueryValueExW(key, name, nullptr, &t, nullptr, &s) == ERROR_SUCCESS;
        RegCloseKey(key);
        if (type) *type = t;
        if (size) *size = s;
        return found;
    }
};

TEST_F(RegistryFunctions, WriteCreatesMissingParentsAndReadsBack) {
    ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, L"Software\\X\\Deep\\Er", L"Name", L"value"), 1);
    std::wstring out;
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, L"Software\\X\\Deep\\Er", L"Name", out), 1);
    EXPECT_EQ(out, L"value");
    DWORD type = 0, size = 0;
    ASSERT_TRUE(ValueExists(HKEY_CURRENT_USER, L"Software\\X\\Deep\\Er", L"Name", &type, &size));
    EXPECT_EQ(type, REG_SZ);
    // Five characters plus the terminator: the stored size counts the closing zero.
    EXPECT_EQ(size, 6 * sizeof(wchar_t));
    // An empty name addresses the key's default value, for writing as well as reading.
    EXPECT_EQ(RegWriteString(HKEY_CURRENT_USER, L"Software\\X", L"", L"default"), 1);
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, L"Software\\X", L"", out), 1);
    EXPECT_EQ(out, L"default");
}

TEST_F(RegistryFunctions, ReadsLeaveOutputsAloneOnFailure) {
    std::wstring out = L"untouched";
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, L"Software\\Missing", L"Name", out), 0);
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, L"Software\\Missing", L"Name", out), 0);
    EXPECT_EQ(out, L"untouched");
    // Unlike the two readers above, this one does overwrite the output on failure, with the
    // fallback, and reports the miss through its result.
    EXPECT_FALSE(RegReadStringOrDefault(L"Software\\Missing", L"Name", out, L"fallback"));
    EXPECT_EQ(out, L"fallback");
    // An empty value (no bytes at all) counts as missing.
    SetRaw(HKEY_CURRENT_USER, L"Software\\X", L"Empty", REG_SZ, nullptr, 0);
    out = L"untouched";
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, L"Software\\X", L"Empty", out), 0);
    EXPECT_EQ(out, L"untouched");
}

TEST_F(RegistryFunctions, StringReadsTakeAnyTypeUpToTheFirstZero) {
    // The literal's own closing zero supplies the second terminator a multi-string needs: 5 + 1 +
    // 6 + 1 + 1 = 14 characters in sizeof. Reading stops at the first zero, so only "first" comes
    // back.
    const wchar_t multi[] = L"first\0second\0";
    SetRaw(HKEY_CURRENT_USER, L"Software\\X", L"Multi", REG_MULTI_SZ, multi, sizeof multi);
    std::wstring out;
    EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, L"Software\\X", L"Multi", out), 1);
    EXPECT_EQ(out, L"first");
    // Initialised from single characters, so there is no closing zero in the stored data. The
    // reader must end the text by the value's size, not by searching for a zero.
    const wchar_t unterminated[] = {L'a', L'b'};
    SetRaw(HKEY_CURRENT_USER, L"Software\\X", L"Raw", REG_BINARY, unterminated, sizeof unterminated);
    EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, L"Software\\X", L"Raw", out, TRUE), 1);
    EXPECT_EQ(out, L"ab");
}

TEST_F(RegistryFunctions, RootNamesAndPaths) {
    ASSERT_EQ(RegWriteString(HKEY_CURRENT_USER, L"Software\\X", L"Name", L"v"), 1);
    ASSERT_EQ(RegWriteString(HKEY_LOCAL_MACHINE, L"Top", L"Name", L"machine"), 1);
    std::wstring out;
    EXPECT_EQ(RegReadStringByPath(L"HKEY_CURRENT_USER\\Software\\X\\Name", out), 1);
    EXPECT_EQ(out, L"v");
    EXPECT_EQ(RegReadStringByPath(L"HKEY_LOCAL_MACHINE\\Top\\Name", out), 1);
    EXPECT_EQ(out, L"machine");
    // Root names match only in full and in upper case: the HKCU short form and the lower-case
    // spelling both give 0. A root with no key and value name behind it is refused as well.
    EXPECT_EQ(RegReadStringByPath(L"HKCU\\Software\\X\\Name", out), 0);
    EXPECT_EQ(RegReadStringByPath(L"hkey_current_user\\Software\\X\\Name", out), 0);
    EXPECT_EQ(RegReadStringByPath(L"HKEY_CURRENT_USER", out), 0);
    EXPECT_EQ(RegReadStringByRootName(L"HKEY_CURRENT_USER", L"Software\\X", L"Name", out), 1);
    EXPECT_EQ(RootKeyFromName(L"HKEY_DYN_DATA"), HKEY_DYN_DATA);
    EXPECT_EQ(RootKeyFromName(L"HKEY_NOPE"), nullptr);
}

TEST_F(RegistryFunctions, RegReadDword) {
    RegWriteDword(HKEY_CURRENT_USER, L"Software\\X", L"Dword", 0x12345678);
    // Any four-byte value is accepted whatever its type. The bytes are taken in memory order, so
    // 1, 2, 3, 4 reads as 0x04030201 on a little-endian machine.
    const BYTE four[] = {1, 2, 3, 4};
    SetRaw(HKEY_CURRENT_USER, L"Software\\X", L"Binary4", REG_BINARY, four, sizeof four);
    const BYTE two[] = {0xAA, 0xBB};
    SetRaw(HKEY_CURRENT_USER, L"Software\\X", L"Binary2", REG_BINARY, two, sizeof two);
    RegWriteString(HKEY_CURRENT_USER, L"Software\\X", L"Text", L"long text");
    int value = 0;
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, L"Software\\X", L"Dword", &value, 7), 1);
    EXPECT_EQ(value, 0x12345678);
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, L"Software\\X", L"Binary4", &value, 7), 1);
    EXPECT_EQ(value, 0x04030201);
    // Nine characters and a terminator exceed the four bytes of an int, so the read fails and the
    // default 7 is stored, just as for a missing value.
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, L"Software\\X", L"Text", &value, 7), 0);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, L"Software\\X", L"Missing", &value, -3), 0);
    EXPECT_EQ(value, -3);
    // A shorter value lands over the default's low bytes.
    EXPECT_EQ(RegReadDword(HKEY_CURRENT_USER, L"Software\\X", L"Binary2", &value, 0x11111111), 1);
    // AA BB replace the two low bytes of 0x11111111 and the upper half of the default stays,
    // giving 0x1111BBAA. The call still reports 1, so success does not mean that four bytes were
    // read.
    EXPECT_EQ(value, 0x1111BBAA);
}

TEST_F(RegistryFunctions, RegReadBinaryHandsOverAMallocBuffer) {
    const BYTE data[] = {9, 8, 7, 6, 5};
    SetRaw(HKEY_CURRENT_USER, L"Software\\X", L"Bin", REG_BINARY, data, sizeof data);
    BYTE* buffer = nullptr;
    DWORD size = 0;
    ASSERT_EQ(RegReadBinary(HKEY_CURRENT_USER, L"Software\\X", L"Bin", &buffer, &size), 1);
    ASSERT_EQ(size, sizeof data);
    EXPECT_EQ(std::memcmp(buffer, data, size), 0);
    // The caller owns the buffer after a successful read and has to release it with free.
    std::free(buffer);
    // Cleared so that the null check below speaks about the failed read and not about the pointer
    // just freed.
    buffer = nullptr;
    EXPECT_EQ(RegReadBinary(HKEY_CURRENT_USER, L"Software\\X", L"Missing", &buffer, &size), 0);
    EXPECT_EQ(buffer, nullptr);
    SetRaw(HKEY_CURRENT_USER, L"Software\\X", L"Empty", REG_BINARY, nullptr, 0);
    EXPECT_EQ(RegReadBinary(HKEY_CURRENT_USER, L"Software\\X", L"Empty", &buffer, &size), 0);
}

TEST_F(RegistryFunctions, OptionMultiStringHasOneTerminator) {
    ASSERT_EQ(RegWriteOptionMultiString(L"EQ", L""), 1);
    DWORD type = 0, size = 0;
    // The path is in capitals here and in mixed case further down, yet both reach the same key:
    // key names are compared without regard to case.
    ASSERT_TRUE(ValueExists(HKEY_CURRENT_USER, L"SOFTWARE\\QUINDLE\\VEKPLAYER\\OPTION", L"EQ", &type, &size));
    EXPECT_EQ(type, REG_MULTI_SZ);
    // Empty text is stored as one terminator, not as zero bytes, which the string readers would
    // treat as missing.
    EXPECT_EQ(size, sizeof(wchar_t));
    ASSERT_EQ(RegWriteOptionMultiString(L"EQ", L"1,2,3"), 1);
    ValueExists(HKEY_CURRENT_USER, L"Software\\Quindle\\VekPlayer\\Option", L"EQ", &type, &size);
    // Five characters plus a single zero. A conventional multi-string would end in two zeros and
    // take seven, so code that relies on the double terminator cannot read this value as it
    // stands.
    EXPECT_EQ(size, 6 * sizeof(wchar_t));
}

TEST_F(RegistryFunctions, DeleteValueAndClassesRoot) {
    RegWriteString(HKEY_CLASSES_ROOT, L".vektest", L"", L"Some.ProgId");
    EXPECT_EQ(GetClassesRootDefault(L".vektest"), L"Some.ProgId");
    // A missing key and a missing default both read as empty text, so this function cannot tell
    // them apart; tests that care use ValueExists.
    EXPECT_EQ(GetClassesRootDefault(L".vekmissing"), L"");
    EXPECT_EQ(RegDeleteValueByName(HKEY_CLASSES_ROOT, L".vektest", L""), 1);
    EXPECT_EQ(GetClassesRootDefault(L".vektest"), L"");
    // The second delete finds nothing left to remove and answers 0.
    EXPECT_EQ(RegDeleteValueByName(HKEY_CLASSES_ROOT, L".vektest", L""), 0);
}

// Adds nothing to the fixture; it gives the association tests a suite name of their own.
class Association : public RegistryFunctions {};

TEST_F(Association, RegisterProgIdWritesTheFourKeys) {
    ASSERT_EQ(RegisterProgId(L".avi", L"AVI video", L"/opt/vek/vek,3", L"\"/opt/vek/vek\" \"%1\""), 1);
    // The ProgID is the player's name with the extension, dot included, appended: ".avi" becomes
    // "VekPlayer.avi".
    EXPECT_EQ(GetClassesRootDefault(L"VekPlayer.avi"), L"AVI video");
    EXPECT_EQ(GetClassesRootDefault(L"VekPlayer.avi\\DefaultIcon"), L"/opt/vek/vek,3");
    // The default of the shell key names the verb to run, and must match the subkey that holds the
    // command.
    EXPECT_EQ(GetClassesRootDefault(L"VekPlayer.avi\\shell"), L"open");
    EXPECT_EQ(GetClassesRootDefault(L"VekPlayer.avi\\shell\\open\\command"), L"\"/opt/vek/vek\" \"%1\"");
    ASSERT_EQ(RegisterEnqueueVerb(L".avi", L"Add to playlist", L"\"/opt/vek/vek\" /add \"%1\""), 1);
    EXPECT_EQ(GetClassesRootDefault(L"VekPlayer.avi\\shell\\Enqueue"), L"Add to playlist");
    EXPECT_EQ(GetClassesRootDefault(L"VekPlayer.avi\\shell\\Enqueue\\Command"),
              L"\"/opt/vek/vek\" /add \"%1\"");
}

TEST_F(Association, AssociateAndUndoKeepTheForeignOwner) {
    // No key at all: the key is made, no backup.
    ASSERT_EQ(AssociateExtension(L".vekone"), 1);
    EXPECT_EQ(GetClassesRootDefault(L".vekone"), L"VekPlayer.vekone");
    EXPECT_FALSE(ValueExists(HKEY_CLASSES_ROOT, L".vekone", L"VekPlayer_bak"));
    // Already ours: nothing written.
    ASSERT_EQ(AssociateExtension(L".vekone"), 1);
    EXPECT_FALSE(ValueExists(HKEY_CLASSES_ROOT, L".vekone", L"VekPlayer_bak"));
    // Undo without backup leaves an empty default.
    ASSERT_EQ(UnassociateExtension(L".vekone"), 1);
    // The default value is emptied, not deleted. ValueExists is needed to show this, since the
    // text read back would be empty either way.
    EXPECT_TRUE(ValueExists(HKEY_CLASSES_ROOT, L".vekone", L""));
    EXPECT_EQ(GetClassesRootDefault(L".vekone"), L"");

    // Owned by another program: its ProgID is kept and given back.
    RegWriteString(HKEY_CLASSES_ROOT, L".vektwo", L"", L"Other.Player");
    ASSERT_EQ(AssociateExtension(L".vektwo"), 1);
    std::wstring backup;
    EXPECT_EQ(ReadClassesRootString(L".vektwo", L"VekPlayer_bak", backup), 1);
    EXPECT_EQ(backup, L"Other.Player");
    ASSERT_EQ(UnassociateExtension(L".vektwo"), 1);
    EXPECT_EQ(GetClassesRootDefault(L".vektwo"), L"Other.Player");
    // The backup must go once it has been given back, or a later undo could restore an outdated
    // owner.
    EXPECT_FALSE(ValueExists(HKEY_CLASSES_ROOT, L".vektwo", L"VekPlayer_bak"));
}

TEST_F(Association, UndoAfterAnotherProgramTookOverOnlyDropsTheBackup) {
    RegWriteString(HKEY_CLASSES_ROOT, L".vekthree", L"", L"Other.Player");
    ASSERT_EQ(AssociateExtension(L".vekthree"), 1);
    // The default no longer names our ProgID at the time of the undo, so restoring Other.Player
    // would take the extension away from its present owner. Only the stale backup is removed.
    RegWriteString(HKEY_CLASSES_ROOT, L".vekthree", L"", L"Third.Player");
    ASSERT_EQ(UnassociateExtension(L".vekthree"), 1);
    EXPECT_EQ(GetClassesRootDefault(L".vekthree"), L"Third.Player");
    EXPECT_FALSE(ValueExists(HKEY_CLASSES_ROOT, L".vekthree", L"VekPlayer_bak"));
}

TEST_F(Association, AnEmptyForeignDefaultIsKeptAsEmptyText) {
    RegWriteString(HKEY_CLASSES_ROOT, L".vekfour", L"", L"");
    ASSERT_EQ(AssociateExtension(L".vekfour"), 1);
    // An existing but empty default still produces a backup, unlike the missing default of .vekone
    // above. Only the presence of the value shows the difference.
    EXPECT_TRUE(ValueExists(HKEY_CLASSES_ROOT, L".vekfour", L"VekPlayer_bak"));
    ASSERT_EQ(UnassociateExtension(L".vekfour"), 1);
    EXPECT_EQ(GetClassesRootDefault(L".vekfour"), L"");
}

} // namespace
