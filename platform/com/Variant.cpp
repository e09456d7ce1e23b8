/*
 * Implements the VARIANT lifetime and conversion functions: initialise, clear, copy, copy through
 * a reference, and change type. A type change checks both type codes, follows a by-reference
 * source one level to a borrowed view, then lets Convert pick a path: a plain copy for equal
 * types, ConvertObject for interface pointers, and otherwise a Scalar from Classify handed to
 * ToText, ToBool or ToNumber. Copies and conversions are built in a local variant first, and the
 * destination is cleared and overwritten only once that has succeeded. This keeps the destination
 * intact on a failed conversion and lets source and destination be the same variant.
 */
#include "platform/com/Automation.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <limits>
#include <string>

namespace {

// Decides which type codes the public functions accept. VT_EMPTY and VT_NULL take no modifier,
// while VT_VARIANT needs one, because a variant cannot directly hold another: VT_VARIANT alone
// fails, VT_BYREF | VT_VARIANT passes. A base type not listed here, such as VT_DECIMAL, is
// refused.
bool IsValidVariantType(VARTYPE vt) {
    if (vt & (VT_VECTOR | VT_RESERVED)) return false;
    const VARTYPE base = vt & VT_TYPEMASK;
    const bool array = (vt & VT_ARRAY) != 0;
    const bool byref = (vt & VT_BYREF) != 0;
    switch (base) {
    case VT_EMPTY:
    case VT_NULL:
        return !array && !byref;
    case VT_VARIANT:
        return array || byref;
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
        return true;
    default:
        return false;
    }
}

// Duplicates by byte length, not by character count or up to a terminator, so embedded nulls and
// an odd trailing byte survive. A null source gives null with S_OK; only hr tells that apart from
// a failed allocation.
BSTR CopyBstr(BSTR source, HRESULT& hr) {
    hr = S_OK;
    if (!source) return nullptr;
    BSTR copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source), SysStringByteLen(source));
    if (!copy) hr = E_OUTOFMEMORY;
    return copy;
}

// The value a by-reference variant refers to, as a non-owning variant.
HRESULT Dereference(const VARIANT& source, VARIANT& value) {
    // The result borrows the source's pointers, so callers must not clear it and must copy it
    // before the source goes away. Zeroing first also leaves the unused bytes of the union at zero
    // when a case below fills only one, two or four of them.
    VariantInit(&value);
    if (!(source.vt & VT_BYREF)) {
        value = source;
        return S_OK;
    }
    if (!source.byref) return E_INVALIDARG;
    const VARTYPE vt = source.vt & ~VT_BYREF;
    if (vt & VT_ARRAY) {
        value.vt = vt;
        value.parray = *source.pparray;
        return S_OK;
    }
    switch (vt) {
    case VT_VARIANT:
        // Only one level of reference is followed. A referenced variant that is itself by
        // reference is refused, so the result never carries VT_BYREF and there is no chain to loop
        // on.
        if (source.pvarVal->vt & VT_BYREF) return E_INVALIDARG;
        value = *source.pvarVal;
        return S_OK;
    case VT_I1:
    case VT_UI1:
        std::memcpy(&value.bVal, source.byref, 1);
        break;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        std::memcpy(&value.iVal, source.byref, 2);
        break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        // The union members share one address, so types of equal width share a copy: a VT_R4 moved
        // through lVal keeps its bits and is read back correctly through fltVal.
        std::memcpy(&value.lVal, source.byref, 4);
        break;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
    case VT_CY:
        std::memcpy(&value.llVal, source.byref, 8);
        break;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
        std::memcpy(&value.byref, source.byref, sizeof(void*));
        break;
    default:
        return DISP_E_BADVARTYPE;
    }
    value.vt = vt;
    return S_OK;
}

// ---------------------------------------------------------------- conversion

