#include "subtitle/SamPa2.h"

#include "subtitle/CodePages.h"
#include "subtitle/FileBytes.h"
#include "subtitle/TextSubFile.h"
#include "subtitle/TextUtil.h"

#include <algorithm>
#include <unordered_map>

namespace vek::subtitle {

namespace {

constexpr uint64_t kMaxFileSize = 9999999;

struct NamedColour {
    const wchar_t* name;
    uint32_t rgb; // 0xRRGGBB
};

// Colour names of SAMI and HTML font tags. A few rows keep their historical
// spelling or value.
constexpr NamedColour kColourNames[] = {
    {L"white", 0xFFFFFF},
    {L"whitesmoke", 0xF5F5F5},
    {L"ghostwhite", 0xF8F8FF},
    {L"snow", 0xFFFAFA},
    {L"gainsboro", 0xDCDCDC},
    {L"lightgrey", 0xD3D3D3},
    {L"silver", 0xC0C0C0},
    {L"darkgray", 0xA9A9A9},
    {L"gray", 0x808080},
    {L"dimgray", 0x696969},
    {L"lightslategray", 0x778899},
    {L"slategray", 0x708090},
    {L"darkslategray", 0x2F4F4F},
    {L"black", 0x000000},
    {L"azure", 0xF0FFFF},
    {L"aliceblue", 0xF0F8FF},
    {L"mintcream", 0xF5FFFA},
    {L"honeydew", 0xF0FFF0},
    {L"lightcyan", 0xE0FFFF},
    {L"paleturqoise", 0xAFEEEE},
    {L"powderblue", 0xB0E0E6},
    {L"lightblue", 0xADD8ED},
    {L"lightsteelblue", 0xB0C4DE},
    {L"skyblue", 0x87CEEB},
    {L"lightskyblue", 0x87CEFA},
    {L"cyan", 0x00FFFF},
    {L"aqua", 0x00FF80},
    {L"deepskyblue", 0x00BFFF},
    {L"aquamarine", 0x7FFFD4},
    {L"turquoise", 0x40E0D0},
    {L"darkturquoise", 0x00CED1},
    {L"lightseagreen", 0x20B2AA},
    {L"mediumturquoise", 0x40E0DD},
    {L"mediumaquamarine", 0x66CDAA},
    {L"cadetblue", 0x5F9EA0},
    {L"teal", 0x008080},
    {L"darkcyan", 0x008B8B},
    {L"comflowerblue", 0x6495ED},
    {L"dodgerblue", 0x1E90FF},
    {L"steelblue", 0x4682B4},
    {L"royalblue", 0x4169E1},
    {L"blue", 0x0000FF},
    {L"mediumblue", 0x0000CD},
    {L"mediumslateblue", 0x7B68EE},
    {L"slateblue", 0x6A5ACD},
    {L"darkslateblue", 0x483D8B},
    {L"darkblue", 0x00008B},
    {L"midnightblue", 0x191970},
    {L"navy", 0x000080},
    {L"palegreen", 0x98FB98},
    {L"lightgreen", 0x90EE90},
    {L"mediumspringgreen", 0x00FA9A},
    {L"springgreen", 0x00FF7F},
    {L"chartreuse", 0x7FFF00},
    {L"lawngreen", 0x7CFC00},
    {L"lime", 0x00FF00},
    {L"limegreen", 0x32CD32},
    {L"greenyellow", 0xADFF2F},
    {L"yellowgreen", 0x9ACD32},
    {L"darkseagreen", 0x8FBC8F},
    {L"mediumseagreen", 0x3CB371},
    {L"seagreen", 0x2E8B57},
    {L"olivedrab", 0x6B8E23},
    {L"forestgreen", 0x228B22},
    {L"green", 0x008000},
    {L"darkkhaki", 0xBDB76B},
    {L"olive", 0x808000},
    {L"darkolivegreen", 0x556B2F},
    {L"darkgreen", 0x006400},
    {L"floralwhite", 0xFFFAF0},
    {L"seashell", 0xFFF5EE},
    {L"ivory", 0xFFFFF0},
    {L"beige", 0xF5F5DC},
    {L"cornsilk", 0xFFF8DC},
    {L"lemonchiffon", 0xFFFACD},
    {L"lightyellow", 0xFFFFE0},
    {L"lightgoldenrodyellow", 0xFAFAD2},
    {L"papayawhip", 0xFFEFD5},
    {L"blanchedalmond", 0xFFEDCD},
    {L"palegoldenrod", 0xEEE8AA},
    {L"khaki", 0xF0EB8C},
    {L"bisque", 0xFFE4C4},
    {L"moccasin", 0xFFE4B5},
    {L"navajowhite", 0xFFDEAD},
    {L"peachpuff", 0xFFDAB9},
    {L"yellow", 0xFFFF00},
    {L"gold", 0xFFD700},
    {L"wheat", 0xF5DEB3},
    {L"orange", 0xFFA500},
    {L"darkorange", 0xFF8C00},
    {L"oldlace", 0xFDF5E6},
    {L"linen", 0xFAF0E6},
    {L"antiquewhite", 0xFAEBD7},
    {L"lightsalmon", 0xFFA07A},
    {L"darksalmon", 0xE9967A},
    {L"salmon", 0xFA8072},
    {L"lightcoral", 0xF08080},
    {L"indianred", 0xCD5C5C},
    {L"coral", 0xFF7F50},
    {L"tomato", 0xFF6347},
    {L"orangered", 0xFF4500},
    {L"red", 0xFF0000},
    {L"crimson", 0xDC143C},
    {L"firebrick", 0xB22222},
    {L"maroon", 0x800000},
    {L"darkred", 0x8B0000},
    {L"lavender", 0xE6E6FE},
    {L"lavenderblush", 0xFFF0F5},
    {L"mistyrose", 0xFFE4E1},
    {L"thistle", 0xD8BFD8},
    {L"pink", 0xFFC0CB},
    {L"lightpink", 0xFFB6C1},
    {L"palevioletred", 0xDB7093},
    {L"hotpink", 0xFF69B4},
    {L"fuchsia", 0xFF00EE},
    {L"magenta", 0xFF00FF},
    {L"mediumvioletred", 0xC71585},
    {L"deeppink", 0xFF1493},
    {L"plum", 0xDDA0DD},
    {L"violet", 0xEE82EE},
    {L"orchid", 0xDA70D6},
    {L"mediumorchid", 0xBA55D3},
    {L"mediumpurple", 0x9370DB},
    {L"blueviolet", 0x8A2BE2},
    {L"darkviolet", 0x9400D3},
    {L"darkorchid", 0x9932CC},
    {L"tan", 0xD2B48C},
    {L"burlywood", 0xDEB887},
    {L"sandybrown", 0xF4A460},
    {L"peru", 0xCD853F},
    {L"goldenrod", 0xDAA520},
    {L"darkgoldenrod", 0xB8860B},
    {L"chocolate", 0xD2691E},
    {L"rosybrown", 0xBC8F8F},
    {L"sienna", 0xA0522D},
    {L"saddlebrown", 0x8B4513},
    {L"brown", 0xA52A2A},
};
static_assert(std::size(kColourNames) == 137);

// The colour-name map, name -> 0x00BBGGRR, built once.
const std::unordered_map<std::wstring, uint32_t>& CHtmlColorMap() {
    static const std::unordered_map<std::wstring, uint32_t> map = [] {
        std::unordered_map<std::wstring, uint32_t> m;
        for (const NamedColour& c : kColourNames)
            m.emplace(c.name, SwapRedBlue(c.rgb));
        return m;
    }();
    return map;
}

struct KindName {
    const wchar_t* name;
    SamiTagKind kind;
};
constexpr KindName kTagNames[] = {
    {L"SAMI", SamiTagKind::Sami},     {L"/SAMI", SamiTagKind::EndSami},
    {L"HEAD", SamiTagKind::Head},     {L"/HEAD", SamiTagKind::EndHead},
    {L"TITLE", SamiTagKind::Title},   {L"/TITLE", SamiTagKind::EndTitle},
    {L"STYLE", SamiTagKind::Style},   {L"/STYLE", SamiTagKind::EndStyle},
    {L"BODY", SamiTagKind::Body},     {L"/BODY", SamiTagKind::EndBody},
    {L"FONT", SamiTagKind::Font},     {L"/FONT", SamiTagKind::EndFont},
    {L"RUBY", SamiTagKind::Ruby},     {L"/RUBY", SamiTagKind::EndRuby},
    {L"RT", SamiTagKind::Rt},         {L"/RT", SamiTagKind::EndRt},
    {L"RB", SamiTagKind::Rb},         {L"/RB", SamiTagKind::EndRb},
    {L"RP", SamiTagKind::Rp},         {L"/RP", SamiTagKind::EndRp},
    {L"B", SamiTagKind::B},           {L"/B", SamiTagKind::EndB},
    {L"I", SamiTagKind::I},           {L"/I", SamiTagKind::EndI},
    {L"U", SamiTagKind::U},           {L"/U", SamiTagKind::EndU},
    {L"CENTER", SamiTagKind::Center}, {L"/CENTER", SamiTagKind::EndCenter},
    {L"P", SamiTagKind::P},           {L"BR", SamiTagKind::Br},
};

bool Contains(std::wstring_view text, std::wstring_view part) {
    return text.find(part) != std::wstring_view::npos;
}

int DecimalValue(std::wstring_view digits) {
    int v = 0;
    if (!ScanInt(digits, v)) return 0;
    return v;
}

void JoinEqualStarts(std::vector<SSubText>& cues) {
    std::vector<SSubText> out;
    out.reserve(cues.size());
    for (SSubText& c : cues) {
        if (!out.empty() && out.back().start == c.start) {
            SSubText& earlier = out.back();
            std::wstring joined = earlier.text ? *earlier.text : std::wstring();
            joined += L'\n';
            if (c.text) joined += *c.text;
            earlier.text = std::move(joined);
        } else {
            out.push_back(std::move(c));
        }
    }
    cues.swap(out);
}

} // namespace

struct CSamPa2::Patterns {
    CRegPattern styleRule{L"[^.]*\\.([.a-zA-Z_]*) *{ *Name *:[ ]*([^;]*);"};
    CRegPattern sync{L"< *SYNC *START *= *[\"']?([0-9]*).*>"};
    CRegPattern pClass{L"< *P *CLASS *= *[\"']?([a-zA-Z_]*).*>"};
    CRegPattern font{L"< *FONT *.*"};
    CRegPattern fontColour{L"< *FONT.*color *= *([^ ]*).*>"};
    CRegPattern plain{L"< *([^ ]*) *>"};
};

CSamPa2::Patterns& CSamPa2::GetPatterns() {
    if (!patterns_) patterns_ = std::make_shared<Patterns>();
    return *patterns_;
}

SamiTagKind TagKindFromName(std::wstring_view upperName) {
    for (const KindName& k : kTagNames)
        if (upperName == k.name) return k.kind;
    return SamiTagKind::None;
}

int LanguageIdFromClass(std::wstring_view k) {
    auto begins = [&](std::wstring_view p) { return StartsWithNoCaseAscii(k, p); };
    if (begins(L"EG")) return 1033;
    if (begins(L"KO") || begins(L"KR")) return 1042;
    if (begins(L"JP") || begins(L"JA")) return 1041;
    if (Contains(k, L"KO") || Contains(k, L"KR")) return 1042;
    if (Contains(k, L"EN") || Contains(k, L"EG")) return 1033;
    if (Contains(k, L"JP") || Contains(k, L"JA")) return 1041;
    if (Contains(k, L"SUBTTL")) return 1042;
    if (begins(L"KNCC")) return 1042;
    if (begins(L"UNKN")) return 1042;
    return 99999;
}

std::wstring DecodeHtmlEntities(std::wstring text) {
    static const std::pair<const wchar_t*, const wchar_t*> kReplacements[] = {
        {L"\r", L""},   {L"\t", L" "},   {L"&nbsp;", L" "}, {L"&nbsp", L" "}, {L"&lt;", L"<"},
        {L"&gt", L">"}, {L"&amp", L"&"}, {L"&shy", L"-"},   {L"&apos", L"'"}, {L"&quot;", L"\""},
    };
    for (const auto& [from, to] : kReplacements)
        ReplaceAll(text, from, to);
    if (text.find(L"&#") == std::wstring::npos) return text;
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] == L'&' && i + 1 < text.size() && text[i + 1] == L'#') {
            i += 2;
            uint32_t code = 0;
            bool digits = false;
            while (i < text.size() && text[i] >= L'0' && text[i] <= L'9') {
                code = (code * 10 + static_cast<uint32_t>(text[i] - L'0')) % 65536;
                digits = true;
                ++i;
            }
            if (i < text.size() && text[i] == L';') ++i;
            if (digits) {
                if (code == 0) break; // a NUL ends the text
                out.push_back(static_cast<wchar_t>(code));
            }
            continue;
        }
        out.push_back(text[i++]);
    }
    return out;
}

