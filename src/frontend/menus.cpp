#include "frontend/menus.h"

#include "shell/state.h"

// TEMPORARY until the menus exist: every start is a two-player local game.
void run_main_menu() { player_count = 2; }
