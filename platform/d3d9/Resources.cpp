// Surfaces and textures of the software device.

#include "platform/d3d9/DeviceInternal.h"

#include "platform/core/LargePages.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace vek::d3d9::detail {
namespace {

// Surfaces from this size up are mapped on their own (a 1080p frame is 8 MB).
constexpr size_t kSurfaceOwnPagesFrom = 256 * 1024;
// Mappings are rounded up to whole pages of this size: 300032 bytes become 303104, which is 74
// pages.
constexpr size_t kPageSize = 4096;

} // namespace

// ------------------------------------------------------------------ DeviceChild

DeviceChild::DeviceChild(Device* device, bool defaultPool) : m_device(device), m_defaultPool(defaultPool) {
    // The destructor makes the matching call with false, so a default pool object is tracked by
    // the device for exactly its own lifetime.
    if (m_defaultPool) m_device->TrackDefaultPool(this, true);
}

DeviceChild::~DeviceChild() {
    if (m_defaultPool) m_device->TrackDefaultPool(this, false);
}

// The first public reference also takes one on the device, so the device outlives whatever a
// caller still holds. The count may rise from 0 again while a binding keeps the object alive.
ULONG DeviceChild::AddRefPublic() {
    std::lock_guard<std::recursive_mutex> guard(m_device->Lock());
    if (m_public++ == 0) m_device->AddRef();
    return m_public;
}

ULONG DeviceChild::ReleasePublic() {
    // Copied out because the object may be gone by the time the device is released below.
    Device* device = m_device;
    ULONG left = 0;
    bool destroy = false;
    {
        // The guard's scope must end before the release below: the mutex belongs to the device,
        // and that release may be the last one.
        std::lock_guard<std::recursive_mutex> guard(device->Lock());
        if (m_public == 0) return 0; // a caller released more than it held
        left = --m_public;
        // A bound object survives its last public release; Unbind deletes it later.
        destroy = left == 0 && m_bind == 0;
    }
    // The order matters: the destructor still calls into the device, so the object goes first and
    // its reference on the device after it.
    if (left == 0) {
        if (destroy) delete this;
        device->Release();
    }
    return left;
}

// A binding keeps the object alive without a public reference. Unlike AddRefPublic it takes no
// lock and no reference on the device.
void DeviceChild::Bind() {
    ++m_bind;
}

void DeviceChild::Unbind() {
    // Deletes only when callers hold nothing either. The device is not released here, since
    // ReleasePublic did that when the public count reached 0.
    if (--m_bind == 0 && m_public == 0) delete this;
}

// ------------------------------------------------------------------ Surface

void Surface::FreeBits::operator()(uint8_t* p) const {
    // `mapped` is the length of the mapping, which munmap needs; 0 marks memory that came from
    // aligned_alloc.
    if (mapped)
        munmap(p, mapped);
    else
        std::free(p);
    if (file >= 0) close(file);
}

// The surface has no pixels until Allocate succeeds. An unknown format leaves m_format null, and
// Allocate then refuses.
Surface::Surface(Device* device, const D3DSURFACE_DESC& desc, bool lockable, Container container,
                 IUnknown* containerObject, UINT level)
    : m_device(device), m_desc(desc), m_format(FindFormat(desc.Format)), m_lockable(lockable),
      m_container(container), m_containerObject(containerObject), m_level(level) {}

Surface::~Surface() {
    // A DC that was never released is taken down here, and what was drawn into it is not copied
    // back. The old bitmap goes in first, because GDI does not delete a bitmap that is still
    // selected into a DC.
    if (m_dc) {
        SelectObject(m_dc, m_oldBitmap);
        DeleteDC(m_dc);
        DeleteObject(m_dib);
    }
}

