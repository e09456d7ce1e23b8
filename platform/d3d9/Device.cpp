// The software device: life cycle, conditions, states and resource creation.
// Copies and drawing are in DeviceBlit.cpp and DeviceDraw.cpp.

#include "platform/d3d9/DeviceInternal.h"
#include "platform/core/Sync.h"
#include "platform/core/Time.h"
#include "platform/user/WinUser.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace vek::d3d9::detail {
namespace {

// Every device of the process, for the conditions tests bring about.
std::mutex g_devicesMutex;
// A function-local static is built on first use, so a device made during static initialisation
// already finds it ready. Every use needs g_devicesMutex. The set holds bare pointers without
// references, so it keeps no device alive and lists each one until its destructor runs.
std::set<Device*>& Devices() {
    static std::set<Device*> devices;
    return devices;
}

// Render states are DWORDs, so float states are stored as their bit pattern: 1.0f becomes
// 0x3F800000, where a plain conversion would give 1.
DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// Closes the gap in the sampler numbers so that they can index m_samplerStates. Samplers 0 to 15
// keep their number; D3DDMAPSAMPLER (256) becomes 16 and the vertex samplers 257 to 260 become 17
// to 20. Anything else, such as 16 or 255, gives -1, which callers must reject before indexing.
int SamplerSlot(DWORD sampler) {
    if (sampler < 16) return static_cast<int>(sampler);
    if (sampler >= D3DDMAPSAMPLER && sampler <= D3DVERTEXTEXTURESAMPLER3)
        return 16 + static_cast<int>(sampler - D3DDMAPSAMPLER);
    return -1;
}

// The braces zero all sixteen elements, so only the diagonal is left to fill.
D3DMATRIX Identity() {
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

} // namespace

// Builds the object without its swap chain; Init must succeed before any method that uses
// m_implicit is called. The reference taken on the parent keeps the adapter list alive for as long
// as the device exists.
Device::Device(Direct3D9* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, bool ex)
    : m_d3d(d3d), m_adapter(adapter), m_type(type), m_focus(focus), m_flags(flags), m_ex(ex) {
    m_d3d->AddRef();
    for (int i = 0; i < 256; ++i) {
        // An identity ramp over the full 16-bit range: 257 is 65535 / 255, so 0 stays 0, 128 gives
        // 32896 and 255 gives 65535.
        const WORD level = static_cast<WORD>(i * 257);
        m_gamma.red[i] = m_gamma.green[i] = m_gamma.blue[i] = level;
    }
    // Registered after the other members are set, as other threads can find the device through the
    // set from here on.
    std::lock_guard<std::mutex> guard(g_devicesMutex);
    Devices().insert(this);
}

// Leaves the registry before anything is taken apart, so SetDeviceCondition and LoseAllDevices can
// no longer find a half-destroyed device. The parent is released last, after everything that might
// still need it.
Device::~Device() {
    {
        std::lock_guard<std::mutex> guard(g_devicesMutex);
        Devices().erase(this);
    }
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Bindings go before the chain: the bound target may be a back buffer that m_implicit
        // owns, and unbinding still reads the old surface.
        SetRenderTargetInternal(nullptr);
        for (DWORD stage = 0; stage < m_textures.size(); ++stage)
            SetTextureInternal(stage, nullptr);
        m_implicit.reset();
    }
    m_d3d->Release();
}

// The part of construction that can fail. It does not check the parameters with
// ValidatePresentParameters as ResetInternal does. The chain is configured first because the
// render target bound at the end is its back buffer 0.
HRESULT Device::Init(const D3DPRESENT_PARAMETERS& params) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Made once and kept until the destructor: a reset reconfigures this same object, so chain
    // pointers that callers hold go on naming the device's chain.
    m_implicit.reset(new (std::nothrow) SwapChain(this, true));
    if (!m_implicit) return E_OUTOFMEMORY;
    HRESULT hr = m_implicit->Configure(params);
    if (FAILED(hr)) return hr;
    ResetState();
    SetRenderTargetInternal(m_implicit->BackBuffer(0));
    return D3D_OK;
}

// Puts the drawing states back to their defaults, for Init and ResetInternal, which both hold
// m_lock. Viewport and scissor are not touched here; they follow when the render target is bound.
// Gamma ramp, palettes, N-patch mode, GPU priority and frame latency survive a reset.
void Device::ResetState() {
    for (DWORD stage = 0; stage < m_textures.size(); ++stage)
        SetTextureInternal(stage, nullptr);
    DWORD* rs = m_renderStates.data();
    // States not named below thus default to 0, which leaves alpha blending and alpha testing off,
    // for example.
    std::fill(m_renderStates.begin(), m_renderStates.end(), 0);
    rs[D3DRS_ZENABLE] = D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGEND] = FloatBits(1.0f);
    rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = 1; // keep
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_POINTSIZE] = rs[D3DRS_POINTSIZE_MIN] = rs[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
    rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_DEBUGMONITORTOKEN] = 0xbaadcafeu;
    // One bit per channel: red 1, green 2, blue 4 and alpha 8 add up to 0xF, so all four are
    // written.
    rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] =
        rs[D3DRS_COLORWRITEENABLE3] = 0xF;
    rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    rs[D3DRS_POSITIONDEGREE] = 3; // cubic
    rs[D3DRS_NORMALDEGREE] = 1;   // linear
    rs[D3DRS_MINTESSELLATIONLEVEL] = rs[D3DRS_MAXTESSELLATIONLEVEL] = rs[D3DRS_ADAPTIVETESS_Z] =
        FloatBits(1.0f);
    rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = 1;
    rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;

    for (DWORD stage = 0; stage < m_stageStates.size(); ++stage) {
        auto& s = m_stageStates[stage];
        std::fill(s.begin(), s.end(), 0);
        // Only stage 0 starts active. Its D3DTA_CURRENT argument means the diffuse colour, so the
        // default is texture colour times diffuse colour, with alpha taken from the texture alone.
        s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        s[D3DTSS_COLORARG1] = s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        s[D3DTSS_COLORARG2] = s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage reads the texture coordinate set of its own number.
        s[D3DTSS_TEXCOORDINDEX] = stage;
        s[D3DTSS_COLORARG0] = s[D3DTSS_ALPHAARG0] = s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    for (auto& s : m_samplerStates) {
        std::fill(s.begin(), s.end(), 0);
        s[D3DSAMP_ADDRESSU] = s[D3DSAMP_ADDRESSV] = s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        s[D3DSAMP_MAGFILTER] = s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        s[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        s[D3DSAMP_MAXANISOTROPY] = 1;
    }
    m_fvf = 0;
    m_inScene = false;
    m_transforms.clear();
    m_material = D3DMATERIAL9{};
    m_lights.clear();
    m_clipPlanes.clear();
    m_clipStatus = D3DCLIPSTATUS9{};
}

// Swaps the bound target; callers hold m_lock and have checked that the surface belongs here. The
// new surface is bound before the old one is unbound, so a counter that both share does not drop
// to zero in between. Null unbinds and leaves viewport and scissor as they were. Binding the
// current surface again changes nothing, not even a viewport set by the caller.
void Device::SetRenderTargetInternal(Surface* surface) {
    if (surface == m_renderTarget) return;
    if (surface)
        if (DeviceChild* counter = surface->Counter()) counter->Bind();
    Surface* old = std::exchange(m_renderTarget, surface);
    if (surface) {
        // A viewport made for a larger old target could reach past the new one, so both areas
        // start over: a 640 by 480 surface gives origin 0, 0, size 640 by 480 and depth 0 to 1.
        m_viewport = D3DVIEWPORT9{0, 0, surface->Desc().Width, surface->Desc().Height, 0.0f, 1.0f};
        m_scissor = surface->Bounds();
    }
    if (old)
        if (DeviceChild* counter = old->Counter()) counter->Unbind();
}

// The order is bind, swap, unbind, so m_textures does not point at a texture whose binding is
// already gone. The stage is used as an index without a check, so callers must have tested it.
void Device::SetTextureInternal(DWORD stage, Texture* texture) {
    if (texture == m_textures[stage]) return;
    if (texture) texture->Bind();
    Texture* old = std::exchange(m_textures[stage], texture);
    if (old) old->Unbind();
}

// Lists the children that ResetInternal has to ask about references still held by the caller. The
// entries are bare pointers, so a child must be taken out before it is destroyed.
void Device::TrackDefaultPool(DeviceChild* child, bool add) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (add)
        m_defaultPool.insert(child);
    else
        m_defaultPool.erase(child);
}

