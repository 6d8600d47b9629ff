/*
 * Lets spectator ("watcher") machines follow a network game: a text protocol of setup datagrams,
 * the host's side that admits, feeds and drops watchers, and the watching machine's side that asks
 * to watch and waits to be taken in. Each message has a build_ function that writes a SetupMessage
 * behind a keyword and a read_ function that checks it strictly and refuses any malformed
 * datagram. On the host, take_watch_datagram routes join and leave requests into a fixed table of
 * watcher slots. While the lobby waits, tend_lobby_watchers tells watchers who the players are; at
 * a turn's start take_in_watchers sends seats, rounds, the running turn and the battle, after
 * which send_to_watchers relays game messages. On the watcher, watch_game asks, waits for a token
 * and an OK, gathers seat names until the running message, then starts as a client from the host's
 * turn; reset_watchers clears the shared state.
 */
#include "net/watchers.h"

#include <allegro.h>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "ai/computer.h"
#include "frontend/widgets.h"
#include "net/kit.h"
#include "net/lobby_seats.h"
#include "net/netshop.h"
#include "net/network.h"
#include "net/presence.h"
#include "net/rejoin.h"
#include "net/seat_keeping.h"
#include "net/state_transfer.h"
#include "rounds/battle_state.h"
#include "rounds/match.h"
#include "shell/platform.h"
#include "shell/startup.h"
#include "shell/state.h"

// A keyword ending in a colon is followed by fields; the leaving text is the whole message. All of
// them begin with "ORDNI_WATCH", the prefix take_watch_datagram tests.
const char WATCH_JOIN_KEYWORD[] = "ORDNI_WATCH_JOIN:";
const char WATCH_OK_KEYWORD[] = "ORDNI_WATCH_OK:";
const char WATCH_SEAT_KEYWORD[] = "ORDNI_WATCH_SEAT:";
const char WATCH_RUNNING_KEYWORD[] = "ORDNI_WATCH_RUNNING:";
const char WATCH_LEAVING_TEXT[] = "ORDNI_WATCH_LEAVING";
const char WATCHING_KEYWORD[] = "ORDNI_WATCHING:";
const char WATCHING_STATUS[] = "Watching the game: Escape leaves";

// ---------------------------------------------------------------------------
// The messages

static void finish(SetupMessage* m, int written) {
    // snprintf returns the length it wanted, which is larger than the buffer on truncation and
    // negative on error. Clamping keeps the count inside bytes, and strnlen then stops at the
    // first zero, so length never counts past the terminator.
    if (written < 0) written = 0;
    if (written >= NET_MESSAGE_SIZE) written = NET_MESSAGE_SIZE - 1;
    m->length = static_cast<int>(strnlen(m->bytes, static_cast<size_t>(written)));
}

static bool starts_with(const char* data, int n, const char* text) {
    // The data needs no terminator: only its first strlen(text) bytes are compared, and only when
    // n covers them.
    const int t = static_cast<int>(std::strlen(text));
    return data && n >= t && std::memcmp(data, text, static_cast<size_t>(t)) == 0;
}

// A name as it travels: 1 to NET_NAME_LIMIT bytes, no control character
// (a zero among them included).
static bool read_name(const char* data, int from, int to, char out[NET_NAME_SIZE]) {
    // `to` is exclusive. The terminator goes at out[length], so this relies on NET_NAME_SIZE
    // exceeding NET_NAME_LIMIT; out is written only after every check has passed.
    const int length = to - from;
    if (length < 1 || length > NET_NAME_LIMIT) return false;
    for (int i = from; i < to; i++)
        if (static_cast<unsigned char>(data[i]) < 32 || data[i] == 127) return false;
    std::memcpy(out, data + from, static_cast<size_t>(length));
    out[length] = 0;
    return true;
}

// A decimal number of 1 to `digits` digits at *at, ending at `stop` (or at
// the datagram's end when stop is 0); *at moves past the stop.
static bool read_decimal(const char* data, int n, int* at, int digits, char stop, int64_t* out) {
    // Example: data "12:7" with *at 0, digits 9 and stop ':' gives 12 and leaves *at at 3. A sign,
    // a space or a missing stop refuses, and so do trailing bytes when stop is 0. The digit cap
    // bounds the value: 9 digits stay below 10^9 and fit an int32.
    int64_t v = 0;
    int i = *at, count = 0;
    while (i < n && data[i] >= '0' && data[i] <= '9') {
        if (++count > digits) return false;
        v = v * 10 + (data[i] - '0');
        i++;
    }
    if (count == 0) return false;
    if (stop) {
        if (i >= n || data[i] != stop) return false;
        i++;
    } else if (i != n) {
        return false;
    }
    *at = i;
    *out = v;
    return true;
}

