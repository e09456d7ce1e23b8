/*
 * Converts a tree of registry keys to an editable UTF-8 text and back. Writing emits a header with
 * a token, then one bracketed block per key, parents before children, and a closing END; reading
 * splits the text into lines and rebuilds the tree, creating keys as their paths appear. The
 * Append functions and the Reader methods are counterparts: a change to an escape or a data form
 * on one side needs the same change on the other. Values whose bytes do not have the regular shape
 * of their type are written as hex with the type number, so that they come back byte for byte.
 */
#include "platform/registry/HiveFormat.h"

#include "platform/registry/Registry.h"

#include <cstring>

namespace vek::registry::detail {
namespace {

// Compared as a prefix, version and trailing space included; what follows on the line is the
// token.
constexpr std::string_view kMagic = "VEK-REGISTRY-HIVE 1 ";

// Excludes the surrogate range and values past the Unicode limit. Stored strings are raw units and
// may contain such values, which have no valid UTF-8 form.
bool IsScalar(uint32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Code points written as escapes so that the file stays plain, visible text.
bool NeedsEscape(uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF || !IsScalar(c);
}

// Expects a scalar value; callers send the others through an escape first. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Fixed width with leading zeros, as FixedHex insists on the exact number of digits: 26 in 8
// digits is "0000001a".
void AppendHex(std::string& out, uint64_t v, int digits) {
    static const char kDigits[] = "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i)
        out += kDigits[(v >> (i * 4)) & 0xF];
}

// Shortest form, without leading zeros. Digits come out lowest first and are then emitted
// backwards; the do loop makes zero print as "0".
void AppendHexNumber(std::string& out, uint32_t v) {
    char buf[16];
    int n = 0;
    do {
        buf[n++] = "0123456789ABCDEF"[v & 0xF];
        v >>= 4;
    } while (v);
    while (n)
        out += buf[--n];
}

void AppendQuoted(std::string& out, std::wstring_view text) {
    out += '"';
    for (wchar_t wc : text) {
        auto c = static_cast<uint32_t>(wc);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (NeedsEscape(c)) {
                out += "\\u{";
                AppendHexNumber(out, c);
                out += '}';
            } else {
                AppendUtf8(out, c);
            }
        }
    }
    out += '"';
}

void AppendKeyComponent(std::string& out, std::wstring_view name) {
    for (wchar_t wc : name) {
        auto c = static_cast<uint32_t>(wc);
        // Brackets and backslashes delimit key lines and paths, and % introduces an escape, so
        // inside a name they are written in braces. A key named a\b becomes a%{5C}b and stays one
        // component.
        if (c == '%' || c == '[' || c == ']' || c == '\\' || NeedsEscape(c)) {
            out += "%{";
            AppendHexNumber(out, c);
            out += '}';
        } else {
            AppendUtf8(out, c);
        }
    }
}

// The wchar_t units of string data, when the bytes are whole units.
bool AsUnits(const std::vector<BYTE>& data, std::wstring& units) {
    // Empty data is refused too, which lets callers use back() on the units. The copy avoids
    // reading wchar_t through a byte pointer that may be misaligned.
    if (data.empty() || data.size() % sizeof(wchar_t) != 0) return false;
    units.resize(data.size() / sizeof(wchar_t));
    std::memcpy(units.data(), data.data(), data.size());
    return true;
}

void AppendHexBytes(std::string& out, const std::vector<BYTE>& data) {
    for (size_t i = 0; i < data.size(); ++i) {
        if (i) out += ',';
        AppendHex(out, data[i], 2);
    }
}

// A readable form is chosen only when ParseData would rebuild exactly the same bytes; other shapes
// leave the switch for the hex form at the end. A REG_DWORD holding the three bytes 1, 2, 3 is
// written hex(4):01,02,03.
void AppendData(std::string& out, const StoredValue& v) {
    std::wstring units;
    switch (v.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        // One terminator at the end and no other zero.
        if (AsUnits(v.data, units) && units.back() == 0 && units.find(L'\0') == units.size() - 1) {
            if (v.type == REG_EXPAND_SZ) out += "expand:";
            AppendQuoted(out, std::wstring_view(units).substr(0, units.size() - 1));
            return;
        }
        break;
    case REG_MULTI_SZ:
        // Non-empty strings, each terminated, then one more terminator; or the
        // empty list as a single terminator.
        if (AsUnits(v.data, units) && units.back() == 0) {
            // The list's own terminator is taken off first; each string in the rest must then end
            // with a zero. "a\0b\0\0" gives the parts a and b, a single zero gives none, and "a\0"
            // fails because its only zero was the one removed.
            std::wstring_view rest(units.data(), units.size() - 1);
            bool ok = true;
            std::vector<std::wstring_view> parts;
            while (!rest.empty()) {
                size_t z = rest.find(L'\0');
                // An empty string inside the list would read as the end of the list, and ParseData
                // refuses it, so such data goes to the hex form.
                if (z == 0 || z == std::wstring_view::npos) {
                    ok = false;
                    break;
                }
                parts.push_back(rest.substr(0, z));
                rest.remove_prefix(z + 1);
            }
            if (ok) {
                out += "multi:";
                for (size_t i = 0; i < parts.size(); ++i) {
                    if (i) out += ',';
                    AppendQuoted(out, parts[i]);
                }
                return;
            }
        }
        break;
    case REG_DWORD:
        if (v.data.size() == 4) {
            uint32_t d;
            // Copied in the machine's byte order, as ParseData does in reverse, so the text shows
            // the number rather than its bytes.
            std::memcpy(&d, v.data.data(), 4);
            out += "dword:";
            AppendHex(out, d, 8);
            return;
        }
        break;
    case REG_QWORD:
        if (v.data.size() == 8) {
            uint64_t q;
            std::memcpy(&q, v.data.data(), 8);
            out += "qword:";
            AppendHex(out, q, 16);
            return;
        }
        break;
    case REG_BINARY:
        out += "hex:";
        AppendHexBytes(out, v.data);
        return;
    default:
        break;
    }
    // Carries the type number, so unknown types and irregular data keep both type and bytes.
    out += "hex(";
    AppendHexNumber(out, v.type);
    out += "):";
    AppendHexBytes(out, v.data);
}

void SerializeKey(std::string& out, const DiskKey& key, std::string& path, bool isRoot) {
    // A root without values needs no block, since ParseHive starts with a root anyway. Other keys
    // get theirs even when empty, or they would be lost on reading.
    if (!isRoot || !key.values.empty()) {
        out += '\n';
        out += '[';
        out += path;
        out += "]\n";
        for (const DiskValue& v : key.values) {
            // The unnamed value is a bare @. A value really named "@" is written in quotes, so the
            // two cannot be confused.
            if (v.name.empty())
                out += '@';
            else
                AppendQuoted(out, v.name);
            out += '=';
            AppendData(out, v.value);
            out += '\n';
        }
    }
    for (const auto& [folded, child] : key.children) {
        // path is one buffer shared by the whole recursion: the child's name is appended, and the
        // old length restored after its subtree. Below the root no separator is added, because
        // ParseKeyPath refuses an empty first component.
        size_t mark = path.size();
        if (!isRoot) path += '\\';
        AppendKeyComponent(path, child->name);
        SerializeKey(out, *child, path, false);
        path.resize(mark);
    }
}

// ---- parsing ----

class Reader {
public:
    // A cursor over text owned by the caller, which must outlive the reader. Methods report a
    // mismatch with false and may have advanced by then, so callers give up on the line; Consume
    // alone leaves the position for another try.
    explicit Reader(std::string_view s) : s_(s) {}
    bool AtEnd() const { return pos_ >= s_.size(); }
    size_t Position() const { return pos_; }
    // Gives a zero at the end, so callers can compare the next character without testing for the
    // end first.
    char Peek() const { return AtEnd() ? '\0' : s_[pos_]; }
    bool Consume(std::string_view lit) {
        if (s_.substr(pos_, lit.size()) != lit) return false;
        pos_ += lit.size();
        return true;
    }
    // One UTF-8 code point; false on malformed input.
    bool NextCodePoint(uint32_t& c) {
        if (AtEnd()) return false;
        auto b0 = static_cast<unsigned char>(s_[pos_]);
        int len;
        if (b0 < 0x80) {
            c = b0;
            len = 1;
        } else if ((b0 & 0xE0) == 0xC0) {
            c = b0 & 0x1F;
            len = 2;
        } else if ((b0 & 0xF0) == 0xE0) {
            c = b0 & 0x0F;
            len = 3;
        } else if ((b0 & 0xF8) == 0xF0) {
            c = b0 & 0x07;
            len = 4;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are
        // touched.
        if (pos_ + len > s_.size()) return false;
        for (int i = 1; i < len; ++i) {
            auto b = static_cast<unsigned char>(s_[pos_ + i]);
            if ((b & 0xC0) != 0x80) return false;
            c = (c << 6) | (b & 0x3F);
        }
        // The smallest value each length may encode. C0 80 decodes to 0 in two bytes, below 0x80,
        // and is refused as overlong.
        static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kMin[len] || !IsScalar(c)) return false;
        pos_ += len;
        return true;
    }
    // "{HEX}" after an escape introducer.
    bool BracedHex(uint32_t& c) {
        if (!Consume("{")) return false;
        uint64_t v = 0;
        int digits = 0;
        while (!AtEnd() && Peek() != '}') {
            int d = HexDigit(Peek());
            // Eight digits fill 32 bits, and a ninth is refused instead of overflowing. The value
            // need not be a valid code point, because the writer uses this form for units that are
            // not.
            if (d < 0 || ++digits > 8) return false;
            v = v * 16 + static_cast<uint64_t>(d);
            ++pos_;
        }
        if (digits == 0 || !Consume("}")) return false;
        c = static_cast<uint32_t>(v);
        return true;
    }
    // Stops right after the closing quote, so that the caller can go on with the '=' or comma that
    // follows.
    bool Quoted(std::wstring& out) {
        out.clear();
        if (!Consume("\"")) return false;
        for (;;) {
            if (AtEnd()) return false;
            char ch = Peek();
            if (ch == '"') {
                ++pos_;
                return true;
            }
            if (ch == '\\') {
                ++pos_;
                // A backslash at the very end peeks as zero, matches no escape and fails in the
                // default case.
                char e = Peek();
                ++pos_;
                uint32_t c;
                switch (e) {
                case '\\':
                    out += L'\\';
                    break;
                case '"':
                    out += L'"';
                    break;
                case 'n':
                    out += L'\n';
                    break;
                case 'r':
                    out += L'\r';
                    break;
                case 't':
                    out += L'\t';
                    break;
                case 'u':
                    if (!BracedHex(c)) return false;
                    out += static_cast<wchar_t>(c);
                    break;
                default:
                    return false;
                }
                continue;
            }
            uint32_t c;
            // Raw control characters, tabs included, are refused; they have to be written as
            // escapes.
            if (!NextCodePoint(c) || c < 0x20) return false;
            out += static_cast<wchar_t>(c);
        }
    }
    // Must use up the rest of the text. No bytes at all is valid and means empty data, while a
    // trailing comma fails because two more digits are expected.
    bool HexBytes(std::vector<BYTE>& out) {
        out.clear();
        if (AtEnd()) return true;
        for (;;) {
            if (pos_ + 2 > s_.size()) return false;
            int hi = HexDigit(s_[pos_]), lo = HexDigit(s_[pos_ + 1]);
            if (hi < 0 || lo < 0) return false;
            out.push_back(static_cast<BYTE>(hi * 16 + lo));
            pos_ += 2;
            if (AtEnd()) return true;
            if (!Consume(",")) return false;
        }
    }
    // The digits must be exactly what remains: "dword:1a" is refused, "dword:0000001a" is read.
    bool FixedHex(uint64_t& v, int digits) {
        if (pos_ + digits != s_.size()) return false;
        v = 0;
        for (int i = 0; i < digits; ++i) {
            int d = HexDigit(s_[pos_ + i]);
            if (d < 0) return false;
            v = v * 16 + static_cast<uint64_t>(d);
        }
        pos_ += digits;
        return true;
    }
    // Stops at the first character that is not a hex digit, leaving the closing parenthesis of
    // hex(...) to the caller.
    bool HexNumber(uint32_t& v) {
        uint64_t n = 0;
        int digits = 0;
        while (!AtEnd() && HexDigit(Peek()) >= 0) {
            n = n * 16 + static_cast<uint64_t>(HexDigit(Peek()));
            if (++digits > 8) return false;
            ++pos_;
        }
        v = static_cast<uint32_t>(n);
        return digits > 0;
    }
    static int HexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

private:
    std::string_view s_;
    size_t pos_ = 0;
};

void AppendUnits(std::vector<BYTE>& out, std::wstring_view text) {
    size_t at = out.size();
    out.resize(at + text.size() * sizeof(wchar_t));
    std::memcpy(out.data() + at, text.data(), text.size() * sizeof(wchar_t));
}

// Takes what follows the '='. On failure v may be partly filled and has to be discarded.
bool ParseData(std::string_view text, StoredValue& v) {
    Reader r(text);
    std::wstring s;
    v.data.clear();
    if (r.Peek() == '"' || r.Consume("expand:")) {
        // Looks at the text again because the condition above does not say which of its two halves
        // matched.
        v.type = text.front() == '"' ? REG_SZ : REG_EXPAND_SZ;
        // An escaped zero inside the string is refused: the readable form stands for text with one
        // terminator at the end, which is added below.
        if (!r.Quoted(s) || !r.AtEnd() || s.find(L'\0') != std::wstring::npos) return false;
        s += L'\0';
        AppendUnits(v.data, s);
        return true;
    }
    if (r.Consume("multi:")) {
        v.type = REG_MULTI_SZ;
        // multi:"a","b" yields a, 0, b, 0 and the final 0. With nothing after the colon the loop
        // is skipped and the final zero alone is the empty list.
        while (!r.AtEnd()) {
            if (!r.Quoted(s) || s.empty() || s.find(L'\0') != std::wstring::npos) return false;
            s += L'\0';
            AppendUnits(v.data, s);
            if (!r.AtEnd() && !r.Consume(",")) return false;
            // After a trailing comma the loop would simply end and accept the line, so it is
            // caught here.
            if (r.AtEnd() && text.back() == ',') return false;
        }
        AppendUnits(v.data, std::wstring_view(L"\0", 1));
        return true;
    }
    uint64_t n;
    if (r.Consume("dword:")) {
        if (!r.FixedHex(n, 8)) return false;
        v.type = REG_DWORD;
        auto d = static_cast<uint32_t>(n);
        v.data.resize(4);
        std::memcpy(v.data.data(), &d, 4);
        return true;
    }
    if (r.Consume("qword:")) {
        if (!r.FixedHex(n, 16)) return false;
        v.type = REG_QWORD;
        v.data.resize(8);
        std::memcpy(v.data.data(), &n, 8);
        return true;
    }
    if (r.Consume("hex:")) {
        v.type = REG_BINARY;
        return r.HexBytes(v.data);
    }
    if (r.Consume("hex(")) {
        if (!r.HexNumber(v.type) || !r.Consume("):")) return false;
        return r.HexBytes(v.data);
    }
    return false;
}

bool ParseKeyPath(std::string_view text, std::vector<std::wstring>& parts) {
    parts.clear();
    if (text.empty()) return true; // the root
    Reader r(text);
    std::wstring current;
    for (;;) {
        if (r.AtEnd() || r.Peek() == '\\') {
            // Refuses the empty components that a leading or doubled separator produces. The
            // length is counted after escapes are decoded.
            if (current.empty() || current.size() > kMaxKeyNameLength) return false;
            parts.push_back(std::move(current));
            current.clear();
            if (parts.size() > kMaxKeyDepth) return false;
            if (r.AtEnd()) return true;
            r.Consume("\\");
            if (r.AtEnd()) return false; // trailing separator
            continue;
        }
        // The decoded character goes straight into the name, so an escaped backslash does not
        // split the path as a raw one does.
        if (r.Consume("%")) {
            uint32_t c;
            if (!r.BracedHex(c)) return false;
            current += static_cast<wchar_t>(c);
            continue;
        }
        uint32_t c;
        if (!r.NextCodePoint(c) || c < 0x20 || c == '[' || c == ']') return false;
        current += static_cast<wchar_t>(c);
    }
}

} // namespace

// token and rootName are written unescaped, so neither may contain a line break. END lets the
// reader notice a file that was cut short.
std::string SerializeHive(const DiskKey& root, std::string_view token, std::string_view rootName) {
    std::string out;
    out += kMagic;
    out += token;
    out += "\n; ";
    out += rootName;
    out += " of the vek player. Keep the syntax when editing by hand: a file that does not parse is set "
           "aside.\n";
    std::string path;
    SerializeKey(out, root, path, true);
    out += "\nEND\n";
    return out;
}

// Returns an empty string when the line is not a valid header; a valid token has 1 to 64 hex
// digits.
std::string ParseHiveToken(std::string_view firstLine) {
    if (!firstLine.empty() && firstLine.back() == '\r') firstLine.remove_suffix(1);
    if (firstLine.substr(0, kMagic.size()) != kMagic) return {};
    std::string_view token = firstLine.substr(kMagic.size());
    if (token.empty() || token.size() > 64) return {};
    for (char c : token)
        if (Reader::HexDigit(c) < 0) return {};
    return std::string(token);
}

// Returns true only if no problem was found. On false root still holds whatever could be read and
// error describes the first problem, so the caller can decide whether to use the partial tree.
bool ParseHive(std::string_view text, DiskKey& root, std::string& token, std::string& error) {
    root = DiskKey{};
    token.clear();
    error.clear();
    size_t lineNo = 0, badLines = 0, firstBad = 0;
    std::string firstProblem;
    DiskKey* current = nullptr;
    bool ended = false, afterEndTold = false;
    // A line that does not read is skipped and the reading goes on: the
    // lines that read right are kept whatever else the file holds. Values
    // below a key line that does not read have no key to go to.
    auto bad = [&](const char* what) {
        if (badLines++ == 0) {
            firstProblem = what;
            firstBad = lineNo;
        }
    };
    std::vector<std::wstring> parts;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (lineNo == 1) {
            token = ParseHiveToken(line);
            if (!token.empty()) continue;
            bad("missing hive header");
            // If the header is absent but the file starts with a key line, that line is still
            // used, so the values below it keep their key.
            if (line.empty() || line.front() != '[') continue;
        }
        if (line.empty() || line.front() == ';') continue;
        // Reported once however many lines follow; those lines are still read into the tree.
        if (ended && !afterEndTold) {
            bad("text after END");
            afterEndTold = true;
        }
        if (line == "END") {
            ended = true;
            continue;
        }
        if (line.front() == '[') {
            // Cleared before the checks, so values below a broken key line do not land in the
            // previous key.
            current = nullptr;
            // This also catches a lone "[", for which the length minus two below would wrap.
            if (line.back() != ']') {
                bad("bad key line");
                continue;
            }
            if (!ParseKeyPath(line.substr(1, line.size() - 2), parts)) {
                bad("bad key path");
                continue;
            }
            current = &root;
            // Walks down from the root and creates what is missing, so a child may appear without
            // a line for its parent. Lookup uses the folded name: a key repeated in another case
            // is the same key and keeps its first spelling.
            for (const std::wstring& part : parts) {
                std::wstring folded = FoldName(part);
                auto it = current->children.find(folded);
                if (it == current->children.end()) {
                    auto child = std::make_unique<DiskKey>();
                    child->name = part;
                    it = current->children.emplace(std::move(folded), std::move(child)).first;
                }
                current = it->second.get();
            }
            continue;
        }
        if (!current) {
            bad("value outside a key");
            continue;
        }
        DiskValue value;
        std::string_view rest;
        if (line.front() == '@') {
            rest = line.substr(1);
        } else {
            Reader r(line);
            if (!r.Quoted(value.name)) {
                bad("bad value name");
                continue;
            }
            // The unnamed value has one spelling, @, so an empty quoted name is refused.
            if (value.name.empty()) {
                bad("empty value name is written @");
                continue;
            }
            rest = line.substr(r.Position());
        }
        if (rest.empty() || rest.front() != '=') {
            bad("missing '='");
            continue;
        }
        if (!ParseData(rest.substr(1), value.value)) {
            bad("bad value data");
            continue;
        }
        bool replaced = false;
        // When a name occurs twice in a key, compared without case, the later line wins but takes
        // the earlier one's place in the order.
        for (DiskValue& existing : current->values) {
            if (SameFoldedName(existing.name, value.name)) {
                existing = std::move(value);
                replaced = true;
                break;
            }
        }
        if (!replaced) current->values.push_back(std::move(value));
    }
    // Without any line neither the header check nor a line number makes sense, so this case gets
    // its own message.
    if (lineNo == 0) {
        error = "empty file";
        return false;
    }
    if (!ended) {
        // The missing END is reported at the line after the last one, where it was expected.
        ++lineNo;
        bad("missing END (file cut short)");
    }
    if (badLines == 0) return true;
    error = firstProblem + " at line " + std::to_string(firstBad);
    if (badLines > 1) error += " and " + std::to_string(badLines - 1) + " more";
    return false;
}

} // namespace vek::registry::detail
