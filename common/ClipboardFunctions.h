#pragma once
// Text and bitmaps onto the clipboard, and a captured video frame (a packed
// device-independent bitmap: info header, colour table, pixels) into a BMP
// file image or a CDibImage of a requested size.

#include "common/DibImage.h"
#include "platform/core/BitmapTypes.h"
#include "platform/user/WinUser.h"

#include <memory>
#include <string>

namespace Yul {

// False for the empty text or when the clipboard cannot be opened or emptied;
// otherwise the result of closing the clipboard.
bool SetClipboardText(const std::wstring& text, HWND owner);
// The bitmap as CF_DIB (1, 4, 8 or 24 bits, with a colour table up to 8 bits).
bool CopyBitmapToClipboard(HBITMAP bitmap, HWND owner);
// The BMP file of the frame: file header, info header, colour table and
// pixels; the pixel offset follows what was written. The total size, or -1
// for a frame whose header is shorter than an info header, whose total is not
// positive, or that cannot be allocated.
int BuildBmpFileImage(const BITMAPINFOHEADER* frame, std::unique_ptr<BYTE[]>& image);
// The frame as an image of the requested size (24 bits when scaled); null for
// a null frame or one that gives no BMP image. An image whose picture could
// not be made is still returned, holding no picture.
std::unique_ptr<CDibImage> CreateDibFromFrame(const BITMAPINFOHEADER* frame, int width, int height);
// A bottom-up 24-bit uncompressed frame whose header declares all its pixels,
// smoothed into the whole of a 24-bit destination (as CreateDibFromFrame at
// the frame's size and StretchSmooth would), read where it lies; false (the
// destination untouched) for any other frame.
bool StretchFrameSmooth(const BITMAPINFOHEADER* frame, CDibImage& destination);

// The colour-table bytes that follow an info header.
size_t ColorTableBytes(const BITMAPINFOHEADER& header);

} // namespace Yul