// A name cut to the limit, with control characters (which a reader refuses)
// made spaces: a player's name is typed, never trusted to be clean.
static void travelling_name(const char* name, char out[NET_NAME_SIZE]) {
    cut_name(name, out);
    for (char* c = out; *c; c++)
        if (static_cast<unsigned char>(*c) < 32 || *c == 127) *c = ' ';
    // Readers refuse an empty name, so a name that comes out empty is sent as "Player".
    if (!out[0]) std::snprintf(out, NET_NAME_SIZE, "Player");
}

void build_watch_join(SetupMessage* m, int version, uint64_t digest, const char* name) {
    char cut[NET_NAME_SIZE];
    travelling_name(name, cut);
    // Keyword, decimal version, colon, the digest as exactly 16 lowercase zero-padded hex digits,
    // colon, name. Example: version 3 and digest 0xab give
    // "ORDNI_WATCH_JOIN:3:00000000000000ab:Ann", the only shape read_watch_join accepts.
    finish(m, std::snprintf(m->bytes, sizeof m->bytes, "%s%d:%016" PRIx64 ":%s", WATCH_JOIN_KEYWORD,
                            version, digest, cut));
}

void build_watch_ok(SetupMessage* m, const char* host_name) {
    char cut[NET_NAME_SIZE];
    travelling_name(host_name, cut);
    finish(m, std::snprintf(m->bytes, sizeof m->bytes, "%s%s", WATCH_OK_KEYWORD, cut));
}

void build_watch_seat(SetupMessage* m, int player, const char* name) {
    char cut[NET_NAME_SIZE];
    travelling_name(name, cut);
    // The seat is written straight before the name with no separator; read_watch_seat takes
    // exactly one character for it, so only seats 0 to 9 read back.
    finish(m, std::snprintf(m->bytes, sizeof m->bytes, "%s%d%s", WATCH_SEAT_KEYWORD, player, cut));
}

void build_watch_running(SetupMessage* m, const WatchRunning& r) {
    // Fields are turn:players:shops; the reader refuses a turn below 1 and player counts outside 2
    // to MAX_PLAYERS.
    finish(m, std::snprintf(m->bytes, sizeof m->bytes, "%s%d:%d:%d", WATCH_RUNNING_KEYWORD,
                            static_cast<int>(r.turn), r.players, r.shops));
}

void build_watch_leaving(SetupMessage* m) {
    finish(m, std::snprintf(m->bytes, sizeof m->bytes, "%s", WATCH_LEAVING_TEXT));
}

void build_watching(SetupMessage* m, const WatcherNames& w) {
    // The count is one decimal digit, and each name follows a single byte holding its length.
    // Example: "Ann" and "Bo" give the keyword, '2', a byte of value 3, "Ann", a byte of value 2,
    // "Bo". travelling_name keeps every name non-empty, so no length byte is zero.
    int at = std::snprintf(m->bytes, sizeof m->bytes, "%s%d", WATCHING_KEYWORD, w.count);
    for (int i = 0; i < w.count && i < WATCHERS_LIMIT; i++) {
        char cut[NET_NAME_SIZE];
        travelling_name(w.names[i], cut);
        at += std::snprintf(m->bytes + at, sizeof m->bytes - static_cast<size_t>(at), "%c%s",
                            static_cast<int>(std::strlen(cut)), cut);
    }
    finish(m, at);
}

bool read_watch_join(const char* data, int n, WatchJoin* out) {
    // A datagram as long as a whole message is refused.
    if (!starts_with(data, n, WATCH_JOIN_KEYWORD) || n >= NET_MESSAGE_SIZE) return false;
    int at = static_cast<int>(std::strlen(WATCH_JOIN_KEYWORD));
    int64_t version = 0;
    if (!read_decimal(data, n, &at, 4, ':', &version) || version < 1) return false;
    // Exactly 16 hex digits and then a colon must follow the version, so at least 17 bytes must
    // remain.
    if (at + 17 > n || data[at + 16] != ':') return false;
    uint64_t digest = 0;
    for (int i = 0; i < 16; i++) {
        const char c = data[at + i];
        // Only lowercase digits count, matching what build_watch_join writes; anything else
        // refuses the whole message.
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        digest = digest << 4 | static_cast<uint64_t>(d);
    }
    WatchJoin j;
    // The name runs from after the colon to the datagram's end.
    if (!read_name(data, at + 17, n, j.name)) return false;
    j.version = static_cast<int>(version);
    j.digest = digest;
    *out = j;
    return true;
}

