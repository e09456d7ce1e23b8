/*
 * Receives file drops over COM and passes the names on to the player. Create builds a target for a
 * COM caller, Drop gathers the names with CollectDroppedFiles, and PostList hands the list to the
 * main window; CFileOpen may start a new process instead. The application supplies its window,
 * settings and program path through SetDropTargetHost, and the shared g_host is read and written
 * under g_hostLock. UpdateClassRegistry registers the program as the local server for each class.
 */
#include "common/FileDropTargets.h"

#include "common/DebugTrace.h"
#include "platform/core/Folders.h"
#include "platform/core/Process.h"
#include "platform/registry/Registry.h"
#include "platform/ui/AfxWin.h"
#include "platform/ui/WinShell.h"
#include "platform/user/UserLayer.h"

#include <memory>
#include <mutex>

namespace Yul {

namespace {

// Registered at run time, so the values are not constants and cannot be case labels. A window that
// registers the same string gets the same number.
const UINT WM_DROPFILE_OPEN = RegisterWindowMessageW(L"WM_DROPFILE_OPEN");
const UINT WM_DROPFILE_ADD = RegisterWindowMessageW(L"WM_DROPFILE_ADD");

std::mutex g_hostLock;
DropTargetHost g_host;

// Returns a copy, so the callbacks run without the lock held and may themselves call
// SetDropTargetHost.
DropTargetHost Host() {
    std::lock_guard guard(g_hostLock);
    return g_host;
}

HWND MainWindow() {
    const DropTargetHost host = Host();
    // A callback that is set has the last word: when it returns null, the class library's window
    // is not tried.
    if (host.mainWindow) return host.mainWindow();
    CWnd* main = AfxGetMainWnd();
    return main ? main->m_hWnd : nullptr;
}

HRESULT UpdateClassRegistry(REFCLSID clsid, BOOL doRegister) {
    const std::wstring key = L"CLSID\\" + GuidToString(clsid);
    if (!doRegister) {
        const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
        // A key that is already gone counts as success, so unregistering twice works.
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
    }
    HKEY server = nullptr;
    const std::wstring path = key + L"\\LocalServer32";
    LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                     &server, nullptr);
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    const std::wstring module = vek::ProgramFilePath();
    // Writes the key's default value. The size is in bytes and includes the terminator: a path of
    // 20 characters takes 21 * sizeof(wchar_t).
    status = RegSetValueExW(server, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(module.c_str()),
                            static_cast<DWORD>((module.size() + 1) * sizeof(wchar_t)));
    // Closed before the status is examined, so the key is released on failure too.
    RegCloseKey(server);
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

template <typename T> HRESULT Create(IUnknown* outer, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    T* object = new (std::nothrow) T;
    if (!object) return E_OUTOFMEMORY;
    // The object starts with one reference and a successful query adds the caller's. The Release
    // below drops the first: the caller is left with one, or, if the interface is unknown, the
    // object deletes itself.
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
}

} // namespace

void SetDropTargetHost(DropTargetHost host) {
    std::lock_guard guard(g_hostLock);
    g_host = std::move(host);
}

HRESULT CollectDroppedFiles(IDataObject* data, std::list<std::wstring>& names) {
    if (!data) return S_OK;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    // Data without files is no error: the list stays as it was, and the Drop methods then post it
    // with a count of 0.
    if (FAILED(data->GetData(&format, &medium))) return S_OK;
    auto drop = static_cast<HDROP>(medium.hGlobal);
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // Linux paths may be longer than the 260 characters of the Windows shell.
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        // The reported length leaves out the terminator, which the call writes as well; the resize
        // afterwards removes it again.
        std::wstring name(length + 1, L'\0');
        const UINT copied = DragQueryFileW(drop, i, name.data(), length + 1);
        name.resize(copied);
        names.push_back(std::move(name));
    }
    // Must come after the last query, since drop points into this medium.
    ReleaseStgMedium(&medium);
    return S_OK;
}

STDMETHODIMP CFileDropTarget::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDropTarget) {
        *out = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CFileDropTarget::AddRef() {
    return ++m_refs;
}

STDMETHODIMP_(ULONG) CFileDropTarget::Release() {
    // The result is kept in a local because m_refs no longer exists after the delete. The atomic
    // decrement lets just one thread see 0.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP CFileDropTarget::DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) {
    // Offers a copy whatever is dragged; the content is first looked at in Drop.
    if (effect) *effect = DROPEFFECT_COPY;
    return S_OK;
}

STDMETHODIMP CFileDropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
    if (effect) *effect = DROPEFFECT_COPY;
    return S_OK;
}

STDMETHODIMP CFileDropTarget::DragLeave() {
    return S_OK;
}

// Takes ownership on every path, so callers must not touch the list afterwards.
void CFileDropTarget::PostList(UINT message, std::list<std::wstring>* names) {
    HWND main = MainWindow();
    if (!main) {
        delete names;
        return;
    }
    // Read before the list is handed over, as the receiver may delete it at once.
    const auto count = static_cast<WPARAM>(names->size());
    vek::user::PostMessageOwned(main, message, count, reinterpret_cast<LPARAM>(names),
                                [names] { delete names; });
}

STDMETHODIMP CFileAdd::Drop(IDataObject* data, DWORD, POINTL, DWORD*) {
    auto* names = new (std::nothrow) std::list<std::wstring>;
    if (!names) return E_FAIL;
    const HRESULT hr = CollectDroppedFiles(data, *names);
    PostList(WM_DROPFILE_ADD, names);
    return hr;
}

STDMETHODIMP CFileOpen::Drop(IDataObject* data, DWORD, POINTL, DWORD*) {
    TraceToReceiver(L"CFileOpen::Drop()-OPEN Drop Invoke");
    // Owned here until PostList, so the path that starts a new instance frees the list on return.
    std::unique_ptr<std::list<std::wstring>> names(new (std::nothrow) std::list<std::wstring>);
    if (!names) return E_FAIL;
    const HRESULT hr = CollectDroppedFiles(data, *names);
    const DropTargetHost host = Host();
    // A new instance needs the setting, exactly one file and a player not started by COM. Two
    // files, for example, go to the running player together.
    if (host.multipleInstances && host.multipleInstances() && names->size() == 1 && !host.startedEmbedded) {
        // The name reaches the new instance as one argument, never split or
        // read as one of its switches.
        const std::wstring program =
            host.programPath.empty() ? vek::ProgramFolder() + L"vek" : host.programPath;
        vek::SpawnOptions options;
        options.workingDirectory = vek::ProgramFolder();
        // Closing the handle does not end the new process; it only gives up this program's
        // reference to it.
        if (HANDLE process = vek::SpawnProcess(program, {names->front()}, options)) CloseHandle(process);
        return S_OK;
    }
    PostList(WM_DROPFILE_OPEN, names.release());
    return hr;
}

HRESULT CFileOpen::UpdateRegistry(BOOL doRegister) {
    return UpdateClassRegistry(CLSID_FileOpen, doRegister);
}

HRESULT CFileOpen::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    return Create<CFileOpen>(outer, iid, out);
}

HRESULT CFileAdd::UpdateRegistry(BOOL doRegister) {
    return UpdateClassRegistry(CLSID_FileAdd, doRegister);
}

HRESULT CFileAdd::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    return Create<CFileAdd>(outer, iid, out);
}

} // namespace Yul