// The pixels, pitch and sizes are replaced only once the new memory is there, so a failure leaves
// the old ones as they were. Reallocate relies on this.
bool Surface::Allocate() {
    if (!m_format) return false;
    // The video is scaled into a back buffer: its rows keep room for what the
    // scaler writes past their end, so that it writes there in place.
    const SurfaceLayout layout =
        ComputeLayout(*m_format, m_desc.Width, m_desc.Height, IsBackBuffer() ? kScalerRowOverrun : 0);
    // aligned_alloc wants a size that is a multiple of its alignment: 1000 bytes become 1024.
    const size_t size = (layout.size + 63) / 64 * 64;
    // A large surface gets pages of its own, zero as the system hands them
    // out: they take memory only where something is written. A frame-sized
    // layer texture holds a line of text, and its copies only what changed:
    // textures keep small pages. Video surfaces and back buffers are written
    // all over (a back buffer as far as the window reaches) and get large ones,
    // except that a back buffer lies in a file the display server reads the
    // window's picture from.
    int file = -1;
    if (size >= kSurfaceOwnPagesFrom) {
        const size_t bytes = (size + kPageSize - 1) / kPageSize * kPageSize;
        // the display server reads a presented picture from the file without a copy
        void* mapped = IsBackBuffer() ? core::MapFileMemory("vek-backbuffer", bytes, &file) : nullptr;
        // A back buffer whose file mapping failed also comes through here and is mapped like a
        // surface that is not shown.
        if (!mapped && !IsTextureLevel() && bytes >= core::kLargePageBytes) {
            mapped = core::MapLargePages(bytes);
        } else if (!mapped) {
            mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            // mmap reports failure as MAP_FAILED, which is not null; turned into null so that one
            // check below serves all three ways of mapping.
            if (mapped == MAP_FAILED) mapped = nullptr;
        }
        if (!mapped) return false;
        // The deleter gets the length rounded to pages, as that is what has to be unmapped. The
        // assignment also frees the pixels held before.
        m_bits = std::unique_ptr<uint8_t, FreeBits>(static_cast<uint8_t*>(mapped), FreeBits{bytes, file});
        if (file >= 0) core::FaultInAhead(m_bits, m_bits.get(), bytes); // before the first picture
    } else {
        // A size of 0 still asks for 64 bytes, so that null can only mean a failed allocation.
        auto* bits = static_cast<uint8_t*>(std::aligned_alloc(64, size ? size : 64));
        if (!bits) return false;
        // Mapped pages arrive zeroed but heap memory does not; this gives small surfaces the same
        // black or empty start.
        std::memset(bits, 0, size);
        m_bits = std::unique_ptr<uint8_t, FreeBits>(bits, FreeBits{});
    }
    m_pitch = layout.pitch;
    m_size = layout.size;
    // The size rounded to 64 is what View reports as the memory at its pixels; the rest of the
    // last mapped page is not counted.
    m_bytes = size;
    return true;
}

// Allocate reads the description and format from the members, so they are set first and put back
// if it fails; the old pixels then stay in use. On success the new memory is zero and the old
// picture is not carried over.
bool Surface::Reallocate(const D3DSURFACE_DESC& desc, bool lockable) {
    const D3DSURFACE_DESC old = m_desc;
    m_desc = desc;
    m_format = FindFormat(desc.Format);
    if (!Allocate()) {
        m_desc = old;
        m_format = FindFormat(old.Format);
        return false;
    }
    m_lockable = lockable;
    return true;
}

// Only texture levels keep a changed rectangle; for other surfaces this does nothing.
void Surface::NoteWritten(const RECT& rect) {
    if (Texture* texture = OwnerTexture()) texture->MarkDirty(rect, m_level);
}

SurfaceView Surface::View() const {
    // The view borrows the pixels: it is valid until the surface is reallocated or destroyed.
    return SurfaceView{m_format, m_bits.get(), m_pitch, m_desc.Width, m_desc.Height, m_bytes, IsBackBuffer()};
}

Texture* Surface::OwnerTexture() const {
    // The cast goes back through the interface that Texture::Allocate passed in, so that the
    // pointer is adjusted correctly from IUnknown to the class.
    return m_container == Container::Texture
               ? static_cast<Texture*>(static_cast<IDirect3DTexture9*>(m_containerObject))
               : nullptr;
}

