/*
 * Turns a file, a byte buffer or a string into a tree of YXmpData nodes by recursive descent. The
 * load methods fill the text, then Parse reads an optional leading instruction into the
 * declaration and one element into the root. The parse methods pull tokens from NextToken, which
 * moves the shared cursor, line, column and end flag; where a token was read too far, Save and
 * Restore step back. Nodes are hung into the tree before they are filled, so a failed load leaves
 * the part read so far. Clear resets the document but not the reader's settings.
 */
#include "common/YXmp.h"

#include "common/TextConversions.h"

#include "platform/core/Files.h"
#include "platform/text/TextConv.h"

#include <climits>
#include <cwchar>

namespace Yul {
namespace {

// Longest word, quoted value or joined text that is kept. Characters past it are still consumed
// but dropped, so an oversized value is cut short and is no error.
constexpr size_t kMaxTokenLength = 65535;
// Comments may stand between a comment's closing "--" and its ">"; each one
// nests a token read. Bounded so that a crafted document cannot exhaust the stack.
constexpr int kMaxCommentNesting = 64;

// Takes an int because the Token enumeration is private to YXmp. The case numbers must follow the
// order of its enumerators: TagOpen is 0, Slash 3, DoubleDash 6.
const wchar_t* SymbolText(int kind) {
    switch (kind) {
    case 3: // Slash
        return L"/";
    case 4: // Equals
        return L"=";
    case 5: // Question
        return L"?";
    case 6: // DoubleDash
        return L"--";
    default:
        return L"";
    }
}

// The reader takes a zero character for the end of the text, so the text is cut at the first one
// before it is parsed.
std::wstring UntilZero(std::wstring text) {
    const size_t zero = text.find(L'\0');
    if (zero != std::wstring::npos) text.resize(zero);
    return text;
}

// Skips blanks, takes one sign, then digits up to the first other character: " -12px" gives -12.
// The running value is held at 2147483648, one above INT_MAX, so it cannot overflow and INT_MIN
// can still be reached: "-3000000000" gives -2147483648, "3000000000" gives 2147483647.
int LeadingInt(const std::wstring& text) {
    size_t at = 0;
    while (at < text.size() && IsTrimSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == L'-' || text[at] == L'+')) negative = text[at++] == L'-';
    long long number = 0;
    for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at) {
        number = number * 10 + (text[at] - L'0');
        if (number > static_cast<long long>(INT_MAX) + 1) number = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) number = -number;
    return number > INT_MAX ? INT_MAX : static_cast<int>(number);
}

} // namespace

// ---------------------------------------------------------------- YXmpData

YXmpData::YXmpData(int kind, int) : kind(kind) {}

// Frees the subtree recursively through the owned children. For parsed trees kMaxDepth also bounds
// this recursion.
YXmpData::~YXmpData() {
    children.clear();
    attributes.clear();
}

std::wstring YXmpData::GetName() const {
    return kind == XmpText ? std::wstring() : name;
}

std::wstring YXmpData::GetText() const {
    return kind == XmpText ? name : std::wstring();
}

int YXmpData::GetNextAttribute(size_t& position, std::wstring& attributeName, std::wstring& value) const {
    if (kind == XmpText || position >= attributes.size()) return 0;
    attributeName = attributes[position].first;
    value = attributes[position].second;
    ++position;
    return 1;
}

// Exact, case-sensitive search. The pointer leads into the attribute vector, so it must not be
// used after StoreAttribute has appended an entry.
const std::wstring* YXmpData::FindAttribute(const std::wstring& attributeName) const {
    for (const auto& attribute : attributes)
        if (attribute.first == attributeName) return &attribute.second;
    return nullptr;
}

// Replaces in place, so a name keeps its first position in the walk and is not stored twice
// through this method.
void YXmpData::StoreAttribute(const std::wstring& attributeName, const std::wstring& value) {
    for (auto& attribute : attributes)
        if (attribute.first == attributeName) {
            attribute.second = value;
            return;
        }
    attributes.emplace_back(attributeName, value);
}

int YXmpData::GetAttribute(const std::wstring& attributeName, std::wstring& value) const {
    if (kind != XmpElement) return 0;
    const std::wstring* found = FindAttribute(attributeName);
    if (!found) return 0;
    value = *found;
    return 1;
}

