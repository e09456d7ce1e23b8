#pragma once
// Error lines of the script engine for an outside debugging window: a
// top-level window of class "RECV_CLASS" titled "RECV" receives each line as
// WM_COPYDATA (identifier 0, the text in the thread's ANSI code page with its
// terminator), sent synchronously. Without such a window nothing happens.

#include "platform/text/Format.h"

#include <initializer_list>
#include <string_view>

void YXScriptTrace(std::wstring_view format, std::initializer_list<vek::text::FormatArg> args);