// The object whose counts keep this surface alive: its texture, its swap chain's counter, or the
// one given through SetCounter.
DeviceChild* Surface::Counter() const {
    switch (m_container) {
    case Container::Texture:
        return OwnerTexture();
    case Container::SwapChain:
        return static_cast<SwapChain*>(static_cast<IDirect3DSwapChain9Ex*>(m_containerObject))->Counter();
    case Container::None:
        return m_counter;
    }
    return nullptr;
}

STDMETHODIMP Surface::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == IID_IDirect3DSurface9) {
        *ppv = static_cast<IDirect3DSurface9*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) Surface::AddRef() {
    // A surface has no count of its own. A reference to one level of a texture holds the whole
    // texture, and the count returned is the container's.
    if (m_containerObject) return m_containerObject->AddRef();
    return m_counter->AddRefPublic();
}

STDMETHODIMP_(ULONG) Surface::Release() {
    // This may destroy the container and this surface with it, so no member may be touched
    // afterwards.
    if (m_containerObject) return m_containerObject->Release();
    return m_counter->ReleasePublic();
}

STDMETHODIMP Surface::GetDevice(IDirect3DDevice9** ppDevice) {
    if (!ppDevice) return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *ppDevice = m_device;
    return D3D_OK;
}

STDMETHODIMP Surface::SetPrivateData(REFGUID, const void*, DWORD, DWORD) {
    // Private data is never stored, so the two methods below always report that nothing was found.
    return D3DERR_INVALIDCALL;
}

STDMETHODIMP Surface::GetPrivateData(REFGUID, void*, DWORD*) {
    return D3DERR_NOTFOUND;
}

STDMETHODIMP Surface::FreePrivateData(REFGUID) {
    return D3DERR_NOTFOUND;
}

STDMETHODIMP_(DWORD) Surface::SetPriority(DWORD PriorityNew) {
    std::lock_guard<std::recursive_mutex> guard(m_device->Lock());
    return std::exchange(m_priority, PriorityNew);
}

STDMETHODIMP_(DWORD) Surface::GetPriority() {
    std::lock_guard<std::recursive_mutex> guard(m_device->Lock());
    return m_priority;
}

STDMETHODIMP Surface::GetContainer(REFIID riid, void** ppContainer) {
    if (!ppContainer) return D3DERR_INVALIDCALL;
    *ppContainer = nullptr;
    // QueryInterface adds the reference that the caller gets. A surface without a container
    // answers with the device instead.
    if (m_containerObject) return m_containerObject->QueryInterface(riid, ppContainer);
    return m_device->QueryInterface(riid, ppContainer);
}

STDMETHODIMP Surface::GetDesc(D3DSURFACE_DESC* pDesc) {
    if (!pDesc) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_device->Lock());
    *pDesc = m_desc;
    return D3D_OK;
}

STDMETHODIMP Surface::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    if (!pLockedRect) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_device->Lock());
    // Cleared before the checks, so a refused lock leaves a null pointer and not an old one.
    pLockedRect->pBits = nullptr;
    pLockedRect->Pitch = 0;
    if (!m_lockable || Busy()) return D3DERR_INVALIDCALL;
    RECT r = Bounds();
    if (pRect) {
        r = *pRect;
        if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
            r.right > static_cast<LONG>(m_desc.Width) || r.bottom > static_cast<LONG>(m_desc.Height))
            return D3DERR_INVALIDCALL;
        // Video formats lock whole chroma samples.
        if (m_format->layout == Layout::Packed422 && (r.left & 1)) return D3DERR_INVALIDCALL;
        // The OR tests both for oddness at once: left 2 and top 3 give 3, which is odd and
        // refused; left 2 and top 4 give 6 and pass. The right and bottom edges are not tested.
        if ((m_format->layout == Layout::Planar420 || m_format->layout == Layout::SemiPlanar420) &&
            ((r.left | r.top) & 1))
            return D3DERR_INVALIDCALL;
    }
    // The caller gets a pointer into the surface itself, with no copy. With a pitch of 7680 and 4
    // bytes per pixel, left 10 and top 2 start at byte 2 * 7680 + 40 = 15400.
    uint8_t* bits = m_bits.get() + static_cast<ptrdiff_t>(r.top) * m_pitch;
    bits += static_cast<ptrdiff_t>(r.left) * m_format->bytesPerPixel;
    pLockedRect->pBits = bits;
    pLockedRect->Pitch = m_pitch;
    m_locked = true;
    // UnlockRect is given no rectangle, so the change is recorded here, before the caller has
    // written anything.
    if (Texture* texture = OwnerTexture(); texture && !(Flags & (D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE)))
        texture->MarkDirty(r, m_level);
    return D3D_OK;
}

