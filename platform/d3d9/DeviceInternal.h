/*
 * Presents a Direct3D 9 implementation that works on ordinary memory: the classes carry the COM
 * interfaces an application calls, and the pixels lie in buffers owned by surfaces. Direct3D9
 * lists the adapters and makes a Device; the device makes textures, standalone surfaces and swap
 * chains, and keeps the state that later calls read. A present goes from a swap chain's back
 * buffer to a window, which may keep the buffer's memory as its picture. An object that can be
 * bound to the device derives from DeviceChild or is embedded in one, while the implicit swap
 * chain belongs to the device directly. Methods grouped under a note that the device lock is held
 * rely on their caller to have taken it.
 */
#pragma once
// The software device's objects: the Direct3D object with its adapters, the
// device, its surfaces, textures and swap chains.
//
// Reference counting follows Direct3D 9: a resource with public references
// holds one reference on its device, so the device outlives every resource
// its callers hold; surfaces of a texture or of a swap chain count on their
// container; the implicit swap chain and its back buffers count on the
// device. What the device itself holds (the render target, the textures of
// the stages) it holds by "binding", which does not keep the device alive: a
// resource goes away when it has neither public references nor bindings.
// Every count and every piece of state is guarded by the device's lock.

#include "platform/d3d9/D3D9Layer.h"
#include "platform/d3d9/Formats.h"
#include "platform/d3d9/PixelOps.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vek::user {
// Declared but not defined, which is enough because this header merely holds it through a
// shared_ptr; code that creates or reads a picture needs the full type.
struct WindowPicture;
}

namespace vek::d3d9::detail {

// Surfaces, textures and chains point to each other and to the device, so these names are needed
// before their definitions.
class Device;
class Texture;
class SwapChain;

// A plain record of one monitor. Its position in the vector that Direct3D9 keeps is the adapter
// number applications pass in, so the order carries meaning.
struct Adapter {
    HMONITOR monitor = nullptr;
    RECT rect{};
    UINT bitsPerPixel = 32;
    UINT refresh = 60;
    std::string deviceName; // "\\.\DISPLAY1"
};
// The monitors of the window layer as adapters, the primary first.
std::vector<Adapter> EnumerateAdapters();
D3DFORMAT AdapterFormat(const Adapter& adapter);
D3DCAPS9 CapsFor(UINT adapter);

// Counting for objects the device may hold by binding (see the file comment).
class DeviceChild {
public:
    // Whether the object lies in the default pool is settled here for good. Direct3D 9 makes an
    // ordinary Reset fail while an application still holds default-pool resources, which is why
    // the device has to know of them.
    DeviceChild(Device* device, bool defaultPool);
    // Virtual because the counting lives in this base: an object that ends through a DeviceChild
    // pointer must still run the derived destructor, which frees the surfaces inside it.
    virtual ~DeviceChild();
    // Counts describe one object at one address, and others keep raw pointers to it, so a copy
    // would have references nobody took.
    DeviceChild(const DeviceChild&) = delete;
    DeviceChild& operator=(const DeviceChild&) = delete;

    // Applications reach these two without holding the device lock, as Texture::AddRef and Release
    // pass their calls straight on; that sets them apart from Bind and Unbind below.
    ULONG AddRefPublic();
    ULONG ReleasePublic();
    // Device lock held.
    void Bind();
    // The object may be gone when this returns, so don't touch it afterwards. For example, a
    // texture with one public reference is set on a stage (public 1, bound 1), then released (0,
    // 1) and lives on; clearing the stage brings (0, 0) and ends it.
    void Unbind();
    // Leaves bindings out on purpose: a texture that merely sits on a stage answers false,
    // although it is still alive.
    bool HasPublicReferences() const { return m_public > 0; }
    Device* OwnerDevice() const { return m_device; }

protected:
    Device* const m_device;

private:
    // Both counts start at zero, so a new object has no holder until its creator adds a public
    // reference or a binding.
    ULONG m_public = 0;
    // A count and not a flag, because one texture can sit in several slots of the device's
    // m_textures at once and must survive being removed from one of them.
    ULONG m_bind = 0;
    const bool m_defaultPool;
};

// A surface is the COM face of some pixels but has no reference count of its own; calls to AddRef
// and Release have to land on whatever owns it. That is why it isn't a DeviceChild itself and is
// always told its container or counter.
class Surface final : public IDirect3DSurface9 {
public:
    // Decides where references go: None uses m_counter, Texture means a mip level owned by its
    // texture, and SwapChain means a back buffer owned by its chain.
    enum class Container { None, Texture, SwapChain };

