// The person at this machine's keyboard as a source of turn commands, and
// the screens that person holds while giving them: the power gauge, the game
// menu. Nothing here changes the battle; the commands do.
#pragma once

#include <cstdint>

// Input latches. tab_ready: Tab has been up since it last opened the weapon
// selection. space_held: space has stayed down since it last fired (a local
// game fires only once it has been released). prev_mouse_buttons: the mouse
// buttons at the previous check XOR 3, so a set bit means "was up".
extern uint8_t tab_ready;
extern uint8_t space_held;
// space_spent: space has stayed down since it raised a shield or confirmed
// the weapon selection; no game, local or network, fires until it is up.
// d_ready: D has been up since it last asked to blow up the tank.
extern uint8_t space_spent;
extern uint8_t d_ready;
extern int32_t prev_mouse_buttons;

// The pass's commands of a person who has the turn: the weapon selection,
// the gauge and its shot, a shield raised, self-destruct (asked first).
// Each is applied as soon as it is given.
void keyboard_pass();
// The step's commands: a column driven, the turret turned, the fire key as a
// trigger.
void keyboard_step();
// Every pass, whoever has the turn: the latches follow the keys.
void keyboard_latches();
// Every pass: the keys of the screen rather than the battle (redraw, the
// key panel, a screenshot a press, the game menu unless a replay plays,
// the window's close button).
void screen_keys(bool escape_opens_menu);
// Keys held when the next turn begins are taken as new again (a new game).
void forget_held_keys();

// The power gauge: fills while space is held, one of 32 steps every 40 ms,
// then drains; the power is the step at which space was let go. Let go
// within the first step, it is a slip and no shot: false.
bool run_power_gauge(int* power);
// Shows the gauge filling up to a power given elsewhere (another machine,
// a computer, a replay). False when Escape left on the way (gauge_way_out
// was called): then the shot is not given.
bool replay_power_gauge(int power);
// What Escape during a shown gauge does: leaves the network game or the
// replay. Null: Escape is not looked at.
extern void (*gauge_way_out)();

// Escape during a round: "Quit Game", "Main Menu" or "Cancel".
void run_in_game_menu();
// "Main Menu": the game that runs is left (a network game closes its
// channels), the main menu runs, and the game chosen there begins with the
// frame loop's next round. Also the way out of a network shop's wait.
void leave_game_for_main_menu();
