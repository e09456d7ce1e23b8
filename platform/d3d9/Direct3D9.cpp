// The Direct3D object: adapters from the window layer's monitors, their
// modes and capabilities, format checks, and device creation.

#include "platform/d3d9/DeviceInternal.h"
#include "platform/user/WinUser.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vek::d3d9::detail {
namespace {

// Presents the monitors as Direct3D adapters and creates devices on them for a software
// rasteriser. Direct3DCreate9 and Direct3DCreate9Ex check the SDK version and construct a
// Direct3D9, whose constructor collects the monitors through CollectMonitor; the adapter queries
// answer from that list. Both device creation methods go through MakeDevice, which checks the
// arguments, has ValidatePresentParameters fill in missing values, and then builds and initialises
// a Device. Capabilities and size limits come from CapsFor, which applies a process-wide edit if
// SetCapsOverride has installed one.
std::mutex g_capsMutex;
// Guarded by g_capsMutex. Empty means the default capabilities are reported unchanged.
std::function<void(D3DCAPS9&)> g_capsOverride;

// Runs once per monitor, with data pointing to the vector being filled. It returns TRUE even for a
// monitor it skips, because FALSE would end the enumeration and lose the remaining ones.
BOOL CALLBACK CollectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto* list = reinterpret_cast<std::vector<Adapter>*>(data);
    MONITORINFOEXW info{};
    // The size tells GetMonitorInfoW that this is the larger structure, so that it also fills in
    // szDevice.
    info.cbSize = sizeof(info);
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    Adapter adapter;
    adapter.monitor = monitor;
    adapter.rect = info.rcMonitor;
    // At most 31 characters are kept, which with the terminator fits the 32-byte DeviceName that
    // GetAdapterIdentifier fills. Characters outside ASCII become '?'.
    for (const WCHAR* p = info.szDevice; *p && adapter.deviceName.size() < 31; ++p)
        adapter.deviceName.push_back(*p < 0x80 ? static_cast<char>(*p) : '?');
    DEVMODEW mode{};
    mode.dmSize = sizeof(mode);
    // A null name asks for the current display. If the call fails, the adapter keeps the depth and
    // refresh rate it was constructed with.
    if (EnumDisplaySettingsW(info.szDevice[0] ? info.szDevice : nullptr, ENUM_CURRENT_SETTINGS, &mode)) {
        if (mode.dmBitsPerPel) adapter.bitsPerPixel = mode.dmBitsPerPel;
        // 0 and 1 stand for the hardware's default rate rather than a number of hertz, so they do
        // not replace the initial value.
        if (mode.dmDisplayFrequency > 1) adapter.refresh = mode.dmDisplayFrequency;
    }
    // Direct3D's adapter 0 is the primary display.
    if (info.dwFlags & MONITORINFOF_PRIMARY)
        list->insert(list->begin(), adapter);
    else
        list->push_back(adapter);
    return TRUE;
}

