#pragma once
// The two drop targets through which the desktop hands dropped or selected
// files to the running player: CFileOpen opens them, CFileAdd adds them to
// the playlist. Both post the names to the main window as a new
// std::list<std::wstring> (WM_DROPFILE_OPEN / WM_DROPFILE_ADD, wParam the
// count, lParam the list); the receiver owns and deletes the list, and a
// message that is never delivered frees it.

#include "platform/com/Unknown.h"
#include "platform/ui/WinOle.h"

#include <atomic>
#include <functional>
#include <list>
#include <string>

// {D0F0AD6B-ECCC-401e-8E71-C4363D41399C}
VEK_GUID(CLSID_FileOpen, 0xD0F0AD6B, 0xECCC, 0x401E, 0x8E, 0x71, 0xC4, 0x36, 0x3D, 0x41, 0x39, 0x9C);
// {6B866272-0A95-4edc-9762-56A447040416}
VEK_GUID(CLSID_FileAdd, 0x6B866272, 0x0A95, 0x4EDC, 0x97, 0x62, 0x56, 0xA4, 0x47, 0x04, 0x04, 0x16);

namespace Yul {

// What the drop targets learn from the application.
struct DropTargetHost {
    // The window the names go to; empty: the class library's main window.
    std::function<HWND()> mainWindow;
    // The setting that lets a single dropped file start a new instance.
    std::function<bool()> multipleInstances;
    // The program was started by COM ("-Embedding").
    bool startedEmbedded = false;
    // The program a new instance runs; empty: the program itself.
    std::wstring programPath;
};
void SetDropTargetHost(DropTargetHost host);

// Appends the CF_HDROP names of the data object in order; S_OK in every case.
HRESULT CollectDroppedFiles(IDataObject* data, std::list<std::wstring>& names);

class CFileDropTarget : public IDropTarget {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(DragEnter)(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;
    STDMETHOD(DragOver)(DWORD keys, POINTL pt, DWORD* effect) override;
    STDMETHOD(DragLeave)() override;

protected:
    virtual ~CFileDropTarget() = default;
    // Posts the list (owned by the receiver) to the main window when there is one.
    static void PostList(UINT message, std::list<std::wstring>* names);

private:
    std::atomic<ULONG> m_refs{1};
};

class CFileOpen : public CFileDropTarget {
public:
    STDMETHOD(Drop)(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;
    // Writes (or removes) HKEY_CLASSES_ROOT\CLSID\{id}\LocalServer32.
    static HRESULT UpdateRegistry(BOOL doRegister);
    // A new object (reference count 1 for the caller) for the class table.
    static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out);
};

class CFileAdd : public CFileDropTarget {
public:
    STDMETHOD(Drop)(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;
    static HRESULT UpdateRegistry(BOOL doRegister);
    static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out);
};

} // namespace Yul
