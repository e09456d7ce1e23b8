/*
 * Turns a skin's text align value into one combined flag word by searching the value for each word
 * of a fixed table.
 */
#include "app/SkinKeywords.h"

UINT TextAlignFlagsFromValue(std::wstring_view value) {
    using namespace SkinKw::TextFormat;
    static const struct {
        const wchar_t* word;
        UINT flag;
    } kWords[] = {
        {kValTop, 0x0000},         {kValLeft, 0x0000},       {kValHcenter, 0x0001},
        {kValRight, 0x0002},       {kValVcenter, 0x0004},    {kValBottom, 0x0008},
        {kValWordbreak, 0x0010},   {kValSingleline, 0x0020}, {kValExpandtabs, 0x0040},
        {kValTabstop, 0x0080},     {kValNoclip, 0x0100},     {kValExternalleading, 0x0200},
        {kValNoprefix, 0x0800},    {kValInternal, 0x1000},   {kValPathellipsis, 0x4000},
        {kValEndellipsis, 0x8000},
    };
    UINT flags = 0;
    // The value is not split, so separators and order do not matter: "hcenter vcenter" gives
    // 0x0001 | 0x0004 = 0x0005.
    for (const auto& w : kWords)
        if (value.find(w.word) != std::wstring_view::npos) flags |= w.flag;
    return flags;
}
