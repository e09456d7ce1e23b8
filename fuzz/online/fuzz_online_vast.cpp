// libFuzzer target: the reader of VAST advertisement documents.

#include "fuzz/online/OnlineFuzzEntries.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    onlinefuzz::KeepOffTheNetwork();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return onlinefuzz::RunVastDocument(data, size);
}
