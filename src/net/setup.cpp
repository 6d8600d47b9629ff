#include "net/setup.h"

// Waiting for network play: until then no game can be hosted or joined, and
// the network menu stays open as after any failed set-up.
SetupOutcome host_game() {
    return SETUP_FAILED;
}
SetupOutcome join_game() {
    return SETUP_FAILED;
}
