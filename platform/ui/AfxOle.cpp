// The class library's data object wrapper and drop target.
#include "platform/ui/AfxOle.h"

#include "platform/core/Memory.h"

#include <cstring>

// ---- COleDataObject ----

void COleDataObject::Attach(LPDATAOBJECT data, BOOL autoRelease) {
    // Drops the old enumerator and any owned object first, so one wrapper can be attached again
    // and again.
    Release();
    m_lpDataObject = data;
    // Attach adds no reference. With autoRelease TRUE the wrapper takes over the caller's
    // reference and gives it up in Release; with FALSE it only borrows the pointer, which must
    // then outlive the wrapper.
    m_bAutoRelease = autoRelease;
}

LPDATAOBJECT COleDataObject::Detach() {
    // The caller receives the pointer with no added reference, so a reference the wrapper owned
    // passes to the caller, and a borrowed one stays borrowed.
    LPDATAOBJECT d = m_lpDataObject;
    m_lpDataObject = nullptr;
    if (m_lpEnumerator) {
        m_lpEnumerator->Release();
        m_lpEnumerator = nullptr;
    }
    return d;
}

void COleDataObject::Release() {
    if (m_lpEnumerator) {
        m_lpEnumerator->Release();
        m_lpEnumerator = nullptr;
    }
    // A borrowed object is only forgotten here; its count is left alone. Clearing the pointer
    // afterwards makes a second Release harmless, which matters because the destructor calls it
    // too.
    if (m_lpDataObject && m_bAutoRelease) m_lpDataObject->Release();
    m_lpDataObject = nullptr;
}

LPDATAOBJECT COleDataObject::GetIDataObject(BOOL addRef) const {
    if (m_lpDataObject && addRef) m_lpDataObject->AddRef();
    return m_lpDataObject;
}

namespace {

FORMATETC GlobalFormat(CLIPFORMAT format, LPFORMATETC fmt) {
    // An explicit FORMATETC wins outright and format is then ignored. Otherwise the request is for
    // the whole content (lindex -1) as global memory.
    if (fmt) return *fmt;
    return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

} // namespace

BOOL COleDataObject::IsDataAvailable(CLIPFORMAT format, LPFORMATETC fmt) const {
    if (!m_lpDataObject) return FALSE;
    FORMATETC f = GlobalFormat(format, fmt);
    // Compares with S_OK exactly, so any other success code counts as not available.
    return m_lpDataObject->QueryGetData(&f) == S_OK ? TRUE : FALSE;
}

BOOL COleDataObject::GetData(CLIPFORMAT format, LPSTGMEDIUM medium, LPFORMATETC fmt) const {
    if (!m_lpDataObject || !medium) return FALSE;
    FORMATETC f = GlobalFormat(format, fmt);
    // On success the medium belongs to the caller, who has to end it with ReleaseStgMedium.
    return SUCCEEDED(m_lpDataObject->GetData(&f, medium)) ? TRUE : FALSE;
}

HGLOBAL COleDataObject::GetGlobalData(CLIPFORMAT format, LPFORMATETC fmt) const {
    STGMEDIUM medium{};
    FORMATETC f = GlobalFormat(format, fmt);
    // Forces global memory even when the caller's FORMATETC lists other media. f is a local copy,
    // so the caller's structure keeps its own tymed.
    f.tymed = TYMED_HGLOBAL;
    if (!GetData(format, &medium, &f)) return nullptr;
    // A source may still answer with another medium or an empty handle; what it returned is
    // released before giving up.
    if (medium.tymed != TYMED_HGLOBAL || !medium.hGlobal) {
        ReleaseStgMedium(&medium);
        return nullptr;
    }
    if (!medium.pUnkForRelease) return medium.hGlobal; // ours already
    // the source keeps its memory: hand back a copy
    HGLOBAL copy = nullptr;
    // GlobalSize can exceed the size first asked for, so the copy may carry extra bytes at its
    // end. Readers should rely on the format's own length or terminator.
    SIZE_T size = ::GlobalSize(medium.hGlobal);
    const void* src = ::GlobalLock(medium.hGlobal);
    // If the lock or the allocation fails, copy stays null and the code still falls through to
    // unlock and release the source's medium.
    if (src && (copy = ::GlobalAlloc(GMEM_MOVEABLE, size)) != nullptr) {
        std::memcpy(::GlobalLock(copy), src, size);
        ::GlobalUnlock(copy);
    }
    if (src) ::GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    return copy;
}

void COleDataObject::BeginEnumFormats() {
    // Dropping the previous enumerator restarts the listing from the first format. Without this
    // call GetNextFormat has nothing to walk and returns FALSE.
    if (m_lpEnumerator) {
        m_lpEnumerator->Release();
        m_lpEnumerator = nullptr;
    }
    if (m_lpDataObject) m_lpDataObject->EnumFormatEtc(DATADIR_GET, &m_lpEnumerator);
}

BOOL COleDataObject::GetNextFormat(LPFORMATETC fmt) {
    if (!m_lpEnumerator || !fmt) return FALSE;
    ULONG got = 0;
    // Fetches one format per call; FALSE means the end of the list or a failure, with no way to
    // tell them apart.
    return m_lpEnumerator->Next(1, fmt, &got) == S_OK && got == 1 ? TRUE : FALSE;
}

// ---- COleDropTarget ----

COleDropTarget::COleDropTarget() = default;

COleDropTarget::~COleDropTarget() {
    if (m_lpDataObject) m_lpDataObject->Release();
    // Runs only while a registration is still recorded; Revoke clears m_hWnd, so an earlier Revoke
    // is not repeated here.
    if (m_hWnd) RevokeDragDrop(m_hWnd);
}

BOOL COleDropTarget::Register(CWnd* wnd) {
    // One target serves one window at a time: a second Register fails until Revoke has cleared
    // m_hWnd.
    if (!wnd || !::IsWindow(wnd->m_hWnd) || m_hWnd) return FALSE;
    if (FAILED(RegisterDragDrop(wnd->m_hWnd, this))) return FALSE;
    // Recorded only after registration succeeded, so a non-null m_hWnd means there is something to
    // revoke.
    m_hWnd = wnd->m_hWnd;
    return TRUE;
}

void COleDropTarget::Revoke() {
    if (!m_hWnd) return;
    RevokeDragDrop(m_hWnd);
    m_hWnd = nullptr;
}

DROPEFFECT COleDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) {
    (void)wnd, (void)data, (void)keyState, (void)point;
    // The default refuses the drag; a derived class overrides this to accept data.
    return DROPEFFECT_NONE;
}