// The adapter number is used as an index unchecked and must therefore be valid when the device is
// made.
const Adapter& Device::AdapterInfo() const {
    return m_d3d->Adapters()[m_adapter];
}

// Turns the condition into the result that CheckDeviceState gives and that ResetInternal returns
// for a hung or removed 9Ex device. A resettable device still reads as lost here;
// TestCooperativeLevel is what tells the two apart. m_lock must be held.
HRESULT Device::PresentCondition() const {
    switch (m_condition) {
    case DeviceCondition::Operational:
        return S_OK;
    case DeviceCondition::Lost:
    case DeviceCondition::LostResettable:
        return D3DERR_DEVICELOST;
    case DeviceCondition::Hung:
        return m_ex ? D3DERR_DEVICEHUNG : D3DERR_DEVICELOST;
    case DeviceCondition::Removed:
        return m_ex ? D3DERR_DEVICEREMOVED : D3DERR_DEVICELOST;
    }
    return S_OK;
}

void Device::SetCondition(DeviceCondition condition) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A removed or hung device does not come back.
    if (m_condition == DeviceCondition::Removed || m_condition == DeviceCondition::Hung) return;
    // Reached from Operational, Lost and LostResettable, which can change into any condition, so a
    // lost device can also be put back to Operational without a reset.
    m_condition = condition;
}

// Narrows a caller's pointer to a surface of this device, or null. The dynamic_cast turns away
// null and other implementations; GetDevice then names the owner.
Surface* Device::OwnSurface(IDirect3DSurface9* surface) const {
    auto* own = dynamic_cast<Surface*>(surface);
    if (!own) return nullptr;
    IDirect3DDevice9* device = nullptr;
    own->GetDevice(&device);
    // Gives back the reference GetDevice added. Only the address is compared afterwards, so the
    // object behind it is no longer needed.
    if (device) device->Release();
    return device == static_cast<const IDirect3DDevice9*>(this) ? own : nullptr;
}

// The same filter for textures. They tell their owner directly through OwnerDevice, so no
// reference is taken and dropped.
Texture* Device::OwnTexture(IDirect3DBaseTexture9* texture) const {
    auto* own = dynamic_cast<Texture*>(texture);
    return own && own->OwnerDevice() == this ? own : nullptr;
}

// Last step for the render target and off-screen creators, which have checked the description and
// hold m_lock. The caller receives the surface inside the holder, and the holder's fate then hangs
// on the references.
HRESULT Device::MakeSurface(const D3DSURFACE_DESC& desc, bool lockable, IDirect3DSurface9** out) {
    auto* holder = new (std::nothrow) StandaloneSurface(this, desc, lockable);
    if (!holder) return E_OUTOFMEMORY;
    if (!holder->surface().Allocate()) {
        // No reference has been given out yet, so a plain delete is right here. The error follows
        // the pool: the default pool stands for video memory even though this device keeps its
        // surfaces in ordinary memory.
        delete holder;
        return desc.Pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
    }
    holder->AddRefPublic();
    *out = &holder->surface();
    return D3D_OK;
}

// ------------------------------------------------------------------ IUnknown

STDMETHODIMP Device::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // A plain device denies the 9Ex interface although the class implements it, so callers can use
    // this query to tell the two kinds apart. One pointer serves all three IIDs because the
    // interfaces form a single chain of inheritance.
    if (riid == IID_IUnknown || riid == IID_IDirect3DDevice9 || (m_ex && riid == IID_IDirect3DDevice9Ex)) {
        *ppv = static_cast<IDirect3DDevice9Ex*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) Device::AddRef() {
    return ++m_ref;
}

STDMETHODIMP_(ULONG) Device::Release() {
    // The new count is kept in a local, since m_ref no longer exists after the delete.
    const ULONG n = --m_ref;
    if (n == 0) delete this;
    return n;
}

// ------------------------------------------------------------------ device-wide

STDMETHODIMP Device::TestCooperativeLevel() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_ex) return D3D_OK; // 9Ex devices report through CheckDeviceState
    switch (m_condition) {
    case DeviceCondition::Operational:
        return D3D_OK;
    case DeviceCondition::LostResettable:
        return D3DERR_DEVICENOTRESET;
    // Lost, Hung and Removed all end here: a plain device knows no other code for them, and
    // ResetInternal refuses it in all three.
    default:
        return D3DERR_DEVICELOST;
    }
}

