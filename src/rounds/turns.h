// The turn and round controller: what the current player does in a frame
// besides moving and aiming (weapon selection, the power gauge and the first
// shot, raising a chosen shield, self-destruct, redraw, the in-game menu).
#pragma once

#include <cstdint>

#include "shell/object_list.h"

struct Tank;
struct WeaponType;

// Input latches. tab_ready: Tab has been up since it last opened the weapon
// selection. space_held: space has stayed down since it last fired (a local
// game fires only once it has been released). prev_mouse_buttons: the mouse
// buttons at the previous check XOR 3, so a set bit means "was up".
extern uint8_t tab_ready;
extern uint8_t space_held;
extern int32_t prev_mouse_buttons;

// Once a pass of the frame loop, after the network step and before the
// tanks move: what the current player does besides moving and aiming.
void handle_turn_input();

// The power gauge: fills while space is held, one of 32 steps every 40 ms,
// then drains; sets firing_power to the step at which space was let go.
void run_power_gauge();
// Shows the gauge filling up to a power received from another machine and
// sets firing_power to it.
void replay_power_gauge(int power);

// Escape during a round: "Quit Game", "Main Menu" or "Cancel".
void run_in_game_menu();
// "Main Menu": the game that runs is left (a network game closes its
// channels), the main menu runs, and the game chosen there begins with the
// frame loop's next round. Also the way out of a network shop's wait.
void leave_game_for_main_menu();

// The first weapon in the list that the player owns (a negative count is an
// unlimited supply); the list's first when the player owns none.
ListNode<WeaponType>* first_owned_weapon(int player);

// The modal screens the controller opens. The game runs the armoury's weapon
// selection here; tests put their own in its place.
extern void (*weapon_selection_screen)();

// Called as the first shot of a turn leaves, before it moves: the battle
// runner's measures watch the shot from here.
extern void (*shot_leaving_hook)();

// The gauge's box on the screen and its steps.
enum {
    GAUGE_X = 125,
    GAUGE_Y = 425,
    GAUGE_W = 555,
    GAUGE_H = 55,
    GAUGE_STEPS = 32,
    GAUGE_STEP_MS = 40,
};

// The turn's messages in a network game. Senders send only while the own
// player has the turn; a received message is taken from the message buffer,
// so it is acted on once.
struct FoundPower {
    int32_t x, y, turret_angle, tilt_degrees;
    int32_t power; // 0..32
};
void send_weapon_selection_opened();            // CLN_WEAP_SEL
void send_found_power(const Tank& tank);        // CLN_FIND_POWER, with firing_power
void send_self_destruct();                      // CLN_MOVE_TANK with the place, then CLN_EXPLODE
void send_shield_raised();                      // CLN_RAISE_SHIELD
bool received_weapon_selection();               // SVR_WEAP_SEL in this frame
bool received_found_power(FoundPower* message); // SVR_FIND_POWER in this frame
bool received_self_destruct();                  // SVR_EXPLODE in this frame
bool received_shield_raised();                  // SVR_RAISE_SHIELD in this frame
// The host stops taking players when its player leaves the game.
void close_host_listening_channel();
