#pragma once
// Records and value readers shared by the skin window and its controls: the
// anchoring record, control-name entries, colour themes, skin-list items, the
// notification record controls send to their window, and the readers of the
// skin description's value syntax (colours, text alignment, hit-test names,
// cursor names, flags, numbers) with the table of load errors.

#include "platform/core/WinTypes.h"

#include <string>
#include <string_view>

// The anchoring record a control fills for the layout tree.
struct SAlignInfo {
    int mode;   // 0 left, 1 top, 2 bottom, 3 right, 4 client, 5 center, 6 popup,
                // 7 lefttop, 8 righttop, 9 rightbottom, 10 leftbottom, 11 none, 12 nomove
    int width;
    int height;
    int left;
    int top;
    int right;
    int bottom;
    int gapLeft;
    int gapRight;
    int gapTop;
    int gapBottom;
    int widthPercent;
    int heightPercent;
};

enum SkinAlignMode {
    kAlignLeft = 0,
    kAlignTop = 1,
    kAlignBottom = 2,
    kAlignRight = 3,
    kAlignClient = 4,
    kAlignCenter = 5,
    kAlignPopup = 6,
    kAlignLeftTop = 7,
    kAlignRightTop = 8,
    kAlignRightBottom = 9,
    kAlignLeftBottom = 10,
    kAlignNone = 11,
    kAlignNoMove = 12,
};

// A control-name map entry: kind 0 a control name, 1 a dialog item of the owner.
struct SYxControlInfo {
    int32_t kind = 0;
    int32_t id = 0;
    HWND window = nullptr;
    int32_t reserved1 = 0;
    int32_t reserved2 = 0;
};

// A colour theme: channel offsets added to every picture and to some colours.
struct SColorTheme {
    int32_t red = 0;
    int32_t green = 0;
    int32_t blue = 0;
    int32_t alpha = 0;
    std::wstring name;
};

// One skin of a skin list (also the record ReadSkinInfo fills).
struct SSkinListItem {
    std::wstring displayName;
    std::wstring entryName;    // ReadSkinInfo: "SkinFileName"
    std::wstring descriptionFile; // ReadSkinInfo: "SkinVersion"
    std::wstring extra1;       // ReadSkinInfo: "Author"
    std::wstring extra2;       // ReadSkinInfo: "LastUpdate"
    std::wstring extra3;       // ReadSkinInfo: description
};

// What WM_YXSKINCONTROL_NOTIFY carries (its first parameter points at one).
struct SYxNotifyRecord {
    int code;      // a message number: WM_COMMAND, a registered message, WM_YXSTRCMD ...
    WPARAM data;   // an integer or handle; for WM_YXSTRCMD the command text (const wchar_t*)
    LPARAM extra;  // a pointer or a value
    int isPointer; // 1 when extra is a pointer (the record is sent), 0 when a value (posted)
};

// Load-error codes that the readers record (texts in GetLoadErrorCodeText).
enum SkinLoadError {
    kSkinErrNone = 0,
    kSkinErrNoAlign = 1,
    kSkinErrBadAlign = 2,
    kSkinErrMissingAttribute = 4,
    kSkinErrImage = 5,
    kSkinErrFontName = 6,
    kSkinErrBadValue = 7,
    kSkinErrItemHeight = 8,
    kSkinErrNoSlider = 9,
    kSkinErrNoColumnHeaderId = 10,
    kSkinErrNoColumnHeader = 11,
    kSkinErrUnknownType = 12,
    kSkinErrSkinPath = 13,
    kSkinErrReadXml = 14,
    kSkinErrRootTag = 16,
    kSkinErrNoSkinWindow = 17,
    kSkinErrMissingTag = 19,
    kSkinErrNoBkgndType = 20,
    kSkinErrBadBkgndType = 21,
    kSkinErrDuplicateId = 22,
    kSkinErrDuplicateWindowId = 23,
    kSkinErrNoThemeValue = 24,
    kSkinErrNoThemeName = 25,
    kSkinErrFontCreate = 26,
    kSkinErrDuplicateFont = 27,
    kSkinErrNoLockImage = 28,
    kSkinErrDefineId = 30,
    kSkinErrBadWindowId = 32,
    kSkinErrControlTag = 34,
    kSkinErrNoControlTag = 35,
    kSkinErrUndefinedId = 36,
    kSkinErrScript = 37,
    kSkinErrImageFont = 38,
    kSkinErrCursorInfo = 39,
    kSkinErrDuplicateCursor = 40,
    kSkinErrCursorOpen = 41,
    kSkinErrRegionChild = 42,
    kSkinErrRegionAttribute = 43,
    kSkinErrCombineRgn = 44,
    kSkinErrBitmapRegion = 45,
    kSkinErrSplitterControl = 46,
    kSkinErrMenuId = 47,
    kSkinErrNoControlIdFile = 51,
};

// The fixed text of a load-error code; "Code:%d" for a code outside 0-51.
std::wstring GetLoadErrorCodeText(int code);

// "#rgb"/"#rrggbb" (one or two hexadecimal digits per channel) or a CSS colour
// name, without regard to case, as 0x00BBGGRR; "transparent" is 0xFFFFFFFF and
// an unknown name 0.
COLORREF ParseSkinColor(std::wstring_view value);
// The DrawText flags of the alignment words found in the value.
UINT ParseTextAlign(std::wstring_view value);
// DrawText flags to the drawing routines' own set.
UINT TextAlignToFormatFlags(UINT drawTextFlags);
// A Win32 hit-test name ("HTCAPTION") to its code; -2 for any other text.
int ParseHitTestName(std::wstring_view name);
// An "IDC_" cursor name to its number; 0 for any other text.
int GetPredefinedCursorId(std::wstring_view name);

// The flag syntax: "true" or "1" exactly.
bool SkinFlagValue(std::wstring_view value);
// _wtoi: leading blanks, a sign and the leading digits (0 without digits),
// limited to the range of int.
int SkinAtoi(std::wstring_view value);
// Up to `count` signed integers separated by commas ("%d,%d,..."), as swscanf
// reads them: stops at the first field that does not scan; the fields read are
// written, the others left alone. Returns the number read.
int SkinScanInts(std::wstring_view value, int* out, int count);
// A value that starts with '$' is a script expression.
inline bool IsScriptValue(std::wstring_view value) {
    return !value.empty() && value.front() == L'$';
}
// Lower-cases A-Z and the rest of Unicode, for picture names.
std::wstring SkinLowerName(std::wstring_view name);
