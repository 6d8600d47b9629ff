// The player's settings that outlive a game: how the window is shown. They
// live in settings.cfg of the player's folder, $XDG_DATA_HOME/ordnivan
// (~/.local/share/ordnivan when that is not set), as "key = value" lines
// under a version.
#pragma once

#include <string>

#include "shell/desktop.h"

enum { SETTINGS_VERSION = 1 };

// The file's path; empty when neither XDG_DATA_HOME (absolute) nor HOME
// says where the player's folder is.
std::string settings_path();

// What a player has before choosing anything: full screen, as large as fits.
DisplayChoice default_display_choice();

// Reads the settings at `path`. No file: the defaults, and no word. A file
// that is not of this version, or holds a value out of its range, is
// refused whole: the defaults, and `refusal` says why in one line.
DisplayChoice read_display_settings(const std::string& path, std::string* refusal);

// Writes them beside the file first and renames that into place, so a
// stopped write never leaves half a file. False, with `why`, when it fails.
bool write_display_settings(const std::string& path, DisplayChoice choice, std::string* why);
