// The main menu and the side screens.
#pragma once

// Runs the main menu; returns once a game is set up (player_count set).
void run_main_menu();
