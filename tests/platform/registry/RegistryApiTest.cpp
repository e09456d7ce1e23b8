// The registry API's results and error codes, on the in-memory backend.

#include "RegistryTestUtil.h"

#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <thread>

using namespace regtest;

namespace {

class RegistryApi : public ::testing::Test {
protected:
    // Switching to the memory backend throws away what was written before, so each test starts
    // without the keys of the last one. It is done again afterwards, so nothing is left for other
    // suites.
    void SetUp() override { vek::registry::UseMemoryBackend(true); }
    void TearDown() override { vek::registry::UseMemoryBackend(true); }
};

TEST_F(RegistryApi, CreateMakesNestedKeysAndReportsDisposition) {
    HKEY k = nullptr;
    DWORD disp = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\QUINDLE\\VekPlayer", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &k, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
    RegCloseKey(k);
    // The same path in other letter cases and with a separator at the end must find the key and
    // not make a second one.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"software\\quindle\\VEKPLAYER\\", 0, nullptr, 0, KEY_READ,
                              nullptr, &k, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
    RegCloseKey(k);
    // Intermediate keys exist and keep the case they were created with.
    HKEY soft = Open(HKEY_CURRENT_USER, L"SOFTWARE");
    wchar_t name[32];
    DWORD cch = 32;
    // The name comes back as it was first created, although the second call spelled it in lower
    // case. On return cch is the length without the terminator.
    ASSERT_EQ(RegEnumKeyExW(soft, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(name, cch), L"QUINDLE");
    RegCloseKey(soft);
}

TEST_F(RegistryApi, OpenPathRules) {
    RegCloseKey(Create(HKEY_CURRENT_USER, L"A\\B"));
    RegCloseKey(Create(HKEY_CLASSES_ROOT, L"Media Type"));
    // Opening by path: which spellings are accepted, and which error each bad one gives.
    struct Case {
        HKEY root;
        const wchar_t* path;
        LSTATUS expected;
    } cases[] = {
        {HKEY_CURRENT_USER, L"a\\b", ERROR_SUCCESS},
        {HKEY_CURRENT_USER, L"A\\B\\\\", ERROR_SUCCESS}, // trailing separators are ignored
        {HKEY_CURRENT_USER, L"A\\C", ERROR_FILE_NOT_FOUND},
        {HKEY_CURRENT_USER, L"A\\\\B", ERROR_BAD_PATHNAME},  // empty name inside
        {HKEY_CURRENT_USER, L"\\A\\B", ERROR_BAD_PATHNAME},  // leading separator
        {HKEY_CLASSES_ROOT, L"\\Media Type", ERROR_SUCCESS}, // ... accepted under HKCR
        {HKEY_LOCAL_MACHINE, L"A", ERROR_FILE_NOT_FOUND},    // hives are separate
        {HKEY_DYN_DATA, L"A", ERROR_INVALID_HANDLE},
        {reinterpret_cast<HKEY>(0x12345678), L"A", ERROR_INVALID_HANDLE},
        {nullptr, L"A", ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        // Starts as a value that is not null, so the check after a failed open proves that the
        // call itself set the handle to null.
        HKEY k = reinterpret_cast<HKEY>(1);
        LSTATUS r = RegOpenKeyExW(c.root, c.path, 0, KEY_READ, &k);
        // The paths are plain ASCII, so copying them character by character gives a readable
        // message.
        EXPECT_EQ(r, c.expected) << std::string(c.path, c.path + std::wcslen(c.path));
        if (r == ERROR_SUCCESS) {
            EXPECT_NE(k, nullptr);
            RegCloseKey(k);
        } else if (r == ERROR_FILE_NOT_FOUND) {
            EXPECT_EQ(k, nullptr);
        }
    }
    HKEY k = nullptr;
    // The key exists, so the missing place for the result is the only reason to fail.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"A", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    // Creating follows the same rule for a leading separator as opening does.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_BAD_PATHNAME);
    // 256 characters are one too many for a key name; after pop_back the 255 left are accepted.
    std::wstring longName(256, L'n');
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, longName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                              nullptr),
              ERROR_INVALID_PARAMETER);
    longName.pop_back();
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, longName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
}

TEST_F(RegistryApi, EmptySubKeyGivesPredefinedOrNewHandle) {
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &k), ERROR_SUCCESS);
    // No new handle is made for a predefined key: the caller gets the constant itself.
    EXPECT_EQ(k, HKEY_CURRENT_USER);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"", 0, KEY_READ, &k), ERROR_SUCCESS);
    EXPECT_EQ(k, HKEY_CURRENT_USER);
    HKEY a = Create(HKEY_CURRENT_USER, L"A");
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyExW(a, L"", 0, KEY_READ, &again), ERROR_SUCCESS);
    // An opened key gives a second, independent handle that has to be closed on its own, so
    // closing it leaves a usable.
    EXPECT_NE(again, a);
    EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
    // The legacy form hands back the same handle.
    ASSERT_EQ(RegOpenKeyW(a, nullptr, &again), ERROR_SUCCESS);
    // Nothing new was opened here, so the two variables share one handle and one close. That is
    // why the second RegCloseKey(a) below fails.
    EXPECT_EQ(again, a);
    EXPECT_EQ(RegCloseKey(a), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(a), ERROR_INVALID_HANDLE);
    // Closing a predefined key succeeds, so callers needn't tell it from an opened one.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    // Predefined keys are negative as 32-bit numbers; opened keys are not.
    EXPECT_LT(static_cast<LONG>(reinterpret_cast<uintptr_t>(HKEY_CLASSES_ROOT)), 0);
    HKEY b = Create(HKEY_CURRENT_USER, L"B");
    // Code that keeps handles as 32-bit numbers can tell the two kinds apart by their sign, so
    // opened handles must stay in the positive range.
    EXPECT_GT(static_cast<LONG>(reinterpret_cast<uintptr_t>(b)), 0);
    RegCloseKey(b);
}

