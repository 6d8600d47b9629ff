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
// The step's handling of one datagram of n bytes from the sender's address,
// once it has been read. accept_datagram puts it in the message buffer (or
// empties the buffer when it is not from the host); relay_datagram is the
// host's relay and returns whether the datagram was passed on.
void accept_datagram(const char* bytes, int n, const char* from);
bool relay_datagram(const char* bytes, int n, const char* from);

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

// Whether this machine plays the current player: always in a local game.
bool own_turn();

// On the host when its player leaves the game: no more joins or datagrams.
void close_listening_channel();