STDMETHODIMP Surface::UnlockRect() {
    std::lock_guard<std::recursive_mutex> guard(m_device->Lock());
    if (!m_locked) return D3DERR_INVALIDCALL;
    m_locked = false;
    return D3D_OK;
}

STDMETHODIMP Surface::GetDC(HDC* phdc) {
    if (!phdc) return D3DERR_INVALIDCALL;
    *phdc = nullptr;
    std::lock_guard<std::recursive_mutex> guard(m_device->Lock());
    if (Busy()) return D3DERR_INVALIDCALL;
    // The copies to and from the DIB are plain row copies, so only formats with the same 32-bit
    // pixels are accepted.
    if (m_desc.Format != D3DFMT_X8R8G8B8 && m_desc.Format != D3DFMT_A8R8G8B8) return D3DERR_INVALIDCALL;
    // GDI draws into a DIB section of its own; ReleaseDC copies it back.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(m_desc.Width);
    // A negative height makes the DIB top-down, so its row y is row y of the surface.
    info.bmiHeader.biHeight = -static_cast<LONG>(m_desc.Height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* dibBits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &dibBits, nullptr, 0);
    if (!dib || !dibBits) return D3DERR_INVALIDCALL;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) {
        DeleteObject(dib);
        return D3DERR_INVALIDCALL;
    }
    // Rows of a 32-bit DIB follow each other without padding, while the surface steps by its own
    // pitch; hence a copy row by row.
    const size_t row = static_cast<size_t>(m_desc.Width) * 4;
    for (UINT y = 0; y < m_desc.Height; ++y)
        std::memcpy(static_cast<uint8_t*>(dibBits) + y * row, m_bits.get() + static_cast<size_t>(y) * m_pitch,
                    row);
    // The members are set only after everything has succeeded, so a failed GetDC leaves nothing
    // for ReleaseDC or the destructor to undo.
    m_oldBitmap = SelectObject(dc, dib);
    m_dc = dc;
    m_dib = dib;
    m_dibBits = dibBits;
    *phdc = dc;
    // What GDI will draw is not known, so the whole level counts as changed.
    if (Texture* texture = OwnerTexture()) texture->MarkDirty(Bounds(), m_level);
    return D3D_OK;
}

STDMETHODIMP Surface::ReleaseDC(HDC hdc) {
    std::lock_guard<std::recursive_mutex> guard(m_device->Lock());
    if (!m_dc || hdc != m_dc) return D3DERR_INVALIDCALL;
    // GDI may hold drawing calls back in a batch; they must reach the DIB before its memory is
    // read directly.
    GdiFlush();
    const size_t row = static_cast<size_t>(m_desc.Width) * 4;
    for (UINT y = 0; y < m_desc.Height; ++y)
        std::memcpy(m_bits.get() + static_cast<size_t>(y) * m_pitch,
                    static_cast<uint8_t*>(m_dibBits) + y * row, row);
    SelectObject(m_dc, m_oldBitmap);
    DeleteDC(m_dc);
    DeleteObject(m_dib);
    // With m_dc null a second ReleaseDC is refused and the destructor does not free the handles
    // again.
    m_dc = nullptr;
    m_dib = nullptr;
    m_oldBitmap = nullptr;
    m_dibBits = nullptr;
    return D3D_OK;
}