// Rights belong to the handle and not to the key: ro and wo refer to the same key and are allowed
// different things.
TEST_F(RegistryApi, AccessRightsOfTheHandleAreEnforced) {
    RegCloseKey(Create(HKEY_CURRENT_USER, L"K"));
    HKEY ro = nullptr, wo = nullptr;
    // The 64-bit view flag is accepted along with the rights and doesn't get in the way of
    // opening.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"K", 0, KEY_READ | KEY_WOW64_64KEY, &ro), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"K", 0, KEY_SET_VALUE, &wo), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(ro, L"x", 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetDword(wo, L"x", 1), ERROR_SUCCESS);
    // The value exists by now, as the read through ro shows next, so the refusal comes from the
    // missing query right.
    EXPECT_EQ(ReadValue(wo, L"x").status, ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadValue(ro, L"x").status, ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(ro, L"x"), ERROR_ACCESS_DENIED);
    wchar_t name[8];
    DWORD cch = 8;
    // Enumerating is a right of its own, which a handle opened only for setting values lacks.
    EXPECT_EQ(RegEnumKeyExW(wo, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
    // Creating below a handle does not depend on its rights.
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExW(ro, L"Sub", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), ERROR_SUCCESS);
    RegCloseKey(sub);
    RegCloseKey(ro);
    RegCloseKey(wo);
}

TEST_F(RegistryApi, ValueTypesRoundTrip) {
    HKEY k = Create(HKEY_CURRENT_USER, L"Types");
    const uint64_t q = 0x0123456789abcdefull;
    const BYTE be[4] = {0, 0, 1, 2};
    std::vector<BYTE> binary;
    for (int i = 0; i < 256; ++i)
        binary.push_back(static_cast<BYTE>(i));
    // The length is given because the text contains zeros: "one", "two", their terminators and the
    // final one make 9 characters.
    std::wstring multi(L"one\0two\0\0", 9);
    // The be and qword entries are built from pairs of pointers, so they hold the bytes exactly as
    // they lie in memory; no byte order is applied to them.
    struct Case {
        const wchar_t* name;
        DWORD type;
        std::vector<BYTE> data;
    } cases[] = {
        {L"sz", REG_SZ, Bytes(L"text \u00e9\U0001F600")},
        {L"expand", REG_EXPAND_SZ, Bytes(L"%HOME%/x")},
        {L"multi", REG_MULTI_SZ, Bytes(multi, false)},
        {L"dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {L"be", REG_DWORD_BIG_ENDIAN, {be, be + 4}},
        {L"qword", REG_QWORD, {reinterpret_cast<const BYTE*>(&q), reinterpret_cast<const BYTE*>(&q) + 8}},
        {L"binary", REG_BINARY, binary},
        {L"none", REG_NONE, {}},
        {L"emptybinary", REG_BINARY, {}},
    };
    for (const Case& c : cases) {
        // An empty value is stored with a null pointer and size 0, which is allowed for each of
        // the types used here.
        ASSERT_EQ(RegSetValueExW(k, c.name, 0, c.type, c.data.empty() ? nullptr : c.data.data(),
                                 static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS);
    }
    // Read back only after all of them are stored, so a value that damaged an earlier one would be
    // noticed.
    for (const Case& c : cases) {
        Read r = ReadValue(k, c.name);
        EXPECT_EQ(r.status, ERROR_SUCCESS);
        EXPECT_EQ(r.type, c.type);
        EXPECT_EQ(r.data, c.data);
    }
    RegCloseKey(k);
}

TEST_F(RegistryApi, StringSizesAreBytesOfWideCharacters) {
    HKEY k = Create(HKEY_CURRENT_USER, L"S");
    ASSERT_EQ(SetString(k, L"v", L"abc"), ERROR_SUCCESS);
    DWORD size = 0, type = 0;
    ASSERT_EQ(RegQueryValueExW(k, L"v", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    // Three letters and the terminator. A null buffer asks only for the size, and the call
    // succeeds.
    EXPECT_EQ(size, 4 * sizeof(wchar_t));
    EXPECT_EQ(size / sizeof(wchar_t), 4u); // characters with the terminator
    // A string stored without its terminator gets one.
    std::wstring raw = L"abc";
    ASSERT_EQ(RegSetValueExW(k, L"raw", 0, REG_SZ, reinterpret_cast<const BYTE*>(raw.data()),
                             static_cast<DWORD>(raw.size() * sizeof(wchar_t))),
              ERROR_SUCCESS);
    Read r = ReadValue(k, L"raw");
    // Three characters were passed in and four come back.
    EXPECT_EQ(r.data.size(), 4 * sizeof(wchar_t));
    EXPECT_EQ(r.Text(), L"abc");
    // Null data with a size is the caller's fault, as on Windows.
    EXPECT_EQ(RegSetValueExW(k, L"bad", 0, REG_SZ, nullptr, 4), ERROR_NOACCESS);
    // Null with size 0 is valid and stores nothing: the missing terminator is not added to a
    // string that has no bytes.
    EXPECT_EQ(RegSetValueExW(k, L"empty", 0, REG_SZ, nullptr, 0), ERROR_SUCCESS);
    EXPECT_TRUE(ReadValue(k, L"empty").data.empty());
    RegCloseKey(k);
}

TEST_F(RegistryApi, QueryBufferSizes) {
    HKEY k = Create(HKEY_CURRENT_USER, L"Q");
    ASSERT_EQ(SetString(k, L"v", L"hello"), ERROR_SUCCESS);
    // "hello" and its terminator.
    const DWORD needed = 6 * sizeof(wchar_t);
    struct Case {
        DWORD size;
        LSTATUS expected;
    } cases[] = {{0, ERROR_MORE_DATA},
                 {1, ERROR_MORE_DATA},
                 {needed - 1, ERROR_MORE_DATA},
                 {needed, ERROR_SUCCESS},
                 {needed + 8, ERROR_SUCCESS}};
    for (const Case& c : cases) {
        // Filled with a marker byte and made 8 bytes longer than the value, so a write past the
        // data or into a buffer that is too small leaves a trace.
        std::vector<BYTE> buf(needed + 8, 0xCD);
        DWORD size = c.size, type = 0;
        EXPECT_EQ(RegQueryValueExW(k, L"V", nullptr, &type, buf.data(), &size), c.expected) << c.size;
        // The needed size comes back in each case: when the buffer was too small, so that the
        // caller can try again, and when it was larger than the data.
        EXPECT_EQ(size, needed) << c.size;
        EXPECT_EQ(type, REG_SZ);
        if (c.expected == ERROR_MORE_DATA) {
            EXPECT_EQ(buf[0], 0xCD) << "buffer written on ERROR_MORE_DATA";
        } else {
            EXPECT_EQ(buf[needed], 0xCD) << "written past the data";
            EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(buf.data())), L"hello");
        }
    }
    // Missing value: ERROR_FILE_NOT_FOUND; a size query gets 0, a read keeps the size.
    DWORD size = 77;
    EXPECT_EQ(RegQueryValueExW(k, L"missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // 77 was only a marker; the size query must replace it.
    EXPECT_EQ(size, 0u);
    BYTE b[4];
    size = sizeof(b);
    EXPECT_EQ(RegQueryValueExW(k, L"missing", nullptr, nullptr, b, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(size, sizeof(b));
    // A buffer without a size can't be filled, so it is refused. With both left out the call only
    // tests whether the value exists.
    EXPECT_EQ(RegQueryValueExW(k, L"v", nullptr, nullptr, b, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(k, L"v", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    RegCloseKey(k);
}

TEST_F(RegistryApi, NamesIgnoreCaseAndKeepIt) {
    HKEY k = Create(HKEY_CURRENT_USER, L"N");
    ASSERT_EQ(SetDword(k, L"VolumeLevel", 1), ERROR_SUCCESS);
    // Writes to the value made one line above: the data becomes 2 and the name keeps its first
    // spelling.
    ASSERT_EQ(SetDword(k, L"VOLUMELEVEL", 2), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(k, L"\u00e9t\u00e9", 3), ERROR_SUCCESS); // "été"
    // Case is ignored beyond ASCII too: É finds é.
    EXPECT_EQ(ReadValue(k, L"\u00c9T\u00c9").status, ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // Three writes but two values, since VolumeLevel was written twice.
    EXPECT_EQ(values, 2u);
    wchar_t name[32];
    DWORD cch = 32;
    ASSERT_EQ(RegEnumValueW(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(name, cch), L"VolumeLevel");
    Read r = ReadValue(k, L"volumelevel");
    DWORD v;
    std::memcpy(&v, r.data.data(), 4);
    EXPECT_EQ(v, 2u);
    // Value names may have 16383 characters, far more than the 255 of a key name; this one is one
    // too long until pop_back.
    std::wstring longName(16384, L'v');
    EXPECT_EQ(SetDword(k, longName.c_str(), 1), ERROR_INVALID_PARAMETER);
    longName.pop_back();
    EXPECT_EQ(SetDword(k, longName.c_str(), 1), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueW(k, longName.c_str()), ERROR_SUCCESS);
    // The default value: a null or empty name.
    ASSERT_EQ(SetString(k, nullptr, L"def"), ERROR_SUCCESS);
    // Written with a null name and read with an empty one: both mean the same value.
    EXPECT_EQ(ReadValue(k, L"").Text(), L"def");
    RegCloseKey(k);
}

TEST_F(RegistryApi, EnumerationOrderAndEnd) {
    HKEY k = Create(HKEY_CURRENT_USER, L"E");
    for (const wchar_t* n : {L"b", L"A", L"_x", L"c"})
        RegCloseKey(Create(k, n));
    for (const wchar_t* n : {L"zeta", L"Alpha", L"mid"})
        SetDword(k, n, 0);
    std::vector<std::wstring> keys, values;
    wchar_t name[16];
    for (DWORD i = 0;; ++i) {
        // Has to be set anew on each pass, because the call replaces the room of the buffer with
        // the length of the name.
        DWORD cch = 16;
        LSTATUS r = RegEnumKeyExW(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        // The index one past the last item ends the loop; any other failure stops the test and
        // can't turn it into an endless loop.
        if (r == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(r, ERROR_SUCCESS);
        keys.emplace_back(name, cch);
    }
    for (DWORD i = 0;; ++i) {
        DWORD cch = 16;
        LSTATUS r = RegEnumValueW(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(r, ERROR_SUCCESS);
        values.emplace_back(name, cch);
    }
    // Subkeys sorted by their upper-cased names ('_' sorts after 'Z'); values
    // in the order they were created.
    EXPECT_EQ(keys, (std::vector<std::wstring>{L"A", L"b", L"c", L"_x"}));
    EXPECT_EQ(values, (std::vector<std::wstring>{L"zeta", L"Alpha", L"mid"}));
    RegCloseKey(k);
}

TEST_F(RegistryApi, EnumerationShortBuffers) {
    HKEY k = Create(HKEY_CURRENT_USER, L"E");
    RegCloseKey(Create(k, L"Child"));
    ASSERT_EQ(SetString(k, L"Test", L"foobar"), ERROR_SUCCESS);
    // "foobar" with its terminator, in bytes.
    const DWORD dataSize = 7 * sizeof(wchar_t);

    wchar_t name[16] = L"xxxxxxxx";
    DWORD cch = 5; // "Child" needs 6
    EXPECT_EQ(RegEnumKeyExW(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    // On a name that doesn't fit, neither the count nor the buffer changes, so the caller is not
    // told how much room is needed. RegQueryInfoKeyW gives the longest name for that.
    EXPECT_EQ(cch, 5u);
    EXPECT_EQ(std::wstring(name), L"xxxxxxxx");
    cch = 6;
    EXPECT_EQ(RegEnumKeyExW(k, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // Room goes in with the terminator counted and the length comes out without it: 6 in, 5 out.
    EXPECT_EQ(cch, 5u);

    // Room for the name in characters and for the data in bytes. {5, dataSize} is the exact fit:
    // "Test" with its terminator and the whole of "foobar".
    struct Case {
        DWORD nameRoom, dataRoom;
        LSTATUS expected;
    } cases[] = {{2, 2, ERROR_MORE_DATA},  {3, 64, ERROR_MORE_DATA},     {0, 64, ERROR_MORE_DATA},
                 {16, 2, ERROR_MORE_DATA}, {5, dataSize, ERROR_SUCCESS}, {16, 64, ERROR_SUCCESS}};
    for (const Case& c : cases) {
        wchar_t vname[16] = L"xxxxxxxx";
        BYTE data[64];
        std::memset(data, 0xCD, sizeof(data));
        DWORD vcch = c.nameRoom, cb = c.dataRoom, type = 0;
        EXPECT_EQ(RegEnumValueW(k, 0, vname, &vcch, nullptr, &type, data, &cb), c.expected);
        // The data size is reported even when the call fails, and even when only the name was too
        // long; the name length is not, as checked below.
        EXPECT_EQ(cb, dataSize);
        EXPECT_EQ(type, REG_SZ);
        if (c.expected == ERROR_MORE_DATA) {
            // When either part doesn't fit, neither is written: with {16, 2} the name would have
            // had room but is left alone too.
            EXPECT_EQ(vcch, c.nameRoom);
            EXPECT_EQ(std::wstring(vname), L"xxxxxxxx");
            EXPECT_EQ(data[0], 0xCD);
        } else {
            EXPECT_EQ(vcch, 4u);
            EXPECT_EQ(std::wstring(vname), L"Test");
        }
    }
    DWORD vcch = 16;
    // The key has one value, so index 1 is already past the end.
    EXPECT_EQ(RegEnumValueW(k, 1, name, &vcch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumValueW(k, 0, nullptr, &vcch, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(k);
}

TEST_F(RegistryApi, QueryInfoMaxima) {
    HKEY k = Create(HKEY_CURRENT_USER, L"Info");
    // They start at 9 so that the sum of zero below proves that the call wrote each of them.
    DWORD subKeys = 9, maxSub = 9, values = 9, maxName = 9, maxData = 9, cls = 9;
    auto query = [&] {
        return RegQueryInfoKeyW(k, nullptr, &cls, nullptr, &subKeys, &maxSub, nullptr, &values, &maxName,
                                &maxData, nullptr, nullptr);
    };
    ASSERT_EQ(query(), ERROR_SUCCESS);
    EXPECT_EQ(subKeys + maxSub + values + maxName + maxData + cls, 0u);
    RegCloseKey(Create(k, L"short"));
    RegCloseKey(Create(k, L"a longer name"));
    ASSERT_EQ(SetString(k, nullptr, L"data"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(k, L"value one", L"first value data"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(k, L"value 2", L"second value data"), ERROR_SUCCESS);
    ASSERT_EQ(query(), ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 2u);
    // The length of "a longer name". Name lengths are characters without the terminator.
    EXPECT_EQ(maxSub, 13u);
    // The default value counts like the named ones.
    EXPECT_EQ(values, 3u);
    EXPECT_EQ(maxName, 9u);
    // "second value data" has 17 characters and its terminator. Unlike the name lengths, the data
    // size is in bytes and includes the terminator.
    EXPECT_EQ(maxData, 18 * sizeof(wchar_t));
    wchar_t cbuf[4] = L"zz";
    // A class buffer needs its size beside it, or the call can't know how much may be written.
    EXPECT_EQ(RegQueryInfoKeyW(k, cbuf, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryInfoKeyW(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_HANDLE);
    RegCloseKey(k);
}

TEST_F(RegistryApi, DeleteKeyRules) {
    HKEY parent = Create(HKEY_CURRENT_USER, L"P");
    RegCloseKey(Create(parent, L"Child\\Grand"));
    EXPECT_EQ(RegDeleteKeyW(parent, L"Child"), ERROR_ACCESS_DENIED); // has a subkey
    // The lowest key goes first; Child has no subkey after that and could be deleted as well.
    EXPECT_EQ(RegDeleteKeyW(parent, L"Child\\Grand"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(parent, L"Child\\Grand"), ERROR_FILE_NOT_FOUND);
    // Null and empty differ here: null is a bad argument, while an empty name means the key of the
    // handle, which for a predefined key is refused.
    EXPECT_EQ(RegDeleteKeyW(parent, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L""), ERROR_ACCESS_DENIED);
    // An empty name deletes the key itself; its handles then report the deletion.
    HKEY child = Open(parent, L"Child");
    // A second handle to the same key, to show that a deletion through one is seen by the other.
    HKEY other = Open(parent, L"child");
    ASSERT_EQ(SetDword(child, L"v", 1), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(child, L""), ERROR_SUCCESS);
    // The error tells a deleted key from a missing value, which would give ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(ReadValue(other, L"v").status, ERROR_KEY_DELETED);
    EXPECT_EQ(SetDword(other, L"v", 2), ERROR_KEY_DELETED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExW(other, L"x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_KEY_DELETED);
    // A new key of the same name is a different key.
    RegCloseKey(Create(parent, L"Child"));
    // The old handle stays bound to the deleted key; if handles were looked up by path, this read
    // would now find the new one.
    EXPECT_EQ(ReadValue(other, L"v").status, ERROR_KEY_DELETED);
    // Handles to a deleted key are still open and have to be closed like others.
    EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(other), ERROR_SUCCESS);
    RegCloseKey(parent);
}

TEST_F(RegistryApi, DeleteValue) {
    HKEY k = Create(HKEY_CURRENT_USER, L"V");
    SetDword(k, L"a", 1);
    SetDword(k, L"b", 2);
    // Deleting finds the name in any case, so the second attempt, spelled as it was created, finds
    // nothing. The neighbouring value "b" must not go with it.
    EXPECT_EQ(RegDeleteValueW(k, L"A"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(k, L"a"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ReadValue(k, L"a").status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ReadValue(k, L"b").status, ERROR_SUCCESS);
    RegCloseKey(k);
}

TEST_F(RegistryApi, DeleteTree) {
    HKEY k = Create(HKEY_CURRENT_USER, L"T");
    RegCloseKey(Create(k, L"s1\\s2\\s3"));
    RegCloseKey(Create(k, L"s4"));
    ASSERT_EQ(SetString(k, nullptr, L"data"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(k, L"value", 5), ERROR_SUCCESS);
    // Opened before the tree is deleted, to see what a handle three levels down reports
    // afterwards.
    HKEY deep = Open(k, L"s1\\s2\\s3");

    EXPECT_EQ(RegDeleteTreeW(k, L"s1"), ERROR_SUCCESS);
    HKEY probe = nullptr;
    EXPECT_EQ(RegOpenKeyExW(k, L"s1", 0, KEY_READ, &probe), ERROR_FILE_NOT_FOUND);
    // The deletion reaches each level below s1, not only the key that was named.
    EXPECT_EQ(ReadValue(deep, L"").status, ERROR_KEY_DELETED);
    EXPECT_EQ(ReadValue(k, L"value").status, ERROR_SUCCESS);
    // A named subkey that doesn't exist is an error, not an empty success.
    EXPECT_EQ(RegDeleteTreeW(k, L"not-here"), ERROR_FILE_NOT_FOUND);

    // Without a subkey: everything inside goes, the key stays.
    EXPECT_EQ(RegDeleteTreeW(k, nullptr), ERROR_SUCCESS);
    // Reading the values and children through k also shows that the handle is still valid.
    Snapshot s = Take(k);
    EXPECT_TRUE(s.values.empty());
    EXPECT_TRUE(s.children.empty());
    EXPECT_EQ(ReadValue(k, L"").status, ERROR_FILE_NOT_FOUND);
    // The legacy query reads a missing default value as the empty string.
    wchar_t buf[8] = L"zz";
    LONG cb = sizeof(buf);
    EXPECT_EQ(RegQueryValueW(k, nullptr, buf, &cb), ERROR_SUCCESS);
    // The size of the terminator alone. Just before, the newer query reported the same value as
    // missing.
    EXPECT_EQ(cb, static_cast<LONG>(sizeof(wchar_t)));
    EXPECT_EQ(buf[0], 0);

    RegCloseKey(Create(k, L"a\\b"));
    // Unlike RegDeleteTreeW with a null subkey, this removes the named key too, so k is now a
    // handle to a deleted key.
    EXPECT_EQ(SHDeleteKeyW(HKEY_CURRENT_USER, L"T"), ERROR_SUCCESS);
    EXPECT_EQ(ReadValue(k, L"").status, ERROR_KEY_DELETED);
    RegCloseKey(deep);
    RegCloseKey(k);
}

TEST_F(RegistryApi, LegacyForms) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, L"Legacy", &k), ERROR_SUCCESS);
    // RegSetValue ignores the size and stores the string to its terminator.
    EXPECT_EQ(RegSetValueW(k, L"sub", REG_SZ, L"data", 2), ERROR_SUCCESS);
    // This form stores strings only, so any other type is refused.
    EXPECT_EQ(RegSetValueW(k, nullptr, REG_BINARY, L"data", 10), ERROR_INVALID_PARAMETER);
    wchar_t buf[8];
    LONG cb = 2;
    // The size is in bytes, so 2 is too small; the call puts the needed size in cb for the next
    // try.
    EXPECT_EQ(RegQueryValueW(k, L"sub", buf, &cb), ERROR_MORE_DATA);
    EXPECT_EQ(cb, static_cast<LONG>(5 * sizeof(wchar_t)));
    cb = sizeof(buf);
    EXPECT_EQ(RegQueryValueW(k, L"sub", buf, &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(buf), L"data");
    HKEY same = nullptr;
    // With neither a key nor a path the legacy open just hands back the null it was given. As soon
    // as there is a path, the null key counts as a bad handle.
    EXPECT_EQ(RegOpenKeyW(nullptr, nullptr, &same), ERROR_SUCCESS);
    EXPECT_EQ(same, nullptr);
    EXPECT_EQ(RegOpenKeyW(nullptr, L"Legacy", &same), ERROR_INVALID_HANDLE);
    RegCloseKey(k);
}

TEST_F(RegistryApi, AnsiFormsConvertThroughTheCodePage) {
    setenv("VEK_ACP", "949", 1);
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Ansi\\\xC7\xD1\xB1\xDB", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &k, nullptr),
              ERROR_SUCCESS);            // "한글" in CP949
    const char text[] = "\xB0\xA1 text"; // "가 text"
    // sizeof counts bytes with the terminator: two for the first character, five for " text" and
    // one zero, 8 in all.
    ASSERT_EQ(RegSetValueExA(k, "name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)),
              ERROR_SUCCESS);
    // Stored wide.
    EXPECT_EQ(ReadValue(k, L"name").Text(), L"\uAC00 text");
    // The key made through the narrow form is found under its wide name, so key names are
    // converted as well as data.
    HKEY wide = Open(HKEY_CURRENT_USER, L"Ansi\\\uD55C\uAE00");
    RegCloseKey(wide);
    // Read back in bytes of the code page.
    char buf[32];
    DWORD cb = 3, type = 0;
    EXPECT_EQ(RegQueryValueExA(k, "NAME", nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb),
              ERROR_MORE_DATA);
    // The needed size is counted in bytes of the code page, 8, and not in the wide characters that
    // are stored.
    EXPECT_EQ(cb, sizeof(text));
    cb = sizeof(buf);
    EXPECT_EQ(RegQueryValueExA(k, "NAME", nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb), ERROR_SUCCESS);
    EXPECT_EQ(std::string(buf), text);
    // Off by one: the terminator is added.
    ASSERT_EQ(RegSetValueExA(k, "short", 0, REG_SZ, reinterpret_cast<const BYTE*>("FullString"), 10),
              ERROR_SUCCESS);
    cb = sizeof(buf);
    EXPECT_EQ(RegQueryValueExA(k, "short", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &cb),
              ERROR_SUCCESS);
    // Ten bytes were given, the letters without their terminator, and eleven come back.
    EXPECT_EQ(cb, 11u);

    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Ansi", 0, KEY_READ, &parent), ERROR_SUCCESS);
    DWORD maxSub = 0;
    ASSERT_EQ(RegQueryInfoKeyA(parent, nullptr, nullptr, nullptr, nullptr, &maxSub, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // The name has two characters of two bytes each.
    EXPECT_EQ(maxSub, 4u); // bytes in CP949, not characters
    // Four bytes would hold the name but not its terminator, so the call fails; with five it fits.
    DWORD cch = 4;
    EXPECT_EQ(RegEnumKeyExA(parent, 0, buf, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    cch = 5;
    EXPECT_EQ(RegEnumKeyExA(parent, 0, buf, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::string(buf, cch), "\xC7\xD1\xB1\xDB");

    const char multi[] = "a\0\xB0\xA1\0"; // two strings and the final terminator
    // sizeof adds the zero that ends the literal, which serves as the final terminator of the
    // list: 6 bytes.
    ASSERT_EQ(
        RegSetValueExA(k, "multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), sizeof(multi)),
        ERROR_SUCCESS);
    // The same list has 5 wide characters, since the two bytes B0 A1 become one. The zeros inside
    // it must survive the conversion.
    EXPECT_EQ(ReadValue(k, L"multi").data, Bytes(std::wstring(L"a\0\uAC00\0\0", 5), false));
    char vname[8];
    DWORD vcch = sizeof(vname);
    cb = sizeof(buf);
    // Values are numbered in the order they were created: "name" is 0, "short" 1 and "multi" 2.
    ASSERT_EQ(RegEnumValueA(k, 2, vname, &vcch, nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(vname), "multi");
    EXPECT_EQ(std::string(buf, cb), std::string(multi, sizeof(multi)));
    RegCloseKey(parent);
    RegCloseKey(k);
    // The variable applies to the whole process and this fixture resets only the backend, so the
    // test clears it itself.
    unsetenv("VEK_ACP");
}

TEST_F(RegistryApi, SeededKeysAreReadOnlyAndShadowable) {
    const wchar_t* path =
        L"Media Type\\{e436eb83-524f-11ce-9f53-0020af0ba770}\\{e436eb7d-524f-11ce-9f53-0020af0ba770}";
    // Seeds are content that the program supplies. They can be read like other keys but lie
    // outside what callers may delete.
    ASSERT_EQ(vek::registry::SeedString(HKEY_CLASSES_ROOT, path, L"0", L"0,4,,52494646,8,4,,41564920"),
              ERROR_SUCCESS);
    HKEY type = Open(HKEY_CLASSES_ROOT, L"\\Media Type\\{E436EB83-524F-11CE-9F53-0020AF0BA770}");
    wchar_t name[64];
    DWORD cch = 64;
    ASSERT_EQ(RegEnumKeyExW(type, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // The key was opened with upper-case letters above; the name below it still comes out as it
    // was seeded.
    EXPECT_EQ(std::wstring(name, cch), L"{e436eb7d-524f-11ce-9f53-0020af0ba770}");
    HKEY sub = Open(type, name);
    EXPECT_EQ(ReadValue(sub, L"0").Text(), L"0,4,,52494646,8,4,,41564920");

    EXPECT_EQ(RegDeleteValueW(sub, L"0"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(type, name), ERROR_ACCESS_DENIED);
    // The tree contains seeds further down, so it is refused although the seeds are not at its
    // top.
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Media Type"), ERROR_ACCESS_DENIED);
    // A value written over a seed hides it until deleted.
    ASSERT_EQ(SetString(sub, L"0", L"mine"), ERROR_SUCCESS);
    EXPECT_EQ(ReadValue(sub, L"0").Text(), L"mine");
    // This deletes the caller's own value and therefore succeeds; the same call was refused when
    // there was only the seed.
    ASSERT_EQ(RegDeleteValueW(sub, L"0"), ERROR_SUCCESS);
    EXPECT_EQ(ReadValue(sub, L"0").Text(), L"0,4,,52494646,8,4,,41564920");
    // Seeds survive a switch of backend; own content does not.
    ASSERT_EQ(SetDword(sub, L"own", 1), ERROR_SUCCESS);
    // Handles are closed before the backend changes, and the key is opened afresh afterwards.
    RegCloseKey(sub);
    RegCloseKey(type);
    vek::registry::UseMemoryBackend(true);
    sub = Open(HKEY_CLASSES_ROOT, path);
    EXPECT_EQ(ReadValue(sub, L"0").status, ERROR_SUCCESS);
    // "own" was written to the seeded key by a caller, so it goes with the rest of the written
    // content.
    EXPECT_EQ(ReadValue(sub, L"own").status, ERROR_FILE_NOT_FOUND);
    RegCloseKey(sub);
    // Seeding obeys the same rule as opening: this root is not supported.
    EXPECT_EQ(vek::registry::SeedKey(HKEY_DYN_DATA, L"x"), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryApi, MimeTypesFromSharedMimeInfo) {
    // The expected types are read from the system's own MIME database, so without its file there
    // is nothing to compare.
    if (!std::filesystem::exists("/usr/share/mime/globs2")) GTEST_SKIP() << "no shared-mime-info";
    struct Case {
        // ".MP3" is in upper case to show that extensions are matched like other key names.
        const wchar_t* ext;
        const wchar_t* type;
    } cases[] = {{L".mp4", L"video/mp4"},
                 {L".MP3", L"audio/mpeg"},
                 {L".jpg", L"image/jpeg"},
                 {L".mkv", L"video/x-matroska"}};
    for (const Case& c : cases) {
        HKEY k = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, c.ext, 0, KEY_READ, &k), ERROR_SUCCESS);
        EXPECT_EQ(ReadValue(k, L"Content Type").Text(), c.type);
        RegCloseKey(k);
    }
    // The way back: from a type to one extension. A type can have several, so this also fixes
    // which of them is given.
    struct Back {
        const wchar_t* type;
        const wchar_t* ext;
    } back[] = {{L"video/mp4", L".mp4"}, {L"image/jpeg", L".jpg"}, {L"audio/mpeg", L".mp3"}};
    for (const Back& b : back) {
        HKEY k = nullptr;
        std::wstring path = std::wstring(L"MIME\\Database\\Content Type\\") + b.type;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &k), ERROR_SUCCESS);
        EXPECT_EQ(ReadValue(k, L"Extension").Text(), b.ext);
        RegCloseKey(k);
    }
    HKEY k = nullptr;
    // An extension the database doesn't know must not get an empty key.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L".no-such-extension", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
    // The seed is visible to enumeration too.
    DWORD subKeys = 0;
    ASSERT_EQ(RegQueryInfoKeyW(HKEY_CLASSES_ROOT, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // The exact number depends on the machine; more than 100 shows that the database's entries are
    // counted as subkeys.
    EXPECT_GT(subKeys, 100u);
}

TEST_F(RegistryApi, ThreadsShareTheRegistry) {
    HKEY shared = Create(HKEY_CURRENT_USER, L"Threads");
    std::vector<std::thread> threads;
    // Counted and checked after the join, because an ASSERT inside a worker would only leave that
    // function.
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop goes on changing it; failures is shared by reference.
        threads.emplace_back([t, shared, &failures] {
            for (int i = 0; i < 200; ++i) {
                // Each thread has ten names of its own, used in turn, so the threads share the
                // parent key but no thread deletes a key another is using.
                std::wstring name = L"t" + std::to_wstring(t) + L"_" + std::to_wstring(i % 10);
                HKEY k = nullptr;
                if (RegCreateKeyExW(shared, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                    nullptr) != ERROR_SUCCESS) {
                    ++failures;
                    // No key was opened, so there is nothing to write to or to close.
                    continue;
                }
                if (SetDword(k, L"v", static_cast<DWORD>(i)) != ERROR_SUCCESS) ++failures;
                if (SetDword(shared, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS) ++failures;
                DWORD subKeys = 0;
                // The result is not checked; the call is here to read the parent while other
                // threads change it.
                RegQueryInfoKeyW(shared, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr);
                RegCloseKey(k);
                // The key was made in this same pass and belongs to this thread, so deleting it
                // must succeed. Ten passes later the name comes round again and is created anew.
                if (i % 3 == 0 && RegDeleteTreeW(shared, name.c_str()) != ERROR_SUCCESS) ++failures;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(shared, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // Four threads with ten names each. The deletions removed subkeys of these names, while the
    // values of the same names on the parent stay.
    EXPECT_EQ(values, 40u);
    RegCloseKey(shared);
}

TEST_F(RegistryApi, LoadMuiString) {
    HKEY k = Create(HKEY_LOCAL_MACHINE, L"Voices\\One");
    ASSERT_EQ(SetString(k, L"Description", L"Plain voice"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(k, L"Indirect", L"@sapi.dll,-555"), ERROR_SUCCESS);
    wchar_t buf[32];
    DWORD cb = 0;
    ASSERT_EQ(RegLoadMUIStringW(k, L"Description", buf, sizeof(buf), &cb, 0, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(buf), L"Plain voice");
    // "Plain voice" has 11 characters; the size is in bytes and includes the terminator.
    EXPECT_EQ(cb, 12 * sizeof(wchar_t));
    EXPECT_EQ(RegLoadMUIStringW(k, L"Description", buf, 6 * sizeof(wchar_t), &cb, 0, nullptr),
              ERROR_MORE_DATA);
    // The same room as before, but with the flag the text is cut to fit: five characters and a
    // terminator. The size pointer is null in this call.
    EXPECT_EQ(RegLoadMUIStringW(k, L"Description", buf, 6 * sizeof(wchar_t), nullptr, REG_MUI_STRING_TRUNCATE,
                                nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(buf), L"Plain");
    // A text that starts with "@" refers to a string in a module and is not returned as it stands;
    // since it can't be loaded here, the result is the same as for a missing value.
    EXPECT_EQ(RegLoadMUIStringW(k, L"Indirect", buf, sizeof(buf), &cb, 0, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegLoadMUIStringW(k, L"Missing", buf, sizeof(buf), &cb, 0, nullptr), ERROR_FILE_NOT_FOUND);
    RegCloseKey(k);
}

} // namespace
