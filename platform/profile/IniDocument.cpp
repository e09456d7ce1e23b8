/*
 * Turns the bytes of an INI file into lines, answers look-ups on them and writes them back. Decode
 * picks the encoding from the byte order mark and splits the bytes; Encode joins the lines again.
 * Look-ups fold the wanted name, find its header through a cached index, then parse the lines
 * between that header and the next one afresh. Edits change the same line list and drop the index,
 * because it holds line numbers. Where a section or key occurs twice, look-ups by name see the
 * first.
 */
#include "platform/profile/IniDocument.h"

#include "platform/text/TextConv.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace vek::profile {

bool IsIniBlank(wchar_t c) {
    // ^Z is the old end-of-file mark some INI files still carry.
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f' || c == 0x1A;
}

// The result points into the caller's characters, so that storage must outlive it.
std::wstring_view TrimIni(std::wstring_view s) {
    while (!s.empty() && IsIniBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsIniBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Maps character by character, so the length never changes: a letter whose full upper case is two
// letters, such as ß, stays as it is.
std::wstring FoldIniName(std::wstring_view s) {
    std::wstring out(s);
    for (wchar_t& c : out) {
        auto u = static_cast<uint32_t>(c);
        if (u < 0x80) {
            if (u >= 'a' && u <= 'z') c = static_cast<wchar_t>(u - 32);
        } else if (u <= 0x10FFFF) {
            // The range check above keeps values beyond Unicode away from ICU; they stay unchanged
            // and compare by their raw value.
            c = static_cast<wchar_t>(u_toupper(static_cast<UChar32>(u)));
        }
    }
    return out;
}

namespace {

// Splits at CR LF, LF or a lone CR; unit is 1 for byte encodings, 2 for UTF-16.
template <class IsChar>
std::vector<std::pair<std::string_view, std::string_view>> SplitLines(std::string_view bytes, size_t unit,
                                                                      IsChar is) {
    std::vector<std::pair<std::string_view, std::string_view>> out; // content, line end
    size_t start = 0, i = 0;
    // Steps by whole units, so a UTF-16 line end is only looked for at even offsets. An odd last
    // byte is never tested and ends up in the tail line.
    while (i + unit <= bytes.size()) {
        if (is(bytes, i, '\n')) {
            out.emplace_back(bytes.substr(start, i - start), bytes.substr(i, unit));
            i += unit;
            start = i;
        } else if (is(bytes, i, '\r')) {
            size_t len = unit;
            // CR LF must count as one line end; taken apart it would give an extra empty line.
            if (i + 2 * unit <= bytes.size() && is(bytes, i + unit, '\n')) len = 2 * unit;
            out.emplace_back(bytes.substr(start, i - start), bytes.substr(i, len));
            i += len;
            start = i;
        } else {
            i += unit;
        }
    }
    // Only a tail without a line end is added here: "a\r\nb" gives two lines, the second with an
    // empty end, while "a\r\n" gives just one.
    if (start < bytes.size()) out.emplace_back(bytes.substr(start), std::string_view());
    return out;
}

} // namespace

IniDocument::IniDocument(UINT ansiCodePage) : codePage_(ansiCodePage) {}

IniDocument IniDocument::Decode(std::string_view bytes, UINT ansiCodePage) {
    IniDocument doc(ansiCodePage);
    auto starts = [&](std::string_view bom) { return bytes.substr(0, bom.size()) == bom; };
    // Without a mark the encoding stays Ansi, even if the bytes happen to be UTF-8 or UTF-16.
    if (starts("\xFF\xFE")) {
        doc.encoding_ = IniEncoding::Utf16Le;
        doc.bom_ = "\xFF\xFE";
    } else if (starts("\xFE\xFF")) {
        doc.encoding_ = IniEncoding::Utf16Be;
        doc.bom_ = "\xFE\xFF";
    } else if (starts("\xEF\xBB\xBF")) {
        doc.encoding_ = IniEncoding::Utf8;
        doc.bom_ = "\xEF\xBB\xBF";
    }
    // The mark goes before splitting, so that it does not become part of the first line's text and
    // hide a section header there. Encode puts it back from bom_.
    bytes.remove_prefix(doc.bom_.size());

    const bool wide = doc.encoding_ == IniEncoding::Utf16Le || doc.encoding_ == IniEncoding::Utf16Be;
    const bool le = doc.encoding_ == IniEncoding::Utf16Le;
    // Both bytes of a UTF-16 unit must match. U+010A is 0A 01 in little endian, and testing the
    // first byte alone would split the line there.
    auto isChar = [&](std::string_view b, size_t i, char c) {
        if (!wide) return b[i] == c;
        return le ? (b[i] == c && b[i + 1] == 0) : (b[i] == 0 && b[i + 1] == c);
    };
    auto decode = [&](std::string_view s) -> std::wstring {
        switch (doc.encoding_) {
        case IniEncoding::Utf16Le:
            return text::Utf16LeToWide(s.data(), s.size());
        case IniEncoding::Utf16Be:
            return text::Utf16BeToWide(s.data(), s.size());
        case IniEncoding::Utf8:
            return text::Utf8ToWide(s);
        case IniEncoding::Ansi:
            break;
        }
        return text::CodePageToWide(doc.codePage_, s);
    };
    for (auto& [content, end] : SplitLines(bytes, wide ? 2 : 1, isChar)) {
        Line line;
        // Content and line end lie next to each other in the buffer, so one length covers both.
        line.raw.assign(content.data(), content.size() + end.size());
        line.text = decode(content);
        line.eol = decode(end);
        doc.lines_.push_back(std::move(line));
    }
    return doc;
}

std::string IniDocument::EncodeText(std::wstring_view text) const {
    switch (encoding_) {
    case IniEncoding::Utf16Le: {
        auto b = text::WideToUtf16Le(text);
        return std::string(b.begin(), b.end());
    }
    case IniEncoding::Utf16Be: {
        auto b = text::WideToUtf16Le(text);
        for (size_t i = 0; i + 1 < b.size(); i += 2)
            std::swap(b[i], b[i + 1]);
        return std::string(b.begin(), b.end());
    }
    case IniEncoding::Utf8:
        return text::WideToUtf8(text);
    case IniEncoding::Ansi:
        break;
    }
    return text::WideToCodePage(codePage_, text);
}

std::string IniDocument::Encode() const {
    std::string out = bom_;
    // Unchanged lines go out from raw, so even bytes that do not survive decoding come back
    // intact. A line whose text was changed must be marked fresh, or the edit is lost here.
    for (const Line& line : lines_) {
        if (line.fresh) {
            out += EncodeText(line.text);
            out += EncodeText(line.eol);
        } else {
            out += line.raw;
        }
    }
    return out;
}

// Name and value are views into the given text: use or copy them before that line is changed or
// the list of lines moves.
IniDocument::Parsed IniDocument::Parse(const std::wstring& text) {
    Parsed p;
    std::wstring_view t = TrimIni(text);
    if (t.empty()) return p;
    if (t.front() == L';') {
        p.kind = Parsed::Comment;
        return p;
    }
    if (t.front() == L'[') {
        // The last bracket closes the name, so "[a]b] x" is section "a]b" and the rest is ignored.
        // A line with no closing bracket falls through and counts as an entry.
        size_t close = t.rfind(L']');
        if (close != std::wstring_view::npos) {
            p.kind = Parsed::Section;
            p.name = TrimIni(t.substr(1, close - 1));
            return p;
        }
    }
    p.kind = Parsed::Entry;
    // The first '=' separates, so "a=b=c" is name "a" with value "b=c". A ';' further along the
    // line is part of the value.
    size_t eq = t.find(L'=');
    if (eq == std::wstring_view::npos) {
        p.name = t;
        return p;
    }
    p.name = TrimIni(t.substr(0, eq));
    p.value = TrimIni(t.substr(eq + 1));
    p.hasValue = true;
    return p;
}

// Runs inside const look-ups yet writes the mutable members, so threads that share a document need
// a lock even for reading.
void IniDocument::BuildIndex() const {
    if (indexed_) return;
    headers_.clear();
    firstHeader_.clear();
    for (size_t i = 0; i < lines_.size(); ++i) {
        Parsed p = Parse(lines_[i].text);
        if (p.kind != Parsed::Section) continue;
        headers_.push_back(i);
        // emplace keeps the entry already there, so a repeated section name leads to its first
        // header. The later header is still in headers_ and ends the section before it.
        firstHeader_.emplace(FoldIniName(p.name), i);
    }
    indexed_ = true;
}

size_t IniDocument::FindSection(std::wstring_view folded) const {
    BuildIndex();
    auto it = firstHeader_.find(std::wstring(folded));
    return it == firstHeader_.end() ? std::wstring::npos : it->second;
}

size_t IniDocument::SectionEnd(size_t header) const {
    BuildIndex();
    // headers_ is in ascending order, as a binary search needs. With headers at 0, 4 and 9, the
    // section at 4 ends at 9 and the one at 9 runs to the end of the document.
    auto next = std::upper_bound(headers_.begin(), headers_.end(), header);
    return next == headers_.end() ? lines_.size() : *next;
}

// Expects a name already trimmed and folded. Lines without '=' match too, so such a line hides a
// later "key=value" of the same name from Value.
size_t IniDocument::FindKey(size_t header, std::wstring_view folded) const {
    size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        Parsed p = Parse(lines_[i].text);
        if (p.kind == Parsed::Entry && FoldIniName(p.name) == folded) return i;
    }
    return std::wstring::npos;
}

// Reads the lines rather than the index, so repeated sections are listed each time, in file order
// and as spelled in the file.
std::vector<std::wstring> IniDocument::SectionNames() const {
    std::vector<std::wstring> out;
    for (const Line& line : lines_) {
        Parsed p = Parse(line.text);
        // An empty name cannot be listed: it would end the list.
        if (p.kind == Parsed::Section && !p.name.empty()) out.emplace_back(p.name);
    }
    return out;
}

bool IniDocument::HasSection(std::wstring_view section) const {
    return FindSection(FoldIniName(TrimIni(section))) != std::wstring::npos;
}

std::vector<std::wstring> IniDocument::KeyNames(std::wstring_view section) const {
    std::vector<std::wstring> out;
    size_t header = FindSection(FoldIniName(TrimIni(section)));
    if (header == std::wstring::npos) return out;
    size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        Parsed p = Parse(lines_[i].text);
        if (p.kind == Parsed::Entry && p.hasValue && !p.name.empty()) out.emplace_back(p.name);
    }
    return out;
}