// Starts from all zeros, so a capability that is not set here reads as unsupported. Applications
// choose their code paths from these bits, so a bit should be added only when the rasteriser can
// do what it promises.
D3DCAPS9 DefaultCaps(UINT adapter) {
    D3DCAPS9 c{};
    c.DeviceType = D3DDEVTYPE_HAL;
    c.AdapterOrdinal = adapter;
    c.Caps2 = D3DCAPS2_CANRENDERWINDOWED | D3DCAPS2_DYNAMICTEXTURES;
    c.Caps3 = D3DCAPS3_COPY_TO_VIDMEM | D3DCAPS3_COPY_TO_SYSTEMMEM;
    // Matches ValidatePresentParameters, which accepts these two intervals and the default one.
    c.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    // A software rasteriser: vertices are taken as given (no transform and lighting).
    c.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP |
                D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX;
    c.PrimitiveMiscCaps = D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                          D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS | D3DPMISCCAPS_BLENDOP |
                          D3DPMISCCAPS_SEPARATEALPHABLEND;
    c.RasterCaps = D3DPRASTERCAPS_SCISSORTEST;
    // No depth comparisons are offered, in line with the refusal of depth buffers elsewhere in
    // these checks.
    c.ZCmpCaps = 0;
    const DWORD blend = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCCOLOR |
                        D3DPBLENDCAPS_INVSRCCOLOR | D3DPBLENDCAPS_SRCALPHA | D3DPBLENDCAPS_INVSRCALPHA |
                        D3DPBLENDCAPS_DESTALPHA | D3DPBLENDCAPS_INVDESTALPHA | D3DPBLENDCAPS_DESTCOLOR |
                        D3DPBLENDCAPS_INVDESTCOLOR | D3DPBLENDCAPS_SRCALPHASAT | D3DPBLENDCAPS_BOTHSRCALPHA |
                        D3DPBLENDCAPS_BOTHINVSRCALPHA | D3DPBLENDCAPS_BLENDFACTOR;
    c.SrcBlendCaps = blend;
    c.DestBlendCaps = blend;
    c.AlphaCmpCaps = D3DPCMPCAPS_NEVER | D3DPCMPCAPS_LESS | D3DPCMPCAPS_EQUAL | D3DPCMPCAPS_LESSEQUAL |
                     D3DPCMPCAPS_GREATER | D3DPCMPCAPS_NOTEQUAL | D3DPCMPCAPS_GREATEREQUAL |
                     D3DPCMPCAPS_ALWAYS;
    c.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_ALPHAGOURAUDBLEND;
    c.TextureCaps = D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP;
    const DWORD filters = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                          D3DPTFILTERCAPS_MAGFLINEAR;
    c.TextureFilterCaps = filters;
    c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                           D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV;
    // These two limits also cap the back buffer size in ValidatePresentParameters.
    c.MaxTextureWidth = 8192;
    c.MaxTextureHeight = 8192;
    c.MaxTextureRepeat = 8192;
    c.MaxTextureAspectRatio = 8192;
    // 1 means no anisotropic filtering.
    c.MaxAnisotropy = 1;
    c.MaxVertexW = 1e10f;
    // The low 16 bits hold the number of texture coordinate sets, here one, to go with the single
    // texture stage below.
    c.FVFCaps = 1 | D3DFVFCAPS_DONOTSTRIPELEMENTS;
    c.TextureOpCaps =
        D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 | D3DTEXOPCAPS_MODULATE;
    c.MaxTextureBlendStages = 1;
    c.MaxSimultaneousTextures = 1;
    c.MaxPointSize = 1.0f;
    c.MaxPrimitiveCount = 0xFFFFF;
    c.MaxVertexIndex = 0xFFFFF;
    c.MaxStreams = 1;
    c.MaxStreamStride = 256;
    // Version 0.0 for both shader kinds tells applications to use the fixed-function pipeline.
    c.VertexShaderVersion = D3DVS_VERSION(0, 0);
    c.PixelShaderVersion = D3DPS_VERSION(0, 0);
    c.DevCaps2 = D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
    // Each adapter is the master of its own group of one, so no adapter is reported as a second
    // head of another.
    c.MasterAdapterOrdinal = adapter;
    c.AdapterOrdinalInGroup = 0;
    c.NumberOfAdaptersInGroup = 1;
    c.NumSimultaneousRTs = 1;
    c.StretchRectFilterCaps = filters;
    return c;
}

// Formats accepted for the desktop itself. P8, which AdapterFormat reports for an 8-bit display,
// is not among them, so the device checks refuse such a mode.
bool IsDisplayFormat(D3DFORMAT f) {
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5;
}

// Back buffers are 32-bit only, with or without alpha; the 16-bit display format is not allowed
// here.
bool IsBackBufferFormat(D3DFORMAT f) {
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8;
}

} // namespace

// EnumDisplayMonitors makes its callbacks before it returns, so passing the address of a local
// vector is sound. With no monitors the list is empty and GetAdapterCount gives 0.
std::vector<Adapter> EnumerateAdapters() {
    std::vector<Adapter> list;
    EnumDisplayMonitors(nullptr, nullptr, &CollectMonitor, reinterpret_cast<LPARAM>(&list));
    return list;
}