DROPEFFECT COleDropTarget::OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) {
    (void)wnd, (void)data, (void)keyState, (void)point;
    return DROPEFFECT_NONE;
}

BOOL COleDropTarget::OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) {
    (void)wnd, (void)data, (void)effect, (void)point;
    return FALSE;
}

DROPEFFECT COleDropTarget::OnDropEx(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, DROPEFFECT list, CPoint point) {
    (void)wnd, (void)data, (void)effect, (void)list, (void)point;
    // The value -1 means "not handled" and sends Drop on to OnDrop. Any other value,
    // DROPEFFECT_NONE included, is taken as the final effect.
    return static_cast<DROPEFFECT>(-1);
}

void COleDropTarget::OnDragLeave(CWnd* wnd) {
    (void)wnd;
}

DROPEFFECT COleDropTarget::OnDragScroll(CWnd* wnd, DWORD keyState, CPoint point) {
    (void)wnd, (void)keyState, (void)point;
    // Without the scroll bit in the result, DragOver goes on to ask OnDragOver.
    return DROPEFFECT_NONE;
}

STDMETHODIMP COleDropTarget::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDropTarget) {
        *out = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// The object belongs to its owner (a member or a new'd object the owner
// deletes): the count only tracks the window layer's references.
STDMETHODIMP_(ULONG) COleDropTarget::AddRef() {
    return ++m_refs;
}

STDMETHODIMP_(ULONG) COleDropTarget::Release() {
    ULONG n = --m_refs;
    return n;
}

CPoint COleDropTarget::ClientPoint(POINTL pt) const {
    POINT p{pt.x, pt.y};
    // OLE passes screen coordinates while the overridables expect client ones; with no window
    // registered the point passes through unchanged.
    if (m_hWnd) ::ScreenToClient(m_hWnd, &p);
    return CPoint(p);
}

DROPEFFECT COleDropTarget::Filter(DROPEFFECT wanted, DWORD allowed) const {
    // The scroll bit is set aside so that it does not spoil the comparison with the source's
    // allowed effects, then is added back to each result.
    DROPEFFECT scroll = wanted & DROPEFFECT_SCROLL;
    wanted &= ~static_cast<DROPEFFECT>(DROPEFFECT_SCROLL);
    if (wanted == DROPEFFECT_NONE) return scroll;
    // a wanted effect the source refuses falls back to one it allows
    if ((wanted & allowed) == wanted) return wanted | scroll;
    // Wanted move (2) with copy and link allowed (5): 2 & 5 is 0, not 2, so the first test fails
    // and copy (1) is returned.
    if ((wanted & DROPEFFECT_MOVE) && (allowed & DROPEFFECT_COPY)) return DROPEFFECT_COPY | scroll;
    if ((wanted & DROPEFFECT_COPY) && (allowed & DROPEFFECT_MOVE)) return DROPEFFECT_MOVE | scroll;
    // Wanted link (4) with copy and move allowed (3) gives 0, so the drop is refused.
    return (wanted & allowed) | scroll;
}

STDMETHODIMP COleDropTarget::DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    if (m_lpDataObject) m_lpDataObject->Release();
    // Kept with its own reference because DragOver is not handed the data object. An object left
    // from an earlier drag is released first.
    m_lpDataObject = data;
    if (data) data->AddRef();
    COleDataObject wrapped;
    // Attached without ownership: the wrapper dies at the end of this call and must not take the
    // reference held in m_lpDataObject.
    wrapped.Attach(m_lpDataObject, FALSE);
    CWnd* wnd = CWnd::FromHandle(m_hWnd);
    // On entry *effect holds the effects the source allows; Filter reads it before the result
    // overwrites it.
    DROPEFFECT want = OnDragEnter(wnd, &wrapped, keys, ClientPoint(pt));
    *effect = Filter(want, *effect) & ~static_cast<DWORD>(DROPEFFECT_SCROLL);
    return S_OK;
}