std::vector<std::wstring> IniDocument::SectionEntries(std::wstring_view section) const {
    std::vector<std::wstring> out;
    size_t header = FindSection(FoldIniName(TrimIni(section)));
    if (header == std::wstring::npos) return out;
    size_t end = SectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        Parsed p = Parse(lines_[i].text);
        if (p.kind != Parsed::Entry) continue;
        // Rebuilt from the trimmed parts: "a = 1" comes out as "a=1".
        std::wstring entry(p.name);
        if (p.hasValue) {
            entry += L'=';
            entry += p.value;
        }
        out.push_back(std::move(entry));
    }
    return out;
}

std::optional<std::wstring> IniDocument::Value(std::wstring_view section, std::wstring_view key) const {
    size_t header = FindSection(FoldIniName(TrimIni(section)));
    if (header == std::wstring::npos) return std::nullopt;
    size_t line = FindKey(header, FoldIniName(TrimIni(key)));
    if (line == std::wstring::npos) return std::nullopt;
    Parsed p = Parse(lines_[line].text);
    // "key=" does have a value, the empty string, and so differs from a missing key.
    if (!p.hasValue) return std::nullopt;
    return std::wstring(p.value);
}

std::wstring IniDocument::DefaultEol() const {
    for (const Line& line : lines_)
        if (!line.eol.empty()) return line.eol;
    return L"\r\n";
}

