#pragma once
// The registered check bytes of media types: under
// "HKCR\Media Type\{major}\{subtype}" the string values "0", "1", ... each
// hold groups "offset,length,mask,value" (offset decimal, negative from the
// end; length decimal; mask and value hexadecimal bytes, a missing mask byte
// counting as FF); a value matches when all its groups match, and the
// subtype key's optional "Source Filter" names the source filter to use.
// "HKCR\Media Type\Extensions\.ext" may name a source filter by extension.

#include "platform/dshow/DShowTypes.h"

#include <cstdint>
#include <functional>
#include <string>

namespace vek::dshow {

// Reads length bytes at an absolute offset; false when they cannot all be read.
using ByteReader = std::function<bool(int64_t offset, size_t length, BYTE* out)>;

// True when every group of the value matches the stream (a value without
// groups or with a malformed group does not match).
bool CheckBytesMatch(const std::wstring& value, int64_t size, const ByteReader& read);

struct DetectedType {
    GUID major = GUID_NULL;
    GUID subtype = GUID_NULL;
    CLSID sourceFilter = GUID_NULL; // GUID_NULL when the key names none
};

// The first registered type whose check bytes match. False when none does.
bool DetectMediaType(int64_t size, const ByteReader& read, DetectedType& detected);
// The same for a file; false also when it cannot be read.
bool DetectFileMediaType(const std::wstring& path, DetectedType& detected);

// "Source Filter" of a registered extension (".ext", looked up without case)
// or of a protocol ("http"), GUID_NULL when none.
CLSID SourceFilterForExtension(const std::wstring& extension);
CLSID SourceFilterForProtocol(const std::wstring& protocol);

} // namespace vek::dshow
