// The side screens of the main menu: the scrolling credits, the readme
// viewer and the exit screen that ends the program.
#pragma once

#include <string>

#include "shell/object_list.h"

// Lines of a text, in file order; every element comes from plain new.
typedef ObjectList<std::string> TextLines;

// Reads one text into lines: a line feed ends a line, a carriage return is
// dropped, bytes past max_length in a line are left out.
void read_text_lines(int (*next_byte)(void* source), void* source, int max_length,
                     TextLines* lines);

// Scrolls the credits text (a datafile object, read with the packfile
// functions) up the lower part of the screen until it has gone.
void run_credits(const char* source = "graphics.dat#CREDITS");

// Shows a text file in a panel, scrolled with Up and Down, until Escape.
void run_readme_viewer(const char* path = "readme.txt");

// Thanks the player, waits 9 seconds or for a key, and ends the program
// with the code. Also the way out of the in-game menu's "Quit Game".
[[noreturn]] void run_exit_screen(int code);
// Ends the program with the code at once, without the exit screen: the
// window's close button means the player wants the window gone.
[[noreturn]] void leave_program(int code);
