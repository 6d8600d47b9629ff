#include "net/network.h"

#include <cstdlib>
#include <cstring>

#include "shell/platform.h"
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
    if (!network_game) return true;
    return current_player == own_player && !turn_on_hold();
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

// ---- The start of a turn (see network.h) ----

int32_t network_turn = 0;

static const char TURN_BEGUN_KEYWORD[] = "CLN_TURN_BEGUN";
static const char TURN_GO_KEYWORD[] = "SVR_TURN_GO";
enum {
    TURN_RANGE = 255 * 255, // a pair's values
    BEGUN_RAW = 3,
    GO_RAW = 2,
    // A client says it has begun a turn this many times, so that one lost
    // datagram does not hold the turn up; the host says go twice.
    BEGUN_COPIES = 3,
    BEGUN_REPEAT_TICKS = 10,
    GO_COPIES = 2,
};

static bool hold = false;             // this machine's player waits
static int32_t hold_since = 0;        // game ticks when the hold began
static int32_t begun_at[MAX_PLAYERS]; // host: the latest turn each machine began
static int32_t go_sent_for = 0;       // host: the turn whose go has gone out
static int begun_copies_left = 0;     // client: copies of CLN_TURN_BEGUN still to send
static int32_t begun_last_sent = 0;

static void reset_turns() {
    network_turn = 0;
    hold = false;
    std::memset(begun_at, 0, sizeof begun_at);
    go_sent_for = 0; // the game's first turn is held for no one
    begun_copies_left = 0;
}

void forget_turn_hold() {
    hold = false;
    begun_copies_left = 0;
}

bool turn_on_hold() {
    if (!hold) return false;
    if (game_ticks_elapsed() - hold_since >= TURN_HOLD_TICKS) {
        hold = false;
        trace("turn %d: not every machine said it had begun it; playing on",
              static_cast<int>(network_turn));
    }
    return hold;
}

static int finish_turn_message(char* out, int raw, const char* keyword) {
    int k = static_cast<int>(std::strlen(keyword));
    std::memcpy(out + raw, keyword, k);
    out[raw + k] = 0;
    return raw + k;
}

int build_turn_begun(int turn, int player, char* out) {
    encode_pair(((turn % TURN_RANGE) + TURN_RANGE) % TURN_RANGE, reinterpret_cast<uint8_t*>(out));
    encode_single(player, reinterpret_cast<uint8_t*>(out + 2));
    return finish_turn_message(out, BEGUN_RAW, TURN_BEGUN_KEYWORD);
}

int build_turn_go(int turn, char* out) {
    encode_pair(((turn % TURN_RANGE) + TURN_RANGE) % TURN_RANGE, reinterpret_cast<uint8_t*>(out));
    return finish_turn_message(out, GO_RAW, TURN_GO_KEYWORD);
}

static bool is_turn_message(const char* bytes, int n, int raw, const char* keyword) {
    int k = static_cast<int>(std::strlen(keyword));
    return n == raw + k && std::memcmp(bytes + raw, keyword, k) == 0;
}

// A turn number read from a pair (which counts only to 65024): the turn of
// that remainder nearest to this machine's own; -1 for no pair at all.
static int32_t read_turn(const char* bytes) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes);
    if (b[0] < 1 || b[1] < 1) return -1;
    int32_t v = decode_pair(b);
    if (v < 0 || v >= TURN_RANGE) return -1;
    int32_t base = network_turn - network_turn % TURN_RANGE + v;
    int32_t best = base;
    if (std::abs(base - TURN_RANGE - network_turn) < std::abs(best - network_turn))
        best = base - TURN_RANGE;
    if (std::abs(base + TURN_RANGE - network_turn) < std::abs(best - network_turn))
        best = base + TURN_RANGE;
    return best;
}

static int players_here() {
    int n = peer_list.count < player_count ? peer_list.count : player_count;
    return n > MAX_PLAYERS ? MAX_PLAYERS : n;
}

static void send_turn_begun() {
    NetChannel* channel = peer_channel(0);
    char out[TURN_MESSAGE_ROOM];
    int n = build_turn_begun(network_turn, own_player, out);
    if (channel) net_send(channel, out, n);
    begun_copies_left--;
    begun_last_sent = game_ticks_elapsed();
}

void network_turn_began() {
    if (!network_game) return;
    network_turn++;
    hold = current_player == own_player;
    hold_since = game_ticks_elapsed();
    if (network_host) {
        begun_at[0] = network_turn;
    } else {
        begun_copies_left = BEGUN_COPIES;
        send_turn_begun();
    }
}

