// protoreg: registers the player's URL protocols for the current user. The
// command line is not used; the exit code is always 0.

#include "tools/protoreg/ProtocolRegistrar.h"

int main() {
    try {
        return protoreg::ProtocolRegistrarMain();
    } catch (...) {
        return 0; // nothing is reported, whatever failed
    }
}
