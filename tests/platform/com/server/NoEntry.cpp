// A module that exports something, but no class objects.
extern "C" __attribute__((visibility("default"))) int ComTestNoEntry() {
    return 1;
}
