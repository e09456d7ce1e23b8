/*
 * Pins down how SAFEARRAYs behave: bounds, locking, element order in memory, ownership of
 * elements, and which requests are refused. Arrays are filled either element by element or through
 * the raw data pointer, and mostly read back by the other route, so that the two views check each
 * other. A Tracked object counts its references and its destruction, which makes visible what
 * copying and destroying an array does to the interface pointers in it.
 */
#include "platform/com/Automation.h"

#include "tests/platform/com/TestObjects.h"

#include <gtest/gtest.h>

#include <cstring>

using vek::com::test::Tracked;

namespace {

TEST(SafeArray, VectorBoundsAndRawAccess) {
    // The arguments are type, lower bound and element count, so 5 and 3 give the indices 5 to 7.
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 5, 3);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(psa), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(psa), 1u);
    LONG lower = 0, upper = 0;
    EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
    EXPECT_EQ(lower, 5);
    EXPECT_EQ(upper, 7);
    // Dimensions are numbered from 1, so 0 and 2 both lie outside a one-dimensional array.
    EXPECT_EQ(SafeArrayGetLBound(psa, 0, &lower), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(psa, 2, &upper), DISP_E_BADINDEX);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_UI1);

    BYTE* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)), S_OK);
    EXPECT_EQ(data[0] | data[1] | data[2], 0); // created zeroed
    std::memcpy(data, "xyz", 3);
    // Locked while accessed.
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
    // The first call already gave back the only lock, so there is none left to release.
    EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);

    // Index 6 is offset 6 - 5 = 1, the 'y' of "xyz".
    LONG index = 6;
    BYTE element = 0;
    ASSERT_EQ(SafeArrayGetElement(psa, &index, &element), S_OK);
    EXPECT_EQ(element, 'y');
    // One below the lower bound and one above the upper bound.
    for (LONG bad : {4, 8}) {
        EXPECT_EQ(SafeArrayGetElement(psa, &bad, &element), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayPutElement(psa, &bad, &element), DISP_E_BADINDEX);
    }
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, MultipleDimensionsAreStoredFirstDimensionFastest) {
    // Each pair is the element count followed by the lower bound.
    SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, 10}}; // dimension 1: 1..3, dimension 2: 10..11
    SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, bounds);
    ASSERT_NE(psa, nullptr);
    // Windows keeps the bounds in reverse order.
    EXPECT_EQ(psa->rgsabound[0].lLbound, 10);
    LONG lower = 0, upper = 0;
    SafeArrayGetLBound(psa, 1, &lower);
    SafeArrayGetUBound(psa, 1, &upper);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 3);
    SafeArrayGetLBound(psa, 2, &lower);
    SafeArrayGetUBound(psa, 2, &upper);
    EXPECT_EQ(lower, 10);
    EXPECT_EQ(upper, 11);

    for (LONG j = 10; j <= 11; ++j) {
        for (LONG i = 1; i <= 3; ++i) {
            LONG indices[2] = {i, j};
            // The value encodes its own indices: (2, 11) stores 211.
            LONG value = i * 100 + j;
            ASSERT_EQ(SafeArrayPutElement(psa, indices, &value), S_OK);
        }
    }
    LONG* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)), S_OK);
    // Element (i, j) sits at offset (i - 1) + (j - 10) * 3. For (2, 11) that is 1 + 3 = 4, where
    // 211 stands.
    const LONG expected[6] = {110, 210, 310, 111, 211, 311};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(data[k], expected[k]) << k;
    SafeArrayUnaccessData(psa);

    // 2 fits the first dimension, but 12 is one past the end of the second.
    LONG outside[2] = {2, 12};
    LONG value = 0;
    EXPECT_EQ(SafeArrayGetElement(psa, outside, &value), DISP_E_BADINDEX);
    SafeArrayDestroy(psa);
}

