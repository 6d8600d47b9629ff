#include "net/network.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "ai/computer.h"
#include "commands/command.h"
#include "net/command_wire.h"
#include "net/netshop.h"
#include "net/presence.h"
#include "net/rejoin.h"
#include "net/saved_game.h"
#include "net/seat_keeping.h"
#include "net/state_transfer.h"
#include "net/watchers.h"
#include "shell/platform.h"
#include "shell/state.h"

uint8_t network_game = 0;
uint8_t network_host = 0;
int32_t own_player = 0;
char message_buffer[NET_MESSAGE_SIZE];
int32_t message_length = 0;
ObjectList<PeerRecord> peer_list;

PeerRecord* peer_at(int k) {
    if (k < 0 || k >= peer_list.count) return nullptr;
    return peer_list.at(static_cast<uint16_t>(k));
}
NetChannel* listen_channel = nullptr;
char host_address[NET_ADDRESS_SIZE] = "";

// The place a datagram is read into before anything trusts it.
static char work_buffer[NET_MESSAGE_SIZE];

void clear_message_buffer() {
    std::memset(message_buffer, 0, sizeof message_buffer);
    message_length = 0;
}

bool plays_here(int player) {
    if (player == own_player) return true;
    // The host plays the computers it seated: their actions start here and
    // go out as the host's own would.
    return network_host && computer_seat(player);
}

