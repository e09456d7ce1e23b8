// libFuzzer target: the reader of online-content descriptors (".kez" files).

#include "fuzz/online/OnlineFuzzEntries.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    onlinefuzz::KeepOffTheNetwork();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return onlinefuzz::RunKezDescriptor(data, size);
}
