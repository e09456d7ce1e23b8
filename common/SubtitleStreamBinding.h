#pragma once
// Binds the subtitle module's stream exports at run time, so that text
// subtitle streams taken out of a graph become a subtitle object. The module
// is loaded once for the whole program and stays loaded; a failed load is
// tried again on the next call.

#include "subtitle/ISubtitle.h"

#include "platform/core/Module.h"

namespace Yul {

// The subtitle module ("Subtitle.dll" through the module loader), loaded on
// first use; null when it cannot be loaded.
HMODULE GetSubtitleModule();
// "CreateFromStream" with the one stream; true when it made the object.
bool CreateStreamSubtitle(ISubtitleStream** streams, ISubtitle** out);
// "AddStream" with the one stream into the existing object.
bool AddSubtitleStream(ISubtitleStream** streams, ISubtitle* subtitle);

} // namespace Yul
