// libFuzzer target: the reader of live-command message bodies, a run of them
// into the one command ring the client fills and the command step drains.

#include "fuzz/online/OnlineFuzzEntries.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    onlinefuzz::KeepOffTheNetwork();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return onlinefuzz::RunLiveCommand(data, size);
}
