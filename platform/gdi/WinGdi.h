/*
 * Declares a Windows-style drawing interface: constants and structures first, then the functions
 * that take them. A caller gets a DC, creates pens, brushes, fonts or bitmaps, and selects them
 * into it; text, shape and blit calls then read those selections together with the DC's colours,
 * modes, origins and clip. Paths and regions are built up separately and afterwards painted or
 * turned into a clip. The unsuffixed function names are inline forwards to their wide or
 * unprefixed counterparts, not macros, so they do not rewrite same-named members elsewhere.
 */
#pragma once
// GDI: device contexts, bitmaps, pens, brushes, fonts, text, regions, paths and
// blits, with the Windows names, structures, flags and results (wide forms,
// with unsuffixed aliases).
//
// Drawing goes to memory: DIB sections and compatible bitmaps keep the Windows
// layout (rows bottom-up unless the height is negative, blue-green-red order),
// window DCs draw into the window layer's surface. GDI objects are handles in a
// table: a stale or wrong handle answers failure, never a crash. Pixel-exact
// operations (fills, blits, blends, gradients) are our own loops; shapes and
// text are rasterised by Qt. GDI drawing on a 32-bit surface leaves the alpha
// byte of the pixels it touches at 0, as on Windows; blits copy it.
//
// Fonts and text need a Qt GUI application. A program with windows makes its
// QApplication (vek::user::StartGui) before it draws text; otherwise the first
// text call makes a QGuiApplication on the "offscreen" platform (on the
// calling thread when it is the main thread, else on a helper thread that
// lasts as long as the process), and the window layer then stays headless.

#include "platform/core/BitmapTypes.h"
#include "platform/core/Geometry.h"
#include "platform/core/WinError.h"
#include "platform/core/WinTypes.h"

using LPINT = INT*;

#ifndef ERROR_CAN_NOT_COMPLETE
// The guard lets a definition from an earlier include win, WinError.h among them.
#define ERROR_CAN_NOT_COMPLETE 1003L
#endif

// ---- object types and stock objects ----
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_METADC 4
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_METAFILE 9
// A memory DC has its own type number, so a test for "is this a DC" must accept this value as well
// as OBJ_DC.
#define OBJ_MEMDC 10
#define OBJ_EXTPEN 11
#define OBJ_ENHMETADC 12
#define OBJ_ENHMETAFILE 13

// Brushes, pens, fonts and the palette share one index space, so the index alone decides what kind
// of handle GetStockObject gives. The numbering skips 9; a loop over the range must cope with the
// gap.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
// This stock brush takes its colour from the DC it is selected into, so SetDCBrushColor changes a
// fill colour without creating or deleting a brush. DC_PEN works the same way with SetDCPenColor.
#define DC_BRUSH 18
#define DC_PEN 19

// A plain RGB value leaves the top byte 0, so white is 0x00FFFFFF and cannot be mistaken for this
// failure value.
#define CLR_INVALID 0xFFFFFFFFu
#define GDI_ERROR 0xFFFFFFFFu
// Goes through intptr_t so that -1 fills the whole pointer width on 64-bit builds. It is not null,
// so a null check alone does not catch it.
#define HGDI_ERROR (reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(-1)))

// ---- raster operations ----
#define SRCCOPY 0x00CC0020u
// Bits 16 to 23 are the truth table of the operation, found by applying it to pattern 0xF0, source
// 0xCC and destination 0xAA. Here source OR destination gives 0xCC | 0xAA = 0xEE; SRCERASE is
// source AND NOT destination, 0xCC & 0x55 = 0x44.
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
// Pattern XOR destination: 0xF0 ^ 0xAA = 0x5A. Applying it twice with the same brush and brush
// origin restores the destination.
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u
// This bit and CAPTUREBLT lie above the truth table and are ORed onto an operation. SRCCOPY |
// CAPTUREBLT is 0x40CC0020, so mask them off before comparing with a named code.
#define NOMIRRORBITMAP 0x80000000u
#define CAPTUREBLT 0x40000000u

// Each code is one more than a four-bit truth table with pen 1100 and destination 1010. R2_XORPEN
// is 0110, or 6, plus 1 = 7; R2_COPYPEN is 1100, or 12, plus 1 = 13. Starting at 1 leaves 0 free
// to report failure.
#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

// The mode also governs the gaps in dashed pens and hatched brushes, not just the cells behind
// text: TRANSPARENT leaves them untouched, OPAQUE fills them with the background colour.
#define TRANSPARENT 1
#define OPAQUE 2

// For two nested squares drawn in the same direction, ALTERNATE leaves the inner one as a hole
// (two crossings, even), while WINDING fills it (winding number 2, not zero).
#define ALTERNATE 1
#define WINDING 2

