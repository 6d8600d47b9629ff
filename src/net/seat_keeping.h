// A departed player's seat is kept, tank and all. When a client's machine
// goes, every machine shows "NAME has left" and the host chooses, within
// SEAT_CHOICE_MS (after which a computer of the default level takes the
// seat): wait for the player to come back, at most SEAT_WAIT_MS, or give
// the seat to a computer of a level the host picks. The host's computer
// plays it from the next turn's start as the host's own computer seats do:
// its commands go out in the player's name, so the other machines see its
// turns as any other machine's. Escape on the host ends a wait, and the seat
// goes to a computer then too. A returning player takes the seat back
// (rejoin.h) at the next turn's start, from the computer or from the wait.
//
// Nothing of the battle changes with a departure: the tank stays where it
// stands, with its health, stock and money. A turn of the departed player
// in which no shot has gone out ends in its name without a shot
// (MESSAGE_PASS_TURN, after closing a weapon grid it left open), in the
// stream of the turn's own messages; a shot under way flies to its end. While
// the host chooses or waits, it lets no turn go (network.h): every machine
// stands still at the next turn's start.
//
// Messages (raw bytes first, keyword last, as the game's protocol), host to
// clients:
//   SVR_SEAT_WAIT      player (single), seconds left (pair)
//   SVR_SEAT_COMPUTER  player (single), level (single)
// SVR_PLAYER_GONE (presence.h) tells of the departure itself and
// SVR_PLAYER_BACK of the return.
#pragma once

#include <cstdint>

enum {
    SEAT_CHOICE_MS = 15000,
    SEAT_WAIT_MS = 120000,
};

enum SeatKeeping {
    SEAT_PLAYED,   // its player's machine plays it (or nobody has left)
    SEAT_DECIDING, // its machine has gone; the host has not chosen yet
    SEAT_WAITING,  // the game waits for the player to come back
    SEAT_COMPUTER, // the host's computer plays it
};

// The level a computer takes a seat at when the host has not chosen one.
int default_stand_in_level();

SeatKeeping seat_keeping(int player);
// Whether a computer of the host's plays a departed person's seat.
bool standing_in(int player);
// Whether every turn waits: a seat is being chosen for or waited for.
bool seats_hold_turns();
// The seconds left of the wait for the player, or -1 when none runs.
int seat_wait_seconds_left(int player);

// The player's machine has gone: on the host from the departure itself, on
// a client from the host's word.
void keep_departed_seat(int player);
// Host, at a turn's start before its player is let go: a computer chosen
// for a seat takes it now. True when the turn may go.
bool settle_kept_seats();
// Host: the choice's and the waits' time running out; the departures'
// watch calls it.
void watch_kept_seats();
// Host: the choices (the panel's keys; tests call them).
void choose_wait_for(int player);
void choose_stand_in(int player, int level);
// Host: Escape ends every wait; each waited-for seat goes to a computer of
// the default level.
void end_seat_waits();
// The player is back at its seat: its machine plays it again.
void seat_given_back(int player);

// Once a pass, before the person's keys: on the host the choice's keys (W
// waits, 1 to 4 a computer's level, Escape ends a wait). True when the
// pass's keys must be left alone (the Escape that ended a wait, until it
// is released: it would open the game menu).
bool take_seat_keys();
// Once a pass, once the screen is up to date: the notice of a departure
// and of a wait (with its time left) over the view, taken off once nobody
// is chosen for or waited for.
void show_kept_seats();

// A datagram of this module, from the host; true when it was one (taken,
// or dropped when it does not hold).
bool take_seat_datagram(const char* bytes, int n, const char* from);
// Host: tells a machine taken back in how the other kept seats are played.
struct NetChannel;
void tell_kept_seats(NetChannel* to, int except);

// Every seat played by its own machine again, the seats' table as the lobby
// had it: a network game starts or is left.
void reset_seat_keeping();

enum { SEAT_MESSAGE_ROOM = 32 };
int build_seat_wait(int player, int seconds, char* out);
int build_seat_computer(int player, int level, char* out);