// The answers have an order: a bad window handle comes first, then the device's condition, then a
// minimised window. A lost device thus reads as lost even when its window is minimised. A null
// window skips both window checks.
STDMETHODIMP Device::CheckDeviceState(HWND hDestinationWindow) {
    if (hDestinationWindow && !IsWindow(hDestinationWindow)) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const HRESULT condition = PresentCondition();
    if (condition != S_OK) return condition;
    if (hDestinationWindow && IsIconic(hDestinationWindow)) return S_PRESENT_OCCLUDED;
    return S_OK;
}

STDMETHODIMP_(UINT) Device::GetAvailableTextureMem() {
    // A fixed 512 MiB (536870912 bytes), which does not shrink as textures are created.
    return 512u * 1024u * 1024u;
}

STDMETHODIMP Device::EvictManagedResources() {
    return D3D_OK;
}

STDMETHODIMP Device::GetDirect3D(IDirect3D9** ppD3D9) {
    if (!ppD3D9) return D3DERR_INVALIDCALL;
    m_d3d->AddRef();
    *ppD3D9 = m_d3d;
    return D3D_OK;
}

STDMETHODIMP Device::GetDeviceCaps(D3DCAPS9* pCaps) {
    if (!pCaps) return D3DERR_INVALIDCALL;
    *pCaps = CapsFor(m_adapter);
    return D3D_OK;
}

// The mode is the adapter's, not the chain's, so it does not follow the size of the back buffers.
STDMETHODIMP Device::GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) {
    if (iSwapChain != 0 || !pMode) return D3DERR_INVALIDCALL;
    return m_d3d->GetAdapterDisplayMode(m_adapter, pMode);
}

STDMETHODIMP Device::GetDisplayModeEx(UINT iSwapChain, D3DDISPLAYMODEEX* pMode,
                                      D3DDISPLAYROTATION* pRotation) {
    if (iSwapChain != 0) return D3DERR_INVALIDCALL;
    return m_d3d->GetAdapterDisplayModeEx(m_adapter, pMode, pRotation);
}

STDMETHODIMP Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) {
    if (!pParameters) return D3DERR_INVALIDCALL;
    pParameters->AdapterOrdinal = m_adapter;
    pParameters->DeviceType = m_type;
    pParameters->hFocusWindow = m_focus;
    pParameters->BehaviorFlags = m_flags;
    return D3D_OK;
}

STDMETHODIMP Device::SetCursorProperties(UINT, UINT, IDirect3DSurface9*) {
    return D3DERR_INVALIDCALL; // no hardware cursor
}

STDMETHODIMP_(void) Device::SetCursorPosition(int, int, DWORD) {}

STDMETHODIMP_(BOOL) Device::ShowCursor(BOOL) {
    return FALSE;
}

STDMETHODIMP Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters,
                                               IDirect3DSwapChain9** pSwapChain) {
    if (!pPresentationParameters || !pSwapChain) return D3DERR_INVALIDCALL;
    *pSwapChain = nullptr;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Validation and Configure work on a copy. The caller's block is overwritten at the end only,
    // so a failed call leaves it as it was and the out pointer null.
    D3DPRESENT_PARAMETERS params = *pPresentationParameters;
    HRESULT hr = ValidatePresentParameters(params, m_focus, AdapterFormat(AdapterInfo()), m_ex);
    if (FAILED(hr)) return hr;
    auto* holder = new (std::nothrow) AdditionalSwapChain(this);
    if (!holder) return E_OUTOFMEMORY;
    hr = holder->chain().Configure(params);
    if (FAILED(hr)) {
        // Still without a public reference, so it is deleted directly.
        delete holder;
        return hr;
    }
    holder->AddRefPublic();
    *pPresentationParameters = params;
    *pSwapChain = &holder->chain();
    return D3D_OK;
}

STDMETHODIMP Device::GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) {
    if (!pSwapChain) return D3DERR_INVALIDCALL;
    *pSwapChain = nullptr;
    if (iSwapChain != 0) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The device keeps its ownership through m_implicit; this reference is the caller's own and
    // needs its own Release.
    m_implicit->AddRef();
    *pSwapChain = m_implicit.get();
    return D3D_OK;
}

STDMETHODIMP_(UINT) Device::GetNumberOfSwapChains() {
    return 1;
}

// Common body of Reset and ResetEx. Everything that can refuse the call is checked first, then
// bindings and states are cleared, the chain is reconfigured and back buffer 0 is bound again. The
// condition becomes Operational at the very end, so if Configure fails the old condition stays and
// no render target is bound.
HRESULT Device::ResetInternal(D3DPRESENT_PARAMETERS* params, bool ex) {
    if (!params) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_ex) {
        // A 9Ex device may be reset while it is merely lost, and is not asked about default-pool
        // resources.
        if (m_condition == DeviceCondition::Hung || m_condition == DeviceCondition::Removed)
            return PresentCondition();
    } else {
        // A plain device gets past this point only when Operational or LostResettable.
        if (m_condition == DeviceCondition::Lost || m_condition == DeviceCondition::Hung ||
            m_condition == DeviceCondition::Removed)
            return D3DERR_DEVICELOST;
        // A device is reset only once its caller let go of what lives in its memory.
        for (DeviceChild* child : m_defaultPool)
            if (child->HasPublicReferences()) return D3DERR_INVALIDCALL;
    }
    // Back buffers get new memory: none may be locked or lent to GDI.
    for (UINT i = 0; Surface* buffer = m_implicit->BackBuffer(i); ++i)
        if (buffer->Busy()) return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS checked = *params;
    HRESULT hr = ValidatePresentParameters(checked, m_focus, AdapterFormat(AdapterInfo()), ex || m_ex);
    if (FAILED(hr)) {
        // A refused reset costs a working plain device its condition: TestCooperativeLevel then
        // answers D3DERR_DEVICENOTRESET until a reset succeeds. The refusals further up return
        // earlier and leave the condition alone.
        if (!m_ex && m_condition == DeviceCondition::Operational)
            m_condition = DeviceCondition::LostResettable;
        return hr;
    }
    // Unbinding first has two reasons. The target may be a back buffer whose memory Configure
    // replaces. And if the same surface object stayed bound, SetRenderTargetInternal would return
    // early below and leave viewport and scissor at the old size.
    SetRenderTargetInternal(nullptr);
    ResetState();
    hr = m_implicit->Configure(checked);
    if (FAILED(hr)) return hr;
    SetRenderTargetInternal(m_implicit->BackBuffer(0));
    m_condition = DeviceCondition::Operational;
    *params = checked;
    return D3D_OK;
}

STDMETHODIMP Device::Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) {
    return ResetInternal(pPresentationParameters, false);
}