bool read_watch_ok(const char* data, int n, char host_name[NET_NAME_SIZE]) {
    if (!starts_with(data, n, WATCH_OK_KEYWORD)) return false;
    return read_name(data, static_cast<int>(std::strlen(WATCH_OK_KEYWORD)), n, host_name);
}

bool read_watch_seat(const char* data, int n, int* player, char name[NET_NAME_SIZE]) {
    if (!starts_with(data, n, WATCH_SEAT_KEYWORD)) return false;
    const int at = static_cast<int>(std::strlen(WATCH_SEAT_KEYWORD));
    // The seat must be a single digit from 0 to MAX_PLAYERS - 1, and a name must follow it.
    if (n <= at || data[at] < '0' || data[at] >= '0' + MAX_PLAYERS) return false;
    char heard[NET_NAME_SIZE];
    if (!read_name(data, at + 1, n, heard)) return false;
    *player = data[at] - '0';
    std::memcpy(name, heard, sizeof heard);
    return true;
}

bool read_watch_running(const char* data, int n, WatchRunning* out) {
    if (!starts_with(data, n, WATCH_RUNNING_KEYWORD)) return false;
    int at = static_cast<int>(std::strlen(WATCH_RUNNING_KEYWORD));
    int64_t turn = 0, players = 0, shops = 0;
    if (!read_decimal(data, n, &at, 9, ':', &turn) ||
        !read_decimal(data, n, &at, 1, ':', &players) || !read_decimal(data, n, &at, 9, 0, &shops))
        return false;
    // shops has no range check beyond its nine digits.
    if (turn < 1 || players < 2 || players > MAX_PLAYERS) return false;
    out->turn = static_cast<int32_t>(turn);
    out->players = static_cast<int>(players);
    out->shops = static_cast<int>(shops);
    return true;
}

bool is_watch_leaving(const char* data, int n) {
    const int t = static_cast<int>(std::strlen(WATCH_LEAVING_TEXT));
    // The length must match exactly, so a leaving text with bytes after it is not a leaving
    // message.
    return n == t && starts_with(data, n, WATCH_LEAVING_TEXT);
}

bool read_watching(const char* data, int n, WatcherNames* out) {
    if (!starts_with(data, n, WATCHING_KEYWORD)) return false;
    int at = static_cast<int>(std::strlen(WATCHING_KEYWORD));
    // The count is one digit from 0 to WATCHERS_LIMIT, which bounds the loop to the size of names.
    if (at >= n || data[at] < '0' || data[at] > '0' + WATCHERS_LIMIT) return false;
    WatcherNames w;
    w.count = data[at++] - '0';
    for (int i = 0; i < w.count; i++) {
        if (at >= n) return false;
        // Read as unsigned so a byte above 127 is a large length and is refused, never a negative
        // one.
        const int length = static_cast<unsigned char>(data[at++]);
        if (length < 1 || length > NET_NAME_LIMIT || at + length > n) return false;
        if (!read_name(data, at, at + length, w.names[i])) return false;
        at += length;
    }
    // Bytes after the last name refuse the message.
    if (at != n) return false;
    *out = w;
    return true;
}

// Returns 0 and writes nothing when room cannot hold the text and its terminator; otherwise copies
// both and returns the text's length.
int build_watch_leaving_bytes(char* out, int room) {
    SetupMessage m;
    build_watch_leaving(&m);
    if (room <= m.length) return 0;
    std::memcpy(out, m.bytes, static_cast<size_t>(m.length) + 1);
    return m.length;
}

// ---------------------------------------------------------------------------
// The host