bool ParseColourValue(std::wstring_view value, uint32_t& colour) {
    std::wstring v;
    for (wchar_t c : value)
        if (c != L'"') v.push_back(AsciiLower(c));
    const auto& map = CHtmlColorMap();
    if (auto it = map.find(v); it != map.end()) {
        colour = it->second;
        return true;
    }
    std::wstring digits;
    for (wchar_t c : v)
        if (c != L'#') digits.push_back(c);
    if (digits.size() != 6) return false;
    uint32_t rgb = 0;
    if (!ScanHex(digits, rgb)) rgb = 0;
    colour = SwapRedBlue(rgb & 0xFFFFFF);
    return true;
}

void CollapseWhitespace(std::wstring& text) {
    auto white = [](wchar_t c) { return c == L'\t' || c == L'\n' || c == L'\r' || c == L' '; };
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        out.push_back(text[i]);
        if (white(text[i])) {
            ++i;
            while (i < text.size() && white(text[i]))
                ++i;
        } else {
            ++i;
        }
    }
    text.swap(out);
}

void CSamPa2::Clear() {
    text.clear();
    tokens.clear();
    tracks.clear();
}

bool CSamPa2::LoadText(const std::wstring& path) {
    auto bytes = ReadFileBytes(path, kMaxFileSize);
    if (!bytes) {
        text.clear();
        return false;
    }
    return LoadBytes(bytes->data(), bytes->size());
}

