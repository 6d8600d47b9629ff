// A player whose program ended (a crash, a closed window) starts the game
// again, chooses Join Game and types the host's address as before: the host
// gives it its seat back in the running game.
//
// The host answers the join as its lobby would (the join reply with the
// old seat, the players before and after it, the seats of computers, the
// match's length) as soon as the name and the machine match a person's
// seat whose machine has gone or fallen silent: the same name, from the
// same machine (address without the port), with the host's version and
// weapon and shield files. The seat's old machine, if not yet declared
// gone, is gone from then on; its seat is kept as any departed player's
// (seat_keeping.h). At the next turn's start, before anyone may act, in a
// game of any size, the host takes the machine in: "ORDNI_RUNNING:" with
// that turn goes to it in place of the start, the other machines hear that
// the player is back (presence.h), a computer standing in lets the seat go,
// and the turn waits until the returning machine has begun it. Then it is
// sent the battle (state_transfer.h) ahead of every message of the turn
// and plays its seat from that turn on. A name that matches no seat of a
// person who has gone is refused: "The game has already started.".
#pragma once

#include <cstdint>

// Host: a set-up datagram that came during the game. True when it was one
// (taken, answered, or dropped).
bool take_rejoin_datagram(const char* bytes, int n, const char* from);

// Host, at the start of a turn once every machine has begun it and before
// its player is let go: takes a returning machine in when it can. True
// when one was taken in now; the turn then waits for it to begin too.
bool take_in_returning_player();
// Host: the turn has been let go; a machine taken in has had its battle.
void returning_player_settled();
// Host: the seat being given back, or -1.
int returning_player();

// Client: the turn at whose start a returning machine enters the running
// game (from "ORDNI_RUNNING:"), or -1 for a game joined in its lobby. The
// first turn this machine begins takes that number, and until the host's
// battle has come nothing of the round set up meanwhile is played.
extern int32_t rejoin_turn;
// Client: the first turn this machine begins takes rejoin_turn's number;
// true when it did.
bool begin_returning_turn();
bool awaiting_host_battle();
// Client, while the host's battle is awaited: a panel over the view says so
// and that Escape leaves. Nothing otherwise.
extern const char RETURN_NOTICE[];
void show_return_notice();
// The host's battle has been put in place.
void host_battle_taken();

// Back to nobody returning: a network game starts or is left.
void reset_rejoin();