namespace {

// A slot in the host's table; an unused slot is a default Watcher, and every release assigns a
// fresh Watcher().
struct Watcher {
    bool used = false;
    char name[NET_NAME_SIZE] = "";
    char address[NET_ADDRESS_SIZE] = "";
    NetChannel* channel = nullptr;
    bool taken_in = false;   // has had the battle and gets the game's messages
    bool lobby_told = false; // has had the lobby's players as they are now
};

// Fixed table: WATCHERS_LIMIT bounds how many machines watch at once.
Watcher watchers[WATCHERS_LIMIT];
bool watchers_changed = false; // the list changed since the lobby last looked
std::string lobby_people;      // the lobby's players as last told
// Computed on the first join request, not at start, and forgotten by reset_watchers so a new
// session computes it again.
uint64_t own_digest = 0;       // the host's weapon and shield files
bool own_digest_known = false;

// Compares the whole address, port included, against used slots only.
Watcher* watcher_at(const char* address) {
    for (Watcher& w : watchers)
        if (w.used && std::strcmp(w.address, address) == 0) return &w;
    return nullptr;
}

void drop_watcher(Watcher* w, const char* why) {
    trace("watch: %s no longer watches (%s)", w->name, why);
    // Undoes the binding consider_watch made on the listen channel for this address, then closes
    // the watcher's own channel.
    if (listen_channel) net_unbind_link(listen_channel, w->address);
    net_close_channel(w->channel);
    *w = Watcher();
    // Makes the next tend_lobby_watchers send the players the new list.
    watchers_changed = true;
}

// The token goes first: watch_game takes an OK only after a token from the same address, so
// swapping these makes the watcher wait until it times out.
void answer(Watcher* w) {
    SetupMessage m;
    build_token_message(&m, net_link_token(w->channel, nullptr));
    send_setup(w->channel, m);
    PeerRecord* host = peer_at(0);
    // The host is position 0 in the peer list; "Host" stands in when it has no name.
    build_watch_ok(&m, host && host->name ? host->name : "Host");
    send_setup(w->channel, m);
}

void consider_watch(const WatchJoin& j, const char* from) {
    // A player's machine plays; it does not watch as well.
    if (peer_position(from) >= 0) return;
    // A known address is answered again without a second slot and without checking version or
    // digest again.
    if (Watcher* known = watcher_at(from)) {
        // The same machine asking again (its answer may have been lost).
        answer(known);
        return;
    }
    if (!own_digest_known) {
        own_digest = catalogue_files_digest(setup_catalogue_folder);
        own_digest_known = true;
    }
    // Version is checked before the digest, and both before a slot is looked for, so a refused
    // machine never takes a slot.
    if (j.version != NET_PROTOCOL_VERSION) {
        trace("watch: %s refused, it speaks version %d of the protocol, this is %d", from,
              j.version, NET_PROTOCOL_VERSION);
        refuse_join(from, REFUSED_VERSION);
        return;
    }
    if (j.digest != own_digest) {
        trace("watch: %s refused, its weapon and shield files differ", from);
        refuse_join(from, REFUSED_CATALOGUE);
        return;
    }
    Watcher* slot = nullptr;
    // Takes the first free slot.
    for (Watcher& w : watchers)
        if (!w.used && !slot) slot = &w;
    if (!slot) {
        trace("watch: %s (%s) refused, %d machines watch already", j.name, from, WATCHERS_LIMIT);
        refuse_join(from, REFUSED_WATCHERS);
        return;
    }
    NetChannel* channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    // Bound to a token of its own, as a player's machine is: nobody else
    // speaks for the watcher, and the host's messages to it are its alone.
    const uint64_t token = net_new_token();
    // A failure at any step closes the new channel and sends no refusal; the asking machine gets
    // no answer and gives up after its own wait.
    if (!channel || net_assign_target(channel, from) != 0 ||
        net_bind_link(channel, nullptr, token) != 0 || !listen_channel ||
        net_bind_link(listen_channel, from, token) != 0) {
        net_close_channel(channel);
        trace("watch: %s cannot be answered", from);
        return;
    }
    *slot = Watcher();
    slot->used = true;
    std::memcpy(slot->name, j.name, sizeof slot->name);
    std::snprintf(slot->address, sizeof slot->address, "%s", from);
    slot->channel = channel;
    answer(slot);
    watchers_changed = true;
    trace("watch: %s watches from %s", slot->name, from);
}

// The people's seats come first; the computers the host seated follow. A
// computer standing in for a departed person keeps the person's seat.
int people_here() {
    // Counts seats from 0 up to the first computer that is not standing in for someone, bounded by
    // the peer list, player_count and MAX_PLAYERS. Example: 4 peers, 5 players, seat 2 a computer
    // of the host's: the result is 2.
    int n = 0;
    while (n < peer_list.count && n < player_count && n < MAX_PLAYERS &&
           (!computer_seat(n) || standing_in(n)))
        n++;
    return n;
}

} // namespace

bool take_watch_datagram(const char* bytes, int n, const char* from) {
    // Anything with the prefix is consumed by returning true, even when it reads as neither join
    // nor leave; false hands the datagram to other handlers.
    if (!starts_with(bytes, n, "ORDNI_WATCH")) return false;
    // Only the host's lobby and its game route datagrams here (the lobby's
    // machine is no host yet by its flags).
    if (!from) return true;
    WatchJoin j;
    if (read_watch_join(bytes, n, &j)) {
        consider_watch(j, from);
    } else if (is_watch_leaving(bytes, n)) {
        if (Watcher* w = watcher_at(from)) drop_watcher(w, "left");
    }
    return true;
}

