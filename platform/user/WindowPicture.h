#pragma once
// A window shown from pixels its owner keeps (see WindowPicture below).

#include "platform/user/UserLayer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vek::user {

// A window whose owner keeps a complete picture of its client area in a
// buffer of its own (a skin window's back buffer, a video device's presented
// back buffer) shows that buffer instead of a surface: the picture is not
// copied a second time. `keep` holds the memory
// for as long as the window shows it; pixels are read under SurfaceMutex, and
// the owner calls SurfaceChanged for what it changed. Setting a picture drops
// the window's surface; GetWindowSurface on a window that shows a picture
// gives a surface with the picture's pixels, which the window shows from then
// on (its picture is dropped), so drawing into the window keeps working.
struct WindowPicture {
    const uint8_t* bits = nullptr; // first row in memory
    int width = 0;
    int height = 0;
    int stride = 0;        // bytes per row, positive
    bool bottomUp = false; // memory row 0 holds the picture's bottom row
    std::shared_ptr<const void> keep;
    // Memory that is also a file (a memfd) can be read by the display server
    // straight from there: the file's descriptor, open as long as `keep` is
    // held, and how far into it `bits` lies. -1 for other memory.
    int file = -1;
    size_t fileOffset = 0;
};
// False for a window that does not exist; null drops the picture.
bool SetWindowPicture(HWND hwnd, std::shared_ptr<const WindowPicture> picture);
std::shared_ptr<const WindowPicture> GetWindowPicture(HWND hwnd);

} // namespace vek::user