// Depths other than 16 and 8, such as 24 or 32, are reported as X8R8G8B8.
D3DFORMAT AdapterFormat(const Adapter& adapter) {
    if (adapter.bitsPerPixel == 16) return D3DFMT_R5G6B5;
    if (adapter.bitsPerPixel == 8) return D3DFMT_P8;
    return D3DFMT_X8R8G8B8;
}

D3DCAPS9 CapsFor(UINT adapter) {
    D3DCAPS9 caps = DefaultCaps(adapter);
    std::lock_guard<std::mutex> guard(g_capsMutex);
    // The edit runs with g_capsMutex held, and that mutex is not recursive: the callback must not
    // call SetCapsOverride, or ask for capabilities or create a device through this code.
    if (g_capsOverride) g_capsOverride(caps);
    return caps;
}

// Checks p and completes it in place: buffer count, format and size. On failure p may already be
// partly changed, so a caller that must keep the original passes a copy, as MakeDevice does. The
// ex flag only selects the higher back buffer limit.
HRESULT ValidatePresentParameters(D3DPRESENT_PARAMETERS& p, HWND focusWindow, D3DFORMAT displayFormat,
                                  bool ex) {
    // Exclusive full-screen modes do not exist on this desktop.
    if (!p.Windowed) return D3DERR_NOTAVAILABLE;
    // The accepted range is discard, flip and copy. Zero, as in a structure that was only cleared,
    // is refused.
    if (p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY) return D3DERR_INVALIDCALL;
    if (p.MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
    if (p.EnableAutoDepthStencil) return D3DERR_NOTAVAILABLE; // no depth buffers
    const UINT maxBuffers = ex ? D3DPRESENT_BACK_BUFFERS_MAX_EX : D3DPRESENT_BACK_BUFFERS_MAX;
    if (p.BackBufferCount > maxBuffers) return D3DERR_INVALIDCALL;
    // Comes before the copy check, so a copy swap chain with a count of 0 becomes 1 and passes,
    // while a count of 2 fails.
    if (p.BackBufferCount == 0) p.BackBufferCount = 1;
    if (p.SwapEffect == D3DSWAPEFFECT_COPY && p.BackBufferCount != 1) return D3DERR_INVALIDCALL;
    if (p.PresentationInterval != D3DPRESENT_INTERVAL_DEFAULT &&
        p.PresentationInterval != D3DPRESENT_INTERVAL_ONE &&
        p.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE)
        return D3DERR_INVALIDCALL;
    // The device window wins over the focus window. One of them must be given, and it must exist,
    // since its client area may supply the size below.
    HWND window = p.hDeviceWindow ? p.hDeviceWindow : focusWindow;
    if (!window || !IsWindow(window)) return D3DERR_INVALIDCALL;
    // A 16-bit display still gets 32-bit back buffers: they are converted when shown.
    if (p.BackBufferFormat == D3DFMT_UNKNOWN)
        p.BackBufferFormat = displayFormat == D3DFMT_R5G6B5 ? D3DFMT_X8R8G8B8 : displayFormat;
    // Tests the filled-in format as well: an unknown format on an 8-bit display becomes P8 and is
    // refused here.
    if (!IsBackBufferFormat(p.BackBufferFormat)) return D3DERR_INVALIDCALL;
    // Each zero dimension is taken from the client area on its own. With an 800x600 client area, a
    // request of 0x480 becomes 800x480. An empty client area, as in a minimised window, gives 1
    // rather than 0.
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
        RECT client{};
        GetClientRect(window, &client);
        if (p.BackBufferWidth == 0)
            p.BackBufferWidth = static_cast<UINT>(std::max<LONG>(client.right - client.left, 1));
        if (p.BackBufferHeight == 0)
            p.BackBufferHeight = static_cast<UINT>(std::max<LONG>(client.bottom - client.top, 1));
    }
    // Compared after zero sizes are filled in, so a size taken from the window is limited too.
    // Going through CapsFor means an installed override can move the limit.
    const D3DCAPS9 caps = CapsFor(0);
    if (p.BackBufferWidth > caps.MaxTextureWidth || p.BackBufferHeight > caps.MaxTextureHeight)
        return D3DERR_OUTOFVIDEOMEMORY;
    return D3D_OK;
}

