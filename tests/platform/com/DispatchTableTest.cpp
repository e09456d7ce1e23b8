/*
 * Tests DispatchTable, which resolves member names to ids and runs methods and properties with
 * arguments in the form IDispatch::Invoke uses. The fixture fills one table with three methods and
 * two properties whose handlers work on its own fields. Args builds the argument arrays, and Call
 * passes them to Invoke. The tests then check conversion to the declared types, the order of
 * arguments, optional and extra arguments, and the error code for each kind of bad call.
 */
#include "platform/com/DispatchTable.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using vek::com::DispatchCall;
using vek::com::DispatchTable;

namespace {

// Arguments in call order; stored last-first as IDispatch::Invoke takes them.
class Args {
public:
    Args& Text(const wchar_t* text) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(text);
        // Inserting at the front reverses the order: Int(1).Text(L"b") is stored as b, 1. The copy
        // in the vector owns the string, and the destructor frees it.
        m_values.insert(m_values.begin(), v);
        return *this;
    }
    Args& Int(LONG x) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = x;
        m_values.insert(m_values.begin(), v);
        return *this;
    }
    Args& Missing() {
        VARIANT v;
        VariantInit(&v);
        // An error variant with this code is how Automation marks an argument the caller left out.
        v.vt = VT_ERROR;
        v.scode = DISP_E_PARAMNOTFOUND;
        m_values.insert(m_values.begin(), v);
        return *this;
    }
    ~Args() {
        for (VARIANT& v : m_values)
            VariantClear(&v);
    }
    DISPPARAMS Params() {
        // The result points into m_values, so it is valid only until another argument is added or
        // this object is destroyed.
        return DISPPARAMS{m_values.data(), nullptr, static_cast<UINT>(m_values.size()), 0};
    }
    // A property put must pass its value as a named argument with the id DISPID_PROPERTYPUT, which
    // is why one name is given here.
    DISPPARAMS Put() { return DISPPARAMS{m_values.data(), &m_putId, static_cast<UINT>(m_values.size()), 1}; }

private:
    std::vector<VARIANT> m_values;
    DISPID m_putId = DISPID_PROPERTYPUT;
};

class DispatchTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // add(a, b): a + b as I4
        m_table.AddMethod(L"add", 10, {VT_I4, VT_I4}, [](DispatchCall& call) {
            // The table has already converted the arguments to the declared VT_I4 and put them in
            // call order, so lVal can be read directly.
            call.result->vt = VT_I4;
            call.result->lVal = call.args[0].lVal + call.args[1].lVal;
            return S_OK;
        });
        // join(first [, second]...): texts joined with '|'
        m_table.AddMethod(
            L"Join", 11, {VT_BSTR, VT_BSTR},
            [this](DispatchCall& call) {
                // The 1 and VT_BSTR at the end of this registration mean that one argument is
                // required and that any beyond the two declared are converted to text. supplied is
                // what the caller passed, whereas args is filled up to the declared two.
                m_supplied = call.supplied;
                std::wstring joined;
                for (VARIANT& v : call.args) {
                    if (!joined.empty()) joined += L'|';
                    joined += v.vt == VT_BSTR ? std::wstring(v.bstrVal) : L"<missing>";
                }
                call.result->vt = VT_BSTR;
                call.result->bstrVal = SysAllocString(joined.c_str());
                return S_OK;
            },
            1, VT_BSTR);
        m_table.AddMethod(L"fail", 12, {},
                          [](DispatchCall&) -> HRESULT { throw std::runtime_error("boom"); });
        m_table.AddProperty(
            L"Volume", 20, VT_I4,
            [this](VARIANT* value) {
                value->vt = VT_I4;
                value->lVal = m_volume;
                return S_OK;
            },
            [this](const VARIANT& value) {
                // The value arrives converted to the declared VT_I4, even when the caller put a
                // text.
                m_volume = value.lVal;
                return S_OK;
            });
        m_table.AddProperty(
            L"Version", 21, VT_BSTR,
            [](VARIANT* value) {
                // This property is registered with a null setter, which makes it read-only.
                value->vt = VT_BSTR;
                value->bstrVal = SysAllocString(L"1, 2, 0, 451");
                return S_OK;
            },
            nullptr);
    }

    HRESULT Call(DISPID id, WORD flags, DISPPARAMS params, VARIANT* result, UINT* argErr = nullptr) {
        // params is a copy, so a temporary from Params() or Put() can be passed and its address
        // taken here.
        return m_table.Invoke(id, flags, &params, result, nullptr, argErr);
    }

    DispatchTable m_table;
    LONG m_volume = 50;
    size_t m_supplied = 0;
};