    // owner: the object that counts for this surface (null: the surface
    // counts for itself through `self`, which it then owns).
    Surface(Device* device, const D3DSURFACE_DESC& desc, bool lockable, Container container,
            IUnknown* containerObject, UINT level);
    ~Surface();
    // Kept apart from the constructor so that a lack of memory can be reported. Until it succeeds,
    // m_bits is empty and the pitch and sizes are zero, so the surface has no pixels to use.
    bool Allocate(); // false when out of memory
    // For a standalone surface: the counting object (created with it).
    void SetCounter(DeviceChild* counter) { m_counter = counter; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    // Counts on the owner, so a caller that holds one mip level keeps the whole texture alive,
    // with the other levels too.
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IDirect3DResource9
    STDMETHODIMP GetDevice(IDirect3DDevice9** ppDevice) override;
    STDMETHODIMP SetPrivateData(REFGUID refguid, const void* pData, DWORD SizeOfData, DWORD Flags) override;
    STDMETHODIMP GetPrivateData(REFGUID refguid, void* pData, DWORD* pSizeOfData) override;
    STDMETHODIMP FreePrivateData(REFGUID refguid) override;
    STDMETHODIMP_(DWORD) SetPriority(DWORD PriorityNew) override;
    STDMETHODIMP_(DWORD) GetPriority() override;
    // Direct3D uses this call to move a managed resource into video memory early; here the pixels
    // stay in the process's memory, so there is nothing to move.
    STDMETHODIMP_(void) PreLoad() override {}
    STDMETHODIMP_(D3DRESOURCETYPE) GetType() override { return D3DRTYPE_SURFACE; }
    // IDirect3DSurface9
    STDMETHODIMP GetContainer(REFIID riid, void** ppContainer) override;
    STDMETHODIMP GetDesc(D3DSURFACE_DESC* pDesc) override;
    STDMETHODIMP LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    STDMETHODIMP UnlockRect() override;
    STDMETHODIMP GetDC(HDC* phdc) override;
    STDMETHODIMP ReleaseDC(HDC hdc) override;

    // Device lock held for these.
    const D3DSURFACE_DESC& Desc() const { return m_desc; }
    // Dereferences without a check, so a surface must be built with a format that has a FormatInfo
    // entry.
    const FormatInfo& Format() const { return *m_format; }
    SurfaceView View() const;
    // Holds the surface's memory (its pixels stay valid while held, even past
    // a Reallocate or the surface's end): a window that shows them keeps it.
    std::shared_ptr<const void> Memory() const { return m_bits; }
    // A back buffer's memory is a file the display server can map (see
    // Allocate): its descriptor, open while Memory() is held, and where a
    // pixel lies in it. -1 for memory of the process alone.
    int MemoryFile() const {
        // The descriptor travels in the deleter stored beside the memory, so the two can't get out
        // of step. An empty m_bits has no deleter and gives a null pointer here, hence -1; heap
        // memory does have one, whose file keeps its default of -1.
        const FreeBits* free = std::get_deleter<FreeBits>(m_bits);
        return free ? free->file : -1;
    }
    // The pixel must lie inside this surface's memory, since a pointer before its start would wrap
    // to a huge offset. With a pitch of 256 and 4-byte pixels, the pixel 10 across and 2 down from
    // the start is at 2 * 256 + 10 * 4 = 552.
    size_t MemoryOffset(const uint8_t* pixel) const { return static_cast<size_t>(pixel - m_bits.get()); }
    // True while a lock, a device context or an unlocked copy is using the pixels. These three
    // outlast the call that began them, so holding the device lock isn't enough to know that the
    // memory is free to change.
    bool Busy() const { return m_locked || m_dc || m_copying; }
    // A copy that runs without the device lock holds the surface as a lock would.
    void SetCopying(bool copying) { m_copying = copying; }
    // Goes by the usage bit and not by the container, so a level of a render-target texture
    // qualifies just as a standalone target does.
    bool IsRenderTarget() const { return (m_desc.Usage & D3DUSAGE_RENDERTARGET) != 0; }
    bool IsBackBuffer() const { return m_container == Container::SwapChain; }
    bool IsTextureLevel() const { return m_container == Container::Texture; }
    Texture* OwnerTexture() const;
    // A binding must count on some DeviceChild, and the surface isn't one. Keep in mind that the
    // implicit swap chain has no such object (its Counter() is null), as it lives exactly as long
    // as the device keeps it.
    DeviceChild* Counter() const;
    // Right and bottom are exclusive, as usual for RECT: a 640 by 480 surface gives {0, 0, 640,
    // 480}, whose last pixel is (639, 479).
    RECT Bounds() const {
        return RECT{0, 0, static_cast<LONG>(m_desc.Width), static_cast<LONG>(m_desc.Height)};
    }
    // Back buffers are given new memory by Reset.
    bool Reallocate(const D3DSURFACE_DESC& desc, bool lockable);
    // Tells the containing texture that the CPU or a copy wrote here.
    void NoteWritten(const RECT& rect);

private:
    Device* const m_device;
    // Descriptor, format and lockability aren't const because Reallocate changes them in place: a
    // back buffer keeps its address through a Reset, so pointers that callers hold stay good. The
    // container and level are fixed for life.
    D3DSURFACE_DESC m_desc;
    const FormatInfo* m_format;
    bool m_lockable;
    const Container m_container;
    // Typed as IUnknown because it may be a texture or a swap chain; m_container says which, and
    // must be checked before any cast.
    IUnknown* const m_containerObject; // no reference: it owns this surface
    // The mip level within the texture. Texture::MarkDirty needs it to turn a rectangle written
    // here into level-0 pixels.
    const UINT m_level;
    DeviceChild* m_counter = nullptr; // standalone surfaces
    // One deleter type for both kinds of memory, so MemoryFile can ask for it by type. shared_ptr
    // may copy it freely, as it is just two numbers; the memory and the descriptor are released
    // when the last owner calls it.
    struct FreeBits {
        FreeBits() noexcept : mapped(0) {}
        // From here on the descriptor belongs to the memory: whoever passes it in must not close
        // it separately, or the number could by then name another file.
        explicit FreeBits(size_t bytes, int file = -1) noexcept : mapped(bytes), file(file) {}
        size_t mapped; // bytes of a mapping of its own; 0: from the heap
        int file = -1; // the file mapped, closed with the mapping
        // The pointer alone tells neither where the memory came from nor how long it is, so the
        // choice between heap and mapping rests on mapped.
        void operator()(uint8_t* p) const;
    };
    // Shared, so that a window still showing these pixels holds them through Memory() after the
    // surface has taken new memory or ended.
    std::shared_ptr<uint8_t> m_bits; // freed by FreeBits
    // Bytes from one row to the next, an INT as in D3DLOCKED_RECT. Step through rows with this and
    // not with width times pixel size, since rows may be padded.
    INT m_pitch = 0;
    size_t m_size = 0;
    size_t m_bytes = 0; // allocated, m_size rounded up
    // A flag and not a count: a Direct3D 9 surface can't be locked again before it is unlocked.
    bool m_locked = false;
    bool m_copying = false;
    // Non-null while a caller has the device context, which is what Busy() tests; it has to return
    // to null when the context is given back, or the surface would stay busy.
    HDC m_dc = nullptr;
    HBITMAP m_dib = nullptr;
    // The bitmap that was in the context before m_dib was selected. GDI won't delete a bitmap that
    // is still selected, so this one has to go back in first.
    HGDIOBJ m_oldBitmap = nullptr;
    // The pixels of m_dib, which GDI draws into. They are separate from m_bits, so what was drawn
    // has to be carried over to reach the surface.
    void* m_dibBits = nullptr;
    DWORD m_priority = 0;
};

// A surface that stands alone: its counter is itself.
class StandaloneSurface final : public DeviceChild {
public:
    StandaloneSurface(Device* device, const D3DSURFACE_DESC& desc, bool lockable);
    Surface& surface() { return m_surface; }

private:
    // Embedded, so counter and surface are born and destroyed together and the surface must never
    // be deleted by itself. The member is destroyed before the DeviceChild base, so the base is
    // still whole while the surface goes.
    Surface m_surface;
};

// The two bases lie at different addresses within the object, so a Texture pointer changes value
// when converted to either one. Convert through the static types and never through void*, or calls
// would land in the wrong vtable.
class Texture final : public IDirect3DTexture9, public DeviceChild {
public:
    Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
            D3DPOOL pool);
    // Until this has filled m_levels, Levels() is 0 and Level() must not be called, whatever count
    // the constructor was given.
    bool Allocate();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefPublic(); }
    STDMETHODIMP_(ULONG) Release() override { return ReleasePublic(); }
    STDMETHODIMP GetDevice(IDirect3DDevice9** ppDevice) override;
    // Textures store no private data: setting it fails, so reading or freeing a key consistently
    // answers that it isn't there.
    STDMETHODIMP SetPrivateData(REFGUID, const void*, DWORD, DWORD) override { return D3DERR_INVALIDCALL; }
    STDMETHODIMP GetPrivateData(REFGUID, void*, DWORD*) override { return D3DERR_NOTFOUND; }
    STDMETHODIMP FreePrivateData(REFGUID) override { return D3DERR_NOTFOUND; }
    STDMETHODIMP_(DWORD) SetPriority(DWORD PriorityNew) override;
    STDMETHODIMP_(DWORD) GetPriority() override;
    STDMETHODIMP_(void) PreLoad() override {}
    STDMETHODIMP_(D3DRESOURCETYPE) GetType() override { return D3DRTYPE_TEXTURE; }
    STDMETHODIMP_(DWORD) SetLOD(DWORD LODNew) override;
    STDMETHODIMP_(DWORD) GetLOD() override;
    STDMETHODIMP_(DWORD) GetLevelCount() override;
    STDMETHODIMP SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType) override;
    STDMETHODIMP_(D3DTEXTUREFILTERTYPE) GetAutoGenFilterType() override;
    STDMETHODIMP_(void) GenerateMipSubLevels() override {}
    STDMETHODIMP GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    STDMETHODIMP GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) override;
    STDMETHODIMP LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    STDMETHODIMP UnlockRect(UINT Level) override;
    // Lets the application add to the region by hand, in level-0 pixels; by the Direct3D 9 rule a
    // null rectangle stands for the whole texture.
    STDMETHODIMP AddDirtyRect(const RECT* pDirtyRect) override;

    // Device lock held.
    UINT Levels() const { return static_cast<UINT>(m_levels.size()); }
    // No range check: the caller must have compared level with Levels(). The pointer carries no
    // reference and lasts as long as the texture.
    Surface* Level(UINT level) const { return m_levels[level].get(); }
    D3DPOOL Pool() const { return m_pool; }
    DWORD Usage() const { return m_usage; }
    // The region written since the last UpdateTexture, in level-0 pixels.
    void MarkDirty(const RECT& levelRect, UINT level);
    // Check the result before using rect, because m_hasDirty and not the rectangle says whether
    // there is anything to copy.
    bool TakeDirty(RECT& rect);

