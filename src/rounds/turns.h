// The turn and round controller: what the current player does in a frame.
#pragma once

void handle_turn_input();
