// The value syntax of skin descriptions and the table of load errors.

#include "skin/SkinTypes.h"

#include "app/SkinKeywords.h"
#include "platform/text/Case.h"
#include "platform/gdi/WinGdi.h"
#include "platform/text/Format.h"

#include <algorithm>
#include <climits>
#include <cwctype>

namespace {

// One colour keyword. Names must be in lower case, because ParseSkinColor lower-cases its input
// and then compares exactly. The value keeps red in the high byte, the reverse of a COLORREF, so
// it has to go through RGB() before use.
struct NamedColor {
    const wchar_t* name;
    DWORD rgb; // 0xRRGGBB as CSS writes it
};

// The colour keywords of CSS Color Module Level 3 (HTML and SVG names, both
// "gray" and "grey" forms).
constexpr NamedColor kNamedColors[] = {
    {L"aliceblue", 0xF0F8FF},
    {L"antiquewhite", 0xFAEBD7},
    {L"aqua", 0x00FFFF},
    {L"aquamarine", 0x7FFFD4},
    {L"azure", 0xF0FFFF},
    {L"beige", 0xF5F5DC},
    {L"bisque", 0xFFE4C4},
    {L"black", 0x000000},
    {L"blanchedalmond", 0xFFEBCD},
    {L"blue", 0x0000FF},
    {L"blueviolet", 0x8A2BE2},
    {L"brown", 0xA52A2A},
    {L"burlywood", 0xDEB887},
    {L"cadetblue", 0x5F9EA0},
    {L"chartreuse", 0x7FFF00},
    {L"chocolate", 0xD2691E},
    {L"coral", 0xFF7F50},
    {L"cornflowerblue", 0x6495ED},
    {L"cornsilk", 0xFFF8DC},
    {L"crimson", 0xDC143C},
    {L"cyan", 0x00FFFF},
    {L"darkblue", 0x00008B},
    {L"darkcyan", 0x008B8B},
    {L"darkgoldenrod", 0xB8860B},
    {L"darkgray", 0xA9A9A9},
    {L"darkgreen", 0x006400},
    {L"darkgrey", 0xA9A9A9},
    {L"darkkhaki", 0xBDB76B},
    {L"darkmagenta", 0x8B008B},
    {L"darkolivegreen", 0x556B2F},
    {L"darkorange", 0xFF8C00},
    {L"darkorchid", 0x9932CC},
    {L"darkred", 0x8B0000},
    {L"darksalmon", 0xE9967A},
    {L"darkseagreen", 0x8FBC8F},
    {L"darkslateblue", 0x483D8B},
    {L"darkslategray", 0x2F4F4F},
    {L"darkslategrey", 0x2F4F4F},
    {L"darkturquoise", 0x00CED1},
    {L"darkviolet", 0x9400D3},
    {L"deeppink", 0xFF1493},
    {L"deepskyblue", 0x00BFFF},
    {L"dimgray", 0x696969},
    {L"dimgrey", 0x696969},
    {L"dodgerblue", 0x1E90FF},
    {L"firebrick", 0xB22222},
    {L"floralwhite", 0xFFFAF0},
    {L"forestgreen", 0x228B22},
    {L"fuchsia", 0xFF00FF},
    {L"gainsboro", 0xDCDCDC},
    {L"ghostwhite", 0xF8F8FF},
    {L"gold", 0xFFD700},
    {L"goldenrod", 0xDAA520},
    {L"gray", 0x808080},
    {L"grey", 0x808080},
    {L"green", 0x008000},
    {L"greenyellow", 0xADFF2F},
    {L"honeydew", 0xF0FFF0},
    {L"hotpink", 0xFF69B4},
    {L"indianred", 0xCD5C5C},
    {L"indigo", 0x4B0082},
    {L"ivory", 0xFFFFF0},
    {L"khaki", 0xF0E68C},
    {L"lavender", 0xE6E6FA},
    {L"lavenderblush", 0xFFF0F5},
    {L"lawngreen", 0x7CFC00},
    {L"lemonchiffon", 0xFFFACD},
    {L"lightblue", 0xADD8E6},
    {L"lightcoral", 0xF08080},
    {L"lightcyan", 0xE0FFFF},
    {L"lightgoldenrodyellow", 0xFAFAD2},
    {L"lightgray", 0xD3D3D3},
    {L"lightgreen", 0x90EE90},
    {L"lightgrey", 0xD3D3D3},
    {L"lightpink", 0xFFB6C1},
    {L"lightsalmon", 0xFFA07A},
    {L"lightseagreen", 0x20B2AA},
    {L"lightskyblue", 0x87CEFA},
    {L"lightslategray", 0x778899},
    {L"lightslategrey", 0x778899},
    {L"lightsteelblue", 0xB0C4DE},
    {L"lightyellow", 0xFFFFE0},
    {L"lime", 0x00FF00},
    {L"limegreen", 0x32CD32},
    {L"linen", 0xFAF0E6},
    {L"magenta", 0xFF00FF},
    {L"maroon", 0x800000},
    {L"mediumaquamarine", 0x66CDAA},
    {L"mediumblue", 0x0000CD},
    {L"mediumorchid", 0xBA55D3},
    {L"mediumpurple", 0x9370DB},
    {L"mediumseagreen", 0x3CB371},
    {L"mediumslateblue", 0x7B68EE},
    {L"mediumspringgreen", 0x00FA9A},
    {L"mediumturquoise", 0x48D1CC},
    {L"mediumvioletred", 0xC71585},
    {L"midnightblue", 0x191970},
    {L"mintcream", 0xF5FFFA},
    {L"mistyrose", 0xFFE4E1},
    {L"moccasin", 0xFFE4B5},
    {L"navajowhite", 0xFFDEAD},
    {L"navy", 0x000080},
    {L"oldlace", 0xFDF5E6},
    {L"olive", 0x808000},
    {L"olivedrab", 0x6B8E23},
    {L"orange", 0xFFA500},
    {L"orangered", 0xFF4500},
    {L"orchid", 0xDA70D6},
    {L"palegoldenrod", 0xEEE8AA},
    {L"palegreen", 0x98FB98},
    {L"paleturquoise", 0xAFEEEE},
    {L"palevioletred", 0xDB7093},
    {L"papayawhip", 0xFFEFD5},
    {L"peachpuff", 0xFFDAB9},
    {L"peru", 0xCD853F},
    {L"pink", 0xFFC0CB},
    {L"plum", 0xDDA0DD},
    {L"powderblue", 0xB0E0E6},
    {L"purple", 0x800080},
    {L"red", 0xFF0000},
    {L"rosybrown", 0xBC8F8F},
    {L"royalblue", 0x4169E1},
    {L"saddlebrown", 0x8B4513},
    {L"salmon", 0xFA8072},
    {L"sandybrown", 0xF4A460},
    {L"seagreen", 0x2E8B57},
    {L"seashell", 0xFFF5EE},
    {L"sienna", 0xA0522D},
    {L"silver", 0xC0C0C0},
    {L"skyblue", 0x87CEEB},
    {L"slateblue", 0x6A5ACD},
    {L"slategray", 0x708090},
    {L"slategrey", 0x708090},
    {L"snow", 0xFFFAFA},
    {L"springgreen", 0x00FF7F},
    {L"steelblue", 0x4682B4},
    {L"tan", 0xD2B48C},
    {L"teal", 0x008080},
    {L"thistle", 0xD8BFD8},
    {L"tomato", 0xFF6347},
    {L"turquoise", 0x40E0D0},
    {L"violet", 0xEE82EE},
    {L"wheat", 0xF5DEB3},
    {L"white", 0xFFFFFF},
    {L"whitesmoke", 0xF5F5F5},
    {L"yellow", 0xFFFF00},
    {L"yellowgreen", 0x9ACD32},
};

// Gives 0-15 for a hexadecimal digit and -1 for any other character. Since 0 is a valid digit,
// callers must test for >= 0 and not for a non-zero result.
int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// A fixed ASCII set, so scanning does not depend on the locale; a no-break space, for example, is
// not skipped.
bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f';
}

