/*
 * Wraps the COM objects behind one window's taskbar button. The constructor tries to create four
 * objects and the destructor releases them; the operations go through the taskbar list alone. A
 * null m_taskbar is the one sign that the feature is unavailable, and each operation tests it
 * before calling.
 */
#include "common/Win7TaskbarControl.h"

#include "platform/com/ComRuntime.h"
#include "platform/core/Memory.h"

namespace {

// `iid` must be the identifier of T, because the untyped result is cast straight to it. The caller
// owns the returned reference.
template <typename T> T* Create(REFCLSID clsid, REFIID iid) {
    void* object = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, &object))) return nullptr;
    return static_cast<T*>(object);
}

template <typename T> void Release(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

} // namespace

CWin7TaskbarControl::CWin7TaskbarControl(HWND window) : m_window(window) {
    m_taskbar = Create<ITaskbarList3>(CLSID_TaskbarList, IID_ITaskbarList3);
    // The taskbar list must be initialised before its other methods are used. Releasing it on
    // failure also nulls the pointer, which turns the operations off.
    if (m_taskbar && FAILED(m_taskbar->HrInit())) Release(m_taskbar);
    m_destinationList = Create<ICustomDestinationList>(CLSID_DestinationList, IID_ICustomDestinationList);
    m_documentLists =
        Create<IApplicationDocumentLists>(CLSID_ApplicationDocumentLists, IID_IApplicationDocumentLists);
    m_destinations =
        Create<IApplicationDestinations>(CLSID_ApplicationDestinations, IID_IApplicationDestinations);
}

CWin7TaskbarControl::~CWin7TaskbarControl() {
    Release(m_destinations);
    Release(m_documentLists);
    Release(m_destinationList);
    Release(m_taskbar);
}

bool CWin7TaskbarControl::SetProgressState(TBPFLAG state) {
    return m_taskbar && SUCCEEDED(m_taskbar->SetProgressState(m_window, state));
}

bool CWin7TaskbarControl::SetProgressValue(ULONGLONG completed, ULONGLONG total) {
    if (!m_taskbar || total == 0) return false;
    return SUCCEEDED(m_taskbar->SetProgressValue(m_window, completed, total));
}

bool CWin7TaskbarControl::SetOverlayIcon(HICON icon) {
    return m_taskbar && SUCCEEDED(m_taskbar->SetOverlayIcon(m_window, icon, L""));
}

bool CWin7TaskbarControl::AddThumbBarButtons(HBITMAP strip, THUMBBUTTON* buttons) {
    if (!m_taskbar || !strip || !buttons) return false;
    // The button count comes from the heap block's size: a block of three records gives 3. A size
    // that is no whole multiple of the record is refused.
    const SIZE_T size = HeapSize(GetProcessHeap(), 0, buttons);
    if (size == static_cast<SIZE_T>(-1) || size % sizeof(THUMBBUTTON) != 0) return false;
    const UINT count = static_cast<UINT>(size / sizeof(THUMBBUTTON));
    HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR24, 4, 4);
    if (!images) return false;
    ImageList_Add(images, strip, nullptr);
    // The image list goes in before the buttons, whose iBitmap values are indexes into it.
    if (FAILED(m_taskbar->ThumbBarSetImageList(m_window, images))) {
        ImageList_Destroy(images);
        return false;
    }
    return SUCCEEDED(m_taskbar->ThumbBarAddButtons(m_window, count, buttons));
}
