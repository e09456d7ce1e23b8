/*
 * Checks GUIDs as text, as freshly created values and as keys, mostly against one fixed sample.
 * The CLSID and IID functions take the braced form, the Uuid functions the bare one, and
 * GuidFromString takes both. Braced text is written in upper case and bare text in lower case,
 * while parsing accepts either. Each family reports bad text with its own error code.
 */
#include "platform/core/Guid.h"
#include "platform/core/WinError.h"

#include <gtest/gtest.h>
#include <set>

namespace {

// {083863F1-70DE-11D0-BD40-00A0C911CE86}
constexpr GUID kCategory = {0x083863F1, 0x70DE, 0x11D0, {0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

TEST(Guid, StringFromGuid2WritesTheBracedUpperCaseForm) {
    wchar_t buffer[64];
    // The count includes the terminator: 32 digits, 4 hyphens and 2 braces make 38, plus 1. A
    // buffer of 39 is therefore the smallest that works, and a smaller one gives 0.
    EXPECT_EQ(StringFromGUID2(kCategory, buffer, 64), 39);
    EXPECT_STREQ(buffer, L"{083863F1-70DE-11D0-BD40-00A0C911CE86}");
    EXPECT_EQ(StringFromGUID2(kCategory, buffer, 39), 39);
    EXPECT_EQ(StringFromGUID2(kCategory, buffer, 38), 0); // no room for the terminator
    EXPECT_EQ(GuidToString(kCategory), L"{083863F1-70DE-11D0-BD40-00A0C911CE86}");
    EXPECT_EQ(GuidToString(GUID_NULL), L"{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, ClsidFromStringAcceptsBracedTextInEitherCase) {
    CLSID clsid;
    EXPECT_EQ(CLSIDFromString(L"{083863F1-70DE-11D0-BD40-00A0C911CE86}", &clsid), S_OK);
    EXPECT_EQ(clsid, kCategory);
    EXPECT_EQ(CLSIDFromString(L"{083863f1-70de-11d0-bd40-00a0c911ce86}", &clsid), S_OK);
    EXPECT_EQ(clsid, kCategory);
    // A null string is not an error but yields GUID_NULL.
    EXPECT_EQ(CLSIDFromString(nullptr, &clsid), S_OK);
    EXPECT_EQ(clsid, GUID_NULL);
}

TEST(Guid, BadTextIsRefused) {
    // The rows with a space or 0x keep the right length and would get past a lenient number
    // parser, so every position has to be checked for a hex digit. The row with the moved hyphen
    // also has the right length and fails on position alone.
    const wchar_t* bad[] = {
        L"",
        L"{083863F1-70DE-11D0-BD40-00A0C911CE86",   // no closing brace
        L"{083863F1-70DE-11D0-BD40-00A0C911CE86}x", // trailing text
        L"{083863F1-70DE-11D0-BD40-00A0C911CE8G}",  // not hex
        L"{083863F1_70DE-11D0-BD40-00A0C911CE86}",  // wrong separator
        L"{083863F1-70DE-11D0-BD4000A0C911CE86-}",
        L"{ 83863F1-70DE-11D0-BD40-00A0C911CE86}",
        L"{0x3863F1-70DE-11D0-BD40-00A0C911CE86}",
        L"{",
    };
    for (const wchar_t* text : bad) {
        CLSID clsid = kCategory;
        EXPECT_EQ(CLSIDFromString(text, &clsid), CO_E_CLASSSTRING)
            << testing::PrintToString(std::wstring(text));
        IID iid;
        EXPECT_EQ(IIDFromString(text, &iid), CO_E_IIDSTRING);
        GUID g = kCategory;
        EXPECT_FALSE(GuidFromString(text, g));
        EXPECT_EQ(g, kCategory); // untouched on failure
    }
    CLSID clsid;
    EXPECT_EQ(CLSIDFromString(L"083863F1-70DE-11D0-BD40-00A0C911CE86", &clsid),
              CO_E_CLASSSTRING); // no braces
    UUID u;
    // The Uuid functions refuse the braces that CLSIDFromString demands. The next text is one
    // digit short.
    EXPECT_EQ(UuidFromStringW(L"{083863F1-70DE-11D0-BD40-00A0C911CE86}", &u), RPC_S_INVALID_STRING_UUID);
    EXPECT_EQ(UuidFromStringW(L"083863F1-70DE-11D0-BD40-00A0C911CE8", &u), RPC_S_INVALID_STRING_UUID);
    EXPECT_EQ(UuidFromStringA(reinterpret_cast<RPC_CSTR>(const_cast<char*>("not-a-uuid")), &u),
              RPC_S_INVALID_STRING_UUID);
}

TEST(Guid, UnbracedForms) {
    UUID u;
    EXPECT_EQ(UuidFromStringW(L"083863f1-70de-11d0-bd40-00a0c911ce86", &u), RPC_S_OK);
    EXPECT_EQ(u, kCategory);
    // A writable array, because RPC_CSTR points to non-const characters.
    char text[] = "083863F1-70DE-11D0-BD40-00A0C911CE86";
    EXPECT_EQ(UuidFromStringA(reinterpret_cast<RPC_CSTR>(text), &u), RPC_S_OK);
    EXPECT_EQ(u, kCategory);

    RPC_WSTR wide = nullptr;
    ASSERT_EQ(UuidToStringW(&kCategory, &wide), RPC_S_OK);
    EXPECT_STREQ(wide, L"083863f1-70de-11d0-bd40-00a0c911ce86");
    // The string was allocated by UuidToStringW and belongs to the caller. Freeing takes the
    // address of the pointer so that it can be reset to null.
    RpcStringFreeW(&wide);
    EXPECT_EQ(wide, nullptr);
    RPC_CSTR narrow = nullptr;
    ASSERT_EQ(UuidToStringA(&kCategory, &narrow), RPC_S_OK);
    EXPECT_STREQ(reinterpret_cast<char*>(narrow), "083863f1-70de-11d0-bd40-00a0c911ce86");
    RpcStringFreeA(&narrow);

    GUID g;
    EXPECT_TRUE(GuidFromString(L"083863F1-70DE-11D0-BD40-00A0C911CE86", g));
    EXPECT_EQ(g, kCategory);
    EXPECT_TRUE(GuidFromString(L"{083863f1-70de-11d0-bd40-00a0c911ce86}", g));
    EXPECT_EQ(g, kCategory);
}

TEST(Guid, CreatedGuidsAreRandomVersion4AndRoundTrip) {
    std::set<std::wstring> seen;
    for (int i = 0; i < 200; ++i) {
        GUID g;
        ASSERT_EQ(CoCreateGuid(&g), S_OK);
        // The version is in the top four bits of Data3, and the variant in the top two bits of
        // Data4[0], which must be binary 10. In the sample, 0x11D0 >> 12 is 1 and 0xBD & 0xC0 is
        // 0x80.
        EXPECT_EQ(g.Data3 >> 12, 4);
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
        const std::wstring text = GuidToString(g);
        EXPECT_TRUE(seen.insert(text).second);
        CLSID back;
        ASSERT_EQ(CLSIDFromString(text.c_str(), &back), S_OK);
        EXPECT_EQ(back, g);
        wchar_t buffer[39];
        StringFromGUID2(g, buffer, 39);
        EXPECT_EQ(text, buffer);
    }
}

TEST(Guid, SequentialUuidsAreVersion1AndIncrease) {
    UUID a, b;
    const RPC_STATUS first = UuidCreateSequential(&a);
    ASSERT_TRUE(first == RPC_S_OK || first == RPC_S_UUID_LOCAL_ONLY);
    // Both calls must agree on whether the node is a real adapter address, or the node comparison
    // below would mean nothing.
    ASSERT_EQ(UuidCreateSequential(&b), first);
    EXPECT_EQ(a.Data3 >> 12, 1);
    EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);
    // Puts the 60-bit time back in order, with the version bits masked out. The sample would give
    // 0x01D070DE083863F1: 0x1D0 from Data3, then Data2, then Data1.
    auto timestamp = [](const UUID& u) {
        return (static_cast<uint64_t>(u.Data3 & 0x0FFF) << 48) | (static_cast<uint64_t>(u.Data2) << 32) |
               u.Data1;
    };
    // Strictly less, so two calls within one clock tick must still differ.
    EXPECT_LT(timestamp(a), timestamp(b));
    EXPECT_EQ(std::memcmp(a.Data4 + 2, b.Data4 + 2, 6), 0); // same node
    if (first == RPC_S_UUID_LOCAL_ONLY) {
        // The lowest bit of the first node byte marks a multicast address, which no adapter has as
        // its own, so a made-up node cannot clash with a real one.
        EXPECT_EQ(a.Data4[2] & 1, 1); // not an adapter address
    }
}

TEST(Guid, HashAndOrderingSeparateGuids) {
    GUID a = kCategory, b = kCategory;
    // Changes a single bit in the last byte, 0x86 to 0x87, so comparison and hash must take in the
    // whole value.
    b.Data4[7] ^= 1;
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<GUID>()(a), std::hash<GUID>()(b));
    // Only requires that one sorts before the other; which one is left open.
    EXPECT_TRUE(a < b || b < a);
}

} // namespace