#define MM_TEXT 1
#define GM_COMPATIBLE 1
#define GM_ADVANCED 2

// ---- text ----
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
// Contains the TA_RIGHT bit, as TA_BASELINE contains TA_BOTTOM. Mask with TA_CENTER and compare
// for equality; testing `align & TA_RIGHT` alone also matches centred text.
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define TA_RTLREADING 256

#define ETO_OPAQUE 0x0002u
#define ETO_CLIPPED 0x0004u
// The text array then holds glyph indices of the selected font, not characters, so the same array
// means something else once another font is selected.
#define ETO_GLYPH_INDEX 0x0010u
#define ETO_RTLREADING 0x0080u
#define ETO_NUMERICSLOCAL 0x0400u
#define ETO_NUMERICSLATIN 0x0800u
#define ETO_IGNORELANGUAGE 0x1000u
// The dx array then holds an x and a y advance for each glyph, so it needs twice as many entries
// as the count.
#define ETO_PDY 0x2000u

// DT_TOP and DT_LEFT are 0, so they cannot be tested as bits; they are what remains when the other
// alignment flags are absent.
#define DT_TOP 0x00000000u
#define DT_LEFT 0x00000000u
#define DT_CENTER 0x00000001u
#define DT_RIGHT 0x00000002u
// In the GDI contract this and DT_BOTTOM count only together with DT_SINGLELINE.
#define DT_VCENTER 0x00000004u
#define DT_BOTTOM 0x00000008u
#define DT_WORDBREAK 0x00000010u
#define DT_SINGLELINE 0x00000020u
#define DT_EXPANDTABS 0x00000040u
// In DrawText's format the tab width goes in bits 8 to 15, which are also the bits of DT_NOCLIP
// through DT_MODIFYSTRING's lower neighbours. A width of 4 is 0x0400, the same bit as DT_CALCRECT,
// so do not combine this flag with those.
#define DT_TABSTOP 0x00000080u
#define DT_NOCLIP 0x00000100u
#define DT_EXTERNALLEADING 0x00000200u
// Measures instead of drawing: the caller's rectangle is changed to fit the text, which is why the
// function takes it as non-const.
#define DT_CALCRECT 0x00000400u
// Without this flag an ampersand is taken as a mnemonic mark: "A&B" shows as "AB" with the B
// underlined. Set it for file names and user text.
#define DT_NOPREFIX 0x00000800u
#define DT_INTERNAL 0x00001000u
#define DT_EDITCONTROL 0x00002000u
#define DT_PATH_ELLIPSIS 0x00004000u
#define DT_END_ELLIPSIS 0x00008000u
#define DT_MODIFYSTRING 0x00010000u
#define DT_RTLREADING 0x00020000u
#define DT_WORD_ELLIPSIS 0x00040000u
#define DT_NOFULLWIDTHCHARBREAK 0x00080000u
#define DT_HIDEPREFIX 0x00100000u
#define DT_PREFIXONLY 0x00200000u

// ---- fonts ----
#define LF_FACESIZE 32
#define LF_FULLFACESIZE 64

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_ULTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_DEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_ULTRABOLD 800
#define FW_HEAVY 900
#define FW_BLACK 900

#define ANSI_CHARSET 0
// ANSI_CHARSET is 0 and this is 1, so a zero-filled LOGFONTW asks for ANSI rather than for the
// default. Code that wants no particular character set must store this value explicitly.
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define MAC_CHARSET 77
#define SHIFTJIS_CHARSET 128
#define HANGEUL_CHARSET 129
#define HANGUL_CHARSET 129
#define JOHAB_CHARSET 130
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define GREEK_CHARSET 161
#define TURKISH_CHARSET 162
#define VIETNAMESE_CHARSET 163
#define HEBREW_CHARSET 177
#define ARABIC_CHARSET 178
#define BALTIC_CHARSET 186
#define RUSSIAN_CHARSET 204
#define THAI_CHARSET 222
#define EASTEUROPE_CHARSET 238
#define OEM_CHARSET 255

#define OUT_DEFAULT_PRECIS 0
#define OUT_STRING_PRECIS 1
#define OUT_CHARACTER_PRECIS 2
#define OUT_STROKE_PRECIS 3
#define OUT_TT_PRECIS 4
#define OUT_DEVICE_PRECIS 5
#define OUT_RASTER_PRECIS 6
#define OUT_TT_ONLY_PRECIS 7
#define OUT_OUTLINE_PRECIS 8
#define OUT_SCREEN_OUTLINE_PRECIS 9
#define OUT_PS_ONLY_PRECIS 10

#define CLIP_DEFAULT_PRECIS 0
#define CLIP_CHARACTER_PRECIS 1
#define CLIP_STROKE_PRECIS 2