int YXmpData::GetAttributeInt(const std::wstring& attributeName, int* value) const {
    if (kind != XmpElement) return 0;
    const std::wstring* found = FindAttribute(attributeName);
    if (!found) return 0;
    // A null pointer is allowed; the caller then only learns whether the attribute exists.
    if (value) *value = LeadingInt(*found);
    return 1;
}

int YXmpData::GetAttributeUInt(const std::wstring& attributeName, unsigned* value) const {
    if (kind != XmpElement) return 0;
    const std::wstring* found = FindAttribute(attributeName);
    if (!found) return 0;
    // As "%u" scans: blanks, an optional sign, digits; a negative number wraps.
    size_t at = 0;
    while (at < found->size() && IsTrimSpace((*found)[at]))
        ++at;
    bool negative = false;
    if (at < found->size() && ((*found)[at] == L'-' || (*found)[at] == L'+'))
        negative = (*found)[at++] == L'-';
    // No digit after the blanks and the sign: the attribute exists, so the result is 1, but the
    // caller's value stays as it was.
    if (at >= found->size() || (*found)[at] < L'0' || (*found)[at] > L'9') return 1;
    unsigned long long number = 0;
    for (; at < found->size() && (*found)[at] >= L'0' && (*found)[at] <= L'9'; ++at) {
        number = number * 10 + unsigned((*found)[at] - L'0');
        // Held at the largest 32-bit value: "5000000000" gives 4294967295. The sign is applied
        // afterwards, so "-1" also gives 4294967295.
        if (number > 0xFFFFFFFFull) number = 0xFFFFFFFFull;
    }
    if (value) *value = negative ? 0u - static_cast<unsigned>(number) : static_cast<unsigned>(number);
    return 1;
}

std::wstring YXmpData::GetAttributeOr(const std::wstring& attributeName,
                                      const std::wstring& defaultText) const {
    // A node that is no element gives an empty string here, not the default text.
    if (kind != XmpElement) return {};
    const std::wstring* found = FindAttribute(attributeName);
    return found ? *found : defaultText;
}

int YXmpData::SetAttribute(const std::wstring& attributeName, const std::wstring& value) {
    if (kind != XmpElement) return 0;
    // Must be asked before StoreAttribute, after which the name exists in either case.
    const bool existed = FindAttribute(attributeName) != nullptr;
    StoreAttribute(attributeName, value);
    return existed ? 1 : 0;
}

YXmpData* YXmpData::FindChild(const std::wstring& childName, int ignoreCase) const {
    if (kind != XmpElement) return nullptr;
    // Direct children only, in document order. When case is ignored, an earlier child that differs
    // in case wins over a later exact match. The tree keeps ownership of the returned node.
    for (const auto& child : children)
        if (child->kind == XmpElement &&
            (child->name == childName || (ignoreCase && EqualsNoCase(child->name, childName))))
            return child.get();
    return nullptr;
}

YXmpData* YXmpData::FindScriptChild() const {
    if (kind != XmpElement) return nullptr;
    for (const auto& child : children)
        if (child->kind == XmpInstruction && child->name == L"Script") return child.get();
    return nullptr;
}

YXmpData* YXmpData::GetTextChild() const {
    if (kind != XmpElement) return nullptr;
    for (const auto& child : children)
        if (child->kind == XmpText) return child.get();
    return nullptr;
}

void YXmpData::AddChild(std::unique_ptr<YXmpData> child) {
    // Keeps null pointers out of the list, whose entries the Find methods dereference without a
    // test.
    if (child) children.push_back(std::move(child));
}

// ---------------------------------------------------------------- YXmp

YXmp::YXmp() = default;

YXmp::~YXmp() {
    Clear();
}

// Destroys the tree, so node pointers obtained earlier are dead after this. Both code pages and
// the two tolerance flags survive, and with them the 949 that an earlier document may have set.
void YXmp::Clear() {
    text.clear();
    root.reset();
    declaration.reset();
    cursor = 0;
    line = 0;
    column = 0;
    atEnd = 0;
    errorCode = 0;
}

