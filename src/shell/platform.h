// The thin edge between the game and the machine: the timer callbacks, the
// rests of the waiting loops, pending keys and the trace. Game logic waits
// only through these, so tests and tools can drive every wait themselves
// (with no timer and no keyboard driver installed).
#pragma once

#include <cstdint>

// Starts the two pacing timers: game_ticks every 35 ms, scroll_ticks every 15 ms.
void install_game_timers();

// Lets the library's input thread sleep between its readings of the
// window's events instead of waking every millisecond. Called once the
// library has started.
void calm_input_thread();

// The library's input thread sleeps on the window's connection while the
// game is silent: wakes it to look at the window now.
void wake_input_thread();

// One pass of any waiting loop. Once the game's timers run it sleeps until
// the next tick of either; before, a millisecond. A test or tool may install
// its own hook instead (for instance one that raises game_ticks and
// scroll_ticks).
extern void (*wait_hook)();
void wait_a_moment();

// Work that must go on while the game waits anywhere (the network kit
// resending and acknowledging); every wait runs it first.
extern void (*background_work_hook)();

// Waits until the next game tick and takes it: the animations of the modal
// screens advance one step per tick, and ticks missed while drawing are not
// made up.
void wait_for_game_tick();

// Waits about ms milliseconds: the steps of the power gauge, the rests of
// the tank explosion. A test or tool may put its own wait here; without one,
// a program that has its own wait_hook (running headless, with no timer
// driver) waits one moment through it instead, so a rest never runs there.
extern void (*wait_ms_hook)(int ms);
// Called after every wait_a_moment (timed false) and wait_ms (timed true),
// whoever does the waiting: the hand of a computer player presses its keys
// there while a modal screen runs.
extern void (*after_wait_hook)(bool timed);
void wait_ms(int ms);

// True when a key press is waiting in the keyboard buffer (not consumed).
extern bool (*key_waiting_hook)();
bool key_waiting();

// Takes the next key press from the keyboard buffer, as readkey(): ASCII
// code in the low byte, scan code above it. Tests feed keys through the hook.
extern int (*read_key_hook)();
int read_key();

// The frame loop rests only until the next timer tick of either counter, so
// the pacing stays exactly that of the two counters. It gives up after a
// couple of scroll periods, so a stopped timer can never hang the game.
void rest_until_tick_due();

// The frame loop's rest after a pass that had nothing to show: until the next
// game tick, or at once when a key or the pointer moves in the window; the
// scroll ticks between count as ever without waking the game. Where the
// waits are a test's or tool's, as rest_until_tick_due.
void rest_until_game_tick_or_input();

// The window's events held a key or the pointer (called by the window's
// event reading, on the library's input thread): a rest of the frame loop
// ends once the library has acted on them.
void note_window_input();
// How many times the window's keys or pointer have moved so far.
int32_t window_inputs();

// Game ticks since the program started, never reset (game_ticks is cleared
// by whoever consumes it): lets a screen act at most once per tick.
int32_t game_ticks_elapsed();

// Raises the counters as the timers would (for tests and tools that run
// without the timer driver).
void raise_ticks(int game, int scroll);

// Diagnostics, only when ORDNIVAN_TRACE names a file ("-" for standard error).
bool trace_enabled();
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Stops the program with one line on stderr and exit status 1, closing the
// display first so the message is seen.
[[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
