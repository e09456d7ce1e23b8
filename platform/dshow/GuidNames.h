#pragma once
// The base classes' table from GUIDs to their symbolic names
// ("MEDIASUBTYPE_YV12", "FORMAT_VideoInfo2", ...), used for diagnostics and
// for stream descriptions.

#include "platform/core/Guid.h"

#include <cstddef>

class CGuidNameList {
public:
    // The name of a known GUID, "Unknown GUID Name" otherwise.
    const char* operator[](const GUID& guid) const;
    size_t Count() const;
};

extern CGuidNameList GuidNames;
