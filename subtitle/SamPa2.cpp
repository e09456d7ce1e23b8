/*
 * Turns SAMI subtitle text into tracks of timed cues, one track per language class. Loading
 * settles the encoding and fills text. Parse then runs a fixed chain: text is cut into tokens,
 * class rules in comment tokens declare tracks, a walk over the tokens fills the tracks with cues,
 * and the cues are sorted, joined and cleared of empty tracks. The steps hand their results on
 * through tokens and tracks, so their order matters. BuildMergedTrack works on the finished tracks
 * and belongs after Parse.
 */
#include "subtitle/SamPa2.h"

#include <limits>

#include "subtitle/CodePages.h"
#include "subtitle/FileBytes.h"
#include "subtitle/TextSubFile.h"
#include "subtitle/TextUtil.h"

#include <algorithm>

namespace vek::subtitle {

namespace {

// In bytes. LoadBytes still accepts a file of exactly this size and refuses one byte more.
constexpr uint64_t kMaxFileSize = 9999999;

struct KindName {
    const wchar_t* name;
    SamiTagKind kind;
};
// Names are upper case because TagKindFromName compares exactly and ClassifyTag upper-cases the
// name first. Whole names are compared, so the order of entries is free. "/P" has no entry: it
// comes out as None, and CollectCues passes over it without ending the cue.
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

// Digits that ScanInt refuses count as 0, so a SYNC tag with such a start is placed at time zero.
int DecimalValue(std::wstring_view digits) {
    int v = 0;
    if (!ScanInt(digits, v)) return 0;
    return v;
}

// Compares each cue with the last one kept, so equal starts are joined only when they are
// neighbours: 1000 "A", 1000 "B", 2000 "C" becomes 1000 "A\nB", 2000 "C". Cues with equal starts
// further apart must be sorted together first.
void JoinEqualStarts(std::vector<SSubText>& cues) {
    std::vector<SSubText> out;
    out.reserve(cues.size());
    for (SSubText& c : cues) {
        if (!out.empty() && out.back().start == c.start) {
            SSubText& earlier = out.back();
            AppendCueText(earlier, L"\n");
            if (c.text) AppendCueText(earlier, *c.text);
        } else {
            out.push_back(std::move(c));
        }
    }
    cues.swap(out);
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// compare clamps to the token's length, so a token shorter than four characters is simply not a
// comment.
bool IsComment(const std::wstring& token) {
    return token.compare(0, 4, L"<!--") == 0;
}

// A tag the patterns may look at: closed by its last character and holding no
// other "<" (the tokenizer ends a tag at its first ">" or at the line's end).
bool IsWellFormedTag(const std::wstring& token) {
    // The size test comes first because front and back need a non-empty string. It also guarantees
    // that the closing ">" is a different character from the opening "<", which the index
    // arithmetic of the two shape tests below relies on.
    return token.size() >= 2 && token.front() == L'<' && token.back() == L'>' &&
           token.find(L'<', 1) == std::wstring::npos;
}

// "<", blanks, a name without blanks, blanks, ">": the only shape the
// catch-all tag pattern can match.
bool HasPlainTagShape(const std::wstring& token) {
    // end is the index of the closing ">", so the token must have passed IsWellFormedTag; an empty
    // one would wrap around. "< br >" is accepted. "<a b>" stops at the "b" and is refused, which
    // saves a pattern match on tags with attributes.
    size_t i = 1, end = token.size() - 1;
    while (i < end && token[i] == L' ')
        ++i;
    while (i < end && token[i] != L' ')
        ++i;
    while (i < end && token[i] == L' ')
        ++i;
    return i == end;
}

// A self-closing line break: "<br/>", "<BR />".
bool IsSelfClosingBreak(const std::wstring& token) {
    size_t i = 1, end = token.size() - 1;
    while (i < end && token[i] == L' ')
        ++i;
    // i never passes end, so the unsigned subtraction cannot wrap. For "<br/>" end is 4 and i is
    // 1; after the two letters i stands on the slash at 3. "<br>" fails at the slash test and is
    // left to the plain pattern.
    if (end - i < 2 || AsciiUpper(token[i]) != L'B' || AsciiUpper(token[i + 1]) != L'R') return false;
    i += 2;
    while (i < end && token[i] == L' ')
        ++i;
    if (i >= end || token[i] != L'/') return false;
    ++i;
    while (i < end && token[i] == L' ')
        ++i;
    return i == end;
}

// Appends a text token to a cue: source line breaks are spaces, and one blank
// separates it from text before it.
void AppendText(std::wstring& cue, const std::wstring& token, bool afterText) {
    std::wstring piece = token;
    for (wchar_t& c : piece)
        if (c == L'\r' || c == L'\n') c = L' ';
    if (piece.empty()) return;
    // Joins two text tokens with nothing but a comment between them: "one<!-- x -->two" gives "one
    // two". After a classified tag the caller passes afterText as false, so "<b>on</b>ce" stays
    // one word.
    if (afterText && !cue.empty() && !IsBlank(cue.back()) && !IsBlank(piece.front())) cue += L' ';
    cue += piece;
}

// Blanks at both ends of every line of a cue go, and so does a run of blanks
// inside a line beyond its first.
std::wstring TrimCueLines(const std::wstring& text) {
    // Works line by line and keeps the number of lines, empty ones included: "  a  b \n c" becomes
    // "a b\nc". It runs after entity decoding, so blanks written as "&nbsp;" are trimmed too, and
    // a cue holding nothing else ends up with empty text.
    std::wstring out;
    out.reserve(text.size());
    size_t start = 0;
    for (;;) {
        const size_t lf = text.find(L'\n', start);
        const std::wstring_view line =
            std::wstring_view(text).substr(start, lf == std::wstring::npos ? std::wstring::npos : lf - start);
        size_t b = 0, e = line.size();
        while (b < e && (line[b] == L' ' || line[b] == L'\t'))
            ++b;
        while (e > b && (line[e - 1] == L' ' || line[e - 1] == L'\t'))
            --e;
        bool blank = false;
        for (size_t i = b; i < e; ++i) {
            const bool space = line[i] == L' ' || line[i] == L'\t';
            // Writes the first blank of a run, as a space even when it was a tab, and skips the
            // rest of the run.
            if (!(space && blank)) out.push_back(space ? L' ' : line[i]);
            blank = space;
        }
        if (lf == std::wstring::npos) break;
        out.push_back(L'\n');
        start = lf + 1;
    }
    return out;
}

// The rules of a style block, each made one line: "selector { body }" with
// every run of blanks and line breaks as one space.
std::vector<std::wstring> StyleRules(const std::wstring& block) {
    std::vector<std::wstring> rules;
    size_t selectorStart = 0;
    for (;;) {
        const size_t open = block.find(L'{', selectorStart);
        if (open == std::wstring::npos) break;
        const size_t close = block.find(L'}', open + 1);
        // A rule without its "}" runs to the end of the block and is the last one taken.
        const size_t end = close == std::wstring::npos ? block.size() : close + 1;
        std::wstring rule;
        bool blank = false;
        for (size_t i = selectorStart; i < end; ++i) {
            const bool space = IsBlank(block[i]);
            if (space && blank) continue;
            rule.push_back(space ? L' ' : block[i]);
            blank = space;
        }
        rules.push_back(std::move(rule));
        if (close == std::wstring::npos) break;
        // The next selector starts right after the "}", so whatever stands between two rules,
        // blanks included, is at the head of the second one.
        selectorStart = close + 1;
    }
    return rules;
}

} // namespace

// The patterns ignore letter case outside brackets only, which is why the bracket sets spell out
// both a-z and A-Z. Match replaces a pattern's groups, so read them with GetSub before the same
// pattern is matched again.
struct CSamPa2::Patterns {
    CRegPattern styleRule{L"[^.]*\\.([.a-zA-Z_]*) *{ *Name *:[ ]*([^;]*);"};
    CRegPattern sync{L"< *SYNC *START *= *[\"']?([0-9]*).*>"};
    CRegPattern pClass{L"< *P *CLASS *= *[\"']?([a-zA-Z_]*).*>"};
    // FONT must follow the "<" directly or after spaces. "</FONT>" therefore does not match here
    // and reaches the plain pattern, which yields "/FONT".
    CRegPattern font{L"< *FONT *.*"};
    // The group first runs on to the next space and then backs up until a ">" can follow: "<font
    // color=red>" gives "red". Quotes around the value stay in the group and reach
    // ParseColourValue.
    CRegPattern fontColour{L"< *FONT.*color *= *([^ ]*).*>"};
    CRegPattern plain{L"< *([^ ]*) *>"};
};

// Compiles the patterns at the first call and keeps them. Clear leaves them alone, so their step
// counts run on from one parse to the next.
CSamPa2::Patterns& CSamPa2::GetPatterns() {
    if (!patterns_) patterns_ = std::make_shared<Patterns>();
    return *patterns_;
}

uint64_t CSamPa2::PatternSteps() {
    Patterns& p = GetPatterns();
    return p.styleRule.StepsUsed() + p.sync.StepsUsed() + p.pClass.StepsUsed() + p.font.StepsUsed() +
           p.fontColour.StepsUsed() + p.plain.StepsUsed();
}

SamiTagKind TagKindFromName(std::wstring_view upperName) {
    for (const KindName& k : kTagNames)
        if (upperName == k.name) return k.kind;
    return SamiTagKind::None;
}

// The first test that fits decides, and tests on the beginning outrank most of those on the
// inside: "JPKRCC" is Japanese (1041) although it contains "KR". Beginnings are compared without
// regard to case, while Contains is exact and finds upper case only. The results are Windows
// language identifiers, with 99999 when nothing fits.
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

// Replacements run one after another over the whole text, so order counts: "&nbsp;" must go before
// "&nbsp", or its ";" would be left behind. Numeric references are decoded last, in a single pass.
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
                // Taking the remainder at each digit keeps the value within 16 bits, so a digit
                // run of any length cannot overflow: 65601 comes out as 65, the letter "A".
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

// The first character of a run is kept as it is, not turned into a space. A token that ends in a
// line break keeps it, and AppendText later makes it the blank between two source lines.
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

// Call this before parsing another file with the same object: Parse adds to the tracks already
// there, while Tokenize and the loaders reset only their own results. Code page settings and
// compiled patterns stay.
void CSamPa2::Clear() {
    mergedCues.clear();
    text.clear();
    tokens.clear();
    tracks.clear();
}

bool CSamPa2::LoadText(const std::wstring& path) {
    auto bytes = ReadFileBytes(path, kMaxFileSize);
    if (!bytes) {
        // Drops the text of an earlier load, so a failed read cannot leave it to be parsed again.
        text.clear();
        return false;
    }
    return LoadBytes(bytes->data(), bytes->size());
}

// The encoding is settled in this order: byte order mark, valid UTF-8, the forced page, detection
// with the default page as a hint. The old text is gone even when the size is refused.
bool CSamPa2::LoadBytes(const uint8_t* data, size_t size) {
    text.clear();
    if (size > kMaxFileSize) return false;
    const UINT bom = DetectByteOrderMark(data, size);
    if (bom != 0) {
        text = DecodeMarkedText(bom, data, size);
        return true;
    }
    UINT cp;
    // Text that reads as UTF-8 is UTF-8; the caller's pages are for text that does not.
    if (IsUtf8Text(data, size)) {
        // 65001 is the Windows code page number of UTF-8.
        cp = 65001;
    } else if (forcedCodePage >= 0) {
        // Zero or more forces a page; a negative value leaves the choice to DetectCodePage.
        cp = static_cast<UINT>(forcedCodePage);
    } else {
        bool ok = false;
        cp = DetectCodePage(data, size, static_cast<UINT>(defaultCodePage), &ok, false);
    }
    codePageUsed = static_cast<int>(cp);
    text = DecodeCodePageText(cp, data, size);
    return true;
}

// Yields three sorts of token: comments, tags and runs of text. "<P Class=ENCC>Hi\r\n<br>" becomes
// "<P Class=ENCC>", "Hi\r" and "<br>"; the leftover "\n" is skipped at the top of the loop. Each
// branch sets end beyond i, so the loop always moves on.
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
            // Unlike a tag, a comment runs across line ends up to the first ">". That keeps a
            // style block of several lines in one token for ReadStyleClasses.
            const size_t gt = text.find(L'>', i + 4);
            end = gt == std::wstring::npos ? n : gt + 1;
            tokens.push_back(text.substr(i, end - i));
        } else if (c == L'<') {
            end = i + 1;
            // A tag stops before a line end. Without its ">" it fails IsWellFormedTag later and is
            // shown as text.
            while (end < n && text[end] != L'>' && text[end] != L'\r' && text[end] != L'\n')
                ++end;
            if (end < n && text[end] == L'>') ++end;
            tokens.push_back(text.substr(i, end - i));
        } else {
            end = i;
            while (end < n && text[end] != L'<' && text[end] != L'\r' && text[end] != L'\n')
                ++end;
            // One line break stays in the token as the separator from the text on the next line.
            if (end < n && (text[end] == L'\r' || text[end] == L'\n')) ++end;
            std::wstring token = text.substr(i, end - i);
            CollapseWhitespace(token);
            tokens.push_back(std::move(token));
        }
        i = end;
    }
    return true;
}