bool own_turn() {
    if (!network_game) return true;
    return plays_here(current_player) && !turn_on_hold();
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
static int32_t go_heard_for = -1;     // client: the turn whose go has come
static int begun_copies_left = 0;     // client: copies of CLN_TURN_BEGUN still to send
static int32_t begun_last_sent = 0;

static void reset_turns() {
    network_turn = 0;
    hold = false;
    std::memset(begun_at, 0, sizeof begun_at);
    go_sent_for = 0; // the game's first turn is held for no one
    go_heard_for = -1;
    begun_copies_left = 0;
}

void forget_turn_hold() {
    hold = false;
    begun_copies_left = 0;
}

bool turn_released() {
    return network_host ? go_sent_for == network_turn : !hold;
}

bool turn_on_hold() {
    if (!hold) return false;
    // A seat chosen for or waited for holds every turn as long as it takes;
    // the last resort's time counts from the end of that.
    if (seats_hold_turns()) {
        hold_since = game_ticks_elapsed();
        return hold;
    }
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

void write_turn(int32_t turn, char* out) {
    encode_pair(((turn % TURN_RANGE) + TURN_RANGE) % TURN_RANGE, reinterpret_cast<uint8_t*>(out));
}

int build_turn_begun(int turn, int player, char* out) {
    write_turn(turn, out);
    encode_single(player, reinterpret_cast<uint8_t*>(out + 2));
    return finish_turn_message(out, BEGUN_RAW, TURN_BEGUN_KEYWORD);
}

int build_turn_go(int turn, char* out) {
    write_turn(turn, out);
    return finish_turn_message(out, GO_RAW, TURN_GO_KEYWORD);
}

static bool is_turn_message(const char* bytes, int n, int raw, const char* keyword) {
    int k = static_cast<int>(std::strlen(keyword));
    return n == raw + k && std::memcmp(bytes + raw, keyword, k) == 0;
}

int32_t read_turn(const char* bytes) {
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
    return best < 0 ? -1 : best;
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
    // A machine that comes back into a running game begins the host's turn.
    if (!begin_returning_turn()) network_turn++;
    resumed_game_turn_began();
    trace("network turn %d begins: player %d", static_cast<int>(network_turn),
          static_cast<int>(current_player) + 1);
    hold = plays_here(current_player);
    hold_since = game_ticks_elapsed();
    if (network_host) {
        // Whatever the host plays begins the turn with it.
        for (int k = 0; k < MAX_PLAYERS; k++)
            if (plays_here(k)) begun_at[k] = network_turn;
    } else if (!watching_game()) {
        // A watcher is nobody the turn waits for.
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
    // A machine taken back in now begins this turn too before anyone acts.
    if (take_in_returning_player()) {
        // Its new machine begins the turn itself, even where the host's
        // computer began it for the seat.
        const int k = returning_player();
        if (k > 0 && k < MAX_PLAYERS) begun_at[k] = network_turn - 1;
        return;
    }
    // Nobody acts while the host chooses who plays a departed player's seat
    // or waits for the player; a computer chosen takes the seat here.
    if (!settle_kept_seats()) return;
    for (int k = 0; k < players_here(); k++)
        if (begun_at[k] < network_turn && !player_departed(k)) return;
    go_sent_for = network_turn;
    // A machine that no longer plays the same battle gets the host's before
    // anyone acts in this turn: every message of the turn comes after it.
    // So does a watcher that came since the last turn's start.
    send_wanted_battle_states();
    take_in_watchers();
    returning_player_settled();
    if (plays_here(current_player)) {
        hold = false;
        trace("turn %d: every machine has begun it", static_cast<int>(network_turn));
        return;
    }
    char out[TURN_MESSAGE_ROOM];
    int n = build_turn_go(network_turn, out);
    NetChannel* channel = peer_channel(current_player);
    for (int i = 0; channel && i < GO_COPIES; i++)
        net_send(channel, out, n);
}

// Client: the host's go for this machine's turn. True when the datagram was
// a go (taken, whatever it said).
static bool take_turn_go(const char* bytes, int n, const char* from) {
    if (!is_turn_message(bytes, n, GO_RAW, TURN_GO_KEYWORD)) return false;
    if (!from_host(from) || read_turn(bytes) != network_turn) return true;
    // Kept for the turn: a battle that comes from the host may yet make this
    // machine's player the one whose turn it is.
    go_heard_for = network_turn;
    if (current_player == own_player && hold) {
        hold = false;
        trace("turn %d: every machine has begun it", static_cast<int>(network_turn));
    }
    return true;
}

bool take_turn_datagram(const char* bytes, int n, const char* from) {
    return network_host ? take_turn_begun(bytes, n, from) : take_turn_go(bytes, n, from);
}

// ---- What arrives ----
//
// The kit delivers every message once and in order, so nothing that
// arrives may be thrown away because it came at the wrong moment: one
// router reads every channel of this machine and hands each message to the
// part it belongs to (the turn's start, departures and digests, the shop,
// the relay, this machine's own server messages). In-game messages wait in
// queues with the turn they belong to: a message of a turn that has ended
// here is stale and dropped, one of a turn that has not begun here yet
// waits for it.

namespace {
struct Queued {
    char bytes[MESSAGE_ROOM];
    int n;
    char from[NET_ADDRESS_SIZE];
    int32_t tag;
};
} // namespace
enum { QUEUE_LIMIT = 1024, ROUTE_LIMIT = 256 };
static std::deque<Queued> for_this_machine; // server messages, in order
static std::deque<Queued> to_relay;         // host: client messages, in order

static void queue(std::deque<Queued>* q, const char* bytes, int n, const char* from, int32_t tag) {
    if (n < 1 || n >= MESSAGE_ROOM) return;
    if (static_cast<int>(q->size()) >= QUEUE_LIMIT) q->pop_front();
    Queued m;
    std::memcpy(m.bytes, bytes, n);
    m.bytes[n] = 0;
    m.n = n;
    std::snprintf(m.from, sizeof m.from, "%s", from);
    m.tag = tag;
    q->push_back(m);
}

// Untagged messages come only from tools and tests; they count as
// belonging to the turn in which they are taken.
static bool stale(int32_t tag) {
    return tag != NET_NO_TAG && tag < network_turn;
}
static bool early(int32_t tag) {
    return tag != NET_NO_TAG && tag > network_turn;
}

static int sender_of(const char* from);

static void route(const char* bytes, int n, const char* from, int32_t tag) {
    if (network_host && take_watch_datagram(bytes, n, from)) return;
    if (take_battle_state_datagram(bytes, n, from)) return;
    if (take_turn_datagram(bytes, n, from)) return;
    if (take_presence_datagram(bytes, n, from, tag)) return;
    if (take_seat_datagram(bytes, n, from)) return;
    if (take_saved_game_datagram(bytes, n, from)) return;
    if (network_host && match_message(bytes, n, CLIENT_SIDE) != MESSAGE_NONE) {
        // Only the machines of the game wait in the queue: a stranger's
        // messages would push a player's early ones out of it.
        if (sender_of(from) >= 0) queue(&to_relay, bytes, n, from, tag);
        return;
    }
    if (match_message(bytes, n, SERVER_SIDE) != MESSAGE_NONE) {
        NetChannel* channel = peer_channel(0);
        bool trusted = network_host ? from_own_channel(from, channel) : from_host(from);
        if (trusted) queue(&for_this_machine, bytes, n, from, tag);
        return;
    }
    if (network_host && take_rejoin_datagram(bytes, n, from)) return;
    take_shop_datagram(bytes, n, from);
}

static void route_channel(NetChannel* channel) {
    char from[NET_ADDRESS_SIZE];
    for (int i = 0; channel && i < ROUTE_LIMIT; i++) {
        from[0] = 0;
        int32_t tag = NET_NO_TAG;
        int n = net_receive_tagged(channel, work_buffer, NET_MESSAGE_SIZE, from, &tag);
        if (n < 1 || n >= NET_MESSAGE_SIZE) return;
        work_buffer[n] = 0;
        if (n < 10) std::memset(work_buffer + n, 0, 10 - n);
        route(work_buffer, n, from, tag);
    }
}

void route_arrivals() {
    route_channel(peer_channel(0));
    if (network_host) route_channel(listen_channel);
}

void accept_datagram(const char* bytes, int n, const char* from) {
    clear_message_buffer();
    if (!bytes || n < 1 || n >= NET_MESSAGE_SIZE || !from) return;
    NetChannel* channel = peer_channel(0);
    bool trusted = network_host ? from_own_channel(from, channel) : from_host(from);
    if (!trusted) return;
    std::memcpy(message_buffer, bytes, n);
    message_length = n;
}

// What the host has passed on in its current turn: a departing player's
// turn is ended as its own self-destruct would end it only while no shot
// of it has gone out, and a weapon grid it left open is closed first.
static RelayedTurn relayed;

const RelayedTurn& relayed_this_turn() {
    return relayed;
}

void send_to_players(const char* bytes, int n, int except, int32_t tag) {
    for (int k = 0; k < peer_list.count; k++) {
        if (k == except || (k != 0 && player_departed(k))) continue;
        NetChannel* to = peer_channel(k);
        if (to) net_send_tagged(to, bytes, n, tag);
    }
    send_to_watchers(bytes, n, tag);
}

static void note_relayed(const InGameMessage& m, int32_t tag) {
    if (relayed.turn != tag) relayed = RelayedTurn{tag, false, false, 0, 0};
    if (m.kind == MESSAGE_FIND_POWER) relayed.shot = true;
    if (m.kind == MESSAGE_WEAP_SEL) relayed.grid_open = true;
    if (m.kind == MESSAGE_WEAPSEL) relayed.grid_open = false;
    if (m.kind == MESSAGE_SEL_WEAP || m.kind == MESSAGE_WEAPSEL) {
        relayed.column = m.column;
        relayed.row = m.row;
    }
}

static bool relay_from(int sender, const char* bytes, int n, int32_t tag) {
    InGameMessage m;
    if (!parse_message(bytes, n, CLIENT_SIDE, &m)) return false;
    // The raw bytes go on unchanged; only the keyword changes.
    const MessageLayout* layout = message_layout(m.kind);
    char relayed_bytes[MESSAGE_ROOM];
    int length = message_total_length(m.kind);
    std::memcpy(relayed_bytes, bytes, layout->raw_bytes);
    std::memcpy(relayed_bytes + layout->raw_bytes, layout->server_keyword,
                length - layout->raw_bytes);
    note_relayed(m, tag == NET_NO_TAG ? network_turn : tag);
    send_to_players(relayed_bytes, length, sender, tag);
    return true;
}

// The machine a client datagram came from: 0 for the host's own loop-back
// channel, k for player k's machine, -1 for anyone else.
static int sender_of(const char* from) {
    if (from_own_channel(from, peer_channel(0))) return 0;
    for (int k = 1; k < peer_list.count; k++) {
        PeerRecord* p = peer(k);
        if (p && p->address && std::strcmp(from, p->address) == 0) return k;
    }
    return -1;
}

bool relay_datagram(const char* bytes, int n, const char* from) {
    if (!bytes || n < 1 || n >= NET_MESSAGE_SIZE || !from) return false;
    int sender = sender_of(from);
    // The host's own messages were sent on its own turn and may still be
    // waiting when that turn has just ended (a self-destruct ends it in the
    // frame it is sent). Anyone else speaks only for the current player.
    if (sender < 0 || (sender != 0 && sender != current_player)) return false;
    return relay_from(sender, bytes, n, NET_NO_TAG);
}

// 3 to 6. The host passes the current player's messages on to every other
// machine, itself included when another player has the turn: the host's own
// always (they carry the turn they were made in), a client's once the host
// is in the message's turn, never one of a turn that is over here.
static void relay_waiting_messages() {
    while (!to_relay.empty()) {
        Queued& q = to_relay.front();
        int sender = sender_of(q.from);
        if (sender > 0) {
            if (early(q.tag)) break;
            if (sender != current_player || stale(q.tag) || player_departed(sender)) {
                trace("turn %d: a message of player %d for turn %d dropped",
                      static_cast<int>(network_turn), sender + 1, static_cast<int>(q.tag));
                to_relay.pop_front();
                continue;
            }
        }
        if (sender >= 0) relay_from(sender, q.bytes, q.n, q.tag);
        to_relay.pop_front();
    }
    release_turn_when_all_began();
}

// 1. This machine's message for the frame. On this machine's own turn the
// buffer is left as it is: nobody else acts then, and whatever waits is of
// a turn that has ended (dropped when the next one is looked at).
static void receive_for_this_machine() {
    if (plays_here(current_player)) return;
    clear_message_buffer();
    while (!for_this_machine.empty()) {
        Queued& q = for_this_machine.front();
        if (early(q.tag)) return;
        if (stale(q.tag)) {
            for_this_machine.pop_front();
            continue;
        }
        std::memcpy(message_buffer, q.bytes, q.n);
        message_length = q.n;
        for_this_machine.pop_front();
        return;
    }
}

void relay_what_waits() {
    route_arrivals();
    if (network_host) relay_waiting_messages();
}

void step_network() {
    if (network_game) network_step();
}

void network_step() {
    if (!network_host && begun_copies_left > 0 &&
        game_ticks_elapsed() - begun_last_sent >= BEGUN_REPEAT_TICKS)
        send_turn_begun();
    route_arrivals();
    if (network_host) relay_waiting_messages();
    watch_departures();
    if (install_received_battle_state()) {
        host_battle_taken();
        // The player whose turn it is may be another now; this machine's
        // waits for the host's go unless it has come already.
        hold = plays_here(current_player) && go_heard_for != network_turn;
        hold_since = game_ticks_elapsed();
        // A seat taken back on its own turn: the go came with the battle.
        if (plays_here(current_player) && !hold)
            trace("turn %d: every machine has begun it", static_cast<int>(network_turn));
    }
    receive_for_this_machine();
    translate_server_message();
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
    // Bound to the turn it was made in, so that no machine acts on it in
    // another.
    if (length > 0) net_send_tagged(channel, bytes, length, network_turn);
}

void forget_network_turns() {
    reset_turns();
    for_this_machine.clear();
    to_relay.clear();
    relayed = RelayedTurn();
}

void close_listening_channel() {
    net_close_channel(listen_channel);
    listen_channel = nullptr;
}

// The battle's turns as the network sees them: a turn's digest goes to the
// comparison, the next one starts held until every machine is in it.
static void network_turns(TurnEvent event, uint64_t digest) {
    if (!network_game) return;
    switch (event) {
    case TURN_ENDING:
        stray_when_asked();
        break;
    case TURN_PASSED:
        report_turn_digest(network_turn, digest);
        break;
    case TURN_BEGUN:
        // A message of the turn that ended is never acted on in this one.
        clear_message_buffer();
        network_turn_began();
        break;
    default:
        break;
    }
}

void start_network_watch() {
    watch_turns(network_turns);
    start_command_wire();
}

// Watching from the program's start: the watchers act only in a network game.
static const bool network_watching = (start_network_watch(), true);