private:
    // The texture is the sole owner. unique_ptr keeps each surface at a fixed address, which
    // matters as callers hold pointers to the levels.
    std::vector<std::unique_ptr<Surface>> m_levels;
    const DWORD m_usage;
    const D3DFORMAT m_format;
    const D3DPOOL m_pool;
    UINT m_width, m_height, m_levelCount;
    // One rectangle stands for all writes, so separate ones grow it to their bounding box:
    // (0,0,8,8) and (100,100,108,108) become (0,0,108,108). Writes to smaller levels are scaled up
    // first: (1,1,3,3) on level 2 covers (4,4,12,12) on level 0.
    RECT m_dirty{};
    // Starts true, so a new texture counts as written and the first UpdateTexture from it isn't
    // skipped.
    bool m_hasDirty = true;
    DWORD m_lod = 0;
    DWORD m_priority = 0;
    // Linear is the Direct3D 9 default for this setting.
    D3DTEXTUREFILTERTYPE m_autoGenFilter = D3DTEXF_LINEAR;
};

// Used in two ways: the device owns the implicit chain through a unique_ptr, while an additional
// one is embedded in AdditionalSwapChain, which counts for it. The back buffers belong to the
// chain in both cases.
class SwapChain final : public IDirect3DSwapChain9Ex {
public:
    // The implicit chain counts on the device; an additional one on `counter`.
    SwapChain(Device* device, bool implicit);
    ~SwapChain();
    // Creates or re-creates the back buffers for validated parameters.
    HRESULT Configure(const D3DPRESENT_PARAMETERS& params);
    void SetCounter(DeviceChild* counter) { m_counter = counter; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // For callers outside the lock; PresentLocked is the route for code that already holds it.
    // Neither the dirty region nor the flags are passed on there, so showing the picture can't
    // depend on them.
    STDMETHODIMP Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                         const RGNDATA* pDirtyRegion, DWORD dwFlags) override;
    STDMETHODIMP GetFrontBufferData(IDirect3DSurface9* pDestSurface) override;
    STDMETHODIMP GetBackBuffer(UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                               IDirect3DSurface9** ppBackBuffer) override;
    STDMETHODIMP GetRasterStatus(D3DRASTER_STATUS* pRasterStatus) override;
    STDMETHODIMP GetDisplayMode(D3DDISPLAYMODE* pMode) override;
    STDMETHODIMP GetDevice(IDirect3DDevice9** ppDevice) override;
    STDMETHODIMP GetPresentParameters(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    STDMETHODIMP GetLastPresentCount(UINT* pLastPresentCount) override;
    STDMETHODIMP GetPresentStats(D3DPRESENTSTATS* pPresentationStatistics) override;
    STDMETHODIMP GetDisplayModeEx(D3DDISPLAYMODEEX* pMode, D3DDISPLAYROTATION* pRotation) override;

    // Device lock held.
    HRESULT PresentLocked(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride);
    Surface* BackBuffer(UINT index) const;
    // A reference to the live parameters, which change with the next Configure; copy them if they
    // must outlast the lock.
    const D3DPRESENT_PARAMETERS& Params() const { return m_params; }
    DeviceChild* Counter() const { return m_counter; } // null for the implicit chain

private:
    bool ShowInWindow(HWND window, const Surface& buffer, const RECT& source, const RECT& dest, const RECT& client);
    void TakeBackPicture();

    Device* const m_device;
    const bool m_implicit;
    DeviceChild* m_counter = nullptr;
    D3DPRESENT_PARAMETERS m_params{};
    // The back buffer as the window's picture (see ShowInWindow).
    std::shared_ptr<const vek::user::WindowPicture> m_picture;
    // Remembered apart from the parameters, because a present may name another window through
    // hDestWindowOverride, and the picture has to be looked for where it was last given.
    HWND m_pictureWindow = nullptr;
    std::vector<std::unique_ptr<Surface>> m_buffers; // never shrinks: callers may hold them
    // How many of m_buffers are in use. Going from three back buffers to one leaves three surfaces
    // in the vector but a count of 1, so check indexes against this and not against the vector's
    // size.
    UINT m_bufferCount = 0;
    UINT m_presentCount = 0;
};

// Gives an additional chain the counts that SwapChain lacks, in the same way StandaloneSurface
// does for a surface; the chain needs SetCounter to know of this object.
class AdditionalSwapChain final : public DeviceChild {
public:
    explicit AdditionalSwapChain(Device* device);
    SwapChain& chain() { return m_chain; }

private:
    // Embedded, so the chain and its back buffers end together with the counter.
    SwapChain m_chain;
};

// One class serves both the plain and the Ex interface, since IDirect3D9Ex extends IDirect3D9.
// Each device holds a reference to it, so the adapter list outlives the devices that refer to it.
class Direct3D9 final : public IDirect3D9Ex {
public:
    explicit Direct3D9(bool ex);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP RegisterSoftwareDevice(void* pInitializeFunction) override;
    STDMETHODIMP_(UINT) GetAdapterCount() override;
    STDMETHODIMP GetAdapterIdentifier(UINT Adapter, DWORD Flags,
                                      D3DADAPTER_IDENTIFIER9* pIdentifier) override;
    STDMETHODIMP_(UINT) GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override;
    STDMETHODIMP EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) override;
    STDMETHODIMP GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
    STDMETHODIMP CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat,
                                 D3DFORMAT BackBufferFormat, BOOL bWindowed) override;
    STDMETHODIMP CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                                   D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override;
    STDMETHODIMP CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat,
                                            BOOL Windowed, D3DMULTISAMPLE_TYPE MultiSampleType,
                                            DWORD* pQualityLevels) override;
    STDMETHODIMP CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                        D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override;
    STDMETHODIMP CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SourceFormat,
                                             D3DFORMAT TargetFormat) override;
    STDMETHODIMP GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override;
    STDMETHODIMP_(HMONITOR) GetAdapterMonitor(UINT Adapter) override;
    STDMETHODIMP CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                              D3DPRESENT_PARAMETERS* pPresentationParameters,
                              IDirect3DDevice9** ppReturnedDeviceInterface) override;
    STDMETHODIMP_(UINT) GetAdapterModeCountEx(UINT Adapter, const D3DDISPLAYMODEFILTER* pFilter) override;
    STDMETHODIMP EnumAdapterModesEx(UINT Adapter, const D3DDISPLAYMODEFILTER* pFilter, UINT Mode,
                                    D3DDISPLAYMODEEX* pMode) override;
    STDMETHODIMP GetAdapterDisplayModeEx(UINT Adapter, D3DDISPLAYMODEEX* pMode,
                                         D3DDISPLAYROTATION* pRotation) override;
    STDMETHODIMP CreateDeviceEx(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                                D3DPRESENT_PARAMETERS* pPresentationParameters,
                                D3DDISPLAYMODEEX* pFullscreenDisplayMode,
                                IDirect3DDevice9Ex** ppReturnedDeviceInterface) override;
    STDMETHODIMP GetAdapterLUID(UINT Adapter, LUID* pLUID) override;

    const std::vector<Adapter>& Adapters() const { return m_adapters; }
    bool IsEx() const { return m_ex; }