int YXmp::LoadFile(const std::wstring& path) {
    Clear();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    LARGE_INTEGER size{};
    // The length is handed on as an int, and the limit leaves room for the two extra bytes of the
    // buffer.
    if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 || size.QuadPart > INT_MAX - 2) {
        CloseHandle(file);
        return 0;
    }
    std::vector<BYTE> buffer;
    try {
        // The two zero bytes lie beyond the length given to LoadBuffer and are not decoded. A
        // failed allocation becomes an ordinary failed load, with the handle closed.
        buffer.assign(static_cast<size_t>(size.QuadPart) + 2, 0);
    } catch (const std::bad_alloc&) {
        CloseHandle(file);
        return 0;
    }
    const DWORD length = static_cast<DWORD>(size.QuadPart);
    DWORD read = 0;
    const BOOL ok = length == 0 || ReadFile(file, buffer.data(), length, &read, nullptr);
    CloseHandle(file);
    // Others may write to the file while it is open, so it can shrink after its size was taken; a
    // short read is refused.
    if (!ok || read != length) return 0;
    return LoadBuffer(buffer.data(), static_cast<int>(length), 1);
}

int YXmp::LoadText(const std::wstring& document) {
    Clear();
    text = UntilZero(document);
    return Parse();
}

int YXmp::LoadBuffer(const BYTE* bytes, int length, int) {
    if (!bytes || length < 2) return 0;
    const BYTE* p = bytes;
    size_t n = static_cast<size_t>(length);
    std::wstring decoded;
    if (p[0] == 0xFF && p[1] == 0xFE) {
        // Drops an odd last byte, since a UTF-16 unit takes two: of 7 bytes, 5 follow the mark and
        // 4 are decoded.
        decoded = vek::text::Utf16LeToWide(p + 2, (n - 2) & ~size_t(1));
    } else {
        bool utf8 = false;
        if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
            p += 3;
            n -= 3;
            utf8 = true;
        }
        if (n >= 2 && p[0] == '<' && p[1] == '?') {
            // The search covers only the opening instruction up to its line end or the next '?',
            // so "utf-8" further down the document has no effect.
            size_t end = 2;
            while (end < n && p[end] != '\r' && p[end] != '\n' && p[end] != '?' && p[end] != 0)
                ++end;
            static const char kMark[] = "\"utf-8\"";
            // The mark is 7 characters with its quotes, and the whole of it must fit before the
            // end found above. Only the letters' case is ignored.
            for (size_t i = 2; !utf8 && i + 7 <= end; ++i) {
                size_t k = 0;
                while (k < 7 && std::tolower(p[i + k]) == kMark[k])
                    ++k;
                utf8 = k == 7;
            }
        }
        // Detected UTF-8 wins over the override, and the override wins over the default. Decoding
        // is finished before parsing starts, so an "EUC-KR" declaration changes the page for later
        // loads by this reader, not for the document that holds it.
        const UINT codePage = utf8 ? CP_UTF8 : codePageOverride ? codePageOverride : defaultCodePage;
        decoded = vek::text::CodePageToWide(codePage, std::string_view(reinterpret_cast<const char*>(p), n));
    }
    text = UntilZero(std::move(decoded));
    cursor = 0;
    line = 0;
    column = 0;
    atEnd = 0;
    return Parse();
}

std::wstring YXmp::GetErrorText() const {
    return GetErrorCodeText(errorCode) + L" " + errorDetail;
}

// A code without a text of its own is shown as a number: kErrorTooDeep gives "Code:17".
std::wstring YXmp::GetErrorCodeText(int code) {
    switch (code) {
    case 0:
        return L"오류 없음";
    case 1:
        return L"태그 시작(<)이 없음";
    case 2:
        return L"잘못된 토큰";
    case 3:
        return L"태그의 시작과 끝이 일치하지 않음";
    case 4:
        return L"태그의 종료('>')가 제대로 안됨";
    case 5:
        return L"잘못된 태그 이름(Processing Instruction)";
    case 6:
        return L"Processing Instruction 내 잘못된 토큰";
    case 7:
        return L"Processing Instruction 태그의 끝이 > 로 끝나지 않음";
    case 8:
        return L"잘못된 태그 이름";
    case 9:
        return L"태그내 잘못된 속성";
    case 10:
        return L"태그내 잘못된 속성값";
    case 11:
        return L"중복된 속성값";
    case 12:
        return L"태그가 제대로 종료 안됨";
    case 13:
        return L"잘못된 끝";
    case 14:
        return L"주석문의 종료가 잘못됨";
    case 15:
        return L"--> 형태로 주석문이 끝나지 않음";
    case 16:
        return L"주석의 끝이 닫히지 않음";
    default:
        return FormatText(L"Code:%d", code);
    }
}