// A scalar source value. Integers and doubles are all exact in a long double.
struct Scalar {
    // Other is the default and covers what Classify has no case for, such as VT_DATE, VT_CY and
    // VT_ERROR. The converters refuse it, so such values can only be copied as their own type.
    enum Kind { Empty, Null, Integer, Real, Bool, Text, Object, Other } kind = Other;
    // Filled for integers, reals and booleans, and used for numeric and truth tests. ToText uses
    // the original fields below instead, to print each type in its own form.
    long double number = 0;
    // Selects the valid integer field: i when true, u when false.
    bool isSigned = true;
    int64_t i = 0;
    uint64_t u = 0;
    double real = 0;
    bool single = false; // VT_R4
    VARIANT_BOOL boolean = 0;
    // Borrowed from the source BSTR, so a Scalar must not outlive the variant it was made from.
    std::wstring_view text;
};

// Expects a variant that has already been dereferenced: a type code with VT_BYREF or VT_ARRAY
// matches no case and comes out as Other.
Scalar Classify(const VARIANT& v) {
    Scalar s;
    auto setSigned = [&s](int64_t value) {
        s.kind = Scalar::Integer;
        s.i = value;
        s.number = static_cast<long double>(value);
    };
    auto setUnsigned = [&s](uint64_t value) {
        s.kind = Scalar::Integer;
        s.isSigned = false;
        s.u = value;
        s.number = static_cast<long double>(value);
    };
    switch (v.vt) {
    case VT_EMPTY:
        s.kind = Scalar::Empty;
        break;
    case VT_NULL:
        s.kind = Scalar::Null;
        break;
    case VT_I1:
        setSigned(v.cVal);
        break;
    case VT_I2:
        setSigned(v.iVal);
        break;
    case VT_I4:
        setSigned(v.lVal);
        break;
    case VT_INT:
        setSigned(v.intVal);
        break;
    case VT_I8:
        setSigned(v.llVal);
        break;
    case VT_UI1:
        setUnsigned(v.bVal);
        break;
    case VT_UI2:
        setUnsigned(v.uiVal);
        break;
    case VT_UI4:
        setUnsigned(v.ulVal);
        break;
    case VT_UINT:
        setUnsigned(v.uintVal);
        break;
    case VT_UI8:
        setUnsigned(v.ullVal);
        break;
    case VT_R4:
        s.kind = Scalar::Real;
        s.single = true;
        s.real = v.fltVal;
        s.number = v.fltVal;
        break;
    case VT_R8:
        s.kind = Scalar::Real;
        s.real = v.dblVal;
        s.number = v.dblVal;
        break;
    case VT_BOOL:
        s.kind = Scalar::Bool;
        s.boolean = v.boolVal;
        // VARIANT_TRUE is -1, so a true boolean becomes -1 in a signed or floating-point target,
        // not 1.
        s.number = v.boolVal;
        break;
    case VT_BSTR:
        s.kind = Scalar::Text;
        // A null BSTR counts as empty text. The explicit length keeps embedded nulls in the view,
        // where ParseNumber then rejects them.
        if (v.bstrVal) s.text = std::wstring_view(v.bstrVal, SysStringLen(v.bstrVal));
        break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        s.kind = Scalar::Object;
        break;
    default:
        break;
    }
    return s;
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

std::wstring_view Trim(std::wstring_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    }
    return true;
}

// The decimal exponent of the first significant digit of "digits[.digits][e[+-]digits]".
long long LeadingExponent(const std::string& ascii) {
    const size_t e = ascii.find('e');
    const std::string_view mantissa(ascii.data(), e == std::string::npos ? ascii.size() : e);
    long long exponent = 0;
    if (e != std::string::npos) {
        size_t k = e + 1;
        const bool negative = k < ascii.size() && ascii[k] == '-';
        if (k < ascii.size() && (ascii[k] == '-' || ascii[k] == '+')) ++k;
        // Stops taking digits once the exponent reaches 1000000000, so a very long exponent cannot
        // overflow the integer. The sign is all the caller needs by then.
        for (; k < ascii.size() && exponent < 1000000000; ++k)
            exponent = exponent * 10 + (ascii[k] - '0');
        if (negative) exponent = -exponent;
    }
    const size_t dot = mantissa.find('.');
    const size_t integerDigits = dot == std::string_view::npos ? mantissa.size() : dot;
    for (size_t k = 0; k < mantissa.size(); ++k) {
        if (mantissa[k] < '1' || mantissa[k] > '9') continue;
        const long long position = k < integerDigits ? static_cast<long long>(integerDigits - k - 1)
                                                     : -static_cast<long long>(k - integerDigits);
        return position + exponent;
    }
    return -1; // zero
}