private:
    // Private, so the object can't be put on the stack or deleted from outside; its end has to
    // come from within, by way of Release.
    ~Direct3D9() = default;
    // Takes what CreateDevice and CreateDeviceEx have in common: ex tells them apart, and
    // fullscreenMode is a pointer because the plain call has no such mode to give.
    HRESULT MakeDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params,
                       const D3DDISPLAYMODEEX* fullscreenMode, bool ex, Device** out);
    // The index is unsigned, so one comparison is enough: with two monitors 0 and 1 pass and 2
    // fails, and with an empty list even the default adapter 0 fails.
    bool ValidAdapter(UINT adapter) const { return adapter < m_adapters.size(); }

    // Starts at 1, the reference handed to the creator. Atomic because this object has no lock of
    // its own.
    std::atomic<ULONG> m_ref{1};
    // The class implements the Ex interface either way, so this flag is what remains to tell an
    // object made by Direct3DCreate9 from one made by Direct3DCreate9Ex.
    const bool m_ex;
    std::vector<Adapter> m_adapters;
};

// Checks and completes present parameters as CreateDevice, Reset and
// CreateAdditionalSwapChain do (zero sizes from the window's client area,
// D3DFMT_UNKNOWN as the display format, one back buffer by default).
HRESULT ValidatePresentParameters(D3DPRESENT_PARAMETERS& params, HWND focusWindow, D3DFORMAT displayFormat,
                                  bool ex);

