#include "platform/text/Format.h"

#include "platform/text/TextConv.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace vek::text {
namespace {

// Bounds the output that one width or precision can demand, whether it is written in the format or
// passed through '*'.
constexpr int kMaxField = 4096;

enum class Size { None, hh, h, l, ll, L, I, I32, I64, j, z, t, w };

// One parsed conversion. A width or precision of -1 means none was given, which differs from a
// precision of 0.
struct Directive {
    bool valid = false;
    bool minus = false, plus = false, space = false, hash = false, zero = false;
    int width = -1;
    bool widthStar = false;
    int precision = -1;
    bool precisionStar = false;
    bool oversized = false; // a written width or precision above the limit
    Size size = Size::None;
    wchar_t conv = 0;
    size_t length = 0; // characters from the '%' on
};

int ReadNumber(std::wstring_view f, size_t& i, bool& oversized) {
    long value = 0;
    while (i < f.size() && f[i] >= L'0' && f[i] <= L'9') {
        // Stops adding digits once the limit is passed, so value never exceeds 40969 and cannot
        // overflow, yet the remaining digits are still consumed. "99999" stops at 9999 and is then
        // cut to 4096.
        if (value <= kMaxField) value = value * 10 + (f[i] - L'0');
        ++i;
    }
    if (value > kMaxField) {
        oversized = true;
        value = kMaxField;
    }
    return static_cast<int>(value);
}

// Parses the conversion that starts at f[start] == '%'.
Directive Parse(std::wstring_view f, size_t start) {
    Directive s;
    size_t i = start + 1;
    // Flags may come in any order and repeat. Leading zeros are taken here, so "%08d" gives the
    // zero flag and then a width of 8.
    for (; i < f.size(); ++i) {
        const wchar_t c = f[i];
        if (c == L'-')
            s.minus = true;
        else if (c == L'+')
            s.plus = true;
        else if (c == L' ')
            s.space = true;
        else if (c == L'#')
            s.hash = true;
        else if (c == L'0')
            s.zero = true;
        else
            break;
    }
    if (i < f.size() && f[i] == L'*') {
        s.widthStar = true;
        ++i;
    } else if (i < f.size() && f[i] >= L'1' && f[i] <= L'9') {
        s.width = ReadNumber(f, i, s.oversized);
    }
    if (i < f.size() && f[i] == L'.') {
        ++i;
        if (i < f.size() && f[i] == L'*') {
            s.precisionStar = true;
            ++i;
        } else {
            // A dot without digits reads as precision 0, as in C.
            s.precision = ReadNumber(f, i, s.oversized);
        }
    }
    auto next = [&](std::wstring_view word) { return f.substr(i, word.size()) == word; };
    // Longer prefixes are tested before their own beginnings: "hh" before "h", "ll" before "l",
    // "I64" and "I32" before "I". Otherwise the rest of the prefix would be taken for the
    // conversion letter.
    if (next(L"hh"))
        s.size = Size::hh, i += 2;
    else if (next(L"h"))
        s.size = Size::h, i += 1;
    else if (next(L"ll"))
        s.size = Size::ll, i += 2;
    else if (next(L"l"))
        s.size = Size::l, i += 1;
    else if (next(L"L"))
        s.size = Size::L, i += 1;
    else if (next(L"I64"))
        s.size = Size::I64, i += 3;
    else if (next(L"I32"))
        s.size = Size::I32, i += 3;
    else if (next(L"I"))
        s.size = Size::I, i += 1;
    else if (next(L"j"))
        s.size = Size::j, i += 1;
    else if (next(L"z"))
        s.size = Size::z, i += 1;
    else if (next(L"t"))
        s.size = Size::t, i += 1;
    else if (next(L"w"))
        s.size = Size::w, i += 1;
    // A format that ends early leaves valid false with length reaching to the end. An unknown
    // letter, 'n' included, is counted in length, so the caller skips past it.
    if (i < f.size()) {
        s.conv = f[i++];
        s.valid = std::wstring_view(L"diuoxXcCsSfFeEgGaAp%").find(s.conv) != std::wstring_view::npos;
    }
    s.length = i - start;
    return s;
}

bool IsInteger(const FormatArg& a) {
    using K = FormatArg::Kind;
    return a.kind() == K::Signed || a.kind() == K::Unsigned || a.kind() == K::WideChar ||
           a.kind() == K::NarrowChar;
}

bool IsString(const FormatArg& a) {
    return a.kind() == FormatArg::Kind::WideString || a.kind() == FormatArg::Kind::NarrowString;
}

// The argument's value as a signed number at its own width.
int64_t SignedOf(const FormatArg& a) {
    if (a.kind() == FormatArg::Kind::Signed) return a.signedValue();
    const uint64_t u = a.unsignedValue();
    // A 4-byte unsigned value is reinterpreted with its sign: 0xFFFFFFFF becomes -1, not
    // 4294967295.
    return a.size() == 4 ? static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(u)))
                         : static_cast<int64_t>(u);
}

