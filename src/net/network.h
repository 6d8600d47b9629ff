// Network play: the network state, the game's datagram protocol and the
// per-frame network step.
#pragma once

#include <cstdint>

#include "net/kit.h"
#include "shell/object_list.h"

// One player of a network game; list position k of peer_list is player k.
struct PeerRecord {
    char* name;          // owned
    NetChannel* channel; // targeted at that player's machine, or null
    char* address;       // owned "%d.%d.%d.%d:%d" as the host saw it, or null
};

enum { NET_MESSAGE_SIZE = 512 };

extern uint8_t network_game;  // set while a hosted or joined game runs
extern uint8_t network_host;  // 1 on the machine that hosts it, 0 on a client
extern int32_t own_player;    // the player this machine controls
// The server message received in this frame while it is not this machine's
// turn, zero-terminated.
extern char message_buffer[NET_MESSAGE_SIZE];
extern ObjectList<PeerRecord> peer_list;
extern NetChannel* listen_channel;  // host only

void network_step();
