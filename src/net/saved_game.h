// A network game saved by its host and taken up again later with the same
// people.
//
// Save and Leave on the host writes the match as a local game's save does
// (feed/save.h), marked as a network game's: the seats' names, which are
// people (the host's at seat 0, the others each on a machine of its own)
// and which are the host's computers. Every client then hears
// "ORDNI_SAVED" (before the host's leaving, which it then takes for no
// news), shows SAVED_NOTICE and goes to its main menu.
//
// Resuming such a save (Resume, or --resume) opens the host's lobby for
// the saved players alone: each person's seat is kept for its name, a
// joiner whose name is a free seat's takes that seat (from any machine, as
// a returning player takes its seat back), and anyone else is refused with
// REFUSED_NOT_SAVED. The host starts when it wants. Its clients are let
// into the running game as returning machines ("ORDNI_RUNNING:" with the
// first turn), and at that turn's start, before anyone may act, each is
// sent the host's battle, the saved one (state_transfer.h). A person who
// has not come is counted gone at that turn's start: the host gives the
// seat to a computer or waits for the player (seat_keeping.h), who may
// still join by name and take it back at a later turn's start (rejoin.h).
//
// Message (raw bytes first, keyword last, as the game's protocol):
//   ORDNI_SAVED   none   host to clients
#pragma once

#include <cstdint>

#include "feed/save.h"
#include "net/lobby_seats.h"
#include "net/setup.h"

extern const char SAVED_NOTICE[]; // "The host saved the game."

// The network's part of a save the host takes: which seats are people's.
void mark_network_seats(SavedMatch* save);

// Host, once Save and Leave has written the save: tells every client and
// leaves the network game.
void leave_saved_network_game();

// Client: "ORDNI_SAVED" from the host. True when the datagram was one
// (taken, or dropped when it is not the host's).
bool take_saved_game_datagram(const char* bytes, int n, const char* from);
int build_saved_message(char* out);

// ---- The host's lobby for a saved game ----

// What the lobby knows of the save's seats.
struct SavedSeats {
    int players = 0;
    int people = 0; // seats 0 (the host) to people - 1
    char name[MAX_PLAYERS][NET_NAME_SIZE] = {};
    LobbySeats table = {};
};
// The seats of a network save as the lobby keeps them; false for a save
// that is no network game's.
bool saved_seats_of(const SavedMatch& save, SavedSeats* out);
// The seat a joiner of that name takes: the first person's seat but the
// host's with that name whose machine has not come (taken[k] false); -1
// when there is none.
int saved_seat_for(const SavedSeats& seats, const bool taken[MAX_PLAYERS], const char* name);

// The lobby: runs its screen until the host starts (SETUP_STARTED: the
// peer list holds every seat, the clients that came are told the game
// runs and will get the battle at the first turn's start), leaves with
// Escape or the set-up fails.
SetupOutcome host_saved_game(const SavedMatch& save);

// The save waiting to be taken up, when it is a network game's: its lobby,
// and the network game set going when the host starts. True when the
// game may go on (a local save, or the lobby started); false when the
// lobby was left, the resume then given up.
bool open_resumed_network_game();

// Host, as a network turn begins: at the first one of a resumed game the
// people who did not come are counted gone (their seats kept).
void resumed_game_turn_began();

// Back to no saved game being taken up: a network game starts or is left.
void reset_saved_game();