// The argument's value as an unsigned number at its own width.
uint64_t UnsignedOf(const FormatArg& a) {
    if (a.kind() != FormatArg::Kind::Signed) return a.unsignedValue();
    const int64_t v = a.signedValue();
    // Narrowed to 32 bits first, so an int of -1 becomes 4294967295 rather than the 64-bit
    // maximum.
    return a.size() == 4 ? static_cast<uint64_t>(static_cast<uint32_t>(static_cast<int32_t>(v)))
                         : static_cast<uint64_t>(v);
}

std::wstring Widen(const char* ascii, size_t n) {
    return std::wstring(ascii, ascii + n);
}

// Runs the C library on one numeric conversion whose format this code built, so
// it can never mismatch.
template <typename T> std::wstring CFormat(const std::string& fmt, T value) {
    char small[128];
    // snprintf returns the length it needs even when the buffer is too small. A width of 4096
    // returns 4096, and the second run gets 4097 bytes to hold the NUL.
    const int n = std::snprintf(small, sizeof small, fmt.c_str(), value);
    if (n < 0) return std::wstring();
    if (static_cast<size_t>(n) < sizeof small) return Widen(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::snprintf(big.data(), big.size(), fmt.c_str(), value);
    return Widen(big.data(), static_cast<size_t>(n));
}

// Rebuilds a C format from parsed fields only. Integers are passed as 64-bit values, so their size
// is "ll" whatever the text said: "%08I64x" becomes "%08llx". A negative width or precision is
// left out.
std::string CFormatOf(const Directive& s, int width, int precision, const char* size, char conv) {
    std::string f = "%";
    if (s.minus) f += '-';
    if (s.plus) f += '+';
    if (s.space) f += ' ';
    if (s.hash) f += '#';
    if (s.zero) f += '0';
    if (width >= 0) f += std::to_string(width);
    if (precision >= 0) f += '.' + std::to_string(precision);
    f += size;
    f += conv;
    return f;
}

std::wstring Pad(std::wstring text, const Directive& s, int width) {
    // Width is a minimum counted in wide characters; longer text is never cut. The minus flag wins
    // over zero.
    if (width > 0 && text.size() < static_cast<size_t>(width)) {
        const size_t fill = static_cast<size_t>(width) - text.size();
        if (s.minus)
            text.append(fill, L' ');
        else
            text.insert(0, fill, s.zero ? L'0' : L' '); // zero-padded text, as the Windows runtime does
    }
    return text;
}

wchar_t CharOf(uint64_t value, bool narrow) {
    if (narrow) {
        const char byte = static_cast<char>(value & 0xFF);
        if (static_cast<unsigned char>(byte) < 0x80) return static_cast<wchar_t>(byte);
        // A byte of 0x80 or above has a meaning only in the ANSI code page. If it does not convert
        // to exactly one character, U+FFFD stands in.
        const std::wstring w = CodePageToWide(CP_ACP, std::string_view(&byte, 1));
        return w.size() == 1 ? w[0] : L'\uFFFD';
    }
    // Surrogates and values beyond Unicode's last code point also become U+FFFD.
    return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF) ? static_cast<wchar_t>(value) : L'\uFFFD';
}

std::wstring PointerText(uint64_t p) {
    // Sixteen upper-case digits without a prefix, as the Windows runtime prints 64-bit pointers:
    // 0x1234 gives 0000000000001234.
    return CFormat("%016llX", static_cast<unsigned long long>(p));
}

// How an argument shows when the conversion does not fit it.
std::wstring NaturalText(const FormatArg& a) {
    using K = FormatArg::Kind;
    switch (a.kind()) {
    case K::Signed:
        return std::to_wstring(SignedOf(a));
    case K::Unsigned:
        return std::to_wstring(UnsignedOf(a));
    case K::Double:
        return CFormat("%g", a.doubleValue());
    case K::WideChar:
        return std::wstring(1, CharOf(a.unsignedValue(), false));
    case K::NarrowChar:
        return std::wstring(1, CharOf(a.unsignedValue(), true));
    case K::WideString:
        return a.isNull() ? L"(null)" : std::wstring(a.wide());
    case K::NarrowString:
        return a.isNull() ? L"(null)" : Utf8ToWide(a.narrow());
    case K::Pointer:
        return PointerText(a.unsignedValue());
    }
    return std::wstring();
}

