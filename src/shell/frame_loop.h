// The frame loop: round set-up, then every subsystem in a fixed order on
// every pass, paced by the two timer counters.
#pragma once

// Round set-up, then passes until the program ends. Never returns.
[[noreturn]] void run_frame_loop();

// The top of the frame loop: forgets a pending restart and sets up a new
// round. Tools that drive the passes themselves start each round with it.
void begin_frame_round();

// One pass of the frame loop. Returns false when a restart was requested
// during the pass: the rest of the pass has then been skipped.
bool run_frame_pass();

// Asks the frame loop to start over with a new round (a round's end, a new
// game from the in-game menu). The current pass is left at once: callers
// return straight away after asking, and the loop skips the remaining steps.
void request_frame_restart();
bool frame_restart_requested();