bool CSamPa2::LoadBytes(const uint8_t* data, size_t size) {
    text.clear();
    if (size > kMaxFileSize) return false;
    const UINT bom = DetectByteOrderMark(data, size);
    if (bom != 0) {
        text = DecodeMarkedText(bom, data, size);
        return true;
    }
    UINT cp;
    if (forcedCodePage >= 0) {
        cp = static_cast<UINT>(forcedCodePage);
    } else {
        bool ok = false;
        cp = DetectCodePage(data, size, static_cast<UINT>(defaultCodePage), &ok, false);
    }
    codePageUsed = static_cast<int>(cp);
    text = DecodeCodePageText(cp, data, size);
    return true;
}

bool CSamPa2::Tokenize() {
    tokens.clear();
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const wchar_t c = text[i];
        if (c == L'\r' || c == L'\n') {
            ++i;
            continue;
        }
        size_t end;
        if (text.compare(i, 4, L"<!--") == 0) {
            const size_t gt = text.find(L'>', i + 4);
            end = gt == std::wstring::npos ? n : gt + 1;
            tokens.push_back(text.substr(i, end - i));
        } else if (c == L'<') {
            end = i + 1;
            while (end < n && text[end] != L'>' && text[end] != L'\r' && text[end] != L'\n')
                ++end;
            if (end < n && text[end] == L'>') ++end;
            tokens.push_back(text.substr(i, end - i));
        } else {
            end = i;
            while (end < n && text[end] != L'<' && text[end] != L'\r' && text[end] != L'\n')
                ++end;
            if (end < n && (text[end] == L'\r' || text[end] == L'\n')) ++end;
            std::wstring token = text.substr(i, end - i);
            CollapseWhitespace(token);
            tokens.push_back(std::move(token));
        }
        i = end;
    }
    return true;
}