#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define CLEARTYPE_NATURAL_QUALITY 6

#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
// Family values use the high four bits and pitch the low two, so both fit in lfPitchAndFamily:
// FF_MODERN | FIXED_PITCH is 0x31.
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50

// The sense is the reverse of the name: in tmPitchAndFamily a set bit means variable pitch, a
// clear one fixed pitch.
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define TMPF_DEVICE 0x08

#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004

struct LOGFONTW {
    // The sign picks the measure. Negative asks for the em height (-16 is a 16-unit em), positive
    // for the whole cell including internal leading, so +16 gives smaller letters than -16. Zero
    // asks for a default size.
    LONG lfHeight;
    LONG lfWidth;
    // In tenths of a degree, counter-clockwise from the x axis: 900 is text running straight up.
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    // The size includes the terminating NUL, which leaves 31 characters for the family name.
    WCHAR lfFaceName[LF_FACESIZE];
};
using LOGFONT = LOGFONTW;
using PLOGFONTW = LOGFONTW*;
using LPLOGFONTW = LOGFONTW*;

struct TEXTMETRICW {
    // Equals tmAscent + tmDescent. Internal leading lies inside it and external leading outside,
    // so lines are spaced tmHeight + tmExternalLeading apart. With height 20 and internal leading
    // 4 the em is 16, matching lfHeight -16.
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
using TEXTMETRIC = TEXTMETRICW;
using LPTEXTMETRICW = TEXTMETRICW*;

struct NEWTEXTMETRICW : TEXTMETRICW {
    DWORD ntmFlags;
    UINT ntmSizeEM;
    UINT ntmCellHeight;
    UINT ntmAvgWidth;
};
struct FONTSIGNATURE {
    DWORD fsUsb[4];
    DWORD fsCsb[2];
};
// The text metric comes first, so a FONTENUMPROCW callback can cast its metric pointer to this
// type to reach ntmFontSig. In the GDI contract that holds for TrueType entries, so check fontType
// first.
struct NEWTEXTMETRICEXW {
    NEWTEXTMETRICW ntmTm;
    FONTSIGNATURE ntmFontSig;
};
// Starts with the LOGFONTW that the callback signature shows, so the callback reaches the full
// name, style and script by casting its logFont pointer.
struct ENUMLOGFONTEXW {
    LOGFONTW elfLogFont;
    WCHAR elfFullName[LF_FULLFACESIZE];
    WCHAR elfStyle[LF_FACESIZE];
    WCHAR elfScript[LF_FACESIZE];
};
using FONTENUMPROCW = int (*)(const LOGFONTW* logFont, const TEXTMETRICW* metric, DWORD fontType,
                              LPARAM lParam);
using FONTENUMPROC = FONTENUMPROCW;

// The advance is the sum of the three parts; abcA and abcC can be negative where a glyph overhangs
// its cell. For -1, 10 and -2 it is 7. abcB is unsigned, so convert it to int before comparing the
// sum with a signed value.
struct ABC {
    int abcA;
    UINT abcB;
    int abcC;
};

// ---- pens and brushes ----
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_USERSTYLE 7
#define PS_ALTERNATE 8
// A pen style packs four fields, each with its own mask: 0x00012201 is geometric, mitred,
// flat-capped and dashed. Round caps, round joins and cosmetic are all 0, so mask the field and
// compare it instead of testing bits.
#define PS_STYLE_MASK 0x0000000F
#define PS_ENDCAP_ROUND 0x00000000
#define PS_ENDCAP_SQUARE 0x00000100
#define PS_ENDCAP_FLAT 0x00000200
#define PS_ENDCAP_MASK 0x00000F00
#define PS_JOIN_ROUND 0x00000000
#define PS_JOIN_BEVEL 0x00001000
#define PS_JOIN_MITER 0x00002000
#define PS_JOIN_MASK 0x0000F000
#define PS_COSMETIC 0x00000000
#define PS_GEOMETRIC 0x00010000
#define PS_TYPE_MASK 0x000F0000

#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_DIBPATTERN 5
#define BS_DIBPATTERNPT 6
#define BS_PATTERN8X8 7

#define HS_HORIZONTAL 0
#define HS_VERTICAL 1
#define HS_FDIAGONAL 2
#define HS_BDIAGONAL 3
#define HS_CROSS 4
#define HS_DIAGCROSS 5

struct LOGPEN {
    UINT lopnStyle;
    // Only x carries the width; y is not used.
    POINT lopnWidth;
    COLORREF lopnColor;
};
struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    // Its meaning follows lbStyle: an HS_* value for a hatched brush, a bitmap handle for a
    // pattern, packed DIB data for the DIB styles. It is pointer-sized so that a handle or address
    // fits on 64-bit builds.
    ULONG_PTR lbHatch;
};
struct EXTLOGPEN {
    DWORD elpPenStyle;
    DWORD elpWidth;
    UINT elpBrushStyle;
    COLORREF elpColor;
    ULONG_PTR elpHatch;
    DWORD elpNumEntries;
    // The first entry of a variable-length tail; elpNumEntries gives the real count. A fixed
    // sizeof(EXTLOGPEN) buffer has room for just one entry, so size the buffer from the pen first.
    DWORD elpStyleEntry[1];
};