// Parses a number in the invariant form; false when the text is not one.
bool ParseNumber(std::wstring_view text, long double& out) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == L'+' || text.front() == L'-')) {
        negative = text.front() == L'-';
        text.remove_prefix(1);
    }
    if (text.size() > 2 && text[0] == L'&' &&
        (text[1] == L'H' || text[1] == L'h' || text[1] == L'O' || text[1] == L'o')) {
        const unsigned base = (text[1] == L'H' || text[1] == L'h') ? 16 : 8;
        uint64_t value = 0;
        for (wchar_t c : text.substr(2)) {
            unsigned digit;
            if (c >= L'0' && c <= L'9')
                digit = c - L'0';
            else if (base == 16 && c >= L'a' && c <= L'f')
                digit = c - L'a' + 10;
            else if (base == 16 && c >= L'A' && c <= L'F')
                digit = c - L'A' + 10;
            else
                return false;
            // Tests before multiplying, so the value never wraps. Sixteen F digits after &H are
            // accepted as UINT64_MAX; a seventeenth fails because the value already exceeds
            // (UINT64_MAX - 15) / 16. The digit test also rejects 8 and 9 in octal.
            if (digit >= base || value > (UINT64_MAX - digit) / base) return false;
            value = value * base + digit;
        }
        out = negative ? -static_cast<long double>(value) : static_cast<long double>(value);
        return true;
    }

    // Digits [. digits] [exponent]; copied to ASCII for from_chars.
    std::string ascii;
    // Counts digits on both sides of the dot, so "5." and ".5" are numbers but "." and an empty
    // string are not.
    size_t i = 0, mantissaDigits = 0;
    bool integral = true;
    while (i < text.size() && text[i] >= L'0' && text[i] <= L'9')
        ascii += char(text[i++]), ++mantissaDigits;
    if (i < text.size() && text[i] == L'.') {
        integral = false;
        ascii += '.';
        ++i;
        while (i < text.size() && text[i] >= L'0' && text[i] <= L'9')
            ascii += char(text[i++]), ++mantissaDigits;
    }
    if (mantissaDigits == 0) return false;
    if (i < text.size() && (text[i] == L'e' || text[i] == L'E' || text[i] == L'd' || text[i] == L'D')) {
        integral = false;
        // A D exponent is rewritten as e, the only letter from_chars understands: "1d3" becomes
        // "1e3", or 1000.
        ascii += 'e';
        ++i;
        if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) ascii += char(text[i++]);
        size_t expDigits = 0;
        while (i < text.size() && text[i] >= L'0' && text[i] <= L'9')
            ascii += char(text[i++]), ++expDigits;
        if (expDigits == 0) return false;
    }
    // The whole text has to be consumed; "12abc" is not read as 12.
    if (i != text.size()) return false;

    // Plain digits are read as an exact 64-bit integer first. A longer one, such as
    // 18446744073709551616, fails here and falls through to the floating-point parse.
    if (integral) {
        uint64_t value = 0;
        auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
        if (ec == std::errc() && end == ascii.data() + ascii.size()) {
            out = negative ? -static_cast<long double>(value) : static_cast<long double>(value);
            return true;
        }
    }
    long double value = 0;
    auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // from_chars leaves `value` unmodified when the result is out of range, so it must be set
    // here. The infinity then makes ToNumber report an overflow.
    if (ec == std::errc::result_out_of_range && end == ascii.data() + ascii.size()) {
        // Beyond even a long double: too small rounds to zero, too large overflows.
        value = LeadingExponent(ascii) < 0 ? 0.0L : std::numeric_limits<long double>::infinity();
    } else if (ec != std::errc() || end != ascii.data() + ascii.size()) {
        return false;
    }
    out = negative ? -value : value;
    return true;
}

