// The class library's drawing classes: temporary objects for handles
// (FromHandle), the window device contexts and fonts by point size.

#include "platform/ui/Afx.h"

#include <map>
#include <memory>
#include <vector>

namespace vek::ui::detail {
namespace {

struct TempObjects {
    // Keyed by handle value: asking again for the same handle and a fitting type gives the same
    // wrapper until ClearTempDCs.
    std::map<HGDIOBJ, std::unique_ptr<CGdiObject>> objects;
    std::map<HDC, std::unique_ptr<CDC>> dcs;
};
TempObjects& Temps() {
    // Each thread has its own table, so a temporary wrapper belongs to the thread that asked for
    // it.
    thread_local TempObjects t;
    return t;
}

template <class T> T* TempObject(HGDIOBJ h) {
    if (!h) return nullptr;
    auto& objs = Temps().objects;
    auto it = objs.find(h);
    if (it != objs.end())
        if (T* t = dynamic_cast<T*>(it->second.get())) return t;
    auto obj = std::make_unique<T>();
    obj->m_hObject = h;
    T* raw = obj.get();
    // The cached wrapper is of another type, as when SelectStockObject stored a plain CGdiObject
    // and CFont::FromHandle now asks for that handle. It is detached before the assignment below
    // destroys it, or its destructor would delete the handle. Pointers to the old wrapper end
    // here.
    if (it != objs.end()) it->second->Detach();
    objs[h] = std::move(obj);
    return raw;
}

} // namespace

// Ends the pointers that FromHandle, TempDC and the typed SelectObject calls gave out on this
// thread, so none may be kept across this call.
void ClearTempDCs() {
    auto& t = Temps();
    for (auto& [h, o] : t.objects) o->Detach(); // temporaries own nothing
    t.objects.clear();
    for (auto& [h, d] : t.dcs) d->Detach();
    t.dcs.clear();
}

} // namespace vek::ui::detail

using vek::ui::detail::TempObject;

CDC* CWnd::TempDC(HDC dc) {
    if (!dc) return nullptr;
    auto& dcs = vek::ui::detail::Temps().dcs;
    auto it = dcs.find(dc);
    if (it != dcs.end()) return it->second.get();
    auto d = std::make_unique<CDC>();
    // Attach leaves m_owned false, so destroying the wrapper does not delete the DC.
    d->Attach(dc);
    CDC* raw = d.get();
    dcs[dc] = std::move(d);
    return raw;
}

CFont* CFont::FromHandle(HFONT font) {
    return TempObject<CFont>(font);
}
CBrush* CBrush::FromHandle(HBRUSH brush) {
    return TempObject<CBrush>(brush);
}
CPen* CPen::FromHandle(HPEN pen) {
    return TempObject<CPen>(pen);
}
CBitmap* CBitmap::FromHandle(HBITMAP bitmap) {
    return TempObject<CBitmap>(bitmap);
}

CGdiObject* CDC::SelectStockObject(int index) {
    HGDIOBJ old = ::SelectObject(m_hDC, ::GetStockObject(index));
    return TempObject<CGdiObject>(old);
}

BOOL CFont::CreatePointFont(int pointSize, LPCWSTR face, CDC* dc) {
    LOGFONTW lf{};
    int dpi = 96;
    if (dc && dc->m_hDC) dpi = ::GetDeviceCaps(dc->m_hDC, LOGPIXELSY);
    if (dpi <= 0) dpi = 96;
    // 720 is 72 points per inch times ten: a pointSize of 90 (9 points) at 96 dpi gives -12. The
    // negative sign asks for character height instead of cell height.
    lf.lfHeight = -MulDiv(pointSize, dpi, 720);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    if (face) {
        // A long name is cut to LF_FACESIZE - 1 characters, and the zeroed structure supplies the
        // terminator.
        size_t n = std::min<size_t>(wcslen(face), LF_FACESIZE - 1);
        std::wmemcpy(lf.lfFaceName, face, n);
    }
    return CreateFontIndirect(&lf);
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int w, int h) {
    DeleteObject();
    m_hObject = ::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, w, h);
    return m_hObject != nullptr;
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
    ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->m_hObject : nullptr), redraw);
}

CFont* CWnd::GetFont() const {
    return CFont::FromHandle(reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
    Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC() {
    // Detached first so that ~CDC finds no handle; EndPaint gives the DC back.
    Detach();
    ::EndPaint(m_hWnd, &m_ps);
}

CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
    // For a null wnd this is GetDC(nullptr), the DC of the screen.
    Attach(::GetDC(m_hWnd));
}

CClientDC::~CClientDC() {
    HDC dc = Detach();
    // Skipped when GetDC failed, since Attach refused the null handle.
    if (dc) ::ReleaseDC(m_hWnd, dc);
}

CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
    Attach(::GetWindowDC(m_hWnd));
}

CWindowDC::~CWindowDC() {
    HDC dc = Detach();
    if (dc) ::ReleaseDC(m_hWnd, dc);
}