// One "%d" of swscanf at `pos`: blanks, a sign, digits (limited to int).
bool ScanOneInt(std::wstring_view s, size_t& pos, int& out) {
    // Works on a copy of the position: pos and out are written only after a number has been read,
    // so a failed scan leaves both as the caller had them.
    size_t i = pos;
    while (i < s.size() && IsBlank(s[i])) ++i;
    bool negative = false;
    // Takes at most one sign, and the digits must follow it directly: "-5" gives -5, while "+-5"
    // and "- 5" both fail.
    if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) negative = s[i++] == L'-';
    size_t digits = i;
    long long value = 0;
    while (i < s.size() && s[i] >= L'0' && s[i] <= L'9') {
        // Stops adding digits once the value is past 2147483648, so the long long cannot overflow
        // however long the number is, while the loop still consumes the rest. The limit is INT_MAX
        // + 1 because INT_MIN needs that magnitude. "99999999999" stops growing at 9999999999 and
        // is clamped to 2147483647 below.
        if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (s[i] - L'0');
        ++i;
    }
    // No digit was read: an empty field, a lone sign or other text.
    if (i == digits) return false;
    if (negative) value = -value;
    out = static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
    pos = i;
    return true;
}

} // namespace

// The code is the index into the table, so the order of the texts must follow the SkinLoadError
// numbers. The table also has texts for numbers the enum does not name, such as 3; removing one
// would shift every later text.
std::wstring GetLoadErrorCodeText(int code) {
    static const wchar_t* const kTexts[] = {
        L"오류 없음",
        L"Align 속성이 없음",
        L"Align 속성값이 잘못됨",
        L"잘못된 Rect 값",
        L"필요한 속성이 없음",
        L"이미지 열기 실패",
        L"잘못된 폰트 이름",
        L"잘못된 속성값",
        L"아이템의 높이(ItemHeight)는 0이 될수 없음",
        L"슬라이더 컨트롤을 찾을수 없음",
        L"컬럼헤더 컨트롤의 아이디가 없음",
        L"컬럼헤더 콘트롤을 찾을 수 없음",
        L"알수 없는 타입",
        L"잘못된 XML 스킨 경로",
        L"XML 스킨 파일 읽기 실패",
        L"스킨 파싱 오류",
        L"잘못된 루트 태그",
        L"필요한 태그(SkinWindow)를 찾을 수 없음",
        L"태그 파싱 실패",
        L"필요한 태그가 없음",
        L"배경 이미지 타입이 존재하지 않음",
        L"정의안된 배경 타입",
        L"중복된 컨트롤 아이디",
        L"중복된 윈도우 컨트롤 아이디",
        L"컬러 테마 값이 없음",
        L"컬러 테마 이름이 없음",
        L"폰트 생성 실패",
        L"중복된 폰트 이름",
        L"이미지 파일 이름이 없음",
        L"이미지 이름이 없음",
        L"DefineControlID - 정보 부족",
        L"DoScript 오류",
        L"잘못된 윈도우 컨트롤 아이디",
        L"컨트롤 생성 실패",
        L"잘못된 컨트롤 태그",
        L"컨트롤 태그가 없음",
        L"정의되지 않은 컨트롤 아이디",
        L"스크립트 처리중 오류 발생",
        L"ImageFont - 정보 부족",
        L"커서 생성 실패 - 정보 부족",
        L"중복된 커서 이름",
        L"커서 열기 실패",
        L"잘못된 차일드 태그",
        L"차일드 태그에 필요한 속성이 없음",
        L"CombineRgn() 함수 호출 실패",
        L"비트맵 영역 만들기 실패",
        L"스플리터 콘트롤에 연결된 콘트롤을 찾을 수 없음",
        L"잘못된 menu id",
        L"MenuID 가 존재하지 않음.",
        L"스크립트 정의 처리중 에러 발생",
        L"스킨 목록 파일(list.xml) 이 없음",
        L"스킨 아이지 정의 파일(ControlID.xml) 이 없음",
    };
    // Ties the table to the 0-51 range tested below. It catches an added or dropped text, but not
    // two texts in the wrong order.
    static_assert(sizeof kTexts / sizeof kTexts[0] == 52);
    if (code >= 0 && code <= 51) return kTexts[code];
    return vek::text::FormatPrintf(L"Code:%d", {code});
}