void IniDocument::EnsureLineEnd(size_t index) {
    Line& line = lines_[index];
    if (!line.eol.empty()) return;
    line.eol = DefaultEol();
    // Encode writes raw for a line that is not fresh, so the new line end has to go into the bytes
    // as well.
    if (!line.fresh) line.raw += EncodeText(line.eol);
}

void IniDocument::Insert(size_t at, std::wstring text) {
    // Without this, adding "b=2" after an unterminated "a=1" would give "a=1b=2" on one line.
    if (at > 0) EnsureLineEnd(at - 1);
    Line line;
    line.text = std::move(text);
    line.eol = DefaultEol();
    line.fresh = true;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    Invalidate();
}

bool IniDocument::SetValue(std::wstring_view section, std::wstring_view key, std::wstring_view value) {
    std::wstring_view sectionName = TrimIni(section), keyName = TrimIni(key);
    size_t header = FindSection(FoldIniName(sectionName));
    if (header == std::wstring::npos) {
        Insert(lines_.size(), L"[" + std::wstring(sectionName) + L"]");
        Insert(lines_.size(), std::wstring(keyName) + L"=" + std::wstring(value));
        return true;
    }
    size_t at = FindKey(header, FoldIniName(keyName));
    if (at != std::wstring::npos) {
        Parsed p = Parse(lines_[at].text);
        // Keeps the key's spelling from the file, not the caller's, and copies it before the line
        // it points into is replaced.
        std::wstring text = std::wstring(p.name) + L"=" + std::wstring(value);
        // Needs the line to be exactly "name=value" already; "k = 1" set to "1" is rewritten as
        // "k=1" and counts as a change.
        if (p.hasValue && p.value == value && lines_[at].text == text) return false;
        lines_[at].text = std::move(text);
        lines_[at].fresh = true;
        // Needed although no line moved, since a new value can turn an entry into a header: "[x=1"
        // set to "a]" becomes "[x=a]".
        Invalidate();
        return true;
    }
    // After the section's last entry, ahead of blank lines and comments that
    // lead to the next section.
    size_t end = SectionEnd(header), insertAt = header + 1;
    // With the header at 0, entries at 1 and 2, a blank at 3 and the next header at 4, the key
    // goes in at 3. A section without entries gets it right below its header.
    for (size_t i = header + 1; i < end; ++i)
        if (Parse(lines_[i].text).kind == Parsed::Entry) insertAt = i + 1;
    Insert(insertAt, std::wstring(keyName) + L"=" + std::wstring(value));
    return true;
}

// Removes one line, with or without '='. A later duplicate of the key then becomes the one found.
bool IniDocument::DeleteKey(std::wstring_view section, std::wstring_view key) {
    size_t header = FindSection(FoldIniName(TrimIni(section)));
    if (header == std::wstring::npos) return false;
    size_t at = FindKey(header, FoldIniName(TrimIni(key)));
    if (at == std::wstring::npos) return false;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(at));
    Invalidate();
    return true;
}

bool IniDocument::DeleteSection(std::wstring_view section) {
    size_t header = FindSection(FoldIniName(TrimIni(section)));
    if (header == std::wstring::npos) return false;
    size_t end = SectionEnd(header);
    // Comments and blank lines up to the next header go too. A later section of the same name
    // stays and is found from then on.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(end));
    Invalidate();
    return true;
}

} // namespace vek::profile