StandaloneSurface::StandaloneSurface(Device* device, const D3DSURFACE_DESC& desc, bool lockable)
    : DeviceChild(device, desc.Pool == D3DPOOL_DEFAULT),
      m_surface(device, desc, lockable, Surface::Container::None, nullptr, 0) {
    // The surface has no container, so its AddRef and Release must count on this object.
    m_surface.SetCounter(this);
}

// ------------------------------------------------------------------ Texture

namespace {

// Counts the halvings of the longer side down to 1, plus the first level: 1920 by 1080 takes 10
// halvings and has 11 levels.
UINT FullChain(UINT width, UINT height) {
    UINT levels = 1;
    for (UINT size = std::max(width, height); size > 1; size >>= 1)
        ++levels;
    return levels;
}

} // namespace

Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                 D3DPOOL pool)
    : DeviceChild(device, pool == D3DPOOL_DEFAULT), m_usage(usage), m_format(format), m_pool(pool),
      m_width(width), m_height(height) {
    const UINT full = FullChain(width, height);
    // Zero asks for the full chain, and a longer one is cut to it: a 256 by 64 texture asked for
    // 12 levels gets 9.
    m_levelCount = (levels == 0 || levels > full) ? full : levels;
    m_dirty = RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
}

bool Texture::Allocate() {
    // Textures in the default pool are the device's own memory: the CPU
    // reaches them only when they are dynamic.
    const bool lockable = m_pool != D3DPOOL_DEFAULT || (m_usage & D3DUSAGE_DYNAMIC);
    for (UINT level = 0; level < m_levelCount; ++level) {
        D3DSURFACE_DESC desc{};
        desc.Format = m_format;
        desc.Type = D3DRTYPE_SURFACE;
        desc.Usage = m_usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP);
        desc.Pool = m_pool;
        desc.MultiSampleType = D3DMULTISAMPLE_NONE;
        // The shorter side reaches 0 first and is held at 1: level 7 of a 256 by 64 texture is 2
        // by 1.
        desc.Width = std::max(1u, m_width >> level);
        desc.Height = std::max(1u, m_height >> level);
        auto surface = std::unique_ptr<Surface>(
            new (std::nothrow) Surface(m_device, desc, lockable, Surface::Container::Texture,
                                       static_cast<IDirect3DTexture9*>(this), level));
        // Levels made before a failure stay in the list and are freed with the texture.
        if (!surface || !surface->Allocate()) return false;
        m_levels.push_back(std::move(surface));
    }
    return true;
}

STDMETHODIMP Texture::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == IID_IDirect3DBaseTexture9 ||
        riid == IID_IDirect3DTexture9) {
        *ppv = static_cast<IDirect3DTexture9*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP Texture::GetDevice(IDirect3DDevice9** ppDevice) {
    if (!ppDevice) return D3DERR_INVALIDCALL;
    m_device->AddRef();
    *ppDevice = m_device;
    return D3D_OK;
}

STDMETHODIMP_(DWORD) Texture::SetPriority(DWORD PriorityNew) {
    std::lock_guard<std::recursive_mutex> guard(m_device->Lock());
    return std::exchange(m_priority, PriorityNew);
}

STDMETHODIMP_(DWORD) Texture::GetPriority() {
    std::lock_guard<std::recursive_mutex> guard(m_device->Lock());
    return m_priority;
}

STDMETHODIMP_(DWORD) Texture::SetLOD(DWORD LODNew) {
    std::lock_guard<std::recursive_mutex> guard(m_device->Lock());
    if (m_pool != D3DPOOL_MANAGED) return 0; // only managed textures have a level of detail
    const DWORD old = m_lod;
    // Held to the last level: 20 on a texture of 9 levels is stored as 8.
    m_lod = std::min<DWORD>(LODNew, m_levelCount - 1);
    return old;
}

STDMETHODIMP_(DWORD) Texture::GetLOD() {
    std::lock_guard<std::recursive_mutex> guard(m_device->Lock());
    return m_lod;
}

STDMETHODIMP_(DWORD) Texture::GetLevelCount() {
    return m_levelCount;
}

STDMETHODIMP Texture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType) {
    if (FilterType == D3DTEXF_NONE) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_device->Lock());
    m_autoGenFilter = FilterType;
    return D3D_OK;
}