STDMETHODIMP Device::ResetEx(D3DPRESENT_PARAMETERS* pPresentationParameters,
                             D3DDISPLAYMODEEX* pFullscreenDisplayMode) {
    // Null parameters pass this test on purpose of order: ResetInternal rejects them with the same
    // code.
    if (pPresentationParameters && pPresentationParameters->Windowed && pFullscreenDisplayMode)
        return D3DERR_INVALIDCALL;
    return ResetInternal(pPresentationParameters, true);
}

STDMETHODIMP Device::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                             const RGNDATA*) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The dirty region is an optional hint in Direct3D, so the device can leave it out and present
    // the whole source area. PresentLocked runs with m_lock held.
    return m_implicit->PresentLocked(pSourceRect, pDestRect, hDestWindowOverride);
}

STDMETHODIMP Device::PresentEx(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                               const RGNDATA*, DWORD) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_implicit->PresentLocked(pSourceRect, pDestRect, hDestWindowOverride);
}

STDMETHODIMP Device::GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                                   IDirect3DSurface9** ppBackBuffer) {
    if (!ppBackBuffer) return D3DERR_INVALIDCALL;
    *ppBackBuffer = nullptr;
    if (iSwapChain != 0) return D3DERR_INVALIDCALL;
    // Type is passed on unread, so the chain decides about it.
    return m_implicit->GetBackBuffer(iBackBuffer, Type, ppBackBuffer);
}

STDMETHODIMP Device::GetRasterStatus(UINT, D3DRASTER_STATUS*) {
    return D3DERR_INVALIDCALL;
}

STDMETHODIMP Device::SetDialogBoxMode(BOOL) {
    return D3D_OK; // windows of the desktop always show over a windowed device
}

STDMETHODIMP_(void) Device::SetGammaRamp(UINT iSwapChain, DWORD, const D3DGAMMARAMP* pRamp) {
    // The method returns nothing, so a bad index or null pointer is dropped without a sign to the
    // caller.
    if (iSwapChain != 0 || !pRamp) return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_gamma = *pRamp;
}

STDMETHODIMP_(void) Device::GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) {
    if (iSwapChain != 0 || !pRamp) return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *pRamp = m_gamma;
}

// ------------------------------------------------------------------ resources

STDMETHODIMP Device::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                   D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) {
    if (!ppTexture) return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    if (pSharedHandle) return D3DERR_INVALIDCALL; // no shared resources
    // Read on each call, so an override of the capabilities also affects textures created later on
    // an existing device.
    const D3DCAPS9 caps = CapsFor(m_adapter);
    if (Width == 0 || Height == 0 || Width > caps.MaxTextureWidth || Height > caps.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    const FormatInfo* format = FindFormat(Format);
    if (!format || !format->texture) return D3DERR_INVALIDCALL;
    // D3DPOOL_SCRATCH, 3, is the highest pool number, so this catches unknown values.
    if (Pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    if (Usage & (D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DMAP)) return D3DERR_INVALIDCALL;
    // Render targets need the default pool and a format that can be drawn to:
    // D3DUSAGE_RENDERTARGET with D3DPOOL_SYSTEMMEM fails here, whereas D3DUSAGE_DYNAMIC with
    // D3DPOOL_DEFAULT passes this and the next two checks.
    if ((Usage & D3DUSAGE_RENDERTARGET) && (Pool != D3DPOOL_DEFAULT || !format->renderTarget))
        return D3DERR_INVALIDCALL;
    if ((Usage & D3DUSAGE_DYNAMIC) && Pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    if (Pool == D3DPOOL_SCRATCH && (Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC)))
        return D3DERR_INVALIDCALL;
    HRESULT result = D3D_OK;
    if (Usage & D3DUSAGE_AUTOGENMIPMAP) {
        // Mip levels are not generated here: one level, and the caller is told so.
        Usage &= ~D3DUSAGE_AUTOGENMIPMAP;
        Levels = 1;
        result = D3DOK_NOAUTOGEN;
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto* texture = new (std::nothrow) Texture(this, Width, Height, Levels, Usage, Format, Pool);
    if (!texture) return E_OUTOFMEMORY;
    // Memory is obtained apart from the constructor so that a shortage can be reported as a result
    // code; the object has no outside reference yet and can be deleted.
    if (!texture->Allocate()) {
        delete texture;
        return Pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
    }
    texture->AddRefPublic();
    *ppTexture = texture;
    return result;
}

STDMETHODIMP Device::CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                         IDirect3DVolumeTexture9** pp, HANDLE*) {
    // The out pointer is cleared although the call fails, so a caller that looks at the pointer
    // and not at the result finds null. The other creators that refuse do the same.
    if (pp) *pp = nullptr;
    return D3DERR_NOTAVAILABLE;
}

STDMETHODIMP Device::CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture9** pp,
                                       HANDLE*) {
    if (pp) *pp = nullptr;
    return D3DERR_NOTAVAILABLE;
}

STDMETHODIMP Device::CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9** pp, HANDLE*) {
    if (pp) *pp = nullptr;
    return D3DERR_NOTAVAILABLE;
}

STDMETHODIMP Device::CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer9** pp, HANDLE*) {
    if (pp) *pp = nullptr;
    return D3DERR_NOTAVAILABLE;
}

STDMETHODIMP Device::CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format,
                                        D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
                                        BOOL Lockable, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) {
    return CreateRenderTargetEx(Width, Height, Format, MultiSample, MultisampleQuality, Lockable, ppSurface,
                                pSharedHandle, 0);
}

STDMETHODIMP Device::CreateRenderTargetEx(UINT Width, UINT Height, D3DFORMAT Format,
                                          D3DMULTISAMPLE_TYPE MultiSample, DWORD, BOOL Lockable,
                                          IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle, DWORD) {
    if (!ppSurface) return D3DERR_INVALIDCALL;
    *ppSurface = nullptr;
    if (pSharedHandle) return D3DERR_INVALIDCALL;
    const FormatInfo* format = FindFormat(Format);
    if (!format || !format->renderTarget) return D3DERR_INVALIDCALL;
    // Comes after the format check, so D3DERR_NOTAVAILABLE tells the caller that the format would
    // do and only the multisampling has to go.
    if (MultiSample != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
    const D3DCAPS9 caps = CapsFor(m_adapter);
    if (Width == 0 || Height == 0 || Width > caps.MaxTextureWidth || Height > caps.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    // The values follow the field order of D3DSURFACE_DESC: format, type, usage, pool, multisample
    // type and quality, width, height.
    D3DSURFACE_DESC desc{
        Format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0, Width,
        Height};
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return MakeSurface(desc, Lockable != FALSE, ppSurface);
}

STDMETHODIMP Device::CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                               IDirect3DSurface9** pp, HANDLE*) {
    if (pp) *pp = nullptr;
    return D3DERR_NOTAVAILABLE;
}

STDMETHODIMP Device::CreateDepthStencilSurfaceEx(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                                 IDirect3DSurface9** pp, HANDLE*, DWORD) {
    if (pp) *pp = nullptr;
    return D3DERR_NOTAVAILABLE;
}

STDMETHODIMP Device::CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                                 IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) {
    return CreateOffscreenPlainSurfaceEx(Width, Height, Format, Pool, ppSurface, pSharedHandle, 0);
}

