// kILLvEK: ends the running processes named on the command line. The exit
// code is always 0.

#include "tools/killvek/ProcessKiller.h"

int main(int argc, char** argv) {
    try {
        return killvek::ProcessKillerMain(killvek::CommandLineText(argc, argv));
    } catch (...) {
        return 0; // nothing is reported
    }
}