// ------------------------------------------------------------------ Direct3D9

Direct3D9::Direct3D9(bool ex) : m_ex(ex), m_adapters(EnumerateAdapters()) {}

STDMETHODIMP Direct3D9::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The Ex interface is handed out only by an object created as Ex; a plain one answers
    // E_NOINTERFACE. One pointer serves all three, since IDirect3D9Ex derives from IDirect3D9.
    if (riid == IID_IUnknown || riid == IID_IDirect3D9 || (m_ex && riid == IID_IDirect3D9Ex)) {
        *ppv = static_cast<IDirect3D9Ex*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) Direct3D9::AddRef() {
    return ++m_ref;
}

STDMETHODIMP_(ULONG) Direct3D9::Release() {
    // As with other counted objects, n is used from here on because m_ref may already be gone.
    const ULONG n = --m_ref;
    if (n == 0) delete this;
    return n;
}

STDMETHODIMP Direct3D9::RegisterSoftwareDevice(void*) {
    return D3DERR_NOTAVAILABLE;
}

STDMETHODIMP_(UINT) Direct3D9::GetAdapterCount() {
    return static_cast<UINT>(m_adapters.size());
}

STDMETHODIMP Direct3D9::GetAdapterIdentifier(UINT Adapter, DWORD, D3DADAPTER_IDENTIFIER9* pIdentifier) {
    if (!ValidAdapter(Adapter) || !pIdentifier) return D3DERR_INVALIDCALL;
    // Clearing first, together with copying at most size - 1 characters, keeps the strings
    // terminated, as strncpy adds no terminator when it fills its limit.
    std::memset(pIdentifier, 0, sizeof(*pIdentifier));
    std::strncpy(pIdentifier->Driver, "vek_d3d9", sizeof(pIdentifier->Driver) - 1);
    std::strncpy(pIdentifier->Description, "Software Direct3D 9 device",
                 sizeof(pIdentifier->Description) - 1);
    std::strncpy(pIdentifier->DeviceName, m_adapters[Adapter].deviceName.c_str(),
                 sizeof(pIdentifier->DeviceName) - 1);
    // The version is packed as four 16-bit parts, highest first, so this reads as 9.0.0.0.
    pIdentifier->DriverVersion.QuadPart = 0x0009000000000000LL;
    // A stable identity per adapter ordinal.
    pIdentifier->DeviceIdentifier =
        GUID{0x5C0D3D90u + Adapter, 0x7A11, 0x4E0B, {0x9D, 0x3D, 0, 0, 0, 0, 0, 1}};
    pIdentifier->WHQLLevel = 0;
    return D3D_OK;
}

// An adapter has a single mode, its current one, and it is counted only when asked for in the
// display's own format.
STDMETHODIMP_(UINT) Direct3D9::GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) {
    if (!ValidAdapter(Adapter)) return 0;
    return AdapterFormat(m_adapters[Adapter]) == Format ? 1 : 0;
}

STDMETHODIMP Direct3D9::EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) {
    if (!ValidAdapter(Adapter) || !pMode) return D3DERR_INVALIDCALL;
    // With a count of 0 or 1, only mode 0 in the matching format gets past this test.
    if (Mode >= GetAdapterModeCount(Adapter, Format)) return D3DERR_INVALIDCALL;
    return GetAdapterDisplayMode(Adapter, pMode);
}

STDMETHODIMP Direct3D9::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) {
    if (!ValidAdapter(Adapter) || !pMode) return D3DERR_INVALIDCALL;
    // The struct keyword is required: the parameter named Adapter hides the type of that name.
    const struct Adapter& a = m_adapters[Adapter];
    // Sizes come from the rectangle's edges, which need not start at 0: a second monitor from 1920
    // to 3200 is 1280 wide.
    pMode->Width = static_cast<UINT>(a.rect.right - a.rect.left);
    pMode->Height = static_cast<UINT>(a.rect.bottom - a.rect.top);
    pMode->RefreshRate = a.refresh;
    pMode->Format = AdapterFormat(a);
    return D3D_OK;
}