// Must run before CollectCues: tracks declared here carry the name from the style block, and
// AddCue finds them by class. A class first met in a cue gets its class name as its language name
// instead.
void CSamPa2::ReadStyleClasses() {
    CRegPattern& pattern = GetPatterns().styleRule;
    for (const std::wstring& token : tokens) {
        if (!IsComment(token)) continue;
        // Rules are read whole, whether written on one line or over several
        // ("name:" on a line of its own); only class rules can name a language.
        for (const std::wstring& rule : StyleRules(token.substr(4))) {
            const size_t brace = rule.find(L'{');
            // StyleRules returns only rules with a "{", so brace is a real index. A selector
            // without a dot gives npos or a dot inside the body, both greater than brace, so "P {
            // margin: 1.5em }" is skipped.
            if (rule.find(L'.') > brace) continue;
            // Name has to be the first property: ".ENCC { Name: English; lang: en-US; }" gives
            // class "ENCC" and name "English". The groups are copied out because the next rule
            // overwrites them.
            if (pattern.Match(rule.c_str()) && pattern.SubCount() == 2) {
                const std::wstring klass = pattern.GetSub(1), name = pattern.GetSub(2);
                AddTrack(&klass, &name);
            }
        }
    }
}

// A null class stands for text or a P tag that names none. It goes to the sole track if there is
// just one, otherwise to the track "EGCC", if that exists. Classes are compared without regard to
// ASCII case.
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