STDMETHODIMP Device::CreateOffscreenPlainSurfaceEx(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                                   IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle,
                                                   DWORD) {
    if (!ppSurface) return D3DERR_INVALIDCALL;
    *ppSurface = nullptr;
    if (pSharedHandle) return D3DERR_INVALIDCALL;
    // Leaves the default, system memory and scratch pools.
    if (Pool == D3DPOOL_MANAGED || Pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    if (!FindFormat(Format)) return D3DERR_INVALIDCALL;
    const D3DCAPS9 caps = CapsFor(m_adapter);
    if (Width == 0 || Height == 0 || Width > caps.MaxTextureWidth || Height > caps.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc{Format, D3DRTYPE_SURFACE, 0, Pool, D3DMULTISAMPLE_NONE, 0, Width, Height};
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Off-screen surfaces can be locked in any pool, hence the fixed true.
    return MakeSurface(desc, true, ppSurface);
}

// ------------------------------------------------------------------ render target and scene

STDMETHODIMP Device::SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) {
    if (RenderTargetIndex != 0 || !pRenderTarget) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Surface* surface = OwnSurface(pRenderTarget);
    // Rejection happens before anything changes, so the old target stays bound.
    if (!surface || !surface->IsRenderTarget()) return D3DERR_INVALIDCALL;
    SetRenderTargetInternal(surface);
    return D3D_OK;
}

STDMETHODIMP Device::GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) {
    if (!ppRenderTarget) return D3DERR_INVALIDCALL;
    *ppRenderTarget = nullptr;
    if (RenderTargetIndex != 0) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Possible after a reset whose Configure failed, because the old target was unbound before it.
    if (!m_renderTarget) return D3DERR_NOTFOUND;
    m_renderTarget->AddRef();
    *ppRenderTarget = m_renderTarget;
    return D3D_OK;
}

STDMETHODIMP Device::SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) {
    return pNewZStencil ? D3DERR_INVALIDCALL : D3D_OK;
}

STDMETHODIMP Device::GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) {
    if (!ppZStencilSurface) return D3DERR_INVALIDCALL;
    *ppZStencilSurface = nullptr;
    return D3DERR_NOTFOUND;
}

STDMETHODIMP Device::BeginScene() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_inScene) return D3DERR_INVALIDCALL;
    m_inScene = true;
    return D3D_OK;
}

STDMETHODIMP Device::EndScene() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_inScene) return D3DERR_INVALIDCALL;
    m_inScene = false;
    return D3D_OK;
}

// ------------------------------------------------------------------ fixed-function states

STDMETHODIMP Device::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) {
    if (!pMatrix) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_transforms[State] = *pMatrix;
    return D3D_OK;
}

STDMETHODIMP Device::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) {
    if (!pMatrix) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_transforms.find(State);
    *pMatrix = it == m_transforms.end() ? Identity() : it->second;
    return D3D_OK;
}

STDMETHODIMP Device::MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) {
    if (!pMatrix) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3DMATRIX current{};
    // Goes through GetTransform so that a state never set counts as the identity. That method
    // takes m_lock again, which works because the mutex is recursive.
    GetTransform(State, &current);
    // Sums into a separate matrix, as each element of the old one is still needed for later sums.
    // The given matrix stands on the left and so acts first on a row vector: with a move by 2
    // given and a scale of 3 current, x = 1 becomes (1 + 2) * 3 = 9.
    D3DMATRIX product{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                product.m[r][c] += pMatrix->m[r][k] * current.m[k][c];
    m_transforms[State] = product;
    return D3D_OK;
}

STDMETHODIMP Device::SetViewport(const D3DVIEWPORT9* pViewport) {
    if (!pViewport) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The area must lie within the bound target: on a 640 wide surface X = 600 with Width = 40 is
    // accepted and Width = 41 is not. With no target bound there is nothing to compare with and
    // the viewport is stored as given.
    if (m_renderTarget) {
        const D3DSURFACE_DESC& d = m_renderTarget->Desc();
        if (pViewport->Width == 0 || pViewport->Height == 0 || pViewport->X + pViewport->Width > d.Width ||
            pViewport->Y + pViewport->Height > d.Height)
            return D3DERR_INVALIDCALL;
    }
    m_viewport = *pViewport;
    return D3D_OK;
}

STDMETHODIMP Device::GetViewport(D3DVIEWPORT9* pViewport) {
    if (!pViewport) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *pViewport = m_viewport;
    return D3D_OK;
}

STDMETHODIMP Device::SetMaterial(const D3DMATERIAL9* pMaterial) {
    if (!pMaterial) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_material = *pMaterial;
    return D3D_OK;
}

STDMETHODIMP Device::GetMaterial(D3DMATERIAL9* pMaterial) {
    if (!pMaterial) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *pMaterial = m_material;
    return D3D_OK;
}

STDMETHODIMP Device::SetLight(DWORD Index, const D3DLIGHT9* pLight) {
    if (!pLight) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Replaces the light's values but not its enabled flag. A new index gets an entry whose flag
    // starts as FALSE.
    m_lights[Index].first = *pLight;
    return D3D_OK;
}

STDMETHODIMP Device::GetLight(DWORD Index, D3DLIGHT9* pLight) {
    if (!pLight) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_lights.find(Index);
    if (it == m_lights.end()) return D3DERR_INVALIDCALL;
    *pLight = it->second.first;
    return D3D_OK;
}

// Creates the entry even when Enable is FALSE, so GetLight and GetLightEnable succeed for the
// index afterwards.
STDMETHODIMP Device::LightEnable(DWORD Index, BOOL Enable) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_lights.find(Index);
    if (it == m_lights.end()) {
        // Enabling a light never set gives it the default light.
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 0.0f};
        light.Direction = D3DVECTOR{0.0f, 0.0f, 1.0f};
        it = m_lights.emplace(Index, std::make_pair(light, FALSE)).first;
    }
    it->second.second = Enable ? TRUE : FALSE;
    return D3D_OK;
}

