// The turn's rules for what the current player does besides moving and
// aiming: the weapon selection opens, a chosen shield goes up, the first
// shot of a volley leaves, the tank blows itself up. They act on commands
// (commands/command.h), whoever gave them.
#pragma once

#include <cstdint>

#include "shell/object_list.h"

struct Command;
struct Tank;
struct WeaponType;

// Once a pass, where the frame loop's turn step runs: every command of this
// point that is due (CMD_OPEN_GRID, CMD_RAISE_SHIELD, CMD_FIRE,
// CMD_SELF_DESTRUCT), in the order they came.
void apply_pass_commands();
// One such command at once, for a source that must see its effect before it
// goes on (the person's Space after the selection closed).
void apply_command_now(const Command& c);

// The turn marker over the tank comes off the picture (the shot or the
// gauge is about to cover the view).
void take_marker_off();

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
    // A release before the gauge's fourth step (a press of under 160 ms) is
    // a tap, not a shot: the least power a gauge's shot leaves with. Lower
    // powers are set exactly (Up, Down) and fired with Enter.
    GAUGE_LEAST_POWER = 4,
};