// ---- bitmaps ----
#define DIB_RGB_COLORS 0
// The colour table then holds 16-bit palette indices in place of four-byte RGBQUADs, which changes
// where the pixels start in a packed DIB.
#define DIB_PAL_COLORS 1

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    // Step from row to row by this, not by the pixel width. DIB rows are padded to four bytes: 5
    // pixels at 24 bits take 15 bytes, stored as 16.
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};
using PBITMAP = BITMAP*;
using LPBITMAP = BITMAP*;

// Begins with a BITMAP, so the size passed to GetObjectW tells the two requests apart:
// sizeof(BITMAP) for the basics, sizeof(DIBSECTION) for the header and masks too.
struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

// Version 4 and 5 headers are read for their colour masks.
struct BITMAPV5HEADER {
    // Tells header versions apart: 40 for BITMAPINFOHEADER, 108 for version 4, 124 for this one.
    // Check it before reading further, because a shorter header ends before the later fields.
    DWORD bV5Size;
    LONG bV5Width;
    // A negative height means the rows run top-down, so take the absolute value before using it as
    // a size.
    LONG bV5Height;
    WORD bV5Planes;
    WORD bV5BitCount;
    DWORD bV5Compression;
    DWORD bV5SizeImage;
    LONG bV5XPelsPerMeter;
    LONG bV5YPelsPerMeter;
    DWORD bV5ClrUsed;
    DWORD bV5ClrImportant;
    // Sits at offset 40, where the separate masks of a 40-byte header with BI_BITFIELDS also
    // begin, so the three colour masks are found at the same offset in both forms.
    DWORD bV5RedMask;
    DWORD bV5GreenMask;
    DWORD bV5BlueMask;
    DWORD bV5AlphaMask;
    DWORD bV5CSType;
    BYTE bV5Endpoints[36];
    DWORD bV5GammaRed;
    DWORD bV5GammaGreen;
    DWORD bV5GammaBlue;
    DWORD bV5Intent;
    DWORD bV5ProfileData;
    DWORD bV5ProfileSize;
    DWORD bV5Reserved;
};

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};
struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    // The first entry of a tail of palNumEntries. The struct is 8 bytes with one entry, so 256
    // entries need 8 + 255 * 4 = 1028 bytes.
    PALETTEENTRY palPalEntry[1];
};

// ---- blending and gradients ----
#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01

struct BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    // Scales the whole source, on top of any per-pixel alpha. 255 leaves per-pixel alpha as it is;
    // 0 makes the source invisible, so a zero-filled structure draws nothing.
    BYTE SourceConstantAlpha;
    // With AC_SRC_ALPHA the source colours must already be multiplied by alpha: half-transparent
    // pure red is alpha 128, red 128, not red 255.
    BYTE AlphaFormat;
};
using PBLENDFUNCTION = BLENDFUNCTION*;

using COLOR16 = USHORT;
struct TRIVERTEX {
    LONG x;
    LONG y;
    // Channels are 16 bits wide, so an 8-bit value goes in the high byte: 0x80 becomes 0x8000.
    // Stored unshifted, it comes out almost black.
    COLOR16 Red;
    COLOR16 Green;
    COLOR16 Blue;
    COLOR16 Alpha;
};
// The members are indices into the vertex array, not coordinates, and must be below the vertex
// count.
struct GRADIENT_RECT {
    ULONG UpperLeft;
    ULONG LowerRight;
};
struct GRADIENT_TRIANGLE {
    ULONG Vertex1;
    ULONG Vertex2;
    ULONG Vertex3;
};
#define GRADIENT_FILL_RECT_H 0x00000000u
#define GRADIENT_FILL_RECT_V 0x00000001u
#define GRADIENT_FILL_TRIANGLE 0x00000002u

// ---- regions ----
#define ERROR 0
// An empty region is a successful, nonzero result, so test for emptiness by comparing with this
// value, not by truth.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR ERROR
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
// The first source minus the second, so the order of operands matters, unlike AND, OR and XOR.
#define RGN_DIFF 4
#define RGN_COPY 5
#define RGN_MIN RGN_AND
#define RGN_MAX RGN_COPY

