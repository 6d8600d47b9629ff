#include "net/network.h"

#include <cstring>

#include "shell/state.h"

uint8_t network_game = 0;
uint8_t network_host = 0;
int32_t own_player = 0;
char message_buffer[NET_MESSAGE_SIZE];
int32_t message_length = 0;
ObjectList<PeerRecord> peer_list;
NetChannel* listen_channel = nullptr;
char host_address[NET_ADDRESS_SIZE] = "";

// The place a datagram is read into before anything trusts it.
static char work_buffer[NET_MESSAGE_SIZE];

void clear_message_buffer() {
    std::memset(message_buffer, 0, sizeof message_buffer);
    message_length = 0;
}

bool own_turn() {
    return !network_game || current_player == own_player;
}

// Position k of the peer list, or null when there is none: at() would hand
// back the last record for an index past the end.
static PeerRecord* peer(int k) {
    if (k < 0 || k >= peer_list.count) return nullptr;
    return peer_list.at(static_cast<uint16_t>(k));
}

static NetChannel* peer_channel(int k) {
    PeerRecord* p = peer(k);
    return p ? p->channel : nullptr;
}

// ---- Addresses ----

// The address part of "a.b.c.d:port" and its port; false when it is not one.
static bool split_address(const char* text, char* ip, int ip_size, int* port) {
    if (!text) return false;
    const char* colon = std::strchr(text, ':');
    if (!colon || colon == text || colon - text >= ip_size) return false;
    std::memcpy(ip, text, colon - text);
    ip[colon - text] = 0;
    int value = 0;
    const char* p = colon + 1;
    if (!*p) return false;
    for (; *p; p++) {
        if (*p < '0' || *p > '9' || value > 65535) return false;
        value = value * 10 + (*p - '0');
    }
    *port = value;
    return true;
}

// Whether a datagram read on the host's loop-back channel was sent by that
// same channel: its port, from this machine.
static bool from_own_channel(const char* from, const NetChannel* channel) {
    char ip[NET_ADDRESS_SIZE], target_ip[NET_ADDRESS_SIZE];
    int port = 0, target_port = 0;
    if (!channel || !split_address(from, ip, sizeof ip, &port)) return false;
    if (port != net_local_port(channel)) return false;
    if (std::strncmp(ip, "127.", 4) == 0) return true;
    return split_address(net_target_address(channel), target_ip, sizeof target_ip, &target_port) &&
           std::strcmp(ip, target_ip) == 0;
}

static bool from_host(const char* from) {
    if (host_address[0]) return std::strcmp(from, host_address) == 0;
    char ip[NET_ADDRESS_SIZE], host_ip[NET_ADDRESS_SIZE];
    int port = 0, host_port = 0;
    return split_address(from, ip, sizeof ip, &port) &&
           split_address(net_target_address(peer_channel(0)), host_ip, sizeof host_ip,
                         &host_port) &&
           std::strcmp(ip, host_ip) == 0;
}

// ---- The step ----

void accept_datagram(const char* bytes, int n, const char* from) {
    clear_message_buffer();
    if (!bytes || n < 1 || n >= NET_MESSAGE_SIZE || !from) return;
    NetChannel* channel = peer_channel(0);
    bool trusted = network_host ? from_own_channel(from, channel) : from_host(from);
    if (!trusted) return;
    std::memcpy(message_buffer, bytes, n);
    message_length = n;
}

// The frame loop rests until the next game tick, so a frame comes about once
// a tick, while a player who moves and turns at once sends two messages a
// tick. The host passes on everything waiting (up to this many a frame) so
// that nothing of a turn is still queued when its last message has acted.
enum { RELAY_LIMIT = 64 };