TEST_F(DispatchTableTest, NamesResolveWithoutCaseByDefault) {
    // LPOLESTR points to non-const text, so the names need writable buffers instead of literals.
    std::wstring name = L"VOLUME";
    LPOLESTR names[] = {name.data()};
    DISPID id = 0;
    EXPECT_EQ(m_table.GetIDsOfNames(names, 1, &id), S_OK);
    EXPECT_EQ(id, 20);

    std::wstring unknown = L"nothing", param = L"x";
    LPOLESTR two[] = {unknown.data(), param.data()};
    // Starts at 0 so that the checks below show both entries were written, not just the one for
    // the member name.
    DISPID ids[2] = {0, 0};
    EXPECT_EQ(m_table.GetIDsOfNames(two, 2, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    EXPECT_EQ(m_table.GetIDsOfNames(nullptr, 0, nullptr), S_OK);

    // Passing true makes the names case-sensitive.
    DispatchTable exact(true);
    exact.AddMethod(L"play", 1, {}, [](DispatchCall&) { return S_OK; });
    EXPECT_EQ(exact.Find(L"play"), 1);
    EXPECT_EQ(exact.Find(L"Play"), DISPID_UNKNOWN);
}

TEST_F(DispatchTableTest, MethodArgumentsAreConvertedInCallOrder) {
    VARIANT result;
    VariantInit(&result);
    Args args;
    // The text "40" becomes the number 40 before the method adds 2, giving 42.
    args.Text(L"40").Int(2);
    ASSERT_EQ(Call(10, DISPATCH_METHOD, args.Params(), &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 42);

    Args texts;
    texts.Int(1).Text(L"b").Int(3); // beyond the two declared: the rest type
    // Callers that cannot tell a method from a property get pass both flags, and the table then
    // has to run the method.
    ASSERT_EQ(Call(11, DISPATCH_METHOD | DISPATCH_PROPERTYGET, texts.Params(), &result), S_OK);
    EXPECT_STREQ(result.bstrVal, L"1|b|3");
    EXPECT_EQ(m_supplied, 3u);
    VariantClear(&result);

    Args one;
    one.Text(L"a");
    ASSERT_EQ(Call(11, DISPATCH_METHOD, one.Params(), &result), S_OK);
    EXPECT_STREQ(result.bstrVal, L"a|<missing>");
    // Only one argument was passed, although the handler saw two, the second being the filler.
    EXPECT_EQ(m_supplied, 1u);
    VariantClear(&result);

    Args missing;
    missing.Text(L"a").Missing();
    ASSERT_EQ(Call(11, DISPATCH_METHOD, missing.Params(), &result), S_OK);
    EXPECT_STREQ(result.bstrVal, L"a|<missing>");
    VariantClear(&result);

    // No result wanted: the method's result is dropped (the leak sanitizer checks it is freed).
    ASSERT_EQ(Call(11, DISPATCH_METHOD, one.Params(), nullptr), S_OK);
}

TEST_F(DispatchTableTest, CallErrors) {
    VARIANT result;
    VariantInit(&result);
    Args none, one, three, bad, missingFirst;
    one.Int(1);
    three.Int(1).Int(2).Int(3);
    bad.Int(1).Text(L"two");
    missingFirst.Missing().Text(L"x");
    UINT argErr = 99;

    EXPECT_EQ(Call(10, DISPATCH_METHOD, one.Params(), &result), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(10, DISPATCH_METHOD, three.Params(), &result), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(10, DISPATCH_METHOD, bad.Params(), &result, &argErr), DISP_E_TYPEMISMATCH);
    // Arguments are stored last-first: the unconvertible "two" was passed second and so has index
    // 0.
    EXPECT_EQ(argErr, 0u); // the second argument is rgvarg[0]
    EXPECT_EQ(Call(11, DISPATCH_METHOD, missingFirst.Params(), &result, &argErr), DISP_E_PARAMNOTOPTIONAL);
    // Here the missing argument was passed first, so of the two stored values it has index 1.
    EXPECT_EQ(argErr, 1u);
    EXPECT_EQ(Call(99, DISPATCH_METHOD, none.Params(), &result), DISP_E_MEMBERNOTFOUND);
    // The id exists, but as a method it cannot be read as a property.
    EXPECT_EQ(Call(10, DISPATCH_PROPERTYGET, none.Params(), &result), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Call(12, DISPATCH_METHOD, none.Params(), &result), DISP_E_EXCEPTION);
    EXPECT_EQ(m_table.Invoke(10, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr), E_INVALIDARG);

    DISPID named = 0;
    DISPPARAMS withNames = one.Params();
    withNames.rgdispidNamedArgs = &named;
    withNames.cNamedArgs = 1;
    // Named arguments are refused for methods; only the property put name has a use here.
    EXPECT_EQ(Call(11, DISPATCH_METHOD, withNames, &result), DISP_E_NONAMEDARGS);
    // result was passed to nearly all the failing calls above, and none of them may leave a value
    // in it.
    EXPECT_EQ(result.vt, VT_EMPTY);
}

TEST_F(DispatchTableTest, PropertiesGetAndPut) {
    VARIANT result;
    VariantInit(&result);
    Args none, value, two;
    value.Text(L"75");
    two.Int(1).Int(2);

    ASSERT_EQ(Call(20, DISPATCH_PROPERTYGET, none.Params(), &result), S_OK);
    EXPECT_EQ(result.lVal, 50);
    ASSERT_EQ(Call(20, DISPATCH_PROPERTYPUT, value.Put(), nullptr), S_OK);
    EXPECT_EQ(m_volume, 75);
    // The same value without the DISPID_PROPERTYPUT name is refused, since the table cannot tell
    // which argument is the new value.
    EXPECT_EQ(Call(20, DISPATCH_PROPERTYPUT, value.Params(), nullptr), DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(Call(20, DISPATCH_PROPERTYPUT, two.Put(), nullptr), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Call(20, DISPATCH_METHOD, none.Params(), &result), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Call(20, DISPATCH_PROPERTYGET, value.Params(), &result), DISP_E_BADPARAMCOUNT);

    // With both flags set and no method under this id, the property getter is used.
    ASSERT_EQ(Call(21, DISPATCH_PROPERTYGET | DISPATCH_METHOD, none.Params(), &result), S_OK);
    EXPECT_STREQ(result.bstrVal, L"1, 2, 0, 451");
    VariantClear(&result);
    EXPECT_EQ(Call(21, DISPATCH_PROPERTYPUT, value.Put(), nullptr), DISP_E_MEMBERNOTFOUND);
}

} // namespace