void CSamPa2::ReadStyleClasses() {
    CRegPattern& rule = GetPatterns().styleRule;
    for (const std::wstring& token : tokens) {
        if (token.compare(0, 4, L"<!--") != 0) continue;
        size_t pos = token.find(L'\n');
        while (pos != std::wstring::npos) {
            const size_t next = token.find(L'\n', pos + 1);
            const std::wstring piece =
                token.substr(pos + 1, next == std::wstring::npos ? std::wstring::npos : next - pos - 1);
            if (rule.Match(piece.c_str()) && rule.SubCount() == 2) {
                const std::wstring klass = rule.GetSub(1), name = rule.GetSub(2);
                AddTrack(&klass, &name);
            }
            pos = next;
        }
    }
}

int CSamPa2::FindTrack(const std::wstring* klass) const {
    std::wstring name;
    if (!klass) {
        if (tracks.size() == 1) return 0;
        name = L"EGCC";
    } else {
        name = *klass;
    }
    for (size_t i = 0; i < tracks.size(); ++i)
        if (EqualsNoCaseAscii(tracks[i]->className, name)) return static_cast<int>(i);
    return -1;
}

int CSamPa2::AddTrack(const std::wstring* klass, const std::wstring* name) {
    if (FindTrack(klass) >= 0) return -1;
    std::wstring k, n;
    if (!klass || !name) {
        k = n = L"EGCC";
    } else {
        k = *klass;
        n = *name;
    }
    if (k.empty() || n.empty()) return -1;
    auto track = std::make_unique<SSubtitle>();
    track->className = k;
    track->languageName = AsciiUpper(n);
    track->languageId = StartsWithNoCaseAscii(k, L"EN") ? 1033 : LanguageIdFromClass(k);
    tracks.push_back(std::move(track));
    return static_cast<int>(tracks.size() - 1);
}

