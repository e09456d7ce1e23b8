#pragma once
// OLE pictures: OleLoadPicture decodes JPEG, PNG, BMP, GIF and ICO data from
// a stream into an IPicture holding a DIB section (or an icon), which renders
// into DCs with HIMETRIC source coordinates (y up) as on Windows.

#include "platform/com/Streams.h"
#include "platform/com/Unknown.h"
#include "platform/gdi/WinGdi.h"

using OLE_HANDLE = UINT; // GDI handles here fit in 32 bits
using OLE_XPOS_HIMETRIC = LONG;
using OLE_YPOS_HIMETRIC = LONG;
using OLE_XSIZE_HIMETRIC = LONG;
using OLE_YSIZE_HIMETRIC = LONG;

#define PICTYPE_UNINITIALIZED (-1)
#define PICTYPE_NONE 0
#define PICTYPE_BITMAP 1
#define PICTYPE_METAFILE 2
#define PICTYPE_ICON 3
#define PICTYPE_ENHMETAFILE 4
#define PICTURE_SCALABLE 0x1
#define PICTURE_TRANSPARENT 0x2
#define CTL_E_INVALIDPICTURE static_cast<HRESULT>(0x800A01E1)

VEK_GUID(IID_IPicture, 0x7BF80980, 0xBF32, 0x101A, 0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB);

struct IPicture : public IUnknown {
    STDMETHOD(get_Handle)(OLE_HANDLE* handle) = 0;
    STDMETHOD(get_hPal)(OLE_HANDLE* palette) = 0;
    STDMETHOD(get_Type)(SHORT* type) = 0;
    STDMETHOD(get_Width)(OLE_XSIZE_HIMETRIC* width) = 0;
    STDMETHOD(get_Height)(OLE_YSIZE_HIMETRIC* height) = 0;
    STDMETHOD(Render)
    (HDC hdc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc, OLE_YPOS_HIMETRIC ySrc,
     OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc, LPCRECT bounds) = 0;
    STDMETHOD(set_hPal)(OLE_HANDLE palette) = 0;
    STDMETHOD(get_CurDC)(HDC* hdc) = 0;
    STDMETHOD(SelectPicture)(HDC hdcIn, HDC* hdcOut, OLE_HANDLE* bitmapOut) = 0;
    STDMETHOD(get_KeepOriginalFormat)(BOOL* keep) = 0;
    STDMETHOD(put_KeepOriginalFormat)(BOOL keep) = 0;
    STDMETHOD(PictureChanged)() = 0;
    STDMETHOD(SaveAsFile)(IStream* stream, BOOL saveMemCopy, LONG* size) = 0;
    STDMETHOD(get_Attributes)(DWORD* attributes) = 0;
};
using LPPICTURE = IPicture*;
VEK_COM_INTERFACE_IID(IPicture, IID_IPicture);

// size 0 reads the stream to its end; runmode is not used.
HRESULT OleLoadPicture(IStream* stream, LONG size, BOOL runmode, REFIID riid, LPVOID* object);
