#pragma once
// A bound on how deeply an XML text nests, checked before a recursive parser
// (TinyXML descends once per level) sees it.

#include <cstddef>

namespace vek::online {

// Deeper nesting than any document of the services needs.
inline constexpr int kMaxXmlNesting = 256;

// True when no element of the text lies more than `limit` levels deep.
// Comments, CDATA sections, declarations and processing instructions are
// stepped over; quoted attribute values are skipped. The count errs on the
// deep side for malformed text, which the parser then refuses anyway.
bool XmlNestingWithin(const char* text, size_t length, int limit);

} // namespace vek::online
