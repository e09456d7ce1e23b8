#include <cstdio>

// The program's work is added as its subsystem is built.
int main() {
    std::fputs("killvek: not built yet in this version\n", stderr);
    return 1;
}
