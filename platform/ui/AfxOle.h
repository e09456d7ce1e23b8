#pragma once
// The class library's drag-and-drop classes: COleDataObject over a data
// object, and COleDropTarget, an IDropTarget whose overridables get the
// window, the data, the key state and the point in the window's client
// coordinates.

#include "platform/ui/AfxWin.h"
#include "platform/ui/WinOle.h"

#include <atomic>

using DROPEFFECT = DWORD;

class COleDataObject {
public:
    COleDataObject() = default;
    ~COleDataObject() { Release(); }
    COleDataObject(const COleDataObject&) = delete;
    COleDataObject& operator=(const COleDataObject&) = delete;
    void Attach(LPDATAOBJECT data, BOOL autoRelease = TRUE);
    LPDATAOBJECT Detach();
    void Release();
    LPDATAOBJECT GetIDataObject(BOOL addRef) const;
    BOOL IsDataAvailable(CLIPFORMAT format, LPFORMATETC fmt = nullptr) const;
    // The data as global memory the caller frees; null when not offered.
    HGLOBAL GetGlobalData(CLIPFORMAT format, LPFORMATETC fmt = nullptr) const;
    BOOL GetData(CLIPFORMAT format, LPSTGMEDIUM medium, LPFORMATETC fmt = nullptr) const;
    void BeginEnumFormats();
    BOOL GetNextFormat(LPFORMATETC fmt);

private:
    LPDATAOBJECT m_lpDataObject = nullptr;
    BOOL m_bAutoRelease = TRUE;
    IEnumFORMATETC* m_lpEnumerator = nullptr;
};

class COleDropTarget : public CCmdTarget, public IDropTarget {
public:
    COleDropTarget();
    ~COleDropTarget() override;
    // Registers the target for the window (RegisterDragDrop).
    BOOL Register(CWnd* wnd);
    virtual void Revoke();

    virtual DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point);
    virtual DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point);
    virtual BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point);
    virtual DROPEFFECT OnDropEx(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, DROPEFFECT list, CPoint point);
    virtual void OnDragLeave(CWnd* wnd);
    virtual DROPEFFECT OnDragScroll(CWnd* wnd, DWORD keyState, CPoint point);

    // IDropTarget
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;
    STDMETHODIMP DragOver(DWORD keys, POINTL pt, DWORD* effect) override;
    STDMETHODIMP DragLeave() override;
    STDMETHODIMP Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;

protected:
    HWND m_hWnd = nullptr;
    LPDATAOBJECT m_lpDataObject = nullptr;
    std::atomic<ULONG> m_refs{1};
    CPoint ClientPoint(POINTL pt) const;
    DROPEFFECT Filter(DROPEFFECT wanted, DWORD allowed) const;
};