// The '#' form is read channel by channel, and other text is looked up by name. "#102030" gives
// red 16, green 32 and blue 48, which is 0x00302010 as a COLORREF.
COLORREF ParseSkinColor(std::wstring_view value) {
    std::wstring lower = vek::text::ToLower(value);
    if (!lower.empty() && lower[0] == L'#') {
        int channel[3] = {0, 0, 0};
        size_t pos = 1;
        for (int& c : channel) {
            while (pos < lower.size() && IsBlank(lower[pos])) ++pos;
            int digits = 0, v = 0;
            // Takes up to two digits for a channel and leaves pos at the next one. A single digit
            // counts as its plain value: "#1 2 3" gives 1, 2 and 3.
            while (digits < 2 && pos < lower.size() && HexDigit(lower[pos]) >= 0) {
                v = v * 16 + HexDigit(lower[pos++]);
                ++digits;
            }
            // Without a digit the scan ends, and this channel and the ones after it stay 0:
            // "#1020" gives 16, 32, 0.
            if (!digits) break;
            c = v;
        }
        return RGB(channel[0], channel[1], channel[2]);
    }
    // This value equals CLR_INVALID, which YXConBase::DrawText takes as "leave this pass out". No
    // real colour can collide with it, since RGB() leaves the top byte 0.
    if (lower == L"transparent") return 0xFFFFFFFF;
    // Each match swaps the byte order: "darkorange", 0xFF8C00, splits into 255, 140 and 0 and
    // returns as 0x00008CFF.
    for (const NamedColor& n : kNamedColors)
        if (lower == n.name) return RGB((n.rgb >> 16) & 0xFF, (n.rgb >> 8) & 0xFF, n.rgb & 0xFF);
    // The same value as black, so a caller cannot tell an unknown name from "black".
    return 0;
}

UINT ParseTextAlign(std::wstring_view value) {
    return TextAlignFlagsFromValue(value);
}

