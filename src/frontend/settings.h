// What a player set up last, kept from one game to the next and from one run
// of the program to the next: the local game's number of players, its rounds
// and its seats, and the name a network game shows. They live in the
// player's settings file, setup.cfg in the game's data folder
// ($XDG_DATA_HOME/ordnivan, or ~/.local/share/ordnivan), a few lines of text
// headed by the format's version:
//
//     ordnivan settings 1
//     players 3
//     rounds 10
//     seat 1 person
//     seat 2 computer expert
//     name Ann
//
// The file is written aside and renamed into place, so a program stopped
// while writing leaves the old file whole. One that does not fit (another
// version, a damaged line) is refused with one line on standard error and
// the defaults are used.
#pragma once

#include <cstdint>
#include <string>

#include "ai/computer.h"
#include "shell/state.h"

enum { SETUP_FILE_VERSION = 1 };

struct Settings {
    int32_t players = 2;
    int32_t rounds = 10;
    Seat seats[MAX_PLAYERS] = {};
    std::string name = "Player";
};

// The settings in force: read at start-up, changed by the local set-up and
// the name entry.
extern Settings remembered;

// Where the settings are read from and written to; empty (the tests, the
// tools, a machine without HOME) means nowhere: nothing is read or written.
extern std::string game_settings_path;
// $XDG_DATA_HOME/ordnivan/setup.cfg when XDG_DATA_HOME is an absolute
// path, else $HOME/.local/share/ordnivan/setup.cfg; empty without either.
std::string default_settings_path();

// The file's text for the settings, and the settings from a text: false
// with the reason (naming the line) when the text does not fit, and
// other_version set when it is of another version of the format.
std::string format_settings(const Settings& settings);
bool parse_settings(const std::string& text, Settings* out, std::string* reason,
                    bool* other_version = nullptr);

enum SettingsRead { SETTINGS_READ, SETTINGS_ABSENT, SETTINGS_REFUSED };
// Reads game_settings_path into `remembered` (the defaults when there is no
// file); a file that does not fit is refused with one line on standard
// error, and `remembered` keeps the defaults. A file of a newer version is
// then left as it is: nothing is written over it in this run.
SettingsRead load_settings();
// Writes `remembered` to game_settings_path: aside, then renamed into place. False
// (and one line on standard error) when it could not be written.
bool save_settings();

// The defaults, no file to read or write, and no refused file kept (a new
// program's state).
void forget_settings();

// The local set-up's choices as they stand (player_count, match_rounds,
// seats) become the remembered ones and are written; and back.
void remember_local_setup();
void apply_remembered_setup();
