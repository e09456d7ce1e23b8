#pragma once
// The identifiers of the pass-through filter module. The stream interface's
// own id lives with the interface (subtitle/ISubtitleStream.h), the media
// types with the DirectShow layer, the built-in source's class with its module.

#include "platform/core/Guid.h"

// {37578ECC-3514-41B2-9B91-C74F87E67FE0}
VEK_GUID(CLSID_TextPassThruFilter, 0x37578ECC, 0x3514, 0x41B2, 0x9B, 0x91, 0xC7, 0x4F, 0x87, 0xE6, 0x7F,
         0xE0);

// MEDIATYPE_Text with the FOURCC base and no FOURCC, as some splitters write it:
// {00000000-0000-0010-8000-00AA00389B71}.
VEK_GUID(MEDIASUBTYPE_TextNoFourcc, 0x00000000, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B,
         0x71);
