#include <cstdio>

// The player's start-up is added as the application core is built; until then
// the program says so and ends.
int main(int argc, char** argv) {
    std::fputs("vek: the player window is not built yet in this version; run ./test.sh to exercise the platform layers\n",
               stderr);
    return 2;
}