struct RGNDATAHEADER {
    DWORD dwSize;
    DWORD iType;
    DWORD nCount;
    DWORD nRgnSize;
    RECT rcBound;
};
struct RGNDATA {
    RGNDATAHEADER rdh;
    // Holds rdh.nCount RECTs as raw bytes. Allocate the 32-byte header plus 16 bytes per
    // rectangle, 64 for two; sizeof(RGNDATA) includes padding after this one-byte array.
    char Buffer[1];
};
#define RDH_RECTANGLES 1

// ---- paths ----
#define PT_CLOSEFIGURE 0x01
#define PT_LINETO 0x02
// Bezier points come in threes: two control points and an end point, each marked with this type.
#define PT_BEZIERTO 0x04
// Shares bits with PT_LINETO and PT_BEZIERTO, so clear PT_CLOSEFIGURE and compare for equality.
// 0x03 is a line that also closes its figure.
#define PT_MOVETO 0x06

// ---- device capabilities ----
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMFONTS 22
#define NUMCOLORS 24
#define RASTERCAPS 38
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
// Converts point sizes to lfHeight: -(points * dpi / 72), so 9 points at 96 dpi is -12.
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
#define VREFRESH 116
#define DESKTOPVERTRES 117
#define DESKTOPHORZRES 118
#define BLTALIGNMENT 119
#define SHADEBLENDCAPS 120
// A TECHNOLOGY answer, not a DrawText flag, despite the prefix; it has the same value as
// DT_CENTER.
#define DT_RASDISPLAY 1
#define RC_BITBLT 1
#define RC_BITMAP64 8
#define RC_DI_BITMAP 0x0080
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000
#define SB_CONST_ALPHA 0x00000001
#define SB_PIXEL_ALPHA 0x00000002
#define SB_GRAD_RECT 0x00000010

// ---- edges (user32's drawing helpers live here) ----
#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
#define BDR_OUTER (BDR_RAISEDOUTER | BDR_SUNKENOUTER)
#define BDR_INNER (BDR_RAISEDINNER | BDR_SUNKENINNER)
#define BDR_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define BDR_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
// Outer ring sunken, inner ring raised, which reads as a groove; EDGE_BUMP swaps the two and reads
// as a ridge.
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_TOPLEFT (BF_TOP | BF_LEFT)
#define BF_TOPRIGHT (BF_TOP | BF_RIGHT)
#define BF_BOTTOMLEFT (BF_BOTTOM | BF_LEFT)
#define BF_BOTTOMRIGHT (BF_BOTTOM | BF_RIGHT)
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_DIAGONAL 0x0010
#define BF_MIDDLE 0x0800
#define BF_SOFT 0x1000
// Shrinks the caller's rectangle to the area inside the edge, which is why DrawEdge takes a
// non-const rectangle.
#define BF_ADJUST 0x2000
#define BF_FLAT 0x4000
#define BF_MONO 0x8000

// ---- colours ----
#define PALETTEINDEX(i) (static_cast<COLORREF>(0x01000000u | static_cast<DWORD>(static_cast<WORD>(i))))
// The top byte of a COLORREF tags its kind: 0 plain RGB, 1 palette index, 2 palette-matched RGB.
// PALETTERGB(255, 0, 0) is 0x020000FF.
#define PALETTERGB(r, g, b) (0x02000000u | RGB(r, g, b))

// ================================================================ functions