// Prints up to 7 significant digits for a float and 15 for a double, which hides binary noise:
// 0.1f widened to double still prints as "0.1". Large values use an exponent with a capital
// letter, so 1e20 gives "1E+20".
std::wstring FormatReal(double value, bool single) {
    // Negative zero also compares equal to 0, so it prints without a sign.
    if (value == 0) return L"0";
    char buffer[64];
    auto result = single
                      ? std::to_chars(buffer, buffer + sizeof(buffer), static_cast<float>(value),
                                      std::chars_format::general, 7)
                      : std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 15);
    std::wstring text;
    for (char* p = buffer; p != result.ptr; ++p)
        text += static_cast<wchar_t>(*p == 'e' ? 'E' : *p);
    return text;
}

// Touches `out` only after the allocation succeeded, so on failure there is nothing for the caller
// to free.
HRESULT SetText(VARIANT& out, const std::wstring& text) {
    BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!b) return E_OUTOFMEMORY;
    out.vt = VT_BSTR;
    out.bstrVal = b;
    return S_OK;
}

HRESULT ToText(const Scalar& s, USHORT flags, VARIANT& out) {
    switch (s.kind) {
    case Scalar::Empty:
        return SetText(out, L"");
    case Scalar::Integer:
        return SetText(out, s.isSigned ? std::to_wstring(s.i) : std::to_wstring(s.u));
    case Scalar::Real:
        return SetText(out, FormatReal(s.real, s.single));
    case Scalar::Bool:
        // Either flag gives the same English words. Without them the stored number is printed, so
        // VARIANT_TRUE becomes "-1".
        if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
            return SetText(out, s.boolean ? L"True" : L"False");
        return SetText(out, std::to_wstring(s.boolean));
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// Text may be "true" or "false" in any case, or any number ParseNumber accepts, so "&H0" is false
// and "2" is true. Empty text is a type mismatch, whereas VT_EMPTY is false.
HRESULT ToBool(const Scalar& s, VARIANT& out) {
    bool value;
    switch (s.kind) {
    case Scalar::Empty:
        value = false;
        break;
    case Scalar::Integer:
    case Scalar::Real:
    case Scalar::Bool:
        value = s.number != 0;
        break;
    case Scalar::Text: {
        std::wstring_view text = Trim(s.text);
        long double number;
        if (EqualsNoCase(text, L"true"))
            value = true;
        else if (EqualsNoCase(text, L"false"))
            value = false;
        else if (ParseNumber(text, number))
            value = number != 0;
        else
            return DISP_E_TYPEMISMATCH;
        break;
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
    out.vt = VT_BOOL;
    out.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

bool IsIntegerType(VARTYPE vt) {
    switch (vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UINT:
    case VT_UI8:
        return true;
    default:
        return false;
    }
}

// Expects `vt` to be VT_R4, VT_R8 or one of the types in IsIntegerType. The integer switches below
// treat whatever they do not list as VT_UI8.
HRESULT ToNumber(const Scalar& s, VARTYPE vt, VARIANT& out) {
    long double number;
    switch (s.kind) {
    case Scalar::Empty:
        number = 0;
        break;
    case Scalar::Integer:
    case Scalar::Real:
    case Scalar::Bool:
        number = s.number;
        break;
    case Scalar::Text:
        if (!ParseNumber(s.text, number)) return DISP_E_TYPEMISMATCH;
        break;
    default:
        return DISP_E_TYPEMISMATCH;
    }

    if (vt == VT_R8 || vt == VT_R4) {
        if (std::isnan(number)) {
            out.vt = vt;
            if (vt == VT_R8)
                out.dblVal = std::numeric_limits<double>::quiet_NaN();
            else
                out.fltVal = std::numeric_limits<float>::quiet_NaN();
            return S_OK;
        }
        const long double limit = vt == VT_R8 ? DBL_MAX : FLT_MAX;
        // An infinity that was already in a real source passes through, but a finite value or text
        // beyond the limit overflows. The text "1e39" is too large for VT_R4 yet fits VT_R8, and
        // "1e400" fits neither.
        if (std::fabs(number) > limit && !(s.kind == Scalar::Real && std::isinf(s.real)))
            return DISP_E_OVERFLOW;
        out.vt = vt;
        if (vt == VT_R8)
            out.dblVal = static_cast<double>(number);
        else
            out.fltVal = static_cast<float>(number);
        return S_OK;
    }

    // VARIANT_TRUE to an unsigned type keeps its bits, as Windows does.
    if (s.kind == Scalar::Bool &&
        (vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UINT || vt == VT_UI8)) {
        // Sign extension to 64 bits followed by truncation turns -1 into 255 for VT_UI1 and 65535
        // for VT_UI2. The range check further down would refuse -1 for these types, so this branch
        // has to come first.
        const int64_t raw = s.boolean;
        out.vt = vt;
        switch (vt) {
        case VT_UI1:
            out.bVal = static_cast<BYTE>(raw);
            break;
        case VT_UI2:
            out.uiVal = static_cast<USHORT>(raw);
            break;
        case VT_UI4:
            out.ulVal = static_cast<ULONG>(raw);
            break;
        case VT_UINT:
            out.uintVal = static_cast<UINT>(raw);
            break;
        default:
            out.ullVal = static_cast<ULONGLONG>(raw);
            break;
        }
        return S_OK;
    }

    // NaN compares false with both bounds, so it would slip through the range check and reach an
    // undefined cast. An infinity is caught by that check.
    if (std::isnan(number)) return DISP_E_OVERFLOW;
    // Rounding comes before the range check, so 255.4 fits VT_UI1 as 255 while 255.5 becomes 256
    // and overflows. With ties going to even, 2.5 gives 2 and 3.5 gives 4.
    const long double rounded = std::nearbyint(number); // half to even
    long double low, high;
    switch (vt) {
    case VT_I1:
        low = INT8_MIN, high = INT8_MAX;
        break;
    case VT_I2:
        low = INT16_MIN, high = INT16_MAX;
        break;
    case VT_I4:
    case VT_INT:
        low = INT32_MIN, high = INT32_MAX;
        break;
    case VT_I8:
        // These bounds rely on long double holding 64-bit integers exactly. In a double, INT64_MAX
        // would round up to 2^63, and that value would pass the check and overflow the cast.
        low = static_cast<long double>(INT64_MIN), high = static_cast<long double>(INT64_MAX);
        break;
    case VT_UI1:
        low = 0, high = UINT8_MAX;
        break;
    case VT_UI2:
        low = 0, high = UINT16_MAX;
        break;
    case VT_UI4:
    case VT_UINT:
        low = 0, high = UINT32_MAX;
        break;
    default:
        low = 0, high = static_cast<long double>(UINT64_MAX);
        break;
    }
    if (rounded < low || rounded > high) return DISP_E_OVERFLOW;
    out.vt = vt;
    switch (vt) {
    case VT_I1:
        out.cVal = static_cast<CHAR>(rounded);
        break;
    case VT_I2:
        out.iVal = static_cast<SHORT>(rounded);
        break;
    case VT_I4:
        out.lVal = static_cast<LONG>(rounded);
        break;
    case VT_INT:
        out.intVal = static_cast<INT>(rounded);
        break;
    case VT_I8:
        out.llVal = static_cast<LONGLONG>(rounded);
        break;
    case VT_UI1:
        out.bVal = static_cast<BYTE>(rounded);
        break;
    case VT_UI2:
        out.uiVal = static_cast<USHORT>(rounded);
        break;
    case VT_UI4:
        out.ulVal = static_cast<ULONG>(rounded);
        break;
    case VT_UINT:
        out.uintVal = static_cast<UINT>(rounded);
        break;
    default:
        out.ullVal = static_cast<ULONGLONG>(rounded);
        break;
    }
    return S_OK;
}

// Declared ahead because Convert and ConvertObject call each other; `depth` counts the nested
// objects. `out` must arrive as an initialised, empty variant: some paths clear it through
// VariantCopy, others overwrite it without freeing anything.
HRESULT Convert(const VARIANT& source, USHORT flags, VARTYPE vt, VARIANT& out, int depth);

// The value of an object: its DISPID_VALUE property.
HRESULT ConvertObject(const VARIANT& source, USHORT flags, VARTYPE vt, VARIANT& out, int depth) {
    IUnknown* object = source.punkVal;
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        out.vt = vt;
        out.punkVal = nullptr;
        // A null object converts to a null pointer of the requested interface type, and that is a
        // success.
        if (!object) return S_OK;
        void* result = nullptr;
        HRESULT hr = object->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &result);
        if (FAILED(hr)) {
            // Takes back the type set above, so a failed query does not leave `out` claiming to
            // hold an interface.
            out.vt = VT_EMPTY;
            return hr;
        }
        // QueryInterface has already added the reference that `out` now owns, so there is no
        // AddRef here.
        out.punkVal = static_cast<IUnknown*>(result);
        return S_OK;
    }
    // The depth limit ends chains of objects whose value is another object, or the same one again,
    // which would otherwise recurse without end.
    if ((flags & VARIANT_NOVALUEPROP) || !object || depth > 8) return DISP_E_TYPEMISMATCH;
    IDispatch* dispatch = nullptr;
    if (FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) || !dispatch)
        return DISP_E_TYPEMISMATCH;
    VARIANT value;
    VariantInit(&value);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    HRESULT hr = dispatch->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                                  &value, nullptr, nullptr);
    dispatch->Release();
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    if (value.vt == vt) {
        // Ownership moves to `out` with the bitwise copy, so `value` must not be cleared on this
        // path.
        out = value;
        return S_OK;
    }
    VARIANT plain;
    hr = Dereference(value, plain);
    if (SUCCEEDED(hr))
        hr = plain.vt == vt ? VariantCopy(&out, &plain) : Convert(plain, flags, vt, out, depth + 1);
    // Cleared only after the conversion, because `plain` borrows its pointers from `value`.
    VariantClear(&value);
    return hr;
}

HRESULT Convert(const VARIANT& source, USHORT flags, VARTYPE vt, VARIANT& out, int depth) {
    // Equal types are copied before anything else. This is how arrays, dates and VT_NULL itself
    // get through, although the checks below would refuse them.
    if (source.vt == vt) return VariantCopy(&out, &source);
    if ((source.vt & VT_ARRAY) || (vt & VT_ARRAY)) return DISP_E_TYPEMISMATCH;
    if (source.vt == VT_UNKNOWN || source.vt == VT_DISPATCH)
        return ConvertObject(source, flags, vt, out, depth);

    const Scalar s = Classify(source);
    // The VT_EMPTY case below would otherwise accept a Null source and silently drop it.
    if (s.kind == Scalar::Null && vt != VT_NULL) return DISP_E_TYPEMISMATCH;
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
        if (s.kind == Scalar::Other) return DISP_E_TYPEMISMATCH;
        out.vt = vt;
        return S_OK;
    case VT_BSTR:
        return ToText(s, flags, out);
    case VT_BOOL:
        return ToBool(s, out);
    case VT_R4:
    case VT_R8:
        return ToNumber(s, vt, out);
    default:
        if (IsIntegerType(vt)) return ToNumber(s, vt, out);
        return DISP_E_TYPEMISMATCH;
    }
}

} // namespace

