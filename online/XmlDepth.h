#pragma once
// A bound on how deeply an XML text nests, checked before a recursive parser
// (TinyXML descends once per level) sees it, and the guarded TinyXML parse
// that every reader of outside XML here goes through.

#include <cstddef>

class TiXmlDocument;

namespace vek::online {

// Deeper nesting than any document of the services needs.
inline constexpr int kMaxXmlNesting = 256;

// True when no element of the text lies more than `limit` levels deep.
// Comments, CDATA sections, declarations and processing instructions are
// stepped over; quoted attribute values are skipped. The count errs on the
// deep side for malformed text, which the parser then refuses anyway.
bool XmlNestingWithin(const char* text, size_t length, int limit);

// Parses the first `length` bytes of `text` (up to a zero byte) with the
// encoding detected from the document; false for text nested deeper than
// kMaxXmlNesting or that TinyXML cannot read. TinyXML steps over a UTF-8
// sequence by the length its lead byte announces even when the text ends
// inside it, so it parses a copy that ends in enough zero bytes that no step
// leaves the buffer.
bool ParseXmlGuarded(TiXmlDocument& document, const char* text, size_t length);

} // namespace vek::online