// ---- objects ----
HGDIOBJ GetStockObject(int index);
// The kind of the object decides which selection it replaces, and the former one is returned. Keep
// that handle and select it back before deleting your own object, or the DC goes on using yours.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Deleting an object that is still selected into a DC succeeds; the DC keeps
// using it until something else is selected. Stock objects are never deleted.
BOOL DeleteObject(HGDIOBJ object);
// A null buffer asks for the size needed, which is the way to handle variable-length results such
// as EXTLOGPEN.
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);
inline int GetObject(HGDIOBJ o, int s, LPVOID b) {
    return GetObjectW(o, s, b);
}
DWORD GetObjectType(HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
BOOL UnrealizeObject(HGDIOBJ object);

// ---- device contexts ----
HDC CreateCompatibleDC(HDC dc);
// Only the display driver exists: CreateDC("DISPLAY", ...) is a screen DC.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const void* initData);
inline HDC CreateDC(LPCWSTR d, LPCWSTR v, LPCWSTR o, const void* i) {
    return CreateDCW(d, v, o, i);
}
BOOL DeleteDC(HDC dc);
int SaveDC(HDC dc);
// A positive value names a level returned by SaveDC, a negative one counts back from the latest.
// After saves 1, 2 and 3, passing -1 restores 3, while passing 2 restores 2 and discards 3 as
// well.
BOOL RestoreDC(HDC dc, int savedDc);
int GetDeviceCaps(HDC dc, int index);
HWND WindowFromDC(HDC dc);
BOOL GdiFlush();

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
UINT SetTextAlign(HDC dc, UINT align);
UINT GetTextAlign(HDC dc);
int SetTextCharacterExtra(HDC dc, int extra);
int GetTextCharacterExtra(HDC dc);
int SetROP2(HDC dc, int rop2);
int GetROP2(HDC dc);
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
int GetPolyFillMode(HDC dc);
int SetMapMode(HDC dc, int mode); // MM_TEXT only
int GetMapMode(HDC dc);
int SetGraphicsMode(HDC dc, int mode);
int GetGraphicsMode(HDC dc);
COLORREF SetDCBrushColor(HDC dc, COLORREF color);
COLORREF GetDCBrushColor(HDC dc);
COLORREF SetDCPenColor(HDC dc, COLORREF color);
COLORREF GetDCPenColor(HDC dc);

BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT previous);
BOOL GetWindowOrgEx(HDC dc, LPPOINT origin);
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, LPPOINT previous);
BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT previous);
BOOL GetViewportOrgEx(HDC dc, LPPOINT origin);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, LPPOINT previous);
BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT previous);
BOOL GetBrushOrgEx(HDC dc, LPPOINT origin);
// Converts the points in place. Under MM_TEXT the mapping is a shift: device = logical - window
// origin + viewport origin. With window origin (10, 10) and viewport origin (5, 5), logical (12,
// 10) becomes (7, 5).
BOOL LPtoDP(HDC dc, LPPOINT points, int count);
BOOL DPtoLP(HDC dc, LPPOINT points, int count);
BOOL GetCurrentPositionEx(HDC dc, LPPOINT point);

// ---- clipping ----
int GetClipBox(HDC dc, LPRECT rect);
// The region is in device units; a copy is selected. Null removes the clip.
int SelectClipRgn(HDC dc, HRGN region);
int ExtSelectClipRgn(HDC dc, HRGN region, int mode);
// Takes logical coordinates, unlike the device units of SelectClipRgn, and can only narrow the
// clip. To widen it again, bracket the work with SaveDC and RestoreDC.
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int OffsetClipRgn(HDC dc, int dx, int dy);
// 1 and a copy in `region` when a clip region is selected, 0 when none, -1 on error.
int GetClipRgn(HDC dc, HRGN region);
BOOL PtVisible(HDC dc, int x, int y);
BOOL RectVisible(HDC dc, const RECT* rect);

// ---- bitmaps ----
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// Rows of `bits` are aligned to two bytes in the GDI contract, not four as in a DIB: a monochrome
// row of 10 pixels is 2 bytes here and 4 there.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits);
HBITMAP CreateBitmapIndirect(const BITMAP* bitmap);
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);
#define CBM_INIT 0x04L
// With bits null: fills in the header (size, image size, and the colour table
// or masks when the header asks for them); returns the number of lines.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage);
int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
              UINT usage);
int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop);
LONG GetBitmapBits(HBITMAP bitmap, LONG bytes, LPVOID bits);
LONG SetBitmapBits(HBITMAP bitmap, DWORD bytes, const void* bits);
// Works on the bitmap selected into the DC, so select the DIB section first.
UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors);
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors);
BOOL GetBitmapDimensionEx(HBITMAP bitmap, LPSIZE size);

// ---- palettes (true-colour surfaces only: kept for the calls that pass them) ----
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE CreateHalftonePalette(HDC dc);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC dc);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color);
COLORREF GetNearestColor(HDC dc, COLORREF color);

// ---- pens and brushes ----
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
// The styles array belongs to PS_USERSTYLE; other styles take a count of 0 and null.
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
// Header, colour table and pixels must follow one another in memory. No length is passed, so the
// caller must make sure the block is as large as its header implies.
HBRUSH CreateDIBPatternBrushPt(const void* packedDib, UINT usage);
// The brushes of the system colours (COLOR_*); never deleted.
HBRUSH GetSysColorBrush(int index);