bool CSamPa2::AddCue(const std::wstring* klass, SSubText cue) {
    int index = FindTrack(klass);
    if (index < 0) index = AddTrack(klass, klass);
    if (index < 0) return false;
    tracks[static_cast<size_t>(index)]->cues.push_back(std::move(cue));
    return true;
}

bool CSamPa2::ClassifyTag(const std::wstring& token, SamiTag& out) {
    out = SamiTag{};
    Patterns& p = GetPatterns();
    const std::wstring upper = AsciiUpper(token);
    if (Contains(upper, L"SYNC") && p.sync.Match(token.c_str())) {
        out.kind = SamiTagKind::Sync;
        out.start = DecimalValue(p.sync.GetSub(1));
        return true;
    }
    if (Contains(upper, L"CLASS") && p.pClass.Match(token.c_str())) {
        out.kind = SamiTagKind::P;
        out.klass = p.pClass.GetSub(1);
        return true;
    }
    if (Contains(upper, L"FONT") && p.font.Match(token.c_str())) {
        out.kind = SamiTagKind::Font;
        if (p.fontColour.Match(token.c_str())) {
            uint32_t colour = 0;
            if (ParseColourValue(p.fontColour.GetSub(1), colour)) out.colour = colour;
        }
        return true;
    }
    if (p.plain.Match(token.c_str())) {
        if (p.plain.SubCount() == 1) out.kind = TagKindFromName(AsciiUpper(p.plain.GetSub(1)));
        return true;
    }
    return false;
}

