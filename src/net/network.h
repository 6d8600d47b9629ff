// Network play: the network state, the game's datagram protocol and the
// per-frame network step.
#pragma once

#include <cstdint>

#include "net/kit.h"
#include "net/protocol.h"
#include "shell/object_list.h"

// One player of a network game; list position k of peer_list is player k.
struct PeerRecord {
    char* name;          // owned
    NetChannel* channel; // targeted at that player's machine, or null
    char* address;       // owned "%d.%d.%d.%d:%d" as the host saw it, or null
};

enum { NET_MESSAGE_SIZE = 512 };

extern uint8_t network_game; // set while a hosted or joined game runs
extern uint8_t network_host; // 1 on the machine that hosts it, 0 on a client
extern int32_t own_player;   // the player this machine controls
// The server message received in this frame while it is not this machine's
// turn: exactly the datagram's bytes, zero after them, message_length of
// them. Empty (all zero, length 0) when nothing came, after a receiver has
// acted on it and whenever the turn changes.
extern char message_buffer[NET_MESSAGE_SIZE];
extern int32_t message_length;
extern ObjectList<PeerRecord> peer_list;
// Record k of peer_list, or null when there is none.
PeerRecord* peer_at(int k);
extern NetChannel* listen_channel; // host only

// Who may speak to whom. On the host the relay takes a client datagram only
// from the address that peer_list holds for the current player (for the
// host itself: its own loop-back channel). On a client the network step takes
// only datagrams from host_address, the address the host's datagrams come
// from, as net_receive reported it for the join reply ("%d.%d.%d.%d:%d").
// Until set-up fills it in, only the host's machine is checked: the address
// part of position 0's target. Anything else is dropped unread.
extern char host_address[NET_ADDRESS_SIZE];

// Once per frame while network_game is set (and on every pass of the weapon
// selection): receive this frame's message for this machine and, on the
// host, relay the client messages waiting from the current player's machine
// to everyone else.
void network_step();
// The same, nothing outside a network game.
void step_network();
// The step's handling of one datagram of n bytes from the sender's address,
// once it has been read. accept_datagram puts it in the message buffer (or
// empties the buffer when it is not from the host); relay_datagram is the
// host's relay and returns whether the datagram was passed on.
void accept_datagram(const char* bytes, int n, const char* from);
bool relay_datagram(const char* bytes, int n, const char* from);

// Reads everything the kit has delivered to this machine's channels and
// hands each message to its part: the turn's start, departures and digests
// (presence.h), the shop, the relay and this machine's own server messages,
// which wait with their turn for the frames that act on them. The network
// step and the shop's waits call it; nothing else reads the channels
// during a game.
void route_arrivals();

// Host: routes what has arrived and passes on what waits to be relayed. A
// turn's last words may come after its last network step: a self-destruct
// that ends the round ends it in the frame it is sent, before the host's
// own message has come back to it to be passed on. The waits that follow
// a round's end call this, so those words still reach every machine.
void relay_what_waits();

// Host: sends a message to every player's machine but one (-1 for none),
// itself included through its loop-back channel, skipping machines that
// have left, bound to the turn tag.
void send_to_players(const char* bytes, int n, int except, int32_t tag);

// Host: what it has passed on of the current player's turn.
struct RelayedTurn {
    int32_t turn = -1;
    bool shot = false;           // the first shot has gone out
    bool grid_open = false;      // the weapon grid was opened and not yet closed
    int32_t column = 0, row = 0; // the grid's last cell
};
const RelayedTurn& relayed_this_turn();

// The receivers' side: the message in message_buffer decoded, when it is a
// valid server message of this kind. Taking it empties the buffer, so no
// message is acted on twice.
bool peek_server_message(int kind, InGameMessage* out);
bool take_server_message(int kind, InGameMessage* out);
void clear_message_buffer();

// The senders' side: sends this machine's action to the host, only in a
// network game while the own player has the turn. Values that do not fit
// their encoding send nothing.
void send_to_host(const InGameMessage& m);

// Whether this machine plays the current player now: always in a local
// game; in a network game not while the turn is on hold (below).
bool own_turn();
// Whether this machine plays the player in a network game: its own, and on
// the host the computer players it seated.
bool plays_here(int player);

// On the host when its player leaves the game: no more joins or datagrams.
void close_listening_channel();

// ---- The start of a turn ----
//
// Every machine ends a turn at its own pace, and the new player's machine is
// often the first. Were that player to act at once, the host (still in the
// turn before) would drop the message as not from the current player, or a
// machine still in the turn before would apply it to the previous tank. So
// the new player's machine holds its player's input until every machine has
// begun the turn: each client tells the host (CLN_TURN_BEGUN), and the host,
// once it has begun the turn itself and heard from everyone, tells the new
// player's machine to go (SVR_TURN_GO). From then on every message of the
// turn reaches machines that are already in it. The hold lasts at most
// TURN_HOLD_TICKS.
//
// Messages (raw bytes first, keyword last, as the others; turns are counted
// from the start of the network game, a pair):
//   CLN_TURN_BEGUN   turn, player (single)   client to host
//   SVR_TURN_GO      turn                    host to the new player's machine
// Every word now arrives, so the hold ends by the host's go, by Escape (the
// in-game menu) or, when a machine has gone, once the host has declared it
// gone; the time-out is only the last resort.
enum { TURN_HOLD_TICKS = (15000 + 34) / 35 };
extern int32_t network_turn; // turns begun on this machine in this network game
// The turn change calls it once current_player is the new player; nothing
// outside a network game.
void network_turn_began();
// A turn number written as a pair (which counts only to 65024): the turn of
// that remainder nearest to this machine's own; -1 for no pair, or for a
// turn before the game's first.
int32_t read_turn(const char* bytes);
// The turn's remainder as that pair, in two bytes.
void write_turn(int32_t turn, char* out);
// Nothing of the turn is held any more (the round is over).
void forget_turn_hold();
// Back to turn 0 with nothing held: a network game starts or is left.
void forget_network_turns();
// Whether this machine's player has the turn but waits for the others.
bool turn_on_hold();
// Host: whether the current turn's player has been let go (anyone may have
// acted in the turn since).
bool turn_released();
// A datagram looked at as a turn's start: CLN_TURN_BEGUN on the host,
// SVR_TURN_GO on a client. True when it was one (taken, or dropped when it
// does not hold).
bool take_turn_datagram(const char* bytes, int n, const char* from);
// The messages, for the set-up of a test or a tool; they return the length.
enum { TURN_MESSAGE_ROOM = 24 };
int build_turn_begun(int turn, int player, char* out);
int build_turn_go(int turn, char* out);

// The network listens to the battle's turns and applied commands (done once
// as the program starts; tests that put every watcher back call it again).
void start_network_watch();