// Returns the index of the new track, or -1 when the class already has one or a name is empty. The
// first rule for a class therefore wins over later duplicates.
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
    // "EN" at the beginning is tested ahead of the general lookup, which would find the "KR"
    // inside "ENKRCC" first and call it Korean.
    track->languageId = StartsWithNoCaseAscii(k, L"EN") ? 1033 : LanguageIdFromClass(k);
    tracks.push_back(std::move(track));
    return static_cast<int>(tracks.size() - 1);
}

bool CSamPa2::AddCue(const std::wstring* klass, SSubText cue) {
    int index = FindTrack(klass);
    // The class doubles as language name here. Since FindTrack has just failed, AddTrack refuses
    // only an empty class, and such a cue is dropped.
    if (index < 0) index = AddTrack(klass, klass);
    if (index < 0) return false;
    tracks[static_cast<size_t>(index)]->cues.push_back(std::move(cue));
    return true;
}

// There are three outcomes. True means a recognized shape, with kind None for an unknown name.
// False with asText set means the token is to be shown as text. False without asText means a
// comment or a tag to ignore, such as "<table border=0>".
bool CSamPa2::ClassifyTag(const std::wstring& token, SamiTag& out) {
    out = SamiTag{};
    if (IsComment(token)) return false;
    // The linear look before any pattern: what is not a closed tag is text.
    if (!IsWellFormedTag(token)) {
        out.asText = true;
        return false;
    }
    Patterns& p = GetPatterns();
    // A pattern that runs out of steps makes the tag text.
    auto match = [&](CRegPattern& pattern) {
        const bool matched = pattern.Match(token.c_str());
        if (pattern.BudgetExceeded()) out.asText = true;
        return matched;
    };
    const std::wstring upper = AsciiUpper(token);
    // The plain search on the upper-cased token is cheap and keeps the backtracking pattern away
    // from tags that cannot match it. CLASS and FONT are handled the same way.
    if (Contains(upper, L"SYNC") && match(p.sync)) {
        out.kind = SamiTagKind::Sync;
        out.start = DecimalValue(p.sync.GetSub(1));
        return true;
    }
    if (out.asText) return false;
    if (Contains(upper, L"CLASS") && match(p.pClass)) {
        out.kind = SamiTagKind::P;
        out.klass = p.pClass.GetSub(1);
        return true;
    }
    if (out.asText) return false;
    if (Contains(upper, L"FONT") && match(p.font)) {
        out.kind = SamiTagKind::Font;
        // A FONT tag without a readable colour still counts as Font, because CollectCues has to
        // pair it with its closing tag.
        if (match(p.fontColour)) {
            uint32_t colour = 0;
            if (ParseColourValue(p.fontColour.GetSub(1), colour)) out.colour = colour;
        }
        if (!out.asText) return true;
        // The kind is already Font at this point, so the result is reset before the token is
        // handed back as text.
        out = SamiTag{};
        out.asText = true;
        return false;
    }
    if (out.asText) return false;
    // "<br/>" and "<br />" break a line as "<br>" does.
    if (IsSelfClosingBreak(token)) {
        out.kind = SamiTagKind::Br;
        return true;
    }
    if (HasPlainTagShape(token) && match(p.plain)) {
        if (p.plain.SubCount() == 1) out.kind = TagKindFromName(AsciiUpper(p.plain.GetSub(1)));
        return true;
    }
    return false;
}