// What one watcher was sent since the last turn's start, for the trace:
// what a watcher costs the host.
static long turn_messages = 0, turn_bytes = 0;

void send_to_watchers(const char* bytes, int n, int32_t tag) {
    // Only watchers already taken in get game messages; ones still waiting get the battle first at
    // the next turn's start.
    bool sent = false;
    for (Watcher& w : watchers)
        if (w.used && w.taken_in && w.channel && net_send_tagged(w.channel, bytes, n, tag) > 0)
            sent = true;
    // Counted once per call that reached any watcher, so the totals are what a single watcher was
    // sent, not the sum over all of them.
    if (!sent) return;
    turn_messages++;
    turn_bytes += n + NET_ENVELOPE_BYTES;
}

void take_in_watchers() {
    // Only the host of a running network game takes watchers in.
    if (!network_game || !network_host) return;
    if (turn_messages > 0)
        trace("turn %d: a watcher was sent %ld messages, %ld bytes with their envelopes, since the "
              "last turn's start",
              static_cast<int>(network_turn), turn_messages, turn_bytes);
    // The totals cover one turn: logged and restarted here at each turn's start.
    turn_messages = turn_bytes = 0;
    const auto began = std::chrono::steady_clock::now();
    // The battle is captured at most once per call and shared by every watcher taken in on the
    // same pass.
    std::string state;
    for (Watcher& w : watchers) {
        if (!w.used || w.taken_in || !w.channel) continue;
        const int people = people_here();
        SetupMessage m;
        // Seats are sent from 0 upward; the watcher clears later names when it hears seat 0.
        for (int k = 0; k < people; k++) {
            PeerRecord* p = peer_at(k);
            build_watch_seat(&m, k, p && p->name ? p->name : "Player");
            send_setup(w.channel, m);
        }
        // The table of computers is sent only when the builder produced one.
        if (build_running_seats_message(&m, people)) send_setup(w.channel, m);
        build_rounds_message(&m, match_rounds);
        send_setup(w.channel, m);
        build_watch_running(
            &m, WatchRunning{network_turn, static_cast<int>(player_count), network_shop_session()});
        send_setup(w.channel, m);
        // Who has gone and who plays their seats, as a returning machine
        // is told: the seats' labels and panels on the watcher's screen.
        for (int p = 1; p < player_count && p < MAX_PLAYERS; p++) {
            if (departure_turn(p) < 0) continue;
            char out[PRESENCE_MESSAGE_ROOM];
            net_send(w.channel, out, build_player_gone(p, departure_turn(p), out));
        }
        tell_kept_seats(w.channel, -1);
        if (state.empty()) state = capture_battle_state();
        const int parts =
            static_cast<int>((state.size() + STATE_PART_BYTES - 1) / STATE_PART_BYTES);
        // A battle too large for the parts limit leaves the watcher waiting; it is tried again at
        // the next turn's start.
        if (parts > STATE_PARTS_LIMIT) continue;
        char out[STATE_MESSAGE_ROOM];
        for (int part = 0; part < parts; part++)
            net_send(w.channel, out,
                     build_battle_state_part(network_turn, part, parts, state, out));
        // Set only once the whole battle is sent, which from here lets send_to_watchers reach it.
        w.taken_in = true;
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                .count();
        trace("turn %d: %s watches from this turn (the battle: %d bytes in %d parts, %.1f ms)",
              static_cast<int>(network_turn), w.name, static_cast<int>(state.size()), parts, ms);
    }
}

void watch_watchers() {
    // A watcher whose address has been silent for DEPARTURE_SILENCE_MS or more loses its slot.
    for (Watcher& w : watchers)
        if (w.used && net_silence_ms(w.address) >= DEPARTURE_SILENCE_MS) drop_watcher(&w, "silent");
}

