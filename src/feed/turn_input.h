// Where the turn's commands come from. One source has the turn at a time:
// the person at this keyboard, a computer player this machine plays,
// another machine (through the network), a replay, or a script of the
// battle runner or a test. The battle applies what they give alike.
#pragma once

enum TurnSource {
    SOURCE_NONE,     // nobody may act yet (a network turn on hold)
    SOURCE_KEYBOARD, // the person at this machine
    SOURCE_COMPUTER, // a computer player this machine plays
    SOURCE_NETWORK,  // another machine's player
    SOURCE_REPLAY,   // a replay file
    SOURCE_SCRIPT,   // the battle runner or a test issues the commands itself
};

// Who gives the current turn's commands.
TurnSource turn_source();

// Set while a script gives every turn's commands.
extern bool scripted_turns;
// A shot given elsewhere fills the gauge on the screen before it leaves
// (off for a replay checked headless).
extern bool shots_shown;

// The frame loop's steps: at the top of a pass, the computer and replay
// sources; the turn controller's step (the person's keys, then every
// command of the pass, then the screen's keys); before the simulation step,
// the person's drive, turret and trigger.
void feed_turn_commands();
void handle_turn_input();
void feed_step_commands();
// Inside the weapon selection, once a pass of its loop: what another
// machine or a replay says of the grid. True when nothing more can come
// for it (a computer's, a replay's or a script's grid with nothing due):
// the selection then closes on its highlighted cell.
bool feed_grid_commands();
// Another machine's, a computer's or a replay's grid waits for a choice the
// person cannot make: Escape (escape) leaves the network game or the
// replay, and the host's going ends it too. True when the grid must close.
bool leave_grid_wait(bool escape);