void CSamPa2::CollectCues() {
    int time = 0; // a P tag before the first SYNC starts at 0
    bool syncSeen = false;
    const size_t n = tokens.size();
    size_t i = 0;
    SamiTag tag;
    while (i < n) {
        const std::wstring& token = tokens[i];
        const bool isTag = !token.empty() && token[0] == L'<';
        const bool classified = isTag && ClassifyTag(token, tag);
        std::optional<std::wstring> klass;
        std::wstring cueText;
        bool lastWasText = false;
        bool openedByP = false;
        if (classified && tag.kind == SamiTagKind::Sync) {
            time = tag.start;
            syncSeen = true;
            ++i;
            continue;
        }
        if (classified && tag.kind == SamiTagKind::P) {
            klass = tag.klass;
            openedByP = true;
        } else if (!isTag && syncSeen) {
            cueText = token;
            lastWasText = true;
        } else {
            ++i;
            continue;
        }
        ++i;
        uint32_t colour = defaultColour;
        std::vector<uint32_t> stack;
        while (i < n) {
            const std::wstring& t = tokens[i];
            const bool tagToken = !t.empty() && t[0] == L'<';
            SamiTag inner;
            const bool innerClassified = tagToken && ClassifyTag(t, inner);
            if (innerClassified) {
                const SamiTagKind k = inner.kind;
                if (k == SamiTagKind::Sync) break;
                if (k == SamiTagKind::P &&
                    (!inner.klass || (klass && !EqualsNoCaseAscii(*inner.klass, *klass))))
                    break;
                if (k == SamiTagKind::EndBody) {
                    if (openedByP) syncSeen = false;
                    break;
                }
                switch (k) {
                case SamiTagKind::P:
                case SamiTagKind::Br:
                    cueText += L'\n';
                    break;
                case SamiTagKind::B:
                    cueText += L"@@<";
                    break;
                case SamiTagKind::EndB:
                    cueText += L"@@>";
                    break;
                case SamiTagKind::I:
                    cueText += L"@@/";
                    break;
                case SamiTagKind::EndI:
                    cueText += L"@@\\";
                    break;
                case SamiTagKind::U:
                    cueText += L"@@_";
                    break;
                case SamiTagKind::EndU:
                    cueText += L"@@-";
                    break;
                case SamiTagKind::Font:
                    stack.push_back(colour);
                    if (inner.colour) {
                        colour = *inner.colour;
                        cueText += ColourMark(SwapRedBlue(colour));
                    }
                    break;
                case SamiTagKind::EndFont:
                    if (!stack.empty()) {
                        colour = stack.back();
                        stack.pop_back();
                        cueText += ColourMark(SwapRedBlue(colour));
                    }
                    break;
                default:
                    break;
                }
                lastWasText = false;
            } else if (!tagToken) {
                if (!cueText.empty() && lastWasText) cueText += L' ';
                cueText += t;
                lastWasText = true;
            }
            ++i;
        }
        SSubText cue{time, DecodeHtmlEntities(std::move(cueText))};
        AddCue(klass ? &*klass : nullptr, std::move(cue));
    }
}

void CSamPa2::SortTracks() {
    for (auto& track : tracks) {
        std::vector<SSubText>& cues = track->cues;
        JoinEqualStarts(cues);
        const bool sorted = std::is_sorted(
            cues.begin(), cues.end(), [](const SSubText& a, const SSubText& b) { return a.start < b.start; });
        if (!sorted) {
            // Exchange sort, whose order among equal starts the joining below depends on;
            // long lists use a stable sort instead of quadratic time.
            constexpr size_t kExchangeSortLimit = 20000;
            if (cues.size() <= kExchangeSortLimit) {
                for (size_t p = 0; p < cues.size(); ++p)
                    for (size_t q = p + 1; q < cues.size(); ++q)
                        if (cues[q].start < cues[p].start) std::swap(cues[p], cues[q]);
            } else {
                std::stable_sort(cues.begin(), cues.end(),
                                 [](const SSubText& a, const SSubText& b) { return a.start < b.start; });
            }
        }
        JoinEqualStarts(cues);
    }
}

void CSamPa2::DropEmptyTracks() {
    for (size_t i = tracks.size(); i-- > 0;)
        if (tracks[i]->cues.empty()) tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(i));
}

bool CSamPa2::HasCues() const {
    return std::any_of(tracks.begin(), tracks.end(), [](const auto& t) { return !t->cues.empty(); });
}

bool CSamPa2::Parse() {
    Tokenize();
    ReadStyleClasses();
    CollectCues();
    SortTracks();
    DropEmptyTracks();
    return HasCues();
}

} // namespace vek::subtitle