STDMETHODIMP Device::GetLightEnable(DWORD Index, BOOL* pEnable) {
    if (!pEnable) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_lights.find(Index);
    if (it == m_lights.end()) return D3DERR_INVALIDCALL;
    *pEnable = it->second.second;
    return D3D_OK;
}

STDMETHODIMP Device::SetClipPlane(DWORD Index, const float* pPlane) {
    if (!pPlane || Index >= 6) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Reads four floats from the caller, whatever array length it has.
    std::copy(pPlane, pPlane + 4, m_clipPlanes[Index].begin());
    return D3D_OK;
}

STDMETHODIMP Device::GetClipPlane(DWORD Index, float* pPlane) {
    if (!pPlane || Index >= 6) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A plane that was not set reads as four zeros with D3D_OK, unlike a light, where the same
    // case is an error.
    auto it = m_clipPlanes.find(Index);
    if (it == m_clipPlanes.end())
        std::fill(pPlane, pPlane + 4, 0.0f);
    else
        std::copy(it->second.begin(), it->second.end(), pPlane);
    return D3D_OK;
}

STDMETHODIMP Device::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) {
    // The state number indexes the array directly, so this test keeps the access in range. Numbers
    // within the range that name no state are stored too, and read back.
    if (State >= m_renderStates.size()) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_renderStates[State] = Value;
    return D3D_OK;
}

STDMETHODIMP Device::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) {
    if (!pValue || State >= m_renderStates.size()) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *pValue = m_renderStates[State];
    return D3D_OK;
}

STDMETHODIMP Device::CreateStateBlock(D3DSTATEBLOCKTYPE, IDirect3DStateBlock9** ppSB) {
    if (ppSB) *ppSB = nullptr;
    return D3DERR_INVALIDCALL;
}

STDMETHODIMP Device::BeginStateBlock() {
    return D3DERR_INVALIDCALL;
}

STDMETHODIMP Device::EndStateBlock(IDirect3DStateBlock9** ppSB) {
    if (ppSB) *ppSB = nullptr;
    return D3DERR_INVALIDCALL;
}

STDMETHODIMP Device::SetClipStatus(const D3DCLIPSTATUS9* pClipStatus) {
    if (!pClipStatus) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_clipStatus = *pClipStatus;
    return D3D_OK;
}

STDMETHODIMP Device::GetClipStatus(D3DCLIPSTATUS9* pClipStatus) {
    if (!pClipStatus) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *pClipStatus = m_clipStatus;
    return D3D_OK;
}

STDMETHODIMP Device::GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) {
    if (!ppTexture) return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    if (Stage >= m_textures.size()) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // An empty stage is a success with a null pointer, so callers must test the pointer before
    // they use or release it.
    if (Texture* texture = m_textures[Stage]) {
        texture->AddRef();
        *ppTexture = texture;
    }
    return D3D_OK;
}

STDMETHODIMP Device::SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) {
    if (Stage >= m_textures.size()) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Texture* texture = nullptr;
    // Null empties the stage. A texture of another device or of the scratch pool is refused and
    // the old one stays bound.
    if (pTexture) {
        texture = OwnTexture(pTexture);
        if (!texture || texture->Pool() == D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    }
    SetTextureInternal(Stage, texture);
    return D3D_OK;
}

STDMETHODIMP Device::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) {
    // Row 0 gives the limit for Type because all stages have rows of equal size.
    if (!pValue || Stage >= m_stageStates.size() || Type >= m_stageStates[0].size())
        return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *pValue = m_stageStates[Stage][Type];
    return D3D_OK;
}

STDMETHODIMP Device::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) {
    if (Stage >= m_stageStates.size() || Type >= m_stageStates[0].size()) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_stageStates[Stage][Type] = Value;
    return D3D_OK;
}

STDMETHODIMP Device::GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) {
    const int slot = SamplerSlot(Sampler);
    if (!pValue || slot < 0 || Type >= m_samplerStates[0].size()) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *pValue = m_samplerStates[static_cast<size_t>(slot)][Type];
    return D3D_OK;
}

STDMETHODIMP Device::SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) {
    // For example, sampler 257 is kept in slot 17, while sampler 20 has no slot and is refused.
    const int slot = SamplerSlot(Sampler);
    if (slot < 0 || Type >= m_samplerStates[0].size()) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_samplerStates[static_cast<size_t>(slot)][Type] = Value;
    return D3D_OK;
}

STDMETHODIMP Device::ValidateDevice(DWORD* pNumPasses) {
    if (!pNumPasses) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *pNumPasses = 0;
    // The operations accepted in stage 0, for colour and alpha alike. The pass count was set to 0
    // beforehand, so each failing return leaves it at 0.
    auto supportedOp = [](DWORD op) {
        return op == D3DTOP_DISABLE || op == D3DTOP_SELECTARG1 || op == D3DTOP_SELECTARG2 ||
               op == D3DTOP_MODULATE;
    };
    if (!supportedOp(m_stageStates[0][D3DTSS_COLOROP])) return D3DERR_UNSUPPORTEDCOLOROPERATION;
    if (!supportedOp(m_stageStates[0][D3DTSS_ALPHAOP])) return D3DERR_UNSUPPORTEDALPHAOPERATION;
    // One stage only: the next must be disabled.
    if (m_stageStates[1][D3DTSS_COLOROP] != D3DTOP_DISABLE) return D3DERR_TOOMANYOPERATIONS;
    for (DWORD state : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER}) {
        const DWORD f = m_samplerStates[0][state];
        // The filters are numbered none 0, point 1, linear 2, so this refuses anisotropic
        // filtering and everything above it.
        if (f > D3DTEXF_LINEAR) return D3DERR_UNSUPPORTEDTEXTUREFILTER;
    }
    *pNumPasses = 1;
    return D3D_OK;
}

STDMETHODIMP Device::SetPaletteEntries(UINT PaletteNumber, const PALETTEENTRY* pEntries) {
    if (!pEntries || PaletteNumber > 0xFFFF) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The caller must supply 256 entries. An existing palette of that number is replaced, which
    // also changes the current one if the numbers match.
    std::copy(pEntries, pEntries + 256, m_palettes[PaletteNumber].begin());
    return D3D_OK;
}

STDMETHODIMP Device::GetPaletteEntries(UINT PaletteNumber, PALETTEENTRY* pEntries) {
    if (!pEntries) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = m_palettes.find(PaletteNumber);
    if (it == m_palettes.end()) return D3DERR_INVALIDCALL;
    std::copy(it->second.begin(), it->second.end(), pEntries);
    return D3D_OK;
}