// Host: a client's word that it has begun a turn, from that client's own
// machine. True when the datagram was one (taken, whatever it said).
static bool take_turn_begun(const char* bytes, int n, const char* from) {
    if (!is_turn_message(bytes, n, BEGUN_RAW, TURN_BEGUN_KEYWORD)) return false;
    int32_t turn = read_turn(bytes);
    int player = decode_single(reinterpret_cast<const uint8_t*>(bytes + 2));
    PeerRecord* p = peer(player);
    if (turn < 0 || player < 1 || player >= players_here() || !p || !p->address ||
        std::strcmp(p->address, from) != 0)
        return true;
    if (turn > begun_at[player]) begun_at[player] = turn;
    return true;
}

// Host: once every machine has begun the host's current turn, its player
// may act.
static void release_turn_when_all_began() {
    if (go_sent_for == network_turn) return;
    for (int k = 0; k < players_here(); k++)
        if (begun_at[k] < network_turn) return;
    go_sent_for = network_turn;
    if (current_player == own_player) {
        hold = false;
        return;
    }
    char out[TURN_MESSAGE_ROOM];
    int n = build_turn_go(network_turn, out);
    NetChannel* channel = peer_channel(current_player);
    for (int i = 0; channel && i < GO_COPIES; i++)
        net_send(channel, out, n);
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

// Client: the host's go for this machine's turn. True when the datagram was
// a go (taken, whatever it said).
static bool take_turn_go(const char* bytes, int n, const char* from) {
    if (!is_turn_message(bytes, n, GO_RAW, TURN_GO_KEYWORD)) return false;
    if (from_host(from) && read_turn(bytes) == network_turn && current_player == own_player &&
        hold) {
        hold = false;
        trace("turn %d: every machine has begun it", static_cast<int>(network_turn));
    }
    return true;
}

bool take_turn_datagram(const char* bytes, int n, const char* from) {
    return network_host ? take_turn_begun(bytes, n, from) : take_turn_go(bytes, n, from);
}

// 1. This machine's message for the frame, from the host (on the host, from
// itself). The buffer is emptied first whatever comes.
//
// On this machine's own turn nothing is read, as the relay never sends the
// current player's machine anything of its turn, and whatever waits (a
// turn's message that came late or, after a hold that ran out, early) is
// read in the turns that follow. Only while the turn is on hold does the
// machine read on, for the host's go; what else comes then is left over
// from the turn before, since nobody else acts, and is dropped rather than
// applied to this machine's tank.
static void receive_for_this_machine() {
    const bool playing_here = current_player == own_player;
    if (playing_here && !turn_on_hold()) return;
    if (!playing_here) clear_message_buffer();
    NetChannel* channel = peer_channel(0);
    if (!channel) return;
    char from[NET_ADDRESS_SIZE];
    for (int i = 0; i < RELAY_LIMIT; i++) {
        int n = read_datagram(channel, from);
        if (n < 1) return;
        if (!network_host && take_turn_datagram(work_buffer, n, from)) continue;
        // On the host, its own messages of the turn that has just ended
        // share this channel with the server messages it sends itself.
        if (network_host && match_message(work_buffer, n, CLIENT_SIDE) != MESSAGE_NONE) {
            relay_datagram(work_buffer, n, from);
            continue;
        }
        if (playing_here) continue;
        accept_datagram(work_buffer, n, from);
        return;
    }
}

// 3 to 6. The host passes the current player's messages on to every other
// machine, itself included when another player has the turn.
//
// The clients' word that they have begun a turn comes on the listening
// channel whoever has the turn, so it is read on the host's turn as well;
// a client's in-game message that comes then belongs to no turn (a client
// acts only once the host is in its turn) and is dropped.
static void relay_waiting_messages() {
    char from[NET_ADDRESS_SIZE];
    for (int i = 0; listen_channel && i < RELAY_LIMIT; i++) {
        int n = read_datagram(listen_channel, from);
        if (n < 1) break;
        if (take_turn_datagram(work_buffer, n, from)) continue;
        if (current_player != 0) relay_datagram(work_buffer, n, from);
    }
    NetChannel* own = peer_channel(0);
    for (int i = 0; current_player == 0 && own && i < RELAY_LIMIT; i++) {
        int n = read_datagram(own, from);
        if (n < 1) break;
        relay_datagram(work_buffer, n, from);
    }
    release_turn_when_all_began();
}

void network_step() {
    if (!network_host && begun_copies_left > 0 &&
        game_ticks_elapsed() - begun_last_sent >= BEGUN_REPEAT_TICKS)
        send_turn_begun();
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

void forget_network_turns() {
    reset_turns();
}

void close_listening_channel() {
    net_close_channel(listen_channel);
    listen_channel = nullptr;
}