// ---------------------------------------------------------------- reading

bool YXmp::IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n';
}

// Gives zero past the end, so callers can compare characters ahead without checking the length
// first.
wchar_t YXmp::Peek(size_t ahead) const {
    for (size_t i = 0; i <= ahead; ++i)
        if (cursor + i >= text.size()) return L'\0';
    return text[cursor + ahead];
}

// Moves one character and keeps the position counters in step. A '\r' does not count as a column
// and only '\n' starts a line, so after "ab\r\nc" the line is 1 and the column 1. The end flag
// goes up as soon as the last character is consumed, not at the next call.
void YXmp::Advance() {
    if (Current() == L'\0') {
        atEnd = 1;
        return;
    }
    const wchar_t c = text[cursor++];
    if (c == L'\n') {
        ++line;
        column = 0;
    } else if (c != L'\r') {
        ++column;
    }
    if (Current() == L'\0') atEnd = 1;
}

void YXmp::SkipBlanks() {
    while (IsBlank(Current()))
        Advance();
    // Needed for an empty text, where no Advance has run that could have raised the flag.
    if (Current() == L'\0') atEnd = 1;
}

// Rewinds the position only. Nodes added and errors set since the matching Save remain.
void YXmp::Restore(const Position& p) {
    cursor = p.cursor;
    line = p.line;
    column = p.column;
    atEnd = p.atEnd;
}

void YXmp::SetError(int code, const std::wstring& detail) {
    // The latest call wins. Without a detail the older one is emptied, which Clear does not do.
    errorCode = code;
    errorDetail = detail;
}

// Stamps the node with the present position, so it must be called before any Restore that rewinds
// over the node's first token.
std::unique_ptr<YXmpData> YXmp::MakeNode(int kind) const {
    auto node = std::make_unique<YXmpData>(kind);
    node->line = line;
    node->column = column;
    return node;
}

// Starts on the opening quote and ends at the same character, so the other kind of quote, blanks,
// '<' and '>' may stand inside. An unclosed quote runs to the end of the text without an error
// here; the next NextToken then fails with code 13.
void YXmp::ReadQuoted(std::wstring& value) {
    const wchar_t quote = Current();
    Advance();
    while (Current() != quote && Current() != L'\0') {
        if (value.size() < kMaxTokenLength) value += Current();
        Advance();
    }
    if (Current() == quote) Advance();
}

