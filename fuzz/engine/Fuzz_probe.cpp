// The probe chain of the source-type check over arbitrary file contents,
// through the in-memory window and through plain reads.

#include "engine/CheckMediaFormat.h"
#include "engine/FileWrapper.h"
#include "fuzz/engine/FuzzEngineInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzEngineInput input(data, size);
    if (!input.Ok()) return 0;
    {
        FileWrapperMemoryMap mapped;
        mapped.SetWindow(1024);
        mapped.Open(input.Path(), IFileWrapper::kModeRead);
        int code = MediaFormat::NotRecognised;
        ProbeSourceType(&mapped, input.Path(), false, &code);
    }
    {
        FileWrapperGeneral plain;
        plain.Open(input.Path(), IFileWrapper::kModeRead);
        int code = MediaFormat::NotRecognised;
        ProbeSourceType(&plain, input.Path(), size & 1, &code);
    }
    return 0;
}