// The outer loop looks for a token that opens a cue; the inner loop gathers content until
// something ends it. The ending token is not consumed, so the outer loop sees it next and can take
// a new time from it or open the next cue.
void CSamPa2::CollectCues() {
    int time = 0; // a P tag before the first SYNC starts at 0
    bool syncSeen = false;
    const size_t n = tokens.size();
    size_t i = 0;
    SamiTag tag;
    while (i < n) {
        const std::wstring& token = tokens[i];
        const bool classified = !token.empty() && token[0] == L'<' && ClassifyTag(token, tag);
        // Text is anything that does not begin with "<", and also a "<" token that ClassifyTag
        // handed back as text.
        const bool isTag = !token.empty() && token[0] == L'<' && !(!classified && tag.asText);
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
        const bool blank = !isTag && std::all_of(token.begin(), token.end(), IsBlank);
        if (classified && tag.kind == SamiTagKind::P) {
            klass = tag.klass;
            // Requiring a SYNC keeps text of the head, such as the title, from becoming a cue.
            openedByP = true;
        } else if (!isTag && !blank && syncSeen) {
            // Blank text (the indentation before a P tag) opens no cue.
            AppendText(cueText, token, false);
            lastWasText = true;
        } else {
            ++i;
            continue;
        }
        ++i;
        // Colour and stack start afresh for each cue, so a FONT tag left open does not colour the
        // next one.
        uint32_t colour = defaultColour;
        std::vector<uint32_t> stack;
        while (i < n) {
            const std::wstring& t = tokens[i];
            SamiTag inner;
            const bool innerClassified = !t.empty() && t[0] == L'<' && ClassifyTag(t, inner);
            const bool tagToken = !t.empty() && t[0] == L'<' && !(!innerClassified && inner.asText);
            if (innerClassified) {
                const SamiTagKind k = inner.kind;
                if (k == SamiTagKind::Sync) break;
                // A P without a class ends the cue, and so does one with another class. A P
                // repeating the cue's class becomes a line break below. If the cue itself has no
                // class, a P that has one does not end it either.
                if (k == SamiTagKind::P &&
                    (!inner.klass || (klass && !EqualsNoCaseAscii(*inner.klass, *klass))))
                    break;
                if (k == SamiTagKind::EndBody) {
                    // After this, loose text following the body opens no cue until another SYNC
                    // appears.
                    if (openedByP) syncSeen = false;
                    break;
                }
                switch (k) {
                case SamiTagKind::P:
                case SamiTagKind::Br:
                    cueText += L'\n';
                    break;
                case SamiTagKind::B:
                    // Styles travel inside the text as three-character marks. They hold no "&" and
                    // no blank, so entity decoding and trimming leave them whole.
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
                    // Pushed even when the tag sets no colour, so that each closing tag restores
                    // the state before its own FONT. In "<font color=red>a<font
                    // size=3>b</font>c</font>" the first closing tag brings back red, the second
                    // the default colour.
                    stack.push_back(colour);
                    if (inner.colour) {
                        colour = *inner.colour;
                        cueText += ColourMark(SwapRedBlue(colour));
                    }
                    break;
                case SamiTagKind::EndFont:
                    // A closing tag without an open FONT is ignored.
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
                AppendText(cueText, t, lastWasText);
                lastWasText = true;
            }
            ++i;
        }
        // The cue is stored even when its text is empty, since an empty cue marks the moment the
        // one before it disappears.
        SSubText cue{time, TrimCueLines(DecodeHtmlEntities(std::move(cueText)))};
        AddCue(klass ? &*klass : nullptr, std::move(cue));
    }
}

void CSamPa2::SortTracks() {
    for (auto& track : tracks) {
        std::vector<SSubText>& cues = track->cues;
        // Joins neighbours in file order before any sorting can change which text comes first.
        JoinEqualStarts(cues);
        const bool sorted = std::is_sorted(
            cues.begin(), cues.end(), [](const SSubText& a, const SSubText& b) { return a.start < b.start; });
        if (!sorted) {
            // Exchange sort, whose order among equal starts the joining below depends on;
            // long lists use a stable sort instead of quadratic time.
            constexpr size_t kExchangeSortLimit = 20000;
            if (cues.size() <= kExchangeSortLimit) {
                // Not stable: 2000 "A", 3000 "B", 2000 "C", 1000 "D" ends with "C" ahead of "A",
                // so the joined cue reads "C\nA". A stable sort would give "A\nC", so replacing
                // this changes the output for short lists.
                for (size_t p = 0; p < cues.size(); ++p)
                    for (size_t q = p + 1; q < cues.size(); ++q)
                        if (cues[q].start < cues[p].start) std::swap(cues[p], cues[q]);
            } else {
                std::stable_sort(cues.begin(), cues.end(),
                                 [](const SSubText& a, const SSubText& b) { return a.start < b.start; });
            }
        }
        // Joins equal starts that the sort has brought together: 1000 "A", 3000 "B", 1000 "C"
        // becomes 1000 "A\nC", 3000 "B".
        JoinEqualStarts(cues);
    }
}

void CSamPa2::DropEmptyTracks() {
    // Runs backwards so that erasing a track does not shift those still to be checked.
    for (size_t i = tracks.size(); i-- > 0;)
        if (tracks[i]->cues.empty()) tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(i));
}