// Skips blanks, comments and "<!" declarations, then consumes one token. The mode matters only
// within a word: with 0 a '/' ends it, with 1 "km/h" stays whole. Running out of text is a failure
// with code 13, not a token. The text in `token` is set for a Word and empty for symbols.
bool YXmp::NextToken(Token& kind, std::wstring& token, int mode) {
    static thread_local int commentNesting = 0;
    token.clear();
    SkipBlanks();
    if (atEnd) {
        SetError(13);
        return false;
    }
    for (;;) {
        const wchar_t c = Current();
        if (c == L'<') {
            Advance();
            if (Current() == L'!' && Peek(1) == L'-' && Peek(2) == L'-') {
                Advance();
                Advance();
                Advance();
                // The body ends at the first "--", wherever it stands.
                while (!(Current() == L'-' && Peek(1) == L'-')) {
                    if (Current() == L'\0') {
                        SetError(16);
                        return false;
                    }
                    Advance();
                }
                Advance();
                Advance();
                Token closing;
                std::wstring ignored;
                bool read = false;
                // The recursive call reads the token after "--", and that call may meet a further
                // comment. The counter is raised around it, so 64 comments can nest this way and
                // the next one fails with code 14.
                if (commentNesting < kMaxCommentNesting) {
                    ++commentNesting;
                    read = NextToken(closing, ignored, 0);
                    --commentNesting;
                }
                if (!read) {
                    SetError(14);
                    return false;
                }
                // Blanks before the '>' are accepted, but "<!-- a -- b -->" fails with code 15,
                // because the token after the first "--" is the word "b".
                if (closing != TagClose) {
                    SetError(15);
                    return false;
                }
            } else if (Current() == L'!') {
                // Skips to the first '>', even one inside quotes or brackets.
                while (Current() != L'>') {
                    if (Current() == L'\0') {
                        SetError(16);
                        return false;
                    }
                    Advance();
                }
                Advance();
            } else {
                kind = TagOpen;
                return true;
            }
            // The token after a skipped comment is read with mode 0 whatever the caller asked for,
            // so "a/b" is then split at the slash.
            mode = 0;
            SkipBlanks();
            if (atEnd) {
                SetError(13);
                return false;
            }
            continue;
        }
        // Only a pair of dashes at the start of a token is a symbol; a single one begins a word,
        // as in "-5".
        if (c == L'-' && Peek(1) == L'-') {
            Advance();
            Advance();
            kind = DoubleDash;
            return true;
        }
        switch (c) {
        case L'>':
            Advance();
            kind = TagClose;
            return true;
        case L'=':
            Advance();
            kind = Equals;
            return true;
        case L'/':
            Advance();
            kind = Slash;
            return true;
        case L'?':
            Advance();
            kind = Question;
            return true;
        case L'"':
        case L'\'': {
            // A quoted value becomes an ordinary Word without its quotes, and it may be empty.
            // Only a quote at the start of a token counts, so the apostrophe in "it's" stays part
            // of its word.
            std::wstring value;
            ReadQuoted(value);
            token = XmlUnescape(value);
            kind = Word;
            return true;
        }
        default:
            break;
        }
        // The characters that end a word were handled above when they came first, so the word
        // takes at least one character and the call makes progress.
        std::wstring word;
        for (;;) {
            const wchar_t w = Current();
            if (w == L'\0' || w == L'=' || w == L'>' || w == L'<' || IsBlank(w) || (mode == 0 && w == L'/'))
                break;
            if (word.size() < kMaxTokenLength) word += w;
            Advance();
        }
        token = XmlUnescape(word);
        kind = Word;
        return true;
    }
}

int YXmp::Parse() {
    const Position start = Save();
    Token kind;
    std::wstring token;
    if (!NextToken(kind, token, 0) || kind != TagOpen) return 0;
    // A '?' after the first "<" means a leading instruction. Otherwise the position goes back to
    // the start, since ParseElement reads the "<" itself.
    if (NextToken(kind, token, 0) && kind == Question) {
        // Made as an element, not an instruction, so that GetAttribute works on the declaration.
        declaration = std::make_unique<YXmpData>(XmpElement);
        ParseProcessingInstruction(declaration.get());
    } else {
        Restore(start);
    }
    root = std::make_unique<YXmpData>(XmpElement);
    // Returns as soon as the root is closed; what follows it is not looked at.
    return ParseElement(root.get(), 0) ? 1 : 0;
}

