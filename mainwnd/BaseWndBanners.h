#pragma once
// The banner hit test on its own: which banner of an open request lies under
// the cursor, given where the video is shown. The window gathers the inputs
// from the graph and the video window (CBaseWnd::FindBannerAtCursor).

#include "platform/core/WinTypes.h"

#include <functional>
#include <vector>

class CKezBanner;

namespace mainwnd::banners {

struct HitView {
    POINT cursor{};       // screen
    RECT window{};        // the main window, screen
    POINT videoOrigin{};  // the top-left of the rectangle the picture is drawn in, screen
    SIZE videoArea{};     // that rectangle's size
    SIZE videoSize{};     // the picture's own size (the rectangles' unit)
    bool flipped = false; // the output picture upside down
    bool mirrored = false;
    LONGLONG position = 0; // the play position, 100-ns units
    // The engine's overlay rectangle of a group id or banner index.
    std::function<bool(int id, RECT& rect)> overlayRect;
};

// The banner under the cursor, or null. Rectangles with a negative coordinate
// are first asked of the engine and stored back; a banner the engine cannot
// place is not hit.
CKezBanner* FindBannerAt(const std::vector<CKezBanner*>& banners, std::vector<RECT>& rects, const HitView& view);

// The copy of a descriptor banner that an open request keeps (null for a
// banner of no known kind).
CKezBanner* CopyBannerForRequest(const CKezBanner* banner);

} // namespace mainwnd::banners
