#pragma once
// The pieces of the copied-data protocol of the main window that do not need
// the window: reading a payload, the document size rule and the lines of an
// answer.

#include "platform/core/WinTypes.h"

#include <string>

namespace mainwnd {

inline constexpr ULONG_PTR kCopyDataCommandLine = 9999;    // UTF-16 command line
inline constexpr ULONG_PTR kCopyDataCommandLine949 = 9998; // command line in code page 949
inline constexpr ULONG_PTR kCopyDataXml = 8000;            // low 28 bits; top nibble 5 UTF-16, 7 bytes
inline constexpr ULONG_PTR kCopyDataReply = 0x50001F42;    // the XML answer
inline constexpr size_t kXmlDocumentLimit = 1040;          // bytes, terminator included
inline constexpr UINT kReplyTimeoutMs = 10000;
inline constexpr UINT kCommandWiDi = 1314;

// The UTF-16LE text of a payload: cbData bytes at most (an odd last byte is
// dropped), up to its first zero character.
std::wstring CopiedUtf16Text(const void* data, size_t bytes);
// The bytes of a payload up to its first zero byte, cbData bytes at most.
std::string CopiedBytes(const void* data, size_t bytes);
// The UTF-8 text of an XML command document (top nibble 5: UTF-16 converted;
// 7: the bytes as they are). False, and an empty text, for another nibble, an
// empty document or one that with its terminator exceeds 1,040 bytes.
bool CopiedXmlDocument(ULONG_PTR dwData, const void* data, size_t bytes, std::string& document);
// "<state>...</state>\n" of a playback state.
std::wstring PlaybackStateLine(int state);
// The window-position lines of "getwindowpos" and "setwindowpos".
std::wstring WindowPosBlock(int fullscreen, const RECT& rect);
// Text made safe for element content and attribute values of the answer.
std::wstring XmlText(const std::wstring& text);

} // namespace mainwnd
