// The seats of a network game as the host's lobby builds them: the people
// first (the host, then every client in the order they joined), then the
// computer players the host seated, each at a level. The host plays its
// computers; every other machine sees their turns as it sees any other
// machine's.
//
// The host tells every client the table in a message of its own,
// "ORDNI_SEATS:" then the number of people as one digit and one digit per
// computer, its level (0 the weakest): "ORDNI_SEATS:231" is two people, a
// Veteran and a Gunner. It goes out whenever the table changes, after every
// join and just before the start, once the host has seated a computer at
// all: a lobby of people alone sends exactly what it always did.
#pragma once

#include <cstdint>

#include "net/setup_messages.h"
#include "shell/state.h"

struct LobbySeats {
    int32_t people;              // 1 (the host) to MAX_PLAYERS
    int32_t computers;           // after the people
    int32_t levels[MAX_PLAYERS]; // each computer's level, in seat order
};

extern const char SEATS_KEYWORD[]; // "ORDNI_SEATS:"

// The host alone.
LobbySeats host_alone_seats();
// Room for one more seat, person or computer: a game holds five.
bool lobby_has_room(const LobbySeats& seats);
// Seats a computer of the level after everyone; false when there is no room
// or no such level.
bool add_lobby_computer(LobbySeats* seats, int level);
// Lets the last computer seated go; false when there is none.
bool remove_lobby_computer(LobbySeats* seats);
// The player index of computer c of the table (0 for the first computer).
int lobby_computer_player(const LobbySeats& seats, int c);

void build_seats_message(SetupMessage* m, const LobbySeats& seats);
// The running game's table of seats after `people` people, for a machine
// that comes in: false when no computer plays (nothing to send).
bool build_running_seats_message(SetupMessage* m, int people);
// False for anything but a table of 1 to 5 people and computers of known
// levels, 5 seats at most in all.
bool read_seats_message(const char* data, int n, LobbySeats* seats);

// The game's seats (the computer players' table) as the lobby's table has
// them: people's seats, then the computers.
void seat_lobby_table(const LobbySeats& table);