// Serves a single run: used_ and ok_ are not reset, so the entry points build a new one for each
// call. Once ok_ is false it stays false while formatting goes on.
class Formatter {
public:
    Formatter(std::span<const FormatArg> args, bool narrowContext) : args_(args), narrow_(narrowContext) {}

    std::wstring Run(std::wstring_view f) {
        std::wstring out;
        out.reserve(f.size() + 16);
        size_t i = 0;
        while (i < f.size()) {
            const size_t pct = f.find(L'%', i);
            if (pct == std::wstring_view::npos) {
                out.append(f.substr(i));
                break;
            }
            out.append(f.substr(i, pct - i));
            const Directive s = Parse(f, pct);
            if (!s.valid) {
                ok_ = false; // kept as written
                out.append(f.substr(pct, s.length));
            } else if (s.conv == L'%') {
                out.push_back(L'%');
            } else {
                out += Convert(s, f.substr(pct, s.length));
            }
            // Parse returns a length of at least 1, so the loop always moves forward.
            i = pct + s.length;
        }
        return out;
    }

    bool ok() const { return ok_; }

private:
    const FormatArg* Next() {
        if (used_ >= args_.size()) {
            ok_ = false;
            return nullptr;
        }
        return &args_[used_++];
    }

    // A * width or precision: an integer argument.
    bool StarValue(int& value) {
        const FormatArg* a = Next();
        if (!a) return false;
        if (!IsInteger(*a)) {
            ok_ = false;
            return false;
        }
        const int64_t v = SignedOf(*a);
        // Clamps to one past the limit on both sides, so Convert can still see that the value was
        // too large while negating it cannot overflow. 5000 arrives as 4097 and is reported, then
        // cut to 4096.
        value = static_cast<int>(std::clamp<int64_t>(v, -kMaxField - 1, kMaxField + 1));
        return true;
    }

    std::wstring Convert(Directive s, std::wstring_view written) {
        if (s.oversized) ok_ = false;
        int width = s.width, precision = s.precision;
        // Arguments are taken in C's order: width, precision, value. A negative * width means
        // left-aligned, so -8 acts like "%-8". A * that gets no integer leaves the width at -1, as
        // if none was given.
        if (s.widthStar && StarValue(width) && width < 0) {
            s.minus = true;
            width = -width;
        }
        // A negative * precision counts as absent, as in C.
        if (s.precisionStar && StarValue(precision) && precision < 0) precision = -1;
        if (width > kMaxField || precision > kMaxField) {
            ok_ = false;
            width = std::min(width, kMaxField);
            precision = std::min(precision, kMaxField);
        }

        const FormatArg* a = Next();
        if (!a) return std::wstring(written); // nothing to show: the conversion stays as written

        using K = FormatArg::Kind;
        switch (s.conv) {
        case L'd':
        case L'i':
            // A pointer is accepted here as a plain number. A kind that does not fit leaves the
            // switch and is shown in its natural form, so "%d" with 2.5 prints 2.5 and clears ok_.
            if (IsInteger(*a) || a->kind() == K::Pointer)
                return CFormat(CFormatOf(s, width, precision, "ll", 'd'),
                               static_cast<long long>(SignedFor(s, *a)));
            break;
        case L'u':
        case L'o':
        case L'x':
        case L'X':
            if (IsInteger(*a) || a->kind() == K::Pointer)
                return CFormat(CFormatOf(s, width, precision, "ll", static_cast<char>(s.conv)),
                               static_cast<unsigned long long>(UnsignedFor(s, *a)));
            break;
        case L'f':
        case L'F':
        case L'e':
        case L'E':
        case L'g':
        case L'G':
        case L'a':
        case L'A': {
            const std::string cformat = CFormatOf(s, width, precision, "", static_cast<char>(s.conv));
            if (a->kind() == K::Double) return CFormat(cformat, a->doubleValue());
            if (IsInteger(*a)) {
                ok_ = false; // a number of the wrong kind: shown by value
                return CFormat(cformat, a->kind() == K::Signed ? static_cast<double>(SignedOf(*a))
                                                               : static_cast<double>(UnsignedOf(*a)));
            }
            break;
        }
        case L'c':
        case L'C':
            if (IsInteger(*a)) {
                bool narrowChar = NarrowConversion(s);
                // A character argument knows its own kind, which overrides the conversion; only
                // plain integers follow the letter and size.
                if (a->kind() == K::WideChar) narrowChar = false;
                if (a->kind() == K::NarrowChar) narrowChar = true;
                return Pad(std::wstring(1, CharOf(UnsignedOf(*a), narrowChar)), s, width);
            }
            break;
        case L's':
        case L'S':
            if (IsString(*a)) {
                std::wstring text = NaturalText(*a);
                // Precision counts characters after conversion to wide, not UTF-8 bytes. It also
                // cuts the null text: "%.3s" gives "(nu".
                if (precision >= 0 && text.size() > static_cast<size_t>(precision))
                    text.resize(static_cast<size_t>(precision));
                return Pad(std::move(text), s, width);
            }
            break;
        case L'p':
            if (a->kind() == K::Pointer || IsInteger(*a)) return Pad(PointerText(UnsignedOf(*a)), s, width);
            break;
        }
        ok_ = false;
        return Pad(NaturalText(*a), s, width);
    }

