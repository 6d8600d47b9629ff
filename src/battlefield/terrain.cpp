#include "battlefield/terrain.h"

#include "shell/state.h"

// The landscape generator comes with the battlefield; until then a round only
// counts itself.
void set_up_round() { round_counter++; }
