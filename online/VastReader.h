#pragma once
// The VAST advertisement reader: a descriptor entry of advertising type names
// a VAST document, whose linear ad becomes the entry's media and whose
// tracking points, click-through, icons, share panel and tickers become
// banners of the entry.

#include "platform/core/WinTypes.h"

#include <string>

class CKezEntry;
class TiXmlElement;

// VAST documents larger than this are neither downloaded nor read.
inline constexpr DWORD kMaxVastDownload = 8u << 20;
// The share-panel picture is made at most this wide and high.
inline constexpr int kMaxSolidBitmapSide = 2048;

// 1 when the ad was read into the entry, 0 otherwise (banners appended before
// a failure stay with the entry).
int ReadVastDocument(const std::wstring& path, CKezEntry* entry);
// The share buttons under Linear; the number of buttons added.
int ReadSnsShareIcons(const TiXmlElement* linear, CKezEntry* entry, LONGLONG adDuration);
// The ticker images under Linear (at most 10); 1.
int ReadTickerAds(const TiXmlElement* linear, CKezEntry* entry);
// A new 24-bit BMP in the private temporary folder, every byte 55, of the
// size given (each side clamped to 1..kMaxSolidBitmapSide); its path, empty
// when it could not be written.
std::wstring MakeSolidBitmapFile(int width, int height);
