// The program's switches, read before anything else starts: --help and
// --version are answered without a display, and a switch that cannot be
// used stops the program with one line naming it.
#pragma once

#include <string>

#include "ai/computer.h"
#include "shell/state.h"

// The largest enlargement -scale takes: 8 times 800x600 is wider than any
// screen sold today.
enum { MAX_SCALE = 8 };

struct CommandLine {
    bool help;
    bool version;
    // -window (or /window) and -fullscreen; the last one given counts.
    // Neither: the settings decide.
    bool window;
    bool full_screen;
    int scale;      // -scale N: 1 to MAX_SCALE; 0 when not given
    int play_seats; // -play SEATS: 2 to 5; 0 when not given
    Seat play[MAX_PLAYERS];
    std::string replay;      // -replay FILE (or --replay FILE); empty when not given
    bool resume = false;     // -resume [FILE] (or --resume): a saved match goes on
    std::string resume_file; // empty: the newest save
    std::string error;       // why the line cannot be used, and what to write instead
};

// Reads argv[1..]. Switches take one leading '-' or '/' (--help and
// --version also two dashes); anything else is left alone, as the game
// always did. False, with `error` set, for a switch that is there but
// cannot be used.
bool read_command_line(int argc, char** argv, CommandLine* out);

// What --help prints: a line of usage, then one line for every switch.
const char* help_text();
// What --version prints: "ordnivan VERSION".
const char* version_text();
// The version alone ("0.863"), as saved matches are stamped with it.
const char* version_number();
