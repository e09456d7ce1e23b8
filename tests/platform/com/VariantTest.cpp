/*
 * Exercises the conversion, clearing and copying of VARIANT values through the Automation calls.
 * Small builders make source values, tables pair each source with the expected result code and
 * value, and one loop per table runs the conversion. Var holds values that own a string or a
 * reference and clears them at the end of its scope, while plain VARIANTs serve for numbers and
 * by-reference values. The later tests use reference counts and string addresses to show who owns
 * what after a conversion or copy.
 */
#include "platform/com/Automation.h"

#include "platform/com/ComPtr.h"
#include "tests/platform/com/TestObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

using vek::ComPtr;
using vek::com::test::Tracked;
using vek::com::test::ValueObject;

namespace {

// An owning VARIANT for the tests.
struct Var {
    VARIANT v;
    // VariantInit has to come first, since the destructor's VariantClear acts on whatever type is
    // stored.
    Var() { VariantInit(&v); }
    ~Var() { VariantClear(&v); }
    // Two Vars with the same content would free one string or release one reference twice.
    Var(const Var&) = delete;
    Var& operator=(const Var&) = delete;
};

// Overwrites the variant without clearing it, so use it on one that owns nothing yet. The explicit
// length keeps embedded null characters, which the copy test relies on with "x\0y".
void SetText(VARIANT& v, const std::wstring& text) {
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

VARIANT I4(LONG x) {
    VARIANT v{};
    v.vt = VT_I4;
    v.lVal = x;
    return v;
}
VARIANT R8(double x) {
    VARIANT v{};
    v.vt = VT_R8;
    v.dblVal = x;
    return v;
}
VARIANT R4(float x) {
    VARIANT v{};
    v.vt = VT_R4;
    v.fltVal = x;
    return v;
}
// VARIANT_TRUE is -1, not 1, which is why true converts to the text "-1" and to the integer -1 in
// the tables below.
VARIANT Bool(bool x) {
    VARIANT v{};
    v.vt = VT_BOOL;
    v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}
VARIANT I8(LONGLONG x) {
    VARIANT v{};
    v.vt = VT_I8;
    v.llVal = x;
    return v;
}
// Gives a type with a zeroed value; the tables use it for VT_EMPTY and VT_NULL, which carry no
// value.
VARIANT Typed(VARTYPE vt) {
    VARIANT v{};
    v.vt = vt;
    return v;
}

TEST(VariantChangeType, ToText) {
    struct Case {
        VARIANT source;
        USHORT flags;
        const wchar_t* expected;
    };
    // Several rows guard a precision rule. 9007199254740993 is 2^53 + 1, which a double cannot
    // hold, so 64-bit integers must not pass through one. A double shows at most 15 significant
    // digits, as 1/3 does. The float 0.1f must be formatted as a float, because widened to a
    // double it would read 0.100000001490116.
    const Case cases[] = {
        {I4(42), 0, L"42"},
        {I4(-7), 0, L"-7"},
        {I8(9007199254740993LL), 0, L"9007199254740993"},
        {R8(2.5), 0, L"2.5"},
        {R8(0.1), 0, L"0.1"},
        {R8(1.0 / 3), 0, L"0.333333333333333"},
        {R8(1e20), 0, L"1E+20"},
        {R8(1.5e-7), 0, L"1.5E-07"},
        {R8(-0.0), 0, L"0"},
        {R8(123456789012345.0), 0, L"123456789012345"},
        {R4(0.1f), 0, L"0.1"},
        {Bool(true), 0, L"-1"},
        {Bool(false), 0, L"0"},
        {Bool(true), VARIANT_ALPHABOOL, L"True"},
        {Bool(false), VARIANT_ALPHABOOL, L"False"},
        {Typed(VT_EMPTY), 0, L""},
    };
    for (const Case& c : cases) {
        // A fresh Var for each case frees the string the conversion allocated.
        Var out;
        ASSERT_EQ(VariantChangeType(&out.v, &c.source, c.flags, VT_BSTR), S_OK) << c.expected;
        ASSERT_EQ(out.v.vt, VT_BSTR);
        EXPECT_STREQ(out.v.bstrVal, c.expected);
    }
}

TEST(VariantChangeType, FromTextAndBetweenNumbers) {
    struct Case {
        const char* name;
        VARIANT source; // VT_EMPTY with text: a text source
        const wchar_t* text;
        VARTYPE target;
        HRESULT expected;
        LONGLONG value; // the expected integer (or -1/0 for VT_BOOL)
    };
    // Halves round to the even neighbour before the range check: 2.5 gives 2 and 3.5 gives 4,
    // while 254.5 gives 254 and fits VT_UI1 but 255.5 becomes 256 and overflows. The result codes
    // keep three failures apart: a value out of range, a source that cannot be converted at all,
    // and a target type that does not exist.
    const Case cases[] = {
        {"digits", {}, L"123", VT_I4, S_OK, 123},
        {"blanks around", {}, L" \t12 ", VT_I4, S_OK, 12},
        {"plus sign", {}, L"+8", VT_I2, S_OK, 8},
        {"half to even, down", {}, L"2.5", VT_I4, S_OK, 2},
        {"half to even, up", {}, L"3.5", VT_I4, S_OK, 4},
        {"negative half", {}, L"-2.5", VT_I4, S_OK, -2},
        {"exponent", {}, L"1e3", VT_I4, S_OK, 1000},
        {"hexadecimal", {}, L"&H1F", VT_I4, S_OK, 31},
        {"octal", {}, L"&O17", VT_UI1, S_OK, 15},
        {"I4 low end", {}, L"-2147483648", VT_I4, S_OK, INT32_MIN},
        {"I4 overflow", {}, L"2147483648", VT_I4, DISP_E_OVERFLOW, 0},
        {"I8 overflow", {}, L"9223372036854775808", VT_I8, DISP_E_OVERFLOW, 0},
        {"I8 exact", {}, L"9223372036854775807", VT_I8, S_OK, INT64_MAX},
        {"not a number", {}, L"abc", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"empty text", {}, L"", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"group separator", {}, L"1,000", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"trailing junk", {}, L"12x", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"true", {}, L"True", VT_BOOL, S_OK, -1},
        {"false any case", {}, L" fALSE ", VT_BOOL, S_OK, 0},
        {"number as bool", {}, L"5", VT_BOOL, S_OK, -1},
        {"zero as bool", {}, L"0", VT_BOOL, S_OK, 0},
        {"word as bool", {}, L"yes", VT_BOOL, DISP_E_TYPEMISMATCH, 0},
        {"I4 to UI1 overflow", I4(300), nullptr, VT_UI1, DISP_E_OVERFLOW, 0},
        {"negative to unsigned", I4(-1), nullptr, VT_UI4, DISP_E_OVERFLOW, 0},
        {"R8 rounds then overflows", R8(255.5), nullptr, VT_UI1, DISP_E_OVERFLOW, 0},
        {"R8 rounds half to even", R8(254.5), nullptr, VT_UI1, S_OK, 254},
        {"NaN to integer", R8(std::nan("")), nullptr, VT_I4, DISP_E_OVERFLOW, 0},
        {"bool to I4", Bool(true), nullptr, VT_I4, S_OK, -1},
        {"number to bool", I4(7), nullptr, VT_BOOL, S_OK, -1},
        {"empty to number", Typed(VT_EMPTY), nullptr, VT_I4, S_OK, 0},
        {"null to number", Typed(VT_NULL), nullptr, VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"null to text", Typed(VT_NULL), nullptr, VT_BSTR, DISP_E_TYPEMISMATCH, 0},
        {"number to object", I4(1), nullptr, VT_UNKNOWN, DISP_E_TYPEMISMATCH, 0},
        {"invalid target", I4(1), nullptr, 15, DISP_E_BADVARTYPE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Var source;
        // Rows with a text allocate their own string here. The other sources are copied as plain
        // bytes, which is fine as long as no row holds a string or an object, because Var clears
        // its copy.
        if (c.text)
            SetText(source.v, c.text);
        else
            source.v = c.source;
        Var out;
        // A recognisable old value, so that a failed conversion can be shown to leave the target
        // alone.
        out.v = I4(12345);
        ASSERT_EQ(VariantChangeType(&out.v, &source.v, 0, c.target), c.expected);
        if (FAILED(c.expected)) {
            EXPECT_EQ(out.v.vt, VT_I4); // unchanged on failure
            EXPECT_EQ(out.v.lVal, 12345);
            continue;
        }
        ASSERT_EQ(out.v.vt, c.target);
        // Widening the result to VT_I8 lets one expected column serve all integer targets and
        // VT_BOOL, where true arrives as -1.
        Var asI8;
        ASSERT_EQ(VariantChangeType(&asI8.v, &out.v, 0, VT_I8), S_OK);
        EXPECT_EQ(asI8.v.llVal, c.value);
    }
}

TEST(VariantChangeType, RealTargets) {
    struct Case {
        const wchar_t* text;
        VARTYPE target;
        HRESULT expected;
        double value;
    };
    // Too small and too large are treated differently: 1e-400 quietly becomes 0, whereas 1e400
    // overflows. 1e300 fits a double but not a float, so it overflows for VT_R4.
    const Case cases[] = {
        {L"0.1", VT_R8, S_OK, 0.1},
        {L"-1.5E+2", VT_R8, S_OK, -150},
        {L".5", VT_R8, S_OK, 0.5},
        {L"5.", VT_R8, S_OK, 5},
        {L"1e-400", VT_R8, S_OK, 0},
        {L"1e400", VT_R8, DISP_E_OVERFLOW, 0},
        {L"1e300", VT_R4, DISP_E_OVERFLOW, 0},
        {L"1e", VT_R8, DISP_E_TYPEMISMATCH, 0},
        {L".", VT_R8, DISP_E_TYPEMISMATCH, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        Var source, out;
        SetText(source.v, c.text);
        ASSERT_EQ(VariantChangeType(&out.v, &source.v, 0, c.target), c.expected);
        if (SUCCEEDED(c.expected)) {
            // Reading dblVal is right because each succeeding row targets VT_R8; a succeeding
            // VT_R4 row would have to read fltVal.
            EXPECT_EQ(out.v.dblVal, c.value);
        }
    }
    VARIANT big = I8(INT64_MAX);
    Var out;
    ASSERT_EQ(VariantChangeType(&out.v, &big, 0, VT_R8), S_OK);
    // INT64_MAX has no exact double. The conversion and this literal both round to 2^63, so they
    // compare equal.
    EXPECT_EQ(out.v.dblVal, 9223372036854775807.0);
}

TEST(VariantChangeType, ByReferenceObjectsAndInPlace) {
    LONG referenced = 5;
    VARIANT byref{};
    // The variant points at the local LONG and owns nothing, so it needs no clearing.
    byref.vt = VT_BYREF | VT_I4;
    byref.plVal = &referenced;
    Var out;
    ASSERT_EQ(VariantChangeType(&out.v, &byref, 0, VT_BSTR), S_OK);
    EXPECT_STREQ(out.v.bstrVal, L"5");

    // An object converts through its value property.
    Var object;
    object.v.vt = VT_DISPATCH;
    object.v.pdispVal = new ValueObject(L"hello");
    // New test objects start without a reference; this one belongs to the variant and is released
    // when Var clears it.
    object.v.pdispVal->AddRef();
    ASSERT_EQ(VariantChangeType(&out.v, &object.v, 0, VT_BSTR), S_OK);
    EXPECT_STREQ(out.v.bstrVal, L"hello");
    // With VARIANT_NOVALUEPROP the value property is not consulted, so an object has no text to
    // offer.
    EXPECT_EQ(VariantChangeType(&out.v, &object.v, VARIANT_NOVALUEPROP, VT_BSTR), DISP_E_TYPEMISMATCH);
    ASSERT_EQ(VariantChangeType(&out.v, &object.v, 0, VT_UNKNOWN), S_OK);
    EXPECT_NE(out.v.punkVal, nullptr);

    Var noDispatch;
    noDispatch.v.vt = VT_UNKNOWN;
    // The cast picks one interface of Tracked to stand for its IUnknown. Going back from punkVal
    // to Tracked must take the same route through IPersist, as the copy test does.
    noDispatch.v.punkVal = static_cast<IPersist*>(new Tracked);
    noDispatch.v.punkVal->AddRef();
    // Without IDispatch there is no value property to read, which is a type mismatch, while asking
    // for the interface itself reports E_NOINTERFACE.
    EXPECT_EQ(VariantChangeType(&out.v, &noDispatch.v, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&out.v, &noDispatch.v, 0, VT_DISPATCH), E_NOINTERFACE);

    // Converting a variant into itself frees the old value (checked by the leak sanitizer).
    Var self;
    SetText(self.v, L" 77 ");
    ASSERT_EQ(VariantChangeType(&self.v, &self.v, 0, VT_I4), S_OK);
    EXPECT_EQ(self.v.vt, VT_I4);
    EXPECT_EQ(self.v.lVal, 77);
}

TEST(Variant, ClearAndCopyOwnTheirValues) {
    int destroyed = 0;
    Var a;
    a.v.vt = VT_UNKNOWN;
    a.v.punkVal = static_cast<IPersist*>(new Tracked(&destroyed));
    a.v.punkVal->AddRef();
    {
        Var b;
        ASSERT_EQ(VariantCopy(&b.v, &a.v), S_OK);
        // One reference belongs to a and one to the copy in b. The end of this block drops b's, so
        // the object must survive until a is cleared.
        EXPECT_EQ(static_cast<Tracked*>(static_cast<IPersist*>(a.v.punkVal))->Refs(), 2);
    }
    EXPECT_EQ(destroyed, 0);
    ASSERT_EQ(VariantClear(&a.v), S_OK);
    EXPECT_EQ(destroyed, 1);
    // Clearing resets the type to VT_EMPTY, so the second clear in Var's destructor does not
    // release the object again.
    EXPECT_EQ(a.v.vt, VT_EMPTY);

    Var text, copy;
    SetText(text.v, std::wstring(L"x\0y", 3));
    ASSERT_EQ(VariantCopy(&copy.v, &text.v), S_OK);
    // A different address shows that the copy has its own string; the next check compares by
    // length because the text contains a null character.
    EXPECT_NE(copy.v.bstrVal, text.v.bstrVal);
    EXPECT_EQ(std::wstring(copy.v.bstrVal, SysStringLen(copy.v.bstrVal)), std::wstring(L"x\0y", 3));

    // A by-reference copy refers to the same value; VariantCopyInd copies the value.
    BSTR shared = text.v.bstrVal;
    VARIANT byref{};
    byref.vt = VT_BYREF | VT_BSTR;
    byref.pbstrVal = &shared;
    ASSERT_EQ(VariantCopy(&copy.v, &byref), S_OK);
    EXPECT_EQ(copy.v.pbstrVal, &shared);
    // The target holds a by-reference value at this point, so replacing it must not free the
    // shared string.
    ASSERT_EQ(VariantCopyInd(&copy.v, &byref), S_OK);
    EXPECT_EQ(copy.v.vt, VT_BSTR);
    EXPECT_NE(copy.v.bstrVal, shared);

    VARIANT bad{};
    bad.vt = 15;
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantCopy(&copy.v, &bad), DISP_E_BADVARTYPE);
    // A reference needs a type to refer to, so VT_BYREF combined with VT_EMPTY is refused as well.
    bad.vt = VT_BYREF | VT_EMPTY;
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
}

} // namespace