void VariantInit(VARIANTARG* pvarg) {
    if (!pvarg) return;
    std::memset(static_cast<void*>(pvarg), 0, sizeof(VARIANT));
    pvarg->vt = VT_EMPTY;
}

// A by-reference variant owns nothing, so it is only reset and the data it points to is left
// alone. The type is checked first because it decides how the union is released.
HRESULT VariantClear(VARIANTARG* pvarg) {
    if (!pvarg) return E_INVALIDARG;
    if (!IsValidVariantType(pvarg->vt)) return DISP_E_BADVARTYPE;
    if (!(pvarg->vt & VT_BYREF)) {
        if (pvarg->vt & VT_ARRAY) {
            HRESULT hr = SafeArrayDestroy(pvarg->parray);
            // Returning before the reset keeps the array in the variant, so the caller still holds
            // it when it could not be destroyed.
            if (FAILED(hr)) return hr;
        } else if (pvarg->vt == VT_BSTR) {
            SysFreeString(pvarg->bstrVal);
        } else if (pvarg->vt == VT_UNKNOWN || pvarg->vt == VT_DISPATCH) {
            if (pvarg->punkVal) pvarg->punkVal->Release();
        }
    }
    VariantInit(pvarg);
    return S_OK;
}

// Copies strings and arrays deeply and adds a reference to objects, but a by-reference source
// stays a reference to the same data; VariantCopyInd is the one that resolves it.
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (!pvargDest || !pvargSrc) return E_INVALIDARG;
    if (!IsValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
    if (pvargDest == pvargSrc) return S_OK;

    VARIANT copy = *pvargSrc;
    HRESULT hr = S_OK;
    if (!(copy.vt & VT_BYREF)) {
        if (copy.vt & VT_ARRAY) {
            hr = SafeArrayCopy(pvargSrc->parray, &copy.parray);
        } else if (copy.vt == VT_BSTR) {
            copy.bstrVal = CopyBstr(pvargSrc->bstrVal, hr);
        } else if ((copy.vt == VT_UNKNOWN || copy.vt == VT_DISPATCH) && copy.punkVal) {
            copy.punkVal->AddRef();
        }
    }
    // Nothing needs releasing here, as a failed string or array copy is the only thing `copy`
    // would have owned.
    if (FAILED(hr)) return hr;
    // The old content goes only after the source has been duplicated, because the source may live
    // inside it, for example as an element of an array the destination owns.
    hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *pvargDest = copy;
    return S_OK;
}