// References to the implicit chain and its back buffers land on the device, so an application that
// has released the device but still holds a back buffer keeps all of it alive. The rest of the
// class is Direct3D state, written by the Set methods and guarded by m_lock.
class Device final : public IDirect3DDevice9Ex {
public:
    Device(Direct3D9* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, bool ex);
    ~Device();
    // Does the part of construction that can fail and so needs an HRESULT. The parameters are
    // const here, so they must have been completed by ValidatePresentParameters first; a zero
    // width would no longer be filled in.
    HRESULT Init(const D3DPRESENT_PARAMETERS& params);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IDirect3DDevice9
    STDMETHODIMP TestCooperativeLevel() override;
    // The order of these declarations has no effect on callers: the vtable slots come from the
    // interface, and override makes a signature that doesn't match it fail to compile.
    STDMETHODIMP_(UINT) GetAvailableTextureMem() override;
    STDMETHODIMP EvictManagedResources() override;
    STDMETHODIMP GetDirect3D(IDirect3D9** ppD3D9) override;
    STDMETHODIMP GetDeviceCaps(D3DCAPS9* pCaps) override;
    STDMETHODIMP GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override;
    STDMETHODIMP GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override;
    STDMETHODIMP SetCursorProperties(UINT XHotSpot, UINT YHotSpot, IDirect3DSurface9* pCursorBitmap) override;
    STDMETHODIMP_(void) SetCursorPosition(int X, int Y, DWORD Flags) override;
    STDMETHODIMP_(BOOL) ShowCursor(BOOL bShow) override;
    STDMETHODIMP CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters,
                                           IDirect3DSwapChain9** pSwapChain) override;
    STDMETHODIMP GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) override;
    STDMETHODIMP_(UINT) GetNumberOfSwapChains() override;
    STDMETHODIMP Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    STDMETHODIMP Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                         const RGNDATA* pDirtyRegion) override;
    STDMETHODIMP GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                               IDirect3DSurface9** ppBackBuffer) override;
    STDMETHODIMP GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus) override;
    STDMETHODIMP SetDialogBoxMode(BOOL bEnableDialogs) override;
    STDMETHODIMP_(void) SetGammaRamp(UINT iSwapChain, DWORD Flags, const D3DGAMMARAMP* pRamp) override;
    STDMETHODIMP_(void) GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) override;
    STDMETHODIMP CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                               D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override;
    STDMETHODIMP CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                     IDirect3DVolumeTexture9**, HANDLE*) override;
    STDMETHODIMP CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture9**,
                                   HANDLE*) override;
    STDMETHODIMP CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9**, HANDLE*) override;
    STDMETHODIMP CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer9**,
                                   HANDLE*) override;
    STDMETHODIMP CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format,
                                    D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, BOOL Lockable,
                                    IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
    STDMETHODIMP CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                           IDirect3DSurface9**, HANDLE*) override;
    STDMETHODIMP UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                               IDirect3DSurface9* pDestinationSurface, const POINT* pDestPoint) override;
    STDMETHODIMP UpdateTexture(IDirect3DBaseTexture9* pSourceTexture,
                               IDirect3DBaseTexture9* pDestinationTexture) override;
    STDMETHODIMP GetRenderTargetData(IDirect3DSurface9* pRenderTarget,
                                     IDirect3DSurface9* pDestSurface) override;
    STDMETHODIMP GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface) override;
    STDMETHODIMP StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                             IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
                             D3DTEXTUREFILTERTYPE Filter) override;
    STDMETHODIMP ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override;
    STDMETHODIMP CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                             IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override;
    STDMETHODIMP SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
    STDMETHODIMP GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
    STDMETHODIMP SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override;
    STDMETHODIMP GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override;
    STDMETHODIMP BeginScene() override;
    STDMETHODIMP EndScene() override;
    STDMETHODIMP Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z,
                       DWORD Stencil) override;
    STDMETHODIMP SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
    STDMETHODIMP GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
    STDMETHODIMP MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
    STDMETHODIMP SetViewport(const D3DVIEWPORT9* pViewport) override;
    STDMETHODIMP GetViewport(D3DVIEWPORT9* pViewport) override;
    STDMETHODIMP SetMaterial(const D3DMATERIAL9* pMaterial) override;
    STDMETHODIMP GetMaterial(D3DMATERIAL9* pMaterial) override;
    STDMETHODIMP SetLight(DWORD Index, const D3DLIGHT9* pLight) override;
    STDMETHODIMP GetLight(DWORD Index, D3DLIGHT9* pLight) override;
    STDMETHODIMP LightEnable(DWORD Index, BOOL Enable) override;
    STDMETHODIMP GetLightEnable(DWORD Index, BOOL* pEnable) override;
    STDMETHODIMP SetClipPlane(DWORD Index, const float* pPlane) override;
    STDMETHODIMP GetClipPlane(DWORD Index, float* pPlane) override;
    STDMETHODIMP SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    STDMETHODIMP GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    STDMETHODIMP CreateStateBlock(D3DSTATEBLOCKTYPE, IDirect3DStateBlock9**) override;
    STDMETHODIMP BeginStateBlock() override;
    STDMETHODIMP EndStateBlock(IDirect3DStateBlock9**) override;
    STDMETHODIMP SetClipStatus(const D3DCLIPSTATUS9* pClipStatus) override;
    STDMETHODIMP GetClipStatus(D3DCLIPSTATUS9* pClipStatus) override;
    STDMETHODIMP GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override;
    STDMETHODIMP SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override;
    STDMETHODIMP GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
    STDMETHODIMP SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
    STDMETHODIMP GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override;
    STDMETHODIMP SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override;
    STDMETHODIMP ValidateDevice(DWORD* pNumPasses) override;
    STDMETHODIMP SetPaletteEntries(UINT PaletteNumber, const PALETTEENTRY* pEntries) override;
    STDMETHODIMP GetPaletteEntries(UINT PaletteNumber, PALETTEENTRY* pEntries) override;
    STDMETHODIMP SetCurrentTexturePalette(UINT PaletteNumber) override;
    STDMETHODIMP GetCurrentTexturePalette(UINT* PaletteNumber) override;
    STDMETHODIMP SetScissorRect(const RECT* pRect) override;
    STDMETHODIMP GetScissorRect(RECT* pRect) override;
    STDMETHODIMP SetSoftwareVertexProcessing(BOOL bSoftware) override;
    STDMETHODIMP_(BOOL) GetSoftwareVertexProcessing() override;
    STDMETHODIMP SetNPatchMode(float nSegments) override;
    STDMETHODIMP_(float) GetNPatchMode() override;
    STDMETHODIMP DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override;
    STDMETHODIMP DrawIndexedPrimitive(D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT) override;
    STDMETHODIMP DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                 const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;
    STDMETHODIMP DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*, D3DFORMAT,
                                        const void*, UINT) override;
    STDMETHODIMP ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer9*, IDirect3DVertexDeclaration9*,
                                 DWORD) override;
    STDMETHODIMP CreateVertexDeclaration(const D3DVERTEXELEMENT9*, IDirect3DVertexDeclaration9**) override;
    STDMETHODIMP SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override;
    STDMETHODIMP GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override;
    STDMETHODIMP SetFVF(DWORD FVF) override;
    STDMETHODIMP GetFVF(DWORD* pFVF) override;
    STDMETHODIMP CreateVertexShader(const DWORD*, IDirect3DVertexShader9**) override;
    STDMETHODIMP SetVertexShader(IDirect3DVertexShader9* pShader) override;
    STDMETHODIMP GetVertexShader(IDirect3DVertexShader9** ppShader) override;
    STDMETHODIMP SetVertexShaderConstantF(UINT, const float*, UINT) override;
    STDMETHODIMP GetVertexShaderConstantF(UINT, float*, UINT) override;
    STDMETHODIMP SetVertexShaderConstantI(UINT, const int*, UINT) override;
    STDMETHODIMP GetVertexShaderConstantI(UINT, int*, UINT) override;
    STDMETHODIMP SetVertexShaderConstantB(UINT, const BOOL*, UINT) override;
    STDMETHODIMP GetVertexShaderConstantB(UINT, BOOL*, UINT) override;
    STDMETHODIMP SetStreamSource(UINT, IDirect3DVertexBuffer9*, UINT, UINT) override;
    STDMETHODIMP GetStreamSource(UINT, IDirect3DVertexBuffer9**, UINT*, UINT*) override;
    STDMETHODIMP SetStreamSourceFreq(UINT, UINT) override;
    STDMETHODIMP GetStreamSourceFreq(UINT, UINT*) override;
    STDMETHODIMP SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
    STDMETHODIMP GetIndices(IDirect3DIndexBuffer9** ppIndexData) override;
    STDMETHODIMP CreatePixelShader(const DWORD*, IDirect3DPixelShader9**) override;
    STDMETHODIMP SetPixelShader(IDirect3DPixelShader9* pShader) override;
    STDMETHODIMP GetPixelShader(IDirect3DPixelShader9** ppShader) override;
    STDMETHODIMP SetPixelShaderConstantF(UINT, const float*, UINT) override;
    STDMETHODIMP GetPixelShaderConstantF(UINT, float*, UINT) override;
    STDMETHODIMP SetPixelShaderConstantI(UINT, const int*, UINT) override;
    STDMETHODIMP GetPixelShaderConstantI(UINT, int*, UINT) override;
    STDMETHODIMP SetPixelShaderConstantB(UINT, const BOOL*, UINT) override;
    STDMETHODIMP GetPixelShaderConstantB(UINT, BOOL*, UINT) override;
    STDMETHODIMP DrawRectPatch(UINT, const float*, const D3DRECTPATCH_INFO*) override;
    STDMETHODIMP DrawTriPatch(UINT, const float*, const D3DTRIPATCH_INFO*) override;
    STDMETHODIMP DeletePatch(UINT) override;
    STDMETHODIMP CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery) override;
    // IDirect3DDevice9Ex
    STDMETHODIMP SetConvolutionMonoKernel(UINT, UINT, float*, float*) override;
    STDMETHODIMP ComposeRects(IDirect3DSurface9*, IDirect3DSurface9*, IDirect3DVertexBuffer9*, UINT,
                              IDirect3DVertexBuffer9*, D3DCOMPOSERECTSOP, int, int) override;
    STDMETHODIMP PresentEx(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                           const RGNDATA* pDirtyRegion, DWORD dwFlags) override;
    STDMETHODIMP GetGPUThreadPriority(INT* pPriority) override;
    STDMETHODIMP SetGPUThreadPriority(INT Priority) override;
    STDMETHODIMP WaitForVBlank(UINT iSwapChain) override;
    STDMETHODIMP CheckResourceResidency(IDirect3DResource9** pResourceArray, UINT32 NumResources) override;
    STDMETHODIMP SetMaximumFrameLatency(UINT MaxLatency) override;
    STDMETHODIMP GetMaximumFrameLatency(UINT* pMaxLatency) override;
    STDMETHODIMP CheckDeviceState(HWND hDestinationWindow) override;
    STDMETHODIMP CreateRenderTargetEx(UINT Width, UINT Height, D3DFORMAT Format,
                                      D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
                                      BOOL Lockable, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle,
                                      DWORD Usage) override;
    STDMETHODIMP CreateOffscreenPlainSurfaceEx(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                               IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle,
                                               DWORD Usage) override;
    STDMETHODIMP CreateDepthStencilSurfaceEx(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                             IDirect3DSurface9**, HANDLE*, DWORD) override;
    STDMETHODIMP ResetEx(D3DPRESENT_PARAMETERS* pPresentationParameters,
                         D3DDISPLAYMODEEX* pFullscreenDisplayMode) override;
    STDMETHODIMP GetDisplayModeEx(UINT iSwapChain, D3DDISPLAYMODEEX* pMode,
                                  D3DDISPLAYROTATION* pRotation) override;

    // ---- for the device's own objects (device lock held unless said) ----
    // A reference unless the device is already being destroyed.
    bool TryAddRef() {
        // A plain increment could revive a device whose last reference is gone and whose
        // destructor is already running. So the count is raised only from a value known not to be
        // zero: 2 becomes 3 and succeeds, 0 stays 0 and fails.
        ULONG n = m_ref.load();
        // When another thread changes the count in between, the exchange fails and puts the
        // current value into n, so the loop tests for zero again before the next try. The weak
        // form may also fail for no reason, which costs just one more round.
        while (n != 0)
            if (m_ref.compare_exchange_weak(n, n + 1)) return true;
        // No reference was taken, so the caller must not release one.
        return false;
    }
    std::recursive_mutex& Lock() { return m_lock; }
    bool IsEx() const { return m_ex; }
    HWND FocusWindow() const { return m_focus; }
    const Adapter& AdapterInfo() const;
    ScalerCache& Scaler() { return m_scaler; }
    // What Present answers in the device's condition (S_OK when it may present).
    HRESULT PresentCondition() const;
    void SetCondition(DeviceCondition condition); // takes the lock
    void TrackDefaultPool(DeviceChild* child, bool add);
    // Creates a standalone surface; the out pointer holds one public reference.
    HRESULT MakeSurface(const D3DSURFACE_DESC& desc, bool lockable, IDirect3DSurface9** out);
    // Surfaces made by other devices or other layers are refused.
    Surface* OwnSurface(IDirect3DSurface9* surface) const;
    // An IDirect3DBaseTexture9 may also be a cube or volume texture, so the pointer can't simply
    // be cast to Texture.
    Texture* OwnTexture(IDirect3DBaseTexture9* texture) const;