// Reads one element from its "<" to the end of its closing tag. The root has depth 0, so depth 500
// is still read and 501 fails. On failure the node keeps the children read up to then.
bool YXmp::ParseElement(YXmpData* node, int depth) {
    if (depth > kMaxDepth) {
        SetError(kErrorTooDeep);
        return false;
    }
    Token kind;
    std::wstring token;
    if (!NextToken(kind, token, 0)) return false;
    if (kind != TagOpen) {
        SetError(1);
        return false;
    }
    bool selfClosed = false;
    if (!ParseStartTag(node, selfClosed)) return false;
    if (selfClosed) return true;
    for (;;) {
        // Taken before the "<", so that the recursive call for a child element can read the whole
        // tag again.
        const Position beforeToken = Save();
        if (!NextToken(kind, token, 1)) return false;
        if (kind == TagOpen) {
            const Position afterOpen = Save();
            if (!NextToken(kind, token, 0)) return false;
            if (kind == Question) {
                auto child = MakeNode(XmpInstruction);
                YXmpData* instruction = child.get();
                node->AddChild(std::move(child));
                ParseProcessingInstruction(instruction);
            } else if (kind == Word) {
                // The child is made before the rewind, so its line and column are those just after
                // its name.
                auto child = MakeNode(XmpElement);
                YXmpData* element = child.get();
                node->AddChild(std::move(child));
                Restore(beforeToken);
                if (!ParseElement(element, depth + 1)) return false;
            } else if (kind == Slash) {
                Restore(afterOpen);
                if (!NextToken(kind, token, 0) || kind != Slash) return false;
                std::wstring endName;
                if (!NextToken(kind, endName, 0)) return false;
                if (endName != node->name && (!endTagIgnoreCase || !EqualsNoCase(endName, node->name))) {
                    // The detail holds both names, the opening one first, separated by a comma.
                    SetError(3, node->name + L"," + endName);
                    return false;
                }
                if (!NextToken(kind, token, 0)) return false;
                if (kind != TagClose) SetError(4);
                return true;
            }
            continue; // any other token after "<" is dropped
        }
        if (kind == TagClose) {
            SetError(2);
            return false;
        }
        // A text: the words are joined with single spaces, the symbols without.
        auto child = MakeNode(XmpText);
        YXmpData* textNode = child.get();
        node->AddChild(std::move(child));
        std::wstring collected = kind == Word ? token : SymbolText(kind);
        bool full = false;
        // Collects until a tag begins. "a = b" becomes "a= b": the '=' is added without a space,
        // the word "b" with one before it.
        for (;;) {
            const Position beforeNext = Save();
            if (!NextToken(kind, token, 0)) {
                // The node is already in the tree, so it receives what was read before the
                // failure.
                textNode->name = collected;
                return false;
            }
            // The token is put back for the outer loop, which handles a "<" as a tag and rejects a
            // stray '>' with code 2.
            if (kind == TagOpen || kind == TagClose) {
                Restore(beforeNext);
                break;
            }
            // The 1 is the joining space. Once something did not fit, the rest is dropped as well,
            // so a later short word cannot slip in after a gap.
            if (full || collected.size() > kMaxTokenLength ||
                (kind == Word && collected.size() + 1 + token.size() > kMaxTokenLength)) {
                full = true;
                continue;
            }
            if (kind == Word) {
                collected += L' ';
                collected += token;
            } else {
                collected += SymbolText(kind);
            }
        }
        if (collected.find(L'&') != std::wstring::npos) {
            collected = ReplaceAll(collected, L"&amp;", L"&");
            collected = ReplaceAll(collected, L"&gt;", L">");
            collected = ReplaceAll(collected, L"&lt;", L"<");
            collected = ReplaceAll(collected, L"&quot;", L"\"");
            collected = ReplaceAll(collected, L"&apos;", L"'");
        }
        textNode->name = std::move(collected);
    }
}

// Expects the "<" to be consumed already and returns just after the '>'. The caller learns through
// selfClosed that no content or end tag follows.
bool YXmp::ParseStartTag(YXmpData* node, bool& selfClosed) {
    if (atEnd) return false;
    SkipBlanks();
    selfClosed = false;
    Token kind;
    std::wstring token;
    if (!NextToken(kind, token, 0)) return false;
    if (kind != Word) {
        SetError(8);
        return false;
    }
    node->name = token;
    for (;;) {
        if (!NextToken(kind, token, 0)) return false;
        if (kind == TagClose) return true;
        if (kind == Slash) {
            selfClosed = true;
            if (!NextToken(kind, token, 0)) return false;
            if (kind != TagClose) {
                SetError(12);
                return false;
            }
            return true;
        }
        // Other symbols between the attributes are passed over.
        if (kind != Word) continue;
        const std::wstring attributeName = token;
        const Position afterName = Save();
        if (!NextToken(kind, token, 0)) return false;
        if (kind == Equals) {
            if (!NextToken(kind, token, 0)) return false;
            if (kind != Word) {
                SetError(10, attributeName);
                return false;
            }
            // Names are compared with case, so "a" and "A" may stand side by side.
            if (node->FindAttribute(attributeName)) {
                SetError(11, attributeName);
                return false;
            }
            node->StoreAttribute(attributeName, token);
        } else if (!dropBareAttributes) {
            SetError(9);
            return false;
        } else {
            // The token after a bare name was read only to look for '='. It may be the closing '>'
            // or the next name, so it must be read again: in <t b c="1"> the name "b" is dropped
            // and "c" is kept.
            Restore(afterName);
        }
    }
}