bool relay_datagram(const char* bytes, int n, const char* from) {
    if (!bytes || n < 1 || n >= NET_MESSAGE_SIZE || !from) return false;
    // The host's own messages come back on its loop-back channel; they were
    // sent on its own turn, and may still be waiting when that turn has just
    // ended (a self-destruct ends it in the frame it is sent). Anyone else
    // speaks only for the current player, from that player's machine.
    int sender = -1;
    if (from_own_channel(from, peer_channel(0))) {
        sender = 0;
    } else if (current_player != 0) {
        PeerRecord* p = peer(current_player);
        if (p && p->address && std::strcmp(from, p->address) == 0) sender = current_player;
    }
    if (sender < 0) return false;
    InGameMessage m;
    if (!parse_message(bytes, n, CLIENT_SIDE, &m)) return false;
    // The raw bytes go on unchanged; only the keyword changes.
    const MessageLayout* layout = message_layout(m.kind);
    char relayed[MESSAGE_ROOM];
    int length = message_total_length(m.kind);
    std::memcpy(relayed, bytes, layout->raw_bytes);
    std::memcpy(relayed + layout->raw_bytes, layout->server_keyword, length - layout->raw_bytes);
    for (int k = 0; k < peer_list.count; k++) {
        if (k == sender) continue;
        NetChannel* to = peer_channel(k);
        if (to) net_send(to, relayed, length);
    }
    return true;
}

// Reads one datagram into the work buffer, zero after it and, below ten
// bytes, up to byte 9, so nothing of an earlier, longer datagram can take
// part in a keyword test. Returns its length, or 0.
static int read_datagram(NetChannel* channel, char* from) {
    from[0] = 0;
    int n = net_receive(channel, work_buffer, NET_MESSAGE_SIZE, from);
    if (n < 1 || n >= NET_MESSAGE_SIZE) return 0;
    work_buffer[n] = 0;
    if (n < 10) std::memset(work_buffer + n, 0, 10 - n);
    return n;
}

// 1. This machine's message for the frame, from the host (on the host, from
// itself). The buffer is emptied first whatever comes.
static void receive_for_this_machine() {
    if (own_turn()) return;
    clear_message_buffer();
    NetChannel* channel = peer_channel(0);
    if (!channel) return;
    char from[NET_ADDRESS_SIZE];
    for (int i = 0; i < RELAY_LIMIT; i++) {
        int n = read_datagram(channel, from);
        if (n < 1) return;
        // On the host, its own messages of the turn that has just ended
        // share this channel with the server messages it sends itself.
        if (network_host && match_message(work_buffer, n, CLIENT_SIDE) != MESSAGE_NONE) {
            relay_datagram(work_buffer, n, from);
            continue;
        }
        accept_datagram(work_buffer, n, from);
        return;
    }
}

// 3 to 6. The host passes the current player's messages on to every other
// machine, itself included when another player has the turn.
static void relay_waiting_messages() {
    NetChannel* channel = current_player == 0 ? peer_channel(0) : listen_channel;
    if (!channel) return;
    char from[NET_ADDRESS_SIZE];
    for (int i = 0; i < RELAY_LIMIT; i++) {
        int n = read_datagram(channel, from);
        if (n < 1) return;
        relay_datagram(work_buffer, n, from);
    }
}

void network_step() {
    receive_for_this_machine();
    if (!network_host) return;
    relay_waiting_messages();
}

// ---- Receivers and senders ----

bool peek_server_message(int kind, InGameMessage* out) {
    if (!network_game || message_length < 1) return false;
    InGameMessage m;
    if (!parse_message(message_buffer, message_length, SERVER_SIDE, &m) || m.kind != kind)
        return false;
    if (out) *out = m;
    return true;
}

bool take_server_message(int kind, InGameMessage* out) {
    if (!peek_server_message(kind, out)) return false;
    clear_message_buffer();
    return true;
}

void send_to_host(const InGameMessage& m) {
    if (!network_game || !own_turn()) return;
    NetChannel* channel = peer_channel(0);
    if (!channel) return;
    char bytes[MESSAGE_ROOM];
    int length = build_message(m, CLIENT_SIDE, bytes, sizeof bytes);
    if (length > 0) net_send(channel, bytes, length);
}

void close_listening_channel() {
    net_close_channel(listen_channel);
    listen_channel = nullptr;
}