bool tend_lobby_watchers() {
    watch_watchers();
    std::string people;
    // The names joined by newlines; comparing the whole string catches a name changed, added or
    // removed.
    for (ListNode<PeerRecord>* n = peer_list.first(); n; n = n->next)
        people += std::string(n->data->name ? n->data->name : "") + '\n';
    const bool people_changed = people != lobby_people;
    lobby_people = people;
    for (Watcher& w : watchers) {
        // A waiting watcher is told once, and again only when the players change; watchers already
        // taken in follow the game.
        if (!w.used || w.taken_in || (w.lobby_told && !people_changed)) continue;
        SetupMessage m;
        int k = 0;
        // The lobby's list is sent whole from position 0, which lets the watcher drop seats past a
        // shorter list.
        for (ListNode<PeerRecord>* n = peer_list.first(); n && k < MAX_PLAYERS; n = n->next, k++) {
            build_watch_seat(&m, k, n->data->name);
            send_setup(w.channel, m);
        }
        w.lobby_told = true;
    }
    const bool changed = watchers_changed;
    // Players hear the list when the watchers changed, or when the players changed while anyone
    // watches, so a newly joined player learns who watches.
    if (changed || (people_changed && watcher_count() > 0)) {
        // The players hear who watches, a player who joined now included;
        // a lobby nobody has watched sends what it always did.
        WatcherNames names;
        for (const Watcher& w : watchers)
            if (w.used) std::memcpy(names.names[names.count++], w.name, NET_NAME_SIZE);
        SetupMessage m;
        build_watching(&m, names);
        // Starts at 1 so the host does not send to itself.
        for (int k = 1; k < peer_list.count; k++) {
            PeerRecord* p = peer_at(k);
            if (p) send_setup(p->channel, m);
        }
    }
    // Cleared after each pass; the returned value tells the caller the list changed.
    watchers_changed = false;
    return changed;
}

int watcher_count() {
    int n = 0;
    for (const Watcher& w : watchers)
        n += w.used;
    return n;
}

const char* watcher_name(int i) {
    for (const Watcher& w : watchers)
        if (w.used && i-- == 0) return w.name;
    return nullptr;
}

static std::string names_line(const WatcherNames& names) {
    // An empty string when nobody watches.
    if (names.count == 0) return "";
    std::string line = "Watching: ";
    for (int i = 0; i < names.count; i++)
        line += std::string(i ? ", " : "") + names.names[i];
    return line;
}

std::string watchers_line() {
    WatcherNames names;
    for (const Watcher& w : watchers)
        if (w.used) std::memcpy(names.names[names.count++], w.name, NET_NAME_SIZE);
    return names_line(names);
}

// On a player's machine, the latest list the host sent; each message read replaces it whole.
static WatcherNames heard;

bool take_watching_message(const char* data, int n) {
    WatcherNames names;
    if (!read_watching(data, n, &names)) return false;
    heard = names;
    trace("lobby: %s", names.count ? names_line(names).c_str() : "nobody watches");
    return true;
}

std::string heard_watchers_line() {
    return names_line(heard);
}

// ---------------------------------------------------------------------------
// The watcher

bool watching_machine = false;

bool watching_game() {
    // True only after watch_game has bound to the host, and only while a network game runs on a
    // machine that is not its host.
    return watching_machine && network_game && !network_host;
}

void reset_watchers() {
    for (Watcher& w : watchers) {
        // Every used slot has its listen binding undone and its channel closed before the table
        // resets.
        if (w.used && listen_channel) net_unbind_link(listen_channel, w.address);
        if (w.used) net_close_channel(w.channel);
        w = Watcher();
    }
    watchers_changed = false;
    turn_messages = turn_bytes = 0;
    lobby_people.clear();
    own_digest_known = false;
    // Also clears the watcher side: the list heard from the host and the watching flag.
    heard = WatcherNames();
    watching_machine = false;
}

void show_watcher_line() {
    if (!watching_game() || awaiting_host_battle() || !graphics_data || !back_buffer) return;
    FONT* f = gfx_font(GFX_FONT);
    // 20 pixels of padding across and 8 down around the text; the box is centred and sits 4 pixels
    // above the screen's bottom.
    const int w = text_length(f, WATCHING_STATUS) + 20, h = text_height(f) + 8;
    const int x = (SCREEN_W - w) / 2, y = SCREEN_H - h - 4;
    // On the screen alone, every pass, as the seats' panel is: the battle's
    // picture behind it stays as it is.
    rectfill(screen, x, y, x + w - 1, y + h - 1, inside_blue());
    rect(screen, x, y, x + w - 1, y + h - 1, frame_grey());
    textout_centre_ex(screen, f, WATCHING_STATUS, SCREEN_W / 2, y + 4, text_white(), -1);
}

