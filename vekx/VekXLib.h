/*
 * Holds constants only: the GUIDs, names and numbers by which the outside world knows the control.
 * The module's class factory, class lookup and registration take their identities and version from
 * here, so what is written to the registry and what is answered at run time cannot drift apart.
 * Members and events are numbered in two separate enums, one per dispatch interface, and events
 * also carry their names in a table.
 */
#pragma once
// The control's identities and interface tables: the type-library record of
// the module, in code. The dispatch table, the registry keys and the host's
// script all read it, so a member is named in one place.

#include "platform/com/Automation.h"
#include "platform/core/Guid.h"

#include <string_view>

namespace vekx {

// {819278E9-A7DE-4D55-83E7-E7FDD1A183FE}
VEK_GUID(LIBID_VEKXLib, 0x819278E9, 0xA7DE, 0x4D55, 0x83, 0xE7, 0xE7, 0xFD, 0xD1, 0xA1, 0x83, 0xFE);
// {632CC9D6-5602-4854-AFD2-6EFC59177DE5}
VEK_GUID(CLSID_VekX, 0x632CC9D6, 0x5602, 0x4854, 0xAF, 0xD2, 0x6E, 0xFC, 0x59, 0x17, 0x7D, 0xE5);
// {64230EB9-9ADF-488F-8C59-522FD604A814}
VEK_GUID(DIID__DVekX, 0x64230EB9, 0x9ADF, 0x488F, 0x8C, 0x59, 0x52, 0x2F, 0xD6, 0x04, 0xA8, 0x14);
// {46899D92-473E-413E-9F47-8D0765860AE9}
VEK_GUID(DIID__DVekXEvents, 0x46899D92, 0x473E, 0x413E, 0x9F, 0x47, 0x8D, 0x07, 0x65, 0x86, 0x0A, 0xE9);
// {076DA88D-B69E-4F39-84D8-C0632B1A4FD3}
VEK_GUID(CLSID_VekXPropPage, 0x076DA88D, 0xB69E, 0x4F39, 0x84, 0xD8, 0xC0, 0x63, 0x2B, 0x1A, 0x4F, 0xD3);

// Registration and the class factory share this string. A page or registry key that uses the old
// ProgID stops finding the control if it changes.
inline constexpr wchar_t kControlProgId[] = L"VEKX.VekXCtrl.1";
inline constexpr wchar_t kPageProgId[] = L"VEKX.VekXPropPage.1";
inline constexpr wchar_t kControlTypeName[] = L"VekPlayerX Control";
inline constexpr wchar_t kPageTypeName[] = L"VekPlayerX Property Page";
inline constexpr DWORD kMiscStatus = 0x20191;
inline constexpr WORD kLibVersionMajor = 1;
inline constexpr WORD kLibVersionMinor = 0;
inline constexpr unsigned kToolboxBitmapId = 1;

// _DVekX members by DISPID.
enum DispId : DISPID {
    // These numbers are part of the interface: a client bound early stores the DISPID, not the
    // name. Add members under new numbers and never reuse or shift old ones.
    kDispUrl = 1,
    kDispSubUrl = 2,
    kDispEnabled = 3,
    kDispEnableContextMenu = 4,
    kDispUiMode = 5,
    kDispStretchToFit = 6,
    kDispCurrentPosition = 7,
    kDispCurrentPositionString = 8,
    kDispDuration = 9,
    kDispDurationString = 10,
    kDispAutoStart = 11,
    kDispMute = 12,
    kDispRate = 13,
    kDispBalance = 14,
    kDispVolume = 15,
    kDispVersion = 16,
    kDispFullScreen = 17,
    kDispRenderMode = 18,
    kDispEnableSubtitle = 19,
    kDispSubtitleSize = 20,
    kDispSubtitleMode = 21,
    kDispEnableMessage = 22,
    kDispSpeakerMode = 23,
    kDispLogoUrl = 24,
    kDispGetPlayState = 25,
    kDispGetVideoWidth = 26,
    kDispGetVideoHeight = 27,
    kDispGetMediaFormat = 28,
    kDispPlay = 29,
    kDispStop = 30,
    kDispPause = 31,
    kDispFastForward = 32,
    kDispFastRewind = 33,
    kDispAsyncCapture = 34,
    kDispCapImageFile = 35,
    kDispCommand = 36,
    // Negative DISPIDs are reserved by Automation for standard members, so this one stays outside
    // the control's own run from 1 to 36.
    kDispAboutBox = -552,
};

// _DVekXEvents by DISPID.
enum EventId : DISPID {
    // Events may repeat numbers used in DispId, as 1 does here and in kDispUrl, because a DISPID
    // only has meaning within its own interface.
    kEventEndOfStream = 1,
    kEventVekxError = 2,
    kEventVekxState = 3,
};

struct EventEntry {
    DISPID id;
    std::wstring_view name;
};
// The names view string literals, so they stay valid for as long as the module is loaded.
inline constexpr EventEntry kEvents[] = {
    {kEventEndOfStream, L"EndOfStream"},
    {kEventVekxError, L"VekxError"},
    {kEventVekxState, L"VekxState"},
};

} // namespace vekx