// On a 16-bit desktop a windowed request with X8R8G8B8 as adapter format is refused, though that
// is a valid display format. The function AdapterFormat is called with its namespace because the
// parameter hides it.
STDMETHODIMP Direct3D9::CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat,
                                        D3DFORMAT BackBufferFormat, BOOL bWindowed) {
    if (!ValidAdapter(Adapter)) return D3DERR_INVALIDCALL;
    if (DevType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    if (!IsDisplayFormat(AdapterFormat)) return D3DERR_NOTAVAILABLE;
    // A window is shown in the display's own format.
    if (bWindowed && AdapterFormat != detail::AdapterFormat(m_adapters[Adapter])) return D3DERR_NOTAVAILABLE;
    // An unknown back buffer format means "use the display's", which makes sense only for a
    // window.
    if (BackBufferFormat == D3DFMT_UNKNOWN) return bWindowed ? D3D_OK : D3DERR_INVALIDCALL;
    return IsBackBufferFormat(BackBufferFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

STDMETHODIMP Direct3D9::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                          DWORD Usage, D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) {
    if (!ValidAdapter(Adapter)) return D3DERR_INVALIDCALL;
    if (DeviceType != D3DDEVTYPE_HAL || !IsDisplayFormat(AdapterFormat)) return D3DERR_NOTAVAILABLE;
    const FormatInfo* f = FindFormat(CheckFormat);
    if (!f) return D3DERR_NOTAVAILABLE;
    // One unsupported usage bit is enough to refuse the request, whatever the other bits ask for.
    if (Usage & (D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DMAP | D3DUSAGE_QUERY_VERTEXTEXTURE |
                 D3DUSAGE_QUERY_SRGBREAD | D3DUSAGE_QUERY_SRGBWRITE | D3DUSAGE_QUERY_LEGACYBUMPMAP))
        return D3DERR_NOTAVAILABLE;
    // Tested before the resource type, so it applies to surfaces and textures alike.
    if ((Usage & D3DUSAGE_RENDERTARGET) && !f->renderTarget) return D3DERR_NOTAVAILABLE;
    switch (RType) {
    case D3DRTYPE_SURFACE:
        return D3D_OK;
    case D3DRTYPE_TEXTURE:
        return f->texture ? D3D_OK : D3DERR_NOTAVAILABLE;
    // Volumes, cube textures and buffers end up here.
    default:
        return D3DERR_NOTAVAILABLE;
    }
}

STDMETHODIMP Direct3D9::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType,
                                                   D3DFORMAT SurfaceFormat, BOOL,
                                                   D3DMULTISAMPLE_TYPE MultiSampleType,
                                                   DWORD* pQualityLevels) {
    if (!ValidAdapter(Adapter)) return D3DERR_INVALIDCALL;
    if (DeviceType != D3DDEVTYPE_HAL || !FindFormat(SurfaceFormat)) return D3DERR_NOTAVAILABLE;
    if (MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
    // The number of levels, not the highest one: 1 means only quality level 0 is valid.
    if (pQualityLevels) *pQualityLevels = 1;
    return D3D_OK;
}

// No depth format can match, but a bad adapter number is still reported as an invalid call.
STDMETHODIMP Direct3D9::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT) {
    return ValidAdapter(Adapter) ? D3DERR_NOTAVAILABLE : D3DERR_INVALIDCALL;
}

STDMETHODIMP Direct3D9::CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE DeviceType,
                                                    D3DFORMAT SourceFormat, D3DFORMAT TargetFormat) {
    if (!ValidAdapter(Adapter)) return D3DERR_INVALIDCALL;
    const FormatInfo* s = FindFormat(SourceFormat);
    const FormatInfo* t = FindFormat(TargetFormat);
    // The target has to be a format that can be rendered to; CanConvert then decides on the pair.
    if (DeviceType != D3DDEVTYPE_HAL || !s || !t || !t->renderTarget) return D3DERR_NOTAVAILABLE;
    return CanConvert(*s, *t) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

STDMETHODIMP Direct3D9::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) {
    if (!ValidAdapter(Adapter) || !pCaps) return D3DERR_INVALIDCALL;
    if (DeviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    *pCaps = CapsFor(Adapter);
    return D3D_OK;
}

STDMETHODIMP_(HMONITOR) Direct3D9::GetAdapterMonitor(UINT Adapter) {
    return ValidAdapter(Adapter) ? m_adapters[Adapter].monitor : nullptr;
}

// Shared by CreateDevice and CreateDeviceEx. *out stays null unless everything succeeds, and
// params is written only at the end, so a failed call leaves the caller's parameters as they were.
HRESULT Direct3D9::MakeDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                              D3DPRESENT_PARAMETERS* params, const D3DDISPLAYMODEEX* fullscreenMode, bool ex,
                              Device** out) {
    *out = nullptr;
    if (!params || !ValidAdapter(adapter)) return D3DERR_INVALIDCALL;
    if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    const DWORD vertexProcessing =
        flags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                 D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one of the three modes must be set. Software with hardware gives 0x20 | 0x40 = 0x60,
    // which equals none of them and fails, as does 0.
    if (vertexProcessing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
        vertexProcessing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        vertexProcessing != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    // A null focus window is allowed here; ValidatePresentParameters then insists on a device
    // window.
    if (focus && !IsWindow(focus)) return D3DERR_INVALIDCALL;
    // A full-screen mode contradicts a windowed request. Without Windowed the validation below
    // refuses the call, so a non-null mode fails either way.
    if (params->Windowed && fullscreenMode) return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS checked = *params;
    HRESULT hr = ValidatePresentParameters(checked, focus, AdapterFormat(m_adapters[adapter]), ex);
    if (FAILED(hr)) return hr;
    auto* device = new (std::nothrow) Device(this, adapter, type, focus, flags, ex);
    if (!device) return E_OUTOFMEMORY;
    hr = device->Init(checked);
    if (FAILED(hr)) {
        device->Release();
        return hr;
    }
    *params = checked; // Direct3D writes the completed parameters back
    *out = device;
    return D3D_OK;
}

STDMETHODIMP Direct3D9::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow,
                                     DWORD BehaviorFlags, D3DPRESENT_PARAMETERS* pPresentationParameters,
                                     IDirect3DDevice9** ppReturnedDeviceInterface) {
    if (!ppReturnedDeviceInterface) return D3DERR_INVALIDCALL;
    *ppReturnedDeviceInterface = nullptr;
    // MakeDevice writes a Device*, while the caller's variable has an interface type, so the
    // conversion is done separately, after success.
    Device* device = nullptr;
    HRESULT hr = MakeDevice(Adapter, DeviceType, hFocusWindow, BehaviorFlags, pPresentationParameters,
                            nullptr, false, &device);
    if (SUCCEEDED(hr)) *ppReturnedDeviceInterface = device;
    return hr;
}

