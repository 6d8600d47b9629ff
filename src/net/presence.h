// Who is still there in a network game, and whether the machines still
// play one battle: departures, leaving cleanly, and the digests every
// machine reports at each turn's end.
//
// Every machine's kit says it is alive about once a second (kit.h), in
// every wait of the game. A client the host has heard nothing from for
// DEPARTURE_SILENCE_MS, or that said it leaves, is gone: the host announces
// it, and its seat is kept with its tank (seat_keeping.h): the host's
// computer plays it or the game waits for the player. When the gone player
// has the turn and no shot of it has gone out, the host ends that turn in
// the player's name without a shot (closing a weapon grid it left open
// first), in the stream of the turn's own messages. The shop waits for a
// gone machine no more.
//
// A client that hears nothing from the host for as long, or hears it leave,
// shows "The host has left. The network game is over." and goes back to
// the main menu.
//
// Messages (raw bytes first, keyword last, as the game's protocol):
//   CLN_LEAVING      player (single)                            client to host
//   SVR_HOST_LEFT    none                                       host to clients
//   SVR_PLAYER_GONE  player (single), turn (pair)               host to all
//   CLN_TURN_DIGEST  turn (pair), player (single), 16 hex digits client to host
//   SVR_DISAGREE     turn (pair)                                host to clients
//   SVR_PLAYER_BACK  player (single)                            host to clients
//
// A departed player whose machine joins again (rejoin.h) takes its seat
// back at a turn's start, before anyone may act, and plays it from then on.
// The host sends SVR_PLAYER_BACK then; nothing of the battle hangs on it,
// since the seat's commands reach the other machines through the host
// whoever gives them.
#pragma once

#include <cstdint>

enum { DEPARTURE_SILENCE_MS = 10000 };

extern const char HOST_LEFT_NOTICE[]; // "The host has left. The network game is over."

// Whether this machine knows the player to have left the game.
bool player_departed(int player);
// The turn since which the player's seat has been kept without its
// machine, or -1.
int32_t departure_turn(int player);

// Host: declares silent or leaving clients gone; client: notices a host
// that has gone silent. The network step and the shop's waits call it.
void watch_departures();

// One message of this module, routed here from the network step; true when
// it was one (taken, or dropped when it does not hold).
bool take_presence_datagram(const char* bytes, int n, const char* from, int32_t tag);

// The turn controller, at the start of every pass in a network game:
// shows a disagreement once, and leaves the network game when the host has
// gone or a wait asked to leave. True when the pass must end here (the
// game was left, or a returning machine waits for the host's battle).
bool handle_presence();

// Escape in a wait that cannot simply return (the weapon grid on another
// player's turn, the replayed power gauge): the wait ends at once, and the
// turn controller leaves the network game at its next chance.
void request_network_exit();
bool network_exit_requested();
// The host has gone (or said it leaves): this machine is leaving.
bool host_has_gone();
// Client: the host ends the game on purpose with words of its own (it
// saved the game): this machine leaves with them, and the host's leaving
// that follows is no news.
void host_ended_game(const char* notice);
// What this machine will say as it leaves because of the host, or null.
const char* host_leaving_notice();

// Tells the other machines that this one leaves (the host: every client;
// a client: the host), gives those words a moment to arrive, and leaves
// the network game (setup.h). Nothing outside a network game.
void say_goodbye();
// say_goodbye, the notice (when not null), then network_way_out.
void leave_network_play(const char* notice);
// Where leaving goes: the main menu and the game chosen there, as the
// in-game menu's "Main Menu" does. Tests put their own in its place.
extern void (*network_way_out)();

// At each turn's end: the digest the trace prints for it. A client sends it
// to the host; the host compares every machine's and, at the first
// mismatch, tells everyone the turn since which the machines disagree.
void report_turn_digest(int32_t turn, uint64_t digest);
// The first turn whose digests differed, or -1.
int32_t disagreement_turn();
// Where each machine writes what a bug report needs when they disagree.
// "ordnivan-disagreement-%d.txt" (the player's number) in the working folder
// unless a test sets another folder.
extern const char* disagreement_folder;
// Whether a disagreement is shown with its offer to leave (off in tests,
// which read disagreement_turn instead).
extern bool disagreement_screens;

// Host: the player's machine has started again; it is gone now (its seat
// kept as any departed player's), so that it may take its seat back.
void note_machine_restarted(int player);
// Host: the player takes its seat back: no longer departed here, and every
// other machine is told.
void bring_back_player(int player);

// Back to no departures, no digests and no requests: a network game starts
// or is left.
void reset_presence();

// The messages, for the set-up of a test or a tool; they return the length.
enum { PRESENCE_MESSAGE_ROOM = 48 };
int build_leaving(int player, char* out);
int build_host_left(char* out);
int build_player_gone(int player, int32_t turn, char* out);
int build_turn_digest(int32_t turn, int player, uint64_t digest, char* out);
int build_disagree(int32_t turn, char* out);
int build_player_back(int player, char* out);