    // %c/%s read narrow (%C/%S wide) in a narrow format, and the other way round
    // in a wide one; h and l/w override.
    bool NarrowConversion(const Directive& s) const {
        if (s.size == Size::h) return true;
        if (s.size == Size::l || s.size == Size::w) return false;
        const bool upper = s.conv == L'C' || s.conv == L'S';
        return narrow_ ? !upper : upper;
    }

    // Only the sizes listed cut the value: 70000 with "%hd" prints 4464. Without them a 64-bit
    // argument prints in full even for plain "%d".
    static int64_t SignedFor(const Directive& s, const FormatArg& a) {
        const int64_t v = SignedOf(a);
        switch (s.size) {
        case Size::hh:
            return static_cast<signed char>(v);
        case Size::h:
            return static_cast<int16_t>(v);
        case Size::I32:
            return static_cast<int32_t>(v);
        default:
            return v;
        }
    }

    // The size decides how a negative int looks: -1 prints as ffffffff with "%x" and as
    // ffffffffffffffff with "%llx".
    static uint64_t UnsignedFor(const Directive& s, const FormatArg& a) {
        const uint64_t v = UnsignedOf(a);
        switch (s.size) {
        case Size::hh:
            return static_cast<unsigned char>(v);
        case Size::h:
            return static_cast<uint16_t>(v);
        case Size::I32:
            return static_cast<uint32_t>(v);
        case Size::ll:
        case Size::I64:
        case Size::j:
            // An explicit 64-bit size widens a 32-bit signed argument with its sign.
            return a.kind() == FormatArg::Kind::Signed ? static_cast<uint64_t>(a.signedValue()) : v;
        default:
            return v;
        }
    }

    std::span<const FormatArg> args_;
    bool narrow_;
    size_t used_ = 0;
    bool ok_ = true;
};

// The arguments a format takes, one letter each.
bool Signature(std::wstring_view f, std::wstring& sig) {
    // Each search resumes after the whole conversion, so the second '%' of "%%" is not taken for a
    // new one.
    for (size_t i = f.find(L'%'); i != std::wstring_view::npos; i = f.find(L'%', i)) {
        const Directive s = Parse(f, i);
        if (!s.valid) return false;
        i += s.length;
        if (s.conv == L'%') continue;
        if (s.widthStar) sig += L'*';
        if (s.precisionStar) sig += L'*';
        wchar_t c = s.conv;
        // Folds %X into x and %S into s. "%-5d of %S" gives "ds" and "%*d" gives "*d".
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c == L'i') c = L'd';
        sig += c;
    }
    return true;
}

} // namespace

std::wstring FormatPrintf(std::wstring_view format, std::span<const FormatArg> args, bool* ok) {
    Formatter f(args, false);
    std::wstring out = f.Run(format);
    if (ok) *ok = f.ok();
    return out;
}

std::wstring FormatPrintf(std::wstring_view format, std::initializer_list<FormatArg> args, bool* ok) {
    // The list's array lives until the caller's full expression ends, so the span stays valid
    // throughout this call.
    return FormatPrintf(format, std::span<const FormatArg>(args.begin(), args.size()), ok);
}

std::string FormatPrintfUtf8(std::string_view format, std::span<const FormatArg> args, bool* ok) {
    Formatter f(args, true);
    // The format is widened before parsing and the result converted back once. The true passed
    // above makes %c read an integer as a narrow character and %C as a wide one.
    const std::string out = WideToUtf8(f.Run(Utf8ToWide(format)));
    if (ok) *ok = f.ok();
    return out;
}

std::string FormatPrintfUtf8(std::string_view format, std::initializer_list<FormatArg> args, bool* ok) {
    return FormatPrintfUtf8(format, std::span<const FormatArg>(args.begin(), args.size()), ok);
}

bool FormatSpecsMatch(std::wstring_view a, std::wstring_view b) {
    std::wstring sa, sb;
    // Formats without conversions have empty signatures and match each other. Order counts: "%s
    // %d" does not match "%d %s".
    return Signature(a, sa) && Signature(b, sb) && sa == sb;
}

} // namespace vek::text
