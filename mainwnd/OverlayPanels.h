#pragma once
// The layered subtitle and message window is on the screen only while it has
// something to draw: an empty one would cover the video where no compositor
// blends it (on Windows an empty per-pixel layer is simply invisible).

class CBaseWnd;

namespace mainwnd {

void RefreshLayeredVisibility(CBaseWnd& window);

} // namespace mainwnd
