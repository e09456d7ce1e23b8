#pragma once
// Making and ending subtitle objects. The module knows the objects it made and
// ignores every other pointer it is handed.

#include "platform/core/WinTypes.h"
#include "subtitle/ISubtitle.h"

namespace vek::subtitle {

BOOL CreateSubtitleFromFile(const wchar_t* path, const int codePages[2], int defaultColour, ISubtitle** out);
BOOL CreateSubtitleFromStream(ISubtitleStream** streams, int count, ISubtitle** out);
BOOL AddSubtitleStream(ISubtitleStream** streams, int count, ISubtitle* subtitle);
void DestroySubtitle(ISubtitle* subtitle);

} // namespace vek::subtitle
