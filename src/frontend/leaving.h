// Leaving is never one slip away: a yes-or-no question before a battle is
// left or a tank blown up, and the window's close button, which leaves from
// the menus at once and asks first during a game.
#pragma once

// The questions, as the player reads them.
extern const char* const LEAVE_QUESTION;         // "Leave this game? Enter: yes, Escape: no"
extern const char* const SELF_DESTRUCT_QUESTION; // the same for blowing up one's own tank

// A panel in the middle of the screen with the question; Enter answers yes,
// Escape (or a second press of the close button) no. Keys that are down
// when it opens count only once released. A test or tool may answer in its
// place through the hook.
extern bool (*ask_hook)(const char* question);
bool ask_yes_no(const char* question);

// The close button of the game's window. The library calls the callback
// from its input thread; the game looks at the flag where it waits.
void install_close_button();
void press_close_button(); // what the callback does (tests press it too)
bool close_button_pressed();
void forget_close_button();

// In the menus: the program ends at once (status 0), without the exit
// screen.
void answer_close_button_in_menu();
// In a battle, the shop or the weapon grid: asks LEAVE_QUESTION; yes tells
// the other machines of a network game and ends the program at once
// (status 0), no carries on.
void answer_close_button_in_game();
// The game is left for the exit screen: a network host stops taking
// players first.
[[noreturn]] void leave_game_for_exit_screen();
