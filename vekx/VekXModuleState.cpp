// What keeps the control module loaded.

#include "vekx/VekXModuleState.h"

#include <atomic>

namespace vekx {

namespace {
std::atomic<long> g_moduleObjects{0};
} // namespace

void ModuleObjectCreated() {
    ++g_moduleObjects;
}
void ModuleObjectDestroyed() {
    --g_moduleObjects;
}
long ModuleObjectCount() {
    return g_moduleObjects.load();
}

} // namespace vekx
