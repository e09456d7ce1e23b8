#pragma once
// Shell and dialog utilities of the application core: the folder chooser with
// an include-subfolders option, a text file shown in a dialog control, number
// and time texts, the codec help page, the taskbar jump list and the
// association object through which the association code changes associations.

#include "platform/core/WinTypes.h"

#include <string>

struct IUnknown;

// Shows the folder chooser opened at `folder` with the option's check box.
// True when the user chose a folder: `folder` and `option` receive the choice
// and the check box's state; false (both unchanged) when the user cancelled.
bool BrowseForFolderWithOption(HWND owner, const std::wstring& title, std::wstring& folder, int& option);
// Puts the text of a file into a dialog control: UTF-16 little-endian after
// an FF FE mark (an odd last byte is dropped), else the whole file in the code
// page given. False when the file cannot be read or the control not set.
bool ShowTextFileInDlgItem(HWND dialog, int controlId, const std::wstring& path, UINT codePage);
// The decimal text with "," every three digits from the right ("-1,234").
std::wstring FormatThousands(int value);
// "%02d:%02d:%02d" of hours (not limited to two digits), minutes and seconds.
std::wstring FormatHms(int seconds);
// Inserts at the position clamped to the text; an empty insert does nothing.
// The new length.
int InsertText(std::wstring& text, int position, const std::wstring& insert);
// Opens the codec help page of "setting.ini" (section "URL" + the language
// code, key "CODEC_PAGE", a format of an integer and a text) filled with both;
// only an http(s) address is opened. 1 when the browser was started.
int OpenCodecPage(int value, const std::wstring& text);
// Whether "setting.ini" gives a codec help page to open (an http(s) address).
bool HasCodecPage();
// Taskbar jump lists do not exist here: always false.
bool ClearJumpList();

// The association object, null until CreateElevatedAssocObject made it.
extern IUnknown* g_pElevatedAssocObject;
// Makes the association object for an owner window and keeps it in
// g_pElevatedAssocObject; the result of the creation. The hives are per user,
// so no elevation is asked for: the association code's own service is bound.
HRESULT CreateElevatedAssocObject(HWND owner);
// Releases the association object when there is one.
void ReleaseElevatedAssocObject();

namespace vek::app {
// The codec page address for a format from "setting.ini"; empty when the
// format gives no http(s) address.
std::wstring MakeCodecPageUrl(const std::wstring& format, int value, const std::wstring& text);
} // namespace vek::app
