#pragma once
// The control's type library in code: the two dispatch interfaces as type
// information, and the type-library keys of the registration.

#include "platform/com/TypeInfo.h"

#include <string>

namespace vekx {

inline constexpr wchar_t kLibName[] = L"VEKXLib";
inline constexpr wchar_t kLibHelp[] = L"VekX ActiveX Control module";
inline constexpr wchar_t kLibHelpFile[] = L"VekX.hlp";
inline constexpr LCID kLibLocale = 0x0409;

// _DVekX and _DVekXEvents as the type library declares them (boolean
// properties one byte wide, results of AsyncCapture and the like as long).
vek::com::DispInterfaceDesc DispatchInterfaceDesc();
vek::com::DispInterfaceDesc EventInterfaceDesc();

// HKCR\TypeLib\{LIBID}\1.0 (help string, FLAGS, HELPDIR, 409\win32 with the
// module path) and HKCR\Interface\{IID} of both interfaces. False when a key
// cannot be written.
bool RegisterTypeLibrary(const std::wstring& modulePath);
// Removes what RegisterTypeLibrary wrote; the TypeLib\{LIBID} key goes when no
// other version is left under it.
bool UnregisterTypeLibrary();

} // namespace vekx
