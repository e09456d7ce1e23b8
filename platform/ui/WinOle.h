#pragma once
// OLE drag and drop: the data object, drop target and drop source interfaces
// with their Windows method order and IIDs, and the registration of a window's
// drop target. Drops come from Qt's drag and drop on windows that have a
// widget; the data of a drop appears as CF_HDROP (dropped files), CF_UNICODETEXT
// and CF_TEXT (dropped text), fetched as global memory.

#include "platform/com/Unknown.h"
#include "platform/ui/WinClipboard.h"

// {0000010E-0000-0000-C000-000000000046}
VEK_GUID(IID_IDataObject, 0x0000010E, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {00000122-0000-0000-C000-000000000046}
VEK_GUID(IID_IDropTarget, 0x00000122, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {00000121-0000-0000-C000-000000000046}
VEK_GUID(IID_IDropSource, 0x00000121, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {00000103-0000-0000-C000-000000000046}
VEK_GUID(IID_IEnumFORMATETC, 0x00000103, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {0000010F-0000-0000-C000-000000000046}
VEK_GUID(IID_IAdviseSink, 0x0000010F, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {00000105-0000-0000-C000-000000000046}
VEK_GUID(IID_IEnumSTATDATA, 0x00000105, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

#define DROPEFFECT_NONE 0
#define DROPEFFECT_COPY 1
#define DROPEFFECT_MOVE 2
#define DROPEFFECT_LINK 4
#define DROPEFFECT_SCROLL 0x80000000

#define DVASPECT_CONTENT 1
#define DVASPECT_THUMBNAIL 2
#define DVASPECT_ICON 4
#define DVASPECT_DOCPRINT 8

#define TYMED_NULL 0
#define TYMED_HGLOBAL 1
#define TYMED_FILE 2
#define TYMED_ISTREAM 4
#define TYMED_ISTORAGE 8
#define TYMED_GDI 16
#define TYMED_MFPICT 32
#define TYMED_ENHMF 64

#define DATADIR_GET 1
#define DATADIR_SET 2

#ifndef DRAGDROP_S_DROP
#define DRAGDROP_S_DROP static_cast<HRESULT>(0x00040100L)
#endif
#ifndef DRAGDROP_S_CANCEL
#define DRAGDROP_S_CANCEL static_cast<HRESULT>(0x00040101L)
#endif
#ifndef DRAGDROP_S_USEDEFAULTCURSORS
#define DRAGDROP_S_USEDEFAULTCURSORS static_cast<HRESULT>(0x00040102L)
#endif
#ifndef DRAGDROP_E_NOTREGISTERED
#define DRAGDROP_E_NOTREGISTERED static_cast<HRESULT>(0x80040100L)
#endif
#ifndef DRAGDROP_E_ALREADYREGISTERED
#define DRAGDROP_E_ALREADYREGISTERED static_cast<HRESULT>(0x80040101L)
#endif
#ifndef DRAGDROP_E_INVALIDHWND
#define DRAGDROP_E_INVALIDHWND static_cast<HRESULT>(0x80040102L)
#endif
#ifndef DV_E_FORMATETC
#define DV_E_FORMATETC static_cast<HRESULT>(0x80040064L)
#endif
#ifndef DV_E_LINDEX
#define DV_E_LINDEX static_cast<HRESULT>(0x80040068L)
#endif
#ifndef DV_E_TYMED
#define DV_E_TYMED static_cast<HRESULT>(0x80040069L)
#endif
#ifndef DV_E_DVASPECT
#define DV_E_DVASPECT static_cast<HRESULT>(0x8004006BL)
#endif
#ifndef OLE_E_ADVISENOTSUPPORTED
#define OLE_E_ADVISENOTSUPPORTED static_cast<HRESULT>(0x80040003L)
#endif
#ifndef DATA_S_SAMEFORMATETC
#define DATA_S_SAMEFORMATETC static_cast<HRESULT>(0x00040130L)
#endif

struct DVTARGETDEVICE;
struct IStorage;
struct IStream;
struct IAdviseSink;
struct IEnumSTATDATA;

struct FORMATETC {
    CLIPFORMAT cfFormat;
    DVTARGETDEVICE* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};
using LPFORMATETC = FORMATETC*;

struct STGMEDIUM {
    DWORD tymed;
    union {
        HBITMAP hBitmap;
        void* hMetaFilePict;
        void* hEnhMetaFile;
        HGLOBAL hGlobal;
        LPOLESTR lpszFileName;
        IStream* pstm;
        IStorage* pstg;
    };
    IUnknown* pUnkForRelease;
};
using LPSTGMEDIUM = STGMEDIUM*;
// Frees a medium: through pUnkForRelease when there is one, else by its kind
// (global memory freed, a stream released).
void ReleaseStgMedium(LPSTGMEDIUM medium);

struct IEnumFORMATETC : public IUnknown {
    STDMETHOD(Next)(ULONG celt, FORMATETC* rgelt, ULONG* pceltFetched) = 0;
    STDMETHOD(Skip)(ULONG celt) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumFORMATETC** ppenum) = 0;
};
VEK_COM_INTERFACE_IID(IEnumFORMATETC, IID_IEnumFORMATETC);

struct IDataObject : public IUnknown {
    STDMETHOD(GetData)(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) = 0;
    STDMETHOD(GetDataHere)(FORMATETC* pformatetc, STGMEDIUM* pmedium) = 0;
    STDMETHOD(QueryGetData)(FORMATETC* pformatetc) = 0;
    STDMETHOD(GetCanonicalFormatEtc)(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) = 0;
    STDMETHOD(SetData)(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) = 0;
    STDMETHOD(EnumFormatEtc)(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) = 0;
    STDMETHOD(DAdvise)(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink, DWORD* pdwConnection) = 0;
    STDMETHOD(DUnadvise)(DWORD dwConnection) = 0;
    STDMETHOD(EnumDAdvise)(IEnumSTATDATA** ppenumAdvise) = 0;
};
VEK_COM_INTERFACE_IID(IDataObject, IID_IDataObject);
using LPDATAOBJECT = IDataObject*;

struct IDropTarget : public IUnknown {
    STDMETHOD(DragEnter)(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) = 0;
    STDMETHOD(DragOver)(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) = 0;
    STDMETHOD(DragLeave)() = 0;
    STDMETHOD(Drop)(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) = 0;
};
VEK_COM_INTERFACE_IID(IDropTarget, IID_IDropTarget);
using LPDROPTARGET = IDropTarget*;

struct IDropSource : public IUnknown {
    STDMETHOD(QueryContinueDrag)(BOOL fEscapePressed, DWORD grfKeyState) = 0;
    STDMETHOD(GiveFeedback)(DWORD dwEffect) = 0;
};
VEK_COM_INTERFACE_IID(IDropSource, IID_IDropSource);

// The target receives the drags over the window (points in screen
// coordinates, key state MK_* with MK_ALT 0x20 for Alt); the window layer
// holds a reference until RevokeDragDrop or the window's end.
HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target);
HRESULT RevokeDragDrop(HWND hwnd);
#ifndef MK_ALT
#define MK_ALT 0x0020
#endif
// The process-wide OLE state: counted, like COM; drag and drop needs no more here.
HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize();
