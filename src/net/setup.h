// Hosting and joining a network game: the lobby that builds the peer list
// and hands every machine the shared random seed.
#pragma once

#include <cstdint>

#include "net/setup_messages.h"

enum SetupOutcome { SETUP_STARTED, SETUP_CANCELLED, SETUP_FAILED };

// Both run their own screens and report how the set-up ended; only a
// started game leaves the network menu. A started game has its peer list,
// player_count, own_player, the seeded generator and current_player 0; the
// network menu then sets the network-game and host flags. A cancelled or
// failed one leaves nothing open behind it.
SetupOutcome host_game();
SetupOutcome join_game();

// Closes every channel, empties the peer list and clears the network state,
// so the next game, local or network, starts clean. Safe to call at any time.
void leave_network_game();

// Host: tells a machine at that address why it may not join, from a
// channel of its own, and gives the words a moment (300 ms) to arrive.
void refuse_join(const char* address, RefusalReason reason);

// A short message in a box in the middle of the screen, kept about three
// seconds or until Enter or Escape: why a join or a network game ended.
void show_network_notice(const char* text);

// Where set-up reads network.cfg: null means beside the executable, the
// game's place for it. Tests point it at a file of their own.
extern const char* setup_config_path;
// The folder whose weapons/ and shields/ the catalogue digest covers: ""
// for the working folder, where the game loads them from.
extern const char* setup_catalogue_folder;

// A digest of every file in weapons/ and shields/ under the folder ("" for
// the working folder): names and bytes, in name order. Two machines whose
// digests differ would build different catalogues and play different
// battles, so a joiner must have the host's.
uint64_t catalogue_files_digest(const char* folder);

// The client's waits for the join reply and the player list give up after
// this many game ticks (10 seconds).
enum { JOIN_WAIT_TICKS = (10000 + 34) / 35 };