bool CSamPa2::HasCues() const {
    return std::any_of(tracks.begin(), tracks.end(), [](const auto& t) { return !t->cues.empty(); });
}

// False means that no track received a cue.
bool CSamPa2::Parse() {
    Tokenize();
    ReadStyleClasses();
    CollectCues();
    SortTracks();
    DropEmptyTracks();
    return HasCues();
}

void CSamPa2::BuildMergedTrack() {
    mergedCues.clear();
    // With fewer than two tracks there is nothing to merge, and mergedCues stays empty.
    if (tracks.size() < 2) return;
    std::vector<TimedText> texts;
    for (size_t k = 0; k < tracks.size(); ++k) {
        const std::vector<SSubText>& cues = tracks[k]->cues;
        // A cue lasts until the next cue of its track; the last one for good.
        int stop = std::numeric_limits<int>::max();
        // Going backwards makes the next start known when a cue is reached, which needs the order
        // set by SortTracks. For 1000 "a", 3000 "", 5000 "b", the "b" runs from 5000 without end,
        // the empty cue adds no text but moves stop to 3000, and "a" lasts from 1000 to 3000.
        for (size_t i = cues.size(); i-- > 0;) {
            // A cue with no text value at all, unlike an empty one, does not end the cue before
            // it.
            if (!cues[i].text) continue;
            if (!cues[i].text->empty())
                texts.push_back(TimedText{cues[i].start, stop, static_cast<int>(k), *cues[i].text});
            stop = cues[i].start;
        }
    }
    mergedCues = FlattenTimedTexts(std::move(texts));
}

} // namespace vek::subtitle
