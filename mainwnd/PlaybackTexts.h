#pragma once
// The language keys of the playback and error messages by their codes.

#include "engine/ServiceLinks.h"
#include "platform/core/WinTypes.h"

#include <string>

namespace mainwnd {

// WM_VEK_PBERROR: the key of an error kind; null for a kind without a box.
const wchar_t* PlaybackErrorKey(WPARAM kind);
// WM_YNF_ERROR: the key of a network filter code; null for 0x1103 (nothing shown).
const wchar_t* NetErrorKey(WPARAM code);
// WM_YNF_ERROR_SOCKET: the key of a proxy code.
const wchar_t* NetSocketErrorKey(WPARAM code);
// WM_YNF_ERROR_RESPONSE: the key of a server answer; itemText tells that the
// text takes the item's title, three numbers and viewer before the code.
const wchar_t* NetResponseErrorKey(WPARAM code, bool& itemText);
// WM_VEK_ERRORMSG: the key of an error kind.
const wchar_t* ErrorMessageKey(int kind);
// WM_VEK_ERRORMSG 0x51 for a network source: the text that says what the
// server did, and the number it is formatted with. `sourceResult` is the
// built-in source's answer to its load, `serverAnswer` what the source-type
// check saw of the server (a ServerAnswer value). A server that could not be
// reached keeps "IDS_RENDER_URL_FAILED" (0x71).
struct KeyedText {
    const wchar_t* key;
    unsigned number;
};
KeyedText NetworkRenderErrorText(HRESULT sourceResult, int serverAnswer);
// A path longer than 200 characters as its first 30, "..." and its last 30.
std::wstring ShortenedPath(const std::wstring& path);

using StreamItemInfo = ::ServiceItemInfo;

} // namespace mainwnd