STDMETHODIMP_(D3DTEXTUREFILTERTYPE) Texture::GetAutoGenFilterType() {
    std::lock_guard<std::recursive_mutex> guard(m_device->Lock());
    return m_autoGenFilter;
}

STDMETHODIMP Texture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
    if (Level >= m_levels.size()) return D3DERR_INVALIDCALL;
    return m_levels[Level]->GetDesc(pDesc);
}

STDMETHODIMP Texture::GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) {
    if (!ppSurfaceLevel) return D3DERR_INVALIDCALL;
    *ppSurfaceLevel = nullptr;
    if (Level >= m_levels.size()) return D3DERR_INVALIDCALL;
    // The level passes this on to the texture, which therefore stays alive while the caller holds
    // the level.
    m_levels[Level]->AddRef();
    *ppSurfaceLevel = m_levels[Level].get();
    return D3D_OK;
}

STDMETHODIMP Texture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    if (Level >= m_levels.size()) return D3DERR_INVALIDCALL;
    return m_levels[Level]->LockRect(pLockedRect, pRect, Flags);
}

STDMETHODIMP Texture::UnlockRect(UINT Level) {
    if (Level >= m_levels.size()) return D3DERR_INVALIDCALL;
    return m_levels[Level]->UnlockRect();
}

STDMETHODIMP Texture::AddDirtyRect(const RECT* pDirtyRect) {
    std::lock_guard<std::recursive_mutex> guard(m_device->Lock());
    RECT whole{0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)};
    if (pDirtyRect) {
        const RECT& r = *pDirtyRect;
        if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > whole.right ||
            r.bottom > whole.bottom)
            return D3DERR_INVALIDCALL;
        MarkDirty(r, 0);
    } else {
        MarkDirty(whole, 0);
    }
    return D3D_OK;
}

// Changes on all levels are gathered in one rectangle in level 0 coordinates: 10,10 to 20,20 on
// level 2 becomes 40,40 to 80,80.
void Texture::MarkDirty(const RECT& levelRect, UINT level) {
    RECT r{levelRect.left << level, levelRect.top << level, levelRect.right << level,
           levelRect.bottom << level};
    // Scaling up can overshoot where a side was held at 1 pixel: level 7 of a texture 64 high
    // gives a bottom of 128, which is cut to 64.
    r.right = std::min<LONG>(r.right, static_cast<LONG>(m_width));
    r.bottom = std::min<LONG>(r.bottom, static_cast<LONG>(m_height));
    // After TakeDirty the old rectangle is still in m_dirty; it must be replaced here, not joined.
    if (!m_hasDirty) {
        m_dirty = r;
        m_hasDirty = true;
        return;
    }
    // One bounding box is kept, so it may cover unchanged pixels: 0,0 to 10,10 joined with 90,90
    // to 100,100 gives 0,0 to 100,100.
    m_dirty.left = std::min(m_dirty.left, r.left);
    m_dirty.top = std::min(m_dirty.top, r.top);
    m_dirty.right = std::max(m_dirty.right, r.right);
    m_dirty.bottom = std::max(m_dirty.bottom, r.bottom);
}

// Hands the gathered rectangle over once and starts afresh; when nothing has changed, `rect` is
// left untouched.
bool Texture::TakeDirty(RECT& rect) {
    if (!m_hasDirty) return false;
    rect = m_dirty;
    m_hasDirty = false;
    return true;
}

} // namespace vek::d3d9::detail
