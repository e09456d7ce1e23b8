#pragma once
// Token splitting and path joining of the streaming helper.

#include <string>
#include <vector>

namespace vektvstrm {

// Blank mode false: a comma list (quoted tokens with backslash escapes).
// Blank mode true: tokens separated by blanks, tabs and line breaks; a quoted
// token may hold blanks, and with `noEscapes` a backslash is an ordinary
// character in it. Returns the number of tokens, or -1 with `tokens` empty
// when the text is malformed (an unclosed quote; in a comma list, a closing
// quote followed by anything but a comma).
int SplitTokens(const std::wstring& text, std::vector<std::wstring>& tokens, bool blankMode, bool noEscapes);

// `first`, the separator unless `first` ends with it, then `second` without
// one leading separator. Only a one-character separator is recognised at
// either end.
std::wstring JoinWithSeparator(const std::wstring& first, const std::wstring& second, const std::wstring& separator);

} // namespace vektvstrm
