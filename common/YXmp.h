#pragma once
// The program's own small XML reader. It is not a conforming XML parser: it
// reads the documents the program writes and ships by rules of its own. Text
// content is re-joined from words (blanks collapse to one space), comments
// and "<!" declarations are skipped, there are no character references and no
// CDATA sections, and only a leading processing instruction, elements,
// attributes, texts and instructions inside elements make nodes. The first
// error is kept with a code, a fixed text and the line and column.

#include "platform/core/WinTypes.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Yul {

enum XmpKind { XmpElement = 0, XmpText = 1, XmpInstruction = 2 };

class YXmpData {
public:
    explicit YXmpData(int kind, int hashSize = 0);
    ~YXmpData();
    YXmpData(const YXmpData&) = delete;
    YXmpData& operator=(const YXmpData&) = delete;

    // The tag name of an element or instruction; empty for a text.
    std::wstring GetName() const;
    // The text of a text node; empty for the other kinds.
    std::wstring GetText() const;
    // Walks the attributes of an element or instruction: start with position
    // 0; 1 and the next name and value while there are more, else 0.
    int GetNextAttribute(size_t& position, std::wstring& name, std::wstring& value) const;
    // Elements only (the declaration counts as one): 1 and the value when the
    // attribute exists, else 0 with `value` untouched.
    int GetAttribute(const std::wstring& name, std::wstring& value) const;
    // The value's leading signed decimal number (0 without digits); 0 when missing.
    int GetAttributeInt(const std::wstring& name, int* value) const;
    // The value scanned as unsigned decimal (left untouched when it does not
    // scan); 1 whenever the attribute exists.
    int GetAttributeUInt(const std::wstring& name, unsigned* value) const;
    std::wstring GetAttributeOr(const std::wstring& name, const std::wstring& defaultText) const;
    // Elements only: 1 when a value was replaced, 0 when the attribute is new
    // (or the node is no element).
    int SetAttribute(const std::wstring& name, const std::wstring& value);
    // The first child element of that name (with case, or ignoring ASCII case).
    YXmpData* FindChild(const std::wstring& name, int ignoreCase = 0) const;
    // The first child instruction named "Script".
    YXmpData* FindScriptChild() const;
    // The first child text.
    YXmpData* GetTextChild() const;
    void AddChild(std::unique_ptr<YXmpData> child);

    int kind;
    std::wstring name; // a tag name, or the text of a text node
    std::vector<std::pair<std::wstring, std::wstring>> attributes;
    std::vector<std::unique_ptr<YXmpData>> children;
    std::wstring scriptText;  // raw body of a "Script" instruction
    int line = 0, column = 0; // just after the node's first token, from 0

private:
    friend class YXmp;
    const std::wstring* FindAttribute(const std::wstring& name) const;
    // Any kind: the reader stores instruction attributes this way.
    void StoreAttribute(const std::wstring& name, const std::wstring& value);
};

class YXmp {
public:
    YXmp();
    virtual ~YXmp();
    YXmp(const YXmp&) = delete;
    YXmp& operator=(const YXmp&) = delete;

    // Drops the document and its tree; keeps errorDetail.
    void Clear();
    // Clear, then read the whole file and LoadBuffer it. 1 on success.
    int LoadFile(const std::wstring& path);
    // Clear, then parse the text. 1 on success.
    int LoadText(const std::wstring& text);
    // Decodes the bytes (FF FE: UTF-16LE; EF BB BF or a leading "<?" line naming
    // "utf-8" in double quotes: UTF-8; else codePageOverride or defaultCodePage)
    // and parses. Fewer than 2 bytes give 0 without touching the reader. The
    // bytes are never written (the writable flag is accepted for callers that
    // pass it). Call Clear first.
    int LoadBuffer(const BYTE* bytes, int length, int writable = 0);

    // The fixed text of errorCode, a space, and errorDetail.
    std::wstring GetErrorText() const;
    static std::wstring GetErrorCodeText(int code);

    // Deeper nesting than this fails (code kErrorTooDeep) instead of
    // exhausting the stack.
    static constexpr int kMaxDepth = 500;
    static constexpr int kErrorTooDeep = 17;

    std::wstring text;
    size_t cursor = 0;
    int line = 0;
    int column = 0;
    BOOL atEnd = 0;
    std::unique_ptr<YXmpData> declaration;
    std::unique_ptr<YXmpData> root;
    std::wstring errorDetail;
    UINT codePageOverride = 0;
    UINT defaultCodePage = 0; // the ANSI code page; 949 after a document declared "EUC-KR"
    int errorCode = 0;
    BOOL endTagIgnoreCase = 0;
    BOOL dropBareAttributes = 0;

private:
    enum Token { TagOpen, TagClose, Word, Slash, Equals, Question, DoubleDash };
    struct Position {
        size_t cursor;
        int line, column;
        BOOL atEnd;
    };

    int Parse();
    bool ParseElement(YXmpData* node, int depth);
    bool ParseProcessingInstruction(YXmpData* node);
    bool ParseStartTag(YXmpData* node, bool& selfClosed);
    bool NextToken(Token& kind, std::wstring& token, int mode);
    void ReadQuoted(std::wstring& value);
    void SkipBlanks();
    void Advance();
    static bool IsBlank(wchar_t c);
    void SetError(int code, const std::wstring& detail = std::wstring());
    wchar_t Current() const { return cursor < text.size() ? text[cursor] : L'\0'; }
    wchar_t Peek(size_t ahead) const;
    Position Save() const { return {cursor, line, column, atEnd}; }
    void Restore(const Position& p);
    std::unique_ptr<YXmpData> MakeNode(int kind) const;
};

// The five predefined entities for code that writes XML by hand: "&" first,
// then ">", "<", '"' and "'". Without the bare flag the result is enclosed in
// double quotes, ready for an attribute value.
std::wstring XmlEscape(const std::wstring& text, int bare);
// "&&" gives "&"; the five entities (with case) give their characters; any
// other '&' stays. No character references.
std::wstring XmlUnescape(const std::wstring& text);

} // namespace Yul