STDMETHODIMP Device::SetCurrentTexturePalette(UINT PaletteNumber) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A palette has to be filled with SetPaletteEntries before it can be chosen; otherwise the
    // previous choice stays.
    if (!m_palettes.count(PaletteNumber)) return D3DERR_INVALIDCALL;
    m_currentPalette = PaletteNumber;
    return D3D_OK;
}

STDMETHODIMP Device::GetCurrentTexturePalette(UINT* PaletteNumber) {
    if (!PaletteNumber) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *PaletteNumber = m_currentPalette;
    return D3D_OK;
}

STDMETHODIMP Device::SetScissorRect(const RECT* pRect) {
    if (!pRect) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Stored without comparison to the render target. Binding a different target or a successful
    // reset replaces it.
    m_scissor = *pRect;
    return D3D_OK;
}

STDMETHODIMP Device::GetScissorRect(RECT* pRect) {
    if (!pRect) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *pRect = m_scissor;
    return D3D_OK;
}

STDMETHODIMP Device::SetSoftwareVertexProcessing(BOOL bSoftware) {
    // Only mixed vertex processing lets the caller choose.
    if (!(m_flags & D3DCREATE_MIXED_VERTEXPROCESSING)) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_softwareVertexProcessing = bSoftware ? TRUE : FALSE;
    return D3D_OK;
}

STDMETHODIMP_(BOOL) Device::GetSoftwareVertexProcessing() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The creation flag settles the answer for a software device. For the others the stored choice
    // is returned, which SetSoftwareVertexProcessing changes on a mixed device alone.
    if (m_flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) return TRUE;
    return m_softwareVertexProcessing;
}

STDMETHODIMP Device::SetNPatchMode(float nSegments) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_nPatchMode = nSegments;
    return D3D_OK;
}

STDMETHODIMP_(float) Device::GetNPatchMode() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_nPatchMode;
}

STDMETHODIMP Device::SetFVF(DWORD FVF) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Not checked here, so an unsuitable vertex format is accepted at this point.
    m_fvf = FVF;
    return D3D_OK;
}

STDMETHODIMP Device::GetFVF(DWORD* pFVF) {
    if (!pFVF) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *pFVF = m_fvf;
    return D3D_OK;
}

// ------------------------------------------------------------------ features this device does not have

STDMETHODIMP Device::DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) {
    return D3DERR_INVALIDCALL; // no vertex buffer can be set
}

STDMETHODIMP Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT) {
    return D3DERR_INVALIDCALL;
}

STDMETHODIMP Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*, D3DFORMAT,
                                            const void*, UINT) {
    // Refused although the indices would come from the caller's memory, so such callers have to
    // expand their vertices for DrawPrimitiveUP.
    return D3DERR_INVALIDCALL;
}

STDMETHODIMP Device::ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer9*, IDirect3DVertexDeclaration9*,
                                     DWORD) {
    return D3DERR_INVALIDCALL;
}

STDMETHODIMP Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9*, IDirect3DVertexDeclaration9** ppDecl) {
    if (ppDecl) *ppDecl = nullptr;
    return D3DERR_INVALIDCALL;
}

STDMETHODIMP Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) {
    return pDecl ? D3DERR_INVALIDCALL : D3D_OK;
}

STDMETHODIMP Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) {
    if (!ppDecl) return D3DERR_INVALIDCALL;
    *ppDecl = nullptr;
    return D3D_OK;
}

STDMETHODIMP Device::CreateVertexShader(const DWORD*, IDirect3DVertexShader9** ppShader) {
    if (ppShader) *ppShader = nullptr;
    return D3DERR_INVALIDCALL;
}

STDMETHODIMP Device::SetVertexShader(IDirect3DVertexShader9* pShader) {
    return pShader ? D3DERR_INVALIDCALL : D3D_OK;
}

STDMETHODIMP Device::GetVertexShader(IDirect3DVertexShader9** ppShader) {
    if (!ppShader) return D3DERR_INVALIDCALL;
    *ppShader = nullptr;
    return D3D_OK;
}

STDMETHODIMP Device::SetVertexShaderConstantF(UINT, const float*, UINT) {
    // No shader can be created, so no constant register can be written or read: the whole family
    // of constant methods answers alike.
    return D3DERR_INVALIDCALL;
}
STDMETHODIMP Device::GetVertexShaderConstantF(UINT, float*, UINT) {
    return D3DERR_INVALIDCALL;
}
STDMETHODIMP Device::SetVertexShaderConstantI(UINT, const int*, UINT) {
    return D3DERR_INVALIDCALL;
}
STDMETHODIMP Device::GetVertexShaderConstantI(UINT, int*, UINT) {
    return D3DERR_INVALIDCALL;
}
STDMETHODIMP Device::SetVertexShaderConstantB(UINT, const BOOL*, UINT) {
    return D3DERR_INVALIDCALL;
}
STDMETHODIMP Device::GetVertexShaderConstantB(UINT, BOOL*, UINT) {
    return D3DERR_INVALIDCALL;
}

STDMETHODIMP Device::SetStreamSource(UINT, IDirect3DVertexBuffer9* pStreamData, UINT, UINT) {
    // Clearing a stream succeeds, whatever its number, since no stream can hold a buffer.
    return pStreamData ? D3DERR_INVALIDCALL : D3D_OK;
}

STDMETHODIMP Device::GetStreamSource(UINT, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes,
                                     UINT* pStride) {
    if (!ppStreamData || !pOffsetInBytes || !pStride) return D3DERR_INVALIDCALL;
    *ppStreamData = nullptr;
    *pOffsetInBytes = *pStride = 0;
    return D3D_OK;
}

STDMETHODIMP Device::SetStreamSourceFreq(UINT, UINT) {
    return D3DERR_INVALIDCALL;
}

STDMETHODIMP Device::GetStreamSourceFreq(UINT, UINT*) {
    return D3DERR_INVALIDCALL;
}

STDMETHODIMP Device::SetIndices(IDirect3DIndexBuffer9* pIndexData) {
    return pIndexData ? D3DERR_INVALIDCALL : D3D_OK;
}

STDMETHODIMP Device::GetIndices(IDirect3DIndexBuffer9** ppIndexData) {
    if (!ppIndexData) return D3DERR_INVALIDCALL;
    *ppIndexData = nullptr;
    return D3D_OK;
}

STDMETHODIMP Device::CreatePixelShader(const DWORD*, IDirect3DPixelShader9** ppShader) {
    if (ppShader) *ppShader = nullptr;
    return D3DERR_INVALIDCALL;
}

