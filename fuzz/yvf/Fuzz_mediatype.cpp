// Media types offered to the filter's input pin: the first bytes choose the
// format type and the subtype's FOURCC, the rest is the format block, read by
// the type check, the input type set-up (frame source, codec data, AVC1
// sequence header rewrite) and the output type offers.
#include "filters/yvf/YVF_Filter.h"

#include "platform/dshow/Guids.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > 65536) return 0;
    static const GUID* const formats[] = {&FORMAT_VideoInfo, &FORMAT_VideoInfo2, &FORMAT_MPEGVideo,
                                          &FORMAT_MPEG2Video};
    static const uint32_t fourccs[] = {MAKEFOURCC('A', 'V', 'C', '1'), MAKEFOURCC('H', '2', '6', '4'),
                                       MAKEFOURCC('H', 'V', 'C', '1'), MAKEFOURCC('M', 'P', '4', 'V'),
                                       MAKEFOURCC('Y', 'U', 'Y', '2'), MAKEFOURCC('Y', 'V', '1', '2'),
                                       MAKEFOURCC('W', 'V', 'C', '1'), MAKEFOURCC('M', 'J', 'P', 'G')};
    CMediaType type(&MEDIATYPE_Video);
    GUID subtype = MEDIASUBTYPE_YV12;
    subtype.Data1 = fourccs[data[1] % 8];
    type.SetSubtype(&subtype);
    type.SetFormatType(formats[data[0] % 4]);
    type.SetFormat(data + 2, static_cast<ULONG>(size - 2));

    HRESULT hr = S_OK;
    auto* filter = static_cast<yvf::CYVF_Filter*>(yvf::CYVF_Filter::CreateInstance(nullptr, &hr));
    if (!filter) return 0;
    filter->NonDelegatingAddRef();
    filter->GetPin(0);
    if (filter->CheckInputType(&type) == S_OK && filter->SetMediaType(PINDIR_INPUT, &type) == S_OK) {
        CMediaType offered;
        filter->GetMediaType(0, &offered);
    }
    filter->NonDelegatingRelease();
    return 0;
}
