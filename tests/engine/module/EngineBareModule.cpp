// A module of the engine's tests (enginebaremodule.so) with neither a class
// factory nor a registration entry: what a module loaded by mistake looks like.

#include "platform/core/WinTypes.h"

extern "C" __attribute__((visibility("default"))) int EngineBareModuleVersion() {
    return 1;
}
