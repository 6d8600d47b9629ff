#include "rounds/turns.h"

// Turn input comes with the round controller.
void handle_turn_input() {}