// Each flag is mapped by itself. DT_LEFT and DT_TOP are 0 in Win32 and so have no bit to test.
// DT_CENTER | DT_VCENTER | DT_SINGLELINE becomes 0x08 | 0x40 | 0x04 | 0x100 = 0x14C.
UINT TextAlignToFormatFlags(UINT flags) {
    UINT out = 0;
    if (flags & DT_CENTER) out |= 0x08;
    if (flags & DT_RIGHT) out |= 0x10;
    if (flags & DT_SINGLELINE) out |= 0x04;
    if (flags & DT_END_ELLIPSIS) out |= 0x20;
    if (flags & DT_VCENTER) out |= 0x40;
    // This one is inverted: the bit is set when DT_NOPREFIX is absent, so even flags of 0 give
    // 0x100.
    if (!(flags & DT_NOPREFIX)) out |= 0x100;
    return out;
}

// The comparison is exact, so "htcaption" is not found. HTGROWBOX and HTSIZE share code 4, as in
// Win32.
int ParseHitTestName(std::wstring_view name) {
    static const struct {
        const wchar_t* name;
        int code;
    } kCodes[] = {
        {L"HTTRANSPARENT", -1}, {L"HTNOWHERE", 0},    {L"HTCLIENT", 1},      {L"HTCAPTION", 2},
        {L"HTSYSMENU", 3},      {L"HTGROWBOX", 4},    {L"HTSIZE", 4},        {L"HTMENU", 5},
        {L"HTHSCROLL", 6},      {L"HTVSCROLL", 7},    {L"HTMINBUTTON", 8},   {L"HTMAXBUTTON", 9},
        {L"HTLEFT", 10},        {L"HTRIGHT", 11},     {L"HTTOP", 12},        {L"HTTOPLEFT", 13},
        {L"HTTOPRIGHT", 14},    {L"HTBOTTOM", 15},    {L"HTBOTTOMLEFT", 16}, {L"HTBOTTOMRIGHT", 17},
        {L"HTBORDER", 18},      {L"HTOBJECT", 19},    {L"HTCLOSE", 20},      {L"HTHELP", 21},
    };
    for (const auto& c : kCodes)
        if (name == c.name) return c.code;
    // Neither -1 nor 0 could mean "not found", as they are the codes of HTTRANSPARENT and
    // HTNOWHERE.
    return -2;
}

// Matches the whole name with case. The numbers are the Win32 resource ids behind the IDC_ macros;
// none of them is 0, which leaves 0 free for "not predefined".
int GetPredefinedCursorId(std::wstring_view name) {
    static const struct {
        const wchar_t* name;
        int id;
    } kCursors[] = {
        {L"IDC_APPSTARTING", 32650}, {L"IDC_ARROW", 32512},    {L"IDC_CROSS", 32515},  {L"IDC_HAND", 32649},
        {L"IDC_HELP", 32651},        {L"IDC_IBEAM", 32513},    {L"IDC_ICON", 32641},   {L"IDC_NO", 32648},
        {L"IDC_SIZE", 32640},        {L"IDC_SIZEALL", 32646},  {L"IDC_SIZENESW", 32643}, {L"IDC_SIZENS", 32645},
        {L"IDC_SIZENWSE", 32642},    {L"IDC_SIZEWE", 32644},   {L"IDC_UPARROW", 32516}, {L"IDC_WAIT", 32514},
    };
    for (const auto& c : kCursors)
        if (name == c.name) return c.id;
    return 0;
}

// Anything else is false, including an empty value. Attributes that are on by default are tested
// with IsOff in YXConBase.cpp instead, so an unrecognised word leaves either kind at its default.
bool SkinFlagValue(std::wstring_view value) {
    return value == SkinKw::Base::kValTrue || value == SkinKw::Base::kVal1;
}

// Text after the digits is ignored: "50%" gives 50, which LoadAlign relies on for percentage
// sizes.
int SkinAtoi(std::wstring_view value) {
    size_t pos = 0;
    int out = 0;
    return ScanOneInt(value, pos, out) ? out : 0;
}

// Callers fill out with defaults first, because fields that are not reached keep their value.
// "5,,7" writes 5 and returns 1.
int SkinScanInts(std::wstring_view value, int* out, int count) {
    size_t pos = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            // The comma must follow the number directly, while blanks after it are skipped by
            // ScanOneInt: "1, 2" reads two fields, "1 ,2" only one.
            if (pos >= value.size() || value[pos] != L',') return i;
            ++pos;
        }
        int v = 0;
        if (!ScanOneInt(value, pos, v)) return i;
        out[i] = v;
    }
    return count;
}

std::wstring SkinLowerName(std::wstring_view name) {
    return vek::text::ToLower(name);
}
