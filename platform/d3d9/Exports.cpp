// The exports of "d3d9.dll" and "dxva2.dll" for callers that load them by
// name, registered when the layer is loaded.

#include "platform/core/Module.h"
#include "platform/d3d9/Dxva2Api.h"

namespace {

const bool g_registered = [] {
    vek::RegisterSystemExport(L"d3d9.dll", "Direct3DCreate9", reinterpret_cast<FARPROC>(&Direct3DCreate9));
    vek::RegisterSystemExport(L"d3d9.dll", "Direct3DCreate9Ex",
                              reinterpret_cast<FARPROC>(&Direct3DCreate9Ex));
    vek::RegisterSystemExport(L"dxva2.dll", "DXVA2CreateDirect3DDeviceManager9",
                              reinterpret_cast<FARPROC>(&DXVA2CreateDirect3DDeviceManager9));
    return true;
}();

} // namespace
