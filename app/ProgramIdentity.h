#pragma once
// Texts that identify the player (display name, version text), the short codes
// of the system and of how the program was started, and the paths of a few
// program files.

#include "platform/core/WinTypes.h"

#include <list>
#include <string>

// "VEK Player", or "벡플레이어" when the language in effect is 0 (Korean).
const wchar_t* GetProductDisplayName();
// "VekPlayer 2, 2, 72, 5234 (" + the three-letter code of the language in effect + ")".
std::wstring GetVersionText();
// The three-letter code of a language id ("KOR" 0, "ENG" 1, "JPN" 2, "CHS" 3,
// "CHT" 4, "RUS" 5, "ESP" 6, "THA" 7; "ENG" for any other).
const wchar_t* LanguageCodeOf(int languageId);
// The language file of a language id ("english.ini" for unknown ids).
const wchar_t* LanguageFileNameOf(int languageId);

// The system letter ("N" ... "E", empty for older systems), the service-pack
// digit and the launch-mode code.
void GetSystemCodes(std::wstring& systemLetter, std::wstring& servicePack, std::wstring& launchCode);
// The same for given facts: the highest version the version test passes
// (major, minor; 0, 0 for none of the listed ones), its service pack, whether
// the processor is 64-bit, and a launch mode.
void SystemCodesFor(int major, int minor, int servicePack, bool is64Bit, int launchMode,
                    std::wstring& systemLetter, std::wstring& servicePackDigit, std::wstring& launchCode);
// "." + system letter + launch-mode code + service-pack digit.
std::wstring GetOsInfoText();
// The code under which a launch mode is reported: "1" ... "10", else "X".
std::wstring LaunchModeCode(int launchMode);

// The program folder's "lang/" followed by the language's file.
std::wstring GetLanguageFilePath(int languageId);
// The program folder's "lang/ControlID" + code of the language number + "2.XML"
// (".XML" below Windows Vista).
std::wstring GetControlIdFilePath();
// The first file (not folder) matching "icon*.dll" in the program folder, else
// the program folder followed by "icon_5311CB.dll".
std::wstring FindAssociationIconDll();
// The user's documents folder with the subfolder "VekPlayer" (created), ending
// with '/'; the data folder, then the temporary folder stand in when there is
// no documents folder. Empty when none can be found.
std::wstring GetDocumentsVekFolder();
// Appends the default-logo text, then the picture files (.bmp, .jpg, .jpeg in
// any case) of the program's "LOGOS/" folder. False when the folder lists nothing.
bool GetLogoList(std::list<std::wstring>& list);