namespace {

const char* refusal_words(RefusalReason reason) {
    switch (reason) {
    case REFUSED_WATCHERS:
        return "Four machines are watching this game already.";
    case REFUSED_VERSION:
        return "The host plays another version of the game.";
    case REFUSED_CATALOGUE:
        return "Your weapon and shield files differ from the host's.";
    default:
        return "The host would not let this machine watch.";
    }
}

SetupOutcome give_up(NetChannel* own_channel, const char* notice) {
    // The channel may be position 0's already, which leaving closes.
    if (own_channel && peer_list.count == 0) net_close_channel(own_channel);
    leave_network_game();
    if (notice) show_network_notice(notice);
    // A notice means failure; no notice means the user chose to leave.
    return notice ? SETUP_FAILED : SETUP_CANCELLED;
}

// The host's words only: before its answer any port of the address typed
// (it answers from a channel of its own for each machine), then only the
// address the answer came from. Others' datagrams are passed over.
int receive_from_host(NetChannel* channel, const std::string& host_ip, const char* host,
                      char data[NET_MESSAGE_SIZE], char from[NET_ADDRESS_SIZE]) {
    // At most 256 datagrams per call, so a stream of others' datagrams cannot hold the caller
    // here.
    for (int i = 0; i < 256; i++) {
        from[0] = 0;
        const int n = net_receive(channel, data, NET_MESSAGE_SIZE, from);
        if (n < 1) return 0;
        // Terminated so readers may use it as text.
        data[n] = 0;
        // An empty host compares only the host part of the address, so an answer from another port
        // of the typed address is accepted.
        if (host[0] ? std::strcmp(from, host) == 0 : address_host(from) == host_ip) return n;
    }
    return 0;
}

// The watcher's panel while it waits for the game: whose game, the players
// as the host has told them, and the way out.
void show_waiting_panel(Panel* panel, const char* host_name, const char names[][NET_NAME_SIZE]) {
    redraw_panel(panel, false);
    FONT* f = gfx_font(GFX_FONT);
    const int line = text_height(f) + 5;
    int y = panel->y + 10;
    char title[64];
    std::snprintf(title, sizeof title, "Watching %s's game", host_name);
    textout_centre_ex(back_buffer, f, title, SCREEN_W / 2, y, makecol(255, 255, 0), -1);
    y += line + 4;
    for (int k = 0; k < MAX_PLAYERS; k++, y += line)
        if (names[k][0])
            textout_centre_ex(back_buffer, f, names[k], SCREEN_W / 2, y, text_white(), -1);
    textout_centre_ex(back_buffer, f, "Escape leaves", SCREEN_W / 2, panel->y + panel->h - line - 4,
                      text_white(), -1);
    blit(back_buffer, screen, panel->x, panel->y, panel->x, panel->y, panel->w + 1, panel->h + 1);
}

} // namespace