// Expects "<?" to be consumed. Its attributes follow looser rules than those of an element: a
// repeated name takes the later value, and a bare name is stored with an empty one.
bool YXmp::ParseProcessingInstruction(YXmpData* node) {
    Token kind;
    std::wstring token;
    if (!NextToken(kind, token, 0)) return false;
    if (kind != Word) {
        SetError(5);
        return false;
    }
    node->name = token;
    if (node->name == L"Script") {
        // A script body is copied character by character up to the first "?>", without tokens or
        // entities, so '<' and quotes survive. It includes the blank after the name: "<?Script a<b
        // ?>" gives " a<b ".
        for (;;) {
            if (Current() == L'?' && Peek(1) == L'>') {
                Advance();
                Advance();
                return true;
            }
            if (Current() == L'\0') {
                SetError(7);
                return false;
            }
            node->scriptText += Current();
            Advance();
        }
    }
    for (;;) {
        if (!NextToken(kind, token, 0)) return false;
        if (kind == Word) {
            const std::wstring attributeName = token;
            const Position afterName = Save();
            if (!NextToken(kind, token, 0)) return false;
            if (kind == Equals) {
                if (!NextToken(kind, token, 0)) return false;
                if (kind != Word) {
                    SetError(6);
                    return false;
                }
                node->StoreAttribute(attributeName, token);
            } else {
                node->StoreAttribute(attributeName, L"");
                Restore(afterName);
            }
        } else if (kind == Question) {
            if (!NextToken(kind, token, 0)) return false;
            if (kind != TagClose) {
                SetError(7);
                return false;
            }
            break;
        } else {
            SetError(6);
            return false;
        }
    }
    if (node->name == L"xml") {
        const std::wstring* encoding = node->FindAttribute(L"encoding");
        // Remembered in the reader for the next buffer that has neither a UTF-8 sign nor an
        // override.
        if (encoding && EqualsNoCase(*encoding, L"EUC-KR")) defaultCodePage = 949;
    }
    return true;
}

// ---------------------------------------------------------------- entities

std::wstring XmlEscape(const std::wstring& text, int bare) {
    // The '&' must go first. Done last, it would also change the entities just written, and "<"
    // would end as "&amp;lt;".
    std::wstring escaped = ReplaceAll(text, L"&", L"&amp;");
    escaped = ReplaceAll(escaped, L">", L"&gt;");
    escaped = ReplaceAll(escaped, L"<", L"&lt;");
    escaped = ReplaceAll(escaped, L"\"", L"&quot;");
    escaped = ReplaceAll(escaped, L"'", L"&apos;");
    if (!bare) return L"\"" + escaped + L"\"";
    return escaped;
}

// A single pass from left to right: a character just produced is not looked at again, so
// "&amp;lt;" gives "&lt;" and not "<".
std::wstring XmlUnescape(const std::wstring& text) {
    static const struct {
        const wchar_t* entity;
        size_t length;
        wchar_t character;
    } kEntities[] = {{L"&amp;", 5, L'&'},
                     {L"&gt;", 4, L'>'},
                     {L"&lt;", 4, L'<'},
                     {L"&quot;", 6, L'"'},
                     {L"&apos;", 6, L'\''}};
    if (text.find(L'&') == std::wstring::npos) return text;
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != L'&') {
            out += text[i++];
            continue;
        }
        // Both characters are consumed, so "&&lt;" gives the literal "&lt;".
        if (i + 1 < text.size() && text[i + 1] == L'&') {
            out += L'&';
            i += 2;
            continue;
        }
        bool matched = false;
        // The comparison stops at the end of the text, so an entity cut off there simply does not
        // match.
        for (const auto& e : kEntities)
            if (text.compare(i, e.length, e.entity) == 0) {
                out += e.character;
                i += e.length;
                matched = true;
                break;
            }
        // The '&' is copied as it stands, which also moves the loop on.
        if (!matched) out += text[i++];
    }
    return out;
}

} // namespace Yul