// Only the filter's Format is consulted. A null filter counts as no modes.
STDMETHODIMP_(UINT) Direct3D9::GetAdapterModeCountEx(UINT Adapter, const D3DDISPLAYMODEFILTER* pFilter) {
    if (!ValidAdapter(Adapter) || !pFilter) return 0;
    return GetAdapterModeCount(Adapter, pFilter->Format);
}

STDMETHODIMP Direct3D9::EnumAdapterModesEx(UINT Adapter, const D3DDISPLAYMODEFILTER* pFilter, UINT Mode,
                                           D3DDISPLAYMODEEX* pMode) {
    // pFilter is tested before the count uses it. pMode->Size is checked later, by
    // GetAdapterDisplayModeEx.
    if (!pFilter || !pMode || Mode >= GetAdapterModeCountEx(Adapter, pFilter)) return D3DERR_INVALIDCALL;
    return GetAdapterDisplayModeEx(Adapter, pMode, nullptr);
}

STDMETHODIMP Direct3D9::GetAdapterDisplayModeEx(UINT Adapter, D3DDISPLAYMODEEX* pMode,
                                                D3DDISPLAYROTATION* pRotation) {
    // The caller must set Size before the call; a cleared structure is refused.
    if (!ValidAdapter(Adapter) || !pMode || pMode->Size != sizeof(D3DDISPLAYMODEEX))
        return D3DERR_INVALIDCALL;
    D3DDISPLAYMODE mode{};
    // The result needs no check: the adapter was validated above and the mode pointer is a local.
    GetAdapterDisplayMode(Adapter, &mode);
    pMode->Width = mode.Width;
    pMode->Height = mode.Height;
    pMode->RefreshRate = mode.RefreshRate;
    pMode->Format = mode.Format;
    pMode->ScanLineOrdering = D3DSCANLINEORDERING_PROGRESSIVE;
    if (pRotation) *pRotation = D3DDISPLAYROTATION_IDENTITY;
    return D3D_OK;
}

