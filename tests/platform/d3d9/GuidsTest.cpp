// The layer's interface and service identifiers in their registry text form:
// callers outside this tree (and their own tables) name them by text.

#include "platform/d3d9/Dxva2Api.h"
#include "platform/d3d9/Vmr9.h"

#include <gtest/gtest.h>

namespace {

// Converts each interface, class and service identifier to text with GuidToString and compares it
// with the text written beside it. A single loop walks the table, so covering another identifier
// takes only another row. Whole strings are compared, which makes the braces, the hyphens and the
// upper-case digits part of the check.
TEST(D3D9Guids, MatchTheirTextForm) {
    const struct {
        // Points at the constant itself, so the loop reads the very object that other code names.
        const GUID* guid;
        // Written out by hand rather than derived from the constant, so a wrong digit in either
        // one shows up. Neighbouring rows can differ by a single digit: the three video service
        // identifiers begin FC51A550, FC51A551 and FC51A552.
        const wchar_t* text;
    } cases[] = {
        {&IID_IDirect3D9, L"{81BDCBCA-64D4-426D-AE8D-AD0147F4275C}"},
        {&IID_IDirect3D9Ex, L"{02177241-69FC-400C-8FF1-93A44DF6861D}"},
        {&IID_IDirect3DDevice9, L"{D0223B96-BF7A-43FD-92BD-A43B0D82B9EB}"},
        {&IID_IDirect3DDevice9Ex, L"{B18B10CE-2649-405A-870F-95F777D4313A}"},
        {&IID_IDirect3DResource9, L"{05EEC05D-8F7D-4362-B999-D1BAF357C704}"},
        {&IID_IDirect3DSurface9, L"{0CFBAF3A-9FF6-429A-99B3-A2796AF8B89B}"},
        {&IID_IDirect3DBaseTexture9, L"{580CA87E-1D3C-4D54-991D-B7D3E3C298CE}"},
        {&IID_IDirect3DTexture9, L"{85C31227-3DE5-4F00-9B3A-F11AC38C18B5}"},
        {&IID_IDirect3DSwapChain9, L"{794950F2-ADFC-458A-905E-10A10B0B503B}"},
        {&IID_IDirect3DSwapChain9Ex, L"{91886CAF-1C3D-4D2E-A0AB-3E4C7D8D3303}"},
        {&IID_IDirect3DVertexBuffer9, L"{B64BB1B5-FD70-4DF6-BF91-19D0A12455E3}"},
        {&IID_IDirect3DIndexBuffer9, L"{7C9DD65E-D3F7-4529-ACEE-785830ACDE35}"},
        {&IID_IDirect3DCubeTexture9, L"{FFF32F81-D953-473A-9223-93D652ABA93F}"},
        {&IID_IDirect3DVolumeTexture9, L"{2518526C-E789-4111-A7B9-47EF328D13E6}"},
        {&IID_IDirect3DStateBlock9, L"{B07C4FE5-310D-4BA8-A23C-4F0F206F218B}"},
        {&IID_IDirect3DQuery9, L"{D9771460-A695-4F26-BBD3-27B840B541CC}"},
        {&IID_IDirect3DDeviceManager9, L"{A0CADE0F-06D5-4CF4-A1C7-F3CDD725AA75}"},
        {&IID_IDirectXVideoAccelerationService, L"{FC51A550-D5E7-11D9-AF55-00054E43FF02}"},
        {&IID_IDirectXVideoDecoderService, L"{FC51A551-D5E7-11D9-AF55-00054E43FF02}"},
        {&IID_IDirectXVideoProcessorService, L"{FC51A552-D5E7-11D9-AF55-00054E43FF02}"},
        {&IID_IDirectXVideoDecoder, L"{F2B0810A-FD00-43C9-918C-DF94E2D8EF7D}"},
        {&IID_IDirectXVideoMemoryConfiguration, L"{B7F916DD-DB3B-49C1-84D7-E45EF99EC726}"},
        {&IID_IMFGetService, L"{FA993888-4383-415A-A930-DD472A8CF6F7}"},
        {&MR_BUFFER_SERVICE, L"{A562248C-9AC6-4FFC-9FBA-3AF8F8AD1A4D}"},
        {&MR_VIDEO_ACCELERATION_SERVICE, L"{EFEF5175-5C7D-4CE2-BBBD-34FF8BCA6554}"},
        {&MR_VIDEO_RENDER_SERVICE, L"{1092A86C-AB1A-459A-A336-831FBC4D11FF}"},
        {&DXVA_NoEncrypt, L"{1B81BED0-A0C7-11D3-B984-00C04F2E73C5}"},
        {&IID_IVMRFilterConfig9, L"{5A804648-4F66-4867-9C43-4F5C822CF1B8}"},
        {&IID_IVMRSurfaceAllocator9, L"{8D5148EA-3F5D-46CF-9DF1-D1B896EEDB1F}"},
        {&IID_IVMRSurfaceAllocatorNotify9, L"{DCA3F5DF-BB3A-4D03-BD81-84614BFBFA0C}"},
        {&IID_IVMRImagePresenter9, L"{69188C61-12A3-40F0-8FFC-342E7B433FD7}"},
        {&IID_IVMRWindowlessControl9, L"{8F537D09-F85E-4414-B23B-502E54C79927}"},
        {&IID_IVMRImageCompositor9, L"{4A5C89EB-DF51-4654-AC2A-E48E02BBABF6}"},
        {&CLSID_VideoMixingRenderer9, L"{51B4ABF3-748F-4E3B-A276-C828330E926A}"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong row. The
    // comparison is by characters only while GuidToString returns a string object; with two plain
    // pointers EXPECT_EQ would compare addresses.
    for (const auto& c : cases)
        EXPECT_EQ(GuidToString(*c.guid), c.text);
}

} // namespace