// A VT_BYREF | VT_I4 source pointing at 7 gives a plain VT_I4 of 7. The destination may be the
// source itself, as the value is fully copied before the reference is overwritten.
HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
    if (!pvarDest || !pvargSrc) return E_INVALIDARG;
    if (!IsValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
    VARIANT value;
    HRESULT hr = Dereference(*pvargSrc, value);
    if (FAILED(hr)) return hr;
    VARIANT copy;
    VariantInit(&copy);
    // `value` only borrows its pointers, so this second copy is what gives the destination
    // strings, arrays and references of its own.
    hr = VariantCopy(&copy, &value);
    if (FAILED(hr)) return hr;
    hr = VariantClear(pvarDest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *pvarDest = copy;
    return S_OK;
}

// The locale is ignored: numbers are read and written with a dot whatever the caller passes.
// Source and destination may be the same variant.
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID /*lcid*/, USHORT wFlags,
                            VARTYPE vt) {
    if (!pvargDest || !pvarSrc) return E_INVALIDARG;
    if (!IsValidVariantType(pvarSrc->vt) || !IsValidVariantType(vt) || vt == VT_VARIANT)
        return DISP_E_BADVARTYPE;
    // A by-reference type is a valid code but cannot be a target, since a conversion has no
    // caller-owned storage for it to point to.
    if (vt & VT_BYREF) return DISP_E_TYPEMISMATCH;
    VARIANT value;
    HRESULT hr = Dereference(*pvarSrc, value);
    if (FAILED(hr)) return hr;
    VARIANT result;
    VariantInit(&result);
    try {
        hr = Convert(value, wFlags, vt, result, 0);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) return hr;
    hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    *pvargDest = result;
    return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
    return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}
