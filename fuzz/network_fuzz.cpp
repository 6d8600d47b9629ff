// Feeds arbitrary datagrams to the in-game receive paths: the host's relay
// and a client's receipt, then every receiver's look at the message buffer;
// the word of a turn's start; and the network shop's messages. The first
// byte chooses the path, the machine and the sender (the host, the current
// player's machine, a stranger); the rest is the datagram. Nothing may
// crash, read or write outside a buffer, or act on a message that is not a
// whole, valid one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "armoury/selection.h"
#include "definitions/catalogue.h"
#include "net/netshop.h"
#include "net/network.h"
#include "net/presence.h"
#include "net/protocol.h"
#include "shell/headless.h"
#include "shell/state.h"

namespace {

const char* const HOST = "127.0.0.1:24785";
const char* const PLAYER = "127.0.0.1:40001";
const char* const OTHER_PLAYER = "127.0.0.1:40002";
const char* const STRANGER = "127.0.0.1:40003";
const char* const PLAYERS[] = {HOST, PLAYER, OTHER_PLAYER};

// The peer list's records live as long as the process, so the list's own
// clean-up at exit leaves nothing behind.
char names[3][8] = {"Host", "One", "Two"};
char addresses[2][NET_ADDRESS_SIZE];
PeerRecord peers[3];

void check_receivers() {
    for (int kind = MESSAGE_NONE; kind <= MESSAGE_KINDS; kind++) {
        InGameMessage m;
        if (!peek_server_message(kind, &m)) continue;
        // Whatever is taken is whole and within the battle.
        if (message_length != message_total_length(kind) || !message_values_valid(m)) std::abort();
    }
    int column = 0, row = 0;
    if (received_selection_message(&column, &row) != SELECTION_MESSAGE_NONE &&
        (column < 1 || column > column_count || row < 1 || row > category_count))
        std::abort();
    for (int kind = MESSAGE_NONE + 1; kind < MESSAGE_KINDS; kind++)
        take_server_message(kind, nullptr);
    if (message_length != 0) {
        // Nothing a receiver knows was in it; the frame after clears it.
        clear_message_buffer();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    start_headless_allegro();
    world_width = 1200;
    player_count = 3;
    column_count = 5;
    category_count = 4;
    // Three players without channels: the relay's sends go nowhere.
    std::strcpy(addresses[0], PLAYER);
    std::strcpy(addresses[1], OTHER_PLAYER);
    peers[0] = PeerRecord{names[0], nullptr, nullptr};
    peers[1] = PeerRecord{names[1], nullptr, addresses[0]};
    peers[2] = PeerRecord{names[2], nullptr, addresses[1]};
    for (PeerRecord& p : peers)
        peer_list.add(&p);
    std::strcpy(host_address, HOST);
    network_game = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    int n = static_cast<int>(size - 1 < NET_MESSAGE_SIZE - 1 ? size - 1 : NET_MESSAGE_SIZE - 1);
    const char* senders[] = {HOST, PLAYER, OTHER_PLAYER, STRANGER, "not an address", "127.0.0.1:"};
    const char* from = senders[(choice >> 1) % 6];

    const int path = (choice >> 6) % 4;
    if (path >= 2) {
        // The turn's start or the shop, on the host (player 0) or on a client
        // (player 2), with the datagram zero-ended as the receive loops leave it.
        char copy[NET_MESSAGE_SIZE];
        std::memcpy(copy, bytes, n);
        copy[n] = '\0';
        network_host = choice & 1;
        own_player = network_host ? 0 : 2;
        current_player = (choice >> 5) % 2 ? own_player : 1;
        if (path == 2) {
            network_turn_began();
            const bool held = turn_on_hold();
            const bool taken = take_turn_datagram(copy, n, from);
            // Only the host's go ends a client's hold.
            if (held && !turn_on_hold() && (network_host || std::strcmp(from, HOST) != 0))
                std::abort();
            (void)taken;
        } else {
            take_shop_datagram(copy, n, from);
            // Departures and digests: only the host speaks for the host.
            const bool gone = host_has_gone();
            take_presence_datagram(copy, n, from, NET_NO_TAG);
            if (!network_host && !gone && host_has_gone() && std::strcmp(from, HOST) != 0)
                std::abort();
            reset_presence();
        }
        return 0;
    }
    if (choice & 1) {
        // The host, while player 1 or 2 has the turn.
        network_host = 1;
        own_player = 0;
        current_player = 1 + (choice >> 5) % 2;
        bool relayed = relay_datagram(bytes, n, from);
        if (relayed && std::strcmp(from, PLAYERS[current_player]) != 0) std::abort();
    } else {
        // A client, player 2, while player 0 or 1 has the turn.
        network_host = 0;
        own_player = 2;
        current_player = (choice >> 5) % 2;
        accept_datagram(bytes, n, from);
        if (message_length > 0 && std::strcmp(from, HOST) != 0) std::abort();
        check_receivers();
    }
    return 0;
}
