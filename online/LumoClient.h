#pragma once
// The client of the online subtitle database: member login, whether a media
// file (and a subtitle) is already known, and subtitle upload. Files are known
// by the MD5 of their first mebibyte. Form values travel as cookies set on the
// service's addresses (from "setting.ini", section "URL" and the language
// code) before each request; each answer is a small XML document whose root
// carries one result attribute.
//
// The member id and password digest are credentials: they are set only as
// secure cookies on https addresses (an http login answers 4 and an http
// upload 5, with nothing sent) and never traced.

#include "platform/core/WinTypes.h"

#include <string>

// The service address of a "setting.ini" key; empty when not configured.
std::wstring LumoServiceUrl(const wchar_t* key);

// "true" 0, "false" 1, "err" 2, "wuzomember" 3; anything else 4.
int LumoLogin(const std::wstring& memberId, const std::wstring& passwordMd5);
// Asks whether the media file (of at least 1 MiB) and the subtitle file (when
// given) are known; the answer goes to answerFile. True when the request was
// made (synchronous: completed; else started as a download job reporting to
// notifyWindow).
bool LumoRequestDupeCheck(const std::wstring& mediaPath, const std::wstring& subtitlePath,
                          const std::wstring& answerFile, BOOL synchronous, HWND notifyWindow, int* jobIdOut);
// "exist" 0, "notexist" 1, "err" 2; anything else or unreadable 3.
int LumoParseDupeCheckResult(const std::wstring& answerFile);
// "true" 0, "autherr" 1, "dupeerr" 2, "err" 3, "invalidparam" 4 (also a text
// that cannot travel in a cookie: one holding ';' or a line break, or longer
// than 1,040 bytes of UTF-8); anything else, a failed request or an http
// address 5.
int LumoUploadSubtitle(int width, int languageId, const std::wstring& subtitlePath, const std::wstring& title,
                       const std::wstring& author, const std::wstring& message, const std::wstring& memberId,
                       const std::wstring& passwordMd5, const std::wstring& movieKey,
                       const std::wstring& subtitleKey, LONGLONG mediaFileSize, const std::wstring& mediaFileName,
                       int height, int playSeconds, int headerRead);
// The service's code of a Windows language id ("ENG" for unknown ids, "ALL" for 0).
const wchar_t* LumoLanguageCode(int languageId);
bool IsUploadableSubtitleFile(const std::wstring& path);

inline constexpr int kLumoCookieBufferSize = 1040;
// The UTF-8 text with its terminator into a buffer of kLumoCookieBufferSize
// bytes: the bytes written, or 0 (nothing written) when it does not fit.
int ToUtf8Buffer(const std::wstring& text, char* buffer);
