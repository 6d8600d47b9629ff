// The weapon selection during a turn: a grid of every category of the
// catalogue, a row of shields last, where the current player picks what to
// fire next or which shield to raise.
#pragma once

#include <cstdint>

#include "commands/command.h"
#include "shell/object_list.h"

struct WeaponType;
struct ShieldType;

// The grid's place on the screen and its size in cells.
struct SelectionGeometry {
    int x, y;    // panel's top-left corner
    int w, h;    // panel width and height
    int columns; // cells across that are shown
    int rows;    // rows shown; the last one is always the shields row
};

enum {
    SELECTION_CELL_W = 26,
    SELECTION_CELL_H = 32,
    SELECTION_TOP = 55,
    // The most cells that fit on the 800 by 600 screen.
    SELECTION_MAX_COLUMNS = (800 - 10 - 2) / SELECTION_CELL_W,
    SELECTION_MAX_ROWS = (600 - SELECTION_TOP - 28) / SELECTION_CELL_H,
};

// Where the grid stands for a player of a game of `players`.
SelectionGeometry selection_geometry(int player, int players);

// Width of the ammunition bar for a count (-1 and below: unlimited, the full
// bar) against the count at the start of the round.
int ammunition_bar_width(int32_t owned, int32_t owned_at_round_start);

// The selection screen; returns when the player has confirmed or cancelled,
// or on a remote player's turn when that player's choice has arrived.
void run_weapon_selection();

// The grid's commands that are due applied without the screen (a replay
// checked headless): the same choice, nothing drawn and no wait.
void apply_grid_commands_unseen();

// The command that chooses an item in the grid, worked out as a person
// would reach it with Tab from where the selection opens for the current
// player: the cell, and the weapon in hand and shield chosen once there.
// An item that is not in the grid is given up after GRID_GIVE_UP_TAPS taps
// and whatever is highlighted then is chosen.
enum { GRID_GIVE_UP_TAPS = 160 };
Command grid_choice_for(ListNode<WeaponType>* weapon, ShieldType* shield);