TEST(SafeArray, OwnedElementsAreCopiedAndReleased) {
    // The object keeps a pointer to this counter, so the counter is declared outside the block and
    // outlives it.
    int destroyed = 0;
    {
        SAFEARRAY* strings = SafeArrayCreateVector(VT_BSTR, 0, 2);
        BSTR text = SysAllocString(L"first");
        LONG index = 0;
        ASSERT_EQ(SafeArrayPutElement(strings, &index, text), S_OK); // the BSTR itself, copied
        SysFreeString(text);
        BSTR back = nullptr;
        ASSERT_EQ(SafeArrayGetElement(strings, &index, &back), S_OK);
        EXPECT_STREQ(back, L"first");
        // Each SafeArrayGetElement on a BSTR array hands out a fresh copy that the caller must
        // free.
        SysFreeString(back);

        SAFEARRAY* objects = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
        auto* object = new Tracked(&destroyed);
        ASSERT_EQ(SafeArrayPutElement(objects, &index, static_cast<IPersist*>(object)), S_OK);
        // The object starts at zero references, so the one counted here belongs to the array. The
        // test holds none itself and must not release or delete the object.
        EXPECT_EQ(object->Refs(), 1);

        SAFEARRAY* variants = SafeArrayCreateVector(VT_VARIANT, 0, 2);
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(L"inside");
        ASSERT_EQ(SafeArrayPutElement(variants, &index, &v), S_OK);
        VariantClear(&v);

        // A variant holding an array copies it deeply.
        VARIANT holder, copy;
        VariantInit(&holder);
        VariantInit(&copy);
        holder.vt = VT_ARRAY | VT_VARIANT;
        // From here holder owns the array: clearing holder destroys it, which is why variants gets
        // no SafeArrayDestroy below.
        holder.parray = variants;
        ASSERT_EQ(VariantCopy(&copy, &holder), S_OK);
        EXPECT_NE(copy.parray, variants);
        VARIANT element;
        ASSERT_EQ(SafeArrayGetElement(copy.parray, &index, &element), S_OK);
        EXPECT_STREQ(element.bstrVal, L"inside");
        VariantClear(&element);

        SAFEARRAY* objectsCopy = nullptr;
        ASSERT_EQ(SafeArrayCopy(objects, &objectsCopy), S_OK);
        // Copying the array adds a reference to the same object, 1 + 1 = 2, and does not duplicate
        // the object.
        EXPECT_EQ(object->Refs(), 2);

        EXPECT_EQ(VariantClear(&copy), S_OK);
        EXPECT_EQ(VariantClear(&holder), S_OK);
        SafeArrayDestroy(objectsCopy);
        SafeArrayDestroy(objects);
        SafeArrayDestroy(strings);
    }
    // Each of the two object arrays dropped its reference, and the last drop deleted the object,
    // once.
    EXPECT_EQ(destroyed, 1);
}

TEST(SafeArray, RefusesWhatItCannotHold) {
    SAFEARRAYBOUND bound{1, 0};
    EXPECT_EQ(SafeArrayCreate(VT_RECORD, 1, &bound), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_UI1, 0, &bound), nullptr);
    // About 2^64 elements, each several bytes wide, overflow a 64-bit size. The request must fail
    // instead of wrapping to a small allocation.
    SAFEARRAYBOUND huge[2] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 2, huge), nullptr);

    // No elements is still a valid array. Its upper bound is 0 + 0 - 1 = -1, so even index 0 is
    // out of range.
    SAFEARRAY* empty = SafeArrayCreateVector(VT_I4, 0, 0);
    ASSERT_NE(empty, nullptr);
    LONG upper = 0;
    SafeArrayGetUBound(empty, 1, &upper);
    EXPECT_EQ(upper, -1);
    LONG index = 0, value = 0;
    EXPECT_EQ(SafeArrayGetElement(empty, &index, &value), DISP_E_BADINDEX);
    SafeArrayDestroy(empty);
}

} // namespace
