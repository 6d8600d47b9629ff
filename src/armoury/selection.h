// The weapon selection during a turn: a grid of every category of the
// catalogue, a row of shields last, where the current player picks what to
// fire next or which shield to raise.
#pragma once

#include <cstdint>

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

// The selection's messages in a network game: sent only while the own
// player has the turn; a received one is taken from the message buffer.
// Highlighted cell moved (column and row, each plus one so neither is 0).
void send_selection_moved(int column_plus_one, int row_plus_one);
// The screen closes with this cell chosen.
void send_selection_chosen(int column_plus_one, int row_plus_one);
// What this frame's message says about the selection; the cell is written
// only for SELECTION_MESSAGE_MOVED and SELECTION_MESSAGE_CHOSEN.
enum { SELECTION_MESSAGE_NONE = 0, SELECTION_MESSAGE_MOVED = 1, SELECTION_MESSAGE_CHOSEN = 2 };
int received_selection_message(int* column_plus_one, int* row_plus_one);
// True when the current player plays at this machine.
bool own_players_turn();