STDMETHODIMP Direct3D9::CreateDeviceEx(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow,
                                       DWORD BehaviorFlags, D3DPRESENT_PARAMETERS* pPresentationParameters,
                                       D3DDISPLAYMODEEX* pFullscreenDisplayMode,
                                       IDirect3DDevice9Ex** ppReturnedDeviceInterface) {
    if (!ppReturnedDeviceInterface) return D3DERR_INVALIDCALL;
    *ppReturnedDeviceInterface = nullptr;
    Device* device = nullptr;
    // Passing true makes an Ex device, which is also allowed more back buffers.
    HRESULT hr = MakeDevice(Adapter, DeviceType, hFocusWindow, BehaviorFlags, pPresentationParameters,
                            pFullscreenDisplayMode, true, &device);
    if (SUCCEEDED(hr)) *ppReturnedDeviceInterface = device;
    return hr;
}

STDMETHODIMP Direct3D9::GetAdapterLUID(UINT Adapter, LUID* pLUID) {
    if (!ValidAdapter(Adapter) || !pLUID) return D3DERR_INVALIDCALL;
    // Built from the ordinal, so it stays the same between calls and differs between adapters:
    // adapter 2 gives 0x5C0D0002.
    pLUID->LowPart = 0x5C0D0000u + Adapter;
    pLUID->HighPart = 0;
    return D3D_OK;
}

} // namespace vek::d3d9::detail

namespace vek::d3d9 {

// Replaces the previous edit; an empty function removes it. It affects later CapsFor calls, not
// capabilities already handed out.
void SetCapsOverride(std::function<void(D3DCAPS9&)> edit) {
    std::lock_guard<std::mutex> guard(detail::g_capsMutex);
    detail::g_capsOverride = std::move(edit);
}

} // namespace vek::d3d9

// The SDK version of the headers that callers compile against; 31 is what
// builds without the debug layer passed before D3D_SDK_VERSION became 32.
static bool KnownSdkVersion(UINT version) {
    // With the top bit cleared, 0x80000020 becomes 32 and is accepted like the plain value.
    const UINT plain = version & 0x7FFFFFFFu; // the top bit asks for the debug layer
    return plain == D3D_SDK_VERSION || plain == 31;
}

extern "C" IDirect3D9* WINAPI Direct3DCreate9(UINT SDKVersion) {
    // The caller sees null both for an unknown version and when memory runs out; Direct3DCreate9Ex
    // returns a different code for each.
    if (!KnownSdkVersion(SDKVersion)) return nullptr;
    return new (std::nothrow) vek::d3d9::detail::Direct3D9(false);
}

extern "C" HRESULT WINAPI Direct3DCreate9Ex(UINT SDKVersion, IDirect3D9Ex** ppD3D) {
    if (!ppD3D) return D3DERR_INVALIDCALL;
    *ppD3D = nullptr;
    if (!KnownSdkVersion(SDKVersion)) return D3DERR_NOTAVAILABLE;
    // Constructed with true, which is what lets QueryInterface hand out IDirect3D9Ex.
    auto* d3d = new (std::nothrow) vek::d3d9::detail::Direct3D9(true);
    if (!d3d) return E_OUTOFMEMORY;
    *ppD3D = d3d;
    return S_OK;
}
