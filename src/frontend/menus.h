// The main menu with its title animation, the local and network game
// set-up and the name entry.
#pragma once

#include <cstdint>
#include <string>

#include "shell/desktop.h"

struct Widget;

// Names longer than this are cut when they are entered: the lobby messages
// and the lobby's name list have room for no more.
enum { PLAYER_NAME_LIMIT = 24 };

// Title, then the menu. Returns once a game is set up: player_count for a
// local game, or the network flags for a hosted or joined one. Exit and
// Escape end the program through the exit screen instead.
void run_main_menu();
// The title alone, for what the command line opens over it (a saved
// network game's lobby).
void run_title_screen();

// The way back from a game to the main menu (the in-game menu's "Main
// Menu"): forgets the keys pressed during play, then runs the main menu.
// Returns when the next game is set up.
void return_to_main_menu();

// 1 when "Start" was chosen (player_count 2..5), 0 for "Back" or Escape.
int run_local_setup();
// The local set-up's seats: Enter on a seat turns it from a person to a
// computer player of each level in turn, and back.
void run_seat_setup();

// 1 when a network game was hosted or joined, 0 for "Back" or Escape.
int run_network_menu();

// How the window is shown: a window or full screen, and how large. Each
// change shows at once and is kept in the player's settings.
void run_settings_menu();
// The settings menu's texts for a choice ("Display: Window", "Size: 2x").
const char* display_item_text(DisplayChoice choice);
std::string size_item_text(DisplayChoice choice);
// The size after `choice`'s when Enter is pressed on it: as large as fits,
// then 1x, 2x, ... up to `largest`, then as large as fits again.
int next_scale(int scale, int largest);

// Asks for the player's name; the answer replaces player_name.
void run_name_entry();

// A "Rounds: N" item of a set-up menu (the local set-up, the host's lobby):
// shows match_rounds as the item's text; and, while the item is selected,
// Left and Right change the length by one, repeating while held. Returns
// true when the length changed.
struct RoundsArrows {
    bool held = false;
    int32_t due = 0; // game tick of the next repeat
};
void show_match_length(Widget* menu, int item);
bool step_match_length(Widget* menu, int item, RoundsArrows* arrows);