SetupOutcome watch_game() {
    leave_network_game();
    // The host's choice replaces it as soon as it is heard.
    match_rounds = MATCH_ROUNDS_DEFAULT;
    std::string address;
    if (!choose_host_address(&address)) return SETUP_CANCELLED;
    // On failure the network session is left before returning.
    if (!prepare_kit(true)) {
        leave_network_game();
        return SETUP_FAILED;
    }
    NetChannel* channel = net_open_channel(NET_DRIVER_WINSOCK_WIN, nullptr);
    if (!channel || net_assign_target(channel, address.c_str()) != 0) {
        net_close_channel(channel);
        trace("watching: '%s' cannot be reached", address.c_str());
        return SETUP_FAILED;
    }
    // The address's host part, kept to accept the host's answer from another port.
    const std::string host_ip = address_host(net_target_address(channel));
    SetupMessage m;
    build_watch_join(&m, NET_PROTOCOL_VERSION, catalogue_files_digest(setup_catalogue_folder),
                     player_name);
    send_setup(channel, m);
    trace("watching: asking %s", net_target_address(channel));

    char data[NET_MESSAGE_SIZE], from[NET_ADDRESS_SIZE];
    char host_name[NET_NAME_SIZE] = "";
    uint64_t token = 0;
    std::string token_from;
    int32_t started = game_ticks_elapsed();
    for (;;) {
        const int n = receive_from_host(channel, host_ip, "", data, from);
        uint64_t heard_token = 0;
        RefusalReason reason;
        // The latest token heard replaces any earlier one, along with its sender.
        if (n >= 1 && read_token_message(data, n, &heard_token)) {
            token = heard_token;
            token_from = from;
        } else if (n >= 1 && token != 0 && token_from == from &&
                   read_watch_ok(data, n, host_name)) {
            break;
        } else if (n >= 1 && read_refusal(data, n, &reason)) {
            // The refusal reason is logged as a character.
            trace("watching: refused (%c)", static_cast<char>(reason));
            return give_up(channel, refusal_words(reason));
        }
        if (key[KEY_ESC]) return give_up(channel, nullptr);
        // JOIN_WAIT_TICKS bounds the wait from the moment the request was sent.
        if (game_ticks_elapsed() - started >= JOIN_WAIT_TICKS)
            return give_up(channel, "No answer from the host.");
        wait_a_moment();
    }
    // From here only datagrams from this exact address are read.
    const std::string host = from;
    // Bound both ways with the host's token, as a player's machine is; failing either gives up.
    if (net_bind_link(channel, from, token) != 0 || net_bind_link(channel, nullptr, token) != 0)
        return give_up(channel, "No answer from the host.");
    std::snprintf(host_address, sizeof host_address, "%s", from);
    // The host becomes position 0, so a later give_up leaves the channel for leaving to close.
    peer_list.add(new_peer(host_name, channel, from));
    // From here on leaving tells the host.
    watching_machine = true;
    trace("watching %s's game at %s", host_name, from);

    // The players' names (the lobby's as they change, or the running
    // game's), the host's table of computers and the match's length, until
    // the host takes this machine in at a turn's start.
    char names[MAX_PLAYERS][NET_NAME_SIZE] = {};
    // Zeroed so that, when the host sends no table, computers reads as 0 and every player counts
    // as a person.
    LobbySeats table{};
    WatchRunning running;
    Panel panel;
    open_panel(&panel, SCREEN_W / 2 - 110, SCREEN_H / 2 - 40, 220, 175);
    show_waiting_panel(&panel, host_name, names);
    bool taken_in = false;
    while (!taken_in) {
        const int n = receive_from_host(channel, host_ip, host.c_str(), data, from);
        int k = 0;
        char name[NET_NAME_SIZE];
        LobbySeats heard_table;
        int rounds = 0;
        if (n >= 1 && read_watch_seat(data, n, &k, name)) {
            // The reader limits k to 0 to MAX_PLAYERS - 1, so the row always exists.
            std::memcpy(names[k], name, sizeof name);
            // The lobby's list is told whole from position 0: a shorter one
            // lets the seats after it go.
            if (k == 0)
                for (int i = 1; i < MAX_PLAYERS; i++)
                    names[i][0] = 0;
            show_waiting_panel(&panel, host_name, names);
        } else if (n >= 1 && read_seats_message(data, n, &heard_table)) {
            table = heard_table;
        } else if (n >= 1 && read_rounds_message(data, n, &rounds)) {
            match_rounds = rounds;
        } else if (n >= 1 && read_watch_running(data, n, &running)) {
            // Nothing more is read here: the battle follows, for the game.
            taken_in = true;
            break;
        }
        if (key[KEY_ESC]) {
            close_panel(&panel);
            // The host hears it at once rather than after its silence.
            build_watch_leaving(&m);
            send_setup(channel, m);
            net_flush(300);
            trace("watching: Escape leaves");
            // No channel is passed: it now belongs to position 0, which leaving closes.
            return give_up(nullptr, nullptr);
        }
        // The host's silence is measured at the address the OK came from.
        if (net_silence_ms(host.c_str()) >= DEPARTURE_SILENCE_MS) {
            close_panel(&panel);
            return give_up(nullptr, HOST_LEFT_NOTICE);
        }
        wait_a_moment();
    }
    // The panel's saved bitmap is freed without being drawn back, since the battle is drawn next.
    if (panel.saved_background) destroy_bitmap(panel.saved_background);
    panel.saved_background = nullptr;
    // The host's seats must add up: its people named, then its computers.
    const int people = table.computers > 0 ? table.people : running.players;
    bool whole = people >= 1 && people + table.computers == running.players;
    // Each person's seat must have a name heard from the host.
    for (int k = 0; whole && k < people; k++)
        whole = names[k][0] != 0;
    if (!whole) {
        trace("watching: the host's seats could not be followed (%d players, %d people, %d "
              "computers)",
              running.players, people, static_cast<int>(table.computers));
        return give_up(nullptr, "The host's seats could not be followed.");
    }
    // The other people are added from position 1 without channels, in the order the host told
    // them.
    for (int k = 1; k < people; k++)
        peer_list.add(new_peer(names[k], nullptr, nullptr));
    // A table that was never heard gets its people count so start_as_client sees the seats as they
    // add up.
    if (table.computers == 0) table.people = people;
    // Whatever round it sets up is replaced by the host's battle.
    SetupOutcome outcome = start_as_client(running.turn, -1, table);
    // The turn to rejoin at is the host's turn from the running message.
    rejoin_turn = running.turn;
    follow_shop_session(running.shops);
    trace("watching from turn %d", static_cast<int>(running.turn));
    return outcome;
}
