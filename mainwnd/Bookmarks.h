#pragma once
// The program's one bookmark store, which the main window's bookmark commands
// work on and the settings load and save.

#include "platform/core/WinTypes.h"

#include <string>
#include <vector>

class CBookMarkList;
class CDibImage;

namespace mainwnd {

CBookMarkList& TheBookmarkStore();
// Hands the store to the settings' load, save and reset (once, at start-up).
void InstallBookmarkStore();

namespace bookmarks {
// Upper-case hexadecimal text of the bytes, and back (empty for text that is not hexadecimal).
std::wstring HexText(const BYTE* data, size_t length);
std::vector<BYTE> HexToBytes(const std::wstring& text);
// A frame as a bookmark's picture: scaled into 80 x 60 (centred, black
// around), JPEG, as hexadecimal text without the end-of-image marker.
std::wstring ThumbnailTextOf(CDibImage& frame);
} // namespace bookmarks

} // namespace mainwnd
