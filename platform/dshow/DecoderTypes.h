#pragma once
// The media subtypes the stock FFmpeg decoders are registered for (see DecoderTypes.cpp).

#include "platform/dshow/DShowTypes.h"

#include <vector>

namespace vek::dshow {

std::vector<GUID> VideoDecoderSubtypes();
std::vector<GUID> AudioDecoderSubtypes();

} // namespace vek::dshow