STDMETHODIMP Device::SetPixelShader(IDirect3DPixelShader9* pShader) {
    return pShader ? D3DERR_INVALIDCALL : D3D_OK;
}

STDMETHODIMP Device::GetPixelShader(IDirect3DPixelShader9** ppShader) {
    if (!ppShader) return D3DERR_INVALIDCALL;
    *ppShader = nullptr;
    return D3D_OK;
}

STDMETHODIMP Device::SetPixelShaderConstantF(UINT, const float*, UINT) {
    return D3DERR_INVALIDCALL;
}
STDMETHODIMP Device::GetPixelShaderConstantF(UINT, float*, UINT) {
    return D3DERR_INVALIDCALL;
}
STDMETHODIMP Device::SetPixelShaderConstantI(UINT, const int*, UINT) {
    return D3DERR_INVALIDCALL;
}
STDMETHODIMP Device::GetPixelShaderConstantI(UINT, int*, UINT) {
    return D3DERR_INVALIDCALL;
}
STDMETHODIMP Device::SetPixelShaderConstantB(UINT, const BOOL*, UINT) {
    return D3DERR_INVALIDCALL;
}
STDMETHODIMP Device::GetPixelShaderConstantB(UINT, BOOL*, UINT) {
    return D3DERR_INVALIDCALL;
}

STDMETHODIMP Device::DrawRectPatch(UINT, const float*, const D3DRECTPATCH_INFO*) {
    return D3DERR_INVALIDCALL;
}

STDMETHODIMP Device::DrawTriPatch(UINT, const float*, const D3DTRIPATCH_INFO*) {
    return D3DERR_INVALIDCALL;
}

STDMETHODIMP Device::DeletePatch(UINT) {
    return D3DERR_INVALIDCALL;
}

STDMETHODIMP Device::CreateQuery(D3DQUERYTYPE, IDirect3DQuery9** ppQuery) {
    // Callers commonly pass null to ask whether a query type is supported; they get the same
    // D3DERR_NOTAVAILABLE as for a real attempt.
    if (ppQuery) *ppQuery = nullptr;
    return D3DERR_NOTAVAILABLE;
}

STDMETHODIMP Device::SetConvolutionMonoKernel(UINT, UINT, float*, float*) {
    return D3DERR_INVALIDCALL;
}

STDMETHODIMP Device::ComposeRects(IDirect3DSurface9*, IDirect3DSurface9*, IDirect3DVertexBuffer9*, UINT,
                                  IDirect3DVertexBuffer9*, D3DCOMPOSERECTSOP, int, int) {
    return D3DERR_INVALIDCALL;
}

// ------------------------------------------------------------------ 9Ex

STDMETHODIMP Device::GetGPUThreadPriority(INT* pPriority) {
    if (!pPriority) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *pPriority = m_gpuPriority;
    return D3D_OK;
}

STDMETHODIMP Device::SetGPUThreadPriority(INT Priority) {
    // The range runs evenly around 0. The value is merely kept here for GetGPUThreadPriority.
    if (Priority < -7 || Priority > 7) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_gpuPriority = Priority;
    return D3D_OK;
}

STDMETHODIMP Device::WaitForVBlank(UINT iSwapChain) {
    // m_lock is not taken in this method, so other threads can go on using the device while this
    // one sleeps.
    if (iSwapChain != 0) return D3DERR_INVALIDCALL;
    // The next refresh of the adapter's display, counted from the epoch.
    const UINT refresh = std::max(1u, AdapterInfo().refresh);
    // The refresh rate was raised to at least 1, so the division cannot be by zero. At 60 Hz the
    // period is 16666666 ns, rounded down.
    const auto period = std::chrono::nanoseconds(1000000000LL / refresh);
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The division counts the whole periods gone by, and one more gives the next boundary. With a
    // period of 10 and now at 25 that is (2 + 1) * 10 = 30, a sleep of 5. Exactly on a boundary
    // the wait is one full period, so two calls in a row do not return for the same refresh.
    // Threads that wait on displays of equal rate share the same boundaries.
    const auto next = (now / period + 1) * period;
    std::this_thread::sleep_for(next - now);
    return D3D_OK;
}

STDMETHODIMP Device::CheckResourceResidency(IDirect3DResource9** pResourceArray, UINT32 NumResources) {
    // An empty request may come with a null array. Otherwise everything counts as resident,
    // because the resources are in ordinary memory.
    if (NumResources && !pResourceArray) return D3DERR_INVALIDCALL;
    return S_OK;
}

STDMETHODIMP Device::SetMaximumFrameLatency(UINT MaxLatency) {
    if (MaxLatency > 20) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // 0 asks for the default of 3 frames; values up to 20 are kept as given.
    m_maxFrameLatency = MaxLatency == 0 ? 3 : MaxLatency;
    return D3D_OK;
}

STDMETHODIMP Device::GetMaximumFrameLatency(UINT* pMaxLatency) {
    if (!pMaxLatency) return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *pMaxLatency = m_maxFrameLatency;
    return D3D_OK;
}

} // namespace vek::d3d9::detail

namespace vek::d3d9 {

HRESULT SetDeviceCondition(IDirect3DDevice9* device, DeviceCondition condition) {
    auto* own = dynamic_cast<detail::Device*>(device);
    {
        std::lock_guard<std::mutex> guard(detail::g_devicesMutex);
        // Lookup and TryAddRef share one hold of the mutex. A device stays listed until its
        // destructor erases it, which is after its count reached 0, so being listed is not enough
        // and the reference must be won as well.
        if (!own || !detail::Devices().count(own) || !own->TryAddRef()) return E_INVALIDARG;
    }
    // Runs after the registry mutex is free: Release may drop the last reference, and the
    // destructor then locks that same mutex, which is not recursive.
    own->SetCondition(condition);
    own->Release();
    return S_OK;
}

// Collects references under the registry mutex and changes the devices afterwards, so it does not
// wait for a device's m_lock while holding the registry. Hung and removed devices keep their
// condition, as SetCondition ignores the change for them.
void LoseAllDevices() {
    std::vector<detail::Device*> devices;
    {
        std::lock_guard<std::mutex> guard(detail::g_devicesMutex);
        // A device whose reference cannot be won is already being destroyed and is left out.
        for (detail::Device* d : detail::Devices())
            if (d->TryAddRef()) devices.push_back(d);
    }
    for (detail::Device* d : devices) {
        d->SetCondition(DeviceCondition::LostResettable);
        d->Release();
    }
}

} // namespace vek::d3d9
