// A module for the loader tests: two exports and one hidden function.

extern "C" __attribute__((visibility("default"))) int VekCoreTestAdd(int a, int b) {
    return a + b;
}

static int g_loads = 0;

extern "C" __attribute__((visibility("default"))) int VekCoreTestLoads() {
    return g_loads;
}

// Not exported: GetProcAddress must not find it.
extern "C" int VekCoreTestHidden() {
    return 7;
}

namespace {
struct Counter {
    Counter() { ++g_loads; }
} g_counter;
} // namespace
