// The main menu's "Replays": the games this player's machine recorded,
// newest first, and the one chosen played in the window.
#pragma once

#include <string>

// The list; returns 1 when a replay was chosen and is ready to play (the
// frame loop's next round starts it), 0 for "Back" or Escape.
int run_replays_menu();

// Reads a replay file and makes it the one to play; false with the line
// that says why not (another version, other weapon files, a damaged file).
bool load_replay_to_play(const std::string& path, std::string* reason);

// The line the list shows for a replay: its date, players, rounds played
// and winner.
struct Replay;
std::string replay_list_line(const Replay& replay);
