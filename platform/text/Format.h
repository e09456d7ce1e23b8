#pragma once
// printf-style formatting for texts that come from outside the code (language
// files, string tables) and so cannot be checked by the compiler. Arguments are
// typed: a conversion that does not fit its argument, or a missing argument,
// never reads memory wrongly; the formatter writes what it can and reports the
// mismatch.
//
// Conversions: d i u o x X c C s S f F e E g G a A p %%, flags - + space # 0,
// width and precision (also *), sizes hh h l ll L I I32 I64 j z t w. As in the
// Windows wide functions, %s takes a wide string and %S or %hs a narrow one in
// wide formats; both accept either kind of string argument. Narrow strings are
// UTF-8. %n is refused.

#include "platform/core/WinTypes.h"

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace vek::text {

// One argument. Strings are held as views: build the arguments in the call
// (FormatPrintf(f, {a, b})) or keep the strings alive while a list is used.
class FormatArg {
public:
    enum class Kind { Signed, Unsigned, Double, WideChar, NarrowChar, WideString, NarrowString, Pointer };

    FormatArg(int v) : kind_(Kind::Signed), size_(sizeof v), i_(v) {}
    FormatArg(long v) : kind_(Kind::Signed), size_(sizeof v), i_(v) {}
    FormatArg(long long v) : kind_(Kind::Signed), size_(sizeof v), i_(v) {}
    FormatArg(unsigned v) : kind_(Kind::Unsigned), size_(sizeof v), u_(v) {}
    FormatArg(unsigned long v) : kind_(Kind::Unsigned), size_(sizeof v), u_(v) {}
    FormatArg(unsigned long long v) : kind_(Kind::Unsigned), size_(sizeof v), u_(v) {}
    FormatArg(double v) : kind_(Kind::Double), size_(sizeof v), d_(v) {}
    FormatArg(wchar_t c) : kind_(Kind::WideChar), size_(sizeof c), u_(static_cast<uint32_t>(c)) {}
    FormatArg(char c) : kind_(Kind::NarrowChar), size_(1), u_(static_cast<unsigned char>(c)) {}
    FormatArg(const wchar_t* s)
        : kind_(Kind::WideString), size_(0), wide_(s ? std::wstring_view(s) : std::wstring_view()),
          null_(!s) {}
    FormatArg(const std::wstring& s) : kind_(Kind::WideString), size_(0), wide_(s) {}
    FormatArg(std::wstring_view s) : kind_(Kind::WideString), size_(0), wide_(s) {}
    FormatArg(const char* s)
        : kind_(Kind::NarrowString), size_(0), narrow_(s ? std::string_view(s) : std::string_view()),
          null_(!s) {}
    FormatArg(const std::string& s) : kind_(Kind::NarrowString), size_(0), narrow_(s) {}
    FormatArg(std::string_view s) : kind_(Kind::NarrowString), size_(0), narrow_(s) {}
    FormatArg(const void* p) : kind_(Kind::Pointer), size_(sizeof p), u_(reinterpret_cast<uintptr_t>(p)) {}
    FormatArg(std::nullptr_t) : kind_(Kind::Pointer), size_(sizeof(void*)), u_(0) {}

    Kind kind() const { return kind_; }
    size_t size() const { return size_; } // bytes of the integer or pointer value
    int64_t signedValue() const { return i_; }
    uint64_t unsignedValue() const { return u_; }
    double doubleValue() const { return d_; }
    std::wstring_view wide() const { return wide_; }
    std::string_view narrow() const { return narrow_; }
    bool isNull() const { return null_; } // a null string pointer

private:
    Kind kind_;
    size_t size_;
    union {
        int64_t i_;
        uint64_t u_;
        double d_;
    };
    std::wstring_view wide_;
    std::string_view narrow_;
    bool null_ = false;
};

// Formats `format` (a wide format: %s wide, %S narrow). `ok`, when given,
// receives false for any mismatch: too few arguments, an argument of the wrong
// kind (it is then shown in its natural form), a bad or refused conversion (left
// in the text as written), or a width or precision above 4096 (cut to 4096).
// Extra arguments are ignored, as in C.
std::wstring FormatPrintf(std::wstring_view format, std::initializer_list<FormatArg> args,
                          bool* ok = nullptr);
std::wstring FormatPrintf(std::wstring_view format, std::span<const FormatArg> args, bool* ok = nullptr);

// The same for a narrow UTF-8 format (%s narrow, %S wide); the result is UTF-8.
std::string FormatPrintfUtf8(std::string_view format, std::initializer_list<FormatArg> args,
                             bool* ok = nullptr);
std::string FormatPrintfUtf8(std::string_view format, std::span<const FormatArg> args, bool* ok = nullptr);

// Whether two formats take the same arguments: the same conversions in the same
// order (d and i alike, letter case ignored, %s and %S alike), with the same *
// widths and precisions. Flags, widths, precisions, sizes and the text between
// conversions may differ. A format with a bad conversion matches nothing.
bool FormatSpecsMatch(std::wstring_view a, std::wstring_view b);

} // namespace vek::text