// ---- fonts ----
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR face);
inline HFONT CreateFont(int h, int w, int e, int o, int wt, DWORD i, DWORD u, DWORD s, DWORD cs, DWORD op,
                        DWORD cp, DWORD q, DWORD pf, LPCWSTR f) {
    return CreateFontW(h, w, e, o, wt, i, u, s, cs, op, cp, q, pf, f);
}
HFONT CreateFontIndirectW(const LOGFONTW* font);
inline HFONT CreateFontIndirect(const LOGFONTW* f) {
    return CreateFontIndirectW(f);
}
// Every installed family once per character set it covers (only the sets the
// family covers among ANSI, Hangul, Shift-JIS, GB2312, Big5, Cyrillic and
// Greek); a face name in `font` limits it to that family (aliases included).
int EnumFontFamiliesExW(HDC dc, LPLOGFONTW font, FONTENUMPROCW proc, LPARAM lParam, DWORD flags);
inline int EnumFontFamiliesEx(HDC d, LPLOGFONTW f, FONTENUMPROCW p, LPARAM l, DWORD fl) {
    return EnumFontFamiliesExW(d, f, p, l, fl);
}
int EnumFontFamiliesW(HDC dc, LPCWSTR family, FONTENUMPROCW proc, LPARAM lParam);
// The face the DC's font stands for: the requested name when that family (or
// its alias) is installed, otherwise the face it was replaced by.
int GetTextFaceW(HDC dc, int count, LPWSTR face);
inline int GetTextFace(HDC d, int c, LPWSTR f) {
    return GetTextFaceW(d, c, f);
}
BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics);
inline BOOL GetTextMetrics(HDC d, LPTEXTMETRICW m) {
    return GetTextMetricsW(d, m);
}
// A table of the font file of the DC's font; table 0 is the whole file,
// 'ttcf' (0x66637474) the whole collection when the file is one.
DWORD GetFontData(HDC dc, DWORD table, DWORD offset, PVOID buffer, DWORD size);
// Both ends are included: 'A' to 'Z' (65 to 90) needs 90 - 65 + 1 = 26 entries in `widths`.
BOOL GetCharWidth32W(HDC dc, UINT first, UINT last, LPINT widths);
BOOL GetCharABCWidthsW(HDC dc, UINT first, UINT last, ABC* widths);
DWORD GetFontLanguageInfo(HDC dc);
int AddFontResourceExW(LPCWSTR name, DWORD flags, PVOID reserved);
BOOL RemoveFontResourceExW(LPCWSTR name, DWORD flags, PVOID reserved);
HANDLE AddFontMemResourceEx(PVOID data, DWORD size, PVOID reserved, DWORD* fontCount);
BOOL RemoveFontMemResourceEx(HANDLE handle);
#define FR_PRIVATE 0x10
#define FR_NOT_ENUM 0x20

// ---- text ----
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
inline BOOL TextOut(HDC d, int x, int y, LPCWSTR t, int c) {
    return TextOutW(d, x, y, t, c);
}
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count,
                 const INT* dx);
inline BOOL ExtTextOut(HDC d, int x, int y, UINT o, const RECT* r, LPCWSTR t, UINT c, const INT* dx) {
    return ExtTextOutW(d, x, y, o, r, t, c, dx);
}
// count -1: the text is NUL-terminated. DT_MODIFYSTRING writes the shortened
// text back without growing past the caller's count.
int DrawTextW(HDC dc, LPWSTR text, int count, LPRECT rect, UINT format);
// The const_cast is sound only while the text is not written to. Do not pass DT_MODIFYSTRING
// through this form with a literal or other const text.
inline int DrawText(HDC d, LPCWSTR t, int c, LPRECT r, UINT f) {
    return DrawTextW(d, const_cast<LPWSTR>(t), c, r, f);
}
struct DRAWTEXTPARAMS {
    UINT cbSize;
    int iTabLength;
    int iLeftMargin;
    int iRightMargin;
    UINT uiLengthDrawn;
};
int DrawTextExW(HDC dc, LPWSTR text, int count, LPRECT rect, UINT format, DRAWTEXTPARAMS* params);
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size);
inline BOOL GetTextExtentPoint32(HDC d, LPCWSTR t, int c, LPSIZE s) {
    return GetTextExtentPoint32W(d, t, c, s);
}
inline BOOL GetTextExtentPointW(HDC d, LPCWSTR t, int c, LPSIZE s) {
    return GetTextExtentPoint32W(d, t, c, s);
}
// `dx` receives running totals, not single widths: characters 5, 7 and 6 wide give 5, 12 and 18.
// With maxExtent 12, `fit` is 2.
BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int count, int maxExtent, LPINT fit, LPINT dx, LPSIZE size);

