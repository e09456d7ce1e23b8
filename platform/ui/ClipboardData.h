#pragma once
// Conversions between the clipboard's Windows layouts and Qt's data, shared by
// the clipboard and drag and drop.

#include "platform/core/BitmapTypes.h"
#include "platform/ui/WinClipboard.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class QMimeData;

namespace vek::ui::detail {

HGLOBAL BytesToGlobal(const void* data, size_t size);
std::vector<uint8_t> GlobalToBytes(HGLOBAL mem);

HGLOBAL TextToUnicodeGlobal(const std::wstring& text);
HGLOBAL TextToAnsiGlobal(const std::wstring& text);
std::wstring UnicodeGlobalToText(HGLOBAL mem);
std::wstring AnsiGlobalToText(HGLOBAL mem);

// A packed DIB (header, colours, bits) and a picture.
HGLOBAL ImageToDib(const QImage& image);
QImage DibToImage(const void* dib, size_t size);

// A DROPFILES block of paths and the paths of one.
HGLOBAL PathsToDrop(const std::vector<std::wstring>& paths, POINT pt, bool nonClient);
std::vector<std::wstring> DropToPaths(HGLOBAL drop);

// A registered format for a name (the same number for the same name, without case).
UINT RegisterFormat(const std::wstring& name);
// The registered name of a format (empty for standard and unknown formats).
std::wstring FormatName(UINT format);
// The Qt mime type that carries a registered format between processes.
QString MimeForFormat(UINT format);
UINT FormatForMime(const QString& mime);

// The formats a Qt mime object offers, in Windows order, and one of them as
// global memory (null when it is not offered).
std::vector<UINT> FormatsOf(const QMimeData* mime);
HGLOBAL GlobalFromMime(const QMimeData* mime, UINT format);

} // namespace vek::ui::detail
