#pragma once
// Windows that put their pictures on their X windows themselves, without a
// Qt backing store: the picture is copied to the X server through a small
// shared-memory strip (or plain requests where the server has no shared
// memory). A backing store would hold a third copy of every window's pixels
// beside the window's own picture and the server's.

#include "platform/user/WindowPicture.h"

#include <cstdint>

#include <QRect>

namespace vek::user::detail {

class ScreenPut {
public:
    // The putter of the application's X connection; null when the application
    // does not run on X or the screen's pixels are not 32-bit xRGB (the
    // windows are then painted through Qt). GUI thread only.
    static ScreenPut* Instance();

    // Whether a window's depth is the screen's, so that it can take the
    // pictures (asks the server).
    bool TakesWindow(uint32_t window);
    // Puts the part `area` (window coordinates) of a picture placed at
    // `origin` in the window. The picture's rows are `stride` bytes apart,
    // the last row first when `bottomUp`.
    void Put(uint32_t window, const uint8_t* bits, int stride, int width, int height, bool bottomUp,
             QPoint origin, const QRect& area);
    // Puts the part `area` of a picture whose memory is a file the server
    // can map, read by the server from there without a copy. False when that
    // cannot be done, and for the first picture put from a file, which shows
    // sooner through the strip (the picture goes through Put then). The
    // server keeps the file mapped until the picture's `keep` has gone.
    bool PutFromFile(uint32_t window, const WindowPicture& picture, QPoint origin, const QRect& area);
    // Fills `area` of the window with a colour (0xRRGGBB).
    void Fill(uint32_t window, const QRect& area, uint32_t rgb);
    // Sends what is queued, and waits until the server has read the pictures
    // put from their files (their owners may write them again afterwards).
    void Flush();

    ScreenPut(const ScreenPut&) = delete;
    ScreenPut& operator=(const ScreenPut&) = delete;

private:
    struct Impl;
    explicit ScreenPut(Impl* impl) : impl_(impl) {}
    Impl* impl_;
};

} // namespace vek::user::detail
