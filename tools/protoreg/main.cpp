#include <cstdio>

// The program's work is added as its subsystem is built.
int main() {
    std::fputs("protoreg: not built yet in this version\n", stderr);
    return 1;
}