private:
    // Shared by Reset and ResetEx, with ex telling which of them called.
    HRESULT ResetInternal(D3DPRESENT_PARAMETERS* params, bool ex);
    void ResetState();
    // Works on a surface already recognised by OwnSurface. Mind the order of bindings when old and
    // new are the same surface: dropping the old one first could take its last count and destroy
    // it before it is bound again.
    void SetRenderTargetInternal(Surface* surface);
    // The stage must be below 16, the size of m_textures, and the same care with the order of
    // bindings applies as for the render target.
    void SetTextureInternal(DWORD stage, Texture* texture);

    // Atomic although other state relies on the lock, because TryAddRef changes it by compare and
    // exchange, and because the lock is itself a member that dies with the device.
    std::atomic<ULONG> m_ref{1};
    // Recursive, because a method that holds it can end up in another that takes it, such as
    // SetCondition or a resource's release.
    std::recursive_mutex m_lock;
    Direct3D9* const m_d3d; // one reference
    // An index into the adapter list of m_d3d, which the reference above keeps alive.
    const UINT m_adapter;
    const D3DDEVTYPE m_type;
    const HWND m_focus;
    const DWORD m_flags;
    const bool m_ex;
    DeviceCondition m_condition = DeviceCondition::Operational;
    // Owned without a reference: the chain counts on the device, so a counted one would form a
    // circle and the device would never end. Declared after m_lock, so the lock still exists when
    // the chain is destroyed.
    std::unique_ptr<SwapChain> m_implicit;
    // Raw pointers without references, so a child has to be taken out with add false before it
    // goes, or the set would keep a dangling address.
    std::set<DeviceChild*> m_defaultPool;
    ScalerCache m_scaler;

    // State.
    Surface* m_renderTarget = nullptr;     // bound
    std::array<Texture*, 16> m_textures{}; // bound
    D3DVIEWPORT9 m_viewport{};
    RECT m_scissor{};
    // Indexed by the state's own number. The highest in Direct3D 9 is D3DRS_BLENDOPALPHA, 209, so
    // they fit, but a larger number from a caller needs a check. The zeros aren't the defaults
    // (D3DRS_CULLMODE starts as D3DCULL_CCW, 3), so those have to be written before use.
    std::array<DWORD, 256> m_renderStates{};
    // Eight stages, with types up to D3DTSS_CONSTANT, 32, used directly as the index; hence 33
    // entries.
    std::array<std::array<DWORD, 33>, 8> m_stageStates{};
    // Types run up to D3DSAMP_DMAPOFFSET, 13, hence 14 entries. Samplers from 256 on must be moved
    // down by 240 to index the array: 256 goes to row 16 and 260 to row 20.
    std::array<std::array<DWORD, 14>, 21> m_samplerStates{}; // 16 pixel samplers, then 256-260
    DWORD m_fvf = 0;
    // A flag is enough, since Direct3D 9 scenes don't nest.
    bool m_inScene = false;
    // A map because the numbers are sparse: D3DTS_VIEW is 2 while D3DTS_WORLD is 256. A key that
    // is absent was never set.
    std::map<DWORD, D3DMATRIX> m_transforms;
    D3DMATERIAL9 m_material{};
    // The BOOL is the light's enabled state, kept with its description so that switching a light
    // off doesn't lose its settings. Applications choose the indexes freely, hence a map.
    std::map<DWORD, std::pair<D3DLIGHT9, BOOL>> m_lights;
    std::map<DWORD, std::array<float, 4>> m_clipPlanes;
    D3DCLIPSTATUS9 m_clipStatus{};
    std::map<UINT, std::array<PALETTEENTRY, 256>> m_palettes;
    UINT m_currentPalette = 0xFFFF;
    BOOL m_softwareVertexProcessing = FALSE;
    float m_nPatchMode = 0.0f;
    D3DGAMMARAMP m_gamma{};
    INT m_gpuPriority = 0;
    // Three frames is the Direct3D 9Ex default.
    UINT m_maxFrameLatency = 3;
};

} // namespace vek::d3d9::detail
