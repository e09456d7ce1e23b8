#pragma once
// What the Direct3D 9 layer offers beyond the Windows functions: the
// capabilities its devices report, device conditions that tests can bring
// about (Windows loses devices on display changes, driver resets and GPU
// removal, none of which happen to a software device), and the registration
// of the stock VMR-9 filter.
//
// The device: one adapter per monitor of the window layer (the primary
// first), each with its current display mode as the only mode (32-bit
// monitors report X8R8G8B8, 16-bit ones R5G6B5). Surfaces and textures are
// memory; StretchRect converts YV12, I420, NV12, YUY2 and UYVY to RGB
// through libswscale (BT.601, limited range in, full range out) and scales
// RGB itself with point or bilinear filtering; drawing is the fixed-function
// subset for pre-transformed vertices (D3DFVF_XYZRHW with colour and one
// texture stage: select and modulate operations, bilinear and point
// sampling, alpha test, alpha blending). Present scales the back buffer's
// source rectangle into the window's client area bilinearly; the window
// layer shows it (Qt back end) or keeps it for tests to read (headless).
// Every device is used under one lock per device, whatever its creation flags.

#include "platform/d3d9/D3D9.h"

#include <functional>

namespace vek::d3d9 {

// The capabilities every adapter reports (IDirect3D9::GetDeviceCaps and
// IDirect3DDevice9::GetDeviceCaps). Tests change them to see how callers
// choose (for example without linear StretchRect filtering); the device
// itself keeps working as before. A null function restores the defaults.
void SetCapsOverride(std::function<void(D3DCAPS9&)> edit);

enum class DeviceCondition {
    Operational,
    Lost,           // lost, cannot be reset yet (TestCooperativeLevel: D3DERR_DEVICELOST)
    LostResettable, // lost, can be reset now (TestCooperativeLevel: D3DERR_DEVICENOTRESET)
    Hung,           // D3DERR_DEVICEHUNG (9Ex devices; others report a lost device)
    Removed,        // D3DERR_DEVICEREMOVED (9Ex devices; others report a lost device)
};

// Puts one device into a condition. Reset (or ResetEx) makes a lost device
// operational again; hung and removed devices stay so until released.
// E_INVALIDARG for an object that is not a device of this layer.
HRESULT SetDeviceCondition(IDirect3DDevice9* device, DeviceCondition condition);
// As a display mode change does: every device of the process is lost and can
// be reset at once.
void LoseAllDevices();

// Registers the stock VMR-9 class and filter (once; the layer does it when
// it is loaded, this makes sure of it).
void RegisterVmr9();

} // namespace vek::d3d9