// ---- drawing ----
int FillRect(HDC dc, const RECT* rect, HBRUSH brush); // brush may be COLOR_* + 1
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL InvertRect(HDC dc, const RECT* rect);
// Drawn with XOR, so a second call with the same rectangle erases it; calls must be paired.
BOOL DrawFocusRect(HDC dc, const RECT* rect);
BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL Polygon(HDC dc, const POINT* points, int count);
// The polygons lie end to end in `points`: counts of 4 and 3 mean 7 points in total.
BOOL PolyPolygon(HDC dc, const POINT* points, const INT* counts, int polygons);
BOOL Polyline(HDC dc, const POINT* points, int count);
BOOL PolylineTo(HDC dc, const POINT* points, DWORD count);
// Needs a start point plus three per curve, 7 for two curves. PolyBezierTo starts from the current
// position and so takes 6.
BOOL PolyBezier(HDC dc, const POINT* points, DWORD count);
BOOL PolyBezierTo(HDC dc, const POINT* points, DWORD count);
BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous);
// Starts at the current position and moves it to the end point, which is itself not drawn: from
// (0, 0) to (5, 0) a one-pixel pen sets x 0 to 4. Chained calls therefore do not touch joints
// twice.
BOOL LineTo(HDC dc, int x, int y);
BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
BOOL Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
BOOL SetPixelV(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);
BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags);
// The class library's CDC::Draw3dRect: top and left in one colour, bottom and right in another.
void Draw3dRect(HDC dc, int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight);

// ---- blits ----
BOOL BitBlt(HDC dest, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, DWORD rop);
BOOL StretchBlt(HDC dest, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                DWORD rop);
// In the GDI packing `rop` holds two operations: the foreground code for mask bits of 1, and the
// background truth table in the top byte for bits of 0. 0xAACC0020 copies where the mask is 1 and
// keeps the destination elsewhere.
BOOL MaskBlt(HDC dest, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, HBITMAP mask, int xMask,
             int yMask, DWORD rop);
// Source over destination with premultiplied source colours (AC_SRC_ALPHA) or
// a constant alpha only; the result is rounded as Windows does.
BOOL AlphaBlend(HDC dest, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                BLENDFUNCTION blend);
inline BOOL GdiAlphaBlend(HDC d, int x, int y, int w, int h, HDC s, int xs, int ys, int ws, int hs,
                          BLENDFUNCTION b) {
    return AlphaBlend(d, x, y, w, h, s, xs, ys, ws, hs, b);
}
BOOL TransparentBlt(HDC dest, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                    UINT transparent);
inline BOOL GdiTransparentBlt(HDC d, int x, int y, int w, int h, HDC s, int xs, int ys, int ws, int hs,
                              UINT t) {
    return TransparentBlt(d, x, y, w, h, s, xs, ys, ws, hs, t);
}
// `mesh` is untyped, so `mode` must match it: GRADIENT_RECT for the two rectangle modes,
// GRADIENT_TRIANGLE for the other. `meshCount` counts mesh elements: one rectangle has 2 vertices,
// mesh {0, 1} and a count of 1.
BOOL GradientFill(HDC dc, TRIVERTEX* vertices, ULONG vertexCount, PVOID mesh, ULONG meshCount, ULONG mode);
inline BOOL GdiGradientFill(HDC d, TRIVERTEX* v, ULONG n, PVOID m, ULONG c, ULONG mode) {
    return GradientFill(d, v, n, m, c, mode);
}

// ---- paths ----
// Paths are kept in device units; GetPath answers logical coordinates. Text
// adds its glyph outlines: a font made at 64 times a pixel size gives points
// in 1/64 pixel.
BOOL BeginPath(HDC dc);
// Closes the recording begun by BeginPath. Filling, stroking, reading or converting the path needs
// this call first, and filling or stroking uses the path up.
BOOL EndPath(HDC dc);
BOOL AbortPath(HDC dc);
BOOL CloseFigure(HDC dc);
// A count of 0 asks for the number of points, so callers size both arrays with one call and fill
// them with a second.
int GetPath(HDC dc, LPPOINT points, LPBYTE types, int count);
BOOL FillPath(HDC dc);
BOOL StrokePath(HDC dc);
BOOL StrokeAndFillPath(HDC dc);
BOOL FlattenPath(HDC dc);
BOOL WidenPath(HDC dc);
HRGN PathToRegion(HDC dc);
BOOL SelectClipPath(HDC dc, int mode);

// ---- regions ----
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
HRGN CreateEllipticRgnIndirect(const RECT* rect);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int width, int height);
HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode);
HRGN CreatePolyPolygonRgn(const POINT* points, const INT* counts, int polygons, int fillMode);
HRGN ExtCreateRegion(const void* xform, DWORD count, const RGNDATA* data);
// `dest` must already be a valid region, for example an empty one from CreateRectRgn; its old
// contents are replaced. It may also be one of the sources.
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
int OffsetRgn(HRGN region, int dx, int dy);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT* rect);
BOOL EqualRgn(HRGN a, HRGN b);
int GetRgnBox(HRGN region, LPRECT rect);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
// Call with a null buffer to learn the byte size, then again with a block of that size.
DWORD GetRegionData(HRGN region, DWORD count, RGNDATA* data);
BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush);
BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int w, int h);
BOOL PaintRgn(HDC dc, HRGN region);
BOOL InvertRgn(HDC dc, HRGN region);
