/*
 * Exercises the property bag purely through IPropertyBag: values go in as VARIANTs with Write and
 * come back with Read, where the type the caller leaves in the output variant selects the type it
 * receives. The cases cover name matching without regard to case, conversion and its error report,
 * copies of arrays and by-reference values, and use from several threads at once. Every test
 * creates its own bag, so no state passes between them.
 */
#include "platform/com/PropertyBag.h"

#include "platform/com/ComPtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using vek::ComPtr;

namespace {

// Lives on the test's stack, so AddRef and Release return a constant and never delete. It must
// outlive the bag call that receives it. The two vectors grow in step, one entry per AddError.
class RecordingLog final : public IErrorLog {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IErrorLog) {
            *ppv = static_cast<IErrorLog*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP AddError(LPCOLESTR name, EXCEPINFO* info) override {
        names.push_back(name);
        // A null info still adds an entry, as S_OK, so that both vectors keep the same length.
        codes.push_back(info ? info->scode : S_OK);
        return S_OK;
    }
    std::vector<std::wstring> names;
    std::vector<SCODE> codes;
};

HRESULT WriteText(IPropertyBag* bag, const wchar_t* name, const wchar_t* text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    HRESULT hr = bag->Write(name, &v);
    // The string is freed before returning, so the tests that read it back rely on Write having
    // copied it.
    VariantClear(&v);
    return hr;
}

TEST(PropertyBag, ReadsBackWhatWasWrittenUnderAnyCase) {
    ComPtr<IPropertyBag> bag;
    bag.Attach(vek::com::CreatePropertyBag());
    ASSERT_TRUE(bag);
    ASSERT_EQ(WriteText(bag, L"FriendlyName", L"Capture Source"), S_OK);
    ASSERT_EQ(WriteText(bag, L"friendlyname", L"Renamed"), S_OK); // same property
    ASSERT_EQ(WriteText(bag, L"Count", L"42"), S_OK);

    VARIANT value;
    VariantInit(&value);
    // VT_EMPTY asks for no conversion, so the value comes back in its stored type.
    ASSERT_EQ(bag->Read(L"FRIENDLYNAME", &value, nullptr), S_OK);
    ASSERT_EQ(value.vt, VT_BSTR);
    EXPECT_STREQ(value.bstrVal, L"Renamed");
    VariantClear(&value);

    // The caller's type asks for a conversion.
    value.vt = VT_I4;
    // The property was stored as the text "42"; Read turns it into the number 42 because vt was
    // set beforehand.
    ASSERT_EQ(bag->Read(L"Count", &value, nullptr), S_OK);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 42);

    RecordingLog log;
    value.vt = VT_I4;
    // "Renamed" is no number. The return value is only the general E_FAIL, while the precise cause
    // reaches the caller through the log.
    EXPECT_EQ(bag->Read(L"FriendlyName", &value, &log), E_FAIL);
    // An assertion, since indexing the vectors below needs an entry to exist.
    ASSERT_EQ(log.names.size(), 1u);
    EXPECT_EQ(log.names[0], L"FriendlyName");
    EXPECT_EQ(log.codes[0], DISP_E_TYPEMISMATCH);

    value.vt = VT_EMPTY;
    // A name that was never written gives E_INVALIDARG, which keeps it apart from the E_POINTER of
    // null arguments.
    EXPECT_EQ(bag->Read(L"DevicePath", &value, nullptr), E_INVALIDARG);
    EXPECT_EQ(bag->Read(nullptr, &value, nullptr), E_POINTER);
    EXPECT_EQ(bag->Read(L"Count", nullptr, nullptr), E_POINTER);
    EXPECT_EQ(bag->Write(L"Count", nullptr), E_POINTER);
}

TEST(PropertyBag, KeepsByteArraysAndCopiesByReferenceValues) {
    ComPtr<IPropertyBag> bag;
    bag.Attach(vek::com::CreatePropertyBag());

    VARIANT data;
    VariantInit(&data);
    data.vt = VT_ARRAY | VT_UI1;
    data.parray = SafeArrayCreateVector(VT_UI1, 0, 4);
    BYTE* bytes = nullptr;
    SafeArrayAccessData(data.parray, reinterpret_cast<void**>(&bytes));
    for (BYTE i = 0; i < 4; ++i)
        bytes[i] = static_cast<BYTE>(0xA0 + i);
    SafeArrayUnaccessData(data.parray);
    ASSERT_EQ(bag->Write(L"FilterData", &data), S_OK);
    VariantClear(&data); // the bag has its own copy

    VARIANT read;
    VariantInit(&read);
    ASSERT_EQ(bag->Read(L"FilterData", &read, nullptr), S_OK);
    ASSERT_EQ(read.vt, VT_ARRAY | VT_UI1);
    LONG upper = 0;
    SafeArrayGetUBound(read.parray, 1, &upper);
    EXPECT_EQ(upper, 3);
    // The earlier target of bytes went away with data, so the pointer is fetched anew from the
    // copy.
    SafeArrayAccessData(read.parray, reinterpret_cast<void**>(&bytes));
    EXPECT_EQ(bytes[3], 0xA3);
    SafeArrayUnaccessData(read.parray);
    VariantClear(&read);

    LONG merit = 0x200000;
    VARIANT byref;
    VariantInit(&byref);
    byref.vt = VT_BYREF | VT_I4;
    byref.plVal = &merit;
    ASSERT_EQ(bag->Write(L"Merit", &byref), S_OK);
    // Changing the source after the Write shows that the bag stored the number and not the
    // pointer: Read yields 0x200000 without VT_BYREF.
    merit = 0;
    ASSERT_EQ(bag->Read(L"Merit", &read, nullptr), S_OK);
    EXPECT_EQ(read.vt, VT_I4);
    EXPECT_EQ(read.lVal, 0x200000);
}

TEST(PropertyBag, ConcurrentReadersAndWriters) {
    ComPtr<IPropertyBag> bag;
    bag.Attach(vek::com::CreatePropertyBag());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&bag, &failures, t] {
            // Threads 0 and 2 share Value0, threads 1 and 3 share Value1, so each name has two
            // competing writers.
            const std::wstring name = L"Value" + std::to_wstring(t % 2);
            for (int i = 0; i < 500; ++i) {
                if (FAILED(WriteText(bag, name.c_str(), std::to_wstring(i).c_str()))) ++failures;
                VARIANT v;
                VariantInit(&v);
                // Whichever thread wrote last, the text is a number from 0 to 499, so the
                // conversion must succeed. A VT_I4 result owns nothing and needs no VariantClear.
                v.vt = VT_I4;
                if (FAILED(bag->Read(name.c_str(), &v, nullptr))) ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
