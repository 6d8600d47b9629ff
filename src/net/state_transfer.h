// A running battle sent whole from the host to a machine that no longer
// plays the same one: everything that shapes what happens next (the
// landscape, the tanks, their shields, stocks and money, the standings, the
// game's generator, the turn), taken at the start of a turn, before anyone
// has acted in it, and put in place on the other machine at the same point.
//
// The host sends it when a client's turn digest differs from its own: at
// the start of the next turn, before it lets that turn's player act, so the
// state reaches the client ahead of every message of the turn (the kit
// keeps each machine's messages in order). A client that takes it plays on
// from the host's battle; one that still differs after it is shown the
// disagreement as before.
//
// Message (raw bytes first, keyword last, as the game's protocol):
//   SVR_BATTLE_STATE  turn (pair), part (2 bytes), parts (2 bytes),
//                     up to STATE_PART_BYTES of the state    host to a client
#pragma once

#include <cstdint>
#include <string>

#include "rounds/battle_state.h"

// ---- Sending it ----

enum { STATE_PART_BYTES = 400, STATE_PARTS_LIMIT = 8192 };

// Host: player k's machine needs the battle; it goes at the start of the
// next turn this machine begins (or of the current one, while its player
// has not been let go).
void want_battle_state_for(int player);
bool battle_state_wanted_for(int player);
// Host: sends the battle to every machine that needs it, bound to the
// current turn. The turn's start calls it just before the player may act.
void send_wanted_battle_states();
// Host: the turn at whose start the battle last went to player k, or -1.
int32_t battle_state_sent_at(int player);

// Client: one part, from the host's address; true when the datagram was a
// part (taken, or dropped when it does not hold).
bool take_battle_state_datagram(const char* bytes, int n, const char* from);
// Client: when the whole battle for this machine's current turn has come
// and the turn is still at its start, puts it in place. True when it did.
// The network step calls it before this turn's messages are looked at.
bool install_received_battle_state();

// For trying the recovery by hand and in the display tests: with
// ORDNIVAN_STRAY_AT_TURN=N in its environment a machine of a network game
// draws once more from the game's generator as network turn N ends, so
// its battle parts from the others' exactly as a lost draw would make it.
// The turn's end calls it before the digest is taken.
constexpr const char* STRAY_VARIABLE = "ORDNIVAN_STRAY_AT_TURN";
void stray_when_asked();

// Back to nothing sent or received: a network game starts or is left.
void reset_state_transfer();

// One part of a state, for the set-up of a test or a tool; returns the
// length written to out, which must hold STATE_MESSAGE_ROOM bytes.
enum { STATE_MESSAGE_ROOM = 6 + STATE_PART_BYTES + 24 };
int build_battle_state_part(int32_t turn, int part, int parts, const std::string& state, char* out);