STDMETHODIMP COleDropTarget::DragOver(DWORD keys, POINTL pt, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    if (!m_lpDataObject) {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    COleDataObject wrapped;
    wrapped.Attach(m_lpDataObject, FALSE);
    CWnd* wnd = CWnd::FromHandle(m_hWnd);
    CPoint point = ClientPoint(pt);
    DROPEFFECT scroll = OnDragScroll(wnd, keys, point);
    // A scroll answer takes the place of OnDragOver for this move, so the derived class is not
    // asked about the data while scrolling.
    DROPEFFECT want = (scroll & DROPEFFECT_SCROLL) ? scroll : OnDragOver(wnd, &wrapped, keys, point);
    *effect = Filter(want, *effect);
    return S_OK;
}

STDMETHODIMP COleDropTarget::DragLeave() {
    // The overridable runs before the data object is released, so m_lpDataObject is still valid
    // inside it.
    OnDragLeave(CWnd::FromHandle(m_hWnd));
    if (m_lpDataObject) {
        m_lpDataObject->Release();
        m_lpDataObject = nullptr;
    }
    return S_OK;
}

STDMETHODIMP COleDropTarget::Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
    if (!effect) return E_INVALIDARG;
    DWORD allowed = *effect;
    COleDataObject wrapped;
    wrapped.Attach(data, FALSE);
    CWnd* wnd = CWnd::FromHandle(m_hWnd);
    CPoint point = ClientPoint(pt);
    // the effect a drop gets is what the last move over the window would give
    DROPEFFECT chosen = Filter(OnDragOver(wnd, &wrapped, keys, point), allowed) & ~static_cast<DWORD>(DROPEFFECT_SCROLL);
    // OnDropEx gets first say and sees both the chosen effect and the full allowed set.
    DROPEFFECT ex = OnDropEx(wnd, &wrapped, chosen, allowed, point);
    if (ex != static_cast<DROPEFFECT>(-1)) {
        chosen = ex;
    } else if (chosen != DROPEFFECT_NONE) {
        // A failed OnDrop is reported to the source as no effect, so a move source does not delete
        // its data.
        if (!OnDrop(wnd, &wrapped, chosen, point)) chosen = DROPEFFECT_NONE;
    } else {
        // Nothing was accepted, so the derived class gets the leave call and can clear its drag
        // feedback.
        OnDragLeave(wnd);
    }
    // A drop ends the drag without a DragLeave, so the reference taken in DragEnter is given up
    // here as well.
    if (m_lpDataObject) {
        m_lpDataObject->Release();
        m_lpDataObject = nullptr;
    }
    *effect = chosen;
    return S_OK;
}
